// DeviceHost: owns the modem's AT port and serves the connection manager's device requests.
#include "CDeviceHost.h"

#include "CLogFile.h"
#include "CMainAppGlobal.h"
#include "CSingleInstanceLock.h"
#include "CTimeScale.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Index 0 is the end the event loop reads and index 1 the end the signal handler writes. They are
// global because a signal handler receives no context pointer.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where logging, allocating or calling Qt could deadlock; write() is
// async-signal-safe. The byte's value carries nothing: its arrival wakes the notifier in main(),
// which does the stopping in the event loop.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("DeviceHost"));

    QCommandLineParser parser;
    const QCommandLineOption atPort(QStringLiteral("at-port"), QStringLiteral("AT port"), QStringLiteral("path"));
    const QCommandLineOption modemPort(QStringLiteral("modem-port"), QStringLiteral("Dial-up port"), QStringLiteral("path"));
    const QCommandLineOption ndis(QStringLiteral("ndis-if"), QStringLiteral("ECM interface"), QStringLiteral("name"));
    const QCommandLineOption pluginDir(QStringLiteral("plugin-dir"), QStringLiteral("Plug-in folder"), QStringLiteral("path"));
    const QCommandLineOption devRoot(QStringLiteral("dev-root"), QStringLiteral("Device folder (tests)"), QStringLiteral("path"));
    const QCommandLineOption netRoot(QStringLiteral("net-root"), QStringLiteral("Network interface folder (tests)"), QStringLiteral("path"));
    const QCommandLineOption timeScale(QStringLiteral("time-scale"), QStringLiteral("Scale of every time-out (tests)"), QStringLiteral("factor"));
    parser.addOptions({atPort, modemPort, ndis, pluginDir, devRoot, netRoot, timeScale});
    parser.addHelpOption();
    parser.process(app);

    // Hubcontroller starts DeviceHost again while its link is down: one copy holds the port.
    CSingleInstanceLock lock(QStringLiteral("devicehost"));
    // A refused second copy ends with 0, so its starter sees a normal end and not a failure.
    if (!lock.tryLock()) {
        InitLog("DeviceHost");
        Log("DeviceHost: another instance runs; this one ends");
        std::fprintf(stderr, "DeviceHost: another instance runs\n");
        return 0;
    }
    InitLog("DeviceHost");
    // Started by Hubcontroller without options: it runs at the scale its parent was given.
    CTimeScale::setScaleFromEnvironment();
    // Applied after the environment's scale, so the command line wins when both are given.
    if (parser.isSet(timeScale))
        CTimeScale::setScale(parser.value(timeScale).toDouble());
    CMainAppGlobal::loadSystemConfig();

    DeviceHostOptions options;
    options.atPort = parser.value(atPort);
    options.modemPort = parser.value(modemPort);
    options.ndisInterface = parser.value(ndis);
    options.pluginDir = parser.value(pluginDir);
    // Overwritten only when given, so that DeviceHostOptions keeps its own default; the four
    // options above simply become empty when absent.
    if (parser.isSet(devRoot))
        options.devRoot = parser.value(devRoot);
    if (parser.isSet(netRoot))
        options.netRoot = parser.value(netRoot);

    // The pair must exist before the handlers are installed, otherwise an early signal would write
    // to descriptor -1 and be lost.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return 1;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // Writing to a peer that has closed then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    CDeviceHost host(options);
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char c;
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &c, 1);
        Log("DeviceHost: stopping");
        if (!host.stop()) {
            // A handler still holds the worker: end without unwinding it.
            FlushLog();
            std::_Exit(0);
        }
        app.quit();
    });
    // The handlers are already active here: a signal during start() leaves its byte in the socket,
    // and the notifier sees it once exec() runs.
    if (!host.start())
        return 1;
    const int code = app.exec();
    // After a signal this is the second stop() call, so stop() has to tolerate being repeated; it
    // also covers a loop that ended in another way.
    host.stop();
    FlushLog();
    return code;
}
