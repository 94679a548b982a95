#include "priv/ReqExecutor.h"

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "myfile/FileLog.h"
#include "priv/Notifiable.h"
#include "priv/Session.h"
#include "priv/TestHooks.h"
#include "priv/ThreadLabel.h"

ReqExecutor::ReqExecutor(Notifiable* notifiable, FileLog* filelog)
    : _state(eS_Initialized), _request(eRS_None), _shutdown_requested(false), _filelog(filelog),
      _deleted_active(false), _notifiable(notifiable), _req_result(eKS_Unknown)
{
}

std::string ReqExecutor::Me() const
{
    return ThreadLabel(*this);
}

tKIVStatus ReqExecutor::SessionResume(const std::string& commercial_reference, const std::string& sessionrepository)
{
    if (_state == eS_Executing)
        return eKS_AnotherRequestAlreadyOnGoingError;
    if (_notifiable)
        _notifiable->AtomicSetKIVStatus(eKS_Processing);
    {
        MutexLocker lock(_session_protect);
        _session.reset();
        _deleted_active = false;
    }
    _commercial_reference = commercial_reference;
    _sessionrepository = sessionrepository;
    _request = eRS_SessionResume;
    _req_result = eKS_Processing;
    _state = eS_Executing;
    _wake.Ring();
    return eKS_Ok;
}

tKIVStatus ReqExecutor::SessionDelete(const std::shared_ptr<Session>& session, const std::string& commercial_reference,
                                      const std::string& sessionrepository)
{
    if (_state == eS_Executing)
        return eKS_AnotherRequestAlreadyOnGoingError;
    if (_notifiable)
        _notifiable->AtomicSetKIVStatus(eKS_Processing);
    {
        MutexLocker lock(_session_protect);
        _session = session;
        _deleted_active = false;
    }
    _commercial_reference = commercial_reference;
    _sessionrepository = sessionrepository;
    _request = eRS_SessionDelete;
    _req_result = eKS_Processing;
    _state = eS_Executing;
    _wake.Ring();
    return eKS_Ok;
}

std::shared_ptr<Session> ReqExecutor::GetSession()
{
    MutexLocker lock(_session_protect);
    std::shared_ptr<Session> s;
    s.swap(_session);
    return s;
}

bool ReqExecutor::TakeDeletedActive()
{
    MutexLocker lock(_session_protect);
    const bool d = _deleted_active;
    _deleted_active = false;
    return d;
}

tKIVStatus ReqExecutor::GetExecutionResult() { return _req_result.exchange(eKS_Unknown); }

void ReqExecutor::Finish(tKIVStatus result)
{
    _req_result = result;
    if (_notifiable)
        _notifiable->AtomicSetKIVStatus(result);
    _request = eRS_None;
    _state = eS_Idle;
    if (_notifiable)
        _notifiable->AtomicNotifyRequestTermination();
}

void ReqExecutor::Process()
{
    const std::string me = "ReqExecutor::Process: Thread #" + Me();
    TestHooks::Run(TestHooks::kExecutor);
    switch (_request) {
    case eRS_SessionResume: {
        if (_filelog)
            _filelog->AppendDebug(me + " resuming session '" + _commercial_reference + "'.");
        Session* restored = nullptr;
        const tKIVStatus result = Session::Restore(&restored, _commercial_reference, _sessionrepository, _filelog);
        if (result == eKS_Ok) {
            // No download runs now: what the session's writes left behind when a kill cut them short
            // can go (a restore for the obsolescence check may meet a download in progress).
            restored->RemoveTemporaries(restored->FilePaths());
            MutexLocker lock(_session_protect);
            _session.reset(restored);
        }
        Finish(result);
        break;
    }
    case eRS_SessionDelete: {
        // A shutdown cuts the delete short once its note is written: the next kiv_init finishes it.
        const auto stopped = [this] { return _shutdown_requested.load(); };
        std::shared_ptr<Session> current;
        {
            MutexLocker lock(_session_protect);
            current = _session;
        }
        tKIVStatus result;
        if (current && current->Name() == _commercial_reference) {
            if (_filelog)
                _filelog->AppendDebug(me + " deleting active session '" + _commercial_reference + "'.");
            // A file set received since it was stored has dropped chunks that only the stored
            // description still names: they go too.
            std::vector<std::string> stored_files;
            if (current->StoredAs() != _commercial_reference) {
                Session* tmp = nullptr;
                if (Session::Restore(&tmp, _commercial_reference, _sessionrepository, _filelog, nullptr, false) ==
                    eKS_Ok) {
                    std::unique_ptr<Session> owned(tmp);
                    stored_files = owned->FilePaths();
                }
            }
            // Only the files go: the object may still be used by other threads until they let it go.
            result = current->Delete(stopped, stored_files);
            MutexLocker lock(_session_protect);
            _session.reset();
            _deleted_active = true;
        } else {
            if (_filelog)
                _filelog->AppendDebug(me + " deleting non active session '" + _commercial_reference + "'.");
            // A description that cannot be read is moved aside: its chunk files, which only it names,
            // wait for a purge.
            result = Session::DeleteStored(_commercial_reference, _sessionrepository, _filelog, stopped);
            MutexLocker lock(_session_protect);
            _session.reset();
        }
        Finish(result);
        break;
    }
    case eRS_SessionClean:
        Finish(eKS_Ok);
        break;
    default:
        if (_filelog)
            _filelog->AppendFatal(me + " has an unexpected request " + std::to_string(_request) + ".");
        Finish(eKS_InternalError);
        break;
    }
}

void ReqExecutor::Execute(void*)
{
    // A failure ends the running request with 1009; the thread goes on serving the next ones.
    for (;;) {
        try {
            Run();
            return;
        } catch (const std::bad_alloc&) {
            if (_filelog)
                _filelog->AppendFatal("ReqExecutor::Execute: Thread #" + Me() + " ran out of memory.");
        } catch (...) {
            if (_filelog)
                _filelog->AppendFatal("ReqExecutor::Execute: Thread #" + Me() + " stopped by an unexpected exception.");
        }
        if (_state == eS_Executing)
            Finish(eKS_InternalError);
    }
}

void ReqExecutor::Run()
{
    if (_filelog)
        _filelog->AppendDebug("ReqExecutor::Execute: Thread #" + Me() + " thread has been successfully started.");
    tExecState expected = eS_Initialized;
    _state.compare_exchange_strong(expected, eS_Idle);
    for (;;) {
        // A delete already answered still writes its note, so that the next kiv_init finishes it; any
        // other request is dropped.
        if (_shutdown_requested && !(_state.load() == eS_Executing && _request == eRS_SessionDelete)) {
            if (_filelog)
                _filelog->AppendDebug("ReqExecutor::Execute: Thread #" + Me() + " thread has been terminated.");
            return;
        }
        const tExecState s = _state.load();
        if (s == eS_Idle) {
            // Requests and Shutdown ring; the time-out only bounds a wait should a ring ever be missed.
            _wake.Wait(_wake.Rings() ? 100 : 1);
        } else if (s == eS_Executing) {
            Process();
        } else {
            if (_filelog)
                _filelog->AppendFatal("ReqExecutor::Execute: Thread #" + Me() + " is in unexpected state " +
                                      std::to_string(s) + ".");
            _state = eS_Idle;
        }
    }
}
