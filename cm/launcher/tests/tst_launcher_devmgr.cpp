/*
 * Exercises device detection with fakes in place of udev, device nodes and the eject command. A
 * test that starts a LauncherRig feeds rig.devices with USB attaches and detaches, port candidates
 * and volumes. It then reads the outcome from the log, the eject record, the controller's device
 * map, the number of GUI starts and what an IPC client receives. Detection runs alongside the
 * test, so results are polled for, and attach events must wait until the log shows that the watch
 * is armed. The remaining tests call the manager, its thread or the configuration and id parsers
 * directly.
 */
#include "LauncherTestSupport.h"

#include "CDevMgr.h"
#include "CDevMgrThread.h"
#include "CDevMgr_linux.h"

#include "IpcReplyCodes.h"
#include "RawIpcClient.h"

#include <QtTest>

namespace {

// Milliseconds, and a ceiling rather than a delay: the polling macros return as soon as their
// condition holds, so a large value costs time only when a test fails.
constexpr int kWait = 60000;

// The modem in its two USB personalities: sysfs shows hexadecimal ids, the configuration decimal.
const QString kStorageVendor = "12d1", kStorageProduct = "1f01"; // 4817, 7937
const QString kModemVendor = "12d1", kModemProduct = "1506";     // 4817, 5382
// A path is also the handle of a device: detach() names the device by the same path that its
// attach or setPresent gave.
const QString kStoragePath = "/sys/devices/pci0000:00/usb1/1-2";
const QString kModemPath = "/sys/devices/pci0000:00/usb1/1-2.1";

// Each entry pairs a device type with its dev_id list. Type 0 holds vendor, product and the volume
// names to eject, type 1 vendor and product, type 2 a pattern for the path of the data port.
CDataValue modemConfig(const QStringList &extraPatterns = {})
{
    QList<QPair<int, QStringList>> entries { { 0, { "4817", "7937", "ZUL_MMC", "ZUL_CDROM" } },
                                             { 1, { "4817", "5382" } },
                                             { 2, { ".*/usb-ZUL_Modem.*-if02.*" } } };
    // Extra patterns take the types from 3 on, so a single one becomes type 3. Four fit, because
    // an entry of type 7 is skipped when the list is read from the configuration.
    for (int i = 0; i < extraPatterns.size(); ++i)
        entries.append({ 3 + i, { extraPatterns.at(i) } });
    return deviceIdConfig(entries);
}

// Attach events are only meant for the watch once it has armed.
bool waitWatching(const LogCapture &log)
{
    // qWait keeps this thread's event loop running between looks at the log. The final look
    // decides the result, so a line that arrives just as the time runs out still counts.
    QElapsedTimer clock;
    clock.start();
    while (!log.contains("Run loop") && clock.elapsed() < kWait)
        QTest::qWait(5);
    return log.contains("Run loop");
}

// Both texts are matched as substrings: first the lines that mention the source, then those among
// them that hold the text.
int count(const LogCapture &log, const QString &source, const QString &text)
{
    return log.linesContaining(source).filter(text).size();
}

} // namespace

// Each test builds its own rig or manager, so counts of log lines, GUI starts and ejects begin at
// zero and can be compared exactly.
class tst_launcher_devmgr : public QObject
{
    Q_OBJECT

private slots:
    void massStorageIsEjectedCardFirstAndAgainOnEveryPass()
    {
        LauncherRig rig(modemConfig());
        QVERIFY(rig.start());
        QVERIFY(waitWatching(rig.log));
        rig.devices->attach(usbDevice(kStoragePath, kStorageVendor, kStorageProduct));
        // No volume yet: the CD-ROM passes repeat.
        QTRY_VERIFY_WITH_TIMEOUT(count(rig.log, "cdevmgr_linux", "checkCDROM 1 0") >= 3, kWait);
        // The ids alone match by now, yet nothing may be ejected until a volume with a configured
        // name exists.
        QVERIFY(rig.ejectRecord().isEmpty());

        // The volume flagged false is ejected by its mount point, the one flagged true by its
        // device node. The blank in the first path shows that the path reaches the eject command
        // as one argument.
        rig.devices->setVolumes({ { 4817, 7937, "ZUL_MMC Storage", false, "/media/user/ZUL CARD" },
                                  { 4817, 7937, "ZUL_CDROM", true, "/dev/sr1" } });
        // One pass leaves three records, eject, pause and eject, so six records are two complete
        // passes. Later passes keep adding to the record, which is why only slices of it are
        // compared.
        QTRY_VERIFY_WITH_TIMEOUT(rig.ejectRecord().size() >= 6, kWait);
        const QStringList expected { "eject 2 -- /media/user/ZUL CARD", "pause 500", "eject 2 -- /dev/sr1" };
        QCOMPARE(rig.ejectRecord().mid(0, 3), expected);
        QCOMPARE(rig.ejectRecord().mid(3, 3), expected); // the device stays: ejected again
        // A CD-ROM is no report.
        QVERIFY(rig.controller.devices().isEmpty());
    }

    void modemAttachReportsThePortOnceItAppearsAndItsUnplug()
    {
        LauncherRig rig(modemConfig());
        QVERIFY(rig.start());
        RawIpcClient client;
        // The client has to be connected before the unplug, since the push goes to those connected
        // at that moment.
        QVERIFY(connectClient(client, "MainApp"));

        QVERIFY(waitWatching(rig.log));
        // The decimal ids written as hexadecimal are another device: no watch fires for it.
        rig.devices->attach(usbDevice("/sys/devices/other", "4817", "5382"));
        // These ids match the configuration: 0x12d1 is 4817 and 0x1506 is 5382. The device
        // attached before it reads as 0x4817, which is 18455, and must not match.
        rig.devices->attach(usbDevice(kModemPath, kModemVendor, kModemProduct));
        QTRY_VERIFY_WITH_TIMEOUT(count(rig.log, "cdevmgr_linux", "checkDataPort") >= 3, kWait);
        // Two devices were attached but only one check ran, which proves that the first was
        // ignored. The passes counted above are repeats while the port is missing.
        QCOMPARE(count(rig.log, "cdevmgr_linux", "checkDevice false"), 1);
        QVERIFY(rig.controller.devices().isEmpty());

        const QString port = "/dev/serial/by-id/usb-ZUL_Modem_0123-if02-port0";
        // Only the middle candidate fits the type 2 pattern: the first ends in if00 and the last
        // lacks the modem's name. The exact path must come through, not just some port.
        rig.devices->setCandidates({ "/dev/serial/by-id/usb-ZUL_Modem_0123-if00-port0", port, "/dev/ttyUSB0" });
        QTRY_COMPARE_WITH_TIMEOUT(rig.controller.devices().value("DATAPORT"), port, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(rig.guiStarts(), 1, kWait);

        // The port goes before the device does, so that no check after the detach can find it and
        // report it again.
        rig.devices->setCandidates({});
        rig.devices->detach(kModemPath);
        QCOMPARE(parseText(client.read()).mapGet(IpcKey::Type).asQString(),
                 QStringLiteral("KVN_MESSAGE_RPT_DEVICE_UNPLUG"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.controller.devices().isEmpty(), kWait);
        QCOMPARE(count(rig.log, "applicationcontroller", "DeviceRemove DATAPORT"), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.log.linesContaining("DeviceNotification ServiceIsTerminated").isEmpty(), kWait);
    }

    void unplugPushReachesTheClient()
    {
        LauncherRig rig(modemConfig());
        // Set before start(), so the device produces no attach event and must be found by
        // enumeration.
        rig.devices->setPresent({ usbDevice(kModemPath, kModemVendor, kModemProduct) });
        rig.devices->setCandidates({ "/dev/serial/by-id/usb-ZUL_Modem_0123-if02-port0" });
        QVERIFY(rig.start());
        // Present at start: the arming enumeration reports it, and so does the logon check.
        QTRY_COMPARE_WITH_TIMEOUT(rig.guiStarts(), 2, kWait);
        // Two reports but one such line: the logon check does not log this text, only the check
        // that the enumeration caused.
        QCOMPARE(count(rig.log, "cdevmgr_linux", "checkDevice false"), 1);
        RawIpcClient client;
        QVERIFY(connectClient(client, "MainApp"));

        rig.devices->setCandidates({});
        rig.devices->detach(kModemPath);
        const CDataValue push = parseText(client.read());
        QCOMPARE(push.mapGet(IpcKey::Type).asQString(), QStringLiteral("KVN_MESSAGE_RPT_DEVICE_UNPLUG"));
        // The push carries its type and nothing else, neither an error code nor a request id, so a
        // client can tell it from a reply.
        QCOMPARE(push.mapCount(), 1);
        QVERIFY(rig.controller.devices().isEmpty());
    }

    void timerPassesReportOnlyNewNamesButChecksReportAgain()
    {
        // The second port never shows, so the re-check timers keep running.
        LauncherRig rig(modemConfig({ ".*/never-there" }));
        rig.devices->setCandidates({ "/dev/serial/by-id/usb-ZUL_Modem_0123-if02-port0" });
        QVERIFY(rig.start());
        QTRY_COMPARE_WITH_TIMEOUT(rig.guiStarts(), 1, kWait); // the logon check
        QVERIFY(waitWatching(rig.log));
        rig.devices->attach(usbDevice(kModemPath, kModemVendor, kModemProduct));
        QTRY_COMPARE_WITH_TIMEOUT(rig.guiStarts(), 2, kWait); // an attach reports again
        // The baseline is taken after the second report. Five further passes then have to go by
        // without a third, which shows that the timer stays silent about a name it already knows.
        const int passes = count(rig.log, "cdevmgr_linux", "checkDataPort");
        QTRY_VERIFY_WITH_TIMEOUT(count(rig.log, "cdevmgr_linux", "checkDataPort") >= passes + 5, kWait);
        QCOMPARE(count(rig.log, "applicationcontroller", "DeviceAdd DATAPORT"), 2);

        // A new name is reported by the timer pass.
        rig.devices->setCandidates({ "/dev/serial/by-id/usb-ZUL_Modem_0123-if02-port1" });
        // The new name ends in port1 and fits the same pattern as before, so it is the changed
        // path that counts as new.
        QTRY_COMPARE_WITH_TIMEOUT(count(rig.log, "applicationcontroller", "DeviceAdd DATAPORT"), 3, kWait);
        // A wake causes a full check, which reports the port again although its name has not
        // changed since the timer pass.
        rig.events->fireWake();
        QTRY_COMPARE_WITH_TIMEOUT(count(rig.log, "applicationcontroller", "DeviceAdd DATAPORT"), 4, kWait);
        // Every report of the data port asks for the GUI once, so the four reports give four
        // starts.
        QTRY_COMPARE_WITH_TIMEOUT(rig.guiStarts(), 4, kWait);
    }

    void unlocatedDeviceCountsButIsNotFollowedToItsDetach()
    {
        LauncherRig rig(modemConfig());
        QVERIFY(rig.start());
        QVERIFY(waitWatching(rig.log));
        // The last argument marks the device as having no location. Its attach still triggers a
        // check, but there is nothing to follow until it leaves.
        rig.devices->attach(usbDevice("/sys/devices/unlocated", kModemVendor, kModemProduct, false));
        QTRY_VERIFY_WITH_TIMEOUT(count(rig.log, "cdevmgr_linux", "checkDevice false") == 1, kWait);
        rig.devices->detach("/sys/devices/unlocated");
        rig.devices->attach(usbDevice(kModemPath, kModemVendor, kModemProduct));
        rig.devices->detach(kModemPath);
        // The three checks come from the unlocated attach, the modem's attach and the modem's
        // detach. The unlocated detach adds none, and the modem events after it show that it was
        // passed over and not merely late.
        QTRY_COMPARE_WITH_TIMEOUT(count(rig.log, "cdevmgr_linux", "checkDevice false"), 3, kWait);
        // Only the located modem was followed, so its detach accounts for the single notification.
        QCOMPARE(rig.log.linesContaining("DeviceNotification").size(), 1);
    }

    void arrivalsAndRemovalsByType_data()
    {
        QTest::addColumn<int>("type");
        // This column is about the removal signal. Type 1 differs between the two directions: its
        // arrival is signalled but its removal is not.
        QTest::addColumn<bool>("reported");
        QTest::addColumn<bool>("ejected");
        // The expected answer of hasDevice() after the arrival: true for types 0 and 2, false for
        // the others.
        QTest::addColumn<bool>("hasDevice");
        QTest::newRow("0 CDROM") << 0 << false << true << true;
        QTest::newRow("1 DATACARD") << 1 << false << false << false;
        QTest::newRow("2 DATAPORT") << 2 << true << false << true;
        for (int type = 3; type <= 6; ++type)
            QTest::addRow("%d %s", type, DevType[type]) << type << true << false << false;
    }

    void arrivalsAndRemovalsByType()
    {
        QFETCH(int, type);
        QFETCH(bool, reported);
        QFETCH(bool, ejected);
        QFETCH(bool, hasDevice);
        // This rig is never started and only lends the path of the eject record. The manager below
        // works on its own FakeDevices, so nothing but the direct calls can cause a signal.
        LauncherRig rig(deviceIdConfig({}));
        auto devices = std::make_shared<FakeDevices>();
        CDevMgr_linux manager(fakeLayers(devices, std::make_unique<RecordingEjector>(
                                                      QStringLiteral(LAUNCHER_TEST_SCRIPTS "/record-eject.sh"),
                                                      rig.ejectRecordPath(), 100000000)));
        QSignalSpy added(&manager, &CDevMgr::DeviceAdd);
        QSignalSpy removed(&manager, &CDevMgr::DeviceRemove);
        DEVICE_DATA d;
        d.type = type;
        d.name = "/dev/node-" + QString::number(type);
        // Called directly on this thread, so the signals and the eject record can be checked at
        // once without polling.
        manager.HandleDeviceArrive(d);
        // Types 1 and above are reported, as given; only the data port counts as the device.
        QCOMPARE(added.size(), type == 0 ? 0 : 1);
        if (type != 0)
            QCOMPARE(added.first(), (QVariantList { type, d.name }));
        QCOMPARE(rig.ejectRecord(), ejected ? QStringList { "eject 2 -- " + d.name } : QStringList());
        QCOMPARE(manager.hasDevice(), hasDevice);

        // The removal clears the name in the caller's structure, so the expected signal further
        // down rebuilds the name from the type instead of reading d.name.
        manager.HandleDeviceRemove(d);
        QVERIFY(d.name.isEmpty());
        QCOMPARE(removed.size(), reported ? 1 : 0);
        if (reported)
            QCOMPARE(removed.first(), (QVariantList { type, "/dev/node-" + QString::number(type) }));
    }

    void deviceListFromConfiguration_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("entries"); // "type id dev_id..." per entry
        // The first three rows have no "mac" list in a map, and each must give an empty device
        // list rather than an error.
        QTest::newRow("array") << "<array><map><int key=\"type\">2</int></map></array>" << QStringList();
        QTest::newRow("string") << "<string>mac</string>" << QStringList();
        QTest::newRow("map without mac") << "<map><array key=\"win\"/></map>" << QStringList();
        // Types 7 and -1 are out of range and dropped. The empty map stays as "0 0", since a
        // missing type and id read as 0, and the number 3 among the ids becomes the text "3".
        QTest::newRow("entries, order kept, bad type skipped, missing read as 0 or empty")
            << "<map><array key=\"mac\">"
               "<map><int key=\"id\">4</int><int key=\"type\">2</int><array key=\"dev_id\"><string>a</string></array></map>"
               "<map><int key=\"type\">7</int></map>"
               "<map><int key=\"type\">-1</int></map>"
               "<map/>"
               "<map><int key=\"id\">5</int><int key=\"type\">2</int><array key=\"dev_id\"><string>b</string><int>3</int></array></map>"
               "</array></map>"
            << QStringList { "2 4 a", "0 0", "2 5 b 3" };
    }

    void deviceListFromConfiguration()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, entries);
        CDataValue value;
        QVERIFY2(value.parseToDataValue(text), qPrintable(CDataValue::lastError()));
        QStringList got;
        // Joined with blanks, an entry without ids ends after its id, so the empty map gives "0 0"
        // with no trailing blank.
        for (const DEVICE_DATA &d : deviceListFromConfig(value))
            got << (QStringList { QString::number(d.type), QString::number(d.id) } + d.dev_id).join(' ');
        QCOMPARE(got, entries);
    }

    // The recheck after a logon may come before the device thread has its manager up (a loaded
    // machine): the check is carried out once it is, not lost.
    void checkAskedBeforeTheManagerIsUpIsCarriedOut()
    {
        LauncherRig rig(deviceIdConfig({ { 2, { ".*/ttyUSB2" } } }));
        rig.devices->setCandidates({ "/dev/ttyUSB1", "/dev/ttyUSB2" });
        CDevMgrThread thread;
        QSignalSpy added(&thread, &CDevMgrThread::DeviceAdd);
        // Asked before start(), when no manager can exist yet, so the request has to be remembered
        // until the thread has built one.
        thread.checkDevice();
        thread.start();
        QTRY_COMPARE_WITH_TIMEOUT(added.size(), 1, kWait);
        QCOMPARE(added.first().at(0).toInt(), 2);
        QCOMPARE(added.first().at(1).toString(), QStringLiteral("/dev/ttyUSB2"));
        QVERIFY(thread.stop(kWait));
    }

    void badConfigurationAndUnreachableUdevStillServe()
    {
        // A configuration that is a plain string yields no devices, and with udev out of reach as
        // well the IPC server must still come up.
        LauncherRig rig(CDataValue("not a map"));
        rig.devices->setReachable(false);
        QVERIFY(rig.start());
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.contains("udev cannot be reached"), kWait);
        RawIpcClient client;
        QVERIFY(client.connect("applicationcontroller"));
        CDataValue name;
        name.mapSet("Name", CDataValue("DATAPORT"));
        client.send(requestText("KVN_MESSAGE_APPLICATION_GET_DEV_ID", name));
        const CDataValue reply = parseText(client.read());
        // Code 3 is the ordinary answer for a device that is not there, so the request was handled
        // and not refused.
        QCOMPARE(reply.mapGet(IpcKey::ErrorCode).asInt(), 3);
    }

    void idsAreComparedAsNumbers()
    {
        quint32 id = 0;
        // The trailing newline is how sysfs ends an attribute, and the parser has to accept it.
        // Bad text is told by the return value, not by the id.
        QVERIFY(parseSysfsUsbId("12d1\n", &id));
        QCOMPARE(id, configuredUsbId("4817"));
        QVERIFY(!parseSysfsUsbId("", &id));
        QVERIFY(!parseSysfsUsbId("zz", &id));
        // The configuration is read as decimal only, so a hexadecimal spelling gives 0 instead of
        // 4817.
        QCOMPARE(configuredUsbId("0x12d1"), 0u);
    }
};

QTEST_GUILESS_MAIN(tst_launcher_devmgr)
#include "tst_launcher_devmgr.moc"
