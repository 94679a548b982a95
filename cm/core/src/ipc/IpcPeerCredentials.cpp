/*
 * Tells whether the process at the other end of a local socket runs as the same user, asking the
 * kernel unless a replacement object is installed.
 */
#include "IpcPeerCredentials.h"

#include "CResetRegistry.h"

#include <atomic>

#include <sys/socket.h>
#include <unistd.h>

namespace {
const IpcPeerCredentials g_kernel;
std::atomic<const IpcPeerCredentials*> g_current{nullptr};
const bool g_resetRegistered = (CResetRegistry::add([] { IpcPeerCredentials::setCurrent(nullptr); }), true);
}

IpcPeerCredentials::~IpcPeerCredentials() = default;

bool IpcPeerCredentials::peerUid(qintptr fd, uint* uid) const
{
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    // The kernel reports the peer's effective uid, hence geteuid() in ownUid(). On failure *uid is
    // left untouched.
    if (fd < 0 || ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return false;
    *uid = cred.uid;
    return true;
}

uint IpcPeerCredentials::ownUid() const
{
    return ::geteuid();
}

const IpcPeerCredentials& IpcPeerCredentials::current()
{
    const IpcPeerCredentials* c = g_current.load();
    return c ? *c : g_kernel;
}

// Null restores the kernel-backed object. The pointer is not owned, so the object must outlive its
// use here.
void IpcPeerCredentials::setCurrent(const IpcPeerCredentials* credentials)
{
    g_current.store(credentials);
}

bool IpcPeerCredentials::isSameUser(qintptr fd, uint* peer)
{
    const IpcPeerCredentials& c = current();
    uint uid = 0;
    if (!c.peerUid(fd, &uid))
        return false;
    if (peer)
        *peer = uid;
    return uid == c.ownUid();
}
