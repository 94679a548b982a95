#include "priv/LinkWorker.h"

#include <cerrno>
#include <poll.h>

#include "mynet/TcpSocket.h"
#include "myrandom/myrandom.h"
#include "priv/CoreTimings.h"
#include "priv/LogLevel.h"
#include "priv/ThreadLabel.h"

namespace {
// The tick of the workers' loops: the longest a turn waits for its socket.
const int kTickMs = 1;
} // namespace

LinkWorker::LinkWorker(const char* name, FileLog* filelog)
    : _request_flag(0), _remote(nullptr), _vantonet(nullptr), _retries(0), _connection_state(eCS_Not_Connected),
      _filelog(filelog), _name(name)
{
}

LinkWorker::~LinkWorker() = default;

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

void LinkWorker::PostLocked(tUInt32 bits)
{
    _request_flag |= bits;
    _wake.Ring();
}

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
    const bool connecting = _remote && Connecting();
    const bool linked = _remote && _vantonet && (connecting || _remote->IsConnected());
    _wake.WaitWith(linked ? _remote->Descriptor() : -1, static_cast<short>(POLLIN | (connecting ? POLLOUT : 0)),
                   kTickMs);
}

bool LinkWorker::Receive(const tByte** msg, tUInt16* len)
{
    *msg = nullptr;
    *len = 0;
    if (!_remote || !_vantonet || !_remote->IsConnected())
        return true;
    tPacketMsg* packet = nullptr;
    unsigned short size = 0;
    const tMessageReceptionStatus rs = _vantonet->ReceiveMsg(&packet, &size);
    if (rs == eMRS_MsgAvailable && packet) {
        *msg = packet->appmsg.appdata;
        *len = size;
        return true;
    }
    const std::string prefix = Prefix("Execute");
    if (rs == eMRS_EndOfConnectionReceived) {
        Log(kWarning, prefix + ": ReceiveMsg returned 'Connection Lost Error' (error #3). Disconnecting!");
    } else if (rs == eMRS_NetworkErrorReceived) {
        Log(kWarning, prefix + ": ReceiveMsg returned 'Network Error' (error #6) with error code " +
                          std::to_string(_remote->LastErrorCode()) + ". Disconnecting!");
    } else {
        if (rs != eMRS_MsgNotAvailable)
            Log(kWarning, prefix + ": ReceiveMsg returned error #" + std::to_string(rs) + ". Ignored!");
        return true;
    }
    Disconnect();
    _timer.Reset();
    LinkLost(rs);
    return false;
}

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
    ++_retries;
    if (_retries > KivCoreTimingSettings().max_resends) {
        Log(kError, prefix + ": Number of message repetition reached " +
                        std::to_string(KivCoreTimingSettings().max_resends.load()) + ". Aborting!");
        Disconnect();
        TooManyResends();
        return;
    }
    Log(kDebug, prefix + ": Resending " + what + " (attempt #" + std::to_string(_retries) + ") ...");
    _vantonet->ResendMsgHistoryOut();
    _timer.Start(next_ms);
}

bool LinkWorker::TickConnect()
{
    const std::string prefix = Prefix("TickConnect");
    KivCoreTimings& t = KivCoreTimingSettings();
    const std::string& server = ServerName();
    auto failure = [&](const std::string& how) {
        ++_retries;
        Log(kWarning, prefix + ": Connection to '" + server + "' failed " + how + " after " + std::to_string(_retries) +
                          " retrie(s).");
        _retries = 0;
        ConnectionFailed();
        Log(kError, prefix + ": Connection to '" + server + "' failed too many times. Aborting ... ");
    };
    auto backoff = [&] {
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
        if (_timer.Fired()) {
            failure("because of timeout");
            _connection_state = eCS_Not_Connected;
        } else {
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
