/*
 * Serves random numbers in two ways: from one process-wide generator under a mutex, and from a
 * generator per thread that takes its seeds from the first. The process-wide one is made at its
 * first use unless a reseed came before. A reseed also raises a counter, which each thread
 * compares at its next local draw to see whether it must seed itself again.
 */
#include "myrandom.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <sys/time.h>

#include "myrandom/RandomMersenne.h"

namespace {
// A static inside a function is built at the first call, so drawing numbers while other static
// objects are still being constructed works too.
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

// Bumped by every reseed, so that the threads' own generators follow the process-wide one.
std::atomic<unsigned> g_generation{0};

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
    // For 0 the subtraction wraps and the cast gives -1, which IRandom answers with INT_MIN.
    // Values above 2^31 also turn negative here, so 2^31 is the largest usable argument.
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
    ++g_generation;
}

namespace {
// The calling thread's generator, seeded anew after a reseed of the process-wide one.
CRandomMersenne& localGenerator()
{
    struct Local {
        // The seed 0 is a placeholder: seeded is false at first, so the generator is seeded from
        // the process-wide one before anything is drawn.
        CRandomMersenne generator{0};
        unsigned generation = 0;
        bool seeded = false;
    };
    thread_local Local local;
    // Read before the seeds are drawn. If a reseed slips in between, the older number is recorded
    // and the next call seeds again instead of missing the change.
    const unsigned generation = g_generation.load();
    if (!local.seeded || local.generation != generation) {
        tUInt32 seeds[8];
        {
            // The lock covers just the eight draws, not the longer array seeding. Those draws
            // advance the process-wide sequence, so later myrandom32() results shift by eight.
            std::lock_guard<std::mutex> lock(generatorMutex());
            for (auto& s : seeds)
                s = instance().BRandom();
        }
        local.generator.RandomInitByArray(seeds, 8);
        local.generation = generation;
        local.seeded = true;
    }
    return local.generator;
}
} // namespace

unsigned int myrandom32_local() { return localGenerator().BRandom(); }

// The generator is seeded here if that is due, even when n is 0.
void myrandom32_local_fill(tUInt32* out, size_t n) { localGenerator().Fill(out, n); }
