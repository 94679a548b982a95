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

} // namespace

void AMConnection::SetSocketFactory(SocketFactory factory) { Factory() = std::move(factory); }

AMConnection::AMConnection(const std::string& sumasterserver, int sumasterport, Notifiable* notifiable,
                           FileLog* filelog)
    : LinkWorker("AMConnection", eMA_StartCom, eMA_EndCom, filelog), _state(eAMS_Unknown), _requested_reason(eUnknownValue), _notifiable(notifiable),
      _target_state(eAMS_Unknown), _status(eKS_Initialized)
{
    _server = sumasterserver;
    _port = sumasterport;
    _standardtimeout = KivCoreTimingSettings().send_retry_base_ms;
}

AMConnection::~AMConnection() = default;

Challenge* AMConnection::NewChallenge() const
{
    unsigned publen = 0, privlen = 0;
    const unsigned char* pub = GetKeyEntry("sumaster_public_key", &publen);
    const unsigned char* priv = GetKeyEntry("vantodll2_private_key", &privlen);
    return new (std::nothrow)
        Challenge(pub, publen, priv, privlen, GetChallengeKeyAMCon(), GetChallengeKeyAMConLen());
}

TcpClientSocket* AMConnection::NewSocket() { return Factory() ? Factory()() : LinkWorker::NewSocket(); }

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

bool AMConnection::SendRetried() const
{
    const int error = _remote->LastErrorCode();
    return error == EAGAIN || error == EWOULDBLOCK;
}

void AMConnection::RoundTripMeasured(tAbsoluteTime rtt) { _standardtimeout = static_cast<tUInt32>(rtt * 3 / 1000); }

void AMConnection::Failed(tLinkFailure why, tUInt16 reason)
{
    const tAMStatus state = _state.load();
    switch (why) {
    case eLF_NoChallenge:
        Fail(eAMS_InternalError, eKS_OutOfMemoryError);
        Disconnect();
        break;
    case eLF_ChallengeNotMade:
        Fail(eAMS_InternalError, eKS_OutOfMemoryError);
        break;
    case eLF_ConnectionFailed:
        Fail(eAMS_ConnectionFailedError, eKS_ConnectionFailed);
        break;
    case eLF_RttTooHigh:
        Fail(eAMS_ConnectionFailedError, eKS_NetworkQualityTooBad);
        break;
    case eLF_WrongAnswer:
        Fail(eAMS_InternalError, eKS_UpgradeRequired);
        break;
    case eLF_SendingFailed:
        Fail(eAMS_SendingError, eKS_MaxRepetitionLimitReachedError);
        break;
    case eLF_TooManyResends:
        Fail(eAMS_MaxRepetitionError, eKS_MaxRepetitionLimitReachedError);
        break;
    case eLF_PeerEnded:
        if (reason == eNoSoftwareAvailableError && state == eAMS_RequestingVersion)
            Fail(eAMS_SoftwareNotAvailableError, eKS_NotSoftwareAvailableError);
        else if (reason == eUpgradeRequiredError && state != eAMS_RequestingAuthorization)
            Fail(eAMS_UpgradeRequiredError, eKS_UpgradeRequired);
        else
            Fail(state == eAMS_Connected ? eAMS_ConnectionFailedError : eAMS_RemoteForcedDisconnectError,
                 eKS_RemotePeerDisconnectedError);
        break;
    case eLF_Violation:
        Fail(eAMS_ProtocolViolationError, eKS_NetworkQualityTooBad);
        break;
    case eLF_ConnectionLost:
    case eLF_NetworkError:
        if (state >= eAMS_Connecting && state <= eAMS_SuccessfullyCompleted)
            Fail(why == eLF_ConnectionLost ? eAMS_ConnectionLostError : eAMS_NetworkError,
                 why == eLF_ConnectionLost ? eKS_RemotePeerDisconnectedError : eKS_NetworkQualityTooBad);
        break;
    }
}

void AMConnection::TickVersionReq(const tByte* msg, tUInt16 len)
{
    const std::string prefix = Prefix("TickVersionReq");
    KivCoreTimings& t = KivCoreTimingSettings();
    switch (_ts) {
    case eTS_Send:
        if (!AppMsg::BuildVersionReq(*_outbuf, _requested_model, _requested_com_ref)) {
            // Checked by the facade; a message that does not fit is never sent.
            Log(kError, prefix + ": MA_VersionReq does not fit in one message.");
            Disconnect();
            _ts = eTS_Error;
            Fail(eAMS_ParameterError, eKS_BadUsage);
            return;
        }
        Built();
        Post(eKS_Sending);
        break;
    case eTS_Sending:
        if (Sent("TickVersionReq", "MA_VersionReq", t.resend_ms))
            Post(eKS_Waiting);
        break;
    case eTS_Receive: {
        // A StartCom here answers one sent twice.
        if (!Awaited(prefix, "MA_VersionReq", t.resend_ms, msg, len, eMA_VersionInfo, eMA_StartCom))
            return;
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
            _ts = eTS_Error;
            Fail(eAMS_ParameterError, eKS_InternalError);
            return;
        }
        _ts = eTS_Completed;
        break;
    }
    default:
        break;
    }
}

void AMConnection::TickDownloadAuthReq(const tByte* msg, tUInt16 len)
{
    const std::string prefix = Prefix("DownloadAuthReq");
    KivCoreTimings& t = KivCoreTimingSettings();
    switch (_ts) {
    case eTS_Send:
        if (!AppMsg::BuildDownloadAuthReq(*_outbuf, _requested_model, _requested_com_ref, _requested_imei)) {
            Log(kError, prefix + ": MA_DownloadAuthReq does not fit in one message.");
            Disconnect();
            _ts = eTS_Error;
            Fail(eAMS_ParameterError, eKS_BadUsage);
            return;
        }
        Built();
        Post(eKS_Sending_Auth);
        break;
    case eTS_Sending:
        if (Sent("DownloadAuthReq", "MA_DownloadAuthReq", t.auth_resend_ms))
            Post(eKS_Waiting_Auth);
        break;
    case eTS_Receive: {
        if (!Awaited(prefix, "MA_DownloadAuthReq", t.auth_resend_ms, msg, len, eMA_DownloadAuthGrant, eMA_StartCom))
            return;
        Log(kDebug, prefix + ": DownloadAuthGrant received.");
        tDownloadAuthGrant grant;
        std::string why;
        if (!AppMsg::ParseDownloadAuthGrant(msg, len, &grant, &why)) {
            Log(kError, "AMConnection::TickDownloadAuthReq: #" + ThreadLabel(*this) + " Application Message size (" +
                            std::to_string(len) + ") not coherent with expected one: " + why + ".");
            Disconnect();
            _ts = eTS_Error;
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
        _ts = eTS_Completed;
        break;
    }
    default:
        break;
    }
}

void AMConnection::TickEndCom()
{
    switch (_ts) {
    case eTS_Send:
        AppMsg::BuildEndCom(*_outbuf, eMA_EndCom, eNormalTermination);
        Built();
        break;
    case eTS_Sending:
        if (SendMessage("TickEndCom")) {
            Log(kDebug, Prefix("TickEndCom") + ": MA_EndCom sent ...");
            _retries = 0;
            _out_msg_size = 0;
            _ts = eTS_Completed;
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
            Serve();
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

void AMConnection::Started()
{
    _state = eAMS_Idle;
    _status = eKS_Idle;
}

void AMConnection::Stopped()
{
    _state = eAMS_Shutdown;
    _status = eKS_Unknown;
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

void AMConnection::ConnectionMade() { Post(eKS_Connected); }

void AMConnection::Step(const tByte* msg, tUInt16 len)
{
    const std::string prefix = Prefix("Execute");
    tTickState& ts = _ts;
    switch (_state.load()) {
    case eAMS_Idle:
        break;
    case eAMS_Starting:
        _status = eKS_Starting;
        Log(kDebug, prefix + ": Request Execution Starting ... ");
        if (LinkUp(prefix)) {
            _state = _target_state;
        } else {
            _state = eAMS_Connecting;
            Post(_target_state == eAMS_RequestingAuthorization ? eKS_Connecting_Auth : eKS_Connecting);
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
        TickStartCom(msg, len);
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
            TickVersionReq(msg, len);
        else
            TickDownloadAuthReq(msg, len);
        if (ts == eTS_Completed && (_state == eAMS_RequestingVersion || _state == eAMS_RequestingAuthorization)) {
            _state = eAMS_SuccessfullyCompleted;
            ts = eTS_Send;
            _retries = 0;
        }
        break;
    case eAMS_SuccessfullyCompleted:
        TickEndCom();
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
