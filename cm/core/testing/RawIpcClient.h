#ifndef RAWIPCCLIENT_H
#define RAWIPCCLIENT_H

#include "IpcFrame.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtNetwork/QLocalSocket>

// A client that writes and reads the frames by hand and checks nothing, so that a test sees exactly
// what a server sends and can send what no well-behaved client would.
class RawIpcClient
{
public:
    // Connects to the server of that name in this user's endpoint folder.
    bool connect(const QString &serverName, int timeoutMs = 5000);
    void sendBytes(const QByteArray &bytes);
    // One frame holding the text.
    void send(const QString &text);
    // The next frame's text; a null string when none came within the time-out.
    QString read(int timeoutMs = 30000);
    // Waits until the server has closed the connection.
    bool waitClosed(int timeoutMs = 30000);
    void close();

    QLocalSocket &socket() { return m_socket; }

private:
    QLocalSocket m_socket;
    IpcFrameReader m_reader;
};

#endif // RAWIPCCLIENT_H
