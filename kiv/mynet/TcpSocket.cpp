/*
 * Wraps an IPv4 stream socket for listening, accepting, connecting and moving bytes. TcpSocket
 * owns a TcpSocketImpl, which holds the descriptor until its destructor closes it. Constructors
 * that create a socket, and Accept, throw SocketException on failure. Connect and Disconnect
 * return errno as a positive number, while the ready checks, Send and Recv return it negated. A
 * non-blocking connect runs in this order: ClearBlockingMode, Connect returning EINPROGRESS,
 * IsConnectionCompleted until it gives 0, then NotifyConnection.
 */
#include "TcpSocket.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

FileLog* TcpSocket::_filelog = nullptr;

namespace {
// Shared by all sockets and read when a host name must be looked up. It is not owned here, so the
// resolver must outlive its use; null selects systemResolve.
std::atomic<NameResolver*> g_resolver{nullptr};

// getaddrinfo is thread-safe; the first IPv4 address is used.
bool systemResolve(const std::string& host, in_addr* address)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result)
        return false;
    *address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
    // The address was copied above, before the list that holds it is released.
    freeaddrinfo(result);
    return true;
}

std::string dotted(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}
} // namespace

void SetNameResolver(NameResolver* resolver) { g_resolver = resolver; }

TcpSocketImpl::TcpSocketImpl()
    : _thread(nullptr), _socket(-1), _socket_addr(), _connected(false), _last_error_code(0)
{
    int rc = Socket();
    if (rc != 0) {
        std::ostringstream text;
        text << "TcpSocketImpl::TcpSocketImpl(): 'socket' returned " << rc << " with error code " << _last_error_code
             << ".";
        throw SocketException(text.str());
    }
}

TcpSocketImpl::TcpSocketImpl(int port, const std::string& bind_host)
    : _thread(nullptr), _socket(-1), _socket_addr(), _connected(false), _last_error_code(0)
{
    // Closes the descriptor itself, because the destructor does not run for an object whose
    // constructor throws.
    auto fail = [this](const char* step, int result) {
        std::ostringstream text;
        text << "TcpSocketImpl::TcpSocketImpl(int port): '" << step << "' returned " << result << " with error code "
             << _last_error_code << ".";
        if (_socket >= 0)
            ::close(_socket);
        _socket = -1;
        throw SocketException(text.str());
    };
    int rc = Socket();
    if (rc != 0)
        fail("socket", rc);
    // Must come before bind to affect it: a restarted server can then take a port whose old
    // connections are still in TIME_WAIT.
    if (!SetReuseAddr())
        fail("SetReuseAddr", 0);
    rc = Bind(port, bind_host);
    if (rc != 0)
        fail("bind", rc);
    rc = Listen();
    if (rc != 0)
        fail("listen", rc);
}

// Takes over a descriptor that is already connected, as Accept gets it; the destructor will close
// it.
TcpSocketImpl::TcpSocketImpl(int descriptor, const sockaddr_in& peer)
    : _thread(nullptr), _socket(descriptor), _socket_addr(peer), _connected(true), _boundhost(dotted(peer.sin_addr)),
      _last_error_code(0)
{
}

TcpSocketImpl::~TcpSocketImpl()
{
    // Shuts the connection down if it is marked connected; the descriptor is closed in either
    // case.
    Disconnect();
    if (_socket >= 0)
        ::close(_socket);
}

int TcpSocketImpl::Socket()
{
    _socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_socket < 0) {
        _last_error_code = errno;
        return _last_error_code;
    }
    return 0;
}

// An empty bind_host means all interfaces. Otherwise it must be numeric, since names are not
// looked up here and give EINVAL. Port 0 lets the system choose one, which LocalPort() then tells.
int TcpSocketImpl::Bind(int port, const std::string& bind_host)
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!bind_host.empty() && inet_aton(bind_host.c_str(), &address.sin_addr) == 0) {
        _last_error_code = EINVAL;
        return EINVAL;
    }
    if (::bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        _last_error_code = errno;
        return _last_error_code;
    }
    return 0;
}

int TcpSocketImpl::Listen()
{
    if (::listen(_socket, 1000) != 0) {
        _last_error_code = errno;
        return _last_error_code;
    }
    return 0;
}

// The caller owns the returned socket. A signal during the wait repeats the call; other errors
// throw, including EAGAIN from a non-blocking listener with nobody waiting.
TcpSocket* TcpSocketImpl::Accept()
{
    sockaddr_in peer;
    socklen_t len = sizeof peer;
    int fd;
    do {
        fd = ::accept4(_socket, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        _last_error_code = errno;
        std::ostringstream text;
        text << "TcpSocketImpl::Accept returned the error code " << _last_error_code << ".";
        throw SocketException(text.str());
    }
    return new TcpSocket(new TcpSocketImpl(fd, peer));
}

int TcpSocketImpl::LocalPort() const
{
    sockaddr_in address;
    socklen_t len = sizeof address;
    // Asks the system, so it also gives the port chosen for port 0; -1 on failure.
    if (getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &len) != 0)
        return -1;
    return ntohs(address.sin_port);
}

// Returns 0 when connected, else the errno value. On a non-blocking socket that is normally
// EINPROGRESS: the attempt goes on and _connected stays false.
int TcpSocketImpl::Connect(const std::string& host, int port)
{
    _last_error_code = 0;
    std::memset(&_socket_addr, 0, sizeof _socket_addr);
    _socket_addr.sin_family = AF_INET;
    _socket_addr.sin_port = htons(static_cast<uint16_t>(port));
    // Numeric forms (also "127.1") need no look-up.
    if (inet_aton(host.c_str(), &_socket_addr.sin_addr) == 0) {
        NameResolver* resolver = g_resolver.load();
        bool found = resolver ? resolver->Resolve(host, &_socket_addr.sin_addr)
                              : systemResolve(host, &_socket_addr.sin_addr);
        // A failed look-up leaves no error code of its own here, so it is reported as EHOSTUNREACH
        // and connect is not tried.
        if (!found) {
            _last_error_code = EHOSTUNREACH;
            return EHOSTUNREACH;
        }
    }
    if (::connect(_socket, reinterpret_cast<sockaddr*>(&_socket_addr), sizeof _socket_addr) == 0) {
        _connected = true;
        _boundhost = dotted(_socket_addr.sin_addr);
        return 0;
    }
    _last_error_code = errno;
    return _last_error_code;
}

// Returns poll's count, 0 or 1, or the negated errno. The timeout of 0 makes it a look at the
// present state, without waiting.
int TcpSocketImpl::Poll(short events, short* revents)
{
    pollfd p;
    p.fd = _socket;
    p.events = events;
    p.revents = 0;
    int rc = ::poll(&p, 1, 0);
    if (rc < 0) {
        _last_error_code = errno;
        return -_last_error_code;
    }
    *revents = rc == 0 ? 0 : p.revents;
    return rc;
}

// 0 means established, 1 still under way, negative a failure. Success does not set _connected; the
// caller does so with NotifyConnection().
int TcpSocketImpl::IsConnectionCompleted()
{
    _last_error_code = 0;
    short revents = 0;
    int rc = Poll(POLLOUT, &revents);
    if (rc < 0)
        return rc;
    if (revents == 0)
        return 1;
    if (revents & POLLNVAL) {
        _last_error_code = EBADF;
        return -EBADF;
    }
    if (revents & (POLLOUT | POLLERR | POLLHUP)) {
        int pending = 0;
        socklen_t len = sizeof pending;
        // A failed attempt also makes the socket writable, so SO_ERROR decides. After a refused
        // connection it holds ECONNREFUSED, 111 on Linux, and the result is -111. Reading the
        // option clears it in the system, so the value is kept in _last_error_code.
        if (getsockopt(_socket, SOL_SOCKET, SO_ERROR, &pending, &len) != 0) {
            _last_error_code = errno;
            return -_last_error_code;
        }
        if (pending > 0) {
            _last_error_code = pending;
            return -pending;
        }
        return 0;
    }
    return 1;
}

int TcpSocketImpl::IsReadyForRead()
{
    _last_error_code = 0;
    short revents = 0;
    int rc = Poll(POLLIN, &revents);
    if (rc < 0)
        return rc;
    if (revents & POLLNVAL) {
        _last_error_code = EBADF;
        return -EBADF;
    }
    // A hang-up or error counts as ready, so that the caller goes on to Recv, which returns the
    // end or the error instead of waiting.
    return (revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

int TcpSocketImpl::IsReadyForWrite()
{
    _last_error_code = 0;
    short revents = 0;
    int rc = Poll(POLLOUT, &revents);
    if (rc < 0)
        return rc;
    if (revents & POLLNVAL) {
        _last_error_code = EBADF;
        return -EBADF;
    }
    return (revents & (POLLOUT | POLLHUP | POLLERR)) ? 1 : 0;
}

// May take fewer bytes than offered: the return value is the number taken, and the caller sends
// the rest. With a full send buffer a non-blocking socket gives -EAGAIN.
int TcpSocketImpl::Send(const char* buf, int bufsize)
{
    _last_error_code = 0;
    // MSG_NOSIGNAL: a peer that went away must not raise SIGPIPE in the host program.
    ssize_t n = ::send(_socket, buf, bufsize > 0 ? bufsize : 0, MSG_NOSIGNAL);
    if (n < 0) {
        _last_error_code = errno;
        return -_last_error_code;
    }
    return static_cast<int>(n);
}

// Returns the byte count, 0 when the peer has closed its side, or the negated errno. received_size
// may be null and is set to 0 on error.
int TcpSocketImpl::Recv(char* buf, int max_buf_size, int* received_size)
{
    _last_error_code = 0;
    ssize_t n = ::recv(_socket, buf, max_buf_size > 0 ? max_buf_size : 0, 0);
    if (n < 0) {
        _last_error_code = errno;
        if (received_size)
            *received_size = 0;
        return -_last_error_code;
    }
    if (received_size)
        *received_size = static_cast<int>(n);
    return static_cast<int>(n);
}

// One call takes at most 2000 bytes, so a longer message needs several. text is empty both at the
// end and on error; the return value tells which.
int TcpSocketImpl::Recv(std::string& text)
{
    text.clear();
    char buf[2000];
    int n = Recv(buf, sizeof buf, nullptr);
    if (n > 0)
        text.assign(buf, n);
    return n;
}

int TcpSocketImpl::Disconnect()
{
    if (!_connected)
        return 0;
    // Cleared before shutdown, so a second call, or the destructor, does not repeat it. The
    // descriptor stays open until the destructor closes it.
    _connected = false;
    if (::shutdown(_socket, SHUT_RDWR) != 0) {
        _last_error_code = errno;
        return _last_error_code;
    }
    return 0;
}

void TcpSocketImpl::NotifyConnection() { _connected = true; }
bool TcpSocketImpl::IsConnected() const { return _connected; }
std::string TcpSocketImpl::PeerHostAddress() const { return _boundhost; }

bool TcpSocketImpl::SetIntOption(int level, int name, int value)
{
    if (setsockopt(_socket, level, name, &value, sizeof value) != 0) {
        _last_error_code = errno;
        return false;
    }
    return true;
}

bool TcpSocketImpl::SetBufRcvSize(unsigned newsize) { return SetIntOption(SOL_SOCKET, SO_RCVBUF, static_cast<int>(newsize)); }
bool TcpSocketImpl::SetBufSndSize(unsigned newsize) { return SetIntOption(SOL_SOCKET, SO_SNDBUF, static_cast<int>(newsize)); }
bool TcpSocketImpl::SetKeepAlive() { return SetIntOption(SOL_SOCKET, SO_KEEPALIVE, 1); }
bool TcpSocketImpl::ClearKeepAlive() { return SetIntOption(SOL_SOCKET, SO_KEEPALIVE, 0); }
bool TcpSocketImpl::SetReuseAddr() { return SetIntOption(SOL_SOCKET, SO_REUSEADDR, 1); }
bool TcpSocketImpl::ClearReuseAddr() { return SetIntOption(SOL_SOCKET, SO_REUSEADDR, 0); }

bool TcpSocketImpl::SetFlags(bool nonblocking)
{
    // The flags are read first because F_SETFL sets them as a whole, and the others must be kept.
    int flags = fcntl(_socket, F_GETFL, 0);
    if (flags < 0) {
        _last_error_code = errno;
        return false;
    }
    flags = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (fcntl(_socket, F_SETFL, flags) != 0) {
        _last_error_code = errno;
        return false;
    }
    return true;
}

bool TcpSocketImpl::SetBlockingMode() { return SetFlags(false); }
bool TcpSocketImpl::ClearBlockingMode() { return SetFlags(true); }

bool TcpSocketImpl::IsBlockingModeSet()
{
    // False means non-blocking, or that the flags could not be read; in that case the errno value
    // is in _last_error_code.
    int flags = fcntl(_socket, F_GETFL, 0);
    if (flags < 0) {
        _last_error_code = errno;
        return false;
    }
    return (flags & O_NONBLOCK) == 0;
}

// Connect, Send, Recv and the ready checks reset the code to 0 first; the option calls, Accept and
// Disconnect leave an older value in place when they succeed.
int TcpSocketImpl::LastErrorCode() { return _last_error_code; }

TcpSocket::TcpSocket() : _tcpsocketimpl(new TcpSocketImpl) {}
TcpSocket::TcpSocket(int port, const std::string& bind_host) : _tcpsocketimpl(new TcpSocketImpl(port, bind_host)) {}
// Takes ownership of impl; Accept uses it to wrap the new connection.
TcpSocket::TcpSocket(TcpSocketImpl* impl) : _tcpsocketimpl(impl) {}
TcpSocket::~TcpSocket() { delete _tcpsocketimpl; }

int TcpSocket::Send(const std::string& text) { return _tcpsocketimpl->Send(text.data(), static_cast<int>(text.size())); }
int TcpSocket::Send(const char* buf, int bufsize) { return _tcpsocketimpl->Send(buf, bufsize); }
int TcpSocket::Recv(std::string& text) { return _tcpsocketimpl->Recv(text); }
int TcpSocket::Recv(char* buf, int max_buf_size, int* received_size)
{
    return _tcpsocketimpl->Recv(buf, max_buf_size, received_size);
}
int TcpSocket::IsReadyForRead() { return _tcpsocketimpl->IsReadyForRead(); }
int TcpSocket::IsReadyForWrite() { return _tcpsocketimpl->IsReadyForWrite(); }
int TcpSocket::Disconnect() { return _tcpsocketimpl->Disconnect(); }
void TcpSocket::NotifyConnection() { _tcpsocketimpl->NotifyConnection(); }
bool TcpSocket::IsConnected() const { return _tcpsocketimpl->IsConnected(); }
std::string TcpSocket::PeerHostAddress() const { return _tcpsocketimpl->PeerHostAddress(); }
bool TcpSocket::SetBufRcvSize(unsigned newsize) { return _tcpsocketimpl->SetBufRcvSize(newsize); }
bool TcpSocket::SetBufSndSize(unsigned newsize) { return _tcpsocketimpl->SetBufSndSize(newsize); }
bool TcpSocket::SetKeepAlive() { return _tcpsocketimpl->SetKeepAlive(); }
bool TcpSocket::ClearKeepAlive() { return _tcpsocketimpl->ClearKeepAlive(); }
bool TcpSocket::SetReuseAddr() { return _tcpsocketimpl->SetReuseAddr(); }
bool TcpSocket::ClearReuseAddr() { return _tcpsocketimpl->ClearReuseAddr(); }
bool TcpSocket::SetBlockingMode() { return _tcpsocketimpl->SetBlockingMode(); }
bool TcpSocket::ClearBlockingMode() { return _tcpsocketimpl->ClearBlockingMode(); }
bool TcpSocket::IsBlockingModeSet() { return _tcpsocketimpl->IsBlockingModeSet(); }
int TcpSocket::IsConnectionCompleted() { return _tcpsocketimpl->IsConnectionCompleted(); }
int TcpSocket::LastErrorCode() { return _tcpsocketimpl->LastErrorCode(); }
TcpSocket* TcpSocket::Accept() { return _tcpsocketimpl->Accept(); }
int TcpSocket::LocalPort() const { return _tcpsocketimpl->LocalPort(); }
int TcpSocket::Descriptor() const { return _tcpsocketimpl->Descriptor(); }
void TcpSocket::SetFileLog(FileLog* filelog) { _filelog = filelog; }
void TcpSocket::SetThread(Thread* thread) { _tcpsocketimpl->SetThread(thread); }

// A name look-up happens inside this call and may wait even on a non-blocking socket; a numeric
// address avoids it.
int TcpClientSocket::Connect(const std::string& host, int port) { return _tcpsocketimpl->Connect(host, port); }
