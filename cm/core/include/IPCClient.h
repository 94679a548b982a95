#ifndef IPCCLIENT_H
#define IPCCLIENT_H

#include "cmcore_global.h"

#include "CDataValue.h"

#include <QHash>
#include <QObject>
#include <QString>

class QLocalSocket;
class IpcFrameReader;

// The GUI's link to a device server. Requests get an id; the client keeps each outstanding request and
// builds the reply from its own copy of the data and the sender tag, so the echo never depends on the
// server. Every request it cannot deliver, and every one outstanding when the link is lost, is answered
// locally with code 2001 through sigMessageReceived, from the event loop.
class CMCORE_EXPORT IPCClient : public QObject
{
    Q_OBJECT
public:
    explicit IPCClient(const QString& serverName, QObject* parent = nullptr);
    ~IPCClient() override;

    // One attempt, bounded by the connect time-out; true when connected (the peer runs as this user).
    bool connectToServer();
    bool isConnected() const;
    void disconnectFromServer();

    // 500 ms by default, scaled by CTimeScale.
    void setConnectTimeout(int ms);
    int outstandingCount() const;
    QString serverName() const;

public slots:
    void messageSend(const char* name, const CDataValue* data, const char* tag);

signals:
    // Replies and reports; the value is valid during the call only.
    void sigMessageReceived(CDataValue* message);
    void sigIPCServerConnected();
    // Only when an established link is lost, never for a failed attempt.
    void sigIPCServerDisconnected();

private:
    struct Outstanding {
        QByteArray name;
        CDataValue data;
        QByteArray tag;
        bool hasData = false;
        bool hasTag = false;
    };
    static CDataValue buildReply(const Outstanding& request, int code, const CDataValue* response);
    void queueLocalReply(const CDataValue& reply);
    void onReadyRead();
    void onDisconnected();
    void handleFrame(const QByteArray& payload);

    QString m_serverName;
    QLocalSocket* m_socket;
    IpcFrameReader* m_reader;
    bool m_established = false;
    int m_connectTimeout = 500;
    qint64 m_nextId = 0;
    QHash<qint64, Outstanding> m_outstanding;
};

#endif // IPCCLIENT_H
