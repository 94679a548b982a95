#ifndef TINTERFACEATSUBLAYER_H
#define TINTERFACEATSUBLAYER_H

// The AT-command layer as DeviceHost hands it to the device-service plug-ins. Plug-ins compile
// against this header only; they never link DeviceHost.
//
// Every operation is synchronous and returns the layer's result: 0 success, 1 the modem answered
// "ERROR" (or the operation does not apply), 2 no final result in time, 3 no entry at that index,
// 4 input refused before sending, 5 aborted, 38 device not ready, 100 + n for "+CME ERROR: n",
// 2000 + n for "+CMS ERROR: n". Callbacks run inside the call that was given them.
//
// References: a SIM message is shown as its modem index + SimReferenceBase; a PC inbox entry under
// its own store number.

#include <cstdint>
#include <string>
#include <vector>

enum TAtResult {
    AT_OK = 0,
    AT_ERROR = 1,
    AT_TIMEOUT = 2,
    AT_NO_ENTRY = 3,
    AT_REFUSED = 4,
    AT_ABORTED = 5,
    AT_NOT_READY = 38,
    AT_CME_BASE = 100,
    AT_CMS_BASE = 2000
};

enum { SimReferenceBase = 1000000 };

enum TSmsStorage { SMS_STORAGE_SIM = 1, SMS_STORAGE_PC = 4 };

struct TSmsDateTime
{
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
};

struct TSmsListItem
{
    int nIndex = 0;          // reference (see above)
    int nStorage = 0;        // 1 SIM, 4 PC
    int nStatus = 0;         // 0 unread, 1 read, 2 stored unsent, 3 stored sent
    int nMsgType = 0;        // 0 received, 1 outgoing, 2 status report
    int nHandleFlag = 0;
    int nShowFlag = 0;
    int nReportStatus = 0;   // 0 delivered (TP-ST 0x00..0x02), else TP-ST
    int nPartCount = 0;      // parts of the whole message
    int nPartsPresent = 0;   // parts stored
    int nPcStatus = 0;       // PC inbox status code (PC items)
    char szNumber[24] = {};
    TSmsDateTime dateTime;   // local time; zero for an outgoing message
    std::wstring content;
};

// One PC inbox entry, as the PC store lists it.
struct TSMSRecordInPC
{
    int nRef = 0;
    bool unread = false;
    int nStatus = 0;
    int nLen = 0;
    bool recycled = false;
    std::string pdu;         // hex text, service-centre field first
};

struct TPbBaseInfo
{
    std::wstring name;
    std::string number;
    std::string text3;
    std::wstring text4;
    std::wstring text5;
    std::wstring text6;
};

struct TPbItem
{
    int nStorageType = 0;    // 0 SIM, 1 device
    int nIndex = 0;
    TPbBaseInfo info;
};

struct TDeviceInfo
{
    char szIMSI[32] = {};
    char szIMEI[32] = {};
    char szICCID[32] = {};
};

struct TSmsStorageState
{
    int nPcInbox = 0;
    int nReserved = 0;
    int nSimUsed = 0;
    int nSimTotal = 0;
};

// One message to send.
struct TSmsSendItem
{
    char szNumber[24] = {};
    std::wstring content;
};

// An outgoing message to write to a store.
struct TSmsSubmitRecord
{
    char szNumber[24] = {};
    TSmsDateTime dateTime;
    uint8_t flag = 1;
    std::wstring content;
};

// Progress of a send: step parts done since the last call; set cancel to stop before the next part.
typedef bool (*SendSmsProgressReport)(void *userData, int step, bool &cancel);

// PC-storage callbacks: the context given at registration first; 0 success, 1 failure.
typedef int (*GetSMSListInPCInbox)(void *context, const char *reserved,
                                   std::vector<TSMSRecordInPC> &list);
typedef int (*SaveSMSInPCInbox)(void *context, const char *reserved, const char *pdu, int length,
                                int &newReference, bool reserved2);
typedef int (*DeleteSMSInPCInbox)(void *context, const char *reserved, int reference,
                                  int &operation);
typedef int (*ModifySmsTagInPC)(void *context, bool unread, int reference);
// The box table's side of an outgoing-message write: remove false adds an entry and hands its
// reference back, remove true removes the entry with the reference.
typedef int (*MoveOutboxSMSInPC)(void *context, bool remove, int &reference, const wchar_t *content,
                                 const TSmsDateTime &dateTime, const char *number, bool sent,
                                 bool last);

class TInterfaceAtSublayer
{
public:
    virtual ~TInterfaceAtSublayer() = default;

    virtual int GetDeviceInfo(TDeviceInfo &info) = 0;
    virtual int SetAPN(const char *apnUtf8, int reserved) = 0;

    // mask: PAP 1, CHAP 2, MSCHAP2 4.
    virtual int ECMSetAuth(const char *name, const char *password, int mask) = 0;
    virtual int ECMConnect() = 0;
    virtual int ECMDisconnect() = 0;
    virtual int ECMGetState(int &state) = 0;
    virtual int ECMSetAutoConnect(int value, bool flag) = 0;
    // buffer holds 10 bytes; the first character is "1" when on.
    virtual int ECMGetAutoConnect(char *buffer) = 0;

    // Out buffers of 8, 24 and 128 bytes, zeroed first.
    virtual int PDPGetContext(char *identifier, char *type, char *apn) = 0;
    // apn and address may be null.
    virtual int PDPSetContext(const char *identifier, const char *type, const char *apn,
                              const char *address) = 0;

    // {highest index, number length, text length, group length, second-text length, e-mail length}
    virtual int PBGetConstraint(int values[6]) = 0;
    virtual int PBReadList(std::vector<TPbItem> &list) = 0;
    virtual int PBDelete(int storageType, int index) = 0;
    virtual int PBUpdate(const TPbItem &item) = 0;
    virtual int PBGetStorageInfo(int &total, int &used) = 0;
    virtual int PBWrite(int storageType, const TPbBaseInfo &info, int &newIndex) = 0;

    virtual int SMSInit() = 0;
    virtual int SMSGetServiceCenter(char *number /* 24 bytes */) = 0;
    virtual int SMSSetServiceCenter(const char *number) = 0;
    virtual int SMSGetList(std::vector<TSmsListItem> &list) = 0;
    virtual int SMSGetPCInboxList(std::vector<TSmsListItem> &list) = 0;
    // operation: 0 deletes; a PC reference hands the code to the PC store and gets its status back.
    virtual int SMSDelete(int reference, int &operation) = 0;
    virtual int SMSSendSMS(const TSmsSendItem &item, SendSmsProgressReport progress,
                           void *userData) = 0;
    // arrival: 0 new on the SIM, 1 kept on the PC, 2 status report, 3 a further part.
    virtual int SMSReadNewSMS(const char *line, TSmsListItem &item, int &arrival) = 0;
    virtual int SMSSetPreferredStorage(int storage) = 0;
    virtual int SMSGetPreferredStorage(int &storage) = 0;
    // {validity format, maximum, days, hours}; format 1 gives a relative validity: maximum 255 the
    // longest period, else the days, else the hours.
    virtual int SMSSetProfile(const unsigned char profile[4]) = 0;
    virtual int SMSSetDeliveryReport(bool on) = 0;
    virtual int SMSGetStorageState(TSmsStorageState &state) = 0;
    virtual int SMSRegisterPCCallbacks(void *context, GetSMSListInPCInbox list,
                                       SaveSMSInPCInbox save, DeleteSMSInPCInbox remove,
                                       ModifySmsTagInPC tag, int reserved) = 0;
    virtual int SMSSetInitMode(int mode) = 0;
    virtual int SMSModifyTag(int reference, int tag) = 0;
    virtual int SMSMoveSMS(int reference, bool copy, int target, int &newReference,
                           int reserved) = 0;
    virtual int SMSWriteSubmitSMS(const TSmsSubmitRecord &record, int target, bool status,
                                  bool copy, int reference, int &newReference,
                                  MoveOutboxSMSInPC callback, int reserved1, int reserved2) = 0;

    // How many commands have gone without their answer in time so far: a step that a read-back
    // settled still had one.
    virtual unsigned long long unansweredCommands() const { return 0; }
    // After a PBDelete that failed: true when its delete never reached the modem (the modem gone,
    // or still owing an earlier command its answer), so that the entry is there still.
    virtual bool PBDeleteNotSent() const { return false; }
    // After an SMSMoveSMS or SMSWriteSubmitSMS that took a message in parts off the SIM: the parts
    // the SIM kept although the rest of the message had left it, as the SIM list shows them, and
    // the result of their refused delete; AT_OK and nothing when the whole message left. Told once.
    virtual int SMSTakeLeftOnSim(std::vector<TSmsListItem> &left)
    {
        left.clear();
        return AT_OK;
    }
};

#endif // TINTERFACEATSUBLAYER_H
