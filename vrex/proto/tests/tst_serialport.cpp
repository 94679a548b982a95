/*
 * Checks the serial port layer against pseudo-terminals, so the assertions see the kernel's own
 * line settings, input queue and exclusive flag. init() starts a fresh simulator for each test row
 * and cleanup() drops it, so no mode, request list or terminal state carries over. Calls report
 * plain result codes with 0 as success, and the tests pin refusals to their codes. Where a test
 * sets a timing divisor of 25, the waits shrink so that a timeout can be tested quickly.
 */
#include "DiagSim.h"
#include "HdlcLink.h"
#include "SerialPort.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

class TestSerialPort : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_sim.reset(new DiagSim);
        QVERIFY(m_sim->start());
    }
    void cleanup() { m_sim.reset(); }

    void readWithoutDataTimesOut()
    {
        m_sim->setMode(DiagSim::Mode::Silent);
        SerialPort port;
        port.setTimingDivisor(25);
        QCOMPARE(port.openDiagPort(m_sim->slavePath()), 0);
        unsigned char byte = 0;
        int got = -1;
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(port.read(&byte, 1, &got), 0);
        QCOMPARE(got, 0);
        // The wait is 5000 ms plus 1 for the single byte asked for; 5001 / 25 gives 200 ms in
        // integer arithmetic. Only the lower bound is checked, because a busy machine may take
        // longer.
        QVERIFY(timer.elapsed() >= (5000 + 1) / 25);
        // A read of nothing succeeds. One byte over the limit is refused with 2, and it has to be
        // refused before any transfer, since the buffer here holds a single byte.
        QCOMPARE(port.read(&byte, 0, &got), 0);
        QCOMPARE(port.read(&byte, SerialPort::MaxTransfer + 1, &got), 2);
    }

    // All the port holds comes in one call; a silent port gives nothing after a one-byte wait.
    void readAvailable()
    {
        // The test keeps its own slave descriptor beside the one the port opens. It is needed to
        // look at the input queue, and to read the settings again after the port has closed.
        int master = -1, slave = -1;
        char name[256] = {};
        QCOMPARE(openpty(&master, &slave, name, nullptr, nullptr), 0);
        termios tio;
        QCOMPARE(tcgetattr(master, &tio), 0);
        // Raw mode stops the terminal from echoing or translating the test bytes. It also sets
        // VTIME to 0, the value expected back after the close below.
        cfmakeraw(&tio);
        QCOMPARE(tcsetattr(master, TCSANOW, &tio), 0);
        SerialPort port;
        port.setTimingDivisor(25);
        QCOMPARE(port.openDiagPort(QString::fromLocal8Bit(name)), 0);
        const QByteArray sent(100, '\x7e');
        QCOMPARE(::write(master, sent.constData(), size_t(sent.size())), ssize_t(sent.size()));
        // The bytes must all be queued before the read. readAvailable() takes what is there, so
        // reading too early could return only part of the 100.
        int queued = 0;
        QTRY_VERIFY(ioctl(slave, FIONREAD, &queued) == 0 && queued == sent.size());
        unsigned char buffer[4096];
        int got = -1;
        QCOMPARE(port.readAvailable(buffer, sizeof buffer, &got), 0);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), got), sent);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(port.readAvailable(buffer, sizeof buffer, &got), 0);
        QCOMPARE(got, 0);
        QVERIFY(timer.elapsed() >= (5000 + 1) / 25);
        // The terminal's read timer waited the budget's two whole tenths; the port gives it back at close.
        QCOMPARE(tcgetattr(slave, &tio), 0);
        // VTIME counts tenths of a second, so the 200 ms budget becomes 2.
        QCOMPARE(int(tio.c_cc[VTIME]), 2);
        port.close();
        QCOMPARE(tcgetattr(slave, &tio), 0);
        QCOMPARE(int(tio.c_cc[VTIME]), 0);
        ::close(master);
        ::close(slave);
    }

    void writeDiscardsStaleInput()
    {
        HdlcLink link;
        link.setTimingDivisor(25);
        QCOMPARE(link.openDiagPort(m_sim->slavePath()), 0);
        DiagPacket request;
        request.clear(DiagKind, 1);
        request.data[0] = 0x00; // version query: its reply is left unread
        int n = 0;
        QCOMPARE(link.sendPacket(&request, &n), 0);
        // The simulator must have taken the first request, and then had 100 ms to answer, before
        // the second is sent. A reply arriving after the second write's discard would be read in
        // place of the 0x7C one.
        QTRY_COMPARE(m_sim->requests().size(), 1);
        QTest::qWait(100);
        request.data[0] = 0x7C;
        QCOMPARE(link.sendPacket(&request, &n), 0);
        DiagPacket reply;
        reply.clear(DiagKind, 4096);
        QCOMPARE(link.receivePacket(&reply, &n), 0);
        QCOMPARE(int(reply.data[0]), 0x7C);
        QCOMPARE(reply.payload, 44);
    }

    void openRefusals_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("regular file") << "file";
        QTest::newRow("directory") << "dir";
        QTest::newRow("missing") << "missing";
        QTest::newRow("open twice") << "twice";
    }
    void openRefusals()
    {
        QFETCH(QString, what);
        QTemporaryDir dir;
        QString path;
        // Opened only in the "open twice" row, where it keeps the terminal exclusive while the
        // second port tries.
        SerialPort holder;
        if (what == QLatin1String("file")) {
            path = dir.filePath(QStringLiteral("plain"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (what == QLatin1String("dir")) {
            path = dir.path();
        } else if (what == QLatin1String("missing")) {
            path = dir.filePath(QStringLiteral("nothing"));
        } else {
            path = m_sim->slavePath();
            QCOMPARE(holder.open(path, 115200, 1, 1, 8), 0);
        }
        SerialPort port;
        QCOMPARE(port.open(path, 115200, 1, 1, 8), 5);
        QVERIFY(!port.isOpen());
        holder.close();
        // The same port object succeeds once the holder has let go, so the holder caused the
        // refusal and a refused open can be repeated.
        if (what == QLatin1String("twice"))
            QCOMPARE(port.open(path, 115200, 1, 1, 8), 0);
    }

    void badLineSettings_data()
    {
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("byteSize");
        // Each row has one bad value and two good ones, so the refusal can only come from that
        // value. Parity and stop bits are codes from 0 to 2, not counts.
        QTest::newRow("parity 3") << 3 << 0 << 8;
        QTest::newRow("stop bits 3") << 0 << 3 << 8;
        QTest::newRow("byte size 9") << 0 << 0 << 9;
        QTest::newRow("byte size 4") << 0 << 0 << 4;
    }
    void badLineSettings()
    {
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(int, byteSize);
        SerialPort port;
        QCOMPARE(port.open(m_sim->slavePath(), 115200, parity, stopBits, byteSize), 5);
        // The failed open must not leave the exclusive flag behind.
        QCOMPARE(port.open(m_sim->slavePath(), 115200, 0, 0, 8), 0);
    }

    void lineSettingsTable_data()
    {
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("byteSize");
        QTest::addColumn<uint>("set");
        QTest::addColumn<uint>("clear");
        // termios has no setting for 1.5 stop bits, so code 1 sets CSTOPB just as code 2 does.
        QTest::newRow("odd, 1.5, 8") << 1 << 1 << 8 << uint(PARENB | PARODD | CSTOPB | CS8) << uint(0);
        QTest::newRow("even, 2, 7") << 2 << 2 << 7 << uint(PARENB | CSTOPB | CS7) << uint(PARODD);
        QTest::newRow("none, 1, 5") << 0 << 0 << 5 << uint(CS5) << uint(PARENB | PARODD | CSTOPB | CSIZE);
    }
    void lineSettingsTable()
    {
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(int, byteSize);
        QFETCH(uint, set);
        QFETCH(uint, clear);
        termios tio;
        // Starting from all ones means that a flag reads as 0 below only if makeLineSettings()
        // cleared it.
        std::memset(&tio, 0xFF, sizeof tio);
        QVERIFY(SerialPort::makeLineSettings(&tio, 115200, parity, stopBits, byteSize));
        // The whole size field is compared, not just the wanted bits: with CS7 expected, a
        // leftover CS8 would otherwise pass. The next check leaves CSIZE out for that reason.
        QCOMPARE(tio.c_cflag & (set | CSIZE), tcflag_t(set));
        QCOMPARE(tio.c_cflag & clear & ~CSIZE, tcflag_t(0));
        QCOMPARE(tio.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        QCOMPARE(tio.c_cflag & CRTSCTS, tcflag_t(0));
        QCOMPARE(tio.c_iflag & (INPCK | IXON | IXOFF), tcflag_t(0));
        QCOMPARE(tio.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));
        QCOMPARE(cfgetospeed(&tio), speed_t(B115200));
    }

    void diagPortArguments()
    {
        SerialPort port;
        QCOMPARE(port.openDiagPort(QString()), 2);
        // openDiagPort() reports a path it can't open as 1, while open() reports 5. The calls that
        // follow run on a port that never opened, and each has its own code for that.
        QCOMPARE(port.openDiagPort(QStringLiteral("/nonexistent/tty")), 1);
        unsigned char byte = 0;
        int n = 0;
        QCOMPARE(port.read(&byte, 1, &n), 8);
        QCOMPARE(port.write(&byte, 1, &n), 6);
        QCOMPARE(port.setTotalTimeout(100), 1);
        QCOMPARE(port.purgeAndFlush(), 1);
    }

    void closeClearsExclusiveFlag()
    {
        SerialPort port;
        QCOMPARE(port.openDiagPort(m_sim->slavePath()), 0);
        QCOMPARE(port.portPath(), m_sim->slavePath());
        int exclusive = 0;
        // The exclusive flag belongs to the terminal, not to a descriptor, so the simulator's
        // descriptor shows it both while the port is open and after it has closed.
        QCOMPARE(ioctl(m_sim->slaveFd(), TIOCGEXCL, &exclusive), 0);
        QCOMPARE(exclusive, 1);
        // Zero is accepted, yet the total stays at 5000. The 10000 set next must be gone again
        // after the close.
        QCOMPARE(port.setTotalTimeout(0), 0);
        QCOMPARE(port.totalTimeout(), 5000);
        QCOMPARE(port.setTotalTimeout(10000), 0);
        QCOMPARE(port.timeouts().readConstant, 10000);
        QCOMPARE(port.close(), 0);
        QCOMPARE(port.close(), 0);
        QCOMPARE(ioctl(m_sim->slaveFd(), TIOCGEXCL, &exclusive), 0);
        QCOMPARE(exclusive, 0);
        QCOMPARE(port.portPath(), QString());
        QCOMPARE(port.totalTimeout(), 5000);
        QCOMPARE(port.timeouts().readConstant, 5000);
    }

    // stty reads the line settings through the simulator's own descriptor: opening the path
    // again would be refused by the exclusive flag.
    void lineSettingsSeenByStty()
    {
        SerialPort port;
        QCOMPARE(port.openDiagPort(m_sim->slavePath()), 0);
        int out[2];
        QCOMPARE(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // stty works on its standard input, so the child gets the terminal as descriptor 0 and the
        // pipe as descriptor 1.
        posix_spawn_file_actions_adddup2(&actions, m_sim->slaveFd(), 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char arg0[] = "stty";
        char arg1[] = "-a";
        char *argv[] = {arg0, arg1, nullptr};
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "stty", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        QCOMPARE(rc, 0);
        QByteArray text;
        char buf[512];
        ssize_t n;
        // The loop ends when no write end of the pipe is open, which is why the parent closed its
        // copy after the spawn. Reading before waitpid() also keeps stty from blocking on a full
        // pipe.
        while ((n = ::read(out[0], buf, sizeof buf)) > 0)
            text.append(buf, int(n));
        ::close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        QCOMPARE(WEXITSTATUS(status), 0);
        // Whole words are compared because "-parodd" contains "parodd"; a substring search would
        // accept a flag that is off.
        const QList<QByteArray> words = text.simplified().replace(';', ' ').split(' ');
        QVERIFY2(text.contains("speed 115200 baud"), text.constData());
        // A pseudo-terminal always clears parenb; lineSettingsTable shows that it is asked for.
        for (const char *w : {"cs8", "parodd", "cstopb", "-icanon", "-echo", "-isig", "-opost",
                              "-inpck", "-ixon", "-crtscts", "clocal", "cread"})
            QVERIFY2(words.contains(w), w);
    }

private:
    std::unique_ptr<DiagSim> m_sim;
};

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serialport.moc"
