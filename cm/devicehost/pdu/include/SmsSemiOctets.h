#ifndef SMSSEMIOCTETS_H
#define SMSSEMIOCTETS_H

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

// The field encodings SMS PDUs share: hex text, semi-octet addresses and time stamps, packed
// septets.
namespace SmsPdu {

QByteArray toHex(const QByteArray &bytes);  // upper case
// Strict: an even number of hex digits and nothing else.
bool fromHex(const QByteArray &hex, QByteArray *out);

// \+?[0-9*#]{1,20}: what a semi-octet address field can carry.
bool isValidNumber(const QString &number);

// TP-DA / TP-OA: digit count, type of address, semi-octets. A number that is not valid is sent
// alphanumeric (TON 5) when alphanumeric is true and it fits 11 septets, else false.
bool encodeAddress(const QString &number, bool alphanumeric, QByteArray *out);
// The service-centre field: octet count, type of address, semi-octets; "00" when empty.
bool encodeServiceCentre(const QString &number, QByteArray *out);

// Reads an address at *pos; false when it points past the end (pos then unchanged).
bool decodeAddress(const QByteArray &pdu, int *pos, QString *number, int *type);
bool decodeServiceCentre(const QByteArray &pdu, int *pos, QString *number);

// Seven semi-octet bytes: year, month, day, hour, minute, second and zone in quarter hours.
QByteArray encodeTimestamp(const QDateTime &time);
// Invalid when a digit or the date is out of range.
QDateTime decodeTimestamp(const char *bytes);

// Septets packed from bit startBit on (the bits before it are zero).
QByteArray packSeptets(const QByteArray &septets, int startBit = 0);
// count septets from bit startBit; the caller checks that the bytes hold them.
QByteArray unpackSeptets(const QByteArray &bytes, int startBit, int count);

} // namespace SmsPdu

#endif // SMSSEMIOCTETS_H
