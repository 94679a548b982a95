/*
 * Turns a text into segment figures and a number cell into single numbers. getPacketNumber passes
 * the text as code points through GetMessageInfo and keeps just the segment count. isTextSender
 * splits a cell with devideNumber and tests a lone result with isDialNumber. No call depends on an
 * earlier one.
 */
#include "smscounter.h"

#include <GsmAlphabet.h>

#include <QtCore/QRegularExpression>

namespace {
constexpr uint kNoBreakSpace = 0x00A0;
} // namespace

bool WCHAR2Default7Bit(wchar_t ch, char &septet)
{
    if (uint(ch) == kNoBreakSpace) {
        septet = char(GsmAlphabet::EscapeSeptet);
        return true;
    }
    const int s = GsmAlphabet::defaultSeptet(uint(ch));
    // A negative position means the table lacks the character; septet then keeps its old value.
    if (s < 0)
        return false;
    septet = char(s);
    return true;
}

void GetMessageInfo(const wchar_t *text, int length, int maxSegments, int &remaining, int &segments, int &used,
                    int &maximum)
{
    // The cast below reads wchar_t as uint, so a 16-bit wchar_t must stop the build.
    static_assert(sizeof(wchar_t) == sizeof(uint), "wchar_t holds a code point");
    const GsmAlphabet::SmsLength r =
        GsmAlphabet::countSms(reinterpret_cast<const uint *>(text), text ? length : 0, maxSegments);
    remaining = r.remaining;
    segments = r.segments;
    used = r.used;
    maximum = r.maximum;
}

int getPacketNumber(const QString &text)
{
    // A surrogate pair becomes one code point, so the length can be below text.size().
    const QVector<uint> ucs4 = text.toUcs4();
    int remaining = 0, segments = 0, used = 0, maximum = 0;
    GetMessageInfo(reinterpret_cast<const wchar_t *>(ucs4.constData()), ucs4.size(), 50, remaining, segments,
                   used, maximum);
    return segments;
}

QVector<QString> devideNumber(const QString &text)
{
    QVector<QString> numbers;
    if (!text.contains(QLatin1Char(';'))) {
        if (!text.isEmpty())
            numbers.append(text);
        return numbers;
    }
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char(';')) {
            // Empty runs are kept: "1;;2;" gives "1", "" and "2", while "1;2" gives just "1".
            numbers.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    return numbers;
}

bool isDialNumber(const QString &text)
{
    // "+" fits only in front: "+49" matches, "4+9" does not.
    static const QRegularExpression number(QStringLiteral("^[ptw+*#\\d][\\dptw*#]*$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return number.match(text).hasMatch();
}

bool isTextSender(const QString &cell)
{
    const QVector<QString> numbers = devideNumber(cell);
    return numbers.size() == 1 && !isDialNumber(numbers.first());
}
