// Costs of the library core: an idle instance, saving and restoring sessions, handing out every
// chunk of large sessions, and reading a downloaded set back byte by byte.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

#include "kiv.h"
#include "kivsim.h"
#include "mykeys/mykeys.h"
#include "myrandom/myrandom.h"
#include "priv/Session.h"

namespace {

// A temporary folder with freshly made test keys, in which the benchmarks put their sessions and
// configurations. It is removed with everything in it when the object goes.
struct Workspace {
    std::string dir;
    Workspace()
    {
        // mkdtemp writes the final name over the X's, so the template must be a writable array.
        char tmpl[] = "/tmp/kivcore-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        // MAKE_TEST_KEYS is a string literal that the compiler joins with its neighbours. No
        // benchmark can run without keys, so a failure ends the program.
        if (std::system(("sh '" MAKE_TEST_KEYS "' '" + dir + "/keys' > /dev/null 2>&1").c_str()) != 0)
            std::abort();
        // The benchmarks that use Session directly don't call kiv_init, so the keys are loaded
        // here.
        InitKeysFrom(dir + "/keys/client-keys.ini", eClientKeyFile);
    }
    ~Workspace()
    {
        if (std::system(("rm -rf '" + dir + "'").c_str()) != 0)
            std::perror("rm");
    }
    // A configuration folder for the library, talking to the given ports.
    std::string Config(const std::string& name, int master, int hosts)
    {
        const std::string c = dir + "/" + name;
        mkdir(c.c_str(), 0700);
        mkdir((c + "/repo").c_str(), 0700);
        // Both streams are temporaries and close at the end of the statement, so the copy is
        // complete when its mode is set.
        std::ofstream(c + "/client-keys.ini") << std::ifstream(dir + "/keys/client-keys.ini").rdbuf();
        chmod((c + "/client-keys.ini").c_str(), 0600);
        std::ofstream(c + "/kivdll.ini") << "SUMaster = \"127.0.0.1\"\nSUMServicePort = \"" << master
                                         << "\"\nSUDHServicePort = \"" << hosts << "\"\nSessionRepository = \"" << c
                                         << "/repo\"\nLogFile = \"" << c << "/kivdll.log\"\nKeyFile = \"" << c
                                         << "/client-keys.ini\"\n";
        // The variable holds for the whole process and the last call wins, so Config belongs right
        // before the kiv_init it is meant for.
        setenv("KIV_CONFIG_DIR", c.c_str(), 1);
        return c;
    }
};

Workspace& Space()
{
    // Made on first use, shared by the benchmarks, and removed at normal program exit.
    static Workspace w;
    return w;
}

// The CTest smoke run sets KIV_BENCH_SMOKE: every size is cut down, so that it stays short even
// under the sanitizers. Figures come from runs without it.
long Size(long full)
{
    const char* smoke = std::getenv("KIV_BENCH_SMOKE");
    // A sixteenth, but at least 1: 1024 becomes 64, and anything below 32 becomes 1.
    return smoke && *smoke == '1' ? std::max(1L, full / 16) : full;
}

double CpuSeconds()
{
    rusage u{};
    // Counts the threads of the whole process, so work the library does in the background is
    // included.
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

void BM_IdleLibrary(benchmark::State& state)
{
    Space().Config("idle", 1, 1);
    for (auto _ : state) {
        if (kiv_init(1, 0) != eKS_Ok)
            state.SkipWithError("kiv_init failed");
        const double c0 = CpuSeconds();
        // The argument is in seconds and is turned into milliseconds before Size cuts it: 10 s
        // become 625 ms, where 10 / 16 would have been rounded up to a full second.
        std::this_thread::sleep_for(std::chrono::milliseconds(Size(state.range(0) * 1000)));
        state.counters["cpu_s"] = CpuSeconds() - c0;
        kiv_shutdown();
    }
}
// The body sleeps for its set time, so one iteration is enough, and elapsed time is reported
// because the CPU time of a sleeping thread says nothing.
BENCHMARK(BM_IdleLibrary)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

ChunkBuffer ChunkOf(unsigned seed)
{
    ChunkBuffer c(nullptr);
    // Fills the 64 KiB in words of 4 bytes. The product wraps at 32 bits, and as the factor is odd
    // no two words are equal.
    for (unsigned i = 0; i < 65536; i += 4)
        c.SetValue32(i, i * 2654435761u + seed);
    return c;
}

// A session of `chunks` records whose first `present` chunks are on disk.
std::unique_ptr<Session> StoredSession(const std::string& repo, unsigned chunks, unsigned present)
{
    std::unique_ptr<Session> s(new Session());
    s->SetRepository(repo);
    s->SetName("bench");
    s->SetFileSetDescription("bench");
    // The size must fit 32 bits: 16384 chunks make 1 GiB, but 65536 would wrap to 0.
    s->AddFile(1, "f", chunks * 65536u, chunks, 1, 1);
    s->ApplyFileMask(nullptr);
    const ChunkBuffer c = ChunkOf(7);
    // Chunks are numbered from 0 and share one content. present must not exceed chunks.
    for (unsigned i = 0; i < present; ++i)
        s->ReportDownloadedChunk(1, static_cast<tUInt16>(i), c);
    return s;
}

void BM_SaveToDisk(benchmark::State& state)
{
    // The sessions all have the same name, so each size gets a repository of its own.
    const std::string repo = Space().dir + "/save-" + std::to_string(state.range(0));
    mkdir(repo.c_str(), 0700);
    // No chunk is present, so what is timed is writing the session's records.
    auto s = StoredSession(repo, static_cast<unsigned>(Size(state.range(0))), 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(s->SaveToDisk());
}
BENCHMARK(BM_SaveToDisk)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond);

// Restore verifies every chunk file: all present for 1,024 records, the first 1,024 for 16,384.
void BM_Restore(benchmark::State& state)
{
    const std::string repo = Space().dir + "/restore-" + std::to_string(state.range(0));
    mkdir(repo.c_str(), 0700);
    auto s = StoredSession(repo, static_cast<unsigned>(Size(state.range(0))), static_cast<unsigned>(Size(1024)));
    // Restore reads the session from disk, so it has to be saved once before the loop.
    s->SaveToDisk();
    for (auto _ : state) {
        Session* back = nullptr;
        if (Session::Restore(&back, "bench", repo, nullptr) != eKS_Ok)
            state.SkipWithError("restore failed");
        // A restored session belongs to the caller. The pointer starts as null, so the delete also
        // holds if Restore set nothing.
        delete back;
    }
}
BENCHMARK(BM_Restore)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond);

void BM_HandOutEveryChunk(benchmark::State& state)
{
    const std::string repo = Space().dir + "/handout";
    mkdir(repo.c_str(), 0700);
    const unsigned chunks = static_cast<unsigned>(Size(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // Handing out uses a session up, so every round needs a new one, prepared while the clock
        // is stopped.
        Session s;
        s.SetRepository(repo);
        // 65536 chunks would be 2^32 bytes, one more than 32 bits hold. The largest value is one
        // byte less and still needs 65536 chunks.
        s.AddFile(1, "f", chunks >= 65536 ? 0xFFFFFFFFu : chunks * 65536u, chunks, 1, 1);
        s.ApplyFileMask(nullptr);
        state.ResumeTiming();
        tUInt32 f;
        tUInt16 c;
        unsigned n = 0;
        while (n < chunks && s.GetRandomChunkForDownload(&f, &c))
            ++n;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_HandOutEveryChunk)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond);

// 64 MiB downloaded once from the simulated servers, then read back through the C interface.
void BM_ReadBack(benchmark::State& state)
{
    const std::string served = Space().dir + "/served";
    mkdir(served.c_str(), 0700);
    // Cut down in MiB before the shift: 64 stays 64 MiB, and a smoke run takes 4.
    const size_t size = static_cast<size_t>(Size(state.range(0))) << 20;
    {
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<char>((i * 2654435761u) >> 13);
        std::ofstream(served + "/data.bin", std::ios::binary) << data;
    }
    kivsim::Options o;
    o.key_file = Space().dir + "/keys/server-keys.ini";
    o.folder = served;
    o.hosts = 2;
    kivsim::Server sim(o);
    std::string error;
    if (!sim.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The ports are known only once the servers run, so the configuration is written after Start.
    Space().Config("readback", sim.MasterPort(), sim.HostPort());
    auto wait = [](bool download) {
        // For a download eKS_Ok alone is not the end; the completion must also have reached 1000.
        // A pause or any status from eKS_No upwards returns too, or a failed request would be
        // polled forever.
        for (;;) {
            const tKIVStatus s = kiv_get_request_status();
            if ((s == eKS_Ok && (!download || kiv_get_request_completion_status() == 1000)) || s >= eKS_No ||
                s == eKS_Paused)
                return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    // The order counts: the download is asked for only after the file set's information has
    // arrived. The chain stops at the first step that fails.
    if (kiv_init(0, 0) != eKS_Ok || kiv_request_fileset_info("m", "readback") != eKS_Ok || wait(false) != eKS_Ok ||
        kiv_request_download_start("i", "m", "readback", nullptr) != eKS_Ok || wait(true) != eKS_Ok) {
        state.SkipWithError("download failed");
        kiv_shutdown();
        return;
    }
    for (auto _ : state) {
        size_t n = 0;
        // Bytes come back as unsigned numbers from 0 to 255, so the all-ones value can mark the
        // end without being mistaken for data.
        for (unsigned b = kiv_get_first_sw_byte(0); b != 0xFFFFFFFFu; b = kiv_get_next_sw_byte())
            ++n;
        if (n != size)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    // The client is shut down first, so its servers are still there while it finishes.
    kiv_shutdown();
    sim.Stop();
}
BENCHMARK(BM_ReadBack)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
