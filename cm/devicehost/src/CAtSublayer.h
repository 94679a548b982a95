#ifndef CATSUBLAYER_H
#define CATSUBLAYER_H

#include "TInterfaceAtSublayer.h"

#include "SmsMessage.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>

class CAtEngine;
struct AtReply;

// DeviceHost's AT layer: the plug-ins' operations on the modem through the AT engine. All calls run
// on DeviceHost's worker thread, one at a time.
class CAtSublayer : public TInterfaceAtSublayer
{
public:
    explicit CAtSublayer(CAtEngine *engine);
    ~CAtSublayer() override;

    CAtEngine *engine() const { return m_engine; }

    // Called after the port was opened: forgets what belongs to the previous connection.
    void portOpened();
    // Echo off, numeric errors, UCS2 strings, PDU mode and new-message indications.
    int initialise();

    int GetDeviceInfo(TDeviceInfo &info) override;
    int SetAPN(const char *apnUtf8, int reserved) override;
    int ECMSetAuth(const char *name, const char *password, int mask) override;
    int ECMConnect() override;
    int ECMDisconnect() override;
    int ECMGetState(int &state) override;
    int ECMSetAutoConnect(int value, bool flag) override;
    int ECMGetAutoConnect(char *buffer) override;
    int PDPGetContext(char *identifier, char *type, char *apn) override;
    int PDPSetContext(const char *identifier, const char *type, const char *apn,
                      const char *address) override;
    int PBGetConstraint(int values[6]) override;
    int PBReadList(std::vector<TPbItem> &list) override;
    int PBDelete(int storageType, int index) override;
    int PBUpdate(const TPbItem &item) override;
    int PBGetStorageInfo(int &total, int &used) override;
    int PBWrite(int storageType, const TPbBaseInfo &info, int &newIndex) override;
    int SMSInit() override;
    int SMSGetServiceCenter(char *number) override;
    int SMSSetServiceCenter(const char *number) override;
    int SMSGetList(std::vector<TSmsListItem> &list) override;
    int SMSGetPCInboxList(std::vector<TSmsListItem> &list) override;
    int SMSDelete(int reference, int &operation) override;
    int SMSSendSMS(const TSmsSendItem &item, SendSmsProgressReport progress,
                   void *userData) override;
    int SMSReadNewSMS(const char *line, TSmsListItem &item, int &arrival) override;
    int SMSSetPreferredStorage(int storage) override;
    int SMSGetPreferredStorage(int &storage) override;
    int SMSSetProfile(const unsigned char profile[4]) override;
    int SMSSetDeliveryReport(bool on) override;
    int SMSGetStorageState(TSmsStorageState &state) override;
    int SMSRegisterPCCallbacks(void *context, GetSMSListInPCInbox list, SaveSMSInPCInbox save,
                               DeleteSMSInPCInbox remove, ModifySmsTagInPC tag,
                               int reserved) override;
    int SMSSetInitMode(int mode) override;
    int SMSModifyTag(int reference, int tag) override;
    int SMSMoveSMS(int reference, bool copy, int target, int &newReference, int reserved) override;
    unsigned long long unansweredCommands() const override;
    bool PBDeleteNotSent() const override { return m_pbDeleteNotSent; }
    int SMSWriteSubmitSMS(const TSmsSubmitRecord &record, int target, bool status, bool copy,
                          int reference, int &newReference, MoveOutboxSMSInPC callback,
                          int reserved1, int reserved2) override;
    int SMSTakeLeftOnSim(std::vector<TSmsListItem> &left) override;

    // The relative TP-VP that SMSSetProfile chose, -1 for none.
    int validity() const { return m_validity; }
    // The SIM indexes the layer keeps unread although the modem marked them read.
    QSet<int> unreadIndexes() const { return m_unread; }

    // The send whose last part's answer did not come in time, not even late: a late answer of the
    // command with this serial (CAtEngine's late-answer handler) ends it. True once, with its
    // number and text, when serial is that send's.
    bool takeUnsettledSend(quint64 serial, QString *number, QString *text);
    // A timed-out +CMGS's late answer says the message went.
    static bool sentLate(const AtReply &late);

    static bool isSimReference(int reference) { return reference >= SimReferenceBase; }
    // The TP-VP for a profile {format, maximum, days, hours}; -1 when it has none, -2 when invalid.
    static int validityFromProfile(const unsigned char profile[4]);

private:
    struct SimMessage
    {
        int index = 0;
        int stat = 0;
        QByteArray pduHex;
        SmsPdu::SmsMessage message;
    };

    int run(const QByteArray &command, AtReply *reply = nullptr,
            const QByteArray &pdu = QByteArray());
    // run() for a command that changes a store: when its answer does not come in time, waits for
    // the modem to catch up and takes its late answer, so that the caller knows whether the change
    // happened. AT_TIMEOUT still means nobody knows; late tells that the answer was a late one.
    int runChange(const QByteArray &command, AtReply *reply = nullptr,
                  const QByteArray &pdu = QByteArray(), bool *late = nullptr);
    int selectPhonebook(int storageType);
    int readPhonebookConstraint();
    // Reads a store and learns its used indexes.
    int readPhonebook(int storageType, std::vector<TPbItem> &list);
    int writePhonebookEntry(int index, const TPbBaseInfo &info);
    // After a phone book change nobody heard the end of: 0 when the entry at index now holds
    // info (or nothing, for a null info), else the result given.
    // Whether a +CPBR answer shows info at index.
    static bool entryIs(const AtReply &reply, int index, const TPbBaseInfo &info);
    int phonebookEntryIs(int index, const TPbBaseInfo *info, int result);
    int readSimMessage(int index, SimMessage *out);
    int writeSimPdu(const QByteArray &pduHex, int stat, int *index);
    // unsent gathers the indexes whose delete never reached the modem.
    int deleteSimIndexes(const QList<int> &indexes, QSet<int> *unsent = nullptr);
    int deleteSimIndex(int index, bool *unsent);
    void forgetSimIndex(int index);
    void rememberWritten(const QList<int> &indexes);
    // Read back: 1 the index holds a message (then in *held when given), 0 it is empty, -1 the
    // modem did not say.
    int simIndexHolds(int index, SimMessage *held = nullptr);
    // Deletes one part: what the SIM shows afterwards, as simIndexHolds tells it; *result is the
    // delete's own result.
    int deleteSimPart(int index, int *result, SimMessage *held);
    // Deletes the SIM side of a message already copied whole to the PC, part by part. While no
    // part has left, a refusal leaves the message on the SIM: takeBackPcCopy runs and the refusal
    // is returned. Once one part has left, the message has moved: the rest is finished, and what
    // the SIM still refuses to let go is kept for SMSTakeLeftOnSim.
    int takeOffSim(const QList<int> &indexes, const std::function<void()> &takeBackPcCopy);
    QList<int> partsOf(int index) const;
    void rememberGroups(const QList<SimMessage> &messages);
    TSmsListItem itemFor(const QList<SimMessage> &parts) const;
    // One PC inbox item from the records of one message (the parts of a concatenated one, in
    // reference order): under the first reference, with the parts' texts joined.
    TSmsListItem itemForPc(const QList<TSMSRecordInPC> &records) const;
    int pcRecords(std::vector<TSMSRecordInPC> &records);
    // The PC inbox records grouped by message: the parts of a concatenated message that lie in the
    // same box go together, ordered by reference; the groups in the order of their first record.
    static QList<QList<TSMSRecordInPC>> pcMessages(const std::vector<TSMSRecordInPC> &records);
    // The records of the message whose item goes under reference; empty when none does.
    static QList<TSMSRecordInPC> pcMessageUnder(const std::vector<TSMSRecordInPC> &records, int reference);
    // The references of the message whose item goes under reference (just itself when unknown).
    QList<int> pcPartsOf(int reference);
    static QString concatKey(const SmsPdu::SmsMessage &message);

    CAtEngine *m_engine;

    // PC storage.
    void *m_pcContext = nullptr;
    GetSMSListInPCInbox m_pcList = nullptr;
    SaveSMSInPCInbox m_pcSave = nullptr;
    DeleteSMSInPCInbox m_pcDelete = nullptr;
    ModifySmsTagInPC m_pcTag = nullptr;

    int m_preferredStorage = SMS_STORAGE_SIM;
    int m_initMode = 1;
    int m_validity = -1;
    bool m_deliveryReport = false;
    int m_concatReference = 0;

    // SIM messages: kept unread against the modem's marking, the latest known parts per message.
    QSet<int> m_unread;
    QHash<int, SimMessage> m_simMessages;
    QMap<QString, QList<int>> m_groups;
    // Messages in parts this layer wrote, under their first index: exactly the parts written, also
    // where the SIM holds another copy of the same message; and the parts a move left there.
    QHash<int, QList<int>> m_written;
    // What the latest move off the SIM left there of a message in parts, and why.
    std::vector<TSmsListItem> m_leftOnSim;
    int m_leftResult = AT_OK;

    // Phone book.
    int m_pbHighest = 0;
    int m_pbNumberLength = 0;
    int m_pbTextLength = 0;
    int m_pbStore = -1;
    QSet<int> m_pbUsed;
    bool m_pbUsedKnown = false;
    // Slots whose write nobody heard the end of: used until read back.
    QSet<int> m_pbInDoubt;
    bool m_pbDeleteNotSent = false;

    bool m_ecmActed = false;

    struct UnsettledSend
    {
        quint64 serial = 0;
        QString number;
        QString text;
    };
    UnsettledSend m_unsettledSend;
};

#endif // CATSUBLAYER_H
