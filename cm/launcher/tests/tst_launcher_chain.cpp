// glib's headers name members "signals", which Qt's keyword macro would rewrite: they come first.
#include <umockdev.h>

#include "DeviceHostRun.h"
#include "HubProcessWorld.h"
#include "LauncherChainHelpers.h"
#include "LauncherTestSupport.h"

#include "CDataValue.h"
#include "CMainAppGlobal.h"

#include <QtCore/QProcess>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr double kScale = 0.1;
constexpr int kWait = 90000;

// The process id of the first log line holding the text ("<time> [pid:tid] ..."); 0 when none.
pid_t pidOf(const QStringList &log, const QString &text)
{
    for (const QString &line : log) {
        if (line.contains(text))
            return pidOfLine(line);
    }
    return 0;
}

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

        // The modem alone, its terminal behind a by-id link in the run's device folder; DeviceHost is
        // Hubcontroller's to start (and the run's to end).
        DeviceHostRun::Options options;
        options.pinCheck = false;
        options.discoverPort = true;
        options.timeScale = kScale;
        DeviceHostRun run(options);
        QVERIFY2(run.startModem(), qPrintable(run.errorString()));
        const QString devRoot = run.deviceFolder();
        const QStringList links = QDir(devRoot + QStringLiteral("/serial/by-id")).entryList(QDir::System | QDir::Files);
        QCOMPARE(links.size(), 1);
        const QString link = devRoot + QStringLiteral("/serial/by-id/") + links.first();

        HubProcessWorld world(run.environment(), kScale);
        QVERIFY(world.isValid());
        ScopedCmEnvironment &env = run.environment();
        // Operator configuration: the modem device by its decimal ids, and the port behind the link.
        CDataValue config;
        QVERIFY(config.readFile(env.dataPath() + QStringLiteral("/OperatorConfig.xml")));
        QVERIFY(setEntry(config, "DeviceID",
                         deviceIdConfig({ { 1, { "4817", "5382" } }, { 2, { ".*/serial/by-id/" + links.first() } } })));
        QVERIFY(env.writeOperatorConfig(config));
        QVERIFY(world.setAllowed({ "FixtureMain", "FixturePin" }));
        QVERIFY(world.addFixture("hubfix_main"));
        QVERIFY(world.addFixture("hubfix_pin"));

        // The user's settings: StartWithOS, and DeviceHost's port and (empty) plug-in folder.
        const QString pluginDir = env.rootPath() + QStringLiteral("/no-device-plugins");
        QVERIFY(QDir().mkpath(pluginDir));
        QVERIFY(CMainAppGlobal::loadSystemConfig());
        CMainAppGlobal::systemMapSet("General", "StartWithOS", CDataValue(startWithOS));
        CMainAppGlobal::systemMapSet("DeviceHost", "AtPort", CDataValue(link));
        CMainAppGlobal::systemMapSet("DeviceHost", "PluginDir", CDataValue(pluginDir));
        QVERIFY(CMainAppGlobal::saveSystemConfig());

        CDataValue scenario;
        QVERIFY(scenario.readFile(DeviceHostRun::defaultScenario()));
        const QString imsi = scenario.mapGet("Identity").mapGet("Imsi").asQString();
        QVERIFY(!imsi.isEmpty());

        QProcess launcher;
        ChainCleanup cleanup{world, {&launcher}, kWait};
        launcher.setProcessEnvironment(world.processEnvironment());
        launcher.setProcessChannelMode(QProcess::ForwardedChannels);
        launcher.start(QStringLiteral(LAUNCHER_BIN), { "--dev-root", devRoot });
        QVERIFY(launcher.waitForStarted(kWait));
        const QString launcherLog = env.logFolder() + QStringLiteral("/launcher.log");

        QString usb;
        if (!startWithOS) {
            QVERIFY(waitUntil([&] { return readLines(launcherLog).filter("Run loop").size() == 1; }, kWait));
            QVERIFY2(world.hubLog().isEmpty(), "nothing starts before the modem arrives");
            // Adding the device sends its "add" event.
            gchar *path = umockdev_testbed_add_device(bed, "usb", "1-2", nullptr, "idVendor", "12d1", "idProduct",
                                                      "1506", "busnum", "1", "devnum", "3", nullptr, "DEVTYPE",
                                                      "usb_device", nullptr);
            usb = QString::fromUtf8(path);
            g_free(path);
        }

        QVERIFY2(world.waitForTrace(QStringLiteral("pin imsi ") + imsi, kWait), qPrintable(world.trace().join('\n')));
        QVERIFY(!readLines(launcherLog).filter("IPC message Incoming...").filter("MainApp").isEmpty());
        const pid_t hubPid = pidOf(world.hubLog(), QString());
        QVERIFY(hubPid > 0);
        if (!startWithOS)
            QCOMPARE(readLines(launcherLog).filter("DeviceAdd DATAPORT").size(), 1);

        if (!startWithOS) {
            QVERIFY(run.modem("unplug").startsWith("OK"));
            umockdev_testbed_uevent(bed, usb.toUtf8().constData(), "remove");
            umockdev_testbed_remove_device(bed, usb.toUtf8().constData());
            QVERIFY(waitUntil(
                [&] { return !world.hubLog().filter("HubController: unplug event received!!").isEmpty(); }, kWait));
            QVERIFY(world.waitForTrace(QStringLiteral("pin unplugged"), kWait));
        }

        ::kill(pid_t(launcher.processId()), SIGTERM);
        QVERIFY(launcher.waitForFinished(kWait));
        QCOMPARE(launcher.exitCode(), 0);
        QCOMPARE(reap(hubPid, kWait), 0);
        QVERIFY(world.trace().contains("pin closeApp"));

        // DeviceHost outlives the GUI; the test ends it by the pid it logged, the run ends the modem.
        const QList<qint64> hosts = run.servingHostPids();
        QCOMPARE(hosts.size(), 1);
        QCOMPARE(pidOf(world.deviceHostLog(), QStringLiteral("DeviceHost: listening as")), pid_t(hosts.first()));
        QCOMPARE(::kill(pid_t(hosts.first()), 0), 0);
        QCOMPARE(::kill(pid_t(hosts.first()), SIGTERM), 0);
        QVERIFY(reap(pid_t(hosts.first()), kWait) >= 0);
    }
};

QTEST_GUILESS_MAIN(tst_launcher_chain)
#include "tst_launcher_chain.moc"
