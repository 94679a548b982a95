// What the two server links, AMConnection and ADConnection, share: their request bits, the connection,
// the StartCom handshake, the send and resend of a message, the receive-and-check of an answer, and the
// turn of their worker thread. What differs (the messages each sends and what a failure means to its
// caller) stays in each.
#ifndef KIV_TARN_LINKWORKER_H
#define KIV_TARN_LINKWORKER_H

#include <atomic>
#include <memory>
#include <string>

#include "kivtypes.h"
#include "mythread/Mutex.h"
#include "mythread/Thread.h"
#include "priv/Doorbell.h"
#include "priv/LogLevel.h"
#include "priv/TimerHandle.h"
#include "vantonet/VantoNet.h"

class Buffer;
class Challenge;
class FileLog;
class TcpClientSocket;
struct tAppMsg;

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
    // The steps of one message exchange; eTS_Receive2 is the download host's second receive state.
    enum tTickState { eTS_Send = 0, eTS_Sending = 1, eTS_Receive = 2, eTS_Receive2 = 3, eTS_Completed = 4,
                      eTS_Error = 100 };
    // What ended a link's exchange; each link tells its caller in its own terms. All but the first two
    // come with the link closed already.
    enum tLinkFailure {
        eLF_NoChallenge,      // out of memory: no challenge object
        eLF_ChallengeNotMade, // the challenge could not be generated or signed
        eLF_ConnectionFailed,
        eLF_RttTooHigh,
        eLF_WrongAnswer,      // the server's answer to the challenge failed
        eLF_SendingFailed,
        eLF_TooManyResends,
        eLF_PeerEnded,        // the peer's EndCom, with its reason
        eLF_Violation,        // a message out of turn
        eLF_ConnectionLost,   // the peer closed the connection
        eLF_NetworkError
    };

    // `name` is the class name that starts the link's log lines; startcom and endcom are the codes of
    // the link's StartCom and EndCom messages.
    LinkWorker(const char* name, tUInt16 startcom, tUInt16 endcom, FileLog* filelog);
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
    bool Ending() const { return _shutdown; }
    // Serves until the shutdown; an exception goes to Crashed(), which says whether to serve again.
    void Execute(void* arg) override;
    virtual bool Crashed(bool out_of_memory) = 0;
    // The worker's life: turns until the shutdown, then the link closes. Started() and Stopped() set
    // the link's own states on either side.
    void Serve();
    virtual void Started() = 0;
    virtual void Stopped() = 0;
    // The start of a request: true when the link to the server is still up; otherwise the connection is
    // to be made first, at once.
    bool LinkUp(const std::string& prefix);

    // The last message again after a missing answer, up to the resend limit; past it, eLF_TooManyResends.
    void Resend(const std::string& prefix, const char* what, unsigned next_ms);

    // One step of making the connection: connect, wait for it within the connection time-out, back off
    // after a failure. True once connected.
    bool TickConnect();
    bool Connecting() const { return _connection_state == eCS_Connection_On_Going; }
    // Closes the link (the challenge of a handshake in flight goes with it).
    void Disconnect();

    // The handshake, one state of _ts a step: a signed challenge out, the round trip timed, the server's
    // answer verified. eTS_Completed once the link is trusted.
    void TickStartCom(const tByte* msg, tUInt16 len);

    // The message built in _outbuf is to be sent.
    void Built();
    // Sends the built message once the wait after a failed attempt is over; true once it is out. A
    // retried failure waits _standardtimeout times the attempts; past the resend limit, eLF_SendingFailed.
    bool SendMessage(const char* where);
    // The sending state: once the message is out, the receive state waits wait_ms for the answer.
    bool Sent(const char* where, const char* what, unsigned wait_ms);
    // One request and its answer.
    struct tExchange {
        const char* where;   // the place in the log lines
        const char* what;    // the request's name in the log lines
        unsigned wait_ms;    // how long an answer is awaited before the request goes again
        tUInt16 expected;    // the answer's code
        tUInt16 ignored;     // a message left alone meanwhile (kNoCode: none)
    };
    // The sending and receive states of an exchange (the send state builds the request): true once
    // msg is the expected answer. *sent tells whether the request went out in this step.
    bool Answered(const tExchange& x, const tByte* msg, tUInt16 len, bool* sent = nullptr);
    // The receive state's common part: the resend after wait_ms without an answer, an EndCom or a
    // message out of turn ending the link. True when msg is the expected answer (its timer stopped);
    // a message coded `ignored` leaves the wait running.
    static const tUInt16 kNoCode = 0xFFFF;
    bool Awaited(const char* where, const char* what, unsigned wait_ms, const tByte* msg, tUInt16 len,
                 tUInt16 expected, tUInt16 ignored = kNoCode);
    // The peer's EndCom, or a message out of turn: the exchange fails and the link closes.
    void EndComReceived(const std::string& prefix, const tByte* msg, tUInt16 len);
    void Violation(const std::string& prefix, tUInt16 code, tUInt16 expected);

    // What each link adds to the turn.
    virtual void TakeRequests() = 0;
    // A value that changes whenever a step moves the state machine.
    virtual unsigned Progress() const = 0;
    // One step of the state machine; msg is null when no message arrived.
    virtual void Step(const tByte* msg, tUInt16 len) = 0;
    // The socket a new connection uses (tests give one that fails in chosen ways).
    virtual TcpClientSocket* NewSocket();
    virtual void ConnectionMade() {}
    // The link's own challenge (its keys), made with MakeChallenge.
    virtual Challenge* NewChallenge() const = 0;
    // A challenge for the server's public key and the client's private key (key store entries), over
    // the link's challenge key; null without memory.
    static Challenge* MakeChallenge(const char* server_key, const char* client_key, const unsigned char* key,
                                    unsigned key_len);
    virtual void RoundTripMeasured(tAbsoluteTime) {}
    // Whether a send that failed with the socket's last error is tried again later.
    virtual bool SendRetried() const { return true; }
    // Ends the running exchange after a failure (already logged); reason is the EndCom's.
    virtual void Failed(tLinkFailure why, tUInt16 reason) = 0;

    // "<class>::<where>: Connection #<thread>", the start of the link's log lines.
    std::string Prefix(const char* where) const;
    void Log(int level, const std::string& text) const;
    // Whether a line of this level is written: lines on every packet or chunk are built only then.
    bool Logs(int level) const { return LogsAt(_filelog, level); }

    tUInt32 _request_flag;
    mutable Mutex _request_flag_protect;
    std::atomic<bool> _shutdown;
    TcpClientSocket* _remote;
    VantoNet* _vantonet;
    mutable Mutex _vantonet_protect; // others read the byte counter
    TimerHandle _timer;
    tUInt32 _retries;
    tConnectionState _connection_state;
    FileLog* _filelog;
    std::string _server;
    int _port;
    tTickState _ts;
    Challenge* _challenge;
    tAppMsg* _out_msg;
    tUInt32 _out_msg_size;
    Buffer* _outbuf;
    // The send time of the StartCom, then the measured round trip (microseconds).
    tAbsoluteTime _measuredroundtriptime;
    tUInt32 _standardtimeout;
    // Nanoseconds spent reading and decrypting the messages received, all told.
    uint64_t _read_ns;

private:
    // A new socket and transport, connecting: 0, EINPROGRESS or an error code.
    int Connect();
    // Takes a new socket for the link: non-blocking, keep-alive, and the kernel's own buffer sizing.
    void OpenTransport(TcpClientSocket* socket);
    // Waits at most one tick for the socket or a request; not at all while a request is pending.
    void Wait();
    // The next complete message, or null; false when the link was lost.
    bool Receive(const tByte** msg, tUInt16* len);

    const char* _name;
    const tUInt16 _startcom_code;
    const tUInt16 _endcom_code;
    Doorbell _wake;
    std::shared_ptr<Doorbell> _observer;
};

#endif
