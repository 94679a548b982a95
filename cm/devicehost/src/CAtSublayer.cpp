/*
 * Turns calls about device data, the PDP context, the phone book and SMS into AT command lines,
 * and turns the reply lines back into structures. Commands go to the engine through run, or
 * through runChange where a time-out leaves open whether the modem carried the change out. Between
 * calls the layer remembers the selected phone book with its used slots, and the SIM messages with
 * their grouping into long messages; portOpened resets these. A SIM message is told from a PC one
 * by the offset SimReferenceBase in its reference, and the PC inbox is reached through the
 * registered callbacks. Moves between the stores write the copy first and delete the source
 * afterwards.
 */
#include "CAtSublayer.h"

#include "AtCommands.h"
#include "AtText.h"
#include "CAtEngine.h"

#include "SmsPduCodec.h"
#include "SmsSemiOctets.h"

#include "CLogFile.h"
#include "GsmAlphabet.h"

#include <QtCore/QRegularExpression>
#include <QtNetwork/QHostAddress>

#include <QtCore/QSet>

#include <algorithm>
#include <cstring>

namespace {

// Copies text into a fixed field; false (field emptied) when it does not fit.
bool copyField(char *field, int size, const QByteArray &text)
{
    // size counts the terminator, so a 24-byte field takes at most 23 bytes of text and a text of
    // exactly 24 is refused.
    if (text.size() >= size) {
        field[0] = 0;
        return false;
    }
    std::memcpy(field, text.constData(), size_t(text.size()));
    field[text.size()] = 0;
    return true;
}

// UTF-8 cut to at most max bytes without splitting a character.
QByteArray cutUtf8(const QByteArray &text, int max)
{
    if (text.size() <= max)
        return text;
    // text[end] is the first byte left out. If it is a continuation byte (10xxxxxx), the cut lies
    // inside a character and moves back to its lead byte. With max 23 and a two-byte character at
    // offsets 22 and 23, end goes from 23 to 22 and the character is dropped whole.
    int end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.left(end);
}

// The pattern must cover the whole text, so a quote or line break anywhere in it fails the match.
// Callers depend on this before they put text between quotes in a command line.
bool matches(const char *pattern, const QString &text)
{
    const QRegularExpression re(QRegularExpression::anchoredPattern(QLatin1String(pattern)));
    return re.match(text).hasMatch();
}

// A PDP user name or password: PAP carries each with a one-octet length (RFC 1334, 2.2.1), so
// a longer one cannot reach the network whole; +CGAUTH itself (3GPP TS 27.007) names no limit, and
// a modem that cuts a longer line would authorise with what is left. At 255 octets each the whole
// command (UCS2 hex) stays near 2 KiB. Control characters belong to neither.
constexpr int MaxAuthOctets = 255;

bool isAuthText(const QByteArray &utf8)
{
    // The limit is in UTF-8 bytes, not characters: a character outside ASCII uses two or more of
    // the 255.
    if (utf8.size() > MaxAuthOctets)
        return false;
    for (char c : utf8) {
        // Where char is signed, the UTF-8 bytes from 0x80 up are negative and would count as
        // control characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

TSmsDateTime toSmsDateTime(const QDateTime &time)
{
    TSmsDateTime out;
    // An invalid time gives the default structure instead of meaningless date fields.
    if (!time.isValid())
        return out;
    // The structure is filled with date and clock fields but no offset, so the time is brought to
    // the PC's zone first.
    const QDateTime local = time.toLocalTime();
    out.year = uint16_t(local.date().year());
    out.month = uint8_t(local.date().month());
    out.day = uint8_t(local.date().day());
    out.hour = uint8_t(local.time().hour());
    out.minute = uint8_t(local.time().minute());
    out.second = uint8_t(local.time().second());
    return out;
}

// Gives the number used in nMsgType: 1 for a submit, 2 for a status report, and 0 for whatever has
// no case of its own.
int messageType(SmsPdu::MessageType type)
{
    switch (type) {
    case SmsPdu::MessageType::Submit:
        return 1;
    case SmsPdu::MessageType::StatusReport:
        return 2;
    default:
        return 0;
    }
}

// "+CMTI: "SM",5" gives 5; -1 when the line is none.
int indexFromIndication(const QByteArray &line)
{
    const int colon = line.indexOf(':');
    if (colon < 0 || !(line.startsWith("+CMTI:") || line.startsWith("+CDSI:")))
        return -1;
    const QList<QByteArray> fields = AtText::splitFields(line.mid(colon + 1));
    if (fields.size() < 2)
        return -1;
    // toInt returns 0 for text that is no number, and 0 is also an accepted index, so only this
    // flag tells the two apart.
    bool ok = false;
    const int index = fields.at(1).toInt(&ok);
    return ok && index >= 0 ? index : -1;
}

} // namespace

CAtSublayer::CAtSublayer(CAtEngine *engine)
    : m_engine(engine)
{
}

CAtSublayer::~CAtSublayer() = default;

int CAtSublayer::run(const QByteArray &command, AtReply *reply, const QByteArray &pdu)
{
    AtReply r = m_engine->execute(command, pdu);
    // Read before r is moved out, so that the return value does not depend on a moved-from object.
    const int result = r.result;
    if (reply)
        *reply = std::move(r);
    return result;
}

// For commands that change something on the modem. When a command was sent but not answered in
// time, the engine is asked to settle it and that late answer replaces the first one. late tells
// the caller that this happened, even if settling ended in a time-out too, so that the outcome can
// be checked by reading back.
int CAtSublayer::runChange(const QByteArray &command, AtReply *reply, const QByteArray &pdu, bool *late)
{
    AtReply r = m_engine->execute(command, pdu);
    // unsent marks a command that never left; no late answer can come for it, and its time-out is
    // returned as it is.
    const bool timedOut = r.result == AT_TIMEOUT && !r.unsent;
    if (late)
        *late = timedOut;
    if (timedOut) {
        AtReply answer;
        m_engine->settle(&answer);
        Log("AT change answered late: %d", answer.result);
        r = answer;
    }
    const int result = r.result;
    if (reply)
        *reply = std::move(r);
    return result;
}

unsigned long long CAtSublayer::unansweredCommands() const
{
    return m_engine->unansweredCount();
}

// Forgets what was learnt through the port before. The store number -1 equals no store type, so
// the next selectPhonebook sends its command, and a highest slot of 0 makes the range be read
// again. Settings made by the caller, such as m_initMode and m_validity, stay for the new
// connection.
void CAtSublayer::portOpened()
{
    m_ecmActed = false;
    m_unsettledSend = UnsettledSend();
    m_pbStore = -1;
    m_pbUsedKnown = false;
    m_pbInDoubt.clear();
    m_pbHighest = 0;
    m_simMessages.clear();
    m_groups.clear();
    m_written.clear();
}

int CAtSublayer::initialise()
{
    // These three must succeed, and the first failure ends the start. ATE0 keeps command echoes
    // out of the replies, CMEE=1 brings the numeric error codes that later comparisons such as
    // AT_CME_BASE + 22 need, and the UCS2 character set fits the hex strings made by toUcs2Hex.
    for (const char *command : {"ATE0", "AT+CMEE=1", "AT+CSCS=\"UCS2\""}) {
        const int result = run(command);
        if (result != AT_OK)
            return result;
    }
    // Before the PIN some modems refuse the SMS settings; the SMS service sets them again.
    const int pdu = run("AT+CMGF=0");
    // Sends the mode kept from the last call, so a port opened again gets the same indication
    // setting.
    const int indications = SMSSetInitMode(m_initMode);
    if (pdu != AT_OK || indications != AT_OK)
        Log("SMS settings not taken yet (%d, %d)", pdu, indications);
    return AT_OK;
}

// --- Device information, APN, ECM, PDP -------------------------------------------------------

int CAtSublayer::GetDeviceInfo(TDeviceInfo &info)
{
    // Cleared first: on an early return the fields read so far keep their values and the others
    // stay at their defaults.
    info = TDeviceInfo();
    AtReply reply;
    int result = run("AT+CIMI", &reply);
    if (result != AT_OK)
        return result;
    if (!reply.lines.isEmpty())
        copyField(info.szIMSI, sizeof info.szIMSI, reply.lines.first().trimmed());
    result = run("AT+CGSN", &reply);
    if (result != AT_OK)
        return result;
    if (!reply.lines.isEmpty()) {
        // The IMEI is accepted both as a bare line of digits and as a quoted value behind the
        // +CGSN: prefix.
        QByteArray imei = reply.lines.first();
        if (imei.startsWith("+CGSN:"))
            imei = AtText::unquote(imei.mid(6));
        copyField(info.szIMEI, sizeof info.szIMEI, imei.trimmed());
    }
    result = run("AT+CRSM=176,12258,0,0,10", &reply);
    if (result != AT_OK)
        return result;
    const QList<QByteArray> fields = AtText::splitFields(reply.value("+CRSM:"));
    // 144 is 0x90, the first status byte of a SIM command that succeeded. With any other status
    // szICCID stays empty, and the call still returns AT_OK.
    if (fields.size() >= 3 && fields.at(0) == "144") {
        // EF ICCID holds the digits in swapped nibbles, padded with F.
        QByteArray iccid;
        const QByteArray raw = fields.at(2);
        // Each pair is appended second digit first: "981032" becomes "890123". The bound i + 1
        // leaves out a single digit at the end of an odd-length answer.
        for (int i = 0; i + 1 < raw.size(); i += 2) {
            iccid.append(raw[i + 1]);
            iccid.append(raw[i]);
        }
        // The padding is looked for after the swap: "2143F5" becomes "12345F" and is cut to
        // "12345". toUpper also finds a lower-case f.
        const int pad = iccid.toUpper().indexOf('F');
        if (pad >= 0)
            iccid.truncate(pad);
        copyField(info.szICCID, sizeof info.szICCID, iccid);
    }
    return AT_OK;
}

int CAtSublayer::SetAPN(const char *apnUtf8, int)
{
    const QString apn = QString::fromUtf8(apnUtf8 ? apnUtf8 : "");
    // Up to 100 letters, digits, dots and hyphens; an empty name passes, and null is read as
    // empty. The check comes before the first command, so a refusal leaves the modem as it was.
    if (!matches("[A-Za-z0-9.-]{0,100}", apn))
        return AT_REFUSED;
    AtReply reply;
    const int result = run("AT+CGDCONT?", &reply);
    if (result != AT_OK)
        return result;
    QByteArray type = "IP";
    // AT+CGDCONT=1 sets type and APN together. The type context 1 has now is therefore carried
    // over; without this a context of type IPV4V6 would turn into IP whenever its APN changed.
    for (const QByteArray &value : reply.values("+CGDCONT:")) {
        const QList<QByteArray> fields = AtText::splitFields(value);
        if (fields.size() >= 2 && fields.at(0) == "1" && !fields.at(1).isEmpty())
            type = fields.at(1);
    }
    // The type goes back into a quoted field, so only the four known values are passed on and
    // anything else becomes IP.
    if (!matches("IP|IPV6|IPV4V6|PPP", QString::fromLatin1(type)))
        type = "IP";
    return run("AT+CGDCONT=1,\"" + type + "\",\"" + AtText::toUcs2Hex(apn) + '"');
}

int CAtSublayer::ECMSetAuth(const char *name, const char *password, int mask)
{
    const QByteArray nameBytes(name ? name : "");
    const QByteArray passwordBytes(password ? password : "");
    if (!isAuthText(nameBytes) || !isAuthText(passwordBytes))
        return AT_REFUSED;
    // Bits 2 and 4 both select protocol 2 (CHAP) and win over bit 1, which selects 1 (PAP). Mask 3
    // gives 2, mask 1 gives 1 and mask 0 gives 0.
    const int protocol = (mask & (2 | 4)) ? 2 : (mask & 1) ? 1 : 0;
    return run("AT+CGAUTH=1," + QByteArray::number(protocol) + ",\""
               + AtText::toUcs2Hex(QString::fromUtf8(nameBytes)) + "\",\""
               + AtText::toUcs2Hex(QString::fromUtf8(passwordBytes)) + '"');
}

int CAtSublayer::ECMConnect()
{
    // Set before the answer is known: a failed attempt counts as well when ECMGetState chooses
    // between states 4 and 0.
    m_ecmActed = true;
    // An activation answered late may still have been carried out: its late answer decides, so
    // that a link that came up is not told as failed and left up.
    return runChange("AT+CGACT=1,1");
}

int CAtSublayer::ECMDisconnect()
{
    m_ecmActed = true;
    return run("AT+CGACT=0,1");
}

int CAtSublayer::ECMGetState(int &state)
{
    AtReply reply;
    const int result = run("AT+CGACT?", &reply);
    if (result != AT_OK)
        return result;
    bool active = false;
    for (const QByteArray &value : reply.values("+CGACT:")) {
        const QList<QByteArray> fields = AtText::splitFields(value);
        // Only context 1 counts, the one that SetAPN, ECMConnect and ECMDisconnect work on.
        if (fields.size() >= 2 && fields.at(0) == "1" && fields.at(1) == "1")
            active = true;
    }
    // 2 means active. If not active, 4 means that a connect or disconnect was asked for since the
    // port was opened, and 0 that none was.
    state = active ? 2 : (m_ecmActed ? 4 : 0);
    return AT_OK;
}

int CAtSublayer::ECMSetAutoConnect(int value, bool flag)
{
    return run(QByteArray(AtCommands::EcmAutoSet) + QByteArray::number(value) + ','
               + (flag ? '1' : '0'));
}

int CAtSublayer::ECMGetAutoConnect(char *buffer)
{
    if (!buffer)
        return AT_REFUSED;
    // Emptied before the query, so a failed one leaves an empty string.
    buffer[0] = 0;
    AtReply reply;
    const int result = run(AtCommands::EcmAutoQuery, &reply);
    if (result != AT_OK)
        return result;
    // At most 9 bytes are copied, so the caller's buffer must hold 10 with the terminator.
    const QByteArray value = AtText::unquote(reply.value(AtCommands::EcmAutoAnswer)).left(9);
    std::memcpy(buffer, value.constData(), size_t(value.size()));
    buffer[value.size()] = 0;
    return AT_OK;
}

int CAtSublayer::PDPGetContext(char *identifier, char *type, char *apn)
{
    if (!identifier || !type || !apn)
        return AT_REFUSED;
    // The caller's buffers must hold 8, 24 and 128 bytes. The copies below are cut to 7, 23 and
    // 127, so the last zero written here remains as the terminator. If context 1 is not listed,
    // all three stay empty and the result is AT_OK.
    std::memset(identifier, 0, 8);
    std::memset(type, 0, 24);
    std::memset(apn, 0, 128);
    AtReply reply;
    const int result = run("AT+CGDCONT?", &reply);
    if (result != AT_OK)
        return result;
    for (const QByteArray &value : reply.values("+CGDCONT:")) {
        const QList<QByteArray> fields = AtText::splitFields(value);
        if (fields.isEmpty() || fields.at(0) != "1")
            continue;
        const QByteArray id = fields.at(0).left(7);
        std::memcpy(identifier, id.constData(), size_t(id.size()));
        if (fields.size() > 1) {
            const QByteArray t = cutUtf8(fields.at(1), 23);
            std::memcpy(type, t.constData(), size_t(t.size()));
        }
        if (fields.size() > 2) {
            // The APN is decoded before it is cut. Cutting the raw field could split a hex group,
            // and cutUtf8 keeps the last character whole.
            const QByteArray a = cutUtf8(AtText::decodeString(fields.at(2)).toUtf8(), 127);
            std::memcpy(apn, a.constData(), size_t(a.size()));
        }
        break;
    }
    return AT_OK;
}

int CAtSublayer::PDPSetContext(const char *identifier, const char *type, const char *apn,
                               const char *address)
{
    bool ok = false;
    const int id = QByteArray(identifier ? identifier : "").toInt(&ok);
    // A null, empty or non-numeric identifier fails the conversion and is refused together with
    // numbers outside 1 to 16.
    if (!ok || id < 1 || id > 16)
        return AT_REFUSED;
    const QString pdpType = QString::fromLatin1(type ? type : "");
    if (!matches("IP|IPV6|IPV4V6", pdpType))
        return AT_REFUSED;
    const QString apnText = QString::fromUtf8(apn ? apn : "");
    const QString addressText = QString::fromLatin1(address ? address : "");
    if (!matches("[A-Za-z0-9.-]{0,100}", apnText))
        return AT_REFUSED;
    // An address that QHostAddress cannot parse is null. This also keeps quotes and other stray
    // characters out of the command line.
    if (!addressText.isEmpty() && QHostAddress(addressText).isNull())
        return AT_REFUSED;
    QByteArray command = "AT+CGDCONT=" + QByteArray::number(id) + ",\"" + pdpType.toLatin1() + '"';
    // The parameters go by position. With an address but no APN the empty APN field must still be
    // sent, or the modem would take the address for the APN. With neither, the command ends after
    // the type.
    if (!apnText.isEmpty() || !addressText.isEmpty())
        command += ",\"" + AtText::toUcs2Hex(apnText) + '"';
    if (!addressText.isEmpty())
        command += ",\"" + AtText::toUcs2Hex(addressText) + '"';
    return run(command);
}

// --- Phone book ------------------------------------------------------------------------------

int CAtSublayer::selectPhonebook(int storageType)
{
    if (storageType != 0 && storageType != 1)
        return AT_REFUSED;
    // The store is selected once and then taken as known, which holds only as long as every change
    // of store goes through here.
    if (m_pbStore == storageType)
        return AT_OK;
    const int result = run(storageType == 0 ? "AT+CPBS=\"SM\"" : "AT+CPBS=\"ME\"");
    // Used slots and range belong to the store that was left, so they are dropped. After a failure
    // nothing changes here, and m_pbStore keeps naming the store selected before.
    if (result == AT_OK) {
        m_pbStore = storageType;
        m_pbUsedKnown = false;
        m_pbInDoubt.clear();  // the next write reads the whole store
        m_pbHighest = 0;
    }
    return result;
}

int CAtSublayer::readPhonebookConstraint()
{
    AtReply reply;
    const int result = run("AT+CPBR=?", &reply);
    if (result != AT_OK)
        return result;
    // +CPBR: (1-250),40,14[,group,second text,e-mail]
    const QByteArray value = reply.value("+CPBR:");
    // Worked through for "(1-250),40,14": close is 6, range is "1-250", and the text after the
    // dash gives a highest slot of 250. The rest starts at offset 8 as "40,14", so numbers may
    // have 40 digits and texts a length of 14.
    const int close = value.indexOf(')');
    const QByteArray range = value.mid(1, close > 0 ? close - 1 : -1);
    const int dash = range.indexOf('-');
    // A range without a dash is read as a single number. Text that cannot be read gives 0, which
    // the other methods take as not known: they ask again or leave the length check out.
    m_pbHighest = (dash >= 0 ? range.mid(dash + 1) : range).toInt();
    const QList<QByteArray> rest = close > 0 ? value.mid(close + 2).split(',') : QList<QByteArray>();
    m_pbNumberLength = rest.value(0).trimmed().toInt();
    m_pbTextLength = rest.value(1).trimmed().toInt();
    return AT_OK;
}

int CAtSublayer::PBGetConstraint(int values[6])
{
    // Zeroed first, so that after a failure or a short answer the values not received are 0.
    for (int i = 0; i < 6; ++i)
        values[i] = 0;
    int result = selectPhonebook(0);
    if (result != AT_OK)
        return result;
    AtReply reply;
    result = run("AT+CPBR=?", &reply);
    if (result != AT_OK)
        return result;
    const QByteArray value = reply.value("+CPBR:");
    const int close = value.indexOf(')');
    const QByteArray range = value.mid(1, close > 0 ? close - 1 : -1);
    const int dash = range.indexOf('-');
    values[0] = (dash >= 0 ? range.mid(dash + 1) : range).toInt();
    // The extra condition covers an answer that ends at the bracket: there are no lengths to
    // split, and the values after the first stay 0.
    const QList<QByteArray> rest = close > 0 && close + 1 < value.size()
        ? value.mid(close + 2).split(',') : QList<QByteArray>();
    for (int i = 0; i < 5 && i < rest.size(); ++i)
        values[i + 1] = rest.at(i).trimmed().toInt();
    // The answer is for store 0, selected above, so it also serves as the remembered limits for
    // the next write.
    m_pbHighest = values[0];
    m_pbNumberLength = values[1];
    m_pbTextLength = values[2];
    return AT_OK;
}

int CAtSublayer::PBReadList(std::vector<TPbItem> &list)
{
    const int result = readPhonebook(0, list);
    // The list shows what each slot holds: nothing is in doubt for its reader any more.
    if (result == AT_OK)
        m_pbInDoubt.clear();
    return result;
}

int CAtSublayer::readPhonebook(int storageType, std::vector<TPbItem> &list)
{
    list.clear();
    int result = selectPhonebook(storageType);
    if (result == AT_OK && m_pbHighest <= 0)
        result = readPhonebookConstraint();
    if (result != AT_OK)
        return result;
    m_pbUsed.clear();
    // Marked unknown until the read has ended. If the command fails, m_pbUsed is empty without
    // meaning that the store is, and PBWrite must read again before it picks a slot.
    m_pbUsedKnown = false;
    // Without a usable range there is nothing to ask for. The empty set counts as known, and
    // PBWrite will then find no slot and report the memory full.
    if (m_pbHighest <= 0) {
        m_pbUsedKnown = true;
        return AT_OK;
    }
    AtReply reply;
    result = run("AT+CPBR=1," + QByteArray::number(m_pbHighest), &reply);
    // "+CME ERROR: 22" (not found) is how an empty store answers a range.
    if (result == AT_CME_BASE + 22) {
        m_pbUsedKnown = true;
        return AT_OK;
    }
    if (result != AT_OK)
        return result;
    for (const QByteArray &value : reply.values("+CPBR:")) {
        const QList<QByteArray> fields = AtText::splitFields(value);
        if (fields.size() < 4)
            continue;
        TPbItem item;
        item.nStorageType = storageType;
        item.nIndex = fields.at(0).toInt();
        item.info.number = AtText::decodeNumber(fields.at(1), fields.at(2)).toLatin1().toStdString();
        item.info.name = AtText::decodeString(fields.at(3)).toStdWString();
        m_pbUsed.insert(item.nIndex);
        list.push_back(std::move(item));
    }
    m_pbUsedKnown = true;
    return AT_OK;
}

int CAtSublayer::writePhonebookEntry(int index, const TPbBaseInfo &info)
{
    const QString number = QString::fromLatin1(info.number.c_str());
    const QString name = QString::fromStdWString(info.name);
    // At least one character is required, with a plus only in front. An empty number must not get
    // through: PBDelete shows that the same command with less behind the index erases the entry.
    if (!matches("\\+?[0-9*#pwPW]+", number))
        return AT_REFUSED;
    // The plus is not counted as a digit, because the number type below stands for it: "+" and 12
    // digits count as 12.
    const int digits = number.size() - (number.startsWith(QLatin1Char('+')) ? 1 : 0);
    if (m_pbNumberLength > 0 && digits > m_pbNumberLength)
        return AT_REFUSED;
    const std::wstring wide = info.name;
    // The name is measured by ParseContactNameConvert, not by its number of characters. A limit of
    // 0 means that the modem named none, and the check is skipped, as for the number above.
    if (m_pbTextLength > 0 && ParseContactNameConvert(wide.c_str(), int(wide.size())) > m_pbTextLength)
        return AT_REFUSED;
    // 145 is the type of an international number, 129 that of a number of unknown kind.
    const int type = number.startsWith(QLatin1Char('+')) ? 145 : 129;
    const int result = runChange("AT+CPBW=" + QByteArray::number(index) + ",\"" + AtText::toUcs2Hex(number)
                                 + "\"," + QByteArray::number(type) + ",\"" + AtText::toUcs2Hex(name) + '"');
    // If the late answer did not come either, the slot is read back: AT_OK when it holds exactly
    // this contact, otherwise the time-out stands.
    return result == AT_TIMEOUT ? phonebookEntryIs(index, &info, result) : result;
}

// Index, number and name must all agree. The number is decoded with its type before the
// comparison, and an answer with fewer than four fields counts as different.
bool CAtSublayer::entryIs(const AtReply &reply, int index, const TPbBaseInfo &info)
{
    const QList<QByteArray> fields = AtText::splitFields(reply.value("+CPBR:"));
    return fields.size() >= 4 && fields.at(0).toInt() == index
           && AtText::decodeNumber(fields.at(1), fields.at(2)) == QString::fromLatin1(info.number.c_str())
           && AtText::decodeString(fields.at(3)) == QString::fromStdWString(info.name);
}

// Settles a write or delete that was not answered. With info the slot must hold that contact; with
// a null info it must be empty, as after a delete. A confirmed state gives AT_OK, and everything
// else hands back result, the outcome the caller had before.
int CAtSublayer::phonebookEntryIs(int index, const TPbBaseInfo *info, int result)
{
    AtReply reply;
    const int read = run("AT+CPBR=" + QByteArray::number(index), &reply);
    if (read == AT_CME_BASE + 22)  // not found: the entry is empty
        return info ? result : AT_OK;
    // A read that fails proves nothing either way, so the earlier result stays.
    if (read != AT_OK)
        return result;
    const QList<QByteArray> fields = AtText::splitFields(reply.value("+CPBR:"));
    // An answer without an entry for this index is treated like "not found".
    if (fields.size() < 4 || fields.at(0).toInt() != index)
        return info ? result : AT_OK;
    if (!info)
        return result;
    return entryIs(reply, index, *info) ? AT_OK : result;
}

// Stores a contact in the lowest free slot. The used slots come from one read of the store and are
// then kept up to date by the write, update and delete methods, so a run of writes does not read
// the whole book each time. newIndex is set only on success.
int CAtSublayer::PBWrite(int storageType, const TPbBaseInfo &info, int &newIndex)
{
    int result = selectPhonebook(storageType);
    if (result == AT_OK && (m_pbHighest <= 0 || m_pbTextLength <= 0))
        result = readPhonebookConstraint();
    if (result == AT_OK && !m_pbUsedKnown) {
        std::vector<TPbItem> list;
        result = readPhonebook(storageType, list);
    }
    if (result != AT_OK)
        return result;
    // A slot whose earlier write may have happened is free only once it is seen empty; holding
    // this very contact, it was the earlier try of this write, told failed and now tried again.
    for (int doubtful : m_pbInDoubt.values()) {
        // The loop runs over the copy that values() returns, so removing from m_pbInDoubt in here
        // does not disturb it.
        AtReply reply;
        const int read = run("AT+CPBR=" + QByteArray::number(doubtful), &reply);
        // Only a clear answer ends the doubt. If the read fails in another way, the slot stays
        // both used and doubtful and is asked about again at the next write.
        if (read == AT_CME_BASE + 22 || (read == AT_OK && reply.value("+CPBR:").isEmpty())) {
            m_pbUsed.remove(doubtful);
            m_pbInDoubt.remove(doubtful);
        } else if (read == AT_OK) {
            m_pbInDoubt.remove(doubtful);  // the modem stored it: used
            if (entryIs(reply, doubtful, info)) {
                newIndex = doubtful;
                return AT_OK;
            }
        }
    }
    // Slots count from 1, so 0 can stand for "none free".
    int index = 0;
    for (int i = 1; i <= m_pbHighest; ++i) {
        if (!m_pbUsed.contains(i)) {
            index = i;
            break;
        }
    }
    if (index == 0)
        return AT_CME_BASE + 20;  // memory full
    result = writePhonebookEntry(index, info);
    if (result == AT_OK) {
        m_pbUsed.insert(index);
        newIndex = index;
    } else if (result == AT_TIMEOUT) {
        // Held as used, so that the next write does not overwrite a contact that may be there, and
        // as doubtful, so that it is read back first. A retry of the same contact then finds it
        // instead of storing it twice.
        m_pbUsed.insert(index);
        m_pbInDoubt.insert(index);
        Log("Phone book slot %d held until read back: its write was not answered", index);
    }
    return result;
}

int CAtSublayer::PBUpdate(const TPbItem &item)
{
    int result = selectPhonebook(item.nStorageType);
    if (result == AT_OK && m_pbTextLength <= 0)
        result = readPhonebookConstraint();
    if (result != AT_OK)
        return result;
    // The upper bound is checked only when it is known; 0 means that no range has been read.
    if (item.nIndex < 1 || (m_pbHighest > 0 && item.nIndex > m_pbHighest))
        return AT_NO_ENTRY;
    result = writePhonebookEntry(item.nIndex, item.info);
    // A confirmed update settles any doubt left by an earlier write to the same slot.
    if (result == AT_OK) {
        m_pbUsed.insert(item.nIndex);
        m_pbInDoubt.remove(item.nIndex);
    }
    return result;
}

int CAtSublayer::PBDelete(int storageType, int index)
{
    // Stays true on the early returns below, where no delete command has gone out.
    m_pbDeleteNotSent = true;
    const int result = selectPhonebook(storageType);
    if (result != AT_OK)
        return result;
    if (index < 1)
        return AT_NO_ENTRY;
    // Asked before the command, because the port may close while it runs. AT_NOT_READY proves that
    // nothing was sent only if the port was closed beforehand.
    const bool open = m_engine->isOpen();
    AtReply reply;
    // AT+CPBW with an index and nothing after it erases that entry.
    int deleted = runChange("AT+CPBW=" + QByteArray::number(index), &reply);
    m_pbDeleteNotSent = (deleted == AT_NOT_READY && !open) || (deleted == AT_TIMEOUT && reply.unsent);
    // The null info asks whether the slot is empty now; if it is, the time-out turns into AT_OK.
    if (deleted == AT_TIMEOUT)
        deleted = phonebookEntryIs(index, nullptr, deleted);
    if (deleted == AT_OK) {
        m_pbUsed.remove(index);
        m_pbInDoubt.remove(index);
    }
    return deleted;
}

int CAtSublayer::PBGetStorageInfo(int &total, int &used)
{
    int result = selectPhonebook(0);
    if (result != AT_OK)
        return result;
    AtReply reply;
    result = run("AT+CPBS?", &reply);
    if (result != AT_OK)
        return result;
    // +CPBS: "SM",<used>,<total>
    const QList<QByteArray> fields = AtText::splitFields(reply.value("+CPBS:"));
    // value() gives an empty field where the answer is too short, so a missing count comes out as
    // 0.
    used = fields.value(1).toInt();
    total = fields.value(2).toInt();
    return AT_OK;
}

// --- SMS: settings ---------------------------------------------------------------------------

int CAtSublayer::SMSInit()
{
    // PDU mode: the SMS methods below exchange hex PDUs and numeric message states, which text
    // mode does not use.
    const int result = run("AT+CMGF=0");
    if (result != AT_OK)
        return result;
    // All three memories, for reading, writing and receiving, are set to the SIM, so an index from
    // +CMTI, +CMGL or +CMGW means the same slot in each command.
    return run("AT+CPMS=\"SM\",\"SM\",\"SM\"");
}

int CAtSublayer::SMSSetInitMode(int mode)
{
    // Kept even when the port is closed; initialise sends it once the port is open.
    m_initMode = mode;
    if (!m_engine->isOpen())
        return AT_NOT_READY;
    // Mode 1 has new messages and status reports stored and announced with their index, the lines
    // SMSReadNewSMS takes. Any other mode switches the indications off.
    return run(mode == 1 ? "AT+CNMI=2,1,0,2,0" : "AT+CNMI=0,0,0,0,0");
}

int CAtSublayer::SMSGetServiceCenter(char *number)
{
    if (!number)
        return AT_REFUSED;
    // The caller's buffer must hold 24 bytes, terminator included.
    number[0] = 0;
    AtReply reply;
    const int result = run("AT+CSCA?", &reply);
    if (result != AT_OK)
        return result;
    const QList<QByteArray> fields = AtText::splitFields(reply.value("+CSCA:"));
    const QByteArray centre = AtText::decodeNumber(fields.value(0), fields.value(1)).toLatin1();
    // A number that does not fit the field is refused, never cut.
    return copyField(number, 24, centre) ? AT_OK : AT_REFUSED;
}

int CAtSublayer::SMSSetServiceCenter(const char *number)
{
    const QString centre = QString::fromLatin1(number ? number : "");
    // One to twenty digits with an optional plus; null and empty are refused, so the centre cannot
    // be cleared through this call.
    if (!matches("\\+?[0-9]{1,20}", centre))
        return AT_REFUSED;
    const int type = centre.startsWith(QLatin1Char('+')) ? 145 : 129;
    return run("AT+CSCA=\"" + AtText::toUcs2Hex(centre) + "\"," + QByteArray::number(type));
}

int CAtSublayer::SMSSetPreferredStorage(int storage)
{
    if (storage != SMS_STORAGE_SIM && storage != SMS_STORAGE_PC)
        return AT_REFUSED;
    // Only remembered, not sent to the modem: SMSReadNewSMS uses it to decide whether an arriving
    // message goes on to the PC.
    m_preferredStorage = storage;
    return AT_OK;
}

int CAtSublayer::SMSGetPreferredStorage(int &storage)
{
    storage = m_preferredStorage;
    return AT_OK;
}

// Turns a profile of four bytes (in use, maximum, days, hours) into the one-octet relative
// validity period of an SMS. -1 means that no validity is set, -2 that the profile cannot be
// expressed and is refused.
int CAtSublayer::validityFromProfile(const unsigned char profile[4])
{
    if (profile[0] != 1)
        return -1;
    const int maximum = profile[1], days = profile[2], hours = profile[3];
    if (maximum == 255)
        return 255;
    // Days go before hours, and with days set the hours are not looked at. 2 days give 168 and 30
    // days give 196; more than 30 are refused.
    if (days > 0)
        return days <= 30 ? 166 + days : -2;
    // Up to 12 hours the octet counts steps of 5 minutes, less one: 1 hour gives 60 / 5 - 1 = 11,
    // and 12 hours give 143.
    if (hours > 0 && hours <= 12)
        return 60 * hours / 5 - 1;
    // Above 12 hours it counts half hours on top of 143: 13 hours give 143 + 60 / 30 = 145, and 24
    // hours give 167, the same as 1 day.
    if (hours > 12 && hours <= 24)
        return 143 + (60 * hours - 720) / 30;
    return -2;
}

int CAtSublayer::SMSSetProfile(const unsigned char profile[4])
{
    if (!profile)
        return AT_REFUSED;
    const int validity = validityFromProfile(profile);
    if (validity == -2)
        return AT_REFUSED;
    // Reached only with a usable profile, so a refused one leaves the earlier setting. It applies
    // to messages sent and to those written to the SIM from now on.
    m_validity = validity;
    return AT_OK;
}

int CAtSublayer::SMSSetDeliveryReport(bool on)
{
    m_deliveryReport = on;
    return AT_OK;
}

// The context is handed back as the first argument of each of these callbacks. Any of them may be
// null; the methods below check before they call one.
int CAtSublayer::SMSRegisterPCCallbacks(void *context, GetSMSListInPCInbox list,
                                        SaveSMSInPCInbox save, DeleteSMSInPCInbox remove,
                                        ModifySmsTagInPC tag, int)
{
    m_pcContext = context;
    m_pcList = list;
    m_pcSave = save;
    m_pcDelete = remove;
    m_pcTag = tag;
    return AT_OK;
}

int CAtSublayer::pcRecords(std::vector<TSMSRecordInPC> &records)
{
    records.clear();
    // A missing callback is an error and not an empty inbox, so callers can tell "no messages"
    // from "cannot be read".
    if (!m_pcList)
        return AT_ERROR;
    return m_pcList(m_pcContext, nullptr, records) == 0 ? AT_OK : AT_ERROR;
}

int CAtSublayer::SMSGetStorageState(TSmsStorageState &state)
{
    state = TSmsStorageState();
    AtReply reply;
    const int result = run("AT+CPMS?", &reply);
    if (result != AT_OK)
        return result;
    // +CPMS: "SM",<used>,<total>,...
    const QList<QByteArray> fields = AtText::splitFields(reply.value("+CPMS:"));
    state.nSimUsed = fields.value(1).toInt();
    state.nSimTotal = fields.value(2).toInt();
    std::vector<TSMSRecordInPC> records;
    // The PC count is an extra: if the inbox cannot be read, the SIM figures are still returned
    // with AT_OK. It counts stored records, so a message in three parts adds three.
    if (pcRecords(records) == AT_OK)
        state.nPcInbox = int(records.size());
    return AT_OK;
}

// --- SMS: SIM messages -----------------------------------------------------------------------

QString CAtSublayer::concatKey(const SmsPdu::SmsMessage &message)
{
    // Gives the key that the parts of one long message share: type, number, concatenation
    // reference and part total. Parts with reference 7 of 3 from one number all end in "|7|3". A
    // message in one piece, or one that does not decode, has an empty key and is never grouped.
    if (!message.ok || !message.concat.isPart())
        return QString();
    return QStringLiteral("%1|%2|%3|%4").arg(int(message.type)).arg(message.number)
        .arg(message.concat.reference).arg(message.concat.total);
}

QList<int> CAtSublayer::partsOf(int index) const
{
    // A message written by this layer is looked up first, because its parts are known exactly
    // while a key might also fit another message. Then comes the group by key, and last the index
    // by itself, so the answer holds at least one index.
    const auto written = m_written.constFind(index);
    if (written != m_written.constEnd())
        return *written;
    const auto it = m_simMessages.constFind(index);
    if (it != m_simMessages.constEnd()) {
        const QString key = concatKey(it->message);
        if (!key.isEmpty() && m_groups.contains(key))
            return m_groups.value(key);
    }
    return {index};
}

void CAtSublayer::rememberGroups(const QList<SimMessage> &messages)
{
    // From now on a message is what the list shows.
    m_written.clear();
    m_groups.clear();
    for (const SimMessage &m : messages) {
        const QString key = concatKey(m.message);
        if (!key.isEmpty())
            m_groups[key].append(m.index);
    }
    // Sorted so that the first entry is the lowest index, the one itemFor lists the message under.
    for (QList<int> &indexes : m_groups)
        std::sort(indexes.begin(), indexes.end());
}

// Builds one list entry from the parts of one message. parts must not be empty: the first one
// supplies reference, type, number and time.
TSmsListItem CAtSublayer::itemFor(const QList<SimMessage> &parts) const
{
    // parts sorted by index; the item goes under the first.
    TSmsListItem item;
    const SimMessage &first = parts.first();
    item.nIndex = first.index + SimReferenceBase;
    item.nStorage = SMS_STORAGE_SIM;
    bool unread = false;
    // One unread part makes the whole message unread. m_unread is asked too, because listing or
    // reading a message makes the modem itself report it as read.
    for (const SimMessage &p : parts)
        unread = unread || p.stat == 0 || m_unread.contains(p.index);
    // A state outside 0 to 3 is shown as 1, read.
    item.nStatus = unread ? 0 : (first.stat >= 0 && first.stat <= 3 ? first.stat : 1);
    const SmsPdu::SmsMessage &m = first.message;
    item.nMsgType = messageType(m.type);
    item.nHandleFlag = 1;
    item.nShowFlag = 1;
    // Delivery states 0 to 2 all mean that the message was completed and become 0; other values
    // are passed on.
    if (m.type == SmsPdu::MessageType::StatusReport)
        item.nReportStatus = m.status <= 2 ? 0 : m.status;
    item.nPartCount = m.concat.isPart() ? m.concat.total : 1;
    // A number too long for the field leaves it empty, never shortened.
    copyField(item.szNumber, sizeof item.szNumber, m.number.toLatin1());
    if (m.type != SmsPdu::MessageType::Submit)
        item.dateTime = toSmsDateTime(m.timestamp);
    // The SIM may hold the parts in any order, so the text is joined by part number and not by
    // index. The stable sort keeps the lower index first among copies of the same part.
    QList<SimMessage> ordered = parts;
    std::stable_sort(ordered.begin(), ordered.end(), [](const SimMessage &a, const SimMessage &b) {
        return a.message.concat.sequence < b.message.concat.sequence;
    });
    // A part received twice is one part: complete means every part number is there.
    QString text;
    QSet<int> sequences;
    for (const SimMessage &p : ordered) {
        if (p.message.concat.isPart() && sequences.contains(p.message.concat.sequence))
            continue;
        sequences.insert(p.message.concat.sequence);
        text += p.message.text;
    }
    // With parts 1, 2 and 2 of a message of 3, sequences holds two numbers: nPartsPresent is 2,
    // nPartCount is 3, and the text of part 2 appears once.
    item.nPartsPresent = m.concat.isPart() ? sequences.size() : parts.size();
    item.content = text.toStdWString();
    return item;
}

// Reuses itemFor by dressing the PC records up as SIM messages; the reference, storage and status
// it fills in for the SIM are overwritten afterwards. records must not be empty. A record that
// does not decode is logged and still gets an entry.
TSmsListItem CAtSublayer::itemForPc(const QList<TSMSRecordInPC> &records) const
{
    QList<SimMessage> parts;
    bool unread = false;
    for (const TSMSRecordInPC &record : records) {
        SimMessage m;
        m.index = 0;
        m.stat = record.unread ? 0 : 1;
        m.message = SmsPdu::decodeHex(QByteArray::fromStdString(record.pdu));
        if (!m.message.ok)
            Log("PC inbox entry %d does not decode: %s", record.nRef, qPrintable(m.message.error));
        unread = unread || record.unread;
        parts.append(m);
    }
    const TSMSRecordInPC &first = records.first();
    TSmsListItem item = itemFor(parts);
    item.nIndex = first.nRef;
    item.nStorage = SMS_STORAGE_PC;
    item.nStatus = unread ? 0 : 1;
    item.nPcStatus = first.nStatus;
    return item;
}

QList<QList<TSMSRecordInPC>> CAtSublayer::pcMessages(const std::vector<TSMSRecordInPC> &records)
{
    QList<QList<TSMSRecordInPC>> messages;
    // Maps a group to its place in messages, so the result keeps the order in which each message
    // first appears in the store.
    QHash<QString, int> groupOf;
    for (const TSMSRecordInPC &record : records) {
        const QString key = concatKey(SmsPdu::decodeHex(QByteArray::fromStdString(record.pdu)));
        if (key.isEmpty()) {
            messages.append({record});
            continue;
        }
        // Parts moved to another box on their own (by an older version) stay apart from the rest.
        const QString where = key + QStringLiteral("|%1|%2").arg(record.nStatus).arg(int(record.recycled));
        const auto it = groupOf.constFind(where);
        if (it == groupOf.constEnd()) {
            groupOf.insert(where, messages.size());
            messages.append({record});
        } else {
            messages[*it].append(record);
        }
    }
    // After sorting, the first part has the lowest reference. That one stands for the whole
    // message in the list and in pcMessageUnder.
    for (QList<TSMSRecordInPC> &parts : messages)
        std::sort(parts.begin(), parts.end(),
                  [](const TSMSRecordInPC &a, const TSMSRecordInPC &b) { return a.nRef < b.nRef; });
    return messages;
}

QList<TSMSRecordInPC> CAtSublayer::pcMessageUnder(const std::vector<TSMSRecordInPC> &records, int reference)
{
    // A message in one piece is its own group: no need to decode the whole store for it, which a
    // batch over a full PC inbox would do once per message.
    const auto own = std::find_if(records.begin(), records.end(),
                                  [&](const TSMSRecordInPC &r) { return r.nRef == reference; });
    if (own == records.end())
        return {};
    if (concatKey(SmsPdu::decodeHex(QByteArray::fromStdString(own->pdu))).isEmpty())
        return {*own};
    for (const QList<TSMSRecordInPC> &parts : pcMessages(records)) {
        // Only the reference of the first part names the whole message. For a later part the
        // result is empty, and the callers then work on that single record.
        if (parts.first().nRef == reference)
            return parts;
    }
    return {};
}

QList<int> CAtSublayer::pcPartsOf(int reference)
{
    std::vector<TSMSRecordInPC> records;
    // If the inbox cannot be read or the reference is not a head, the reference is used alone, so
    // the caller still has one record to act on.
    if (pcRecords(records) != AT_OK)
        return {reference};
    const QList<TSMSRecordInPC> parts = pcMessageUnder(records, reference);
    if (parts.isEmpty())
        return {reference};
    QList<int> references;
    for (const TSMSRecordInPC &record : parts)
        references.append(record.nRef);
    return references;
}

int CAtSublayer::SMSGetList(std::vector<TSmsListItem> &list)
{
    list.clear();
    AtReply reply;
    // State 4 asks for all messages, whatever their state.
    const int result = run("AT+CMGL=4", &reply);
    if (result != AT_OK)
        return result;
    QList<SimMessage> messages;
    for (int i = 0; i < reply.lines.size(); ++i) {
        const QByteArray &line = reply.lines.at(i);
        if (!line.startsWith("+CMGL:"))
            continue;
        const QList<QByteArray> fields = AtText::splitFields(line.mid(6));
        SimMessage m;
        m.index = fields.value(0).toInt();
        m.stat = fields.value(1).toInt();
        // The PDU is on the line after its header, and ++i consumes it. If another header follows
        // directly, this message keeps an empty PDU and the next header is not skipped.
        if (i + 1 < reply.lines.size() && !reply.lines.at(i + 1).startsWith("+CMGL:"))
            m.pduHex = reply.lines.at(++i);
        m.message = SmsPdu::decodeHex(m.pduHex);
        if (!m.message.ok)
            Log("SIM message %d does not decode: %s", m.index, qPrintable(m.message.error));
        // +CMGL marked it read on the modem; the layer keeps it unread until the page reads it.
        if (m.stat == 0)
            m_unread.insert(m.index);
        messages.append(m);
    }
    m_simMessages.clear();
    QSet<int> present;
    for (const SimMessage &m : messages) {
        m_simMessages.insert(m.index, m);
        present.insert(m.index);
    }
    // Indexes that are gone from the SIM are dropped; otherwise a later message in the same slot
    // would look unread because of its predecessor.
    m_unread.intersect(present);
    // Must come before the loop below, which relies on partsOf and thus on fresh groups and an
    // up-to-date m_simMessages.
    rememberGroups(messages);

    std::sort(messages.begin(), messages.end(),
              [](const SimMessage &a, const SimMessage &b) { return a.index < b.index; });
    // The walk goes up by index. The first part met brings in its whole group, and done keeps the
    // other parts from being listed again.
    QSet<int> done;
    for (const SimMessage &m : messages) {
        if (done.contains(m.index))
            continue;
        QList<SimMessage> parts;
        for (int index : partsOf(m.index)) {
            parts.append(m_simMessages.value(index));
            done.insert(index);
        }
        list.push_back(itemFor(parts));
    }
    // A PC inbox that cannot be read does not fail the call; the list then holds the SIM messages
    // only.
    std::vector<TSmsListItem> pc;
    if (SMSGetPCInboxList(pc) == AT_OK)
        list.insert(list.end(), pc.begin(), pc.end());
    return AT_OK;
}

int CAtSublayer::SMSGetPCInboxList(std::vector<TSmsListItem> &list)
{
    list.clear();
    std::vector<TSMSRecordInPC> records;
    const int result = pcRecords(records);
    if (result != AT_OK)
        return result;
    for (const QList<TSMSRecordInPC> &parts : pcMessages(records))
        list.push_back(itemForPc(parts));
    return AT_OK;
}

int CAtSublayer::readSimMessage(int index, SimMessage *out)
{
    AtReply reply;
    const int result = run("AT+CMGR=" + QByteArray::number(index), &reply);
    if (result != AT_OK)
        return result;
    SimMessage m;
    m.index = index;
    for (int i = 0; i < reply.lines.size(); ++i) {
        if (reply.lines.at(i).startsWith("+CMGR:")) {
            m.stat = AtText::splitFields(reply.lines.at(i).mid(6)).value(0).toInt();
            if (i + 1 < reply.lines.size())
                m.pduHex = reply.lines.at(i + 1);
            break;
        }
    }
    // An empty slot may be answered with a plain OK and no PDU. AT_NO_ENTRY makes this distinct,
    // and simIndexHolds and deleteSimIndex read it as empty.
    if (m.pduHex.isEmpty())
        return AT_NO_ENTRY;
    m.message = SmsPdu::decodeHex(m.pduHex);
    // Not an error for the caller: pduHex is there in full, and moving or comparing a message
    // needs no more than that.
    if (!m.message.ok)
        Log("SIM message %d does not decode: %s", index, qPrintable(m.message.error));
    *out = m;
    return AT_OK;
}

int CAtSublayer::writeSimPdu(const QByteArray &pduHex, int stat, int *index)
{
    QByteArray pdu;
    if (!SmsPdu::fromHex(pduHex, &pdu))
        return AT_REFUSED;
    // The length in the command counts the octets of the TPDU without the service centre address
    // in front, so it is not simply half the hex length. A negative value means that the PDU is
    // malformed.
    const int length = SmsPdu::tpduLength(pdu);
    if (length < 0)
        return AT_REFUSED;
    AtReply reply;
    const QByteArray command = "AT+CMGW=" + QByteArray::number(length) + ',' + QByteArray::number(stat);
    bool late = false;
    const int result = runChange(command, &reply, pduHex, &late);
    if (result != AT_OK)
        return result;
    // Without a readable index the message could be neither referred to nor taken back, so an OK
    // that lacks one is reported as an error.
    bool ok = false;
    *index = reply.value("+CMGW:").toInt(&ok);
    if (!ok)
        return AT_ERROR;
    if (late) {
        // Taken on the modem's late word only once the index is seen to hold this message.
        SimMessage m;
        // Compared without regard to case, as the modem may return the hex digits in the other
        // one.
        if (readSimMessage(*index, &m) != AT_OK || m.pduHex.toUpper() != pduHex.toUpper()) {
            Log("SIM index %d does not hold the message written late", *index);
            return AT_TIMEOUT;
        }
    }
    // Remembered at once, so its content is known to the other methods before the next SMSGetList.
    SimMessage m;
    m.index = *index;
    m.stat = stat;
    m.pduHex = pduHex;
    m.message = SmsPdu::decodeHex(pduHex);
    m_simMessages.insert(*index, m);
    return AT_OK;
}

void CAtSublayer::rememberWritten(const QList<int> &indexes)
{
    // Known with its parts, so that taking it back later deletes the whole message and no other.
    if (indexes.size() > 1)
        m_written.insert(indexes.first(), indexes);
}

// Gives 1 when the slot holds a message, 0 when it is empty (an answer without a PDU, or CMS error
// 321, invalid index) and -1 when the read failed and nothing can be said. held may be null and is
// filled only for 1.
int CAtSublayer::simIndexHolds(int index, SimMessage *held)
{
    SimMessage m;
    const int read = readSimMessage(index, &m);
    if (read == AT_OK) {
        if (held)
            *held = m;
        return 1;
    }
    return read == AT_NO_ENTRY || read == AT_CMS_BASE + 321 ? 0 : -1;
}

int CAtSublayer::deleteSimIndex(int index, bool *unsent)
{
    AtReply reply;
    const int result = runChange("AT+CMGD=" + QByteArray::number(index), &reply);
    // An answer, in time or late, is taken as it stands; only an unanswered delete goes on to the
    // checks below.
    if (result != AT_TIMEOUT)
        return result;
    if (reply.unsent) {
        // It never reached the modem: the message is there still.
        if (unsent)
            *unsent = true;
        return result;
    }
    // Nobody heard how it ended: gone is what the SIM shows.
    SimMessage m;
    const int read = readSimMessage(index, &m);
    return read == AT_NO_ENTRY || read == AT_CMS_BASE + 321 ? AT_OK : result;
}

// Removes every trace of a slot known to be empty. The modem can give the index to another
// message, which must not inherit the unread mark or the group of the old one.
void CAtSublayer::forgetSimIndex(int index)
{
    // All entries are searched, because the index may be a later part of a message kept under
    // another index. erase returns the next entry, so the iterator advances only when nothing was
    // erased.
    for (auto it = m_written.begin(); it != m_written.end();) {
        it->removeAll(index);
        if (it->isEmpty())
            it = m_written.erase(it);
        else
            ++it;
    }
    m_unread.remove(index);
    // The message itself is needed to work out the group key, so it is taken out here and the
    // group is updated after that.
    const SimMessage m = m_simMessages.take(index);
    const QString key = concatKey(m.message);
    if (!key.isEmpty() && m_groups.contains(key)) {
        m_groups[key].removeAll(index);
        if (m_groups[key].isEmpty())
            m_groups.remove(key);
    }
}

// Goes on after a failure, so that as many parts as possible are removed, and returns the first
// error. Parts already deleted stay deleted.
int CAtSublayer::deleteSimIndexes(const QList<int> &indexes, QSet<int> *unsent)
{
    int result = AT_OK;
    for (int index : indexes) {
        bool notSent = false;
        const int r = deleteSimIndex(index, &notSent);
        if (r == AT_OK)
            forgetSimIndex(index);
        else if (result == AT_OK)
            result = r;
        if (notSent && unsent)
            unsent->insert(index);
    }
    return result;
}

// Deletes one part and tells what the SIM holds afterwards, with the values of simIndexHolds: 0
// gone, 1 still there, -1 not known. result receives the code of the delete itself, and held the
// message when it is still there.
int CAtSublayer::deleteSimPart(int index, int *result, SimMessage *held)
{
    bool unsent = false;
    *result = deleteSimIndex(index, &unsent);
    if (*result == AT_OK) {
        forgetSimIndex(index);
        return 0;
    }
    // A refused delete may still have happened: what the SIM holds decides.
    if (unsent) {
        *held = m_simMessages.value(index);
        return 1;
    }
    // This covers refusals as well as time-outs, so an error for a slot that is in fact empty
    // counts as deleted.
    const int holds = simIndexHolds(index, held);
    if (holds == 0)
        forgetSimIndex(index);
    return holds;
}

// Second half of a move to the PC, called once the PC copy exists. As long as no part has left the
// SIM, a refusal undoes the move through takeBackPcCopy. After that the move stands: with parts at
// 4, 5 and 6, where 4 goes and 5 is refused twice, 6 is still deleted, the result is AT_OK, and
// part 5 is kept for SMSTakeLeftOnSim.
int CAtSublayer::takeOffSim(const QList<int> &indexes, const std::function<void()> &takeBackPcCopy)
{
    // A refused part is asked once more, as a lost answer is read back once: within a bound.
    const int kTriesOnceMoved = 2;
    bool moved = false;
    QList<SimMessage> left;
    int leftResult = AT_OK;
    for (int index : indexes) {
        int result = AT_OK;
        SimMessage held;
        int holds = 1;
        // One attempt while the move can still be undone, two once it cannot. The loop ends early
        // as soon as the part is gone or its state is unknown.
        for (int tries = moved ? kTriesOnceMoved : 1; tries > 0 && holds == 1; --tries)
            holds = deleteSimPart(index, &result, &held);
        if (holds == 1 && !moved) {
            // Nothing has left the SIM: the message stays there whole, and only there.
            takeBackPcCopy();
            Log("SMS not moved to the PC: the SIM did not delete it (%d)", result);
            return result;
        }
        // Gone, or nobody can tell: the PC copy stays, doubled at worst, never lost.
        moved = true;
        if (holds == 1) {
            // held can come from m_simMessages.value(), which gives a blank message for an unknown
            // index, so the index is set here.
            held.index = index;
            m_simMessages.insert(index, held);
            left.append(held);
            leftResult = result;
        } else if (holds < 0) {
            Log("SMS part %d moved to the PC, in doubt on the SIM (%d)", index, result);
        }
    }
    if (!left.isEmpty()) {
        // The list shows these as what they are: a message whose other parts are gone. Deleting it
        // later takes exactly these, not a part in doubt that may have gone unheard.
        QList<int> kept;
        for (const SimMessage &m : left)
            kept.append(m.index);
        m_written.insert(kept.first(), kept);
        m_leftOnSim = {itemFor(left)};
        m_leftResult = leftResult;
        Log("SMS moved to the PC, %d part(s) kept on the SIM: the SIM did not delete them (%d)",
            int(left.size()), leftResult);
    }
    return AT_OK;
}

// Hands over what the last move left on the SIM, and the error behind it, once: a second call
// gives an empty list and AT_OK.
int CAtSublayer::SMSTakeLeftOnSim(std::vector<TSmsListItem> &left)
{
    left = std::move(m_leftOnSim);
    m_leftOnSim.clear();
    const int result = left.empty() ? AT_OK : m_leftResult;
    m_leftResult = AT_OK;
    return result;
}

int CAtSublayer::SMSDelete(int reference, int &operation)
{
    if (isSimReference(reference)) {
        if (operation != 0)
            return AT_ERROR;  // the device keeps no boxes
        return deleteSimIndexes(partsOf(reference - SimReferenceBase));
    }
    if (!m_pcDelete)
        return AT_ERROR;
    // Every part of the message goes the same way; the head's status answers for it.
    const int code = operation;
    int result = AT_OK;
    for (int part : pcPartsOf(reference)) {
        // A fresh copy for each part, because the callback can change its status argument and the
        // next part must get the code the caller asked for.
        int status = code;
        if (m_pcDelete(m_pcContext, nullptr, part, status) != 0) {
            result = AT_ERROR;
            continue;
        }
        if (part == reference)
            operation = status;
    }
    return result;
}

int CAtSublayer::SMSModifyTag(int reference, int tag)
{
    if (isSimReference(reference)) {
        if (tag != 0)
            return AT_ERROR;
        int result = AT_OK;
        for (int index : partsOf(reference - SimReferenceBase)) {
            // Dropped even if the read below fails: for this layer the message counts as read from
            // here on.
            m_unread.remove(index);
            SimMessage m;
            const int r = readSimMessage(index, &m);  // the modem marks it read as well
            if (r == AT_OK)
                m_simMessages.insert(index, m);
            else if (result == AT_OK)
                result = r;
        }
        return result;
    }
    if (!m_pcTag)
        return AT_ERROR;
    int result = AT_OK;
    for (int part : pcPartsOf(reference)) {
        if (m_pcTag(m_pcContext, tag != 0, part) != 0)
            result = AT_ERROR;
    }
    return result;
}

// Fetches the message named by an indication line and files it. arrival tells what came of it: 0 a
// message on the SIM, 1 one now stored on the PC, 2 a status report, 3 a further part of a message
// whose other parts are already known on the SIM.
int CAtSublayer::SMSReadNewSMS(const char *line, TSmsListItem &item, int &arrival)
{
    const int index = indexFromIndication(QByteArray(line ? line : ""));
    if (index < 0)
        return AT_REFUSED;
    SimMessage m;
    int result = readSimMessage(index, &m);
    if (result != AT_OK)
        return result;
    const bool report = m.message.type == SmsPdu::MessageType::StatusReport;

    QByteArray pdu;
    SmsPdu::fromHex(m.pduHex, &pdu);
    int newReference = 0;
    // Status reports stay on the SIM whatever storage is preferred.
    const bool toPc = !report && m_preferredStorage == SMS_STORAGE_PC;
    if (toPc && (!m_pcSave || m_pcSave(m_pcContext, nullptr, m.pduHex.constData(), SmsPdu::tpduLength(pdu),
                                      newReference, false) != 0)) {
        // A PC store that cannot take the message leaves it on the SIM, announced from there.
        Log("New SMS %d not stored on the PC, kept on the SIM", index);
    } else if (toPc) {
        // The PC copy exists: only now the SIM copy goes.
        deleteSimIndexes({index});
        // Built by hand from what is known, so the message can be reported even if it has only one
        // part or the inbox cannot be read back.
        TSMSRecordInPC record;
        record.nRef = newReference;
        record.unread = true;
        record.nStatus = 255;
        record.pdu = m.pduHex.toStdString();
        // A part of a longer message is reported as the whole message so far, as the list shows it.
        QList<TSMSRecordInPC> parts{record};
        std::vector<TSMSRecordInPC> records;
        if (!concatKey(m.message).isEmpty() && pcRecords(records) == AT_OK) {
            for (const QList<TSMSRecordInPC> &message : pcMessages(records)) {
                // Looked up by the new reference and not by key, since the same key can occur in
                // several groups, one for each box.
                if (std::any_of(message.begin(), message.end(),
                                [&](const TSMSRecordInPC &r) { return r.nRef == newReference; })) {
                    parts = message;
                    break;
                }
            }
        }
        item = itemForPc(parts);
        arrival = 1;
        return AT_OK;
    }

    // Reading it above marked it read on the modem, so the layer has to note that it is new. Both
    // this and the entry in m_simMessages must be in place before itemFor runs.
    m_unread.insert(index);
    m_simMessages.insert(index, m);
    const QString key = concatKey(m.message);
    QList<int> parts{index};
    bool further = false;
    if (!key.isEmpty()) {
        QList<int> &group = m_groups[key];
        // True only if other parts were there before. With a group of {4} and a new index 7 the
        // group becomes {4, 7}, the item is listed under 4 and arrival is 3; the same index
        // announced twice is not a further part.
        further = !group.isEmpty() && !group.contains(index);
        if (!group.contains(index))
            group.append(index);
        std::sort(group.begin(), group.end());
        parts = group;
    }
    QList<SimMessage> messages;
    for (int i : parts)
        messages.append(m_simMessages.value(i));
    item = itemFor(messages);
    arrival = report ? 2 : (further ? 3 : 0);
    return AT_OK;
}

// --- SMS: sending and writing ----------------------------------------------------------------

int CAtSublayer::SMSSendSMS(const TSmsSendItem &item, SendSmsProgressReport progress,
                            void *userData)
{
    // strnlen stops at the end of the field. A number that fills it without a terminator gets the
    // full size and is refused below.
    const QByteArray number(item.szNumber, int(strnlen(item.szNumber, sizeof item.szNumber)));
    if (number.size() >= int(sizeof item.szNumber) || !SmsPdu::isValidNumber(QString::fromLatin1(number)))
        return AT_REFUSED;
    const QString text = QString::fromStdWString(item.content);
    const QVector<SmsPdu::TextPart> parts = SmsPdu::splitText(text);
    SmsPdu::SubmitOptions options;
    options.number = QString::fromLatin1(number);
    options.validity = m_validity;
    options.statusReport = m_deliveryReport;
    // The concatenation reference is kept to one octet: it runs from 0 to 255 and starts over.
    // SMSWriteSubmitSMS draws from the same counter.
    options.reference = (m_concatReference++) & 0xFF;
    QString error;
    const QVector<QByteArray> pdus = SmsPdu::encodeSubmit(parts, options, &error);
    if (pdus.isEmpty()) {
        Log("SMS not encoded: %s", qPrintable(error));
        return AT_REFUSED;
    }
    // The steps add up to the count the SMS page showed for this text.
    const int segments = GsmAlphabet::countSms(text).segments;
    for (int i = 0; i < pdus.size(); ++i) {
        const QByteArray &pdu = pdus.at(i);
        const bool last = i + 1 == pdus.size();
        AtReply reply;
        int result = run("AT+CMGS=" + QByteArray::number(SmsPdu::tpduLength(pdu)), &reply,
                         SmsPdu::toHex(pdu));
        if (result == AT_TIMEOUT && !reply.unsent) {
            // The modem may have sent it all the same: its late answer tells, now or later.
            AtReply late;
            m_engine->settle(&late, CAtEngine::CatchUpMs);
            Log("SMS send answered late: %d", late.result);
            // Kept for takeUnsettledSend only if the last part is open. For an earlier part, a
            // later "sent" would not mean that the whole message went.
            if (late.result == AT_TIMEOUT && last)
                m_unsettledSend = {reply.serial, QString::fromLatin1(number), text};
            // A late answer with a message reference counts as sent and a late error is passed on.
            // An OK without a reference proves nothing and becomes a time-out.
            result = sentLate(late) || late.result != AT_OK ? late.result : AT_TIMEOUT;
        }
        // Parts sent before this one cannot be recalled; the caller learns only that the message
        // did not go out whole.
        if (result != AT_OK)
            return result;
        bool cancel = false;
        // Each part is one step, and the last adds the difference: with 4 segments counted and 3
        // PDUs the steps are 1, 1 and 1 + 4 - 3 = 2, together 4.
        if (progress)
            progress(userData, last ? 1 + segments - int(pdus.size()) : 1, cancel);
        // A wish to cancel after the last part comes too late and is ignored, since the message
        // has gone completely.
        if (cancel && !last)
            return AT_ABORTED;
    }
    return AT_OK;
}

bool CAtSublayer::sentLate(const AtReply &late)
{
    // A bare "OK" may end a prompt that the ESC after the time-out cancelled: only a message
    // reference says the message went.
    bool reference = false;
    late.value("+CMGS:", &reference);
    return late.ok() && reference;
}

// Hands out the text and number of the unanswered send when its serial turns up, and only once, as
// the record is cleared. Serial 0 stands for no command and is refused.
bool CAtSublayer::takeUnsettledSend(quint64 serial, QString *number, QString *text)
{
    if (serial == 0 || m_unsettledSend.serial != serial)
        return false;
    *number = m_unsettledSend.number;
    *text = m_unsettledSend.text;
    m_unsettledSend = UnsettledSend();
    return true;
}

// Moves or copies a message between SIM and PC; source and target in the same store give AT_ERROR.
// In both directions all parts are written to the target before the first one is deleted from the
// source, and a failed write takes back the parts already written.
int CAtSublayer::SMSMoveSMS(int reference, bool copy, int target, int &newReference, int)
{
    // What an earlier move left over must not be reported as the result of this one.
    m_leftOnSim.clear();
    if (isSimReference(reference) && target == SMS_STORAGE_PC) {
        if (!m_pcSave)
            return AT_ERROR;
        const QList<int> indexes = partsOf(reference - SimReferenceBase);
        QList<int> stored;
        int result = AT_OK;
        for (int index : indexes) {
            SimMessage m;
            // Read from the modem anew and not taken from m_simMessages, so the PC receives what
            // the slot holds now.
            result = readSimMessage(index, &m);
            if (result != AT_OK)
                break;
            QByteArray pdu;
            SmsPdu::fromHex(m.pduHex, &pdu);
            int pcReference = 0;
            if (m_pcSave(m_pcContext, nullptr, m.pduHex.constData(), SmsPdu::tpduLength(pdu),
                         pcReference, false) != 0) {
                result = AT_ERROR;
                break;
            }
            stored.append(pcReference);
        }
        if (result != AT_OK) {
            // Take back what was stored; the SIM stays as it was.
            for (int pcReference : stored) {
                int operation = 0;
                if (m_pcDelete)
                    m_pcDelete(m_pcContext, nullptr, pcReference, operation);
            }
            return result;
        }
        if (!copy) {
            // The lambda is the way back: takeOffSim runs it if the SIM refuses before any part
            // has gone, and the stored PC parts are removed again.
            result = takeOffSim(indexes, [&] {
                for (int pcReference : stored) {
                    int operation = 0;
                    if (m_pcDelete)
                        m_pcDelete(m_pcContext, nullptr, pcReference, operation);
                }
            });
            if (result != AT_OK)
                return result;
        }
        newReference = stored.value(0);
        return AT_OK;
    }
    if (!isSimReference(reference) && target == SMS_STORAGE_SIM) {
        std::vector<TSMSRecordInPC> records;
        int result = pcRecords(records);
        if (result != AT_OK)
            return result;
        QList<TSMSRecordInPC> parts = pcMessageUnder(records, reference);
        // The reference may name a later part and not the head of its message; that record then
        // moves alone.
        if (parts.isEmpty()) {
            const auto it = std::find_if(records.begin(), records.end(),
                                         [&](const TSMSRecordInPC &r) { return r.nRef == reference; });
            if (it == records.end())
                return AT_NO_ENTRY;
            parts.append(*it);
        }
        QList<int> written;
        for (const TSMSRecordInPC &part : parts) {
            int index = 0;
            // The read state travels along: 0 stores the message as received unread, 1 as received
            // read.
            result = writeSimPdu(QByteArray::fromStdString(part.pdu), part.unread ? 0 : 1, &index);
            if (result != AT_OK) {
                deleteSimIndexes(written);
                return result;
            }
            written.append(index);
        }
        // Noted before the PC side is touched, so the new reference already stands for all parts.
        rememberWritten(written);
        if (!copy) {
            for (int i = 0; i < parts.size(); ++i) {
                int operation = 0;
                if (m_pcDelete && m_pcDelete(m_pcContext, nullptr, parts.at(i).nRef, operation) == 0)
                    continue;
                if (i == 0) {
                    // Nothing has left the PC: the SIM copy goes again.
                    deleteSimIndexes(written);
                    return AT_ERROR;
                }
                // The SIM holds the message whole: it has moved, and the PC part stays beside it.
                Log("SMS moved to the SIM, PC part %d kept", parts.at(i).nRef);
            }
        }
        // Done last, when the SIM copy is certain to stay. parts and written run in step, one
        // index for each record.
        for (int i = 0; i < parts.size(); ++i) {
            if (parts.at(i).unread)
                m_unread.insert(written.at(i));
        }
        newReference = written.first() + SimReferenceBase;
        return AT_OK;
    }
    return AT_ERROR;
}

// Moves or copies a message of the PC boxes to or from the SIM. The callback works on the box:
// with its second argument false it adds the message, with true it removes the one under the given
// reference. Content and number come from record, not from the SIM.
int CAtSublayer::SMSWriteSubmitSMS(const TSmsSubmitRecord &record, int target, bool status,
                                   bool copy, int reference, int &newReference,
                                   MoveOutboxSMSInPC callback, int, int)
{
    m_leftOnSim.clear();
    const QByteArray number(record.szNumber,
                            int(strnlen(record.szNumber, sizeof record.szNumber)));
    if (number.size() >= int(sizeof record.szNumber))
        return AT_REFUSED;
    if (target == SMS_STORAGE_PC) {
        if (!callback || !isSimReference(reference))
            return AT_ERROR;
        // Nothing of the SIM is read first: without the modem the PC copy would stay beside it.
        if (!m_engine->isOpen())
            return AT_NOT_READY;
        int boxReference = 0;
        if (callback(nullptr, false, boxReference, record.content.c_str(), record.dateTime,
                     number.constData(), status, false) != 0)
            return AT_ERROR;
        if (!copy) {
            // The lambda removes the box entry just made if the SIM refuses before any part has
            // gone.
            const int result = takeOffSim(partsOf(reference - SimReferenceBase), [&] {
                callback(nullptr, true, boxReference, record.content.c_str(), record.dateTime,
                         number.constData(), status, true);
            });
            if (result != AT_OK)
                return result;
        }
        newReference = boxReference;
        return AT_OK;
    }
    if (target != SMS_STORAGE_SIM || isSimReference(reference))
        return AT_ERROR;
    if (!SmsPdu::isValidNumber(QString::fromLatin1(number)))
        return AT_REFUSED;
    SmsPdu::SubmitOptions options;
    options.number = QString::fromLatin1(number);
    options.validity = m_validity;
    options.statusReport = m_deliveryReport;
    options.reference = (m_concatReference++) & 0xFF;
    const QVector<QByteArray> pdus =
        SmsPdu::encodeSubmit(QString::fromStdWString(record.content), options);
    if (pdus.isEmpty())
        return AT_REFUSED;
    QList<int> written;
    for (const QByteArray &pdu : pdus) {
        int index = 0;
        // The SIM state records whether the message was sent: 3 is stored and sent, 2 stored and
        // not yet sent.
        const int result = writeSimPdu(SmsPdu::toHex(pdu), status ? 3 : 2, &index);
        if (result != AT_OK) {
            // A message must not stay on the SIM in pieces, so the parts written so far are
            // deleted.
            deleteSimIndexes(written);
            return result;
        }
        written.append(index);
    }
    rememberWritten(written);
    if (!copy) {
        int boxReference = reference;
        // A move needs the box entry to go. Without a callback, or if it fails, the SIM copy is
        // deleted again, so the message stays in the box alone.
        if (!callback
            || callback(nullptr, true, boxReference, record.content.c_str(), record.dateTime,
                        number.constData(), status, true) != 0) {
            deleteSimIndexes(written);
            return AT_ERROR;
        }
    }
    newReference = written.first() + SimReferenceBase;
    return AT_OK;
}
