// The library instance through the exported functions: keys, failed starts, the request guard
// while the downloader settles, parked threads and damaged stored sessions.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <future>
#include <set>
#include <new>
#include <openssl/sha.h>

#include "kiv.h"
#include "myfile/FileBuffer.h"
#include "myutils/BlowfishStream.h"
#include "mykeys/mykeys.h"
#include "priv/MultiDownloader.h"
#include "priv/ReqExecutor.h"
#include "priv/Session.h"
#include "priv/SessionDeleteNote.h"
#include "priv/SessionMasterFile.h"
#include "priv/TestHooks.h"
#include "priv/ThreadParking.h"
#include "priv/VantoDllImpl.h"
#include "sim_fixture.h"

namespace {

int ThreadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

int FdCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// Polls pred every 2 ms, at most `seconds`; its last answer.
template <class F> bool WaitUntil(F pred, int seconds = 20)
{
    for (int i = 0; i < seconds * 500 && !pred(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return pred();
}

// Retries while the library settles; the result that ended the retries.
template <class F> tKIVStatus Retry(F f, int seconds = 10)
{
    tKIVStatus rc = eKS_AnotherRequestAlreadyOnGoingError;
    for (int i = 0; i < seconds * 500 && rc == eKS_AnotherRequestAlreadyOnGoingError; ++i) {
        rc = f();
        if (rc == eKS_AnotherRequestAlreadyOnGoingError)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return rc;
}

std::atomic<bool> g_hold{false};
void HoldLoop()
{
    while (g_hold)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

struct FacadeFixture : SimFixture {
    std::string config;
    int threads_before = 0;

    FacadeFixture() : config(r.dir.path + "/config")
    {
        mkdir(config.c_str(), 0700);
        KivCoreTimingSettings().worker_join_poll_ms = 20;
    }
    ~FacadeFixture() override
    {
        kiv_shutdown();
        VantoDllImpl::SetWorkerStartSeam(0, 0);
        MultiDownloader::SetLoopHook(nullptr);
        KivCoreTimings& t = KivCoreTimingSettings();
        t.worker_join_polls = 50;
        t.worker_join_poll_ms = 100;
        t.worker_start_wait_ms = 1000;
        // Other suites use the keys loaded once for the whole process.
        InitKeysFrom(testKeys().client(), eClientKeyFile);
    }
    void Configure(const std::string& keyfile, const std::string& extra = "")
    {
        writeFile(config + "/kivdll.ini",
                  extra + "SUMaster = \"127.0.0.1\"\nSUMServicePort = \"" + std::to_string(sim ? sim->MasterPort() : 1) +
                      "\"\nSUDHServicePort = \"" + std::to_string(sim ? sim->HostPort() : 1) +
                      "\"\nSessionRepository = \"" + r.repo + "\"\nLogFile = \"" + r.logpath + "\"\nKeyFile = \"" +
                      keyfile + "\"\n");
        setenv("KIV_CONFIG_DIR", config.c_str(), 1);
    }
    std::string GoodKeys()
    {
        const std::string path = config + "/client-keys.ini";
        writeFile(path, readFile(testKeys().client()));
        chmod(path.c_str(), 0600);
        return path;
    }
    void Init()
    {
        // An instance parked by an earlier test still counts as the keys' owner: kiv_init then loads
        // none, and the keys loaded for the process must stay.
        if (VantoDllImpl::KeysRefCount() == 0)
            ShutdownKeys();
        Configure(GoodKeys());
        ASSERT_EQ(kiv_init(1, 1), eKS_Ok);
    }
};

TEST_F(FacadeFixture, KeyFileMissingCorruptedOrWritableByOthers)
{
    ShutdownKeys();
    const int before = ThreadCount();
    struct Case {
        const char* what;
        std::function<std::string()> make;
    };
    const std::vector<Case> cases = {
        {"missing", [&] { return config + "/none.ini"; }},
        {"corrupted",
         [&] {
             std::string k = readFile(testKeys().client());
             k[k.size() / 2] = 'Z';
             writeFile(config + "/bad.ini", k);
             chmod((config + "/bad.ini").c_str(), 0600);
             return config + "/bad.ini";
         }},
        {"group-writable",
         [&] {
             const std::string p = GoodKeys();
             chmod(p.c_str(), 0620);
             return p;
         }},
    };
    for (const Case& c : cases) {
        Configure(c.make());
        EXPECT_EQ(kiv_init(1, 0), eKS_ConfFileError) << c.what;
        EXPECT_EQ(VantoDllImpl::KeysRefCount(), 0) << c.what;
        EXPECT_EQ(GetKey(2), nullptr) << c.what;
        EXPECT_LE(ThreadCount(), before + 1) << c.what; // the timer thread may have started
        EXPECT_EQ(kiv_get_request_status(), eKS_BadUsage) << c.what;
    }
    EXPECT_NE(r.Log().find("Failed to load the key file"), std::string::npos);
    Configure(GoodKeys());
    ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
    EXPECT_EQ(VantoDllImpl::KeysRefCount(), 1);
    ASSERT_NE(GetKey(2), nullptr);
    EXPECT_EQ(keyEntry(testKeys().client(), "transport_key_2").size(), 20u);
    EXPECT_EQ(std::vector<unsigned char>(GetKey(2), GetKey(2) + 20), keyEntry(testKeys().client(), "transport_key_2"));
    EXPECT_EQ(kiv_shutdown(), eKS_Ok);
    EXPECT_EQ(VantoDllImpl::KeysRefCount(), 0);
}

TEST_F(FacadeFixture, SpecialFilesNeverHoldInitUp)
{
    const std::string ini = config + "/kivdll.ini", fifo = config + "/keys.fifo";
    const std::string default_log = config + "/kivdll.log";
    const std::string ini_refused =
        "Configuration file '" + ini + "': is not a regular file; the built-in settings are used.";
    struct Case {
        const char* what;
        std::function<void()> make;
        tKIVStatus rc;
        std::string log;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"key file is a FIFO", [&] { Configure(fifo); mkfifo(fifo.c_str(), 0600); }, eKS_ConfFileError, r.logpath,
         "key file '" + fifo + "' is not a regular file"},
        {"kivdll.ini is a FIFO", [&] { Configure(""); unlink(ini.c_str()); mkfifo(ini.c_str(), 0600); }, eKS_Ok,
         default_log, ini_refused},
        {"kivdll.ini is a folder", [&] { Configure(""); unlink(ini.c_str()); mkdir(ini.c_str(), 0700); }, eKS_Ok,
         default_log, ini_refused},
        // Nothing can be logged there: the refusal goes to stderr.
        {"log file is a FIFO",
         [&] {
             Configure(config + "/kivkeys.ini");
             unlink(r.logpath.c_str());
             mkfifo(r.logpath.c_str(), 0600);
         },
         eKS_Ok, "", "libkiv: log file '" + r.logpath + "' is not a regular file; nothing is logged there.\n"},
        {"log file is a symlink loop",
         [&] {
             Configure(config + "/kivkeys.ini");
             unlink(r.logpath.c_str());
             symlink(r.logpath.c_str(), r.logpath.c_str());
         },
         eKS_Ok, "", "libkiv: log file '" + r.logpath + "' is not a regular file; nothing is logged there.\n"},
    };
    // With the settings refused, the key file is the default one.
    writeFile(config + "/kivkeys.ini", readFile(testKeys().client()));
    chmod((config + "/kivkeys.ini").c_str(), 0600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShutdownKeys();
        unlink(fifo.c_str());
        unlink(ini.c_str());
        rmdir(ini.c_str());
        c.make();
        testing::internal::CaptureStderr();
        auto init = std::async(std::launch::async, [] { return kiv_init(1, 0); });
        if (init.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "kiv_init is blocked";
            // A peer that comes and goes lets the blocked open and read through.
            for (const std::string& p : {fifo, ini})
                if (int fd = open(p.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    close(fd);
            while (init.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
                if (int fd = open(r.logpath.c_str(), O_RDONLY | O_NONBLOCK); fd >= 0)
                    close(fd);
        }
        EXPECT_EQ(init.get(), c.rc);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.log.empty()) {
            EXPECT_EQ(err, c.line);
        } else {
            EXPECT_NE(readFile(c.log).find(c.line), std::string::npos) << readFile(c.log);
        }
        kiv_shutdown();
        unlink(r.logpath.c_str());
    }
}

TEST_F(FacadeFixture, RefusedSettingsAreLoggedAndARefusedKeyFileFailsInit)
{
    const std::string ini = config + "/kivdll.ini", default_log = config + "/kivdll.log";
    const std::string refused = "VantoDllImpl: Configuration file '" + ini + "' line ";
    const std::string rest = "; the rest of the file is ignored.";
    std::string random(4096, '\0');
    unsigned seed = 12345;
    for (char& b : random)
        b = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    struct Case {
        const char* what;
        std::function<std::string()> text;
        tKIVStatus rc;
        std::string log;
        std::vector<std::string> lines;
        // When set, all that stderr shows, and what the log must not hold.
        std::string err = "";
        std::vector<std::string> absent = {};
    };
    const std::vector<Case> cases = {
        // Reported once: the parser's line on stderr, not a WARNING beside it.
        {"a syntax error", [&] { return "LogFile = \"" + r.logpath + "\"\nBogus = /unquoted\nLog = \"1\"\n"; }, eKS_Ok,
         r.logpath, {"K.I.V. Library has been successfully initialized!"},
         "Syntax error encountered while parsing Config File at line 2, column 9.\n", {"(Bogus)", "syntax error"}},
        {"a syntax error in the KeyFile line", [&] { return "LogFile = \"" + r.logpath + "\"\nKeyFile = /k\n"; },
         eKS_ConfFileError, r.logpath, {"The KeyFile setting cannot be used; no key file is loaded."},
         "Syntax error encountered while parsing Config File at line 2, column 11.\n", {"syntax error"}},
        {"over-long KeyFile after a usable one",
         [&] {
             return "LogFile = \"" + r.logpath + "\"\nKeyFile = \"" + GoodKeys() + "\"\nKeyFile = \"" +
                    std::string(65536, 'k') + "\"\n";
         },
         eKS_ConfFileError, r.logpath,
         {refused + "3 (KeyFile): a quoted value longer than 1022 characters" + rest,
          "The KeyFile setting cannot be used; no key file is loaded."}},
        {"KeyFile naming nothing", [&] { return "LogFile = \"" + r.logpath + "\"\nKeyFile = \"\"\n"; },
         eKS_ConfFileError, r.logpath, {"The KeyFile setting cannot be used; no key file is loaded."}},
        {"random bytes", [&] { return random; }, eKS_Ok, default_log, {refused + "1"}},
        {"1 MiB line", [] { return std::string(1 << 20, 'x') + "\n"; }, eKS_Ok, default_log,
         {refused + "1: a name or number longer than 1023 characters" + rest}},
    };
    // Where the settings are refused, the key file is the default one.
    writeFile(config + "/kivkeys.ini", readFile(testKeys().client()));
    chmod((config + "/kivkeys.ini").c_str(), 0600);
    setenv("KIV_CONFIG_DIR", config.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShutdownKeys();
        unlink(r.logpath.c_str());
        unlink(default_log.c_str());
        writeFile(ini, c.text());
        testing::internal::CaptureStderr();
        EXPECT_EQ(kiv_init(1, 0), c.rc);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string log = readFile(c.log);
        for (const std::string& line : c.lines)
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log.substr(0, 2000);
        if (!c.err.empty()) {
            EXPECT_EQ(err, c.err);
        }
        for (const std::string& line : c.absent)
            EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log.substr(0, 2000);
        kiv_shutdown();
    }
}

// A port outside 1 to 65535 is refused with a WARNING naming it, never cut to another port.
TEST_F(FacadeFixture, PortsOutOfRangeFallBackToTheDefaults)
{
    Serve({10});
    // A refused connection fails the request within the short connection time-out.
    KivCoreTimings& t = KivCoreTimingSettings();
    const unsigned saved[] = {t.resend_ms, t.auth_resend_ms, t.ack_resend_ms, t.connection_timeout_ms,
                              t.backoff_base_ms, t.backoff_random_ms};
    ShortTimings();
    struct Case {
        const char* setting;
        std::string value;
        int fallback;
    };
    // The master's port plus 65536 reached the master itself once cut to 16 bits.
    const Case cases[] = {
        {"SUMServicePort", std::to_string(sim->MasterPort() + 65536), 30007},
        {"SUMServicePort", "0", 30007},
        {"SUDHServicePort", "99999999", 30008},
        {"SUDHServicePort", "\"-1\"", 30008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " = " + c.value);
        unlink(r.logpath.c_str());
        ShutdownKeys();
        Configure(GoodKeys());
        writeFile(config + "/kivdll.ini", readFile(config + "/kivdll.ini") + c.setting + " = " + c.value + "\n");
        ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
        EXPECT_NE(r.Log().find(std::string("Setting ") + c.setting + " is not a number from 1 to 65535; " +
                               std::to_string(c.fallback) + " is used."),
                  std::string::npos)
            << r.Log();
        if (c.fallback == 30007) {
            ASSERT_EQ(kiv_request_fileset_info("m", "port-ref"), eKS_Ok);
            EXPECT_NE(WaitEnd(60), eKS_Ok);
            EXPECT_EQ(sim->Master().connections, 0u);
        }
        kiv_shutdown();
    }
    std::atomic<unsigned>* fields[] = {&t.resend_ms,       &t.auth_resend_ms,   &t.ack_resend_ms,
                                       &t.connection_timeout_ms, &t.backoff_base_ms, &t.backoff_random_ms};
    for (size_t i = 0; i < 6; ++i)
        *fields[i] = saved[i];
}

TEST_F(FacadeFixture, FailedWorkerStartsLeaveNothingRunning)
{
    Serve({10});
    KivCoreTimingSettings().worker_start_wait_ms = 100;
    const int before = ThreadCount();
    for (int mode : {1, 2})
        for (int nth = 1; nth <= 3; ++nth) {
            VantoDllImpl::SetWorkerStartSeam(nth, mode);
            ShutdownKeys();
            Configure(GoodKeys());
            EXPECT_EQ(kiv_init(1, 0), eKS_UnknownInitError) << mode << "/" << nth;
            EXPECT_EQ(VantoDllImpl::KeysRefCount(), 0);
            EXPECT_LE(ThreadCount(), before + 1) << mode << "/" << nth;
            VantoDllImpl::SetWorkerStartSeam(0, 0);
            // The good start gets the usual wait: on a loaded machine 100 ms can pass before a worker runs.
            KivCoreTimingSettings().worker_start_wait_ms = 1000;
            ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
            KivCoreTimingSettings().worker_start_wait_ms = 100;
            EXPECT_EQ(kiv_shutdown(), eKS_Ok);
        }
    EXPECT_NE(r.Log().find("takes too much time! Aborting!"), std::string::npos);
}

TEST_F(FacadeFixture, RequestsWaitUntilTheDownloaderRests)
{
    Serve({65536 * 64}, 3);
    for (unsigned h = 0; h < 3; ++h) {
        kivsim::Action slow;
        slow.fault = kivsim::Fault::Silence;
        sim->Script(kivsim::Step::ChunkReq, slow, static_cast<int>(h));
    }
    Init();
    ASSERT_EQ(kiv_request_fileset_info("m", "guard-ref"), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    const std::vector<std::function<tKIVStatus()>> next = {
        [] { return kiv_request_session_delete("other"); },
        [] { return kiv_request_session_resume("guard-ref"); },
        [] { return kiv_request_fileset_info("m", "guard-ref"); },
    };
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(Retry([] { return kiv_request_download_start("i", "m", "guard-ref", nullptr); }), eKS_Ok);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ASSERT_EQ(kiv_request_download_stop(), eKS_Ok);
        // Refused until the downloader is at rest, then accepted; never ended by the stop.
        const tKIVStatus rc = Retry(next[round]);
        EXPECT_EQ(rc, eKS_Ok) << round;
        const tKIVStatus end = WaitEnd();
        EXPECT_TRUE(end == eKS_Ok || end == eKS_FileNotFoundError) << round << ": " << end;
        if (round == 1) {
            // The resumed session is now current; one more file set for the next round.
            ASSERT_EQ(Retry([] { return kiv_request_fileset_info("m", "guard-ref"); }), eKS_Ok);
            ASSERT_EQ(WaitEnd(), eKS_Ok);
        }
    }
    // The speed and progress polls go on through every swap.
    EXPECT_GE(kiv_get_request_completion_status(), 0);
    EXPECT_GE(kiv_download_speed(), 0.0f);
}

TEST_F(FacadeFixture, ThreadCountsOutOfRangeFallBackAndShutdownLeavesNothingBehind)
{
    Serve({65536 * 64}, 3);
    for (unsigned h = 0; h < 3; ++h) {
        kivsim::Action silent;
        silent.fault = kivsim::Fault::Silence;
        sim->Script(kivsim::Step::ChunkReq, silent, static_cast<int>(h));
    }
    struct Case {
        const char* max;
        const char* multiplier;
    };
    // Three hosts with the defaults (20 threads at most, 2 per host): 6 download threads.
    const Case cases[] = {
        {"2147483647", "2147483647"}, {"\"-2147483648\"", "\"-1\""}, {"0", "0"},
        {"101", "101"},               {"\"many\"", "\"\""},
    };
    const int threads_before = ThreadCount();
    const int fds_before = FdCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.max) + " / " + c.multiplier);
        unlink(r.logpath.c_str());
        ShutdownKeys();
        Configure(GoodKeys(), std::string("MaxDownloadThread = ") + c.max + "\nSUDH2ThreadMultiplier = " +
                                  c.multiplier + "\n");
        ASSERT_EQ(kiv_init(1, 1), eKS_Ok);
        ASSERT_EQ(kiv_request_fileset_info("m", "threads-ref"), eKS_Ok);
        ASSERT_EQ(WaitEnd(), eKS_Ok);
        ASSERT_EQ(Retry([] { return kiv_request_download_start("i", "m", "threads-ref", nullptr); }), eKS_Ok);
        const std::string started = "MultiDownloader::StartThreads: Started ";
        ASSERT_TRUE(WaitUntil([&] { return r.Log().find(started) != std::string::npos; }));
        const std::string log = r.Log();
        EXPECT_EQ(std::atoi(log.c_str() + log.find(started) + started.size()), 6);
        EXPECT_NE(log.find("Setting MaxDownloadThread is not a number from 1 to 100; 20 is used."), std::string::npos);
        EXPECT_NE(log.find("Setting SUDH2ThreadMultiplier is not a number from 1 to 100; 2 is used."),
                  std::string::npos);
        EXPECT_EQ(kiv_request_download_stop(), eKS_Ok);
        EXPECT_EQ(WaitEnd(), eKS_Paused);
        EXPECT_EQ(kiv_shutdown(), eKS_Ok);
        // Once the server has seen every connection close, the process is as it was before kiv_init.
        EXPECT_TRUE(WaitUntil([&] {
            unsigned open = sim->Master().open;
            for (unsigned h = 0; h < 3; ++h)
                open += sim->Host(h).open;
            return open == 0;
        }));
        EXPECT_EQ(ThreadCount(), threads_before);
        EXPECT_EQ(FdCount(), fds_before);
    }
}

std::atomic<bool> g_downloader_began{false};
void SlowDownloaderStart()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    g_downloader_began = true;
}

// A download start right after kiv_init must find the downloader taking requests, not 1014,
// however late its thread gets the processor.
TEST_F(FacadeFixture, InitReturnsOnceTheDownloaderTakesRequests)
{
    Serve({65536});
    g_downloader_began = false;
    TestHooks::Set(TestHooks::kDownloaderStart, &SlowDownloaderStart);
    Init();
    TestHooks::Set(TestHooks::kDownloaderStart, nullptr);
    EXPECT_TRUE(g_downloader_began);
    ASSERT_EQ(kiv_request_fileset_info("m", "ready-ref"), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    EXPECT_EQ(kiv_request_download_start("i", "m", "ready-ref", nullptr), eKS_Ok);
    EXPECT_EQ(WaitEnd(), eKS_Ok);
}

TEST_F(FacadeFixture, RefusedAuthorisationKeepsRequestsOutUntilTheStop)
{
    Serve({65536});
    kivsim::Action refuse;
    refuse.fault = kivsim::Fault::EndCom;
    refuse.reason = 1005;
    sim->Script(kivsim::Step::AuthReq, refuse);
    KivCoreTimingSettings().auth_retry_ms = 100;
    Init();
    ASSERT_EQ(kiv_request_fileset_info("m", "auth-ref"), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    ASSERT_EQ(kiv_request_download_start("i", "m", "auth-ref", nullptr), eKS_Ok);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (kiv_get_request_status() != eKS_RemotePeerDisconnectedError && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(kiv_get_request_status(), eKS_RemotePeerDisconnectedError);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(kiv_request_fileset_info("m", "auth-ref"), eKS_AnotherRequestAlreadyOnGoingError);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(sim->Master().faults, 2u);
    EXPECT_EQ(kiv_request_download_stop(), eKS_Ok);
    EXPECT_EQ(Retry([] { return kiv_request_fileset_info("m", "auth-ref"); }), eKS_Ok);
    EXPECT_EQ(WaitEnd(), eKS_Ok);
    KivCoreTimingSettings().auth_retry_ms = 10000;
}

// A stop ends the download at 80 whatever the stage of its authorisation: nothing of the authorisation
// comes after it, and the next request is taken.
TEST_F(FacadeFixture, AStopDuringTheAuthorisationEndsAt80)
{
    Serve({65536});
    Init();
    ASSERT_EQ(kiv_request_fileset_info("m", "stop-ref"), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    enum Stage { kAtOnce, kHandshake, kAnswer };
    struct Case {
        const char* what;
        Stage stage;
    };
    const Case cases[] = {
        {"at once", kAtOnce},
        {"during the handshake", kHandshake},
        {"while the answer is awaited", kAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The master holds the link at that stage: it never answers that message.
        kivsim::Action silent;
        silent.fault = kivsim::Fault::Silence;
        silent.times = 1;
        if (c.stage == kHandshake)
            sim->Script(kivsim::Step::MasterStartCom, silent);
        if (c.stage == kAnswer)
            sim->Script(kivsim::Step::AuthReq, silent);
        const unsigned startcoms = sim->Master().startcoms;
        ASSERT_EQ(Retry([] { return kiv_request_download_start("i", "m", "stop-ref", nullptr); }), eKS_Ok);
        if (c.stage == kHandshake) {
            EXPECT_TRUE(WaitUntil([&] { return sim->Master().startcoms > startcoms; }));
        } else if (c.stage == kAnswer) {
            EXPECT_TRUE(WaitUntil([&] { return kiv_get_request_status() == eKS_Waiting_Auth; }));
        }
        EXPECT_EQ(kiv_request_download_stop(), eKS_Ok);
        EXPECT_EQ(WaitEnd(), eKS_Paused);
        // Once the master has seen the link close, the stop's status still stands.
        EXPECT_TRUE(WaitUntil([&] { return sim->Master().open == 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(kiv_get_request_status(), eKS_Paused);
    }
    // The library goes on: the next start downloads the file.
    ASSERT_EQ(Retry([] { return kiv_request_download_start("i", "m", "stop-ref", nullptr); }), eKS_Ok);
    for (int i = 0; i < 10000 && kiv_get_request_completion_status() < 1000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(WaitEnd(), eKS_Ok);
}

// The update-master client replaces the file list on its own thread while the caller reads it: a read in
// progress ends with 0xFFFFFFFF and an ERROR line, never reads freed records, and the list handed out is
// always a whole one.
TEST_F(FacadeFixture, ANewFileSetEndsAReadInProgressAndIsNeverSeenHalfMade)
{
    Serve({65536, 65536, 196609});
    Init();
    ASSERT_EQ(kiv_request_fileset_info("m", "read-ref"), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    ASSERT_EQ(kiv_request_download_start("i", "m", "read-ref", nullptr), eKS_Ok);
    for (int i = 0; i < 20000 && kiv_get_request_completion_status() < 1000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    const std::string& served = sim->Files()[2].data;

    // A read of the third file is under way when a new file set comes.
    std::string read(1, static_cast<char>(kiv_get_first_sw_byte(2)));
    for (int i = 0; i < 9; ++i)
        read.push_back(static_cast<char>(kiv_get_next_sw_byte()));
    EXPECT_EQ(read, served.substr(0, 10));
    ASSERT_EQ(Retry([] { return kiv_request_fileset_info("m", "read-ref"); }), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    EXPECT_EQ(kiv_get_next_sw_byte(), 0xFFFFFFFFu);
    EXPECT_EQ(kiv_get_next_sw_byte(), 0xFFFFFFFFu);
    EXPECT_NE(r.Log().find("A new file set replaced the list; the read of file 3 ends after 10 of 196609 bytes."),
              std::string::npos);

    // The list and the first byte polled while further file sets come in.
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(Retry([] { return kiv_request_fileset_info("m", "read-ref"); }), eKS_Ok);
        unsigned polls = 0, partial = 0;
        for (tKIVStatus st = kiv_get_request_status(); st != eKS_Ok && st < eKS_No; st = kiv_get_request_status()) {
            unsigned nb = 0, gv = 0, *sizes = nullptr, *versions = nullptr;
            char *desc = nullptr, **names = nullptr;
            if (kiv_get_file_list(&nb, &desc, &names, &sizes, &versions, &gv) == eKS_Ok) {
                partial += nb != 3 || sizes[2] != 196609u || std::string(names[2]) != "c";
            }
            kiv_get_first_sw_byte(0);
            ++polls;
        }
        EXPECT_EQ(kiv_get_request_status(), eKS_Ok);
        EXPECT_GT(polls, 0u);
        EXPECT_EQ(partial, 0u);
    }
}

TEST_F(FacadeFixture, ANewRequestNeverStartsWithThePreviousFinalStatus)
{
    Serve({65536 * 64}, 3);
    for (unsigned h = 0; h < 3; ++h) {
        kivsim::Action silent;
        silent.fault = kivsim::Fault::Silence;
        sim->Script(kivsim::Step::ChunkReq, silent, static_cast<int>(h));
    }
    Init();
    ASSERT_EQ(kiv_request_fileset_info("m", "first-ref"), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    struct Case {
        const char* what;
        TestHooks::Worker held; // kept from going on, so that the status read is the request's first
        std::function<tKIVStatus()> request;
        tKIVStatus first;
        tKIVStatus end; // 80: a download, stopped once it runs
    };
    const Case cases[] = {
        {"file set after a file set", TestHooks::kUpdateMaster, [] { return kiv_request_fileset_info("m", "first-ref"); },
         eKS_Starting, eKS_Ok},
        {"download, authorisation first", TestHooks::kUpdateMaster,
         [] { return kiv_request_download_start("i", "m", "first-ref", nullptr); }, eKS_Starting_Auth, eKS_Paused},
        {"download on a valid authorisation", TestHooks::kDownloader,
         [] { return kiv_request_download_start("i", "m", "first-ref", nullptr); }, eKS_Downloading, eKS_Paused},
        {"file set after a stop", TestHooks::kUpdateMaster, [] { return kiv_request_fileset_info("m", "first-ref"); },
         eKS_Starting, eKS_Ok},
        {"resume", TestHooks::kExecutor, [] { return kiv_request_session_resume("first-ref"); }, eKS_Processing,
         eKS_Ok},
        {"delete", TestHooks::kExecutor, [] { return kiv_request_session_delete("other-ref"); }, eKS_Processing,
         eKS_FileNotFoundError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const tKIVStatus previous = kiv_get_request_status();
        const size_t logged = r.Log().size();
        g_hold = true;
        TestHooks::Set(c.held, &HoldLoop);
        ASSERT_EQ(Retry(c.request), eKS_Ok);
        const tKIVStatus first = kiv_get_request_status();
        EXPECT_NE(first, previous);
        EXPECT_EQ(first, c.first);
        g_hold = false;
        TestHooks::Set(c.held, nullptr);
        if (c.end == eKS_Paused) {
            // Stopped once its pool runs, so that the authorisation is kept for the next start.
            ASSERT_TRUE(WaitUntil([&] {
                return r.Log().find("MultiDownloader::StartThreads: Started", logged) != std::string::npos;
            }));
            EXPECT_EQ(kiv_request_download_stop(), eKS_Ok);
        }
        EXPECT_EQ(WaitEnd(), c.end);
    }
}

// The end of the shipped C example's wait loop, a failed authorisation it waits through aside: a download has
// ended at 999 with 1000 per mille, at 80, or at a failure.
bool ExampleWaitEnds()
{
    const tKIVStatus s = kiv_get_request_status();
    return (s == eKS_Ok && kiv_get_request_completion_status() == 1000) || s == eKS_Paused || s >= eKS_No;
}

TEST_F(FacadeFixture, ADownloadThatSelectsNoChunkCompletesAtOnce)
{
    Serve({0, 65536 + 1, 10});
    Init();
    ASSERT_EQ(kiv_request_fileset_info("m", "mask-ref"), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    struct Case {
        const char* what;
        std::vector<char> mask;
        unsigned grants; // authorisations asked by then
    };
    // The real download comes last: a completed downloader refuses further starts.
    const Case cases[] = {
        {"nothing selected", {0, 0, 0}, 0},
        {"only the empty file", {1, 0, 0}, 0},
        {"one file", {0, 0, 1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Retry([&] { return kiv_request_download_start("i", "m", "mask-ref", c.mask.data()); }), eKS_Ok);
        if (c.grants == 0) {
            EXPECT_TRUE(ExampleWaitEnds());
            EXPECT_EQ(kiv_get_request_status(), eKS_Ok);
            EXPECT_EQ(kiv_get_request_completion_status(), 1000);
        } else {
            EXPECT_TRUE(WaitUntil(ExampleWaitEnds));
            EXPECT_EQ(kiv_get_request_status(), eKS_Ok);
        }
        EXPECT_EQ(sim->Grants(), c.grants);
    }
    std::string back;
    for (unsigned b = kiv_get_first_sw_byte(2); b != 0xFFFFFFFFu; b = kiv_get_next_sw_byte())
        back.push_back(static_cast<char>(b));
    EXPECT_EQ(back, sim->Files()[2].data);
}

TEST_F(FacadeFixture, AThreadThatDoesNotFinishIsParkedNotFreed)
{
    Serve({10});
    Init();
    KivCoreTimingSettings().worker_join_polls = 3;
    g_hold = true;
    MultiDownloader::SetLoopHook(&HoldLoop);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(kiv_request_download_stop(), eKS_Ok);
    EXPECT_EQ(kiv_shutdown(), eKS_Ok);
    EXPECT_NE(r.Log().find("K.I.V. Library: Failed to join MD!"), std::string::npos);
    EXPECT_EQ(ThreadParking::Parked(), 1u);
    g_hold = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ThreadParking::Reap() != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ThreadParking::Parked(), 0u);
    MultiDownloader::SetLoopHook(nullptr);
    // The keys stayed with the parked instance; a new instance works.
    EXPECT_EQ(kiv_init(1, 0), eKS_Ok);
}

TEST_F(FacadeFixture, ADamagedStoredSessionIsMovedAsideAndPurged)
{
    Init();
    // A description cut in its header, keyed as the library keys it.
    BlowfishStream bs;
    const std::string name = "damaged", both = name + r.repo;
    tByte digest[20];
    SHA1(reinterpret_cast<const tByte*>(both.data()), both.size(), digest);
    bs.SetKey(reinterpret_cast<const tByte*>(name.data()), static_cast<unsigned>(name.size()));
    bs.SetKey(reinterpret_cast<const tByte*>(r.repo.data()), static_cast<unsigned>(r.repo.size()));
    bs.SetKey(digest, 20);
    bs.FinalizeKey();
    bs << name;
    bs.PadAndFinalize();
    ASSERT_EQ(SessionMasterFile::Save(name, r.repo, bs.Content(), bs.WriteIndex(), nullptr), eKS_Ok);
    EXPECT_EQ(kiv_get_session_availability("damaged"), eKS_Ok);
    ASSERT_EQ(kiv_request_session_resume("damaged"), eKS_Ok);
    EXPECT_EQ(WaitEnd(), eKS_CorruptedFileError);
    const std::string block0 = SessionMasterFile::MakeSessionMasterFileName(name, r.repo, 0, nullptr);
    EXPECT_TRUE(fileExists(block0 + ".corrupt"));
    EXPECT_EQ(kiv_get_session_availability("damaged"), eKS_No);
    writeFile(r.repo + "/" + std::string(40, 'A') + ".bin.tmp-0A1B2C", "leftover");
    writeFile(r.repo + "/" + std::string(40, 'B') + ".bin.delete", "a delete's note");
    writeFile(r.repo + "/" + std::string(40, 'C') + ".bin.delete.tmp-0A1B2C", "its temporary write");
    writeFile(r.repo + "/notes.txt", "keep");
    EXPECT_EQ(kiv_request_session_purge_all(), eKS_Ok);
    EXPECT_EQ(r.Files(), std::vector<std::string>{"notes.txt"});
}

// A stored description that cannot be read, whatever the damage and whichever call meets it first: moved
// aside and logged, the reference free again, the call answered at once.
TEST_F(FacadeFixture, AnUnreadableDescriptionIsMovedAsideByEveryCall)
{
    Init();
    const std::string name = "hurt";
    auto block = [&](tUInt32 i) { return SessionMasterFile::MakeSessionMasterFileName(name, r.repo, i, nullptr); };
    auto store = [&] {
        Session s;
        s.SetRepository(r.repo);
        s.SetName(name);
        // Three blocks of description.
        ASSERT_TRUE(s.AddFile(1, "f", 2048u * 65536u, 2048, 1, 5));
        ASSERT_TRUE(s.SaveToDisk());
        ASSERT_TRUE(fileExists(block(2)) && !fileExists(block(3)));
    };
    auto flip = [&](tUInt32 i) {
        std::string b = readFile(block(i));
        b[100] = static_cast<char>(b[100] ^ 0x20);
        writeFile(block(i), b);
    };
    auto fifo = [&](tUInt32 i) {
        unlink(block(i).c_str());
        mkfifo(block(i).c_str(), 0600);
    };
    auto link = [&](tUInt32 i, const std::string& to) {
        unlink(block(i).c_str());
        symlink(to.c_str(), block(i).c_str());
    };
    enum Call { kResume, kDelete, kObsolescence };
    struct Case {
        const char* what;
        std::function<void()> damage;
        Call call;
        tKIVStatus rc;
    };
    const std::vector<Case> cases = {
        {"a flipped byte in block 0", [&] { flip(0); }, kResume, eKS_BadCheckSumError},
        {"a flipped byte in block 0, deleted", [&] { flip(0); }, kDelete, eKS_Ok},
        {"block 0 emptied", [&] { writeFile(block(0), ""); }, kResume, eKS_CorruptedFileError},
        {"block 0 emptied, deleted", [&] { writeFile(block(0), ""); }, kDelete, eKS_Ok},
        {"block 0 cut short", [&] { writeFile(block(0), readFile(block(0)).substr(0, 3000)); }, kObsolescence,
         eKS_BadCheckSumError},
        {"the last block removed", [&] { unlink(block(2).c_str()); }, kResume, eKS_FileNotFoundError},
        {"a folder for block 0", [&] { unlink(block(0).c_str()); mkdir(block(0).c_str(), 0700); }, kResume,
         eKS_OtherFileSystemError},
        {"a FIFO for block 0", [&] { fifo(0); }, kResume, eKS_OtherFileSystemError},
        {"a FIFO for the last block", [&] { fifo(2); }, kObsolescence, eKS_OtherFileSystemError},
        {"a symlink loop for block 0", [&] { link(0, block(0)); }, kResume, eKS_OtherFileSystemError},
        {"a symlink loop for the last block, deleted", [&] { link(2, block(2)); }, kDelete, eKS_Ok},
        {"a link to nothing for block 0", [&] { link(0, "gone"); }, kObsolescence, eKS_FileNotFoundError},
        {"a link to nothing for the last block", [&] { link(2, "gone"); }, kResume, eKS_FileNotFoundError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& n : r.Files()) {
            const std::string p = r.repo + "/" + n;
            if (unlink(p.c_str()) != 0)
                rmdir(p.c_str());
        }
        unlink(r.logpath.c_str());
        store();
        c.damage();
        ASSERT_EQ(kiv_get_session_availability(name.c_str()), eKS_Ok);
        tKIVStatus rc = eKS_Unknown;
        auto call = std::async(std::launch::async, [&] {
            if (c.call == kObsolescence)
                return kiv_get_session_obsolescence(name.c_str(), 0, nullptr, nullptr, nullptr, 0);
            const tKIVStatus accepted = Retry([&] {
                return c.call == kResume ? kiv_request_session_resume(name.c_str())
                                         : kiv_request_session_delete(name.c_str());
            });
            return accepted == eKS_Ok ? WaitEnd() : accepted;
        });
        if (call.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the call is blocked";
            // A writer that comes and goes lets a blocked open through.
            for (tUInt32 i = 0; i < 3; ++i)
                if (int fd = open(block(i).c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    close(fd);
        }
        rc = call.get();
        EXPECT_EQ(rc, c.rc);
        // Links count as there: a moved link is a link still.
        auto there = [](const std::string& path) {
            struct stat st;
            return lstat(path.c_str(), &st) == 0;
        };
        EXPECT_TRUE(there(block(0) + ".corrupt") || c.call == kDelete) << r.Log();
        // Nothing of the run is left under its names.
        for (tUInt32 i = 0; i < 3; ++i)
            EXPECT_FALSE(there(block(i))) << i;
        EXPECT_EQ(kiv_get_session_availability(name.c_str()), eKS_No);
        EXPECT_NE(r.Log().find("Session::Restore: The stored description of 'hurt' cannot be read"), std::string::npos);
    }
    // The reference is free: a new description is stored and read back under it.
    store();
    ASSERT_EQ(Retry([&] { return kiv_request_session_resume(name.c_str()); }), eKS_Ok);
    EXPECT_EQ(WaitEnd(), eKS_Ok);
}

// "/x/repo/" and "/x/repo" name one repository: a session stored under either is read under the other.
TEST_F(FacadeFixture, ATrailingSlashNamesTheSameRepository)
{
    ShutdownKeys();
    Configure(GoodKeys());
    writeFile(config + "/kivdll.ini", readFile(config + "/kivdll.ini") + "SessionRepository = \"" + r.repo + "//\"\n");
    ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
    Session s;
    s.SetRepository(r.repo);
    s.SetName("slash");
    ASSERT_TRUE(s.AddFile(1, "f", 65536, 1, 1, 5));
    ASSERT_TRUE(s.SaveToDisk());
    ASSERT_EQ(kiv_request_session_resume("slash"), eKS_Ok);
    EXPECT_EQ(WaitEnd(), eKS_Ok);
}

// One process at a time owns a repository: its lock file is held from kiv_init, or from the first request
// that finds the folder, to kiv_shutdown. Another owner (here the test's own open of the lock file, which
// flock treats as another process would be) is refused with 10001 and an ERROR line.
TEST_F(FacadeFixture, ASecondOwnerOfTheRepositoryIsRefused)
{
    const std::string lock = r.repo + "/.kiv.lock";
    const std::string refused = "VantoDllImpl: The session repository '" + r.repo + "' is in use by another process";
    auto hold = [&] {
        const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? fd : (close(fd), -1);
    };
    int other = hold();
    ASSERT_GE(other, 0);
    ShutdownKeys();
    Configure(GoodKeys());
    EXPECT_EQ(kiv_init(1, 0), eKS_DirectoryAuthorizationError);
    EXPECT_NE(r.Log().find(refused), std::string::npos) << r.Log();
    close(other);

    // The library holds it while it runs, and lets it go at the shutdown.
    ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
    EXPECT_LT(hold(), 0);
    kiv_shutdown();
    other = hold();
    EXPECT_GE(other, 0);
    close(other);

    // A repository made after kiv_init is claimed by the first request that uses it.
    const std::string later = r.dir.path + "/later";
    writeFile(config + "/kivdll.ini", readFile(config + "/kivdll.ini") + "SessionRepository = \"" + later + "\"\n");
    ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
    mkdir(later.c_str(), 0700);
    const int fd = open((later + "/.kiv.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(kiv_request_session_resume("any"), eKS_DirectoryAuthorizationError);
    EXPECT_EQ(kiv_request_download_start("i", "m", "any", nullptr), eKS_DirectoryAuthorizationError);
    EXPECT_EQ(kiv_request_session_purge_all(), eKS_DirectoryAuthorizationError);
    close(fd);
    ASSERT_EQ(kiv_request_session_resume("any"), eKS_Ok);
    EXPECT_EQ(WaitEnd(), eKS_FileNotFoundError);
    EXPECT_EQ(kiv_request_session_purge_all(), eKS_Ok);
    EXPECT_TRUE(fileExists(later + "/.kiv.lock"));
}

TEST_F(FacadeFixture, AStopDuringAResumeLeavesTheAdoptionToTheExecutor)
{
    Init();
    {
        // A stored session slow to restore: every record is verified on disk.
        Session big;
        big.SetRepository(r.repo);
        big.SetName("big");
        ASSERT_TRUE(big.AddFile(1, "f", 8192u * 65536u, 8192, 1, 5));
        big.ApplyFileMask(nullptr);
        ASSERT_TRUE(big.SaveToDisk());
    }
    ASSERT_EQ(kiv_request_session_resume("big"), eKS_Ok);
    EXPECT_EQ(kiv_request_download_stop(), eKS_Ok);
    // No request is accepted before the executor has ended its own.
    int refused = 0;
    tKIVStatus rc = eKS_AnotherRequestAlreadyOnGoingError;
    while (rc == eKS_AnotherRequestAlreadyOnGoingError && refused < 20000) {
        rc = kiv_request_session_delete("nothing-here");
        if (rc == eKS_AnotherRequestAlreadyOnGoingError) {
            ++refused;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_GT(refused, 0);
    ASSERT_EQ(rc, eKS_Ok);
    EXPECT_EQ(WaitEnd(), eKS_FileNotFoundError);
    // The resumed session was adopted once.
    unsigned nb = 0, gv = 0, *sizes = nullptr, *versions = nullptr;
    char *desc = nullptr, **names = nullptr;
    ASSERT_EQ(kiv_get_file_list(&nb, &desc, &names, &sizes, &versions, &gv), eKS_Ok);
    EXPECT_EQ(nb, 1u);
    EXPECT_EQ(gv, 5u);

    // A resume that fails adopts nothing.
    ASSERT_EQ(kiv_request_session_resume("missing"), eKS_Ok);
    EXPECT_EQ(kiv_request_download_stop(), eKS_Ok);
    ASSERT_EQ(Retry([] { return kiv_request_session_delete("nothing-here"); }), eKS_Ok);
    EXPECT_EQ(WaitEnd(), eKS_FileNotFoundError);
    ASSERT_EQ(kiv_get_file_list(&nb, &desc, &names, &sizes, &versions, &gv), eKS_Ok);
    EXPECT_EQ(nb, 1u);
}

// remove() as the library calls it: the thread that makes the n-th removal of a file is held there
// until released, as a delete is when a shutdown gives up waiting for it.
std::atomic<int> g_removals{0};
std::atomic<int> g_hold_at{0};
std::atomic<bool> g_removal_held{false};
std::atomic<bool> g_removal_release{false};
int HoldingRemove(const char* path)
{
    const int rc = ::remove(path);
    if (rc == 0 && ++g_removals == g_hold_at) {
        g_removal_held = true;
        while (!g_removal_release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return rc;
}

// A delete cut short after the description went: the chunk files it had not reached yet are removed by
// the next kiv_init, and nothing of the session stays.
TEST_F(FacadeFixture, ADeleteCutShortIsFinishedByTheNextInit)
{
    Serve({65536 * 8});
    Init();
    ASSERT_EQ(kiv_request_fileset_info("m", "cut"), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    ASSERT_EQ(kiv_request_download_start("i", "m", "cut", nullptr), eKS_Ok);
    ASSERT_TRUE(WaitUntil([] { return kiv_get_request_completion_status() == 1000; }));
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    // One description block and three files for each of the eight chunks.
    ASSERT_EQ(r.Files().size(), 25u);
    const std::string block0 = SessionMasterFile::MakeSessionMasterFileName("cut", r.repo, 0, nullptr);

    const FileSystemCalls saved = FileBuffer::SystemCalls();
    g_removals = 0;
    g_hold_at = 4; // the description, then the first chunk's three files
    g_removal_held = false;
    g_removal_release = false;
    FileBuffer::SystemCalls().remove = &HoldingRemove;
    KivCoreTimingSettings().worker_join_polls = 1;
    ASSERT_EQ(Retry([] { return kiv_request_session_delete("cut"); }), eKS_Ok);
    ASSERT_TRUE(WaitUntil([] { return g_removal_held.load(); }));
    EXPECT_EQ(kiv_shutdown(), eKS_Ok);
    EXPECT_NE(r.Log().find("K.I.V. Library: Failed to join ReqExecutor!"), std::string::npos);
    EXPECT_FALSE(fileExists(block0));
    EXPECT_GE(r.Files().size(), 21u) << "the delete was not cut short";

    ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
    EXPECT_EQ(r.Files(), std::vector<std::string>{});
    EXPECT_EQ(kiv_get_session_availability("cut"), eKS_No);
    EXPECT_NE(r.Log().find("Finished a session delete cut short: 21 files removed."), std::string::npos) << r.Log();

    g_removal_release = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ThreadParking::Reap() != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ThreadParking::Parked(), 0u);
    FileBuffer::SystemCalls() = saved;
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Creating a file fails as on a file system mounted read-only; reading works.
int ReadOnlyOpen(const char* path, int flags, mode_t mode)
{
    if (flags & (O_WRONLY | O_RDWR | O_CREAT)) {
        errno = EROFS;
        return -1;
    }
    return ::open(path, flags, mode);
}

// A resume and download on a read-only repository: the download ends with 10005, the failure is logged
// once with its cause and at ERROR level, a chunk not downloaded yet is not a read failure, and the
// stored session is left as it was.
TEST_F(FacadeFixture, AReadOnlyRepositoryEndsTheDownloadWithOneLineThatSaysWhy)
{
    Serve({65536 * 40});
    Init();
    ASSERT_EQ(kiv_request_fileset_info("m", "ro"), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    // Stored with few chunks downloaded, if any: stopped at once.
    ASSERT_EQ(kiv_request_download_start("i", "m", "ro", nullptr), eKS_Ok);
    ASSERT_EQ(kiv_request_download_stop(), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Paused);
    ASSERT_LT(kiv_get_request_completion_status(), 1000);
    ASSERT_EQ(kiv_shutdown(), eKS_Ok);
    const std::vector<std::string> before = r.Files();
    unlink(r.logpath.c_str());

    ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
    const FileSystemCalls saved = FileBuffer::SystemCalls();
    FileBuffer::SystemCalls().open = &ReadOnlyOpen;
    ASSERT_EQ(kiv_request_session_resume("ro"), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    ASSERT_EQ(Retry([] { return kiv_request_download_start("i", "m", "ro", nullptr); }), eKS_Ok);
    EXPECT_EQ(WaitEnd(), eKS_ReadOnlyFileSystemError);
    FileBuffer::SystemCalls() = saved;
    const std::string log = r.Log();
    EXPECT_EQ(Occurrences(log, "Failed to read from file"), 0u) << log;
    EXPECT_EQ(Occurrences(log, "[FATAL]"), 0u) << log;
    EXPECT_EQ(Occurrences(log, "cannot be saved in '" + r.repo + "': File System is read only Error (10005)"), 1u)
        << log;
    EXPECT_EQ(r.Files(), before);

    // The session is intact: resumed again, it downloads to the end.
    ASSERT_EQ(Retry([] { return kiv_request_session_resume("ro"); }), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    ASSERT_EQ(Retry([] { return kiv_request_download_start("i", "m", "ro", nullptr); }), eKS_Ok);
    ASSERT_TRUE(WaitUntil([] { return kiv_get_request_completion_status() == 1000; }));
    EXPECT_EQ(WaitEnd(), eKS_Ok);
}

TEST_F(FacadeFixture, TheLongestReferenceWorksEndToEnd)
{
    Serve({65536 + 1});
    Init();
    const std::string longest(996, 'r');
    ASSERT_EQ(kiv_request_fileset_info("m", longest.c_str()), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    ASSERT_EQ(kiv_request_download_start("i", "m", longest.c_str(), nullptr), eKS_Ok);
    for (int i = 0; i < 10000 && kiv_get_request_completion_status() < 1000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    ASSERT_EQ(kiv_shutdown(), eKS_Ok);
    ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
    EXPECT_EQ(kiv_get_session_availability(longest.c_str()), eKS_Ok);
    ASSERT_EQ(kiv_request_session_resume(longest.c_str()), eKS_Ok);
    EXPECT_EQ(WaitEnd(), eKS_Ok);
    // A start on the restored, complete session finishes at once, and the file reads back whole.
    ASSERT_EQ(Retry([&] { return kiv_request_download_start("i", "m", longest.c_str(), nullptr); }), eKS_Ok);
    for (int i = 0; i < 10000 && kiv_get_request_completion_status() < 1000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(WaitEnd(), eKS_Ok);
    std::string back;
    for (unsigned b = kiv_get_first_sw_byte(0); b != 0xFFFFFFFFu; b = kiv_get_next_sw_byte())
        back.push_back(static_cast<char>(b));
    EXPECT_EQ(kivsim::Sha1Hex(back), kivsim::Sha1Hex(sim->Files()[0].data));
    EXPECT_EQ(kiv_request_fileset_info("m", (longest + "r").c_str()), eKS_BadUsage);
}

// Downloads every file of the served set under ref to its end.
void DownloadAll(const char* ref)
{
    ASSERT_EQ(Retry([&] { return kiv_request_fileset_info("m", ref); }), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    ASSERT_EQ(Retry([&] { return kiv_request_download_start("i", "m", ref, nullptr); }), eKS_Ok);
    ASSERT_TRUE(WaitUntil([] { return kiv_get_request_completion_status() == 1000; }));
    ASSERT_EQ(WaitEnd(), eKS_Ok);
}

std::string ReadBack(unsigned fileid)
{
    std::string back;
    for (unsigned b = kiv_get_first_sw_byte(fileid); b != 0xFFFFFFFFu; b = kiv_get_next_sw_byte())
        back.push_back(static_cast<char>(b));
    return back;
}

// The share files of the stored session `ref`: every library block but its description's.
std::vector<std::string> Shares(const Repo& r, const std::string& ref)
{
    std::set<std::string> blocks;
    for (tUInt32 i = 0; i < 17; ++i) {
        const std::string p = SessionMasterFile::MakeSessionMasterFileName(ref, r.repo, i, nullptr);
        blocks.insert(p.substr(p.rfind('/') + 1));
    }
    std::vector<std::string> shares;
    for (const std::string& n : r.Files())
        if (n.size() == 44 && n.compare(40, 4, ".bin") == 0 && blocks.count(n) == 0)
            shares.push_back(n);
    std::sort(shares.begin(), shares.end());
    return shares;
}

// Shares that a save would never replace (FIFOs, folders) or that cannot be opened are set aside at the
// resume and their chunks fetched again, so the session completes with the served bytes.
TEST_F(FacadeFixture, ASessionWithUnreadableSharesResumesToTheServedBytes)
{
    Serve({65536 * 6, 70000});
    Init();
    DownloadAll("shares");
    ASSERT_EQ(kiv_shutdown(), eKS_Ok);
    const std::vector<std::string> shares = Shares(r, "shares");
    ASSERT_EQ(shares.size(), 3u * 8u);
    // Three FIFOs, two folders (one with a file in it), one share that cannot be opened and one
    // replaced by a dangling link.
    const std::vector<std::string> damaged = {shares[0],  shares[4],  shares[9], shares[13],
                                              shares[17], shares[22], shares[19]};
    for (size_t i = 0; i < damaged.size(); ++i) {
        const std::string p = r.repo + "/" + damaged[i];
        if (i == 5)
            continue;
        ASSERT_EQ(unlink(p.c_str()), 0);
        if (i < 3)
            ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
        else if (i < 5)
            ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
        else
            ASSERT_EQ(symlink("gone", p.c_str()), 0);
    }
    writeFile(r.repo + "/" + damaged[4] + "/inside", "x");
    static std::string refused;
    refused = r.repo + "/" + damaged[5];
    const FileSystemCalls saved = FileBuffer::SystemCalls();
    FileBuffer::SystemCalls().open = [](const char* path, int flags, mode_t mode) {
        if (refused == path) {
            errno = EACCES;
            return -1;
        }
        return ::open(path, flags, mode);
    };
    ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
    ASSERT_EQ(kiv_request_session_resume("shares"), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    FileBuffer::SystemCalls() = saved;
    ASSERT_EQ(Retry([] { return kiv_request_download_start("i", "m", "shares", nullptr); }), eKS_Ok);
    ASSERT_TRUE(WaitUntil([] { return kiv_get_request_completion_status() == 1000; })) << r.Log();
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    EXPECT_EQ(kivsim::Sha1Hex(ReadBack(0)), kivsim::Sha1Hex(sim->Files()[0].data));
    EXPECT_EQ(kivsim::Sha1Hex(ReadBack(1)), kivsim::Sha1Hex(sim->Files()[1].data));
    for (const std::string& d : damaged) {
        struct stat st;
        EXPECT_EQ(lstat((r.repo + "/" + d + ".corrupt").c_str(), &st), 0) << d;
        EXPECT_NE(r.Log().find("The share '" + r.repo + "/" + d +
                               "' cannot be read as a file; it is moved aside and its chunk fetched again."),
                  std::string::npos)
            << d;
    }
    // The chunks are whole on disk: a later resume finds them all.
    ASSERT_EQ(kiv_shutdown(), eKS_Ok);
    ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
    ASSERT_EQ(kiv_request_session_resume("shares"), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    ASSERT_EQ(Retry([] { return kiv_request_download_start("i", "m", "shares", nullptr); }), eKS_Ok);
    ASSERT_TRUE(WaitUntil([] { return kiv_get_request_completion_status() == 1000; }));
    EXPECT_EQ(kivsim::Sha1Hex(ReadBack(0)), kivsim::Sha1Hex(sim->Files()[0].data));
}

// Writes that a kill cut short ("<name>.tmp-XXXXXX"): a resume or a delete removes those of its own
// session, and a kiv_init that takes the repository's lock removes every one the library could have
// written; nothing else goes.
TEST_F(FacadeFixture, InterruptedWritesGoWithTheirSessionAndAtInit)
{
    Serve({65536 * 3});
    Init();
    DownloadAll("own");
    const std::vector<std::string> shares = Shares(r, "own");
    ASSERT_EQ(shares.size(), 9u);
    const std::string block0 = SessionMasterFile::MakeSessionMasterFileName("own", r.repo, 0, nullptr);
    const std::string note = block0 + ".delete";
    const std::string foreign = r.repo + "/" + std::string(40, 'A') + ".bin.tmp-0A1B2C";
    const std::string others = r.repo + "/notes.txt.tmp-0A1B2C";
    auto leave = [&] {
        const std::vector<std::string> own = {r.repo + "/" + shares[0] + ".tmp-012345",
                                              r.repo + "/" + shares[8] + ".tmp-ABCDEF", block0 + ".tmp-00FF00",
                                              note + ".tmp-123ABC"};
        for (const std::string& p : own)
            writeFile(p, "cut short");
        return own;
    };
    writeFile(foreign, "another session's");
    writeFile(others, "not the library's");

    std::vector<std::string> own = leave();
    ASSERT_EQ(kiv_request_session_resume("own"), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    for (const std::string& p : own)
        EXPECT_FALSE(fileExists(p)) << p;
    EXPECT_TRUE(fileExists(foreign));

    own = leave();
    ASSERT_EQ(Retry([] { return kiv_request_session_delete("own"); }), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    for (const std::string& p : own)
        EXPECT_FALSE(fileExists(p)) << p;
    EXPECT_TRUE(fileExists(foreign));
    EXPECT_NE(r.Log().find("interrupted writes of session 'own'."), std::string::npos);

    ASSERT_EQ(kiv_shutdown(), eKS_Ok);
    ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
    EXPECT_FALSE(fileExists(foreign));
    EXPECT_TRUE(fileExists(others));
    EXPECT_NE(r.Log().find("VantoDllImpl: Removed 1 interrupted writes from the session repository"),
              std::string::npos);
}

// A delete answered 999 and met by the shutdown before it removed anything still writes its note, so
// the next kiv_init finishes it; straight after the answer, through the exported functions, as well.
TEST_F(FacadeFixture, ADeleteAnsweredBeforeTheShutdownIsFinishedByTheNextInit)
{
    Serve({65536 * 4});
    Init();
    DownloadAll("gone");
    ASSERT_EQ(kiv_shutdown(), eKS_Ok);
    ASSERT_EQ(r.Files().size(), 1u + 3u * 4u);
    {
        // The shutdown is asked before the executor's thread has even begun.
        ReqExecutor exec(nullptr, &r.log);
        ASSERT_EQ(exec.SessionDelete(nullptr, "gone", r.repo), eKS_Ok);
        exec.Shutdown();
        exec.Start(nullptr);
        ASSERT_TRUE(WaitUntil([&] { return exec.State() == FINISHED_STATE; }));
        exec.Join();
    }
    EXPECT_TRUE(fileExists(SessionDeleteNote::PathFor("gone", r.repo)));
    EXPECT_NE(r.Log().find("The delete of session 'gone' is cut short by the shutdown"), std::string::npos);
    ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
    EXPECT_EQ(kiv_get_session_availability("gone"), eKS_No);
    EXPECT_EQ(r.Files(), std::vector<std::string>{}) << r.Log();

    DownloadAll("again");
    ASSERT_EQ(Retry([] { return kiv_request_session_delete("again"); }), eKS_Ok);
    ASSERT_EQ(kiv_shutdown(), eKS_Ok);
    ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
    EXPECT_EQ(kiv_get_session_availability("again"), eKS_No);
    EXPECT_EQ(r.Files(), std::vector<std::string>{}) << r.Log();
}

// A delete under way when the shutdown comes stops at its next file: the executor is joined within
// the bound rather than left deleting, and the next kiv_init removes the rest.
TEST_F(FacadeFixture, ADeleteUnderWayStopsAtTheShutdownAndTheNextInitFinishesIt)
{
    Serve({65536 * 8});
    Init();
    DownloadAll("stopped");
    ASSERT_EQ(r.Files().size(), 25u);
    const FileSystemCalls saved = FileBuffer::SystemCalls();
    g_removals = 0;
    g_hold_at = 4; // the description, then the first chunk's three files
    g_removal_held = false;
    g_removal_release = false;
    FileBuffer::SystemCalls().remove = &HoldingRemove;
    ASSERT_EQ(Retry([] { return kiv_request_session_delete("stopped"); }), eKS_Ok);
    ASSERT_TRUE(WaitUntil([] { return g_removal_held.load(); }));
    auto shutdown = std::async(std::launch::async, [] { return kiv_shutdown(); });
    // Let the removal go once the executor has been asked to stop.
    EXPECT_TRUE(WaitUntil([&] { return r.Log().find("ReqExecutor has been shutted down.") != std::string::npos; }));
    g_removal_release = true;
    EXPECT_EQ(shutdown.get(), eKS_Ok);
    FileBuffer::SystemCalls() = saved;
    EXPECT_NE(r.Log().find("K.I.V. Library: Succeeded to join ReqExecutor!"), std::string::npos) << r.Log();
    EXPECT_NE(r.Log().find("The delete of session 'stopped' is cut short by the shutdown"), std::string::npos);
    EXPECT_GE(r.Files().size(), 21u);
    ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
    EXPECT_EQ(r.Files(), std::vector<std::string>{});
    EXPECT_EQ(kiv_get_session_availability("stopped"), eKS_No);
}

std::atomic<bool> g_executor_release{false};
void HoldExecutor()
{
    while (!g_executor_release)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Workers that do not finish share one wait: the shutdown polls as often as it is given in all, not
// that often for each worker and as many times again for the parked threads.
std::atomic<unsigned> g_shutdown_polls{0};
void CountShutdownPoll() { ++g_shutdown_polls; }
std::atomic<bool> g_md_held{false}, g_executor_held{false};
void HoldLoopSeen()
{
    g_md_held = true;
    HoldLoop();
}
void HoldExecutorSeen()
{
    g_executor_held = true;
    HoldExecutor();
}

TEST_F(FacadeFixture, AShutdownKeepsItsBoundWhateverStaysRunning)
{
    Serve({65536});
    Init();
    DownloadAll("held");
    KivCoreTimings& t = KivCoreTimingSettings();
    t.worker_join_polls = 10;
    t.worker_join_poll_ms = 1;
    g_executor_release = false;
    g_executor_held = g_md_held = false;
    TestHooks::Set(TestHooks::kExecutor, &HoldExecutorSeen);
    ASSERT_EQ(Retry([] { return kiv_request_session_resume("held"); }), eKS_Ok);
    g_hold = true;
    MultiDownloader::SetLoopHook(&HoldLoopSeen);
    ASSERT_TRUE(WaitUntil([] { return g_md_held && g_executor_held; }));
    g_shutdown_polls = 0;
    TestHooks::Set(TestHooks::kShutdownPoll, &CountShutdownPoll);
    EXPECT_EQ(kiv_shutdown(), eKS_Ok);
    TestHooks::Set(TestHooks::kShutdownPoll, nullptr);
    // Thirty before: ten for each held worker and ten for the parked threads.
    EXPECT_EQ(g_shutdown_polls.load(), 10u);
    EXPECT_NE(r.Log().find("K.I.V. Library: Failed to join MD!"), std::string::npos);
    EXPECT_NE(r.Log().find("K.I.V. Library: Failed to join ReqExecutor!"), std::string::npos);
    g_hold = false;
    g_executor_release = true;
    ASSERT_TRUE(WaitUntil([] { return ThreadParking::Reap() == 0; }));
    MultiDownloader::SetLoopHook(nullptr);
    TestHooks::Set(TestHooks::kExecutor, nullptr);
}

// A stored session of another global version than the file set just received is obsolete, above it (a
// rollback) as below it; of the same version, or while no file set is held, it is not.
TEST_F(FacadeFixture, AStoredSessionOfAnotherGlobalVersionIsObsoleteEitherWay)
{
    Serve({65536});
    Init();
    const struct {
        const char* name;
        tUInt32 version;
        tKIVStatus obsolete;
    } cases[] = {{"older", 6, eKS_Ok}, {"same", 7, eKS_No}, {"newer", 8, eKS_Ok}};
    for (const auto& c : cases) {
        Session s;
        s.SetRepository(r.repo);
        s.SetName(c.name);
        ASSERT_TRUE(s.AddFile(0, "a", 65536, 1, 1, c.version));
        ASSERT_TRUE(s.SaveToDisk());
    }
    EXPECT_EQ(kiv_get_session_obsolescence("newer", 0, nullptr, nullptr, nullptr, 0), eKS_No);
    ASSERT_EQ(Retry([] { return kiv_request_fileset_info("m", "same"); }), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    for (const auto& c : cases)
        EXPECT_EQ(kiv_get_session_obsolescence(c.name, 0, nullptr, nullptr, nullptr, 0), c.obsolete) << c.name;
}

// A repository setting that names a file, a FIFO or a symlink loop is a configuration fault: the file-set request ends
// with 1010 and a line that names the repository, not with an internal error; the other calls on the
// repository answer as documented.
TEST_F(FacadeFixture, ARepositoryThatIsNoFolderEndsTheFileSetRequestWith1010)
{
    Serve({65536});
    const std::string plain = r.dir.path + "/plain", fifo = r.dir.path + "/fifo", loop = r.dir.path + "/loop";
    writeFile(plain, "x");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("loop", loop.c_str()), 0);
    for (const std::string& repo : {plain, fifo, loop}) {
        SCOPED_TRACE(repo);
        kiv_shutdown();
        Init();
        kiv_shutdown();
        writeFile(config + "/kivdll.ini", readFile(config + "/kivdll.ini") + "SessionRepository = \"" + repo + "\"\n");
        ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
        ASSERT_EQ(kiv_request_fileset_info("m", "nowhere"), eKS_Ok);
        EXPECT_EQ(WaitEnd(), eKS_ConfFileError);
        EXPECT_NE(r.Log().find("The session repository '" + repo + "' is not a folder"), std::string::npos);
        // The same fault met by the other calls on the repository.
        EXPECT_EQ(kiv_get_session_obsolescence("x", 0, nullptr, nullptr, nullptr, 1), eKS_DirectoryNotFoundError);
        for (tKIVStatus (*call)(const char*) : {kiv_request_session_resume, kiv_request_session_delete}) {
            ASSERT_EQ(Retry([&] { return call("x"); }), eKS_Ok);
            EXPECT_EQ(WaitEnd(), eKS_DirectoryNotFoundError);
        }
        EXPECT_EQ(kiv_request_session_purge_all(), eKS_Failed);
        EXPECT_EQ(kiv_request_download_start("i", "m", "x", nullptr), eKS_DirectoryAuthorizationError);
    }
}

std::atomic<int> g_throws{0};
void ThrowOnce()
{
    if (g_throws.exchange(0) > 0)
        throw std::bad_alloc();
}

TEST_F(FacadeFixture, AFailureInsideAWorkerEndsItsRequestAndTheLibraryGoesOn)
{
    Serve({65536 * 48});
    for (unsigned h = 0; h < 3; ++h) {
        kivsim::Action slow;
        slow.fault = kivsim::Fault::Silence;
        slow.times = 1;
        sim->Script(kivsim::Step::ChunkReq, slow, static_cast<int>(h));
    }
    Init();
    // The update-master client: 10002, then the next request works.
    TestHooks::Set(TestHooks::kUpdateMaster, &ThrowOnce);
    g_throws = 1;
    ASSERT_EQ(kiv_request_fileset_info("m", "fail-ref"), eKS_Ok);
    EXPECT_EQ(WaitEnd(), eKS_OutOfMemoryError);
    ASSERT_EQ(Retry([] { return kiv_request_fileset_info("m", "fail-ref"); }), eKS_Ok);
    EXPECT_EQ(WaitEnd(), eKS_Ok);
    // The downloader, once it downloads: 10002 and the request ends.
    TestHooks::Set(TestHooks::kUpdateMaster, nullptr);
    TestHooks::Set(TestHooks::kDownloader, &ThrowOnce);
    ASSERT_EQ(Retry([] { return kiv_request_download_start("i", "m", "fail-ref", nullptr); }), eKS_Ok);
    for (int i = 0; i < 5000 && kiv_get_request_status() != eKS_Authorized; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_throws = 1;
    EXPECT_EQ(WaitEnd(), eKS_OutOfMemoryError);
    // The executor: 1009.
    TestHooks::Set(TestHooks::kDownloader, nullptr);
    TestHooks::Set(TestHooks::kExecutor, &ThrowOnce);
    g_throws = 1;
    ASSERT_EQ(Retry([] { return kiv_request_session_resume("fail-ref"); }), eKS_Ok);
    EXPECT_EQ(WaitEnd(), eKS_InternalError);
    ASSERT_EQ(Retry([] { return kiv_request_session_resume("fail-ref"); }), eKS_Ok);
    EXPECT_EQ(WaitEnd(), eKS_Ok);
    for (int w = 0; w < TestHooks::kWorkers; ++w)
        TestHooks::Set(static_cast<TestHooks::Worker>(w), nullptr);
    EXPECT_NE(r.Log().find("[FATAL]"), std::string::npos);
}

// A download started afresh (not resumed) over a stored session of its reference deletes that session
// first: however often it happens, in new processes or in one after a stop and a new file set, the
// repository holds one session's files; stored under another reference, the session leaves nothing
// under the old one; and the delete of the reference leaves no file at all.
TEST_F(FacadeFixture, AFreshStartOverAStoredSessionGivesItsRoomBack)
{
    // The hosts serve two of the five chunks, then hold the others until released: a stop then finds
    // chunks saved and chunks still missing.
    writeFile(served + "/a", servedBytes(65536 * 5, 1));
    std::mutex m;
    std::set<uint16_t> served_chunks;
    std::atomic<bool> hold{false};
    kivsim::Options o;
    o.key_file = testKeys().server();
    o.folder = served;
    o.before_chunk_packet = [&](int, uint16_t chunkid, uint16_t) {
        {
            std::lock_guard<std::mutex> g(m);
            if (!hold || served_chunks.count(chunkid) != 0 ||
                (served_chunks.size() < 2 && served_chunks.insert(chunkid).second))
                return;
        }
        for (int i = 0; i < 5000 && hold; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    sim.reset(new kivsim::Server(o));
    std::string error;
    ASSERT_TRUE(sim->Start(&error)) << error;
    // Its description's block and three files for each of the five chunks.
    const size_t one_session = 1 + 3 * 5;
    auto stopped_with_two_chunks = [&](const char* ref) {
        {
            std::lock_guard<std::mutex> g(m);
            served_chunks.clear();
        }
        hold = true;
        ASSERT_EQ(Retry([&] { return kiv_request_download_start("i", "m", ref, nullptr); }), eKS_Ok);
        ASSERT_TRUE(WaitUntil([] { return kiv_get_request_completion_status() == 400; }));
        ASSERT_EQ(kiv_request_download_stop(), eKS_Ok);
        EXPECT_EQ(WaitEnd(), eKS_Paused);
        hold = false;
    };
    Init();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            // Stopped midway, then shut down: the next process starts afresh over what it stored.
            ASSERT_EQ(Retry([] { return kiv_request_fileset_info("m", "again"); }), eKS_Ok);
            ASSERT_EQ(WaitEnd(), eKS_Ok);
            stopped_with_two_chunks("again");
        } else {
            DownloadAll("again");
            EXPECT_EQ(r.Files().size(), one_session);
            // The first start finds nothing stored, which is no failure.
            if (round == 0) {
                EXPECT_EQ(r.Log().find("[ERROR]"), std::string::npos) << r.Log();
            }
        }
        ASSERT_EQ(kiv_shutdown(), eKS_Ok);
        ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
    }
    // In one instance: the chunks saved before a new file set went with the old list, and with them the
    // files the stored description named.
    ASSERT_EQ(Retry([] { return kiv_request_fileset_info("m", "again"); }), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    stopped_with_two_chunks("again");
    DownloadAll("again");
    EXPECT_EQ(r.Files().size(), one_session);
    ASSERT_EQ(kiv_shutdown(), eKS_Ok);
    ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
    // The same session started under another reference: the new description names every chunk, the old
    // one is gone.
    ASSERT_EQ(Retry([] { return kiv_request_fileset_info("m", "again"); }), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    stopped_with_two_chunks("again");
    ASSERT_EQ(Retry([] { return kiv_request_download_start("i", "m", "moved", nullptr); }), eKS_Ok);
    ASSERT_TRUE(WaitUntil([] { return kiv_get_request_completion_status() == 1000; }));
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    EXPECT_EQ(r.Files().size(), one_session);
    EXPECT_EQ(kiv_get_session_availability("again"), eKS_No);
    ASSERT_EQ(kiv_shutdown(), eKS_Ok);
    ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
    ASSERT_EQ(kiv_request_session_delete("moved"), eKS_Ok);
    EXPECT_EQ(WaitEnd(), eKS_Ok);
    EXPECT_EQ(r.Files(), std::vector<std::string>{});
    ASSERT_EQ(Retry([] { return kiv_request_session_delete("moved"); }), eKS_Ok);
    EXPECT_EQ(WaitEnd(), eKS_FileNotFoundError);
}

// An answer that names no file ends the file-set request with 999; the list then answers 1002 with its
// empty outputs and a download start 1002, also when the set came over a resumed session, whose stored
// files stay.
TEST_F(FacadeFixture, AnEmptyFileSetLeavesNothingToListOrDownload)
{
    Serve({65536});
    Init();
    DownloadAll("empty-ref");
    const std::vector<std::string> stored = r.Files();
    ASSERT_EQ(kiv_shutdown(), eKS_Ok);
    // VersionInfo: its code, no file, an empty description.
    kivsim::Action empty;
    empty.fault = kivsim::Fault::CustomBody;
    empty.body = {111, 0, 0, 0, 0, 0, 0};
    for (const bool resumed : {false, true}) {
        SCOPED_TRACE(resumed ? "resumed" : "new");
        ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
        if (resumed) {
            ASSERT_EQ(kiv_request_session_resume("empty-ref"), eKS_Ok);
            ASSERT_EQ(WaitEnd(), eKS_Ok);
        }
        empty.times = 1;
        sim->Script(kivsim::Step::VersionReq, empty);
        ASSERT_EQ(Retry([] { return kiv_request_fileset_info("m", "empty-ref"); }), eKS_Ok);
        EXPECT_EQ(WaitEnd(), eKS_Ok);
        unsigned nb = 7, gv = 7, *sizes = &nb, *versions = &nb;
        char *desc = reinterpret_cast<char*>(&nb), **names = &desc;
        EXPECT_EQ(kiv_get_file_list(&nb, &desc, &names, &sizes, &versions, &gv), eKS_Failed);
        EXPECT_EQ(nb, 0u);
        EXPECT_EQ(gv, 0xFFFFFFFFu);
        EXPECT_TRUE(desc == nullptr && names == nullptr && sizes == nullptr && versions == nullptr);
        EXPECT_EQ(Retry([] { return kiv_request_download_start("i", "m", "empty-ref", nullptr); }), eKS_Failed);
        EXPECT_EQ(r.Files(), stored);
        ASSERT_EQ(kiv_shutdown(), eKS_Ok);
    }
}

// Removing a delete's note fails as without the rights; every other removal works.
int RefusingNoteRemove(const char* path)
{
    const std::string p = path;
    if (p.size() > 7 && p.compare(p.size() - 7, 7, ".delete") == 0) {
        errno = EACCES;
        return -1;
    }
    return ::remove(path);
}

// A delete whose note cannot be removed answers why, of the current session as of one only stored;
// the next kiv_init finishes it.
TEST_F(FacadeFixture, ADeleteWhoseNoteStaysAnswersWhy)
{
    Serve({65536});
    Init();
    for (const bool current : {true, false}) {
        SCOPED_TRACE(current ? "current" : "stored");
        DownloadAll("kept-note");
        if (!current) {
            ASSERT_EQ(kiv_shutdown(), eKS_Ok);
            ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
        }
        const FileSystemCalls saved = FileBuffer::SystemCalls();
        FileBuffer::SystemCalls().remove = &RefusingNoteRemove;
        ASSERT_EQ(Retry([] { return kiv_request_session_delete("kept-note"); }), eKS_Ok);
        EXPECT_EQ(WaitEnd(), eKS_DirectoryAuthorizationError);
        FileBuffer::SystemCalls() = saved;
        EXPECT_NE(r.Log().find("Session::Delete: The note '"), std::string::npos);
        ASSERT_EQ(kiv_shutdown(), eKS_Ok);
        ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
        EXPECT_EQ(r.Files(), std::vector<std::string>{});
    }
}

// Removing a session's own files (a name of 40 hex digits and ".bin") fails as a disk's input/output
// error does, while failing_removals is set; the note and every other removal work.
std::atomic<bool> failing_removals{false};
int FailingSessionFileRemove(const char* path)
{
    const std::string p = path;
    if (failing_removals && p.size() > 4 && p.compare(p.size() - 4, 4, ".bin") == 0) {
        errno = EIO;
        return -1;
    }
    return ::remove(path);
}

// Files of a session that cannot be removed are told, never answered 999 as if they were gone: the
// fresh start that cannot give the old session's room back stores nothing, and its next start, once
// the disk removes again, finishes the removal first; a delete answers why, and asked again finishes.
TEST_F(FacadeFixture, SessionFilesThatCannotBeRemovedAreToldAndRemovedLater)
{
    Serve({65536 * 2});
    Init();
    DownloadAll("stuck");
    const std::vector<std::string> stored = r.Files();
    const size_t one_session = 1 + 3 * 2;
    ASSERT_EQ(stored.size(), one_session);
    ASSERT_EQ(kiv_shutdown(), eKS_Ok);
    ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
    ASSERT_EQ(kiv_request_fileset_info("m", "stuck"), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    const FileSystemCalls saved = FileBuffer::SystemCalls();
    FileBuffer::SystemCalls().remove = &FailingSessionFileRemove;
    failing_removals = true;
    EXPECT_EQ(kiv_request_download_start("i", "m", "stuck", nullptr), eKS_HardDiskLowLevelError);
    failing_removals = false;
    // The old session's files, and the note that names them.
    std::vector<std::string> left = r.Files();
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = stored;
    const std::string note = SessionDeleteNote::PathFor("stuck", r.repo);
    expected.push_back(note.substr(note.rfind('/') + 1));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_NE(r.Log().find("cannot be removed before a new one is stored: Harddisk Low Level Error (10007)"),
              std::string::npos);
    EXPECT_EQ(r.Log().find("is deleted to give its room back"), std::string::npos);

    ASSERT_EQ(Retry([] { return kiv_request_download_start("i", "m", "stuck", nullptr); }), eKS_Ok);
    ASSERT_TRUE(WaitUntil([] { return kiv_get_request_completion_status() == 1000; }));
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    // One session's files: the old shares are gone, the description's block has its name again.
    const std::vector<std::string> now = r.Files();
    EXPECT_EQ(now.size(), one_session);
    const std::string block0 = SessionMasterFile::MakeSessionMasterFileName("stuck", r.repo, 0, nullptr);
    for (const std::string& old : stored)
        if (r.repo + "/" + old != block0) {
            EXPECT_EQ(std::count(now.begin(), now.end(), old), 0) << old;
        }

    failing_removals = true;
    ASSERT_EQ(Retry([] { return kiv_request_session_delete("stuck"); }), eKS_Ok);
    EXPECT_EQ(WaitEnd(), eKS_HardDiskLowLevelError);
    failing_removals = false;
    FileBuffer::SystemCalls() = saved;
    EXPECT_EQ(r.Files().size(), one_session + 1);
    // Asked again, the delete finishes what its note names: the session is gone as asked.
    ASSERT_EQ(Retry([] { return kiv_request_session_delete("stuck"); }), eKS_Ok);
    EXPECT_EQ(WaitEnd(), eKS_Ok);
    EXPECT_EQ(r.Files(), std::vector<std::string>{});
}

// A delete note left in place would take, at the next kiv_init, the blocks of the description stored
// next under its reference: the fresh start whose delete cannot remove its note answers why and stores
// nothing; the next start finishes the note first, and what it stores outlives the next kiv_init.
TEST_F(FacadeFixture, AFreshStartStoresNothingWhileTheOldSessionsNoteStays)
{
    Serve({65536 * 2});
    Init();
    DownloadAll("noted");
    const size_t one_session = 1 + 3 * 2;
    ASSERT_EQ(r.Files().size(), one_session);
    ASSERT_EQ(kiv_shutdown(), eKS_Ok);
    ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
    ASSERT_EQ(kiv_request_fileset_info("m", "noted"), eKS_Ok);
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    const FileSystemCalls saved = FileBuffer::SystemCalls();
    FileBuffer::SystemCalls().remove = &RefusingNoteRemove;
    EXPECT_EQ(kiv_request_download_start("i", "m", "noted", nullptr), eKS_DirectoryAuthorizationError);
    FileBuffer::SystemCalls() = saved;
    const std::string note = SessionDeleteNote::PathFor("noted", r.repo);
    EXPECT_EQ(r.Files(), std::vector<std::string>{note.substr(note.rfind('/') + 1)});
    EXPECT_NE(r.Log().find("cannot be removed before a new one is stored: Directory Authorization Error (10001)"),
              std::string::npos);

    ASSERT_EQ(Retry([] { return kiv_request_download_start("i", "m", "noted", nullptr); }), eKS_Ok);
    ASSERT_TRUE(WaitUntil([] { return kiv_get_request_completion_status() == 1000; }));
    ASSERT_EQ(WaitEnd(), eKS_Ok);
    EXPECT_EQ(r.Files().size(), one_session);
    ASSERT_EQ(kiv_shutdown(), eKS_Ok);
    ASSERT_EQ(kiv_init(1, 0), eKS_Ok);
    EXPECT_EQ(r.Files().size(), one_session);
    ASSERT_EQ(kiv_request_session_resume("noted"), eKS_Ok);
    EXPECT_EQ(WaitEnd(), eKS_Ok);
    // Complete as stored: the start finishes at once.
    ASSERT_EQ(Retry([] { return kiv_request_download_start("i", "m", "noted", nullptr); }), eKS_Ok);
    ASSERT_TRUE(WaitUntil([] { return kiv_get_request_completion_status() == 1000; }));
    EXPECT_EQ(WaitEnd(), eKS_Ok);
    EXPECT_EQ(kivsim::Sha1Hex(ReadBack(0)), kivsim::Sha1Hex(sim->Files()[0].data));
}

} // namespace
