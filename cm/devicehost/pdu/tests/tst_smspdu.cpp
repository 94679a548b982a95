/*
 * Checks SMS PDU encoding and decoding in both directions: hand-written hex fixtures pin the exact
 * bytes, and round trips feed encoder output back to the decoder. The low-level steps (hex,
 * addresses, time stamps, septet packing) have their own tests, so a failing whole message can be
 * traced to the field that broke. Splitting is checked against part sizes and then by sending the
 * parts through encodeSubmit and decode. The last group cuts and corrupts messages and expects a
 * clean refusal. Table-driven tests take their rows from the slot of the same name ending in
 * _data.
 */
#include "GsmAlphabet.h"
#include "SmsPduCodec.h"
#include "SmsSemiOctets.h"

#include <QtTest/QtTest>

using namespace SmsPdu;

// Lets Coding be used as a QTest column type. The macro has to stand at global scope and before
// the first addColumn or QFETCH that names the type.
Q_DECLARE_METATYPE(SmsPdu::Coding)

namespace {

// Blanks are stripped first so that fixtures can group their fields, since fromHex itself refuses
// them. A typo ends the run at once: a silently empty result could make a test that expects a
// refusal pass for the wrong reason.
QByteArray hex(const char *text)
{
    QByteArray out;
    if (!fromHex(QByteArray(text).replace(' ', ""), &out))
        qFatal("bad hex in test: %s", text);
    return out;
}

QString repeat(const QString &s, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Text of all parts joined, read back through the decoder.
QString decodedText(const QVector<QByteArray> &pdus)
{
    // Parts are joined in vector order, not by their concatenation sequence, so a wrongly ordered
    // encoder result shows up as wrong text. A part that cannot be read adds nothing and leaves
    // the text short.
    QString text;
    for (const QByteArray &p : pdus)
        text += decode(p).text;
    return text;
}

} // namespace

class TestSmsPdu : public QObject
{
    Q_OBJECT

private slots:
    void hexIsStrict();
    void addresses_data();
    void addresses();
    void refusedNumbers();
    void timestamps_data();
    void timestamps();
    void badTimestamps();
    void septetPacking();
    void split_data();
    void split();
    void splitAgreesWithSharedCount();
    void submitFixture();
    void submitRoundTrip_data();
    void submitRoundTrip();
    void deliverAndStatusReportFixtures();
    void dataCodings_data();
    void dataCodings();
    void headerElements();
    void damagedPdusAreNeverReadPastTheirEnd();
    void validity_data();
    void validity();
};

void TestSmsPdu::hexIsStrict()
{
    QByteArray out;
    QVERIFY(fromHex("00aF", &out));
    // The length is given because the first byte is zero and would end a C string.
    QCOMPARE(out, QByteArray("\x00\xAF", 2));
    QVERIFY(!fromHex("0", &out));
    QVERIFY(!fromHex("0G", &out));
    QVERIFY(!fromHex("00 1", &out));
    QCOMPARE(toHex(QByteArray("\x0a\xbc", 2)), QByteArray("0ABC"));
}

// The length byte counts digits, not bytes: ten digits give 0A and five give 05. Digits are stored
// with their nibbles swapped, and an odd count is filled up with F, so 12345 becomes 21 43 F5.
// Star and hash are the digits A and B. For a name the length still counts half bytes: the 8
// septets of "Operator" are 56 bits, or 7 bytes, hence 0E.
void TestSmsPdu::addresses_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("international even") << "+1234567890" << hex("0A 91 2143658709");
    QTest::newRow("national odd") << "12345" << hex("05 81 2143F5");
    QTest::newRow("star and hash") << "*100#" << hex("05 81 1A00FB");
    QTest::newRow("alphanumeric") << "Operator" << hex("0E D0 4F78591EA6BFE5");
}

void TestSmsPdu::addresses()
{
    QFETCH(QString, number);
    QFETCH(QByteArray, field);
    QByteArray encoded;
    QVERIFY(encodeAddress(number, true, &encoded));
    QCOMPARE(toHex(encoded), toHex(field));

    // The extra byte stands for the next field. The position must stop right before it, which
    // shows that the decoder goes by the length byte and not by the end of the data.
    const QByteArray withTail = field + QByteArray("\x55", 1);
    int pos = 0;
    QString back;
    int type = 0;
    QVERIFY(decodeAddress(withTail, &pos, &back, &type));
    QCOMPARE(back, number);
    QCOMPARE(pos, field.size());
    QCOMPARE(type, int(uchar(field.at(1))));

    // One byte short of the digits the length promises.
    pos = 0;
    QVERIFY(!decodeAddress(field.left(field.size() - 1), &pos, &back, &type));
    // A failed read leaves the position where it was.
    QCOMPARE(pos, 0);
}

// The second argument of encodeAddress allows a name in place of a number. With false, letters,
// blanks, punctuation, a lone plus and an empty string are refused. The limit is 20 digits: the
// 21-digit entry fails, and the 20-digit number further down passes.
void TestSmsPdu::refusedNumbers()
{
    QByteArray out;
    for (const char *bad : {"", "+", "12a", "1 2", "+1-2", "123456789012345678901", "1\"2"})
        QVERIFY2(!encodeAddress(QString::fromLatin1(bad), false, &out), bad);
    // Too long for an alphanumeric sender either.
    QVERIFY(!encodeAddress(QStringLiteral("A very long sender"), true, &out));
    QVERIFY(encodeAddress(QStringLiteral("12345678901234567890"), false, &out));
    // No centre is written as a single zero length byte, so the field is present even when the
    // number is empty.
    QVERIFY(encodeServiceCentre(QString(), &out));
    QCOMPARE(out, QByteArray(1, '\0'));
    QVERIFY(encodeServiceCentre(QStringLiteral("+85290000000"), &out));
    // Unlike an address, the centre's length counts bytes: one type byte and six bytes for eleven
    // digits plus the filler give 07.
    QCOMPARE(toHex(out), QByteArray("07915892000000F0"));
    QVERIFY(!encodeServiceCentre(QStringLiteral("+8529abc"), &out));
}

// Each byte holds two swapped decimal digits, so 17 December 2026 starts 62 21 71. The last byte
// is the zone in quarter hours: one hour is 04, stored as 40, and 5:45 is 23, stored as 32. A
// negative zone sets bit 3 of that byte: six hours are 24 quarters, swapped to 42, and with the
// sign 4A.
void TestSmsPdu::timestamps_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plus one hour") << QDateTime(QDate(2026, 12, 17), QTime(13, 54, 7), Qt::OffsetFromUTC, 3600)
                                   << hex("62 21 71 31 45 70 40");
    QTest::newRow("minus six hours") << QDateTime(QDate(2009, 1, 31), QTime(23, 59, 59), Qt::OffsetFromUTC, -6 * 3600)
                                     << hex("90 10 13 32 95 95 4A");
    QTest::newRow("plus five forty-five") << QDateTime(QDate(2024, 2, 29), QTime(0, 0, 0), Qt::OffsetFromUTC, 20700)
                                          << hex("42 20 92 00 00 00 32");
    QTest::newRow("utc") << QDateTime(QDate(2030, 6, 1), QTime(12, 0, 1), Qt::OffsetFromUTC, 0)
                         << hex("03 60 10 21 00 10 00");
}

void TestSmsPdu::timestamps()
{
    QFETCH(QDateTime, time);
    QFETCH(QByteArray, field);
    QCOMPARE(toHex(encodeTimestamp(time)), toHex(field));
    const QDateTime back = decodeTimestamp(field.constData());
    QCOMPARE(back, time);
    // QDateTime compares instants, so the line above would also pass with the time given in
    // another zone. The offset needs its own check.
    QCOMPARE(back.offsetFromUtc(), time.offsetFromUtc());
}

// Digits must be checked nibble by nibble and the date against the calendar. In A1 the tens are 1
// and the units 10, which would add up to a plausible day 20, and 30 February has nothing but
// valid digits.
void TestSmsPdu::badTimestamps()
{
    QVERIFY(!decodeTimestamp(hex("62 31 71 31 45 70 40").constData()).isValid());  // month 13
    QVERIFY(!decodeTimestamp(hex("62 21 A1 31 45 70 40").constData()).isValid());  // digit 10
    QVERIFY(!decodeTimestamp(hex("62 21 71 31 45 70 F7").constData()).isValid());  // zone beyond 14 h
    QVERIFY(!decodeTimestamp(hex("62 20 03 00 00 00 00").constData()).isValid());  // 30 February
}

// Each septet is one byte in the unpacked form. Packing fills bytes from the low bit up: h (68)
// and the lowest bit of e (65) make E8. Ten septets are 70 bits and so take nine bytes.
void TestSmsPdu::septetPacking()
{
    QByteArray septets;
    QVERIFY(GsmAlphabet::toSmsSeptets(QStringLiteral("hellohello"), &septets));
    const QByteArray packed = packSeptets(septets);
    QCOMPARE(toHex(packed), QByteArray("E8329BFD4697D9EC37"));
    QCOMPARE(unpackSeptets(packed, 0, 10), septets);

    // After a six-byte header: seven septets of header space, the first text septet at bit 49.
    const QByteArray shifted = packSeptets(septets, 49);
    // The 49 bits ahead of the text stay zero: six whole bytes for the header and one fill bit.
    // Callers rely on this to write the header over them afterwards.
    QCOMPARE(shifted.left(6), QByteArray(6, '\0'));
    QCOMPARE(unpackSeptets(shifted, 49, 10), septets);
    // Asking for more septets than the bytes hold stops at the end.
    QVERIFY(unpackSeptets(packed.left(2), 0, 10).size() <= 3);
}

// A single message holds 160 septets or 70 UTF-16 units. Several parts each give up six bytes to
// the concatenation header: 48 bits round up to 7 septets, leaving 153, and 140 - 6 = 134 bytes
// leave 67 units.
void TestSmsPdu::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<SmsPdu::Coding>("coding");
    QTest::addColumn<QList<int>>("sizes");  // septets or UTF-16 units per part

    const QString euro = QString(QChar(0x20AC));
    const QString zhe = QString(QChar(0x0416));
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // Empty text still makes one part, so an empty message can be sent.
    QTest::newRow("empty") << QString() << Coding::Gsm7 << QList<int>{0};
    QTest::newRow("160 septets") << repeat("a", 160) << Coding::Gsm7 << QList<int>{160};
    QTest::newRow("161 septets") << repeat("a", 161) << Coding::Gsm7 << QList<int>{153, 8};
    QTest::newRow("80 euros") << repeat(euro, 80) << Coding::Gsm7 << QList<int>{160};
    // The euro takes two septets, an escape and a code, and must not be torn apart. After 152
    // septets only one is free, so the pair moves on: 152, then 2 + 10 = 12. With 151 in the next
    // row it just fits.
    QTest::newRow("euro across the boundary") << repeat("a", 152) + euro + repeat("b", 10) << Coding::Gsm7
                                              << QList<int>{152, 12};
    QTest::newRow("euro ends the first part") << repeat("a", 151) + euro + "bbbbbbbbb" << Coding::Gsm7
                                              << QList<int>{153, 9};
    QTest::newRow("folded accents stay GSM") << repeat(QString::fromUtf8("á"), 161) << Coding::Gsm7
                                             << QList<int>{153, 8};
    QTest::newRow("ten parts") << repeat("x", 1530) << Coding::Gsm7 << QList<int>{153, 153, 153, 153, 153, 153, 153, 153, 153, 153};
    QTest::newRow("70 units") << repeat(zhe, 70) << Coding::Ucs2 << QList<int>{70};
    QTest::newRow("71 units") << repeat(zhe, 71) << Coding::Ucs2 << QList<int>{67, 4};
    // The same rule for a surrogate pair: 66 units leave room for one, so both halves go to the
    // second part, 2 + 5 = 7.
    QTest::newRow("pair across the boundary") << repeat(zhe, 66) + emoji + repeat(zhe, 5) << Coding::Ucs2
                                              << QList<int>{66, 7};
}

void TestSmsPdu::split()
{
    QFETCH(QString, text);
    QFETCH(SmsPdu::Coding, coding);
    QFETCH(QList<int>, sizes);
    const QVector<TextPart> parts = splitText(text);
    QList<int> got;
    for (const TextPart &p : parts) {
        QCOMPARE(p.coding, coding);
        // The units hold one byte per septet but two bytes per UTF-16 unit.
        got.append(coding == Coding::Gsm7 ? p.units.size() : p.units.size() / 2);
    }
    QCOMPARE(got, sizes);

    // Every part goes out and reads back; folding aside, the text survives the split.
    SubmitOptions o;
    o.number = QStringLiteral("+4912345");
    o.reference = 77;
    const QVector<QByteArray> pdus = encodeSubmit(parts, o);
    QCOMPARE(pdus.size(), parts.size());
    QString expected;
    for (const uint c : text.toUcs4()) {
        const uint folded = GsmAlphabet::foldForSms(c);
        expected += QString::fromUcs4(&folded, 1);
    }
    // Folding belongs to the GSM alphabet only; text sent as UCS-2 keeps its accents.
    if (coding == Coding::Ucs2)
        expected = text;
    QCOMPARE(decodedText(pdus), expected);
    for (int i = 0; i < pdus.size(); ++i) {
        const SmsMessage m = decode(pdus.at(i));
        QVERIFY(m.ok);
        QCOMPARE(m.concat.isPart(), pdus.size() > 1);
        if (pdus.size() > 1) {
            // The reference is shared by the parts of one message and lets a receiver group them,
            // while the sequence counts from 1.
            QCOMPARE(m.concat.reference, 77);
            QCOMPARE(m.concat.total, pdus.size());
            QCOMPARE(m.concat.sequence, i + 1);
        }
        // The largest SUBMIT is 140 bytes of user data after 24 bytes of fields, counting a
        // 20-digit address and the seven-byte form of validity.
        QVERIFY(tpduLength(pdus.at(i)) <= 164);
    }
}

// The number of parts announced by countSms must match what splitText produces, above all where a
// two-unit character meets a boundary. The texts sit on either side of a limit: 134 Cyrillic
// letters are 67 + 67, and 135 need a third part; 35 emoji are 70 units and fit one message, and a
// letter in front makes 71 and two parts.
void TestSmsPdu::splitAgreesWithSharedCount()
{
    const QString euro = QString(QChar(0x20AC));
    const QStringList texts = {
        repeat("a", 153 * 3), repeat("a", 153 * 3 + 1), repeat("a", 152) + euro + repeat("b", 200),
        repeat(euro + "a", 120), repeat(QString(QChar(0x00A0)), 200), repeat(QString(QChar(0x0416)), 134),
        repeat(QString(QChar(0x0416)), 135),
        // Surrogate pairs: 35 emoji fit one part, 36 need two (66 + 6 units).
        repeat(QString::fromUcs4(U"\U0001F600"), 35), repeat(QString::fromUcs4(U"\U0001F600"), 36),
        "a" + repeat(QString::fromUcs4(U"\U0001F600"), 35),
        repeat(QString(QChar(0x4E2D)), 66) + QString::fromUcs4(U"\U0001F600") + "b",
        repeat(QString::fromUcs4(U"\U0001F600") + QString(QChar(0x0416)), 100),
    };
    for (const QString &t : texts)
        QCOMPARE(splitText(t).size(), GsmAlphabet::countSms(t).segments);
}

void TestSmsPdu::submitFixture()
{
    SubmitOptions o;
    o.number = QStringLiteral("+1234567890");
    QVector<QByteArray> pdus = encodeSubmit(QStringLiteral("hello"), o);
    QCOMPARE(pdus.size(), 1);
    // The bytes in order: no centre (00), type SUBMIT (01), message reference 00, the address,
    // protocol and coding 00 00, then 5 septets packed into 5 bytes.
    QCOMPARE(toHex(pdus.at(0)), QByteArray("0001000A912143658709000005E8329BFD06"));
    // The centre field is left out of this count: 18 bytes less its single zero.
    QCOMPARE(tpduLength(pdus.at(0)), 17);

    o.validity = 167;
    o.statusReport = true;
    pdus = encodeSubmit(QStringLiteral("hello"), o);
    // The first TPDU byte gains 10 for a relative validity and 20 for the status report, 01
    // becoming 31. The validity byte A7 (167) goes between the coding and the text length.
    QCOMPARE(toHex(pdus.at(0)), QByteArray("0031000A9121436587090000A705E8329BFD06"));

    // A no-break space goes out as a blank, not as the escape septet.
    pdus = encodeSubmit(QString(QChar(0x00A0)), o);
    QCOMPARE(toHex(pdus.at(0)).right(4), QByteArray("0120"));

    QString error;
    o.number = QStringLiteral("+12\",3");
    // Refusal is an empty list plus an error text, so a caller has to test for the empty list
    // before sending.
    QVERIFY(encodeSubmit(QStringLiteral("x"), o, &error).isEmpty());
    QVERIFY(!error.isEmpty());
    o.number = QStringLiteral("123");
    // The header counts parts in one byte, so 255 is the limit. One character more than 153 * 255
    // would need a 256th part, and the whole text is refused, not cut.
    QVERIFY(encodeSubmit(repeat("x", 153 * 255 + 1), o, &error).isEmpty());
    QCOMPARE(encodeSubmit(repeat("x", 153 * 255), o).size(), 255);
}

void TestSmsPdu::submitRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("validity");
    QTest::addColumn<bool>("report");
    // Brackets, braces, tilde, bar, caret and backslash take an escape and a second septet each,
    // and @ is septet 0, which must not be mistaken for the end of the text. A validity of -1
    // means the field is absent.
    QTest::newRow("gsm, no validity") << QStringLiteral("Hi {there} [1] ~ | ^ \\ @$_") << -1 << false;
    QTest::newRow("ucs2, maximum validity, report") << QString::fromUtf8("Привет, мир") << 255 << true;
    QTest::newRow("emoji, 12 hours") << QString::fromUtf8("ok \xF0\x9F\x98\x80") << 143 << false;
    QTest::newRow("lines, a week") << QStringLiteral("a\nb\rc") << 173 << true;
}

void TestSmsPdu::submitRoundTrip()
{
    QFETCH(QString, text);
    QFETCH(int, validity);
    QFETCH(bool, report);
    SubmitOptions o;
    // A national number: the leading zero has to survive, and the odd digit count exercises the
    // filler.
    o.number = QStringLiteral("0170123456789");
    o.validity = validity;
    o.statusReport = report;
    o.messageReference = 9;
    const QVector<QByteArray> pdus = encodeSubmit(text, o);
    QCOMPARE(pdus.size(), 1);
    const SmsMessage m = decode(pdus.at(0));
    QVERIFY(m.ok);
    QCOMPARE(m.type, MessageType::Submit);
    QCOMPARE(m.number, o.number);
    QCOMPARE(m.text, text);
    QCOMPARE(m.messageReference, 9);
    QCOMPARE(m.statusReportRequested, report);
    QCOMPARE(m.validityFormat, validity < 0 ? ValidityFormat::None : ValidityFormat::Relative);
    // Without a validity field the decoder reports -1, the same value the options use for none.
    QCOMPARE(m.validity, validity);
}

void TestSmsPdu::deliverAndStatusReportFixtures()
{
    // Written by hand: centre +85290000000, sender +15896745231, 17 Dec 2026 13:54:07 at UTC+1.
    SmsMessage m = decodeHex("07915892000000F0040B915198765432F100006221713145704005E8329BFD06");
    QVERIFY(m.ok);
    QCOMPARE(m.type, MessageType::Deliver);
    QCOMPARE(m.serviceCentre, QStringLiteral("+85290000000"));
    QCOMPARE(m.number, QStringLiteral("+15896745231"));
    QCOMPARE(m.text, QStringLiteral("hello"));
    // The field says 13:54:07 at UTC+1, which is the same instant as 12:54:07 UTC.
    QCOMPARE(m.timestamp, QDateTime(QDate(2026, 12, 17), QTime(12, 54, 7), Qt::UTC));
    // The bit on the wire has the opposite sense: it is set (04 in the first byte) when no more
    // messages wait.
    QVERIFY(!m.moreMessages);
    QVERIFY(!m.concat.isPart());

    DeliverOptions d;
    d.originator = QStringLiteral("Operator");
    d.serviceCentre = QStringLiteral("+85290000000");
    d.timestamp = QDateTime(QDate(2026, 12, 17), QTime(13, 54, 7), Qt::OffsetFromUTC, 3600);
    // 200 characters exceed 160 and split into 153 and 47, so the second part also shows that
    // sender and time are repeated in each part.
    const QVector<QByteArray> parts = encodeDeliver(repeat(QStringLiteral("0123456789"), 20), d);
    QCOMPARE(parts.size(), 2);
    m = decode(parts.at(1));
    QCOMPARE(m.number, QStringLiteral("Operator"));
    QCOMPARE(m.numberType, 0xD0);
    QCOMPARE(m.concat.sequence, 2);
    QCOMPARE(decodedText(parts), repeat(QStringLiteral("0123456789"), 20));
    QCOMPARE(m.timestamp, d.timestamp);

    StatusReportOptions s;
    s.recipient = QStringLiteral("+15896745231");
    s.messageReference = 42;
    s.status = 0x46;
    s.timestamp = d.timestamp;
    s.dischargeTime = d.timestamp.addSecs(50);
    const QByteArray report = encodeStatusReport(s);
    // After the recipient come two time stamps, first the centre's and then the discharge time,
    // here 50 seconds later (70 becomes 75), and the status byte last.
    QCOMPARE(toHex(report), QByteArray("00062A0B915198765432F1622171314570406221713145754046"));
    m = decode(report);
    QVERIFY(m.ok);
    QCOMPARE(m.type, MessageType::StatusReport);
    QCOMPARE(m.messageReference, 42);
    QCOMPARE(m.number, s.recipient);
    QCOMPARE(m.status, 0x46);
    QCOMPARE(m.dischargeTime, s.dischargeTime);
}

void TestSmsPdu::dataCodings_data()
{
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("compressed");
    const char *head = "00040481214300";  // deliver from 1234, PID 0
    const char *time = "62217131457040";
    // Only the coding byte and the user data vary. The user data starts with its own length, which
    // counts septets for GSM text and bytes for 8-bit and UCS-2 data: five septets in one row,
    // three bytes in another.
    auto row = [&](const char *name, const char *dcs, const char *ud, const QString &text, bool compressed) {
        QTest::newRow(name) << hex((QByteArray(head) + dcs + time + ud).constData()) << text << compressed;
    };
    row("gsm", "00", "05E8329BFD06", QStringLiteral("hello"), false);
    row("reserved alphabet reads as gsm", "0C", "05E8329BFD06", QStringLiteral("hello"), false);
    row("class 0 gsm", "F0", "05E8329BFD06", QStringLiteral("hello"), false);
    row("8-bit as hex", "04", "0300FF1A", QStringLiteral("00FF1A"), false);
    row("8-bit data class", "F4", "0241FE", QStringLiteral("41FE"), false);
    row("ucs2", "08", "04041F0020", QString::fromUtf8("П "), false);
    row("ucs2 message waiting", "E0", "020041", QStringLiteral("A"), false);
    // Three bytes hold one UTF-16 unit and half of another; the half is dropped and the message
    // still reads.
    row("ucs2 odd byte dropped", "08", "03004100", QStringLiteral("A"), false);
    row("compressed", "20", "05E8329BFD06", QString(), true);
    // An escape septet with no code after it reads as a no-break space.
    row("escape at the end", "00", "011B", QString(QChar(0x00A0)), false);
}

void TestSmsPdu::dataCodings()
{
    QFETCH(QByteArray, pdu);
    QFETCH(QString, text);
    QFETCH(bool, compressed);
    const SmsMessage m = decode(pdu);
    QVERIFY2(m.ok, qPrintable(m.error));
    QCOMPARE(m.number, QStringLiteral("1234"));
    QCOMPARE(m.text, text);
    QCOMPARE(m.compressed, compressed);
    // Compressed text is the case where a message is ok and still has an error: its fields were
    // read but its text was not. Code that shows messages must therefore not take an error text
    // alone as a failed decode.
    QCOMPARE(m.error.isEmpty(), !compressed);
}

void TestSmsPdu::headerElements()
{
    // A port element before a 16-bit concatenation element; part 2 of 3, reference 0x1234; gsm "hi".
    // A header of 13 bytes takes 15 septets; UDL 17.
    QByteArray ud = hex("0C 05 04 0B84 23F0 08 04 1234 03 02");
    QByteArray septets;
    GsmAlphabet::toSmsSeptets(QStringLiteral("hi"), &septets);
    QByteArray packed = packSeptets(septets, 15 * 7);
    // The first 13 bytes are still zero after packing, so the header can be laid over them. The
    // text starts at bit 105, one fill bit past the header's 104 bits, and is not touched.
    for (int i = 0; i < ud.size(); ++i)
        packed[i] = ud.at(i);
    QByteArray pdu = hex("00 44 0481214300 00 62217131457040") + char(17) + packed;
    SmsMessage m = decode(pdu);
    QVERIFY2(m.ok, qPrintable(m.error));
    QCOMPARE(m.text, QStringLiteral("hi"));
    // Getting here means the port element was stepped over by its own length, and the reference
    // was read as two bytes.
    QCOMPARE(m.concat.reference, 0x1234);
    QCOMPARE(m.concat.total, 3);
    QCOMPARE(m.concat.sequence, 2);

    // A sequence past the count is ignored; the text still reads.
    pdu = hex("00 44 0481214300 08 62217131457040 08 05 00 03 07 02 03 0041");
    // The header says part 3 of 2. Accepting it would break the rule that a sequence lies between
    // 1 and the total.
    m = decode(pdu);
    QVERIFY(m.ok);
    QVERIFY(!m.concat.isPart());
    QCOMPARE(m.text, QStringLiteral("A"));

    // An element whose length runs past the header.
    pdu = hex("00 44 0481214300 08 62217131457040 08 05 00 05 07 02 03 0041");
    // The element claims five bytes where the header has three left. Here the whole message is
    // refused, unlike the wrong sequence above, because the header itself can no longer be walked.
    m = decode(pdu);
    QVERIFY(!m.ok);
}

void TestSmsPdu::damagedPdusAreNeverReadPastTheirEnd()
{
    SubmitOptions o;
    o.number = QStringLiteral("+4915112345678");
    o.validity = 167;
    DeliverOptions d;
    d.originator = QStringLiteral("+4915112345678");
    d.serviceCentre = QStringLiteral("+491710760000");
    StatusReportOptions s;
    s.recipient = o.number;
    // 200 GSM letters, 80 Cyrillic ones and 170 in a DELIVER each need two parts, so the cuts
    // below also fall inside concatenation headers, packed septets and UTF-16 units.
    QVector<QByteArray> whole = encodeSubmit(repeat("a", 200), o);
    whole += encodeSubmit(repeat(QString(QChar(0x0416)), 80), o);
    whole += encodeDeliver(repeat("b", 170), d);
    whole += encodeStatusReport(s);

    for (const QByteArray &pdu : whole) {
        QVERIFY(decode(pdu).ok);
        // Every shorter piece is a damaged message: listed with no number and no text.
        for (int n = 0; n < pdu.size(); ++n) {
            const QByteArray cut(pdu.constData(), n);  // a deep copy, so ASan sees its end
            const SmsMessage m = decode(cut);
            QVERIFY2(!m.ok, qPrintable(QStringLiteral("%1 of %2 bytes").arg(n).arg(pdu.size())));
            QVERIFY(m.number.isEmpty());
            QVERIFY(m.text.isEmpty());
            QVERIFY(!m.error.isEmpty());
        }
    }

    // Lengths that point past the end, one field at a time.
    const char *damaged[] = {
        "FF00",                                            // centre length
        "00 04 FF81 2143",                                 // address length
        "00 04 0481214300 00 62217131457040 A0 E8329BFD06",  // 160 septets promised
        "00 44 0481214300 08 62217131457040 06 09 00030102030041",  // header longer than the data
        "00 44 0481214300 00 62217131457040 01 05",       // header septets past the text
        "00 03 00",                                        // reserved type
        "",
    };
    for (const char *h : damaged) {
        const SmsMessage m = decode(hex(h));
        QVERIFY2(!m.ok, h);
        QVERIFY(m.number.isEmpty() && m.text.isEmpty());
    }
    QVERIFY(!decodeHex("0004XX").ok);
    // The centre claims five bytes and two follow, so there is no TPDU to measure. The answer is
    // -1, which cannot be confused with a real length.
    QCOMPARE(tpduLength(hex("05 91 21")), -1);
}

// The byte has four ranges with growing steps: up to 143 in 5 minutes, (11 + 1) * 5 = 60; up to
// 167 in half hours past 12 hours, 144 being 12.5; up to 196 in days, value less 166; and from
// there in weeks, value less 192.
void TestSmsPdu::validity_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("vp");
    QTest::addColumn<int>("back");  // minutes the value stands for
    QTest::newRow("5 minutes") << 5 << 0 << 5;
    QTest::newRow("1 minute rounds up") << 1 << 0 << 5;
    QTest::newRow("1 hour") << 60 << 11 << 60;
    QTest::newRow("12 hours") << 720 << 143 << 720;
    QTest::newRow("12.5 hours") << 750 << 144 << 750;
    QTest::newRow("1 day") << 1440 << 167 << 1440;
    QTest::newRow("2 days") << 2880 << 168 << 2880;
    QTest::newRow("30 days") << 30 * 1440 << 196 << 30 * 1440;
    // Days end at 30, so 31 days move up to the next value there is, 5 weeks.
    QTest::newRow("31 days to 5 weeks") << 31 * 1440 << 197 << 35 * 1440;
    QTest::newRow("63 weeks") << 63 * 7 * 1440 << 255 << 63 * 7 * 1440;
    QTest::newRow("longer is the maximum") << 1000000 << 255 << 63 * 7 * 1440;
}

// Rounding goes up, so a message does not expire earlier than asked, except past 63 weeks, where
// the largest value is used. The second check turns the byte back into the minutes it really
// stands for.
void TestSmsPdu::validity()
{
    QFETCH(int, minutes);
    QFETCH(int, vp);
    QFETCH(int, back);
    QCOMPARE(relativeValidity(minutes), vp);
    QCOMPARE(validityMinutes(vp), back);
}

// The tests need no GUI. The moc output is included below because the class with Q_OBJECT is
// declared in a .cpp.
QTEST_GUILESS_MAIN(TestSmsPdu)
#include "tst_smspdu.moc"
