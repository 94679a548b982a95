/*
 * Implements the library object behind the client's calls: it reads the settings, claims the
 * session repository and loads the keys, then passes requests to three workers, the server
 * connection, the downloader and the request executor. A request that needs a worker first passes
 * AtomicCheckChangeRequestStatus, which lets one run at a time, and AtomicNotifyRequestTermination
 * ends it and takes over the session the executor restored. The current session is shared with the
 * connection and the downloader, and InstallSession changes it for all three. The constructor
 * starts no worker: StartThreads does, and Shutdown joins them or parks those that do not end in
 * time.
 */
#include "priv/VantoDllImpl.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <functional>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "KivSettings.h"
#include "myfile/ConfigFile.h"
#include "myfile/FileBuffer.h"
#include "myfile/FileLog.h"
#include "mymem/Buffer.h"
#include "mykeys/mykeys.h"
#include "mythread/Scheduler.h"
#include "mythread/ThreadException.h"
#include "priv/AMConnection.h"
#include "priv/AppMsg.h"
#include "priv/CoreTimings.h"
#include "priv/MultiDownloader.h"
#include "priv/Session.h"
#include "priv/SessionDeleteNote.h"
#include "priv/SessionMasterFile.h"
#include "priv/TestHooks.h"
#include "priv/ThreadParking.h"

namespace {

// Goes from 0 to 1 when an object loads the keys. An object built while it is 1 loads nothing and
// counts nothing, so the value stays 0 or 1.
int g_mykeys_ref_count = 0;
// Which worker start the test seam acts on, counted from 1 in StartThreads; 0 matches none.
std::atomic<int> g_seam_nth{0};
// 1 makes the chosen start throw, 2 leaves it out so that the wait for the worker runs into its
// limit; other values change nothing.
std::atomic<int> g_seam_mode{0};

struct StatusText {
    int status;
    const char* text;
};

// StatusText searches this from the top and compares codes, so the order carries no meaning and
// gaps are allowed; a code without an entry gets the fallback text.
const StatusText kTexts[] = {
    {0, "Unknown"},
    {1, "Initialized!"},
    {10, "Starting ..."},
    {15, "Starting Authentication ..."},
    {20, "Connecting ..."},
    {25, "Connecting for Authentication ..."},
    {30, "Connected ..."},
    {35, "Connected for Authentication ..."},
    {40, "Sending ..."},
    {45, "Sending for Authentication ..."},
    {50, "Waiting ..."},
    {55, "Waiting for Authentication ..."},
    {70, "Idle"},
    {80, "Paused"},
    {85, "Temporarily Paused"},
    {90, "Downloading"},
    {95, "Processing"},
    {99, "Authorized"},
    {999, "Ok"},
    {1000, "No or Negative Answer."},
    {1001, "TimeOut Error."},
    {1002, "Failed Error."},
    {1003, "Bad Usage Error."},
    {1004, "Failed to connect to server. Are you connected to Internet?"},
    {1005, "Failed to communicate with server because upgrade is required."},
    {1006, "No software has been found on server for the currently connected mobile phone."},
    {1007, "Application aborted because it detected very bad network quality. Retry later."},
    {1008, "KIV service is too busy. Retry later."},
    {1009, "Internal Error due to application logic. Aborting ..."},
    {1010, "Configuration File Error"},
    {1011, "Unknown Initialization Error"},
    {1012, "Request cannot be performed due to another ongoing request"},
    {1013, "File Not Found Error"},
    {1014, "Thread Not Ready Error"},
    {1015, "No Server Available Error"},
    {1016, "Maximum Repetition Limit Reached Error"},
    {1017, "Remote Peer Unexpectedely Disconnected Error"},
    {1018, "Bad checksum encountered Error"},
    {1019, "Corrupted File Error"},
    {10000, "Fatal Error"},
    {10001, "Directory Authorization Error"},
    {10002, "Out Of Memory Error"},
    {10003, "File System Full Error"},
    {10004, "File Name is too long Error"},
    {10005, "File System is read only Error"},
    {10006, "Maximum Limit of File System has been reached Error"},
    {10007, "Harddisk Low Level Error"},
    {10008, "Other File System Error"},
    {10009, "Directory Not Found Error"},
};

// A string too short for n characters from that position is refused before a character is read.
// Lowercase hex digits are refused too.
bool IsUpperHex(const std::string& s, size_t from, size_t n)
{
    if (s.size() < from + n)
        return false;
    for (size_t i = from; i < from + n; ++i)
        if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'A' && s[i] <= 'F')))
            return false;
    return true;
}

// Names the library writes whole (through a temporary write): chunk and description blocks and the
// notes of deletes.
bool IsWrittenFileName(const std::string& name)
{
    // The order of the tests matters: the hex check proves at least 40 characters, and
    // std::string::compare throws when its start lies beyond the end. The ".bin" match then proves
    // 44, which the next line relies on.
    if (!IsUpperHex(name, 0, 40) || name.compare(40, 4, ".bin") != 0)
        return false;
    return name.size() == 44 || name.compare(44, std::string::npos, SessionDeleteNote::kSuffix) == 0;
}

// Names the library writes into the repository: those above, their temporary writes, and blocks moved
// aside.
bool IsLibraryFileName(const std::string& name)
{
    if (!IsUpperHex(name, 0, 40) || name.compare(40, 4, ".bin") != 0)
        return false;
    if (IsWrittenFileName(name) || name.compare(44, std::string::npos, ".corrupt") == 0)
        return true;
    const std::string infix = KIV_TEMP_FILE_INFIX;
    // Where a temporary write's ending would begin, counted back from the end of the name. A
    // 44-character block name followed by the infix and its digits gives 44. The min keeps a name
    // shorter than that ending from wrapping below zero: it gives 0, which the next test refuses.
    const size_t at = name.size() - std::min(name.size(), infix.size() + KIV_TEMP_FILE_DIGITS);
    return at >= 44 && IsWrittenFileName(name.substr(0, at)) && name.compare(at, infix.size(), infix) == 0 &&
           IsUpperHex(name, at + infix.size(), KIV_TEMP_FILE_DIGITS);
}

// The untyped pointer shares the reference count of p, so the object still dies by its real type
// once the last owner goes.
template <class T> std::shared_ptr<void> Keep(const std::shared_ptr<T>& p) { return std::static_pointer_cast<void>(p); }

} // namespace

int VantoDllImpl::KeysRefCount() { return g_mykeys_ref_count; }

void VantoDllImpl::SetWorkerStartSeam(int nth, int mode)
{
    g_seam_nth = nth;
    g_seam_mode = mode;
}

const char* VantoDllImpl::StatusText(int status)
{
    for (const auto& t : kTexts)
        if (t.status == status)
            return t.text;
    return "Unknown error. Aborting ...";
}

// The caller receives the constant text itself with the const cast away, so it must neither write
// to it nor free it.
tKIVStatus VantoDllImpl::GetStatusMsg(int status, char** msg)
{
    *msg = const_cast<char*>(StatusText(status));
    return eKS_Ok;
}

// Reports failure by throwing a tKIVStatus value. The destructor does not run for an object whose
// constructor threw, so the failure paths after the claim release the keys and the repository
// themselves.
VantoDllImpl::VantoDllImpl(bool log_mode, bool debug_mode)
    : _sudhport(0), _sumasterport(0), _nbthread(0), _sudh2threadmultiplier(0), _request_status(eVDRS_Instanciated),
      _vanto_status(eKS_Initialized), _latest_exec_request(ReqExecutor::eRS_None), _owns_keys(false),
      _shut_down(false), _parked(false), _keyfile_refused(false), _repository_lock_fd(-1)
{
    try {
        _filelog = std::make_shared<FileLog>();
        _configfile = std::make_shared<ConfigFile>();
        _default_session = std::make_shared<Session>();
    } catch (const std::bad_alloc&) {
        throw eKS_OutOfMemoryError;
    }
    // Comes before the rest because the workers below are built from the host, ports and thread
    // counts it sets, and the session from the repository path.
    ReadConfigFile();
    _filelog->SetLogMode(log_mode);
    _filelog->SetDebugMode(debug_mode);
    _default_session->SetFileLog(_filelog.get());
    _default_session->SetRepository(_sessionrepository);
    try {
        _amconn = std::make_shared<AMConnection>(_sumaster, _sumasterport, this, _filelog.get());
        _amconn->SetSession(_default_session);
        // The downloader is given the connection and the log as raw pointers, so both must outlive
        // its thread. Shutdown sees to that by parking them along with a worker that does not end
        // in time.
        _md = std::make_shared<MultiDownloader>(static_cast<unsigned short>(_sudhport),
                                                static_cast<unsigned>(_nbthread),
                                                static_cast<unsigned>(_sudh2threadmultiplier), this, _amconn.get(),
                                                _filelog.get());
        _md->SetSession(_default_session);
        // What a download thread parked after a stop may still reach.
        _md->SetKeepAlive({Keep(_filelog)});
    } catch (const std::bad_alloc&) {
        throw eKS_OutOfMemoryError;
    }
    // A KeyFile line the reader refused would leave an earlier line or the default in force: the
    // configuration named a key file that cannot be used.
    if (_keyfile_refused || _keyfile.empty()) {
        _filelog->AppendError("VantoDllImpl: The KeyFile setting cannot be used; no key file is loaded.");
        throw eKS_ConfFileError;
    }
    // One process at a time owns the repository: two would write the same chunk's share files with
    // different shares.
    if (ClaimRepository() != eKS_Ok)
        throw eKS_DirectoryAuthorizationError;
    // A delete cut short by a shutdown or the end of the process is finished before anything else runs.
    SessionDeleteNote::FinishAll(_sessionrepository, _filelog.get());
    if (g_mykeys_ref_count == 0) {
        ++g_mykeys_ref_count;
        _owns_keys = true;
        SetKeyFilePath(_keyfile);
        if (!InitKeys()) {
            _filelog->AppendError("VantoDllImpl: Failed to load the key file '" + _keyfile +
                                  "': " + KeysLoadError());
            // The count was raised before the load was tried; this brings it back to 0, so the
            // next object tries the load again.
            ReleaseKeys();
            ReleaseRepository();
            throw eKS_ConfFileError;
        }
    }
    try {
        _req_exec = std::make_shared<ReqExecutor>(this, _filelog.get());
    } catch (const std::bad_alloc&) {
        ReleaseKeys();
        ReleaseRepository();
        throw eKS_OutOfMemoryError;
    }
    // From here on a request can pass AtomicCheckChangeRequestStatus, which refuses every state
    // but eVDRS_Idle.
    _request_status = eVDRS_Idle;
}

// An object destroyed without an earlier Shutdown does it here, so the destruction can last as
// long as the wait for the workers.
VantoDllImpl::~VantoDllImpl()
{
    if (!_shut_down)
        Shutdown();
}

// Acts only for the object that loaded the keys. The ownership mark is cleared first, so a second
// call does nothing.
void VantoDllImpl::ReleaseKeys()
{
    if (!_owns_keys)
        return;
    _owns_keys = false;
    if (g_mykeys_ref_count > 0 && --g_mykeys_ref_count == 0)
        ShutdownKeys();
}

void VantoDllImpl::Banner()
{
    _filelog->AppendInfo(std::string(60, '#') + "\n");
    _filelog->AppendInfo("KIV DLL Version 1.4.4.2, Build Id=2011110809, Protocol Id=20101115.\n");
}

bool VantoDllImpl::ReadConfigFile()
{
    const std::string dir = KivConfigDir();
    _configfile->Read(dir + "/kivdll.ini");
    _configfile->GetValue("LogFile", _logfilename);
    _configfile->GetValue("SUMaster", _sumaster);
    _configfile->GetValue("SessionRepository", _sessionrepository);
    // The repository's name keys its stored sessions: "/x/repo/" and "/x/repo" are the same folder.
    while (_sessionrepository.size() > 1 && _sessionrepository.back() == '/')
        _sessionrepository.pop_back();
    _configfile->GetValue("KeyFile", _keyfile);
    // Debug and Log are read but not applied: the two modes come from the constructor's arguments.
    int ignored = 0;
    _configfile->GetValue("Debug", &ignored);
    _configfile->GetValue("Log", &ignored);
    // Must precede the banner and the warnings below, which are written to the log.
    _filelog->SetFileName(_logfilename);
    Banner();
    for (const ConfigRefusal& refused : _configfile->Refusals()) {
        // Collected over the whole loop, and before syntax errors are skipped, so one refused
        // KeyFile line is enough for the constructor to give up, whatever the other refusals
        // concern.
        _keyfile_refused = _keyfile_refused || refused.key == "KeyFile";
        // A syntax error has its one line on stderr, the parser's.
        if (refused.syntax_error)
            continue;
        std::string where = "VantoDllImpl: Configuration file '" + dir + "/kivdll.ini'";
        if (refused.line > 0)
            where += " line " + std::to_string(refused.line);
        if (!refused.key.empty())
            where += " (" + refused.key.substr(0, 64) + ")";
        _filelog->AppendWarning(where + ": " + refused.reason +
                                (refused.line > 0 ? "." : "; the built-in settings are used."));
    }
    // Every download thread holds a connection, a chunk buffer and a stack, and a grant names at most
    // 100 hosts: more threads than that only cost. A multiplier above the pool's bound changes nothing,
    // and 0 of either would start no thread, so the download would never end.
    _nbthread = BoundedSetting("MaxDownloadThread", 1, kMaxDownloadThreads, 20);
    _sudh2threadmultiplier = BoundedSetting("SUDH2ThreadMultiplier", 1, kMaxDownloadThreads, 2);
    // A port outside 1 to 65535 would reach another port once cut to 16 bits.
    _sumasterport = BoundedSetting("SUMServicePort", 1, 65535, 30007);
    _sudhport = BoundedSetting("SUDHServicePort", 1, 65535, 30008);
    return true;
}

// Returns a value from low to high, both included. A key that cannot be read as a number is
// treated like one out of range: the fallback is used and a warning logged. With SUMServicePort,
// 65535 is kept while 70000 gives 30007.
int VantoDllImpl::BoundedSetting(const char* key, int low, int high, int fallback)
{
    int value = 0;
    if (_configfile->GetValue(key, &value) && value >= low && value <= high)
        return value;
    _filelog->AppendWarning(std::string("VantoDllImpl: Setting ") + key + " is not a number from " +
                            std::to_string(low) + " to " + std::to_string(high) + "; " + std::to_string(fallback) +
                            " is used.");
    return fallback;
}

// Takes an exclusive lock on a file in the repository and holds it by keeping the descriptor open.
// Only a lock held elsewhere refuses the caller. When the lock file cannot be opened or locked for
// another reason the answer is eKS_Ok with the descriptor still -1, so the next request that
// claims the repository tries again; once the lock is held, further calls return at once.
tKIVStatus VantoDllImpl::ClaimRepository()
{
    if (_repository_lock_fd >= 0)
        return eKS_Ok;
    const std::string path = _sessionrepository + "/" + kRepositoryLockName;
    // O_NOFOLLOW makes the open fail on a symbolic link of this name, O_NOCTTY keeps a terminal
    // from becoming the controlling one, and O_CLOEXEC keeps a program executed later from
    // inheriting the descriptor and, with it, the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        // No repository yet: it is claimed by the first request that uses it.
        if (errno != ENOENT && errno != ENOTDIR)
            _filelog->AppendWarning("VantoDllImpl: The lock file '" + path + "' cannot be opened (" +
                                    std::strerror(errno) + "); the repository is used without it.");
        return eKS_Ok;
    }
    struct stat st;
    // Asked of the open descriptor and not of the path, so the answer concerns the very file that
    // is locked next.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        _filelog->AppendWarning("VantoDllImpl: The lock file '" + path +
                                "' is not a regular file; the repository is used without it.");
        return eKS_Ok;
    }
    // LOCK_NB makes this return instead of waiting for the holder. The lock belongs to this open
    // of the file and not to the process, so a second object in the same process that opens the
    // same path is refused as well.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before the close, which may change errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            _filelog->AppendError("VantoDllImpl: The session repository '" + _sessionrepository +
                                  "' is in use by another process (lock file '" + path + "').");
            return eKS_DirectoryAuthorizationError;
        }
        _filelog->AppendWarning("VantoDllImpl: The lock file '" + path + "' cannot be locked (" +
                                std::strerror(error) + "); the repository is used without it.");
        return eKS_Ok;
    }
    _repository_lock_fd = fd;
    // Who holds it, for whoever finds the repository refused.
    const std::string pid = std::to_string(getpid()) + "\n";
    // Written only once the lock is held, so the number of a running owner is not overwritten. A
    // failure costs only that hint: the claim stands and a debug line is enough.
    if (ftruncate(fd, 0) != 0 || ::write(fd, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size()))
        _filelog->AppendDebug("VantoDllImpl: The lock file '" + path + "' does not name this process.");
    // No process owned the repository until now: every temporary write there was cut short.
    if (const unsigned leftovers = FileBuffer::RemoveTemporaries(_sessionrepository, IsWrittenFileName))
        _filelog->AppendInfo("VantoDllImpl: Removed " + std::to_string(leftovers) +
                             " interrupted writes from the session repository '" + _sessionrepository + "'.");
    return eKS_Ok;
}

// Closing the descriptor gives up the lock. The lock file stays in place: if it were removed, two
// processes could each lock a different file under the same name. The -1 makes a second call do
// nothing and lets ClaimRepository claim again.
void VantoDllImpl::ReleaseRepository()
{
    if (_repository_lock_fd < 0)
        return;
    ::close(_repository_lock_fd);
    _repository_lock_fd = -1;
}

// Starts the workers one at a time and waits until each is ready before the next, so the logged
// error names the one that failed. A worker that already runs is passed over, which lets a second
// call start just those that are new or finished. Workers started before a failure stay running
// until Shutdown.
tKIVStatus VantoDllImpl::StartThreads()
{
    _filelog->AppendDebug("VantoDllImpl::StartThreads() starting ...");
    struct Worker {
        Thread* thread;
        const char* starting;
        const char* too_long;
    } workers[] = {
        {_amconn.get(), "VantoDllImpl::StartThreads: Starting AMConnection which is in state ",
         "VantoDllImpl::StartThreads: Starting AMConnection takes too much time! Aborting!"},
        {_md.get(), "VantoDllImpl::StartThreads: Starting Multidownloader which is in state ",
         "VantoDllImpl::StartThreads: Starting MultiDownloader takes too much time! Aborting!"},
        {_req_exec.get(), "VantoDllImpl::StartThreads: Starting Request Executor which is in state ",
         "VantoDllImpl::StartThreads: Starting Request Executor takes too much time! Aborting!"},
    };
    int nth = 0;
    for (const Worker& w : workers) {
        // Counted before running workers are passed over, so for the test seam 1, 2 and 3 mean the
        // connection, the downloader and the executor whichever of them already run.
        ++nth;
        const tState state = w.thread->State();
        if (state != INITIALIZED_STATE && state != FINISHED_STATE)
            continue;
        _filelog->AppendDebug(w.starting + std::to_string(state));
        const bool seam = g_seam_nth == nth;
        try {
            if (seam && g_seam_mode == 1)
                throw ThreadException("start refused by a test");
            if (!(seam && g_seam_mode == 2))
                w.thread->Start(nullptr);
        } catch (const ThreadException&) {
            _filelog->AppendFatal(w.too_long);
            return eKS_UnknownInitError;
        }
        const tAbsoluteTime start = Timer::GetAbsoluteTime();
        // Widened before the multiplication so that a long wait cannot overflow a narrower type;
        // 5000 ms becomes 5000000, the unit in which the absolute times below are compared.
        const tUInt64 wait_us = static_cast<tUInt64>(KivCoreTimingSettings().worker_start_wait_ms) * 1000;
        for (;;) {
            // Running is not enough: the downloader refuses a start (1014) until its loop has begun.
            const tState s = w.thread->State();
            if (s != INITIALIZED_STATE && s != FINISHED_STATE && w.thread->IsReady())
                break;
            if (Timer::GetAbsoluteTime() - start > wait_us) {
                _filelog->AppendFatal(w.too_long);
                return eKS_UnknownInitError;
            }
            Thread::Yield();
        }
    }
    AtomicNotifyRequestTermination();
    _filelog->AppendDebug("VantoDllImpl::StartThreads: Completed successfully!");
    _filelog->AppendInfo("K.I.V. Library has been successfully initialized!\n");
    return eKS_Ok;
}

void VantoDllImpl::AtomicSetKIVStatus(tKIVStatus status)
{
    MutexLocker lock(_vanto_status_protect);
    _vanto_status = status;
}

// Returns the library status that AtomicSetKIVStatus stores, not the idle or busy state in
// _request_status, which has a mutex of its own.
tKIVStatus VantoDllImpl::AtomicGetRequestStatus()
{
    MutexLocker lock(_vanto_status_protect);
    return _vanto_status;
}

std::shared_ptr<Session> VantoDllImpl::NewEmptySession()
{
    std::shared_ptr<Session> s = std::make_shared<Session>();
    s->SetFileLog(_filelog.get());
    s->SetRepository(_sessionrepository);
    return s;
}

// All three holders must point to the same session, or the downloader would work on another one
// than the calls here report about. AtomicNotifyRequestTermination calls this with
// _request_status_protect held, the lock under which Current reads the pointer.
void VantoDllImpl::InstallSession(const std::shared_ptr<Session>& session)
{
    _default_session = session;
    _amconn->SetSession(session);
    _md->SetSession(session);
}

// Collects what the executor produced, then opens the way for the next request. The locks nest
// here: _request_status_protect is held while AtomicSetKIVStatus takes _vanto_status_protect. Code
// that took them the other way round could deadlock with this method.
void VantoDllImpl::AtomicNotifyRequestTermination()
{
    MutexLocker lock(_request_status_protect);
    // The executor's result is taken only once the executor itself has ended its request.
    if (_latest_exec_request != ReqExecutor::eRS_None && _req_exec->IsIdle()) {
        if (_latest_exec_request == ReqExecutor::eRS_SessionResume) {
            // Without a restored session the current one stays installed and the status is left as
            // it was.
            std::shared_ptr<Session> restored = _req_exec->GetSession();
            if (restored) {
                InstallSession(restored);
                AtomicSetKIVStatus(eKS_Ok);
            }
        } else if (_latest_exec_request == ReqExecutor::eRS_SessionDelete) {
            _req_exec->GetSession();
            // The delete has posted its own end: a note or a file it could not remove is told.
            if (_req_exec->TakeDeletedActive())
                InstallSession(NewEmptySession());
        }
        // Cleared even when nothing was restored or replaced, because
        // AtomicCheckChangeRequestStatus refuses requests for as long as a kind is set here.
        _latest_exec_request = ReqExecutor::eRS_None;
    }
    // The state is left alone only while the object is under construction and the connection does
    // not exist yet.
    if (_request_status != eVDRS_Instanciated || _amconn)
        _request_status = eVDRS_Idle;
}

// The test and the change to busy happen under one lock, so of two callers arriving together one
// at most gets eKS_Ok. That caller must see to it that AtomicNotifyRequestTermination is called,
// also on its own early returns; otherwise the state stays busy and later requests are refused.
tKIVStatus VantoDllImpl::AtomicCheckChangeRequestStatus(const char* who)
{
    MutexLocker lock(_request_status_protect);
    // The idle state alone is not enough: a worker may still be busy with the end of its last
    // request, or an executor's result may still wait to be collected.
    const bool at_rest = _md->IsAtRest() && _req_exec->IsIdle() && !_amconn->IsBusy() &&
                         _latest_exec_request == ReqExecutor::eRS_None;
    if (_request_status != eVDRS_Idle || !at_rest) {
        _filelog->AppendWarning(std::string("VantoDllImpl::") + who +
                                ": Function called while another request is already ongoing!");
        return eKS_AnotherRequestAlreadyOnGoingError;
    }
    _request_status = eVDRS_Busy;
    return eKS_Ok;
}

// Hands out a shared pointer copied under the lock, so the session stays alive for the caller even
// if InstallSession replaces it in the meantime.
std::shared_ptr<Session> VantoDllImpl::Current()
{
    MutexLocker lock(_request_status_protect);
    return _default_session;
}

tKIVStatus VantoDllImpl::SWVersionRequest(const char* model, const char* commercial_reference)
{
    _filelog->AppendDebug(std::string("VantoDllImpl::SWVersionRequest(model=") + model +
                          ", com_ref=" + commercial_reference + ")");
    if (!SessionMasterFile::IsValidName(commercial_reference))
        return eKS_BadUsage;
    {
        // The message is built into a throwaway buffer just to learn whether these arguments are
        // accepted. This comes before the state turns busy, so a refusal leaves nothing to undo.
        tAppMsg probe;
        Buffer b(probe.appdata, kAppMsgSize);
        if (!AppMsg::BuildVersionReq(b, model, commercial_reference))
            return eKS_BadUsage;
    }
    const tKIVStatus guard = AtomicCheckChangeRequestStatus("SWVersionRequest");
    if (guard != eKS_Ok)
        return guard;
    _amconn->SWVersionRequest(model, commercial_reference);
    return eKS_Ok;
}

// Checks the arguments and claims the repository before the state turns busy; after that, each
// early return ends the request through AtomicNotifyRequestTermination. A new session is stored
// under the reference before the download starts, while one that is not new goes straight to the
// file mask.
tKIVStatus VantoDllImpl::DownloadStart(const char* imei, const char* model, const char* commercial_reference,
                                       const char* file_mask)
{
    _filelog->AppendDebug(std::string("VantoDllImpl::DownloadStart(imei=") + imei + ", model=" + model +
                          ", com_ref=" + commercial_reference + ")");
    if (!SessionMasterFile::IsValidName(commercial_reference))
        return eKS_BadUsage;
    if (const tKIVStatus owner = ClaimRepository(); owner != eKS_Ok)
        return owner;
    {
        tAppMsg probe;
        Buffer b(probe.appdata, kAppMsgSize);
        if (!AppMsg::BuildDownloadAuthReq(b, model, commercial_reference, imei))
            return eKS_BadUsage;
    }
    const tKIVStatus guard = AtomicCheckChangeRequestStatus("DownloadStart");
    if (guard != eKS_Ok)
        return guard;
    std::shared_ptr<Session> session = Current();
    if (session->IsNew()) {
        // A new session without files would be stored over that reference's session.
        if (session->GetFileNb() == 0) {
            AtomicNotifyRequestTermination();
            return eKS_Failed;
        }
        // Read before SetName and SaveToDisk because the steps below need the earlier name. A
        // session stored as A and now started as B first has the stored session B deleted, is
        // saved as B, and then the description A is removed. Started as A again, it is saved once
        // more and nothing is deleted.
        const std::string stored_as = session->StoredAs();
        if (stored_as != commercial_reference) {
            // A stored session of this reference that is not resumed goes first, as a delete removes
            // it: once its description is replaced, nothing would name its chunk files any more.
            const tKIVStatus gone = Session::DeleteStored(commercial_reference, _sessionrepository, _filelog.get());
            // Nothing is stored there (no session, or no repository folder: the save then says so).
            const bool none = gone == eKS_FileNotFoundError || gone == eKS_DirectoryNotFoundError;
            if (gone != eKS_Ok && !none) {
                _filelog->AppendError(std::string("VantoDllImpl::DownloadStart: The stored session of '") +
                                      commercial_reference + "' cannot be removed before a new one is stored: " +
                                      StatusText(gone) + " (" + std::to_string(gone) + "); nothing new is stored.");
                AtomicNotifyRequestTermination();
                return gone;
            }
            if (gone == eKS_Ok)
                _filelog->AppendInfo(std::string("VantoDllImpl::DownloadStart: The stored session of '") +
                                     commercial_reference + "' is not resumed: it is deleted to give its room back.");
        }
        session->SetName(commercial_reference);
        // A failed save returns before the description under the former name is removed, so that
        // one stays on disk.
        if (!session->SaveToDisk()) {
            AtomicNotifyRequestTermination();
            return eKS_DirectoryAuthorizationError;
        }
        // Stored under a new name, the session is no longer the one stored under the old: its chunk
        // files now belong to the new description alone.
        if (!stored_as.empty() && stored_as != commercial_reference)
            SessionMasterFile::Delete(stored_as, _sessionrepository, _filelog.get());
    }
    session->ApplyFileMask(file_mask);
    if (session->SelectsNoChunk()) {
        // Nothing to fetch: the download is complete (999, 1000 per mille) without asking the server.
        _filelog->AppendInfo("VantoDllImpl::DownloadStart: The file mask selects no chunk; the download is complete.");
        AtomicSetKIVStatus(eKS_Ok);
        AtomicNotifyRequestTermination();
        return eKS_Ok;
    }
    const tKIVStatus rc = _md->DownloadStart(imei, model, commercial_reference);
    // After eKS_Ok the state stays busy when this method returns; only a refused start is ended
    // here.
    if (rc != eKS_Ok) {
        AtomicNotifyRequestTermination();
        return rc;
    }
    return eKS_Ok;
}

int VantoDllImpl::DownloadStatus()
{
    std::shared_ptr<Session> s = Current();
    return s ? s->DownloadStatus() : 0;
}

float VantoDllImpl::DownloadSpeed() { return static_cast<float>(_md->FullDownloadSpeed()); }

tKIVStatus VantoDllImpl::DownloadPause() { return _md->RequestDownloadPause(eKS_Paused); }

tKIVStatus VantoDllImpl::GetFileList(unsigned int* file_nb, char** description, char*** filename_list,
                                     unsigned int** file_size, unsigned int** file_version, unsigned int* version)
{
    return Current()->GetFileList(file_nb, description, filename_list, file_size, file_version, version);
}

unsigned int VantoDllImpl::GetFirstSWByte(unsigned int fileindex) { return Current()->GetFirstSWByte(fileindex); }

unsigned int VantoDllImpl::GetNextSWByte() { return Current()->GetNextSWByte(); }

// eKS_Ok means obsolete and eKS_No means not. The versions are compared for being different, not
// for order: a stored version 5 is obsolete against 4 and against 6. A current session without
// files gives eKS_No, as there is nothing to compare with, and a failed restore gives its own
// error.
tKIVStatus VantoDllImpl::IsSessionObsoleted(const char* sw_com_ref)
{
    if (!SessionMasterFile::IsValidName(sw_com_ref))
        return eKS_BadUsage;
    if (const tKIVStatus owner = ClaimRepository(); owner != eKS_Ok)
        return owner;
    Session* tmp = nullptr;
    // Only the version is wanted: the shares are not read.
    const tKIVStatus rc = Session::Restore(&tmp, sw_com_ref, _sessionrepository, _filelog.get(), nullptr, false);
    if (rc != eKS_Ok)
        return rc;
    // Owns the restored session from here on, so each return below frees it.
    std::unique_ptr<Session> stored(tmp);
    std::shared_ptr<Session> current = Current();
    if (!stored || current->GetFileNb() == 0)
        return eKS_No;
    // A rollback is as foreign to the stored chunks as an upgrade: resumed, either would mix versions.
    return stored->GlobalVersion() != current->GlobalVersion() ? eKS_Ok : eKS_No;
}

// Passes neither the request check nor the repository claim, so it can be asked while another
// request runs.
tKIVStatus VantoDllImpl::IsSessionAvailable(const char* commercial_reference)
{
    return Session::DoesExists(commercial_reference, _sessionrepository, _filelog.get()) ? eKS_Ok : eKS_No;
}

tKIVStatus VantoDllImpl::SessionResume(const char* commercial_reference)
{
    if (!SessionMasterFile::IsValidName(commercial_reference))
        return eKS_BadUsage;
    if (const tKIVStatus owner = ClaimRepository(); owner != eKS_Ok)
        return owner;
    const tKIVStatus guard = AtomicCheckChangeRequestStatus("SessionResume");
    if (guard != eKS_Ok)
        return guard;
    {
        MutexLocker lock(_request_status_protect);
        // Set before the executor is called, as its work may end before this method returns.
        // AtomicNotifyRequestTermination installs the restored session only if it finds this kind
        // set.
        _latest_exec_request = ReqExecutor::eRS_SessionResume;
    }
    return _req_exec->SessionResume(commercial_reference, _sessionrepository);
}

tKIVStatus VantoDllImpl::SessionDelete(const char* commercial_reference)
{
    if (!SessionMasterFile::IsValidName(commercial_reference))
        return eKS_BadUsage;
    if (const tKIVStatus owner = ClaimRepository(); owner != eKS_Ok)
        return owner;
    const tKIVStatus guard = AtomicCheckChangeRequestStatus("SessionDelete");
    if (guard != eKS_Ok)
        return guard;
    std::shared_ptr<Session> current;
    {
        MutexLocker lock(_request_status_protect);
        _latest_exec_request = ReqExecutor::eRS_SessionDelete;
        // Read under the same lock that sets the kind. The executor gets this session along with
        // the name, and if it reports the active session as deleted,
        // AtomicNotifyRequestTermination puts an empty one in its place.
        current = _default_session;
    }
    return _req_exec->SessionDelete(current, commercial_reference, _sessionrepository);
}

// Goes by file names alone: blocks, delete notes, temporary writes and blocks moved aside are
// removed for all references, while files with other names stay.
tKIVStatus VantoDllImpl::SessionClean()
{
    if (const tKIVStatus owner = ClaimRepository(); owner != eKS_Ok)
        return owner;
    DIR* d = opendir(_sessionrepository.c_str());
    if (!d) {
        _filelog->AppendError("KIV DLL: Failed to scan repository and complete operation.\n");
        return eKS_Failed;
    }
    // The names are gathered and the directory closed before the first removal, so that removing
    // files cannot disturb the scan.
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        names.push_back(e->d_name);
    closedir(d);
    for (const std::string& n : names)
        if (IsLibraryFileName(n))
            std::remove((_sessionrepository + "/" + n).c_str());
    return eKS_Ok;
}

// Tells all three workers to stop before it waits for the first, so they wind down side by side
// within the shared budget. The mark is set at the start, so a second call, such as the
// destructor's, returns at once.
tKIVStatus VantoDllImpl::Shutdown()
{
    if (_shut_down)
        return eKS_Ok;
    _shut_down = true;
    _filelog->AppendInfo("Shutting down K.I.V. Library ...\n");
    _amconn->Shutdown(eNormalTermination);
    _filelog->AppendInfo("AMConnection has been shutted down.");
    _md->Shutdown();
    _filelog->AppendInfo("MultiDownload has been shutted down.");
    _req_exec->Shutdown();
    _filelog->AppendInfo("ReqExecutor has been shutted down.");

    KivCoreTimings& t = KivCoreTimingSettings();
    // One budget for every wait below (the workers, then the threads parked before), so that the whole
    // shutdown keeps its bound; a thread not finished within it is parked.
    unsigned polls_left = t.worker_join_polls;
    // Tests before each sleep and once more after the last: with 3 polls left there are up to four
    // tests and three sleeps. With none left the condition still gets one test, so a worker that
    // has already finished is joined even when an earlier one used up the budget.
    auto wait_until = [&](const std::function<bool()>& done) {
        for (;;) {
            if (done())
                return true;
            if (polls_left == 0)
                return false;
            --polls_left;
            TestHooks::Run(TestHooks::kShutdownPoll);
            Thread::SleepMs(t.worker_join_poll_ms);
        }
    };
    bool parked = false;
    struct Worker {
        std::shared_ptr<Thread> thread;
        const char* name;
    } workers[] = {{_amconn, "AM"}, {_md, "MD"}, {_req_exec, "ReqExecutor"}};
    // Each entry adds an owner, so these objects can outlive this one for as long as a parked
    // thread's entry holds the list.
    std::vector<std::shared_ptr<void>> keep = {Keep(_filelog), Keep(Current()), Keep(_configfile),
                                               Keep(_amconn), Keep(_md), Keep(_req_exec)};
    for (Worker& w : workers) {
        // A worker that was not started has no thread to join, and waiting for it to finish would
        // only use up the budget.
        if (w.thread->State() == INITIALIZED_STATE)
            continue;
        if (wait_until([&] { return w.thread->State() == FINISHED_STATE; })) {
            _filelog->AppendInfo(std::string("K.I.V. Library: Succeeded to join ") + w.name + "!\n");
            w.thread->Join();
        } else {
            _filelog->AppendInfo(std::string("K.I.V. Library: Failed to join ") + w.name + "!\n");
            // Never deleted under a running thread: parked with everything it can reach.
            ThreadParking::Park(w.thread, keep);
            parked = true;
        }
    }
    // Download threads parked by a stop that outlasted its wait are joined here too, within the same budget.
    wait_until([] { return ThreadParking::Reap() == 0; });
    // A worker parked above may have finished during the last wait, so the states are read again;
    // parked stays true only if one of the three still runs.
    if (parked) {
        parked = false;
        for (const Worker& w : workers)
            parked = parked || (w.thread->State() != INITIALIZED_STATE && w.thread->State() != FINISHED_STATE);
    }
    _parked = parked;
    // A worker left running past the shutdown no longer counts as the repository's owner.
    ReleaseRepository();
    // A worker that still runs may use timers and keys, so both are left in place for it.
    if (!parked) {
        Timer::Shutdown();
        ReleaseKeys();
    }
    _filelog->AppendInfo("K.I.V. Library has been shutdown!\n");
    return eKS_Ok;
}

// The banner is written again after the deletion so that the log that follows still names the
// version and protocol.
void VantoDllImpl::DeleteLogFile()
{
    _filelog->Delete();
    Banner();
}

void VantoDllImpl::SetDebugMode(bool on) { _filelog->SetDebugMode(on); }
void VantoDllImpl::SetLogMode(bool on) { _filelog->SetLogMode(on); }
bool VantoDllImpl::GetDebugMode() const { return _filelog->GetDebugMode(); }
bool VantoDllImpl::GetLogMode() const { return _filelog->GetLogMode(); }
