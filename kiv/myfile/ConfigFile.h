// Settings map with built-in defaults, overlaid by a configuration file of key = value lines.
#ifndef KIV_MYFILE_CONFIGFILE_H
#define KIV_MYFILE_CONFIGFILE_H

#include <cstdio>
#include <map>
#include <string>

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

    ConfigFileImpl(const ConfigFileImpl&) = delete;
    ConfigFileImpl& operator=(const ConfigFileImpl&) = delete;

private:
    std::string _filename;
    std::map<std::string, std::string> _values;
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

    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;

private:
    ConfigFileImpl* _impl;
};

// One read of a whole file into target; false when it cannot be opened or has a syntax error.
bool Config_Start_Read(const char* path, ConfigFileImpl* target);
// The same over a file the caller has opened (and keeps open); nothing is closed here.
bool Config_Read_Stream(std::FILE* in, ConfigFileImpl* target);

#endif
