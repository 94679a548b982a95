// Hubcontroller -> DeviceHost -> simulated modem: the build's own Hubcontroller starts the build's
// DeviceHost, which serves the modem of an end-to-end run; the PIN stand-in sees the SIM's IMSI.
#include "DeviceHostRun.h"
#include "HubProcessWorld.h"
#include "TestLauncherServer.h"

#include <CDataValue.h>
#include <CLogFile.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

#include <csignal>

namespace {

const char kScenarioImsi[] = "001010123456789";  // the shipped scenario's SIM

// Process ids of the DeviceHost copies that logged they serve.
QList<qint64> servingHosts(const QString &log)
{
    static const QRegularExpression line(QStringLiteral("\\[(\\d+):\\d+\\] .*DeviceHost: listening as"));
    QList<qint64> pids;
    auto it = line.globalMatch(log);
    while (it.hasNext())
        pids.append(it.next().captured(1).toLongLong());
    return pids;
}

bool gone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0;
}

// Whatever the test's result, no DeviceHost that Hubcontroller started is left behind.
struct HostReaper
{
    DeviceHostRun &run;
    qint64 runHost;
    ~HostReaper()
    {
        for (qint64 pid : servingHosts(run.hostLog())) {
            const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
            if (pid != runHost && QFileInfo(exe).fileName() == QLatin1String("DeviceHost"))
                ::kill(pid_t(pid), SIGTERM);
        }
    }
};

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
    QVERIFY2(run.start(), qPrintable(run.errorString()));
    // The run brings the modem; DeviceHost is Hubcontroller's to start, so the run's copy goes.
    const qint64 runHost = run.hostPid();
    QCOMPARE(::kill(pid_t(runHost), SIGTERM), 0);
    QVERIFY(run.hostProcess().waitForFinished(30000));
    HostReaper reaper{run, runHost};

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
    QList<qint64> hosts = servingHosts(run.hostLog());
    hosts.removeAll(runHost);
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
