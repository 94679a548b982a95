#include "priv/AMConnection.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "mykeys/mykeys.h"
#include "mymem/Buffer.h"
#include "myfile/FileLog.h"
#include "mynet/TcpSocket.h"
#include "mythread/Scheduler.h"
#include "myutils/Challenge.h"
#include "priv/CoreTimings.h"
#include "priv/LogLevel.h"
#include "priv/ThreadLabel.h"
#include "priv/Notifiable.h"
#include "priv/Session.h"
#include "priv/TestHooks.h"
#include "vantonet/VantoNet.h"

namespace {


AMConnection::SocketFactory& Factory()
{
    static AMConnection::SocketFactory factory;
    return factory;
}

const std::string kKeyServer = "sumaster_public_key";
const std::string kKeyClient = "vantodll2_private_key";

Challenge* NewChallenge()
{
    unsigned publen = 0, privlen = 0;
    const unsigned char* pub = GetKeyEntry(kKeyServer, &publen);
    const unsigned char* priv = GetKeyEntry(kKeyClient, &privlen);
    return new (std::nothrow)
        Challenge(pub, publen, priv, privlen, GetChallengeKeyAMCon(), GetChallengeKeyAMConLen());
}

} // namespace

void AMConnection::SetSocketFactory(SocketFactory factory) { Factory() = std::move(factory); }

AMConnection::AMConnection(const std::string& sumasterserver, int sumasterport, Notifiable* notifiable,
                           FileLog* filelog)
    : LinkWorker("AMConnection", filelog), _shutdown(false), _ts(eTS_Send), _sumasterserver(sumasterserver),
      _port(sumasterport), _state(eAMS_Unknown),
      _challenge(nullptr), _requested_reason(eUnknownValue),
      _notifiable(notifiable), _out_msg(new tAppMsg()), _out_msg_size(0),
      _outbuf(nullptr), _target_state(eAMS_Unknown), _measuredroundtriptime(0),
      _standardtimeout(KivCoreTimingSettings().send_retry_base_ms), _status(eKS_Initialized)
{
    _outbuf = new Buffer(_out_msg->appdata, kAppMsgSize);
}

AMConnection::~AMConnection()
{
    Disconnect();
    std::memset(_out_msg->appdata, 0, kAppMsgSize);
    delete _outbuf;
    delete _out_msg;
}

bool AMConnection::IsBusy() const
{
    MutexLocker lock(_request_flag_protect);
    return (_request_flag & (eRT_VersionReq | eRT_AuthReq | eRT_VersionReq_Ongoing | eRT_AuthReq_Ongoing)) != 0;
}

tKIVStatus AMConnection::SWVersionRequest(const std::string& model, const std::string& commercial_reference)
{
    MutexLocker lock(_request_flag_protect);
    if (_request_flag & eRT_VersionReq)
        return eKS_AnotherRequestAlreadyOnGoingError;
    _requested_model = model;
    _requested_com_ref = commercial_reference;
    _status = eKS_Idle;
    // The request's first status is posted as it is accepted, so that nobody polling in between
    // reads the previous request's final status as this one's.
    Post(eKS_Starting);
    PostLocked(eRT_VersionReq);
    return eKS_Ok;
}

tKIVStatus AMConnection::DownloadAuthorizationRequest(const std::string& imei, const std::string& model,
                                                      const std::string& commercial_reference)
{
    MutexLocker lock(_request_flag_protect);
    if (_request_flag & eRT_AuthReq)
        return eKS_AnotherRequestAlreadyOnGoingError;
    _requested_imei = imei;
    _requested_model = model;
    _requested_com_ref = commercial_reference;
    _status = eKS_Idle;
    Post(eKS_Starting_Auth);
    PostLocked(eRT_AuthReq);
    return eKS_Ok;
}

void AMConnection::Shutdown(tEndComReason reason)
{
    Log(kDebug, "AMConnection::Shutdown: Connection #" + ThreadLabel(*this) + " received shutdown request.");
    _requested_reason = reason;
    SetReqFlag(eRT_Shutdown);
    Log(kDebug, "AMConnection::Shutdown: Connection #" + ThreadLabel(*this) + " Shutdown flag has been set.");
}

void AMConnection::SetSession(const std::shared_ptr<Session>& session)
{
    MutexLocker lock(_session_protect);
    _session = session;
}

std::string AMConnection::GetAuthorizationId() const
{
    MutexLocker lock(_authorizationid_protect);
    return _authorizationid;
}

tUInt32 AMConnection::GetNbSUDH() const
{
    MutexLocker lock(_sudh_list_protect);
    return static_cast<tUInt32>(_sudh_list.size());
}

std::string AMConnection::GetSUDHName(tUInt32 index) const
{
    MutexLocker lock(_sudh_list_protect);
    return index < _sudh_list.size() ? _sudh_list[index] : std::string();
}

void AMConnection::Post(tKIVStatus status)
{
    if (_notifiable)
        _notifiable->AtomicSetKIVStatus(status);
}

void AMConnection::NotifyErrorWhileProcessing(tAMStatus error_state)
{
    _state = error_state;
    if (_target_state == eAMS_RequestingVersion)
        ClearReqFlag(eRT_VersionReq);
    else if (_target_state == eAMS_RequestingAuthorization)
        ClearReqFlag(eRT_AuthReq);
}

void AMConnection::Fail(tAMStatus state, tKIVStatus status)
{
    NotifyErrorWhileProcessing(state);
    _status.store(status, std::memory_order_release);
    Post(status);
    if (_notifiable)
        _notifiable->AtomicNotifyRequestTermination();
}

void AMConnection::ProcessRequest()
{
    const std::string prefix = Prefix("ProcessRequest");
    if (IsReqFlagSet(eRT_Shutdown)) {
        ConsumeReq(eRT_Shutdown);
        _shutdown = true;
        _state = eAMS_Shutdown;
        Log(kDebug, prefix + ": Processed shutdown request.");
    } else if (IsReqFlagSet(eRT_VersionReq)) {
        ConsumeReq(eRT_VersionReq);
        _target_state = eAMS_RequestingVersion;
        _state = eAMS_Starting;
        Log(kDebug, prefix + ": Processed version request.");
    } else if (IsReqFlagSet(eRT_AuthReq)) {
        ConsumeReq(eRT_AuthReq);
        _target_state = eAMS_RequestingAuthorization;
        _state = eAMS_Starting;
        Log(kDebug, prefix + ": Processed auth request.");
    }
}

int AMConnection::Connect()
{
    if (_remote)
        Disconnect();
    // Without the transport key no link is built.
    if (!GetKey(2))
        return EINVAL;
    TcpClientSocket* socket = Factory() ? Factory()() : new (std::nothrow) TcpClientSocket();
    if (!socket)
        return ENOMEM;
    OpenTransport(socket);
    _vantonet = new VantoNet(Id(), _remote, false, nullptr);
    const int rc = _remote->Connect(_sumasterserver, _port);
    return rc < 0 ? -rc : rc;
}

void AMConnection::Disconnect()
{
    delete _challenge;
    _challenge = nullptr;
    delete _vantonet;
    _vantonet = nullptr;
    if (_remote) {
        _remote->Disconnect();
        delete _remote;
        _remote = nullptr;
    }
    _connection_state = eCS_Not_Connected;
}

bool AMConnection::SendMessage(const std::string& location, tTickState* ts)
{
    if (_timer.Running()) {
        if (!_timer.Fired())
            return false;
    }
    if (_vantonet->SendMsgRequest(_out_msg, static_cast<unsigned short>(_out_msg_size)))
        return true;
    const int error = _remote->LastErrorCode();
    if (error != EAGAIN && error != EWOULDBLOCK)
        return false;
    Log(kWarning, location + ": Connection #" + ThreadLabel(*this) + ": Failed to send message (attempt #" +
                      std::to_string(_retries) + ") with error code " + std::to_string(error) + "!");
    ++_retries;
    if (_retries > KivCoreTimingSettings().max_resends) {
        *ts = eTS_Error;
        Log(kError, location + ": Connection #" + ThreadLabel(*this) + ": Message sending failed more than " +
                        std::to_string(KivCoreTimingSettings().max_resends.load()) + ". Aborting ...");
        Fail(eAMS_SendingError, eKS_MaxRepetitionLimitReachedError);
        return false;
    }
    _timer.Reset();
    _timer.Start(_standardtimeout * _retries);
    return false;
}

void AMConnection::TickStartCom(tTickState* ts, const tByte* msg, tUInt16 len)
{
    const std::string prefix = Prefix("TickStartCom");
    KivCoreTimings& t = KivCoreTimingSettings();
    switch (*ts) {
    case eTS_Send:
        _outbuf->Clear();
        if (!_challenge) {
            _challenge = NewChallenge();
            if (!_challenge) {
                Log(kFatal, prefix + ": Failed to instantiate challenge. Out of memory.");
                Fail(eAMS_InternalError, eKS_OutOfMemoryError);
                Disconnect();
                return;
            }
        }
        if (!_challenge->Generate()) {
            Log(kFatal, prefix + ": Failed to generate challenge.");
            Fail(eAMS_InternalError, eKS_OutOfMemoryError);
            return;
        }
        if (!_challenge->Sign()) {
            Log(kFatal, prefix + ": Failed to sign challenge.");
            Fail(eAMS_InternalError, eKS_OutOfMemoryError);
            return;
        }
        AppMsg::BuildStartCom(*_outbuf, eMA_StartCom, *_challenge);
        _out_msg_size = _outbuf->WriteIndex();
        *ts = eTS_Sending;
        break;
    case eTS_Sending:
        if (SendMessage("AMConnection::TickStartCom", ts)) {
            Log(kDebug, prefix + ": StartCom sent ...");
            _measuredroundtriptime = Timer::GetAbsoluteTime();
            _timer.Reset();
            _timer.Start(t.resend_ms);
            _retries = 0;
            *ts = eTS_Receive;
        }
        break;
    case eTS_Receive:
        if (_timer.Fired()) {
            Resend(prefix, "StartCom", t.resend_ms);
            return;
        }
        if (!msg)
            return;
        _timer.Reset();
        {
            const tUInt16 code = ReadU16(msg);
            if (code == eMA_EndCom) {
                const tUInt16 reason = len >= 4 ? tEndComAppMsg(msg).ReasonCode() : 0;
                *ts = eTS_Error;
                if (reason == eUpgradeRequiredError) {
                    Log(kError, prefix + ": Received EndCom with code: eKS_UpgradeRequired. Download aborted.");
                    Fail(eAMS_UpgradeRequiredError, eKS_UpgradeRequired);
                } else {
                    Log(kWarning, prefix + ": Received EndCom with code:" + std::to_string(reason) +
                                      ". Download aborted.");
                    Fail(eAMS_ConnectionFailedError, eKS_RemotePeerDisconnectedError);
                }
                Disconnect();
                return;
            }
            if (code != eMA_StartCom) {
                Log(kError, prefix + ": Protocol Violation: Received message #" + std::to_string(code) + " when #" +
                                std::to_string(eMA_StartCom) + " was expected.");
                Disconnect();
                *ts = eTS_Error;
                Fail(eAMS_ProtocolViolationError, eKS_NetworkQualityTooBad);
                return;
            }
            Log(kDebug, prefix + ": StartCom received.");
            const tAbsoluteTime rtt = Timer::GetAbsoluteTime() - _measuredroundtriptime;
            _measuredroundtriptime = rtt;
            Log(kDebug, prefix + ": Measured round trip time is " + std::to_string(rtt) + " micro-seconds.");
            if (rtt > t.rtt_limit_us) {
                Log(kWarning, prefix + ": Measured round trip time is too high (" + std::to_string(rtt) +
                                  " micro-seconds when " + std::to_string(t.rtt_limit_us.load()) +
                                  " micro-seconds is the limit).");
                Disconnect();
                *ts = eTS_Error;
                Fail(eAMS_ConnectionFailedError, eKS_NetworkQualityTooBad);
                return;
            }
            _standardtimeout = static_cast<tUInt32>(rtt * 3 / 1000);
            std::unique_ptr<Challenge> answer(NewChallenge());
            bool ok = false;
            if (answer && AppMsg::ParseServerStartCom(msg, len, answer.get())) {
                if (!answer->Verify()) {
                    Log(kError, prefix + ": Failed to verify the answer from the challenge. Forcing disconnection.");
                } else {
                    _challenge->Resolve();
                    ok = !(*_challenge != *answer);
                    if (!ok)
                        Log(kError,
                            prefix + ": Returned challenge doesn't match expected result. Forcing disconnection.");
                }
            } else {
                Log(kError, prefix + ": Failed to verify the answer from the challenge. Forcing disconnection.");
            }
            delete _challenge;
            _challenge = nullptr;
            if (ok) {
                *ts = eTS_Completed;
            } else {
                Disconnect();
                *ts = eTS_Error;
                Fail(eAMS_InternalError, eKS_UpgradeRequired);
            }
        }
        break;
    default:
        break;
    }
}

void AMConnection::TickVersionReq(tTickState* ts, const tByte* msg, tUInt16 len)
{
    const std::string prefix = Prefix("TickVersionReq");
    KivCoreTimings& t = KivCoreTimingSettings();
    switch (*ts) {
    case eTS_Send:
        if (!AppMsg::BuildVersionReq(*_outbuf, _requested_model, _requested_com_ref)) {
            // Checked by the facade; a message that does not fit is never sent.
            Log(kError, prefix + ": MA_VersionReq does not fit in one message.");
            Disconnect();
            *ts = eTS_Error;
            Fail(eAMS_ParameterError, eKS_BadUsage);
            return;
        }
        _out_msg_size = _outbuf->WriteIndex();
        *ts = eTS_Sending;
        Post(eKS_Sending);
        break;
    case eTS_Sending:
        if (SendMessage("AMConnection::TickVersionReq", ts)) {
            Log(kDebug, prefix + ": MA_VersionReq sent ...");
            _timer.Reset();
            _timer.Start(t.resend_ms);
            _retries = 0;
            *ts = eTS_Receive;
            _out_msg_size = 0;
            Post(eKS_Waiting);
        }
        break;
    case eTS_Receive: {
        if (_timer.Fired()) {
            Resend(prefix, "MA_VersionReq", t.resend_ms);
            return;
        }
        if (!msg)
            return;
        const tUInt16 code = ReadU16(msg);
        if (code == eMA_EndCom) {
            const tUInt16 reason = len >= 4 ? tEndComAppMsg(msg).ReasonCode() : 0;
            *ts = eTS_Error;
            if (reason == eNoSoftwareAvailableError) {
                Fail(eAMS_SoftwareNotAvailableError, eKS_NotSoftwareAvailableError);
            } else if (reason == eUpgradeRequiredError) {
                Log(kError, prefix + ": Received EndCom with code: eKS_UpgradeRequired. Download aborted.");
                Fail(eAMS_UpgradeRequiredError, eKS_UpgradeRequired);
            } else {
                Log(kWarning, prefix + ": Received EndCom with code:" + std::to_string(reason) + ". Download aborted.");
                Fail(eAMS_RemoteForcedDisconnectError, eKS_RemotePeerDisconnectedError);
            }
            _timer.Reset();
            Disconnect();
            return;
        }
        if (code == eMA_StartCom)
            return;
        if (code != eMA_VersionInfo) {
            Log(kError, prefix + ": Protocol Violation: Received message #" + std::to_string(code) + " when #" +
                            std::to_string(eMA_VersionInfo) + " was expected.");
            Disconnect();
            *ts = eTS_Error;
            _timer.Reset();
            Fail(eAMS_ProtocolViolationError, eKS_NetworkQualityTooBad);
            return;
        }
        _timer.Reset();
        Log(kDebug, prefix + ": VersionInfo received.");
        tVersionInfo info;
        std::string why;
        const bool coherent = AppMsg::ParseVersionInfo(msg, len, &info, &why);
        std::shared_ptr<Session> session;
        {
            MutexLocker lock(_session_protect);
            session = _session;
        }
        if (session) {
            session->ClearFileSet();
            session->SetFileSetDescription(info.description);
        }
        // Records read before an incoherent one stay in the session.
        for (const auto& f : info.files)
            if (session && !session->AddFile(f.fileid, f.filename, f.filesize, f.filechunknb, f.fileversion,
                                             f.globalversion)) {
                why = "file " + std::to_string(f.fileid) + " cannot be held";
                break;
            }
        if (!coherent || !why.empty()) {
            Log(kError, "AMConnection::TickVersionReq: Application Message size (" + std::to_string(len) +
                            ") not coherent with expected one: " + why + "!");
            Disconnect();
            *ts = eTS_Error;
            Fail(eAMS_ParameterError, eKS_InternalError);
            return;
        }
        *ts = eTS_Completed;
        break;
    }
    default:
        break;
    }
}

void AMConnection::TickDownloadAuthReq(tTickState* ts, const tByte* msg, tUInt16 len)
{
    const std::string prefix = Prefix("DownloadAuthReq");
    KivCoreTimings& t = KivCoreTimingSettings();
    switch (*ts) {
    case eTS_Send:
        if (!AppMsg::BuildDownloadAuthReq(*_outbuf, _requested_model, _requested_com_ref, _requested_imei)) {
            Log(kError, prefix + ": MA_DownloadAuthReq does not fit in one message.");
            Disconnect();
            *ts = eTS_Error;
            Fail(eAMS_ParameterError, eKS_BadUsage);
            return;
        }
        _out_msg_size = _outbuf->WriteIndex();
        *ts = eTS_Sending;
        Post(eKS_Sending_Auth);
        break;
    case eTS_Sending:
        if (SendMessage("AMConnection::DownloadAuthReq", ts)) {
            Log(kDebug, prefix + ": MA_DownloadAuthReq sent ...");
            _timer.Reset();
            _timer.Start(t.auth_resend_ms);
            _retries = 0;
            *ts = eTS_Receive;
            _out_msg_size = 0;
            Post(eKS_Waiting_Auth);
        }
        break;
    case eTS_Receive: {
        if (_timer.Fired()) {
            Resend(prefix, "MA_DownloadAuthReq", t.auth_resend_ms);
            return;
        }
        if (!msg)
            return;
        const tUInt16 code = ReadU16(msg);
        if (code == eMA_EndCom) {
            const tUInt16 reason = len >= 4 ? tEndComAppMsg(msg).ReasonCode() : 0;
            Log(kWarning, prefix + ": Received EndCom with code:" + std::to_string(reason) + ". Download aborted.");
            *ts = eTS_Error;
            _timer.Reset();
            Disconnect();
            Fail(eAMS_RemoteForcedDisconnectError, eKS_RemotePeerDisconnectedError);
            return;
        }
        if (code == eMA_StartCom)
            return;
        if (code != eMA_DownloadAuthGrant) {
            Log(kError, prefix + ": Protocol Violation: Received message #" + std::to_string(code) + " when #" +
                            std::to_string(eMA_DownloadAuthGrant) + " was expected.");
            Disconnect();
            *ts = eTS_Error;
            _timer.Reset();
            Fail(eAMS_ProtocolViolationError, eKS_NetworkQualityTooBad);
            return;
        }
        _timer.Reset();
        Log(kDebug, prefix + ": DownloadAuthGrant received.");
        tDownloadAuthGrant grant;
        std::string why;
        if (!AppMsg::ParseDownloadAuthGrant(msg, len, &grant, &why)) {
            Log(kError, "AMConnection::TickDownloadAuthReq: #" + ThreadLabel(*this) + " Application Message size (" +
                            std::to_string(len) + ") not coherent with expected one: " + why + ".");
            Disconnect();
            *ts = eTS_Error;
            Fail(eAMS_ParameterError, eKS_InternalError);
            return;
        }
        {
            MutexLocker lock(_authorizationid_protect);
            _authorizationid = grant.authorizationid;
        }
        {
            MutexLocker lock(_sudh_list_protect);
            _sudh_list = grant.hosts;
        }
        *ts = eTS_Completed;
        break;
    }
    default:
        break;
    }
}

void AMConnection::TickEndCom(tTickState* ts)
{
    switch (*ts) {
    case eTS_Send:
        AppMsg::BuildEndCom(*_outbuf, eMA_EndCom, eNormalTermination);
        _out_msg_size = _outbuf->WriteIndex();
        *ts = eTS_Sending;
        break;
    case eTS_Sending:
        if (SendMessage("AMConnection::TickEndCom", ts)) {
            Log(kDebug, "AMConnection::TickEndCom: Connection #" + ThreadLabel(*this) + ": MA_EndCom sent ...");
            _retries = 0;
            _out_msg_size = 0;
            *ts = eTS_Completed;
        }
        break;
    default:
        break;
    }
}

void AMConnection::Execute(void*)
{
    // A failure inside a round ends the running request; the thread goes on serving the next ones.
    for (;;) {
        tKIVStatus status = eKS_InternalError;
        try {
            Run();
            return;
        } catch (const std::bad_alloc&) {
            Log(kFatal, Prefix("Execute") + ": Out of memory. Request aborted.");
            status = eKS_OutOfMemoryError;
        } catch (...) {
            Log(kFatal, Prefix("Execute") + ": Unexpected exception. Request aborted.");
        }
        const bool running = IsBusy();
        Disconnect();
        _timer.Reset();
        _state = eAMS_InternalError;
        {
            MutexLocker lock(_request_flag_protect);
            _request_flag &= static_cast<tUInt32>(eRT_Shutdown);
        }
        _status = status;
        Post(status);
        if (running && _notifiable)
            _notifiable->AtomicNotifyRequestTermination();
    }
}

void AMConnection::Run()
{
    const std::string prefix = Prefix("Execute");
    Log(kDebug, prefix + " thread has been successfully started.");
    _state = eAMS_Idle;
    _retries = 0;
    _status = eKS_Idle;
    _ts = eTS_Send;
    while (Turn()) {
    }
    _state = eAMS_Shutdown;
    ClearReqFlag(eRT_Shutdown);
    _status = eKS_Unknown;
    _timer.Reset();
    Disconnect();
    Log(kDebug, prefix + " Terminated.");
}

void AMConnection::TakeRequests()
{
    ProcessRequest();
    if (!_shutdown && _state != eAMS_Idle)
        TestHooks::Run(TestHooks::kUpdateMaster);
}

unsigned AMConnection::Progress() const
{
    return (static_cast<unsigned>(_state.load()) << 16) | (static_cast<unsigned>(_ts) << 4) |
           static_cast<unsigned>(_connection_state);
}

void AMConnection::LinkLost(tMessageReceptionStatus why)
{
    if (_state >= eAMS_Connecting && _state <= eAMS_SuccessfullyCompleted) {
        if (why == eMRS_EndOfConnectionReceived)
            Fail(eAMS_ConnectionLostError, eKS_RemotePeerDisconnectedError);
        else
            Fail(eAMS_NetworkError, eKS_NetworkQualityTooBad);
    }
}

void AMConnection::ConnectionFailed() { Fail(eAMS_ConnectionFailedError, eKS_ConnectionFailed); }

void AMConnection::ConnectionMade() { Post(eKS_Connected); }

void AMConnection::TooManyResends() { Fail(eAMS_MaxRepetitionError, eKS_MaxRepetitionLimitReachedError); }

void AMConnection::Step(const tByte* msg, tUInt16 len)
{
    const std::string prefix = Prefix("Execute");
    tTickState& ts = _ts;
    switch (_state.load()) {
    case eAMS_Idle:
        break;
    case eAMS_Starting:
        _retries = 0;
        _status = eKS_Starting;
        Log(kDebug, prefix + ": Request Execution Starting ... ");
        if (_remote && _remote->IsConnected()) {
            ts = eTS_Send;
            _state = _target_state;
            Log(kDebug, prefix + ": We are already connected to " + _sumasterserver + " ... ");
        } else {
            _state = eAMS_Connecting;
            ts = eTS_Send;
            Post(_target_state == eAMS_RequestingAuthorization ? eKS_Connecting_Auth : eKS_Connecting);
            _timer.SetFlag(true);
            Log(kDebug, prefix + ": We have to connect first to " + _sumasterserver + " ... ");
        }
        break;
    case eAMS_Connecting:
        _status = eKS_Connecting;
        if (TickConnect())
            ts = eTS_Completed;
        if (ts == eTS_Completed && _state == eAMS_Connecting) {
            _state = eAMS_Connected;
            ts = eTS_Send;
            _retries = 0;
        }
        break;
    case eAMS_Connected:
        TickStartCom(&ts, msg, len);
        if (ts == eTS_Completed && _state == eAMS_Connected) {
            _status = eKS_Connected;
            _state = _target_state;
            ts = eTS_Send;
            _retries = 0;
            Post(_target_state == eAMS_RequestingAuthorization ? eKS_Connected_Auth : eKS_Connected);
        }
        break;
    case eAMS_RequestingVersion:
    case eAMS_RequestingAuthorization:
        if (_state == eAMS_RequestingVersion)
            TickVersionReq(&ts, msg, len);
        else
            TickDownloadAuthReq(&ts, msg, len);
        if (ts == eTS_Completed && (_state == eAMS_RequestingVersion || _state == eAMS_RequestingAuthorization)) {
            _state = eAMS_SuccessfullyCompleted;
            ts = eTS_Send;
            _retries = 0;
        }
        break;
    case eAMS_SuccessfullyCompleted:
        TickEndCom(&ts);
        if (ts == eTS_Completed && _state == eAMS_SuccessfullyCompleted) {
            Disconnect();
            _state = eAMS_Idle;
            ts = eTS_Send;
            _retries = 0;
            if (_target_state == eAMS_RequestingVersion) {
                ClearReqFlag(eRT_VersionReq);
                _status.store(eKS_Ok, std::memory_order_release);
                Post(eKS_Ok);
                if (_notifiable)
                    _notifiable->AtomicNotifyRequestTermination();
            } else {
                ClearReqFlag(eRT_AuthReq);
                _status.store(eKS_Authorized, std::memory_order_release);
                Post(eKS_Authorized);
            }
        }
        break;
    case eAMS_Shutdown:
        break;
    default:
        // A failure state stays until the next request. Only the ongoing bits are cleared here: a
        // request bit set since this round's ProcessRequest belongs to the next request.
        {
            MutexLocker lock(_request_flag_protect);
            _request_flag &= ~static_cast<tUInt32>(eRT_VersionReq_Ongoing | eRT_AuthReq_Ongoing);
        }
        break;
    }
}
