/*
 * Checks that one id admits one running instance, by starting a helper program several times and
 * reading what it prints. An instance is started and left running once an expected line has
 * appeared, a further start runs to its end, and the output of the first is then read on to see
 * the text arrive. Each process test creates its ScopedCmEnvironment first, because the helpers
 * inherit the variables in force when they start. The last test repeats the check with lock
 * objects inside one process.
 */
#include "CSingleInstanceLock.h"
#include "QtLocalPeer.h"
#include "ScopedCmEnvironment.h"

#include <QProcess>
#include <QtTest>

#include <csignal>

// Single instance across real processes, each under the test's own runtime folder.
class TestPeer : public QObject
{
    Q_OBJECT
private:
    // Starts a helper and waits for the line; the process is left running.
    static bool startUntil(QProcess& p, const QStringList& args, const QByteArray& line)
    {
        p.start(PEER_HELPER, args);
        return waitLine(p, line);
    }
    // Throws away the lines before the match, so lines must be asked for in the order they are
    // printed. Gives up after 10 s, or sooner once the process has ended.
    static bool waitLine(QProcess& p, const QByteArray& line)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            while (p.canReadLine())
                if (p.readLine().trimmed() == line)
                    return true;
            // The last output can arrive together with the exit, so the buffer is looked at again
            // before giving up.
            if (!p.waitForReadyRead(100) && p.state() == QProcess::NotRunning && !p.canReadLine())
                return false;
        }
        return false;
    }
    // Runs a second start to its end; its output.
    static QByteArray runClient(const QString& id)
    {
        QProcess p;
        p.start(PEER_HELPER, {id});
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            return "failed";
        return p.readAllStandardOutput().trimmed();
    }
    static void stop(QProcess& p)
    {
        p.kill();
        p.waitForFinished();
    }

private slots:
    void secondStartRaisesTheFirst()
    {
        ScopedCmEnvironment env;
        QProcess first;
        QVERIFY(startUntil(first, {"hub"}, "listening"));
        QCOMPARE(runClient("hub"), QByteArray("client sent=1"));
        QVERIFY(waitLine(first, "received: raises"));
        QProcess other;  // another id is another instance
        QVERIFY(startUntil(other, {"other_id"}, "listening"));
        stop(other);
        stop(first);
    }

    void killedInstanceDoesNotBlockTheNext()
    {
        ScopedCmEnvironment env;
        QProcess first;
        QVERIFY(startUntil(first, {"hub"}, "listening"));
        ::kill(pid_t(first.processId()), SIGKILL);
        // Waits until the killed process is really gone, so that the next start cannot meet a lock
        // that is still held.
        first.waitForFinished();
        QProcess next;
        QVERIFY(startUntil(next, {"hub"}, "listening"));  // its socket file was left behind
        QCOMPARE(runClient("hub"), QByteArray("client sent=1"));
        QVERIFY(waitLine(next, "received: raises"));
        stop(next);
    }

    void startingInstanceAlreadyCounts()
    {
        ScopedCmEnvironment env;
        QProcess first;
        // The helper prints "locked" before its 3000 ms sleep, so the second start falls between
        // locking and listening.
        QVERIFY(startUntil(first, {"hub", "3000"}, "locked"));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runClient("hub"), QByteArray("client sent=0"));
        QVERIFY(clock.elapsed() < 3000);  // it did not wait for the first one to listen
        QVERIFY(waitLine(first, "listening"));
        stop(first);
    }

    void inProcessLockAndDefaultId()
    {
        ScopedCmEnvironment env;
        QtLocalPeer peer;
        QCOMPARE(peer.applicationId(), QStringLiteral("tst_peer"));
        QVERIFY(!peer.isClient());
        QVERIFY(!peer.isClient());  // asking again keeps the lock
        QtLocalPeer again(nullptr, "tst_peer");
        QVERIFY(again.isClient());
        QVERIFY(!again.startListen());
        QVERIFY(peer.startListen());

        CSingleInstanceLock a("DeviceHost"), b("DeviceHost");
        QVERIFY(a.tryLock());
        QVERIFY(!b.tryLock());
        // A lock held elsewhere is refused without an error text, while the invalid name below
        // does set one. That tells the two cases apart.
        QVERIFY(b.lastError().isEmpty());
        a.unlock();
        QVERIFY(b.tryLock());
        CSingleInstanceLock bad("no/slash");
        QVERIFY(!bad.tryLock());
        QVERIFY(!bad.lastError().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPeer)
#include "tst_peer.moc"
