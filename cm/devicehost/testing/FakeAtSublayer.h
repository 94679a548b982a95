#ifndef FAKEATSUBLAYER_H
#define FAKEATSUBLAYER_H

#include "TInterfaceAtSublayer.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

// An in-memory AT layer for the device-service plug-ins' tests: a SIM message store and phone
// book, PDP and ECM state, per-operation results, a call log and hooks that run before a chosen
// call. References and PC-storage callbacks behave as the real layer's: SIM messages at index +
// SimReferenceBase, PC entries under their own reference; moves and take-overs go through
// SaveSMSInPCInbox and MoveOutboxSMSInPC, PC deletes through DeleteSMSInPCInbox.
class FakeAtSublayer : public TInterfaceAtSublayer
{
public:
    struct SimSms
    {
        int stat = 1;         // 0 unread, 1 read, 2 unsent, 3 sent
        QByteArray pdu;       // hex, service-centre field first
    };
    struct SentSms
    {
        QString number;
        QString text;
        int parts = 0;
    };

    FakeAtSublayer();

    // --- Scripting ----------------------------------------------------------------------------
    // Every later call of the operation (by its name, e.g. "PBWrite") answers result and changes
    // nothing; -1 removes the override.
    void setResult(const QString &operation, int result);
    // Runs before every call of the operation (after it is logged), e.g. to set a cancel flag
    // in the middle of a batch.
    void setHook(const QString &operation, std::function<void()> hook);
    // "Operation arg,arg" per call, in order.
    QStringList calls() const { return m_calls; }
    QStringList callsOf(const QString &operation) const;
    void clearCalls() { m_calls.clear(); }

    // --- State --------------------------------------------------------------------------------
    QMap<int, SimSms> sim;           // by modem index
    int simCapacity = 20;
    // Stores a received message from a number; returns its modem index or -1 when full.
    int addSimText(const QString &from, const QString &text, int stat = 0);
    int addSimPdu(const QByteArray &pduHex, int stat);

    QMap<int, TPbItem> phonebook;    // by index, SIM store
    int phonebookCapacity = 250;
    int phonebookNumberLength = 20;
    int phonebookTextLength = 14;

    TDeviceInfo deviceInfo;
    QByteArray serviceCentre = "+491710760000";
    QByteArray pdpType = "IP";
    QByteArray apn;
    bool contextActive = false;
    bool connectedOnce = false;
    // When 0 or above, ECMGetState answers it instead of the state the context gives (e.g. 1
    // connecting or 3 disconnecting, which the context alone never shows).
    int scriptedEcmState = -1;
    int autoConnectValue = 0;
    bool autoConnectFlag = false;
    QByteArray authName;
    int authMask = 0;
    int preferredStorage = SMS_STORAGE_SIM;
    int initMode = 1;
    int validity = -1;
    bool deliveryReport = false;
    QList<SentSms> sent;
    QList<QByteArray> sentPdus;      // hex, as the real layer writes them

    // --- TInterfaceAtSublayer -----------------------------------------------------------------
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
    int SMSWriteSubmitSMS(const TSmsSubmitRecord &record, int target, bool status, bool copy,
                          int reference, int &newReference, MoveOutboxSMSInPC callback,
                          int reserved1, int reserved2) override;

private:
    // Logs the call and runs its hook; true (with *result) when an override answers it.
    bool enter(const QString &operation, const QString &arguments, int *result);
    QList<int> partsOf(int index) const;
    TSmsListItem itemFor(const QList<int> &indexes) const;
    TSmsListItem itemForPdu(const QByteArray &pdu, int stat) const;
    int freeSimIndex() const;
    int checkContact(const TPbBaseInfo &info) const;

    QStringList m_calls;
    QHash<QString, int> m_results;
    QHash<QString, std::function<void()>> m_hooks;
    void *m_pcContext = nullptr;
    GetSMSListInPCInbox m_pcList = nullptr;
    SaveSMSInPCInbox m_pcSave = nullptr;
    DeleteSMSInPCInbox m_pcDelete = nullptr;
    ModifySmsTagInPC m_pcTag = nullptr;
    int m_concatReference = 0;
};

#endif // FAKEATSUBLAYER_H
