// The update-master client against the simulated master.
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "mynet/TcpSocket.h"
#include "myrandom/myrandom.h"
#include "priv/AMConnection.h"
#include "priv/Session.h"
#include "sim_fixture.h"

namespace {

// A loopback port on which nothing listens.
int closedPort()
{
    // The zeroed address asks for port 0, so the kernel picks a free one and getsockname reads it
    // back. listen is never called, and after the close a connection attempt to that port is
    // refused.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    close(fd);
    return ntohs(a.sin_port);
}

// Runs one AMConnection against the simulated master. Serve comes first, then StartClient;
// requests are then made on the client, its thread carries them out, and the outcome is read from
// notes, the client's state and the session.
struct AMFixture : SimFixture {
    // Shared with the client through SetSession. It must be declared before the reference below,
    // which binds to the object it holds.
    std::shared_ptr<Session> owned{new Session()};
    Session& session = *owned;
    std::unique_ptr<AMConnection> am;

    AMFixture() { ShortTimings(); }
    // The client is joined here, before the base class stops the server and destroys the log and
    // the status sink that the client's thread uses.
    ~AMFixture() override
    {
        if (am) {
            am->Shutdown(eNormalTermination);
            am->Join();
        }
        // The factory is a static setting that outlasts the fixture; without this, later tests
        // would go on using a replaced socket.
        AMConnection::SetSocketFactory(nullptr);
    }
    // A negative port stands for the simulated master's, which needs an earlier Serve, since sim
    // is null until then. The session is handed over before the thread starts.
    void StartClient(int port = -1)
    {
        session.SetRepository(r.repo);
        am.reset(new AMConnection("127.0.0.1", port < 0 ? sim->MasterPort() : port, &notes, &r.log));
        am->SetSession(owned);
        am->Start(nullptr);
    }
    int FileSet(int seconds = 10)
    {
        // Without this, a termination left from an earlier request would satisfy the wait at once.
        // On a time-out the expectation fails, but the last status is still returned, or -1 when
        // none was posted.
        notes.Clear();
        EXPECT_EQ(am->SWVersionRequest("model", "ref-1"), eKS_Ok);
        EXPECT_TRUE(notes.WaitTerminations(1, seconds));
        return notes.Last();
    }
};

TEST_F(AMFixture, EachRequestPostsItsFirstStatusAsItIsAccepted)
{
    struct Case {
        const char* what;
        std::function<tKIVStatus(AMConnection&)> request;
        std::vector<int> posted;
    };
    const Case cases[] = {
        {"file set", [](AMConnection& c) { return c.SWVersionRequest("model", "ref-1"); }, {eKS_Starting}},
        {"authorisation", [](AMConnection& c) { return c.DownloadAuthorizationRequest("imei", "model", "ref-1"); },
         {eKS_Starting_Auth}},
    };
    for (const Case& c : cases) {
        notes.Clear();
        // Its thread never runs: what is posted comes from the request call itself.
        AMConnection idle("127.0.0.1", closedPort(), &notes, &r.log);
        // The calls are accepted although the client was never started: they queue the work and
        // return without waiting for a thread.
        ASSERT_EQ(c.request(idle), eKS_Ok) << c.what;
        EXPECT_EQ(notes.Statuses(), c.posted) << c.what;
    }
}

TEST_F(AMFixture, StatusSequencesOfBothRequests)
{
    // The second file is one byte longer than a chunk, so it must be announced with two chunks.
    Serve({10, 65537});
    StartClient();
    EXPECT_EQ(FileSet(), eKS_Ok);
    // The numbers before 999 are progress, and 30 is posted twice on this path but once in the
    // authorisation below. 999 is the final eKS_Ok.
    EXPECT_EQ(notes.Statuses(), (std::vector<int>{10, 20, 30, 30, 40, 50, 999}));
    ASSERT_EQ(session.GetFileNb(), 2u);
    EXPECT_EQ(session.GetFile(1)->Filename(), "b");
    EXPECT_EQ(session.GetFile(1)->NbOfChunks(), 2u);
    EXPECT_EQ(session.GlobalVersion(), 7u);
    EXPECT_EQ(am->Status(), eKS_Ok);

    notes.Clear();
    ASSERT_EQ(am->DownloadAuthorizationRequest("imei", "model", "ref-1"), eKS_Ok);
    // A granted authorisation ends with a status and no termination, as checked below, so waiting
    // for a termination would time out here.
    ASSERT_TRUE(notes.WaitStatus(eKS_Authorized));
    EXPECT_EQ(notes.Statuses(), (std::vector<int>{15, 25, 30, 35, 45, 55, 99}));
    EXPECT_EQ(notes.terminations, 0);
    EXPECT_EQ(am->Status(), eKS_Authorized);
    EXPECT_EQ(am->GetAuthorizationId().size(), 16u);
    ASSERT_EQ(am->GetNbSUDH(), 3u);
    EXPECT_EQ(am->GetSUDHName(2), "127.0.0.4");
    // Serve sets up three hosts by default, so index 3 is just past the end and gives an empty
    // name.
    EXPECT_EQ(am->GetSUDHName(3), "");
    EXPECT_EQ(sim->Grants(), 1u);
    // Each of the two requests made its own connection; the second did not reuse the first.
    EXPECT_EQ(sim->Master().connections, 2u);
}

TEST_F(AMFixture, MessageSequenceOfBothRequestsWithResends)
{
    // The sizes in the trace depend on random draws, so the seed is fixed before the client draws
    // anything.
    myrandom_reseed(20261217);
    // Long enough that only the silenced request is sent again, however slow the machine is.
    ShortTimings(500);
    Serve({10, 65537});
    StartClient();
    // The Action is built in place by a lambda that is called at once. With times at 1 the first
    // VersionReq stays unanswered and its resend gets the reply.
    sim->Script(kivsim::Step::VersionReq, [] {
        kivsim::Action a;
        a.fault = kivsim::Fault::Silence;
        a.times = 1;
        return a;
    }());
    EXPECT_EQ(FileSet(), eKS_Ok);
    // Scripted only after the file set is done, so that the silence hits the StartCom of the
    // second connection.
    sim->Script(kivsim::Step::MasterStartCom, [] {
        kivsim::Action a;
        a.fault = kivsim::Fault::Silence;
        a.times = 1;
        return a;
    }());
    notes.Clear();
    ASSERT_EQ(am->DownloadAuthorizationRequest("imei", "model", "ref-1"), eKS_Ok);
    ASSERT_TRUE(notes.WaitStatus(eKS_Authorized));
    am->Shutdown(eNormalTermination);
    am->Join();
    am.reset();
    const auto trace = ClosedTrace();
    ASSERT_EQ(trace.size(), 2u);
    // The first connection repeats 110, whose answer was withheld, and the second repeats 101; the
    // "=" confirms that the resend carried the same bytes. Both end with 102.
    EXPECT_EQ(sequence(trace[0]), "101/656 110/14 110/14= 102/4");
    EXPECT_EQ(sequence(trace[1]), "101/656 101/656= 112/19 102/4");
    EXPECT_EQ(sim->Master().violations, 0u);
}

TEST_F(AMFixture, FailureTable)
{
    using kivsim::Action;
    using kivsim::Fault;
    using kivsim::Step;
    // Neither helper limits how often the fault fires, so the loop ends each row by scripting an
    // empty Action.
    auto endcom = [](uint16_t reason) {
        Action a;
        a.fault = Fault::EndCom;
        a.reason = reason;
        return a;
    };
    auto fault = [](Fault f, uint16_t code = 0) {
        Action a;
        a.fault = f;
        a.code = code;
        return a;
    };
    // state is the client's inner state and status the number it publishes, and several states
    // share one: 1007 covers both protocol violations and network errors. The step matters too:
    // EndCom 1009 gives 1006 at VersionInfo, but 1017 at StartCom and at the grant.
    struct Case {
        const char* what;
        Step step;
        Action action;
        bool auth;
        tAMStatus state;
        int status;
    };
    const std::vector<Case> cases = {
        {"EndCom 1004 at StartCom", Step::MasterStartCom, endcom(1004), false, eAMS_UpgradeRequiredError, 1005},
        {"EndCom 1009 at StartCom", Step::MasterStartCom, endcom(1009), false, eAMS_ConnectionFailedError, 1017},
        {"wrong code at StartCom", Step::MasterStartCom, fault(Fault::WrongCode, 111), false,
         eAMS_ProtocolViolationError, 1007},
        {"silence at StartCom", Step::MasterStartCom, fault(Fault::Silence), false, eAMS_MaxRepetitionError, 1016},
        {"EndCom 1009 at VersionInfo", Step::VersionReq, endcom(1009), false, eAMS_SoftwareNotAvailableError, 1006},
        {"EndCom 1004 at VersionInfo", Step::VersionReq, endcom(1004), false, eAMS_UpgradeRequiredError, 1005},
        {"EndCom 1000 at VersionInfo", Step::VersionReq, endcom(1000), false, eAMS_RemoteForcedDisconnectError,
         1017},
        {"wrong code at VersionInfo", Step::VersionReq, fault(Fault::WrongCode, 114), false,
         eAMS_ProtocolViolationError, 1007},
        {"closed mid-packet at VersionInfo", Step::VersionReq, fault(Fault::CloseMidPacket), false,
         eAMS_ConnectionLostError, 1017},
        {"silence at VersionInfo", Step::VersionReq, fault(Fault::Silence), false, eAMS_MaxRepetitionError, 1016},
        // A packet that fails the transport's checks ends the request at once, not at the peer's next bytes.
        {"random bytes at StartCom", Step::MasterStartCom, fault(Fault::Garbage), false, eAMS_NetworkError, 1007},
        {"random bytes at VersionInfo", Step::VersionReq, fault(Fault::Garbage), false, eAMS_NetworkError, 1007},
        {"random bytes at grant", Step::AuthReq, fault(Fault::Garbage), true, eAMS_NetworkError, 1007},
        // A reset, unlike a close, is a read error.
        {"reset at VersionInfo", Step::VersionReq, fault(Fault::Reset), false, eAMS_NetworkError, 1007},
        {"EndCom at grant", Step::AuthReq, endcom(1009), true, eAMS_RemoteForcedDisconnectError, 1017},
        {"wrong code at grant", Step::AuthReq, fault(Fault::WrongCode, 111), true, eAMS_ProtocolViolationError,
         1007},
    };
    Serve({10});
    // Sets the other delays as well; the two resend delays are overwritten for each row below.
    ShortTimings(20);
    StartClient();
    for (const Case& c : cases) {
        // A late answer to a resent StartCom is a protocol violation once the next answer is awaited, so
        // only the silent rows, which count resends, get a resend delay a loaded build can reach.
        const unsigned resend = c.action.fault == Fault::Silence ? 20 : 5000;
        KivCoreTimingSettings().resend_ms = resend;
        KivCoreTimingSettings().auth_resend_ms = resend;
        sim->Script(c.step, c.action);
        notes.Clear();
        if (c.auth) {
            ASSERT_EQ(am->DownloadAuthorizationRequest("i", "m", "r"), eKS_Ok);
        } else {
            ASSERT_EQ(am->SWVersionRequest("m", "r"), eKS_Ok);
        }
        // A failure posts a termination for either kind of request, so one wait serves all the
        // rows.
        ASSERT_TRUE(notes.WaitTerminations(1)) << c.what;
        EXPECT_EQ(notes.Last(), c.status) << c.what;
        EXPECT_EQ(am->Status(), c.status) << c.what;
        EXPECT_EQ(am->GetState(), c.state) << c.what;
        sim->Script(c.step, Action());
    }
    // Nothing listening: the connection fails.
    am->Shutdown(eNormalTermination);
    // The old thread must have ended before StartClient replaces the client object.
    am->Join();
    StartClient(closedPort());
    EXPECT_EQ(FileSet(), eKS_ConnectionFailed);
    EXPECT_EQ(am->GetState(), eAMS_ConnectionFailedError);
}

// Builds the body of a VersionInfo answer from triples of file id, size in bytes and chunk count.
// It starts with code 111 as two bytes, the number of files and the description "d"; strings end
// with a zero byte. A record here takes 22 bytes and the head 8, so one file makes 30.
std::vector<uint8_t> versionInfo(const std::vector<std::array<uint32_t, 3>>& files)
{
    std::vector<uint8_t> b;
    // Writes the lowest byte first: 65537 becomes 1, 0, 1, 0.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    b.push_back(111);
    b.push_back(0);
    u32(static_cast<uint32_t>(files.size()));
    b.push_back('d');
    b.push_back(0);
    for (const auto& f : files) {
        u32(f[0]);
        b.push_back('f');
        b.push_back(0);
        u32(f[1]);
        u32(f[2]);
        u32(1);
        u32(1);
    }
    return b;
}

TEST_F(AMFixture, IncoherentAnswers)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        kivsim::Step step;
        bool auth;
        int status;
    };
    // A chunk count is accepted only if it equals the size divided by 65536, rounded up: 0 bytes
    // need 0 chunks, 65536 need 1 and 65537 need 2. Repeated ids and 0xFFFFFFFF are refused as
    // well. The first grant body announces two hosts but carries only the name "1", so reading the
    // second would run past the end; a grant with no host is valid.
    std::vector<Case> cases = {
        {"65537 chunks", versionInfo({{1, 1, 65537}}), kivsim::Step::VersionReq, false, 1009},
        {"short chunk count", versionInfo({{1, 65537, 1}}), kivsim::Step::VersionReq, false, 1009},
        {"100 bytes in 2 chunks", versionInfo({{1, 100, 2}}), kivsim::Step::VersionReq, false, 1009},
        {"100 bytes in 5000 chunks", versionInfo({{1, 100, 5000}}), kivsim::Step::VersionReq, false, 1009},
        {"no byte in 3 chunks", versionInfo({{1, 0, 3}}), kivsim::Step::VersionReq, false, 1009},
        {"no byte in 1 chunk", versionInfo({{1, 0, 1}}), kivsim::Step::VersionReq, false, 1009},
        {"one chunk's bytes in 2", versionInfo({{1, 65536, 2}}), kivsim::Step::VersionReq, false, 1009},
        {"a later file one chunk over", versionInfo({{1, 65536, 1}, {2, 65537, 3}}), kivsim::Step::VersionReq, false,
         1009},
        {"exact counts", versionInfo({{1, 0, 0}, {2, 65536, 1}, {3, 65537, 2}}), kivsim::Step::VersionReq, false, 999},
        {"repeated id", versionInfo({{1, 1, 1}, {1, 1, 1}}), kivsim::Step::VersionReq, false, 1009},
        {"reserved id", versionInfo({{0xFFFFFFFF, 1, 1}}), kivsim::Step::VersionReq, false, 1009},
        {"record past the end", versionInfo({{1, 1, 1}}), kivsim::Step::VersionReq, false, 1009},
        {"empty set", versionInfo({}), kivsim::Step::VersionReq, false, 999},
        {"grant past the end", {114, 0, 'x', 0, 2, 0, '1', 0}, kivsim::Step::AuthReq, true, 1009},
        {"grant with no host", {114, 0, 'x', 0, 0, 0}, kivsim::Step::AuthReq, true, 99},
    };
    // Cuts the 30-byte body to 27, so that the last number of the record has one byte left.
    for (Case& c : cases)
        if (std::string(c.what) == "record past the end")
            c.body.resize(c.body.size() - 3);
    // A failure by time-out would take max_resends times this; an incoherent answer fails at once.
    ShortTimings(1000);
    Serve({10});
    StartClient();
    for (const Case& c : cases) {
        kivsim::Action a;
        a.fault = kivsim::Fault::CustomBody;
        a.body = c.body;
        sim->Script(c.step, a);
        notes.Clear();
        const auto start = std::chrono::steady_clock::now();
        if (c.auth) {
            ASSERT_EQ(am->DownloadAuthorizationRequest("i", "m", "r"), eKS_Ok);
            // A grant posts no termination, so this waits for a final status of either kind: 99
            // when granted, 1009 when refused. The progress statuses of an authorisation reach
            // only 55 and do not end the wait.
            ASSERT_TRUE(notes.WaitFor([&] { return !notes.statuses.empty() && notes.statuses.back() > 90; }))
                << c.what;
        } else {
            ASSERT_EQ(am->SWVersionRequest("m", "r"), eKS_Ok);
            ASSERT_TRUE(notes.WaitTerminations(1)) << c.what;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
        EXPECT_EQ(notes.Last(), c.status) << c.what;
    }
    // The last row's grant names no host, so the list must be empty at the end.
    EXPECT_EQ(am->GetNbSUDH(), 0u);
    EXPECT_NE(r.Log().find("not coherent"), std::string::npos);
}

TEST_F(AMFixture, LargestChunkCountIsTaken)
{
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "too slow under the thread sanitizer";
#endif
    kivsim::Action a;
    a.fault = kivsim::Fault::CustomBody;
    // The largest size 32 bits can hold, 4294967295, rounds up to exactly 65536 chunks. This is
    // the upper limit, one below the 65537 that the previous test sees refused.
    a.body = versionInfo({{1, 0xFFFFFFFFu, 65536}});
    Serve({10});
    sim->Script(kivsim::Step::VersionReq, a);
    StartClient();
    // 65536 chunk records take seconds to build under the sanitizers, over a minute on a busy machine:
    // the wait only has to end a hang, inside the test's own 300 s.
    EXPECT_EQ(FileSet(240), eKS_Ok);
    EXPECT_EQ(session.GetFile(0)->NbOfChunks(), 65536u);
}

// A file set comes in one message: 327 records of four-letter names beside the 18-byte description
// make exactly 8,200 bytes. The client takes that whole; the server refuses to serve one file more,
// whose answer would reach the client cut short.
TEST_F(AMFixture, TheLargestFileSetFillsOneMessage)
{
    // The zero padding makes alphabetical order match numerical order, so index 326 is "f326".
    auto name = [](unsigned i) {
        char n[8];
        std::snprintf(n, sizeof n, "f%03u", i);
        return std::string(n);
    };
    // Even numbers give empty files and odd ones a single byte. A record takes 25 bytes: 4 for the
    // id, 5 for the name with its end and 16 for four numbers. 327 records make 8175, and the head
    // with code, count and description adds 25, which gives 8200.
    for (unsigned i = 0; i < 327; ++i)
        writeFile(served + "/" + name(i), i % 2 ? "x" : "");
    // The server is set up by hand because Serve writes its own files with one-letter names.
    kivsim::Options o;
    o.key_file = testKeys().server();
    o.folder = served;
    sim.reset(new kivsim::Server(o));
    std::string error;
    ASSERT_TRUE(sim->Start(&error)) << error;
    StartClient();
    EXPECT_EQ(FileSet(), eKS_Ok);
    ASSERT_EQ(session.GetFileNb(), 327u);
    EXPECT_EQ(session.GetFile(326)->Filename(), "f326");

    // One more record of 25 bytes brings the answer to 8225, and Start must refuse with the exact
    // message below.
    writeFile(served + "/" + name(327), "x");
    kivsim::Server larger(o);
    EXPECT_FALSE(larger.Start(&error));
    EXPECT_EQ(error, "the 328 files of " + served +
                         " need a file-set answer of 8225 bytes, and one message holds 8200 (the first 327 fit): "
                         "serve fewer files or shorter names");
}

TEST_F(AMFixture, ToleratedDuplicatesAndOverlappingRequests)
{
    Serve({10});
    kivsim::Action dup;
    dup.fault = kivsim::Fault::Duplicate;
    // Two StartCom answers: the second arrives while VersionInfo is awaited.
    sim->Script(kivsim::Step::MasterStartCom, dup);
    StartClient();
    EXPECT_EQ(FileSet(), eKS_Ok);

    // Keeps the request from completing, so that the next call comes while it is still unfinished.
    kivsim::Action silence;
    silence.fault = kivsim::Fault::Silence;
    sim->Script(kivsim::Step::MasterStartCom, silence);
    notes.Clear();
    ASSERT_EQ(am->SWVersionRequest("m", "r"), eKS_Ok);
    // Pending or running, the same request is refused while its bit is set.
    const tKIVStatus again = am->SWVersionRequest("m", "r");
    // Both answers are accepted because the outcome depends on how far the client's thread has got
    // with the first request when the second call arrives.
    EXPECT_TRUE(again == eKS_AnotherRequestAlreadyOnGoingError || again == eKS_Ok);
    EXPECT_TRUE(am->IsBusy());
}

// A socket that records what its non-blocking connect answered.
std::atomic<int> g_connect_result{-1};
// The result goes to a global because the client obtains the socket through the factory and the
// test never holds it. It is atomic since the client's thread writes it while the test's thread
// reads it.
struct RecordingSocket : TcpClientSocket {
    int Connect(const std::string& host, int port) override
    {
        const int rc = TcpClientSocket::Connect(host, port);
        g_connect_result = rc;
        return rc;
    }
};

TEST_F(AMFixture, ConnectionsGoThroughTheInProgressPath)
{
    Serve({10});
    // Must be set before the client starts, or its first connection could be made with the default
    // socket.
    AMConnection::SetSocketFactory([] { return new RecordingSocket(); });
    StartClient();
    EXPECT_EQ(FileSet(), eKS_Ok);
    // Linux answers a non-blocking loopback connect with EINPROGRESS (115), never with 36.
    EXPECT_EQ(g_connect_result.load(), EINPROGRESS);
}

// A socket whose every send would block.
struct BlockingSocket : TcpClientSocket {
    // Both overrides are needed: -1 alone reports a failure, and EAGAIN marks it as one worth
    // retrying. Connect is inherited, so the connection itself still succeeds and the trouble
    // begins with the first message.
    int Send(const char*, int) override { return -1; }
    int LastErrorCode() override { return EAGAIN; }
};

TEST_F(AMFixture, SendsThatWouldBlockAreRetriedThenFail)
{
    Serve({10});
    // Shortens the waits between the repeated attempts to send. ShortTimings does not touch this
    // setting, so the test puts 250 back itself at the end.
    KivCoreTimingSettings().send_retry_base_ms = 1;
    AMConnection::SetSocketFactory([] { return new BlockingSocket(); });
    StartClient();
    EXPECT_EQ(FileSet(), eKS_MaxRepetitionLimitReachedError);
    // The published status is the general one for too many repetitions; only the inner state and
    // the log tell that sending was what failed.
    EXPECT_EQ(am->GetState(), eAMS_SendingError);
    EXPECT_NE(r.Log().find("Message sending failed more than 10"), std::string::npos);
    KivCoreTimingSettings().send_retry_base_ms = 250;
}

} // namespace
