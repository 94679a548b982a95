/*
 * Answers the AT layer's calls from state held in memory, so that code above it can be tested
 * without a modem. Each operation first passes through enter(), which logs the call, runs a hook
 * and may force a result before any state changes. SIM messages are hex PDUs keyed by their index
 * and are decoded again at each use; the parts of a long message are found by comparing their
 * headers. Messages on the PC belong to callbacks that must be registered first. A reference of
 * SimReferenceBase or more is a SIM index plus that base; a lower one names a PC record.
 */
#include "FakeAtSublayer.h"

#include "SmsPduCodec.h"
#include "SmsSemiOctets.h"

#include "GsmAlphabet.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <algorithm>
#include <cstring>

namespace {

// Cuts the text to size - 1 bytes and always terminates it: a 24-byte field takes at most 23. The
// size must be at least 1, and bytes behind the terminator are left as they were.
void copyText(char *field, size_t size, const QByteArray &text)
{
    const size_t n = std::min(size - 1, size_t(text.size()));
    std::memcpy(field, text.constData(), n);
    field[n] = 0;
}

// Two PDUs are parts of one message when type, number, reference and total all agree; the type
// keeps a sent and a received message with the same number apart. An empty key means that the PDU
// could not be decoded or stands alone, so empty keys must not be compared with each other.
QString concatKey(const SmsPdu::SmsMessage &m)
{
    if (!m.ok || !m.concat.isPart())
        return QString();
    return QStringLiteral("%1|%2|%3|%4").arg(int(m.type)).arg(m.number).arg(m.concat.reference)
        .arg(m.concat.total);
}

} // namespace

FakeAtSublayer::FakeAtSublayer()
{
    copyText(deviceInfo.szIMSI, sizeof deviceInfo.szIMSI, "262017654321098");
    copyText(deviceInfo.szIMEI, sizeof deviceInfo.szIMEI, "490154203237518");
    copyText(deviceInfo.szICCID, sizeof deviceInfo.szICCID, "89491234567890123456");
}

// A forced result stays in force for every later call until a negative value removes it. The
// operation then returns before its own work, so even a forced success changes no state and fills
// no output.
void FakeAtSublayer::setResult(const QString &operation, int result)
{
    if (result < 0)
        m_results.remove(operation);
    else
        m_results.insert(operation, result);
}

void FakeAtSublayer::setHook(const QString &operation, std::function<void()> hook)
{
    m_hooks.insert(operation, std::move(hook));
}

QStringList FakeAtSublayer::callsOf(const QString &operation) const
{
    QStringList out;
    // The space ends the operation's name, so a longer name that merely begins the same is not
    // counted.
    for (const QString &call : m_calls)
        if (call == operation || call.startsWith(operation + QLatin1Char(' ')))
            out << call;
    return out;
}

// Returns true when a result is forced, and only then writes *result; that is why callers may
// leave r uninitialised. Every operation calls this before touching its outputs or state.
bool FakeAtSublayer::enter(const QString &operation, const QString &arguments, int *result)
{
    // Logged before anything can refuse the call, so forced failures appear in the log as well.
    m_calls << (arguments.isEmpty() ? operation : operation + QLatin1Char(' ') + arguments);
    const auto hook = m_hooks.constFind(operation);
    if (hook != m_hooks.constEnd() && *hook)
        (*hook)();
    // Looked up after the hook has run, so a hook can call setResult() and decide the outcome of
    // the very call it interrupts.
    const auto it = m_results.constFind(operation);
    if (it == m_results.constEnd())
        return false;
    *result = *it;
    return true;
}

// Uses the lowest free index. On a full SIM it stores nothing and returns -1.
int FakeAtSublayer::addSimPdu(const QByteArray &pduHex, int stat)
{
    const int index = freeSimIndex();
    if (index > 0)
        sim.insert(index, {stat, pduHex});
    return index;
}

// Stores one PDU for each part of the text and returns the index of the first part stored. Parts
// that no longer fit are left out, so a nearly full SIM can end up with an incomplete message; -1
// means that nothing was stored.
int FakeAtSublayer::addSimText(const QString &from, const QString &text, int stat)
{
    SmsPdu::DeliverOptions options;
    options.originator = from;
    options.timestamp = QDateTime::currentDateTime();
    // The counter is shared with outgoing messages and cut to eight bits: 255 is followed by 0.
    // Long messages from one sender therefore get different keys until 256 references have been
    // used.
    options.reference = (m_concatReference++) & 0xFF;
    int first = -1;
    for (const QByteArray &pdu : SmsPdu::encodeDeliver(text, options)) {
        const int index = addSimPdu(SmsPdu::toHex(pdu), stat);
        if (first < 0)
            first = index;
    }
    return first;
}

// Indexes run from 1 to simCapacity, and gaps are filled first: with 1 and 3 in use, the answer is
// 2.
int FakeAtSublayer::freeSimIndex() const
{
    for (int i = 1; i <= simCapacity; ++i)
        if (!sim.contains(i))
            return i;
    return -1;
}

// --- Device, ECM, PDP ------------------------------------------------------------------------

int FakeAtSublayer::GetDeviceInfo(TDeviceInfo &info)
{
    int r;
    if (enter(QStringLiteral("GetDeviceInfo"), QString(), &r))
        return r;
    info = deviceInfo;
    return AT_OK;
}

int FakeAtSublayer::SetAPN(const char *apnUtf8, int)
{
    int r;
    // A null APN counts as empty, and the pattern accepts an empty one, so either clears the APN.
    const QString text = QString::fromUtf8(apnUtf8 ? apnUtf8 : "");
    if (enter(QStringLiteral("SetAPN"), text, &r))
        return r;
    static const QRegularExpression valid(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9.-]{0,100}")));
    if (!valid.match(text).hasMatch())
        return AT_REFUSED;
    apn = text.toUtf8();
    return AT_OK;
}

int FakeAtSublayer::ECMSetAuth(const char *name, const char *, int mask)
{
    int r;
    // The password is kept out of the call log on purpose.
    if (enter(QStringLiteral("ECMSetAuth"), QString::fromUtf8(name ? name : "") + QLatin1Char(',')
              + QString::number(mask), &r))
        return r;
    authName = name ? name : "";
    authMask = mask;
    return AT_OK;
}

int FakeAtSublayer::ECMConnect()
{
    int r;
    if (enter(QStringLiteral("ECMConnect"), QString(), &r))
        return r;
    connectedOnce = true;
    contextActive = true;
    return AT_OK;
}

int FakeAtSublayer::ECMDisconnect()
{
    int r;
    if (enter(QStringLiteral("ECMDisconnect"), QString(), &r))
        return r;
    // Set here too, so that ECMGetState() reports 4 after a disconnect even if no connect came
    // before it.
    connectedOnce = true;
    contextActive = false;
    return AT_OK;
}

int FakeAtSublayer::ECMGetState(int &state)
{
    int r;
    if (enter(QStringLiteral("ECMGetState"), QString(), &r))
        return r;
    // A scripted state of 0 or more wins. Otherwise an active context gives 2, an inactive one
    // gives 4 once a connect or disconnect has been carried out, and 0 before that.
    state = scriptedEcmState >= 0 ? scriptedEcmState : contextActive ? 2 : (connectedOnce ? 4 : 0);
    return AT_OK;
}

int FakeAtSublayer::ECMSetAutoConnect(int value, bool flag)
{
    int r;
    if (enter(QStringLiteral("ECMSetAutoConnect"),
              QStringLiteral("%1,%2").arg(value).arg(flag ? 1 : 0), &r))
        return r;
    autoConnectValue = value;
    autoConnectFlag = flag;
    return AT_OK;
}

int FakeAtSublayer::ECMGetAutoConnect(char *buffer)
{
    int r;
    if (enter(QStringLiteral("ECMGetAutoConnect"), QString(), &r))
        return r;
    // The caller's buffer must hold 10 bytes, the terminator included. Only the value is returned,
    // not the flag stored with it.
    copyText(buffer, 10, QByteArray::number(autoConnectValue));
    return AT_OK;
}

int FakeAtSublayer::PDPGetContext(char *identifier, char *type, char *apnOut)
{
    int r;
    if (enter(QStringLiteral("PDPGetContext"), QString(), &r))
        return r;
    // The caller's buffers must be at least 8, 24 and 128 bytes. They are cleared first because
    // copyText() leaves the bytes behind its terminator alone.
    std::memset(identifier, 0, 8);
    std::memset(type, 0, 24);
    std::memset(apnOut, 0, 128);
    copyText(identifier, 8, "1");
    copyText(type, 24, pdpType);
    copyText(apnOut, 128, apn);
    return AT_OK;
}

int FakeAtSublayer::PDPSetContext(const char *identifier, const char *type, const char *apnIn,
                                  const char *address)
{
    int r;
    const QString args = QStringLiteral("%1,%2,%3,%4").arg(QLatin1String(identifier ? identifier : ""),
        QLatin1String(type ? type : ""), QLatin1String(apnIn ? apnIn : ""),
        QLatin1String(address ? address : ""));
    if (enter(QStringLiteral("PDPSetContext"), args, &r))
        return r;
    // toInt() gives 0 for text that is not a number, which the range check below then refuses.
    const int id = QByteArray(identifier ? identifier : "").toInt();
    const QByteArray t(type ? type : "");
    if (id < 1 || id > 16 || (t != "IP" && t != "IPV6" && t != "IPV4V6"))
        return AT_REFUSED;
    // Only context 1 is kept, the one PDPGetContext() reports. Identifiers 2 to 16 are accepted
    // but leave no trace except in the call log.
    if (id == 1) {
        pdpType = t;
        apn = apnIn ? apnIn : "";
    }
    return AT_OK;
}

// --- Phone book ------------------------------------------------------------------------------

int FakeAtSublayer::PBGetConstraint(int values[6])
{
    int r;
    if (enter(QStringLiteral("PBGetConstraint"), QString(), &r))
        return r;
    // The caller must provide room for six values; the last three are always 0 here.
    const int v[6] = {phonebookCapacity, phonebookNumberLength, phonebookTextLength, 0, 0, 0};
    std::copy(v, v + 6, values);
    return AT_OK;
}

int FakeAtSublayer::PBReadList(std::vector<TPbItem> &list)
{
    int r;
    if (enter(QStringLiteral("PBReadList"), QString(), &r))
        return r;
    list.clear();
    for (const TPbItem &item : phonebook)
        list.push_back(item);
    return AT_OK;
}

int FakeAtSublayer::checkContact(const TPbBaseInfo &info) const
{
    static const QRegularExpression valid(QRegularExpression::anchoredPattern(QStringLiteral("\\+?[0-9*#pwPW]+")));
    const QString number = QString::fromStdString(info.number);
    if (!valid.match(number).hasMatch())
        return AT_REFUSED;
    // A leading "+" does not count towards the limit: with a limit of 20, "+" and 20 digits still
    // pass.
    if (number.size() - (number.startsWith(QLatin1Char('+')) ? 1 : 0) > phonebookNumberLength)
        return AT_REFUSED;
    // The name is measured as ParseContactNameConvert() counts it, not by its size in bytes.
    if (ParseContactNameConvert(info.name.c_str(), int(info.name.size())) > phonebookTextLength)
        return AT_REFUSED;
    return AT_OK;
}

int FakeAtSublayer::PBDelete(int storageType, int index)
{
    int r;
    if (enter(QStringLiteral("PBDelete"), QStringLiteral("%1,%2").arg(storageType).arg(index), &r))
        return r;
    // Only an index out of range is an error; deleting an entry that is already empty succeeds.
    if (index < 1 || index > phonebookCapacity)
        return AT_NO_ENTRY;
    phonebook.remove(index);
    return AT_OK;
}

int FakeAtSublayer::PBUpdate(const TPbItem &item)
{
    int r;
    if (enter(QStringLiteral("PBUpdate"), QStringLiteral("%1,%2").arg(item.nStorageType).arg(item.nIndex), &r))
        return r;
    // Tested before the contact, so a bad index gives AT_NO_ENTRY even when the number is bad too.
    // A valid index need not be in use: the insert below creates the entry or replaces it.
    if (item.nIndex < 1 || item.nIndex > phonebookCapacity)
        return AT_NO_ENTRY;
    const int check = checkContact(item.info);
    if (check != AT_OK)
        return check;
    phonebook.insert(item.nIndex, item);
    return AT_OK;
}

int FakeAtSublayer::PBGetStorageInfo(int &total, int &used)
{
    int r;
    if (enter(QStringLiteral("PBGetStorageInfo"), QString(), &r))
        return r;
    total = phonebookCapacity;
    used = phonebook.size();
    return AT_OK;
}

int FakeAtSublayer::PBWrite(int storageType, const TPbBaseInfo &info, int &newIndex)
{
    int r;
    if (enter(QStringLiteral("PBWrite"), QStringLiteral("%1,%2").arg(storageType)
              .arg(QString::fromStdString(info.number)), &r))
        return r;
    const int check = checkContact(info);
    if (check != AT_OK)
        return check;
    // Takes the lowest free index. newIndex is written only on success.
    for (int i = 1; i <= phonebookCapacity; ++i) {
        if (!phonebook.contains(i)) {
            TPbItem item;
            item.nStorageType = storageType;
            item.nIndex = i;
            item.info = info;
            phonebook.insert(i, item);
            newIndex = i;
            return AT_OK;
        }
    }
    // Reached only when every index from 1 to phonebookCapacity is taken.
    return AT_CME_BASE + 20;
}

// --- SMS -------------------------------------------------------------------------------------

int FakeAtSublayer::SMSInit()
{
    int r;
    return enter(QStringLiteral("SMSInit"), QString(), &r) ? r : AT_OK;
}

int FakeAtSublayer::SMSGetServiceCenter(char *number)
{
    int r;
    if (enter(QStringLiteral("SMSGetServiceCenter"), QString(), &r))
        return r;
    // The caller's buffer has 24 bytes. A longer service centre is refused with an empty string,
    // because copyText() would silently cut it to a different number.
    if (serviceCentre.size() > 23) {
        number[0] = 0;
        return AT_REFUSED;
    }
    copyText(number, 24, serviceCentre);
    return AT_OK;
}

int FakeAtSublayer::SMSSetServiceCenter(const char *number)
{
    int r;
    const QString text = QString::fromLatin1(number ? number : "");
    if (enter(QStringLiteral("SMSSetServiceCenter"), text, &r))
        return r;
    // At most 21 characters with the "+", so a number accepted here always fits the buffer of
    // SMSGetServiceCenter().
    static const QRegularExpression valid(QRegularExpression::anchoredPattern(QStringLiteral("\\+?[0-9]{1,20}")));
    if (!valid.match(text).hasMatch())
        return AT_REFUSED;
    serviceCentre = text.toLatin1();
    return AT_OK;
}

// Gives the indexes of all stored parts of the message at index, or index alone for a single or
// undecodable PDU, so the list is never empty. It does not check that index is in use; callers do
// that first. Each call decodes every PDU on the SIM.
QList<int> FakeAtSublayer::partsOf(int index) const
{
    const QString key = concatKey(SmsPdu::decodeHex(sim.value(index).pdu));
    if (key.isEmpty())
        return {index};
    QList<int> out;
    for (auto it = sim.constBegin(); it != sim.constEnd(); ++it)
        if (concatKey(SmsPdu::decodeHex(it->pdu)) == key)
            out << it.key();
    return out;
}

// Fills in what a single PDU tells by itself. The reference and the storage are not known here, so
// every caller has to set nIndex and nStorage.
TSmsListItem FakeAtSublayer::itemForPdu(const QByteArray &pdu, int stat) const
{
    const SmsPdu::SmsMessage m = SmsPdu::decodeHex(pdu);
    TSmsListItem item;
    item.nStatus = stat;
    item.nMsgType = m.type == SmsPdu::MessageType::Submit ? 1
        : m.type == SmsPdu::MessageType::StatusReport ? 2 : 0;
    item.nHandleFlag = 1;
    item.nShowFlag = 1;
    // Status values 0 to 2 are all reported as 0, and higher ones unchanged: 1 becomes 0, 48 stays
    // 48.
    if (m.type == SmsPdu::MessageType::StatusReport)
        item.nReportStatus = m.status <= 2 ? 0 : m.status;
    item.nPartCount = m.concat.isPart() ? m.concat.total : 1;
    item.nPartsPresent = 1;
    // A number that does not fit is left out, since a shortened one would look like another
    // sender.
    if (m.number.size() < 24)
        copyText(item.szNumber, 24, m.number.toLatin1());
    // A submit PDU carries no time stamp, so its item keeps the date it was initialised with.
    if (m.type != SmsPdu::MessageType::Submit && m.timestamp.isValid()) {
        const QDateTime local = m.timestamp.toLocalTime();
        item.dateTime.year = uint16_t(local.date().year());
        item.dateTime.month = uint8_t(local.date().month());
        item.dateTime.day = uint8_t(local.date().day());
        item.dateTime.hour = uint8_t(local.time().hour());
        item.dateTime.minute = uint8_t(local.time().minute());
        item.dateTime.second = uint8_t(local.time().second());
    }
    item.content = m.text.toStdWString();
    return item;
}

// Joins the parts into one item; indexes must not be empty. With sequence 1 at index 5 and
// sequence 2 at index 2, the text is read from 5 and then 2, while the item's reference comes from
// 2, the lowest index.
TSmsListItem FakeAtSublayer::itemFor(const QList<int> &indexes) const
{
    QList<int> bySequence = indexes;
    // Parts may be stored in any order, so the text has to follow the sequence numbers in their
    // headers.
    std::sort(bySequence.begin(), bySequence.end(), [this](int a, int b) {
        return SmsPdu::decodeHex(sim.value(a).pdu).concat.sequence
            < SmsPdu::decodeHex(sim.value(b).pdu).concat.sequence;
    });
    const int first = *std::min_element(indexes.begin(), indexes.end());
    TSmsListItem item = itemForPdu(sim.value(first).pdu, sim.value(first).stat);
    QString text;
    bool unread = false;
    for (int index : bySequence) {
        text += SmsPdu::decodeHex(sim.value(index).pdu).text;
        // One unread part (stat 0) makes the whole message unread.
        unread = unread || sim.value(index).stat == 0;
    }
    item.nIndex = first + SimReferenceBase;
    item.nStorage = SMS_STORAGE_SIM;
    if (unread)
        item.nStatus = 0;
    // nPartCount still holds the total from the header, so a message with a missing part shows up
    // as, say, 2 present of 3.
    item.nPartsPresent = indexes.size();
    item.content = text.toStdWString();
    return item;
}

int FakeAtSublayer::SMSGetList(std::vector<TSmsListItem> &list)
{
    int r;
    if (enter(QStringLiteral("SMSGetList"), QString(), &r))
        return r;
    list.clear();
    // Holds the indexes already covered, so that a long message is listed once and not once for
    // each part.
    QSet<int> done;
    for (auto it = sim.constBegin(); it != sim.constEnd(); ++it) {
        if (done.contains(it.key()))
            continue;
        const QList<int> parts = partsOf(it.key());
        for (int index : parts)
            done.insert(index);
        list.push_back(itemFor(parts));
    }
    std::vector<TSmsListItem> pc;
    // A failing PC list is ignored: without registered callbacks, the SIM messages are still
    // returned with AT_OK. The inner call passes through enter() as well, so it appears in the log
    // and runs its own hook.
    if (SMSGetPCInboxList(pc) == AT_OK)
        list.insert(list.end(), pc.begin(), pc.end());
    return AT_OK;
}

int FakeAtSublayer::SMSGetPCInboxList(std::vector<TSmsListItem> &list)
{
    int r;
    if (enter(QStringLiteral("SMSGetPCInboxList"), QString(), &r))
        return r;
    list.clear();
    if (!m_pcList)
        return AT_ERROR;
    std::vector<TSMSRecordInPC> records;
    if (m_pcList(m_pcContext, nullptr, records) != 0)
        return AT_ERROR;
    for (const TSMSRecordInPC &record : records) {
        // Each PC record holds one PDU and becomes one item. Parts of a long message are not
        // joined here, and nPartCount is set to 1 whatever the header says.
        TSmsListItem item = itemForPdu(QByteArray::fromStdString(record.pdu), record.unread ? 0 : 1);
        item.nIndex = record.nRef;
        item.nStorage = SMS_STORAGE_PC;
        item.nPcStatus = record.nStatus;
        item.nPartCount = 1;
        list.push_back(item);
    }
    return AT_OK;
}

int FakeAtSublayer::SMSDelete(int reference, int &operation)
{
    int r;
    if (enter(QStringLiteral("SMSDelete"), QStringLiteral("%1,%2").arg(reference).arg(operation), &r))
        return r;
    if (reference >= SimReferenceBase) {
        // Operations other than 0 apply only to PC records, where the callback interprets them.
        if (operation != 0)
            return AT_ERROR;
        const int index = reference - SimReferenceBase;
        if (!sim.contains(index))
            return AT_NO_ENTRY;
        // partsOf() is evaluated once, before the first removal; afterwards the message's own PDU
        // would be gone and its other parts could not be matched.
        for (int part : partsOf(index))
            sim.remove(part);
        return AT_OK;
    }
    if (!m_pcDelete)
        return AT_ERROR;
    return m_pcDelete(m_pcContext, nullptr, reference, operation) == 0 ? AT_OK : AT_ERROR;
}

int FakeAtSublayer::SMSSendSMS(const TSmsSendItem &item, SendSmsProgressReport progress,
                               void *userData)
{
    int r;
    // strnlen() bounds the read, so a number that fills all 24 bytes without a terminator is still
    // handled.
    const QString number = QString::fromLatin1(item.szNumber, int(strnlen(item.szNumber, 24)));
    if (enter(QStringLiteral("SMSSendSMS"), number, &r))
        return r;
    if (!SmsPdu::isValidNumber(number))
        return AT_REFUSED;
    const QString text = QString::fromStdWString(item.content);
    SmsPdu::SubmitOptions options;
    options.number = number;
    options.validity = validity;
    options.statusReport = deliveryReport;
    options.reference = (m_concatReference++) & 0xFF;
    const QVector<QByteArray> pdus = SmsPdu::encodeSubmit(text, options);
    if (pdus.isEmpty())
        return AT_REFUSED;
    // The segment count can differ from the number of PDUs. The last progress call makes up the
    // difference so that the reported amounts add up to the segments: 3 segments in 2 PDUs are
    // reported as 1 and then 2.
    const int segments = GsmAlphabet::countSms(text).segments;
    for (int i = 0; i < pdus.size(); ++i) {
        sentPdus << SmsPdu::toHex(pdus.at(i));
        const bool last = i + 1 == pdus.size();
        bool cancel = false;
        if (progress)
            progress(userData, last ? 1 + segments - int(pdus.size()) : 1, cancel);
        // A cancel during the last part is ignored, as everything has been sent by then.
        // Cancelling during the first of three parts records one part as sent and returns
        // AT_ABORTED; its PDU is already in sentPdus.
        if (cancel && !last) {
            sent << SentSms{number, text, i + 1};
            return AT_ABORTED;
        }
    }
    sent << SentSms{number, text, int(pdus.size())};
    return AT_OK;
}

// Takes the index behind the last comma of a "+CMTI:" or "+CDSI:" line, for example 5 from +CMTI:
// "SM",5. arrival tells the caller what came: 0 a message on the SIM, 1 one moved to the PC, 2 a
// status report, 3 a message with several parts on the SIM.
int FakeAtSublayer::SMSReadNewSMS(const char *line, TSmsListItem &item, int &arrival)
{
    int r;
    const QByteArray text(line ? line : "");
    if (enter(QStringLiteral("SMSReadNewSMS"), QString::fromLatin1(text), &r))
        return r;
    const int comma = text.lastIndexOf(',');
    bool ok = false;
    // Without a comma, ok stays false, so the check below refuses the line.
    const int index = comma < 0 ? -1 : text.mid(comma + 1).trimmed().toInt(&ok);
    if (!(text.startsWith("+CMTI:") || text.startsWith("+CDSI:")) || !ok)
        return AT_REFUSED;
    if (!sim.contains(index))
        return AT_CMS_BASE + 321;
    const SmsPdu::SmsMessage m = SmsPdu::decodeHex(sim.value(index).pdu);
    // Handled before the preferred storage is looked at, so status reports stay on the SIM even
    // when the PC is preferred.
    if (m.type == SmsPdu::MessageType::StatusReport) {
        item = itemFor({index});
        arrival = 2;
        return AT_OK;
    }
    if (preferredStorage == SMS_STORAGE_PC) {
        int newReference = 0;
        const QByteArray pdu = sim.value(index).pdu;
        // The length passed is one less than the byte count: 60 hex characters are 30 bytes, so 29
        // is passed.
        if (!m_pcSave || m_pcSave(m_pcContext, nullptr, pdu.constData(), pdu.size() / 2 - 1,
                                  newReference, false) != 0)
            return AT_ERROR;
        // Removed only after the PC has saved it, so a failed save leaves the message on the SIM.
        sim.remove(index);
        item = itemForPdu(pdu, 0);
        item.nIndex = newReference;
        item.nStorage = SMS_STORAGE_PC;
        item.nPcStatus = 255;
        arrival = 1;
        return AT_OK;
    }
    const QList<int> parts = partsOf(index);
    item = itemFor(parts);
    // Counts the parts present, not those expected: the first part of a long message to arrive
    // still gives 0, and 3 starts with the second.
    arrival = parts.size() > 1 ? 3 : 0;
    return AT_OK;
}

int FakeAtSublayer::SMSSetPreferredStorage(int storage)
{
    int r;
    if (enter(QStringLiteral("SMSSetPreferredStorage"), QString::number(storage), &r))
        return r;
    if (storage != SMS_STORAGE_SIM && storage != SMS_STORAGE_PC)
        return AT_REFUSED;
    preferredStorage = storage;
    return AT_OK;
}

int FakeAtSublayer::SMSGetPreferredStorage(int &storage)
{
    int r;
    if (enter(QStringLiteral("SMSGetPreferredStorage"), QString(), &r))
        return r;
    storage = preferredStorage;
    return AT_OK;
}

int FakeAtSublayer::SMSSetProfile(const unsigned char profile[4])
{
    int r;
    if (enter(QStringLiteral("SMSSetProfile"), QStringLiteral("%1,%2,%3,%4").arg(profile[0])
              .arg(profile[1]).arg(profile[2]).arg(profile[3]), &r))
        return r;
    // Any other first byte switches the validity off and ignores the remaining three.
    if (profile[0] != 1) {
        validity = -1;
        return AT_OK;
    }
    // Yields the one-byte GSM relative validity, and the first matching field wins. 255 in
    // profile[1] is the maximum. profile[2] counts days, so 2 days give 168. profile[3] counts
    // hours, in steps of 5 minutes up to 12 hours and of 30 minutes above: 1 hour gives 60 / 5 - 1
    // = 11, 12 hours give 143, 13 hours give 143 + 60 / 30 = 145 and 24 hours give 167. A profile
    // that fits no case is refused and leaves the earlier validity in place.
    if (profile[1] == 255)
        validity = 255;
    else if (profile[2] > 0 && profile[2] <= 30)
        validity = 166 + profile[2];
    else if (profile[3] > 0 && profile[3] <= 12)
        validity = 60 * profile[3] / 5 - 1;
    else if (profile[3] > 12 && profile[3] <= 24)
        validity = 143 + (60 * profile[3] - 720) / 30;
    else
        return AT_REFUSED;
    return AT_OK;
}

int FakeAtSublayer::SMSSetDeliveryReport(bool on)
{
    int r;
    if (enter(QStringLiteral("SMSSetDeliveryReport"), QString::number(on ? 1 : 0), &r))
        return r;
    deliveryReport = on;
    return AT_OK;
}

int FakeAtSublayer::SMSGetStorageState(TSmsStorageState &state)
{
    int r;
    if (enter(QStringLiteral("SMSGetStorageState"), QString(), &r))
        return r;
    state = TSmsStorageState();
    // Counts occupied indexes, so a message in three parts uses three.
    state.nSimUsed = sim.size();
    state.nSimTotal = simCapacity;
    std::vector<TSMSRecordInPC> records;
    // A missing or failing callback is no error here; the inbox count keeps its initial value.
    if (m_pcList && m_pcList(m_pcContext, nullptr, records) == 0)
        state.nPcInbox = int(records.size());
    return AT_OK;
}

int FakeAtSublayer::SMSRegisterPCCallbacks(void *context, GetSMSListInPCInbox list,
                                           SaveSMSInPCInbox save, DeleteSMSInPCInbox remove,
                                           ModifySmsTagInPC tag, int)
{
    int r;
    if (enter(QStringLiteral("SMSRegisterPCCallbacks"), QString(), &r))
        return r;
    // All the callbacks are replaced together. A null one is accepted, and each operation that
    // needs it tests for it before the call.
    m_pcContext = context;
    m_pcList = list;
    m_pcSave = save;
    m_pcDelete = remove;
    m_pcTag = tag;
    return AT_OK;
}

int FakeAtSublayer::SMSSetInitMode(int mode)
{
    int r;
    if (enter(QStringLiteral("SMSSetInitMode"), QString::number(mode), &r))
        return r;
    initMode = mode;
    return AT_OK;
}

int FakeAtSublayer::SMSModifyTag(int reference, int tag)
{
    int r;
    if (enter(QStringLiteral("SMSModifyTag"), QStringLiteral("%1,%2").arg(reference).arg(tag), &r))
        return r;
    if (reference >= SimReferenceBase) {
        const int index = reference - SimReferenceBase;
        // On the SIM only tag 0 is supported; it marks the message as read.
        if (tag != 0 || !sim.contains(index))
            return AT_ERROR;
        // Every part has to be marked, because itemFor() reports a message as unread as long as
        // one part is.
        for (int part : partsOf(index))
            sim[part].stat = 1;
        return AT_OK;
    }
    if (!m_pcTag)
        return AT_ERROR;
    return m_pcTag(m_pcContext, tag != 0, reference) == 0 ? AT_OK : AT_ERROR;
}

// Supports SIM to PC and PC to SIM; any other combination ends in AT_ERROR. In both directions the
// target is written before the source is removed, and what was written is taken back on failure,
// so that a message is not lost halfway.
int FakeAtSublayer::SMSMoveSMS(int reference, bool copy, int target, int &newReference, int)
{
    int r;
    if (enter(QStringLiteral("SMSMoveSMS"), QStringLiteral("%1,%2,%3").arg(reference)
              .arg(copy ? 1 : 0).arg(target), &r))
        return r;
    if (reference >= SimReferenceBase && target == SMS_STORAGE_PC) {
        const int index = reference - SimReferenceBase;
        if (!sim.contains(index))
            return AT_NO_ENTRY;
        if (!m_pcSave)
            return AT_ERROR;
        const QList<int> parts = partsOf(index);
        QList<int> stored;
        for (int part : parts) {
            const QByteArray pdu = sim.value(part).pdu;
            int pcReference = 0;
            if (m_pcSave(m_pcContext, nullptr, pdu.constData(), pdu.size() / 2 - 1, pcReference,
                         false) != 0) {
                // Undoes the parts already saved, so that a failure at the third part does not
                // leave the first two on the PC.
                for (int done : stored) {
                    int operation = 0;
                    if (m_pcDelete)
                        m_pcDelete(m_pcContext, nullptr, done, operation);
                }
                return AT_ERROR;
            }
            stored << pcReference;
        }
        if (!copy)
            for (int part : parts)
                sim.remove(part);
        // A long message becomes one PC record for each part, but only the first record's
        // reference is returned. The list cannot be empty, since partsOf() gives at least the
        // index itself.
        newReference = stored.first();
        return AT_OK;
    }
    if (reference < SimReferenceBase && target == SMS_STORAGE_SIM) {
        if (!m_pcList)
            return AT_ERROR;
        std::vector<TSMSRecordInPC> records;
        // The result is not checked: if the list stays empty, the search below ends in
        // AT_NO_ENTRY.
        m_pcList(m_pcContext, nullptr, records);
        const auto it = std::find_if(records.begin(), records.end(),
                                     [&](const TSMSRecordInPC &x) { return x.nRef == reference; });
        if (it == records.end())
            return AT_NO_ENTRY;
        const int index = freeSimIndex();
        if (index < 0)
            return AT_CMS_BASE + 322;
        // One PC record is one PDU, so it needs a single index.
        sim.insert(index, {it->unread ? 0 : 1, QByteArray::fromStdString(it->pdu)});
        if (!copy) {
            int operation = 0;
            // If the PC record cannot be deleted, the new SIM copy is withdrawn, or the message
            // would exist twice after a move.
            if (!m_pcDelete || m_pcDelete(m_pcContext, nullptr, reference, operation) != 0) {
                sim.remove(index);
                return AT_ERROR;
            }
        }
        newReference = index + SimReferenceBase;
        return AT_OK;
    }
    return AT_ERROR;
}

// Moves or copies a message between the SIM and the box behind the callback. Towards the PC the
// callback stores the record; towards the SIM the record is encoded afresh, and the callback is
// used only to delete the original when copy is false.
int FakeAtSublayer::SMSWriteSubmitSMS(const TSmsSubmitRecord &record, int target, bool status,
                                      bool copy, int reference, int &newReference,
                                      MoveOutboxSMSInPC callback, int, int)
{
    int r;
    if (enter(QStringLiteral("SMSWriteSubmitSMS"), QStringLiteral("%1,%2,%3,%4").arg(target)
              .arg(status ? 1 : 0).arg(copy ? 1 : 0).arg(reference), &r))
        return r;
    const QByteArray number(record.szNumber, int(strnlen(record.szNumber, 24)));
    if (target == SMS_STORAGE_PC) {
        // A reference below SimReferenceBase gives a negative index, which is never on the SIM and
        // so ends in AT_ERROR.
        const int index = reference - SimReferenceBase;
        if (!callback || !sim.contains(index))
            return AT_ERROR;
        int boxReference = 0;
        // The text, number and date saved come from the caller's record, not from the PDU on the
        // SIM.
        if (callback(nullptr, false, boxReference, record.content.c_str(), record.dateTime,
                     number.constData(), status, false) != 0)
            return AT_ERROR;
        if (!copy)
            for (int part : partsOf(index))
                sim.remove(part);
        newReference = boxReference;
        return AT_OK;
    }
    if (target != SMS_STORAGE_SIM || reference >= SimReferenceBase)
        return AT_ERROR;
    SmsPdu::SubmitOptions options;
    options.number = QString::fromLatin1(number);
    options.validity = validity;
    options.statusReport = deliveryReport;
    options.reference = (m_concatReference++) & 0xFF;
    const QVector<QByteArray> pdus = SmsPdu::encodeSubmit(QString::fromStdWString(record.content), options);
    if (pdus.isEmpty())
        return AT_REFUSED;
    // Remembers the indexes filled by this call, so that a full SIM or a failing callback can be
    // undone without touching other messages.
    QList<int> written;
    for (const QByteArray &pdu : pdus) {
        const int index = freeSimIndex();
        if (index < 0) {
            for (int w : written)
                sim.remove(w);
            return AT_CMS_BASE + 322;
        }
        // Uses the AT command set's status numbers: 3 for a stored message that was sent, 2 for
        // one not yet sent.
        sim.insert(index, {status ? 3 : 2, SmsPdu::toHex(pdu)});
        written << index;
    }
    if (!copy) {
        int boxReference = reference;
        // Here the callback gets the existing reference and true as its second argument, whereas
        // the save above passes false and receives a new reference.
        if (!callback || callback(nullptr, true, boxReference, record.content.c_str(),
                                  record.dateTime, number.constData(), status, true) != 0) {
            for (int w : written)
                sim.remove(w);
            return AT_ERROR;
        }
    }
    // The reference names the first part written; encodeSubmit() gave at least one PDU, so the
    // list is not empty.
    newReference = written.first() + SimReferenceBase;
    return AT_OK;
}
