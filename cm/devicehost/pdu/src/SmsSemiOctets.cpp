/*
 * Converts between values and the packed fields of an SMS PDU: hex text, phone numbers, time
 * stamps and septets. Numbers and time stamps both store two digits per octet with the first digit
 * in the low half. The decoders of variable-length fields check the length against the PDU before
 * they read and move the caller's position only on success, while decodeTimestamp relies on its
 * caller to supply seven octets. Alphanumeric addresses go through the same septet packing as
 * message text.
 */
#include "SmsSemiOctets.h"

#include "GsmAlphabet.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

namespace SmsPdu {

namespace {

constexpr int kTypeInternational = 0x91;
constexpr int kTypeUnknown = 0x81;
constexpr int kTypeAlphanumeric = 0xD0;
constexpr int kMaxDigits = 20;
// 11 septets are 77 bits, which fit the 10 octets that 20 digits would take.
constexpr int kMaxAlphaSeptets = 11;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Expects a character that isValidNumber accepts, without the plus sign; anything else would give
// a value outside a nibble.
int digitNibble(QChar c)
{
    switch (c.unicode()) {
    case '*': return 0xA;
    case '#': return 0xB;
    default: return c.unicode() - '0';
    }
}

// 0xF has no character and gives a null QChar, which unpackDigits takes as the end of the number.
QChar nibbleDigit(int n)
{
    static const char kDigits[] = "0123456789*#abc";
    return n < 15 ? QChar(kDigits[n]) : QChar();
}

// Digits as swapped semi-octets, F-filled.
QByteArray packDigits(const QString &digits)
{
    // Starting from 0xFF leaves the filler in place when the digit count is odd. "491" becomes
    // 0x94 0xF1.
    QByteArray out((digits.size() + 1) / 2, char(0xFF));
    for (int i = 0; i < digits.size(); ++i) {
        const int n = digitNibble(digits.at(i));
        const uchar b = uchar(out.at(i / 2));
        out[i / 2] = char((i % 2 == 0) ? ((b & 0xF0) | n) : ((b & 0x0F) | (n << 4)));
    }
    return out;
}

// The caller must supply (count + 1) / 2 bytes. A filler ends the number early, so count may
// include it.
QString unpackDigits(const QByteArray &bytes, int count)
{
    QString out;
    for (int i = 0; i < count; ++i) {
        const uchar b = uchar(bytes.at(i / 2));
        const int n = (i % 2 == 0) ? (b & 0x0F) : (b >> 4);
        const QChar c = nibbleDigit(n);
        if (c.isNull())
            break;  // filler
        out.append(c);
    }
    return out;
}

// The low nibble holds the tens: 0x52 is 25. A nibble above 9 gives -1, which decodeTimestamp
// turns into an invalid time.
int bcd(uchar b)
{
    const int tens = b & 0x0F;
    const int units = b >> 4;
    if (tens > 9 || units > 9)
        return -1;
    return tens * 10 + units;
}

char toBcd(int v)
{
    return char(((v % 10) << 4) | ((v / 10) % 10));
}

} // namespace

QByteArray toHex(const QByteArray &bytes)
{
    return bytes.toHex().toUpper();
}

// Writes *out only when the whole text is valid. Empty input succeeds with an empty result.
bool fromHex(const QByteArray &hex, QByteArray *out)
{
    if (hex.size() % 2 != 0)
        return false;
    QByteArray bytes(hex.size() / 2, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        const int hi = hexValue(hex.at(2 * i));
        const int lo = hexValue(hex.at(2 * i + 1));
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = char((hi << 4) | lo);
    }
    if (out)
        *out = bytes;
    return true;
}

bool isValidNumber(const QString &number)
{
    // Anchored so that the whole string must match; otherwise a number inside other text would
    // pass.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("\\+?[0-9*#]{1,20}")));
    return re.match(number).hasMatch();
}

bool encodeAddress(const QString &number, bool alphanumeric, QByteArray *out)
{
    if (isValidNumber(number)) {
        const bool international = number.startsWith(QLatin1Char('+'));
        const QString digits = international ? number.mid(1) : number;
        QByteArray field;
        // Counts digits, not octets, and leaves out both the plus sign, which the type octet
        // expresses, and the filler.
        field.append(char(digits.size()));
        field.append(char(international ? kTypeInternational : kTypeUnknown));
        field.append(packDigits(digits));
        *out = field;
        return true;
    }
    QByteArray septets;
    if (!alphanumeric || number.isEmpty() || !GsmAlphabet::toSmsSeptets(number, &septets)
        || septets.size() > kMaxAlphaSeptets)
        return false;
    // Five septets are 35 bits: packed into 5 octets, with a length of (35 + 3) / 4 = 9
    // semi-octets. decodeAddress gets the count back as 9 * 4 / 7 = 5.
    const QByteArray packed = packSeptets(septets);
    QByteArray field;
    // The length counts the semi-octets that carry septets.
    field.append(char((septets.size() * 7 + 3) / 4));
    field.append(char(kTypeAlphanumeric));
    field.append(packed);
    *out = field;
    return true;
}

bool encodeServiceCentre(const QString &number, QByteArray *out)
{
    if (number.isEmpty()) {
        *out = QByteArray(1, '\0');
        return true;
    }
    if (!isValidNumber(number))
        return false;
    const bool international = number.startsWith(QLatin1Char('+'));
    const QByteArray digits = packDigits(international ? number.mid(1) : number);
    QByteArray field;
    // Unlike in encodeAddress, the length here counts octets and includes the type octet: 12
    // digits give 1 + 6 = 7.
    field.append(char(1 + digits.size()));
    field.append(char(international ? kTypeInternational : kTypeUnknown));
    field.append(digits);
    *out = field;
    return true;
}

bool decodeAddress(const QByteArray &pdu, int *pos, QString *number, int *type)
{
    int p = *pos;
    if (p + 2 > pdu.size())
        return false;
    const int count = uchar(pdu.at(p));
    const int toa = uchar(pdu.at(p + 1));
    const int bytes = (count + 1) / 2;
    // Limits the digit count to 22 and makes sure that the value lies inside the PDU before
    // anything is read or stored.
    if (count > kMaxDigits + 2 || p + 2 + bytes > pdu.size())
        return false;
    const QByteArray value = pdu.mid(p + 2, bytes);
    const int ton = (toa >> 4) & 0x7;
    if (ton == 5) {
        *number = GsmAlphabet::fromSeptets(unpackSeptets(value, 0, count * 4 / 7));
    } else {
        *number = unpackDigits(value, count);
        if (ton == 1 && !number->isEmpty())
            number->prepend(QLatin1Char('+'));
    }
    *type = toa;
    *pos = p + 2 + bytes;
    return true;
}

bool decodeServiceCentre(const QByteArray &pdu, int *pos, QString *number)
{
    const int p = *pos;
    if (p >= pdu.size())
        return false;
    const int length = uchar(pdu.at(p));
    if (p + 1 + length > pdu.size())
        return false;
    number->clear();
    // A length of 1 holds just the type octet, so the number stays empty, as it does for length 0.
    if (length > 1) {
        const int toa = uchar(pdu.at(p + 1));
        *number = unpackDigits(pdu.mid(p + 2, length - 1), (length - 1) * 2);
        if (((toa >> 4) & 0x7) == 1 && !number->isEmpty())
            number->prepend(QLatin1Char('+'));
    }
    *pos = p + 1 + length;
    return true;
}

QByteArray encodeTimestamp(const QDateTime &time)
{
    const int offset = time.offsetFromUtc();
    // The fields are the time as seen in its own zone.
    const QDateTime local = time.toOffsetFromUtc(offset);
    const QDate d = local.date();
    const QTime t = local.time();
    QByteArray out;
    out.append(toBcd(d.year() % 100));
    out.append(toBcd(d.month()));
    out.append(toBcd(d.day()));
    out.append(toBcd(t.hour()));
    out.append(toBcd(t.minute()));
    out.append(toBcd(t.second()));
    // The zone is a count of quarter hours with the sign in bit 3 of the octet. Three and a half
    // hours behind UTC is 14 quarters, 0x41, and with the sign 0x49.
    const int quarters = qAbs(offset) / 900;
    char zone = toBcd(quarters);
    if (offset < 0)
        zone = char(zone | 0x08);
    out.append(zone);
    return out;
}

QDateTime decodeTimestamp(const char *bytes)
{
    int v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = bcd(uchar(bytes[i]));
        if (v[i] < 0)
            return QDateTime();
    }
    const uchar z = uchar(bytes[6]);
    // Bit 3 is the sign, so only three bits remain for the tens; bcd() would read the sign as part
    // of the digit.
    const int tens = z & 0x07;
    const int units = z >> 4;
    if (units > 9)
        return QDateTime();
    const int quarters = tens * 10 + units;
    if (quarters > 14 * 4)
        return QDateTime();
    const int offset = ((z & 0x08) ? -quarters : quarters) * 900;
    // The field has two year digits, so each year is placed in 2000 to 2099.
    const QDate date(2000 + v[0], v[1], v[2]);
    const QTime time(v[3], v[4], v[5]);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

QByteArray packSeptets(const QByteArray &septets, int startBit)
{
    const int totalBits = startBit + septets.size() * 7;
    QByteArray out((totalBits + 7) / 8, '\0');
    int bit = startBit;
    for (char s : septets) {
        const uint v = uchar(s) & 0x7F;
        const int byte = bit / 8;
        const int shift = bit % 8;
        // A septet starting at bit 0 or 1 of an octet fits inside it; from bit 2 on, its upper
        // bits spill into the next. Septets 0x41 0x42 pack to 0x41 0x21.
        out[byte] = char(uchar(out.at(byte)) | uchar(v << shift));
        if (shift > 1)
            out[byte + 1] = char(uchar(out.at(byte + 1)) | uchar(v >> (8 - shift)));
        bit += 7;
    }
    return out;
}

QByteArray unpackSeptets(const QByteArray &bytes, int startBit, int count)
{
    QByteArray out;
    out.reserve(count);
    int bit = startBit;
    for (int i = 0; i < count; ++i) {
        const int byte = bit / 8;
        const int shift = bit % 8;
        // Ends early with fewer septets than asked when the bytes run out, so a wrong count cannot
        // read past the end.
        if (byte >= bytes.size())
            break;
        uint v = uchar(bytes.at(byte)) >> shift;
        if (shift > 1 && byte + 1 < bytes.size())
            v |= uint(uchar(bytes.at(byte + 1))) << (8 - shift);
        out.append(char(v & 0x7F));
        bit += 7;
    }
    return out;
}

} // namespace SmsPdu
