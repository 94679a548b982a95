/*
 * Lets one holder at a time own a name, through an exclusive flock on a file for that name. The
 * kernel drops the lock when the process ends, so a crash leaves only the file behind.
 */
#include "CSingleInstanceLock.h"

#include "IpcEndpoint.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

CSingleInstanceLock::CSingleInstanceLock(const QString& name)
    : m_name(name)
{
}

CSingleInstanceLock::~CSingleInstanceLock()
{
    unlock();
}

bool CSingleInstanceLock::tryLock()
{
    if (m_fd >= 0)
        return true;
    m_error.clear();
    const QString path = IpcEndpoint::lockPath(m_name, &m_error);
    if (path.isEmpty())
        return false;
    // O_CLOEXEC keeps a started program from inheriting the descriptor, and the lock with it.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Another holder is not an error: the caller gets false with an empty error text.
        if (errno != EWOULDBLOCK)
            m_error = QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void CSingleInstanceLock::unlock()
{
    if (m_fd >= 0) {
        ::close(m_fd);  // closing the only descriptor drops the flock
        m_fd = -1;
    }
}
