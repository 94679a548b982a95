/*
 * Keeps one program running per user by a file lock in a private folder, and lets a later start
 * ask the first one over a local socket to show its window. claim() decides the role: the holder
 * of the lock listens, the other may call askToShow(). The system drops the lock when its process
 * ends, so a lock file left behind blocks nobody.
 */
#include "SingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QMessageBox>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kLockName[] = "vrex.lock";
const char kSocketName[] = "vrex.socket";
const QByteArray kShow = QByteArrayLiteral("show\n");
const QByteArray kShown = QByteArrayLiteral("shown\n");

// A folder this user owns and nobody else can write to: the lock in it is this user's alone. The
// user must be able to make the lock there too.
bool ownFolder(const QString &path)
{
    // lstat does not follow a symbolic link, so a link fails the folder test.
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    return !path.isEmpty() && ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && ::access(native.constData(), W_OK | X_OK) == 0;
}

} // namespace

QString SingleInstance::userFolder()
{
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (QDir::isAbsolutePath(runtime) && ownFolder(runtime))
        return runtime;
    const QString own = QDir::tempPath() + QStringLiteral("/vrex-%1").arg(::getuid());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    // The result of mkdir is not needed: a folder that was already there passes if it is the
    // user's own, otherwise the empty name makes claim() return Unusable.
    return ownFolder(own) ? own : QString();
}

SingleInstance::SingleInstance(const QString &folder, QObject *parent) : QObject(parent), m_folder(folder) {}

SingleInstance::~SingleInstance()
{
    // Closing removes the socket file, so it comes before the lock is released; otherwise it could
    // remove the socket of a successor.
    if (m_server)
        m_server->close();
    if (m_lock >= 0)
        ::close(m_lock);
}

SingleInstance::Claim SingleInstance::claim()
{
    if (m_folder.isEmpty())
        return Unusable;
    const QByteArray lockPath = QFile::encodeName(m_folder + QLatin1Char('/') + QLatin1String(kLockName));
    // O_CLOEXEC keeps child programs from inheriting the descriptor and with it the lock.
    m_lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lock < 0)
        return Unusable;
    if (::flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
        // errno is read first, since close() may change it.
        const bool held = errno == EWOULDBLOCK;
        ::close(m_lock);
        m_lock = -1;
        return held ? AlreadyRunning : Unusable;
    }
    // The lock is this program's: a socket left by one that died is in the way, no one listens there.
    const QString socketPath = m_folder + QLatin1Char('/') + QLatin1String(kSocketName);
    QLocalServer::removeServer(socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    // Failing to listen costs only the show request; the lock still makes this the first one.
    if (!m_server->listen(socketPath))
        qWarning("A later start of VREX cannot reach this one: %s", qPrintable(m_server->errorString()));
    return First;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A request may arrive in pieces; a later readyRead brings the rest of the line.
            if (!socket->canReadLine())
                return;
            if (socket->readLine(64) == kShow) {
                emit showRequested();
                socket->write(kShown);
            }
            // Closes only after the pending answer is written; the disconnected signal then
            // deletes the socket.
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::askToShow(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // All waits share one time budget. It stops at 0 because a negative timeout would wait without
    // end.
    const auto left = [&] { return int(qMax<qint64>(0, timeoutMs - clock.elapsed())); };
    QLocalSocket socket;
    // One started at the same moment may hold the lock and not listen yet: it is asked again
    // until the time is up.
    for (;;) {
        socket.connectToServer(m_folder + QLatin1Char('/') + QLatin1String(kSocketName));
        if (socket.waitForConnected(left()))
            break;
        if (left() == 0)
            return false;
        // With 1000 ms in all, the pause between tries is 20 ms.
        QThread::msleep(unsigned(qBound(1, timeoutMs / 50, left())));
    }
    socket.write(kShow);
    if (!socket.waitForBytesWritten(left()))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(left()))
            return false;
    }
    return socket.readLine(64) == kShown;
}

QString SingleInstance::alreadyRunningText()
{
    return QStringLiteral("VREX is already running. Finish the update in its window, or close it, then start VREX "
                          "again.");
}

QMessageBox *SingleInstance::alreadyRunningBox(QWidget *parent)
{
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("VREX"), alreadyRunningText(), QMessageBox::Ok,
                                parent);
    box->setObjectName(QStringLiteral("alreadyRunningBox"));
    return box;
}

bool SingleInstance::showRunningWindows()
{
    bool shown = false;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Hidden windows are passed over, so they neither appear nor count as shown.
        if (!w->isVisible() && !w->isMinimized())
            continue;
        if (!qobject_cast<QMainWindow *>(w))
            continue;
        if (w->isMinimized())
            w->showNormal();
        w->raise();
        w->activateWindow();
        shown = true;
    }
    return shown;
}
