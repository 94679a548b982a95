// Non-blocking IPv4 TCP sockets of the server links, and a listening form used as a test peer.
#ifndef KIV_MYNET_TCPSOCKET_H
#define KIV_MYNET_TCPSOCKET_H

#include <netinet/in.h>
#include <ostream>
#include <string>

class FileLog;
class Thread;

// It does not derive from std::exception, so a handler for that type will not catch it; callers
// have to name SocketException itself.
class SocketException {
public:
    explicit SocketException(const std::string& msg) : _msg(msg) {}
    const std::string& Description() const { return _msg; }

private:
    std::string _msg;
};

inline std::ostream& operator<<(std::ostream& os, const SocketException& e) { return os << e.Description(); }

// Turns a host name into an IPv4 address; replaceable so that tests can make a look-up fail.
class NameResolver {
public:
    virtual ~NameResolver() = default;
    // The caller supplies the storage for the address, which an in_addr holds in network byte
    // order; the outcome is told by the bool alone.
    virtual bool Resolve(const std::string& host, in_addr* address) = 0;
};
// Installs a resolver (null: the system's getaddrinfo). Not owned.
void SetNameResolver(NameResolver* resolver);

// Declared ahead because TcpSocketImpl::Accept() returns a pointer to the class that is itself
// built around a TcpSocketImpl.
class TcpSocket;

// Holds the descriptor and the connection state, while TcpSocket is the face the callers use and
// keeps a pointer to one of these. The methods are virtual, so a derived implementation can
// replace the system calls behind an unchanged TcpSocket.
class TcpSocketImpl {
public:
    TcpSocketImpl();
    // Listening form on the given port; bind_host empty means any local address.
    explicit TcpSocketImpl(int port, const std::string& bind_host = std::string());
    // Starts from a descriptor that is already open and an already known peer, where the other
    // constructors take neither.
    TcpSocketImpl(int descriptor, const sockaddr_in& peer);
    virtual ~TcpSocketImpl();

    virtual int Send(const char* buf, int bufsize);
    virtual int Recv(std::string& text);
    // The byte count comes back through received_size, apart from the int result, so the two must
    // not be confused.
    virtual int Recv(char* buf, int max_buf_size, int* received_size);
    virtual int IsReadyForRead();
    virtual int IsReadyForWrite();
    virtual int Connect(const std::string& host, int port);
    virtual int Disconnect();
    virtual void NotifyConnection();
    virtual bool IsConnected() const;
    virtual std::string PeerHostAddress() const;
    virtual TcpSocket* Accept();
    virtual bool SetBufRcvSize(unsigned newsize);
    virtual bool SetBufSndSize(unsigned newsize);
    virtual bool SetKeepAlive();
    virtual bool ClearKeepAlive();
    virtual bool SetReuseAddr();
    virtual bool ClearReuseAddr();
    virtual bool SetBlockingMode();
    virtual bool ClearBlockingMode();
    virtual bool IsBlockingModeSet();
    virtual int IsConnectionCompleted();
    virtual int LastErrorCode();
    virtual int Bind(int port, const std::string& bind_host = std::string());
    virtual int Listen();
    virtual int Socket();

    // Replaces the stored pointer and does nothing to the previous Thread.
    void SetThread(Thread* thread) { _thread = thread; }
    int Descriptor() const { return _socket; }
    int LocalPort() const;

    // A copy would hold the same descriptor number, and closing one would pull the connection from
    // under the other.
    TcpSocketImpl(const TcpSocketImpl&) = delete;
    TcpSocketImpl& operator=(const TcpSocketImpl&) = delete;

private:
    bool SetIntOption(int level, int name, int value);
    bool SetFlags(bool nonblocking);
    // The two short masks have the form of the events and revents fields of poll(2).
    int Poll(short events, short* revents);

    Thread* _thread;
    int _socket;
    // This type fixes the class to IPv4: an IPv6 address does not fit into it.
    sockaddr_in _socket_addr;
    bool _connected;
    std::string _boundhost;
    int _last_error_code;
};

class TcpSocket {
public:
    TcpSocket();
    // Listening form: binds and listens at once; throws SocketException on failure.
    explicit TcpSocket(int port, const std::string& bind_host = std::string());
    virtual ~TcpSocket();

    virtual int Send(const std::string& text);
    // A subclass that overrides just one of the two Send overloads hides the other by C++ name
    // lookup, unless it adds a using declaration. The same goes for the Recv pair.
    virtual int Send(const char* buf, int bufsize);
    virtual int Recv(std::string& text);
    virtual int Recv(char* buf, int max_buf_size, int* received_size);
    virtual int IsReadyForRead();
    virtual int IsReadyForWrite();
    virtual int Disconnect();
    virtual void NotifyConnection();
    virtual bool IsConnected() const;
    virtual std::string PeerHostAddress() const;
    virtual bool SetBufRcvSize(unsigned newsize);
    virtual bool SetBufSndSize(unsigned newsize);
    virtual bool SetKeepAlive();
    virtual bool ClearKeepAlive();
    virtual bool SetReuseAddr();
    virtual bool ClearReuseAddr();
    virtual bool SetBlockingMode();
    virtual bool ClearBlockingMode();
    virtual bool IsBlockingModeSet();
    virtual int IsConnectionCompleted();
    virtual int LastErrorCode();

    // Listening form only: waits for a connection; throws SocketException on failure.
    TcpSocket* Accept();
    int LocalPort() const;
    int Descriptor() const;

    // The log pointer is static, so setting it affects all sockets of the process, not one
    // connection.
    static void SetFileLog(FileLog* filelog);
    void SetThread(Thread* thread);

    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

protected:
    // Lets TcpSocketImpl::Accept() reach the protected constructor below, which puts a TcpSocket
    // around an existing implementation.
    friend class TcpSocketImpl;
    explicit TcpSocket(TcpSocketImpl* impl);
    TcpSocketImpl* _tcpsocketimpl;
    static FileLog* _filelog;
};

// Connect is offered here and not in TcpSocket, so code that is handed a plain TcpSocket can use a
// link but not open one.
class TcpClientSocket : public TcpSocket {
public:
    TcpClientSocket() = default;
    virtual int Connect(const std::string& host, int port);
};

#endif
