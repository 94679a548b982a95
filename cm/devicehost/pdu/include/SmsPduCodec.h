#ifndef SMSPDUCODEC_H
#define SMSPDUCODEC_H

#include "SmsMessage.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVector>

// SMS PDUs as a modem exchanges them in PDU mode (+CMGF=0): every PDU starts with the
// service-centre address field, "00" for the modem's default centre.
//
// The text is split by the same rules as the SMS page's count (GsmAlphabet::countSms): folded
// accents and a no-break space sent as a blank; GSM 7-bit when every character fits the default or
// extension table, else UCS2; 160 septets or 70 UTF-16 units alone, 153 or 67 per part with an
// 8-bit concatenation header. An extension character and a surrogate pair are never split.
//
// The decoder never reads past the end of a PDU and does not log: callers log SmsMessage::error.
namespace SmsPdu {

// One part of a text, ready to be put in user data.
struct TextPart
{
    Coding coding = Coding::Gsm7;
    QByteArray units;  // unpacked septets (Gsm7) or UTF-16 big-endian bytes (Ucs2)
};

// Splits a text into its parts; always at least one (an empty text is one empty GSM part).
QVector<TextPart> splitText(const QString &text);

struct SubmitOptions
{
    QString number;               // destination: \+?[0-9*#]{1,20}
    int validity = -1;            // relative TP-VP 0..255, -1 for none
    bool statusReport = false;    // TP-SRR
    int reference = 0;            // concatenation reference 0..255, used when the text has parts
    int messageReference = 0;     // TP-MR
};

struct DeliverOptions
{
    QString originator;           // a number, or an alphanumeric sender (sent as TON 5)
    QString serviceCentre;        // empty: none
    QDateTime timestamp;          // TP-SCTS; its offset from UTC becomes the zone
    int reference = 0;            // concatenation reference 0..255
    bool statusReportIndication = false;
};

struct StatusReportOptions
{
    QString recipient;
    QString serviceCentre;
    int messageReference = 0;
    QDateTime timestamp;          // TP-SCTS of the submitted message
    QDateTime dischargeTime;      // TP-DT
    int status = 0;               // TP-ST
};

// One SMS-SUBMIT PDU per part; empty (and error set) for a bad number or options, or more than
// 255 parts.
QVector<QByteArray> encodeSubmit(const QString &text, const SubmitOptions &options,
                                 QString *error = nullptr);
// Same from parts made by splitText (for callers that count the parts first).
QVector<QByteArray> encodeSubmit(const QVector<TextPart> &parts, const SubmitOptions &options,
                                 QString *error = nullptr);
QVector<QByteArray> encodeDeliver(const QString &text, const DeliverOptions &options,
                                  QString *error = nullptr);
QByteArray encodeStatusReport(const StatusReportOptions &options, QString *error = nullptr);

SmsMessage decode(const QByteArray &pdu);
// From the hex text of +CMGR/+CMGL; bad hex gives a message with ok false.
SmsMessage decodeHex(const QByteArray &hex);

// The TPDU length that +CMGS and +CMGW take: the PDU without its service-centre field; -1 when
// that field points past the end.
int tpduLength(const QByteArray &pdu);

// Relative TP-VP for a period in minutes, rounded up to the next value the field can hold, 255 at
// most; validityMinutes is its inverse.
int relativeValidity(int minutes);
int validityMinutes(int relativeValidity);

} // namespace SmsPdu

#endif // SMSPDUCODEC_H
