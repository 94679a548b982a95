// The download request: authorisation, the pool of download-host clients, host choice by use and
// speed, pauses, speed measurement and completion.
#ifndef KIV_TARN_MULTIDOWNLOADER_H
#define KIV_TARN_MULTIDOWNLOADER_H

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kivstatus.h"
#include "kivtypes.h"
#include "mythread/Mutex.h"
#include "mythread/Thread.h"
#include "priv/Doorbell.h"
#include "priv/TimerHandle.h"

class ADConnection;
class ChunkSaver;
class AMConnection;
class FileLog;
class Notifiable;
class Session;

enum tMultiDownloaderInternalState {
    eMDIS_Unknown = 0,
    eMDIS_Idle = 1,
    eMDIS_NotAuthorized = 2,
    eMDIS_Authorization_Req_Processing = 3,
    eMDIS_Authorization_Retry = 4,
    eMDIS_StartDownloading = 5,
    eMDIS_Downloading = 6,
    eMDIS_Pausing = 7,
    eMDIS_TemporaryPausing = 8,
    eMDIS_TemporaryPaused = 9,
    eMDIS_CompletedStopThread = 10,
    eMDIS_Completed = 11,
    eMDIS_Shutdown = 12
};

class MultiDownloader : public Thread {
public:
    static constexpr tUInt32 kMaxSUDH = 100;
    static constexpr tUInt32 kNoSUDH = 0xFFFFFFFFu;

    MultiDownloader(unsigned short port, unsigned nbmaxparallelthread, unsigned sudh2threadmultiplier,
                    Notifiable* notifiable, AMConnection* amconn, FileLog* filelog);
    ~MultiDownloader() override;

    tKIVStatus DownloadStart(const std::string& imei, const std::string& model,
                             const std::string& commercial_reference);
    tKIVStatus RequestDownloadPause(tKIVStatus reason);
    void SetSession(const std::shared_ptr<Session>& session);
    tUInt32 FullDownloadSpeed() const;
    int DownloadStatus() const;
    void Shutdown();
    tMultiDownloaderInternalState GetState() const;
    // No download runs and none will start by itself.
    bool IsAtRest() const;
    bool IsReady() const override;
    tUInt32 PoolSize() const;
    // Keeps what the download threads may reach when one of them has to be parked.
    void SetKeepAlive(std::vector<std::shared_ptr<void>> keep) { _keep = std::move(keep); }

    // Host choice, public for the tests.
    tUInt32 SelectSUDHServer(tUInt32 oldsudhindex, tUInt32 fileid, tUInt16 chunkid);
    tUInt32 GetLessUsedSUDH(tUInt32 fileid, tUInt16 chunkid, bool first_run);
    void UpdateSUDHStatistics(tUInt32 sudhindex, bool connection_failed, double downloadspeed, bool errorflag);
    void DeclareBadSUDHForChunk(tUInt32 sudhindex, tUInt32 fileid, tUInt16 chunkid);
    bool IsSUDHBadForChunk(tUInt32 sudhindex, tUInt32 fileid, tUInt16 chunkid) const;
    void SetSUDHListForTest(const std::vector<std::string>& hosts);
    tUInt32 Performance(tUInt32 sudhindex) const { return _sudhactualperf[sudhindex]; }
    tUInt32 Usage(tUInt32 sudhindex) const { return _sudhusage[sudhindex]; }
    void ResetSUDHStatistics();
    ChunkSaver& Saver() { return *_saver; }

    // Test seams: the next n authorisation requests are refused; a callback inside the loop.
    static void RefuseAuthorizationRequests(int n);
    static void SetLoopHook(void (*hook)());

    MultiDownloader(const MultiDownloader&) = delete;
    MultiDownloader& operator=(const MultiDownloader&) = delete;

protected:
    void Execute(void* arg) override;

private:
    void Run();
    void SetState(tMultiDownloaderInternalState state);
    void Post(tKIVStatus status);
    void EndRequest();
    tKIVStatus AskAuthorization(const char* what);
    void TakeGrant();
    // Returns a status to post with the end of the request after the pool lock is left; 0 = none.
    tKIVStatus ManageDownloadingThreads();
    void StartThreads();
    void StopThreads();
    tKIVStatus AssignJob(ADConnection* thread);
    void ComputeSpeed();
    tKIVStatus DownloadPause(tKIVStatus reason, tMultiDownloaderInternalState new_mdstate);
    // An internal error: stop, rest, post the status and end the request.
    void InternalError(tKIVStatus status);
    std::shared_ptr<Session> CurrentSession() const;
    std::string ThreadName() const;

    std::atomic<bool> _shutdown;
    std::shared_ptr<Session> _session;
    mutable Mutex _session_protect;
    tMultiDownloaderInternalState _mdstate;
    mutable Mutex _mdstate_protect;
    std::list<ADConnection*> _downloadthreads;
    mutable Mutex _downloadthreads_protect;
    tUInt32 _nbmaxthread;
    tUInt32 _sudh2threadmultiplier;
    tUInt32 _nbthread;
    unsigned short _port;
    std::string _authorizationid;
    FileLog* _filelog;
    std::vector<std::string> _sudhlist;
    tUInt32 _sudhusage[kMaxSUDH];
    tUInt32 _sudhactualperf[kMaxSUDH];
    // Sums of chunk speeds: at loopback speeds a 32-bit sum wraps within a few hundred chunks.
    tUInt64 _sudhcumulperf[kMaxSUDH];
    tUInt32 _sudherrcounter[kMaxSUDH];
    tUInt32 _sudherrrecovery[kMaxSUDH];
    // A host counts as slow only once it has delivered or failed a chunk.
    bool _sudhmeasured[kMaxSUDH];
    tUInt32 _sudhnumber;
    std::map<std::pair<tUInt32, tUInt16>, std::list<tUInt32>> _sudhwithchunkerror;
    TimerHandle _speed_timer;
    mutable Mutex _speed_protect;
    tUInt32 _goodspeed;
    tUInt32 _totalspeed;
    tUInt64 _totalnumberofpacket;
    tUInt32 _totalnumberofsecond;
    Notifiable* _notifiable;
    AMConnection* _amconn;
    TimerHandle _authorization_timer;
    tAbsoluteTime _authorization_time;
    TimerHandle _auto_pause_timer;
    std::string _imei, _model, _commercial_reference;
    std::atomic<int> _pause_reason;
    // Rung by the download threads when their state moves, so a finished job is taken at once.
    std::shared_ptr<Doorbell> _doorbell;
    std::vector<std::shared_ptr<void>> _keep;
    // Writes the connections' finished chunks; shared with the connections.
    const std::shared_ptr<ChunkSaver> _saver;
};

#endif
