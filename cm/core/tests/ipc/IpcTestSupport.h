#ifndef IPCTESTSUPPORT_H
#define IPCTESTSUPPORT_H

// Small helpers the IPC tests share: file modes, forked children and raw sockets.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace IpcTestSupport {

constexpr uint kNobody = 65534;

inline mode_t modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(path.toLocal8Bit().constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Waits for a forked child while the event loop runs; its exit status, or -1.
inline int waitChild(pid_t pid, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    while (clock.elapsed() < timeoutMs) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// In a forked child: become uid and gid 65534, or end with 10.
inline void dropToNobody()
{
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        ::_exit(10);
}

inline bool connectRaw(int fd, const QByteArray& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
}

} // namespace IpcTestSupport

#endif // IPCTESTSUPPORT_H
