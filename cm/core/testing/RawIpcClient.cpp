/*
 * Exchanges framed text over a local socket with blocking calls: send() encodes one frame, and
 * read() feeds the bytes that have come to the frame reader until it yields a frame.
 */
#include "RawIpcClient.h"

#include "IpcEndpoint.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

bool RawIpcClient::connect(const QString &serverName, int timeoutMs)
{
    m_socket.connectToServer(IpcEndpoint::socketPath(serverName));
    return m_socket.waitForConnected(timeoutMs);
}

void RawIpcClient::sendBytes(const QByteArray &bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

void RawIpcClient::send(const QString &text)
{
    sendBytes(IpcFrame::encode(text.toUtf8()));
}

QString RawIpcClient::read(int timeoutMs)
{
    QByteArray payload;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Read before the clock is checked, so a frame already at hand is returned even with a
        // time-out of 0. The reader is a member and lives on between calls.
        m_reader.append(m_socket.readAll());
        if (m_reader.next(&payload) == IpcFrameReader::Frame)
            return QString::fromUtf8(payload);
        if (clock.elapsed() >= timeoutMs)
            return QString();
        // The server may live in this process: its events must run while the client waits.
        QCoreApplication::processEvents();
        // The wait is cut into 20 ms slices so that the loop soon returns to processing events.
        m_socket.waitForReadyRead(20);
    }
}

bool RawIpcClient::waitClosed(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_socket.state() != QLocalSocket::UnconnectedState && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents();
        m_socket.waitForDisconnected(20);
    }
    return m_socket.state() == QLocalSocket::UnconnectedState;
}

void RawIpcClient::close()
{
    m_socket.abort();
}
