/*
 * Accepts local clients of the same user and exchanges framed text with them. An accepted
 * connection gets an integer id; onReadyRead emits its complete frames with that id, and the
 * receiver answers through reply or sendResponse, or reaches all clients with broadcastMsg.
 * m_connections owns the connection records, and since a receiver may close the server while a
 * frame is delivered, the id is looked up again before the next one. startListen comes first;
 * close ends the clients and then the listener.
 */
#include "IPCServer.h"

#include "CDataValue.h"
#include "CLogFile.h"
#include "CTimeScale.h"
#include "IpcEndpoint.h"
#include "IpcFrame.h"
#include "IpcPeerCredentials.h"
#include "IpcRawSocket.h"
#include "IpcReplyCodes.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <algorithm>
#include <sys/stat.h>
#include <atomic>

namespace {
// Shared by every server of the process: an id is never handed out twice.
std::atomic<int> g_lastSocketId{0};
}

struct IPCServer::Connection {
    QLocalSocket* socket = nullptr;
    // Kept per client, because each stream can pause in the middle of a frame.
    IpcFrameReader reader;
};

IPCServer::IPCServer(QObject* parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, &IPCServer::onNewConnection);
}

IPCServer::~IPCServer()
{
    close();
}

bool IPCServer::startListen(const QString& name)
{
    QString error;
    const QString path = IpcEndpoint::socketPath(name, &error);
    if (path.isEmpty()) {
        CLogFile("IPCServer", __FUNCTION__) << "cannot listen: " << error;
        return false;
    }
    // Without this, the live check below could find this very server when the same name is
    // listened on again. A name that gives no path has already returned and leaves the old
    // listener running.
    if (m_server->isListening())
        close();
    // Must come before removeServer, which deletes the socket file even if a live server is using
    // it and would cut that server off from new clients.
    if (IpcRawSocket::isLive(path)) {
        CLogFile("IPCServer", __FUNCTION__) << "a live server already holds " << name;
        return false;
    }
    QLocalServer::removeServer(path);  // left by a dead server
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        CLogFile("IPCServer", __FUNCTION__) << "listen on " << name << " failed: " << m_server->errorString();
        return false;
    }
    // Qt leaves the user's execute bit on; connecting needs only read and write.
    ::chmod(path.toLocal8Bit().constData(), 0600);
    CLogFile("IPCServer", __FUNCTION__) << "listening as " << name;
    return true;
}

bool IPCServer::isListening() const
{
    return m_server->isListening();
}

QString IPCServer::serverPath() const
{
    return m_server->isListening() ? m_server->fullServerName() : QString();
}

void IPCServer::onNewConnection()
{
    // One signal may stand for several waiting clients, so the queue is emptied.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        uint peer = 0;
        if (!IpcPeerCredentials::isSameUser(socket->socketDescriptor(), &peer)) {
            CLogFile("IPCServer", __FUNCTION__) << "refused a peer of uid " << peer << " on " << m_server->serverName();
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const int id = ++g_lastSocketId;
        auto* c = new Connection;
        c->socket = socket;
        // Stored before the signals are connected and any bytes are read, because onReadyRead
        // finds the connection by its id.
        m_connections.insert(id, c);
        connect(socket, &QLocalSocket::readyRead, this, [this, id] { onReadyRead(id); });
        // Queued: a reply written to a client that has just left ends the connection inside the
        // write, and the frames that came with its last read must still be delivered.
        connect(socket, &QLocalSocket::disconnected, this, [this, id] { onDisconnected(id); }, Qt::QueuedConnection);
        CLogFile("IPCServer", __FUNCTION__) << "client connected, socket " << id;
        // Bytes that came with the connection are not announced again by readyRead.
        if (socket->bytesAvailable() > 0)
            onReadyRead(id);
    }
}

void IPCServer::onReadyRead(int socketId)
{
    // A receiver may delete the server itself; the members must not be touched after that.
    QPointer<IPCServer> self(this);
    Connection* c = m_connections.value(socketId);
    if (!c)
        return;
    c->reader.append(c->socket->readAll());
    QByteArray payload;
    for (;;) {
        c = m_connections.value(socketId);  // a receiver may have closed it
        if (!c)
            return;
        const IpcFrameReader::Status s = c->reader.next(&payload);
        if (s == IpcFrameReader::NeedMore)
            return;
        if (s == IpcFrameReader::Error) {
            CLogFile("IPCServer", __FUNCTION__) << "frame length " << c->reader.badLength()
                                                << " out of range, closing socket " << socketId;
            // The record stays in the table here; the queued onDisconnected removes it and reports
            // the client as gone.
            c->socket->abort();
            return;
        }
        emit sigMessageReceived(QString::fromUtf8(payload), socketId);
        if (!self)
            return;
    }
}

void IPCServer::onDisconnected(int socketId)
{
    // A client's last words (the GUI's exit notice) may have come with its end.
    if (Connection* open = m_connections.value(socketId)) {
        if (open->socket->bytesAvailable() > 0)
            onReadyRead(socketId);
    }
    // Looked up afresh, since the read above can run a receiver that calls close() and deletes the
    // record.
    Connection* c = m_connections.take(socketId);
    if (!c)
        return;
    c->socket->disconnect(this);
    c->socket->deleteLater();
    delete c;
    CLogFile("IPCServer", __FUNCTION__) << "client left, socket " << socketId;
    // Emitted once the record is gone, so a slot that still sends to this id does nothing.
    emit sigIPCServerDisconnected(socketId);
}

void IPCServer::write(Connection& c, const QString& text)
{
    const QByteArray frame = IpcFrame::encode(text.toUtf8());
    if (frame.isEmpty()) {
        CLogFile("IPCServer", __FUNCTION__) << "text of " << text.size() << " characters cannot be framed; dropped";
        return;
    }
    c.socket->write(frame);
    c.socket->flush();
}

void IPCServer::sendResponse(const QString& text, int socketId)
{
    Connection* c = m_connections.value(socketId);
    if (!c || c->socket->state() != QLocalSocket::ConnectedState)
        return;  // the client left; callers may keep stale ids
    write(*c, text);
}

void IPCServer::reply(const CDataValue& request, int code, const CDataValue* response, int socketId)
{
    CDataValue map;
    map.mapSet(IpcKey::ErrorCode, CDataValue(code));
    map.mapSet(IpcKey::Type, request.mapGet(IpcKey::Type));
    if (request.mapContains(IpcKey::UserData))
        map.mapSet(IpcKey::UserData, request.mapGet(IpcKey::UserData));
    if (response && !response->isNull())
        map.mapSet(IpcKey::ResponseData, *response);
    if (request.mapContains(IpcKey::Sender))
        map.mapSet(IpcKey::Sender, request.mapGet(IpcKey::Sender));
    // IPCClient pairs a reply with its request by this id; without the key it would take the
    // message for a report.
    map.mapSet(IpcKey::RequestId, request.mapGet(IpcKey::RequestId));
    sendResponse(map.parseToQString(0), socketId);
}

void IPCServer::broadcastMsg(const QString& text)
{
    // The loop runs over a snapshot of the ids, so it does not depend on the table staying
    // unchanged; sendResponse skips a client that has left.
    const QList<int> ids = socketIds();
    for (int id : ids)
        sendResponse(text, id);
}

void IPCServer::close()
{
    const auto connections = m_connections;
    // Emptied before the loop, so a lookup by id finds none of the records about to be deleted.
    m_connections.clear();
    for (Connection* c : connections) {
        // With its signals cut, a client closed here is not reported through
        // sigIPCServerDisconnected.
        c->socket->disconnect(this);
        // What a caller sent just before closing (the launcher's quit push) still goes out.
        c->socket->flush();
        // The wait is at most 200 ms, scaled, for each client with unsent bytes, so a stalled
        // client delays closing but cannot block it for ever.
        if (c->socket->bytesToWrite() > 0)
            c->socket->waitForBytesWritten(CTimeScale::interval(200));
        c->socket->abort();
        c->socket->deleteLater();
        delete c;
    }
    if (m_server->isListening()) {
        CLogFile("IPCServer", __FUNCTION__) << "closing " << m_server->serverName();
        m_server->close();
    }
}

QList<int> IPCServer::socketIds() const
{
    QList<int> ids = m_connections.keys();
    // Ids are handed out in rising order, so the oldest connection comes first.
    std::sort(ids.begin(), ids.end());
    return ids;
}
