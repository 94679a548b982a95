#ifndef ATTEXT_H
#define ATTEXT_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

// Parameters and results as AT lines carry them.
namespace AtText {

// UCS2 hex: four upper-case hex digits per UTF-16 unit.
QByteArray toUcs2Hex(const QString &text);
// False for an odd length or a character that is no hex digit.
bool fromUcs2Hex(const QByteArray &hex, QString *text);
// A string result: UCS2 hex when it reads as such, else the text itself (Latin-1).
QString decodeString(const QByteArray &value);

// A number result: UCS2 hex when it decodes to a dialling string, else the text itself.
QString decodeNumber(const QByteArray &value);
// A number result with its type of address: an international type (145) gives the number its
// "+" (once); any other type leaves it as it came.
QString decodeNumber(const QByteArray &value, const QByteArray &type);

// Splits "a,\"b,c\",d" into its fields; quotes are removed from quoted fields.
QList<QByteArray> splitFields(const QByteArray &value);
QByteArray unquote(const QByteArray &value);

// 4 to 8 digits (the PUK: exactly 8 when puk is set).
bool isValidPin(const QByteArray &pin, bool puk = false);

} // namespace AtText

#endif // ATTEXT_H
