// What the two server links, AMConnection and ADConnection, share: their request bits, the resend of
// an unanswered message, the receive-and-check of a message, and the turn of their worker thread.
#ifndef KIV_TARN_LINKWORKER_H
#define KIV_TARN_LINKWORKER_H

#include <memory>
#include <string>

#include "kivtypes.h"
#include "mythread/Mutex.h"
#include "mythread/Thread.h"
#include "priv/Doorbell.h"
#include "priv/TimerHandle.h"
#include "vantonet/VantoNet.h"

class FileLog;
class TcpClientSocket;

enum tConnectionState {
    eCS_Not_Connected = 0,
    eCS_Connection_On_Going = 1,
    eCS_Connection_Retry_On_TimeOut = 2,
    eCS_Connected = 3
};

class LinkWorker : public Thread {
public:
    // At most this many messages are handled in one turn before the link takes its requests again.
    static const unsigned kMessagesPerTurn = 16;

    // Rung after every turn that moved the state machine, for the owner that waits on the link's states.
    void SetObserver(const std::shared_ptr<Doorbell>& observer) { _observer = observer; }
    void SetFileLog(FileLog* filelog) { _filelog = filelog; }

protected:
    // `name` is the class name that starts the link's log lines.
    LinkWorker(const char* name, FileLog* filelog);
    ~LinkWorker() override;

    // A request sets its bit and wakes the worker; taking it moves the bit to its "ongoing" twin
    // (bit << 8); clearing drops both. PostLocked is SetReqFlag for a caller that holds the lock.
    void SetReqFlag(tUInt32 bits);
    void PostLocked(tUInt32 bits);
    void ClearReqFlag(tUInt32 bits);
    bool IsReqFlagSet(tUInt32 bits) const;
    void ConsumeReq(tUInt32 bits);

    // One turn of the worker: waits at most one tick for its socket (readable, or writable while a
    // connection is being made) instead of sleeping the tick, takes the pending requests, then steps the
    // state machine with every message the socket holds, and again while a step makes progress, so that
    // a request or an acknowledgement goes out in the turn that makes it. False when the worker is to end.
    bool Turn();

    // The last message again after a missing answer, up to the resend limit; past it, TooManyResends().
    void Resend(const std::string& prefix, const char* what, unsigned next_ms);

    // One step of making the connection: connect, wait for it within the connection time-out, back off
    // after a failure. True once connected.
    bool TickConnect();
    bool Connecting() const { return _connection_state == eCS_Connection_On_Going; }

    // Takes a new socket for the link, set up alike for both links: non-blocking, keep-alive, and the
    // kernel's own buffer sizing.
    void OpenTransport(TcpClientSocket* socket);

    // What each link adds to the turn.
    virtual void TakeRequests() = 0;
    virtual bool Ending() const = 0;
    // A value that changes whenever a step moves the state machine.
    virtual unsigned Progress() const = 0;
    // One step of the state machine; msg is null when no message arrived.
    virtual void Step(const tByte* msg, tUInt16 len) = 0;
    // The peer ended the connection, or the network failed (already logged and disconnected).
    virtual void LinkLost(tMessageReceptionStatus why) = 0;
    virtual void TooManyResends() = 0;
    // A new socket and transport, connecting: 0, EINPROGRESS or an error code.
    virtual int Connect() = 0;
    virtual const std::string& ServerName() const = 0;
    virtual void ConnectionFailed() = 0;
    virtual void ConnectionMade() {}
    virtual void Disconnect() = 0;

    // "<class>::<where>: Connection #<thread>", the start of the link's log lines.
    std::string Prefix(const char* where) const;
    void Log(int level, const std::string& text) const;

    tUInt32 _request_flag;
    mutable Mutex _request_flag_protect;
    TcpClientSocket* _remote;
    VantoNet* _vantonet;
    TimerHandle _timer;
    tUInt32 _retries;
    tConnectionState _connection_state;
    FileLog* _filelog;

private:
    // Waits at most one tick for the socket or a request; not at all while a request is pending.
    void Wait();
    // The next complete message, or null; false when the link was lost.
    bool Receive(const tByte** msg, tUInt16* len);

    const char* _name;
    Doorbell _wake;
    std::shared_ptr<Doorbell> _observer;
};

#endif
