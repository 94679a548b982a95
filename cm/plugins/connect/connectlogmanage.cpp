#include "connectlogmanage.h"

#include <CLogFile.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>

#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QVector>

CConnectLogManage::CConnectLogManage()
    : m_path(CMainAppGlobal::getUserDataPath() + QStringLiteral("/ConnectLog.config"))
    , m_log(new CDataValue(VALUE_TYPE_ARRAY))
{
    // No file yet (the first start) is an empty log. A file that cannot be read leaves an empty log
    // too, and is kept aside at once (by the save of the empty log) rather than left in the way;
    // the user is told where, or the history would be gone without a word.
    if (!QFileInfo::exists(m_path))
        return;
    if (!m_log->readFileOfShape(m_path, &CDataValue::isRecordListShape)) {
        CLogFile("connectlogmanage", "CConnectLogManage") << "Read ConnectLog.config error!";
        *m_log = CDataValue(VALUE_TYPE_ARRAY);
        if (QFileInfo::exists(m_path))
            saveConnectLog();
        CMMessageBox::tellKeptAside(m_path, QStringLiteral("IDS_CONNECT_LOG_SET_ASIDE"));
    }
}

CConnectLogManage::~CConnectLogManage() = default;

void CConnectLogManage::getConnectLog(CDataValue &out)
{
    out = *m_log;
}

bool CConnectLogManage::addConnectLog(CDataValue &record)
{
    const unsigned count = m_log->arrayCount();
    const int index = count == 0 ? 0 : m_log->arrayGet(count - 1).mapGet("Index").asInt() + 1;
    record.mapSet("Index", CDataValue(index));
    m_log->arrayAppend(record);
    return saveConnectLog();
}

bool CConnectLogManage::removeFirst(int index)
{
    for (unsigned i = 0; i < m_log->arrayCount(); ++i) {
        if (m_log->arrayGet(i).mapGet("Index").asInt() == index)
            return m_log->arrayRemove(i);
    }
    return false;
}

bool CConnectLogManage::delConnectLog(int nIndex)
{
    const CDataValue before = *m_log;
    if (!removeFirst(nIndex))
        return false;
    return commit(before);
}

bool CConnectLogManage::delConnectLog(CDataValue list)
{
    if (!list.isArray())
        return false;
    const CDataValue before = *m_log;
    // Each element removes the first record with its Index not removed yet: one pass over the log
    // with a count per Index gives the same records as a search per element.
    QHash<int, int> wanted;
    for (unsigned i = 0; i < list.arrayCount(); ++i)
        ++wanted[list.arrayGet(i).asInt()];
    QVector<unsigned> doomed;
    for (unsigned i = 0; i < m_log->arrayCount() && !wanted.isEmpty(); ++i) {
        const auto it = wanted.find(m_log->arrayGet(i).mapGet("Index").asInt());
        if (it == wanted.end())
            continue;
        doomed.append(i);
        if (--it.value() == 0)
            wanted.erase(it);
    }
    for (int k = doomed.size() - 1; k >= 0; --k)
        m_log->arrayRemove(doomed.at(k));
    return commit(before);
}

bool CConnectLogManage::commit(const CDataValue &before)
{
    if (saveConnectLog())
        return true;
    // A record the file still holds is not deleted: it stays listed, and comes back at no restart.
    *m_log = before;
    return false;
}

bool CConnectLogManage::saveConnectLog()
{
    if (!m_log)
        return false;
    if (m_log->saveFileAs(m_path)) {
        m_lastSaveError.clear();
        return true;
    }
    m_lastSaveError = CDataValue::lastErrorReason();
    CLogFile("connectlogmanage", __FUNCTION__) << "Save ConnectLog.config error: " << CDataValue::lastError();
    return false;
}
