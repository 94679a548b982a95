/*
 * Builds the paths of sockets and lock files inside a folder that belongs to the current user
 * alone. A name is checked first, then the folder is resolved and, unless overridden, created and
 * examined, and last the joined path is measured. A failing step yields an empty path and, if the
 * caller passed an error string, a reason. The override and the fallback base are shared by all
 * threads under one mutex.
 */
#include "IpcEndpoint.h"

#include "CResetRegistry.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
QMutex g_mutex;
QString g_fallbackBase;
QString g_override;

const bool g_resetRegistered = (CResetRegistry::add([] {
                                     IpcEndpoint::setFallbackBase(QString());
                                     IpcEndpoint::setFolderOverride(QString());
                                 }),
                                 true);

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString childPath(const QString& name, const char* suffix, QString* error)
{
    // The pattern has no slash, so a name cannot lead out of the folder; even ".." becomes the
    // plain file name "...socket".
    if (!IpcEndpoint::isValidName(name)) {
        setError(error, QStringLiteral("invalid endpoint name \"%1\"").arg(name.left(80)));
        return QString();
    }
    const QString dir = IpcEndpoint::folder(error);
    if (dir.isEmpty())
        return QString();
    const QString path = dir + QLatin1Char('/') + name + QLatin1String(suffix);
    // The same bound for lock files keeps a peer's lock and socket names in step.
    if (size_t(path.toLocal8Bit().size()) >= sizeof(sockaddr_un::sun_path)) {
        setError(error, QStringLiteral("endpoint path too long: %1").arg(path));
        return QString();
    }
    return path;
}
} // namespace

bool IpcEndpoint::isValidName(const QString& name)
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.-]{1,64}")));
    return re.match(name).hasMatch();
}

// Creates only the last path component, so the parent must exist. A folder that was already there
// passes the same checks as a new one, and none of its attributes are repaired.
bool IpcEndpoint::ensurePrivateFolder(const QString& path, QString* error)
{
    const QByteArray p = path.toLocal8Bit();
    if (::mkdir(p.constData(), 0700) == 0) {
        // mkdir honours the umask; the mode must be exactly 0700.
        if (::chmod(p.constData(), 0700) != 0) {
            setError(error, QStringLiteral("cannot set mode of %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
            return false;
        }
    } else if (errno != EEXIST) {
        setError(error, QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
    struct stat st {};
    // lstat does not follow a link, so a link planted under this name is seen as a link and
    // refused, whatever it points to.
    if (::lstat(p.constData(), &st) != 0) {
        setError(error, QStringLiteral("cannot examine %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        setError(error, QStringLiteral("%1 is not a directory (or is a link); refused").arg(path));
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        setError(error, QStringLiteral("%1 belongs to uid %2, not to this user; refused").arg(path).arg(st.st_uid));
        return false;
    }
    if ((st.st_mode & 07777) != 0700) {
        setError(error, QStringLiteral("%1 has mode %2, not 0700; refused").arg(path).arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
        return false;
    }
    return true;
}

// An override is returned as it stands, neither created nor checked. Otherwise
// XDG_RUNTIME_DIR=/run/user/1000 gives /run/user/1000/zul-zadizo; without it uid 1000 gets
// /tmp/zul-zadizo-1000, the uid keeping users apart in a shared base.
QString IpcEndpoint::folder(QString* error)
{
    QString base;
    {
        // The lock covers only the two strings and is released before the file system calls.
        QMutexLocker lock(&g_mutex);
        if (!g_override.isEmpty())
            return g_override;
        base = g_fallbackBase.isEmpty() ? QStringLiteral("/tmp") : g_fallbackBase;
    }
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString dir = !runtime.isEmpty()
        ? QString::fromLocal8Bit(runtime) + QStringLiteral("/zul-zadizo")
        : base + QStringLiteral("/zul-zadizo-") + QString::number(::geteuid());
    return ensurePrivateFolder(dir, error) ? dir : QString();
}

QString IpcEndpoint::socketPath(const QString& name, QString* error)
{
    return childPath(name, ".socket", error);
}

QString IpcEndpoint::lockPath(const QString& name, QString* error)
{
    return childPath(name, ".lock", error);
}

void IpcEndpoint::setFallbackBase(const QString& base)
{
    QMutexLocker lock(&g_mutex);
    g_fallbackBase = base;
}

void IpcEndpoint::setFolderOverride(const QString& folder)
{
    QMutexLocker lock(&g_mutex);
    g_override = folder;
}
