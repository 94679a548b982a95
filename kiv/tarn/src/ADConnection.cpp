#include "priv/ADConnection.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "mykeys/mykeys.h"
#include "mymem/Buffer.h"
#include "myfile/FileLog.h"
#include "mynet/TcpSocket.h"
#include "mythread/Scheduler.h"
#include "myutils/Challenge.h"
#include "myutils/Checksum.h"
#include "priv/ChunkManagerIn.h"
#include "priv/CoreTimings.h"
#include "priv/TestHooks.h"
#include "priv/LogLevel.h"
#include "priv/Session.h"
#include "priv/ThreadLabel.h"
#include "vantonet/VantoNet.h"

namespace {


Challenge* NewChallenge()
{
    unsigned publen = 0, privlen = 0;
    const unsigned char* pub = GetKeyEntry("sudh_public_key", &publen);
    const unsigned char* priv = GetKeyEntry("vantodll_private_key", &privlen);
    return new (std::nothrow)
        Challenge(pub, publen, priv, privlen, GetChallengeKeyADCon(), GetChallengeKeyADConLen());
}

std::string HexDigest(const tByte* d)
{
    char out[41];
    Bin2Ascii(d, 20, out);
    return std::string(out, 40);
}

} // namespace

ADConnection::ADConnection(FileLog* filelog)
    : LinkWorker("ADConnection", filelog), _shutdown(false), _ts(eTS_Send), _port(0), _fileid(kNoFileId),
      _chunkid(0xFFFF), _oldchunkid(0xFFFF), _status(eADS_Unknown), _save_status(eKS_Ok), _chunkmanagerin(nullptr),
      _download_start_time(0), _download_speed(0),
      _measuredroundtriptime(0), _standardtimeout(0), _sudhindex(0xFFFFFFFFu), _challenge(nullptr),
      _requested_sudhindex(0xFFFFFFFFu), _requested_port(0), _requested_fileid(0xFFFFFFFFu),
      _requested_chunkid(0xFFFF), _requested_reason(eUnknownValue), _requested_new_requested_status(eADS_Unknown),
      _out_msg(new tAppMsg()), _out_msg_size(0), _outbuf(nullptr)
{
    _outbuf = new Buffer(_out_msg->appdata, kAppMsgSize);
}

ADConnection::~ADConnection()
{
    Disconnect();
    delete _chunkmanagerin;
    std::memset(_out_msg->appdata, 0, kAppMsgSize);
    delete _outbuf;
    delete _out_msg;
}

bool ADConnection::IsBusy() const
{
    MutexLocker lock(_request_flag_protect);
    return _request_flag != 0;
}

tKIVStatus ADConnection::StartDownload(tUInt32 sudhindex, const std::string& sudhserver, int port,
                                       const std::string& authorizationid, tUInt32 fileid, tUInt16 chunkid,
                                       const std::shared_ptr<Session>& session)
{
    MutexLocker lock(_request_flag_protect);
    const tADStatus state = _status.load();
    // A job may follow a pending release at once; it may not replace a job that is queued or running.
    if ((_request_flag & (eRT_Download | eRT_Download_Ongoing)) != 0 ||
        (state >= eADS_Starting && state <= eADS_Paused)) {
        Log(kError, "ADConnection::StartDownload: Connection #" + ThreadLabel(*this) +
                        " Invalid call received since the thread is in state " + std::to_string(state) + "!");
        return eKS_ThreadNotReadyError;
    }
    Log(kDebug, "ADConnection::StartDownload: Connection #" + ThreadLabel(*this) + " (fileid=" + std::to_string(fileid) +
                    ", chunkid=" + std::to_string(chunkid) + ") has been registered for download ... ");
    _requested_sudhindex = sudhindex;
    _requested_sudhserver = sudhserver;
    _requested_port = port;
    _requested_authorizationid = authorizationid;
    _requested_fileid = fileid;
    _requested_chunkid = chunkid;
    _requested_session = session;
    PostLocked(eRT_Download);
    return eKS_Ok;
}

void ADConnection::AbortDownload(tEndComReason reason, tADStatus new_requested_status)
{
    MutexLocker lock(_request_flag_protect);
    _requested_reason = reason;
    _requested_new_requested_status = new_requested_status;
    PostLocked(eRT_Abort);
}

void ADConnection::ReleaseChunk() { SetReqFlag(eRT_Release); }

void ADConnection::Shutdown(tEndComReason reason)
{
    Log(kDebug, "ADConnection::Shutdown: Connection #" + ThreadLabel(*this) + " received shutdown request.");
    MutexLocker lock(_request_flag_protect);
    _requested_reason = reason;
    PostLocked(eRT_Shutdown);
}

const ChunkBuffer& ADConnection::ChunkData() const { return _chunkmanagerin->GetChunkData(); }
tByte* ADConnection::CheckSum() { return _chunkmanagerin->GetChunkChecksum(); }

tUInt32 ADConnection::NbOfAccumulatedPacket() const
{
    return _chunkmanagerin ? _chunkmanagerin->NbOfAccumulatedPacket() : 0;
}

void ADConnection::ClearAccumulatedPacketCounter()
{
    if (_chunkmanagerin)
        _chunkmanagerin->ClearAccumulatedPacket();
}

tUInt32 ADConnection::NbOfDownloadedByte() const
{
    MutexLocker lock(_vantonet_protect);
    return _vantonet ? _vantonet->GetDataCounter() : 0;
}

void ADConnection::ClearDownloadedByteCounter()
{
    MutexLocker lock(_vantonet_protect);
    if (_vantonet)
        _vantonet->ResetDataCounter();
}

void ADConnection::NotifyErrorWhileDownloading(tADStatus error_status)
{
    _status.store(error_status, std::memory_order_release);
    ClearReqFlag(eRT_Download);
}

void ADConnection::SendEndComOnce(tEndComReason reason)
{
    if (!_vantonet || !_remote)
        return;
    std::unique_ptr<tAppMsg> area(new tAppMsg());
    Buffer b(area->appdata, kAppMsgSize);
    AppMsg::BuildEndCom(b, eDH_EndCom, static_cast<tUInt16>(reason));
    _vantonet->SendMsgRequest(area.get(), static_cast<unsigned short>(b.WriteIndex()));
}

void ADConnection::ProcessRequest()
{
    if (IsReqFlagSet(eRT_Shutdown)) {
        ConsumeReq(eRT_Shutdown);
        SendEndComOnce(_requested_reason);
        _shutdown = true;
        _status = eADS_Shutdown;
    } else if (IsReqFlagSet(eRT_Release)) {
        ConsumeReq(eRT_Release);
        _fileid = kNoFileId;
        _chunkid = 0xFFFF;
        _status = eADS_Idle;
        ClearReqFlag(eRT_Release);
    } else if (IsReqFlagSet(eRT_Abort)) {
        ConsumeReq(eRT_Abort);
        tEndComReason reason;
        tADStatus next;
        {
            MutexLocker lock(_request_flag_protect);
            reason = _requested_reason;
            next = _requested_new_requested_status;
        }
        SendEndComOnce(reason);
        _timer.Reset();
        _status = next;
        ClearReqFlag(eRT_Abort);
        // An aborted job is over: its ongoing download bit goes with it.
        ClearReqFlag(eRT_Download);
        _retries = 0;
    } else if (IsReqFlagSet(eRT_Download)) {
        ConsumeReq(eRT_Download);
        std::string server;
        {
            MutexLocker lock(_request_flag_protect);
            _sudhindex = _requested_sudhindex;
            server = _requested_sudhserver;
            if (!_sudhserver.empty() && (_sudhserver != server || _port != _requested_port)) {
                Log(kDebug, "ADConnection::StartDownload: Connection #" + ThreadLabel(*this) +
                                " SUDH server has been changed from '" + _sudhserver + "' to '" + server + "' ... ");
                Disconnect();
            } else if (_sudhserver.empty()) {
                Log(kDebug, "ADConnection::StartDownload: Connection #" + ThreadLabel(*this) + " SUDH server is set to '" +
                                server + "' ... ");
            }
            _chunkmanagerin->Clear();
            _sudhserver = server;
            _port = _requested_port;
            _authorizationid = _requested_authorizationid;
            _fileid = _requested_fileid;
            _chunkid = _requested_chunkid;
            _session = std::move(_requested_session);
            _requested_session.reset();
        }
        _status = eADS_Starting;
        _retries = 0;
    }
}

int ADConnection::Connect()
{
    if (_remote)
        Disconnect();
    if (!GetKey(2))
        return EINVAL;
    TcpClientSocket* socket = new (std::nothrow) TcpClientSocket();
    if (!socket)
        return ENOMEM;
    OpenTransport(socket);
    {
        MutexLocker lock(_vantonet_protect);
        _vantonet = new VantoNet(Id(), _remote, false, nullptr);
    }
    const int rc = _remote->Connect(_sudhserver, _port);
    return rc < 0 ? -rc : rc;
}

void ADConnection::Disconnect()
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

bool ADConnection::SendMessage(const std::string& location, int* ts)
{
    if (_timer.Running() && !_timer.Fired())
        return false;
    if (_vantonet->SendMsgRequest(_out_msg, static_cast<unsigned short>(_out_msg_size)))
        return true;
    Log(kWarning, location + ": Connection #" + ThreadLabel(*this) + ": Failed to send message (attempt #" +
                      std::to_string(_retries) + ")!");
    ++_retries;
    if (_retries > KivCoreTimingSettings().max_resends) {
        *ts = eTS_Error;
        Log(kError, location + ": Connection #" + ThreadLabel(*this) + ": Message sending failed more than " +
                        std::to_string(KivCoreTimingSettings().max_resends.load()) + ". Aborting ...");
        NotifyErrorWhileDownloading(eADS_SendingError);
        return false;
    }
    _timer.Reset();
    _timer.Start(_standardtimeout * _retries);
    return false;
}

void ADConnection::ConnectionFailed() { NotifyErrorWhileDownloading(eADS_ConnectionFailedError); }

void ADConnection::TooManyResends() { NotifyErrorWhileDownloading(eADS_MaxRepetitionError); }

void ADConnection::TickStartCom(int* ts, const tByte* msg, tUInt16 len)
{
    const std::string prefix = Prefix("TickStartCom");
    KivCoreTimings& t = KivCoreTimingSettings();
    switch (*ts) {
    case eTS_Send:
        _outbuf->Clear();
        _retries = 0;
        if (!_challenge)
            _challenge = NewChallenge();
        if (!_challenge || !_challenge->Generate() || !_challenge->Sign()) {
            Log(kFatal, prefix + (!_challenge ? ": Failed to instantiate challenge. Out of memory."
                                              : ": Failed to generate challenge."));
            NotifyErrorWhileDownloading(eADS_InternalError);
            Shutdown(eNormalTermination);
            return;
        }
        AppMsg::BuildStartCom(*_outbuf, eDH_StartCom, *_challenge);
        _out_msg_size = _outbuf->WriteIndex();
        *ts = eTS_Sending;
        break;
    case eTS_Sending:
        if (SendMessage("ADConnection::TickStartCom", ts)) {
            Log(kDebug, prefix + ": StartCom sent ...");
            _measuredroundtriptime = Timer::GetAbsoluteTime();
            _timer.Reset();
            _timer.Start(t.resend_ms);
            _retries = 0;
            *ts = eTS_Receive;
        }
        break;
    case eTS_Receive: {
        if (_timer.Fired()) {
            Resend(prefix, "StartCom", t.resend_ms);
            return;
        }
        if (!msg)
            return;
        _timer.Reset();
        const tUInt16 code = ReadU16(msg);
        if (code == eDH_EndCom) {
            Log(kWarning, prefix + ": Received EndCom with code:" + std::to_string(tEndComAppMsg(msg).ReasonCode()) +
                              ". Download aborted.");
            *ts = eTS_Error;
            NotifyErrorWhileDownloading(eADS_DownloadingError);
            Disconnect();
            return;
        }
        if (code != eDH_StartCom) {
            Log(kError, prefix + ": Protocol Violation: Received message #" + std::to_string(code) + " when #" +
                            std::to_string(eDH_StartCom) + " was expected.");
            AbortDownload(eProtocolViolationError, eADS_AbortingError);
            Disconnect();
            *ts = eTS_Error;
            NotifyErrorWhileDownloading(eADS_ProtocolViolationError);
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
            AbortDownload(eRTTTooHighError, eADS_AbortingError);
            Disconnect();
            *ts = eTS_Error;
            NotifyErrorWhileDownloading(eADS_RttTooHighError);
            return;
        }
        std::unique_ptr<Challenge> answer(NewChallenge());
        bool ok = false;
        if (answer && AppMsg::ParseServerStartCom(msg, len, answer.get()) && answer->Verify()) {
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
            *ts = eTS_Completed;
        } else {
            AbortDownload(eFailedChallenge, eADS_AbortingError);
            Disconnect();
            *ts = eTS_Error;
            NotifyErrorWhileDownloading(eADS_InternalError);
        }
        break;
    }
    default:
        break;
    }
}

void ADConnection::TickRttInfo(int* ts, const tByte* msg, tUInt16 len)
{
    const std::string prefix = Prefix("TickRTTInfo");
    KivCoreTimings& t = KivCoreTimingSettings();
    switch (*ts) {
    case eTS_Send:
        AppMsg::BuildRttInfo(*_outbuf, _measuredroundtriptime);
        _out_msg_size = _outbuf->WriteIndex();
        *ts = eTS_Sending;
        _retries = 0;
        break;
    case eTS_Sending:
        if (SendMessage("ADConnection::TickRTTInfo", ts)) {
            Log(kDebug, prefix + ": RttInfo sent ...");
            _timer.Reset();
            _timer.Start(t.resend_ms);
            _retries = 0;
            *ts = eTS_Receive;
            _out_msg_size = 0;
        }
        break;
    case eTS_Receive: {
        if (_timer.Fired()) {
            Resend(prefix, "RttInfo", t.resend_ms);
            return;
        }
        if (!msg)
            return;
        _timer.Reset();
        const tUInt16 code = ReadU16(msg);
        if (code == eDH_EndCom) {
            Log(kWarning, prefix + ": Received EndCom with code:" + std::to_string(tEndComAppMsg(msg).ReasonCode()) +
                              ". Download aborted.");
            *ts = eTS_Error;
            NotifyErrorWhileDownloading(eADS_DownloadingError);
            Disconnect();
        } else if (code == eDH_RttAck) {
            Log(kDebug, prefix + ": RttAck received.");
            tUInt32 timeout = 0;
            AppMsg::ParseRttAck(msg, len, &timeout);
            _standardtimeout = timeout;
            *ts = eTS_Completed;
        } else {
            Log(kError, prefix + ": Protocol Violation: Received message #" + std::to_string(code) + " when #" +
                            std::to_string(eDH_RttAck) + " was expected.");
            AbortDownload(eProtocolViolationError, eADS_AbortingError);
            Disconnect();
            *ts = eTS_Error;
            NotifyErrorWhileDownloading(eADS_ProtocolViolationError);
        }
        break;
    }
    default:
        break;
    }
}

void ADConnection::TickAuthenticate(int* ts, const tByte* msg, tUInt16)
{
    const std::string prefix = Prefix("TickAuthenticate");
    switch (*ts) {
    case eTS_Send:
        if (!AppMsg::BuildShowAuth(*_outbuf, _authorizationid)) {
            Disconnect();
            *ts = eTS_Error;
            NotifyErrorWhileDownloading(eADS_ParameterError);
            return;
        }
        _out_msg_size = _outbuf->WriteIndex();
        *ts = eTS_Sending;
        _retries = 0;
        break;
    case eTS_Sending:
        if (SendMessage("ADConnection::TickAuthenticate", ts)) {
            Log(kDebug, prefix + ": ShowAuth sent ...");
            _timer.Reset();
            _timer.Start(_standardtimeout);
            _retries = 0;
            *ts = eTS_Receive;
            _out_msg_size = 0;
        }
        break;
    case eTS_Receive: {
        if (_timer.Fired()) {
            Resend(prefix, "ShowAuth", _standardtimeout);
            return;
        }
        if (!msg)
            return;
        const tUInt16 code = ReadU16(msg);
        if (code == eDH_EndCom) {
            Log(kWarning, prefix + ": Received EndCom with code:" + std::to_string(tEndComAppMsg(msg).ReasonCode()) +
                              ". Download aborted.");
            *ts = eTS_Error;
            NotifyErrorWhileDownloading(eADS_AuthenticatingFailedError);
            _timer.Reset();
            Disconnect();
        } else if (code == eDH_StartCom) {
            // The answer to a StartCom sent twice.
        } else if (code == eDH_AuthAck) {
            _timer.Reset();
            Log(kDebug, prefix + ": AuthAck received.");
            *ts = eTS_Completed;
            _retries = 0;
        } else {
            Log(kError, prefix + ": Protocol Violation: Received message #" + std::to_string(code) + " when #" +
                            std::to_string(eDH_AuthAck) + " was expected.");
            AbortDownload(eProtocolViolationError, eADS_AbortingError);
            Disconnect();
            *ts = eTS_Error;
            NotifyErrorWhileDownloading(eADS_ProtocolViolationError);
            _timer.Reset();
        }
        break;
    }
    default:
        break;
    }
}

void ADConnection::TickDownloadChunk(int* ts, const tByte* msg, tUInt16 len)
{
    const std::string prefix = Prefix("TickDownloadChunk");
    KivCoreTimings& t = KivCoreTimingSettings();
    const tUInt16 chunkid = _chunkid.load();
    switch (*ts) {
    case eTS_Send:
        AppMsg::BuildChunkReq(*_outbuf, _fileid.load(), chunkid);
        _out_msg_size = _outbuf->WriteIndex();
        *ts = eTS_Sending;
        _retries = 0;
        return;
    case eTS_Sending:
        if (SendMessage("ADConnection::TickDownloadChunk", ts)) {
            Log(kDebug, prefix + ": ChunkReq sent ...");
            _timer.Reset();
            _timer.Start(_standardtimeout);
            _retries = 0;
            *ts = eTS_Receive;
            _download_start_time = Timer::GetAbsoluteTime();
            _out_msg_size = 0;
        }
        return;
    case eTS_Receive:
    case eTS_Receive2:
        break;
    default:
        return;
    }
    if (_timer.Fired()) {
        _timer.Reset();
        if (*ts == eTS_Receive2) {
            if (_retries < t.max_resends) {
                std::unique_ptr<tAppMsg> area(new tAppMsg());
                Buffer b(area->appdata, kAppMsgSize);
                AppMsg::BuildChunkReceivedAckPartial(b, chunkid, *_chunkmanagerin);
                _vantonet->SendMsgRequest(area.get(), static_cast<unsigned short>(b.WriteIndex()));
                _timer.Start(_standardtimeout);
                ++_retries;
            } else {
                Log(kError, prefix + ":  Failed to receive all data chunks on time.");
                Disconnect();
                NotifyErrorWhileDownloading(eADS_DownloadingError);
                return;
            }
        } else {
            ++_retries;
            if (_retries > t.max_resends) {
                Log(kError, prefix + ": Number of message repetition reached " + std::to_string(t.max_resends.load()) +
                                ". Aborting!");
                Disconnect();
                NotifyErrorWhileDownloading(eADS_MaxRepetitionError);
            } else {
                Log(kDebug, prefix + ": Resending ChunkReq (attempt #" + std::to_string(_retries) + ") ...");
                _vantonet->ResendMsgHistoryOut();
                _timer.Start(t.resend_ms);
            }
            return;
        }
    }
    if (!msg)
        return;
    const tUInt16 code = ReadU16(msg);
    switch (code) {
    case eDH_EndCom:
        Log(kWarning, prefix + ": Received EndCom with code:" + std::to_string(tEndComAppMsg(msg).ReasonCode()) +
                          ". Download aborted.");
        *ts = eTS_Error;
        _timer.Reset();
        Disconnect();
        NotifyErrorWhileDownloading(eADS_DownloadingError);
        return;
    case eDH_AuthAck:
        return;
    case eDH_ChunkChecksum: {
        const tUInt16 id = len >= 4 ? tChunkChecksumAppMsg(msg).ChunkId() : 0xFFFF;
        if (id == _oldchunkid && len >= 4)
            return;
        Log(kDebug, prefix + ": Chunkid (" + std::to_string(id) +
                        ") of received Checksum packet not coherent with historical one (" +
                        std::to_string(_oldchunkid) + "). Shuting down connection.");
        *ts = eTS_Error;
        _timer.Reset();
        Disconnect();
        NotifyErrorWhileDownloading(eADS_ParameterError);
        return;
    }
    case eDH_ChunkData: {
        if (*ts == eTS_Receive) {
            _timer.Reset();
            _timer.Start(_standardtimeout);
            *ts = eTS_Receive2;
            _retries = 0;
        }
        tChunkDataAppMsg view(msg);
        if (len < 8) {
            Log(kWarning, prefix + ": Application Message size (" + std::to_string(len) +
                              ") is too low to be able to contain mandatory data.");
            _timer.Reset();
            Disconnect();
            NotifyErrorWhileDownloading(eADS_ParameterError);
            return;
        }
        if (view.ChunkId() != chunkid) {
            Log(kError, prefix + ": Chunkid of received data " + std::to_string(view.ChunkId()) +
                            " not coherent with requested one " + std::to_string(chunkid) +
                            ". Shuting down connection.");
            _timer.Reset();
            Disconnect();
            NotifyErrorWhileDownloading(eADS_ParameterError);
            return;
        }
        if (view.Size() != kChunkPacketSize || len < 8 + kChunkPacketSize) {
            Log(kError, prefix + ": Packet size (" + std::to_string(view.Size()) +
                            ") of received data does not have the expected value (" +
                            std::to_string(kChunkPacketSize) + "). Shuting down connection.");
            Disconnect();
            _timer.Reset();
            NotifyErrorWhileDownloading(eADS_ParameterError);
            return;
        }
        _chunkmanagerin->SetChunkPacket(view.PacketId(), view.Data());
        _chunkmanagerin->SetPacketStatusAsReceived(view.PacketId());
        if (_chunkmanagerin->IsReceivedAll()) {
            Log(kDebug, prefix + ": Last packet received for chunkid " + std::to_string(chunkid) + ".");
            ComputeSpeed();
            _retries = 0;
            *ts = eTS_Completed;
            _timer.Reset();
            _oldchunkid = chunkid;
        }
        return;
    }
    default:
        Log(kError, prefix + ": Protocol Violation: Received message #" + std::to_string(code) + " when #" +
                        std::to_string(eDH_ChunkData) + " was expected.");
        AbortDownload(eProtocolViolationError, eADS_AbortingError);
        *ts = eTS_Error;
        _timer.Reset();
        Disconnect();
        NotifyErrorWhileDownloading(eADS_ProtocolViolationError);
    }
}

void ADConnection::TickDownloadChecksum(int* ts, const tByte* msg, tUInt16 len)
{
    const std::string prefix = Prefix("TickDownloadChecksum");
    KivCoreTimings& t = KivCoreTimingSettings();
    const tUInt16 chunkid = _chunkid.load();
    switch (*ts) {
    case eTS_Send:
        AppMsg::BuildChunkReceivedAckComplete(*_outbuf, chunkid);
        _out_msg_size = _outbuf->WriteIndex();
        *ts = eTS_Sending;
        _retries = 0;
        break;
    case eTS_Sending:
        if (SendMessage("ADConnection::TickDownloadChecksum", ts)) {
            Log(kDebug, prefix + ": ChunkReceivedAck sent ...");
            _timer.Reset();
            _timer.Start(t.ack_resend_ms);
            _retries = 0;
            *ts = eTS_Receive;
            _out_msg_size = 0;
        }
        break;
    case eTS_Receive: {
        if (_timer.Fired()) {
            Resend(prefix, "ChunkReceivedAck", t.ack_resend_ms);
            return;
        }
        if (!msg)
            return;
        const tUInt16 code = ReadU16(msg);
        if (code == eDH_EndCom) {
            Log(kWarning, prefix + ": Received EndCom with code:" + std::to_string(tEndComAppMsg(msg).ReasonCode()) +
                              ". Download aborted.");
            *ts = eTS_Error;
            _timer.Reset();
            Disconnect();
            NotifyErrorWhileDownloading(eADS_DownloadingError);
            return;
        }
        if (code == eDH_ChunkData)
            return;
        if (code != eDH_ChunkChecksum) {
            Log(kError, prefix + ": Protocol Violation: Received message #" + std::to_string(code) + " when #" +
                            std::to_string(eDH_ChunkChecksum) + " was expected.");
            AbortDownload(eProtocolViolationError, eADS_AbortingError);
            Disconnect();
            *ts = eTS_Error;
            _timer.Reset();
            NotifyErrorWhileDownloading(eADS_ProtocolViolationError);
            return;
        }
        _timer.Reset();
        Log(kDebug, prefix + ": ChunkChecksum received.");
        tChunkChecksumAppMsg view(msg);
        const tUInt16 id = len >= 4 ? view.ChunkId() : 0xFFFF;
        const tUInt16 size = len >= 6 ? view.ChecksumSize() : 0;
        if (id != chunkid) {
            Log(kDebug, prefix + ": Chunkid (" + std::to_string(id) + ") of received packet not coherent with expected one (" +
                            std::to_string(chunkid) + "). Shuting down connection.");
            *ts = eTS_Error;
            Disconnect();
            NotifyErrorWhileDownloading(eADS_ParameterError);
            return;
        }
        if (size != 20 || len < 26) {
            Log(kDebug, prefix + ": Checksum size (" + std::to_string(size) + ") greater than maximum allowed value (" +
                            std::to_string(20) + "). Shuting down connection.");
            *ts = eTS_Error;
            Disconnect();
            NotifyErrorWhileDownloading(eADS_ParameterError);
            return;
        }
        const tByte* own = _chunkmanagerin->GetChunkChecksum();
        if (std::memcmp(own, view.Checksum(), 20) == 0) {
            *ts = eTS_Completed;
        } else {
            Log(kError, prefix + ": Checksum problem: Effective=" + HexDigest(own) +
                            " Received from remote=" + HexDigest(view.Checksum()) + ".\n");
            *ts = eTS_Error;
            NotifyErrorWhileDownloading(eADS_ChecksumError);
        }
        break;
    }
    default:
        break;
    }
}

void ADConnection::ComputeSpeed()
{
    const double elapsed = static_cast<double>(Timer::GetAbsoluteTime() - _download_start_time);
    _download_speed = elapsed > 0 ? 1000.0 * (65536000.0 / elapsed) : 0.0;
}

void ADConnection::Execute(void*)
{
    try {
        Run();
    } catch (...) {
        Log(kFatal, Prefix("Execute") + ": Unexpected exception. Thread ended.");
        _status = eADS_InternalError;
        {
            MutexLocker lock(_request_flag_protect);
            _request_flag = 0;
        }
        _timer.Reset();
        Disconnect();
    }
}

void ADConnection::Run()
{
    const std::string prefix = Prefix("Execute");
    _chunkmanagerin = new ChunkManagerIn;
    Log(kDebug, prefix + " thread has been successfully started.");
    _status = eADS_Idle;
    _retries = 0;
    _ts = eTS_Send;
    while (Turn()) {
    }
    _status = eADS_Shutdown;
    ClearReqFlag(eRT_Shutdown);
    _timer.Reset();
    Disconnect();
    Log(kDebug, prefix + " Terminated.");
}

void ADConnection::TakeRequests()
{
    TestHooks::Run(TestHooks::kDownloadHost);
    ProcessRequest();
}

unsigned ADConnection::Progress() const
{
    return (static_cast<unsigned>(_status.load()) << 16) | (static_cast<unsigned>(_ts) << 4) |
           static_cast<unsigned>(_connection_state);
}

void ADConnection::LinkLost(tMessageReceptionStatus why)
{
    const tADStatus s = _status.load();
    if (s >= eADS_Starting && s <= eADS_DownloadingChecksum)
        NotifyErrorWhileDownloading(why == eMRS_EndOfConnectionReceived ? eADS_ConnectionLostError : eADS_NetworkError);
}

void ADConnection::Step(const tByte* msg, tUInt16 len)
{
    const std::string prefix = Prefix("Execute");
    int& ts = _ts;
    const tADStatus state = _status.load();
    switch (state) {
    case eADS_Idle:
    case eADS_SuccessfullyCompleted:
    case eADS_Shutdown:
        break;
    case eADS_Starting:
        Log(kDebug, prefix + ": Download Starting ... ");
        _retries = 0;
        ts = eTS_Send;
        if (_remote && _remote->IsConnected()) {
            _status = eADS_DownloadingChunk;
            Log(kDebug, prefix + ": We are already connected to " + _sudhserver + " ... ");
        } else {
            _status = eADS_Connecting;
            _timer.SetFlag(true);
            Log(kDebug, prefix + ": We have to connect first to " + _sudhserver + " ... ");
        }
        break;
    case eADS_Connecting:
    case eADS_Connected:
    case eADS_RttInfo:
    case eADS_Authenticating:
    case eADS_DownloadingChunk:
    case eADS_DownloadingChecksum: {
        switch (state) {
        case eADS_Connecting:
            if (TickConnect())
                ts = eTS_Completed;
            break;
        case eADS_Connected:
            TickStartCom(&ts, msg, len);
            break;
        case eADS_RttInfo:
            TickRttInfo(&ts, msg, len);
            break;
        case eADS_Authenticating:
            TickAuthenticate(&ts, msg, len);
            break;
        case eADS_DownloadingChunk:
            TickDownloadChunk(&ts, msg, len);
            break;
        default:
            TickDownloadChecksum(&ts, msg, len);
            break;
        }
        if (ts == eTS_Completed && _status.load() == state) {
            ts = eTS_Send;
            _retries = 0;
            if (state == eADS_DownloadingChecksum) {
                // The save runs here, on this connection's thread, so the downloader hands out the next
                // chunks meanwhile; the chunk counts as downloaded only once its files are whole.
                _save_status.store(_session ? _session->ReportDownloadedChunk(_fileid, _chunkid, ChunkData()) : eKS_Ok,
                                   std::memory_order_relaxed);
                _session.reset();
                _status.store(eADS_SuccessfullyCompleted, std::memory_order_release);
                ClearReqFlag(eRT_Download);
            } else {
                _status = static_cast<tADStatus>(state + 1);
            }
        } else if (ts == eTS_Error || _status.load() != state) {
            ts = eTS_Send;
        }
        break;
    }
    default: {
        MutexLocker lock(_request_flag_protect);
        _request_flag &= ~static_cast<tUInt32>(eRT_Download_Ongoing);
        break;
    }
    }
}
