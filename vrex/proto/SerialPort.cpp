#include "SerialPort.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

speed_t speedFor(int baud)
{
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}

} // namespace

bool SerialPort::makeLineSettings(termios *tio, int baud, int parity, int stopBits, int byteSize)
{
    cfmakeraw(tio);
    const speed_t speed = speedFor(baud);
    if (speed == B0 || cfsetispeed(tio, speed) != 0 || cfsetospeed(tio, speed) != 0)
        return false;
    tio->c_cflag |= CLOCAL | CREAD;
    tio->c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSIZE | PARENB | PARODD | CSTOPB);
    tio->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    switch (byteSize) {
    case 5: tio->c_cflag |= CS5; break;
    case 6: tio->c_cflag |= CS6; break;
    case 7: tio->c_cflag |= CS7; break;
    case 8: tio->c_cflag |= CS8; break;
    default: return false;
    }
    switch (parity) {
    case 0: break;
    case 1: tio->c_cflag |= PARENB | PARODD; break;
    case 2: tio->c_cflag |= PARENB; break;
    default: return false;
    }
    // termios has no 1.5 stop bits; it gets two, the nearest it can express.
    switch (stopBits) {
    case 0: break;
    case 1:
    case 2: tio->c_cflag |= CSTOPB; break;
    default: return false;
    }
    tio->c_cc[VMIN] = 0;
    tio->c_cc[VTIME] = 0;
    return true;
}

// A pseudo-terminal drops PARENB and forces CS8, and tcsetattr then reports that not everything
// took; the line counts as set when the speed and the raw mode did.
static bool applyLine(int fd, int baud, int parity, int stopBits, int byteSize)
{
    termios tio;
    if (tcgetattr(fd, &tio) != 0 || !SerialPort::makeLineSettings(&tio, baud, parity, stopBits, byteSize))
        return false;
    if (tcsetattr(fd, TCSANOW, &tio) == 0)
        return true;
    termios now;
    return tcgetattr(fd, &now) == 0 && cfgetospeed(&now) == cfgetospeed(&tio)
        && (now.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (now.c_cflag & CSTOPB) == (tio.c_cflag & CSTOPB);
}

SerialPort::SerialPort()
{
    m_initialTimeouts = m_timeouts;
}

SerialPort::SerialPort(const Timeouts &timeouts) : m_timeouts(timeouts), m_initialTimeouts(timeouts) {}

SerialPort::~SerialPort()
{
    close();
}

void SerialPort::setTimingDivisor(int divisor)
{
    m_divisor = divisor > 0 ? divisor : 1;
}

int SerialPort::scaled(qint64 milliseconds) const
{
    if (milliseconds <= 0)
        return 0;
    const qint64 ms = milliseconds / m_divisor;
    return static_cast<int>(qBound<qint64>(1, ms, 0x7fffffff));
}

void SerialPort::resetDefaults()
{
    m_open = false;
    m_path.clear();
    m_fd = -1;
    m_readFd = -1;
    m_readTenths = 0;
    m_totalTimeout = 5000;
    m_timeouts = m_initialTimeouts;
}

int SerialPort::open(const QString &path, int baud, int parity, int stopBits, int byteSize)
{
    if (m_fd >= 0)
        close();
    if (path.isEmpty())
        return OpenFailed;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return OpenFailed;
    // The reading descriptor is opened before the exclusive flag would refuse it; without
    // O_NONBLOCK the open could wait for a carrier, so it is cleared once the line is local.
    const int readFd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    // No sharing: the tty's exclusive flag keeps others out, the lock holds against root as well.
    bool ok = readFd >= 0 && isatty(fd) && ioctl(fd, TIOCEXCL) == 0;
    bool locked = false;
    if (ok) {
        locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        ok = locked;
    }
    if (ok)
        ok = applyLine(fd, baud, parity, stopBits, byteSize);
    if (ok)
        ok = tcflush(fd, TCIOFLUSH) == 0;
    if (ok)
        ok = fcntl(readFd, F_SETFL, fcntl(readFd, F_GETFL) & ~O_NONBLOCK) == 0;
    if (!ok) {
        if (isatty(fd) && locked)
            ioctl(fd, TIOCNXCL);
        if (locked)
            flock(fd, LOCK_UN);
        if (readFd >= 0)
            ::close(readFd);
        ::close(fd);
        return OpenFailed;
    }
    // What the terminal really holds (a pseudo-terminal drops parity), for the read timer changes.
    m_readTenths = tcgetattr(fd, &m_line) == 0 && m_line.c_cc[VMIN] == 0 && m_line.c_cc[VTIME] == 0 ? 0 : -1;
    m_fd = fd;
    m_readFd = readFd;
    m_path = path;
    m_open = true;
    return Ok;
}

int SerialPort::openDiagPort(const QString &path)
{
    if (path.isEmpty())
        return BadArgument;
    if (open(path, 115200, 1, 1, 8) != Ok)
        return Failed;
    return setTimeouts(0, 1, 5000, 1, 5000);
}

// Waits until input is there or `budget` ms since `timer` started have passed (*timedOut), which
// a hung-up peer counts as; false on a port failure.
bool SerialPort::waitReadable(qint64 budget, const QElapsedTimer &timer, bool *timedOut) const
{
    *timedOut = false;
    for (;;) {
        const qint64 left = budget - timer.elapsed();
        if (left <= 0) {
            *timedOut = true;
            return true;
        }
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (r > 0 && (p.revents & (POLLERR | POLLNVAL))))
            return false;
        if (r > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) {
            *timedOut = true; // nobody on the other side: nothing more will come before the deadline
            return true;
        }
        if (r > 0)
            return true;
    }
}

int SerialPort::read(unsigned char *buffer, int count, int *received)
{
    if (count > MaxTransfer || count < 0 || !received || (count > 0 && !buffer))
        return BadArgument;
    *received = 0;
    if (count == 0)
        return Ok;
    if (m_fd < 0)
        return ReadFailed;
    const int budget = scaled(qint64(m_timeouts.readConstant) + qint64(m_timeouts.readMultiplier) * count);
    QElapsedTimer timer;
    timer.start();
    int got = 0;
    while (got < count) {
        const ssize_t n = ::read(m_fd, buffer + got, static_cast<size_t>(count - got));
        if (n > 0) {
            got += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            *received = got;
            return ReadFailed;
        }
        bool timedOut = false;
        if (!waitReadable(budget, timer, &timedOut)) {
            *received = got;
            return ReadFailed;
        }
        if (timedOut)
            break;
    }
    *received = got;
    return Ok;
}

// Sets the terminal's read timer; false when it cannot wait that long (below a tenth) or be set.
bool SerialPort::setReadWait(int tenths)
{
    tenths = qMin(tenths, 255);
    if (m_readTenths < 0 || tenths <= 0)
        return false;
    if (tenths == m_readTenths)
        return true;
    termios tio = m_line;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = static_cast<cc_t>(tenths);
    if (tcsetattr(m_fd, TCSANOW, &tio) != 0) {
        m_readTenths = -1;
        return false;
    }
    m_readTenths = tenths;
    return true;
}

int SerialPort::readAvailable(unsigned char *buffer, int capacity, int *received)
{
    if (capacity > MaxTransfer || capacity < 0 || !received || (capacity > 0 && !buffer))
        return BadArgument;
    if (m_fd < 0)
        return read(buffer, capacity > 0 ? 1 : 0, received);
    *received = 0;
    if (capacity == 0)
        return Ok;
    // The wait of a one-byte read. Its whole tenths of a second are the terminal's read timer:
    // the blocking read returns with the first bytes or empty when the timer ran out. What is
    // left of the budget (or a hung-up peer, which ends the read at once) goes to the poll below.
    const int budget = scaled(qint64(m_timeouts.readConstant) + qint64(m_timeouts.readMultiplier));
    QElapsedTimer timer;
    timer.start();
    if (setReadWait(budget / 100)) {
        const ssize_t n = ::read(m_readFd, buffer, static_cast<size_t>(capacity));
        if (n > 0) {
            *received = static_cast<int>(n);
            return Ok;
        }
    }
    for (;;) {
        bool timedOut = false;
        if (!waitReadable(budget, timer, &timedOut))
            return ReadFailed;
        if (timedOut)
            return Ok;
        const ssize_t n = ::read(m_fd, buffer, static_cast<size_t>(capacity));
        if (n > 0) {
            *received = static_cast<int>(n);
            return Ok;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return ReadFailed;
    }
}

int SerialPort::write(const unsigned char *buffer, int count, int *sent)
{
    // Stale input goes before the request does, so the reply read next is the request's own. One
    // flush of both queues does what flushing, draining and flushing again did.
    const bool flushed = m_fd >= 0 && tcflush(m_fd, TCIOFLUSH) == 0;
    if (count > MaxTransfer || count < 0 || !sent || (count > 0 && !buffer))
        return WriteFailed;
    *sent = 0;
    if (count == 0)
        return Ok;
    if (!flushed)
        return WriteFailed;
    const int budget = scaled(qint64(m_timeouts.writeConstant) + qint64(m_timeouts.writeMultiplier) * count);
    QElapsedTimer timer;
    timer.start();
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, buffer + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return WriteFailed;
        const qint64 left = budget - timer.elapsed();
        if (left <= 0)
            return WriteFailed;
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return WriteFailed;
    }
    *sent = done;
    return Ok;
}

int SerialPort::close()
{
    if (m_fd >= 0) {
        tcflush(m_fd, TCIOFLUSH);
        if (m_readTenths > 0)
            tcsetattr(m_fd, TCSANOW, &m_line); // the read timer is ours, not the next opener's
        // Without this the flag outlives us on a tty that someone else keeps open.
        ioctl(m_fd, TIOCNXCL);
        flock(m_fd, LOCK_UN);
        ::close(m_fd);
        ::close(m_readFd);
    }
    resetDefaults();
    return Ok;
}

int SerialPort::setTimeouts(int readInterval, int readMultiplier, int readConstant, int writeMultiplier,
                            int writeConstant)
{
    if (m_fd < 0)
        return Failed;
    m_timeouts = Timeouts{readInterval, readMultiplier, readConstant, writeMultiplier, writeConstant};
    return Ok;
}

int SerialPort::setTotalTimeout(int milliseconds)
{
    if (m_fd < 0)
        return Failed;
    termios probe;
    if (tcgetattr(m_fd, &probe) != 0)
        return Failed;
    m_totalTimeout = milliseconds == 0 ? 5000 : milliseconds;
    m_timeouts.readConstant = m_totalTimeout;
    m_timeouts.writeConstant = m_totalTimeout;
    return Ok;
}

int SerialPort::purgeAndFlush()
{
    if (m_fd < 0)
        return Failed;
    tcflush(m_fd, TCIOFLUSH);
    return tcdrain(m_fd) == 0 ? Ok : Failed;
}
