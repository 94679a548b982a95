/*
 * Keeps a process-wide list of callbacks and runs them in the order of their registration, from a
 * copy taken under the lock.
 */
#include "CResetRegistry.h"

#include <mutex>
#include <vector>

namespace {

struct Registry
{
    std::mutex mutex;
    std::vector<std::function<void()>> resets;
};

Registry &registry()
{
    // Built on first use and never destroyed, so static initializers elsewhere can register
    // whatever order they run in.
    static Registry *r = new Registry;
    return *r;
}

} // namespace

void CResetRegistry::add(std::function<void()> reset)
{
    if (!reset)
        return;
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.resets.push_back(std::move(reset));
}

void CResetRegistry::resetAll()
{
    std::vector<std::function<void()>> resets;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        resets = r.resets;
    }
    // Outside the lock: a reset may register further resets.
    for (const auto &reset : resets)
        reset();
}
