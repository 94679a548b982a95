/*
 * Turns the number a failed dial leaves behind into a finished English sentence. Results of the AT
 * layer and exit statuses of pppd overlap in value, so each has its own entry point and its own
 * table. A number that no table lists still gives a sentence, and the number is shown so that it
 * can be looked up.
 */
#include "DialFailure.h"

#include "TInterfaceAtSublayer.h"

namespace {

// The "+CME ERROR" codes a context activation or a data call gets from the network.
const char *cmeReason(int n)
{
    // Expects the bare code, with AT_CME_BASE already taken off.
    switch (n) {
    case 3: return "the modem does not allow it now";
    case 4: return "the modem does not support it";
    case 30: return "there is no network service";
    case 31: return "the network did not answer in time";
    case 32: return "the network allows emergency calls only";
    case 103: case 106: return "the network does not accept this SIM card or modem";
    case 107: return "the network allows no data connection for this SIM card";
    case 111: case 112: case 113: return "the network allows no data connection here";
    case 132: case 133: return "the network does not offer the profile's access point (APN)";
    case 134: return "the network's data service is out of order for now";
    case 149: return "the network refused the user name or password";
    default: return "the modem refused it";
    }
}

// Takes statuses from 0 up; the caller deals with negative ones. Unlisted values such as 14 get
// the general sentence.
const char *pppdReason(int status)
{
    switch (status) {
    case 1: return "pppd met a fatal error";
    case 2: return "pppd refused an option";
    case 3: return "pppd lacks the rights it needs";
    case 4: return "the system has no PPP support";
    case 5: return "pppd was stopped";
    case 6: return "another program holds the modem's port";
    case 7: return "the modem's port could not be opened";
    case 8: return "the modem did not connect the call";
    case 10: return "the PPP negotiation failed";
    case 11: return "the network failed to authenticate";
    case 12: return "the link was idle";
    case 13: return "the connect time limit was reached";
    case 15: return "the network stopped answering";
    case 16: return "the modem hung up";
    case 17: return "the link loops back";
    case 18: return "the modem's set-up failed";
    case 19: return "the network refused the user name or password";
    default: return "pppd ended with an error";
    }
}

} // namespace

QString DialFailure::fromAtResult(int result)
{
    // Both bounds are exclusive, so the bases themselves fall through to the switch. With a base
    // of 100, result 130 gives n = 30 and "there is no network service (error 30)".
    if (result > AT_CME_BASE && result < AT_CMS_BASE) {
        const int n = result - AT_CME_BASE;
        return QStringLiteral("The connection was refused: %1 (error %2).").arg(QLatin1String(cmeReason(n))).arg(n);
    }
    // Stays in place for results that the switch does not name.
    const char *reason = "the modem refused it";
    switch (result) {
    case -1: reason = "the dial-up link could not be started"; break;
    case AT_ERROR: reason = "the modem answered ERROR"; break;
    case AT_TIMEOUT: reason = "the modem did not answer in time"; break;
    case AT_REFUSED: reason = "the modem cannot take the profile's access point, user name or password"; break;
    case AT_ABORTED: reason = "it was cancelled"; break;
    case AT_NOT_READY: reason = "the modem is not ready"; break;
    default: break;
    }
    // Here the result is shown unchanged, so a link that could not be started reads "(code -1)".
    return QStringLiteral("The connection failed: %1 (code %2).").arg(QLatin1String(reason)).arg(result);
}

QString DialFailure::fromPppdExit(int status)
{
    // A crashed pppd is reported as -1 and has no exit status worth showing. Status 16 instead
    // gives "the modem hung up (pppd exit status 16)".
    if (status < 0)
        return QStringLiteral("The connection failed: pppd ended abnormally.");
    return QStringLiteral("The connection failed: %1 (pppd exit status %2).").arg(QLatin1String(pppdReason(status))).arg(status);
}
