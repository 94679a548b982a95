// glib's headers name members "signals", which Qt's keyword macro would rewrite: they come first.
#include <umockdev.h>

#include "LauncherTestSupport.h"

#include "CDevMgr.h"
#include "CDevMgr_linux.h"
#include "UdevLayers.h"

#include "CPortDiscovery.h"

#include <QtTest>

#include <thread>


namespace {

// Upper limit in milliseconds for one wait. The waits end as soon as their condition holds, so
// only a failing test uses up the full minute.
constexpr int kWait = 60000;

// Takes over a string that glib allocated and frees it after the copy, so a testbed call can be
// nested in an expression without leaking. A null result becomes an empty QString, which is what
// the isEmpty() checks on added devices catch.
QString take(gchar *s)
{
    const QString out = QString::fromUtf8(s);
    g_free(s);
    return out;
}

// Waits for the watch's events until one matches; a helper thread ends the wait after the time-out.
bool waitFor(CUdevUsbWatch &watch, UsbEvent::Action action, const QString &syspath, UsbDeviceInfo *seen = nullptr)
{
    QList<UsbEvent> events;
    // Written by this thread and read by the guard, hence atomic.
    std::atomic<bool> done { false };
    // The wait below gets no time limit of its own, so a second thread has to end it. It sleeps in
    // steps of 10 ms, 60000 / 10 = 6000 of them, and so notices within about one step that the
    // match was found.
    std::thread guard([&] {
        for (int i = 0; i < kWait / 10 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Stopping is final for the watch: after a time-out here, a later waitFor on the same
        // watch fails at once.
        if (!done)
            watch.stop();
    });
    bool found = false;
    // The match is tested first, so no new wait begins once it was seen. Events that do not match
    // are dropped, which means a test must wait for its events in the order they are sent.
    while (!found && watch.waitEvents(&events)) {
        for (const UsbEvent &e : qAsConst(events)) {
            if (e.action == action && e.device.syspath == syspath) {
                found = true;
                if (seen)
                    *seen = e.device;
            }
        }
        events.clear();
    }
    // Must come before the join, which would otherwise last the full minute and end with the watch
    // stopped.
    done = true;
    guard.join();
    return found;
}

// The node udev would make for a device. This umockdev records a node's numbers under its dev
// folder's ".node" but leaves the node itself out, so it is made here when missing.
QString makeNode(UMockdevTestbed *bed, const QString &name)
{
    const QString path = take(umockdev_testbed_get_root_dir(bed)) + QStringLiteral("/dev/") + name;
    QFile node(path);
    // A node that is already there is left untouched, since opening it for writing would truncate
    // a regular file.
    if (!node.exists() && node.open(QIODevice::WriteOnly))
        node.close();
    return path;
}

} // namespace

// The libudev layers against umockdev's emulated sysfs and /dev; runs under umockdev-wrapper.
class tst_launcher_udev : public QObject
{
    Q_OBJECT

private:
    // Made anew in init() and released in cleanup(), so the devices of one test are not seen by
    // the next.
    UMockdevTestbed *m_bed = nullptr;

    // Adds a USB device without a parent and returns its sysfs path, which the tests use as parent
    // for its ports and to match events.
    QString addModem(const char *name, const char *product)
    {
        // The variable arguments are two lists, first sysfs attributes, then udev properties. Each
        // needs its own closing nullptr, or the call would read past its arguments.
        return take(umockdev_testbed_add_device(m_bed, "usb", name, nullptr,
                                                "idVendor", "12d1", "idProduct", product, "busnum", "1", "devnum", "4",
                                                nullptr, "DEVTYPE", "usb_device", nullptr));
    }

private slots:
    void initTestCase()
    {
        // The preloaded library is what redirects file access to the testbed. Without it the tests
        // would look at the real machine's devices, so a failure here keeps the test functions
        // from running.
        QVERIFY2(qEnvironmentVariable("LD_PRELOAD").contains(QLatin1String("umockdev")),
                 "run this test through umockdev-wrapper");
    }

    void init()
    {
        m_bed = umockdev_testbed_new();
        QVERIFY(m_bed);
    }

    void cleanup()
    {
        g_clear_object(&m_bed);
        // The factory is static and outlives a test. One set by a manager test holds the device
        // folder of the testbed just released, so it is cleared here, also after a failure.
        CDevMgr::setFactory({});
    }

    void usbDeviceAddedAndRemoved()
    {
        CUdevUsbWatch watch;
        // Opened before the device is added, because an event sent earlier would not reach the
        // watch.
        QVERIFY(watch.open());
        // Adding a device sends its "add" event.
        const QString sys = addModem("1-2", "1506");
        UsbDeviceInfo seen;
        QVERIFY(waitFor(watch, UsbEvent::Attached, sys, &seen));
        QCOMPARE(seen.idVendor, QStringLiteral("12d1"));
        QCOMPARE(seen.idProduct, QStringLiteral("1506"));
        QVERIFY(seen.hasLocation);

        // Listing has to find the device too, independently of the event. Other devices may be
        // listed, so the loop looks for this path together with its product id.
        bool listed = false;
        for (const UsbDeviceInfo &d : watch.enumerate())
            listed = listed || (d.syspath == sys && d.idProduct == QLatin1String("1506"));
        QVERIFY(listed);

        // The event is sent while the device still exists, and only then is the device taken out
        // of the testbed.
        umockdev_testbed_uevent(m_bed, sys.toUtf8().constData(), "remove");
        umockdev_testbed_remove_device(m_bed, sys.toUtf8().constData());
        QVERIFY(waitFor(watch, UsbEvent::Detached, sys));
        // Once stopped, every later wait returns at once.
        watch.stop();
        QList<UsbEvent> events;
        QVERIFY(!watch.waitEvents(&events));
    }

    void ttyNodeIsACandidate()
    {
        const QString usb = addModem("1-3", "1506");
        const QString tty = take(umockdev_testbed_add_device(m_bed, "tty", "ttyUSB2", usb.toUtf8().constData(),
                                                             "dev", "188:2", nullptr,
                                                             "DEVNAME", "/dev/ttyUSB2", nullptr));
        QVERIFY(!tty.isEmpty());
        makeNode(m_bed, "ttyUSB2");
        // Candidates are expected below this root, not under the "/dev/ttyUSB2" that the DEVNAME
        // property gives.
        const QString devRoot = take(umockdev_testbed_get_root_dir(m_bed)) + QStringLiteral("/dev");
        CPortDiscovery discovery;
        discovery.setDevRoot(devRoot);
        QCOMPARE(discovery.ttyCandidates(), QStringList { devRoot + QStringLiteral("/ttyUSB2") });
    }

    void blockDevicesAreClassified()
    {
        // The ids are hexadecimal here and decimal in the lookups below: 12d1 is 4817, 1f01 is
        // 7937, and 1506 would be 5382.
        const QString usb = take(umockdev_testbed_add_device(m_bed, "usb", "1-4", nullptr,
                                                             "idVendor", "12d1", "idProduct", "1f01", nullptr,
                                                             "DEVTYPE", "usb_device", nullptr));
        const QByteArray parent = usb.toUtf8();
        QVERIFY(!take(umockdev_testbed_add_device(m_bed, "block", "sr1", parent.constData(), "dev", "11:1", nullptr,
                                                  "MAJOR", "11", "MINOR", "1", "DEVTYPE", "disk", "DEVNAME", "/dev/sr1", "ID_CDROM", "1",
                                                  "ID_MODEL", "ZUL_CDROM", nullptr)).isEmpty());
        const QString disk = take(umockdev_testbed_add_device(m_bed, "block", "sdb", parent.constData(), "dev", "8:16",
                                                              nullptr, "MAJOR", "8", "MINOR", "16", "DEVTYPE", "disk", "DEVNAME", "/dev/sdb",
                                                              "ID_MODEL", "ZUL_DISKONLY", nullptr));
        // Its parent is the disk, which makes sdb a disk with partitions. The volume name stands
        // in ID_SERIAL rather than ID_MODEL, and the lookup for "ZUL_MMC" has to find
        // "ZUL_MMC_0123" by it.
        QVERIFY(!take(umockdev_testbed_add_device(m_bed, "block", "sdb1", disk.toUtf8().constData(), "dev", "8:17",
                                                  nullptr, "MAJOR", "8", "MINOR", "17", "DEVTYPE", "partition", "DEVNAME", "/dev/sdb1",
                                                  "ID_SERIAL", "ZUL_MMC_0123", nullptr)).isEmpty());

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile mounts(dir.filePath("mountinfo"));
        QVERIFY(mounts.open(QIODevice::WriteOnly));
        // The numbers 8:17 and the source /dev/sdb1 tie this mount to the partition. mountinfo
        // writes a space as the octal escape \040, so the lookup must return "ZUL CARD" with a
        // real space.
        mounts.write("70 22 8:17 / /media/user/ZUL\\040CARD rw - vfat /dev/sdb1 rw\n");
        mounts.close();

        // Reads the file written above, already closed and so flushed, instead of the machine's
        // own mounts.
        CUdevVolumeLookup lookup(mounts.fileName());
        // Not mounted: the node.
        QCOMPARE(lookup.findVolume(4817, 7937, { "ZUL_CDROM" }, true), QStringLiteral("/dev/sr1"));
        // A partition is a memory card, named by its mount point.
        QCOMPARE(lookup.findVolume(4817, 7937, { "nothing", "ZUL_MMC" }, false), QStringLiteral("/media/user/ZUL CARD"));
        // The same name is not found when the last argument asks for a CD-ROM, as the partition
        // carries no ID_CDROM.
        QCOMPARE(lookup.findVolume(4817, 7937, { "ZUL_MMC" }, true), QString());
        // A disk with partitions is no leaf.
        QCOMPARE(lookup.findVolume(4817, 7937, { "ZUL_DISKONLY" }, false), QString());
        // Other ids.
        QCOMPARE(lookup.findVolume(4817, 5382, { "ZUL_CDROM" }, true), QString());
    }

    // The manager on the real layers: the modem's attach reports its port, its detach the removal.
    void modemAttachAndDetachThroughTheManager()
    {
        const QString devRoot = take(umockdev_testbed_get_root_dir(m_bed)) + QStringLiteral("/dev");
        // 4817 and 5382 are the decimal forms of the 12d1 and 1506 that addModem sets. The pattern
        // has to match the whole node path, such as the testbed's /dev/ttyUSB0.
        LauncherRig rig(deviceIdConfig({ { 1, { "4817", "5382" } }, { 2, { ".*/ttyUSB[0-9]+" } } }));
        LinuxDevOptions options;
        options.devRoot = devRoot;
        // The lambda copies the options, so the factory keeps its device root however late it is
        // called.
        CDevMgr::setFactory([options] { return new CDevMgr_linux(makeLinuxLayers(options)); });
        QVERIFY(rig.start());
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.contains("Run loop"), kWait);

        // The USB event goes out before the port and its node exist, so the manager must still
        // find a port that turns up after the attach.
        const QString usb = addModem("1-5", "1506");
        const QString tty = take(umockdev_testbed_add_device(m_bed, "tty", "ttyUSB0", usb.toUtf8().constData(),
                                                             "dev", "188:0", nullptr, "DEVNAME", "/dev/ttyUSB0",
                                                             nullptr));
        QVERIFY(!tty.isEmpty());
        const QString node = makeNode(m_bed, "ttyUSB0");
        QTRY_COMPARE_WITH_TIMEOUT(rig.controller.devices().value("DATAPORT"), devRoot + QStringLiteral("/ttyUSB0"),
                                  kWait);
        QTRY_COMPARE_WITH_TIMEOUT(rig.guiStarts(), 1, kWait);
        // The USB device and its port each send an event, yet the port may be reported just once.
        QCOMPARE(rig.log.linesContaining("DeviceAdd DATAPORT").size(), 1);

        // Unplugged: the port goes with its node, then the USB device.
        umockdev_testbed_uevent(m_bed, tty.toUtf8().constData(), "remove");
        umockdev_testbed_remove_device(m_bed, tty.toUtf8().constData());
        // makeNode may have created this file itself, so the test also removes it.
        QFile::remove(node);
        umockdev_testbed_uevent(m_bed, usb.toUtf8().constData(), "remove");
        umockdev_testbed_remove_device(m_bed, usb.toUtf8().constData());
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.contains("DeviceRemove DATAPORT"), kWait);
        // Read without a further wait: the entry must be gone once the removal has been logged.
        QVERIFY(rig.controller.devices().isEmpty());
    }

    // The "DeviceID" entry as the README tells an administrator to write it: the modem's USB ids as
    // lsusb shows them (in decimal) and its data port by the interface number in udev's by-id name.
    void modemFoundByTheDocumentedEntry()
    {
        CDataValue example;
        QVERIFY(example.readFile(QStringLiteral(DEVICEID_EXAMPLE)));
        const CDataValue deviceId = example.mapGet("DeviceID");
        QVERIFY(deviceId.isObject());
        const QString devRoot = take(umockdev_testbed_get_root_dir(m_bed)) + QStringLiteral("/dev");
        LauncherRig rig(deviceId);
        LinuxDevOptions options;
        options.devRoot = devRoot;
        CDevMgr::setFactory([options] { return new CDevMgr_linux(makeLinuxLayers(options)); });
        QVERIFY(rig.start());
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.contains("Run loop"), kWait);
        // The decimal ids of the example entry, equal to the hexadecimal f0f0 and 0a01 of the
        // device added next.
        QVERIFY(rig.log.contains("AddDeviceForListen 61680 2561"));

        const QString usb = take(umockdev_testbed_add_device(m_bed, "usb", "1-6", nullptr, "idVendor", "f0f0",
                                                             "idProduct", "0a01", "busnum", "1", "devnum", "6",
                                                             nullptr, "DEVTYPE", "usb_device", nullptr));
        QVERIFY(!usb.isEmpty());
        QVERIFY(QDir().mkpath(devRoot + QStringLiteral("/serial/by-id")));
        // The two links differ only in the interface number, if02 against if01. The port of
        // interface 01 is added first and must not be taken for the data port.
        const QString byId = devRoot + QStringLiteral("/serial/by-id/usb-Zul_Modem_0123-if02-port0");
        const QString other = devRoot + QStringLiteral("/serial/by-id/usb-Zul_Modem_0123-if01-port0");
        for (const auto &port : { qMakePair(QStringLiteral("ttyUSB1"), other), qMakePair(QStringLiteral("ttyUSB2"), byId) }) {
            const QString devName = QStringLiteral("/dev/") + port.first;
            QVERIFY(!take(umockdev_testbed_add_device(m_bed, "tty", port.first.toUtf8().constData(),
                                                      usb.toUtf8().constData(), "dev", "188:1", nullptr, "DEVNAME",
                                                      devName.toUtf8().constData(), nullptr))
                         .isEmpty());
            makeNode(m_bed, port.first);
            // The target is relative to the link's folder: two levels up from serial/by-id is the
            // device root.
            QVERIFY(QFile::link(QStringLiteral("../../") + port.first, port.second));
        }
        // The events of the added devices may have been handled before the links existed. This one
        // arrives when everything is in place.
        umockdev_testbed_uevent(m_bed, usb.toUtf8().constData(), "change");
        // The reported path is the by-id link itself, not the ttyUSB2 node it points to.
        QTRY_COMPARE_WITH_TIMEOUT(rig.controller.devices().value("DATAPORT"), byId, kWait);
        QCOMPARE(rig.controller.devices().value("MODEM"), QString());
    }
};

// Runs on a QCoreApplication, which gives the waits an event loop without needing a display.
QTEST_GUILESS_MAIN(tst_launcher_udev)
#include "tst_launcher_udev.moc"
