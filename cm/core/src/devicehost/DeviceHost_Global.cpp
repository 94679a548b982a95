/*
 * Keeps two tables that live as long as the process, device ids by name and values by key, and
 * translates modem error numbers. A number becomes a reply code in atError2IpcError, is recovered
 * in atErrorOfReply, and becomes a phrase in atErrorReason, which tries its own cases, then
 * atErrorWords, then a sentence naming the party that refused. The translations touch no shared
 * state; one mutex guards both tables, and a registered reset empties them.
 */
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
    // Other numbers are shifted by the base: "+CME ERROR: 16" is 116 here and leaves as
    // AtErrorBase + 116.
    return IpcReplyCode::AtErrorBase + atError;
}

int DeviceHost_Global::atErrorOfReply(int replyCode)
{
    const int atError = replyCode - IpcReplyCode::AtErrorBase;
    // Undoes the shift of atError2IpcError. From NotDelivered upwards a reply counts as a modem
    // error only when it lies more than 2000 past the base, where the "+CMS ERROR" numbers are;
    // the codes in between give 0, as do those at or below the base.
    if (atError > 0 && replyCode < IpcReplyCode::NotDelivered)
        return atError;
    return atError > 2000 ? atError : 0;
}

QString DeviceHost_Global::atErrorWords(int atError)
{
    // The cases are written as offset plus the code the modem sent, so 100 + 16 is "+CME ERROR:
    // 16" and 2000 + 310 is "+CMS ERROR: 310". An unlisted number gives an empty string, which
    // sends atErrorReason on to its general sentence.
    switch (atError) {
    case 100 + 0: case 2000 + 300: return QStringLiteral("the modem failed");
    case 100 + 3: case 2000 + 302: return QStringLiteral("the modem does not allow this");
    case 100 + 4: case 2000 + 303: return QStringLiteral("the modem does not support this");
    case 100 + 14: case 2000 + 314: return QStringLiteral("the SIM card is busy");
    case 100 + 15: return QStringLiteral("the SIM card is not accepted");
    case 100 + 16: return QStringLiteral("the password is wrong");
    case 100 + 21: case 2000 + 321: return QStringLiteral("the entry number is not valid");
    case 100 + 22: return QStringLiteral("the entry was not found");
    case 100 + 23: case 2000 + 320: return QStringLiteral("the memory failed");
    case 100 + 25: return QStringLiteral("the text has characters the modem cannot take");
    case 100 + 27: return QStringLiteral("the number has characters the modem cannot take");
    case 100 + 100: case 2000 + 500: return QStringLiteral("the modem refused for an unknown reason");
    case 2000 + 304: case 2000 + 305: return QStringLiteral("the modem cannot take the message in this form");
    case 2000 + 310: return QStringLiteral("no SIM card is inserted");
    case 2000 + 311: case 2000 + 312: case 2000 + 316: case 2000 + 317: case 2000 + 318:
        return QStringLiteral("the SIM card is locked");
    case 2000 + 313: return QStringLiteral("the SIM card failed");
    case 2000 + 330: return QStringLiteral("the service centre number is not known");
    case 2000 + 1: return QStringLiteral("the number is not in use");
    case 2000 + 8: case 2000 + 10: return QStringLiteral("the network bars this");
    case 2000 + 21: return QStringLiteral("the network rejected the message");
    case 2000 + 27: return QStringLiteral("the recipient is out of service");
    case 2000 + 28: case 2000 + 30: return QStringLiteral("the network does not know the recipient");
    case 2000 + 38: return QStringLiteral("the network is out of order");
    case 2000 + 41: return QStringLiteral("the network failed for a moment");
    case 2000 + 42: case 2000 + 47: return QStringLiteral("the network is busy");
    case 2000 + 50: return QStringLiteral("the subscription does not include this");
    case 2000 + 69: return QStringLiteral("the network does not offer this");
    default: return QString();
    }
}

QString DeviceHost_Global::atErrorReason(int atError)
{
    // The layer's numbering: 1 "ERROR", 2 no answer in time, 3 no entry, 4 refused unsent,
    // 5 aborted, 38 no device, 100 + n "+CME ERROR: n", 2000 + n "+CMS ERROR: n".
    switch (atError) {
    // Success has no reason, so callers get an empty string. The phrases in this switch are
    // complete as they stand and carry no error number.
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
    // The common codes in words, the code beside them for support; the rest name their party.
    const QString words = atErrorWords(atError);
    if (!words.isEmpty()) {
        // 116 gives "the password is wrong (error 16)" and 2042 gives "the network is busy
        // (message error 42)". The words must hold no percent marker, since the second arg call
        // scans the text the first one filled in.
        return atError > 2000 ? QStringLiteral("%1 (message error %2)").arg(words).arg(atError - 2000)
                              : QStringLiteral("%1 (error %2)").arg(words).arg(atError - 100);
    }
    // The party is the one the error comes from: a "+CME ERROR" is the modem's own, but for its
    // SIM codes (10 to 18); of the "+CMS ERROR" codes, those below 300 come from the network or
    // its service centre, 310 to 319 from the SIM, the others from the modem. A bare "ERROR" is
    // the modem's.
    if (atError > 2000) {
        const int n = atError - 2000;
        // 2315 gives "the SIM card refused (message error 315)", and 2096 gives "the network
        // refused (message error 96)".
        const char *party = n < 300 ? "the network" : n >= 310 && n <= 319 ? "the SIM card" : "the modem";
        return QStringLiteral("%1 refused (message error %2)").arg(QLatin1String(party)).arg(n);
    }
    if (atError > 100) {
        const int n = atError - 100;
        const char *party = n >= 10 && n <= 18 ? "the SIM card" : "the modem";
        return QStringLiteral("%1 refused (error %2)").arg(QLatin1String(party)).arg(n);
    }
    // Reached by numbers below 100 that have no case above, such as 1, the bare "ERROR".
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
    // An empty id removes the entry, so a name that was cleared and one that was never set both
    // read back as an empty string.
    if (id.isEmpty())
        m_deviceIds.remove(name);
    else
        m_deviceIds.insert(name, id);
}

void DeviceHost_Global::getGlobalDataByKey(const QString& key, CDataValue& out) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_data.constFind(key);
    // An absent key overwrites out with a default value, so the caller never keeps what it held
    // before.
    out = it == m_data.constEnd() ? CDataValue() : it.value();
}

void DeviceHost_Global::setGlobalDataByKey(const QString& key, const CDataValue& value)
{
    QMutexLocker lock(&m_mutex);
    // Unlike an empty device id, an empty value is stored and does not remove the key.
    m_data.insert(key, value);
}

void DeviceHost_Global::clear()
{
    // Both tables are emptied under one lock, so no other thread can find one cleared and the
    // other still filled.
    QMutexLocker lock(&m_mutex);
    m_deviceIds.clear();
    m_data.clear();
}
