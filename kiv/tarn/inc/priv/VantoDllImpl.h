// The one library instance behind the exported functions: configuration, log, current session,
// the three workers, the request guard and the polled status.
#ifndef KIV_TARN_VANTODLLIMPL_H
#define KIV_TARN_VANTODLLIMPL_H

#include <memory>
#include <string>

#include "kivstatus.h"
#include "mythread/Mutex.h"
#include "priv/Notifiable.h"
#include "priv/ReqExecutor.h"

class AMConnection;
class ConfigFile;
class FileLog;
class MultiDownloader;
class Session;

enum tVantoDllRequestState { eVDRS_Instanciated = 0, eVDRS_Idle = 1, eVDRS_Busy = 100 };

class VantoDllImpl : public Notifiable {
public:
    // Throws a tKIVStatus when it cannot be built.
    VantoDllImpl(bool log_mode, bool debug_mode);
    ~VantoDllImpl() override;

    tKIVStatus StartThreads();
    bool ReadConfigFile();

    void AtomicSetKIVStatus(tKIVStatus status) override;
    tKIVStatus AtomicGetRequestStatus();
    void AtomicNotifyRequestTermination() override;
    tKIVStatus AtomicCheckChangeRequestStatus(const char* who);

    tKIVStatus SWVersionRequest(const char* model, const char* commercial_reference);
    tKIVStatus DownloadStart(const char* imei, const char* model, const char* commercial_reference,
                             const char* file_mask);
    int DownloadStatus();
    float DownloadSpeed();
    tKIVStatus DownloadPause();
    tKIVStatus GetFileList(unsigned int* file_nb, char** description, char*** filename_list,
                           unsigned int** file_size, unsigned int** file_version, unsigned int* version);
    unsigned int GetFirstSWByte(unsigned int fileindex);
    unsigned int GetNextSWByte();
    tKIVStatus IsSessionObsoleted(const char* sw_com_ref);
    tKIVStatus IsSessionAvailable(const char* commercial_reference);
    tKIVStatus SessionResume(const char* commercial_reference);
    tKIVStatus SessionDelete(const char* commercial_reference);
    tKIVStatus SessionClean();
    tKIVStatus Shutdown();
    void DeleteLogFile();
    void SetDebugMode(bool on);
    void SetLogMode(bool on);
    bool GetDebugMode() const;
    bool GetLogMode() const;
    static tKIVStatus GetStatusMsg(int status, char** msg);
    static const char* StatusText(int status);

    const std::string& Repository() const { return _sessionrepository; }
    // A worker did not finish at the shutdown: the instance must outlive it.
    bool HasParkedWorkers() const { return _parked; }
    static int KeysRefCount();
    // Most download threads at once, whatever the configuration says.
    static constexpr int kMaxDownloadThreads = 100;
    // The lock file in the repository that one process at a time holds.
    static constexpr const char* kRepositoryLockName = ".kiv.lock";
    // Test seams: the n-th worker start (1 to 3) throws (mode 1) or never starts (mode 2).
    static void SetWorkerStartSeam(int nth, int mode);

    VantoDllImpl(const VantoDllImpl&) = delete;
    VantoDllImpl& operator=(const VantoDllImpl&) = delete;

private:
    void Banner();
    // An integer setting within [low, high]; anything else is logged and gives the fallback.
    int BoundedSetting(const char* key, int low, int high, int fallback);
    std::shared_ptr<Session> Current();
    std::shared_ptr<Session> NewEmptySession();
    void InstallSession(const std::shared_ptr<Session>& session);
    void ReleaseKeys();
    // Takes the repository's lock file for this process: 999, or 10001 when another process holds it.
    // Without the repository folder nothing is taken yet.
    tKIVStatus ClaimRepository();
    void ReleaseRepository();

    std::shared_ptr<Session> _default_session;
    std::shared_ptr<FileLog> _filelog;
    std::shared_ptr<ConfigFile> _configfile;
    std::string _logfilename;
    std::string _sumaster;
    int _sudhport;
    int _sumasterport;
    std::string _sessionrepository;
    std::string _keyfile;
    int _nbthread;
    int _sudh2threadmultiplier;
    std::shared_ptr<AMConnection> _amconn;
    std::shared_ptr<MultiDownloader> _md;
    std::shared_ptr<ReqExecutor> _req_exec;
    tVantoDllRequestState _request_status;
    Mutex _request_status_protect;
    tKIVStatus _vanto_status;
    Mutex _vanto_status_protect;
    ReqExecutor::tRequestType _latest_exec_request;
    bool _owns_keys;
    bool _shut_down;
    bool _parked;
    // kivdll.ini had a KeyFile line the reader could not take.
    bool _keyfile_refused;
    // The repository's lock file, held (flock) while this instance owns the repository; -1 when not.
    int _repository_lock_fd;
};

#endif
