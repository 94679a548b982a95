/*
 * Appends timestamped lines to a log file named at run time. The FileLog methods forward to a
 * FileLogImpl, where AppendTagged applies the mode switches and adds the level tag, and AppendLog
 * opens, checks, writes and closes the file. A mutex covers the file name and the whole append, so
 * lines from threads sharing one object do not mix. Append calls return false when a line was
 * suppressed or not fully written.
 */
#include "FileLog.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileLogImpl::FileLogImpl() : _debug_mode(false), _log_mode(true) {}
FileLogImpl::FileLogImpl(const std::string& filename) : _debug_mode(false), _log_mode(true), _log_file(filename) {}

void FileLogImpl::SetFileName(const std::string& filename)
{
    MutexLocker lock(_critical_section_protect);
    _log_file = filename;
    // A new name earns its own report on stderr, even if the previous file was refused already.
    _refusal_reported = false;
}

bool FileLogImpl::AppendTagged(const char* tag, const std::string& text, bool debug)
{
    // With logging off nothing passes; a debug line needs both switches on.
    if (!_log_mode || (debug && !_debug_mode))
        return false;
    return AppendLog(std::string(tag) + text);
}

bool FileLogImpl::AppendLog(const std::string& text)
{
    if (!_log_mode)
        return false;
    MutexLocker lock(_critical_section_protect);
    char stamp[101];
    std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    // When strftime returns 0 the array contents are unspecified, so the stamp is made an empty
    // string.
    if (std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local) == 0)
        stamp[0] = '\0';
    if (_log_file.empty())
        return false;
    // Opened without blocking and checked on the descriptor: a FIFO or a device in its place never
    // holds the caller up.
    const int fd = ::open(_log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    // Saved at once, because the stat call below may overwrite errno.
    const int open_error = fd < 0 ? errno : 0;
    struct stat st;
    // A FIFO without a reader refuses the open itself (ENXIO); a symlink loop is no file at all.
    if (fd < 0 ? open_error == ELOOP || (::stat(_log_file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
               : fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        // The flag keeps a misplaced log path from printing to stderr on every append.
        if (!_refusal_reported) {
            _refusal_reported = true;
            std::fprintf(stderr, "libkiv: log file '%s' is not a regular file; nothing is logged there.\n",
                         _log_file.c_str());
        }
        return false;
    }
    // Other open failures, such as a missing folder, are signalled just by the result.
    if (fd < 0)
        return false;
    std::string line = std::string(stamp) + ' ' + text;
    // Text that already ends in a newline gets no second one.
    if (text.empty() || text.back() != '\n')
        line += '\n';
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        // A signal before any byte was written is no failure, so the same range is tried again;
        // after a partial write the loop goes on from done.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == line.size();
}

// The name is kept, so the next append creates the file anew.
void FileLogImpl::Delete()
{
    MutexLocker lock(_critical_section_protect);
    if (!_log_file.empty())
        std::remove(_log_file.c_str());
}

FileLog::FileLog() : _impl(new FileLogImpl) {}
// The file is not opened here but at each append.
FileLog::FileLog(const std::string& filename) : _impl(new FileLogImpl(filename)) {}
FileLog::~FileLog() { delete _impl; }

void FileLog::SetFileName(const std::string& filename) { _impl->SetFileName(filename); }
void FileLog::SetLogMode(bool on) { _impl->SetLogMode(on); }
bool FileLog::GetLogMode() const { return _impl->GetLogMode(); }
void FileLog::ToggleLogMode() { _impl->ToggleLogMode(); }
void FileLog::SetDebugMode(bool on) { _impl->SetDebugMode(on); }
bool FileLog::GetDebugMode() const { return _impl->GetDebugMode(); }
void FileLog::ToggleDebugMode() { _impl->ToggleDebugMode(); }

// Each tag is padded to 10 characters, so the message texts line up across levels.
bool FileLog::AppendFatal(const std::string& text) { return _impl->AppendTagged("[FATAL]   ", text, false); }
bool FileLog::AppendError(const std::string& text) { return _impl->AppendTagged("[ERROR]   ", text, false); }
bool FileLog::AppendWarning(const std::string& text) { return _impl->AppendTagged("[WARNING] ", text, false); }
bool FileLog::AppendInfo(const std::string& text) { return _impl->AppendTagged("[INFO]    ", text, false); }
bool FileLog::AppendDebug(const std::string& text) { return _impl->AppendTagged("[DEBUG]   ", text, true); }
bool FileLog::AppendTrace(const std::string& text) { return _impl->AppendTagged("[TRACE]   ", text, false); }
// Adds no tag, but still obeys the log mode.
bool FileLog::AppendLog(const std::string& text) { return _impl->AppendLog(text); }
void FileLog::Delete() { _impl->Delete(); }
