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

// Service centre number, as the modem reports it.
struct BLSmsAddress
{
    QString strAddress;
};
CM_DECLARE_RECORD(BLSmsAddress, CM_FIELD(strAddress))

struct BLSmsSetScReq
{
    QString strScAddress;
};
CM_DECLARE_RECORD(BLSmsSetScReq, CM_FIELD(strScAddress))

// Validity period and delivery report of outgoing messages.
struct BLSmsSetProfileReq
{
    int nValidityFormat = 0;
    int nValidityMaximum = 0;
    int nValidityDays = 0;
    int nValidityHours = 0;
    bool blDeliveryReport = false;
};
CM_DECLARE_RECORD(BLSmsSetProfileReq, CM_FIELD(nValidityFormat), CM_FIELD(nValidityMaximum),
                  CM_FIELD(nValidityDays), CM_FIELD(nValidityHours), CM_FIELD(blDeliveryReport))

// Whether a new message plays a sound, and which file.
struct BLSmsPlayAlertItem
{
    bool blPlayAlert = false;
    QString strSoundFile;
};
CM_DECLARE_RECORD(BLSmsPlayAlertItem, CM_FIELD(blPlayAlert), CM_FIELD(strSoundFile))

// Read mark of one message (tag 0: read).
struct BLSmsModifyTagReq
{
    int nIndex = 0;
    int nTag = 0;
};
CM_DECLARE_RECORD(BLSmsModifyTagReq, CM_FIELD(nIndex), CM_FIELD(nTag))

// Which box-table entries to list: the SIM's IMSI and a box code (9 every box).
struct BLSmsGetPcListInfo
{
    QString strIMSI;
    int nBoxType = 0;
};
CM_DECLARE_RECORD(BLSmsGetPcListInfo, CM_FIELD(strIMSI), CM_FIELD(nBoxType))

// Asks for the modem's list together with the PC inbox (the flag is always true).
struct BLSmsGetListReq
{
    bool blFlag = false;
};
CM_DECLARE_RECORD(BLSmsGetListReq, CM_FIELD(blFlag))

// What the compose dialog opens with: the message it replaces (index -1 none, box its storage),
// the receivers and the text.
struct SmsMessageItem
{
    int index = 0;
    int box = 0;
    int receiverCount = 0;
    QStringList receivers;
    QString text;
};
CM_DECLARE_RECORD(SmsMessageItem, CM_FIELD(index), CM_FIELD(box), CM_FIELD(receiverCount), CM_FIELD(receivers),
                  CM_FIELD(text))

// One text to send to several recipients; nOldRef names the message it replaces (-1 none).
struct BLSmsMessageItem
{
    QString strIMSI;
    int nOldRef = 0;
    int nOldStorage = 0;
    int nRecipients = 0;
    int nSegments = 0;
    QStringList lstNumbers;
    QString strContent;
};
CM_DECLARE_RECORD(BLSmsMessageItem, CM_FIELD(strIMSI), CM_FIELD(nOldRef), CM_FIELD(nOldStorage),
                  CM_FIELD(nRecipients), CM_FIELD(nSegments), CM_FIELD(lstNumbers),
                  CM_FIELD(strContent))

struct BLSmsNumberRefItem
{
    int nRef = 0;
    QString number;
};
CM_DECLARE_RECORD(BLSmsNumberRefItem, CM_FIELD(nRef), CM_FIELD(number))

// Outcome of a send: recipients sent and failed, with their box-table references.
struct SMS_SEND_RESULT_TO_UI
{
    QVector<BLSmsNumberRefItem> lstSent;
    QVector<BLSmsNumberRefItem> lstFailed;
    QString strTime;
    QString strContent;
    int nProcessed = 0;
    QString strError;  // why the PC store could not keep the records; empty when it did
    QString strDeviceError;  // why the modem did not send to the first recipient it failed; empty when none
};
CM_DECLARE_RECORD(SMS_SEND_RESULT_TO_UI, CM_FIELD(lstSent), CM_FIELD(lstFailed), CM_FIELD(strTime),
                  CM_FIELD(strContent), CM_FIELD(nProcessed), CM_FIELD(strError), CM_FIELD(strDeviceError))

struct BLSmsProgressBarPos
{
    int nCurrent = 0;
    int nTotal = 0;
};
CM_DECLARE_RECORD(BLSmsProgressBarPos, CM_FIELD(nCurrent), CM_FIELD(nTotal))

// A draft to store; nOldRef names the draft it replaces (-1 none).
struct SmsMesageSaveItem
{
    int nOldRef = 0;
    QString strIMSI;
    QStringList lstNumbers;
    QString strContent;
};
CM_DECLARE_RECORD(SmsMesageSaveItem, CM_FIELD(nOldRef), CM_FIELD(strIMSI), CM_FIELD(lstNumbers),
                  CM_FIELD(strContent))

struct SmsSaveItemRef
{
    int nRef = 0;
    QString number;
};
CM_DECLARE_RECORD(SmsSaveItemRef, CM_FIELD(nRef), CM_FIELD(number))

struct smsMessageSaveReturnItem
{
    QVector<SmsSaveItemRef> lstItems;
    QString strTime;
    QString strContent;
    int nBoxType = 0;
    QString strIMSI;
    QString strError;  // why nothing was stored; empty when the drafts were
};
CM_DECLARE_RECORD(smsMessageSaveReturnItem, CM_FIELD(lstItems), CM_FIELD(strTime),
                  CM_FIELD(strContent), CM_FIELD(nBoxType), CM_FIELD(strIMSI), CM_FIELD(strError))

// One message of the modem's lists (storage 1 SIM, 4 PC; type 2 a status report).
struct BLSmsListItem
{
    int nReserved1 = 0;
    int nIndex = 0;
    int nStorage = 0;
    int nStatus = 0;
    int nType = 0;
    int nReserved6 = 0;
    int nReserved7 = 0;
    int nReserved8 = 0;
    int nReportStatus = 0;
    int nReserved10 = 0;
    int nPcStatus = 0;
    QString strNumber;
    QString strDateTime;
    QString strContent;
    // Of a message in parts: how many it has, and how many of them are here (the text is theirs);
    // 0 when not told.
    int nPartCount = 0;
    int nPartsPresent = 0;
};
CM_DECLARE_RECORD(BLSmsListItem, CM_FIELD(nReserved1), CM_FIELD(nIndex), CM_FIELD(nStorage),
                  CM_FIELD(nStatus), CM_FIELD(nType), CM_FIELD(nReserved6), CM_FIELD(nReserved7),
                  CM_FIELD(nReserved8), CM_FIELD(nReportStatus), CM_FIELD(nReserved10),
                  CM_FIELD(nPcStatus), CM_FIELD(strNumber), CM_FIELD(strDateTime),
                  CM_FIELD(strContent), CM_FIELD(nPartCount), CM_FIELD(nPartsPresent))

struct BLSmsGetListCnf
{
    QVector<BLSmsListItem> lstItems;
};
CM_DECLARE_RECORD(BLSmsGetListCnf, CM_FIELD(lstItems))

// A message that has just arrived.
struct BLNewSmsReport
{
    int nArrival = 0;
    int nReserved2 = 0;
    int nIndex = 0;
    int nStorage = 0;
    int nStatus = 0;
    int nType = 0;
    int nHandle = 0;
    int nShow = 0;
    int nReserved9 = 0;
    int nReportStatus = 0;
    int nReserved11 = 0;
    int nReserved12 = 0;
    QString strNumber;
    QString strDateTime;
    QString strContent;
};
CM_DECLARE_RECORD(BLNewSmsReport, CM_FIELD(nArrival), CM_FIELD(nReserved2), CM_FIELD(nIndex),
                  CM_FIELD(nStorage), CM_FIELD(nStatus), CM_FIELD(nType), CM_FIELD(nHandle),
                  CM_FIELD(nShow), CM_FIELD(nReserved9), CM_FIELD(nReportStatus),
                  CM_FIELD(nReserved11), CM_FIELD(nReserved12), CM_FIELD(strNumber),
                  CM_FIELD(strDateTime), CM_FIELD(strContent))

// Move or copy of a received message to storage 1 (SIM) or 4 (PC).
struct BLSmsMoveReq
{
    int nIndex = 0;
    bool blCopy = false;
    int nTarget = 0;
};
CM_DECLARE_RECORD(BLSmsMoveReq, CM_FIELD(nIndex), CM_FIELD(blCopy), CM_FIELD(nTarget))

struct BLSmsMoveItems
{
    QVector<BLSmsMoveReq> lstItems;
};
CM_DECLARE_RECORD(BLSmsMoveItems, CM_FIELD(lstItems))

// Move or copy of an outgoing message.
struct BLSmsOutMoveItem
{
    QString strNumber;
    QString strDateTime;
    QString strContent;
    int nTarget = 0;
    bool blSent = false;
    bool blCopy = false;
    int nRef = 0;
    bool blReserved = false;
};
CM_DECLARE_RECORD(BLSmsOutMoveItem, CM_FIELD(strNumber), CM_FIELD(strDateTime),
                  CM_FIELD(strContent), CM_FIELD(nTarget), CM_FIELD(blSent), CM_FIELD(blCopy),
                  CM_FIELD(nRef), CM_FIELD(blReserved))

struct BLSmsOutMoveItemList
{
    QVector<BLSmsOutMoveItem> lstItems;
};
CM_DECLARE_RECORD(BLSmsOutMoveItemList, CM_FIELD(lstItems))

struct BLMoveSucceedRef
{
    int nNewRef = 0;
    int nOldRef = 0;
};
CM_DECLARE_RECORD(BLMoveSucceedRef, CM_FIELD(nNewRef), CM_FIELD(nOldRef))

struct BLSmsMoveResult
{
    QVector<BLMoveSucceedRef> lstMoved;
    QList<int> lstFailed;
    QString strError;  // why the batch stopped on a store that could not be written
    QString strDeviceError;  // why the first message the modem failed on stayed; empty when none
    // Parts the SIM kept of messages that moved all the same (the PC holds them whole), as the
    // SIM list shows them, and why the first of them stayed.
    QVector<BLSmsListItem> lstLeftOnSim;
    QString strLeftReason;
};
CM_DECLARE_RECORD(BLSmsMoveResult, CM_FIELD(lstMoved), CM_FIELD(lstFailed), CM_FIELD(strError),
                  CM_FIELD(strDeviceError), CM_FIELD(lstLeftOnSim), CM_FIELD(strLeftReason))

// One selected message of an archive, delete or recover request. Location 0 or 1 the device,
// 2 the PC box table, 3 the PC inbox.
struct BLDeleteItemInfo
{
    int nRef = 0;
    int nLocation = 0;
    int nBoxType = 0;
    int nStatus = 0;
    bool blArchived = false;
    QString strDateTime;
    QString strNumber;
    QString strContent;
    bool blSent = false;
};
CM_DECLARE_RECORD(BLDeleteItemInfo, CM_FIELD(nRef), CM_FIELD(nLocation), CM_FIELD(nBoxType),
                  CM_FIELD(nStatus), CM_FIELD(blArchived), CM_FIELD(strDateTime),
                  CM_FIELD(strNumber), CM_FIELD(strContent), CM_FIELD(blSent))

struct BLArchiveReq
{
    QVector<BLDeleteItemInfo> lstItems;
};
CM_DECLARE_RECORD(BLArchiveReq, CM_FIELD(lstItems))

struct BLDeleteSmsReq
{
    bool blFromDeletedBox = false;
    bool blFromArchiveBox = false;
    QVector<BLDeleteItemInfo> lstItems;
};
CM_DECLARE_RECORD(BLDeleteSmsReq, CM_FIELD(blFromDeletedBox), CM_FIELD(blFromArchiveBox),
                  CM_FIELD(lstItems))

struct BLDeleteSuccessItem
{
    int nLocation = 0;
    int nOldRef = 0;
    int nNewRef = 0;
    QString strText;
};
CM_DECLARE_RECORD(BLDeleteSuccessItem, CM_FIELD(nLocation), CM_FIELD(nOldRef), CM_FIELD(nNewRef),
                  CM_FIELD(strText))

struct BLDeleteFailureItem
{
    int nLocation = 0;
    int nRef = 0;
};
CM_DECLARE_RECORD(BLDeleteFailureItem, CM_FIELD(nLocation), CM_FIELD(nRef))

struct BLDeleteSmsCnf
{
    QVector<BLDeleteSuccessItem> lstSucceeded;
    QVector<BLDeleteFailureItem> lstFailed;
    QString strError;  // why the batch stopped on a store that could not be written
    QString strDeviceError;  // why the first message the modem failed on stayed; empty when none
    // As in BLSmsMoveResult: what the SIM kept of messages taken over to the PC all the same.
    QVector<BLSmsListItem> lstLeftOnSim;
    QString strLeftReason;
};
CM_DECLARE_RECORD(BLDeleteSmsCnf, CM_FIELD(lstSucceeded), CM_FIELD(lstFailed), CM_FIELD(strError),
                  CM_FIELD(strDeviceError), CM_FIELD(lstLeftOnSim), CM_FIELD(strLeftReason))

// Told once with the SMS layer's start: store files that could not be read and were kept aside
// under these paths (one per line); the boxes then start without them.
struct BLSmsStoreNotice
{
    QString strSetAside;
};
CM_DECLARE_RECORD(BLSmsStoreNotice, CM_FIELD(strSetAside))

#endif // CMCORE_SMSRECORDS_H
