#include "smshandlefile.h"

#include "CLogFile.h"
#include "CMainAppGlobal.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace {

const char kBoxFile[] = "Sms_Table.xml";
const char kInboxFile[] = "Sms_Inbox_Table.xml";

QString storePath(const char *fileName)
{
    return CMainAppGlobal::getUserDataPath() + QLatin1Char('/') + QLatin1String(fileName);
}

int refOf(const CDataValue &entry)
{
    return entry.mapGet("nRef").asInt();
}

} // namespace

SmsHandleFile::SmsHandleFile() = default;

void SmsHandleFile::reset()
{
    m_saveEverytime = true;
    m_boxDirty = false;
    m_inboxDirty = false;
    m_saveFailed = false;
    m_lastSaveError.clear();
    m_setAside.clear();
    m_boxTable = CDataValue();
    m_inboxTable = CDataValue();
    m_boxOrdered = true;
    m_inboxOrdered = true;
    m_writeHook = nullptr;
}

void SmsHandleFile::LoadFile()
{
    if (m_boxTable.arrayCount() > 0)
        m_boxTable.arrayClear();
    if (m_inboxTable.arrayCount() > 0)
        m_inboxTable.arrayClear();
    loadTable(m_boxTable, storePath(kBoxFile), "SMS Business---load sms box file error!");
    loadTable(m_inboxTable, storePath(kInboxFile), "SMS Business---load sms inbox file error!");
    m_boxOrdered = isOrdered(m_boxTable);
    m_inboxOrdered = isOrdered(m_inboxTable);
    if (!m_boxOrdered)
        CLogFile("smshandlefile", "LoadFile") << kBoxFile << ": references not ascending, searched in order\r\n";
    if (!m_inboxOrdered)
        CLogFile("smshandlefile", "LoadFile") << kInboxFile << ": references not ascending, searched in order\r\n";
}

QStringList SmsHandleFile::takeSetAside()
{
    QStringList out;
    out.swap(m_setAside);
    return out;
}

void SmsHandleFile::loadTable(CDataValue &table, const QString &path, const char *errorText)
{
    if (QFileInfo::exists(path)) {
        if (table.readFileOfShape(path, &CDataValue::isRecordListShape))
            return;
        // An unreadable file is not lost: the save below moves it aside first.
        CLogFile("smshandlefile", "LoadFile") << "cannot read " << path << ", starting empty\r\n";
    }
    table = CDataValue(VALUE_TYPE_ARRAY);
    if (m_writeHook)
        m_writeHook(QFileInfo(path).fileName());
    const bool saved = table.saveFileAs(path);
    m_setAside << CDataValue::takeKeptAside(path);
    if (!saved)
        return;
    if (!table.readFile(path) || !table.isArray()) {
        CLogFile("smshandlefile", "LoadFile") << errorText << "\r\n";
        table = CDataValue(VALUE_TYPE_ARRAY);
    }
}

bool SmsHandleFile::isOrdered(const CDataValue &table) const
{
    const unsigned int n = table.arrayCount();
    for (unsigned int i = 1; i < n; ++i) {
        if (refOf(table.arrayGet(i)) <= refOf(table.arrayGet(i - 1)))
            return false;
    }
    return true;
}

bool SmsHandleFile::write(CDataValue &table, const QString &fileName, bool &dirty)
{
    if (m_writeHook)
        m_writeHook(fileName);
    if (!table.saveFile()) {
        m_saveFailed = true;
        m_lastSaveError = CDataValue::lastErrorReason();
        return false;
    }
    dirty = false;
    return true;
}

bool SmsHandleFile::saveSmsFile()
{
    return write(m_boxTable, QLatin1String(kBoxFile), m_boxDirty);
}

bool SmsHandleFile::saveSmsInboxFile()
{
    return write(m_inboxTable, QLatin1String(kInboxFile), m_inboxDirty);
}

bool SmsHandleFile::flush()
{
    if (m_boxDirty && !saveSmsFile())
        return false;
    return !m_inboxDirty || saveSmsInboxFile();
}

void SmsHandleFile::reread(CDataValue &table, const QString &path)
{
    if (!QFileInfo::exists(path)) {
        table.arrayClear();
        return;
    }
    if (!table.readFileOfShape(path, &CDataValue::isRecordListShape) || !table.isArray()) {
        CLogFile("smshandlefile", "revert") << "cannot read " << path << " again, starting empty\r\n";
        table = CDataValue(VALUE_TYPE_ARRAY);
    }
}

void SmsHandleFile::revert()
{
    if (m_boxDirty)
        reread(m_boxTable, storePath(kBoxFile));
    if (m_inboxDirty)
        reread(m_inboxTable, storePath(kInboxFile));
    m_boxDirty = false;
    m_inboxDirty = false;
    m_boxOrdered = isOrdered(m_boxTable);
    m_inboxOrdered = isOrdered(m_inboxTable);
}

int SmsHandleFile::find(const CDataValue &table, int reference) const
{
    const int n = int(table.arrayCount());
    const bool ordered = &table == &m_boxTable ? m_boxOrdered : m_inboxOrdered;
    if (!ordered) {
        for (int i = 0; i < n; ++i)
            if (refOf(table.arrayGet(unsigned(i))) == reference)
                return i;
        return -1;
    }
    int low = 0;
    int high = n - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        if (refOf(table.arrayGet(unsigned(mid))) < reference)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return low < n && refOf(table.arrayGet(unsigned(low))) == reference ? low : -1;
}

int SmsHandleFile::GetCurrentMaximunRefence(CDataValue &table)
{
    const unsigned int n = table.arrayCount();
    if (n == 0)
        return 0;
    const bool ordered = &table == &m_boxTable ? m_boxOrdered
        : &table == &m_inboxTable ? m_inboxOrdered : isOrdered(table);
    if (ordered)
        return refOf(table.arrayGet(n - 1));
    int largest = refOf(table.arrayGet(0));
    for (unsigned int i = 1; i < n; ++i)
        largest = qMax(largest, refOf(table.arrayGet(i)));
    return largest;
}

int SmsHandleFile::appendEntry(CDataValue &table, CDataValue entry)
{
    const int reference = GetCurrentMaximunRefence(table) + 1;
    entry.mapSet("nRef", CDataValue(reference), false);
    table.arrayAppend(std::move(entry));
    return reference;
}

bool SmsHandleFile::AddSmsTable(SMS_TABLE_INFO &info, int &newReference)
{
    CDataValue entry(VALUE_TYPE_MAP);
    entry.mapSet("Number", CDataValue(info.Number), false);
    entry.mapSet("DateTime", CDataValue(info.DateTime), false);
    entry.mapSet("Content", CDataValue(info.Content), false);
    entry.mapSet("BoxType", CDataValue(info.BoxType), false);
    entry.mapSet("IMSI", CDataValue(info.IMSI), false);
    entry.mapSet("blDeleted", CDataValue(0), false);
    entry.mapSet("blArchived", CDataValue(0), false);
    newReference = appendEntry(m_boxTable, std::move(entry));
    m_boxDirty = true;
    return true;
}

bool SmsHandleFile::AddSmsInbox(tagSmsInboxTableInfo &info, int &newReference)
{
    CDataValue entry(VALUE_TYPE_MAP);
    entry.mapSet("IMSI", CDataValue(info.IMSI), false);
    entry.mapSet("strPDU", CDataValue(info.strPDU), false);
    entry.mapSet("nLen", CDataValue(info.nLen), false);
    entry.mapSet("blUnread", CDataValue(info.blUnread), false);
    entry.mapSet("nBoxType", CDataValue(info.nBoxType), false);
    entry.mapSet("blRecycle", CDataValue(info.blRecycle), false);
    newReference = appendEntry(m_inboxTable, std::move(entry));
    m_inboxDirty = true;
    return m_saveEverytime ? saveSmsInboxFile() : true;
}

bool SmsHandleFile::DeleteSms(int &reference)
{
    const int index = find(m_boxTable, reference);
    const unsigned int before = m_boxTable.arrayCount();
    if (index < 0 || !m_boxTable.arrayRemove(unsigned(index)))
        return false;
    m_boxDirty = true;
    return m_boxTable.arrayCount() == before - 1;
}

bool SmsHandleFile::DeleteSmsInbox(int reference)
{
    const int index = find(m_inboxTable, reference);
    const unsigned int before = m_inboxTable.arrayCount();
    if (index < 0 || !m_inboxTable.arrayRemove(unsigned(index)))
        return false;
    m_inboxDirty = true;
    return m_inboxTable.arrayCount() == before - 1;
}

bool SmsHandleFile::ModifySmsBoxType(SMS_TABLE_INFO info)
{
    const int index = find(m_boxTable, info.nRef);
    if (index < 0)
        return false;
    CDataValue &entry = m_boxTable.arrayGet(unsigned(index));
    entry.mapSet("DateTime", CDataValue(info.DateTime));
    entry.mapSet("BoxType", CDataValue(info.BoxType));
    m_boxDirty = true;
    return saveSmsFile();
}

bool SmsHandleFile::ModifySmsBoxTypeEx(int reference, int boxType)
{
    const int index = find(m_boxTable, reference);
    if (index < 0)
        return false;
    m_boxTable.arrayGet(unsigned(index)).mapSet("BoxType", CDataValue(boxType));
    m_boxDirty = true;
    return true;
}

bool SmsHandleFile::ChangeMessageIsArchived(int &reference, int value)
{
    const int index = find(m_boxTable, reference);
    if (index < 0)
        return false;
    m_boxTable.arrayGet(unsigned(index)).mapSet("blArchived", CDataValue(value));
    m_boxDirty = true;
    return true;
}

bool SmsHandleFile::ChangeMessageIsDeleted(int &reference, int value)
{
    const int index = find(m_boxTable, reference);
    if (index < 0)
        return false;
    m_boxTable.arrayGet(unsigned(index)).mapSet("blDeleted", CDataValue(value));
    m_boxDirty = true;
    return true;
}

bool SmsHandleFile::isArchivedBoxMessage(int &reference)
{
    const int index = find(m_boxTable, reference);
    return index >= 0 && m_boxTable.arrayGet(unsigned(index)).mapGet("blArchived").asInt() == 1;
}

bool SmsHandleFile::isDeletedBoxMessage(int &reference)
{
    const int index = find(m_boxTable, reference);
    return index >= 0 && m_boxTable.arrayGet(unsigned(index)).mapGet("blDeleted").asInt() == 1;
}

bool SmsHandleFile::ModifySmsInboxBoxType(int reference, int code)
{
    const int index = find(m_inboxTable, reference);
    if (index < 0)
        return false;
    m_inboxTable.arrayGet(unsigned(index)).mapSet("nBoxType", CDataValue(code));
    m_inboxDirty = true;
    return true;
}

bool SmsHandleFile::ChangeSmsInboxIsRecycle(int &reference, bool recycle)
{
    const int index = find(m_inboxTable, reference);
    if (index < 0)
        return false;
    m_inboxTable.arrayGet(unsigned(index)).mapSet("blRecycle", CDataValue(recycle));
    m_inboxDirty = true;
    return true;
}

bool SmsHandleFile::ModifyTagSmsInbox(int value, int reference)
{
    const unsigned int n = m_inboxTable.arrayCount();
    for (unsigned int i = 0; i < n; ++i) {
        CDataValue &entry = m_inboxTable.arrayGet(i);
        if (refOf(entry) == reference) {
            entry.mapSet("blUnread", CDataValue(value));
            m_inboxDirty = true;
            break;
        }
    }
    return m_saveEverytime ? saveSmsInboxFile() : true;
}

int SmsHandleFile::reportedStatus(int boxType, bool recycle)
{
    if (!recycle)
        return boxType;
    switch (boxType) {
    case 1: return 4;
    case 255: return 3;
    case 2: return 6;
    default: return boxType;
    }
}

int SmsHandleFile::getDelOp(int reference)
{
    const int index = find(m_inboxTable, reference);
    if (index < 0)
        return 0;
    const CDataValue &entry = m_inboxTable.arrayGet(unsigned(index));
    return reportedStatus(entry.mapGet("nBoxType").asInt(), entry.mapGet("blRecycle").asBool());
}

int SmsHandleFile::GetPCInboxMessageCount()
{
    return int(m_boxTable.arrayCount() + m_inboxTable.arrayCount());
}

int SmsHandleFile::GetPCInboxMessageCountByIMSI(QString imsi)
{
    int count = 0;
    for (const CDataValue *table : {&m_boxTable, &m_inboxTable}) {
        const unsigned int n = table->arrayCount();
        for (unsigned int i = 0; i < n; ++i) {
            const QString entryImsi = table->arrayGet(i).mapGet("IMSI").asQString();
            if (entryImsi.isEmpty() || entryImsi == imsi)
                ++count;
        }
    }
    return count;
}

CDataValue SmsHandleFile::GetSMSItemsInDataValue(QString &imsi, int &boxType)
{
    CDataValue out;
    const unsigned int n = m_boxTable.arrayCount();
    for (unsigned int i = 0; i < n; ++i) {
        const CDataValue &entry = m_boxTable.arrayGet(i);
        const QString entryImsi = entry.mapGet("IMSI").asQString();
        if (!entryImsi.isEmpty() && entryImsi != imsi)
            continue;
        if (boxType != 9 && entry.mapGet("BoxType").asInt() != boxType)
            continue;
        out.arrayAppend(entry);
    }
    return out;
}

bool SmsHandleFile::GetSmsInfoList(QVector<SMS_TABLE_INFO> &out, QString &imsi, int &boxType)
{
    const unsigned int n = m_boxTable.arrayCount();
    for (unsigned int i = 0; i < n; ++i) {
        const CDataValue &entry = m_boxTable.arrayGet(i);
        if (entry.mapGet("IMSI").asQString() != imsi || entry.mapGet("BoxType").asInt() != boxType)
            continue;
        SMS_TABLE_INFO info;
        info.nRef = refOf(entry);
        info.Number = entry.mapGet("Number").asQString();
        info.Content = entry.mapGet("Content").asQString();
        info.DateTime = entry.mapGet("DateTime").asQString();
        info.blArchived = entry.mapGet("blArchived").asInt() != 0;
        info.blDeleted = entry.mapGet("blDeleted").asInt() != 0;
        info.BoxType = boxType;
        info.IMSI = imsi;
        out.append(info);
    }
    return true;
}

bool SmsHandleFile::GetSmsInboxInfoList(QVector<tagSmsInboxTableInfo> &out, QString imsi)
{
    const unsigned int n = m_inboxTable.arrayCount();
    for (unsigned int i = 0; i < n; ++i) {
        const CDataValue &entry = m_inboxTable.arrayGet(i);
        const QString entryImsi = entry.mapGet("IMSI").asQString();
        // Messages stored before any IMSI was known belong to every SIM; otherwise they could
        // never be listed or deleted again.
        if (!entryImsi.isEmpty() && entryImsi != imsi)
            continue;
        tagSmsInboxTableInfo info;
        info.nRef = refOf(entry);
        info.nLen = entry.mapGet("nLen").asInt();
        info.blUnread = entry.mapGet("blUnread").asInt();
        info.nBoxType = entry.mapGet("nBoxType").asInt();
        info.strPDU = entry.mapGet("strPDU").asQString();
        info.blRecycle = entry.mapGet("blRecycle").asBool();
        info.IMSI = entryImsi;
        out.append(info);
    }
    return true;
}
