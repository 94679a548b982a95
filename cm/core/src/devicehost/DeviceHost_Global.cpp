#include "DeviceHost_Global.h"

#include "CResetRegistry.h"
#include "IpcReplyCodes.h"

#include <QMutexLocker>

namespace {
const bool g_resetRegistered = (CResetRegistry::add([] { DeviceHost_Global::instance()->clear(); }), true);
}

DeviceHost_Global* DeviceHost_Global::instance()
{
    // Lives for the process: plug-in threads may still read it while DeviceHost shuts down.
    static DeviceHost_Global* global = new DeviceHost_Global;
    return global;
}

int DeviceHost_Global::atError2IpcError(int atError)
{
    if (atError == 0)
        return IpcReplyCode::Success;
    if (atError == 38)
        return IpcReplyCode::DeviceNotReady;
    return IpcReplyCode::AtErrorBase + atError;
}

int DeviceHost_Global::atErrorOfReply(int replyCode)
{
    const int atError = replyCode - IpcReplyCode::AtErrorBase;
    if (atError > 0 && replyCode < IpcReplyCode::NotDelivered)
        return atError;
    return atError > 2000 ? atError : 0;
}

QString DeviceHost_Global::atErrorReason(int atError)
{
    // The layer's numbering: 1 "ERROR", 2 no answer in time, 3 no entry, 4 refused unsent,
    // 5 aborted, 38 no device, 100 + n "+CME ERROR: n", 2000 + n "+CMS ERROR: n".
    switch (atError) {
    case 0: return QString();
    case 2: return QStringLiteral("the modem did not answer in time");
    case 3: return QStringLiteral("the entry is not there");
    case 4: return QStringLiteral("the modem cannot take this text or number");
    case 5: return QStringLiteral("it was cancelled");
    case 38: return QStringLiteral("the modem is gone");
    case 100 + 10: case 100 + 13: return QStringLiteral("no SIM card is ready");
    case 100 + 11: case 100 + 12: case 100 + 17: case 100 + 18:
        return QStringLiteral("the SIM card is locked");
    case 100 + 20: case 2000 + 322: return QStringLiteral("the SIM card is full");
    case 100 + 24: case 100 + 26: return QStringLiteral("the text is too long for the SIM card");
    case 100 + 30: case 100 + 31: case 100 + 32: case 2000 + 331: case 2000 + 332:
        return QStringLiteral("there is no network");
    default: break;
    }
    // The party is the one the error comes from: a "+CME ERROR" is the modem's own, but for its
    // SIM codes (10 to 18); of the "+CMS ERROR" codes, those below 300 come from the network or
    // its service centre, 310 to 319 from the SIM, the others from the modem. A bare "ERROR" is
    // the modem's.
    if (atError > 2000) {
        const int n = atError - 2000;
        const char *party = n < 300 ? "the network" : n >= 310 && n <= 319 ? "the SIM card" : "the modem";
        return QStringLiteral("%1 refused (message error %2)").arg(QLatin1String(party)).arg(n);
    }
    if (atError > 100) {
        const int n = atError - 100;
        const char *party = n >= 10 && n <= 18 ? "the SIM card" : "the modem";
        return QStringLiteral("%1 refused (error %2)").arg(QLatin1String(party)).arg(n);
    }
    return QStringLiteral("the modem refused");
}

QString DeviceHost_Global::getDeviceIDByDeviceName(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    return m_deviceIds.value(name);
}

void DeviceHost_Global::setDeviceIDByDeviceName(const QString& name, const QString& id)
{
    QMutexLocker lock(&m_mutex);
    if (id.isEmpty())
        m_deviceIds.remove(name);
    else
        m_deviceIds.insert(name, id);
}

void DeviceHost_Global::getGlobalDataByKey(const QString& key, CDataValue& out) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_data.constFind(key);
    out = it == m_data.constEnd() ? CDataValue() : it.value();
}

void DeviceHost_Global::setGlobalDataByKey(const QString& key, const CDataValue& value)
{
    QMutexLocker lock(&m_mutex);
    m_data.insert(key, value);
}

void DeviceHost_Global::clear()
{
    QMutexLocker lock(&m_mutex);
    m_deviceIds.clear();
    m_data.clear();
}
