/*
 * Drives a serial device in raw, non-blocking mode, with poll() doing the waiting for both
 * directions. The descriptor is swapped atomically, writers take turns on a mutex, and a pipe lets
 * interrupt() end a read that is waiting in poll(). An interrupt lasts until the next open(),
 * which empties the pipe and clears the stop flag.
 */
#include "CSerialPort.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

CSerialPort::CSerialPort()
{
    // Without the pipe the port still works, but an interrupt is then noticed only once the
    // current poll() ends.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wake[0] = m_wake[1] = -1;
}

CSerialPort::~CSerialPort()
{
    close();
    for (int fd : m_wake)
        if (fd >= 0)
            ::close(fd);
}

bool CSerialPort::open(const QString &path, QString *error)
{
    close();
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The error text is built before the descriptor is closed, because close() may change errno.
    auto fail = [&](const char *what) {
        if (error)
            *error = QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path,
                                                     QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return false;
    };
    if (fd < 0)
        return fail("open");
    // Exclusive mode makes further opens of the device by ordinary processes fail while this one
    // holds it.
    if (::ioctl(fd, TIOCEXCL) != 0)
        return fail("exclusive");
    termios tio;
    if (::tcgetattr(fd, &tio) != 0)
        return fail("tcgetattr");
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    // The size bits are cleared before CS8 is set, giving 8 data bits, no parity, one stop bit and
    // no hardware flow control. CLOCAL ignores the carrier line.
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return fail("tcsetattr");
    ::tcflush(fd, TCIFLUSH);
    // Drain a stale wake-up.
    char buf[16];
    // read() never takes the wake-up byte out, so one left from an earlier interrupt() would make
    // every later poll() return at once.
    while (m_wake[0] >= 0 && ::read(m_wake[0], buf, sizeof buf) > 0) {
    }
    // The flag is cleared before the descriptor is published, so a reader that sees the new port
    // does not see the old stop.
    m_stopped = false;
    m_fd = fd;
    return true;
}

void CSerialPort::close()
{
    // The exchange hands the descriptor to one caller only, so two closes cannot both close the
    // same number.
    const int fd = m_fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

bool CSerialPort::isOpen() const
{
    return m_fd.load() >= 0;
}

bool CSerialPort::write(const QByteArray &data, int timeoutMs)
{
    // The lock keeps one caller's bytes together on the line.
    std::lock_guard<std::mutex> lock(m_writeMutex);
    const int fd = m_fd.load();
    if (fd < 0)
        return false;
    QElapsedTimer timer;
    timer.start();
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        // The timeout covers the whole buffer: with 200 ms given and 150 ms used, this wait is at
        // most 50 ms. A false result may come after part of the data went out.
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0)
            return false;
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, left);
        if (r < 0 && errno != EINTR)
            return false;
        if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return false;
    }
    return true;
}

ISerialPort::ReadStatus CSerialPort::read(QByteArray *out, int timeoutMs)
{
    const int fd = m_fd.load();
    if (fd < 0)
        return ReadLost;
    if (m_stopped)
        return ReadStopped;
    pollfd p[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    const int r = ::poll(p, m_wake[0] >= 0 ? 2 : 1, timeoutMs);
    if (r < 0)
        return errno == EINTR ? ReadTimeout : ReadLost;
    // The flag is checked again because the wake-up byte may be what ended the poll.
    if (m_stopped)
        return ReadStopped;
    if (r == 0)
        return ReadTimeout;
    // Data is taken before a hang-up is looked at, so bytes that arrived ahead of the loss are
    // still delivered.
    if (p[0].revents & POLLIN) {
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out->append(buf, int(n));
            return ReadData;
        }
        if (n == 0)
            return ReadLost;
        if (errno == EAGAIN || errno == EINTR)
            return ReadTimeout;
        return ReadLost;  // EIO, ENODEV and the like: the device is gone
    }
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))
        return ReadLost;
    return ReadTimeout;
}

void CSerialPort::interrupt()
{
    // The flag is set before the byte is written, so a reader woken by the byte finds it set. A
    // full pipe makes the write fail, which does not matter as a byte is already waiting.
    m_stopped = true;
    if (m_wake[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake[1], &c, 1);
    }
}
