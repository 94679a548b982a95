/*
 * Turns text, numbers and parameter lists into the bytes an AT line carries and back again. The
 * functions keep no state; the string and number decoders share the strict hex reader and fall
 * back to the raw bytes when it refuses them, so a caller gets a result for either form. PIN
 * checking stands apart and looks at length and digits alone.
 */
#include "AtText.h"

namespace AtText {

QByteArray toUcs2Hex(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 4);
    // Units, not characters: one outside the basic plane is a surrogate pair and gives eight
    // digits.
    for (QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out;
}

bool fromUcs2Hex(const QByteArray &hex, QString *text)
{
    if (hex.size() % 4 != 0)
        return false;
    QString out;
    out.reserve(hex.size() / 4);
    for (int i = 0; i < hex.size(); i += 4) {
        bool ok = false;
        const QByteArray unit = hex.mid(i, 4);
        for (char c : unit)
            if (!isxdigit(static_cast<unsigned char>(c)))
                return false;
        const ushort u = ushort(unit.toUInt(&ok, 16));
        if (!ok)
            return false;
        out.append(QChar(u));
    }
    *text = out;
    return true;
}

QString decodeString(const QByteArray &value)
{
    QString text;
    if (!value.isEmpty() && fromUcs2Hex(value, &text))
        return text;
    return QString::fromLatin1(value);
}

QString decodeNumber(const QByteArray &value)
{
    QString text;
    if (!value.isEmpty() && fromUcs2Hex(value, &text)) {
        // Plain digits can read as hex too: "12345678" gives U+1234 and U+5678, no dialling
        // characters, so the number stays as it came, while "00310032" becomes "12".
        bool dialling = true;
        for (QChar c : text)
            dialling = dialling && (c.isDigit() || QStringLiteral("+*#pwPW").contains(c));
        if (dialling)
            return text;
    }
    return QString::fromLatin1(value);
}

QString decodeNumber(const QByteArray &value, const QByteArray &type)
{
    QString number = decodeNumber(value);
    bool ok = false;
    // 145 is 0x91, and 0x91 & 0x70 is 0x10; 129 (0x81) gives 0 and no plus.
    const int toa = type.trimmed().toInt(&ok);
    // Type of number in bits 7-5 of the octet: 001 is international.
    const bool international = ok && toa >= 128 && toa <= 255 && (toa & 0x70) == 0x10;
    if (international && !number.isEmpty() && !number.startsWith(QLatin1Char('+')))
        number.prepend(QLatin1Char('+'));
    return number;
}

QByteArray unquote(const QByteArray &value)
{
    const QByteArray v = value.trimmed();
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
        return v.mid(1, v.size() - 2);
    return v;
}

QList<QByteArray> splitFields(const QByteArray &value)
{
    QList<QByteArray> out;
    QByteArray field;
    bool quoted = false;
    for (char c : value) {
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c == ',' && !quoted) {
            out.append(field.trimmed());
            field.clear();
            continue;
        }
        field.append(c);
    }
    // The last field has no comma after it, so an empty value gives one empty field, not an empty
    // list.
    out.append(field.trimmed());
    return out;
}

bool isValidPin(const QByteArray &pin, bool puk)
{
    if (puk ? pin.size() != 8 : (pin.size() < 4 || pin.size() > 8))
        return false;
    for (char c : pin)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace AtText
