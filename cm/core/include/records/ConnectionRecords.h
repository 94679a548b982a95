#ifndef CMCORE_CONNECTIONRECORDS_H
#define CMCORE_CONNECTIONRECORDS_H

#include "RecordConverter.h"

// The dial request. The page fills the profile; the connection service writes strNdisId or
// strModemId before it dials. The reserved fields are carried unchanged.
struct BLConnectionDialUp
{
    int nDialMode = 0;          // 1 NDIS, 2 ECM, any other value modem (PPP)
    QString strNdisId;
    QString strReserved1;
    int nReserved1 = 0;
    QString strReserved2;
    QString strReserved3;
    int nReserved2 = 0;
    QString strApn;
    QString strModemId;
    QString strAccount;
    QString strNumber;
    QString strUserName;
    QString strPassword;
    bool blStaticIp = false;
    QString strIp;
    bool blStaticDns = false;
    QString strPrimaryDns;
    QString strSecondaryDns;
    bool blStaticWins = false;
    QString strPrimaryWins;
    QString strSecondaryWins;
    int nAuthType = 0;          // bit mask: 1 PAP, 2 CHAP, 4 MSCHAP2
    int nIdleSeconds = 0;       // below 1: never
};
CM_DECLARE_RECORD(BLConnectionDialUp, CM_FIELD(nDialMode), CM_FIELD(strNdisId), CM_FIELD(strReserved1),
                  CM_FIELD(nReserved1), CM_FIELD(strReserved2), CM_FIELD(strReserved3), CM_FIELD(nReserved2),
                  CM_FIELD(strApn), CM_FIELD(strModemId), CM_FIELD(strAccount), CM_FIELD(strNumber),
                  CM_FIELD(strUserName), CM_FIELD(strPassword), CM_FIELD(blStaticIp), CM_FIELD(strIp),
                  CM_FIELD(blStaticDns), CM_FIELD(strPrimaryDns), CM_FIELD(strSecondaryDns),
                  CM_FIELD(blStaticWins), CM_FIELD(strPrimaryWins), CM_FIELD(strSecondaryWins),
                  CM_FIELD(nAuthType), CM_FIELD(nIdleSeconds))

// A connection state: 0 idle, 1 connecting, 2 connected, 3 disconnecting, 4 disconnected.
struct BLConnectState
{
    int nResult = 0;
    int nState = 0;
    QString strText;
};
CM_DECLARE_RECORD(BLConnectState, CM_FIELD(nResult), CM_FIELD(nState), CM_FIELD(strText))

// Counters of the current connection: seconds, bytes and bytes per second.
struct BLConnectionStatistics
{
    qint64 nDuration = 0;
    qint64 nTotalBytes = 0;
    qint64 nReceivedBytes = 0;
    qint64 nSentBytes = 0;
    qint64 nDownloadSpeed = 0;
    qint64 nUploadSpeed = 0;
    qint64 nMaxDownloadSpeed = 0;
};
CM_DECLARE_RECORD(BLConnectionStatistics, CM_FIELD(nDuration), CM_FIELD(nTotalBytes), CM_FIELD(nReceivedBytes),
                  CM_FIELD(nSentBytes), CM_FIELD(nDownloadSpeed), CM_FIELD(nUploadSpeed),
                  CM_FIELD(nMaxDownloadSpeed))

// Answer of the statistics request: nResult 0 when the counters are valid, 1 when not connected.
struct BLGetStatisticsCnf
{
    int nResult = 0;
    BLConnectState connectState;
    BLConnectionStatistics statistics;
};
CM_DECLARE_RECORD(BLGetStatisticsCnf, CM_FIELD(nResult), CM_FIELD(connectState), CM_FIELD(statistics))

// Sets a PDP context; an empty APN or strReserved goes to the modem as absent.
struct BLSetPDPContext
{
    QString strPdpId;
    QString strPdpType;
    QString strApn;
    QString strReserved;
};
CM_DECLARE_RECORD(BLSetPDPContext, CM_FIELD(strPdpId), CM_FIELD(strPdpType), CM_FIELD(strApn),
                  CM_FIELD(strReserved))

struct BLGetPDPContext
{
    QString strPdpId;
    QString strPdpType;
    QString strApn;
};
CM_DECLARE_RECORD(BLGetPDPContext, CM_FIELD(strPdpId), CM_FIELD(strPdpType), CM_FIELD(strApn))

// Switches the device's own automatic connect: nValue 1 on, 0 off.
struct SetECMAutoConnect
{
    int nValue = 0;
    bool blFlag = false;
};
CM_DECLARE_RECORD(SetECMAutoConnect, CM_FIELD(nValue), CM_FIELD(blFlag))

#endif // CMCORE_CONNECTIONRECORDS_H
