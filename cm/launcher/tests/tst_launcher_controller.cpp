#include "LauncherTestSupport.h"

#include "CTimeScale.h"
#include "IpcReplyCodes.h"
#include "RawIpcClient.h"

#include <QtTest>

namespace {

constexpr int kWait = 60000;

QString typeOf(const QString &text)
{
    return parseText(text).mapGet(IpcKey::Type).asQString();
}

void invoke(ApplicationController &c, const char *slot, int type, const QString &name)
{
    QVERIFY(QMetaObject::invokeMethod(&c, slot, Qt::DirectConnection, Q_ARG(int, type), Q_ARG(QString, name)));
}

// A request whose reply shows that no push came before it.
QString askDataPort(RawIpcClient &client)
{
    CDataValue name;
    name.mapSet("Name", CDataValue("DATAPORT"));
    client.send(requestText("KVN_MESSAGE_APPLICATION_GET_DEV_ID", name));
    return typeOf(client.read());
}

} // namespace

class tst_launcher_controller : public QObject
{
    Q_OBJECT

private slots:
    void startWithOsStartsTheGuiOnceDuringStart()
    {
        {
            LauncherRig rig(deviceIdConfig({}), true);
            QVERIFY(rig.start());
            // Synchronously inside start, before any device report.
            QCOMPARE(rig.log.linesContaining("applicationcontroller").filter("startApp").size(), 1);
            QVERIFY(rig.log.linesContaining("DeviceAdd").isEmpty());
            QTRY_COMPARE_WITH_TIMEOUT(rig.guiStarts(), 1, kWait);
        }
        // One device manager per process: the second launcher starts after the first has quit.
        LauncherRig off(deviceIdConfig({}), false);
        QVERIFY(off.start());
        QVERIFY(off.log.linesContaining("applicationcontroller").filter("startApp").isEmpty());
    }

    void dataPortArrivalsStartTheGuiEachTimeAndKeepTheFirstPath()
    {
        LauncherRig rig(deviceIdConfig({}));
        QVERIFY(rig.start());
        invoke(rig.controller, "DeviceAdd", 2, "/dev/ttyUSB2");
        invoke(rig.controller, "DeviceAdd", 2, "/dev/ttyUSB3");
        invoke(rig.controller, "DeviceAdd", 3, "/dev/ttyUSB0");
        QTRY_COMPARE_WITH_TIMEOUT(rig.guiStarts(), 2, kWait);
        QCOMPARE(rig.log.linesContaining("applicationcontroller").filter("startApp").size(), 2);
        const QMap<QString, QString> devices = rig.controller.devices();
        QCOMPARE(devices.value("DATAPORT"), QStringLiteral("/dev/ttyUSB2"));
        QCOMPARE(devices.value("MODEM"), QStringLiteral("/dev/ttyUSB0"));
    }

    void removalOfAnotherTypeRemovesOnlyItsEntry()
    {
        LauncherRig rig(deviceIdConfig({}));
        QVERIFY(rig.start());
        RawIpcClient client;
        QVERIFY(connectClient(client, "MainApp"));
        invoke(rig.controller, "DeviceAdd", 2, "/dev/ttyUSB2");
        invoke(rig.controller, "DeviceAdd", 3, "/dev/ttyUSB0");
        invoke(rig.controller, "DeviceAdd", 5, "/sys/class/net/usb0");

        invoke(rig.controller, "DeviceRemove", 3, "/dev/ttyUSB0");
        QCOMPARE(rig.controller.devices().keys(), (QStringList { "DATAPORT", "NDIS" }));
        QCOMPARE(askDataPort(client), QStringLiteral("KVN_MESSAGE_APPLICATION_GET_DEV_ID"));

        // The data port's removal pushes once and empties the whole map.
        invoke(rig.controller, "DeviceRemove", 2, "/dev/ttyUSB2");
        QVERIFY(rig.controller.devices().isEmpty());
        QCOMPARE(typeOf(client.read()), QStringLiteral("KVN_MESSAGE_RPT_DEVICE_UNPLUG"));
        QCOMPARE(askDataPort(client), QStringLiteral("KVN_MESSAGE_APPLICATION_GET_DEV_ID"));
    }

    void systemEventsWithTrueReexamineTheDataPort()
    {
        LauncherRig rig(deviceIdConfig({ { 2, { ".*/ttyUSB2" } } }));
        rig.devices->setCandidates({ "/dev/ttyUSB1", "/dev/ttyUSB2" });
        QVERIFY(rig.start());
        // The listener reports the logon right after its start: a check follows, and the port found
        // there starts the GUI.
        QTRY_COMPARE_WITH_TIMEOUT(rig.guiStarts(), 1, kWait);
        QCOMPARE(rig.controller.devices().value("DATAPORT"), QStringLiteral("/dev/ttyUSB2"));

        rig.events->fireSleep();           // powerEvent(false)
        rig.events->fireSessionActive(false); // no logon report
        rig.events->fireWake();            // powerEvent(true)
        QTRY_COMPARE_WITH_TIMEOUT(rig.guiStarts(), 2, kWait);
        rig.events->fireSessionActive(true); // userLogon(true)
        QTRY_COMPARE_WITH_TIMEOUT(rig.guiStarts(), 3, kWait);
        QCOMPARE(rig.log.linesContaining("devmgr/cdevmgr_linux").filter(QRegularExpression(" check: check$")).size(), 3);
        QCOMPARE(rig.log.linesContaining("systemEvent false").size(), 1);
    }

    // The GUI that ends on purpose says so; one that vanishes without a word (killed, crashed) is
    // started again, unless it keeps vanishing right after each restart.
    void aGuiThatVanishesIsStartedAgain()
    {
        LauncherRig rig(deviceIdConfig({}), false, 0.1);
        QVERIFY(rig.start());
        const auto lost = [&](bool notice) {
            RawIpcClient gui;
            if (!connectClient(gui, "MainApp"))
                return false;
            if (notice) {
                gui.send(requestText("KVN_MESSAGE_APPLICATION_CLIENT_EXIT"));
                if (parseText(gui.read()).mapGet(IpcKey::ErrorCode).asInt() != 0)
                    return false;
            }
            gui.close();
            return true;
        };
        const auto disconnects = [&] { return rig.log.linesContaining("iPCServerDisconnected").size(); };
        const auto restartPausesPass = [] { QTest::qWait(CTimeScale::interval(3 * 1000)); };

        // Closed by the user, and another client gone: nothing starts.
        QVERIFY(lost(true));
        {
            RawIpcClient other;
            QVERIFY(connectClient(other, "Other"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(disconnects(), 2, kWait);
        restartPausesPass();
        QCOMPARE(rig.guiStarts(), 0);

        // Killed: started again, and again for each loss soon after a restart, up to the limit.
        QVERIFY(lost(false));
        QTRY_COMPARE_WITH_TIMEOUT(rig.guiStarts(), 1, kWait);
        QVERIFY(lost(false));
        QTRY_COMPARE_WITH_TIMEOUT(rig.guiStarts(), 2, kWait);
        QVERIFY(lost(false));
        QTRY_COMPARE_WITH_TIMEOUT(rig.guiStarts(), 3, kWait);
        QVERIFY(lost(false));
        QTRY_COMPARE_WITH_TIMEOUT(disconnects(), 6, kWait);
        restartPausesPass();
        QCOMPARE(rig.guiStarts(), 3);
        QCOMPARE(rig.log.linesContaining("the GUI ended again soon after its restart").size(), 1);

        // A new start of the launcher asks for the window: the GUI starts, and may be restarted again.
        RawIpcClient second;
        QVERIFY(second.connect("applicationcontroller"));
        second.send(requestText("KVN_MESSAGE_APPLICATION_SHOW_GUI", CDataValue(), 7));
        const CDataValue reply = parseText(second.read());
        QCOMPARE(reply.mapGet(IpcKey::Type).asQString(), QStringLiteral("KVN_MESSAGE_APPLICATION_SHOW_GUI"));
        QCOMPARE(reply.mapGet(IpcKey::ErrorCode).asInt(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.guiStarts(), 4, kWait);
        second.close();
        QVERIFY(lost(false));
        QTRY_COMPARE_WITH_TIMEOUT(rig.guiStarts(), 5, kWait);

        // At the launcher's own end its GUI goes too: that is no loss.
        RawIpcClient last;
        QVERIFY(connectClient(last, "MainApp"));
        const int starts = rig.guiStarts();
        rig.quit();
        QCOMPARE(parseText(last.read()).mapGet(IpcKey::Type).asQString(), QStringLiteral("KVN_MESSAGE_QUIT"));
        last.close();
        restartPausesPass();
        QCOMPARE(rig.guiStarts(), starts);
    }

    void unplugPushesReachOnlyLiveInitialisedClients()
    {
        LauncherRig rig(deviceIdConfig({}));
        QVERIFY(rig.start());
        {
            RawIpcClient gone;
            QVERIFY(connectClient(gone, "Gone"));
            gone.close();
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.contains("iPCServerDisconnected"), kWait);
        RawIpcClient live;
        QVERIFY(connectClient(live, "MainApp"));
        RawIpcClient silent; // connected, never announced
        QVERIFY(silent.connect("applicationcontroller"));
        // The stale id stays in the map, and ids are never reused.
        QCOMPARE(rig.controller.clients().values(), (QStringList { "Gone", "MainApp" }));

        invoke(rig.controller, "DeviceAdd", 2, "/dev/ttyUSB2");
        invoke(rig.controller, "DeviceRemove", 2, "/dev/ttyUSB2");
        QCOMPARE(typeOf(live.read()), QStringLiteral("KVN_MESSAGE_RPT_DEVICE_UNPLUG"));
        QCOMPARE(askDataPort(silent), QStringLiteral("KVN_MESSAGE_APPLICATION_GET_DEV_ID"));
        QCOMPARE(askDataPort(live), QStringLiteral("KVN_MESSAGE_APPLICATION_GET_DEV_ID"));
    }
};

QTEST_GUILESS_MAIN(tst_launcher_controller)
#include "tst_launcher_controller.moc"
