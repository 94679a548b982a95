// The link to DeviceHost with the real program and the scripted DeviceHost beside it.
#include "HubProcessWorld.h"
#include "TestLauncherServer.h"

#include <QtCore/QDateTime>
#include <QtTest/QtTest>

namespace {

const double kScale = 0.05;  // an attempt every 50 ms, a start 100 ms after each failed one

QStringList containing(const QStringList &lines, const QString &text)
{
    return lines.filter(text);
}

QDateTime stampOf(const QString &line)
{
    return QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

bool waitForCount(const std::function<QStringList()> &lines, const QString &text, int count, int timeoutMs = 60000)
{
    return QTest::qWaitFor([&] { return containing(lines(), text).size() >= count; }, timeoutMs);
}

} // namespace

class TestHubLink : public QObject
{
    Q_OBJECT

private slots:
    void deviceHostThatNeverServesIsRestartedAtTheScaledCadence();
    void lateDeviceHostServesOnceAndOutlivesTheHost();
};

void TestHubLink::deviceHostThatNeverServesIsRestartedAtTheScaledCadence()
{
    HubProcessWorld world(kScale);
    QVERIFY(world.isValid());
    QVERIFY(world.setAllowed({"FixtureMain"}));
    QVERIFY(world.addFixture("hubfix_main"));
    QVERIFY(world.installDeviceHost("mode=exit\n"));
    TestLauncherServer launcher;
    QVERIFY(launcher.listen());

    auto hub = world.start();
    const auto hubLog = [&] { return world.hubLog(); };
    const auto hostLog = [&] { return world.deviceHostLog(); };
    const QString restart = "Restart DeviceHost if DeviceHost is crashed or not started!";
    QVERIFY(waitForCount(hubLog, restart, 6));
    QVERIFY(waitForCount(hostLog, "fake DeviceHost start", 7));  // the first start and one per restart
    QVERIFY(world.trace().contains("main window shown"));

    // Restarts follow failed attempts, one per attempt interval: never faster than the scaled
    // interval, and not stalled (generous upper bound for a loaded machine).
    const QStringList restarts = containing(world.hubLog(), restart);
    const qint64 span = stampOf(restarts.at(0)).msecsTo(stampOf(restarts.at(5)));
    QVERIFY2(span >= qint64(5 * 1000 * kScale * 0.9), qPrintable(QString::number(span)));
    QVERIFY2(span <= qint64(5 * 1000 * kScale * 40), qPrintable(QString::number(span)));

    // Quitting while reconnect and restart timers are pending ends the process cleanly.
    QVERIFY(launcher.waitForClient());
    launcher.pushQuit();
    QVERIFY(hub->waitForFinished(60000));
    QCOMPARE(hub->exitStatus(), QProcess::NormalExit);
    QCOMPARE(hub->exitCode(), 0);
}

void TestHubLink::lateDeviceHostServesOnceAndOutlivesTheHost()
{
    HubProcessWorld world(kScale);
    QVERIFY(world.isValid());
    QVERIFY(world.setAllowed({"FixtureMain", "FixturePin"}));
    QVERIFY(world.addFixture("hubfix_main"));
    QVERIFY(world.addFixture("hubfix_pin"));
    // Listening only after several attempts (600 ms, room for later copies on a loaded machine); later
    // copies find the lock held and end at once.
    QVERIFY(world.installDeviceHost("listen_delay_ms=12000\ninit_codes=0\nimsi=262019876543210\n"));
    TestLauncherServer launcher;
    QVERIFY(launcher.listen());

    auto hub = world.start();
    QVERIFY(world.waitForTrace("pin imsi 262019876543210"));
    const QStringList hostLog = world.deviceHostLog();
    QVERIFY2(containing(hostLog, "another copy runs").size() >= 1, qPrintable(hostLog.join('\n')));
    QCOMPARE(containing(hostLog, "fakedevicehost main: listening").size(), 1);
    QVERIFY(!containing(world.hubLog(), "Device init ok now!").isEmpty());

    QVERIFY(launcher.waitForClient());
    QCOMPARE(launcher.clientInits(), QStringList{"MainApp"});
    launcher.pushQuit();
    QVERIFY(hub->waitForFinished(60000));
    QCOMPARE(hub->exitCode(), 0);

    // One device init for the one link, and the plug-ins closed before any control.
    QCOMPARE(containing(world.deviceHostLog(), "request: MESSAGE_DEVICE_INIT").size(), 1);
    const QStringList trace = world.trace();
    const int lastPluginClose = std::max(trace.indexOf("main closeApp"), trace.indexOf("pin closeApp"));
    const int firstControlClose = trace.indexOf(QRegularExpression(".* control closeApp"));
    QVERIFY(trace.indexOf("main closeApp") >= 0 && trace.indexOf("pin closeApp") >= 0);
    QVERIFY2(lastPluginClose < firstControlClose, qPrintable(trace.join('\n')));
    // DeviceHost is left running.
    QCOMPARE(world.killDeviceHosts(), 1);
}

QTEST_MAIN(TestHubLink)
#include "tst_hub_link.moc"
