// The IPC checks against a real second user (uid 65534): they need root to give a folder away and
// to start processes as that user, and end as skipped without it.
#include "IPCClient.h"
#include "IPCServer.h"
#include "IpcEndpoint.h"
#include "IpcFrame.h"
#include "IpcTestSupport.h"
#include "LogCapture.h"
#include "ScopedCmEnvironment.h"
#include "SkipTestProgram.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

using namespace IpcTestSupport;

// The other user is real in each test: a chowned folder or a forked child that drops its rights. A
// child reports through its exit code alone, where 0 is the expected outcome, 11 a failed socket
// setup and 12 an incomplete send or write.
class TestIpcOtherUid : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            skipTestProgram("the checks against a real second uid need root");
    }

    void fallbackFolderOfAnotherUidIsRefused()
    {
        ScopedCmEnvironment env;
        env.setEnv("XDG_RUNTIME_DIR", QByteArray());
        QTemporaryDir base;
        IpcEndpoint::setFallbackBase(base.path());
        // The name ends in the caller's own uid, so for root the folder is zul-zadizo-0. It is
        // created beforehand with mode 0700, which leaves the foreign owner as the only reason to
        // refuse it.
        const QString folder = base.path() + "/zul-zadizo-" + QString::number(::geteuid());
        const QByteArray f = folder.toLocal8Bit();
        QCOMPARE(::mkdir(f.constData(), 0700), 0);
        QCOMPARE(::chown(f.constData(), kNobody, kNobody), 0);
        QString error;
        QVERIFY(IpcEndpoint::folder(&error).isEmpty());
        QVERIFY2(error.contains(folder) && error.contains("refused"), qPrintable(error));
        IPCServer server;
        QVERIFY(!server.startListen("anything"));
    }

    void serverRefusesAProcessOfAnotherUid()
    {
        ScopedCmEnvironment env;
        LogCapture log;
        IPCServer server;
        QVERIFY(server.startListen("uidcheck"));
        QStringList got;
        connect(&server, &IPCServer::sigMessageReceived, this, [&](const QString& t) { got.append(t); });
        // The folders on the path are opened to uid 65534 on purpose.
        for (const QString& p : {env.rootPath(), env.runtimePath(), env.runtimePath() + "/zul-zadizo"})
            QCOMPARE(::chmod(p.toLocal8Bit().constData(), 0711), 0);
        // Connecting to a Unix socket needs write permission on its file. With 0666 here and 0711
        // on the folders the child gets through, so the refusal has to come from the server's look
        // at the peer's uid.
        const QByteArray path = server.serverPath().toLocal8Bit();
        QCOMPARE(::chmod(path.constData(), 0666), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child leaves through _exit on every path, so it never runs the destructors of
            // the copied env, server and log, which belong to the parent.
            dropToNobody();
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || !connectRaw(fd, path))
                ::_exit(11);
            const QByteArray frame = IpcFrame::encode("<string>from nobody</string>");
            // The server may have closed the connection already: that is the refusal, not a fault.
            const ssize_t sent = ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
            if (sent < 0 && (errno == EPIPE || errno == ECONNRESET))
                ::_exit(0);
            if (sent != frame.size())
                ::_exit(12);
            // If the server kept the connection open, recv would give up after 5 seconds and the
            // child would end with 13 instead of blocking the parent's wait.
            timeval tv{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
            char c;
            const ssize_t r = ::recv(fd, &c, 1, 0);
            ::_exit(r == 0 || (r < 0 && errno == ECONNRESET) ? 0 : 13);  // the server closed the connection
        }
        QCOMPARE(waitChild(pid), 0);
        QCoreApplication::processEvents();
        QVERIFY(got.isEmpty());
        QVERIFY(log.contains("refused a peer of uid 65534"));
    }

    void clientRefusesAServerOfAnotherUid()
    {
        ScopedCmEnvironment env;
        LogCapture log;
        // uid 65534 listens in a private folder of its own; the root client is pointed there.
        QTemporaryDir base;
        QCOMPARE(::chmod(base.path().toLocal8Bit().constData(), 0711), 0);
        const QString dir = base.path() + "/nobody";
        const QByteArray d = dir.toLocal8Bit();
        QCOMPARE(::mkdir(d.constData(), 0700), 0);
        QCOMPARE(::chown(d.constData(), kNobody, kNobody), 0);
        const QByteArray path = (dir + "/devhost.socket").toLocal8Bit();
        // The pipe holds the parent back until the child listens; connecting earlier would find no
        // socket. As the parent closes its own write end, a child that dies early makes the read
        // return 0 and the test fails rather than hangs.
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            dropToNobody();
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // The zeroed address supplies the terminating NUL that copying path.size() bytes
            // leaves out.
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 4) != 0)
                ::_exit(11);
            if (::write(ready[1], "r", 1) != 1)
                ::_exit(12);
            ::alarm(20);
            // The read loop ends once the client closes its side, so exit code 0 shows that the
            // refused connection was not left open. The alarm ends a child that nobody connects
            // to.
            const int c = ::accept(fd, nullptr, nullptr);
            char buf[64];
            while (c >= 0 && ::read(c, buf, sizeof(buf)) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        char r = 0;
        QCOMPARE(::read(ready[0], &r, 1), ssize_t(1));
        ::close(ready[0]);
        IpcEndpoint::setFolderOverride(dir);
        IPCClient client("devhost");
        QSignalSpy connected(&client, &IPCClient::sigIPCServerConnected);
        QVERIFY(!client.connectToServer());
        QCOMPARE(connected.count(), 0);
        QVERIFY(log.contains("refused server devhost run by uid 65534"));
        QCOMPARE(waitChild(pid), 0);  // the refused connection was closed
    }
};

QTEST_GUILESS_MAIN(TestIpcOtherUid)
#include "tst_ipc_otheruid.moc"
