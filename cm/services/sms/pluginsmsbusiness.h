#ifndef PLUGINSMSBUSINESS_H
#define PLUGINSMSBUSINESS_H

#include "BusinessPluginBase.h"
#include "TInterfaceAtSublayer.h"

#include "records/SmsRecords.h"

#include <QtCore/QString>

#include <functional>
#include <vector>

class CDataValue;
class SmsHandleFile;

// The SMS service inside DeviceHost: sends, lists, stores and files short messages for the SMS
// pages, keeping messages on the PC in the store of smshandlefile.h.
class PluginSmsBusiness : public BusinessPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "BusinessPluginBase/1.0")
    Q_INTERFACES(BusinessPluginBase)
public:
    // Without a dispatcher the process's default one is used (DeviceHost's).
    explicit PluginSmsBusiness(CBusinessDispatcher *dispatcher = nullptr);

    void init(TInterfaceAtSublayer *atLayer) override;
    void reset() override;
    QString pluginName() override;

    CDataValue onHandleSendMessage(BLSmsMessageItem item);
    void onControlProgressBar(BLSmsProgressBarPos pos);
    static void convertTSmsDateTime2QString(const TSmsDateTime &dateTime, QString &text);

    // The AT layer's callbacks; the names are those of their function types.
    static bool SendSmsProgressReport(void *userData, int step, bool &cancel);
    static int GetSMSListInPCInbox(void *context, const char *reserved,
                                   std::vector<TSMSRecordInPC> &list);
    static int SaveSMSInPCInbox(void *context, const char *reserved, const char *pdu, int length,
                                int &newReference, bool reserved2);
    static int DeleteSMSInPCInbox(void *context, const char *reserved, int reference,
                                  int &operation);
    static int ModifySmsTagInPC(void *context, bool unread, int reference);
    static int MoveOutboxSMSInPC(void *context, bool remove, int &reference, const wchar_t *content,
                                 const TSmsDateTime &dateTime, const char *number, bool sent,
                                 bool last);

    // The process's store and the IMSI the plug-in labels messages with.
    static SmsHandleFile &smsFile();
    static QString currentImsi();

public slots:
    int handleReportCmti(QString strCmdLine, CDataValue *retValue);
    // A send that failed for want of an answer went out after all (number and text as sent):
    // its record becomes sent and retValue the page's report; 1 when no such send is known.
    int handleReportSentLate(QString number, QString text, CDataValue *retValue);
    int handleSmsSendMessageReq(CDataValue &pData, CDataValue &retValue);
    int handleGetPCListReq(CDataValue &pData, CDataValue &retValue);
    int handleSmsSaveMessageReq(CDataValue &pData, CDataValue &retValue);
    int handleSmsDeleteMessageReq(CDataValue &pData, CDataValue &retValue);
    int handleSmsRecoverMessageReq(CDataValue &pData, CDataValue &retValue);
    int handleSmsArchiveMessageReq(CDataValue &pData, CDataValue &retValue);
    int handleSmsMoveInboxMessageReq(CDataValue &pData, CDataValue &retValue);
    int handleSmsMoveOutboxMessageReq(CDataValue &pData, CDataValue &retValue);
    int handleSmsInitReq(CDataValue &pData, CDataValue &retValue);
    int handleSmsGetListReq(CDataValue &pData, CDataValue &retValue);
    int handleSmsGetPCSMSListReq(CDataValue &pData, CDataValue &retValue);
    int handleSmsGetScReq(CDataValue &pData, CDataValue &retValue);
    int handleSmsSetScReq(CDataValue &pData, CDataValue &retValue);
    int handleSmsSetPreferredStorageReq(CDataValue &pData, CDataValue &retValue);
    int handleSmsGetPreferredStorageReq(CDataValue &pData, CDataValue &retValue);
    int handleSmsSetProfileReq(CDataValue &pData, CDataValue &retValue);
    int handleSmsGetStorageStateReq(CDataValue &pData, CDataValue &retValue);
    int handleSmsGetPCStorageStateReq(CDataValue &pData, CDataValue &retValue);
    int handleSmsModifyTagReq(CDataValue &pData, CDataValue &retValue);
    int handleSmsRegisterPCCallBackReq();

public:
    // What became of one item of an archive, delete or recover request.
    struct ItemOutcome
    {
        enum Kind { PassedOver, Done, NotDone };
        Kind kind = PassedOver;
        int status = 0;     // of an item not done: the failing result, 1 for a cancel
        int location = 0;
        int newReference = 0;
        bool device = false;  // the SIM or device memory was changed: written to disk at once
        bool toSim = false;   // newReference is a SIM copy whose PC side must reach the disk
        QVector<BLSmsListItem> leftOnSim;  // what the SIM kept of a message taken over all the same
        QString leftReason;
    };

private:
    ItemOutcome archiveItem(const BLDeleteItemInfo &item);
    ItemOutcome deleteItem(const BLDeleteItemInfo &item, int table);
    ItemOutcome recoverItem(const BLDeleteItemInfo &item, bool fromDeletedBox);
    // A device message taken over to the PC and marked there; the log lines are the archive's.
    ItemOutcome takeOverReceived(const BLDeleteItemInfo &item, int operation, bool archive);
    ItemOutcome takeOverOutgoing(const BLDeleteItemInfo &item, bool archive);
    // SMSDelete with an operation code, optionally marking the message read.
    ItemOutcome deleteOperation(int location, int reference, int operation, bool markRead);
    // What the AT layer's latest move off the SIM left there, with the reason, into a result.
    void takeLeftOnSim(QVector<BLSmsListItem> &left, QString &reason);
    // A move to the SIM whose PC side could not be written: its SIM copy is deleted again.
    void takeBackFromSim(int simReference);
    int writeSubmit(const QString &number, const QString &dateTime, const QString &content,
                    int target, bool status, bool copy, int reference, int &newReference);
    // The frame common to archive, delete and recover.
    int runBatch(const QVector<BLDeleteItemInfo> &items, int startCode, const char *reportName,
                 const std::function<ItemOutcome(const BLDeleteItemInfo &)> &path,
                 CDataValue &retValue, const std::function<void()> &logCancel);
    int listReply(int (TInterfaceAtSublayer::*list)(std::vector<TSmsListItem> &),
                  CDataValue &retValue);
    void closeProgressIfCancelled(const std::function<void()> &logCancel = {});

    struct TimedOutSend
    {
        BLSmsNumberRefItem recipient;
        QString text;
    };
    void rememberTimedOut(const BLSmsNumberRefItem &recipient, const QString &text);

    TInterfaceAtSublayer *m_at = nullptr;
    QVector<TimedOutSend> m_timedOut;  // the latest last
    bool m_initialised = false;
};

#endif // PLUGINSMSBUSINESS_H
