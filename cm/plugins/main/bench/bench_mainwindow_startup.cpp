// Start-up of the real program with the main window and twelve page plug-ins, on the offscreen
// platform: milliseconds from process start to the main dialog's onShow(). A plain program:
//   bench_mainwindow_startup [runs]      (default 5; the smoke test runs it once)
#include "HubProcessWorld.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QVector>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>

namespace {
// Numbers 0 to 11 spread over five panels: panels 0 and 1 get three pages, the others two.
const int kPagePlugins = 12;
}

int main(int argc, char **argv)
{
    // QApplication reads the platform when it is built, so the variable must be set before; a
    // value from the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Text that is no number reads as 0 and is lifted to 1, so the list of times is never empty
    // below.
    const int runs = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 5;

    HubProcessWorld world(1.0);
    bool ok = world.isValid() && world.installShippedSkin() && world.setAllowed({"PluginMain"})
              && QFile::copy(QStringLiteral(SHELL_PANEL_PLUGIN), world.pluginDir() + "/libShellPanel.so");
    for (int i = 0; ok && i < kPagePlugins; ++i) {
        // The two-digit number in the name is what the plug-in reads back as its own; the first
        // failed copy ends the loop.
        ok = QFile::copy(QStringLiteral(BENCH_PAGE_PLUGIN),
                         world.pluginDir() + QStringLiteral("/libbenchpage%1.so").arg(i, 2, 10, QLatin1Char('0')));
    }
    if (!ok) {
        std::fprintf(stderr, "bench_mainwindow_startup: cannot prepare the world\n");
        return 1;
    }
    const QString stampFile = world.env().rootPath() + "/shown";
    world.setEnv("BENCH_SHOW_FILE", stampFile);
    world.setEnv("QT_QPA_PLATFORM", "offscreen");

    QVector<qint64> times;
    for (int run = 0; run < runs; ++run) {
        // Without this, a run that never shows the window could pass with the stamp of the run
        // before.
        QFile::remove(stampFile);
        // Wall-clock time, because the stamp is written by another process with the same clock.
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        const int code = world.run();
        QFile stamp(stampFile);
        if (code != 0 || !stamp.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "bench_mainwindow_startup: Hubcontroller did not show the main window (exit %d)\n",
                         code);
            return 1;
        }
        times.append(stamp.readAll().toLongLong() - started);
    }
    // The median is the middle of the sorted times; with an even count it is the upper one, so
    // four runs take the third.
    std::sort(times.begin(), times.end());
    std::printf("start-up to the main dialog's onShow(), %d page plug-ins, %d runs: median %lld ms, min %lld ms, "
                "max %lld ms\n",
                kPagePlugins, runs, static_cast<long long>(times[times.size() / 2]),
                static_cast<long long>(times.first()), static_cast<long long>(times.last()));
    return 0;
}
