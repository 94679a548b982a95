#ifndef IPCSERVER_H
#define IPCSERVER_H

#include "cmcore_global.h"

#include <QHash>
#include <QObject>
#include <QString>

class CDataValue;
class QLocalServer;
class QLocalSocket;
class IpcFrameReader;

// A local-socket server in this user's private endpoint folder. Every connection's peer must run under
// the same uid; texts travel in length-prefixed frames. Socket ids count up and are never reused in a
// process, so an id kept by a caller after its client left never reaches a newer client.
class CMCORE_EXPORT IPCServer : public QObject
{
    Q_OBJECT
public:
    explicit IPCServer(QObject* parent = nullptr);
    ~IPCServer() override;

    // False when the name is invalid, the folder is unsafe, or a live server already holds the name.
    // A socket file left by a dead server is removed first.
    bool startListen(const QString& name);
    bool isListening() const;
    // The socket file while listening.
    QString serverPath() const;

    // Sends one text to a client; a socket that is gone is ignored.
    void sendResponse(const QString& text, int socketId);
    // Answers a device request: {"IPCMSG_ERROR_CODE", "IPCMSG_TYPE", "IPCMSG_USER_DATA" (when the request
    // had it), "IPCMSG_RESPONSE_DATA" (when response is a non-null value), "IPCMSG_MSG_SENDER" (when the
    // request had it), "IPCMSG_REQUEST_ID"}.
    void reply(const CDataValue& request, int code, const CDataValue* response, int socketId);
    void broadcastMsg(const QString& text);
    void close();

    QList<int> socketIds() const;

signals:
    void sigMessageReceived(const QString& text, int socketId);
    void sigIPCServerDisconnected(int socketId);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(int socketId);
    void onDisconnected(int socketId);
    void write(Connection& c, const QString& text);

    QLocalServer* m_server;
    QHash<int, Connection*> m_connections;
};

#endif // IPCSERVER_H
