/*
 * Converts between Qt texts and the AT layer's fixed types: a number goes into and out of a
 * 24-byte field, a date into a text of fixed width and back by character position. The functions
 * share no state and can be called in any order.
 */
#include "smstext.h"

#include <cstring>

namespace SmsText {

bool copyNumber(const QByteArray &number, char (&field)[24])
{
    std::memset(field, 0, sizeof field);
    // One byte is kept for the terminating zero: 23 bytes fit, 24 are refused.
    if (number.size() >= int(sizeof field))
        return false;
    std::memcpy(field, number.constData(), size_t(number.size()));
    return true;
}

QString fromField(const char (&field)[24])
{
    // The length is capped at 24, so a field filled without a zero is not read past its end.
    return QString::fromLocal8Bit(field, int(strnlen(field, sizeof field)));
}

QString untilZero(const QString &text)
{
    const int zero = text.indexOf(QChar(0));
    return zero < 0 ? text : text.left(zero);
}

QString outboxDateText(const TSmsDateTime &dateTime)
{
    return QString::asprintf("%4d/%02d/%02d %02d:%02d:%02d", int(dateTime.year), int(dateTime.month),
                             int(dateTime.day), int(dateTime.hour), int(dateTime.minute),
                             int(dateTime.second));
}

namespace {

int partAt(const QString &text, int position, int length)
{
    bool ok = false;
    const int value = text.mid(position, length).trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

TSmsDateTime parseDateText(const QString &text)
{
    TSmsDateTime dateTime;
    dateTime.year = uint16_t(partAt(text, 0, 4));
    dateTime.month = uint8_t(partAt(text, 5, 2));
    dateTime.day = uint8_t(partAt(text, 8, 2));
    dateTime.hour = uint8_t(partAt(text, 11, 2));
    dateTime.minute = uint8_t(partAt(text, 14, 2));
    dateTime.second = uint8_t(partAt(text, 17, 2));
    return dateTime;
}

} // namespace SmsText
