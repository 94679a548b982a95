/*
 * Keeps the process-wide delays and the configuration folder in function-local statics, built on
 * first use and so ready even for another file's static initializers.
 */
#include "KivSettings.h"

#include <mutex>

#ifndef KIV_CONFIG_DIR
#define KIV_CONFIG_DIR "/Library/Application Support/.Skyvane"
#endif
#ifndef KIV_DEFAULT_SUMASTER
#define KIV_DEFAULT_SUMASTER "127.0.0.1"
#endif

namespace {
std::mutex& dirMutex()
{
    static std::mutex m;
    return m;
}
std::string& configDir()
{
    static std::string dir = KIV_CONFIG_DIR;
    return dir;
}
} // namespace

KivTimings& KivTimingSettings()
{
    static KivTimings timings;
    return timings;
}

std::string KivConfigDir()
{
    std::lock_guard<std::mutex> lock(dirMutex());
    // The copy is made under the lock, so callers do not share the guarded string.
    return configDir();
}

void SetKivConfigDir(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(dirMutex());
    configDir() = dir.empty() ? std::string(KIV_CONFIG_DIR) : dir;
}

std::string KivDefaultSUMaster() { return KIV_DEFAULT_SUMASTER; }
