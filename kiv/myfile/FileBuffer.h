// Whole-file reads and writes of the session store, with system errors turned into status codes.
#ifndef KIV_MYFILE_FILEBUFFER_H
#define KIV_MYFILE_FILEBUFFER_H

#include <atomic>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "kivstatus.h"
#include "kivtypes.h"

class FileLog;

// A write goes to "<target>" KIV_TEMP_FILE_INFIX "<KIV_TEMP_FILE_DIGITS upper-case hex digits>" in the
// target's folder and is renamed over the target. A purge of a folder may remove such leftovers.
#define KIV_TEMP_FILE_INFIX ".tmp-"
#define KIV_TEMP_FILE_DIGITS 6

// The system calls FileBuffer makes; tests replace entries to inject an error number.
struct FileSystemCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buf, size_t count);
    ssize_t (*write)(int fd, const void* buf, size_t count);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*stat)(const char* path, struct stat* st);
    int (*remove)(const char* path);
};

class FileBuffer {
public:
    enum tFileExistenceStatus {
        eUNKNOWN = 0,
        eEXIST = 1,
        eDONTEXIST = 2,
        eERROR = 3,
        eBADPATHERROR = 4,
        eNOPERMISSIONERROR = 5,
        eNAMETOOLONGERROR = 6
    };

    static tKIVStatus Write(const std::string& filename, const unsigned char* buffer, unsigned int buffersize,
                            FileLog* _filelog);
    static tKIVStatus Read(const std::string& filename, unsigned char* buffer, unsigned int maxsize,
                           unsigned int* buffersize, FileLog* _filelog);
    static tFileExistenceStatus Exists(const std::string& filename);
    // Removes the leftovers of interrupted writes in folder: every "<target>" KIV_TEMP_FILE_INFIX
    // "<digits>" whose target's base name `owned` accepts. The number removed.
    static unsigned RemoveTemporaries(const std::string& folder, const std::function<bool(const std::string&)>& owned);
    static void ResetCounters();
    static tKIVStatus ErrnoToKIVStatus();
    static void LogErrorFromErrno(bool is_fatal, const std::string& filename, const std::string& msg_header,
                                  FileLog* _filelog);

    static FileSystemCalls& SystemCalls();
    static FileSystemCalls DefaultSystemCalls();

private:
    static tKIVStatus Failure(std::atomic<tUInt32>& counter, bool is_fatal, const std::string& filename,
                              const char* header, FileLog* _filelog);

    static std::atomic<tUInt32> _session_file_open_error_counter;
    static std::atomic<tUInt32> _session_file_read_error_counter;
    static std::atomic<tUInt32> _session_file_create_error_counter;
    static std::atomic<tUInt32> _session_file_write_error_counter;
};

#endif
