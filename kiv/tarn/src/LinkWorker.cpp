/*
 * Runs one client connection to a server as a state machine in its own thread, leaving the
 * protocol's own steps to hooks such as Step, Started and Failed. Serve repeats Turn, which waits
 * for the socket or a request, takes the requests, then alternates Receive and Step while there is
 * progress. TickConnect brings the transport up and TickStartCom exchanges signed challenges over
 * it. _connection_state follows the socket, _ts the current message: to build, being sent,
 * awaiting its answer. Connecting, sending and awaiting share _timer and _retries, so a phase has
 * to reset them before relying on them.
 */
#include "priv/LinkWorker.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <poll.h>

#include "mykeys/mykeys.h"
#include "mymem/Buffer.h"
#include "mynet/TcpSocket.h"
#include "myrandom/myrandom.h"
#include "mythread/Scheduler.h"
#include "myutils/Challenge.h"
#include "priv/AppMsg.h"
#include "priv/ChainTimes.h"
#include "priv/CoreTimings.h"
#include "priv/LogLevel.h"
#include "priv/ThreadLabel.h"

namespace {
// The tick of the workers' loops: the longest a turn waits for its socket.
const int kTickMs = 1;
} // namespace

LinkWorker::LinkWorker(const char* name, tUInt16 startcom, tUInt16 endcom, FileLog* filelog)
    : _request_flag(0), _shutdown(false), _remote(nullptr), _vantonet(nullptr), _retries(0),
      _connection_state(eCS_Not_Connected), _filelog(filelog), _port(0), _ts(eTS_Send), _challenge(nullptr),
      _out_msg(new tAppMsg()), _out_msg_size(0), _outbuf(nullptr), _measuredroundtriptime(0), _standardtimeout(0),
      _read_ns(0), _name(name), _startcom_code(startcom), _endcom_code(endcom)
{
    // _outbuf writes straight into the message's appdata, so whatever a builder puts there is what
    // SendMsgRequest sends. The message must therefore outlive the buffer.
    _outbuf = new Buffer(_out_msg->appdata, kAppMsgSize);
}

LinkWorker::~LinkWorker()
{
    Disconnect();
    std::memset(_out_msg->appdata, 0, kAppMsgSize);
    delete _outbuf;
    delete _out_msg;
}

std::string LinkWorker::Prefix(const char* where) const
{
    return std::string(_name) + "::" + where + ": Connection #" + ThreadLabel(*this);
}

void LinkWorker::Log(int level, const std::string& text) const { AppendAtLevel(_filelog, level, text); }

void LinkWorker::SetReqFlag(tUInt32 bits)
{
    MutexLocker lock(_request_flag_protect);
    PostLocked(bits);
}

// The caller holds _request_flag_protect. The bit is set before the ring, so a worker woken by it
// finds the request.
void LinkWorker::PostLocked(tUInt32 bits)
{
    _request_flag |= bits;
    _wake.Ring();
}

// Clears a request both as posted and as ongoing: for bit 0x01 the mask removed is 0x0101.
void LinkWorker::ClearReqFlag(tUInt32 bits)
{
    MutexLocker lock(_request_flag_protect);
    _request_flag &= ~(bits | (bits << 8));
}

bool LinkWorker::IsReqFlagSet(tUInt32 bits) const
{
    MutexLocker lock(_request_flag_protect);
    return (_request_flag & bits) != 0;
}

// Moves a request to its ongoing twin eight bits up, so 0x02 becomes 0x0200. Both changes are made
// under one lock, so no other thread can see the request as neither posted nor ongoing.
void LinkWorker::ConsumeReq(tUInt32 bits)
{
    MutexLocker lock(_request_flag_protect);
    _request_flag &= ~bits;
    _request_flag |= bits << 8;
}

void LinkWorker::OpenTransport(TcpClientSocket* socket)
{
    _remote = socket;
    _remote->SetThread(this);
    // The kernel sizes the socket buffers itself: a fixed small buffer would cap the link at buffer
    // size / round-trip time.
    _remote->SetKeepAlive();
    // A non-blocking socket lets Connect report EINPROGRESS instead of holding the thread, and
    // TickConnect then follows the attempt from turn to turn.
    _remote->ClearBlockingMode();
}

void LinkWorker::Wait()
{
    {
        // Requests not yet taken (the low byte; the ongoing twins are above it).
        MutexLocker lock(_request_flag_protect);
        if (_request_flag & 0xFFu)
            return;
    }
    // While connecting, the poll also asks for POLLOUT, because a finished attempt shows as the
    // socket turning writable. Without both a socket and a VantoNet only the doorbell is watched.
    // A request posted after the check above is not missed: its ring leaves the event descriptor
    // readable, and the poll returns at once.
    const bool connecting = _remote && Connecting();
    const bool linked = _remote && _vantonet && (connecting || _remote->IsConnected());
    _wake.WaitWith(linked ? _remote->Descriptor() : -1, static_cast<short>(POLLIN | (connecting ? POLLOUT : 0)),
                   kTickMs);
}

// Returns false only when the link was dropped here; true with a null message means there is
// nothing to handle. The message has to be used before the next Disconnect.
bool LinkWorker::Receive(const tByte** msg, tUInt16* len)
{
    *msg = nullptr;
    *len = 0;
    if (!_remote || !_vantonet || !_remote->IsConnected())
        return true;
    tPacketMsg* packet = nullptr;
    unsigned short size = 0;
    const uint64_t start = ChainTimes::Now();
    const tMessageReceptionStatus rs = _vantonet->ReceiveMsg(&packet, &size);
    if (rs == eMRS_MsgAvailable && packet) {
        _read_ns += ChainTimes::Now() - start;
        *msg = packet->appmsg.appdata;
        *len = size;
        return true;
    }
    // Most turns end here with nothing to read: no text is built for that.
    if (rs == eMRS_MsgNotAvailable)
        return true;
    const std::string prefix = Prefix("Execute");
    if (rs == eMRS_EndOfConnectionReceived) {
        Log(kWarning, prefix + ": ReceiveMsg returned 'Connection Lost Error' (error #3). Disconnecting!");
    } else if (rs == eMRS_NetworkErrorReceived) {
        Log(kWarning, prefix + ": ReceiveMsg returned 'Network Error' (error #6) with error code " +
                          std::to_string(_remote->LastErrorCode()) + ". Disconnecting!");
    } else if (rs == eMRS_CRCError || rs == eMRS_IndexError || rs == eMRS_CorruptedMessage) {
        // Nothing more can be read from the stream: waiting for the peer's next bytes would only end
        // later, as a lost connection the peer never closed.
        Log(kWarning, prefix + ": ReceiveMsg returned a packet that fails the transport's checks (error #" +
                          std::to_string(rs) + "). Disconnecting!");
    } else {
        Log(kWarning, prefix + ": ReceiveMsg returned error #" + std::to_string(rs) + ". Ignored!");
        return true;
    }
    // The warnings above still need _remote for its error code, so the link goes only after them.
    // Failed comes last and sees a worker with no link and a reset timer.
    Disconnect();
    _timer.Reset();
    Failed(rs == eMRS_EndOfConnectionReceived ? eLF_ConnectionLost : eLF_NetworkError, 0);
    return false;
}

// Serve returns only on a normal ending. After an exception, Crashed decides whether serving
// starts again from the beginning or the thread ends.
void LinkWorker::Execute(void*)
{
    for (;;) {
        bool out_of_memory = false;
        try {
            Serve();
            return;
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        } catch (...) {
        }
        if (!Crashed(out_of_memory))
            return;
    }
}

void LinkWorker::Serve()
{
    const std::string prefix = Prefix("Execute");
    Log(kDebug, prefix + " thread has been successfully started.");
    _retries = 0;
    _ts = eTS_Send;
    Started();
    while (Turn()) {
    }
    Stopped();
    // Both links' shutdown request is bit 1.
    ClearReqFlag(1);
    _timer.Reset();
    Disconnect();
    Log(kDebug, prefix + " Terminated.");
}

bool LinkWorker::LinkUp(const std::string& prefix)
{
    _retries = 0;
    _ts = eTS_Send;
    if (_remote && _remote->IsConnected()) {
        Log(kDebug, prefix + ": We are already connected to " + _server + " ... ");
        return true;
    }
    _timer.SetFlag(true);
    Log(kDebug, prefix + ": We have to connect first to " + _server + " ... ");
    return false;
}

// Returns false only when the thread has to end; a dropped link ends just this turn. Ending is
// asked again after TakeRequests, since one of the requests may be what ends the worker.
bool LinkWorker::Turn()
{
    if (Ending())
        return false;
    Wait();
    const unsigned start = Progress();
    TakeRequests();
    if (Ending())
        return false;
    // A state machine that kept moving without a message would otherwise hold the turn for ever.
    for (unsigned steps = 0, handled = 0; steps < 4 * kMessagesPerTurn && handled < kMessagesPerTurn; ++steps) {
        const tByte* msg = nullptr;
        tUInt16 len = 0;
        if (!Receive(&msg, &len))
            return true;
        // A step without a message is repeated only if it moved the state; otherwise the turn is
        // over and the next Wait gives the socket time. If kMessagesPerTurn were 8, a turn would
        // take at most 8 messages and 32 steps, so requests still get their turn on a busy link.
        const unsigned before = Progress();
        Step(msg, len);
        if (msg)
            ++handled;
        else if (Progress() == before)
            break;
        if (Ending())
            break;
    }
    if (_observer && Progress() != start)
        _observer->Ring();
    return true;
}

void LinkWorker::Resend(const std::string& prefix, const char* what, unsigned next_ms)
{
    _timer.Reset();
    // The count rises before the test: with max_resends at 3, the third call still resends and the
    // fourth drops the link.
    ++_retries;
    if (_retries > KivCoreTimingSettings().max_resends) {
        Log(kError, prefix + ": Number of message repetition reached " +
                        std::to_string(KivCoreTimingSettings().max_resends.load()) + ". Aborting!");
        Disconnect();
        Failed(eLF_TooManyResends, 0);
        return;
    }
    Log(kDebug, prefix + ": Resending " + what + " (attempt #" + std::to_string(_retries) + ") ...");
    _vantonet->ResendMsgHistoryOut();
    _timer.Start(next_ms);
}

// Returns true only from eCS_Connected. A connection completed during one call is therefore
// reported by the next, after NotifyConnection has run.
bool LinkWorker::TickConnect()
{
    const std::string prefix = Prefix("TickConnect");
    KivCoreTimings& t = KivCoreTimingSettings();
    const std::string& server = _server;
    auto failure = [&](const std::string& how) {
        ++_retries;
        Log(kWarning, prefix + ": Connection to '" + server + "' failed " + how + " after " + std::to_string(_retries) +
                          " retrie(s).");
        _retries = 0;
        Failed(eLF_ConnectionFailed, 0);
        Log(kError, prefix + ": Connection to '" + server + "' failed too many times. Aborting ... ");
    };
    auto backoff = [&] {
        // Runs after failure, so the timer and the retry state set here hold even if Failed
        // changed them. With a base of 1000 ms and a random part of 500, the pause is 1000 ms plus
        // whatever myrandom(500) returns, which spreads out the retries.
        _timer.Reset();
        _timer.Start(t.backoff_base_ms + static_cast<unsigned>(myrandom(t.backoff_random_ms)));
        _connection_state = eCS_Connection_Retry_On_TimeOut;
    };
    switch (_connection_state) {
    case eCS_Not_Connected: {
        const int rc = Connect();
        if (rc == 0) {
            _connection_state = eCS_Connected;
            ConnectionMade();
        } else if (rc == EINPROGRESS) {
            _timer.Reset();
            _timer.Start(t.connection_timeout_ms);
            _connection_state = eCS_Connection_On_Going;
            _retries = 0;
        } else {
            failure("with returned code " + std::to_string(rc) + " and errno=" +
                    std::to_string(_remote ? _remote->LastErrorCode() : rc));
            backoff();
        }
        break;
    }
    case eCS_Connection_On_Going:
        // The timed-out socket stays in _remote until the next Connect, which drops it first.
        // There is no backoff on this path, as the timeout was already a wait.
        if (_timer.Fired()) {
            failure("because of timeout");
            _connection_state = eCS_Not_Connected;
        } else {
            // Zero means connected and a negative value a failure. A positive one leaves the
            // attempt pending until a later turn or the timeout.
            const int rc = _remote->IsConnectionCompleted();
            if (rc == 0) {
                _connection_state = eCS_Connected;
                ConnectionMade();
            } else if (rc < 0) {
                failure("with reason " + std::to_string(rc));
                backoff();
            }
        }
        break;
    case eCS_Connection_Retry_On_TimeOut:
        if (_timer.Fired())
            _connection_state = eCS_Not_Connected;
        break;
    case eCS_Connected:
        _remote->NotifyConnection();
        _timer.Reset();
        Log(kDebug, Prefix("Execute") + ": Successfully connected to " + server + "!");
        return true;
    }
    return false;
}

// Returns null when memory runs out instead of throwing, so the result has to be tested before
// use.
Challenge* LinkWorker::MakeChallenge(const char* server_key, const char* client_key, const unsigned char* key,
                                     unsigned key_len)
{
    unsigned publen = 0, privlen = 0;
    const unsigned char* pub = GetKeyEntry(server_key, &publen);
    const unsigned char* priv = GetKeyEntry(client_key, &privlen);
    return new (std::nothrow) Challenge(pub, publen, priv, privlen, key, key_len);
}

TcpClientSocket* LinkWorker::NewSocket() { return new (std::nothrow) TcpClientSocket(); }

// Returns 0 or a positive error number: -EINPROGRESS from the socket becomes EINPROGRESS, the
// value TickConnect compares with. An earlier link is dropped first. The two early returns leave
// _remote null, which is why TickConnect falls back on the returned code for its log.
int LinkWorker::Connect()
{
    if (_remote)
        Disconnect();
    // Without the transport key no link is built.
    if (!GetKey(2))
        return EINVAL;
    TcpClientSocket* socket = NewSocket();
    if (!socket)
        return ENOMEM;
    OpenTransport(socket);
    {
        MutexLocker lock(_vantonet_protect);
        _vantonet = new VantoNet(Id(), _remote, false, nullptr);
    }
    const int rc = _remote->Connect(_server, _port);
    return rc < 0 ? -rc : rc;
}

// The VantoNet goes before the socket because it was built on that pointer. Each pointer is
// nulled, so a second call finds nothing left to free. _ts and _timer are left alone; callers that
// end an exchange set them themselves.
void LinkWorker::Disconnect()
{
    delete _challenge;
    _challenge = nullptr;
    {
        MutexLocker lock(_vantonet_protect);
        delete _vantonet;
        _vantonet = nullptr;
    }
    if (_remote) {
        _remote->Disconnect();
        delete _remote;
        _remote = nullptr;
    }
    _connection_state = eCS_Not_Connected;
}

// Fixes the size of the message just written, so that SendMessage can try the same bytes again on
// later steps until Sent sets the size back to 0.
void LinkWorker::Built()
{
    _out_msg_size = _outbuf->WriteIndex();
    _ts = eTS_Sending;
    _retries = 0;
}

bool LinkWorker::SendMessage(const char* where)
{
    // A running timer here is the pause after a failed attempt; nothing is sent until it fires.
    if (_timer.Running() && !_timer.Fired())
        return false;
    if (_vantonet->SendMsgRequest(_out_msg, static_cast<unsigned short>(_out_msg_size)))
        return true;
    // When SendRetried returns false, the failure is not counted and starts no pause: the next
    // step simply tries again.
    if (!SendRetried())
        return false;
    const std::string prefix = Prefix(where);
    Log(kWarning, prefix + ": Failed to send message (attempt #" + std::to_string(_retries) + ") with error code " +
                      std::to_string(_remote->LastErrorCode()) + "!");
    ++_retries;
    const unsigned limit = KivCoreTimingSettings().max_resends;
    if (_retries > limit) {
        _ts = eTS_Error;
        Log(kError, prefix + ": Message sending failed more than " + std::to_string(limit) + ". Aborting ...");
        Failed(eLF_SendingFailed, 0);
        return false;
    }
    // The pause grows with each failure: with _standardtimeout at 200 it is 200, then 400, then
    // 600.
    _timer.Reset();
    _timer.Start(_standardtimeout * _retries);
    return false;
}

// Returns true once, on the step where the transport takes the message. The timer then changes
// from send pause to answer timeout, and _retries starts again at 0 to count resends.
bool LinkWorker::Sent(const char* where, const char* what, unsigned wait_ms)
{
    if (!SendMessage(where))
        return false;
    if (Logs(kDebug))
        Log(kDebug, Prefix(where) + ": " + what + " sent ...");
    _timer.Reset();
    _timer.Start(wait_ms);
    _retries = 0;
    _ts = eTS_Receive;
    _out_msg_size = 0;
    return true;
}

// Returns true only when msg carries the expected code. A timeout, an ignored code, an EndCom and
// a violation are dealt with here, so the caller just waits for the next step.
bool LinkWorker::Awaited(const char* where, const char* what, unsigned wait_ms, const tByte* msg, tUInt16 len,
                         tUInt16 expected, tUInt16 ignored)
{
    if (_timer.Fired()) {
        Resend(Prefix(where), what, wait_ms);
        return false;
    }
    if (!msg)
        return false;
    const tUInt16 code = ReadU16(msg);
    if (code == ignored)
        return false;
    // Reset only after the ignored code has been ruled out, so a peer sending ignored messages
    // cannot stretch the wait for the real answer.
    _timer.Reset();
    if (code == _endcom_code) {
        EndComReceived(Prefix(where), msg, len);
        return false;
    }
    if (code != expected) {
        Violation(Prefix(where), code, expected);
        return false;
    }
    return true;
}

// Takes a built message through sending and awaiting, one step a call, and returns true when its
// answer is in msg. *sent is true only on the step where the message leaves, which gives
// TickStartCom the moment to start its clock.
bool LinkWorker::Answered(const tExchange& x, const tByte* msg, tUInt16 len, bool* sent)
{
    if (sent)
        *sent = false;
    if (_ts == eTS_Sending) {
        const bool out = Sent(x.where, x.what, x.wait_ms);
        if (sent)
            *sent = out;
        return false;
    }
    return _ts == eTS_Receive && Awaited(x.where, x.what, x.wait_ms, msg, len, x.expected, x.ignored);
}

void LinkWorker::EndComReceived(const std::string& prefix, const tByte* msg, tUInt16 len)
{
    // The message lives in the transport's buffer: read before the link goes.
    const tUInt16 reason = len >= 4 ? tEndComAppMsg(msg).ReasonCode() : 0;
    _ts = eTS_Error;
    _timer.Reset();
    Disconnect();
    Log(kWarning, prefix + ": Received EndCom with code:" + std::to_string(reason) + ". Download aborted.");
    Failed(eLF_PeerEnded, reason);
}

void LinkWorker::Violation(const std::string& prefix, tUInt16 code, tUInt16 expected)
{
    Log(kError, prefix + ": Protocol Violation: Received message #" + std::to_string(code) + " when #" +
                    std::to_string(expected) + " was expected.");
    _ts = eTS_Error;
    _timer.Reset();
    Disconnect();
    Failed(eLF_Violation, 0);
}

void LinkWorker::TickStartCom(const tByte* msg, tUInt16 len)
{
    const std::string prefix = Prefix("TickStartCom");
    KivCoreTimings& t = KivCoreTimingSettings();
    switch (_ts) {
    case eTS_Send:
        _outbuf->Clear();
        _retries = 0;
        // The challenge is kept after sending, because the server's answer is later compared with
        // it.
        if (!_challenge)
            _challenge = NewChallenge();
        if (!_challenge) {
            Log(kFatal, prefix + ": Failed to instantiate challenge. Out of memory.");
            Failed(eLF_NoChallenge, 0);
            return;
        }
        if (!_challenge->Generate() || !_challenge->Sign()) {
            Log(kFatal, prefix + ": Failed to generate challenge.");
            Failed(eLF_ChallengeNotMade, 0);
            return;
        }
        AppMsg::BuildStartCom(*_outbuf, _startcom_code, *_challenge);
        Built();
        break;
    default: {
        bool sent = false;
        if (!Answered({"TickStartCom", "StartCom", t.resend_ms, _startcom_code, kNoCode}, msg, len, &sent)) {
            if (sent)
                _measuredroundtriptime = Timer::GetAbsoluteTime();
            return;
        }
        Log(kDebug, prefix + ": StartCom received.");
        // The field holds the sending time until now and the duration afterwards: sent at
        // 5,000,000 and answered at 5,040,000 gives 40,000 micro-seconds.
        const tAbsoluteTime rtt = Timer::GetAbsoluteTime() - _measuredroundtriptime;
        _measuredroundtriptime = rtt;
        Log(kDebug, prefix + ": Measured round trip time is " + std::to_string(rtt) + " micro-seconds.");
        if (rtt > t.rtt_limit_us) {
            Log(kWarning, prefix + ": Measured round trip time is too high (" + std::to_string(rtt) +
                              " micro-seconds when " + std::to_string(t.rtt_limit_us.load()) +
                              " micro-seconds is the limit).");
            _ts = eTS_Error;
            Disconnect();
            Failed(eLF_RttTooHigh, 0);
            return;
        }
        RoundTripMeasured(rtt);
        std::unique_ptr<Challenge> answer(NewChallenge());
        bool ok = false;
        if (answer && AppMsg::ParseServerStartCom(msg, len, answer.get()) && answer->Verify()) {
            // Our own challenge is resolved only once the answer has been parsed and verified, and
            // the two must then be equal. A failed allocation, parse or verification leaves ok
            // false and ends in disconnection.
            _challenge->Resolve();
            ok = !(*_challenge != *answer);
            if (!ok)
                Log(kError, prefix + ": Returned challenge doesn't match expected result. Forcing disconnection.");
        } else {
            Log(kError, prefix + ": Failed to verify the answer from the challenge. Forcing disconnection.");
        }
        delete _challenge;
        _challenge = nullptr;
        if (ok) {
            _ts = eTS_Completed;
        } else {
            _ts = eTS_Error;
            Disconnect();
            Failed(eLF_WrongAnswer, 0);
        }
        break;
    }
    }
}
