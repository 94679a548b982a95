// An outside AT client against the simulated modem: the gammu program identifies it, reads its SIM
// messages, sends a text, shows the network and monitors the modem; python3-gammu decodes the PDU
// the modem logged, listens for a new message and writes phone book entries.
#include "CDataValue.h"
#include "ModemSimProcess.h"
#include "SkipTestProgram.h"
#include "SmsPduCodec.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

// Each test function starts its own modem process, unlocks the SIM with the PIN, drives the modem
// through an outside program and compares what that program prints with the expected values. Two
// of them also compare the modem's own state, which it dumps to XML on a control command. The
// tests share one temporary directory holding the gammu configuration, the modem link and the
// control path, so initTestCase() has to write the configuration before any of them runs. Message
// indexes such as 7 hold because each run starts again from the scenario's six stored messages.
class TestModemSimGammu : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot by its name, once, before the test functions; a failure or skip here
    // keeps them from running.
    void initTestCase();
    void gammuDrivesTheModem();
    void networkMonitorAndNewMessage();
    void phonebookRoundTrip();

private:
    // Starts modemsim with the shipped scenario on a link gammu's configuration names.
    bool startModem(ModemSimProcess *sim);
    // Runs gammu with our configuration; returns its standard output, fails on a non-zero exit.
    QByteArray gammu(const QStringList &arguments, int *exitCode = nullptr);
    // The same path goes to the modem at start and to each later control command, so both ends
    // meet there.
    QString control() const { return m_dir.filePath(QStringLiteral("control")); }

    // Lives as long as the test object, so the configuration outlasts every test; the directory is
    // removed when the object is destroyed.
    QTemporaryDir m_dir;
};

void TestModemSimGammu::initTestCase()
{
    if (QByteArray(GAMMU_PROGRAM).isEmpty() || QByteArray(GAMMU_PYTHON).isEmpty()) {
        // In CI a missing client counts as a failure, so a run there cannot pass without these
        // checks. QFAIL returns from the function, so the skip below is reached only outside CI.
        if (!qEnvironmentVariableIsEmpty("CI"))
            QFAIL("gammu and python3-gammu are required in CI (scripts/install-deps installs them)");
        skipTestProgram("gammu or python3-gammu not found: install the Debian packages gammu and python3-gammu to run these checks");
    }
    QVERIFY(m_dir.isValid());
    QFile rc(m_dir.filePath(QStringLiteral("gammurc")));
    QVERIFY(rc.open(QIODevice::WriteOnly));
    // The device is the path startModem() passes as --link; change one and the other must follow.
    // The file is flushed and closed when rc goes out of scope, before gammu first reads it.
    rc.write("[gammu]\ndevice = " + QFile::encodeName(m_dir.filePath(QStringLiteral("modem"))) + "\nconnection = at\n");
}

// Returns the result instead of checking it, because QVERIFY expands to a plain return and only
// fits functions returning void. Callers wrap the call in QVERIFY.
bool TestModemSimGammu::startModem(ModemSimProcess *sim)
{
    return sim->start({QStringLiteral("--scenario"), QStringLiteral(MODEMSIM_DEFAULT_SCENARIO), QStringLiteral("--link"),
                       m_dir.filePath(QStringLiteral("modem")), QStringLiteral("--control"), control(),
                       QStringLiteral("--time-scale"), QStringLiteral("0.01")});
}

// A non-zero exit is only logged here and does not end the test. The caller has to look at
// exitCode, which lets the locked-SIM check expect a failure.
QByteArray TestModemSimGammu::gammu(const QStringList &arguments, int *exitCode)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QStringLiteral(GAMMU_PROGRAM), QStringList{QStringLiteral("-c"), m_dir.filePath(QStringLiteral("gammurc"))} + arguments);
    // After two minutes a hanging gammu is killed and waited for, so the QProcess is not destroyed
    // with its program still running.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    if (exitCode)
        *exitCode = p.exitCode();
    // Reading empties the buffer, so the output is kept once for both the warning and the return
    // value.
    const QByteArray out = p.readAllStandardOutput();
    if (p.exitCode() != 0)
        qWarning("gammu %s: exit %d\n%s\n%s", qPrintable(arguments.join(' ')), p.exitCode(), out.constData(),
                 p.readAllStandardError().constData());
    return out;
}

void TestModemSimGammu::gammuDrivesTheModem()
{
    ModemSimProcess sim;
    QVERIFY(startModem(&sim));

    int exit = 0;
    const QByteArray identity = gammu({QStringLiteral("identify")}, &exit);
    QCOMPARE(exit, 0);
    QVERIFY2(identity.contains("Simulated Devices"), identity.constData());
    QVERIFY(identity.contains("350000000000017"));

    // The scenario's SIM asks for its PIN first.
    gammu({QStringLiteral("getallsms")}, &exit);
    // Failure is the expected result here, so a passing run still logs a gammu warning at this
    // point.
    QVERIFY(exit != 0);
    gammu({QStringLiteral("entersecuritycode"), QStringLiteral("PIN"), QStringLiteral("1234")}, &exit);
    QCOMPARE(exit, 0);

    // The shipped SIM messages, the long one joined from its two parts.
    const QString messages = QString::fromUtf8(gammu({QStringLiteral("geteachsms")}, &exit));
    QCOMPARE(exit, 0);
    QVERIFY2(messages.contains(QLatin1String("Welcome to Simnet!")), qPrintable(messages));
    QVERIFY(messages.contains(QLatin1String("Are we still on for lunch?")));
    QVERIFY(messages.contains(QLatin1String("Yes, at noon.")));
    QVERIFY(messages.contains(QLatin1String("\"+15550100003\"")));
    QVERIFY(messages.contains(QString::fromUtf8("Grüße aus Zürich ☺ Bis bald!")));
    QVERIFY(messages.contains(QLatin1String("Unicode")));
    QVERIFY(messages.contains(QLatin1String("for 30 days at high speed, then unlimited at reduced speed. To check your "
                                            "balance, send *100# or open the usage page. Thank you for choosing")));

    // The brackets and the euro sign sit in the extension table of the GSM 7-bit alphabet and take
    // two septets each. The 26 characters therefore need 29 septets, well within the 160 of a
    // single message.
    const QString text = QString::fromUtf8("Hello from outside [ok] 5€");
    gammu({QStringLiteral("sendsms"), QStringLiteral("TEXT"), QStringLiteral("+15550100009"), QStringLiteral("-report"),
           QStringLiteral("-validity"), QStringLiteral("DAY"), QStringLiteral("-text"), text},
          &exit);
    QCOMPARE(exit, 0);

    const QString dump = m_dir.filePath(QStringLiteral("state.xml"));
    QCOMPARE(sim.control(control(), QStringLiteral("dump ") + dump), QStringLiteral("OK"));
    CDataValue state;
    QVERIFY(state.readFile(dump));
    const CDataValue &submitted = state.mapGet("Log").mapGet("SubmittedPdus");
    // The modem process is new and the text fits one part, so exactly one PDU is logged.
    QCOMPARE(submitted.arrayCount(), 1u);

    // The delivery report asked for came back as a status report stored after the six messages.
    const CDataValue &stored = state.mapGet("Sms").mapGet("Messages");
    QCOMPARE(stored.arrayCount(), 7u);
    // Array positions count from 0 and message indexes from 1, so position 6 holds index 7.
    QCOMPARE(stored.arrayGet(6).mapGet("Index").asInt(), 7);

    QProcess decoder;
    decoder.start(QStringLiteral(GAMMU_PYTHON), {QStringLiteral(GAMMU_DECODE_SCRIPT)});
    QVERIFY(decoder.waitForStarted());
    decoder.write(submitted.arrayGet(0).asQString().toLatin1() + '\n');
    decoder.write(stored.arrayGet(6).mapGet("Pdu").asQString().toLatin1() + '\n');
    // Ends the script's input after the two PDU lines; the answers are then read as one JSON line
    // per PDU, in the same order.
    decoder.closeWriteChannel();
    QVERIFY(decoder.waitForFinished(30000));
    const QList<QByteArray> lines = decoder.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QJsonObject decoded = QJsonDocument::fromJson(lines.at(0)).object();
    QCOMPARE(decoded.value("type").toString(), QStringLiteral("Submit"));
    QCOMPARE(decoded.value("number").toString(), QStringLiteral("+15550100009"));
    QCOMPARE(decoded.value("text").toString(), text);
    // DAY on the command line is 24 × 60 = 1440 minutes.
    QCOMPARE(decoded.value("validity").toString(), QStringLiteral("1440M"));
    // Our decoder reads the outside encoder's PDU the same way, delivery report request included.
    const SmsPdu::SmsMessage ours = SmsPdu::decodeHex(submitted.arrayGet(0).asQString().toLatin1());
    QCOMPARE(ours.text, text);
    QCOMPARE(ours.number, QStringLiteral("+15550100009"));
    QVERIFY(ours.statusReportRequested);
    QCOMPARE(SmsPdu::validityMinutes(ours.validity), 1440);

    const QJsonObject report = QJsonDocument::fromJson(lines.at(1)).object();
    QCOMPARE(report.value("type").toString(), QStringLiteral("Status_Report"));
    QCOMPARE(report.value("number").toString(), QStringLiteral("+15550100009"));
    // This is the first message sent through this modem process, hence reference 1. Status 0 means
    // the message was delivered.
    QCOMPARE(report.value("reference").toInt(), 1);
    QCOMPARE(report.value("status").toInt(), 0);

    QCOMPARE(sim.stop(), 0);
}

void TestModemSimGammu::networkMonitorAndNewMessage()
{
    ModemSimProcess sim;
    QVERIFY(startModem(&sim));
    int exit = 0;
    gammu({QStringLiteral("entersecuritycode"), QStringLiteral("PIN"), QStringLiteral("1234")}, &exit);
    QCOMPARE(exit, 0);

    // The packet domain is answered too, so the client shows both registrations.
    const QByteArray network = gammu({QStringLiteral("networkinfo")}, &exit);
    QCOMPARE(exit, 0);
    QVERIFY2(network.contains("Network state        : home network"), network.constData());
    QVERIFY(network.contains("Network              : 001 01"));
    QVERIFY(network.contains("LAC 1A2B, CID 00C3"));
    QVERIFY(network.contains("Packet network state : home network"));
    QVERIFY(network.contains("GPRS                 : attached"));

    // The monitor turns on every indication it asks for and reads the modem's state.
    const QByteArray monitor = gammu({QStringLiteral("monitor"), QStringLiteral("1")}, &exit);
    QCOMPARE(exit, 0);
    int enabled = 0;
    for (const QByteArray &line : monitor.split('\n')) {
        if (line.startsWith("Enabling info about")) {
            QVERIFY2(line.endsWith(": No error."), line.constData());
            ++enabled;
        }
    }
    // The loop checks only lines it finds and would pass on output without any, so a minimum count
    // is needed as well.
    QVERIFY2(enabled >= 4, monitor.constData());
    // Nothing has been sent in this run, so only the scenario's six messages are stored.
    QVERIFY(monitor.contains("SIM SMS status       : 6 used"));
    QVERIFY(monitor.contains("SIM phonebook        :   3 used,   7 free"));
    QVERIFY(monitor.contains("Network              : 001 01"));
    QVERIFY(monitor.contains("GPRS                 : attached"));

    // A message arriving while the client listens is announced and read from where it was stored.
    QProcess listener;
    // Error output goes straight to the test's own, which leaves standard output with just the
    // lines parsed below.
    listener.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    listener.start(QStringLiteral(GAMMU_PYTHON), {QStringLiteral(GAMMU_LISTEN_SCRIPT),
                                                  m_dir.filePath(QStringLiteral("gammurc")), QStringLiteral("60")});
    QVERIFY(listener.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    // Waits in 200 ms steps until a whole line is there, the script exits or a minute has passed.
    // Checking for a full line matters because output may arrive in pieces.
    while (!listener.canReadLine() && listener.state() == QProcess::Running && waited.elapsed() < 60000)
        listener.waitForReadyRead(200);
    // The message must not be delivered before the script reports ready. Reading this line also
    // removes it, so the later readAllStandardOutput() returns the JSON alone.
    QCOMPARE(listener.readLine().trimmed(), QByteArray("ready"));
    QCOMPARE(sim.control(control(), QStringLiteral("deliver +15550100007 Ping while listening")),
             QStringLiteral("OK 7"));
    QVERIFY(listener.waitForFinished(90000));
    QCOMPARE(listener.exitCode(), 0);
    const QJsonObject received = QJsonDocument::fromJson(listener.readAllStandardOutput().trimmed()).object();
    QCOMPARE(received.value("location").toInt(), 7);
    QCOMPARE(received.value("number").toString(), QStringLiteral("+15550100007"));
    QCOMPARE(received.value("text").toString(), QStringLiteral("Ping while listening"));
    QCOMPARE(received.value("state").toString(), QStringLiteral("UnRead"));

    QCOMPARE(sim.stop(), 0);
}

// Under UCS2 the client sends the name encoded and the number as plain digits; both come back as written.
void TestModemSimGammu::phonebookRoundTrip()
{
    ModemSimProcess sim;
    QVERIFY(startModem(&sim));
    int exit = 0;
    gammu({QStringLiteral("entersecuritycode"), QStringLiteral("PIN"), QStringLiteral("1234")}, &exit);
    QCOMPARE(exit, 0);

    // One number has a leading plus and the other a leading zero, so losing either character would
    // show in the comparison.
    const struct {
        int location;
        QString name;
        QString number;
    } entries[] = {
        {7, QString::fromUtf8("Zoë Ω"), QStringLiteral("+15550100022")},
        {8, QString::fromUtf8("Jürgen"), QStringLiteral("030123456789")},
    };
    // The script takes a flat list: the configuration path, then location, name and number for
    // each entry, eight arguments in all with the script itself.
    QStringList arguments{QStringLiteral(GAMMU_PHONEBOOK_SCRIPT), m_dir.filePath(QStringLiteral("gammurc"))};
    for (const auto &e : entries)
        arguments << QString::number(e.location) << e.name << e.number;
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QStringLiteral(GAMMU_PYTHON), arguments);
    QVERIFY(client.waitForFinished(120000));
    QCOMPARE(client.exitCode(), 0);
    const QList<QByteArray> lines = client.readAllStandardOutput().trimmed().split('\n');
    // Guards lines.at() in the loop, which must not be given an index past the end.
    QCOMPARE(lines.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject read = QJsonDocument::fromJson(lines.at(i)).object();
        QCOMPARE(read.value("location").toInt(), entries[i].location);
        QCOMPARE(read.value("name").toString(), entries[i].name);
        QCOMPARE(read.value("number").toString(), entries[i].number);
    }

    // The modem keeps what was written, not its hex read as text.
    const QString dump = m_dir.filePath(QStringLiteral("phonebook.xml"));
    QCOMPARE(sim.control(control(), QStringLiteral("dump ") + dump), QStringLiteral("OK"));
    CDataValue state;
    QVERIFY(state.readFile(dump));
    const CDataValue &stored = state.mapGet("Phonebooks").mapGet("SM").mapGet("Entries");
    int found = 0;
    for (unsigned i = 0; i < stored.arrayCount(); ++i) {
        const CDataValue &e = stored.arrayGet(i);
        for (const auto &written : entries) {
            // The phone book also holds the scenario's entries, so the written ones are found by
            // Index and not by position.
            if (e.mapGet("Index").asInt() != written.location)
                continue;
            QCOMPARE(e.mapGet("Name").asQString(), written.name);
            QCOMPARE(e.mapGet("Number").asQString(), written.number);
            ++found;
        }
    }
    // An entry missing from the dump fails no comparison in the loop; only the count reveals it.
    QCOMPARE(found, 2);
    QCOMPARE(sim.stop(), 0);
}

// Supplies a main() with a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestModemSimGammu)
#include "tst_modemsim_gammu.moc"
