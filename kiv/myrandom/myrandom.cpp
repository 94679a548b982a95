#include "myrandom.h"

#include <ctime>
#include <mutex>
#include <sys/time.h>

#include "myrandom/RandomMersenne.h"

namespace {
std::mutex& generatorMutex()
{
    static std::mutex m;
    return m;
}
SmartPointer<CRandomMersenne>& generator()
{
    static SmartPointer<CRandomMersenne> _rg;
    return _rg;
}

// Caller holds the lock.
CRandomMersenne& instance()
{
    SmartPointer<CRandomMersenne>& rg = generator();
    if (rg.Null()) {
        timeval tv;
        gettimeofday(&tv, nullptr);
        tUInt32 s = static_cast<tUInt32>(tv.tv_sec) + static_cast<tUInt32>(tv.tv_usec);
        tUInt32 c = static_cast<tUInt32>(std::clock());
        rg = new CRandomMersenne((s + c) * s);
    }
    return *rg;
}
} // namespace

int myrandom(unsigned int maxvalue)
{
    std::lock_guard<std::mutex> lock(generatorMutex());
    return instance().IRandom(0, static_cast<int>(maxvalue - 1));
}

unsigned int myrandom32()
{
    std::lock_guard<std::mutex> lock(generatorMutex());
    return instance().BRandom();
}

void myrandom_reseed(tUInt32 seed)
{
    std::lock_guard<std::mutex> lock(generatorMutex());
    generator() = new CRandomMersenne(seed);
}
