// The download-host client against the simulated hosts.
#include <cstring>
#include <openssl/sha.h>

#include "mymem/ChunkBuffer.h"
#include "myrandom/myrandom.h"
#include "priv/ADConnection.h"
#include "priv/AMConnection.h"
#include "priv/TestHooks.h"
#include "sim_fixture.h"

namespace {

using kivsim::Action;
using kivsim::Fault;
using kivsim::Step;

// The one number is stored as both reason and code, so the same helper serves the EndCom rows and
// the WrongCode rows. Tests that leave times at -1 take the fault back themselves by scripting an
// empty Action.
Action fault(Fault f, uint16_t reason = 0, int times = -1)
{
    Action a;
    a.fault = f;
    a.reason = reason;
    a.code = reason;
    a.times = times;
    return a;
}

// Runs one ADConnection against the simulated hosts for the length of a test. Start obtains an
// authorisation from the master and launches the client thread; Begin and Job then hand it single
// chunks, and waitIdle tells when the thread is done with one. The client is polled, since it gets
// no status sink here.
struct ADFixture : SimFixture {
    std::string auth;
    std::unique_ptr<ADConnection> ad;

    ADFixture() { ShortTimings(200); }
    // This body runs before the base destructor stops the server and before the log is destroyed,
    // so the client thread is joined while what it uses still exists.
    ~ADFixture() override
    {
        if (ad) {
            ad->Shutdown(eNormalTermination);
            ad->Join();
        }
    }
    void Start(const std::vector<size_t>& sizes)
    {
        Serve(sizes);
        // This client lives only long enough to get the authorisation id, which is kept in auth
        // for the later jobs. It gets no log, so what r.log holds comes from the download client.
        AMConnection am("127.0.0.1", sim->MasterPort(), &notes, nullptr);
        am.Start(nullptr);
        ASSERT_EQ(am.DownloadAuthorizationRequest("imei", "m", "r"), eKS_Ok);
        ASSERT_TRUE(notes.WaitStatus(eKS_Authorized));
        auth = am.GetAuthorizationId();
        am.Shutdown(eNormalTermination);
        am.Join();
        ad.reset(new ADConnection(&r.log));
        ad->Start(nullptr);
    }
    // Hands the client one job once it is done with the previous one.
    void Begin(unsigned host, tUInt32 fileid, tUInt16 chunkid, int seconds = 10)
    {
        // A completed job keeps its chunk until it is released, so that a test can inspect it.
        // Only that state is released here; after a failed job the next StartDownload follows
        // directly.
        if (ad->Status() == eADS_SuccessfullyCompleted)
            ad->ReleaseChunk();
        waitIdle(seconds);
        EXPECT_EQ(ad->StartDownload(host, sim->HostAddress(host), sim->HostPort(), auth, fileid, chunkid), eKS_Ok);
    }
    // Runs one job and waits until the client is done with it.
    tADStatus Job(unsigned host, tUInt32 fileid, tUInt16 chunkid, int seconds = 10)
    {
        Begin(host, fileid, chunkid, seconds);
        return waitIdle(seconds);
    }
    // Returns the state in which the job ended, or eADS_Unknown when the time runs out, which then
    // fails the caller's comparison.
    tADStatus waitIdle(int seconds = 10)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            // The state is read after the busy flag, so that it belongs to a finished request.
            if (!ad->IsBusy()) {
                const tADStatus s = ad->Status();
                // Relies on the order of the enum: whatever lies from eADS_Starting to eADS_Paused
                // counts as unfinished, even when the busy flag is already down.
                if (!(s >= eADS_Starting && s <= eADS_Paused))
                    return s;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return eADS_Unknown;
    }
    // Unlike waitIdle this ignores the busy flag, so it can catch a state in the middle of a job.
    // It polls every 2 ms, so the wanted state must last longer than that to be seen reliably.
    bool waitState(tADStatus wanted, int seconds = 10)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (ad->Status() != wanted) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // The digest of the chunk as served.
    std::string served(tUInt32 fileid, tUInt16 chunkid)
    {
        // File ids start at 1 and chunk ids at 0. For a file of 65536 * 3 + 1 bytes, chunk 3
        // starts at 196608 and substr yields one byte; the resize then pads it with zeros to the
        // full 65536. A chunk id that starts beyond the end of the file makes substr throw.
        std::string chunk = sim->Files()[fileid - 1].data.substr(static_cast<size_t>(chunkid) * 65536, 65536);
        chunk.resize(65536, '\0');
        return chunk;
    }
    bool chunkMatches(tUInt32 fileid, tUInt16 chunkid)
    {
        const std::string expected = served(fileid, chunkid);
        ChunkBuffer copy(ad->ChunkData());
        // Compares 66 sampled bytes, at offsets 0, 997 and so on up to 64805. The SHA-1 below is
        // taken over the whole expected chunk, padding included, and compared with the checksum
        // the client reports.
        for (unsigned i = 0; i < 65536; i += 997)
            if (copy.GetValue(i) != static_cast<tByte>(expected[i]))
                return false;
        tByte d[20];
        SHA1(reinterpret_cast<const tByte*>(expected.data()), 65536, d);
        return std::memcmp(d, ad->CheckSum(), 20) == 0;
    }
};

TEST_F(ADFixture, ConnectionIsKeptForTheNextChunkAndAfterADigestMismatch)
{
    Start({65536 * 3 + 1});
    // Chunk 3 holds a single byte of the file, so the first job already covers a padded chunk.
    ASSERT_EQ(Job(0, 1, 3), eADS_SuccessfullyCompleted);
    EXPECT_TRUE(chunkMatches(1, 3));
    EXPECT_EQ(ad->FileId(), 1u);
    EXPECT_EQ(ad->ChunkId(), 3);
    EXPECT_GT(ad->DownloadSpeed(), 0.0);
    EXPECT_GE(ad->NbOfAccumulatedPacket(), 8u);
    ASSERT_EQ(Job(0, 1, 0), eADS_SuccessfullyCompleted);
    EXPECT_TRUE(chunkMatches(1, 0));

    // The fault fires once, so the same chunk fails on the first job and succeeds on the second
    // without a new script.
    sim->Script(Step::ChunkAck, fault(Fault::WrongDigest, 0, 1), 0);
    EXPECT_EQ(Job(0, 1, 1), eADS_ChecksumError);
    EXPECT_NE(r.Log().find("Checksum problem: Effective="), std::string::npos);
    ASSERT_EQ(Job(0, 1, 1), eADS_SuccessfullyCompleted);
    EXPECT_TRUE(chunkMatches(1, 1));
    // Four jobs ran on host 0, for chunks 3, 0, 1 and 1 again. The host counts four chunks but one
    // connection and one StartCom, so the digest mismatch did not cost the connection.
    EXPECT_EQ(sim->Host(0).connections, 1u);
    EXPECT_EQ(sim->Host(0).startcoms, 1u);
    EXPECT_EQ(sim->Host(0).chunks, 4u);

    // Another host: the connection is made anew.
    ASSERT_EQ(Job(1, 1, 2), eADS_SuccessfullyCompleted);
    EXPECT_TRUE(chunkMatches(1, 2));
    EXPECT_EQ(sim->Host(1).startcoms, 1u);
    // Releasing the chunk takes the client back to idle and clears its file id; until then both
    // still describe the last job.
    ad->ReleaseChunk();
    waitIdle();
    EXPECT_EQ(ad->Status(), eADS_Idle);
    EXPECT_EQ(ad->FileId(), kNoFileId);
}

TEST_F(ADFixture, ToleratedDuplicates)
{
    Start({65536 * 4});
    // These two faults both hit the first job, one in the handshake and one in the chunk transfer.
    sim->Script(Step::ShowAuth, fault(Fault::Duplicate, 0, 1), 0);
    sim->Script(Step::ChunkReq, fault(Fault::Duplicate, 0, 1), 0);
    ASSERT_EQ(Job(0, 1, 0), eADS_SuccessfullyCompleted);
    EXPECT_TRUE(chunkMatches(1, 0));
    sim->Script(Step::ChunkAck, fault(Fault::Duplicate, 0, 1), 0);
    ASSERT_EQ(Job(0, 1, 1), eADS_SuccessfullyCompleted);
    sim->Script(Step::ChunkReq, fault(Fault::PreviousChecksum, 0, 1), 0);
    ASSERT_EQ(Job(0, 1, 2), eADS_SuccessfullyCompleted);
    EXPECT_TRUE(chunkMatches(1, 2));
    // Two faults in the first job and one in each of the next two make four, which proves that the
    // scripts were really played. The single StartCom shows that none of them forced a new
    // connection.
    EXPECT_EQ(sim->Host(0).faults, 4u);
    EXPECT_EQ(sim->Host(0).startcoms, 1u);
}

TEST_F(ADFixture, MissingPacketIsAskedForWithAPartialAcknowledgement)
{
    Start({65536});
    // The packet is left out once, so a single partial acknowledgement must be enough to complete
    // the chunk.
    sim->Script(Step::ChunkReq, fault(Fault::SkipPacket7, 0, 1), 0);
    ASSERT_EQ(Job(0, 1, 0), eADS_SuccessfullyCompleted);
    EXPECT_TRUE(chunkMatches(1, 0));
    EXPECT_EQ(sim->Host(0).partial_acks, 1u);
}

TEST_F(ADFixture, MessageSequenceWithResendsAndAPartialAcknowledgement)
{
    // Message sizes depend on random draws, and the trace below compares exact sizes. The seed
    // must be fixed before Start, because the clients begin drawing there; the base destructor
    // makes it random again.
    myrandom_reseed(20261217);
    Start({65536 * 3});
    // One silence at each of these two steps makes the client send the same message twice, which
    // shows up as the two words marked "=" in the trace.
    sim->Script(Step::HostStartCom, fault(Fault::Silence, 0, 1), 0);
    sim->Script(Step::ChunkReq, fault(Fault::Silence, 0, 1), 0);
    ASSERT_EQ(Job(0, 1, 0), eADS_SuccessfullyCompleted);
    sim->Script(Step::ChunkReq, fault(Fault::SkipPacket7, 0, 1), 0);
    ASSERT_EQ(Job(0, 1, 1), eADS_SuccessfullyCompleted);
    ASSERT_EQ(Job(0, 1, 2), eADS_SuccessfullyCompleted);
    EXPECT_TRUE(chunkMatches(1, 2));
    // The client has to leave before the trace is read, since ClosedTrace waits for the host's
    // open connections to drop to zero.
    ad->Shutdown(eNormalTermination);
    ad->Join();
    ad.reset();
    const auto trace = ClosedTrace(0);
    ASSERT_EQ(trace.size(), 1u);
    // The 301 pair and the first 310 pair are the resends after the two silences. In the second
    // job 312/20 is the partial acknowledgement for the skipped packet, followed by the usual
    // 312/6. The third job needs just 310 and 312, and 302 comes with the shutdown. Later 310
    // words carry no "=" because they ask for another chunk.
    EXPECT_EQ(sequence(trace[0]), "301/656 301/656= 305/10 303/19 310/8 310/8= 312/6 310/8 312/20 312/6 310/8 312/6 302/4");
    EXPECT_EQ(sim->Host(0).violations, 0u);
}

TEST_F(ADFixture, FailureTable)
{
    // A row injects one fault at one step on host 0 and names the state in which the job must end.
    // connection_kept decides whether the job after it may reuse the connection; the present rows
    // all expect a new one.
    struct Case {
        const char* what;
        Step step;
        Action action;
        tADStatus state;
        bool connection_kept;
    };
    const std::vector<Case> cases = {
        {"EndCom instead of AuthAck", Step::ShowAuth, fault(Fault::EndCom, 1005, 1), eADS_AuthenticatingFailedError,
         false},
        {"EndCom instead of RttAck", Step::RttInfo, fault(Fault::EndCom, 1003, 1), eADS_DownloadingError, false},
        {"EndCom instead of ChunkData", Step::ChunkReq, fault(Fault::EndCom, 1008, 1), eADS_DownloadingError, false},
        {"wrong code instead of RttAck", Step::RttInfo, fault(Fault::WrongCode, 304, 1), eADS_AbortingError, false},
        {"wrong code instead of StartCom", Step::HostStartCom, fault(Fault::WrongCode, 306, 1), eADS_AbortingError,
         false},
        {"closed in the middle of a packet", Step::ChunkReq, fault(Fault::CloseMidPacket, 0, 1),
         eADS_ConnectionLostError, false},
        {"no ChunkData at all", Step::ChunkReq, fault(Fault::Silence), eADS_MaxRepetitionError, false},
        // A packet that fails the transport's checks ends the job at once, as from the master.
        {"random bytes instead of ChunkData", Step::ChunkReq, fault(Fault::Garbage, 0, 1), eADS_NetworkError, false},
    };
    Start({65536});
    // StartCom and RttInfo are resent after resend_ms, and a late answer to a resent StartCom is a
    // protocol violation once RttAck is awaited: the handshakes get a delay no loaded build reaches.
    KivCoreTimings& t = KivCoreTimingSettings();
    t.resend_ms = 5000;
    for (const Case& c : cases) {
        // A job on another host first, so that the case starts on a new connection.
        ASSERT_EQ(Job(1, 1, 0), eADS_SuccessfullyCompleted) << c.what;
        // The script applies to host 0 alone, so the job on host 1 at the top of the next round is
        // not touched by it.
        sim->Script(c.step, c.action, 0);
        if (c.action.fault == Fault::Silence) {
            // The ChunkReq resends come quickly once the handshake is over.
            Begin(0, 1, 0);
            // With ChunkReq unanswered and a resend delay of 5 s the client stays in this state,
            // so the poll cannot miss it. Lowering the delay any earlier would also speed up the
            // handshake resends.
            ASSERT_TRUE(waitState(eADS_DownloadingChunk)) << c.what;
            t.resend_ms = 20;
            EXPECT_EQ(waitIdle(), c.state) << c.what;
            // Restored at once, because the follow-up job below makes a new handshake.
            t.resend_ms = 5000;
        } else {
            EXPECT_EQ(Job(0, 1, 0), c.state) << c.what;
        }
        // Read after the failure, so it already includes the failed job's connection; the
        // follow-up job must add exactly one to it.
        const unsigned before = sim->Host(0).connections;
        // Needed above all for the silent row, whose fault has no limit of its own and would
        // swallow the follow-up job as well.
        sim->Script(c.step, Action(), 0);
        // The next job works, on a new connection unless the failed one was kept.
        EXPECT_EQ(Job(0, 1, 0), eADS_SuccessfullyCompleted) << c.what;
        ASSERT_GE(sim->Host(0).connections, 1u);
        EXPECT_EQ(sim->Host(0).connections, before + (c.connection_kept ? 0u : 1u)) << c.what;
    }
}

TEST_F(ADFixture, StartWhileBusyIsRefusedAndAbortSendsEndCom)
{
    Start({65536 * 2});
    sim->Script(Step::ChunkReq, fault(Fault::Silence, 0, 1), 0);
    // StartDownload is called directly because Begin would wait for the first job to finish. The
    // single silence keeps that job running for at least one resend delay, 200 ms here, which
    // leaves time for the refused call.
    ASSERT_EQ(ad->StartDownload(0, sim->HostAddress(0), sim->HostPort(), auth, 1, 0), eKS_Ok);
    EXPECT_EQ(ad->StartDownload(0, sim->HostAddress(0), sim->HostPort(), auth, 1, 1), eKS_ThreadNotReadyError);
    EXPECT_NE(r.Log().find("Invalid call received since the thread is in state"), std::string::npos);
    // The first job goes on: its ChunkReq is resent and answered.
    EXPECT_EQ(waitIdle(), eADS_SuccessfullyCompleted);
    // The refused call asked for chunk 1; the id is still 0, so it did not overwrite the running
    // job.
    EXPECT_EQ(ad->ChunkId(), 0);

    ad->ReleaseChunk();
    waitIdle();
    sim->Script(Step::ChunkReq, fault(Fault::Silence), 0);
    // With a resend due only after 10 s and the silence now lasting, the job cannot complete or
    // run out of repetitions while the test waits. Its end must come from the abort. The next
    // test's fixture sets the delay again.
    KivCoreTimingSettings().resend_ms = 10000;
    ASSERT_EQ(ad->StartDownload(0, sim->HostAddress(0), sim->HostPort(), auth, 1, 1), eKS_Ok);
    // Gives the client thread time to take up the job, so that the abort meets a running one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ad->AbortDownload(eAbortRequestedError, eADS_AbortingError);
    EXPECT_EQ(waitIdle(), eADS_AbortingError);
    sim->Script(Step::ChunkReq, Action(), 0);
    EXPECT_EQ(Job(0, 1, 1), eADS_SuccessfullyCompleted);
    // The first job, the aborted one and the one after it shared a single connection, so an abort
    // does not cost it.
    EXPECT_EQ(sim->Host(0).connections, 1u);
}

void ThrowBadAlloc() { throw std::bad_alloc(); }

TEST_F(ADFixture, AFailureInsideTheLoopEndsTheThread)
{
    Start({65536});
    // Set after Start, so the client is already running when its loop meets the exception. The
    // hook does not belong to the fixture and must be cleared again, or clients in later tests
    // would meet it too.
    TestHooks::Set(TestHooks::kDownloadHost, &ThrowBadAlloc);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits on the thread's own state and not on Status(), because the claim is that the thread
    // has ended and not merely that a job failed.
    while (ad->State() != FINISHED_STATE && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    TestHooks::Set(TestHooks::kDownloadHost, nullptr);
    EXPECT_EQ(ad->State(), FINISHED_STATE);
    EXPECT_EQ(ad->Status(), eADS_InternalError);
    EXPECT_NE(r.Log().find("Unexpected exception. Thread ended."), std::string::npos);
}

} // namespace
