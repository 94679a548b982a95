// Device finding on fake sysfs trees, the SG_IO request, the listener and the help viewer.
#include "CDeviceList.h"
#include "DiagClient.h"
#include "DiagSim.h"
#include "HdlcLink.h"
#include "DeviceEnumerator.h"
#include "HelpOpener.h"
#include "ListenerLauncher.h"
#include "PollingEventSource.h"
#include "ScsiTransport.h"
#include "SimSysfs.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Records every request as the kernel would receive it.
class RecordingScsi : public ScsiTransport
{
public:
    int openDevice(const QString &path) override
    {
        opened << path;
        return openResult;
    }
    bool submit(int, sg_io_hdr_t *header) override
    {
        // The copied header still points at the sender's buffers, so the command bytes are copied
        // separately while they are valid. Tests may check the other pointers for null but must
        // not read through them.
        headers.push_back(*header);
        cdbs << QByteArray(reinterpret_cast<const char *>(header->cmdp), header->cmd_len);
        return true;
    }
    void closeDevice(int handle) override { closed << handle; }

    // Any non-negative number passes for an open handle; -1 plays a node that cannot be opened.
    int openResult = 7;
    QStringList opened;
    QList<int> closed;
    std::vector<sg_io_hdr_t> headers;
    QList<QByteArray> cdbs;
};

// With several interfaces the hardware id gets an &MI_ part; passing 1 gives a device whose id
// ends after the revision.
SimSysfs::Usb usb(const QString &name, quint16 vendor, quint16 product, int interfaces = 6)
{
    SimSysfs::Usb u;
    u.name = name;
    u.vendor = vendor;
    u.product = product;
    u.interfaces = interfaces;
    return u;
}

// QVERIFY returns from this helper only: a failed open marks the test as failed, but the caller
// carries on. The text is flushed when the QFile is destroyed.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which fill the table for
// the slot they are named after.
class tst_platform : public QObject
{
    Q_OBJECT

private slots:
    void enumeratesUsbTtysInNaturalOrder();
    void skipsDevicesWithUnreadableAttributes();
    void cdRomIdIsPaddedAndSwitched();
    void hardwareIdTables_data();
    void hardwareIdTables();
    void diagPortListStopsAtTheRoom();
    void realTransportRefusesNonSgNodes();
    void listenerProgramFromExec_data();
    void listenerProgramFromExec();
    void listenerEntriesAndRoot();
    void helpIsNotOpenedAsRoot();
    void pollingReportsArrivalsAndRemovals();
    void simulatedModemRestartsAsTheKernelShowsIt();
};

// The nodes are created as 10, 2, 3 because a plain string sort would put ttyUSB10 before ttyUSB2
// and fail the comparison below.
void tst_platform::enumeratesUsbTtysInNaturalOrder()
{
    QTemporaryDir dir;
    SimSysfs fs(dir.path());
    QVERIFY(fs.addTty(usb(QStringLiteral("1-1"), 0x1bbb, 0x0017), 0, QStringLiteral("ttyUSB10"), QStringLiteral("/dev/null")));
    QVERIFY(fs.addTty(usb(QStringLiteral("1-2"), 0x1bbb, 0x0017), 0, QStringLiteral("ttyUSB2"), QStringLiteral("/dev/null")));
    // Product 0000 on interface 1 is the extra COM id, which the selectors tell apart from the
    // other ports further down.
    QVERIFY(fs.addTty(usb(QStringLiteral("1-3"), 0x1bbb, 0x0000), 1, QStringLiteral("ttyUSB3"), QStringLiteral("/dev/null")));
    QVERIFY(fs.addTty(usb(QStringLiteral("1-4"), 0x1bbb, 0x0017, 1), 0, QStringLiteral("ttyACM0"), QStringLiteral("/dev/null"), QStringLiteral("cdc_acm")));
    QVERIFY(QDir().mkpath(fs.sysfsRoot() + QStringLiteral("/class/tty/ttyS0"))); // not on USB

    const DeviceEnumerator enumerator(fs.sysfsRoot(), fs.devRoot());
    const QList<DeviceRecord> all = enumerator.enumerate(DeviceEnumerator::Kind::Tty);
    QStringList nodes, ids;
    for (const DeviceRecord &r : all) {
        nodes << r.nodeName;
        ids << r.hardwareId;
    }
    // The number decides only between equal prefixes, so ttyACM0 comes before the ttyUSB nodes.
    // Its id has no &MI_ part because the device was given one interface.
    QCOMPARE(nodes, (QStringList{"ttyACM0", "ttyUSB2", "ttyUSB3", "ttyUSB10"}));
    QCOMPARE(ids, (QStringList{"USB\\VID_1BBB&PID_0017&REV_0000", "USB\\VID_1BBB&PID_0017&REV_0000&MI_00",
                               "USB\\VID_1BBB&PID_0000&REV_0000&MI_01", "USB\\VID_1BBB&PID_0017&REV_0000&MI_00"}));
    const DeviceRecord &port = all[1];
    QCOMPARE(port.devicePath, fs.devRoot() + QStringLiteral("/ttyUSB2"));
    QCOMPARE(port.portName, port.devicePath);
    QCOMPARE(port.friendlyName, QStringLiteral("VREX Simulated Modem (ttyUSB2)"));
    QCOMPARE(port.description, QStringLiteral("option"));
    QCOMPARE(all[0].description, QStringLiteral("cdc_acm"));

    CDeviceList list(&enumerator, nullptr);
    // The extra COM id passes the port walk but is no diagnostic port for selector 0.
    QVERIFY(list.enumerateDevices(DeviceRecord::SerialPort));
    QCOMPARE(list.records().size(), 4);
    // Selector 0 leaves out ttyUSB3 and selector 1 returns nothing else, although all four records
    // passed the port walk.
    QCOMPARE(list.listDiagPorts(0, 32), (QStringList{fs.devRoot() + "/ttyACM0", fs.devRoot() + "/ttyUSB2", fs.devRoot() + "/ttyUSB10"}));
    QCOMPARE(list.listDiagPorts(1, 32), QStringList{fs.devRoot() + "/ttyUSB3"});
    // Finding no modem still counts as success and empties the earlier records, whereas the
    // unknown kind 4 is refused.
    QVERIFY(list.enumerateDevices(DeviceRecord::Modem));
    QVERIFY(list.records().isEmpty());
    QVERIFY(!list.enumerateDevices(4));
}

// Five equal ports are made and four of them are damaged in one place each, so every missing or
// malformed attribute is shown to drop its device without disturbing the others.
void tst_platform::skipsDevicesWithUnreadableAttributes()
{
    QTemporaryDir dir;
    SimSysfs fs(dir.path());
    const auto one = [&](const QString &name, const QString &node) {
        return fs.addTty(usb(name, 0x1bbb, 0x0017), 0, node, QStringLiteral("/dev/null"));
    };
    QVERIFY(one("1-1", "ttyUSB0") && one("1-2", "ttyUSB1") && one("1-3", "ttyUSB2") && one("1-4", "ttyUSB3") && one("1-5", "ttyUSB4"));
    const QString devices = fs.sysfsRoot() + QStringLiteral("/devices/usb1/");
    QFile::remove(devices + "1-1/product");                          // no friendly name
    QFile::remove(devices + "1-2/1-2:1.0/ttyUSB1/driver");           // no driver
    writeFile(devices + "1-3/idVendor", "not-hex\n");                // malformed id
    QFile::remove(devices + "1-4/1-4:1.0/bInterfaceNumber");         // no interface

    const DeviceEnumerator enumerator(fs.sysfsRoot(), fs.devRoot());
    const QList<DeviceRecord> records = enumerator.enumerate(DeviceEnumerator::Kind::Tty);
    QCOMPARE(records.size(), 1);
    // The undamaged port comes last in the order, which shows that the walk goes on after each
    // skipped device.
    QCOMPARE(records[0].nodeName, QStringLiteral("ttyUSB4"));
}

void tst_platform::cdRomIdIsPaddedAndSwitched()
{
    QTemporaryDir dir;
    SimSysfs fs(dir.path());
    // sr1 is added before sr0 with the default strings of the fake tree, so the order of the
    // result comes from the names and not from creation.
    QVERIFY(fs.addCdRom(usb("1-1", 0x1bbb, 0x0017), "sr1"));
    QVERIFY(fs.addCdRom(usb("1-2", 0x1bbb, 0x0017), "sr0", "TAVERIN", "MASS STORAGE", "2.31"));
    QVERIFY(fs.addCdRom(usb("1-3", 0x0781, 0x5567), "sr2", "OTHER", "DISC", "1.0"));
    const DeviceEnumerator enumerator(fs.sysfsRoot(), fs.devRoot());
    const QList<DeviceRecord> all = enumerator.enumerate(DeviceEnumerator::Kind::CdRom);
    QCOMPARE(all.size(), 3);
    // Vendor, model and revision are padded with underscores to 8, 16 and 4 characters, and blanks
    // become underscores: TAVERIN gets one, MASS STORAGE gets four at its end, and 1.0 becomes
    // 1.0_.
    QCOMPARE(all[0].hardwareId, QStringLiteral("USBSTOR\\CDROMTAVERIN_MASS_STORAGE____2.31"));
    QCOMPARE(all[1].hardwareId, QStringLiteral("USBSTOR\\CDROMUSBMODEMMMC_STORAGE_____2.31"));
    QCOMPARE(all[2].hardwareId, QStringLiteral("USBSTOR\\CDROMOTHER___DISC____________1.0_"));
    QCOMPARE(all[1].description, QStringLiteral("sr"));

    RecordingScsi scsi;
    CDeviceList list(&enumerator, &scsi);
    QList<DeviceRecord> cdroms;
    // Enumeration returned three drives, but the id table drops sr2, so the first entry is sr0.
    QCOMPARE(list.listCdRoms(&cdroms), 2);
    QVERIFY(list.switchToModemMode(cdroms.first().devicePath));
    QCOMPARE(scsi.opened, QStringList{fs.devRoot() + "/sr0"});
    // The handle that openDevice() gave out must be closed after the command, or each switch would
    // leak a descriptor.
    QCOMPARE(scsi.closed, QList<int>{7});
    // Comparing the whole list also proves that the command is sent just once.
    QCOMPARE(scsi.cdbs, QList<QByteArray>{QByteArray::fromHex("57e412239683")});
    const sg_io_hdr_t &h = scsi.headers.front();
    // The sg driver expects 'S' as interface id and counts its timeout in milliseconds, so 10000
    // is ten seconds.
    QCOMPARE(h.interface_id, int('S'));
    QCOMPARE(h.dxfer_direction, SG_DXFER_FROM_DEV);
    QCOMPARE(int(h.cmd_len), 6);
    QCOMPARE(int(h.mx_sb_len), 32);
    QCOMPARE(h.dxfer_len, 192u);
    QCOMPARE(h.timeout, 10000u);
    QVERIFY(h.dxferp && h.sbp);

    scsi.openResult = -1; // a node that cannot be opened gets no command
    QVERIFY(!list.switchToModemMode(cdroms.first().devicePath));
    // The one command is still that of the first switch.
    QCOMPARE(scsi.cdbs.size(), 1);
}

// Each row holds an id, whether it passes as port, modem and CD-ROM, and the expected answers for
// diagnostic selectors 0, 1 and 2 in that order.
void tst_platform::hardwareIdTables_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("port");
    QTest::addColumn<bool>("modem");
    QTest::addColumn<bool>("cdrom");
    QTest::addColumn<QList<bool>>("selectors");

    // Selector 0 takes this kind of port, selector 1 takes the extra COM id below, and selector 2
    // takes both.
    QTest::newRow("first") << "USB\\VID_1BBB&PID_0017&REV_0000&MI_00" << true << false << false << QList<bool>{true, false, true};
    // Ids match whatever their case.
    QTest::newRow("lower case") << "usb\\vid_05c6&pid_9002&rev_0000&mi_00" << true << false << false << QList<bool>{true, false, true};
    QTest::newRow("last") << "USB\\VID_1E89&PID_2916&REV_0000&MI_00" << true << false << false << QList<bool>{true, false, true};
    QTest::newRow("no interface") << "USB\\VID_0B3C&PID_C005&REV_0000" << true << false << false << QList<bool>{true, false, true};
    QTest::newRow("extra com") << "USB\\VID_1BBB&PID_0000&REV_0000&MI_01" << true << false << false << QList<bool>{false, true, true};
    // Modem ids are no diagnostic ports, so all three selectors refuse them.
    QTest::newRow("modem 03") << "USB\\VID_1BBB&PID_0000&REV_0000&MI_03" << false << true << false << QList<bool>{false, false, false};
    QTest::newRow("modem 05") << "usb\\vid_1bbb&pid_0017&rev_0000&mi_05" << false << true << false << QList<bool>{false, false, false};
    QTest::newRow("cdrom") << "USBSTOR\\CDROMUSBMODEMMMC_STORAGE_____2.31" << false << false << true << QList<bool>{false, false, false};
    // The next two rows differ from the first one only in interface or revision, so a match on
    // vendor and product alone would let them through.
    QTest::newRow("other interface") << "USB\\VID_1BBB&PID_0017&REV_0000&MI_02" << false << false << false << QList<bool>{false, false, false};
    QTest::newRow("other revision") << "USB\\VID_1BBB&PID_0017&REV_0001&MI_00" << false << false << false << QList<bool>{false, false, false};
}

void tst_platform::hardwareIdTables()
{
    QFETCH(QString, id);
    QFETCH(bool, port);
    QFETCH(bool, modem);
    QFETCH(bool, cdrom);
    QFETCH(QList<bool>, selectors);
    QCOMPARE(CDeviceList::acceptHardwareId(DeviceRecord::SerialPort, id), port);
    QCOMPARE(CDeviceList::acceptHardwareId(DeviceRecord::Modem, id), modem);
    QCOMPARE(CDeviceList::acceptHardwareId(DeviceRecord::CdRom, id), cdrom);
    // Kind 0 is the value of a record that was never filled in, and it accepts no id at all.
    QVERIFY(!CDeviceList::acceptHardwareId(0, id));
    for (int s = 0; s < 3; ++s)
        QCOMPARE(CDeviceList::isDiagPortId(s, id), selectors[s]);
    // Selectors past the last one answer false for every row, including ids that selector 2
    // accepts.
    QVERIFY(!CDeviceList::isDiagPortId(3, id));
}

// Forty matching ports meet a limit of 32. The cut follows natural order, so ttyUSB0 to ttyUSB31
// remain; in string order ttyUSB10 would come right after ttyUSB1 and the last entry would be
// another.
void tst_platform::diagPortListStopsAtTheRoom()
{
    QTemporaryDir dir;
    SimSysfs fs(dir.path());
    for (int i = 0; i < 40; ++i)
        QVERIFY(fs.addTty(usb(QStringLiteral("1-%1").arg(i), 0x1bbb, 0x0017), 0, QStringLiteral("ttyUSB%1").arg(i), "/dev/null"));
    const DeviceEnumerator enumerator(fs.sysfsRoot(), fs.devRoot());
    // Listing ports sends no SCSI command, so the list can do without a transport.
    CDeviceList list(&enumerator, nullptr);
    const QStringList ports = list.listDiagPorts(0, 32);
    QCOMPARE(ports.size(), 32);
    QCOMPARE(ports.first(), fs.devRoot() + "/ttyUSB0");
    QCOMPARE(ports.last(), fs.devRoot() + "/ttyUSB31");
}

// Uses the real transport on an ordinary file: opening works, but the kernel refuses SG_IO there,
// and that refusal has to reach the caller as false.
void tst_platform::realTransportRefusesNonSgNodes()
{
    QTemporaryDir dir;
    const QString plain = dir.filePath("sr0");
    writeFile(plain, "x");
    SgScsiTransport scsi;
    QCOMPARE(scsi.openDevice(dir.filePath("missing")), -1);
    const int handle = scsi.openDevice(plain);
    QVERIFY(handle >= 0);
    // Sending a command needs only the transport, so there is no enumerator here.
    CDeviceList list(nullptr, &scsi);
    const uint8_t cdb[6] = {0x57, 0xE4, 0x12, 0x23, 0x96, 0x83};
    QVERIFY(!list.sendScsiCommand(handle, cdb, 6, 10));
    scsi.closeDevice(handle);
}

// The rows with Quickstart guard against cutting the text at the word "start":
// /opt/Quickstart/listener would shrink to /opt/Quick. The quoted row with a blank shows that the
// quotes, not the blanks, bound the program.
void tst_platform::listenerProgramFromExec_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QString>("program");
    QTest::newRow("quoted") << "\"/opt/Harrowsend/bin/listener\" start" << "/opt/Harrowsend/bin/listener";
    QTest::newRow("quoted with blank") << "\"/opt/My Apps/listener\" --x" << "/opt/My Apps/listener";
    QTest::newRow("plain") << "/usr/bin/harrowsend-listener start" << "/usr/bin/harrowsend-listener";
    QTest::newRow("path with start") << "/opt/Quickstart/listener start" << "/opt/Quickstart/listener";
    QTest::newRow("quoted path with start") << "\"/opt/Quickstart/listener\"" << "/opt/Quickstart/listener";
    QTest::newRow("leading blanks") << "   /bin/listener" << "/bin/listener";
    QTest::newRow("empty") << "" << "";
}

void tst_platform::listenerProgramFromExec()
{
    QFETCH(QString, exec);
    QFETCH(QString, program);
    QCOMPARE(XdgListenerLauncher::programFromExec(exec), program);
}

// Covers the file filter, the group check and the order of starts in two folders, then the refusal
// for root.
void tst_platform::listenerEntriesAndRoot()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("a/autostart"));
    QDir().mkpath(dir.filePath("b/autostart"));
    writeFile(dir.filePath("a/autostart/Harrowsend.desktop"), "[Desktop Entry]\nName=L\nExec=\"/opt/Quickstart/listener\" start\n");
    // Skipped because its name has a lower-case h; the next two match by name but yield no
    // program, one for its empty value and one for its group.
    writeFile(dir.filePath("a/autostart/harrowsend-lower.desktop"), "[Desktop Entry]\nExec=/bin/nope\n");
    writeFile(dir.filePath("a/autostart/HarrowsendEmpty.desktop"), "[Desktop Entry]\nExec=\n");
    writeFile(dir.filePath("a/autostart/HarrowsendOtherGroup.desktop"), "[Other]\nExec=/bin/nope\n");
    writeFile(dir.filePath("b/autostart/MyHarrowsend.desktop"), "[Desktop Entry]\nExec=/usr/bin/hs start\n");
    writeFile(dir.filePath("b/autostart/HarrowsendLocked.desktop"), "[Desktop Entry]\nExec=/bin/locked\n");
    QFile::setPermissions(dir.filePath("b/autostart/HarrowsendLocked.desktop"), QFileDevice::Permissions());
    // Clearing the permissions does not stop root, so the test finds out by opening the file
    // whether the entry counts as readable.
    const bool readable = QFile(dir.filePath("b/autostart/HarrowsendLocked.desktop")).open(QIODevice::ReadOnly);

    // The variable belongs to the whole process; it is removed again below, which also sets up the
    // check of the default folder.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dir.filePath("a") + ":" + dir.filePath("b")));
    QCOMPARE(XdgListenerLauncher::autostartFolders(), (QStringList{dir.filePath("a/autostart"), dir.filePath("b/autostart")}));
    qunsetenv("XDG_CONFIG_DIRS");
    QCOMPARE(XdgListenerLauncher::autostartFolders(), QStringList{"/etc/xdg/autostart"});

    XdgListenerLauncher launcher;
    // Replaces the folders the constructor took from the environment, so entries installed on the
    // machine play no part.
    launcher.setFolders({dir.filePath("a/autostart"), dir.filePath("b/autostart")});
    QList<QStringList> started;
    // Records program and arguments instead of starting anything. Since it returns false each
    // time, the full list below also proves that a failure does not end the loop.
    launcher.setStarter([&](const QString &program, const QStringList &args) {
        started << (QStringList{program} + args);
        return false; // a failed start is not retried or reported
    });
    // A fixed uid makes the outcome independent of the account that runs the tests.
    launcher.setEffectiveUid([] { return 1000u; });
    launcher.restart();
    // Folder a comes first; within b, HarrowsendLocked sorts before MyHarrowsend, which is why the
    // optional entry goes in the middle.
    QList<QStringList> expected{{"/opt/Quickstart/listener", "start"}};
    if (readable) // root reads the file whatever its mode
        expected << QStringList{"/bin/locked", "start"};
    expected << QStringList{"/usr/bin/hs", "start"};
    QCOMPARE(started, expected);

    started.clear();
    launcher.setEffectiveUid([] { return 0u; });
    // Has to be set before the call, and the test fails if the message never comes, so this checks
    // the log line as well.
    QTest::ignoreMessage(QtInfoMsg, "Running as root: the listener is not started.");
    launcher.restart();
    QVERIFY(started.isEmpty());
}

// Opens the same path twice, as an ordinary user and as root; the size of 1 at the end shows that
// the second call never reached the URL opener.
void tst_platform::helpIsNotOpenedAsRoot()
{
    DesktopHelpOpener opener;
    QList<QUrl> opened;
    opener.setUrlOpener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    opener.setEffectiveUid([] { return 1000u; });
    opener.open(QStringLiteral("/tmp/host/help.pdf"));
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile("/tmp/host/help.pdf")});
    opener.setEffectiveUid([] { return 0u; });
    QTest::ignoreMessage(QtInfoMsg, "Running as root: the help document is not opened.");
    opener.open(QStringLiteral("/tmp/host/help.pdf"));
    QCOMPARE(opened.size(), 1);
}

// Walks one device through the change from CD-ROM to port and back, calling poll() by hand after
// each step.
void tst_platform::pollingReportsArrivalsAndRemovals()
{
    QTemporaryDir dir;
    SimSysfs fs(dir.path());
    const SimSysfs::Usb modem = usb("1-1", 0x1bbb, 0x0017);
    // Present before the source is built, so it belongs to the starting set and the first poll
    // stays silent.
    QVERIFY(fs.addCdRom(modem));
    const DeviceEnumerator enumerator(fs.sysfsRoot(), fs.devRoot());
    // An interval of 3600000 ms is one hour, which keeps the timer from polling between the steps.
    PollingEventSource source(&enumerator, 3600000);
    QSignalSpy volumes(&source, &DeviceEventSource::volumeArrived);
    QSignalSpy arrivals(&source, &DeviceEventSource::portArrived);
    QSignalSpy removals(&source, &DeviceEventSource::portRemoved);

    source.poll();
    QCOMPARE(volumes.count() + arrivals.count() + removals.count(), 0);
    // There is no signal for a drive that leaves; the poll after this only has the new port to
    // report.
    QVERIFY(fs.removeCdRom());
    QVERIFY(fs.addTty(modem, 0, "ttyUSB0", "/dev/null"));
    source.poll();
    QCOMPARE(arrivals.count(), 1);
    QVERIFY(fs.removeTty("ttyUSB0"));
    source.poll();
    QCOMPARE(removals.count(), 1);
    // The name was dropped from the stored set when the drive left, so the same node counts as an
    // arrival again.
    QVERIFY(fs.addCdRom(modem));
    source.poll();
    QCOMPARE(volumes.count(), 1);
    QCOMPARE(arrivals.count(), 1);

    // A sysfs root of its own can only be watched by polling.
    std::unique_ptr<DeviceEventSource> chosen(DeviceEventSource::create(&enumerator));
    QVERIFY(qobject_cast<PollingEventSource *>(chosen.get()));
}

// Runs the port list and the polling source against a simulated modem that goes away and returns
// after a reset.
void tst_platform::simulatedModemRestartsAsTheKernelShowsIt()
{
    QTemporaryDir dir;
    SimSysfs fs(dir.path());
    DiagSim sim;
    // The node must stay away long enough for the poll and the empty list to be checked before the
    // modem is back.
    sim.setRestartDelay(1500);
    QVERIFY(sim.start());
    QVERIFY(fs.showModem(sim, SimSysfs::Usb()));
    const DeviceEnumerator enumerator(fs.sysfsRoot(), fs.devRoot());
    CDeviceList list(&enumerator, nullptr);
    QCOMPARE(list.listDiagPorts(0, 32), QStringList{fs.devRoot() + "/ttyUSB0"});
    // The fake node is a link to the simulator's own path, so opening the port below talks to the
    // simulator.
    QCOMPARE(QFileInfo(fs.devRoot() + "/ttyUSB0").symLinkTarget(), sim.slavePath());

    PollingEventSource source(&enumerator, 3600000);
    QSignalSpy arrivals(&source, &DeviceEventSource::portArrived);
    QSignalSpy removals(&source, &DeviceEventSource::portRemoved);
    // A DIAG reset restarts the device.
    HdlcLink link;
    QCOMPARE(link.openDiagPort(fs.devRoot() + "/ttyUSB0"), 0);
    DiagClient(&link).resetDevice();
    link.close();
    // QTRY_COMPARE runs the event loop while it waits, so the reset can take effect; a plain
    // comparison could come too early.
    QTRY_COMPARE(sim.mode(), DiagSim::Mode::Restarting);
    // The poll falls between the two modes on purpose: had the port left and returned between two
    // polls, the sets would be equal and no signal would be sent.
    source.poll();
    QCOMPARE(removals.count(), 1);
    // The same list object is asked again, so it must look at the tree anew and not answer from
    // its earlier records.
    QVERIFY(list.listDiagPorts(0, 32).isEmpty());
    QTRY_COMPARE(sim.mode(), DiagSim::Mode::Firmware);
    source.poll();
    QCOMPARE(arrivals.count(), 1);
    QCOMPARE(list.listDiagPorts(0, 32).size(), 1);
    sim.stop();
}

// The guiless main creates a core application, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_platform)
#include "tst_platform.moc"
