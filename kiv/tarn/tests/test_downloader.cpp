// The downloader: host choice, pool, pauses and completion, against the simulated servers.
#include <openssl/sha.h>

#include "mythread/Scheduler.h"
#include "priv/AMConnection.h"
#include "priv/ChunkSaver.h"
#include "priv/MultiDownloader.h"
#include "priv/Session.h"
#include "priv/TimerHandle.h"
#include "sim_fixture.h"

namespace {

using kivsim::Action;
using kivsim::Fault;
using kivsim::Step;

TEST(HostChoiceTest, FirstJobsSpreadOverTheHostsThenFollowUseAndErrors)
{
    // The downloader is never started here: the choice and statistics methods run on the test's
    // own thread, so null notes, connection and log are enough.
    MultiDownloader md(1, 20, 2, nullptr, nullptr, nullptr);
    md.SetSUDHListForTest({"h0", "h1", "h2"});
    std::vector<tUInt32> first;
    // Passing kNoSUDH as the host just used marks a first job. With no statistics yet, six such
    // jobs over three hosts go round twice: 0, 1, 2, 0, 1, 2.
    for (int i = 0; i < 6; ++i)
        first.push_back(md.SelectSUDHServer(MultiDownloader::kNoSUDH, 1, 0));
    EXPECT_EQ(first, (std::vector<tUInt32>{0, 1, 2, 0, 1, 2}));

    // Host 2 fails chunk (1,5) twice and is declared bad for it.
    md.UpdateSUDHStatistics(2, false, 0, true);
    md.UpdateSUDHStatistics(2, false, 0, true);
    // The bad mark belongs to one host and one chunk together, so chunk (1,6) on host 2 and chunk
    // (1,5) on host 1 must stay usable.
    md.DeclareBadSUDHForChunk(2, 1, 5);
    EXPECT_TRUE(md.IsSUDHBadForChunk(2, 1, 5));
    EXPECT_FALSE(md.IsSUDHBadForChunk(2, 1, 6));
    EXPECT_FALSE(md.IsSUDHBadForChunk(1, 1, 5));
    // Hosts 0 and 1 have delivered quickly.
    md.UpdateSUDHStatistics(0, false, 1e6, false);
    md.UpdateSUDHStatistics(1, false, 1e6, false);
    EXPECT_GT(md.Performance(0), 3000u);
    // The first argument is the host that has just failed. With fast results now recorded for
    // hosts 0 and 1, either is a right answer, so the test rules out only host 2 and "no host".
    const tUInt32 next = md.SelectSUDHServer(2, 1, 5);
    EXPECT_NE(next, 2u);
    EXPECT_NE(next, MultiDownloader::kNoSUDH);
    // A very first job may still get the bad host.
    MultiDownloader fresh(1, 20, 2, nullptr, nullptr, nullptr);
    fresh.SetSUDHListForTest({"h0"});
    fresh.DeclareBadSUDHForChunk(0, 1, 5);
    EXPECT_EQ(fresh.SelectSUDHServer(MultiDownloader::kNoSUDH, 1, 5), 0u);
    // Used and bad for the chunk: no host qualifies.
    EXPECT_EQ(fresh.SelectSUDHServer(0, 1, 5), MultiDownloader::kNoSUDH);
}

TEST(HostChoiceTest, PerformanceStaysRightPastThirtyTwoBits)
{
    struct Case {
        unsigned successes;
        double speed;
    };
    // Both totals pass 4294967296, the range of 32 bits: 10000 x 10e6 is 1e11, and 450 x 9.6e6 is
    // 4320000000, which crosses the limit only at the 448th result. A total cut to 32 bits would
    // leave 25032704 in the second case, an average near 55628 instead of 9600000.
    for (const Case c : {Case{10000, 10e6}, Case{450, 9.6e6}}) {
        MultiDownloader md(1, 20, 2, nullptr, nullptr, nullptr);
        md.SetSUDHListForTest({"h0"});
        for (unsigned i = 0; i < c.successes; ++i) {
            // Host 0 is passed as the host just used from the second round on. It is the only host
            // and not bad for the chunk, so it must be chosen again. One choice and one result per
            // round make Usage equal the number of rounds.
            ASSERT_EQ(md.SelectSUDHServer(i == 0 ? MultiDownloader::kNoSUDH : 0, 1, 0), 0u);
            md.UpdateSUDHStatistics(0, false, c.speed, false);
        }
        // Each result has the same speed, so the average must be that speed however many results
        // went in.
        EXPECT_EQ(md.Performance(0), static_cast<tUInt32>(c.speed)) << c.successes;
        EXPECT_EQ(md.Usage(0), c.successes);
    }
}

TEST(TimerHandleTest, CancellingAFiredHandleLeavesTheTimerThatReusedItsId)
{
    TimerHandle first, second;
    first.Start(1);
    // Both waits share this one deadline, so the second loop gets only what the first has left of
    // the five seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!first.Fired() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    second.Start(30);
    // The fired handle has forgotten its id, whichever id the new timer got.
    EXPECT_FALSE(first.Running());
    // Cancelled only once the second timer is running: if the first handle still held an id that
    // the second had taken over, this call would stop the second timer and the wait below would
    // run out with Fired() false.
    first.Cancel();
    while (!second.Fired() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(second.Fired());
}

// Runs a real downloader against the simulated servers. Start() serves the files, fetches their
// list through the update-master connection into the shared session, then starts the downloader on
// that session; tests script server faults and call DownloadStart themselves.
struct DownloadFixture : SimFixture {
    std::shared_ptr<Session> session{new Session()};
    std::unique_ptr<AMConnection> am;
    std::unique_ptr<MultiDownloader> md;

    DownloadFixture()
    {
        r.log.SetDebugMode(true);
        ShortTimings(200);
        // The timing settings are shared by the whole process: what is shortened here, or changed
        // by a test, is put back in the destructor.
        KivCoreTimingSettings().temporary_pause_ms = 200;
        KivCoreTimingSettings().auth_retry_ms = 50;
    }
    ~DownloadFixture() override
    {
        // The downloader goes first because it holds a plain pointer to the connection. Both are
        // joined before the members they use are destroyed; either may be null already, as after
        // PoolSizeFollowsTheHosts.
        if (md) {
            md->Shutdown();
            md->Join();
        }
        if (am) {
            am->Shutdown(eNormalTermination);
            am->Join();
        }
        // A refusal armed but not used up by a test would otherwise hit the first authorisation of
        // the next one.
        MultiDownloader::RefuseAuthorizationRequests(0);
        KivCoreTimings& t = KivCoreTimingSettings();
        t.temporary_pause_ms = 30000;
        t.auth_retry_ms = 10000;
        t.auth_lifetime_us = 1105032704ull;
    }
    // Returns void because the ASSERT macros leave the enclosing function with a plain return.
    void Start(const std::vector<size_t>& sizes, unsigned hosts = 3, unsigned maxthreads = 20)
    {
        Serve(sizes, hosts);
        session->SetRepository(r.repo);
        session->SetFileLog(&r.log);
        am.reset(new AMConnection("127.0.0.1", sim->MasterPort(), &notes, &r.log));
        am->SetSession(session);
        am->Start(nullptr);
        ASSERT_EQ(am->SWVersionRequest("model", "ref"), eKS_Ok);
        // The connection's thread fills the session, so the file list may be used only after this
        // request has ended.
        ASSERT_TRUE(notes.WaitTerminations(1));
        ASSERT_EQ(notes.Last(), eKS_Ok);
        session->ApplyFileMask(nullptr);
        StartDownloader(maxthreads);
    }
    // Kept apart from Start() so that a test can put a second downloader on a restored session
    // while the servers and the connection stay up.
    void StartDownloader(unsigned maxthreads = 20)
    {
        md.reset(new MultiDownloader(static_cast<unsigned short>(sim->HostPort()), maxthreads, 2, &notes, am.get(),
                                     &r.log));
        md->SetSession(session);
        md->Start(nullptr);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // DownloadStart is refused until the downloader's thread has reached a state that takes
        // requests, so that state is awaited here.
        while (md->GetState() != eMDIS_NotAuthorized && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Drops the end of the file-list request; otherwise WaitTerminations(1) in a test would
        // return at once on that earlier success.
        notes.Clear();
    }
    bool FilesMatch()
    {
        for (tUInt32 i = 0; i < session->GetFileNb(); ++i) {
            std::string back;
            // The end mark 0xFFFFFFFF lies outside the byte range, so a data byte 0xFF (255) does
            // not end the loop. An empty file gives the mark at the first call and compares as an
            // empty string; a read that breaks off gives a shorter string and so another digest.
            for (tUInt32 b = session->GetFirstSWByte(i); b != 0xFFFFFFFFu; b = session->GetNextSWByte())
                back.push_back(static_cast<char>(b));
            if (kivsim::Sha1Hex(back) != kivsim::Sha1Hex(sim->Files()[i].data))
                return false;
        }
        return true;
    }
};

TEST_F(DownloadFixture, CompletesThenRefusesANewStart)
{
    // The sizes sit on the edges of the 65536-byte chunk: no chunk, a chunk of one byte, exactly
    // one full chunk, and 196609 bytes, which make three full chunks and a fourth of one byte.
    Start({0, 1, 65536, 65536 * 3 + 1});
    ASSERT_EQ(md->DownloadStart("imei", "model", "ref"), eKS_Ok);
    ASSERT_TRUE(notes.WaitTerminations(1, 30));
    EXPECT_EQ(notes.Last(), eKS_Ok);
    EXPECT_EQ(md->GetState(), eMDIS_Completed);
    EXPECT_TRUE(md->IsAtRest());
    EXPECT_EQ(session->DownloadStatus(), 1000);
    EXPECT_TRUE(FilesMatch());
    EXPECT_EQ(md->DownloadStart("imei", "model", "ref"), eKS_ThreadNotReadyError);
    EXPECT_EQ(md->PoolSize(), 0u);
}

TEST_F(DownloadFixture, ASaveFailureEndsTheRequestWithItsCode)
{
    // The saver writes the chunks off the connections; the downloader still ends the request with the
    // failed save's status.
    Start({65536 * 8}, 2);
    // Removed only after Start(), so the file list is already in and the first thing to fail is
    // the saving of a chunk.
    ASSERT_EQ(std::system(("rm -rf '" + r.repo + "'").c_str()), 0);
    ASSERT_EQ(md->DownloadStart("imei", "model", "ref"), eKS_Ok);
    ASSERT_TRUE(notes.WaitTerminations(1, 30));
    EXPECT_EQ(notes.Last(), eKS_DirectoryNotFoundError);
    EXPECT_EQ(session->DownloadStatus(), 0);
    EXPECT_FALSE(session->IsDownloadCompleted());
    EXPECT_NE(r.Log().find("on disk with reason code 10009"), std::string::npos);
    // The termination can be told before the downloader has come to rest, so rest is polled for
    // rather than expected at once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!md->IsAtRest() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(md->IsAtRest());
}

TEST_F(DownloadFixture, AKillWhileSavesAreQueuedResumesFromWhatIsOnDisk)
{
    session->SetName("killed");
    Start({65536 * 40 + 7}, 2, 4);
    // Stores the description under the name set above; Restore() below finds the session by that
    // name.
    ASSERT_TRUE(session->SaveToDisk());
    ASSERT_EQ(md->DownloadStart("imei", "model", "ref"), eKS_Ok);
    const auto until = [](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Asked once more after the loop, so a condition that comes true just at the deadline
        // still counts.
        return done();
    };
    // At least one chunk must be on disk before the saver is held, or the restored session would
    // have nothing to resume from.
    ASSERT_TRUE(until([&] { return session->DownloadStatus() > 0; }));
    md->Saver().Hold(true);
    ASSERT_TRUE(until([&] { return md->Saver().Queued() >= 2; }));
    // A kill now leaves the repository as it is: copied aside before the downloader stops (a stop
    // writes the queue first).
    tUInt32 pending = 0, downloading = 0, on_disk = 0;
    // Counted while the saver is held, so that the figure and the copy made next describe the same
    // state of the disk.
    session->Counts(&pending, &downloading, &on_disk);
    const std::string aside = r.dir.path + "/aside";
    ASSERT_EQ(std::system(("cp -a '" + r.repo + "' '" + aside + "'").c_str()), 0);
    // The stop writes the queue first, so the hold has to end before Shutdown() for the queue to
    // drain.
    md->Saver().Hold(false);
    md->Shutdown();
    md->Join();
    md.reset();
    ASSERT_EQ(std::system(("rm -rf '" + r.repo + "' && mv '" + aside + "' '" + r.repo + "'").c_str()), 0);

    Session* restored = nullptr;
    ASSERT_EQ(Session::Restore(&restored, "killed", r.repo, &r.log), eKS_Ok);
    session.reset(restored);
    session->ApplyFileMask(nullptr);
    tUInt32 pending2 = 0, downloading2 = 0, on_disk2 = 0;
    session->Counts(&pending2, &downloading2, &on_disk2);
    // The queued chunks were never written: they count as not downloaded, and nothing else does.
    EXPECT_EQ(on_disk2, on_disk);
    // 65536 * 40 + 7 bytes make 41 chunks. Fewer on disk means that the second download really has
    // something to fetch.
    EXPECT_LT(on_disk2, 41u);
    StartDownloader(4);
    ASSERT_EQ(md->DownloadStart("imei", "model", "ref"), eKS_Ok);
    ASSERT_TRUE(notes.WaitTerminations(1, 30));
    EXPECT_EQ(notes.Last(), eKS_Ok);
    EXPECT_EQ(session->DownloadStatus(), 1000);
    EXPECT_TRUE(FilesMatch());
}

TEST_F(DownloadFixture, AChunkQuickerThanTheClockTickDoesNotScoreItsHostOut)
{
    // The library's clock moves in steps of a millisecond or more (longer when the machine is busy);
    // a chunk from a near host may come whole within one step. Held still, the clock cannot time
    // any chunk: the only host must still count as fast, not as one delivering nothing.
    struct Release {
        // A destructor lets the clock go on however the test is left, also by a failed ASSERT, and
        // before the fixture stops the downloader.
        ~Release() { Timer::HoldClock(false); }
    } release;
    Start({65536 * 6}, 1, 2);
    Timer::HoldClock(true);
    ASSERT_EQ(md->DownloadStart("imei", "model", "ref"), eKS_Ok);
    // A temporary pause ends the wait too, so a host wrongly ruled out shows up at once and not
    // after a series of pauses.
    ASSERT_TRUE(notes.WaitFor([&] {
        return notes.terminations >= 1 ||
               std::find(notes.statuses.begin(), notes.statuses.end(), eKS_TemporaryPaused) != notes.statuses.end();
    }, 30));
    const auto st = notes.Statuses();
    EXPECT_EQ(r.Log().find("due to lack of available SUDH servers"), std::string::npos);
    ASSERT_EQ(std::find(st.begin(), st.end(), eKS_TemporaryPaused), st.end());
    ASSERT_EQ(notes.Last(), eKS_Ok);
    EXPECT_GT(md->Performance(0), 3000u);
    EXPECT_TRUE(FilesMatch());
}

TEST_F(DownloadFixture, PoolSizeFollowsTheHosts)
{
    struct Case {
        unsigned hosts;
        unsigned pool;
    };
    // The pool is two threads per host, capped at the 20 given to Start(): 3 hosts make 6, while
    // 15 hosts would make 30 and are held to 20.
    for (const Case c : {Case{3, 6}, Case{15, 20}}) {
        Start({65536 * 40}, c.hosts);
        for (unsigned h = 0; h < c.hosts; ++h) {
            Action slow;
            // Unanswered chunk requests keep the threads busy, so the pool stays at its full size
            // while it is polled.
            slow.fault = Fault::Silence;
            sim->Script(Step::ChunkReq, slow, static_cast<int>(h));
        }
        ASSERT_EQ(md->DownloadStart("imei", "model", "ref"), eKS_Ok);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (md->PoolSize() < c.pool && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(md->PoolSize(), c.pool) << c.hosts;
        // Each case needs fresh servers, so everything is taken down in the fixture destructor's
        // order, and the served folder is emptied before the next Start() fills it.
        md->Shutdown();
        md->Join();
        md.reset();
        am->Shutdown(eNormalTermination);
        am->Join();
        am.reset();
        sim->Stop();
        sim.reset();
        std::string cmd = "rm -rf '" + served + "'/*";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
}

TEST_F(DownloadFixture, AGrantOfOneHundredFiftyHostsKeepsOneHundred)
{
    Start({1});
    Action grant;
    grant.fault = Fault::CustomBody;
    grant.body = {114, 0, 'i', 'd', 0, 150, 0};
    // Appends as many addresses as the grant announces, each ended by a zero byte: 9 bytes apiece,
    // 1350 in all. Count and content agree, so only the limit can drop hosts.
    for (int i = 0; i < 150; ++i)
        for (char ch : std::string("10.0.0.1") + '\0')
            grant.body.push_back(static_cast<uint8_t>(ch));
    grant.times = 1;
    sim->Script(Step::AuthReq, grant);
    ASSERT_EQ(md->DownloadStart("imei", "model", "ref"), eKS_Ok);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // A pool of 20 shows that the grant has been handled, so the host registrations are in the log
    // before it is read.
    while (md->PoolSize() < 20 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::string log = r.Log();
    EXPECT_NE(log.find("Number of SUDH servers (150) is more than the allowed limit (100)"), std::string::npos);
    // Indexes start at 0, so 99 is the hundredth and last host kept.
    EXPECT_NE(log.find("registered with index 99."), std::string::npos);
    EXPECT_EQ(log.find("registered with index 100."), std::string::npos);
    md->RequestDownloadPause(eKS_Paused);
    EXPECT_TRUE(notes.WaitTerminations(1));
}

TEST_F(DownloadFixture, RepeatedFailuresPauseThenResume)
{
    Start({65536}, 1);
    // Two failures on the only host leave no host for the only chunk, which forces the pause. The
    // script is then used up, and the request made after the pause is served.
    sim->Script(Step::ChunkReq, [] {
        Action a;
        a.fault = Fault::EndCom;
        a.reason = 1008;
        a.times = 2;
        return a;
    }(), 0);
    ASSERT_EQ(md->DownloadStart("imei", "model", "ref"), eKS_Ok);
    ASSERT_TRUE(notes.WaitTerminations(1, 30));
    const auto st = notes.Statuses();
    // The pause is told as a status but does not end the request: the single termination awaited
    // above is the final success.
    EXPECT_NE(std::find(st.begin(), st.end(), eKS_TemporaryPaused), st.end());
    EXPECT_EQ(notes.Last(), eKS_Ok);
    EXPECT_TRUE(FilesMatch());
    EXPECT_NE(r.Log().find("Temporary pause finish! Resuming download ..."), std::string::npos);
}

TEST_F(DownloadFixture, StopDuringATemporaryPause)
{
    // Longer than the waits in this test, so the pause cannot run out by itself and only the
    // user's stop can end it.
    KivCoreTimingSettings().temporary_pause_ms = 60000;
    Start({65536}, 1);
    Action endcom;
    endcom.fault = Fault::EndCom;
    endcom.reason = 1008;
    sim->Script(Step::ChunkReq, endcom, 0);
    ASSERT_EQ(md->DownloadStart("imei", "model", "ref"), eKS_Ok);
    ASSERT_TRUE(notes.WaitStatus(eKS_TemporaryPaused));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The status can be told before the state changes, so the state is awaited separately.
    while (md->GetState() != eMDIS_TemporaryPaused && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(md->IsAtRest());
    md->RequestDownloadPause(eKS_Paused);
    ASSERT_TRUE(notes.WaitTerminations(1));
    EXPECT_EQ(notes.Last(), eKS_Paused);
    EXPECT_NE(r.Log().find("End user pause while the application was internally paused!"), std::string::npos);
    // Leaves time for anything left over from the cancelled pause to act; the state must still be
    // idle afterwards.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(md->GetState(), eMDIS_Idle);
    EXPECT_TRUE(md->IsAtRest());
}

TEST_F(DownloadFixture, RefusedReRequestAndRefusedRenewalAreRetried)
{
    Start({65536 * 2}, 1);
    // The first grant is refused by the master, the re-request by the client.
    Action endcom;
    endcom.fault = Fault::EndCom;
    endcom.reason = 1005;
    endcom.times = 1;
    sim->Script(Step::AuthReq, endcom);
    MultiDownloader::RefuseAuthorizationRequests(0);
    ASSERT_EQ(md->DownloadStart("imei", "model", "ref"), eKS_Ok);
    ASSERT_TRUE(notes.WaitStatus(eKS_RemotePeerDisconnectedError));
    // Armed only once the master's refusal has been seen, so that it meets the retry, due 50 ms
    // later, and not the first request.
    MultiDownloader::RefuseAuthorizationRequests(1);
    ASSERT_TRUE(notes.WaitStatus(eKS_Ok, 30));
    EXPECT_NE(r.Log().find("Failed to request download authorization with return code 1012"), std::string::npos);
    EXPECT_TRUE(FilesMatch());
}

TEST_F(DownloadFixture, RefusedRenewalAfterATemporaryPause)
{
    // Every authorisation is due for renewal at once; the first renewal is refused.
    KivCoreTimingSettings().auth_lifetime_us = 1;
    Start({65536}, 1);
    Action endcom;
    endcom.fault = Fault::EndCom;
    endcom.reason = 1008;
    endcom.times = 2;
    sim->Script(Step::ChunkReq, endcom, 0);
    ASSERT_EQ(md->DownloadStart("imei", "model", "ref"), eKS_Ok);
    ASSERT_TRUE(notes.WaitStatus(eKS_TemporaryPaused));
    // Armed during the pause: the resume finds the authorisation expired and asks for a new one,
    // which is refused with 1012, and the retry after that lets the download finish.
    MultiDownloader::RefuseAuthorizationRequests(1);
    ASSERT_TRUE(notes.WaitTerminations(1, 30));
    EXPECT_EQ(notes.Last(), eKS_Ok);
    EXPECT_NE(r.Log().find("Failed to renew download authorization with return code 1012"), std::string::npos);
    EXPECT_TRUE(FilesMatch());
}

} // namespace
