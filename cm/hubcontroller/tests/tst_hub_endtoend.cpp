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

// DeviceHost's settings: the modem at atPort and no device-service plug-ins.
bool writeBareHostSettings(DeviceHostRun &run, const QString &atPort)
{
    const QString emptyPlugins = run.rootPath() + "/no-device-plugins";
    if (!QDir().mkpath(emptyPlugins))
        return false;
    CDataValue settings(VALUE_TYPE_MAP);
    settings.mapSet("AtPort", CDataValue(atPort));
    settings.mapSet("PluginDir", CDataValue(emptyPlugins));
    return run.writeHostSettings(settings);
}

// Only the main window's and the PIN page's stand-ins, which trace what reaches them.
bool addPinFixtures(HubProcessWorld &world)
{
    return world.isValid() && world.setAllowed({"FixtureMain", "FixturePin"}) && world.addFixture("hubfix_main")
        && world.addFixture("hubfix_pin");
}

} // namespace

class TestHubEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void hubStartsDeviceHostAndTheImsiArrives();
    void modemPortLostAndBack_data();
    void modemPortLostAndBack();
    void lateDeviceHostGivesEveryPageItsStartUpDataOnce();
};

void TestHubEndToEnd::hubStartsDeviceHostAndTheImsiArrives()
{
    DeviceHostRun::Options options;
    options.pinCheck = false;
    DeviceHostRun run(options);
    // The run brings the modem; DeviceHost is Hubcontroller's to start (and the run's to end).
    QVERIFY2(run.startModem(), qPrintable(run.errorString()));

    QVERIFY(writeBareHostSettings(run, run.modemPath()));

    HubProcessWorld world(run.environment(), options.timeScale);
    QVERIFY(addPinFixtures(world));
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
    QVERIFY(writeBareHostSettings(run, run.modemLink()));

    HubProcessWorld world(run.environment(), options.timeScale);
    QVERIFY(addPinFixtures(world));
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

// Every page plug-in of the build and the real DeviceHost, which serves only several connection
// attempts after the pages have sent their start-up requests into the void: each of those requests
// is asked again once the link is up and answered, exactly once.
void TestHubEndToEnd::lateDeviceHostGivesEveryPageItsStartUpDataOnce()
{
    DeviceHostRun::Options options;
    options.pinCheck = false;
    DeviceHostRun run(options);
    QVERIFY2(run.startModem(), qPrintable(run.errorString()));
    CDataValue settings(VALUE_TYPE_MAP);
    settings.mapSet("AtPort", CDataValue(run.modemPath()));
    settings.mapSet("PluginDir", CDataValue(run.pluginFolder()));
    QVERIFY(run.writeHostSettings(settings));

    HubProcessWorld world(run.environment(), options.timeScale, true);
    QVERIFY(world.isValid());
    QVERIFY(world.installShippedSkin());
    QVERIFY(world.installShippedPages());
    // Serving only after Hubcontroller has tried and restarted it several times.
    QVERIFY(world.installDeviceHost("after_restarts=3\nexec=" + DeviceHostRun::hostProgram() + "\n"));
    world.setEnv("CM_LOG_DEBUG", "1");  // the link's request and reply trace
    TestLauncherServer launcher;
    QVERIFY(launcher.listen());

    auto hub = world.start();
    const auto linkAt = [&](const QStringList &log) {
        for (int i = 0; i < log.size(); ++i) {
            if (log.at(i).contains("IPCClient connectToServer: connected to ") && log.at(i).endsWith("_devicehost"))
                return i;
        }
        return -1;
    };
    // The requests sent before the link was up, answered 2001 there.
    const auto unanswered = [&](const QStringList &log) {
        QSet<QString> names;
        static const QRegularExpression notConnected("not connected; (\\S+) answered 2001$");
        const int at = linkAt(log);
        for (int i = 0; i < (at < 0 ? log.size() : at); ++i) {
            const QRegularExpressionMatch m = notConnected.match(log.at(i));
            if (m.hasMatch())
                names.insert(m.captured(1));
        }
        return names;
    };
    // After the link was up: requests by name and sender tag ("NAME" or "NAME tag TAG"), and the
    // names of replies that were not successes.
    struct AfterLink {
        QHash<QString, int> requests;
        QSet<QString> failed;
        QSet<QString> answered;
    };
    const auto afterLink = [&](const QStringList &log) {
        AfterLink out;
        static const QRegularExpression request("IPCClient messageSend: request (\\S+) id \\d+, \\d+ bytes(, tag (\\S+))?$");
        static const QRegularExpression reply("IPCClient handleFrame: reply (\\S+) id \\d+ code (\\d+),");
        const int at = linkAt(log);
        for (int i = at < 0 ? log.size() : at; i < log.size(); ++i) {
            QRegularExpressionMatch m = request.match(log.at(i));
            if (m.hasMatch())
                ++out.requests[m.captured(3).isEmpty() ? m.captured(1) : m.captured(1) + " tag " + m.captured(3)];
            m = reply.match(log.at(i));
            if (m.hasMatch())
                (m.captured(2) == "0" ? out.answered : out.failed).insert(m.captured(1));
        }
        return out;
    };
    const auto allAnswered = [&] {
        const QStringList log = world.hubLog();
        const QSet<QString> before = unanswered(log);
        const AfterLink after = afterLink(log);
        return linkAt(log) >= 0 && !before.isEmpty() && after.answered.contains(before);
    };
    const bool arrived = QTest::qWaitFor(allAnswered, 180000);
    const QList<qint64> hosts = run.servingHostPids();
    QVERIFY2(arrived, qPrintable(world.hubLog().join('\n') + '\n' + run.hostLog()));
    QCOMPARE(hosts.size(), 1);
    // Long enough for every page's retry to have fallen due twice over (3000 ms, scaled).
    QTest::qWait(int(2 * 3000 * options.timeScale) + 200);

    const QStringList log = world.hubLog();
    QVERIFY2(!log.filter("Restart DeviceHost if DeviceHost is crashed or not started!").isEmpty(),
             "the link came up at once: the test shows nothing");
    const QSet<QString> before = unanswered(log);
    // The phone book's and SMS page's lists, the status page's figures and model name.
    for (const char *name : {"MESSAGE_PB_INIT_LIST", "MESSAGE_FROMUI_SMS_GET_PC_LIST", "MESSAGE_SYSTEM_GET_DIAG_INFO",
                             "MESSAGE_SYSTEM_GET_CUREF", "MESSAGE_SMS_GET_STORAGE_STATE", "MESSAGE_PB_GET_STORAGE_INFO"})
        QVERIFY2(before.contains(name), name);
    const AfterLink after = afterLink(log);
    QVERIFY2(!after.failed.intersects(before), qPrintable(after.failed.values().join(' ')));
    // Once per asker: the device init once for the one link; the status page's four requests; the
    // update page's and Hubcontroller's equipment requests; the phone book's PC and SIM lists; the SMS
    // page's SIM list.
    const QList<QPair<QString, int>> expected{{"MESSAGE_DEVICE_INIT", 1},
                                              {"MESSAGE_SYSTEM_GET_DIAG_INFO", 1},
                                              {"MESSAGE_SMS_GET_STORAGE_STATE", 1},
                                              {"MESSAGE_PB_GET_STORAGE_INFO", 1},
                                              {"MESSAGE_SYSTEM_GET_CUREF", 1},
                                              {"MESSAGE_SYSTEM_GET_CUREF tag UpdateModule", 1},
                                              {"MESSAGE_SYSTEM_GET_EQUIPMENT_INFO tag UpdateModule", 1},
                                              {"MESSAGE_SYSTEM_GET_EQUIPMENT_INFO tag HubController_cpp", 1},
                                              {"MESSAGE_PB_INIT_LIST", 2},
                                              {"MESSAGE_SMS_GET_LIST", 1}};
    // The SMS page's PC list: its retry asks for the drafts only while no SIM is known, so once or
    // not at all, and the whole list once the SIM is.
    const int pcLists = after.requests.value("MESSAGE_FROMUI_SMS_GET_PC_LIST");
    QVERIFY2(pcLists == 1 || pcLists == 2, qPrintable(QString::number(pcLists)));
    for (const auto &e : expected)
        QVERIFY2(after.requests.value(e.first) == e.second,
                 qPrintable(QStringLiteral("%1 asked %2 times, not %3").arg(e.first).arg(after.requests.value(e.first)).arg(e.second)));

    QVERIFY(launcher.waitForClient());
    launcher.pushQuit();
    QVERIFY(hub->waitForFinished(60000));
    QCOMPARE(hub->exitCode(), 0);
}

QTEST_MAIN(TestHubEndToEnd)
#include "tst_hub_endtoend.moc"
