/*
 * Keeps threads that outlived a stop, together with the objects they may still use, until they can
 * be joined. Park adds an entry, Reap takes out the entries whose thread has finished and joins
 * them, and one mutex guards the list they share.
 */
#include "priv/ThreadParking.h"

#include <mutex>

#include "mythread/Thread.h"
#include "priv/TestHooks.h"

namespace {

struct ParkedThread {
    std::shared_ptr<Thread> thread;
    std::vector<std::shared_ptr<void>> keep;
};

std::mutex& Lock()
{
    static std::mutex m;
    return m;
}

// Left to the process exit when threads still run then: deleting them would free what they use.
std::vector<ParkedThread>& List()
{
    static std::vector<ParkedThread>* list = new std::vector<ParkedThread>();
    return *list;
}

} // namespace

namespace ThreadParking {

void Park(std::shared_ptr<Thread> thread, std::vector<std::shared_ptr<void>> keep)
{
    std::lock_guard<std::mutex> g(Lock());
    List().push_back({std::move(thread), std::move(keep)});
}

unsigned Reap()
{
    std::vector<ParkedThread> done;
    {
        std::lock_guard<std::mutex> g(Lock());
        auto& list = List();
        for (auto it = list.begin(); it != list.end();) {
            if (it->thread->State() == FINISHED_STATE) {
                done.push_back(std::move(*it));
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined after the lock is released, so a slow join holds up no other caller. The kept objects
    // lose this owner when done goes out of scope at the return.
    for (auto& p : done)
        p.thread->Join();
    return Parked();
}

unsigned Parked()
{
    std::lock_guard<std::mutex> g(Lock());
    return static_cast<unsigned>(List().size());
}

} // namespace ThreadParking

namespace TestHooks {

std::atomic<void (*)()>& Slot(Worker w)
{
    static std::atomic<void (*)()> slots[kWorkers];
    return slots[w];
}

} // namespace TestHooks
