#ifndef IPCRAWSOCKET_H
#define IPCRAWSOCKET_H

#include <QByteArray>
#include <QString>

// Plain socket calls on a local socket path, for the places that run before an application object
// exists (the single-instance peer) or must not touch the event loop (probing a name).
namespace IpcRawSocket {

// A connected socket, or -1. Non-blocking connect bounded by timeoutMs.
int connectTo(const QString& path, int timeoutMs);
// True when a server accepts connections on path now.
bool isLive(const QString& path);
bool writeFrame(int fd, const QByteArray& payload, int timeoutMs);
bool readFrame(int fd, QByteArray* payload, int timeoutMs);
void closeFd(int fd);

} // namespace IpcRawSocket

#endif // IPCRAWSOCKET_H
