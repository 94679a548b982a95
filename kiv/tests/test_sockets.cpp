// TCP sockets on loopback, repeated on descriptors above 1100.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "mynet/TcpSocket.h"
#include "mythread/Thread.h"

namespace {

// Fills the descriptor table below 1101 so that every new socket lands above it.
class HighDescriptors {
public:
    // Works because open returns the lowest free descriptor number: once 1101 comes back, every
    // number up to 1100 is taken. The result is false when the hard limit is under 1200, when a
    // limit call fails, or when open fails before it gets past 1100.
    bool Raise()
    {
        rlimit rl;
        // Numbers run up to the limit minus one, so a limit of 1200 leaves 1101 to 1199 for the
        // sockets of a test.
        if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_max < 1200)
            return false;
        if (rl.rlim_cur < rl.rlim_max) {
            rl.rlim_cur = rl.rlim_max;
            if (setrlimit(RLIMIT_NOFILE, &rl) != 0)
                return false;
        }
        int fd;
        while ((fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0 && fd <= 1100)
            _held.push_back(fd);
        // The descriptor that ended the loop is not held. Closing it hands its number to the next
        // socket, and a failed open, which gives -1, is not closed.
        if (fd > 1100)
            close(fd);
        return fd > 1100;
    }
    // Frees the low numbers for later tests in the same process. The raised soft limit stays in
    // force.
    ~HighDescriptors()
    {
        for (int fd : _held)
            close(fd);
    }

private:
    std::vector<int> _held;
};

// Tests the condition before each one-millisecond sleep, so an already true condition costs no
// delay. The limit counts polls, not elapsed time, and there is no further test after the last
// sleep.
bool waitUntil(const std::function<bool()>& cond, int ms = 5000)
{
    for (int i = 0; i < ms; ++i) {
        if (cond())
            return true;
        Thread::SleepMs(1);
    }
    return false;
}

class SocketTest : public ::testing::TestWithParam<bool> {
protected:
    // A skip inside SetUp returns at once, and gtest then leaves out the test body. Port 0 lets
    // the system choose a free port, which is read back for the clients.
    void SetUp() override
    {
        // The low variant never calls Raise, so its descriptor table stays as it was.
        if (GetParam() && !high.Raise())
            GTEST_SKIP() << "hard descriptor limit below 1101";
        listener.reset(new TcpSocket(0, "127.0.0.1"));
        port = listener->LocalPort();
        if (GetParam()) {
            EXPECT_GT(listener->Descriptor(), 1100);
        }
    }
    // The probe goes out of scope on return, so the port number is known but nobody listens on it.
    // It is not reserved for the caller.
    int freePort()
    {
        TcpSocket probe(0, "127.0.0.1");
        return probe.LocalPort();
    }
    // A connected non-blocking client and its accepted peer.
    void connectPair(std::unique_ptr<TcpClientSocket>& client, std::unique_ptr<TcpSocket>& peer)
    {
        client.reset(new TcpClientSocket);
        // Must come before Connect, otherwise the call would wait for the handshake instead of
        // returning EINPROGRESS.
        ASSERT_TRUE(client->ClearBlockingMode());
        int rc = client->Connect("127.0.0.1", port);
        ASSERT_TRUE(rc == 0 || rc == EINPROGRESS) << rc;
        peer.reset(listener->Accept());
        ASSERT_TRUE(waitUntil([&] { return client->IsConnectionCompleted() == 0; }));
        // Completion is polled first and then announced to the socket object; the tests expect
        // IsConnected to be true only after this step.
        client->NotifyConnection();
    }

    // Declared before the listener and therefore destroyed after it, so the low numbers stay
    // occupied while the listener exists.
    HighDescriptors high;
    std::unique_ptr<TcpSocket> listener;
    int port = 0;
};

} // namespace

TEST_P(SocketTest, NonBlockingConnectCompletesAndCarriesData)
{
    TcpClientSocket client;
    EXPECT_TRUE(client.IsBlockingModeSet());
    ASSERT_TRUE(client.SetBufSndSize(16400));
    ASSERT_TRUE(client.SetBufRcvSize(16400));
    ASSERT_TRUE(client.SetKeepAlive());
    ASSERT_TRUE(client.ClearBlockingMode());
    EXPECT_FALSE(client.IsBlockingModeSet());
    int rc = client.Connect("127.0.0.1", port);
    ASSERT_TRUE(rc == 0 || rc == EINPROGRESS) << rc;
    // Loopback may finish the handshake inside Connect. Only a pending connect must still report
    // that it is not connected.
    if (rc == EINPROGRESS) {
        EXPECT_FALSE(client.IsConnected());
    }
    std::unique_ptr<TcpSocket> peer(listener->Accept());
    EXPECT_EQ(peer->PeerHostAddress(), "127.0.0.1");
    EXPECT_TRUE(peer->IsConnected());
    ASSERT_TRUE(waitUntil([&] { return client.IsConnectionCompleted() == 0; }));
    client.NotifyConnection();
    EXPECT_TRUE(client.IsConnected());
    // After a pending connect the peer address stays empty even though NotifyConnection has run. A
    // blocking connect does fill it, as ManyThreadsConnectByName checks.
    if (rc == EINPROGRESS) {
        EXPECT_EQ(client.PeerHostAddress(), "");
    }
    if (GetParam()) {
        EXPECT_GT(client.Descriptor(), 1100);
    }

    EXPECT_EQ(client.IsReadyForRead(), 0);
    EXPECT_EQ(client.IsReadyForWrite(), 1);
    std::string big(5000, 'q');
    EXPECT_EQ(client.Send(big), 5000);
    std::string got;
    ASSERT_TRUE(waitUntil([&] { return peer->IsReadyForRead() == 1; }));
    // Readiness turns true with the first bytes. The pause lets the rest of the 5000 arrive, so
    // that the next Recv is limited by its own maximum and not by what has come in.
    Thread::SleepMs(20);
    // One call into a string delivers 2000 bytes here, and 3000 of the 5000 sent remain unread.
    EXPECT_EQ(peer->Recv(got), 2000);
    EXPECT_EQ(got, std::string(2000, 'q'));

    // Nothing to read on a non-blocking socket: would block, and the string stays empty.
    std::string none = "x";
    EXPECT_EQ(client.Recv(none), -EWOULDBLOCK);
    EXPECT_EQ(none, "");
    // Recv gives the error code negated, while LastErrorCode keeps it positive. Connect also
    // returns its codes positive.
    EXPECT_EQ(client.LastErrorCode(), EWOULDBLOCK);
}

TEST_P(SocketTest, RefusedConnectionReportsTheError)
{
    int closed = freePort();
    TcpClientSocket client;
    client.ClearBlockingMode();
    int rc = client.Connect("127.0.0.1", closed);
    // A refusal may be known immediately on loopback. It then arrives as a positive code and there
    // is nothing left to poll.
    if (rc == ECONNREFUSED)
        return;
    ASSERT_EQ(rc, EINPROGRESS);
    int result = 1;
    // A result of 1 means the connect is still pending. The lambda stores each answer, so the
    // final one can be checked after the wait.
    ASSERT_TRUE(waitUntil([&] { return (result = client.IsConnectionCompleted()) != 1; }));
    EXPECT_EQ(result, -ECONNREFUSED);
}

TEST_P(SocketTest, PeerCloseIsReadableThenZero)
{
    std::unique_ptr<TcpClientSocket> client;
    std::unique_ptr<TcpSocket> peer;
    connectPair(client, peer);
    peer.reset();
    // A closed connection counts as readable, and the read that follows yields zero bytes.
    ASSERT_TRUE(waitUntil([&] { return client->IsReadyForRead() == 1; }));
    char buf[16];
    // Starts at -1 so that the later 0 proves Recv wrote the count.
    int n = -1;
    EXPECT_EQ(client->Recv(buf, sizeof buf, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(client->Disconnect(), 0);
    EXPECT_FALSE(client->IsConnected());
    // A repeated Disconnect must succeed as well.
    EXPECT_EQ(client->Disconnect(), 0);
}

TEST_P(SocketTest, FullSendBufferWouldBlock)
{
    std::unique_ptr<TcpClientSocket> client;
    std::unique_ptr<TcpSocket> peer;
    connectPair(client, peer);
    client->SetBufSndSize(4096);
    peer->SetBufRcvSize(4096);
    std::vector<char> chunk(65536, 'z');
    int rc = 0;
    // Nobody reads from the peer, so both buffers fill up. Partial sends are not negative and keep
    // the loop going; it ends at the first error, or after 1000 chunks of 65536 bytes.
    for (int i = 0; i < 1000 && rc >= 0; ++i)
        rc = client->Send(chunk.data(), static_cast<int>(chunk.size()));
    EXPECT_EQ(rc, -EWOULDBLOCK);
    EXPECT_EQ(client->LastErrorCode(), EWOULDBLOCK);
}

TEST_P(SocketTest, SendToAClosedPeerDoesNotRaiseSigpipe)
{
    // The default action of SIGPIPE ends the process, so getting past the loop is itself part of
    // the check.
    signal(SIGPIPE, SIG_DFL);
    std::unique_ptr<TcpClientSocket> client;
    std::unique_ptr<TcpSocket> peer;
    connectPair(client, peer);
    peer.reset();
    ASSERT_TRUE(waitUntil([&] { return client->IsReadyForRead() == 1; }));
    int rc = 0;
    // The first send after the close may still succeed, because the reset from the other side
    // comes back later. Hence the repeats with a short sleep.
    for (int i = 0; i < 100 && rc >= 0; ++i) {
        rc = client->Send("data", 4);
        Thread::SleepMs(1);
    }
    EXPECT_TRUE(rc == -EPIPE || rc == -ECONNRESET) << rc;
}

INSTANTIATE_TEST_SUITE_P(Descriptors, SocketTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Above1100" : "Low"; });

namespace {
// Counts the look-ups and refuses each one, so a test can tell whether a Connect went through name
// resolution.
class FailingResolver : public NameResolver {
public:
    std::atomic<int> calls{0};
    bool Resolve(const std::string&, in_addr*) override
    {
        ++calls;
        return false;
    }
};
} // namespace

// Accept is never called: the kernel completes the handshakes for a listening socket, so the
// blocking connects can return 0 without it.
TEST(SocketResolution, ManyThreadsConnectByName)
{
    TcpSocket listener(0, "127.0.0.1");
    int port = listener.LocalPort();
    std::atomic<int> connected{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 20; ++i)
        threads.emplace_back([&] {
            TcpClientSocket client;
            if (client.Connect("localhost", port) == 0 && client.PeerHostAddress() == "127.0.0.1")
                ++connected;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(connected, 20);
}

TEST(SocketResolution, FailedLookUpGivesHostUnreachableAndNumericFormsNeedNone)
{
    TcpSocket listener(0, "127.0.0.1");
    int port = listener.LocalPort();
    FailingResolver resolver;
    // The resolver is a local object, so it has to be taken out again with nullptr before the test
    // returns.
    SetNameResolver(&resolver);
    TcpClientSocket byName;
    EXPECT_EQ(byName.Connect("no-such-host.invalid", port), EHOSTUNREACH);
    EXPECT_EQ(byName.LastErrorCode(), EHOSTUNREACH);
    EXPECT_EQ(resolver.calls, 1);
    // "127.1" is the short notation for 127.0.0.1. The installed resolver refuses everything, so a
    // successful connect shows that no look-up was needed.
    for (const char* numeric : {"127.1", "127.0.0.1"}) {
        TcpClientSocket client;
        EXPECT_EQ(client.Connect(numeric, port), 0) << numeric;
        EXPECT_EQ(client.PeerHostAddress(), "127.0.0.1");
    }
    EXPECT_EQ(resolver.calls, 1);
    SetNameResolver(nullptr);
}

TEST(SocketListening, BindFailureTextNamesTheStep)
{
    TcpSocket first(0, "127.0.0.1");
    try {
        TcpSocket second(first.LocalPort(), "127.0.0.1");
        FAIL() << "second listener on the same port";
    } catch (const SocketException& e) {
        // The code appears twice, as returned value and as error code. It is built from EADDRINUSE
        // because the number depends on the platform.
        EXPECT_EQ(e.Description(), "TcpSocketImpl::TcpSocketImpl(int port): 'bind' returned " +
                                       std::to_string(EADDRINUSE) + " with error code " +
                                       std::to_string(EADDRINUSE) + ".");
    }
}
