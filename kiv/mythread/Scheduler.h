// The process-wide timer thread: keeps the library's clock and rings due timers.
#ifndef KIV_MYTHREAD_SCHEDULER_H
#define KIV_MYTHREAD_SCHEDULER_H

#include <atomic>

#include "IndexedList.h"
#include "mythread/ScheduledEvent.h"
#include "mythread/Thread.h"

class Scheduler : public Thread {
public:
    Scheduler();
    ~Scheduler() override;

    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

protected:
    void Execute(void* arg) override;

private:
    friend class Timer;
    static constexpr tUInt64 NO_ALARM = ~0ULL;
    static tUInt64 WallClock();
    void RefreshAlarm();

    Mutex _absolutetime_protect;
    Mutex _alarm_protect;
    Mutex _list_protect;
    std::atomic<bool> _shutdown;
    tUInt64 _absolutetime;
    tUInt64 _alarmtime;
    IndexedList<ScheduledEvent> _agenda;
};

// Static facade over the Scheduler.
class Timer {
public:
    static tTimerId Create(unsigned milliseconds, pthread_t thread_id, tFlag flag);
    static bool Cancel(tTimerId id, pthread_t thread_id);
    static tAbsoluteTime GetAbsoluteTime();
    static void Shutdown();
    // Test seam: while held, the clock stands still (and so no timer comes due), as it does for a
    // moment when the Scheduler thread waits for a processor.
    static void HoldClock(bool hold);

private:
    static Scheduler* Instance();
};

#endif
