/*
 * Turns texts into SMS PDUs and PDUs back into SmsMessage values. On the way out, splitText picks
 * the alphabet and cuts the text, and the encoders check their options, then write one PDU per
 * part around the block that userData builds. On the way in, decode walks the octets with a Reader
 * whose position the address decoders share, because each field's place depends on the lengths
 * before it. Every exit through failed leaves a message with ok false and no number or text. The
 * validity helpers at the end convert between minutes and the one-octet relative period.
 */
#include "SmsPduCodec.h"

#include "GsmAlphabet.h"
#include "SmsSemiOctets.h"

namespace SmsPdu {

namespace {

// These limits follow from 140 octets of user data: 1120 bits hold 160 septets or 70 UTF-16 units.
// The six-octet concatenation header takes the room of 7 septets or 3 units, which leaves 153 or
// 67.
constexpr int kSingleSeptets = 160;
constexpr int kPartSeptets = 153;
constexpr int kSingleUnits = 70;
constexpr int kPartUnits = 67;
constexpr int kMaxParts = 255;
constexpr int kMaxUserDataBytes = 140;

constexpr int kDcsGsm7 = 0x00;
constexpr int kDcsUcs2 = 0x08;

constexpr int kIeiConcat8 = 0x00;
constexpr int kIeiConcat16 = 0x08;

// The single-part limit is tested first because a text of 154 to 160 septets needs no header and
// must not be cut at 153.
QVector<TextPart> splitSeptets(const QByteArray &septets)
{
    QVector<TextPart> parts;
    if (septets.size() <= kSingleSeptets) {
        parts.append({Coding::Gsm7, septets});
        return parts;
    }
    int start = 0;
    while (start < septets.size()) {
        // If the 153rd septet of a part is an escape, the part ends at 152 and the escape opens
        // the next one. The test that end lies before the end of the text also keeps the loop
        // moving: stepping back from a final lone escape would leave start where it was.
        int end = qMin(start + kPartSeptets, int(septets.size()));
        // An escape must travel with the septet it escapes (an escape is never a character of its own).
        if (end < septets.size() && septets.at(end - 1) == GsmAlphabet::EscapeSeptet)
            --end;
        parts.append({Coding::Gsm7, septets.mid(start, end - start)});
        start = end;
    }
    return parts;
}

QVector<TextPart> splitUtf16(const QString &text)
{
    QVector<TextPart> parts;
    // Writes the high byte first whatever the host's byte order, as UCS2 user data requires.
    const auto bytesOf = [&text](int from, int count) {
        QByteArray b;
        b.reserve(count * 2);
        for (int i = from; i < from + count; ++i) {
            const ushort u = text.at(i).unicode();
            b.append(char(u >> 8));
            b.append(char(u & 0xFF));
        }
        return b;
    };
    if (text.size() <= kSingleUnits) {
        parts.append({Coding::Ucs2, bytesOf(0, text.size())});
        return parts;
    }
    int start = 0;
    while (start < text.size()) {
        // A high surrogate in the 67th place moves to the next part with its low half, so this
        // part carries 66 units and each part decodes on its own.
        int end = qMin(start + kPartUnits, int(text.size()));
        if (end < text.size() && text.at(end - 1).isHighSurrogate())
            --end;
        parts.append({Coding::Ucs2, bytesOf(start, end - start)});
        start = end;
    }
    return parts;
}

// Builds six octets: the leading 5 counts those after it, and the 3 counts reference, total and
// sequence. Total and sequence get one octet each, so callers must refuse more than 255 parts
// first.
QByteArray concatHeader(int reference, int total, int sequence)
{
    QByteArray h;
    h.append(char(5));
    h.append(char(kIeiConcat8));
    h.append(char(3));
    h.append(char(reference & 0xFF));
    h.append(char(total));
    h.append(char(sequence));
    return h;
}

// TP-DCS, TP-UDL and TP-UD of one part.
QByteArray userData(const TextPart &part, const QByteArray &header)
{
    QByteArray out;
    if (part.coding == Coding::Gsm7) {
        // The text must start on a septet boundary after the header. Six header octets are 48
        // bits, rounded up to 7 septets, so the text starts at bit 49 with one fill bit before it.
        // Without a header this gives 0.
        const int headerSeptets = (header.size() * 8 + 6) / 7;
        // Packing leaves the bits before the text zero, so the header octets can then be written
        // over that space without touching a septet.
        QByteArray ud = packSeptets(part.units, headerSeptets * 7);
        for (int i = 0; i < header.size(); ++i)
            ud[i] = header.at(i);
        out.append(char(kDcsGsm7));
        // For GSM text the length counts septets, header space included: a full part gives 7 + 153
        // = 160. The UCS2 branch counts octets instead, 6 + 134 = 140.
        out.append(char(headerSeptets + part.units.size()));
        out.append(ud);
    } else {
        out.append(char(kDcsUcs2));
        out.append(char(header.size() + part.units.size()));
        out.append(header);
        out.append(part.units);
    }
    return out;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The high four bits of dcs choose how the rest is read. For example 0x08 is group 0 with alphabet
// bits 2, so UCS2, while 0xF4 is group 0xF with bit 2 set, so 8-bit data. Only the general groups
// can set compressed.
Coding codingOf(int dcs, bool *compressed)
{
    *compressed = false;
    const int group = dcs >> 4;
    if (group <= 0x7) {  // general data coding and automatic deletion groups
        *compressed = (dcs & 0x20) != 0;
        switch ((dcs >> 2) & 0x3) {
        case 1: return Coding::Data8;
        case 2: return Coding::Ucs2;
        default: return Coding::Gsm7;  // 3 is reserved and read as the default alphabet
        }
    }
    if (group == 0xE)
        return Coding::Ucs2;
    if (group == 0xF)
        return (dcs & 0x04) ? Coding::Data8 : Coding::Gsm7;
    return Coding::Gsm7;  // reserved groups and message waiting groups 0xC and 0xD
}

// A trailing odd byte is dropped. Surrogate halves are appended as they come and form a pair again
// in the QString.
QString fromUtf16Be(const QByteArray &bytes)
{
    QString s;
    s.reserve(bytes.size() / 2);
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        s.append(QChar(ushort((uchar(bytes.at(i)) << 8) | uchar(bytes.at(i + 1)))));
    return s;
}

// Reads the concatenation elements of a user-data header; other elements are skipped. False
// when an element's length points past the header.
bool readHeader(const QByteArray &header, Concat *concat)
{
    int p = 0;
    // Each round needs two octets for identifier and length, then the value itself. Both are
    // checked before any value octet is read.
    while (p < header.size()) {
        if (p + 2 > header.size())
            return false;
        const int iei = uchar(header.at(p));
        const int len = uchar(header.at(p + 1));
        if (p + 2 + len > header.size())
            return false;
        const char *v = header.constData() + p + 2;
        // Starts with total 0, so an unknown element, or a concatenation element of the wrong
        // length, leaves *concat alone. If several valid ones occur, the last wins.
        Concat c;
        if (iei == kIeiConcat8 && len == 3) {
            c.reference = uchar(v[0]);
            c.total = uchar(v[1]);
            c.sequence = uchar(v[2]);
        } else if (iei == kIeiConcat16 && len == 4) {
            c.reference = (uchar(v[0]) << 8) | uchar(v[1]);
            c.total = uchar(v[2]);
            c.sequence = uchar(v[3]);
        }
        // An element with a zero count or a sequence past the count is ignored.
        if (c.total > 0 && c.sequence >= 1 && c.sequence <= c.total)
            *concat = c;
        p += 2 + len;
    }
    return true;
}

// A cursor over a PDU that it refers to but does not copy, so the array must outlive it. byte()
// and take() do no check of their own: call has() first with the number of octets needed.
class Reader
{
public:
    explicit Reader(const QByteArray &pdu) : m_pdu(pdu) {}
    bool has(int n) const { return m_pos + n <= m_pdu.size(); }
    int byte() { return uchar(m_pdu.at(m_pos++)); }
    const char *take(int n)
    {
        const char *p = m_pdu.constData() + m_pos;
        m_pos += n;
        return p;
    }
    QByteArray rest() const { return m_pdu.mid(m_pos); }
    // Handed out by reference so that decodeServiceCentre and decodeAddress can move the cursor
    // past their variable-length fields.
    int &pos() { return m_pos; }
    const QByteArray &pdu() const { return m_pdu; }

private:
    const QByteArray &m_pdu;
    int m_pos = 0;
};

// Works on a copy and clears number, content and concat, but keeps what was decoded earlier, such
// as type, service centre and time stamp.
SmsMessage failed(SmsMessage m, const QString &why)
{
    m.ok = false;
    m.error = why;
    m.number.clear();
    m.text.clear();
    m.data.clear();
    m.concat = Concat();
    return m;
}

// TP-UDL and TP-UD.
bool readUserData(Reader &r, bool hasHeader, SmsMessage *m, QString *why)
{
    if (!r.has(1)) {
        *why = QStringLiteral("no user data length");
        return false;
    }
    const int udl = r.byte();
    const QByteArray ud = r.rest();
    const bool septets = m->coding == Coding::Gsm7 && !m->compressed;
    // The length counts septets for plain GSM text and octets otherwise. 160 septets round up to
    // (1120 + 7) / 8 = 140 bytes. Octets after the user data are tolerated.
    const int bytes = septets ? (udl * 7 + 7) / 8 : udl;
    if (bytes > kMaxUserDataBytes || bytes > ud.size()) {
        *why = QStringLiteral("user data length %1 past the end").arg(udl);
        return false;
    }
    int headerBytes = 0;
    if (hasHeader) {
        // The first octet of the header counts those after it, hence the 1 + here. At least one
        // byte must exist before it can be read.
        if (bytes < 1 || 1 + uchar(ud.at(0)) > bytes) {
            *why = QStringLiteral("user data header past the end");
            return false;
        }
        headerBytes = 1 + uchar(ud.at(0));
        if (!readHeader(ud.mid(1, headerBytes - 1), &m->concat)) {
            *why = QStringLiteral("bad user data header");
            return false;
        }
    }
    // Stops after the header has been read, so a compressed part still reports its place in a
    // concatenated message.
    if (m->compressed) {
        m->error = QStringLiteral("compressed text is not supported");
        return true;
    }
    switch (m->coding) {
    case Coding::Gsm7: {
        const int headerSeptets = (headerBytes * 8 + 6) / 7;
        // Keeps the septet count below from going negative. With udl 6 the data is 6 bytes and a
        // six-octet header passes the byte check, yet it takes up 7 septets.
        if (headerSeptets > udl) {
            *why = QStringLiteral("user data header longer than the text");
            return false;
        }
        m->text = GsmAlphabet::fromSeptets(
            unpackSeptets(ud.left(bytes), headerSeptets * 7, udl - headerSeptets));
        break;
    }
    case Coding::Data8:
        m->data = ud.mid(headerBytes, bytes - headerBytes);
        m->text = QString::fromLatin1(toHex(m->data));
        break;
    case Coding::Ucs2:
        m->text = fromUtf16Be(ud.mid(headerBytes, bytes - headerBytes));
        break;
    }
    return true;
}

} // namespace

// Tries GSM first, since it holds more characters per part; one character that cannot be sent as
// septets moves the whole text to UCS2.
QVector<TextPart> splitText(const QString &text)
{
    QByteArray septets;
    if (GsmAlphabet::toSmsSeptets(text, &septets))
        return splitSeptets(septets);
    return splitUtf16(text);
}

QVector<QByteArray> encodeSubmit(const QString &text, const SubmitOptions &options, QString *error)
{
    return encodeSubmit(splitText(text), options, error);
}

QVector<QByteArray> encodeSubmit(const QVector<TextPart> &parts, const SubmitOptions &options,
                                 QString *error)
{
    QByteArray address;
    if (!encodeAddress(options.number, false, &address)) {
        setError(error, QStringLiteral("not a phone number"));
        return {};
    }
    // Any negative validity means none, so only its upper bound is checked. The other values go
    // into single octets and would be cut silently if they were larger.
    if (options.validity > 255 || options.reference < 0 || options.reference > 255
        || options.messageReference < 0 || options.messageReference > 255) {
        setError(error, QStringLiteral("option out of range"));
        return {};
    }
    if (parts.isEmpty() || parts.size() > kMaxParts) {
        setError(error, QStringLiteral("%1 parts").arg(parts.size()));
        return {};
    }
    const bool concatenated = parts.size() > 1;
    // The flags are or-ed onto the message type. A text in parts with a validity period gives 0x01
    // | 0x10 | 0x40 = 0x51; 0x40 announces the user-data header and must match whether one is
    // written.
    int first = 0x01;  // SMS-SUBMIT
    if (options.validity >= 0)
        first |= 0x10;  // relative validity
    if (options.statusReport)
        first |= 0x20;
    if (concatenated)
        first |= 0x40;

    QVector<QByteArray> pdus;
    pdus.reserve(parts.size());
    for (int i = 0; i < parts.size(); ++i) {
        QByteArray pdu;
        pdu.append(char(0));  // the modem's own service centre
        pdu.append(char(first));
        pdu.append(char(options.messageReference));
        pdu.append(address);
        pdu.append(char(0));  // TP-PID
        const QByteArray header =
            concatenated ? concatHeader(options.reference, parts.size(), i + 1) : QByteArray();
        // userData puts the data coding first and the length after it, but the validity period
        // belongs between the two. So octet 0 is appended on its own and the remainder after the
        // optional validity octet.
        const QByteArray ud = userData(parts.at(i), header);
        pdu.append(ud.at(0));  // TP-DCS
        if (options.validity >= 0)
            pdu.append(char(options.validity));
        pdu.append(ud.mid(1));
        pdus.append(pdu);
    }
    return pdus;
}

QVector<QByteArray> encodeDeliver(const QString &text, const DeliverOptions &options, QString *error)
{
    QByteArray centre;
    QByteArray address;
    if (!encodeServiceCentre(options.serviceCentre, &centre)
        || !encodeAddress(options.originator, true, &address)) {
        setError(error, QStringLiteral("bad address"));
        return {};
    }
    const QVector<TextPart> parts = splitText(text);
    if (parts.size() > kMaxParts || options.reference < 0 || options.reference > 255) {
        setError(error, QStringLiteral("option out of range"));
        return {};
    }
    // An invalid time stamp falls back to the current time, read once before the loop so that all
    // parts carry the same one.
    const QDateTime time =
        options.timestamp.isValid() ? options.timestamp : QDateTime::currentDateTime();
    const bool concatenated = parts.size() > 1;
    int first = 0x04;  // SMS-DELIVER, no more messages waiting
    if (options.statusReportIndication)
        first |= 0x20;
    if (concatenated)
        first |= 0x40;

    QVector<QByteArray> pdus;
    for (int i = 0; i < parts.size(); ++i) {
        QByteArray pdu = centre;
        pdu.append(char(first));
        pdu.append(address);
        pdu.append(char(0));
        const QByteArray header =
            concatenated ? concatHeader(options.reference, parts.size(), i + 1) : QByteArray();
        const QByteArray ud = userData(parts.at(i), header);
        pdu.append(ud.at(0));
        // The time stamp sits between data coding and user data length, so the block from userData
        // is split here as in encodeSubmit.
        pdu.append(encodeTimestamp(time));
        pdu.append(ud.mid(1));
        pdus.append(pdu);
    }
    return pdus;
}

QByteArray encodeStatusReport(const StatusReportOptions &options, QString *error)
{
    QByteArray centre;
    QByteArray address;
    if (!encodeServiceCentre(options.serviceCentre, &centre)
        || !encodeAddress(options.recipient, false, &address) || options.status < 0
        || options.status > 255 || options.messageReference < 0 || options.messageReference > 255) {
        setError(error, QStringLiteral("bad status report"));
        return {};
    }
    // One reading of the clock serves both fields, so they agree when neither time is given.
    const QDateTime now = QDateTime::currentDateTime();
    QByteArray pdu = centre;
    pdu.append(char(0x06));  // SMS-STATUS-REPORT, no more messages waiting
    pdu.append(char(options.messageReference));
    pdu.append(address);
    pdu.append(encodeTimestamp(options.timestamp.isValid() ? options.timestamp : now));
    pdu.append(encodeTimestamp(options.dischargeTime.isValid() ? options.dischargeTime : now));
    pdu.append(char(options.status));
    return pdu;
}

SmsMessage decode(const QByteArray &pdu)
{
    SmsMessage m;
    Reader r(pdu);
    if (!decodeServiceCentre(pdu, &r.pos(), &m.serviceCentre))
        return failed(m, QStringLiteral("service centre past the end"));
    if (!r.has(1))
        return failed(m, QStringLiteral("no first octet"));
    const int first = r.byte();
    const bool hasHeader = first & 0x40;
    // The bit is set when nothing more is waiting, hence the negation. In a submit it has another
    // meaning, so that case resets the flag.
    m.moreMessages = !(first & 0x04);
    m.statusReportRequested = first & 0x20;

    switch (first & 0x03) {
    case 0x00:
        m.type = MessageType::Deliver;
        break;
    case 0x01:
        m.type = MessageType::Submit;
        m.moreMessages = false;
        break;
    case 0x02:
        m.type = MessageType::StatusReport;
        break;
    default:
        return failed(m, QStringLiteral("reserved message type"));
    }

    // A deliver has no message reference; its address follows the first octet directly.
    if (m.type != MessageType::Deliver) {
        if (!r.has(1))
            return failed(m, QStringLiteral("no message reference"));
        m.messageReference = r.byte();
    }
    if (!decodeAddress(pdu, &r.pos(), &m.number, &m.numberType))
        return failed(m, QStringLiteral("address past the end"));

    if (m.type == MessageType::StatusReport) {
        // Two time stamps of 7 octets and one status octet. Anything after them is ignored.
        if (!r.has(15))
            return failed(m, QStringLiteral("status report too short"));
        m.timestamp = decodeTimestamp(r.take(7));
        m.dischargeTime = decodeTimestamp(r.take(7));
        m.status = r.byte();
        m.ok = true;
        return m;
    }

    if (!r.has(2))
        return failed(m, QStringLiteral("no protocol identifier or data coding"));
    m.protocolId = r.byte();
    m.dataCoding = r.byte();
    m.coding = codingOf(m.dataCoding, &m.compressed);

    if (m.type == MessageType::Deliver) {
        if (!r.has(7))
            return failed(m, QStringLiteral("time stamp past the end"));
        m.timestamp = decodeTimestamp(r.take(7));
    } else {
        m.validityFormat = ValidityFormat((first >> 3) & 0x3);
        // Enhanced and absolute periods both take 7 octets. They are stepped over to reach the
        // user data, and only their format is kept.
        const int vpBytes = m.validityFormat == ValidityFormat::None       ? 0
                            : m.validityFormat == ValidityFormat::Relative ? 1
                                                                           : 7;
        if (!r.has(vpBytes))
            return failed(m, QStringLiteral("validity period past the end"));
        if (m.validityFormat == ValidityFormat::Relative)
            m.validity = r.byte();
        else
            r.take(vpBytes);
    }

    QString why;
    if (!readUserData(r, hasHeader, &m, &why))
        return failed(m, why);
    m.ok = true;
    return m;
}

// Surrounding white space such as a line end is trimmed first because fromHex refuses it. Empty
// input passes as hex and then fails in decode for want of a service centre.
SmsMessage decodeHex(const QByteArray &hex)
{
    QByteArray pdu;
    if (!fromHex(hex.trimmed(), &pdu))
        return failed(SmsMessage(), QStringLiteral("not hex"));
    return decode(pdu);
}

int tpduLength(const QByteArray &pdu)
{
    if (pdu.isEmpty())
        return -1;
    // Takes off the length octet and the octets it counts. A 20-byte PDU starting with 00 gives
    // 19.
    const int rest = pdu.size() - 1 - uchar(pdu.at(0));
    return rest >= 0 ? rest : -1;
}

// Each range rounds up, so the period is not shorter than asked for, up to the cap at 255 (63
// weeks). 12 minutes give 16 / 5 - 1 = 2, or 15 minutes; 721 give 144, or 750; 1441 give 168, or
// two days. Zero and below give 0, which still means 5 minutes.
int relativeValidity(int minutes)
{
    if (minutes <= 0)
        return 0;
    if (minutes <= 12 * 60)
        return (minutes + 4) / 5 - 1;  // 5-minute steps
    if (minutes <= 24 * 60)
        return 143 + (minutes - 12 * 60 + 29) / 30;  // 30-minute steps
    const int day = 24 * 60;
    if (minutes <= 30 * day)
        return 166 + (minutes + day - 1) / day;
    const int week = 7 * day;
    return qMin(255, 192 + (minutes + week - 1) / week);
}

// The bounds must match those of relativeValidity. 167 gives 720 + 24 * 30 = 1440 minutes, and the
// -1 that marks a missing period gives 0.
int validityMinutes(int vp)
{
    if (vp <= 143)
        return (vp + 1) * 5;
    if (vp <= 167)
        return 12 * 60 + (vp - 143) * 30;
    if (vp <= 196)
        return (vp - 166) * 24 * 60;
    return (vp - 192) * 7 * 24 * 60;
}

} // namespace SmsPdu
