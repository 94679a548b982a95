#ifndef IPCPEERCREDENTIALS_H
#define IPCPEERCREDENTIALS_H

#include "cmcore_global.h"

#include <QtGlobal>

// Who is at the other end of a connected local socket. The kernel's answer (SO_PEERCRED) by default;
// tests put a double in its place to present a peer of another uid.
class CMCORE_EXPORT IpcPeerCredentials
{
public:
    virtual ~IpcPeerCredentials();
    // The peer's effective uid at connect time; false when the socket cannot tell.
    virtual bool peerUid(qintptr fd, uint* uid) const;
    virtual uint ownUid() const;

    static const IpcPeerCredentials& current();
    // Not owned; null restores the kernel's answer.
    static void setCurrent(const IpcPeerCredentials* credentials);
    // True when the peer of fd runs under this process's uid; peer receives its uid when known.
    static bool isSameUser(qintptr fd, uint* peer = nullptr);
};

#endif // IPCPEERCREDENTIALS_H
