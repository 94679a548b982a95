#include "FileLog.h"

#include <cstdio>
#include <ctime>
#include <fstream>

FileLogImpl::FileLogImpl() : _debug_mode(false), _log_mode(true) {}
FileLogImpl::FileLogImpl(const std::string& filename) : _debug_mode(false), _log_mode(true), _log_file(filename) {}

void FileLogImpl::SetFileName(const std::string& filename)
{
    MutexLocker lock(_critical_section_protect);
    _log_file = filename;
}

bool FileLogImpl::AppendTagged(const char* tag, const std::string& text, bool debug)
{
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
    if (std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local) == 0)
        stamp[0] = '\0';
    if (_log_file.empty())
        return false;
    std::ofstream log(_log_file, std::ios::out | std::ios::app | std::ios::binary);
    if (!log.is_open())
        return false;
    log << stamp << ' ' << text;
    if (text.empty() || text.back() != '\n')
        log << '\n';
    log.flush();
    log.close();
    return true;
}

void FileLogImpl::Delete()
{
    MutexLocker lock(_critical_section_protect);
    if (!_log_file.empty())
        std::remove(_log_file.c_str());
}

FileLog::FileLog() : _impl(new FileLogImpl) {}
FileLog::FileLog(const std::string& filename) : _impl(new FileLogImpl(filename)) {}
FileLog::~FileLog() { delete _impl; }

void FileLog::SetFileName(const std::string& filename) { _impl->SetFileName(filename); }
void FileLog::SetLogMode(bool on) { _impl->SetLogMode(on); }
bool FileLog::GetLogMode() const { return _impl->GetLogMode(); }
void FileLog::ToggleLogMode() { _impl->ToggleLogMode(); }
void FileLog::SetDebugMode(bool on) { _impl->SetDebugMode(on); }
bool FileLog::GetDebugMode() const { return _impl->GetDebugMode(); }
void FileLog::ToggleDebugMode() { _impl->ToggleDebugMode(); }

bool FileLog::AppendFatal(const std::string& text) { return _impl->AppendTagged("[FATAL]   ", text, false); }
bool FileLog::AppendError(const std::string& text) { return _impl->AppendTagged("[ERROR]   ", text, false); }
bool FileLog::AppendWarning(const std::string& text) { return _impl->AppendTagged("[WARNING] ", text, false); }
bool FileLog::AppendInfo(const std::string& text) { return _impl->AppendTagged("[INFO]    ", text, false); }
bool FileLog::AppendDebug(const std::string& text) { return _impl->AppendTagged("[DEBUG]   ", text, true); }
bool FileLog::AppendTrace(const std::string& text) { return _impl->AppendTagged("[TRACE]   ", text, false); }
bool FileLog::AppendLog(const std::string& text) { return _impl->AppendLog(text); }
void FileLog::Delete() { _impl->Delete(); }
