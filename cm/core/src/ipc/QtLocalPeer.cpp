/*
 * Lets one instance of a program own a name and later instances hand it messages. Holding the lock
 * decides the role: the holder listens on the matching socket, others connect, send one frame and
 * wait for "ack". Both sides derive lock and socket names from the same cleaned id, so they meet
 * only if started with equal ids.
 */
#include "QtLocalPeer.h"

#include "CLogFile.h"
#include "IPCServer.h"
#include "IpcEndpoint.h"
#include "IpcPeerCredentials.h"
#include "IpcRawSocket.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace {

QString executableName()
{
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(exe).fileName();
}

// Endpoint names allow [A-Za-z0-9_.-]; the id must leave room for the ".peer" suffix.
QString sanitisedId(const QString& id)
{
    // "my app" becomes "my_app". With 58 characters kept, ".peer" brings the name to 63, within
    // the 64 that IpcEndpoint accepts.
    QString out;
    for (QChar c : id) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
            || u == '.' || u == '-';
        out.append(ok ? c : QLatin1Char('_'));
    }
    out.truncate(58);
    return out.isEmpty() ? QStringLiteral("app") : out;
}

const char kAck[] = "ack";

} // namespace

QtLocalPeer::QtLocalPeer(QObject* parent, const QString& id)
    : QObject(parent)
    , m_id(sanitisedId(id.isEmpty() ? executableName() : id))
    , m_lock(m_id)
{
}

QtLocalPeer::~QtLocalPeer() = default;

QString QtLocalPeer::socketName() const
{
    return m_id + QStringLiteral(".peer");
}

// Not a mere query: if the lock is free, this call takes it and makes the process the owner. A
// failed attempt without an error text means another instance holds it.
bool QtLocalPeer::isClient()
{
    if (m_lock.isLocked())
        return false;
    if (m_lock.tryLock())
        return false;
    if (!m_lock.lastError().isEmpty()) {
        // Without a usable folder no other instance can be found either; run as the only one.
        CLogFile("QtLocalPeer", __FUNCTION__) << m_lock.lastError();
        return false;
    }
    return true;
}

bool QtLocalPeer::sendMessage(const QString& message, int timeoutMs)
{
    const QString path = IpcEndpoint::socketPath(socketName());
    if (path.isEmpty())
        return false;
    QElapsedTimer clock;
    clock.start();
    const int fd = IpcRawSocket::connectTo(path, timeoutMs);
    if (fd < 0)
        return false;
    // Checked before writing, so the message never reaches a process of another user.
    bool ok = IpcPeerCredentials::isSameUser(fd);
    // All steps share timeoutMs: if connecting took 300 of 1000 ms, writing gets 700. At least 1
    // ms is passed, because waitFor() gives up at once on zero.
    if (ok)
        ok = IpcRawSocket::writeFrame(fd, message.toUtf8(), int(qMax<qint64>(1, timeoutMs - clock.elapsed())));
    QByteArray answer;
    if (ok)
        ok = IpcRawSocket::readFrame(fd, &answer, int(qMax<qint64>(1, timeoutMs - clock.elapsed())))
            && answer == kAck;
    IpcRawSocket::closeFd(fd);
    return ok;
}

bool QtLocalPeer::startListen()
{
    if (m_server && m_server->isListening())
        return true;
    // The lock must be won before the socket is touched, or two instances could both try to serve
    // the name.
    if (isClient())
        return false;
    // Created and connected once, so a retry after a failed listen does not deliver messages
    // twice.
    if (!m_server) {
        m_server = new IPCServer(this);
        connect(m_server, &IPCServer::sigMessageReceived, this, [this](const QString& text, int socketId) {
            // Acknowledged before the signal, so slow slots do not run the sender into its
            // timeout.
            m_server->sendResponse(QString::fromLatin1(kAck), socketId);
            emit messageReceived(text);
        });
    }
    return m_server->startListen(socketName());
}
