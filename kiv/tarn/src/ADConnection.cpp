/*
 * Runs one connection that fetches a chunk at a time from a server and checks it before handing it
 * over to be saved. Callers only fill the _requested_ fields and post a bit in _request_flag under
 * _request_flag_protect; TakeRequests copies them into the worker's own fields. Step then moves
 * _status from connecting through the handshake to the chunk and its checksum, while _ts tracks
 * sending and receiving inside each state. Started must have run before a download is taken,
 * because it creates the chunk manager. The link stays up after a good chunk, so the next one from
 * the same server can skip the handshake.
 */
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
#include "myutils/Challenge.h"
#include "myutils/Checksum.h"
#include "priv/ChunkManagerIn.h"
#include "priv/ChunkSaver.h"
#include "priv/CoreTimings.h"
#include "priv/TestHooks.h"
#include "priv/LogLevel.h"
#include "priv/Session.h"
#include "priv/ThreadLabel.h"
#include "vantonet/VantoNet.h"

namespace {

// 20 bytes give 40 hex digits; the 41st byte of the buffer is room for a terminator.
std::string HexDigest(const tByte* d)
{
    char out[41];
    Bin2Ascii(d, 20, out);
    return std::string(out, 40);
}

} // namespace

// kNoFileId and 0xFFFF stand for no file and no chunk. _chunkmanagerin stays null until Started,
// which is why the packet counters test it.
ADConnection::ADConnection(FileLog* filelog)
    : LinkWorker("ADConnection", eDH_StartCom, eDH_EndCom, filelog), _fileid(kNoFileId), _chunkid(0xFFFF),
      _oldchunkid(0xFFFF), _status(eADS_Unknown), _save_status(eKS_Ok), _chain_mark(0), _read_mark(0),
      _chunkmanagerin(nullptr), _download_start_ns(0), _download_speed(0), _sudhindex(0xFFFFFFFFu),
      _requested_sudhindex(0xFFFFFFFFu), _requested_port(0), _requested_fileid(0xFFFFFFFFu), _requested_chunkid(0xFFFF),
      _requested_reason(eUnknownValue), _requested_new_requested_status(eADS_Unknown)
{
}

ADConnection::~ADConnection() { delete _chunkmanagerin; }

Challenge* ADConnection::NewChallenge() const
{
    return MakeChallenge("sudh_public_key", "vantodll_private_key", GetChallengeKeyADCon(), GetChallengeKeyADConLen());
}

// True while any request bit is set, so a pending release or abort counts as busy just as a
// download does.
bool ADConnection::IsBusy() const
{
    MutexLocker lock(_request_flag_protect);
    return _request_flag != 0;
}

// Only registers the job; the worker starts it in TakeRequests. The lock spans both the test and
// the copy, so two callers cannot both be accepted and the worker cannot read a half-written job.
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

// There is one slot for the reason and the next status, so a second call before the worker takes
// the first replaces both. _status changes only when TakeRequests handles the request.
void ADConnection::AbortDownload(tEndComReason reason, tADStatus new_requested_status)
{
    MutexLocker lock(_request_flag_protect);
    _requested_reason = reason;
    _requested_new_requested_status = new_requested_status;
    PostLocked(eRT_Abort);
}

void ADConnection::ReleaseChunk() { SetReqFlag(eRT_Release); }

// Shares _requested_reason with AbortDownload. TakeRequests looks at the shutdown bit first, so a
// shutdown overtakes any other waiting request.
void ADConnection::Shutdown(tEndComReason reason)
{
    Log(kDebug, "ADConnection::Shutdown: Connection #" + ThreadLabel(*this) + " received shutdown request.");
    MutexLocker lock(_request_flag_protect);
    _requested_reason = reason;
    PostLocked(eRT_Shutdown);
}

// This and CheckSum use the chunk manager without a null test: call them only after Started has
// run.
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
    // The lock covers the null test and the call together, since the link may be changed by the
    // worker while another thread asks for the count.
    MutexLocker lock(_vantonet_protect);
    return _vantonet ? _vantonet->GetDataCounter() : 0;
}

void ADConnection::ClearDownloadedByteCounter()
{
    MutexLocker lock(_vantonet_protect);
    if (_vantonet)
        _vantonet->ResetDataCounter();
}

// The status is stored before the download bit is cleared, so a caller that finds the connection
// free for a new job also finds the error that ended the last one.
void ADConnection::NotifyErrorWhileDownloading(tADStatus error_status)
{
    _status.store(error_status, std::memory_order_release);
    ClearReqFlag(eRT_Download);
}

void ADConnection::SendEndComOnce(tEndComReason reason)
{
    if (!_vantonet || !_remote)
        return;
    // Built in a message of its own rather than in _outbuf, which holds the message of the current
    // step.
    std::unique_ptr<tAppMsg> area(new tAppMsg());
    Buffer b(area->appdata, kAppMsgSize);
    AppMsg::BuildEndCom(b, eDH_EndCom, static_cast<tUInt16>(reason));
    _vantonet->SendMsgRequest(area.get(), static_cast<unsigned short>(b.WriteIndex()));
}

// Takes at most one request a call, in the order shutdown, release, abort, download; the rest wait
// for a later call. Release must come before download: StartDownload accepts a job while a release
// is pending, and a release handled second would wipe the new job's file and chunk and set the
// status back to idle.
void ADConnection::TakeRequests()
{
    TestHooks::Run(TestHooks::kDownloadHost);
    if (IsReqFlagSet(eRT_Shutdown)) {
        ConsumeReq(eRT_Shutdown);
        SendEndComOnce(_requested_reason);
        _shutdown = true;
        _status = eADS_Shutdown;
    } else if (IsReqFlagSet(eRT_Release)) {
        ConsumeReq(eRT_Release);
        // Only the chunk is forgotten. The link and _server are kept, so a following job for the
        // same server need not connect again.
        _fileid = kNoFileId;
        _chunkid = 0xFFFF;
        _status = eADS_Idle;
        ClearReqFlag(eRT_Release);
    } else if (IsReqFlagSet(eRT_Abort)) {
        ConsumeReq(eRT_Abort);
        tEndComReason reason;
        tADStatus next;
        {
            // Both values are copied under one lock so that they come from the same AbortDownload
            // call.
            MutexLocker lock(_request_flag_protect);
            reason = _requested_reason;
            next = _requested_new_requested_status;
        }
        SendEndComOnce(reason);
        // The timer belongs to the step being aborted; left running, it could fire during the next
        // job.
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
            // The link belongs to one server and port, so a change of either drops it. With the
            // same pair it is kept, and Step can go straight to the chunk.
            if (!_server.empty() && (_server != server || _port != _requested_port)) {
                Log(kDebug, "ADConnection::StartDownload: Connection #" + ThreadLabel(*this) +
                                " SUDH server has been changed from '" + _server + "' to '" + server + "' ... ");
                Disconnect();
            } else if (_server.empty()) {
                Log(kDebug, "ADConnection::StartDownload: Connection #" + ThreadLabel(*this) + " SUDH server is set to '" +
                                server + "' ... ");
            }
            // Packets still marked from the previous chunk would count towards IsReceivedAll for
            // the new one.
            _chunkmanagerin->Clear();
            _server = server;
            _port = _requested_port;
            _authorizationid = _requested_authorizationid;
            _fileid = _requested_fileid;
            _chunkid = _requested_chunkid;
            // The worker takes over the reference, so the request slot does not keep the session
            // alive once the job is done.
            _session = std::move(_requested_session);
            _requested_session.reset();
        }
        _status = eADS_Starting;
        _retries = 0;
    }
}

// Turns a failure of the link into the status the downloader sees, and for some failures also
// posts an abort that tells the server why.
void ADConnection::Failed(tLinkFailure why, tUInt16)
{
    // What each failure tells the downloader, in the order of tLinkFailure.
    static const tADStatus kOutcome[] = {eADS_InternalError,      eADS_InternalError,    eADS_ConnectionFailedError,
                                         eADS_RttTooHighError,    eADS_InternalError,    eADS_SendingError,
                                         eADS_MaxRepetitionError, eADS_DownloadingError, eADS_ProtocolViolationError,
                                         eADS_ConnectionLostError, eADS_NetworkError};
    // The table is indexed by the failure's value. The assertion catches a changed count only
    // while eLF_NetworkError is the last failure, and it cannot notice entries in the wrong order.
    static_assert(sizeof(kOutcome) / sizeof(kOutcome[0]) == eLF_NetworkError + 1, "one outcome a failure");
    // The failures the server is told of with an EndCom.
    const tEndComReason abort = why == eLF_RttTooHigh    ? eRTTTooHighError
                                : why == eLF_WrongAnswer ? eFailedChallenge
                                : why == eLF_Violation   ? eProtocolViolationError
                                                         : eUnknownValue;
    const tADStatus state = _status.load();
    tADStatus next = kOutcome[why];
    if (why == eLF_ConnectionLost || why == eLF_NetworkError) {
        // A link lost between chunks fails nothing.
        if (state < eADS_Starting || state > eADS_DownloadingChecksum)
            return;
    } else if (why == eLF_PeerEnded && state == eADS_Authenticating) {
        // A peer that ends the exchange during authentication is reported as a failed
        // authentication instead of the general outcome in the table.
        next = eADS_AuthenticatingFailedError;
    }
    // The abort is only posted here, so the specific error below is set first; _status becomes
    // eADS_AbortingError when TakeRequests handles the abort and sends the EndCom.
    if (abort != eUnknownValue)
        AbortDownload(abort, eADS_AbortingError);
    NotifyErrorWhileDownloading(next);
    // Without a challenge the link cannot work at all.
    if (why == eLF_NoChallenge || why == eLF_ChallengeNotMade)
        Shutdown(eNormalTermination);
}

// Sends the measured round trip time. The server's RttAck answers with the timeout that later
// waits use, so this wait itself has to use resend_ms.
void ADConnection::TickRttInfo(const tByte* msg, tUInt16 len)
{
    if (_ts == eTS_Send) {
        AppMsg::BuildRttInfo(*_outbuf, _measuredroundtriptime);
        Built();
    } else if (Answered({"TickRTTInfo", "RttInfo", KivCoreTimingSettings().resend_ms, eDH_RttAck, kNoCode}, msg,
                        len)) {
        Log(kDebug, Prefix("TickRTTInfo") + ": RttAck received.");
        tUInt32 timeout = 0;
        AppMsg::ParseRttAck(msg, len, &timeout);
        _standardtimeout = timeout;
        _ts = eTS_Completed;
    }
}

void ADConnection::TickAuthenticate(const tByte* msg, tUInt16 len)
{
    if (_ts == eTS_Send) {
        // A message that cannot be built from this authorization id would fail the same way on
        // every retry, so the job ends at once with a parameter error.
        if (!AppMsg::BuildShowAuth(*_outbuf, _authorizationid)) {
            Disconnect();
            _ts = eTS_Error;
            NotifyErrorWhileDownloading(eADS_ParameterError);
            return;
        }
        Built();
    } else if (Answered({"TickAuthenticate", "ShowAuth", _standardtimeout, eDH_AuthAck, eDH_StartCom}, msg, len)) {
        // (A StartCom meanwhile answers one sent twice.)
        Log(kDebug, Prefix("TickAuthenticate") + ": AuthAck received.");
        _ts = eTS_Completed;
        _retries = 0;
    }
}

// eTS_Receive waits for the first packet and eTS_Receive2 for the rest. The difference decides
// what a timeout does: before any packet the ChunkReq is sent again, afterwards a partial
// acknowledgement built from the chunk manager goes out.
void ADConnection::TickDownloadChunk(const tByte* msg, tUInt16 len)
{
    // Built only for a line that is written: this runs for every packet.
    auto prefix = [this] { return Prefix("TickDownloadChunk"); };
    KivCoreTimings& t = KivCoreTimingSettings();
    const tUInt16 chunkid = _chunkid.load();
    switch (_ts) {
    case eTS_Send:
        AppMsg::BuildChunkReq(*_outbuf, _fileid.load(), chunkid);
        Built();
        return;
    case eTS_Sending:
        if (Sent("TickDownloadChunk", "ChunkReq", _standardtimeout)) {
            _chain = tChainTimes();
            // Both the wait for the first packet and the download speed are measured from the
            // moment the request has been sent.
            _chain_mark = ChainTimes::Now();
            _download_start_ns = _chain_mark;
        }
        return;
    case eTS_Receive:
    case eTS_Receive2:
        break;
    default:
        return;
    }
    if (_timer.Fired()) {
        if (_ts != eTS_Receive2) {
            Resend(prefix(), "ChunkReq", t.resend_ms);
            return;
        }
        _timer.Reset();
        // _retries restarts at the first packet only, so the limit covers the whole chunk. With
        // max_resends at 3, three partial acknowledgements go out and the fourth expiry ends the
        // download.
        if (_retries >= t.max_resends) {
            Log(kError, prefix() + ":  Failed to receive all data chunks on time.");
            Disconnect();
            NotifyErrorWhileDownloading(eADS_DownloadingError);
            return;
        }
        std::unique_ptr<tAppMsg> area(new tAppMsg());
        Buffer b(area->appdata, kAppMsgSize);
        AppMsg::BuildChunkReceivedAckPartial(b, chunkid, *_chunkmanagerin);
        _vantonet->SendMsgRequest(area.get(), static_cast<unsigned short>(b.WriteIndex()));
        _timer.Start(_standardtimeout);
        ++_retries;
    }
    // Step also runs without a message, so the timer has to be looked at before this return.
    if (!msg)
        return;
    const tUInt16 code = ReadU16(msg);
    switch (code) {
    case eDH_EndCom:
        EndComReceived(prefix(), msg, len);
        return;
    // A late answer to a ShowAuth that was sent twice; the handshake is already over.
    case eDH_AuthAck:
        return;
    case eDH_ChunkChecksum: {
        const tUInt16 id = len >= 4 ? tChunkChecksumAppMsg(msg).ChunkId() : 0xFFFF;
        // A repeated checksum of the previous chunk is harmless and ignored. The length test
        // matters because a short message gives id 0xFFFF, which is also the value of _oldchunkid
        // before the first chunk.
        if (id == _oldchunkid && len >= 4)
            return;
        Log(kDebug, prefix() + ": Chunkid (" + std::to_string(id) +
                        ") of received Checksum packet not coherent with historical one (" +
                        std::to_string(_oldchunkid) + "). Shuting down connection.");
        _ts = eTS_Error;
        _timer.Reset();
        Disconnect();
        NotifyErrorWhileDownloading(eADS_ParameterError);
        return;
    }
    case eDH_ChunkData: {
        if (_ts == eTS_Receive) {
            const uint64_t now = ChainTimes::Now();
            _chain.first_ns = now - _chain_mark;
            _chain_mark = now;
            _read_mark = _read_ns;
            // The timer is started at the first packet and not at later ones, so _standardtimeout
            // runs from the first packet or the last partial acknowledgement, not from the latest
            // packet.
            _timer.Reset();
            _timer.Start(_standardtimeout);
            _ts = eTS_Receive2;
            _retries = 0;
        }
        tChunkDataAppMsg view(msg);
        // The chunk id, packet id and size lie in the 8 bytes before the data, so the length is
        // tested before any of them is read.
        if (len < 8) {
            Log(kWarning, prefix() + ": Application Message size (" + std::to_string(len) +
                              ") is too low to be able to contain mandatory data.");
            _timer.Reset();
            Disconnect();
            NotifyErrorWhileDownloading(eADS_ParameterError);
            return;
        }
        if (view.ChunkId() != chunkid) {
            Log(kError, prefix() + ": Chunkid of received data " + std::to_string(view.ChunkId()) +
                            " not coherent with requested one " + std::to_string(chunkid) +
                            ". Shuting down connection.");
            _timer.Reset();
            Disconnect();
            NotifyErrorWhileDownloading(eADS_ParameterError);
            return;
        }
        // Size is what the sender states and len is what arrived; both must fit, because a full
        // packet is read from Data below.
        if (view.Size() != kChunkPacketSize || len < 8 + kChunkPacketSize) {
            Log(kError, prefix() + ": Packet size (" + std::to_string(view.Size()) +
                            ") of received data does not have the expected value (" +
                            std::to_string(kChunkPacketSize) + "). Shuting down connection.");
            Disconnect();
            _timer.Reset();
            NotifyErrorWhileDownloading(eADS_ParameterError);
            return;
        }
        const uint64_t store = ChainTimes::Now();
        _chunkmanagerin->SetChunkPacket(view.PacketId(), view.Data());
        // Marked only after the data is stored, since IsReceivedAll goes by these marks and lets
        // the chunk be used.
        _chunkmanagerin->SetPacketStatusAsReceived(view.PacketId());
        _chain.decrypt_ns += ChainTimes::Now() - store;
        if (_chunkmanagerin->IsReceivedAll()) {
            const uint64_t now = ChainTimes::Now();
            const uint64_t busy = _chain.decrypt_ns + (_read_ns - _read_mark);
            _chain.decrypt_ns = busy;
            // Waiting time is the time since the first packet less the time spent reading and
            // storing. The values are unsigned, so the comparison keeps the difference from
            // wrapping: 10 ms elapsed with 4 ms busy gives 6 ms, with 11 ms busy it gives 0.
            _chain.receive_ns = now - _chain_mark > busy ? now - _chain_mark - busy : 0;
            _chain_mark = now;
            if (Logs(kDebug))
                Log(kDebug, prefix() + ": Last packet received for chunkid " + std::to_string(chunkid) + ".");
            ComputeSpeed();
            _retries = 0;
            _ts = eTS_Completed;
            _timer.Reset();
            // Remembered already here, so that a checksum of this chunk sent twice is recognised
            // while the next chunk is being received.
            _oldchunkid = chunkid;
        }
        return;
    }
    default:
        Violation(prefix(), code, eDH_ChunkData);
    }
}

// Acknowledges the whole chunk, then compares the server's checksum with the one computed from the
// stored packets. A malformed answer drops the link; a checksum that merely differs fails the
// chunk but leaves the link up.
void ADConnection::TickDownloadChecksum(const tByte* msg, tUInt16 len)
{
    auto prefix = [this] { return Prefix("TickDownloadChecksum"); };
    const tUInt16 chunkid = _chunkid.load();
    if (_ts == eTS_Send) {
        AppMsg::BuildChunkReceivedAckComplete(*_outbuf, chunkid);
        Built();
        return;
    }
    // Packets of this chunk sent again may still come before the checksum.
    if (!Answered({"TickDownloadChecksum", "ChunkReceivedAck", KivCoreTimingSettings().ack_resend_ms,
                   eDH_ChunkChecksum, eDH_ChunkData},
                  msg, len))
        return;
    if (Logs(kDebug))
        Log(kDebug, prefix() + ": ChunkChecksum received.");
    tChunkChecksumAppMsg view(msg);
    // Fields that did not arrive get values the tests below refuse. Should the wanted chunk itself
    // be 0xFFFF, the size of 0 still stops a short message.
    const tUInt16 id = len >= 4 ? view.ChunkId() : 0xFFFF;
    const tUInt16 size = len >= 6 ? view.ChecksumSize() : 0;
    if (id != chunkid) {
        Log(kDebug, prefix() + ": Chunkid (" + std::to_string(id) + ") of received packet not coherent with expected one (" +
                        std::to_string(chunkid) + "). Shuting down connection.");
        _ts = eTS_Error;
        Disconnect();
        NotifyErrorWhileDownloading(eADS_ParameterError);
        return;
    }
    // 26 is 2 bytes each for the code, chunk id and size, plus the 20 checksum bytes that memcmp
    // reads.
    if (size != 20 || len < 26) {
        Log(kDebug, prefix() + ": Checksum size (" + std::to_string(size) + ") greater than maximum allowed value (" +
                        std::to_string(20) + "). Shuting down connection.");
        _ts = eTS_Error;
        Disconnect();
        NotifyErrorWhileDownloading(eADS_ParameterError);
        return;
    }
    const tByte* own = _chunkmanagerin->GetChunkChecksum();
    if (std::memcmp(own, view.Checksum(), 20) == 0) {
        _chain.ack_ns = ChainTimes::Now() - _chain_mark;
        _ts = eTS_Completed;
    } else {
        Log(kError, prefix() + ": Checksum problem: Effective=" + HexDigest(own) +
                        " Received from remote=" + HexDigest(view.Checksum()) + ".\n");
        _ts = eTS_Error;
        NotifyErrorWhileDownloading(eADS_ChecksumError);
    }
}

void ADConnection::ComputeSpeed()
{
    // In µs, with the fraction: a chunk that came whole within one step of the library's clock
    // would otherwise take 0 µs and score its host as delivering nothing.
    const double elapsed = static_cast<double>(ChainTimes::Now() - _download_start_ns) / 1000.0;
    // Bytes per second, counting 65,536 bytes a chunk: 500,000 µs gives 1000 * 131.072 = 131,072.
    // The time includes the wait for the first packet.
    _download_speed = elapsed > 0 ? 1000.0 * (65536000.0 / elapsed) : 0.0;
}

bool ADConnection::Crashed(bool)
{
    Log(kFatal, Prefix("Execute") + ": Unexpected exception. Thread ended.");
    _status = eADS_InternalError;
    {
        MutexLocker lock(_request_flag_protect);
        // Every request is dropped, as this thread will take none of them; otherwise IsBusy would
        // stay true.
        _request_flag = 0;
    }
    _timer.Reset();
    Disconnect();
    return false;
}

void ADConnection::Started()
{
    // Created before the status turns idle, so a thread that has seen eADS_Idle can rely on the
    // chunk manager being there.
    _chunkmanagerin = new ChunkManagerIn;
    _status = eADS_Idle;
}

void ADConnection::Stopped() { _status = eADS_Shutdown; }

// Packs three states into one number so that a change in any of them shows: status 5, step 2 and
// connection state 1 give 0x50021. The step and the connection state must each stay below 16, or
// the fields overlap.
unsigned ADConnection::Progress() const
{
    return (static_cast<unsigned>(_status.load()) << 16) | (static_cast<unsigned>(_ts) << 4) |
           static_cast<unsigned>(_connection_state);
}

// Does one step of the current state. The status is read once into state, so that a tick which
// changed it, by failing for instance, is noticed by comparing the two afterwards.
void ADConnection::Step(const tByte* msg, tUInt16 len)
{
    tTickState& ts = _ts;
    const tADStatus state = _status.load();
    switch (state) {
    case eADS_Idle:
    case eADS_SuccessfullyCompleted:
    case eADS_Shutdown:
        break;
    case eADS_Starting: {
        const std::string prefix = Prefix("Execute");
        Log(kDebug, prefix + ": Download Starting ... ");
        // A link that is still up has its handshake behind it, so the job goes directly to
        // requesting the chunk.
        _status = LinkUp(prefix) ? eADS_DownloadingChunk : eADS_Connecting;
        break;
    }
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
            TickStartCom(msg, len);
            break;
        case eADS_RttInfo:
            TickRttInfo(msg, len);
            break;
        case eADS_Authenticating:
            TickAuthenticate(msg, len);
            break;
        case eADS_DownloadingChunk:
            TickDownloadChunk(msg, len);
            break;
        default:
            TickDownloadChecksum(msg, len);
            break;
        }
        // Both tests are needed: a tick may complete its step, yet the state may advance only if
        // nothing has set another status meanwhile.
        if (ts == eTS_Completed && _status.load() == state) {
            ts = eTS_Send;
            _retries = 0;
            if (state == eADS_DownloadingChecksum) {
                // The chunk counts as downloaded only once its files are whole: the saver writes it
                // while this connection goes on with its next chunk.
                tKIVStatus saved = eKS_Ok;
                const uint64_t handing = ChainTimes::Now();
                // With a saver the write happens later, so _save_status stays eKS_Ok and says
                // nothing about its result. Without one the chunk is saved here and the result is
                // kept. With no session nothing is saved.
                if (_session && _saver)
                    _saver->Save(_session, _fileid, _chunkid, _chunkmanagerin->ChunkDataToHand());
                else if (_session)
                    saved = _session->ReportDownloadedChunk(_fileid, _chunkid, ChunkData());
                // Relaxed is enough because the release store of _status below publishes it: a
                // thread that reads eADS_SuccessfullyCompleted also sees this result.
                _save_status.store(saved, std::memory_order_relaxed);
                _chain.save_ns = ChainTimes::Now() - handing;
                _chain.chunks = 1;
                ChainTimes::Add(static_cast<unsigned long>(Id()), _chain);
                // Let go before completion is announced, so that whoever sees the completed status
                // does not find this connection still holding the session.
                _session.reset();
                _status.store(eADS_SuccessfullyCompleted, std::memory_order_release);
                // Cleared last, because StartDownload refuses a job while the download is marked;
                // the status and save result of this one are in place by then.
                ClearReqFlag(eRT_Download);
            } else {
                // Relies on the enum listing these states consecutively in the order of the case
                // labels above; a state inserted between them becomes the next step.
                _status = static_cast<tADStatus>(state + 1);
            }
        } else if (ts == eTS_Error || _status.load() != state) {
            // A failed or interrupted step leaves _ts somewhere in the middle; the next state has
            // to begin by building its own message.
            ts = eTS_Send;
        }
        break;
    }
    default: {
        MutexLocker lock(_request_flag_protect);
        // Reached in the error and other resting states. Only the ongoing bit is removed, so a
        // finished job does not block the next one and a download already queued is kept.
        _request_flag &= ~static_cast<tUInt32>(eRT_Download_Ongoing);
        break;
    }
    }
}
