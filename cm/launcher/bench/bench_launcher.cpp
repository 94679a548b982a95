#ifdef LAUNCHER_BENCH_UMOCKDEV
// glib's headers name members "signals", which Qt's keyword macro would rewrite: they come first.
#include <umockdev.h>
#endif

// Launcher figures: detection latency, idle cost of the re-check passes, and the request rate of the
// server "applicationcontroller". Run by hand in the Release tree; --smoke makes each part short.
#include "LauncherTestSupport.h"

#include "CDevMgr.h"
#include "CDevMgr_linux.h"
#include "CDevMgrThread.h"
#include "CPortDiscovery.h"

#include "CLogFile.h"
#include "CTimeScale.h"
#include "IpcReplyCodes.h"
#include "RawIpcClient.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop, idle between events, until the condition holds or the time-out passes.
bool spin(const std::function<bool()> &done, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(10);
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

double percentile(QVector<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.at(std::min<int>(v.size() - 1, int(p * v.size())));
}

const QString kModem = "/sys/devices/usb1/1-2";

// ms from the attach of the modem device to DeviceAdd(2) on the main thread, through the fake watch.
void detectionLatency(int rounds)
{
    auto devices = std::make_shared<FakeDevices>();
    CDevMgr::setFactory([devices] {
        return new CDevMgr_linux(fakeLayers(devices, std::make_unique<CProcessEjector>(QStringLiteral("true"))));
    });
    ScopedCmEnvironment env(1.0); // the default 1000 ms re-check
    CDataValue system;
    system.mapSet("DeviceID", deviceIdConfig({ { 1, { "4817", "5382" } }, { 2, { ".*/ttyUSB2" } } }));
    CDataValue root;
    root.mapSet("SYSTEM MODULE", system);
    env.writeOperatorConfig(root);

    CDevMgrThread thread;
    QElapsedTimer clock;
    qint64 addedAt = -1;
    qint64 removedAt = -1;
    QObject::connect(&thread, &CDevMgrThread::DeviceAdd, [&](int type) {
        if (type == 2)
            addedAt = clock.nsecsElapsed();
    });
    QObject::connect(&thread, &CDevMgrThread::DeviceRemove, [&](int type) {
        if (type == 2)
            removedAt = clock.nsecsElapsed();
    });
    thread.start();
    spin([] { return CDevMgr::existingInstance() != nullptr; });
    QThread::msleep(50);

    QVector<double> present;
    QVector<double> late;
    for (int i = 0; i < rounds; ++i) {
        // The port is there when the device attaches.
        devices->setCandidates({ "/dev/ttyUSB2" });
        addedAt = -1;
        clock.start();
        devices->attach(usbDevice(kModem, "12d1", "1506"));
        spin([&] { return addedAt >= 0; });
        present << addedAt / 1e6;
        devices->setCandidates({});
        removedAt = -1;
        devices->detach(kModem);
        spin([&] { return removedAt >= 0; });
    }
    for (int i = 0; i < std::max(1, rounds / 10); ++i) {
        // The port shows up after the attach: the 1000 ms re-check finds it.
        addedAt = -1;
        devices->attach(usbDevice(kModem, "12d1", "1506"));
        QThread::msleep(100);
        clock.start();
        devices->setCandidates({ "/dev/ttyUSB2" });
        spin([&] { return addedAt >= 0; }, 5000);
        late << addedAt / 1e6;
        devices->setCandidates({});
        removedAt = -1;
        devices->detach(kModem);
        spin([&] { return removedAt >= 0; });
    }
    thread.stop(60000);
    CDevMgr::setFactory({});
    std::printf("detection latency, port present at attach (%d rounds): median %.3f ms, p99 %.3f ms\n", rounds,
                percentile(present, 0.5), percentile(present, 0.99));
    std::printf("detection latency, port appears after attach (%d rounds): median %.1f ms, max %.1f ms\n",
                int(late.size()), percentile(late, 0.5), percentile(late, 1.0));
}

#ifdef LAUNCHER_BENCH_UMOCKDEV
// The same through the real udev layers, the USB device added to a umockdev testbed; only when the
// bench runs under umockdev-wrapper.
void detectionLatencyUdev(int rounds)
{
    if (!qEnvironmentVariable("LD_PRELOAD").contains(QLatin1String("umockdev"))) {
        std::printf("detection latency under umockdev: skipped (run through umockdev-wrapper)\n");
        return;
    }
    UMockdevTestbed *bed = umockdev_testbed_new();
    gchar *rootDir = umockdev_testbed_get_root_dir(bed);
    const QString devRoot = QString::fromUtf8(rootDir) + QStringLiteral("/dev");
    g_free(rootDir);
    LinuxDevOptions options;
    options.devRoot = devRoot;
    CDevMgr::setFactory([options] { return new CDevMgr_linux(makeLinuxLayers(options)); });
    ScopedCmEnvironment env(1.0);
    CDataValue system;
    system.mapSet("DeviceID", deviceIdConfig({ { 1, { "4817", "5382" } }, { 2, { ".*/ttyUSB2" } } }));
    CDataValue root;
    root.mapSet("SYSTEM MODULE", system);
    env.writeOperatorConfig(root);

    CDevMgrThread thread;
    QElapsedTimer clock;
    qint64 addedAt = -1;
    bool removed = false;
    QObject::connect(&thread, &CDevMgrThread::DeviceAdd, [&](int type) {
        if (type == 2)
            addedAt = clock.nsecsElapsed();
    });
    QObject::connect(&thread, &CDevMgrThread::DeviceRemove, [&](int type) { removed = removed || type == 2; });
    thread.start();
    spin([] { return CDevMgr::existingInstance() != nullptr; });
    QThread::msleep(100);
    QVector<double> times;
    const QString node = devRoot + QStringLiteral("/ttyUSB2");
    g_free(umockdev_testbed_add_device(bed, "tty", "ttyUSB2", nullptr, "dev", "188:2", nullptr, "DEVNAME",
                                       "/dev/ttyUSB2", nullptr));
    for (int i = 0; i < rounds; ++i) {
        // The node is there (udev made it with the port); the USB device's add event starts the pass.
        QFile file(node);
        file.open(QIODevice::WriteOnly);
        file.close();
        addedAt = -1;
        clock.start();
        gchar *usb = umockdev_testbed_add_device(bed, "usb", "1-2", nullptr, "idVendor", "12d1", "idProduct",
                                                 "1506", "busnum", "1", "devnum", "3", nullptr, "DEVTYPE",
                                                 "usb_device", nullptr);
        spin([&] { return addedAt >= 0; });
        times << addedAt / 1e6;
        QFile::remove(node);
        removed = false;
        umockdev_testbed_uevent(bed, usb, "remove");
        umockdev_testbed_remove_device(bed, usb);
        g_free(usb);
        spin([&] { return removed; });
    }
    thread.stop(60000);
    CDevMgr::setFactory({});
    g_object_unref(bed);
    std::printf("detection latency under umockdev, port present at attach (%d rounds): median %.3f ms, p99 %.3f ms\n",
                rounds, percentile(times, 0.5), percentile(times, 0.99));
}
#endif

// CPU time of the re-check passes while they repeat with nothing to find, on the real layers.
void idleCost(int seconds)
{
    struct Mode
    {
        const char *name;
        int type;
        QString vendor, product;
    };
    const Mode modes[] = { { "modem without a matching port (1000 ms passes)", 1, "12d1", "1506" },
                           { "mass-storage mode, no volume (2000 ms passes)", 0, "12d1", "1f01" } };
    for (const Mode &mode : modes) {
        auto devices = std::make_shared<FakeDevices>();
        CDevMgr::setFactory([devices] {
            // The real candidate listing and volume lookup of this machine; only the USB watch is fake.
            DevMgrLayers layers = makeLinuxLayers(LinuxDevOptions());
            DevMgrLayers fake = fakeLayers(devices, nullptr);
            layers.usb = std::move(fake.usb);
            return new CDevMgr_linux(std::move(layers));
        });
        ScopedCmEnvironment env(1.0);
        CDataValue system;
        system.mapSet("DeviceID", deviceIdConfig({ { 0, { "4817", "7937", "NO_SUCH_VOLUME" } },
                                                   { 1, { "4817", "5382" } },
                                                   { 2, { ".*/no-such-port" } } }));
        CDataValue root;
        root.mapSet("SYSTEM MODULE", system);
        env.writeOperatorConfig(root);
        CDevMgrThread thread;
        thread.start();
        spin([] { return CDevMgr::existingInstance() != nullptr; });
        QThread::msleep(100);
        devices->attach(usbDevice(kModem, mode.vendor, mode.product));
        QThread::msleep(100);
        const double before = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        QThread::msleep(seconds * 1000); // nothing is reported: the main thread has nothing to do
        const double used = cpuSeconds() - before;
        const double wall = clock.elapsed() / 1000.0;
        thread.stop(60000);
        CDevMgr::setFactory({});
        std::printf("idle cost, %s: %.3f s CPU in %.1f s = %.3f %% of one core\n", mode.name, used, wall,
                    100.0 * used / wall);
    }
}

// Round trips of "KVN_MESSAGE_APPLICATION_GET_DEV_ID" over the real local socket, one client.
void protocolRate(int requests)
{
    LauncherRig rig(deviceIdConfig({}), false, 1.0);
    if (!rig.start()) {
        std::printf("protocol rate: the server did not start\n");
        return;
    }
    QMetaObject::invokeMethod(&rig.controller, "DeviceAdd", Qt::DirectConnection, Q_ARG(int, 3),
                              Q_ARG(QString, QStringLiteral("/dev/ttyUSB0")));
    CDataValue name;
    name.mapSet("Name", CDataValue("MODEM"));
    CDataValue request;
    request.mapSet(IpcKey::Type, CDataValue("KVN_MESSAGE_APPLICATION_GET_DEV_ID"));
    request.mapSet(IpcKey::UserData, name);
    const QString text = request.parseToQString(0);

    std::atomic<bool> finished { false };
    std::atomic<int> answered { 0 };
    double seconds = 0;
    QThread *client = QThread::create([&] {
        RawIpcClient raw;
        if (raw.connect("applicationcontroller")) {
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < requests; ++i) {
                raw.send(text);
                if (raw.read().isNull())
                    break;
                ++answered;
            }
            seconds = clock.nsecsElapsed() / 1e9;
        }
        finished = true;
    });
    client->start();
    spin([&] { return finished.load(); }, 600000);
    client->wait();
    delete client;
    std::printf("protocol rate: %d requests answered in %.3f s = %.0f requests/s\n", answered.load(), seconds,
                seconds > 0 ? answered / seconds : 0.0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool smoke = app.arguments().contains(QStringLiteral("--smoke"));
    // The passes' log lines are the daily cost too: measured as shipped, with logging off.
    detectionLatency(smoke ? 2 : 200);
#ifdef LAUNCHER_BENCH_UMOCKDEV
    detectionLatencyUdev(smoke ? 2 : 200);
#endif
    idleCost(smoke ? 1 : 60);
    protocolRate(smoke ? 10 : 20000);
    return 0;
}
