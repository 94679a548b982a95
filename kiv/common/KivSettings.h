// Process-wide fixed delays and folders of the library. Tests may shorten the delays in-process;
// nothing in the shipped library changes them.
#ifndef KIV_COMMON_KIVSETTINGS_H
#define KIV_COMMON_KIVSETTINGS_H

#include <atomic>
#include <string>

struct KivTimings {
    // Time allowed to complete a partly written packet.
    std::atomic<unsigned> partial_send_completion_ms{2000};
    // Timer::Shutdown polls the Scheduler this often, this far apart.
    std::atomic<unsigned> scheduler_shutdown_polls{50};
    std::atomic<unsigned> scheduler_shutdown_poll_ms{100};
};

KivTimings& KivTimingSettings();

// Folder of kivdll.ini and of the default log file, repository and key file.
std::string KivConfigDir();
void SetKivConfigDir(const std::string& dir);
// Built-in value of "SUMaster".
std::string KivDefaultSUMaster();

#endif
