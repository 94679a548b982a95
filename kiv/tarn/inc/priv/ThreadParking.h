// Threads that did not finish when they were stopped are never deleted under themselves: they wait
// here, with references to what they can reach, until they have finished.
#ifndef KIV_TARN_THREADPARKING_H
#define KIV_TARN_THREADPARKING_H

#include <memory>
#include <vector>

class Thread;

namespace ThreadParking {

// Takes ownership of the thread; `keep` holds what the thread may still use.
void Park(Thread* thread, std::vector<std::shared_ptr<void>> keep);
// Joins and deletes every parked thread that has finished; returns how many are still parked.
unsigned Reap();
unsigned Parked();

} // namespace ThreadParking

#endif
