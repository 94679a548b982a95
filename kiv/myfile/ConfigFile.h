// Settings map with built-in defaults, overlaid by a configuration file of key = value lines.
#ifndef KIV_MYFILE_CONFIGFILE_H
#define KIV_MYFILE_CONFIGFILE_H

#include <cstdio>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

// A part of a configuration file the reader did not take: the whole file (line 0) or one line, with
// the setting that line assigns when it got that far.
struct ConfigRefusal {
    int line;
    std::string key;
    std::string reason;
    // The parser has reported it on stderr already.
    bool syntax_error = false;
};

class ConfigFileImpl {
public:
    ConfigFileImpl();
    virtual ~ConfigFileImpl();
    virtual void SetDebugMode(bool on);
    virtual bool Read(const std::string& path);
    virtual bool GetValue(const std::string& key, std::string& value) const;
    virtual bool GetValue(const std::string& key, int* value) const;
    virtual void SetValue(const std::string& key, const std::string& value);
    virtual std::string Name() const;

    bool DebugMode() const { return _debug_mode; }
    // What the last Read refused, in file order.
    const std::vector<ConfigRefusal>& Refusals() const { return _refusals; }
    void Refuse(int line, const std::string& key, const std::string& reason, bool syntax_error = false);

    ConfigFileImpl(const ConfigFileImpl&) = delete;
    ConfigFileImpl& operator=(const ConfigFileImpl&) = delete;

private:
    std::string _filename;
    std::map<std::string, std::string> _values;
    std::vector<ConfigRefusal> _refusals;
    bool _debug_mode;
};

class ConfigFile {
public:
    ConfigFile();
    virtual ~ConfigFile();
    virtual void SetDebugMode(bool on);
    virtual bool Read(const std::string& path);
    virtual bool GetValue(const std::string& key, std::string& value) const;
    virtual bool GetValue(const std::string& key, int* value) const;
    virtual void SetValue(const std::string& key, const std::string& value);
    virtual std::string Name() const;
    const std::vector<ConfigRefusal>& Refusals() const;

    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;

private:
    ConfigFileImpl* _impl;
};

enum tOpenResult { eOR_Regular, eOR_Missing, eOR_Failed, eOR_NotRegular };
// Opens path for reading without ever blocking (a FIFO or a device is refused after an fstat of the
// very descriptor, so the check and the read see the same file). eOR_Regular: *fd is open, blocking
// again, and *st describes it; otherwise nothing is left open and *error holds errno.
tOpenResult OpenRegularFile(const char* path, int* fd, struct stat* st, int* error);

// One read of a whole file into target; false when it cannot be opened or has a syntax error. A file
// that is not a regular file is not read: it counts as refused.
bool Config_Start_Read(const char* path, ConfigFileImpl* target);
// The same over a file the caller has opened (and keeps open); nothing is closed here.
bool Config_Read_Stream(std::FILE* in, ConfigFileImpl* target);

#endif
