#ifndef SMSMESSAGE_H
#define SMSMESSAGE_H

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace SmsPdu {

// TP-MTI as a message stored on the SIM carries it.
enum class MessageType { Deliver, Submit, StatusReport, Unknown };

// Alphabet of the user data, from TP-DCS.
enum class Coding { Gsm7, Data8, Ucs2 };

// Concatenation element of the user-data header (8-bit or 16-bit reference).
struct Concat
{
    int reference = 0;
    int total = 0;     // 0: not part of a concatenated message
    int sequence = 0;  // 1-based
    bool isPart() const { return total > 0; }
};

// TP-VPF values.
enum class ValidityFormat { None = 0, Enhanced = 1, Relative = 2, Absolute = 3 };

// One decoded SMS-DELIVER, SMS-SUBMIT or SMS-STATUS-REPORT.
struct SmsMessage
{
    // False when the PDU was short or its lengths pointed past its end; number and text are then
    // empty so the message can still be listed and deleted. error says why.
    bool ok = false;
    QString error;

    MessageType type = MessageType::Unknown;
    QString serviceCentre;
    // Originator (deliver), destination (submit) or recipient (status report); "+" leads an
    // international number.
    QString number;
    int numberType = 0x81;        // type-of-address octet
    int messageReference = 0;     // TP-MR (submit, status report)
    int protocolId = 0;           // TP-PID
    int dataCoding = 0;           // TP-DCS as received
    Coding coding = Coding::Gsm7;
    // Compressed user data cannot be shown: text stays empty and error tells so (ok stays true).
    bool compressed = false;
    QString text;                 // 8-bit data is shown as upper-case hex
    QByteArray data;              // 8-bit user data without its header
    QDateTime timestamp;          // TP-SCTS in its own zone (Qt::OffsetFromUTC); invalid when absent or bad
    QDateTime dischargeTime;      // TP-DT of a status report
    int status = 0;               // TP-ST of a status report
    bool statusReportRequested = false;  // TP-SRR (submit), TP-SRI (deliver), TP-SRQ (status report)
    bool moreMessages = false;    // TP-MMS inverted: true when the centre has more to send
    ValidityFormat validityFormat = ValidityFormat::None;
    int validity = -1;            // relative TP-VP, -1 when not relative
    Concat concat;
};

} // namespace SmsPdu

#endif // SMSMESSAGE_H
