// The simulated servers over a small served folder, the client keys, and a recording status sink.
#ifndef KIV_TARN_TESTS_SIM_FIXTURE_H
#define KIV_TARN_TESTS_SIM_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "../../tests/test_keys.h"
#include "kiv.h"
#include "kivsim.h"
#include "mykeys/mykeys.h"
#include "myrandom/myrandom.h"
#include "priv/CoreTimings.h"
#include "priv/Notifiable.h"
#include "tarn_test_util.h"

struct RecordingNotifiable : Notifiable {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> statuses;
    int terminations = 0;

    void AtomicSetKIVStatus(tKIVStatus status) override
    {
        std::lock_guard<std::mutex> g(m);
        statuses.push_back(status);
        cv.notify_all();
    }
    void AtomicNotifyRequestTermination() override
    {
        std::lock_guard<std::mutex> g(m);
        ++terminations;
        cv.notify_all();
    }
    // Waits until pred holds (under the lock), at most `seconds`.
    bool WaitFor(const std::function<bool()>& pred, int seconds = 10)
    {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(seconds), pred);
    }
    bool WaitTerminations(int n, int seconds = 10)
    {
        return WaitFor([&] { return terminations >= n; }, seconds);
    }
    bool WaitStatus(int status, int seconds = 10)
    {
        return WaitFor([&] {
            for (int s : statuses)
                if (s == status)
                    return true;
            return false;
        }, seconds);
    }
    std::vector<int> Statuses()
    {
        std::lock_guard<std::mutex> g(m);
        return statuses;
    }
    int Last()
    {
        std::lock_guard<std::mutex> g(m);
        return statuses.empty() ? -1 : statuses.back();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> g(m);
        statuses.clear();
        terminations = 0;
    }
};

// Polls the library's status until its request ends (completed, stopped or failed), for at most
// the given seconds; the status last read.
inline tKIVStatus WaitEnd(int seconds = 20)
{
    for (int i = 0; i < seconds * 500; ++i) {
        const tKIVStatus s = kiv_get_request_status();
        if (s == eKS_Ok || s == eKS_Paused || s >= eKS_No)
            return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return kiv_get_request_status();
}

// Served files "a" .. of the given sizes, bytes from a fixed rule.
inline std::string servedBytes(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 2654435761u + seed * 40503u) >> 11);
    return s;
}

// One connection's messages as "code/size" words; a message that repeats the bytes of the last one
// with its code (a resend) is marked "=".
inline std::string sequence(const std::vector<kivsim::Received>& messages)
{
    std::string out;
    std::map<uint16_t, uint32_t> last;
    for (const auto& m : messages) {
        out += (out.empty() ? "" : " ") + std::to_string(m.code) + "/" + std::to_string(m.size);
        auto it = last.find(m.code);
        if (it != last.end() && it->second == m.hash)
            out += "=";
        last[m.code] = m.hash;
    }
    return out;
}

struct SimFixture : ::testing::Test {
    Repo r;
    std::string served;
    std::unique_ptr<kivsim::Server> sim;
    RecordingNotifiable notes;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(InitKeysFrom(testKeys().client(), eClientKeyFile)) << KeysLoadError();
    }

    SimFixture() : served(r.dir.path + "/served") { mkdir(served.c_str(), 0700); }

    ~SimFixture() override
    {
        if (sim)
            sim->Stop();
        // A test that fixed the seed for its message sizes would otherwise replay, for the tests after
        // it, the chunk keys it drew, and every draw would meet a key already taken.
        myrandom_reseed(std::random_device{}());
    }

    void Serve(const std::vector<size_t>& sizes, unsigned hosts = 3, uint32_t rtt_timeout_ms = 2000)
    {
        for (size_t i = 0; i < sizes.size(); ++i)
            writeFile(served + "/" + std::string(1, static_cast<char>('a' + i)), servedBytes(sizes[i], i + 1));
        kivsim::Options o;
        o.key_file = testKeys().server();
        o.folder = served;
        o.hosts = hosts;
        o.rtt_timeout_ms = rtt_timeout_ms;
        o.global_version = 7;
        sim.reset(new kivsim::Server(o));
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
    }

    // The trace of the master (host -1) or a host once the server has closed every connection of it.
    std::vector<std::vector<kivsim::Received>> ClosedTrace(int host = -1)
    {
        kivsim::HostCounters& c = host < 0 ? sim->Master() : sim->Host(static_cast<unsigned>(host));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (c.open != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(c.open, 0u);
        return sim->Trace(host);
    }

    // Short delays for in-process runs.
    static void ShortTimings(unsigned resend_ms = 100)
    {
        KivCoreTimings& t = KivCoreTimingSettings();
        t.resend_ms = resend_ms;
        t.auth_resend_ms = resend_ms;
        t.ack_resend_ms = 50;
        t.connection_timeout_ms = 2000;
        t.backoff_base_ms = 10;
        t.backoff_random_ms = 10;
    }
};

#endif
