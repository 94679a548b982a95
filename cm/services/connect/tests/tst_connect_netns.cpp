// The interface counter reader and the ECM back end's statistics against the Linux kernel's own
// counts: a veth pair in a private network namespace, raw frames of known size sent on one end.
// Without the rights for namespaces the program exits 77, which CTest reports as skipped.

#include "EcmManager.h"

#include "CDataValue.h"
#include "DeviceHost_Global.h"
#include "FakeAtSublayer.h"
#include "ScopedCmEnvironment.h"
#include "SkipTestProgram.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_link.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

const char kSender[] = "kvnveth0";
const char kReceiver[] = "kvnveth1";

QString g_classNet;   // sysfs mounted again inside the namespace, its class/net folder

bool run(const QStringList &args, QString *error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ip"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("ip %1: %2").arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

void writeSysctl(const QString &path, const QByteArray &value)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(value);
}

// Enters fresh network and mount namespaces, mounts sysfs for them and makes the veth pair. An
// empty answer means ready; otherwise why the test cannot run here.
QString prepareNamespace(QTemporaryDir &sysfs)
{
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return QStringLiteral("no rights for new network and mount namespaces (%1)").arg(QString::fromLocal8Bit(strerror(errno)));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("cannot make the mounts private (%1)").arg(QString::fromLocal8Bit(strerror(errno)));
    if (!sysfs.isValid()
        || ::mount("sysfs", QFile::encodeName(sysfs.path()).constData(), "sysfs", 0, nullptr) != 0)
        return QStringLiteral("cannot mount sysfs (%1)").arg(QString::fromLocal8Bit(strerror(errno)));
    g_classNet = sysfs.path() + QStringLiteral("/class/net");
    // No IPv6 chatter on the new links: only our frames are counted.
    writeSysctl(QStringLiteral("/proc/sys/net/ipv6/conf/default/disable_ipv6"), "1");
    QString error;
    if (!run({"link", "add", kSender, "type", "veth", "peer", "name", kReceiver}, &error)
        || !run({"link", "set", kSender, "up"}, &error) || !run({"link", "set", kReceiver, "up"}, &error))
        return error;
    return QString();
}

// The kernel's byte counts of an interface through another road than sysfs: netlink's link
// statistics, as getifaddrs reports them.
bool kernelCounts(const char *name, quint64 &received, quint64 &sent)
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_PACKET && a->ifa_data && qstrcmp(a->ifa_name, name) == 0) {
            const auto *stats = static_cast<const rtnl_link_stats *>(a->ifa_data);
            received = stats->rx_bytes;
            sent = stats->tx_bytes;
            found = true;
        }
    }
    freeifaddrs(list);
    return found;
}

// Sends count raw frames of size bytes on the interface; false when one is not sent whole.
bool sendFrames(const char *interfaceName, int count, int size)
{
    const int fd = ::socket(AF_PACKET, SOCK_RAW, 0);
    if (fd < 0)
        return false;
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_ifindex = int(if_nametoindex(interfaceName));
    address.sll_halen = ETH_ALEN;
    QByteArray frame(size, '\x5a');
    std::memset(frame.data(), 0xff, ETH_ALEN);                       // broadcast
    std::memset(frame.data() + ETH_ALEN, 0x02, ETH_ALEN);            // a local address
    frame[12] = char(0x88);                                          // local experimental type
    frame[13] = char(0xb5);
    bool ok = true;
    for (int i = 0; i < count && ok; ++i)
        ok = ::sendto(fd, frame.constData(), size_t(size), 0, reinterpret_cast<sockaddr *>(&address),
                      sizeof address) == size;
    ::close(fd);
    return ok;
}

} // namespace

class TestConnectNetns : public QObject
{
    Q_OBJECT

private slots:
    void readerMatchesKernel();
    void ecmStatisticsCountFrames();
};

void TestConnectNetns::readerMatchesKernel()
{
    SysfsInterfaceCounters reader(g_classNet);
    quint64 rx0 = 0, tx0 = 0, peerRx0 = 0, peerTx0 = 0;
    reader.read(QLatin1String(kSender), rx0, tx0);
    reader.read(QLatin1String(kReceiver), peerRx0, peerTx0);

    const int frames = 250;
    const int size = 1000;
    QVERIFY(sendFrames(kSender, frames, size));

    quint64 rx = 0, tx = 0, peerRx = 0, peerTx = 0;
    reader.read(QLatin1String(kSender), rx, tx);
    reader.read(QLatin1String(kReceiver), peerRx, peerTx);
    QCOMPARE(tx - tx0, quint64(frames * size));
    QCOMPARE(peerRx - peerRx0, quint64(frames * size));

    quint64 kernelRx = 0, kernelTx = 0;
    QVERIFY(kernelCounts(kSender, kernelRx, kernelTx));
    QCOMPARE(kernelTx, tx);
    QCOMPARE(kernelRx, rx);
    QVERIFY(kernelCounts(kReceiver, kernelRx, kernelTx));
    QCOMPARE(kernelRx, peerRx);
    QCOMPARE(kernelTx, peerTx);
}

void TestConnectNetns::ecmStatisticsCountFrames()
{
    ScopedCmEnvironment env;
    FakeAtSublayer at;
    at.scriptedEcmState = 2;
    DeviceHost_Global *g = DeviceHost_Global::instance();
    g->setGlobalDataByKey(QStringLiteral("KEY_AT_LAYER_POINTER"), CDataValue(qint64(quintptr(&at))));
    g->setDeviceIDByDeviceName(QStringLiteral("NDIS"), QStringLiteral("NDIS.") + QLatin1String(kReceiver));
    g->setGlobalDataByKey(QStringLiteral("KEY_AUTO_CONNECTVALUE"), CDataValue(1));

    CEcmManager *ecm = CEcmManager::instance();
    ecm->setInterfaceFinder(std::make_unique<SysfsEcmInterfaceFinder>(g_classNet));
    ecm->setCounters(std::make_unique<SysfsInterfaceCounters>(g_classNet));
    quint64 ticks = 500;
    ecm->setClock([&ticks] { return ticks; });

    BLConnectState state;
    QCOMPARE(ecm->getConnectState(state), 0);
    BLConnectionStatistics c;
    ticks += 100;
    QCOMPARE(ecm->getStatistics(c), 0);  // the baseline
    QCOMPARE(c.nReceivedBytes, qint64(0));

    quint64 kernelRx0 = 0, kernelTx0 = 0;
    QVERIFY(kernelCounts(kReceiver, kernelRx0, kernelTx0));
    QVERIFY(sendFrames(kSender, 400, 1200));
    ticks += 200;
    QCOMPARE(ecm->getStatistics(c), 0);
    quint64 kernelRx = 0, kernelTx = 0;
    QVERIFY(kernelCounts(kReceiver, kernelRx, kernelTx));
    QCOMPARE(c.nReceivedBytes, qint64(kernelRx - kernelRx0));
    QCOMPARE(c.nReceivedBytes, qint64(400 * 1200));
    QCOMPARE(c.nDownloadSpeed, qint64(400 * 1200 / 2));

    QVERIFY(sendFrames(kSender, 100, 60));
    ticks += 100;
    QCOMPARE(ecm->getStatistics(c), 0);
    QCOMPARE(c.nReceivedBytes, qint64(400 * 1200 + 100 * 60));
    QCOMPARE(c.nTotalBytes, c.nReceivedBytes + c.nSentBytes);
    QCOMPARE(c.nMaxDownloadSpeed, qint64(400 * 1200 / 2));
    CEcmManager::destroy();
}

int main(int argc, char *argv[])
{
    // Before any thread exists: the namespaces are entered by this thread and inherited by the
    // threads and programs started later.
    QTemporaryDir sysfs;
    const QString why = prepareNamespace(sysfs);
    if (!why.isEmpty())
        skipTestProgram(qPrintable(why));
    QCoreApplication app(argc, argv);
    TestConnectNetns test;
    const int result = QTest::qExec(&test, argc, argv);
    ::umount(QFile::encodeName(sysfs.path()).constData());
    return result;
}

#include "tst_connect_netns.moc"
