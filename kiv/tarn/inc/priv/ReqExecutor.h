// Worker thread for the session requests that read or remove many files: resume and delete.
#ifndef KIV_TARN_REQEXECUTOR_H
#define KIV_TARN_REQEXECUTOR_H

#include <atomic>
#include <memory>
#include <string>

#include "kivstatus.h"
#include "mythread/Mutex.h"
#include "mythread/Thread.h"
#include "priv/Doorbell.h"

class FileLog;
class Notifiable;
class Session;

class ReqExecutor : public Thread {
public:
    enum tExecState { eS_Initialized = 0, eS_Idle = 1, eS_Executing = 2 };
    enum tRequestType { eRS_None = 0, eRS_SessionResume = 1, eRS_SessionDelete = 2, eRS_SessionClean = 3 };

    ReqExecutor(Notifiable* notifiable, FileLog* filelog);

    tKIVStatus SessionResume(const std::string& commercial_reference, const std::string& sessionrepository);
    tKIVStatus SessionDelete(const std::shared_ptr<Session>& session, const std::string& commercial_reference,
                             const std::string& sessionrepository);
    // Takes the session of the last request: the restored one after a resume.
    std::shared_ptr<Session> GetSession();
    // True when the last delete removed the session the facade had handed over.
    bool TakeDeletedActive();
    tKIVStatus GetExecutionResult();
    void Shutdown()
    {
        _shutdown_requested = true;
        _wake.Ring();
    }
    bool IsIdle() const { return _state.load() != eS_Executing; }

    ReqExecutor(const ReqExecutor&) = delete;
    ReqExecutor& operator=(const ReqExecutor&) = delete;

protected:
    void Execute(void* arg) override;

private:
    void Run();
    void Process();
    void Finish(tKIVStatus result);
    std::string Me() const;

    std::atomic<tExecState> _state;
    tRequestType _request;
    std::atomic<bool> _shutdown_requested;
    FileLog* _filelog;
    std::shared_ptr<Session> _session;
    bool _deleted_active;
    mutable Mutex _session_protect;
    std::string _commercial_reference;
    std::string _sessionrepository;
    Notifiable* _notifiable;
    std::atomic<tKIVStatus> _req_result;
    // Rung by a request and by Shutdown: an idle executor sleeps until then rather than ticking.
    Doorbell _wake;
};

#endif
