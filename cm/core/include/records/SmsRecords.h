#ifndef CMCORE_SMSRECORDS_H
#define CMCORE_SMSRECORDS_H

#include "RecordConverter.h"

// Fill state of the PC message store and of the SIM.
struct BLSmsStorageState
{
    int nPcUsed = 0;
    int nPcTotal = 0;
    int nSimUsed = 0;
    int nSimTotal = 0;
};
CM_DECLARE_RECORD(BLSmsStorageState, CM_FIELD(nPcUsed), CM_FIELD(nPcTotal), CM_FIELD(nSimUsed), CM_FIELD(nSimTotal))

#endif // CMCORE_SMSRECORDS_H
