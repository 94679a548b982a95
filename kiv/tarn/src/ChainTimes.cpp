/*
 * Sums timings by connection number under one lock; Take swaps the whole map out and leaves it
 * empty, so no sum is handed out twice.
 */
#include "priv/ChainTimes.h"

#include <mutex>

namespace {
std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}
std::map<unsigned long, tChainTimes>& Sums()
{
    static std::map<unsigned long, tChainTimes> sums;
    return sums;
}
} // namespace

void ChainTimes::Add(unsigned long connection, const tChainTimes& t)
{
    std::lock_guard<std::mutex> lock(Lock());
    Sums()[connection].Add(t);
}

std::map<unsigned long, tChainTimes> ChainTimes::Take()
{
    std::lock_guard<std::mutex> lock(Lock());
    std::map<unsigned long, tChainTimes> out;
    out.swap(Sums());
    return out;
}
