// Wall time of one whole model-8 update against the in-process simulator, split into the run's
// waits, the protocol work and the set-up around the run.
//   bench_update [--real-sleeps] [--runs N]
#include "DiagSim.h"
#include "DownloadFunction.h"
#include "ScenarioHost.h"
#include "packagewriter.h"
#include "samplepackage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

// Real waits, with the time they took added up.
class TimedSleeper : public Sleeper
{
public:
    // Adds up the time that really passed, not the time asked for, so a wait that overshoots
    // counts as sleep and not as protocol work.
    void sleep(int milliseconds) override
    {
        QElapsedTimer t;
        t.start();
        QThread::msleep(static_cast<unsigned long>(milliseconds));
        m_total += t.nsecsElapsed();
    }
    double totalMs() const { return double(m_total) / 1e6; }

private:
    qint64 m_total = 0;
};

QByteArray sampleConfig()
{
    QFile f(QStringLiteral(VREXPACK_SAMPLE_DIR "/config.xml"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool real = args.contains(QStringLiteral("--real-sleeps"));
    const int runsAt = args.indexOf(QStringLiteral("--runs"));
    // Index 0 is the program's own name and -1 means the option is absent, so both give one run. A
    // missing or non-numeric value becomes 0 and the loop is skipped.
    const int runs = runsAt > 0 ? args.value(runsAt + 1).toInt() : 1;

    for (int run = 0; run < runs; ++run) {
        QElapsedTimer setup;
        setup.start();
        PackageRecipe recipe;
        QString error;
        if (!samplePackageRecipe(3, QStringLiteral(VREXPACK_SAMPLE_DIR), QStringLiteral(VREXPACK_ASSET_DIR), &recipe, &error)) {
            std::fprintf(stderr, "bench_update: %s\n", qPrintable(error));
            return 1;
        }
        recipe.putImage("b.vhd", generatedImage("b.vhd", 16384));
        ScenarioHost host(buildPackageFile(recipe, &error));
        TimedSleeper timed;
        if (real)
            host.activeSleeper = &timed;
        // ScenarioHost starts with 5, which shortens the port time-outs; 1 keeps them at full
        // length for the measurement.
        host.timingDivisor = 1;

        DiagSim sim;
        DiagSim::Identity id;
        id.flashType = 0;
        sim.setIdentity(id);
        const QByteArray config = sampleConfig();
        sim.withEfs(false, [&](SimEfsTree &efs) {
            // Two values differ from the package's config.xml, so the device does not already
            // match it and the run has an NV set and a CD image to bring up to date.
            efs.putFile("kvncfg/config.xml", QByteArray(config).replace("QCN-EU-0042", "QCN-EU-0001").replace("<WINDOWS>4.2.17", "<WINDOWS>4.2.16"));
        });
        if (!sim.start()) {
            std::fprintf(stderr, "bench_update: no pseudo-terminal\n");
            return 1;
        }
        host.portPath = sim.slavePath();
        const double setupMs = double(setup.nsecsElapsed()) / 1e6;

        QElapsedTimer wall;
        wall.start();
        DownloadFunction function(&host);
        std::unique_ptr<QThread> worker(QThread::create([&] { function.run(); }));
        worker->start();
        // The worker uses function by reference, and the sleeper total and statuses are read below
        // without a lock, so the thread must have ended first.
        worker->wait();
        const double runMs = double(wall.nsecsElapsed()) / 1e6;
        sim.stop();

        // With recorded sleeps this is 0 and the whole wall time counts as protocol. With real
        // ones, 900 ms of wall time and 600 ms of sleeps leave 300 ms.
        const double sleepMs = real ? timed.totalMs() : 0.0;
        // A complete run ends with message 51, the last entry of kFullRun. If no status came,
        // value(-1) gives an empty string and the run counts as failed.
        const bool ok = host.statuses.value(host.statuses.size() - 1) == QLatin1String("51");
        std::printf("run %d: %s, %s sleeps: wall %.1f ms = sleeps %.1f ms + protocol %.1f ms; set-up %.1f ms; "
                    "requested sleeps %lld ms\n",
                    run + 1, ok ? "Download OK" : "FAILED", real ? "real" : "recorded", runMs, sleepMs, runMs - sleepMs,
                    setupMs, real ? 0LL : host.recorder.total());
        if (!ok)
            return 1;
    }
    return 0;
}
