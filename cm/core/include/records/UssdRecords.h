#ifndef CMCORE_USSDRECORDS_H
#define CMCORE_USSDRECORDS_H

#include "IpcReplyCodes.h"
#include "RecordConverter.h"

// A USSD request. The owner names the page that runs the session; replies and reports for other
// owners are ignored by each page.
struct BLUssdSendCmd
{
    int nAction = 0;  // 0 send, 1 cancel
    QString strCommand;
    QString strOwner;
    int nParameter = 0;
};
CM_DECLARE_RECORD(BLUssdSendCmd, CM_FIELD(nAction), CM_FIELD(strCommand), CM_FIELD(strOwner), CM_FIELD(nParameter))

// A USSD answer from the network. Status 1: the network expects a further answer.
struct BLUssdReport
{
    int nStatus = 0;
    QString strText;
    QString strOwner;
};
CM_DECLARE_RECORD(BLUssdReport, CM_FIELD(nStatus), CM_FIELD(strText), CM_FIELD(strOwner))

// The text id that tells the user why a report of this status carries no answer: the network's
// own statuses 2 to 5, and DeviceHost's 256 (no answer in time) and 257 (the modem went away).
// Null for an answer (0, 1) and for a status nobody defines.
inline const char *ussdStatusTextId(int status)
{
    switch (status) {
    case 2: return "IDS_USSD_STATUS_ENDED";
    case 3: return "IDS_USSD_STATUS_OTHER_CLIENT";
    case 4: return "IDS_USSD_STATUS_NOT_SUPPORTED";
    case 5: case 256: return "IDS_USSD_STATUS_TIMEOUT";
    case 257: return "IDS_USSD_STATUS_MODEM_GONE";
    default: return nullptr;
    }
}

// The text id that tells why DeviceHost refused to send a request, when the reason is one the user
// can act on: another page's request still waits for the network. Null for any other code.
inline const char *ussdRefusalTextId(int code)
{
    return code == IpcReplyCode::Busy ? "IDS_USSD_REFUSED_BUSY" : nullptr;
}

#endif // CMCORE_USSDRECORDS_H
