// Our PDUs against an outside decoder: python3-gammu reads the SMS-SUBMIT PDUs we write, and both
// decoders read the checked-in SMS-DELIVER and SMS-STATUS-REPORT fixtures.
#include "GsmAlphabet.h"
#include "SmsPduCodec.h"
#include "SmsSemiOctets.h"
#include "SkipTestProgram.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

using namespace SmsPdu;

namespace {

QString repeat(const QString &s, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Runs the decoder script once for a batch of PDUs; one JSON object per PDU.
QList<QJsonObject> gammuDecode(const QVector<QByteArray> &pdus)
{
    // A decoder that does not start gives an empty list, so callers must compare the sizes before
    // they index the result.
    QProcess p;
    p.start(QStringLiteral(GAMMU_PYTHON), {QStringLiteral(GAMMU_DECODE_SCRIPT)});
    if (!p.waitForStarted())
        return {};
    for (const QByteArray &pdu : pdus)
        p.write(toHex(pdu) + '\n');
    // Closing the channel tells the script that its input has ended. The wait is bounded at 30
    // seconds, so a hanging decoder ends in a size mismatch, not in a stuck test.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    QList<QJsonObject> out;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        // The output ends in a newline, so the split leaves an empty last piece. A line that is
        // not JSON still counts, as an empty object, and fails later on its fields.
        if (!line.trimmed().isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    }
    if (out.size() != pdus.size())
        qWarning("decoder said: %s", p.readAllStandardError().constData());
    return out;
}

// The decoder's validity text ("5M", "12H", "30D", "5W", "Max", "NA") in minutes; -1 for none.
int gammuValidityMinutes(const QString &v)
{
    if (v == QLatin1String("NA"))
        return -1;
    // The largest relative validity, 63 weeks, is given as a word and not as a number.
    if (v == QLatin1String("Max"))
        return validityMinutes(255);
    const int n = v.left(v.size() - 1).toInt();
    // An empty string has no last character, so a blank stands in and leads to the default. The -2
    // there differs from the -1 for none, so an unknown text cannot pass as a message without
    // validity.
    switch (v.isEmpty() ? ' ' : v.back().toLatin1()) {
    case 'M': return n;
    case 'H': return n * 60;
    case 'D': return n * 1440;
    case 'W': return n * 7 * 1440;
    default: return -2;
    }
}

// What a text should look like after going out in the GSM alphabet. It works on code points, so
// surrogate pairs stay whole. The no-break space is turned into a blank here because the encoder
// sends it as one.
QString folded(const QString &text)
{
    QString out;
    for (uint c : text.toUcs4()) {
        c = GsmAlphabet::foldForSms(c);
        if (c == 0xA0)
            c = ' ';
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

} // namespace

class TestSmsPduGammu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void submitDecodedByGammu_data();
    void submitDecodedByGammu();
    void receivedFixturesAgree();
};

// Runs before the other slots. The interpreter's path is fixed at build time and empty if none was
// found. On a developer's machine that skips the program, but in CI it is a failure, so the
// comparison cannot drop out unnoticed; QFAIL returns, and the skip below is not reached.
void TestSmsPduGammu::initTestCase()
{
    if (QByteArray(GAMMU_PYTHON).isEmpty()) {
        if (!qEnvironmentVariableIsEmpty("CI"))
            QFAIL("python3-gammu is required in CI (scripts/install-deps installs it)");
        skipTestProgram("python3-gammu not found: install the Debian packages gammu and python3-gammu to run these checks");
    }
}

// The validity values are the upper ends of the four ranges (143, 167, 196 and 255) and -1 for
// none.
void TestSmsPduGammu::submitDecodedByGammu_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("validity");
    QTest::addColumn<bool>("report");
    QTest::addColumn<int>("parts");

    const QString euro = QString(QChar(0x20AC));
    QTest::newRow("plain gsm") << QStringLiteral("Hello, world! @home $5 _x_") << -1 << false << 1;
    // 152 septets and the two of the euro do not fit into 153, so the first part ends early. The
    // brackets, braces and tilde after it cost two septets each.
    QTest::newRow("extension at a part boundary") << repeat("a", 152) + euro + QStringLiteral(" [tail] {~}")
                                                  << 167 << true << 2;
    QTest::newRow("folded accents") << QString::fromUtf8("Olá, você está aí? Çà ñ") << 143 << false << 1;
    QTest::newRow("no-break space") << QString::fromUtf8("a\u00A0b\u00A0c") << 196 << true << 1;
    QTest::newRow("ucs2") << QString::fromUtf8("Привет, как дела?") << 255 << false << 1;
    QTest::newRow("emoji") << QString::fromUtf8("Hi \xF0\x9F\x98\x80 there") << -1 << true << 1;
    QTest::newRow("emoji pair at a part boundary") << repeat(QString(QChar(0x0416)), 66)
                                                          + QString::fromUtf8("\xF0\x9F\x98\x80") + "zzzzz"
                                                   << 167 << false << 2;
    QTest::newRow("two gsm parts") << repeat(QStringLiteral("0123456789"), 20) << 255 << true << 2;
    // Exactly 1530 septets, which fill ten parts of 153 with nothing over.
    QTest::newRow("ten gsm parts") << repeat(QStringLiteral("abcdefghi "), 153) << 143 << false << 10;
    QTest::newRow("two ucs2 parts") << repeat(QString::fromUtf8("Ж"), 100) << 196 << false << 2;
}

void TestSmsPduGammu::submitDecodedByGammu()
{
    QFETCH(QString, text);
    QFETCH(int, validity);
    QFETCH(bool, report);
    QFETCH(int, parts);

    SubmitOptions o;
    o.number = QStringLiteral("+491701234567");
    o.validity = validity;
    o.statusReport = report;
    // A value above 7F, which would come out negative if a decoder read the byte as signed.
    o.reference = 0xC3;
    const QVector<QByteArray> pdus = encodeSubmit(text, o);
    QCOMPARE(pdus.size(), parts);
    const QList<QJsonObject> decoded = gammuDecode(pdus);
    // Must come before the loop, which indexes both lists with the same counter.
    QCOMPARE(decoded.size(), pdus.size());

    QString joined;
    for (int i = 0; i < pdus.size(); ++i) {
        const QJsonObject g = decoded.at(i);
        QVERIFY2(!g.contains("error"), qPrintable(g.value("error").toString()));
        QCOMPARE(g.value("type").toString(), QStringLiteral("Submit"));
        QCOMPARE(g.value("number").toString(), o.number);
        // Compared in minutes, because the outside decoder gives a number and a unit while we keep
        // the raw byte: 143 and "12H" both come to 720.
        QCOMPARE(gammuValidityMinutes(g.value("validity").toString()),
                 validity < 0 ? -1 : validityMinutes(validity));
        if (parts > 1) {
            QCOMPARE(g.value("id8").toInt(), 0xC3);
            QCOMPARE(g.value("part").toInt(), i + 1);
            QCOMPARE(g.value("parts").toInt(), parts);
        } else {
            QCOMPARE(g.value("udhType").toString(), QStringLiteral("NoUDH"));
        }
        // Our reading of the same PDU agrees, TP-SRR included (the outside decoder does not show it).
        const SmsMessage m = decode(pdus.at(i));
        QCOMPARE(m.text, g.value("text").toString());
        QCOMPARE(m.statusReportRequested, report);
        QCOMPARE(m.validity, validity);
        joined += g.value("text").toString();
    }
    // The coding decides what may be expected: GSM text arrives folded, so á reads as a, while
    // UCS-2 text must come back unchanged. There is at least one part even for empty text, so
    // first() has something to return.
    const bool gsm = splitText(text).first().coding == Coding::Gsm7;
    QCOMPARE(joined, gsm ? folded(text) : text);
}

void TestSmsPduGammu::receivedFixturesAgree()
{
    QFile f(QStringLiteral(SMS_FIXTURES_DIR "/received.txt"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QStringList names;
    QVector<QByteArray> pdus;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        // A line holds a name and the PDU as hex with one blank between them, so neither may
        // contain a blank. The name is used in failure messages.
        const QList<QByteArray> fields = line.trimmed().split(' ');
        QCOMPARE(fields.size(), 2);
        QByteArray pdu;
        QVERIFY(fromHex(fields.at(1), &pdu));
        names.append(QString::fromLatin1(fields.at(0)));
        pdus.append(pdu);
    }
    // Keeps the test from passing on an emptied or shortened fixture file.
    QVERIFY(pdus.size() >= 8);
    const QList<QJsonObject> decoded = gammuDecode(pdus);
    QCOMPARE(decoded.size(), pdus.size());

    for (int i = 0; i < pdus.size(); ++i) {
        const QByteArray name = names.at(i).toLatin1();
        const QJsonObject g = decoded.at(i);
        const SmsMessage m = decode(pdus.at(i));
        QVERIFY2(m.ok, name.constData());
        const bool isReport = g.value("type").toString() == QLatin1String("Status_Report");
        QVERIFY2(isReport == (m.type == MessageType::StatusReport), name.constData());
        // Received messages are one of two kinds; anything else in the file is an error.
        QVERIFY2(isReport || m.type == MessageType::Deliver, name.constData());
        QCOMPARE(m.number, g.value("number").toString());
        QCOMPARE(m.serviceCentre, g.value("smsc").toString());
        // The outside decoder gives the time stamp as it reads in the message's own zone.
        QCOMPARE(m.timestamp.toString(Qt::ISODate).left(19), g.value("time").toString());
        if (isReport) {
            QCOMPARE(m.status, g.value("status").toInt());
            QCOMPARE(m.messageReference, g.value("reference").toInt());
            QCOMPARE(m.dischargeTime.toString(Qt::ISODate).left(19), g.value("dischargeTime").toString());
            // A status report has no text and no parts to compare.
            continue;
        }
        QCOMPARE(m.text, g.value("text").toString());
        // A negative id16 means the short reference applies. A key that is absent reads as 0 and
        // would be taken for a real 16-bit reference, so the script has to give a negative number
        // when there is none.
        const int reference = g.value("id16").toInt() >= 0 ? g.value("id16").toInt() : g.value("id8").toInt();
        if (g.value("part").toInt() > 0) {
            QVERIFY2(m.concat.isPart(), name.constData());
            QCOMPARE(m.concat.reference, reference);
            QCOMPARE(m.concat.sequence, g.value("part").toInt());
            QCOMPARE(m.concat.total, g.value("parts").toInt());
        } else {
            // Both decoders must also agree that a message stands alone, or a single message would
            // be held back waiting for parts.
            QVERIFY2(!m.concat.isPart(), name.constData());
        }
    }
}

QTEST_GUILESS_MAIN(TestSmsPduGammu)
#include "tst_smspdu_gammu.moc"
