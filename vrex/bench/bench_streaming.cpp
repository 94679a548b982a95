// Throughput of the device protocols against the in-process simulator over a pseudo-terminal,
// with sleeps recorded instead of slept. Figures come from a Release build run by hand; CI runs
// it once with small sizes as a smoke test.
//
// The streaming flash is measured side by side with the link's bound: a bare stop-and-wait
// client and responder over a pseudo-terminal, with the same frames and the same latency and no
// protocol layers. Rounds alternate the two; the medians and their ratio close the output.
//
//   bench_streaming [--amss-kib N] [--boot-kib N] [--dsp-kib N] [--cd-kib N] [--nv-records N]
//                   [--latency-ms N] [--rounds N] [--flash-only] [--drop-every N] [--silent]
//   bench_streaming --late-hello N     N whole flashes at 0, 1, 2 and 5 ms whose first hello is
//                                      answered late; prints how many succeeded
#include "DiagClient.h"
#include "DiagSim.h"
#include "EfsTransfer.h"
#include "Fcs16.h"
#include "HdlcLink.h"
#include "LateHelloFlash.h"
#include "ProgressReporter.h"
#include "RealSleeper.h"
#include "RecordingSleeper.h"
#include "StreamingClient.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    int amssKib = 64 * 1024;
    int bootKib = 8 * 1024;
    int dspKib = 4 * 1024;
    int cdKib = 32 * 1024;
    int nvRecords = 3000;
    int latencyMs = -1; // -1: run 0 and 1
    int rounds = 1;
    bool flashOnly = false;
    int dropEvery = 100;
    bool silent = false;
    int lateHello = 0;

    qint64 flashBytes() const { return qint64(amssKib + bootKib * 3 + dspKib * 2) * 1024; }
};

double cpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Wall time and the process's CPU time (user and system, both ends of the link) of one run.
struct Cost {
    double seconds = 0;
    double cpu = 0;
};

struct Measure {
    QElapsedTimer wall;
    double cpu0 = cpuSeconds();
    Measure() { wall.start(); }
    Cost cost() const { return Cost{double(wall.nsecsElapsed()) / 1e9, cpuSeconds() - cpu0}; }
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

int flash(const Options &o, int latency, Cost *cost)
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
    *cost = m.cost();
    char what[64];
    std::snprintf(what, sizeof what, "flashImages, %d ms latency", latency);
    m.report(what, mb, r);
    const int blocks = int((mb * 1e6) / 1024);
    std::printf("%-40s %d blocks of 1024 bytes, %d bad frames at the device\n", "", blocks, sim.badFcsCount());
    return r == 0 && sim.flash().images.value(5) == amss ? 0 : 1;
}

// ---- the link's bound ----

void appendEscaped(std::vector<uint8_t> &out, uint8_t b)
{
    if (b == 0x7E || b == 0x7D) {
        out.push_back(0x7D);
        out.push_back(b ^ 0x20);
    } else {
        out.push_back(b);
    }
}

void frameInto(std::vector<uint8_t> &out, const uint8_t *payload, size_t n)
{
    out.clear();
    out.push_back(0x7E);
    for (size_t i = 0; i < n; ++i)
        appendEscaped(out, payload[i]);
    const uint16_t fcs = Fcs16::compute(payload, n);
    appendEscaped(out, uint8_t(fcs & 0xFF));
    appendEscaped(out, uint8_t(fcs >> 8));
    out.push_back(0x7E);
}

bool writeAll(int fd, const uint8_t *data, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

// Takes bytes until one whole frame (opening flag, at least one byte, closing flag) is unescaped
// into `frame`; bytes after it stay in `pending`. False when the peer is gone.
bool readFrame(int fd, std::vector<uint8_t> &pending, std::vector<uint8_t> &frame)
{
    uint8_t chunk[8192];
    for (;;) {
        frame.clear();
        bool open = false, escape = false;
        for (size_t i = 0; i < pending.size(); ++i) {
            const uint8_t b = pending[i];
            if (b == 0x7E) {
                if (open && !frame.empty()) {
                    pending.erase(pending.begin(), pending.begin() + long(i) + 1);
                    return true;
                }
                open = true;
                continue;
            }
            if (!open)
                continue;
            if (escape) {
                frame.push_back(b ^ 0x20);
                escape = false;
            } else if (b == 0x7D) {
                escape = true;
            } else {
                frame.push_back(b);
            }
        }
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        pending.insert(pending.end(), chunk, chunk + n);
    }
}

bool goodFrame(const std::vector<uint8_t> &frame)
{
    return frame.size() >= 3 && Fcs16::update(Fcs16::Initial, frame.data(), frame.size()) == Fcs16::GoodResidue;
}

// Streams `bytes` in 1024-byte blocks and waits for each block's acknowledgement: the least a
// client and a device can do with these frames over this kind of link.
int bareFlash(qint64 bytes, int latency)
{
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return 1;
    termios tio;
    for (int fd : {master, slave}) {
        if (tcgetattr(fd, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(fd, TCSANOW, &tio);
        }
    }
    std::atomic<bool> failed{false};
    std::thread device([&] {
        std::vector<uint8_t> pending, frame, reply;
        while (readFrame(master, pending, frame)) {
            if (!goodFrame(frame) || frame[0] != 0x07 || frame.size() < 7) {
                failed = true;
                break;
            }
            const uint8_t ack[5] = {0x08, frame[1], frame[2], frame[3], frame[4]};
            frameInto(reply, ack, sizeof ack);
            if (latency > 0)
                usleep(useconds_t(latency) * 1000);
            if (!writeAll(master, reply.data(), reply.size()))
                break;
        }
    });
    std::vector<uint8_t> payload(5 + 1024, 'a'), request, pending, reply;
    payload[0] = 0x07;
    bool ok = true;
    for (qint64 offset = 0; ok && offset < bytes; offset += 1024) {
        const size_t piece = size_t(std::min<qint64>(1024, bytes - offset));
        for (int i = 0; i < 4; ++i)
            payload[size_t(1 + i)] = uint8_t(quint32(offset) >> (8 * i));
        frameInto(request, payload.data(), 5 + piece);
        ok = writeAll(slave, request.data(), request.size()) && readFrame(slave, pending, reply) && goodFrame(reply)
            && reply[0] == 0x08 && std::equal(payload.begin() + 1, payload.begin() + 5, reply.begin() + 1);
    }
    ::close(slave); // the device's read ends
    device.join();
    ::close(master);
    return ok && !failed ? 0 : 1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Alternates the project's flash and the bare reference, round by round, and prints both rates
// and their ratio.
int compareFlash(const Options &o, int latency)
{
    std::vector<double> project, bare, projectCpu, bareCpu, ratios;
    int failures = 0;
    const double mb = double(o.flashBytes()) / 1e6;
    for (int round = 0; round < o.rounds; ++round) {
        // A failed run's time says nothing about the rate; it counts as a failure only.
        Cost cost;
        const bool projectOk = flash(o, latency, &cost) == 0;
        if (projectOk) {
            project.push_back(cost.seconds);
            projectCpu.push_back(cost.cpu);
        } else {
            ++failures;
        }
        Measure m;
        const int r = bareFlash(o.flashBytes(), latency);
        cost = m.cost();
        char what[64];
        std::snprintf(what, sizeof what, "bare stop-and-wait, %d ms latency", latency);
        m.report(what, mb, r);
        if (r == 0) {
            bare.push_back(cost.seconds);
            bareCpu.push_back(cost.cpu);
            // The two runs of a round ran under the same load, so their ratio is steadier.
            if (projectOk)
                ratios.push_back(bare.back() / project.back());
        } else {
            ++failures;
        }
    }
    if (project.empty() || bare.empty())
        return failures;
    const double p = median(project), b = median(bare);
    const double blocks = double(o.flashBytes()) / 1024;
    std::printf("%d ms latency, medians of %zu and %zu: project %.2f MB/s (%.1f us per block, %.1f us CPU), bare %.2f MB/s "
                "(%.1f us per block, %.1f us CPU): %.1f %% of the bound; median of the rounds' own ratios %.1f %%\n",
                latency, project.size(), bare.size(), mb / p, p * 1e6 / blocks, median(projectCpu) * 1e6 / blocks, mb / b,
                b * 1e6 / blocks, median(bareCpu) * 1e6 / blocks, 100 * b / p, 100 * median(ratios));
    return failures;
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

int g_lateReplies = 0;

// The client's debug lines: late replies are counted, the rest (a wait that ran out) is expected.
void countLateReplies(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_lateReplies += message.contains(QLatin1String("late reply"));
}

int lateHello(int runs)
{
    int failures = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countLateReplies);
    for (int latency : {0, 1, 2, 5}) {
        g_lateReplies = 0;
        int ok = 0, hellos = 0;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < runs; ++i) {
            const LateHelloFlash f = LateHelloFlash::run(latency);
            ok += f.result == 0 && f.written && f.badFrames == 0;
            hellos += f.hellos;
            if (f.result != 0)
                std::printf("  run %d: result %d\n", i, f.result);
        }
        std::printf("late first hello, %d ms latency: %d of %d flashes succeeded; %d hellos and %d late replies dropped "
                    "in all, %.1f s\n",
                    latency, ok, runs, hellos, g_lateReplies, double(t.elapsed()) / 1000);
        failures += runs - ok;
    }
    qInstallMessageHandler(previous);
    return failures ? 1 : 0;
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
        else if (!std::strcmp(argv[i], "--rounds")) next(o.rounds);
        else if (!std::strcmp(argv[i], "--flash-only")) o.flashOnly = true;
        else if (!std::strcmp(argv[i], "--drop-every")) next(o.dropEvery);
        else if (!std::strcmp(argv[i], "--silent")) o.silent = true;
        else if (!std::strcmp(argv[i], "--late-hello")) next(o.lateHello);
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (o.silent)
        return silentDevice();
    if (o.lateHello > 0)
        return lateHello(o.lateHello);
    int failures = 0;
    if (o.latencyMs < 0) {
        failures += compareFlash(o, 0);
        failures += compareFlash(o, 1);
    } else {
        failures += compareFlash(o, o.latencyMs);
    }
    if (o.flashOnly)
        return failures ? 1 : 0;
    failures += cdImage(o) != 0;
    failures += nvRestore(o, 0) != 0;
    failures += nvRestore(o, o.dropEvery) != 0;
    return failures ? 1 : 0;
}
