// The library's log writer: one timestamped line per call, file opened and closed every time.
#ifndef KIV_MYFILE_FILELOG_H
#define KIV_MYFILE_FILELOG_H

#include <atomic>
#include <string>

#include "mythread/Mutex.h"

// Holds the state behind FileLog. The two switches are atomics so they can be read without the
// lock, which AppendTagged relies on; the file name and the refusal flag need the lock.
class FileLogImpl {
public:
    FileLogImpl();
    explicit FileLogImpl(const std::string& filename);

    void SetFileName(const std::string& filename);
    void SetLogMode(bool on) { _log_mode = on; }
    bool GetLogMode() const { return _log_mode; }
    void ToggleLogMode() { _log_mode = !_log_mode; }
    void SetDebugMode(bool on) { _debug_mode = on; }
    bool GetDebugMode() const { return _debug_mode; }
    void ToggleDebugMode() { _debug_mode = !_debug_mode; }

    bool AppendTagged(const char* tag, const std::string& text, bool debug);
    bool AppendLog(const std::string& text);
    void Delete();

private:
    std::atomic<bool> _debug_mode;
    std::atomic<bool> _log_mode;
    // While empty, appends return false and write nothing.
    std::string _log_file;
    // A log file that is not a regular file is reported once on stderr (under the lock).
    bool _refusal_reported = false;
    // Held during the file write as well, so a slow disk delays other threads that log through the
    // same object.
    Mutex _critical_section_protect;
};

// Owner of one FileLogImpl, created in the constructor and deleted in the destructor.
class FileLog {
public:
    FileLog();
    explicit FileLog(const std::string& filename);
    ~FileLog();

    void SetFileName(const std::string& filename);
    void SetLogMode(bool on);
    bool GetLogMode() const;
    void ToggleLogMode();
    void SetDebugMode(bool on);
    bool GetDebugMode() const;
    void ToggleDebugMode();

    bool AppendFatal(const std::string& text);
    bool AppendError(const std::string& text);
    bool AppendWarning(const std::string& text);
    bool AppendInfo(const std::string& text);
    bool AppendDebug(const std::string& text);
    bool AppendTrace(const std::string& text);
    bool AppendLog(const std::string& text);
    void Delete();

    // A copy would share _impl and delete it twice.
    FileLog(const FileLog&) = delete;
    FileLog& operator=(const FileLog&) = delete;

private:
    // Set by both constructors, so the methods use it without a null check.
    FileLogImpl* _impl;
};

#endif
