/*
 * Drives the PPP back end from dial to hang-up with stub programs in place of pppd and chat. A
 * dial goes through CConnectSublayer to PppdNetConfigService, which starts the stub; the stub
 * writes its arguments, file modes and signals to a record file, and the tests read that file
 * back. The stub's behaviour is chosen through environment variables, which have to be set before
 * the dial that starts it. Further tests run the service tool by itself and check how pppd's
 * interface report is parsed. Because the stub runs as a separate process, checks on its record
 * wait for it where the dial may return first.
 */
#include "PppdNetConfigService.h"
#include "connectsublayer.h"

#include "LogCapture.h"
#include "ScopedCmEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

// Holds a double quote and a backslash, the two characters that need escaping inside a quoted pppd
// option. Its tail, w0rd, reads the same escaped or not, so the leak checks search for that part.
const QString kPassword = QStringLiteral("pa\"ss\\w0rd");

// A file that can't be opened reads as empty, so the record can be polled before the stub has
// created it.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Permission bits including setuid, setgid and sticky. A missing file gives -1, which equals no
// real mode, so a comparison with 0600 also proves that the file exists.
int modeOf(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The stubs, the built service tool and the chat script in a private environment, and the PPP
// back end over the pppd layer pointed at them.
struct Harness
{
    ScopedCmEnvironment env;
    QTemporaryDir stubs;
    QString classNet;
    QString recordFile;
    std::unique_ptr<CConnectSublayer> sub;

    // The stubs and the environment must be in place before the first dial, since a child process
    // inherits the environment as it is when started. The stop timeout is how long a test is ready
    // to wait for a stub that does not react.
    explicit Harness(const QByteArray &mode, int stopTimeoutMs = 5000)
    {
        QVERIFY(env.isValid() && stubs.isValid());
        // One stub program is copied under both names, so pppd and the chat it runs write to the
        // same record.
        for (const char *name : {"pppd", "chat"})
            QVERIFY(QFile::copy(QStringLiteral(CONNECT_STUB), stubs.filePath(QLatin1String(name))));
        QVERIFY(QFile::copy(QStringLiteral(SERVICE_TOOL), env.resourcePath() + QStringLiteral("/KVNModemService")));
        QVERIFY(QFile::copy(QStringLiteral(CHAT_SCRIPT), env.resourcePath() + QStringLiteral("/KVN_HSPA_Modem")));
        classNet = stubs.filePath(QStringLiteral("class-net"));
        QVERIFY(QDir().mkpath(classNet));
        recordFile = stubs.filePath(QStringLiteral("record.txt"));
        env.setEnv("CONNECT_STUB_RECORD", QFile::encodeName(recordFile));
        env.setEnv("CONNECT_STUB_MODE", mode);
        env.setEnv("CONNECT_STUB_CLASS_NET", QFile::encodeName(classNet));
        env.setEnv("CONNECT_STUB_IFNAME", "ppp7");
        sub.reset(new CConnectSublayer(std::make_unique<PppdNetConfigService>(
            stubs.filePath(QStringLiteral("pppd")), stubs.filePath(QStringLiteral("chat")), classNet, stopTimeoutMs)));
        sub->setLookup(3, [] {});
        // Time stands still until a test changes seconds, so durations and speeds come out exact.
        // The lambda holds this, so the harness must stay where it was built.
        sub->setClock([this] { return seconds; });
    }
    quint64 seconds = 500;
    // Stops the back end while the folders, the environment and the clock value it may use still
    // exist.
    ~Harness() { sub.reset(); }

    // Owned by sub; the pointer ends with it.
    INetConfigService *layer() const { return sub->netConfig(); }
    QString pppFolder() const { return env.userDataPath() + QStringLiteral("/ppp"); }
    // Takes the file name from linkName, so the tests look where the back end's own naming puts
    // the file.
    QString dialFile(const QString &port) const
    {
        return pppFolder() + QLatin1Char('/') + PppdNetConfigService::linkName(port) + QStringLiteral(".dial");
    }

    int dial(const QString &port, const QString &user = QStringLiteral("web"),
             const QString &password = kPassword, const QString &number = QStringLiteral("*99#"))
    {
        BLConnectionDialUp request;
        request.strModemId = port;
        request.strUserName = user;
        request.strPassword = password;
        request.strNumber = number;
        // Type 1 leaves PAP allowed: the dial file then holds refuse-chap and refuse-mschap-v2 but
        // no refuse-pap.
        request.nAuthType = 1;
        request.nIdleSeconds = 300;
        return sub->dial(request);
    }
    QString record() const { return QString::fromUtf8(readAll(recordFile)); }
    // Lines with the prefix cut off, in the order written. The argv lines of pppd and chat form
    // one list: entries 0 to 7 are pppd's and the next ones chat's.
    QStringList recordLines(const QString &prefix) const
    {
        QStringList lines;
        for (const QString &line : record().split(QLatin1Char('\n')))
            if (line.startsWith(prefix))
                lines << line.mid(prefix.size());
        return lines;
    }
    // Drops the return code, for checks that need just the state number; tests of failures call
    // getConnectState themselves.
    int state()
    {
        BLConnectState s;
        sub->getConnectState(s);
        return s.nState;
    }
};

} // namespace

class TestConnectPppd : public QObject
{
    Q_OBJECT

private slots:
    void dialHangUpAndFiles();
    void refusals_data();
    void refusals();
    void stateFromProcessAndLink();
    void stopEscalatesToKill();
    void serviceTool();
    void reportedInterface_data();
    void reportedInterface();
};

// Follows one good dial through its files, command lines, counters and hang-up. The order matters:
// the dial file is gone after the hang-up, so what it held is checked from the copy in the stub's
// record.
void TestConnectPppd::dialHangUpAndFiles()
{
    LogCapture log;
    Harness h("up");
    QCOMPARE(h.dial(QStringLiteral("ttyUSB7")), 0);

    // The port's service: written by the tool, in a private folder.
    const QString options = h.pppFolder() + QStringLiteral("/ttyUSB7.options");
    QCOMPARE(modeOf(h.pppFolder()), 0700);
    QCOMPARE(modeOf(options), 0600);
    QVERIFY(readAll(options).contains("\"/dev/ttyUSB7\"\n"));

    // The connect command runs after dial() has returned. Without this wait chat's arguments might
    // not be in the record yet.
    QTRY_VERIFY_WITH_TIMEOUT(h.record().contains(QStringLiteral("connect status 0")), 30000);
    const QString dial = h.dialFile(QStringLiteral("ttyUSB7"));
    // Only the user's own files and the installed peers file: no option that pppd keeps for root.
    QCOMPARE(h.recordLines(QStringLiteral("argv ")).mid(0, 8),
             (QStringList{h.stubs.filePath(QStringLiteral("pppd")), "file", options, "file", dial, "call",
                          "zul-zadizo", "nodetach"}));
    QCOMPARE(h.recordLines(QStringLiteral("mode ")),
             (QStringList{options + QStringLiteral(" 600"), dial + QStringLiteral(" 600")}));

    // The dial file as pppd read it: the password quoted, idle, the echo options, the refusals of
    // what the mask leaves out, and the connect command.
    const QString text = h.record();
    // One unbroken match, so it fixes the order of the options as well. The password pa"ss\w0rd
    // has to appear as pa\"ss\\w0rd.
    QVERIFY(text.contains(QStringLiteral("user \"web\"\npassword \"pa\\\"ss\\\\w0rd\"\nidle 300\n"
                                         "lcp-echo-interval 20\nlcp-echo-failure 15\n"
                                         "refuse-chap\nrefuse-mschap-v2\nipparam \"kvn-ttyUSB7\"\nconnect ")));
    QVERIFY(!text.contains(QStringLiteral("refuse-pap")));
    // chat got the script and the number as its own arguments, through the shell.
    QCOMPARE(h.recordLines(QStringLiteral("argv ")).mid(8, 6),
             (QStringList{h.stubs.filePath(QStringLiteral("chat")), "-v", "-f",
                          h.env.resourcePath() + QStringLiteral("/KVN_HSPA_Modem"), "-T", "*99#"}));

    // The password is in no command line, environment or log.
    for (const QString &line : h.recordLines(QStringLiteral("argv ")) + h.recordLines(QStringLiteral("env ")))
        QVERIFY2(!line.contains(QStringLiteral("w0rd")), qPrintable(line));
    QVERIFY(!log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("w0rd")));

    // The counters are those of the interface pppd reported.
    QTRY_COMPARE_WITH_TIMEOUT(h.state(), 2, 30000);
    QCOMPARE(static_cast<PppdNetConfigService *>(h.layer())->interfaceName(), QStringLiteral("ppp7"));
    // The clock stood at 500 until now, so the link has lasted 2 seconds and 4096 sent bytes give
    // 4096 / 2 = 2048 bytes a second.
    h.seconds += 2;
    BLConnectionStatistics c;
    QCOMPARE(h.sub->getStatistics(c), 0);
    // 6 << 30 is 6442450944, more than 32 bits hold, so a counter cut short on its way would show
    // here.
    QCOMPARE(c.nReceivedBytes, qint64(6) << 30);
    QCOMPARE(c.nSentBytes, qint64(4096));
    QCOMPARE(c.nUploadSpeed, qint64(2048));
    QCOMPARE(c.nDuration, qint64(2));
    quint64 in = 0, out = 0;
    // Asks the layer directly: the raw counters must agree with what the sublayer made of them.
    QCOMPARE(h.layer()->statistics(in, out), NetStatisticsResult::Ok);
    QCOMPARE(in, quint64(6) << 30);
    QCOMPARE(out, quint64(4096));

    // The hang-up is finished when it returns: the signal is recorded and the dial file with the
    // password is gone, with no waiting in between.
    QCOMPARE(h.sub->disconnect(), 0);
    QVERIFY(h.record().contains(QStringLiteral("SIGTERM")));
    QVERIFY(!QFile::exists(dial));
    QCOMPARE(h.state(), 4);
    QCOMPARE(h.layer()->statistics(in, out), NetStatisticsResult::NoStatistics);
}

// Ports end up in file names and numbers in a command run by the shell, so each refused row tries
// a character or a length that could break out of its place.
void TestConnectPppd::refusals_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("code");
    QTest::newRow("port leaving the folder") << "../x" << "web" << "*99#" << -1;
    QTest::newRow("port with a slash") << "tty/0" << "web" << "*99#" << -1;
    QTest::newRow("hidden port") << ".tty" << "web" << "*99#" << -1;
    QTest::newRow("number with a command") << "ttyUSB7" << "web" << "*99#\nATH" << -1;
    QTest::newRow("number with a shell word") << "ttyUSB7" << "web" << "*99#;id" << -1;
    QTest::newRow("user with a line end") << "ttyUSB7" << "web\nnoauth" << "*99#" << -1;
    // A pattern that ends in $ also accepts a final line feed, so control characters at the very
    // end get rows of their own.
    for (const auto &tail : QList<QPair<const char *, QString>>{
             {"LF", QStringLiteral("\n")}, {"CR", QStringLiteral("\r")}, {"Ctrl-Z", QStringLiteral("\x1A")}}) {
        QTest::addRow("number, trailing %s", tail.first) << "ttyUSB7" << "web" << "*99#" + tail.second << -1;
        QTest::addRow("port, trailing %s", tail.first) << "ttyUSB7" + tail.second << "web" << "*99#" << -1;
    }
    QTest::newRow("number over-long") << "ttyUSB7" << "web" << QString(41, QLatin1Char('9')) << -1;
    QTest::newRow("port over-long") << QString(65, QLatin1Char('t')) << "web" << "*99#" << -1;
    // Plus, digits, star and hash are all allowed, so the checks do not refuse an ordinary number
    // with a prefix.
    QTest::newRow("plain") << "ttyUSB7" << "web" << "+4917*99#" << 0;
}

void TestConnectPppd::refusals()
{
    QFETCH(QString, port);
    QFETCH(QString, user);
    QFETCH(QString, number);
    QFETCH(int, code);
    Harness h("stay");
    QCOMPARE(h.dial(port, user, kPassword, number), code);
    if (code == 0) {
        // dial() may return before the stub has written its first line.
        QTRY_VERIFY_WITH_TIMEOUT(h.record().contains(QStringLiteral("== pppd")), 30000);
        return;
    }
    // Nothing started, nothing written outside the folder.
    QVERIFY(!h.record().contains(QStringLiteral("== pppd")));
    // The port ../x would put its options file here, one level above the ppp folder.
    QVERIFY(!QFileInfo::exists(h.env.userDataPath() + QStringLiteral("/x.options")));
    QCOMPARE(QDir(h.pppFolder()).entryList({QStringLiteral("*.dial")}, QDir::Files), QStringList());
}

// Covers the states without an interface: no process, a running process, a requested stop and an
// exit by itself. All the dials share one harness, so a result left over from an earlier dial
// would show in a later one.
void TestConnectPppd::stateFromProcessAndLink()
{
    Harness h("stay");
    INetConfigService *layer = h.layer();
    QCOMPARE(layer->status(), NetConnectionStatus::Invalid);
    quint64 in = 0, out = 0;
    QCOMPARE(layer->statistics(in, out), NetStatisticsResult::NoStatistics);

    QCOMPARE(h.dial(QStringLiteral("ttyUSB7")), 0);
    QCOMPARE(layer->status(), NetConnectionStatus::Connecting);  // running, no link yet
    // A running process without an interface gives NoPppSection, while no process at all gave
    // NoStatistics above.
    QCOMPARE(layer->statistics(in, out), NetStatisticsResult::NoPppSection);

    // A stop asked for is no failure.
    QCOMPARE(h.sub->disconnect(), 0);
    BLConnectState stopped;
    QCOMPARE(h.sub->getConnectState(stopped), 0);
    QCOMPARE(stopped.nState, 4);
    QCOMPARE(stopped.strText, QString());

    // The process ends by itself: disconnected, and the dial file goes with it; an error status
    // is the state's failure, with pppd's reason.
    const struct { const char *mode; int result; const char *text; } ends[] = {
        {"exit:8", -1, "The connection failed: the modem did not connect the call (pppd exit status 8)."},
        {"exit:19", -1, "The connection failed: the network refused the user name or password (pppd exit status 19)."},
        {"exit:0", 0, ""},
    };
    for (const auto &end : ends) {
        // Set before each dial, because the stub gets its mode from the environment it is started
        // with.
        h.env.setEnv("CONNECT_STUB_MODE", end.mode);
        QCOMPARE(h.dial(QStringLiteral("ttyUSB7")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(layer->status(), NetConnectionStatus::Disconnected, 30000);
        QVERIFY(!QFile::exists(h.dialFile(QStringLiteral("ttyUSB7"))));
        BLConnectState state;
        QCOMPARE(h.sub->getConnectState(state), end.result);
        QCOMPARE(state.nState, 4);
        QCOMPARE(state.nResult, end.result);
        QCOMPARE(state.strText, QString::fromUtf8(end.text));
    }
}

// A pppd that ignores SIGTERM must still be gone when the hang-up returns, and its dial file with
// it.
void TestConnectPppd::stopEscalatesToKill()
{
    QString dial;
    {
        // The stub sits out the whole stop timeout, here twice, so 300 ms replaces the usual 5
        // seconds.
        Harness h("ignore-term", 300);
        QCOMPARE(h.dial(QStringLiteral("ttyUSB7")), 0);
        dial = h.dialFile(QStringLiteral("ttyUSB7"));
        // The stub has to be up before the stop; a SIGTERM that came too early could end it
        // without the kill being tried.
        QTRY_VERIFY_WITH_TIMEOUT(h.record().contains(QStringLiteral("== pppd")), 30000);
        QVERIFY(QFile::exists(dial));
        QCOMPARE(h.sub->disconnect(), 0);
        QCOMPARE(h.layer()->status(), NetConnectionStatus::Disconnected);
        QVERIFY(!QFile::exists(dial));

        // Destroying the layer while a link runs stops it and removes its dial file.
        QCOMPARE(h.dial(QStringLiteral("ttyUSB7")), 0);
        QVERIFY(QFile::exists(dial));
    }
    QVERIFY(!QFile::exists(dial));
}

// Runs the tool by itself, then lets a layer read what it left behind, so both must agree on the
// folder and the file format.
void TestConnectPppd::serviceTool()
{
    ScopedCmEnvironment env;
    // The port has to be given twice and the same both times. A refusal exits with 1 and says
    // something on standard error; a success is silent there.
    const struct { QStringList args; int exit; } rows[] = {
        {{"ttyACM3", "ttyACM3"}, 0},
        {{"ttyACM3"}, 1},
        {{"ttyACM3", "ttyACM4"}, 1},
        {{"../evil", "../evil"}, 1},
        {{".hidden", ".hidden"}, 1},
        {{"ttyACM3\n", "ttyACM3\n"}, 1},
        {{"ttyACM3\r", "ttyACM3\r"}, 1},
        {{"ttyACM3\x1A", "ttyACM3\x1A"}, 1},
        {{QString(65, QLatin1Char('t')), QString(65, QLatin1Char('t'))}, 1},
    };
    for (const auto &row : rows) {
        QProcess tool;
        tool.start(QStringLiteral(SERVICE_TOOL), row.args);
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), row.exit);
        QCOMPARE(tool.readAllStandardError().isEmpty(), row.exit == 0);
    }
    const QString folder = env.userDataPath() + QStringLiteral("/ppp");
    // The list is exact, so it also proves that no refused row left a file in the folder.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("ttyACM3.options")});
    QCOMPARE(modeOf(folder + QStringLiteral("/ttyACM3.options")), 0600);

    // The layer takes the tool's file as the port's enabled PPP service.
    PppdNetConfigService layer;
    const QList<NetService> services = layer.services();
    QCOMPARE(services.size(), 1);
    QCOMPARE(services.first().underlyingInterfaceName, QStringLiteral("ttyACM3"));
    QCOMPARE(services.first().type, QStringLiteral("PPP"));
    QVERIFY(services.first().enabled);
}

// The name is looked up below the class-net folder, so a report with a slash or dots in it must
// give an empty name instead of a path.
void TestConnectPppd::reportedInterface_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("name");
    QTest::newRow("report") << QByteArray("Using interface ppp0") << "ppp0";
    QTest::newRow("report with a line end") << QByteArray("Using interface ppp12\r\n") << "ppp12";
    QTest::newRow("other line naming it") << QByteArray("Connect: ppp0 <--> /dev/ttyUSB7") << "";
    QTest::newRow("name leaving the folder") << QByteArray("Using interface ../ppp0") << "";
    QTest::newRow("name with a slash") << QByteArray("Using interface ppp/0") << "";
    // This name has 16 characters; Linux interface names have at most 15.
    QTest::newRow("name too long") << QByteArray("Using interface ppp0123456789abc") << "";
    QTest::newRow("more words") << QByteArray("Using interface ppp0 now") << "";
}

// The parser is static, so no process and no harness are needed.
void TestConnectPppd::reportedInterface()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, name);
    QCOMPARE(PppdNetConfigService::reportedInterface(line), name);
}

QTEST_GUILESS_MAIN(TestConnectPppd)
#include "tst_connect_pppd.moc"
