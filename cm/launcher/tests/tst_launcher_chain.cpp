// glib's headers name members "signals", which Qt's keyword macro would rewrite: they come first.
#include <umockdev.h>

#include "DeviceHostRun.h"
#include "HubProcessWorld.h"
#include "LauncherTestSupport.h"

#include "CDataValue.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QLocalSocket>
#include <QtTest>

#include <csignal>
#include <functional>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace {

constexpr double kScale = 0.1;
constexpr int kWait = 90000;
const char kLinkName[] = "usb-ZUL_Modem_0123-if02-port0";

QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The process id of the first log line holding the text ("<time> [pid:tid] ..."); 0 when none.
pid_t pidOf(const QStringList &log, const QString &text)
{
    static const QRegularExpression pid(QStringLiteral("\\[(\\d+):\\d+\\]"));
    for (const QString &line : log) {
        if (line.contains(text))
            return pid_t(pid.match(line).captured(1).toInt());
    }
    return 0;
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs = kWait)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QTest::qWait(20);
    return done();
}

// The exit code of a descendant this process reaps as subreaper; -1 when it did not end in time.
int reap(pid_t pid, int timeoutMs = kWait)
{
    int status = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0)
            return -1;
        QTest::qWait(20);
    }
    return -1;
}

// Ends, by process id, what a row started and has not ended itself, also when the row fails.
struct ChainCleanup
{
    HubProcessWorld &world;
    QProcess &launcher;
    QProcess &modem;
    ~ChainCleanup()
    {
        if (launcher.state() != QProcess::NotRunning) {
            launcher.kill();
            launcher.waitForFinished(kWait);
        }
        for (const pid_t pid : { pidOf(world.hubLog(), QString()),
                                 pidOf(world.deviceHostLog(), QStringLiteral("DeviceHost: listening as")) }) {
            if (pid > 0 && ::kill(pid, 0) == 0) {
                ::kill(pid, SIGKILL);
                reap(pid);
            }
        }
        if (modem.state() != QProcess::NotRunning) {
            modem.kill();
            modem.waitForFinished(kWait);
        }
    }
};

// Sets the entry in whichever map of the configuration holds it.
bool setEntry(CDataValue &node, const char *key, const CDataValue &value)
{
    if (!node.isObject())
        return false;
    if (node.mapContains(key)) {
        node.mapSet(key, value);
        return true;
    }
    for (const QByteArray &k : node.mapGetKeys()) {
        if (setEntry(node.mapGet(k), key, value))
            return true;
    }
    return false;
}

QString modemCommand(const QString &control, const QString &command)
{
    QLocalSocket socket;
    socket.connectToServer(control);
    if (!socket.waitForConnected(10000))
        return QString();
    socket.write(command.toUtf8() + '\n');
    while (!socket.canReadLine() && socket.waitForReadyRead(10000)) {
    }
    return QString::fromUtf8(socket.readLine()).trimmed();
}

} // namespace

// launcher -> Hubcontroller -> DeviceHost -> modemsim, under umockdev-wrapper: the modem's USB
// device lives in the testbed, its port is modemsim's pseudo-terminal behind a by-id link.
class tst_launcher_chain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariable("LD_PRELOAD").contains(QLatin1String("umockdev")),
                 "run this test through umockdev-wrapper");
        // Hubcontroller and DeviceHost are started detached; as subreaper this process reaps them.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    void chain_data()
    {
        QTest::addColumn<bool>("startWithOS");
        QTest::newRow("start with the system") << true;
        QTest::newRow("modem arrives") << false;
    }

    void chain()
    {
        QFETCH(bool, startWithOS);
        std::unique_ptr<UMockdevTestbed, decltype(&g_object_unref)> testbed(umockdev_testbed_new(), &g_object_unref);
        UMockdevTestbed *bed = testbed.get();
        QVERIFY(bed);
        HubProcessWorld world(kScale);
        QVERIFY(world.isValid());
        QVERIFY(world.setAllowed({ "FixtureMain", "FixturePin" }));
        QVERIFY(world.addFixture("hubfix_main"));
        QVERIFY(world.addFixture("hubfix_pin"));
        ScopedCmEnvironment &env = world.env();
        const QString root = env.rootPath();
        const QString devRoot = root + QStringLiteral("/dev");
        QVERIFY(QDir().mkpath(devRoot + QStringLiteral("/serial/by-id")));
        const QString link = devRoot + QStringLiteral("/serial/by-id/") + QLatin1String(kLinkName);
        const QString pluginDir = root + QStringLiteral("/device-plugins");
        QVERIFY(QDir().mkpath(pluginDir));

        // Operator configuration: the modem device by its decimal ids, and the port behind the link.
        CDataValue config;
        QVERIFY(config.readFile(env.dataPath() + QStringLiteral("/OperatorConfig.xml")));
        const CDataValue deviceId = deviceIdConfig({ { 1, { "4817", "5382" } },
                                                     { 2, { ".*/serial/by-id/usb-ZUL_Modem_.*-if02.*" } } });
        QVERIFY(setEntry(config, "DeviceID", deviceId));
        QVERIFY(env.writeOperatorConfig(config));

        // System settings: StartWithOS, and DeviceHost's port and (empty) plug-in folder.
        CDataValue settings;
        QVERIFY(settings.readFile(env.dataPath() + QStringLiteral("/SystemConfig.xml")));
        settings.mapGet("General").mapSet("StartWithOS", CDataValue(startWithOS));
        CDataValue host;
        host.mapSet("AtPort", CDataValue(link));
        host.mapSet("PluginDir", CDataValue(pluginDir));
        settings.mapSet("DeviceHost", host);
        QVERIFY(env.writeSystemConfigDefaults(settings));

        // modemsim without the PIN check, its terminal behind the link.
        CDataValue scenario;
        QVERIFY(scenario.readFile(DeviceHostRun::defaultScenario()));
        const QString imsi = scenario.mapGet("Identity").mapGet("Imsi").asQString();
        QVERIFY(!imsi.isEmpty());
        scenario.mapGet("Sim").mapSet("PinCheck", CDataValue(false));
        QVERIFY(scenario.saveFileAs(root + QStringLiteral("/scenario.xml")));
        const QString control = root + QStringLiteral("/modemsim.control");
        QProcess modem;
        modem.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        modem.start(DeviceHostRun::modemProgram(),
                    { "--scenario", root + "/scenario.xml", "--control", control, "--time-scale",
                      QString::number(kScale), "--link", link });
        QVERIFY(modem.waitForStarted(kWait));
        // Its first line, the terminal's path, comes once it serves.
        QVERIFY(waitUntil([&] {
            modem.waitForReadyRead(50);
            return modem.canReadLine();
        }));
        QVERIFY(QFileInfo(link).isSymLink());

        QProcess launcher;
        ChainCleanup cleanup { world, launcher, modem };
        launcher.setProcessEnvironment(world.processEnvironment());
        launcher.setProcessChannelMode(QProcess::ForwardedChannels);
        launcher.start(QStringLiteral(LAUNCHER_BIN), { "--dev-root", devRoot });
        QVERIFY(launcher.waitForStarted(kWait));
        const QString launcherLog = env.logFolder() + QStringLiteral("/launcher.log");

        QString usb;
        if (!startWithOS) {
            QVERIFY(waitUntil([&] { return readLines(launcherLog).filter("Run loop").size() == 1; }));
            QVERIFY2(world.hubLog().isEmpty(), "nothing starts before the modem arrives");
            usb = QString::fromUtf8(umockdev_testbed_add_device(bed, "usb", "1-2", nullptr, "idVendor", "12d1",
                                                                "idProduct", "1506", "busnum", "1", "devnum", "3",
                                                                nullptr, "DEVTYPE", "usb_device", nullptr));
        }

        QVERIFY2(world.waitForTrace(QStringLiteral("pin imsi ") + imsi, kWait), qPrintable(world.trace().join('\n')));
        QVERIFY(!readLines(launcherLog).filter("IPC message Incoming...").filter("MainApp").isEmpty());
        const pid_t hubPid = pidOf(world.hubLog(), QString());
        QVERIFY(hubPid > 0);
        if (!startWithOS)
            QCOMPARE(readLines(launcherLog).filter("DeviceAdd DATAPORT").size(), 1);

        if (!startWithOS) {
            QVERIFY(modemCommand(control, "unplug").startsWith("OK"));
            umockdev_testbed_uevent(bed, usb.toUtf8().constData(), "remove");
            umockdev_testbed_remove_device(bed, usb.toUtf8().constData());
            QVERIFY(waitUntil([&] { return !world.hubLog().filter("HubController: unplug event received!!").isEmpty(); }));
            QVERIFY(world.waitForTrace(QStringLiteral("pin unplugged"), kWait));
        }

        ::kill(pid_t(launcher.processId()), SIGTERM);
        QVERIFY(launcher.waitForFinished(kWait));
        QCOMPARE(launcher.exitCode(), 0);
        QCOMPARE(reap(hubPid), 0);
        QVERIFY(world.trace().contains("pin closeApp"));

        // DeviceHost outlives the GUI; the test ends it by the pid it logged.
        const pid_t hostPid = pidOf(world.deviceHostLog(), QStringLiteral("DeviceHost: listening as"));
        QVERIFY(hostPid > 0);
        QCOMPARE(::kill(hostPid, 0), 0);
        ::kill(hostPid, SIGTERM);
        QVERIFY(reap(hostPid) >= 0);
        modem.terminate();
        QVERIFY(modem.waitForFinished(kWait));
    }
};

QTEST_GUILESS_MAIN(tst_launcher_chain)
#include "tst_launcher_chain.moc"
