// The modemsim program: first output line, link, runtime commands on standard input and on the
// owner-only control socket, stop on SIGTERM.
#include "AtTestClient.h"
#include "CDataValue.h"
#include "ModemSimProcess.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <sys/stat.h>

// Runs the simulator as a separate process and checks it from outside: through the symlinked
// pseudo-terminal, standard input, the control socket and the exit code. The first test is one
// long session whose steps build on each other, so a command added early can change numbers
// expected later. The second gives the program a malformed scenario and expects it to end by
// itself.
class TestModemSimProgram : public QObject
{
    Q_OBJECT

private slots:
    void servesAndTakesCommands();
    void refusesABadScenario();
};

void TestModemSimProgram::servesAndTakesCommands()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("modem"));
    const QString control = dir.filePath(QStringLiteral("control"));
    ModemSimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--scenario"), QStringLiteral(MODEMSIM_DEFAULT_SCENARIO), QStringLiteral("--link"),
                       link, QStringLiteral("--control"), control, QStringLiteral("--time-scale"), QStringLiteral("0.01")}));
    QVERIFY(sim.ptyPath().startsWith(QLatin1String("/dev/pts/")));
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.ptyPath());
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(control).constData(), &st), 0);
    // The mask keeps the group and other bits: mode 0600 gives 0, while 0640 would give 040 and
    // fail.
    QCOMPARE(st.st_mode & 077, 0u);  // owner only

    AtTestClient modem;
    QVERIFY(modem.open(link));
    QCOMPARE(modem.command("AT+CGSN"), QByteArray("AT+CGSN\r\r\n350000000000017\r\n\r\nOK\r\n"));

    // A runtime command from each side reaches the modem.
    QCOMPARE(sim.input(QStringLiteral("deliver +15550100009 Hi there")), QStringLiteral("OK 7"));
    QVERIFY(modem.waitFor("+CMTI: \"SM\",7"));
    QCOMPARE(sim.control(control, QStringLiteral("ussd 2 15 Bye")), QStringLiteral("OK"));
    QVERIFY(modem.waitFor("+CUSD: 2,\"Bye\",15"));
    QVERIFY(sim.control(control, QStringLiteral("nonsense")).startsWith(QLatin1String("ERROR")));

    const QString dump = dir.filePath(QStringLiteral("state.xml"));
    QCOMPARE(sim.control(control, QStringLiteral("dump ") + dump), QStringLiteral("OK"));
    CDataValue state;
    QVERIFY(state.readFile(dump));
    // The count includes the message delivered above as number 7; another deliver step before the
    // dump would raise it.
    QCOMPARE(state.mapGet("Sms").mapGet("Messages").arrayCount(), 7u);

    QCOMPARE(sim.stop(), 0);
    // isSymLink() looks at the link itself, so a dangling link left after the stop is still
    // noticed, which exists() would miss.
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestModemSimProgram::refusesABadScenario()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.xml"));
    CDataValue bad(VALUE_TYPE_MAP);
    // The file is well-formed, so the refusal has to come from checking the scenario's structure.
    bad.mapSet("Sms", CDataValue("not a map"));
    QVERIFY(bad.saveFileAs(path));
    QProcess p;
    p.start(QStringLiteral(MODEMSIM_PROGRAM), {QStringLiteral("--scenario"), path});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardError().contains("Sms"));
}

QTEST_GUILESS_MAIN(TestModemSimProgram)
#include "tst_modemsim_program.moc"
