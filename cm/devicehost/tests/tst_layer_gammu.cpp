// The AT layer's SMS against python3-gammu: what it writes to the simulated modem for each
// validity choice and delivery-report setting, and what it reads from hand-written received PDUs.
#include "CAtEngine.h"
#include "CAtSublayer.h"

#include "GsmAlphabet.h"
#include "ModemSimulator.h"
#include "SmsPduCodec.h"
#include "SmsSemiOctets.h"
#include "SkipTestProgram.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include <cstring>

namespace {

// Writes the PDUs to the script one per line and reads back one JSON object per line of output, in
// the same order. The list is empty when the interpreter does not start, so callers compare its
// size with their input before they index into it.
QList<QJsonObject> gammuDecode(const QList<QByteArray> &hexPdus)
{
    QProcess p;
    p.start(QStringLiteral(GAMMU_PYTHON), {QStringLiteral(GAMMU_DECODE_SCRIPT)});
    if (!p.waitForStarted())
        return {};
    for (const QByteArray &hex : hexPdus)
        p.write(hex + '\n');
    // A script that reads to the end of its input finishes only once this side is closed; left
    // open, the wait below could run its full 30 seconds.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    QList<QJsonObject> out;
    // The split leaves an empty piece after the last newline, which is skipped. A line that is not
    // JSON still counts, as an empty object.
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    return out;
}

// "12H", "30D", "Max" ... in minutes; -1 for none.
int gammuValidityMinutes(const QString &v)
{
    if (v == QLatin1String("NA"))
        return -1;
    // The codec's own figure for the highest value, so both sides of the comparison in
    // submitsDecodedByGammu agree on it.
    if (v == QLatin1String("Max"))
        return SmsPdu::validityMinutes(255);
    // The last letter is the unit and the rest the count: "12H" gives 12 and then 12 * 60 = 720
    // minutes.
    const int n = v.left(v.size() - 1).toInt();
    // back() must not be called on an empty string, so a blank takes its place and falls through
    // to -2, which no real validity equals.
    switch (v.isEmpty() ? ' ' : v.back().toLatin1()) {
    case 'M': return n;
    case 'H': return n * 60;
    case 'D': return n * 1440;
    case 'W': return n * 7 * 1440;
    default: return -2;
    }
}

// The form in which a GSM-alphabet text is expected back from gammu: the codec's own folding,
// character by character. Going by UCS-4 keeps a surrogate pair together as one character.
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

// Simulator, engine and layer joined over a pseudo-terminal. A failed step only clears ok, so each
// test checks that first. The layer holds a pointer to the engine and is declared after it, so it
// is destroyed before it.
struct Modem
{
    Modem()
        : layer(&engine)
    {
        // The order matters: the scenario is loaded before the start, and the pseudo-terminal's
        // path is taken from the started simulator.
        ok = sim.loadScenario(QStringLiteral(MODEMSIM_DEFAULT_SCENARIO)) && sim.start()
            && engine.open(sim.ptyPath());
        layer.portOpened();
        ok = ok && layer.initialise() == 0 && engine.execute("AT+CPIN=\"1234\"").result == 0;
        // Unsolicited lines are dropped here; the receiving test builds its own +CMTI line from
        // the index the simulator returns.
        engine.setUnsolicitedHandler([](const QByteArray &) {});
    }
    ModemSimulator sim;
    CAtEngine engine;
    CAtSublayer layer;
    bool ok = false;
};

} // namespace

class TestLayerGammu : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void submitsDecodedByGammu_data();
    void submitsDecodedByGammu();
    void receivedFixturesReadAlike();
};

void TestLayerGammu::initTestCase()
{
    // Without the interpreter the whole program is skipped, but under CI it fails, so that these
    // checks cannot drop out unnoticed.
    if (QByteArray(GAMMU_PYTHON).isEmpty()) {
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL("python3-gammu is required in CI");
        skipTestProgram("python3-gammu not found: install the Debian packages gammu and python3-gammu to run these checks");
    }
}

void TestLayerGammu::submitsDecodedByGammu_data()
{
    // Four bytes, given with an explicit length because the zero bytes would otherwise end the
    // literal. The rows put 255 in the second byte for the maximum, days in the third and hours in
    // the fourth.
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<bool>("report");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("parts");
    // The expected TP-VP byte. 143 is (143 + 1) * 5 = 720 minutes, 167 is 12 hours plus 24 half
    // hours, 196 is 196 - 166 = 30 days, and 255 is 255 - 192 = 63 weeks.
    QTest::addColumn<int>("validity");
    // The four choices of the SMS settings page and their TP-VP (3GPP TS 23.040).
    QTest::newRow("12 hours, plain") << QByteArray("\x01\x00\x00\x0c", 4) << false
                                     << QStringLiteral("See you at 8 @ the station") << 1 << 143;
    QTest::newRow("24 hours, folded, report") << QByteArray("\x01\x00\x00\x18", 4) << true
                                              << QString::fromUtf8("Ol\u00e1, voc\u00ea est\u00e1 a\u00ed?\u00a0ok") << 1 << 167;
    // Cyrillic is outside the GSM alphabet, and the emoji takes two UTF-16 units, so this row also
    // shows that a surrogate pair survives sending.
    QTest::newRow("30 days, ucs2") << QByteArray("\x01\x00\x1e\x00", 4) << false
                                   << QString::fromUtf8("\u041f\u0440\u0438\u0432\u0435\u0442 \U0001F600") << 1 << 196;
    // Each brace takes two septets, so the text needs 159 + 4 = 163, more than the 160 of a single
    // message.
    QTest::newRow("maximum, two parts, report") << QByteArray("\x01\xff\x00\x00", 4) << true
                                                << QString(159, QLatin1Char('y')) + QStringLiteral("{}") << 2 << 255;
}

void TestLayerGammu::submitsDecodedByGammu()
{
    QFETCH(QByteArray, profile);
    QFETCH(bool, report);
    QFETCH(QString, text);
    QFETCH(int, parts);
    QFETCH(int, validity);
    Modem m;
    QVERIFY(m.ok);
    QCOMPARE(m.layer.SMSSetProfile(reinterpret_cast<const unsigned char *>(profile.constData())), 0);
    QCOMPARE(m.layer.SMSSetDeliveryReport(report), 0);
    TSmsSendItem item;
    std::strcpy(item.szNumber, "+491701234567");
    item.content = text.toStdWString();
    QCOMPARE(m.layer.SMSSendSMS(item, nullptr, nullptr), 0);
    const QList<QByteArray> sent = m.sim.submittedPdus();
    QCOMPARE(sent.size(), parts);
    const QList<QJsonObject> decoded = gammuDecode(sent);
    QCOMPARE(decoded.size(), parts);
    QString joined;
    for (int i = 0; i < parts; ++i) {
        const QJsonObject g = decoded.at(i);
        // Checked before the other fields, so that a PDU gammu cannot read fails with its reason
        // and not with an empty type.
        QVERIFY2(!g.contains("error"), qPrintable(g.value("error").toString()));
        QCOMPARE(g.value("type").toString(), QStringLiteral("Submit"));
        QCOMPARE(g.value("number").toString(), QStringLiteral("+491701234567"));
        // gammu gives a count with a unit and the row a TP-VP byte, so both are turned into
        // minutes: "12H" and 143 both become 720.
        QCOMPARE(gammuValidityMinutes(g.value("validity").toString()), SmsPdu::validityMinutes(validity));
        if (parts > 1)
            QCOMPARE(g.value("part").toInt(), i + 1);
        // gammu does not show TP-SRR: the codec's reading of the same PDU does.
        QCOMPARE(SmsPdu::decodeHex(sent.at(i)).statusReportRequested, report);
        joined += g.value("text").toString();
    }
    // Only a text that fits the GSM alphabet is folded on its way out; a UCS-2 text must come back
    // unchanged.
    const bool gsm = GsmAlphabet::countSms(text).ucs2 == false;
    QCOMPARE(joined, gsm ? folded(text) : text);
}

// Each fixture is read twice, by gammu and by the layer after delivery to the simulator, and the
// two readings are compared.
void TestLayerGammu::receivedFixturesReadAlike()
{
    QFile f(QStringLiteral(SMS_FIXTURES_DIR "/received.txt"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QList<QByteArray> names, pdus;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        // A fixture line is a name, one space and the PDU in hex; value() gives an empty array if
        // a field is absent.
        const QList<QByteArray> fields = line.trimmed().split(' ');
        names << fields.value(0);
        pdus << fields.value(1);
    }
    // An empty fixture file would otherwise pass without a single comparison.
    QVERIFY(!pdus.isEmpty());
    const QList<QJsonObject> decoded = gammuDecode(pdus);
    QCOMPARE(decoded.size(), pdus.size());
    Modem m;
    QVERIFY(m.ok);
    for (int i = 0; i < pdus.size(); ++i) {
        const char *name = names.at(i).constData();
        int index = 0;
        QString error;
        QVERIFY2(m.sim.deliverPdu(pdus.at(i), &index, &error), qPrintable(error));
        TSmsListItem item;
        int arrival = -1;
        QCOMPARE(m.layer.SMSReadNewSMS(QByteArray("+CMTI: \"SM\"," + QByteArray::number(index)).constData(),
                                       item, arrival), 0);
        const QJsonObject g = decoded.at(i);
        const bool isReport = g.value("type").toString() == QLatin1String("Status_Report");
        // An arrival code of 2 marks a status report; it must appear for gammu's reports and for
        // nothing else.
        QVERIFY2((arrival == 2) == isReport, name);
        QCOMPARE(QString::fromLatin1(item.szNumber), g.value("number").toString());
        // gammu shows the time stamp in the message's own zone; the layer in local time.
        const QDateTime own = SmsPdu::decodeHex(pdus.at(i)).timestamp;
        // The first 19 characters are date and time without the zone, as in "2026-03-02T10:45:30".
        QCOMPARE(own.toString(Qt::ISODate).left(19), g.value("time").toString());
        const QDateTime local = own.toLocalTime();
        QCOMPARE(int(item.dateTime.year), local.date().year());
        QCOMPARE(int(item.dateTime.day), local.date().day());
        QCOMPARE(int(item.dateTime.hour), local.time().hour());
        QCOMPARE(int(item.dateTime.minute), local.time().minute());
        if (isReport) {
            const int status = g.value("status").toInt();
            // TP-Status 0 to 2 all mean the message went through, and the layer gives 0 for them;
            // a higher value is passed on as it is.
            QCOMPARE(item.nReportStatus, status <= 2 ? 0 : status);
        } else if (g.value("part").toInt() <= 0) {
            // Only texts that are complete in one PDU are compared, as the layer may join a part
            // with others.
            QCOMPARE(QString::fromStdWString(item.content), g.value("text").toString());
        }
        int operation = 0;
        // Removed before the next round, so that fixtures neither fill the store nor join with one
        // another.
        QCOMPARE(m.layer.SMSDelete(item.nIndex, operation), 0);
    }
}

QTEST_GUILESS_MAIN(TestLayerGammu)
#include "tst_layer_gammu.moc"
