// Worker thread of the downloader's pool: fetches one chunk at a time from one download host and
// keeps the connection for the next chunk.
#ifndef KIV_TARN_ADCONNECTION_H
#define KIV_TARN_ADCONNECTION_H

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "kivstatus.h"
#include "kivtypes.h"
#include "mythread/Mutex.h"
#include "priv/AMConnection.h"
#include "priv/AppMsg.h"
#include "priv/ChainTimes.h"
#include "priv/LinkWorker.h"

enum tADStatus {
    eADS_Unknown = 0,
    eADS_Idle = 1,
    eADS_Starting = 2,
    eADS_Connecting = 3,
    eADS_Connected = 4,
    eADS_RttInfo = 5,
    eADS_Authenticating = 6,
    eADS_DownloadingChunk = 7,
    eADS_DownloadingChecksum = 8,
    eADS_Paused = 9,
    eADS_Aborting = 10,
    eADS_SuccessfullyCompleted = 11,
    eADS_Error = 12,
    eADS_AbortingError = 13,
    eADS_ConnectionFailedError = 14,
    eADS_RttTooHighError = 15,
    eADS_AuthenticatingFailedError = 16,
    eADS_DownloadingError = 17,
    eADS_ChecksumError = 18,
    eADS_ProtocolViolationError = 19,
    eADS_ParameterError = 20,
    eADS_MaxRepetitionError = 21,
    eADS_ConnectionLostError = 22,
    eADS_NetworkError = 23,
    eADS_TimeoutError = 24,
    eADS_SendingError = 25,
    eADS_InternalError = 26,
    eADS_Shutdown = 27
};

class Buffer;
class Challenge;
class ChunkBuffer;
class ChunkSaver;
class ChunkManagerIn;
class FileLog;
class Session;
class TcpClientSocket;
class VantoNet;

class ADConnection : public LinkWorker {
public:
    enum tRequestType {
        eRT_Clear = 0,
        eRT_Shutdown = 1,
        eRT_Download = 2,
        eRT_Abort = 4,
        eRT_Release = 8,
        eRT_Shutdown_Ongoing = 256,
        eRT_Download_Ongoing = 512,
        eRT_Abort_Ongoing = 1024,
        eRT_Release_Ongoing = 2048
    };
    explicit ADConnection(FileLog* filelog);
    ~ADConnection() override;

    // With a session, the connection saves the finished chunk into it before it reports
    // eADS_SuccessfullyCompleted; SaveStatus() then tells how the save went. With a saver, the chunk is
    // handed to it instead and the saver tells the failures.
    tKIVStatus StartDownload(tUInt32 sudhindex, const std::string& sudhserver, int port,
                             const std::string& authorizationid, tUInt32 fileid, tUInt16 chunkid,
                             const std::shared_ptr<Session>& session = nullptr);
    void SetSaver(const std::shared_ptr<ChunkSaver>& saver) { _saver = saver; }
    void AbortDownload(tEndComReason reason, tADStatus new_requested_status);
    void ReleaseChunk();
    void Shutdown(tEndComReason reason);
    bool IsBusy() const;
    tADStatus Status() const { return _status.load(std::memory_order_acquire); }
    tUInt32 FileId() const { return _fileid.load(); }
    tUInt16 ChunkId() const { return _chunkid.load(); }
    tUInt32 GetSUDHIndex() const { return _sudhindex.load(); }
    double DownloadSpeed() const { return _download_speed.load(); }
    // The save of the last completed chunk (eKS_Ok without a session).
    tKIVStatus SaveStatus() const { return _save_status.load(std::memory_order_acquire); }
    const ChunkBuffer& ChunkData() const;
    tByte* CheckSum();
    tUInt32 CheckSumSize() const { return 20; }
    tUInt32 NbOfAccumulatedPacket() const;
    void ClearAccumulatedPacketCounter();
    tUInt32 NbOfDownloadedByte() const;
    void ClearDownloadedByteCounter();

private:
    void Started() override;
    void Stopped() override;
    // An exception ends the thread.
    bool Crashed(bool) override;
    void TakeRequests() override;
    unsigned Progress() const override;
    void Step(const tByte* msg, tUInt16 len) override;
    Challenge* NewChallenge() const override;
    void Failed(tLinkFailure why, tUInt16 reason) override;
    void SendEndComOnce(tEndComReason reason);
    void TickRttInfo(const tByte* msg, tUInt16 len);
    void TickAuthenticate(const tByte* msg, tUInt16 len);
    void TickDownloadChunk(const tByte* msg, tUInt16 len);
    void TickDownloadChecksum(const tByte* msg, tUInt16 len);
    void NotifyErrorWhileDownloading(tADStatus error_status);
    void ComputeSpeed();

    std::string _authorizationid;
    std::atomic<tUInt32> _fileid;
    std::atomic<tUInt16> _chunkid;
    tUInt16 _oldchunkid;
    std::atomic<tADStatus> _status;
    std::shared_ptr<Session> _session;
    std::atomic<tKIVStatus> _save_status;
    std::shared_ptr<ChunkSaver> _saver;
    // The running chunk's times, the start of its running stage and _read_ns then.
    tChainTimes _chain;
    uint64_t _chain_mark;
    uint64_t _read_mark;
    ChunkManagerIn* _chunkmanagerin;
    // When the running chunk was requested, in ns of the steady clock: the library's own clock moves
    // in steps of a millisecond or more, longer than a chunk from a near host may take.
    uint64_t _download_start_ns;
    std::atomic<double> _download_speed;
    std::atomic<tUInt32> _sudhindex;
    tUInt32 _requested_sudhindex;
    std::string _requested_sudhserver;
    int _requested_port;
    std::string _requested_authorizationid;
    tUInt32 _requested_fileid;
    tUInt16 _requested_chunkid;
    std::shared_ptr<Session> _requested_session;
    tEndComReason _requested_reason;
    tADStatus _requested_new_requested_status;
};

#endif
