// Throughput of the device protocols against the in-process simulator over a pseudo-terminal,
// with sleeps recorded instead of slept. Figures come from a Release build run by hand; CI runs
// it once with small sizes as a smoke test.
//
//   bench_streaming [--amss-kib N] [--boot-kib N] [--dsp-kib N] [--cd-kib N] [--nv-records N]
//                   [--latency-ms N] [--drop-every N] [--silent]
#include "DiagClient.h"
#include "DiagSim.h"
#include "EfsTransfer.h"
#include "HdlcLink.h"
#include "ProgressReporter.h"
#include "RealSleeper.h"
#include "RecordingSleeper.h"
#include "StreamingClient.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace {

struct Options {
    int amssKib = 64 * 1024;
    int bootKib = 8 * 1024;
    int dspKib = 4 * 1024;
    int cdKib = 32 * 1024;
    int nvRecords = 3000;
    int latencyMs = -1; // -1: run 0 and 1
    int dropEvery = 100;
    bool silent = false;
};

double cpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Measure {
    QElapsedTimer wall;
    double cpu0 = cpuSeconds();
    Measure() { wall.start(); }
    void report(const char *what, double megabytes, int result) const
    {
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        const double cpu = cpuSeconds() - cpu0;
        std::printf("%-40s result %d  %8.2f MB  %7.2f s  %7.2f MB/s  %.4f CPU s/MB (host and device)\n", what, result,
                    megabytes, seconds, megabytes / seconds, cpu / megabytes);
    }
};

bool startLink(DiagSim &sim, HdlcLink &link, DiagSim::Mode mode)
{
    sim.setRecordRequests(false);
    return sim.start(mode) && link.openDiagPort(sim.slavePath()) == 0;
}

int flash(const Options &o, int latency)
{
    DiagSim sim;
    HdlcLink link;
    if (!startLink(sim, link, DiagSim::Mode::Streaming))
        return 1;
    sim.setLatency(latency);
    QByteArray amss(o.amssKib * 1024, 'a'), dbl(o.bootKib * 1024, 'd'), osbl(o.bootKib * 1024, 'o'),
        fsbl(o.bootKib * 1024, 'f'), dsp1(o.dspKib * 1024, '1'), dsp2(o.dspKib * 1024, '2'), part(64, 'p');
    auto image = [](const QByteArray &b) { return ImageData{uint32_t(b.size()), reinterpret_cast<const uint8_t *>(b.constData())}; };
    ImageDataTable table;
    table.mask = 0x40 | 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x200000;
    table.partitionTable = image(part);
    table.amss = image(amss);
    table.dbl = image(dbl);
    table.osbl = image(osbl);
    table.fsbl = image(fsbl);
    table.dsp1 = image(dsp1);
    table.dsp2 = image(dsp2);
    ProgressReporter progress;
    RecordingSleeper sleeper;
    StreamingClient client(&link, &table, &progress, &sleeper);
    const double mb = double(amss.size() + dbl.size() * 3 + dsp1.size() * 2) / 1e6;
    Measure m;
    const int r = client.flashImages();
    char what[64];
    std::snprintf(what, sizeof what, "flashImages, %d ms latency", latency);
    m.report(what, mb, r);
    const int blocks = int((mb * 1e6) / 1024);
    std::printf("%-40s %d blocks of 1024 bytes, %d bad frames at the device\n", "", blocks, sim.badFcsCount());
    return r == 0 && sim.flash().images.value(5) == amss ? 0 : 1;
}

int cdImage(const Options &o)
{
    DiagSim sim;
    HdlcLink link;
    if (!startLink(sim, link, DiagSim::Mode::Firmware))
        return 1;
    QByteArray cd(o.cdKib * 1024, 'c');
    ProgressReporter progress;
    RecordingSleeper sleeper;
    EfsTransfer efs(&link, &progress, &sleeper);
    Measure m;
    const int r = efs.replaceDeviceFile(false, "b.vhd", reinterpret_cast<const uint8_t *>(cd.constData()), uint32_t(cd.size()));
    m.report("writeDeviceFile (CD image)", double(cd.size()) / 1e6, r);
    return r == 0 && sim.efsFile(false, "b.vhd") == cd ? 0 : 1;
}

int nvRestore(const Options &o, int dropEvery)
{
    DiagSim sim;
    HdlcLink link;
    if (!startLink(sim, link, DiagSim::Mode::Firmware))
        return 1;
    sim.setRecordRequests(true);
    // A lost reply costs a read time-out; it is shortened here, and the count of attempts is
    // what this run measures.
    link.setTimingDivisor(dropEvery > 0 ? 10 : 1);
    if (dropEvery > 0) {
        SimFaultRule drop;
        drop.prefix = QByteArray(1, '\x27');
        drop.occurrence = SimFaultRule::Every;
        drop.n = dropEvery;
        drop.action = SimFaultRule::Silence;
        sim.addRule(drop);
    }
    QByteArray block;
    for (int i = 0; i < o.nvRecords; ++i) {
        QByteArray r(136, char(i));
        r[0] = char(136);
        r[1] = 0;
        r[4] = char((1000 + i) & 0xFF);
        r[5] = char((1000 + i) >> 8);
        block += r;
    }
    ProgressReporter progress;
    RecordingSleeper sleeper;
    EfsTransfer efs(&link, &progress, &sleeper);
    Measure m;
    const int r = efs.restoreStaticNv(reinterpret_cast<const uint8_t *>(block.constData()), block.size());
    int attempts = 0;
    for (const QByteArray &q : sim.requests())
        attempts += q.startsWith('\x27');
    char what[80];
    std::snprintf(what, sizeof what, "restoreStaticNv, every %dth reply lost", dropEvery);
    m.report(dropEvery > 0 ? what : "restoreStaticNv", double(block.size()) / 1e6, r);
    std::printf("%-40s %d records, %d write attempts\n", "", o.nvRecords, attempts);
    return r;
}

// A device that answers nothing, with the protocol's own time-outs and real sleeps.
int silentDevice()
{
    DiagSim sim;
    HdlcLink link;
    if (!startLink(sim, link, DiagSim::Mode::Silent))
        return 1;
    DiagClient client(&link);
    QElapsedTimer t;
    t.start();
    int value = 0;
    const int r1 = client.readFlashType(&value);
    std::printf("silent device: readFlashType (two attempts) %d after %.2f s\n", r1, double(t.elapsed()) / 1000);
    ProgressReporter progress;
    EfsTransfer efs(&link, &progress, RealSleeper::instance());
    t.restart();
    const int r2 = efs.writeDeviceFile(false, "x", reinterpret_cast<const uint8_t *>("x"), 1, false);
    std::printf("silent device: writeDeviceFile (five hellos) %d after %.2f s\n", r2, double(t.elapsed()) / 1000);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        auto next = [&](int &v) { if (i + 1 < argc) v = std::atoi(argv[++i]); };
        if (!std::strcmp(argv[i], "--amss-kib")) next(o.amssKib);
        else if (!std::strcmp(argv[i], "--boot-kib")) next(o.bootKib);
        else if (!std::strcmp(argv[i], "--dsp-kib")) next(o.dspKib);
        else if (!std::strcmp(argv[i], "--cd-kib")) next(o.cdKib);
        else if (!std::strcmp(argv[i], "--nv-records")) next(o.nvRecords);
        else if (!std::strcmp(argv[i], "--latency-ms")) next(o.latencyMs);
        else if (!std::strcmp(argv[i], "--drop-every")) next(o.dropEvery);
        else if (!std::strcmp(argv[i], "--silent")) o.silent = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (o.silent)
        return silentDevice();
    int failures = 0;
    if (o.latencyMs < 0) {
        failures += flash(o, 0) != 0;
        failures += flash(o, 1) != 0;
    } else {
        failures += flash(o, o.latencyMs) != 0;
    }
    failures += cdImage(o) != 0;
    failures += nvRestore(o, 0) != 0;
    failures += nvRestore(o, o.dropEvery) != 0;
    return failures ? 1 : 0;
}
