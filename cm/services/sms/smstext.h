#ifndef SMSTEXT_H
#define SMSTEXT_H

#include "TInterfaceAtSublayer.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

// Texts between the SMS records and the AT layer's fixed fields.
namespace SmsText {

// Copies a number with its terminating zero into a 24-byte field. False, with the field left
// empty, when it does not fit: a cut number would reach somebody else.
bool copyNumber(const QByteArray &number, char (&field)[24]);
// A zero-terminated number field in the local 8-bit encoding.
QString fromField(const char (&field)[24]);
// The text up to its first zero character.
QString untilZero(const QString &text);
// "%4d/%02d/%02d %02d:%02d:%02d": a year below 1000 is padded with spaces.
QString outboxDateText(const TSmsDateTime &dateTime);
// Reads "yyyy/MM/dd hh:mm:ss" by character position; a missing or non-numeric part reads as 0,
// an out-of-range one is kept in the field's width.
TSmsDateTime parseDateText(const QString &text);

} // namespace SmsText

#endif // SMSTEXT_H
