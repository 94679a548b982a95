/*
 * Downloads the chunks of a session over several connections at once. Run is a state machine
 * turned once a tick: it obtains an authorization with a list of hosts, starts a pool of
 * ADConnection threads, hands out chunks, then pauses or completes. Callers steer it by leaving a
 * state, a pause reason or the shutdown flag, which the loop acts on in a later round. Received
 * chunks go through a shared ChunkSaver, whose failures are collected by the loop, and per-host
 * speed and error counts decide where the next chunk comes from. Connections and saver ring one
 * doorbell to cut the tick short.
 */
#include "priv/MultiDownloader.h"

#include <cstdio>
#include <new>

#include "myfile/FileLog.h"
#include "mynet/TcpSocket.h"
#include "mythread/Scheduler.h"
#include "priv/ADConnection.h"
#include "priv/ChunkSaver.h"
#include "priv/AMConnection.h"
#include "priv/CoreTimings.h"
#include "priv/LogLevel.h"
#include "priv/Notifiable.h"
#include "priv/Session.h"
#include "priv/TestHooks.h"
#include "priv/ThreadParking.h"
#include "priv/ThreadLabel.h"

namespace {

// How many authorization requests are still to be refused without asking the AMConnection;
// AskAuthorization counts it down, and at 0 requests go through.
std::atomic<int> g_refuse_auth{0};

// A connection keeps its host only while the host's speed is above this value, and a measured host
// below it is passed over when a new one is chosen.
const double kMinPerformance = 3000.0;

} // namespace

void MultiDownloader::RefuseAuthorizationRequests(int n) { g_refuse_auth = n; }
void MultiDownloader::SetLoopHook(void (*hook)()) { TestHooks::Set(TestHooks::kDownloader, hook); }

// The initialiser of _saver reads _doorbell, so the class has to declare _doorbell first. With 8
// connections, 16 chunks may queue for up to 8 writers; with 0, the queue holds 2 and ChunkSaver
// raises the writers to 1.
MultiDownloader::MultiDownloader(unsigned short port, unsigned nbmaxparallelthread, unsigned sudh2threadmultiplier,
                                 Notifiable* notifiable, AMConnection* amconn, FileLog* filelog)
    : _shutdown(false), _mdstate(eMDIS_Unknown), _nbmaxthread(nbmaxparallelthread),
      _sudh2threadmultiplier(sudh2threadmultiplier), _nbthread(0), _port(port), _filelog(filelog), _sudhusage(),
      _sudhactualperf(), _sudhcumulperf(), _sudherrcounter(), _sudherrrecovery(), _sudhmeasured(), _sudhnumber(0), _goodspeed(0),
      _totalspeed(0), _totalnumberofpacket(0), _totalnumberofsecond(0), _notifiable(notifiable), _amconn(amconn),
      _authorization_time(0), _pause_reason(0), _doorbell(std::make_shared<Doorbell>()),
      // A few chunks a connection may wait for the writers; writing a chunk (its digests and three
      // share files) takes about as long as receiving it, so up to one writer a connection.
      _saver(std::make_shared<ChunkSaver>(2 * static_cast<size_t>(nbmaxparallelthread ? nbmaxparallelthread : 1),
                                          nbmaxparallelthread, _doorbell))
{
    TcpSocket::SetFileLog(filelog);
}

MultiDownloader::~MultiDownloader() { StopThreads(); }

std::string MultiDownloader::ThreadName() const { return ThreadLabel(*this); }

void MultiDownloader::SetState(tMultiDownloaderInternalState state)
{
    MutexLocker lock(_mdstate_protect);
    _mdstate = state;
}

tMultiDownloaderInternalState MultiDownloader::GetState() const
{
    MutexLocker lock(_mdstate_protect);
    return _mdstate;
}

// A pending pause counts as activity whatever the state, because its request has not been ended
// yet.
bool MultiDownloader::IsAtRest() const
{
    const tMultiDownloaderInternalState s = GetState();
    return _pause_reason == 0 &&
           (s == eMDIS_Unknown || s == eMDIS_NotAuthorized || s == eMDIS_Idle || s == eMDIS_Completed);
}

tUInt32 MultiDownloader::PoolSize() const
{
    MutexLocker lock(_downloadthreads_protect);
    return static_cast<tUInt32>(_downloadthreads.size());
}

void MultiDownloader::Post(tKIVStatus status)
{
    if (_notifiable)
        _notifiable->AtomicSetKIVStatus(status);
}

void MultiDownloader::EndRequest()
{
    if (_notifiable)
        _notifiable->AtomicNotifyRequestTermination();
}

// The session lock is released before the AMConnection is called, so no lock is held across that
// call.
void MultiDownloader::SetSession(const std::shared_ptr<Session>& session)
{
    {
        MutexLocker lock(_session_protect);
        _session = session;
    }
    if (_amconn)
        _amconn->SetSession(session);
}

// Hands out a copy of the pointer, so the session stays alive for the caller even if SetSession
// replaces it meanwhile.
std::shared_ptr<Session> MultiDownloader::CurrentSession() const
{
    MutexLocker lock(_session_protect);
    return _session;
}

tUInt32 MultiDownloader::FullDownloadSpeed() const
{
    MutexLocker lock(_speed_protect);
    return _totalspeed;
}

int MultiDownloader::DownloadStatus() const
{
    std::shared_ptr<Session> s = CurrentSession();
    return s ? s->DownloadStatus() : 0;
}

void MultiDownloader::Shutdown()
{
    if (_filelog)
        _filelog->AppendDebug("MultiDownloader::Shutdown: Thread shutdown has been requested.");
    // Only raises the flag. Run sees it at the top of its next round, and StartThreads also checks
    // it between two threads.
    _shutdown = true;
}

tKIVStatus MultiDownloader::AskAuthorization(const char* what)
{
    _sudhlist.clear();
    tKIVStatus rc = eKS_AnotherRequestAlreadyOnGoingError;
    if (g_refuse_auth > 0)
        --g_refuse_auth;
    else
        rc = _amconn ? _amconn->DownloadAuthorizationRequest(_imei, _model, _commercial_reference) : eKS_InternalError;
    // The state moves only once the request is accepted. After a refusal it stays as it was, so
    // the retry in Run, or the caller, can ask again.
    if (rc != eKS_Ok) {
        if (_filelog)
            _filelog->AppendError(std::string("MultiDownloader::DownloadStart: Failed to ") + what +
                                  " download authorization with return code " + std::to_string(rc) + ".");
        return rc;
    }
    SetState(eMDIS_Authorization_Req_Processing);
    return eKS_Ok;
}

// Does no downloading itself: it records the parameters and sets the state from which Run
// continues. Run also calls it when a temporary pause is over, which is why eMDIS_TemporaryPaused
// is accepted.
tKIVStatus MultiDownloader::DownloadStart(const std::string& imei, const std::string& model,
                                          const std::string& commercial_reference)
{
    const tMultiDownloaderInternalState state = GetState();
    if (state != eMDIS_Idle && state != eMDIS_NotAuthorized && state != eMDIS_TemporaryPaused) {
        if (_filelog)
            _filelog->AppendError(
                "MultiDownloader::DownloadStart: Application logic error: download requested while already downloading!");
        return eKS_ThreadNotReadyError;
    }
    {
        // A save that failed while the last download stopped: its chunk is pending again.
        tUInt32 fileid;
        tUInt16 chunkid;
        // Taking the failure also clears it. Left in place, it would be found by the first round
        // of the new download and stop it.
        const tKIVStatus rc = _saver->TakeFailure(&fileid, &chunkid);
        if (rc != eKS_Ok && _filelog)
            _filelog->AppendWarning("MultiDownloader::DownloadStart: chunk (fileid=" + std::to_string(fileid) +
                                    ", chunkid=" + std::to_string(chunkid) + ") failed to be saved with reason code " +
                                    std::to_string(rc) + " while the last download stopped.");
    }
    _imei = imei;
    _model = model;
    _commercial_reference = commercial_reference;
    if (state == eMDIS_NotAuthorized) {
        const tKIVStatus rc = AskAuthorization("request");
        if (rc != eKS_Ok)
            return rc;
    } else if (_authorization_time < Timer::GetAbsoluteTime() +
                                         static_cast<tUInt64>(KivCoreTimingSettings().renewal_margin_s) * 1000000ull) {
        // _authorization_time is when the grant expires, in micro-seconds. With a margin of 60 s,
        // a grant with 45 s left is renewed here, while one with 90 s left is used as it stands.
        const tKIVStatus rc = AskAuthorization("renew");
        if (rc != eKS_Ok)
            return rc;
    } else {
        // The grant and its hosts are kept, but their records start afresh, so a host given up as
        // slow gets another chance.
        ResetSUDHStatistics();
        Post(eKS_Downloading);
        SetState(eMDIS_StartDownloading);
    }
    if (_filelog)
        _filelog->AppendDebug("MultiDownloader::DownloadStart(imei='" + imei + "', model='" + model + "',com_ref='" +
                              commercial_reference + "')");
    return eKS_Ok;
}

// A stop with nothing to interrupt ends its request at once. Otherwise only the reason is stored:
// Run turns it into eMDIS_Pausing and ends the request when the stop is done. The test on the
// state depends on the order of the enum's values.
tKIVStatus MultiDownloader::RequestDownloadPause(tKIVStatus reason)
{
    if (_filelog)
        _filelog->AppendDebug("MultiDownloader::RequestDownloadPause(" + std::to_string(reason) + ")");
    if (_pause_reason != 0) {
        EndRequest();
        return eKS_Ok;
    }
    const tMultiDownloaderInternalState s = GetState();
    if (s == eMDIS_Pausing || s > eMDIS_TemporaryPaused) {
        EndRequest();
    } else if (s == eMDIS_Idle) {
        Post(reason);
        EndRequest();
    } else {
        _pause_reason = reason;
    }
    return eKS_Ok;
}

void MultiDownloader::SetSUDHListForTest(const std::vector<std::string>& hosts)
{
    _sudhlist = hosts;
    _sudhnumber = static_cast<tUInt32>(std::min<size_t>(hosts.size(), kMaxSUDH));
}

// The highest speed stands for a host not measured yet, so SelectSUDHServer keeps it until real
// figures arrive.
void MultiDownloader::ResetSUDHStatistics()
{
    for (tUInt32 i = 0; i < _sudhnumber; ++i) {
        _sudhusage[i] = 0;
        _sudhactualperf[i] = 0xFFFFFFFFu;
        _sudhcumulperf[i] = 0;
        _sudherrcounter[i] = 0;
        _sudherrrecovery[i] = 0;
        _sudhmeasured[i] = false;
    }
}

// Picks the host with the lowest use count, the first one on a tie: counts of 2, 1 and 1 give host
// 1. Except on a first run, a host already used is passed over if it is measured as slow or is bad
// for this chunk. A host with no use yet is always a candidate. Returns kNoSUDH when none is left.
tUInt32 MultiDownloader::GetLessUsedSUDH(tUInt32 fileid, tUInt16 chunkid, bool first_run)
{
    tUInt32 best = kNoSUDH;
    for (tUInt32 i = 0; i < _sudhnumber; ++i) {
        // A host whose first chunks are still on their way has no performance yet: it is not slow.
        if (!first_run && _sudhusage[i] != 0 &&
            ((_sudhmeasured[i] && _sudhactualperf[i] < kMinPerformance) || IsSUDHBadForChunk(i, fileid, chunkid)))
            continue;
        if (best == kNoSUDH || _sudhusage[i] < _sudhusage[best])
            best = i;
    }
    return best;
}

tUInt32 MultiDownloader::SelectSUDHServer(tUInt32 old, tUInt32 fileid, tUInt16 chunkid)
{
    tUInt32 result;
    const std::string prefix = "MultiDownloader::SelectSUDHServer(" + std::to_string(old) + "): ";
    // A connection without a host, or with an index beyond the current list, starts as on a first
    // run, where neither speed nor chunk errors rule a host out.
    if (old == kNoSUDH || old >= _sudhnumber) {
        result = GetLessUsedSUDH(fileid, chunkid, true);
        if (_filelog)
            _filelog->AppendDebug(prefix + "Very first time. Returning " + std::to_string(result) + "!");
    } else if (_sudhactualperf[old] > kMinPerformance && !IsSUDHBadForChunk(old, fileid, chunkid)) {
        result = old;
        if (_filelog)
            _filelog->AppendDebug(prefix + "Keeping current SUDH since perf (" + std::to_string(_sudhactualperf[old]) +
                                  ") is ok.!");
    } else {
        result = GetLessUsedSUDH(fileid, chunkid, false);
        if (_filelog)
            _filelog->AppendDebug(prefix + "Current SUDH with perf (" + std::to_string(_sudhactualperf[old]) +
                                  ") is NOK. Changing to " + std::to_string(result) + "!");
    }
    // Counts assignments, also when the host stays the same, since UpdateSUDHStatistics divides by
    // this number.
    if (result != kNoSUDH)
        ++_sudhusage[result];
    return result;
}

// The host is ruled out for this chunk only and can still serve others. A host entered twice
// changes nothing in the lookup.
void MultiDownloader::DeclareBadSUDHForChunk(tUInt32 host, tUInt32 fileid, tUInt16 chunkid)
{
    if (_filelog)
        _filelog->AppendDebug("MultiDownloader::DeclareBadSUDHForChunk: Declaring SUDH server #" + std::to_string(host) +
                              " as BAD for chunk (" + std::to_string(fileid) + "," + std::to_string(chunkid) +
                              "). It should not be used anymore for this chunk.");
    _sudhwithchunkerror[{fileid, chunkid}].push_back(host);
}

bool MultiDownloader::IsSUDHBadForChunk(tUInt32 host, tUInt32 fileid, tUInt16 chunkid) const
{
    auto it = _sudhwithchunkerror.find({fileid, chunkid});
    if (it == _sudhwithchunkerror.end())
        return false;
    for (tUInt32 h : it->second)
        if (h == host)
            return true;
    return false;
}

// Records the result of one job and works out the host's speed again. An index outside the list,
// such as that of a connection which never had a host, is ignored.
void MultiDownloader::UpdateSUDHStatistics(tUInt32 i, bool connection_failed, double downloadspeed, bool errorflag)
{
    if (i >= _sudhnumber)
        return;
    _sudhmeasured[i] = true;
    const std::string name = "MultiDownloader::UpdateSUDHStatistics: SUDH '" + _sudhlist[i] + "'(" + std::to_string(i) + ")";
    if (errorflag) {
        _sudherrrecovery[i] = 0;
        ++_sudherrcounter[i];
        if (_filelog)
            _filelog->AppendDebug(name + " reported as having an error. Error counter now reaches " +
                                  std::to_string(_sudherrcounter[i]) + ".");
    } else {
        if (_sudherrcounter[i] != 0) {
            // The fourth success since the last error takes one error off the count, and four more
            // are needed for the next.
            ++_sudherrrecovery[i];
            if (_sudherrrecovery[i] > 3) {
                _sudherrrecovery[i] = 0;
                --_sudherrcounter[i];
                if (_filelog)
                    _filelog->AppendDebug(name + " has increased his performance thanks to successfull download.");
            }
        }
        _sudhcumulperf[i] += downloadspeed > 0 ? static_cast<tUInt32>(downloadspeed) : 0;
    }
    if (connection_failed) {
        _sudhactualperf[i] = 0;
    } else if (_sudherrcounter[i] <= 9) {
        // Errors weigh as extra uses that brought nothing. A sum of 20000 over 4 uses and 1 error
        // gives 20000 / 5 = 4000, above the minimum of 3000; with 3 errors it is 20000 / 7 = 2857,
        // and the host is left. Uses include chunks still on their way, which lowers the figure
        // until they arrive.
        const tUInt64 n = static_cast<tUInt64>(_sudhusage[i]) + _sudherrcounter[i];
        if (n != 0) {
            const tUInt64 perf = _sudhcumulperf[i] / n;
            _sudhactualperf[i] = perf > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<tUInt32>(perf);
            if (_filelog)
                _filelog->AppendDebug("MultiDownloader::UpdateSUDHStatistics: Now SUDH #" + std::to_string(i) +
                                      " has a performance of " + std::to_string(_sudhactualperf[i]) + ".");
        }
    } else {
        // From the tenth error on, the speed is held at 0, until enough successes bring the count
        // back to 9.
        _sudhactualperf[i] = 0;
        if (_filelog)
            _filelog->AppendDebug(name + " has been disactivated due to too much error report.");
    }
}

// Tops the pool up to _nbthread. Finished threads are joined and removed first, so that they do
// not take the place of working ones.
void MultiDownloader::StartThreads()
{
    MutexLocker lock(_downloadthreads_protect);
    ThreadParking::Reap();
    if (_filelog)
        _filelog->AppendDebug("MultiDownloader::StartThreads: Now starting " + std::to_string(_nbthread) + " threads.");
    for (auto it = _downloadthreads.begin(); it != _downloadthreads.end();) {
        if ((*it)->State() == FINISHED_STATE) {
            (*it)->Join();
            delete *it;
            it = _downloadthreads.erase(it);
        } else {
            ++it;
        }
    }
    // A stop or a shutdown cuts the start short: the threads already started are stopped with the rest.
    while (_downloadthreads.size() < _nbthread && !_shutdown && _pause_reason == 0) {
        ADConnection* t = new ADConnection(_filelog);
        // The doorbell and the saver are set before Start, because the thread may need them from
        // its first turn.
        t->SetObserver(_doorbell);
        t->SetSaver(_saver);
        t->Start(nullptr);
        _downloadthreads.push_back(t);
    }
    if (_filelog)
        _filelog->AppendDebug("MultiDownloader::StartThreads: Started " + std::to_string(_downloadthreads.size()) +
                              " threads.");
}

// DownloadPause and ManageDownloadingThreads come here with _downloadthreads_protect already held,
// so the mutex must let its owner lock it again.
void MultiDownloader::StopThreads()
{
    MutexLocker lock(_downloadthreads_protect);
    ThreadParking::Reap();
    if (_filelog)
        _filelog->AppendDebug("MultiDownloader:StopThreads #" + ThreadName() + ": Starting.");
    // All threads are told to stop before any is waited for, so they wind down side by side and
    // share one time limit.
    for (ADConnection* t : _downloadthreads) {
        if (_filelog)
            _filelog->AppendDebug("MultiDownloader::StopThreads: Now requesting thread " + ThreadLabel(*t) +
                                  " to shutdown.");
        t->Shutdown(eNormalTermination);
    }
    KivCoreTimings& timing = KivCoreTimingSettings();
    // The wait is bounded by polls times interval: 100 polls of 20 ms would allow about 2 seconds
    // for the whole pool, not for each thread.
    for (unsigned round = 0; round < timing.download_stop_polls && !_downloadthreads.empty(); ++round) {
        Thread::SleepMs(timing.download_stop_poll_ms);
        for (auto it = _downloadthreads.begin(); it != _downloadthreads.end();) {
            if ((*it)->State() == FINISHED_STATE) {
                if (_filelog)
                    _filelog->AppendDebug("MultiDownloader::StopThreads: Thread " + ThreadLabel(**it) +
                                          " terminated. Joining ...");
                (*it)->Join();
                delete *it;
                it = _downloadthreads.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (!_downloadthreads.empty()) {
        if (_filelog)
            _filelog->AppendWarning("MultiDownloader::StopThreads: Some threads are not responding. Forcing shutdown ...");
        for (ADConnection* t : _downloadthreads) {
            if (_filelog)
                _filelog->AppendWarning("MultiDownloader::StopThreads: Destroying thread " + ThreadLabel(*t) +
                                        " without joining because of no response.");
            // Never deleted while it runs: parked with what it can reach.
            ThreadParking::Park(std::shared_ptr<Thread>(t), _keep);
        }
        // The parked threads now belong to the shared pointers given to ThreadParking, so the pool
        // must forget them or they would be deleted twice.
        _downloadthreads.clear();
    }
    // What the connections finished is written before the stop counts as done.
    _saver->Drain();
    if (_filelog)
        _filelog->AppendDebug("MultiDownloader:StopThreads #" + ThreadName() + ": Finished.");
}

// Reads and clears each connection's counters, so _totalspeed is the number of bytes since the
// previous call; it is a rate per second when speed_period_ms is 1000.
void MultiDownloader::ComputeSpeed()
{
    tUInt64 packets = 0, bytes = 0;
    {
        MutexLocker lock(_downloadthreads_protect);
        for (ADConnection* t : _downloadthreads) {
            packets += t->NbOfAccumulatedPacket();
            bytes += t->NbOfDownloadedByte();
            t->ClearAccumulatedPacketCounter();
            t->ClearDownloadedByteCounter();
        }
    }
    _totalnumberofpacket += packets;
    // Counts calls, not clock seconds. The call made when a download starts brings it to 1 at
    // once.
    ++_totalnumberofsecond;
    _speed_timer.Reset();
    _speed_timer.Start(KivCoreTimingSettings().speed_period_ms);
    MutexLocker lock(_speed_protect);
    _goodspeed = static_cast<tUInt32>(packets * 8192);
    _totalspeed = static_cast<tUInt32>(bytes);
}

// Gives the unfinished chunks back to the session, stops the pool and enters new_mdstate. It posts
// the reason but does not end the request, which is left to the callers. In eMDIS_Idle there is
// only the reason to post.
tKIVStatus MultiDownloader::DownloadPause(tKIVStatus reason, tMultiDownloaderInternalState new_mdstate)
{
    const tMultiDownloaderInternalState s = GetState();
    if (s != eMDIS_Downloading && s != eMDIS_Pausing && s != eMDIS_Idle && s != eMDIS_TemporaryPausing) {
        if (_filelog)
            _filelog->AppendError("MultiDownloader::DownloadPause: Application Logic problem detected while being in state " +
                                  std::to_string(s) + ".");
        InternalError(eKS_InternalError);
        return eKS_InternalError;
    }
    if (s == eMDIS_Idle) {
        Post(reason);
        return eKS_Ok;
    }
    {
        // The average over the whole download: 1000 packets of 8192 bytes in 4 periods give
        // 2,048,000. The test covers a count of 0.
        MutexLocker lock(_speed_protect);
        _goodspeed = _totalnumberofsecond ? static_cast<tUInt32>(_totalnumberofpacket * 8192 / _totalnumberofsecond) : 0;
    }
    _speed_timer.Reset();
    if (_filelog)
        _filelog->AppendDebug("MultiDownloader::DownloadPause: Download is now paused.");
    std::shared_ptr<Session> session = CurrentSession();
    {
        MutexLocker lock(_downloadthreads_protect);
        for (ADConnection* t : _downloadthreads) {
            // Chunk 65535 is a real chunk: only the file id tells whether a thread has a job.
            if (t->FileId() != kNoFileId && session)
                session->ReportFailedChunk(t->FileId(), t->ChunkId());
            // The ids were read for the report above before the abort and the release, either of
            // which may change them.
            t->AbortDownload(eAbortRequestedError, eADS_AbortingError);
            t->ReleaseChunk();
        }
        StopThreads();
    }
    // Set only after StopThreads has returned, so whoever sees the new state also finds the pool
    // stopped and the saver drained.
    SetState(new_mdstate);
    Post(reason);
    return eKS_Ok;
}

void MultiDownloader::InternalError(tKIVStatus status)
{
    // Only a download in progress has a request to end.
    const bool active = !IsAtRest() || GetState() == eMDIS_Pausing;
    StopThreads();
    _speed_timer.Reset();
    _authorization_timer.Reset();
    _auto_pause_timer.Reset();
    _pause_reason = 0;
    SetState(eMDIS_Idle);
    if (active) {
        Post(status);
        EndRequest();
    }
}

// eKS_Ok does not mean that a job was given: it also covers a finished download, a state that has
// moved on and a moment without a free chunk. After any other value the caller must leave its
// loop, since the pool may have been stopped.
tKIVStatus MultiDownloader::AssignJob(ADConnection* thread)
{
    std::shared_ptr<Session> session = CurrentSession();
    if (!session || session->IsDownloadCompleted()) {
        {
            MutexLocker lock(_speed_protect);
            _goodspeed = static_cast<tUInt32>(_totalnumberofsecond ? _totalnumberofpacket * 8192 / _totalnumberofsecond
                                                                   : _totalnumberofpacket * 8192);
        }
        if (_filelog)
            _filelog->AppendDebug("MultiDownloader::AssignJob: Download completed at an average speed of " +
                                  std::to_string(_goodspeed) + " bytes/second!");
        // Only marks the end. The pool is not stopped from here, as the caller is still walking
        // through it; Run does that in a later round.
        SetState(eMDIS_CompletedStopThread);
        _speed_timer.Reset();
        return eKS_Ok;
    }
    if (GetState() != eMDIS_Downloading) {
        if (_filelog)
            _filelog->AppendDebug("MultiDownloader::AssignJob: No more downloading so no job will be assigned.");
        return eKS_Ok;
    }
    tUInt32 fileid;
    tUInt16 chunkid;
    // The last chunks may all be in the hands of other connections. An idle connection is offered
    // a job again on a later round, in case one of those chunks comes back.
    if (!session->GetRandomChunkForDownload(&fileid, &chunkid)) {
        if (_filelog)
            _filelog->AppendDebug("MultiDownloader::AssignJob: No more chunk to download found. About to terminate.");
        return eKS_Ok;
    }
    const tUInt32 host = SelectSUDHServer(thread->GetSUDHIndex(), fileid, chunkid);
    const std::string ids = "(fileid=" + std::to_string(fileid) + ", chunkid=" + std::to_string(chunkid) + ")";
    if (host != kNoSUDH) {
        if (_filelog)
            _filelog->AppendDebug("MultiDownloader::AssignJob: Assigning thread #" + ThreadLabel(*thread) +
                                  " to download " + ids + " from SUDH '" + _sudhlist[host] + "'(" +
                                  std::to_string(host) + ").");
        return thread->StartDownload(host, _sudhlist[host], _port, _authorizationid, fileid, chunkid, session);
    }
    if (_filelog)
        _filelog->AppendError("MultiDownloader::AssignJob: Cannot assign thread #" + ThreadLabel(*thread) +
                              " the download job for " + ids + " due to lack of available SUDH servers.");
    // The chunk goes back to pending before the threads stop.
    session->ReportFailedChunk(fileid, chunkid);
    // This stops the pool and deletes or parks the connection passed in, so thread must not be
    // touched afterwards.
    DownloadPause(eKS_TemporaryPaused, eMDIS_TemporaryPausing);
    return eKS_TemporaryPaused;
}

// Looks at each connection that is not busy, settles its last job and gives it another.
// eKS_Unknown means that the request goes on; with any other value Run ends the request.
tKIVStatus MultiDownloader::ManageDownloadingThreads()
{
    MutexLocker lock(_downloadthreads_protect);
    const tMultiDownloaderInternalState state = GetState();
    std::shared_ptr<Session> session = CurrentSession();
    // A copy, because DownloadPause and InternalError empty the real list in the middle of the
    // loop. The copied pointers are then stale, so each path that calls them returns at once.
    const std::vector<ADConnection*> pool(_downloadthreads.begin(), _downloadthreads.end());
    {
        tUInt32 fileid = kNoFileId;
        tUInt16 chunkid = 0xFFFF;
        // Failures of the background writers are looked at before any new job is given. The chunk
        // goes back to the session, and the download stops with the saver's status as its reason.
        const tKIVStatus rc = _saver->TakeFailure(&fileid, &chunkid);
        if (rc != eKS_Ok) {
            if (session)
                session->ReportFailedChunk(fileid, chunkid);
            if (_filelog)
                _filelog->AppendError("MultiDownloader::ManageDownloadingThreads: Failed to save chunk (fileid=" +
                                      std::to_string(fileid) + ", chunkid=" + std::to_string(chunkid) +
                                      ") on disk with reason code " + std::to_string(rc) + ".");
            DownloadPause(rc, eMDIS_Idle);
            return rc;
        }
    }
    for (ADConnection* t : pool) {
        if (t->IsBusy())
            continue;
        const tADStatus st = t->Status();
        // Built only for a line that is written: this runs for every thread on every tick.
        auto who = [t] { return "MultiDownloader::ManageDownloadingThreads: Thread #" + ThreadLabel(*t); };
        const tUInt32 fileid = t->FileId();
        const tUInt16 chunkid = t->ChunkId();
        auto ids = [=] { return "(fileid=" + std::to_string(fileid) + ", chunkid=" + std::to_string(chunkid) + ")"; };
        if (st == eADS_Unknown || st == eADS_Shutdown)
            continue;
        // The state was read once at the start of the round, and AssignJob reads it again, so a
        // state changed meanwhile still prevents a new job.
        if (st == eADS_Idle) {
            if (state == eMDIS_Downloading && AssignJob(t) != eKS_Ok)
                return eKS_Unknown;
        } else if (st == eADS_SuccessfullyCompleted) {
            if (LogsAt(_filelog, kDebug))
                _filelog->AppendDebug(who() + ": Successfully finished job " + ids() + " at a average speed of " +
                                      std::to_string(t->DownloadSpeed()) + " bytes/s.");
            UpdateSUDHStatistics(t->GetSUDHIndex(), false, t->DownloadSpeed(), false);
            // The connection has saved the chunk already.
            const tKIVStatus rc = t->SaveStatus();
            if (rc != eKS_Ok) {
                session->ReportFailedChunk(fileid, chunkid);
                if (_filelog)
                    _filelog->AppendError(who() + ": Failed to save chunk " + ids() + " on disk with reason code " +
                                          std::to_string(rc) + ".");
                t->ReleaseChunk();
                DownloadPause(rc, eMDIS_Idle);
                return rc;
            }
            t->ReleaseChunk();
            if (state == eMDIS_Downloading && AssignJob(t) != eKS_Ok)
                return eKS_Unknown;
        } else if (st >= eADS_Error && st <= eADS_InternalError) {
            // An error without a chunk has nothing to give back and is not held against a host.
            if (fileid == kNoFileId && chunkid == 0xFFFF) {
                t->ReleaseChunk();
                continue;
            }
            if (_filelog)
                _filelog->AppendError(who() + ": FAILED to download " + ids() + ". Reported status is " +
                                      std::to_string(st) + ".");
            UpdateSUDHStatistics(t->GetSUDHIndex(), st == eADS_ConnectionFailedError, 0, true);
            session->ReportFailedChunk(fileid, chunkid);
            const tUInt32 n = session->GetErrorCounter(fileid, chunkid);
            // The eleventh error of a chunk pauses the whole download for a while instead of
            // trying yet another host. 0xFFFFFFFF is kept out of the comparison, where it would
            // pass for a huge count.
            if (n != 0xFFFFFFFFu && n > 10) {
                if (_filelog)
                    _filelog->AppendError(who() + ": Chunk download failed too many times. Whether chunk is not "
                                                "available on server or internet connection is really bad.");
                t->ReleaseChunk();
                DownloadPause(eKS_TemporaryPaused, eMDIS_TemporaryPausing);
                return eKS_Unknown;
            }
            // Each second error, so the 2nd, 4th, 6th, 8th and 10th, rules out the host that has
            // just failed. This comes before AssignJob, so that choosing the next host already
            // takes it into account.
            if (n != 0 && n != 0xFFFFFFFFu && n % 2 == 0)
                DeclareBadSUDHForChunk(t->GetSUDHIndex(), fileid, chunkid);
            t->ReleaseChunk();
            if (state == eMDIS_Downloading && AssignJob(t) != eKS_Ok)
                return eKS_Unknown;
        } else {
            if (_filelog)
                _filelog->AppendFatal("MultiDownloader::ManageDownloadingThreads: " + ids() +
                                      " returned unexpected download status " + std::to_string(st) + " with Thread #" +
                                      ThreadLabel(*t) + ". Crashing ...");
            InternalError(eKS_InternalError);
            return eKS_Unknown;
        }
    }
    return eKS_Unknown;
}

// Turns a granted authorization into a host list and a thread count, then lets the download start.
// A grant without hosts is treated like a refusal and asked for again after auth_retry_ms.
void MultiDownloader::TakeGrant()
{
    _authorization_timer.Reset();
    _sudhnumber = _amconn->GetNbSUDH();
    const std::string me = ThreadName();
    if (_sudhnumber == 0) {
        if (_filelog)
            _filelog->AppendWarning("MultiDownloader:Execute #" + me + ": No available server found! Trying again in " +
                                    std::to_string(KivCoreTimingSettings().auth_retry_ms / 1000) + " seconds!");
        _authorization_timer.Start(KivCoreTimingSettings().auth_retry_ms);
        SetState(eMDIS_Authorization_Retry);
        return;
    }
    if (_sudhnumber > kMaxSUDH) {
        if (_filelog)
            _filelog->AppendWarning("MultiDownloader::Execute #" + me + ": Number of SUDH servers (" +
                                    std::to_string(_sudhnumber) + ") is more than the allowed limit (" +
                                    std::to_string(kMaxSUDH) + "). Only the first " + std::to_string(kMaxSUDH) +
                                    " listed are retained.");
        _sudhnumber = kMaxSUDH;
    }
    if (_filelog)
        _filelog->AppendInfo("Thread #" + me + ": Going to use " + std::to_string(_sudhnumber) +
                             " servers for download!");
    _authorizationid = _amconn->GetAuthorizationId();
    // Stores the expiry, not the time of the grant; DownloadStart compares it with the current
    // time plus the renewal margin.
    _authorization_time = Timer::GetAbsoluteTime() + KivCoreTimingSettings().auth_lifetime_us;
    _sudhlist.clear();
    for (tUInt32 i = 0; i < _sudhnumber; ++i) {
        const std::string name = _amconn->GetSUDHName(i);
        if (_filelog)
            _filelog->AppendDebug("Thread #" + me + ": Server '" + name + "' registered with index " +
                                  std::to_string(i) + ".");
        _sudhlist.push_back(name);
    }
    // Multiplied in 64 bits so that large settings cannot wrap round. A multiplier of 3 with 4
    // hosts wants 12 threads, and with a maximum of 10 the pool gets 10.
    const tUInt64 wanted = static_cast<tUInt64>(_sudh2threadmultiplier) * _sudhnumber;
    _nbthread = wanted > _nbmaxthread ? _nbmaxthread : static_cast<tUInt32>(wanted);
    SetState(eMDIS_StartDownloading);
}

// InternalError leaves the state at eMDIS_Idle, and Run only replaces eMDIS_Unknown when it
// starts, so the loop resumes idle and ready for another DownloadStart.
void MultiDownloader::Execute(void*)
{
    // A failure inside a round stops the download and ends the request; the thread goes on.
    for (;;) {
        try {
            Run();
            return;
        } catch (const std::bad_alloc&) {
            if (_filelog)
                _filelog->AppendFatal("MultiDownloader:Execute #" + ThreadName() + ": Out of memory. Download stopped.");
            InternalError(eKS_OutOfMemoryError);
        } catch (...) {
            if (_filelog)
                _filelog->AppendFatal("MultiDownloader:Execute #" + ThreadName() +
                                      ": Unexpected exception. Download stopped.");
            InternalError(eKS_InternalError);
        }
    }
}

// Run leaves eMDIS_Unknown as it starts, so this tells whether the processing loop has been
// reached.
bool MultiDownloader::IsReady() const { return GetState() != eMDIS_Unknown; }

void MultiDownloader::Run()
{
    TestHooks::Run(TestHooks::kDownloaderStart);
    if (GetState() == eMDIS_Unknown)
        SetState(eMDIS_NotAuthorized);
    const std::string me = ThreadName();
    if (_filelog)
        _filelog->AppendDebug("MultiDownloader:Execute #" + me + ": Processing loop is starting.");
    KivCoreTimings& t = KivCoreTimingSettings();
    while (!_shutdown) {
        TestHooks::Run(TestHooks::kDownloader);
        // Tested before the switch in each round, so a requested stop overrides whatever state the
        // download is in. The pause timer is reset so that it cannot resume a download the user
        // has stopped.
        if (_pause_reason != 0) {
            if (_auto_pause_timer.Running() || GetState() == eMDIS_TemporaryPaused) {
                if (_filelog)
                    _filelog->AppendDebug("MultiDownloader::Execute: End user pause while the application was internally paused!");
                _auto_pause_timer.Reset();
            }
            SetState(eMDIS_Pausing);
        }
        if (_speed_timer.Fired()) {
            _speed_timer.Reset();
            ComputeSpeed();
        }
        switch (GetState()) {
        case eMDIS_Idle:
        case eMDIS_NotAuthorized:
        case eMDIS_Completed:
            break;
        case eMDIS_Authorization_Req_Processing: {
            // The tests rely on the order of the status values: below eKS_Authorized the answer is
            // still awaited, from eKS_No upwards it is a refusal to retry later, and anything in
            // between is unexpected.
            const tKIVStatus st = _amconn->Status();
            if (st < eKS_Authorized) {
                break;
            } else if (st == eKS_Authorized) {
                TakeGrant();
            } else if (st >= eKS_No) {
                _authorization_timer.Reset();
                _authorization_timer.Start(t.auth_retry_ms);
                SetState(eMDIS_Authorization_Retry);
            } else {
                if (_filelog)
                    _filelog->AppendFatal("Thread #" + me + ": Returned status from download authorization leads to " +
                                          std::to_string(st) + "! Crashing ...");
                InternalError(eKS_InternalError);
            }
            break;
        }
        case eMDIS_Authorization_Retry:
            if (_authorization_timer.Fired()) {
                // The state remains eMDIS_Authorization_Retry after a refusal, so without a new
                // start of the timer this case would never ask again.
                _authorization_timer.Reset();
                // A refused request is asked again after the same delay.
                if (AskAuthorization("request") != eKS_Ok)
                    _authorization_timer.Start(t.auth_retry_ms);
            }
            break;
        case eMDIS_StartDownloading:
            // The totals are cleared before ComputeSpeed, which starts the periodic timer and
            // counts the first period of this download.
            _totalnumberofpacket = 0;
            _totalnumberofsecond = 0;
            ComputeSpeed();
            StartThreads();
            SetState(eMDIS_Downloading);
            break;
        case eMDIS_Downloading: {
            // A failed save has already put the state back to eMDIS_Idle inside this call, so
            // ending the request is all that remains.
            const tKIVStatus ended = ManageDownloadingThreads();
            if (ended != eKS_Unknown)
                EndRequest();
            break;
        }
        case eMDIS_Pausing:
            // An authorisation still on its way would post its statuses over the stop's.
            if (_amconn)
                _amconn->AbandonAuthorization();
            DownloadPause(static_cast<tKIVStatus>(_pause_reason.load()), eMDIS_Idle);
            // The request ends before the downloader counts as at rest again, so that it can never
            // end a request accepted after the stop.
            EndRequest();
            _pause_reason = 0;
            break;
        case eMDIS_TemporaryPausing:
            if (_filelog)
                _filelog->AppendInfo("MultiDownloader::Excute: #" + me + ": Temporary pausing due to errors!");
            // Where DownloadPause itself led to this state, the pool is already empty, and this
            // second call moves on to eMDIS_TemporaryPaused. The request is not ended, because the
            // download resumes by itself.
            DownloadPause(eKS_TemporaryPaused, eMDIS_TemporaryPaused);
            _auto_pause_timer.Reset();
            _auto_pause_timer.Start(t.temporary_pause_ms);
            SetState(eMDIS_TemporaryPaused);
            break;
        case eMDIS_TemporaryPaused:
            if (_auto_pause_timer.Fired()) {
                // Reset before DownloadStart, which may be refused and need the timer again. When
                // it succeeds, the state has left eMDIS_TemporaryPaused and no timer is left
                // running.
                _auto_pause_timer.Reset();
                if (_filelog)
                    _filelog->AppendInfo("MultiDownloader::Excute: #" + me +
                                         ": Temporary pause finish! Resuming download ...");
                // A refused renewal tries again after another pause rather than waiting for ever.
                if (DownloadStart(_imei, _model, _commercial_reference) != eKS_Ok)
                    _auto_pause_timer.Start(t.temporary_pause_ms);
            }
            break;
        case eMDIS_CompletedStopThread:
            // StopThreads also drains the saver, so eKS_Ok is posted only after the queued chunks
            // have been dealt with.
            StopThreads();
            SetState(eMDIS_Completed);
            Post(eKS_Ok);
            EndRequest();
            break;
        default:
            if (_filelog)
                _filelog->AppendFatal("MultiDownloader:Execute #" + me + ": Unexpected state " +
                                      std::to_string(GetState()) + ".");
            InternalError(eKS_InternalError);
            break;
        }
        // The tick, cut short when a download thread's state moves.
        _doorbell->Wait(1);
    }
    // The destructor calls StopThreads as well; after this normal ending it finds an empty pool.
    _authorization_timer.Reset();
    _speed_timer.Reset();
    _auto_pause_timer.Reset();
    StopThreads();
    if (_filelog)
        _filelog->AppendDebug("MultiDownloader:Execute #" + me + ": Processing loop has terminated.");
}
