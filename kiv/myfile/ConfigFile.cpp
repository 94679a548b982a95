/*
 * Holds settings as text in a map that starts with built-in defaults and is overlaid by Read. Read
 * hands the object to the scanner, which calls back SetValue for each assignment the parser
 * reports and Refuse for what it rejects. Numbers are converted only when GetValue asks for an
 * int. ConfigFile forwards every call to the ConfigFileImpl it owns.
 */
#include "ConfigFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "KivSettings.h"

ConfigFileImpl::ConfigFileImpl() : _debug_mode(false)
{
    // The folder is taken once, so a later SetKivConfigDir does not move the paths of an existing
    // object.
    const std::string dir = KivConfigDir();
    _values["SessionRepository"] = dir + "/downloaded";
    _values["LogFile"] = dir + "/kivdll.log";
    _values["KeyFile"] = dir + "/kivkeys.ini";
    _values["SUMaster"] = KivDefaultSUMaster();
    _values["SUMServicePort"] = "30007";
    _values["SUDHServicePort"] = "30008";
    _values["Debug"] = "0";
    _values["Log"] = "1";
    _values["MaxDownloadThread"] = "20";
    _values["SUDH2ThreadMultiplier"] = "2";
}

ConfigFileImpl::~ConfigFileImpl() = default;

void ConfigFileImpl::SetDebugMode(bool on) { _debug_mode = on; }

bool ConfigFileImpl::Read(const std::string& path)
{
    _filename = path;
    // Only the refusals start afresh: a setting the new file does not name keeps its value from an
    // earlier Read, or its default.
    _refusals.clear();
    // A file cut short without a syntax error (a NUL byte) is not read whole either.
    return Config_Start_Read(path.c_str(), this) && _refusals.empty();
}

void ConfigFileImpl::Refuse(int line, const std::string& key, const std::string& reason, bool syntax_error)
{
    _refusals.push_back({line, key, reason, syntax_error});
}

tOpenResult OpenRegularFile(const char* path, int* fd, struct stat* st, int* error)
{
    *fd = -1;
    *error = 0;
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before fstat could
    // reject it.
    const int d = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (d < 0) {
        *error = errno;
        return *error == ENOENT ? eOR_Missing : eOR_Failed;
    }
    if (fstat(d, st) != 0) {
        *error = errno;
        ::close(d);
        return eOR_Failed;
    }
    if (!S_ISREG(st->st_mode)) {
        ::close(d);
        // *error is still 0 here, since no system call failed.
        return eOR_NotRegular;
    }
    const int flags = fcntl(d, F_GETFL);
    if (flags < 0 || fcntl(d, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *error = errno;
        ::close(d);
        return eOR_Failed;
    }
    *fd = d;
    return eOR_Regular;
}

bool ConfigFileImpl::GetValue(const std::string& key, std::string& value) const
{
    auto it = _values.find(key);
    if (it == _values.end()) {
        value.clear();
        return false;
    }
    value = it->second;
    return true;
}

bool ConfigFileImpl::GetValue(const std::string& key, int* value) const
{
    auto it = _values.find(key);
    if (it == _values.end())
        return false;
    const char* text = it->second.c_str();
    char* end = nullptr;
    // strtol sets errno only on failure, so a stale ERANGE would reject a good number. "abc" fails
    // because end == text, and "3000000000" because it exceeds INT_MAX; on failure *value is left
    // untouched, whereas the string overload clears its output.
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *value = static_cast<int>(v);
    return true;
}

void ConfigFileImpl::SetValue(const std::string& key, const std::string& value) { _values[key] = value; }

std::string ConfigFileImpl::Name() const { return _filename; }

ConfigFile::ConfigFile() : _impl(new ConfigFileImpl) {}
ConfigFile::~ConfigFile() { delete _impl; }
void ConfigFile::SetDebugMode(bool on) { _impl->SetDebugMode(on); }
bool ConfigFile::Read(const std::string& path) { return _impl->Read(path); }
bool ConfigFile::GetValue(const std::string& key, std::string& value) const { return _impl->GetValue(key, value); }
bool ConfigFile::GetValue(const std::string& key, int* value) const { return _impl->GetValue(key, value); }
void ConfigFile::SetValue(const std::string& key, const std::string& value) { _impl->SetValue(key, value); }
std::string ConfigFile::Name() const { return _impl->Name(); }
const std::vector<ConfigRefusal>& ConfigFile::Refusals() const { return _impl->Refusals(); }
