// A connected session with scaled timers against the scripted connection service: how often the
// manager asks for the counters and sends the tray tip, what it leaves running after replugs, and
// how much it writes to the log.
//   bench_connect_session [--seconds N]   (simulated seconds of the session, 600 by default)
#include "ConnectWorld.h"

#include <CTimeScale.h>
#include <LogCapture.h>

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int seconds = 600;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--seconds"));
    if (at > 0 && at + 1 < args.size())
        seconds = args.at(at + 1).toInt();

    ConnectWorld w;
    w.deviceAndNetworkReady();
    w.press();
    QElapsedTimer waited;
    waited.start();
    while (w.state() != 2 && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (w.state() != 2) {
        std::fprintf(stderr, "bench_connect_session: the session did not come up\n");
        return 1;
    }

    // The session: the simulated time is what the manager's own scaled second measured.
    LogCapture log;
    const int statisticsBefore = w.requests("MESSAGE_CONNECT_GET_STATISTICS");
    const int tipsBefore = w.trayTips().size();
    const qint64 simulatedMs = qint64(seconds) * 1000;
    QElapsedTimer clock;
    clock.start();
    const qint64 wallMs = qint64(CTimeScale::interval(1000)) * seconds;
    int firstHalf = 0;
    while (clock.elapsed() < wallMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (!firstHalf && clock.elapsed() >= wallMs / 2)
            firstHalf = w.requests("MESSAGE_CONNECT_GET_STATISTICS") - statisticsBefore;
    }
    const int statistics = w.requests("MESSAGE_CONNECT_GET_STATISTICS") - statisticsBefore;
    const int tips = w.trayTips().size() - tipsBefore;
    qint64 logBytes = 0;
    for (const QString &line : log.lines())
        logBytes += line.toUtf8().size() + 1;
    const double simulatedSeconds = double(simulatedMs) / 1000;

    // 20 unplug and replug cycles with a press each; then disconnected.
    for (int i = 0; i < 20; ++i) {
        w.manager->enableConnect(false);
        w.manager->resetFun();
        w.link = 0;
        w.deviceAndNetworkReady();
        w.press();
        w.press();
    }
    waited.restart();
    while (w.state() != 4 && w.state() != 0 && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();

    std::printf("simulated session:                 %.0f s (time scale %.3f)\n", simulatedSeconds, CTimeScale::scale());
    std::printf("statistics requests per second:    %.3f (first half %.3f, second half %.3f)\n",
                statistics / simulatedSeconds, firstHalf / (simulatedSeconds / 2),
                (statistics - firstHalf) / (simulatedSeconds / 2));
    std::printf("tray tips per second:              %.3f\n", tips / simulatedSeconds);
    std::printf("live refresh timers after replugs: %d\n", w.refreshTimers());
    std::printf("log bytes per simulated hour:      %.0f (%lld bytes in %d lines)\n",
                logBytes * 3600.0 / simulatedSeconds, static_cast<long long>(logBytes), log.lines().size());
    return 0;
}
