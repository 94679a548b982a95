// An outside AT client against the simulated modem: the gammu program identifies it, reads its SIM
// messages and sends a text, and python3-gammu decodes the PDU the modem logged.
#include "CDataValue.h"
#include "ModemSimProcess.h"
#include "SmsPduCodec.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

class TestModemSimGammu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void gammuDrivesTheModem();

private:
    // Runs gammu with our configuration; returns its standard output, fails on a non-zero exit.
    QByteArray gammu(const QStringList &arguments, int *exitCode = nullptr);

    QTemporaryDir m_dir;
};

void TestModemSimGammu::initTestCase()
{
    if (QByteArray(GAMMU_PROGRAM).isEmpty() || QByteArray(GAMMU_PYTHON).isEmpty()) {
        if (!qEnvironmentVariableIsEmpty("CI"))
            QFAIL("gammu and python3-gammu are required in CI (scripts/install-deps installs them)");
        QSKIP("gammu or python3-gammu not found: install the Debian packages gammu and python3-gammu to run these checks");
    }
    QVERIFY(m_dir.isValid());
}

QByteArray TestModemSimGammu::gammu(const QStringList &arguments, int *exitCode)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QStringLiteral(GAMMU_PROGRAM), QStringList{QStringLiteral("-c"), m_dir.filePath(QStringLiteral("gammurc"))} + arguments);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    if (exitCode)
        *exitCode = p.exitCode();
    const QByteArray out = p.readAllStandardOutput();
    if (p.exitCode() != 0)
        qWarning("gammu %s: exit %d\n%s\n%s", qPrintable(arguments.join(' ')), p.exitCode(), out.constData(),
                 p.readAllStandardError().constData());
    return out;
}

void TestModemSimGammu::gammuDrivesTheModem()
{
    const QString link = m_dir.filePath(QStringLiteral("modem"));
    const QString control = m_dir.filePath(QStringLiteral("control"));
    ModemSimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--scenario"), QStringLiteral(MODEMSIM_DEFAULT_SCENARIO), QStringLiteral("--link"),
                       link, QStringLiteral("--control"), control, QStringLiteral("--time-scale"), QStringLiteral("0.01")}));
    QFile rc(m_dir.filePath(QStringLiteral("gammurc")));
    QVERIFY(rc.open(QIODevice::WriteOnly));
    rc.write("[gammu]\ndevice = " + QFile::encodeName(link) + "\nconnection = at\n");
    rc.close();

    int exit = 0;
    const QByteArray identity = gammu({QStringLiteral("identify")}, &exit);
    QCOMPARE(exit, 0);
    QVERIFY2(identity.contains("Simulated Devices"), identity.constData());
    QVERIFY(identity.contains("350000000000017"));

    // The scenario's SIM asks for its PIN first.
    gammu({QStringLiteral("getallsms")}, &exit);
    QVERIFY(exit != 0);
    gammu({QStringLiteral("entersecuritycode"), QStringLiteral("PIN"), QStringLiteral("1234")}, &exit);
    QCOMPARE(exit, 0);

    const QByteArray messages = gammu({QStringLiteral("getallsms")}, &exit);
    QCOMPARE(exit, 0);
    QVERIFY2(messages.contains("Welcome to Simnet!"), messages.constData());
    QVERIFY(messages.contains("Are we still on for lunch?"));
    QVERIFY(messages.contains("Yes, at noon."));
    QVERIFY(messages.contains("\"+15550100003\""));

    const QString text = QString::fromUtf8("Hello from outside [ok] 5€");
    gammu({QStringLiteral("sendsms"), QStringLiteral("TEXT"), QStringLiteral("+15550100009"), QStringLiteral("-report"),
           QStringLiteral("-validity"), QStringLiteral("DAY"), QStringLiteral("-text"), text},
          &exit);
    QCOMPARE(exit, 0);

    const QString dump = m_dir.filePath(QStringLiteral("state.xml"));
    QCOMPARE(sim.control(control, QStringLiteral("dump ") + dump), QStringLiteral("OK"));
    CDataValue state;
    QVERIFY(state.readFile(dump));
    const CDataValue &submitted = state.mapGet("Log").mapGet("SubmittedPdus");
    QCOMPARE(submitted.arrayCount(), 1u);

    // The delivery report asked for came back as a status report stored after the three messages.
    const CDataValue &stored = state.mapGet("Sms").mapGet("Messages");
    QCOMPARE(stored.arrayCount(), 4u);
    QCOMPARE(stored.arrayGet(3).mapGet("Index").asInt(), 4);

    QProcess decoder;
    decoder.start(QStringLiteral(GAMMU_PYTHON), {QStringLiteral(GAMMU_DECODE_SCRIPT)});
    QVERIFY(decoder.waitForStarted());
    decoder.write(submitted.arrayGet(0).asQString().toLatin1() + '\n');
    decoder.write(stored.arrayGet(3).mapGet("Pdu").asQString().toLatin1() + '\n');
    decoder.closeWriteChannel();
    QVERIFY(decoder.waitForFinished(30000));
    const QList<QByteArray> lines = decoder.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QJsonObject decoded = QJsonDocument::fromJson(lines.at(0)).object();
    QCOMPARE(decoded.value("type").toString(), QStringLiteral("Submit"));
    QCOMPARE(decoded.value("number").toString(), QStringLiteral("+15550100009"));
    QCOMPARE(decoded.value("text").toString(), text);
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
    QCOMPARE(report.value("reference").toInt(), 1);
    QCOMPARE(report.value("status").toInt(), 0);

    QCOMPARE(sim.stop(), 0);
}

QTEST_GUILESS_MAIN(TestModemSimGammu)
#include "tst_modemsim_gammu.moc"
