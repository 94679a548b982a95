// Test seams inside the workers' loops: a function called at the start of every round.
#ifndef KIV_TARN_TESTHOOKS_H
#define KIV_TARN_TESTHOOKS_H

#include <atomic>

namespace TestHooks {

// kDownloaderStart runs once as the downloader's thread begins, before it leaves eMDIS_Unknown;
// kShutdownPoll before each of kiv_shutdown's waits for a thread.
enum Worker { kUpdateMaster, kDownloadHost, kDownloader, kExecutor, kDownloaderStart, kShutdownPoll, kWorkers };

std::atomic<void (*)()>& Slot(Worker w);

inline void Set(Worker w, void (*hook)()) { Slot(w) = hook; }

inline void Run(Worker w)
{
    if (auto hook = Slot(w).load())
        hook();
}

} // namespace TestHooks

#endif
