#ifndef CMCORE_PHONEBOOKRECORDS_H
#define CMCORE_PHONEBOOKRECORDS_H

#include "RecordConverter.h"

// Capacity and fill of the SIM, device and PC contact stores.
struct BLPbGetStorageInfoCnf
{
    int nSimTotal = 0;
    int nSimUsed = 0;
    int nMeTotal = 0;
    int nMeUsed = 0;
    int nPcTotal = 0;
    int nPcUsed = 0;
};
CM_DECLARE_RECORD(BLPbGetStorageInfoCnf, CM_FIELD(nSimTotal), CM_FIELD(nSimUsed), CM_FIELD(nMeTotal),
                  CM_FIELD(nMeUsed), CM_FIELD(nPcTotal), CM_FIELD(nPcUsed))

#endif // CMCORE_PHONEBOOKRECORDS_H
