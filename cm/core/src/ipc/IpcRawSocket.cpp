/*
 * Connects to local sockets and moves whole frames over them with poll() and a deadline, needing
 * no event loop. The sockets are non-blocking: transfer() tries the call first and waits in
 * waitFor() only when the kernel has no data or no room. One clock runs through a whole frame, so
 * slow partial progress does not extend the limit.
 */
#include "IpcRawSocket.h"

#include "IpcFrame.h"

#include <QElapsedTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool waitFor(int fd, short events, const QElapsedTimer& clock, int timeoutMs)
{
    for (;;) {
        // Recomputed on each pass, so a signal that interrupts poll() does not restart the full
        // timeout.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, int(left));
        // Also true for an error or hang-up; the caller learns which from its next socket call.
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

// Returns true only when all bytes have moved; on false some may already be gone, so the stream
// can no longer be used for frames. The deadline is tested only when the call would block.
bool transfer(int fd, char* data, size_t size, bool sending, const QElapsedTimer& clock, int timeoutMs)
{
    size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the process.
        const ssize_t n = sending ? ::send(fd, data + done, size - done, MSG_NOSIGNAL)
                                  : ::recv(fd, data + done, size - done, 0);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n == 0 && !sending)
            return false;  // peer closed
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, sending ? POLLOUT : POLLIN, clock, timeoutMs))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

namespace IpcRawSocket {

int connectTo(const QString& path, int timeoutMs)
{
    const QByteArray p = path.toLocal8Bit();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The strict bound leaves at least one zero byte from the initialiser behind the path as its
    // terminator.
    if (p.isEmpty() || size_t(p.size()) >= sizeof(addr.sun_path))
        return -1;
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
        return fd;
    if (errno == EINPROGRESS || errno == EAGAIN) {
        QElapsedTimer clock;
        clock.start();
        int err = 0;
        socklen_t len = sizeof(err);
        if (waitFor(fd, POLLOUT, clock, timeoutMs) && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
            return fd;
    }
    ::close(fd);
    return -1;
}

// Probes by connecting and closing at once, so a listener sees a connection without data. A
// leftover socket file with no listener refuses the connection and counts as not live.
bool isLive(const QString& path)
{
    const QByteArray p = path.toLocal8Bit();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (p.isEmpty() || size_t(p.size()) >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // errno has to be evaluated before close(), which may overwrite it.
    const int r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    // A full backlog (EAGAIN) still means somebody listens.
    const bool live = r == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return live;
}

bool writeFrame(int fd, const QByteArray& payload, int timeoutMs)
{
    QByteArray frame = IpcFrame::encode(payload);
    if (frame.isEmpty())
        return false;
    QElapsedTimer clock;
    clock.start();
    return transfer(fd, frame.data(), size_t(frame.size()), true, clock, timeoutMs);
}

// Header and body share one timeout. *payload is resized before the body arrives, so its content
// counts only when the result is true.
bool readFrame(int fd, QByteArray* payload, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    char header[IpcFrame::HeaderSize];
    if (!transfer(fd, header, sizeof(header), false, clock, timeoutMs))
        return false;
    const quint32 n = IpcFrame::decodeLength(header);
    // Checked before the resize, so a length sent by the peer cannot demand more than MaxPayload
    // bytes of memory.
    if (n == 0 || n > IpcFrame::MaxPayload)
        return false;
    payload->resize(int(n));
    return transfer(fd, payload->data(), n, false, clock, timeoutMs);
}

void closeFd(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace IpcRawSocket
