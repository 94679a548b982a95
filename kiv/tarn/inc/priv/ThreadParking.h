// Threads that did not finish when they were stopped are never deleted under themselves: they wait
// here, with references to what they can reach, until they have finished.
#ifndef KIV_TARN_THREADPARKING_H
#define KIV_TARN_THREADPARKING_H

#include <memory>
#include <vector>

class Thread;

namespace ThreadParking {

// Keeps the thread until it has finished; `keep` holds what the thread may still use.
void Park(std::shared_ptr<Thread> thread, std::vector<std::shared_ptr<void>> keep);
// Joins and deletes every parked thread that has finished; returns how many are still parked.
unsigned Reap();
unsigned Parked();

} // namespace ThreadParking

#endif
