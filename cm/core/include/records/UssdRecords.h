#ifndef CMCORE_USSDRECORDS_H
#define CMCORE_USSDRECORDS_H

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

#endif // CMCORE_USSDRECORDS_H
