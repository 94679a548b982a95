/*
 * Turns a reply code into a text in steps: success gives an empty string, an AT error gives the
 * network's reason or else the general one, and the remaining codes name the party that could not
 * serve the request.
 */
#include "NetworkRefusal.h"

#include <DeviceHost_Global.h>
#include <IpcReplyCodes.h>

namespace {

// The AT layer numbers "+CME ERROR: n" as 100 + n.
const int kCme = 100;

// The 27.007 codes a registration gets from the network or for its sake.
const char *networkReason(int cme)
{
    switch (cme) {
    case 30: return "there is no network service";
    case 31: return "the network did not answer in time";
    case 32: return "the network is forbidden, emergency calls only";
    case 103: case 106: return "the network does not accept this SIM card or modem";
    case 111: return "the network is forbidden for this SIM card";
    case 112: return "the network does not allow this area";
    case 113: return "the network allows no roaming in this area";
    default: return nullptr;
    }
}

} // namespace

QString NetworkRefusal::reason(int replyCode)
{
    if (replyCode == IpcReplyCode::Success)
        return QString();
    // Zero means that the code holds no AT error. Reply 1130 gives 130 here, and 130 - 100 = 30
    // finds the text for no network service.
    if (const int atError = DeviceHost_Global::atErrorOfReply(replyCode)) {
        if (const char *own = atError > kCme ? networkReason(atError - kCme) : nullptr)
            return QStringLiteral("%1 (error %2)").arg(QLatin1String(own)).arg(atError - kCme);
        // Reached by plain AT errors and by codes without a text above, such as 3.
        return DeviceHost_Global::atErrorReason(atError);
    }
    switch (replyCode) {
    case IpcReplyCode::DeviceNotReady: return QStringLiteral("the modem is not ready");
    case IpcReplyCode::BadRequest: return QStringLiteral("the modem cannot take this request");
    case IpcReplyCode::NotSupported: return QStringLiteral("the modem does not support it");
    default: return QStringLiteral("the modem is not reachable");
    }
}
