/*
 * Runs version and download-authorization requests against a server as a state machine. Callers'
 * threads store the request strings and set a bit in _request_flag; the link's worker takes the
 * bits in TakeRequests and moves _state forward in Step, from starting through connecting, the
 * StartCom exchange and the request itself to EndCom. Within a state, _ts tracks sending, waiting
 * and completion. Progress goes out through Post and EndRequest, which _quiet silences after an
 * abandon. Where both locks are needed, _request_flag_protect is taken before _post_protect; the
 * opposite order could deadlock.
 */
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
#include "priv/VantoDllImpl.h"
#include "vantonet/VantoNet.h"

namespace {


AMConnection::SocketFactory& Factory()
{
    static AMConnection::SocketFactory factory;
    return factory;
}

} // namespace

// Applies to sockets made from now on, for all links alike. An empty function brings back the
// default of LinkWorker::NewSocket.
void AMConnection::SetSocketFactory(SocketFactory factory) { Factory() = std::move(factory); }

AMConnection::AMConnection(const std::string& sumasterserver, int sumasterport, Notifiable* notifiable,
                           FileLog* filelog)
    : LinkWorker("AMConnection", eMA_StartCom, eMA_EndCom, filelog), _state(eAMS_Unknown), _requested_reason(eUnknownValue), _notifiable(notifiable),
      _target_state(eAMS_Unknown), _status(eKS_Initialized)
{
    _server = sumasterserver;
    _port = sumasterport;
    // A starting value that holds until RoundTripMeasured replaces it with one taken from the real
    // link.
    _standardtimeout = KivCoreTimingSettings().send_retry_base_ms;
}

AMConnection::~AMConnection() = default;

Challenge* AMConnection::NewChallenge() const
{
    return MakeChallenge("sumaster_public_key", "vantodll2_private_key", GetChallengeKeyAMCon(),
                         GetChallengeKeyAMConLen());
}

TcpClientSocket* AMConnection::NewSocket() { return Factory() ? Factory()() : LinkWorker::NewSocket(); }

// Counts requests still waiting as well as those taken and under way, so there is no idle gap
// between the two. A pending shutdown alone does not make the link busy.
bool AMConnection::IsBusy() const
{
    MutexLocker lock(_request_flag_protect);
    return (_request_flag & (eRT_VersionReq | eRT_AuthReq | eRT_Abandon | eRT_VersionReq_Ongoing |
                             eRT_AuthReq_Ongoing | eRT_Abandon_Ongoing)) != 0;
}

void AMConnection::AbandonAuthorization()
{
    // Quiet first, whatever the request bits say: a grant whose bit was just cleared may still be
    // about to post 99.
    {
        MutexLocker quiet(_post_protect);
        // Stays set until SWVersionRequest or DownloadAuthorizationRequest accepts a new request.
        _quiet = true;
    }
    MutexLocker lock(_request_flag_protect);
    if (!(_request_flag & (eRT_AuthReq | eRT_AuthReq_Ongoing)))
        return;
    // The request bit not yet taken goes at once; one already taken stays (the link counts as busy)
    // until the worker has closed the link.
    _request_flag &= ~static_cast<tUInt32>(eRT_AuthReq);
    PostLocked(eRT_Abandon);
}

tKIVStatus AMConnection::SWVersionRequest(const std::string& model, const std::string& commercial_reference)
{
    MutexLocker lock(_request_flag_protect);
    if (_request_flag & eRT_VersionReq)
        return eKS_AnotherRequestAlreadyOnGoingError;
    // The strings are stored before the bit is posted, so the worker finds them complete when it
    // sees the bit.
    _requested_model = model;
    _requested_com_ref = commercial_reference;
    {
        MutexLocker quiet(_post_protect);
        _quiet = false;
    }
    _status = eKS_Idle;
    // The request's first status is posted as it is accepted, so that nobody polling in between
    // reads the previous request's final status as this one's.
    Post(eKS_Starting);
    PostLocked(eRT_VersionReq);
    return eKS_Ok;
}

// Tests its own bit alone, so a version request still waiting does not refuse this one. If both
// wait, TakeRequests picks the version request first.
tKIVStatus AMConnection::DownloadAuthorizationRequest(const std::string& imei, const std::string& model,
                                                      const std::string& commercial_reference)
{
    MutexLocker lock(_request_flag_protect);
    if (_request_flag & eRT_AuthReq)
        return eKS_AnotherRequestAlreadyOnGoingError;
    _requested_imei = imei;
    _requested_model = model;
    _requested_com_ref = commercial_reference;
    {
        MutexLocker quiet(_post_protect);
        _quiet = false;
    }
    _status = eKS_Idle;
    Post(eKS_Starting_Auth);
    PostLocked(eRT_AuthReq);
    return eKS_Ok;
}

void AMConnection::Shutdown(tEndComReason reason)
{
    Log(kDebug, "AMConnection::Shutdown: Connection #" + ThreadLabel(*this) + " received shutdown request.");
    // Set before the flag, so that whoever acts on the flag finds the reason in place. Nothing
    // here waits for the link to stop; TakeRequests acts on the flag later.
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

// The list may be replaced between GetNbSUDH and this call, so an index past the end gives an
// empty string instead of an error. With two names, index 2 already does.
std::string AMConnection::GetSUDHName(tUInt32 index) const
{
    MutexLocker lock(_sudh_list_protect);
    return index < _sudh_list.size() ? _sudh_list[index] : std::string();
}

void AMConnection::Post(tKIVStatus status)
{
    MutexLocker lock(_post_protect);
    // The callback runs with the lock held, so once AbandonAuthorization has set _quiet, no
    // further status gets out, not even from a Post that was already waiting for the lock.
    if (_notifiable && !_quiet)
        _notifiable->AtomicSetKIVStatus(status);
}

void AMConnection::EndRequest()
{
    bool quiet;
    {
        MutexLocker lock(_post_protect);
        quiet = _quiet;
    }
    // Outside the post lock: the facade takes its request lock here, and holds it while it asks
    // whether this link is busy.
    if (_notifiable && !quiet)
        _notifiable->AtomicNotifyRequestTermination();
}

// Picks the bit by _target_state and not by _state, because a failure while connecting comes
// before _state has reached the request itself.
void AMConnection::NotifyErrorWhileProcessing(tAMStatus error_state)
{
    _state = error_state;
    if (_target_state == eAMS_RequestingVersion)
        ClearReqFlag(eRT_VersionReq);
    else if (_target_state == eAMS_RequestingAuthorization)
        ClearReqFlag(eRT_AuthReq);
}

// The order matters: state and request bit first, then the status, and the notification last, so
// that a notifiable that queries the link from EndRequest finds the failure already recorded. The
// release store lets a thread that reads the status with acquire see the earlier writes too.
void AMConnection::Fail(tAMStatus state, tKIVStatus status)
{
    NotifyErrorWhileProcessing(state);
    _status.store(status, std::memory_order_release);
    Post(status);
    EndRequest();
}

// Takes at most one request a turn, in the order shutdown, abandon, version, authorization. The
// bits not reached stay set for a later turn.
void AMConnection::TakeRequests()
{
    // Built only when a request is taken: this runs on every turn of the link.
    auto prefix = [this] { return Prefix("ProcessRequest"); };
    if (IsReqFlagSet(eRT_Shutdown)) {
        ConsumeReq(eRT_Shutdown);
        _shutdown = true;
        _state = eAMS_Shutdown;
        Log(kDebug, prefix() + ": Processed shutdown request.");
    } else if (IsReqFlagSet(eRT_Abandon)) {
        // The link is closed before the ongoing bit goes, since that bit is what keeps IsBusy true
        // meanwhile.
        Disconnect();
        _timer.Reset();
        _state = eAMS_Idle;
        _ts = eTS_Send;
        _retries = 0;
        // eRT_AuthReq is left out on purpose: AbandonAuthorization has already removed the old
        // one, so a bit found here belongs to a newer request and is taken on a later turn.
        ClearReqFlag(eRT_Abandon | eRT_AuthReq_Ongoing);
        Log(kDebug, prefix() + ": Abandoned the authorization request.");
    } else if (IsReqFlagSet(eRT_VersionReq)) {
        ConsumeReq(eRT_VersionReq);
        // Remembers what to do once the link is up; Step copies it into _state after connecting.
        _target_state = eAMS_RequestingVersion;
        _state = eAMS_Starting;
        Log(kDebug, prefix() + ": Processed version request.");
    } else if (IsReqFlagSet(eRT_AuthReq)) {
        ConsumeReq(eRT_AuthReq);
        _target_state = eAMS_RequestingAuthorization;
        _state = eAMS_Starting;
        Log(kDebug, prefix() + ": Processed auth request.");
    }
    if (!_shutdown && _state != eAMS_Idle)
        TestHooks::Run(TestHooks::kUpdateMaster);
}

// Tells a socket that cannot take more data for now from one that is broken. Both codes are tested
// because POSIX lets them differ. _remote must be set.
bool AMConnection::SendRetried() const
{
    const int error = _remote->LastErrorCode();
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Allows three round trips, scaled down by 1000 to the milliseconds of the starting value: an rtt
// of 40000 gives 120. The fraction is dropped, so an rtt of 333 or less gives 0.
void AMConnection::RoundTripMeasured(tAbsoluteTime rtt) { _standardtimeout = static_cast<tUInt32>(rtt * 3 / 1000); }

// Looks up the default outcome by failure, then adjusts it to the state the link was in and, when
// the peer ended the link, to the reason it gave.
void AMConnection::Failed(tLinkFailure why, tUInt16 reason)
{
    // What each failure tells the caller, in the order of tLinkFailure.
    static const struct {
        tAMStatus state;
        tKIVStatus status;
    } kOutcome[] = {
        {eAMS_InternalError, eKS_OutOfMemoryError},
        {eAMS_InternalError, eKS_OutOfMemoryError},
        {eAMS_ConnectionFailedError, eKS_ConnectionFailed},
        {eAMS_ConnectionFailedError, eKS_NetworkQualityTooBad},
        {eAMS_InternalError, eKS_UpgradeRequired},
        {eAMS_SendingError, eKS_MaxRepetitionLimitReachedError},
        {eAMS_MaxRepetitionError, eKS_MaxRepetitionLimitReachedError},
        {eAMS_RemoteForcedDisconnectError, eKS_RemotePeerDisconnectedError},
        {eAMS_ProtocolViolationError, eKS_NetworkQualityTooBad},
        {eAMS_ConnectionLostError, eKS_RemotePeerDisconnectedError},
        {eAMS_NetworkError, eKS_NetworkQualityTooBad},
    };
    // Checks the number of rows but not their order, so a new tLinkFailure needs its row at the
    // matching position.
    static_assert(sizeof(kOutcome) / sizeof(kOutcome[0]) == eLF_NetworkError + 1, "one outcome a failure");
    const tAMStatus state = _state.load();
    tAMStatus next = kOutcome[why].state;
    tKIVStatus status = kOutcome[why].status;
    if (why == eLF_ConnectionLost || why == eLF_NetworkError) {
        // A link lost between requests fails nothing.
        if (state < eAMS_Connecting || state > eAMS_SuccessfullyCompleted)
            return;
    } else if (why == eLF_PeerEnded) {
        if (reason == eNoSoftwareAvailableError && state == eAMS_RequestingVersion) {
            next = eAMS_SoftwareNotAvailableError;
            status = eKS_NotSoftwareAvailableError;
        } else if (reason == eUpgradeRequiredError && state != eAMS_RequestingAuthorization) {
            next = eAMS_UpgradeRequiredError;
            status = eKS_UpgradeRequired;
        } else if (state == eAMS_Connected) {
            // Only the state changes here; the caller still gets the status from the table.
            next = eAMS_ConnectionFailedError;
        }
    }
    Fail(next, status);
    if (why == eLF_NoChallenge)
        Disconnect();
}

void AMConnection::FailParameter(const std::string& why, tKIVStatus status)
{
    Log(kError, why);
    Disconnect();
    // Keeps Step from taking the phase as completed when the tick method returns.
    _ts = eTS_Error;
    Fail(eAMS_ParameterError, status);
}

// Called once a turn. The first call builds the message, later ones go through Answered until the
// reply is there, and the last one parses it and hands the files to the session.
void AMConnection::TickVersionReq(const tByte* msg, tUInt16 len)
{
    const tExchange x = {"TickVersionReq", "MA_VersionReq", KivCoreTimingSettings().resend_ms, eMA_VersionInfo,
                         eMA_StartCom};
    bool sent = false;
    if (_ts == eTS_Send) {
        // Checked by the facade; a message that does not fit is never sent.
        if (!AppMsg::BuildVersionReq(*_outbuf, _requested_model, _requested_com_ref))
            return FailParameter(Prefix(x.where) + ": MA_VersionReq does not fit in one message.", eKS_BadUsage);
        Built();
        Post(eKS_Sending);
        return;
    }
    if (!Answered(x, msg, len, &sent)) {
        if (sent)
            Post(eKS_Waiting);
        return;
    }
    Log(kDebug, Prefix(x.where) + ": VersionInfo received.");
    tVersionInfo info;
    std::string why;
    const bool coherent = AppMsg::ParseVersionInfo(msg, len, &info, &why);
    tKIVStatus refused = eKS_Ok;
    std::shared_ptr<Session> session;
    {
        MutexLocker lock(_session_protect);
        // Takes a shared reference and drops the lock, so the session outlives a SetSession in
        // between and the lock is not held while the file set is replaced.
        session = _session;
    }
    if (session) {
        // The list goes in whole: the caller's thread may be reading the current one meanwhile.
        std::vector<SWFile> files;
        files.reserve(info.files.size());
        for (const auto& f : info.files)
            files.emplace_back(f.fileid, f.filename, f.filesize, f.filechunknb, f.fileversion, f.globalversion);
        // Records read before an incoherent one stay in the session.
        size_t taken = 0;
        // On a refusal, taken is used as the index of the file at fault, so ReplaceFileSet must
        // leave it below files.size() whenever it returns false.
        if (!session->ReplaceFileSet(info.description, files, &taken, &refused))
            why = "file " + std::to_string(files[taken].Id()) + " cannot be held";
    }
    // A repository that cannot hold the chunks' names is no fault of the message: its own status.
    if (coherent && refused != eKS_Ok && refused != eKS_InternalError)
        return FailParameter("AMConnection::TickVersionReq: The file set cannot be taken: " + why + " (" +
                                 VantoDllImpl::StatusText(refused) + ", " + std::to_string(refused) + ").",
                             refused);
    // A non-empty why on a coherent message means the session refused with a status the test above
    // let through, such as eKS_InternalError.
    if (!coherent || !why.empty())
        return FailParameter("AMConnection::TickVersionReq: Application Message size (" + std::to_string(len) +
                                 ") not coherent with expected one: " + why + "!",
                             eKS_InternalError);
    _ts = eTS_Completed;
}

void AMConnection::TickDownloadAuthReq(const tByte* msg, tUInt16 len)
{
    // A StartCom meanwhile answers one sent twice.
    const tExchange x = {"DownloadAuthReq", "MA_DownloadAuthReq", KivCoreTimingSettings().auth_resend_ms,
                         eMA_DownloadAuthGrant, eMA_StartCom};
    bool sent = false;
    if (_ts == eTS_Send) {
        if (!AppMsg::BuildDownloadAuthReq(*_outbuf, _requested_model, _requested_com_ref, _requested_imei))
            return FailParameter(Prefix(x.where) + ": MA_DownloadAuthReq does not fit in one message.", eKS_BadUsage);
        Built();
        Post(eKS_Sending_Auth);
        return;
    }
    if (!Answered(x, msg, len, &sent)) {
        if (sent)
            Post(eKS_Waiting_Auth);
        return;
    }
    Log(kDebug, Prefix(x.where) + ": DownloadAuthGrant received.");
    tDownloadAuthGrant grant;
    std::string why;
    // The grant is parsed into a local first, so an incoherent message leaves the previous id and
    // host list as they were.
    if (!AppMsg::ParseDownloadAuthGrant(msg, len, &grant, &why))
        return FailParameter("AMConnection::TickDownloadAuthReq: #" + ThreadLabel(*this) +
                                 " Application Message size (" + std::to_string(len) +
                                 ") not coherent with expected one: " + why + ".",
                             eKS_InternalError);
    {
        MutexLocker lock(_authorizationid_protect);
        _authorizationid = grant.authorizationid;
    }
    {
        MutexLocker lock(_sudh_list_protect);
        _sudh_list = grant.hosts;
    }
    // The id and the hosts sit under separate locks, so a reader could catch a new id with old
    // hosts. Both are in place before Step posts eKS_Authorized, so callers should wait for that
    // status.
    _ts = eTS_Completed;
}

// Sends the closing message and waits for no reply: the phase completes as soon as SendMessage
// reports success.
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

bool AMConnection::Crashed(bool out_of_memory)
{
    const tKIVStatus status = out_of_memory ? eKS_OutOfMemoryError : eKS_InternalError;
    Log(kFatal, Prefix("Execute") + (out_of_memory ? ": Out of memory. Request aborted."
                                                   : ": Unexpected exception. Request aborted."));
    // Read before the bits are cleared below, as afterwards IsBusy could no longer tell whether a
    // request was cut short and needs its EndRequest.
    const bool running = IsBusy();
    Disconnect();
    _timer.Reset();
    _state = eAMS_InternalError;
    {
        MutexLocker lock(_request_flag_protect);
        // Drops every bit but shutdown, so that a stop asked for before the crash is still
        // honoured.
        _request_flag &= static_cast<tUInt32>(eRT_Shutdown);
    }
    _status = status;
    Post(status);
    if (running)
        EndRequest();
    return true;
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

// Packs three values into one number, so that a change in one shows as a change in the result:
// state 3, tick state 2 and connection state 1 give 0x30021. The connection state must stay below
// 16 to keep clear of _ts.
unsigned AMConnection::Progress() const
{
    return (static_cast<unsigned>(_state.load()) << 16) | (static_cast<unsigned>(_ts) << 4) |
           static_cast<unsigned>(_connection_state);
}

void AMConnection::ConnectionMade() { Post(eKS_Connected); }

void AMConnection::Step(const tByte* msg, tUInt16 len)
{
    // A reference, so changes the tick methods make to _ts are seen here at once.
    tTickState& ts = _ts;
    switch (_state.load()) {
    case eAMS_Idle:
        break;
    case eAMS_Starting: {
        const std::string prefix = Prefix("Execute");
        _status = eKS_Starting;
        Log(kDebug, prefix + ": Request Execution Starting ... ");
        // A link that is still up skips the connection and the StartCom exchange and goes straight
        // to the request.
        if (LinkUp(prefix)) {
            _state = _target_state;
        } else {
            _state = eAMS_Connecting;
            Post(_target_state == eAMS_RequestingAuthorization ? eKS_Connecting_Auth : eKS_Connecting);
        }
        break;
    }
    case eAMS_Connecting:
        _status = eKS_Connecting;
        if (TickConnect())
            ts = eTS_Completed;
        // The state is checked again after the tick, here and in the cases below, because the tick
        // may have failed and set an error state that must not be overwritten by the next phase.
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
            // The link is closed and the state idle before the final status is published, so a
            // caller that reacts to it at once finds the link ready for another request.
            Disconnect();
            _state = eAMS_Idle;
            ts = eTS_Send;
            _retries = 0;
            if (_target_state == eAMS_RequestingVersion) {
                ClearReqFlag(eRT_VersionReq);
                _status.store(eKS_Ok, std::memory_order_release);
                Post(eKS_Ok);
                EndRequest();
            } else {
                // Unlike a version request, a granted authorization posts its status without
                // calling EndRequest, so the notifiable is not told here that the request has
                // ended.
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
        // request bit set since this round's TakeRequests belongs to the next request.
        {
            MutexLocker lock(_request_flag_protect);
            _request_flag &= ~static_cast<tUInt32>(eRT_VersionReq_Ongoing | eRT_AuthReq_Ongoing);
        }
        break;
    }
}
