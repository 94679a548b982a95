// Hubcontroller -> DeviceHost -> simulated modem: the build's own Hubcontroller starts the build's
// DeviceHost, which serves the modem of an end-to-end run; the PIN stand-in sees the SIM's IMSI.
#include "DeviceHostRun.h"
#include "HubProcessWorld.h"
#include "TestLauncherServer.h"

#include <CDataValue.h>
#include <CLogFile.h>

#include <QtCore/QDir>
#include <QtTest/QtTest>

#include <csignal>

namespace {

const char kScenarioImsi[] = "001010123456789";  // the shipped scenario's SIM

bool gone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0;
}

} // namespace

class TestHubEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void hubStartsDeviceHostAndTheImsiArrives();
    void modemPortLostAndBack_data();
    void modemPortLostAndBack();
};

void TestHubEndToEnd::hubStartsDeviceHostAndTheImsiArrives()
{
    DeviceHostRun::Options options;
    options.pinCheck = false;
    DeviceHostRun run(options);
    // The run brings the modem; DeviceHost is Hubcontroller's to start (and the run's to end).
    QVERIFY2(run.startModem(), qPrintable(run.errorString()));

    const QString emptyPlugins = run.rootPath() + "/no-device-plugins";
    QVERIFY(QDir().mkpath(emptyPlugins));
    CDataValue settings(VALUE_TYPE_MAP);
    settings.mapSet("AtPort", CDataValue(run.modemPath()));
    settings.mapSet("PluginDir", CDataValue(emptyPlugins));
    QVERIFY(run.writeHostSettings(settings));

    HubProcessWorld world(run.environment(), options.timeScale);
    QVERIFY(world.isValid());
    QVERIFY(world.setAllowed({"FixtureMain", "FixturePin"}));
    QVERIFY(world.addFixture("hubfix_main"));
    QVERIFY(world.addFixture("hubfix_pin"));
    TestLauncherServer launcher;
    QVERIFY(launcher.listen());

    auto hub = world.start();
    const bool arrived = world.waitForTrace(QStringLiteral("pin imsi ") + kScenarioImsi, 120000);
    const QList<qint64> hosts = run.servingHostPids();
    QVERIFY2(arrived, qPrintable(world.trace().join('\n') + '\n' + run.hostLog()));
    QCOMPARE(hosts.size(), 1);

    const QStringList imsiLines = world.hubLog().filter("----handleGetEquipmentInfo: imsi:");
    QVERIFY(!imsiLines.isEmpty());
    QVERIFY2(imsiLines.first().endsWith("imsi:" + maskImsi(kScenarioImsi)), qPrintable(imsiLines.first()));
    QVERIFY(world.hubLog().filter(kScenarioImsi).isEmpty());

    QVERIFY(launcher.waitForClient());
    launcher.pushQuit();
    QVERIFY(hub->waitForFinished(60000));
    QCOMPARE(hub->exitCode(), 0);

    // DeviceHost outlives the host; the test ends it by its pid, and the run ends the modem.
    QVERIFY(!gone(hosts.first()));
    QCOMPARE(::kill(pid_t(hosts.first()), SIGTERM), 0);
    QVERIFY(QTest::qWaitFor([&] { return gone(hosts.first()); }, 30000));
}

void TestHubEndToEnd::modemPortLostAndBack_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("unplug and plug") << false;
    QTest::newRow("modemsim ended and started again") << true;
}

// No launcher report: the port vanishes under DeviceHost, which tells the host; the pages go to
// their no-device state, and get the SIM's identity once more when the port is back.
void TestHubEndToEnd::modemPortLostAndBack()
{
    QFETCH(bool, restart);
    DeviceHostRun::Options options;
    options.pinCheck = false;
    options.discoverPort = true;  // the modem comes back under its link
    DeviceHostRun run(options);
    QVERIFY2(run.startModem(), qPrintable(run.errorString()));
    const QString emptyPlugins = run.rootPath() + "/no-device-plugins";
    QVERIFY(QDir().mkpath(emptyPlugins));
    CDataValue settings(VALUE_TYPE_MAP);
    settings.mapSet("AtPort", CDataValue(run.modemLink()));
    settings.mapSet("PluginDir", CDataValue(emptyPlugins));
    QVERIFY(run.writeHostSettings(settings));

    HubProcessWorld world(run.environment(), options.timeScale);
    QVERIFY(world.isValid());
    QVERIFY(world.setAllowed({"FixtureMain", "FixturePin"}));
    QVERIFY(world.addFixture("hubfix_main"));
    QVERIFY(world.addFixture("hubfix_pin"));
    TestLauncherServer launcher;
    QVERIFY(launcher.listen());
    auto hub = world.start();
    const QString imsiLine = QStringLiteral("pin imsi ") + kScenarioImsi;
    QVERIFY2(world.waitForTrace(imsiLine, 120000), qPrintable(world.trace().join('\n') + '\n' + run.hostLog()));
    QVERIFY(launcher.waitForClient());

    if (restart) {
        QVERIFY2(run.restartModem(), qPrintable(run.errorString()));
    } else {
        QCOMPARE(run.modem(QStringLiteral("unplug")), QStringLiteral("OK"));
    }
    QVERIFY2(world.waitForTrace(QStringLiteral("pin unplugged"), 30000),
             qPrintable(world.trace().join('\n') + '\n' + run.hostLog()));
    QVERIFY(world.waitForTrace(QStringLiteral("pin control deviceReset"), 30000));
    if (!restart)
        QVERIFY(run.modem(QStringLiteral("plug")).startsWith(QLatin1String("OK ")));
    QVERIFY2(QTest::qWaitFor([&] { return world.trace().count(imsiLine) >= 2; }, 60000),
             qPrintable(world.trace().join('\n') + '\n' + run.hostLog()));
    // The host's longest interval (the re-init after an unplug) passes twice: nothing runs again.
    QTest::qWait(int(2 * 5000 * options.timeScale));
    const QStringList trace = world.trace();
    QCOMPARE(trace.count(QStringLiteral("pin unplugged")), 1);
    QCOMPARE(trace.count(QStringLiteral("pin deviceInit 0")), 2);
    QCOMPARE(trace.count(imsiLine), 2);

    launcher.pushQuit();
    QVERIFY(hub->waitForFinished(60000));
    QCOMPARE(hub->exitCode(), 0);
}

QTEST_MAIN(TestHubEndToEnd)
#include "tst_hub_endtoend.moc"
