/*
 * Drives the process-wide ECM manager over a fake AT layer, scripted byte counters and a clock the
 * tests set. Harness stores the AT layer's address in DeviceHost_Global, gets the manager, and
 * gives it a finder and counters that share one Readings struct. A test calls state() first, since
 * reading the state is what starts or stops the counting, and then sample(), which sets clock and
 * counters and asks for the statistics. The last two tests do without Harness and run the sysfs
 * finder and counters over temporary directories.
 */
#include "EcmManager.h"

#include "CDataValue.h"
#include "DeviceHost_Global.h"
#include "FakeAtSublayer.h"
#include "LogCapture.h"
#include "ScopedCmEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

namespace {

// The cast makes the shift and all products with it 64 bits wide. GiB is binary and MB decimal, so
// 2000 * MB is less than 2 * GiB.
const quint64 GiB = quint64(1) << 30;
const quint64 MB = 1000000;

// Owned by the Harness and reached by pointer from both scripted classes, so a test can change a
// value after the manager has taken them over.
struct Readings
{
    bool present = true;   // the finder finds the interface
    quint64 rx = 0;
    quint64 tx = 0;
    int reads = 0;
};

class ScriptedFinder : public IEcmInterfaceFinder
{
public:
    explicit ScriptedFinder(Readings *r) : m_r(r) {}
    bool findInterface(QString &name) override
    {
        // When the interface is absent the name is left as it was.
        if (m_r->present)
            name = QStringLiteral("usb0");
        return m_r->present;
    }

private:
    Readings *m_r;
};

class ScriptedCounters : public IInterfaceCounters
{
public:
    explicit ScriptedCounters(Readings *r) : m_r(r) {}
    void read(const QString &, quint64 &received, quint64 &sent) override
    {
        // Counted so that stateAndCounting() can tell whether a statistics call went as far as the
        // counters.
        ++m_r->reads;
        received = m_r->rx;
        sent = m_r->tx;
    }

private:
    Readings *m_r;
};

// The process's ECM back end over the fake AT layer, scripted counters and a settable clock.
struct Harness
{
    // Declared first, so it is set up before the other members and torn down after them.
    ScopedCmEnvironment env;
    FakeAtSublayer at;
    Readings readings;
    quint64 ticks = 10000;
    CEcmManager *ecm;

    explicit Harness(bool withLayer = true)
    {
        // The layer's address travels as a number in the global data and is stored before the
        // manager is first asked for. With withLayer false the key is not set here, which gives a
        // manager without an AT layer.
        if (withLayer)
            DeviceHost_Global::instance()->setGlobalDataByKey(QStringLiteral("KEY_AT_LAYER_POINTER"),
                                                              CDataValue(qint64(quintptr(&at))));
        ecm = CEcmManager::instance();
        ecm->setInterfaceFinder(std::make_unique<ScriptedFinder>(&readings));
        ecm->setCounters(std::make_unique<ScriptedCounters>(&readings));
        ecm->setClock([this] { return ticks; });
    }
    // A destructor's body runs before the members go, so the manager ends while the AT layer, the
    // readings and the clock it refers to still exist. hangUpOnDestruction() has called destroy()
    // once already by then.
    ~Harness() { CEcmManager::destroy(); }

    // Lets the manager read a scripted state and returns what it reports, or -1 when the call
    // fails.
    int state(int scripted)
    {
        at.scriptedEcmState = scripted;
        BLConnectState s;
        return ecm->getConnectState(s) == 0 ? s.nState : -1;
    }
    BLConnectionStatistics sample(quint64 atTicks, quint64 rx, quint64 tx, int expectedCode = 0)
    {
        ticks = atTicks;
        readings.rx = rx;
        readings.tx = tx;
        BLConnectionStatistics c;
        c.nDuration = 12345;  // cleared by every call
        const int code = ecm->getStatistics(c);
        // QCOMPARE leaves its function with a plain return, which would not compile in one that
        // returns a record; hence the lambda. After a mismatch sample() still goes on and returns
        // the record.
        [&] { QCOMPARE(code, expectedCode); }();  // a mismatch fails the test
        return c;
    }
};

// QVERIFY returns from this helper alone, so the calling test runs on although it is marked as
// failed. The file is flushed and closed when the function ends, before anyone reads it.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

} // namespace

class TestConnectEcm : public QObject
{
    Q_OBJECT

private slots:
    void stateAndCounting_data();
    void stateAndCounting();
    void statistics64();
    void samplesInOneTick();
    void dialAndWithoutAtLayer();
    void hangUpOnDestruction_data();
    void hangUpOnDestruction();
    void finderAndCounters();
    void finderByConfiguredModem();
};

void TestConnectEcm::stateAndCounting_data()
{
    // The states are read in this order; "counting" is what must hold after the last one.
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<bool>("counting");
    QTest::newRow("idle") << QList<int>{0} << false;
    QTest::newRow("connecting") << QList<int>{1} << false;
    QTest::newRow("connected") << QList<int>{1, 2} << true;
    QTest::newRow("disconnecting keeps counting") << QList<int>{2, 3} << true;
    QTest::newRow("disconnected stops") << QList<int>{2, 3, 4} << false;
    QTest::newRow("connected again") << QList<int>{2, 4, 2} << true;
}

void TestConnectEcm::stateAndCounting()
{
    QFETCH(QList<int>, states);
    QFETCH(bool, counting);
    Harness h;
    for (int s : states)
        QCOMPARE(h.state(s), s);
    h.sample(h.ticks + 100, 0, 0);
    QCOMPARE(h.readings.reads, counting ? 1 : 0);
}

void TestConnectEcm::statistics64()
{
    Harness h;
    QCOMPARE(h.state(2), 2);  // counting from tick 10000

    // The first sample is the baseline: no deltas, no speeds, sums of 0.
    BLConnectionStatistics c = h.sample(10100, 3 * GiB, 1 * GiB);
    // 100 ticks are one second, so tick 10100 is a duration of 1. The 3 GiB already on the counter
    // are not traffic of this connection.
    QVERIFY(RecordCodec::recordEquals(c, BLConnectionStatistics{1, 0, 0, 0, 0, 0, 0}));

    // 200 MB/s for 10 s: 2 GB in one sample, 32-bit products would overflow.
    c = h.sample(11100, 3 * GiB + 2000 * MB, 1 * GiB + 50 * MB);
    // 1000 ticks are 10 s: 2000 MB / 10 gives 200 MB/s down and 50 MB / 10 gives 5 MB/s up.
    QCOMPARE(c.nDownloadSpeed, qint64(200 * MB));
    QCOMPARE(c.nUploadSpeed, qint64(5 * MB));
    QCOMPARE(c.nReceivedBytes, qint64(2000 * MB));
    QCOMPARE(c.nSentBytes, qint64(50 * MB));
    QCOMPARE(c.nTotalBytes, qint64(2050 * MB));
    QCOMPARE(c.nMaxDownloadSpeed, qint64(200 * MB));
    QCOMPARE(c.nDuration, qint64(11));

    // Up to 5 GiB received in all.
    const quint64 rxAt5 = 3 * GiB + 5 * GiB;
    c = h.sample(11100 + 1500, rxAt5, 1 * GiB + 50 * MB);
    // The counter went from 3 GiB to 8 GiB since the baseline. The speed covers the last 15 s
    // alone: 3368709120 / 15 = 224580608, which is the new maximum checked further down.
    QCOMPARE(c.nReceivedBytes, qint64(5 * GiB + 2000 * MB - 2000 * MB));
    QCOMPARE(c.nDownloadSpeed, qint64((5 * GiB - 2000 * MB) / 15));

    // The counters start again: all of the new reading is new traffic.
    c = h.sample(12700, 1000, 10);
    // A reading below the last one means a restart, so 1000 bytes in 1 s are added to the sum, not
    // subtracted from it.
    QCOMPARE(c.nDownloadSpeed, qint64(1000));
    QCOMPARE(c.nReceivedBytes, qint64(5 * GiB + 1000));
    QCOMPARE(c.nSentBytes, qint64(50 * MB + 10));

    // The interface vanishes (reads 0) and comes back with fresh counters.
    c = h.sample(12800, 0, 0);
    QCOMPARE(c.nDownloadSpeed, qint64(0));
    QCOMPARE(c.nReceivedBytes, qint64(5 * GiB + 1000));
    c = h.sample(12900, 700, 70);
    QCOMPARE(c.nReceivedBytes, qint64(5 * GiB + 1700));
    QCOMPARE(c.nUploadSpeed, qint64(70));
    QCOMPARE(c.nMaxDownloadSpeed, qint64((5 * GiB - 2000 * MB) / 15));

    // No interface: 1 and an empty record; not counting: 0 and an empty record.
    h.readings.present = false;
    // The expected code is 1 here. Afterwards state 4 ends the counting, and even with the
    // interface back the record stays empty, now with code 0.
    c = h.sample(13000, 800, 80, 1);
    QVERIFY(RecordCodec::recordEquals(c, BLConnectionStatistics()));
    QCOMPARE(h.state(4), 4);
    h.readings.present = true;
    c = h.sample(13100, 900, 90, 0);
    QVERIFY(RecordCodec::recordEquals(c, BLConnectionStatistics()));
}

void TestConnectEcm::samplesInOneTick()
{
    Harness h;
    QCOMPARE(h.state(2), 2);
    h.sample(10100, 1000, 100);
    // A second sample in the same tick: an empty record, but its traffic is counted.
    BLConnectionStatistics c = h.sample(10100, 1500, 150);
    QVERIFY(RecordCodec::recordEquals(c, BLConnectionStatistics()));
    c = h.sample(10200, 1600, 160);
    // The sum is 1600 - 1000 = 600 and includes the 500 of the sample in the same tick. The speed
    // is taken from that sample on: 1600 - 1500 = 100 in one second.
    QCOMPARE(c.nReceivedBytes, qint64(600));
    QCOMPARE(c.nSentBytes, qint64(60));
    QCOMPARE(c.nDownloadSpeed, qint64(100));
}

void TestConnectEcm::dialAndWithoutAtLayer()
{
    {
        Harness h;
        BLConnectionDialUp request;
        request.strAccount = QStringLiteral("profile-acct");
        request.strUserName = QStringLiteral("user-name");
        request.strPassword = QStringLiteral("pw-secret");
        request.nAuthType = 4;
        QCOMPARE(h.ecm->dial(request), 0);
        // Authenticated as the profile's user, never under the name the profile is listed as.
        QCOMPARE(h.at.calls(), (QStringList{"ECMSetAuth user-name,4", "ECMConnect"}));
        // The type 4 goes through unchanged, and the authentication must come before the connect.
        QCOMPARE(h.at.authName, QByteArray("user-name"));

        h.at.clearCalls();
        // When setting the authentication fails, dial() hands that code back and does not send
        // ECMConnect.
        h.at.setResult(QStringLiteral("ECMSetAuth"), 4);
        QCOMPARE(h.ecm->dial(request), 4);
        QCOMPARE(h.at.calls(), QStringList{"ECMSetAuth user-name,4"});
    }
    {
        Harness h(false);
        BLConnectionDialUp request;
        QCOMPARE(h.ecm->dial(request), 38);  // not ready: the page dials again
        QCOMPARE(h.ecm->disconnect(), 0);
        BLConnectState s;
        // 9 is no state used here, so finding it unchanged shows that a failed call leaves the
        // record alone.
        s.nState = 9;
        QCOMPARE(h.ecm->getConnectState(s), 1);
        QCOMPARE(s.nState, 9);
        QVERIFY(h.at.calls().isEmpty());
    }
}

void TestConnectEcm::hangUpOnDestruction_data()
{
    QTest::addColumn<int>("lastState");
    QTest::addColumn<QVariant>("autoConnect");  // invalid: never stored
    QTest::addColumn<bool>("hangsUp");
    // States 1 and 2 are hung up unless auto-connect was stored as 1; a value not stored counts as
    // off.
    QTest::newRow("connected, auto-connect unknown") << 2 << QVariant() << true;
    QTest::newRow("connecting, auto-connect off") << 1 << QVariant(0) << true;
    QTest::newRow("connected, auto-connect on") << 2 << QVariant(1) << false;
    QTest::newRow("idle") << 0 << QVariant(0) << false;
    QTest::newRow("disconnecting") << 3 << QVariant(0) << false;
    QTest::newRow("disconnected") << 4 << QVariant() << false;
}

void TestConnectEcm::hangUpOnDestruction()
{
    QFETCH(int, lastState);
    QFETCH(QVariant, autoConnect);
    QFETCH(bool, hangsUp);
    LogCapture log;
    Harness h;
    if (autoConnect.isValid())
        DeviceHost_Global::instance()->setGlobalDataByKey(QStringLiteral("KEY_AUTO_CONNECTVALUE"),
                                                          CDataValue(autoConnect.toInt()));
    // The manager acts on the last state it has read, so one read is enough to set the case up.
    // The calls are then cleared, leaving those that destroy() makes.
    h.state(lastState);
    h.at.clearCalls();
    CEcmManager::destroy();
    QCOMPARE(h.at.callsOf(QStringLiteral("ECMDisconnect")).size(), hangsUp ? 1 : 0);
    QCOMPARE(log.contains(QStringLiteral("Disconnect(ECM) when close device!")), hangsUp);
}

void TestConnectEcm::finderAndCounters()
{
    ScopedCmEnvironment env;
    QTemporaryDir root;
    // 6442450944 is 6 GiB, more than 32 bits hold, and ends in a newline as sysfs values do.
    writeFile(root.filePath(QStringLiteral("usb0/statistics/rx_bytes")), "6442450944\n");
    writeFile(root.filePath(QStringLiteral("usb0/statistics/tx_bytes")), "17\n");

    SysfsEcmInterfaceFinder finder(root.path());
    // The "NDIS." prefix may be missing. Without it, "NDIS..." leaves "..", which exists as a
    // directory but must not pass for an interface.
    const struct { const char *id; bool found; } rows[] = {
        {"NDIS.usb0", true}, {"usb0", true}, {"", false}, {"NDIS.eth9", false}, {"NDIS.", false}, {"NDIS...", false},
    };
    for (const auto &row : rows) {
        DeviceHost_Global::instance()->setDeviceIDByDeviceName(QStringLiteral("NDIS"), QLatin1String(row.id));
        QString name;
        QCOMPARE(finder.findInterface(name), row.found);
        QCOMPARE(name, row.found ? QStringLiteral("usb0") : QString());
    }

    SysfsInterfaceCounters counters(root.path());
    // Starting from 1 shows that the counters are really written; an unknown interface must then
    // set both to 0.
    quint64 rx = 1, tx = 1;
    counters.read(QStringLiteral("usb0"), rx, tx);
    QCOMPARE(rx, quint64(6) * GiB);
    QCOMPARE(tx, quint64(17));
    counters.read(QStringLiteral("eth9"), rx, tx);
    QCOMPARE(rx, quint64(0));
    QCOMPARE(tx, quint64(0));
}

// Without an interface from DeviceHost, the one udev made for the configured modem, under any name:
// found through its device's USB ids, not another modem's and not one without a USB device.
void TestConnectEcm::finderByConfiguredModem()
{
    ScopedCmEnvironment env;
    QTemporaryDir sys;
    const QString net = sys.filePath(QStringLiteral("class/net"));
    // The first two share a vendor and differ in the product alone, so both ids have to be
    // compared.
    const struct { const char *name; const char *usb; const char *vendor; const char *product; } interfaces[] = {
        {"enx0a1b2c3d4e5f", "usb1/1-6", "f0f0", "0a01"},
        {"eth0", "usb1/1-5", "f0f0", "0a02"},
        {"lo", nullptr, nullptr, nullptr},
    };
    for (const auto &i : interfaces) {
        QVERIFY(QDir().mkpath(net + QLatin1Char('/') + QLatin1String(i.name)));
        if (!i.usb)
            continue;
        const QString usb = sys.filePath(QStringLiteral("devices/") + QLatin1String(i.usb));
        writeFile(usb + QStringLiteral("/idVendor"), QByteArray(i.vendor) + '\n');
        writeFile(usb + QStringLiteral("/idProduct"), QByteArray(i.product) + '\n');
        // The device link leads to this directory, one level below the id files, so the finder has
        // to look in the parent.
        QVERIFY(QDir().mkpath(usb + QStringLiteral("/interface4")));
        QVERIFY(QFile::link(usb + QStringLiteral("/interface4"),
                            net + QLatin1Char('/') + QLatin1String(i.name) + QStringLiteral("/device")));
    }
    DeviceHost_Global::instance()->setDeviceIDByDeviceName(QStringLiteral("NDIS"), QString());
    SysfsEcmInterfaceFinder finder(net);
    QString name;
    QVERIFY(!finder.findInterface(name));  // no modem configured

    CDataValue ids(VALUE_TYPE_ARRAY);
    // The configuration holds the ids in decimal and sysfs in hex: 61680 is f0f0 and 2561 is 0a01,
    // which fits the first interface.
    ids.arrayAppend(CDataValue(QStringLiteral("61680")));
    ids.arrayAppend(CDataValue(QStringLiteral("2561")));
    CDataValue modem;
    modem.mapSet("id", CDataValue(1));
    modem.mapSet("type", CDataValue(1));
    modem.mapSet("dev_id", ids);
    CDataValue list(VALUE_TYPE_ARRAY);
    list.arrayAppend(modem);
    CDataValue deviceId;
    deviceId.mapSet("mac", list);
    CDataValue system;
    system.mapSet("DeviceID", deviceId);
    CDataValue root;
    root.mapSet("SYSTEM MODULE", system);
    QVERIFY(env.writeOperatorConfig(root));
    QVERIFY(finder.findInterface(name));
    QCOMPARE(name, QStringLiteral("enx0a1b2c3d4e5f"));

    // DeviceHost's own finding still comes first.
    DeviceHost_Global::instance()->setDeviceIDByDeviceName(QStringLiteral("NDIS"), QStringLiteral("NDIS.eth0"));
    // eth0 belongs to the other product id, yet it wins, because a name from DeviceHost is not
    // checked against the configured modem.
    QVERIFY(finder.findInterface(name));
    QCOMPARE(name, QStringLiteral("eth0"));
    // The device id is process-wide, so it is emptied again at the end.
    DeviceHost_Global::instance()->setDeviceIDByDeviceName(QStringLiteral("NDIS"), QString());
}

QTEST_GUILESS_MAIN(TestConnectEcm)
#include "tst_connect_ecm.moc"
