/*
 * Sends named requests to a local server and delivers replies, reports and pushes through one
 * signal, sigMessageReceived. messageSend numbers a request and keeps it in m_outstanding;
 * handleFrame finds it by that id and builds the reply from the kept copy, so name, user data and
 * tag come back as posted. A request that cannot be sent, or whose link is lost before the answer,
 * is answered locally with NotDelivered. connectToServer comes first, and m_established marks a
 * link that passed its user check.
 */
#include "IPCClient.h"

#include "CLogFile.h"
#include "CTimeScale.h"
#include "IpcEndpoint.h"
#include "IpcFrame.h"
#include "IpcPeerCredentials.h"
#include "IpcReplyCodes.h"

#include <QLocalSocket>
#include <QPointer>

IPCClient::IPCClient(const QString& serverName, QObject* parent)
    : QObject(parent)
    , m_serverName(serverName)
    , m_socket(new QLocalSocket(this))
    , m_reader(new IpcFrameReader)
{
    connect(m_socket, &QLocalSocket::readyRead, this, &IPCClient::onReadyRead);
    connect(m_socket, &QLocalSocket::disconnected, this, &IPCClient::onDisconnected);
}

IPCClient::~IPCClient()
{
    // The socket is a child and is destroyed after this body, when the members are gone; its
    // closing must not call onDisconnected then.
    m_socket->disconnect(this);
    delete m_reader;
}

QString IPCClient::serverName() const
{
    return m_serverName;
}

void IPCClient::setConnectTimeout(int ms)
{
    m_connectTimeout = ms;
}

int IPCClient::outstandingCount() const
{
    return m_outstanding.size();
}

bool IPCClient::isConnected() const
{
    // Both tests are needed: the socket is connected before the peer's user is checked, and it can
    // be closing while m_established is still set.
    return m_established && m_socket->state() == QLocalSocket::ConnectedState;
}

bool IPCClient::connectToServer()
{
    if (isConnected())
        return true;
    QString error;
    const QString path = IpcEndpoint::socketPath(m_serverName, &error);
    if (path.isEmpty()) {
        CLogFile("IPCClient", __FUNCTION__) << "cannot connect: " << error;
        return false;
    }
    m_socket->abort();
    m_socket->connectToServer(path);
    // Blocks the calling thread for up to the scaled timeout.
    if (!m_socket->waitForConnected(CTimeScale::interval(m_connectTimeout))) {
        m_socket->abort();
        return false;
    }
    uint peer = 0;
    // Checked before m_established is set, so another user's server gets no request and the abort
    // below does not count as a lost link.
    if (!IpcPeerCredentials::isSameUser(m_socket->socketDescriptor(), &peer)) {
        CLogFile("IPCClient", __FUNCTION__) << "refused server " << m_serverName << " run by uid " << peer;
        m_socket->abort();
        return false;
    }
    *m_reader = IpcFrameReader();
    // Set before the signal, so a slot can send at once. The fresh reader assigned above drops any
    // partial frame of the previous link, which would garble the first frame of this one.
    m_established = true;
    CLogFile("IPCClient", __FUNCTION__) << "connected to " << m_serverName;
    emit sigIPCServerConnected();
    return true;
}

void IPCClient::disconnectFromServer()
{
    if (m_established)
        m_socket->disconnectFromServer();
}

CDataValue IPCClient::buildReply(const Outstanding& request, int code, const CDataValue* response)
{
    CDataValue map;
    map.mapSet(IpcKey::Type, CDataValue(QString::fromUtf8(request.name)));
    map.mapSet(IpcKey::ErrorCode, CDataValue(code));
    // Absent parts are left out of the map, so a receiver can test for them with mapContains.
    if (request.hasData)
        map.mapSet(IpcKey::UserData, request.data);
    if (response && !response->isNull())
        map.mapSet(IpcKey::ResponseData, *response);
    if (request.hasTag)
        map.mapSet(IpcKey::Sender, CDataValue(QString::fromUtf8(request.tag)));
    return map;
}

void IPCClient::queueLocalReply(const CDataValue& reply)
{
    // Never inside messageSend: the poster sees its reply only after posting has returned.
    QMetaObject::invokeMethod(
        this,
        [this, reply] {
            // The captured reply is const and the signal passes a mutable pointer. The copy lives
            // only for the emit, so a receiver that needs the data later must copy it.
            CDataValue copy = reply;
            emit sigMessageReceived(&copy);
        },
        Qt::QueuedConnection);
}

void IPCClient::messageSend(const char* name, const CDataValue* data, const char* tag)
{
    Outstanding request;
    request.name = QByteArray(name ? name : "");
    request.hasData = data && !data->isNull();
    if (request.hasData)
        request.data = *data;
    // An empty tag differs from none: "" comes back as an empty Sender, while null leaves the key
    // out.
    request.hasTag = tag != nullptr;
    request.tag = QByteArray(tag ? tag : "");

    if (!isConnected()) {
        CLogFile("IPCClient", __FUNCTION__) << "not connected; " << request.name << " answered 2001";
        queueLocalReply(buildReply(request, IpcReplyCode::NotDelivered, nullptr));
        return;
    }
    // Ids are not restarted on a reconnect, so they stay distinct over the links of this object.
    const qint64 id = ++m_nextId;
    CDataValue map;
    map.mapSet(IpcKey::Type, CDataValue(QString::fromUtf8(request.name)));
    if (request.hasData)
        map.mapSet(IpcKey::UserData, request.data);
    if (request.hasTag)
        map.mapSet(IpcKey::Sender, CDataValue(QString::fromUtf8(request.tag)));
    map.mapSet(IpcKey::RequestId, CDataValue(id));
    const QByteArray frame = IpcFrame::encode(map.parseToQString(0).toUtf8());
    if (frame.isEmpty()) {
        CLogFile("IPCClient", __FUNCTION__) << "request " << request.name << " too large to send; answered 2001";
        queueLocalReply(buildReply(request, IpcReplyCode::NotDelivered, nullptr));
        return;
    }
    // Names, ids, sizes and tags only: request data may hold PINs and other secrets. Pages poll some
    // requests every second, so the trace of each one is a debug line.
    CLogFile::debug("IPCClient", __FUNCTION__) << "request " << request.name << " id " << id << ", " << frame.size()
                                               << " bytes" << (request.hasTag ? ", tag " : "") << request.tag;
    // Recorded before the write: if writing or flushing finds the link broken, onDisconnected can
    // still answer this request.
    m_outstanding.insert(id, std::move(request));
    m_socket->write(frame);
    m_socket->flush();
}

void IPCClient::onReadyRead()
{
    QPointer<IPCClient> self(this);
    // One read may bring several frames or part of one. The loop takes the complete ones, and the
    // rest waits in the reader for more bytes.
    m_reader->append(m_socket->readAll());
    QByteArray payload;
    for (;;) {
        const IpcFrameReader::Status s = m_reader->next(&payload);
        if (s == IpcFrameReader::NeedMore)
            return;
        if (s == IpcFrameReader::Error) {
            CLogFile("IPCClient", __FUNCTION__) << "frame length " << m_reader->badLength()
                                                << " out of range; closing the link to " << m_serverName;
            // After a bad length the start of the next frame is unknown, so the link is given up.
            m_socket->abort();
            return;
        }
        handleFrame(payload);
        // A slot may have deleted this client or closed the link, so both are checked before the
        // reader is touched again.
        if (!self || !m_established)
            return;
    }
}

void IPCClient::handleFrame(const QByteArray& payload)
{
    CDataValue message;
    if (!message.parseToDataValue(QString::fromUtf8(payload)) || !message.isObject()) {
        CLogFile("IPCClient", __FUNCTION__) << "dropped a frame of " << payload.size() << " bytes that is not a message";
        return;
    }
    if (!message.mapContains(IpcKey::RequestId)) {
        // A report or push.
        if (!message.mapContains(IpcKey::ErrorCode))
            message.mapSet(IpcKey::ErrorCode, CDataValue(0));
        emit sigMessageReceived(&message);
        return;
    }
    const qint64 id = message.mapGet(IpcKey::RequestId).asInt64();
    auto it = m_outstanding.find(id);
    if (it == m_outstanding.end()) {
        CLogFile("IPCClient", __FUNCTION__) << "dropped a reply to unknown request id " << id;
        return;
    }
    // Taken out of the table before the signal is emitted, so a second reply with this id is
    // dropped and a slot may send new requests without disturbing the iterator.
    const Outstanding request = std::move(it.value());
    m_outstanding.erase(it);
    const CDataValue& response = message.mapGet(IpcKey::ResponseData);
    const int code = message.mapGet(IpcKey::ErrorCode).asInt();
    // A failed reply is worth a line at any time; a successful one is part of the request trace.
    if (code == IpcReplyCode::Success)
        CLogFile::debug("IPCClient", __FUNCTION__) << "reply " << request.name << " id " << id << " code 0, "
                                                   << payload.size() << " bytes";
    else
        CLogFile("IPCClient", __FUNCTION__) << "reply " << request.name << " id " << id << " code " << code << ", "
                                            << payload.size() << " bytes";
    CDataValue reply = buildReply(request, code, &response);
    emit sigMessageReceived(&reply);
}

void IPCClient::onDisconnected()
{
    if (!m_established)
        return;  // a refused or failed attempt is not a lost link
    m_established = false;
    CLogFile("IPCClient", __FUNCTION__) << "link to " << m_serverName << " lost; " << m_outstanding.size()
                                        << " outstanding requests answered 2001";
    QList<qint64> ids = m_outstanding.keys();
    // Ids rise with each request, so sorting answers them in the order they were posted.
    std::sort(ids.begin(), ids.end());
    for (qint64 id : ids)
        queueLocalReply(buildReply(m_outstanding.value(id), IpcReplyCode::NotDelivered, nullptr));
    m_outstanding.clear();
    // Queued behind the local replies, so receivers see the unanswered requests settled before
    // they hear that the link is gone.
    QMetaObject::invokeMethod(this, [this] { emit sigIPCServerDisconnected(); }, Qt::QueuedConnection);
}
