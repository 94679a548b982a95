/*
 * Serves the SMS requests of the user interface, taking them from the dispatcher and answering as
 * CDataValue. Work goes to the modem through the AT layer or to the message store on the PC. init
 * comes first: it sets the layer, registers the handlers, gives the layer static callbacks into
 * the store and loads it. A move therefore runs from a handler into the layer and back into these
 * callbacks, which share the store and the IMSI at file scope. Changes that must last are flushed
 * before success is reported, and a failed flush is followed by revert, so memory matches the file
 * again.
 */
#include "pluginsmsbusiness.h"

#include "smshandlefile.h"
#include "smstext.h"

#include "CBusinessDispatcher.h"
#include "CDataValue.h"
#include "CLogFile.h"
#include "CResetRegistry.h"
#include "DeviceHost_Global.h"
#include "TAtBatchWatch.h"

#include <QtCore/QDateTime>

namespace {

// One copy per process, shared by the handlers and the AT layer's callbacks.
QString m_strIMSI;
// Handlers and AT callbacks change this one object, so a batch that turns off its saving or leaves
// changes unflushed affects both until it puts things right.
SmsHandleFile m_SmsFile;
// Steps reported so far in the current send, over all its recipients, and in the next variable the
// number expected. onHandleSendMessage restarts both.
int m_ProgressOffSet = 0;
int m_ProgressTotal = 0;

// The bool exists only to have the lambda run during static initialisation. The function it
// registers puts the four objects above back to the state of a new process.
const bool s_resetRegistered = [] {
    CResetRegistry::add([] {
        m_strIMSI.clear();
        m_SmsFile.reset();
        m_ProgressOffSet = 0;
        m_ProgressTotal = 0;
    });
    return true;
}();

const char kSource[] = "pluginsmsbusiness";
// Compared with GetPCInboxMessageCount, which counts the box table as well as the inbox.
const int kPcCapacity = 3000;
// PC-only steps of a batch between two writes of the store.
const int kBatchStep = 100;

// Box codes of the box table.
enum { BoxSent = 1, BoxUnsent = 2, BoxDraft = 3, BoxTakenSent = 7, BoxTakenUnsent = 8 };

// Which table a delete request works on.
enum { DeleteOrdinary, DeleteFromArchive, DeleteFromDeleted };

// Local time in a fixed-width form that also sorts as text, such as 2026/03/05 09:07:02. It is
// taken anew for each entry, so the recipients of a long send can carry different times.
QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
}

// Turns a result of the AT layer into the code the page expects. The move and batch handlers do
// not use it; they return their code as it is.
int ipc(int atError)
{
    return DeviceHost_Global::atError2IpcError(atError);
}

// A message moved or received onto the PC finds room up to the capacity the page shows. A
// message the user archives or deletes from the SIM still goes to its PC box, full or not.
bool g_pcCapacityWaived = false;
// Set when the capacity refused a message; the batch that asked tells why.
bool g_pcRefusedFull = false;
const char kPcFullReason[] = "the PC message store is full";

// Asked before a PC copy is added, so a refusal leaves the store as it was. With 2999 messages one
// more is let in, with 3000 it is refused. The flag is needed because the callbacks can give the
// AT layer only a plain failure, from which the batch could not tell a full store from a modem
// error.
bool refusedForCapacity()
{
    if (g_pcCapacityWaived || m_SmsFile.GetPCInboxMessageCount() < kPcCapacity)
        return false;
    g_pcRefusedFull = true;
    CLogFile(kSource, "refusedForCapacity") << "not stored on the PC: " << kPcFullReason << "\r\n";
    return true;
}

// The modem's reason for a step that failed with err; empty when the store's file was what could
// not be written, whose reason is then the whole story.
QString deviceReason(int err)
{
    // A callback that could not write makes the layer report a failure too. Without the second
    // test that failure would be shown as the modem's.
    if (err == 0 || m_SmsFile.saveFailed())
        return QString();
    return DeviceHost_Global::atErrorReason(err);
}

// One message of the AT layer's lists as the pages read it.
BLSmsListItem listItem(const TSmsListItem &at)
{
    BLSmsListItem item;
    item.nIndex = at.nIndex;
    item.nStorage = at.nStorage;
    item.nStatus = at.nStatus;
    item.nType = at.nMsgType;
    item.nReportStatus = at.nReportStatus;
    item.nPcStatus = at.nPcStatus;
    item.strNumber = SmsText::fromField(at.szNumber);
    PluginSmsBusiness::convertTSmsDateTime2QString(at.dateTime, item.strDateTime);
    item.strContent = QString::fromStdWString(at.content);
    item.nPartCount = at.nPartCount;
    item.nPartsPresent = at.nPartsPresent;
    return item;
}

// The store's count against the PC capacity; the SIM fields zero.
BLSmsStorageState pcStorageState()
{
    BLSmsStorageState state;
    state.nPcUsed = m_SmsFile.GetPCInboxMessageCount();
    state.nPcTotal = kPcCapacity;
    return state;
}

// "PluginSmsBusiness::<handler>::entered." on construction and "...::exited." at the end.
class HandlerLog
{
public:
    // Only the pointer is kept, so the name has to outlive the object; __FUNCTION__ and string
    // literals do.
    explicit HandlerLog(const char *function) : m_function(function)
    {
        CLogFile(kSource, m_function) << "PluginSmsBusiness::" << m_function << "::entered.\r\n";
    }
    // Written by the destructor, so that a handler logs its exit on early returns as well.
    ~HandlerLog() { CLogFile(kSource, m_function) << "PluginSmsBusiness::" << m_function << "::exited.\r\n"; }

private:
    const char *m_function;
};

} // namespace

// The AT layer is not known yet at this point. Handlers that use m_at need init to have run.
PluginSmsBusiness::PluginSmsBusiness(CBusinessDispatcher *dispatcher)
    : BusinessPluginBase(nullptr, dispatcher)
{
}

// Hands out the shared store itself, not a copy, so a change made through it is seen by the
// handlers and by the AT callbacks.
SmsHandleFile &PluginSmsBusiness::smsFile()
{
    return m_SmsFile;
}

// Empty until handleSmsInitReq has asked the modem for it.
QString PluginSmsBusiness::currentImsi()
{
    return m_strIMSI;
}

QString PluginSmsBusiness::pluginName()
{
    return QStringLiteral("PluginSmsBusiness");
}

void PluginSmsBusiness::reset()
{
}

// The layer is set before the callbacks are registered with it, and the store is loaded before the
// plugin counts as initialised. The handlers are named by text here, which the compiler does not
// check, so a renamed method needs its string changed as well.
void PluginSmsBusiness::init(TInterfaceAtSublayer *atLayer)
{
    m_at = atLayer;
    registerMessage("MESSAGE_FROMUI_SMS_SEND", "handleSmsSendMessageReq", 0, this);
    registerMessage("MESSAGE_FROMUI_SMS_GET_PC_LIST", "handleGetPCListReq", 0, this);
    registerMessage("MESSAGE_FROMUI_SMS_SAVE", "handleSmsSaveMessageReq", 0, this);
    registerMessage("MESSAGE_FROMUI_SMS_RECVER_MESSAGES", "handleSmsRecoverMessageReq", 0, this);
    registerMessage("MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES", "handleSmsArchiveMessageReq", 0, this);
    registerMessage("MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES", "handleSmsMoveInboxMessageReq", 0, this);
    registerMessage("MESSAGE_FROMUI_SMS_MOVE_OUTBOX_MESSAGES", "handleSmsMoveOutboxMessageReq", 0, this);
    registerMessage("MESSAGE_FROMUI_SMS_DELETE_PC", "handleSmsDeleteMessageReq", 0, this);
    registerMessage("MESSAGE_SMS_GET_SC", "handleSmsGetScReq", 0, this);
    registerMessage("MESSAGE_SMS_SET_SC", "handleSmsSetScReq", 0, this);
    registerMessage("MESSAGE_SMS_INIT", "handleSmsInitReq", 0, this);
    registerMessage("MESSAGE_SMS_GET_LIST", "handleSmsGetListReq", 0, this);
    registerMessage("MESSAGE_SMS_GET_PC_INBOX_LIST", "handleSmsGetPCSMSListReq", 0, this);
    registerMessage("MESSAGE_SMS_GET_PC_STORAGE_STATE", "handleSmsGetPCStorageStateReq", 0, this);
    registerMessage("MESSAGE_SMS_SET_PREFERRED_STORAGE", "handleSmsSetPreferredStorageReq", 0, this);
    registerMessage("MESSAGE_SMS_SET_PROFILE", "handleSmsSetProfileReq", 0, this);
    registerMessage("MESSAGE_SMS_GET_STORAGE_STATE", "handleSmsGetStorageStateReq", 0, this);
    registerMessage("MESSAGE_SMS_MODIFY_TAG", "handleSmsModifyTagReq", 0, this);
    handleSmsRegisterPCCallBackReq();
    m_SmsFile.LoadFile();
    // Comes last, because handleGetPCListReq refuses requests until this is set and would
    // otherwise read a store that is not loaded.
    m_initialised = true;
}

// The four functions are static and ignore their user data argument; they work on the shared store
// instead. Through them the layer lists, saves, deletes and tags PC messages in the middle of its
// own operations.
int PluginSmsBusiness::handleSmsRegisterPCCallBackReq()
{
    return m_at->SMSRegisterPCCallbacks(nullptr, &PluginSmsBusiness::GetSMSListInPCInbox,
                                        &PluginSmsBusiness::SaveSMSInPCInbox,
                                        &PluginSmsBusiness::DeleteSMSInPCInbox,
                                        &PluginSmsBusiness::ModifySmsTagInPC, 1);
}

// --- Simple requests ---------------------------------------------------------------------------

int PluginSmsBusiness::handleSmsInitReq(CDataValue &pData, CDataValue &retValue)
{
    HandlerLog log(__FUNCTION__);
    TDeviceInfo info;
    m_at->GetDeviceInfo(info);
    // strnlen stops at the end of the field, so an IMSI that fills it without a closing zero is
    // still read correctly.
    m_strIMSI = QString::fromLatin1(info.szIMSI, int(strnlen(info.szIMSI, sizeof info.szIMSI)));
    CLogFile(kSource, __FUNCTION__) << "IMSI " << maskImsi(m_strIMSI) << "\r\n";
    // The page's number selects the mode and is set before SMSInit runs. The IMSI is already known
    // by then, which matters because the PC inbox list is filtered by it.
    m_at->SMSSetInitMode(pData.asInt());
    const int err = m_at->SMSInit();
    // A store file kept aside is told once, with the first start the page acts on.
    if (err == 0) {
        // Taking the names also clears them, so this waits for a good start. Taken after a failed
        // one, the notice would be used up by an answer the page treats as an error.
        const QStringList aside = m_SmsFile.takeSetAside();
        if (!aside.isEmpty()) {
            BLSmsStoreNotice notice;
            notice.strSetAside = aside.join(QLatin1Char('\n'));
            GetDataValueFromStruct(notice, retValue);
        }
    }
    return ipc(err);
}

int PluginSmsBusiness::handleSmsGetScReq(CDataValue &, CDataValue &retValue)
{
    HandlerLog log(__FUNCTION__);
    char buffer[24] = {};
    const int err = m_at->SMSGetServiceCenter(buffer);
    // On an error retValue stays untouched and only the code tells the page.
    if (err != 0) {
        CLogFile(kSource, __FUNCTION__) << "SMS Business---->Get SMSC error!\r\n";
        return ipc(err);
    }
    BLSmsAddress address;
    address.strAddress = SmsText::fromField(buffer);
    GetDataValueFromStruct(address, retValue);
    return 0;
}

int PluginSmsBusiness::handleSmsSetScReq(CDataValue &pData, CDataValue &)
{
    HandlerLog log(__FUNCTION__);
    BLSmsSetScReq request;
    GetStructFromDataValue(pData, request);
    char buffer[24] = {};
    // copyNumber fails for a number that does not go into the 24 characters. The request is then
    // refused before the modem sees anything, since a shortened address would be a different
    // service centre.
    if (!SmsText::copyNumber(request.strScAddress.toLocal8Bit(), buffer))
        return ipc(AT_REFUSED);
    return ipc(m_at->SMSSetServiceCenter(buffer));
}

int PluginSmsBusiness::handleSmsSetPreferredStorageReq(CDataValue &pData, CDataValue &)
{
    HandlerLog log(__FUNCTION__);
    return ipc(m_at->SMSSetPreferredStorage(pData.asInt()));
}

int PluginSmsBusiness::handleSmsGetPreferredStorageReq(CDataValue &, CDataValue &retValue)
{
    HandlerLog log(__FUNCTION__);
    int storage = 0;
    const int err = m_at->SMSGetPreferredStorage(storage);
    // Filled in on an error too, so the caller has to look at the code before it uses the number.
    retValue = CDataValue(storage);
    return ipc(err);
}

int PluginSmsBusiness::handleSmsSetProfileReq(CDataValue &pData, CDataValue &)
{
    HandlerLog log(__FUNCTION__);
    BLSmsSetProfileReq request;
    GetStructFromDataValue(pData, request);
    // The order of the four bytes is fixed by this list: format, maximum, days, hours. Each value
    // keeps only its low byte, so 255 stays 255 while 256 becomes 0.
    const unsigned char profile[4] = {
        static_cast<unsigned char>(request.nValidityFormat & 0xFF),
        static_cast<unsigned char>(request.nValidityMaximum & 0xFF),
        static_cast<unsigned char>(request.nValidityDays & 0xFF),
        static_cast<unsigned char>(request.nValidityHours & 0xFF)};
    int err = m_at->SMSSetProfile(profile);
    // Delivery reports are set only once the profile has been accepted, and err therefore names
    // the first step that failed.
    if (err == 0)
        err = m_at->SMSSetDeliveryReport(request.blDeliveryReport);
    return ipc(err);
}

int PluginSmsBusiness::handleSmsGetStorageStateReq(CDataValue &, CDataValue &retValue)
{
    HandlerLog log(__FUNCTION__);
    TSmsStorageState state;
    const int err = m_at->SMSGetStorageState(state);
    // The answer is built whether or not the modem replied. The PC figures come from the store
    // alone and hold in either case, while the SIM figures depend on err.
    BLSmsStorageState result = pcStorageState();
    result.nSimUsed = state.nSimUsed;
    result.nSimTotal = state.nSimTotal;
    GetDataValueFromStruct(result, retValue);
    return ipc(err);
}

int PluginSmsBusiness::handleSmsGetPCStorageStateReq(CDataValue &, CDataValue &retValue)
{
    HandlerLog log(__FUNCTION__);
    GetDataValueFromStruct(pcStorageState(), retValue);
    return 0;
}

int PluginSmsBusiness::handleSmsModifyTagReq(CDataValue &pData, CDataValue &)
{
    HandlerLog log(__FUNCTION__);
    BLSmsModifyTagReq request;
    GetStructFromDataValue(pData, request);
    return ipc(m_at->SMSModifyTag(request.nIndex, request.nTag));
}

// --- Sending -----------------------------------------------------------------------------------

int PluginSmsBusiness::handleSmsSendMessageReq(CDataValue &pData, CDataValue &retValue)
{
    HandlerLog log(__FUNCTION__);
    BLSmsMessageItem item;
    GetStructFromDataValue(pData, item);
    // The code below is 0 even when recipients failed. The page learns the outcome from the sent
    // and failed lists and the two error texts of the result.
    retValue = onHandleSendMessage(item);
    return 0;
}

// Works in three stages: store an unsent entry for each recipient, send to one after the other,
// and turn an entry into a sent one as soon as the modem has accepted it. The position in
// lstNumbers ties recipient and entry together, so references has to keep the same order.
CDataValue PluginSmsBusiness::onHandleSendMessage(BLSmsMessageItem item)
{
    HandlerLog log(__FUNCTION__);
    // saveFailed is consulted below, and a failure left over from an earlier request must not
    // count against this one.
    m_SmsFile.clearSaveFailure();
    // An old copy on the PC is replaced here, together with adding the new entries. An old copy on
    // the SIM is left alone until those entries are on disk, because revert could not bring it
    // back.
    const bool oldOnPc = item.nOldRef != -1 && item.nOldStorage != SMS_STORAGE_SIM;
    if (oldOnPc)
        m_SmsFile.DeleteSms(item.nOldRef);

    QVector<int> references;
    for (const QString &number : item.lstNumbers) {
        SMS_TABLE_INFO entry;
        entry.Number = number;
        entry.DateTime = nowText();
        entry.Content = item.strContent;
        entry.BoxType = BoxUnsent;
        entry.IMSI = item.strIMSI;
        int reference = 0;
        m_SmsFile.AddSmsTable(entry, reference);
        references.append(reference);
    }
    SMS_SEND_RESULT_TO_UI result;
    // The text is on disk as unsent before anything goes out, so that neither a failed send nor a
    // DeviceHost that dies on the way loses it. A store that cannot be written sends nothing.
    const bool stored = m_SmsFile.flush();
    // revert takes memory back to what the file holds, so the new entries do not linger. The loop
    // below still runs, sending nothing, in order to list each recipient as failed.
    if (!stored) {
        result.strError = m_SmsFile.lastSaveError();
        m_SmsFile.revert();
        CLogFile(kSource, __FUNCTION__) << "PluginSmsBusiness::onHandleSendMessage::not stored, not sent: "
                                        << result.strError << ".\r\n";
    } else if (item.nOldRef != -1 && !oldOnPc) {
        // Operation 0 is a plain deletion. Its result is not used, since the text is already on
        // the PC.
        int operation = 0;
        m_at->SMSDelete(item.nOldRef, operation);
    }

    m_ProgressOffSet = 0;
    // A text of 2 segments to 3 recipients makes 6 steps. Both counts come from the page, not from
    // lstNumbers.
    m_ProgressTotal = item.nSegments * item.nRecipients;

    TSmsSendItem send;
    // The same cut is applied to the text remembered after a timeout, so a late report can be
    // matched with what was sent here.
    send.content = SmsText::untilZero(item.strContent).toStdWString();
    for (int i = 0; i < item.lstNumbers.size(); ++i) {
        // Reference 0 stands for "no entry", used when the store could not be written.
        const BLSmsNumberRefItem recipient{stored ? references.at(i) : 0, item.lstNumbers.at(i)};
        // Read once per recipient, so that the log line below shows the value that decided. A
        // cancel takes effect from the next recipient on; those left over are listed as failed and
        // keep their unsent entries.
        const bool cancel = m_isCancel;
        int err;
        bool tried = false;  // the modem's answer (or the layer's check) decided
        if (cancel || !stored) {
            err = 1;
        } else if (!SmsText::copyNumber(recipient.number.toLocal8Bit(), send.szNumber)) {
            err = AT_REFUSED;  // a cut number would reach somebody else
            tried = true;
        } else {
            err = m_at->SMSSendSMS(send, &PluginSmsBusiness::SendSmsProgressReport, this);
            tried = true;
        }
        CLogFile(kSource, __FUNCTION__) << "PluginSmsBusiness::onHandleSendMessage::m_isCancel = "
                                        << int(cancel) << ".\r\n";
        CLogFile(kSource, __FUNCTION__) << "PluginSmsBusiness::onHandleSendMessage::nErr = " << err
                                        << ".\r\n";
        // The first reason is kept, as later ones often follow from it. Without tried, the err of
        // 1 set for a cancel or an unwritten store would be passed off as the modem's answer.
        if (err != 0 && tried && result.strDeviceError.isEmpty())
            result.strDeviceError = DeviceHost_Global::atErrorReason(err);
        // A timeout leaves open whether the message went out. It counts as failed for now and is
        // remembered, so that handleReportSentLate can correct it.
        if (err == AT_TIMEOUT && tried)
            rememberTimedOut(recipient, SmsText::untilZero(item.strContent));
        if (err == 0) {
            // The recipient counts as sent before the store is touched. If writing the mark fails,
            // the message has still gone out, and only strError tells of the store.
            result.lstSent.append(recipient);
            SMS_TABLE_INFO sent;
            sent.nRef = recipient.nRef;
            sent.BoxType = BoxSent;
            sent.DateTime = nowText();
            // Each sent mark is written at once: a resend after a crash would reach them twice.
            if (!m_SmsFile.ModifySmsBoxType(sent) && m_SmsFile.saveFailed() && result.strError.isEmpty())
                result.strError = m_SmsFile.lastSaveError();
        } else {
            result.lstFailed.append(recipient);
        }
        // These three are overwritten for each recipient, so the time that remains is that of the
        // last one.
        result.strTime = nowText();
        result.strContent = item.strContent;
        result.nProcessed = 1;
    }
    if (stored && !result.strError.isEmpty())
        m_SmsFile.revert();  // the records stay as the disk holds them

    CDataValue value;
    GetDataValueFromStruct(result, value);
    // Comes after the loop because it also clears the cancel flag that the loop reads.
    closeProgressIfCancelled([] {
        CLogFile(kSource, "onHandleSendMessage")
            << "PluginSmsBusiness::onHandleSendMessage::SMS business cancel sending messages.\r\n";
    });
    return value;
}

void PluginSmsBusiness::rememberTimedOut(const BLSmsNumberRefItem &recipient, const QString &text)
{
    m_timedOut.append({recipient, text});
    // Only the latest can still be answered; a few more cover sends queued behind it.
    while (m_timedOut.size() > 8)
        m_timedOut.removeFirst();
}

// Called when the network accepts a message after its send had already been given up as timed out.
// It changes the entry from unsent to sent and answers in the form of a send with one recipient; 1
// says that nothing was marked.
int PluginSmsBusiness::handleReportSentLate(QString number, QString text, CDataValue *retValue)
{
    HandlerLog log(__FUNCTION__);
    // The search runs from the newest entry back, so if the same text timed out twice for one
    // number, the later send is matched first.
    int at = m_timedOut.size() - 1;
    while (at >= 0 && !(m_timedOut.at(at).recipient.number == number && m_timedOut.at(at).text == text))
        --at;
    if (at < 0)
        return 1;
    // The match is removed before the store is changed, so one timeout is matched by one report
    // only, even if the marking fails.
    const TimedOutSend done = m_timedOut.takeAt(at);
    SMS_TABLE_INFO sent;
    sent.nRef = done.recipient.nRef;
    sent.BoxType = BoxSent;
    sent.DateTime = nowText();
    m_SmsFile.clearSaveFailure();
    if (!m_SmsFile.ModifySmsBoxType(sent)) {
        // Kept as unsent: a resend would reach the recipient twice, but nothing is lost.
        CLogFile(kSource, __FUNCTION__) << "PluginSmsBusiness::handleReportSentLate::not marked sent: "
                                        << m_SmsFile.lastSaveError() << ".\r\n";
        // ModifySmsBoxType can also fail for a reason other than writing. Only a failed write
        // leaves memory ahead of the file, and only then is revert needed.
        if (m_SmsFile.saveFailed())
            m_SmsFile.revert();
        return 1;
    }
    SMS_SEND_RESULT_TO_UI result;
    result.lstSent.append(done.recipient);
    result.strTime = sent.DateTime;
    result.strContent = done.text;
    result.nProcessed = 1;
    if (retValue)
        GetDataValueFromStruct(result, *retValue);
    return 0;
}

// Called by the AT layer while SMSSendSMS is running. userData is the plugin that
// onHandleSendMessage passed in, and the answer through cancel lets the layer stop between the
// parts of a long message.
bool PluginSmsBusiness::SendSmsProgressReport(void *userData, int step, bool &cancel)
{
    CLogFile(kSource, __FUNCTION__) << "SendSmsProgressReport::entered.\r\n";
    auto *self = static_cast<PluginSmsBusiness *>(userData);
    m_ProgressOffSet += step;
    // Positions count from 0: with 6 steps in all, the first step of 1 gives 0 and the last gives
    // 5. The offset is not reset between recipients, so one bar covers the whole send.
    const int position = m_ProgressOffSet - 1;
    CLogFile(kSource, __FUNCTION__) << "SendSmsProgressReport::currnt pos = " << position
                                    << ", total = " << m_ProgressTotal << ".\r\n";
    self->onControlProgressBar({position, m_ProgressTotal});
    cancel = self->getCancelValue();
    CLogFile(kSource, __FUNCTION__) << "SendSmsProgressReport::exited.\r\n";
    return true;
}

// Sent while the request is still being worked on, so the bar moves before the answer exists.
void PluginSmsBusiness::onControlProgressBar(BLSmsProgressBarPos pos)
{
    CDataValue data;
    GetDataValueFromStruct(pos, data);
    sendUnsolicitedReportDirect("MESSAGE_FROMUI_SMS_CONTROL_PROGRESSBAR", &data, 0);
}

void PluginSmsBusiness::closeProgressIfCancelled(const std::function<void()> &logCancel)
{
    if (!m_isCancel)
        return;
    if (logCancel)
        logCancel();
    // The flag belongs to the request that was cancelled. Left set, it would stop the next one at
    // its first item. Without a cancel this function returns above and sends no close report.
    m_isCancel = false;
    sendUnsolicitedReportDirect("MESSAGE_FROMUI_SMS_CLOSE_PROGRESS_DIALOG", nullptr, 0);
}

void PluginSmsBusiness::convertTSmsDateTime2QString(const TSmsDateTime &dateTime, QString &text)
{
    // Gives the same form as nowText: year 2026, month 3, day 5, 9:07:02 becomes 2026/03/05
    // 09:07:02. The casts make each field the int that %d expects.
    text = QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d", int(dateTime.year),
                             int(dateTime.month), int(dateTime.day), int(dateTime.hour),
                             int(dateTime.minute), int(dateTime.second));
}

// --- Lists, drafts, incoming messages ----------------------------------------------------------

int PluginSmsBusiness::handleGetPCListReq(CDataValue &pData, CDataValue &retValue)
{
    HandlerLog log(__FUNCTION__);
    if (!m_initialised)
        return ipc(1);
    BLSmsGetPcListInfo request;
    GetStructFromDataValue(pData, request);
    retValue = m_SmsFile.GetSMSItemsInDataValue(request.strIMSI, request.nBoxType);
    return 0;
}

int PluginSmsBusiness::handleSmsGetListReq(CDataValue &, CDataValue &retValue)
{
    HandlerLog log(__FUNCTION__);
    return listReply(&TInterfaceAtSublayer::SMSGetList, retValue);
}

int PluginSmsBusiness::handleSmsGetPCSMSListReq(CDataValue &, CDataValue &retValue)
{
    HandlerLog log(__FUNCTION__);
    return listReply(&TInterfaceAtSublayer::SMSGetPCInboxList, retValue);
}

// Takes the layer's list function as a member pointer, so that the device list and the PC inbox
// list share one conversion.
int PluginSmsBusiness::listReply(int (TInterfaceAtSublayer::*list)(std::vector<TSmsListItem> &),
                                 CDataValue &retValue)
{
    std::vector<TSmsListItem> items;
    const int err = (m_at->*list)(items);
    if (err != 0)
        return ipc(err);
    // An empty list is a success with retValue left untouched, not a reply holding zero items.
    if (items.empty())
        return 0;
    BLSmsGetListCnf result;
    for (const TSmsListItem &at : items)
        result.lstItems.append(listItem(at));
    GetDataValueFromStruct(result, retValue);
    return 0;
}

int PluginSmsBusiness::handleSmsSaveMessageReq(CDataValue &pData, CDataValue &retValue)
{
    HandlerLog log(__FUNCTION__);
    SmsMesageSaveItem request;
    GetStructFromDataValue(pData, request);
    // -1 marks a new draft. Any other value names the draft that the entries below replace.
    if (request.nOldRef != -1)
        m_SmsFile.DeleteSms(request.nOldRef);
    // The page sends all recipients joined in one string; each string is one entry.
    QStringList numbers = request.lstNumbers;
    // A draft without a recipient is still stored, as one entry with an empty number; without this
    // the loop would store nothing.
    if (numbers.isEmpty())
        numbers << QString();
    smsMessageSaveReturnItem result;
    for (const QString &number : numbers) {
        SMS_TABLE_INFO entry;
        entry.Number = number;
        entry.DateTime = nowText();
        entry.Content = request.strContent;
        entry.BoxType = BoxDraft;
        entry.IMSI = request.strIMSI;
        int reference = 0;
        // Each entry gets a reference of its own, returned beside its number, by which the page
        // can later replace or delete that draft.
        m_SmsFile.AddSmsTable(entry, reference);
        result.lstItems.append({reference, number});
    }
    result.strTime = nowText();
    result.strContent = request.strContent;
    result.nBoxType = BoxDraft;
    result.strIMSI = request.strIMSI;
    if (!m_SmsFile.flush()) {
        // Nothing is stored, the replaced draft included: the page is told so, with the reason.
        result.lstItems.clear();
        result.strError = m_SmsFile.lastSaveError();
        m_SmsFile.revert();
        CLogFile(kSource, __FUNCTION__) << "PluginSmsBusiness::handleSmsSaveMessageReq::not stored: "
                                        << result.strError << ".\r\n";
        GetDataValueFromStruct(result, retValue);
        return 0;
    }
    GetDataValueFromStruct(result, retValue);
    // The page reads a non-zero code as "stored".
    return ipc(1);
}

int PluginSmsBusiness::handleReportCmti(QString strCmdLine, CDataValue *retValue)
{
    HandlerLog log(__FUNCTION__);
    TSmsListItem at;
    int arrival = 0;
    // The layer takes the modem's notification line and reads the message it points to. arrival is
    // filled in by that call and passed on to the page.
    const int err = m_at->SMSReadNewSMS(strCmdLine.toLatin1().constData(), at, arrival);
    if (err != 0)
        return ipc(err);
    BLNewSmsReport report;
    report.nArrival = arrival;
    report.nIndex = at.nIndex;
    report.nStorage = at.nStorage;
    report.nStatus = at.nStatus;
    report.nType = at.nMsgType;
    report.nHandle = at.nHandleFlag;
    report.nShow = at.nShowFlag;
    // Despite their names, this field and nReserved11 are in use: they carry the number of parts
    // and how many of them are there, for example 3 and 2 for a message that still lacks one.
    report.nReserved9 = at.nPartCount;
    report.nReportStatus = at.nReportStatus;
    report.nReserved11 = at.nPartsPresent;
    report.strNumber = SmsText::fromField(at.szNumber);
    convertTSmsDateTime2QString(at.dateTime, report.strDateTime);
    report.strContent = QString::fromStdWString(at.content);
    // The caller may pass null and then gets only the code; the message has been read all the
    // same.
    if (retValue)
        GetDataValueFromStruct(report, *retValue);
    return 0;
}

// The layer's way of putting a received message on the PC. A full store is refused before anything
// is added, and any answer other than 0 means that no PC copy exists.
int PluginSmsBusiness::SaveSMSInPCInbox(void *, const char *, const char *pdu, int length,
                                        int &newReference, bool)
{
    tagSmsInboxTableInfo entry;
    entry.IMSI = m_strIMSI;
    entry.strPDU = QString::fromLatin1(pdu ? pdu : "");
    entry.nLen = length;
    entry.blUnread = 1;
    // 255 is the box code of an ordinary inbox message. Operation 5 of DeleteSMSInPCInbox restores
    // the same value on recovery.
    entry.nBoxType = 255;
    entry.blRecycle = false;
    if (refusedForCapacity())
        return 1;
    // The AT layer deletes the SIM copy as soon as this answers 0: the PC copy must be on disk.
    m_SmsFile.AddSmsInbox(entry, newReference);
    if (!m_SmsFile.flush()) {
        CLogFile(kSource, __FUNCTION__) << "not stored on the PC: " << m_SmsFile.lastSaveError() << "\r\n";
        // The entry was already in memory. Without the revert a later good write would store a
        // message that the AT layer was told had failed, and it would exist twice.
        m_SmsFile.revert();
        return 1;
    }
    return 0;
}

int PluginSmsBusiness::GetSMSListInPCInbox(void *, const char *, std::vector<TSMSRecordInPC> &list)
{
    // Called by the AT layer for every PC message it handles: straight from the table, no copies
    // in between.
    const CDataValue &table = m_SmsFile.inboxTable();
    const unsigned int n = table.arrayCount();
    // Records are appended to what the list already holds, hence the sum. n is an upper bound,
    // because entries of other SIMs are skipped.
    list.reserve(list.size() + n);
    for (unsigned int i = 0; i < n; ++i) {
        // entry and imsi are references into the live table, so nothing in this loop may change
        // the store.
        const CDataValue &entry = table.arrayGet(i);
        const CDataValue &imsi = entry.mapGet("IMSI");
        // Messages stored before any IMSI was known belong to every SIM.
        if (!imsi.asQString().isEmpty() && imsi.asQString() != m_strIMSI)
            continue;
        TSMSRecordInPC record;
        record.nRef = entry.mapGet("nRef").asInt();
        record.unread = entry.mapGet("blUnread").asInt() != 0;
        record.recycled = entry.mapGet("blRecycle").asBool();
        // The status is derived from the box code and the recycle mark together; the raw box code
        // is not what the layer gets.
        record.nStatus = SmsHandleFile::reportedStatus(entry.mapGet("nBoxType").asInt(), record.recycled);
        record.nLen = entry.mapGet("nLen").asInt();
        record.pdu = entry.mapGet("strPDU").asQString().toStdString();
        list.push_back(std::move(record));
    }
    return 0;
}

// operation is both order and answer. Going in, 0 removes the entry, 1 and 4 set box code 1 or 2
// for an archived message, 2 and 3 put it into the Deleted box, 3 with box code 5 as well, and 5
// and 6 take it out again, 5 with box code 255 and 6 with the code left as it is. Coming out, it
// holds the store's code for the new state, except after 0, when there is no entry left to ask
// about.
int PluginSmsBusiness::DeleteSMSInPCInbox(void *, const char *, int reference, int &operation)
{
    bool changed;
    switch (operation) {
    case 0:
        return m_SmsFile.DeleteSmsInbox(reference) ? 0 : 1;
    case 1:
        changed = m_SmsFile.ModifySmsInboxBoxType(reference, 1);
        break;
    case 2:
        changed = m_SmsFile.ChangeSmsInboxIsRecycle(reference, true);
        break;
    case 3:
        // The box code is changed only if the recycle mark could be set, so an unknown reference
        // stops at the first step.
        changed = m_SmsFile.ChangeSmsInboxIsRecycle(reference, true)
            && m_SmsFile.ModifySmsInboxBoxType(reference, 5);
        break;
    case 4:
        changed = m_SmsFile.ModifySmsInboxBoxType(reference, 2);
        break;
    case 5:
        changed = m_SmsFile.ChangeSmsInboxIsRecycle(reference, false);
        if (changed)
            m_SmsFile.ModifySmsInboxBoxType(reference, 255);
        break;
    case 6:
        changed = m_SmsFile.ChangeSmsInboxIsRecycle(reference, false);
        break;
    default:
        return 1;
    }
    if (!changed)
        return 1;
    // Asked after the change, because the code describes the state the message is in now.
    operation = m_SmsFile.getDelOp(reference);
    return 0;
}

int PluginSmsBusiness::ModifySmsTagInPC(void *, bool unread, int reference)
{
    return m_SmsFile.ModifyTagSmsInbox(unread ? 1 : 0, reference) ? 0 : 1;
}

// --- Move and copy -----------------------------------------------------------------------------

int PluginSmsBusiness::MoveOutboxSMSInPC(void *, bool remove, int &reference, const wchar_t *content,
                                         const TSmsDateTime &dateTime, const char *number, bool sent,
                                         bool)
{
    // One callback serves both directions. With remove set, the PC entry goes after the message
    // has been written elsewhere; otherwise a new PC entry is added and its number handed back in
    // reference.
    if (remove)
        return m_SmsFile.DeleteSms(reference) ? 0 : 1;
    if (refusedForCapacity())
        return 1;
    SMS_TABLE_INFO entry;
    entry.Number = QString::fromLatin1(number ? number : "");
    entry.DateTime = SmsText::outboxDateText(dateTime);
    entry.Content = content ? QString::fromWCharArray(content) : QString();
    // Uses the plain codes 1 and 2. takeOverOutgoing replaces them with 7 and 8 when the move is
    // part of an archive or a delete.
    entry.BoxType = sent ? BoxSent : BoxUnsent;
    entry.IMSI = m_strIMSI;
    m_SmsFile.AddSmsTable(entry, reference);
    // The SIM copy goes when this answers 0: the PC copy must be on disk first.
    if (!m_SmsFile.flush()) {
        CLogFile(kSource, "MoveOutboxSMSInPC") << "not stored on the PC: " << m_SmsFile.lastSaveError() << "\r\n";
        // The answer 1 leaves the SIM copy in place, so the entry must not survive in memory
        // beside it.
        m_SmsFile.revert();
        return 1;
    }
    return 0;
}

// The one way for outgoing messages between SIM and PC, in either direction. The layer carries out
// the transfer and calls MoveOutboxSMSInPC for the PC's side. newReference is the message's number
// at the target and has a meaning only when the result is 0.
int PluginSmsBusiness::writeSubmit(const QString &number, const QString &dateTime,
                                   const QString &content, int target, bool status, bool copy,
                                   int reference, int &newReference)
{
    TSmsSubmitRecord record;
    // A number that does not fit ends the call before anything is written or removed.
    if (!SmsText::copyNumber(number.toLatin1(), record.szNumber))
        return AT_REFUSED;
    // The message keeps its own time; the time of the move is not recorded.
    record.dateTime = SmsText::parseDateText(dateTime);
    record.flag = 1;
    record.content = content.toStdWString();
    return m_at->SMSWriteSubmitSMS(record, target, status, copy, reference, newReference,
                                   &PluginSmsBusiness::MoveOutboxSMSInPC, 0, 0);
}

// Collects the parts of a moved message that could not be removed from the SIM. It is asked after
// each successful transfer, so that the parts of one message are not attributed to the next.
void PluginSmsBusiness::takeLeftOnSim(QVector<BLSmsListItem> &left, QString &reason)
{
    std::vector<TSmsListItem> parts;
    // err is the reason why the parts stayed, not the result of this call, so the parts are taken
    // whatever its value. The first reason is the one kept.
    const int err = m_at->SMSTakeLeftOnSim(parts);
    for (const TSmsListItem &part : parts)
        left.append(listItem(part));
    if (!parts.empty() && reason.isEmpty())
        reason = DeviceHost_Global::atErrorReason(err);
}

void PluginSmsBusiness::takeBackFromSim(int simReference)
{
    // The PC copy stays, as the file holds it: the SIM copy written for the move goes again.
    int operation = 0;
    const int err = m_at->SMSDelete(simReference, operation);
    // Logged and nothing more: the message then exists in both places, which loses nothing.
    if (err != 0)
        CLogFile(kSource, "takeBackFromSim") << "kept on the SIM and on the PC: " << err << "\r\n";
}

int PluginSmsBusiness::handleSmsMoveInboxMessageReq(CDataValue &pData, CDataValue &retValue)
{
    HandlerLog log(__FUNCTION__);
    BLSmsMoveItems request;
    GetStructFromDataValue(pData, request);
    const int n = request.lstItems.size();
    // With saving off, the steps of one message reach the disk together in one flush. This is a
    // setting of the shared store, so it has to be switched on again before the handler returns.
    m_SmsFile.setSaveEverytime(false);
    m_SmsFile.clearSaveFailure();
    int code = 0;
    BLSmsMoveResult result;
    // Is told the result of each attempt. Once it finds the modem silent, the remaining messages
    // fail at once instead of each waiting for a timeout of its own.
    TAtBatchWatch watch(m_at);
    for (int i = 0; i < n; ++i) {
        const BLSmsMoveReq &item = request.lstItems.at(i);
        int newIndex = 0;
        // Each message is on disk before the next one is touched; a store that cannot be written
        // stops the batch with both copies of the message where they were.
        const bool silent = result.strError.isEmpty() && !m_isCancel && watch.modemSilent();
        // A message meets one of three cases: it is tried; it gets AT_TIMEOUT without being tried
        // because the modem is silent; or, after a cancel or a store error, it is passed over with
        // err 0. The last two are listed as failed as well, and only the silent modem adds a
        // device reason.
        const bool tried = result.strError.isEmpty() && !m_isCancel && !silent;
        // The callback only sets this flag, so it is cleared before each message. A leftover value
        // would stop the batch for no reason.
        g_pcRefusedFull = false;
        const int err = tried ? m_at->SMSMoveSMS(item.nIndex, item.blCopy, item.nTarget, newIndex, 0)
                              : silent ? AT_TIMEOUT : 0;
        if (tried)
            watch.note(err);
        // A full store comes back from the layer as an ordinary failure. Checking the flag first
        // keeps it from being reported as a modem error.
        if (g_pcRefusedFull)
            result.strError = QLatin1String(kPcFullReason);  // and the rest cannot go either
        else if (result.strDeviceError.isEmpty())
            result.strDeviceError = deviceReason(err);
        if (tried && err == 0) {
            takeLeftOnSim(result.lstLeftOnSim, result.strLeftReason);
            // Tag 0 marks the moved copy as read. It is set before the flush, so that copy and
            // mark reach the disk together.
            m_at->SMSModifyTag(newIndex, 0);
            if (m_SmsFile.flush()) {
                result.lstMoved.append({newIndex, item.nIndex});
                // Other requests may change the shared store, so they get their turn only here,
                // where memory and disk agree.
                dispatcher()->letOthersThrough(this);
            } else {
                m_SmsFile.revert();
                // revert has brought back the PC copy, so with the SIM as target the message would
                // now be in both places.
                if (item.nTarget == SMS_STORAGE_SIM)
                    takeBackFromSim(newIndex);
                result.lstFailed.append(item.nIndex);
                code = 1;
            }
        } else {
            // A message in parts that failed half-way had its first parts stored and taken back:
            // the file lets go of them too, or memory goes back to what the file holds.
            if (tried && !m_SmsFile.flush())
                m_SmsFile.revert();
            result.lstFailed.append(item.nIndex);
            code = 1;
        }
        if (m_SmsFile.saveFailed() && result.strError.isEmpty()) {
            result.strError = m_SmsFile.lastSaveError();
            CLogFile(kSource, __FUNCTION__) << "PluginSmsBusiness::handleSmsMoveInboxMessageReq::stopped: "
                                            << result.strError << ".\r\n";
        }
        // Reported for failed and skipped messages too, so the bar runs from 0 to n - 1 whatever
        // happens.
        onControlProgressBar({i, n});
    }
    m_SmsFile.setSaveEverytime(true);
    GetDataValueFromStruct(result, retValue);
    closeProgressIfCancelled();
    return code;
}

int PluginSmsBusiness::handleSmsMoveOutboxMessageReq(CDataValue &pData, CDataValue &retValue)
{
    HandlerLog log(__FUNCTION__);
    BLSmsOutMoveItemList request;
    GetStructFromDataValue(pData, request);
    const int n = request.lstItems.size();
    m_SmsFile.clearSaveFailure();
    int code = 0;
    BLSmsMoveResult result;
    TAtBatchWatch watch(m_at);
    for (int i = 0; i < n; ++i) {
        const BLSmsOutMoveItem &item = request.lstItems.at(i);
        // After a cancel or a store error the rest is not attempted, but each message is still
        // listed as failed and counted in the progress.
        if (m_isCancel || !result.strError.isEmpty()) {
            code = 1;
        } else if (watch.modemSilent()) {
            // The message fails without a call to the modem, under the same code an unanswered
            // call would give.
            code = AT_TIMEOUT;
            if (result.strDeviceError.isEmpty())
                result.strDeviceError = deviceReason(code);
        } else {
            int newReference = 0;
            g_pcRefusedFull = false;
            // Unlike a received message, which the layer finds by its index, an outgoing one is
            // written anew at its target from the text, number and time that the page sends along.
            code = writeSubmit(item.strNumber, item.strDateTime, item.strContent, item.nTarget,
                               item.blSent, item.blCopy, item.nRef, newReference);
            watch.note(code);
            if (code == 0)
                takeLeftOnSim(result.lstLeftOnSim, result.strLeftReason);
            if (g_pcRefusedFull)
                result.strError = QLatin1String(kPcFullReason);
            else if (result.strDeviceError.isEmpty())
                result.strDeviceError = deviceReason(code);
            // A transfer that worked but cannot be written to disk is turned into a failure:
            // memory returns to the file's state and a copy just written to the SIM is removed.
            if (code == 0 && !m_SmsFile.flush()) {
                m_SmsFile.revert();
                if (item.nTarget == SMS_STORAGE_SIM)
                    takeBackFromSim(newReference);
                code = 1;
            } else if (code != 0 && !m_SmsFile.flush()) {
                m_SmsFile.revert();  // a PC copy the failure took back is gone from the file too
            }
            if (code == 0) {
                // The pair holds the new reference first and the old one second, as in the inbox
                // move.
                result.lstMoved.append({newReference, item.nRef});
                dispatcher()->letOthersThrough(this);
            }
        }
        if (code != 0)
            result.lstFailed.append(item.nRef);
        if (m_SmsFile.saveFailed() && result.strError.isEmpty())
            result.strError = m_SmsFile.lastSaveError();
        onControlProgressBar({i, n});
    }
    GetDataValueFromStruct(result, retValue);
    closeProgressIfCancelled();
    return code;
}

// --- Archive, delete, recover ------------------------------------------------------------------

namespace {

using Outcome = PluginSmsBusiness::ItemOutcome;

// newReference says where the message is found now. For a change within the PC store that is the
// reference it had before.
Outcome doneAt(int location, int newReference)
{
    Outcome o;
    o.kind = Outcome::Done;
    o.location = location;
    o.newReference = newReference;
    return o;
}

// status becomes the code of the batch. The value 1 covers a cancel and a step that the store did
// not carry out; other values come from the AT layer.
Outcome notDone(int location, int status)
{
    Outcome o;
    o.kind = Outcome::NotDone;
    o.location = location;
    o.status = status;
    return o;
}

Outcome storeStep(bool ok, int location, int reference)
{
    return ok ? doneAt(location, reference) : notDone(location, 1);
}

// Marks an item that needed the modem. runBatch then writes the store straight after it and passes
// the result to its watch.
Outcome onDevice(Outcome o)
{
    o.device = true;
    return o;
}

// Says that newReference is a place on the SIM, which runBatch needs in order to delete that copy
// if the PC store cannot be written.
Outcome toSim(Outcome o)
{
    o.toSim = true;
    return o;
}

void logArchiveStep(const char *text, bool cancel)
{
    CLogFile(kSource, "handleSmsArchiveMessageReq")
        << "PluginSmsBusiness::handleSmsArchiveMessageReq::" << text << " m_isCancel = "
        << int(cancel) << ".\r\n";
}

} // namespace

// Hands the operation to the AT layer; for a PC message the layer comes back into
// DeleteSMSInPCInbox with the same number. operation is a copy, because the layer overwrites it
// with the resulting state. The read mark follows only after success.
PluginSmsBusiness::ItemOutcome PluginSmsBusiness::deleteOperation(int location, int reference,
                                                                  int operation, bool markRead)
{
    const int err = m_at->SMSDelete(reference, operation);
    Outcome o = err != 0 ? notDone(location, err) : doneAt(location, reference);
    if (err == 0 && markRead)
        m_at->SMSModifyTag(reference, 0);
    // Locations 0 and 1 are on the device. PC messages, 2 and 3, go through the same call but
    // neither count for the watch nor force a write.
    o.device = location == 0 || location == 1;
    return o;
}

// Archives or deletes a received message that is still on the SIM. Both marks live in the PC
// store, so the message is first moved into the PC inbox and the operation is then applied to its
// new reference. If the second step fails, the item is reported as failed.
PluginSmsBusiness::ItemOutcome PluginSmsBusiness::takeOverReceived(const BLDeleteItemInfo &item,
                                                                   int operation, bool archive)
{
    int newReference = 0;
    int err = m_at->SMSMoveSMS(item.nRef, false, SMS_STORAGE_PC, newReference, 0);
    if (err != 0)
        return onDevice(notDone(item.nLocation, err));
    m_at->SMSModifyTag(newReference, 0);
    if (archive)
        logArchiveStep("Store in SIM before SMSDelete", m_isCancel);
    err = m_at->SMSDelete(newReference, operation);
    Outcome o = onDevice(err != 0 ? notDone(item.nLocation, err) : doneAt(item.nLocation, newReference));
    // Asked for even when the second step failed, because the parts left behind belong to the
    // move, which did succeed.
    takeLeftOnSim(o.leftOnSim, o.leftReason);
    return o;
}

// The counterpart for outgoing messages: written into the PC's box table first, then marked there
// as archived or deleted.
PluginSmsBusiness::ItemOutcome PluginSmsBusiness::takeOverOutgoing(const BLDeleteItemInfo &item,
                                                                   bool archive)
{
    int newReference = 0;
    const int err = writeSubmit(item.strNumber, item.strDateTime, item.strContent, SMS_STORAGE_PC,
                                item.blSent, false, item.nRef, newReference);
    if (err != 0)
        return onDevice(notDone(item.nLocation, err));
    bool ok;
    if (archive) {
        logArchiveStep("Store in SIMbefore ChangeMessageIsArchived", m_isCancel);
        ok = m_SmsFile.ChangeMessageIsArchived(newReference, 1);
    } else {
        ok = m_SmsFile.ChangeMessageIsDeleted(newReference, 1);
    }
    // Box code 7 or 8 replaces 1 or 2. That is how recoverItem later recognises an outgoing
    // message that has to go back to the SIM. It is changed only once the mark has been set.
    ok = ok && m_SmsFile.ModifySmsBoxTypeEx(newReference, item.blSent ? BoxTakenSent : BoxTakenUnsent);
    Outcome o = onDevice(storeStep(ok, item.nLocation, newReference));
    takeLeftOnSim(o.leftOnSim, o.leftReason);
    return o;
}

// Chooses the path by location: 2 is the PC's box table, 3 the PC inbox, 0 and 1 the device, where
// box type 0 is a received and 1 an outgoing message. Any other combination returns a default
// Outcome, which runBatch lists neither as done nor as failed.
PluginSmsBusiness::ItemOutcome PluginSmsBusiness::archiveItem(const BLDeleteItemInfo &item)
{
    int ref = item.nRef;
    const int location = item.nLocation;
    // Read once, so that the log line and the decision below it agree even if a cancel arrives in
    // between.
    const bool cancel = m_isCancel;
    if (location == 2) {
        logArchiveStep("Store in PCbefore ChangeMessageIsArchived", cancel);
        return cancel ? notDone(2, 1) : storeStep(m_SmsFile.ChangeMessageIsArchived(ref, 1), 2, ref);
    }
    if (location == 3) {
        logArchiveStep("Store in PCbefore SMSDelete", cancel);
        return cancel ? notDone(3, 1) : deleteOperation(3, ref, 1, true);
    }
    if ((location == 0 || location == 1) && item.nBoxType == 0) {
        logArchiveStep("Store in SIM before SMSMoveSMS", cancel);
        // Operation 4 gives the message box code 2, while the PC inbox message above gets 1
        // through operation 1.
        return cancel ? notDone(location, 1) : takeOverReceived(item, 4, true);
    }
    if ((location == 0 || location == 1) && item.nBoxType == 1) {
        logArchiveStep("Store in SIMbefore SMSWriteSubmitSMS", cancel);
        return cancel ? notDone(location, 1) : takeOverOutgoing(item, true);
    }
    return Outcome();
}

// Deletes in one of three ways, depending on the table the request names. Only a deletion from the
// Deleted box removes an entry for good; the other two put the message into the Deleted box.
// Unknown combinations are sorted out before the cancel check, so they return a default Outcome
// even in a cancelled batch.
PluginSmsBusiness::ItemOutcome PluginSmsBusiness::deleteItem(const BLDeleteItemInfo &item, int table)
{
    int ref = item.nRef;
    const int location = item.nLocation;
    const bool device = location == 0 || location == 1;
    if (location != 2 && location != 3 && !device)
        return Outcome();
    // The box type matters only here, because it decides whether a SIM message is taken over as
    // received or as outgoing.
    if (table == DeleteOrdinary && device && item.nBoxType != 0 && item.nBoxType != 1)
        return Outcome();
    if (m_isCancel)
        return notDone(location, 1);
    switch (table) {
    case DeleteFromDeleted:
        // Operation 0 is the inbox counterpart of DeleteSms: both remove the entry itself.
        return location == 2 ? storeStep(m_SmsFile.DeleteSms(ref), 2, ref)
                             : deleteOperation(location, ref, 0, false);
    case DeleteFromArchive:
        // Operation 2 sets the recycle mark and leaves the box code alone, so the message can
        // later leave the Deleted box and still be archived.
        return location == 2 ? storeStep(m_SmsFile.ChangeMessageIsDeleted(ref, 1), 2, ref)
                             : deleteOperation(location, ref, 2, false);
    default:
        if (location == 2)
            return storeStep(m_SmsFile.ChangeMessageIsDeleted(ref, 1), 2, ref);
        if (location == 3)
            return deleteOperation(3, ref, 2, true);
        // A SIM message goes to the PC first. Operation 3 then sets the recycle mark and box code
        // 5, which sets it apart from a PC message deleted with operation 2.
        return item.nBoxType == 0 ? takeOverReceived(item, 3, false) : takeOverOutgoing(item, false);
    }
}

// Takes a message out of the archive or the Deleted box. The box code alone tells which table it
// is in, 0 and 6 the PC inbox and 1, 2, 3, 7 and 8 the box table, and the result therefore names
// location 3 or 2. Messages with code 6, 7 or 8 return to the SIM, unless they are archived ones
// that merely leave the Deleted box.
PluginSmsBusiness::ItemOutcome PluginSmsBusiness::recoverItem(const BLDeleteItemInfo &item,
                                                              bool fromDeletedBox)
{
    int ref = item.nRef;
    const int box = item.nBoxType;
    if (fromDeletedBox && item.blArchived) {
        // Leaves the deleted box only; the message stays archived.
        if (box == 1 || box == 2 || box == 3 || box == 7 || box == 8)
            return m_isCancel ? notDone(2, 1) : storeStep(m_SmsFile.ChangeMessageIsDeleted(ref, 0), 2, ref);
        // Operation 6 keeps the box code, and with it the archived state. Operation 5, used below,
        // would reset it to 255.
        if (box == 0 || box == 6)
            return m_isCancel ? notDone(3, 1) : deleteOperation(3, ref, 6, false);
        return Outcome();
    }
    switch (box) {
    case 0:
        return m_isCancel ? notDone(3, 1) : deleteOperation(3, ref, 5, false);
    case 1:
    case 2:
    case 3:
        if (m_isCancel)
            return notDone(2, 1);
        return storeStep(fromDeletedBox ? m_SmsFile.ChangeMessageIsDeleted(ref, 0)
                                        : m_SmsFile.ChangeMessageIsArchived(ref, 0), 2, ref);
    case 6: {
        if (m_isCancel)
            return notDone(3, 1);
        int newReference = 0;
        const int err = m_at->SMSMoveSMS(ref, false, SMS_STORAGE_SIM, newReference, 0);
        // The location stays 3 because that is the list the message leaves, while newReference
        // already counts on the SIM. toSim records that difference.
        return onDevice(err != 0 ? notDone(3, err) : toSim(doneAt(3, newReference)));
    }
    case 7:
    case 8: {
        if (m_isCancel)
            return notDone(2, 1);
        int newReference = 0;
        // Written anew on the SIM from the text, number and time in the request; the layer has the
        // PC entry removed through MoveOutboxSMSInPC.
        const int err = writeSubmit(item.strNumber, item.strDateTime, item.strContent,
                                    SMS_STORAGE_SIM, item.blSent, false, ref, newReference);
        return onDevice(err != 0 ? notDone(2, err) : toSim(doneAt(2, newReference)));
    }
    default:
        return Outcome();
    }
}

// The common frame of archive, delete and recover. path carries out one item and describes the
// result; this function decides when to write, what to report and when to stop. startCode is
// returned when no item was recognised, an empty list included.
int PluginSmsBusiness::runBatch(const QVector<BLDeleteItemInfo> &items, int startCode,
                                const char *reportName,
                                const std::function<ItemOutcome(const BLDeleteItemInfo &)> &path,
                                CDataValue &retValue, const std::function<void()> &logCancel)
{
    const int n = items.size();
    m_SmsFile.setSaveEverytime(false);
    m_SmsFile.clearSaveFailure();
    // Taking a message over from the SIM runs through the same callbacks that refuse a full store.
    // The waiver applies to the whole process, so it has to be withdrawn before the return.
    g_pcCapacityWaived = true;
    int code = startCode;
    BLDeleteSmsCnf result;
    // Items done in memory whose change is not on disk yet: they are reported, to the page and in
    // the result, only once the store holds them.
    QVector<BLDeleteSuccessItem> pending;
    QVector<int> pendingOnSim;  // SIM copies among them
    int sinceWrite = 0;
    TAtBatchWatch watch(m_at);
    // Undoes what was done since the last good write: memory returns to the file's state, the
    // pending items become failures and their SIM copies are deleted. Setting strError is also
    // what makes the loop pass over the remaining items.
    const auto stop = [&] {
        result.strError = m_SmsFile.lastSaveError();
        m_SmsFile.revert();
        for (const BLDeleteSuccessItem &done : qAsConst(pending))
            result.lstFailed.append({done.nLocation, done.nOldRef});
        for (int simReference : qAsConst(pendingOnSim))
            takeBackFromSim(simReference);
        pending.clear();
        pendingOnSim.clear();
        code = 1;
        CLogFile(kSource, reportName) << "PluginSmsBusiness::" << reportName << "::stopped, store not written: "
                                      << result.strError << ".\r\n";
    };
    // Writes first and reports second, so the page does not drop an item that a restart would
    // bring back. With 250 PC messages it runs after 100 and 200 items and once more at the end
    // for the last 50.
    const auto write = [&] {
        sinceWrite = 0;
        if (!m_SmsFile.flush()) {
            stop();
            return;
        }
        for (const BLDeleteSuccessItem &done : qAsConst(pending)) {
            result.lstSucceeded.append(done);
            CDataValue report;
            GetDataValueFromStruct(done, report);
            // One report per finished item goes out while the batch is still running; the same
            // items are also returned together in the final answer.
            sendUnsolicitedReportDirect(reportName, &report, 0);
        }
        pending.clear();
        pendingOnSim.clear();
        // The store is whole on disk: others' requests (signal, USSD, new messages) may run now.
        dispatcher()->letOthersThrough(this);
    };
    for (int i = 0; i < n; ++i) {
        const BLDeleteItemInfo &item = items.at(i);
        // strError is set by stop alone, so this branch means that an earlier write failed.
        if (!result.strError.isEmpty()) {
            // A store that cannot be written stops the batch; what is left stays where it is.
            result.lstFailed.append({item.nLocation, item.nRef});
            onControlProgressBar({i, n});
            continue;
        }
        // Only items at locations 0 and 1 are held back here.
        if (watch.modemSilent() && (item.nLocation == 0 || item.nLocation == 1)) {
            // The SIM's messages wait for a modem that answers; the PC's own go on.
            result.lstFailed.append({item.nLocation, item.nRef});
            code = AT_TIMEOUT;
            if (result.strDeviceError.isEmpty())
                result.strDeviceError = deviceReason(code);
            onControlProgressBar({i, n});
            continue;
        }
        const ItemOutcome outcome = path(item);
        // PC items are not noted, since their success says nothing about the modem.
        if (outcome.device)
            watch.note(outcome.kind == ItemOutcome::NotDone ? outcome.status : 0);
        // The SIM's side is a fact whatever became of the PC's steps.
        result.lstLeftOnSim += outcome.leftOnSim;
        if (result.strLeftReason.isEmpty())
            result.strLeftReason = outcome.leftReason;
        if (outcome.kind == ItemOutcome::Done) {
            code = 0;
            // Keeps the old reference beside the new one: the old one tells the page which item is
            // meant, and stop needs it to list the item as failed.
            pending.append({outcome.location, item.nRef, outcome.newReference, QString()});
            if (outcome.toSim)
                pendingOnSim.append(outcome.newReference);
        } else if (outcome.kind == ItemOutcome::NotDone) {
            // A failed item does not end the batch; only a store that cannot be written does.
            code = outcome.status;
            result.lstFailed.append({outcome.location, item.nRef});
            if (outcome.device && result.strDeviceError.isEmpty())
                result.strDeviceError = deviceReason(outcome.status);
        }
        // A callback may have flushed on its own during this item and failed. That is checked
        // first, so the batch stops without trying another write.
        if (m_SmsFile.saveFailed())
            stop();
        else if (outcome.device || ++sinceWrite >= kBatchStep)
            write();  // a change on the SIM is never left with its PC side only in memory
        onControlProgressBar({i, n});
    }
    // The last items, fewer than kBatchStep, are still waiting at this point. After a stop nothing
    // is pending and no further write is tried.
    if (result.strError.isEmpty())
        write();
    g_pcCapacityWaived = false;
    // Both process-wide settings are back to normal before the answer is built, so that later
    // requests save at once and respect the capacity again.
    m_SmsFile.setSaveEverytime(true);
    GetDataValueFromStruct(result, retValue);
    closeProgressIfCancelled(logCancel);
    return code;
}

int PluginSmsBusiness::handleSmsArchiveMessageReq(CDataValue &pData, CDataValue &retValue)
{
    HandlerLog log(__FUNCTION__);
    BLArchiveReq request;
    GetStructFromDataValue(pData, request);
    // The lambdas are called only while runBatch is running, so capturing this is enough and
    // nothing is kept after the return.
    return runBatch(request.lstItems, 0, "MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES_RPT",
                    [this](const BLDeleteItemInfo &item) { return archiveItem(item); }, retValue, [] {
                        CLogFile(kSource, "handleSmsArchiveMessageReq")
                            << "PluginSmsBusiness::handleSmsArchiveMessageReq::canceled.\r\n";
                    });
}

int PluginSmsBusiness::handleSmsDeleteMessageReq(CDataValue &pData, CDataValue &retValue)
{
    HandlerLog log(__FUNCTION__);
    BLDeleteSmsReq request;
    GetStructFromDataValue(pData, request);
    CLogFile(kSource, __FUNCTION__) << "PluginSmsBusiness::handleSmsDeleteMessageReq::blFromArchiveBox is "
                                    << int(request.blFromArchiveBox) << ".\r\n";
    CLogFile(kSource, __FUNCTION__) << "PluginSmsBusiness::handleSmsDeleteMessageReq::blFromDeletedBox is "
                                    << int(request.blFromDeletedBox) << ".\r\n";
    int table;
    const char *chosen;
    // The Deleted box is asked about first, so with both flags set the messages are removed for
    // good and not just marked as deleted.
    if (request.blFromDeletedBox) {
        table = DeleteFromDeleted;
        chosen = "Deleted from deleted box";
    } else if (request.blFromArchiveBox) {
        table = DeleteFromArchive;
        chosen = "Deleted from archive box";
    } else {
        table = DeleteOrdinary;
        chosen = "Deleted from other box";
    }
    CLogFile(kSource, __FUNCTION__) << "PluginSmsBusiness::handleSmsDeleteMessageReq::" << chosen << ".\r\n";
    return runBatch(request.lstItems, 0, "MESSAGE_SMS_DELETE_UI_ITEM",
                    [this, table](const BLDeleteItemInfo &item) { return deleteItem(item, table); },
                    retValue, [] {
                        CLogFile(kSource, "handleSmsDeleteMessageReq") << "SMS business cancel delete messages";
                    });
}

int PluginSmsBusiness::handleSmsRecoverMessageReq(CDataValue &pData, CDataValue &retValue)
{
    HandlerLog log(__FUNCTION__);
    BLDeleteSmsReq request;
    GetStructFromDataValue(pData, request);
    const bool fromDeletedBox = request.blFromDeletedBox;
    // The start code is 1 here, whereas archive and delete pass 0: a recovery in which no item was
    // recognised does not count as a success.
    return runBatch(request.lstItems, 1, "MESSAGE_SMS_RECOBER_UI_ITEM",
                    [this, fromDeletedBox](const BLDeleteItemInfo &item) {
                        return recoverItem(item, fromDeletedBox);
                    },
                    retValue, [] {
                        CLogFile(kSource, "handleSmsRecoverMessageReq") << "SMS business cancel recover messages";
                    });
}
