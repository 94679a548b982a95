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

QTEST_MAIN(TestHubEndToEnd)
#include "tst_hub_endtoend.moc"
