#ifndef CMCORE_CONNECTIONRECORDS_H
#define CMCORE_CONNECTIONRECORDS_H

#include "RecordConverter.h"

// Switches the device's own automatic connect: nValue 1 on, 0 off.
struct SetECMAutoConnect
{
    int nValue = 0;
    bool blFlag = false;
};
CM_DECLARE_RECORD(SetECMAutoConnect, CM_FIELD(nValue), CM_FIELD(blFlag))

#endif // CMCORE_CONNECTIONRECORDS_H
