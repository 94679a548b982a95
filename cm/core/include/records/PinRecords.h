#ifndef CMCORE_PINRECORDS_H
#define CMCORE_PINRECORDS_H

#include "RecordConverter.h"

// SIM state as the PIN check reports it: 1 ready, 2 PIN, 3 PUK, ..., 17 blocked for good, 18 SIM
// failure, 0 no SIM, 99 an answer the modem gave that DeviceHost does not know; with the attempts
// left, -1 when the modem does not tell them.
struct BLPinCheckState
{
    int nSimState = 0;
    int nPinAttemptsLeft = 0;
    int nPukAttemptsLeft = 0;
};
CM_DECLARE_RECORD(BLPinCheckState, CM_FIELD(nSimState), CM_FIELD(nPinAttemptsLeft),
                  CM_FIELD(nPukAttemptsLeft))

struct BLPINInfo
{
    int nAttemptsLeft = 0;
};
CM_DECLARE_RECORD(BLPINInfo, CM_FIELD(nAttemptsLeft))

struct BLPINVerifyPukInfo
{
    QString strPuk;
    QString strNewPin;
};
CM_DECLARE_RECORD(BLPINVerifyPukInfo, CM_FIELD(strPuk), CM_FIELD(strNewPin))

struct BLPINChangeInfo
{
    QString strOldPin;
    QString strNewPin;
};
CM_DECLARE_RECORD(BLPINChangeInfo, CM_FIELD(strOldPin), CM_FIELD(strNewPin))

struct BLPINEnableInfo
{
    bool blEnable = false;
    QString strPin;
};
CM_DECLARE_RECORD(BLPINEnableInfo, CM_FIELD(blEnable), CM_FIELD(strPin))

#endif // CMCORE_PINRECORDS_H
