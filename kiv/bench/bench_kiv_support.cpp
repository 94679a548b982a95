// Throughput and cost figures of the support layer. Run from a Release tree; never a test.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "myfile/FileLog.h"
#include "mykeys/mykeys.h"
#include "mymem/ChunkBuffer.h"
#include "mynet/TcpSocket.h"
#include "mythread/Scheduler.h"
#include "myutils/BlowfishStream.h"
#include "myutils/Checksum.h"
#include "vantonet/VantoNet.h"

namespace {

// The run's own folder, removed at exit (after the objects made later that write into it).
struct TempDir {
    // Stays empty when mkdtemp fails, and the destructor then removes nothing.
    std::string path;
    TempDir()
    {
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/kivbench-XXXXXX";
        char* p = mkdtemp(tmpl);
        path = p ? p : "";
    }
    ~TempDir()
    {
        if (!path.empty() && std::system(("rm -rf '" + path + "'").c_str()) != 0)
            std::perror("rm");
    }
};

// The folder is made on the first call. A static object that calls this while it is being
// constructed is therefore destroyed before the folder is removed. Falls back to /tmp itself when
// no folder could be made.
std::string tempDir()
{
    static TempDir dir;
    return dir.path.empty() ? std::string("/tmp") : dir.path;
}

void BM_Cksum8224(benchmark::State& state)
{
    // Allocated before the loop, so only the checksum is timed. DoNotOptimize keeps the compiler
    // from dropping a call whose result is unused.
    std::vector<unsigned char> data(8224, 0xA5);
    for (auto _ : state)
        benchmark::DoNotOptimize(cksum(data.data(), static_cast<unsigned>(data.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 8224);
}
BENCHMARK(BM_Cksum8224);

void BM_JSHash65578(benchmark::State& state)
{
    std::vector<unsigned char> data(65578, 0x5A);
    for (auto _ : state)
        benchmark::DoNotOptimize(JSHash(data.data(), static_cast<unsigned>(data.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65578);
}
BENCHMARK(BM_JSHash65578);

// One link sending and receiving 8200-byte messages over a loopback pair, polled without a tick.
void BM_TransportLoopback(benchmark::State& state)
{
    std::string keys = tempDir() + "/keys";
    std::string cmd = "sh '" KIV_MAKE_TEST_KEYS "' '" + keys + "' >/dev/null 2>&1";
    // The library may call this function several times while it settles on an iteration count. The
    // script runs only when client-keys.ini cannot be read yet, so later calls reuse the keys.
    if (access((keys + "/client-keys.ini").c_str(), R_OK) != 0 && std::system(cmd.c_str()) != 0) {
        state.SkipWithError("test keys could not be made");
        return;
    }
    if (!InitKeysFrom(keys + "/client-keys.ini", eClientKeyFile)) {
        state.SkipWithError("key file refused");
        return;
    }
    TcpSocket listener(0, "127.0.0.1");
    TcpClientSocket client;
    // Connect can finish before Accept is called, because the kernel completes the handshake for a
    // listening socket. That lets one thread open both ends.
    client.Connect("127.0.0.1", listener.LocalPort());
    std::unique_ptr<TcpSocket> peer(listener.Accept());
    // Room for two messages of 8200 bytes in each direction used.
    client.SetBufSndSize(16400);
    peer->SetBufRcvSize(16400);
    // One thread plays both ends, so a send that blocked on full buffers would wait for a reader
    // that could never run.
    client.ClearBlockingMode();
    peer->ClearBlockingMode();
    {
        // The inner scope destroys both links before the keys and the timer are shut down, and
        // while the sockets they point to still exist.
        VantoNet out(pthread_self(), &client, false, nullptr);
        VantoNet in(pthread_self(), peer.get(), false, nullptr);
        tAppMsg msg;
        std::memset(&msg, 0x33, sizeof msg);
        for (auto _ : state) {
            if (!out.SendMsgRequest(&msg, 8200)) {
                // SkipWithError only marks the run as failed; the loop has to be left explicitly.
                state.SkipWithError("send failed");
                break;
            }
            tPacketMsg* packet = nullptr;
            unsigned short size = 0;
            tMessageReceptionStatus s;
            // Spins without sleeping, so the time per message holds no wait interval. Any status
            // other than eMRS_MsgNotAvailable ends the wait, and only eMRS_MsgAvailable counts as
            // success.
            do
                s = in.ReceiveMsg(&packet, &size);
            while (s == eMRS_MsgNotAvailable);
            if (s != eMRS_MsgAvailable) {
                state.SkipWithError("receive failed");
                break;
            }
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 8200);
    }
    ShutdownKeys();
    Timer::Shutdown();
}
// Rates are computed from wall time, which includes the time spent in transit between the two
// sockets.
BENCHMARK(BM_TransportLoopback)->UseRealTime();

// A 64 KiB chunk written word by word; every write draws from the one locked generator.
void BM_ChunkBufferWrite(benchmark::State& state)
{
    // Each thread has a chunk of its own, so the threads do not share the buffer they write to.
    ChunkBuffer chunk;
    for (auto _ : state)
        for (unsigned i = 0; i < 65536; i += 4)
            chunk.SetValue32(i, i);
    // One item is a whole chunk, that is 65536 / 4 = 16384 calls of SetValue32.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ChunkBufferWrite)->Threads(1)->Threads(8)->Threads(20)->UseRealTime();

void BM_FileLogLines(benchmark::State& state)
{
    // One log shared by all 20 threads. Initialization of a local static is thread-safe, and the
    // object lives on through repeated runs.
    static FileLog log(tempDir() + "/bench.log");
    for (auto _ : state)
        log.AppendInfo("a line of an ordinary length from one of the library's threads");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    // The library holds the threads at the end of the loop until all have finished, so thread 0
    // deletes the log with no append still running.
    if (state.thread_index() == 0)
        log.Delete();
}
BENCHMARK(BM_FileLogLines)->Threads(20)->UseRealTime();

// Appending 66-byte records must stay linear in their count.
void BM_BlowfishStreamAppend(benchmark::State& state)
{
    const std::string record(65, 'r');
    const unsigned char key[] = {1, 2, 3, 4};
    for (auto _ : state) {
        // A new stream for each pass, so the length never carries over from one pass to the next.
        // Key setup is part of the timed work, but its share is fixed whatever the record count.
        BlowfishStream s;
        s.SetKey(key, sizeof key);
        s.FinalizeKey();
        for (int64_t i = 0; i < state.range(0); ++i)
            s << record;
        s.PadAndFinalize();
        benchmark::DoNotOptimize(s.Content());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// Two sizes a factor of four apart feed the fit: linear cost means 16384 records take about four
// times as long as 4096.
BENCHMARK(BM_BlowfishStreamAppend)->Arg(4096)->Arg(16384)->Complexity(benchmark::oN);

// CPU time of the process while only the Scheduler runs. KIV_BENCH_IDLE_MS sets the idle time
// (1000 by default; 10000 for the figure that is reported).
void BM_SchedulerIdleCost(benchmark::State& state)
{
    const char* env = std::getenv("KIV_BENCH_IDLE_MS");
    // atoi gives 0 for text that is not a number, which means no idle time at all.
    unsigned idleMs = env ? static_cast<unsigned>(std::atoi(env)) : 1000;
    for (auto _ : state) {
        // The result is dropped. The call comes before the first getrusage, so its own cost stays
        // out of the measured window.
        Timer::GetAbsoluteTime();
        rusage before, after;
        getrusage(RUSAGE_SELF, &before);
        Thread::SleepMs(idleMs);
        getrusage(RUSAGE_SELF, &after);
        // User plus system time in microseconds. For example, 1500 us of user and 500 us of system
        // time give 2000, reported as 2 ms. The floating-point factor keeps the arithmetic in
        // double.
        auto us = [](const rusage& r) {
            return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000.0 + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
        };
        state.counters["cpu_ms"] = (us(after) - us(before)) / 1000.0;
        state.counters["idle_ms"] = idleMs;
        state.counters["cores"] = std::thread::hardware_concurrency();
        Timer::Shutdown();
    }
}
// One iteration, because each pass assigns the counters anew and sleeps for the full idle time.
BENCHMARK(BM_SchedulerIdleCost)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
