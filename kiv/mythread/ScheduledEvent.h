// One armed timer: due time, shared flag and owner thread.
#ifndef KIV_MYTHREAD_SCHEDULEDEVENT_H
#define KIV_MYTHREAD_SCHEDULEDEVENT_H

#include <ostream>
#include <pthread.h>

#include "kivtypes.h"

// An entry of the scheduler's agenda. Its time is in microseconds on the scheduler's clock, and
// the flag is the one handed to Timer::Create, through which the waiting code learns that the time
// has come.
class ScheduledEvent {
public:
    // Gives an entry with no flag, for which Alarm() and Clear() do nothing.
    ScheduledEvent() : _absolute_time(0), _thread_id() {}
    ScheduledEvent(tUInt64 time, const tFlag& flag, pthread_t owner)
        : _absolute_time(time), _p_flag(flag), _thread_id(owner)
    {
    }

    tUInt64 Time() const { return _absolute_time; }
    tFlag Flag() const { return _p_flag; }
    pthread_t getThreadId() const { return _thread_id; }
    void Alarm()
    {
        if (!_p_flag.Null())
            *_p_flag = true;
    }
    void Clear()
    {
        if (!_p_flag.Null())
            *_p_flag = false;
    }

    // The comparisons look at the due time alone, so two different timers due at the same moment
    // are equal; use the timer id to tell them apart.
    bool operator<(const ScheduledEvent& o) const { return _absolute_time < o._absolute_time; }
    bool operator<=(const ScheduledEvent& o) const { return _absolute_time <= o._absolute_time; }
    bool operator>(const ScheduledEvent& o) const { return _absolute_time > o._absolute_time; }
    bool operator>=(const ScheduledEvent& o) const { return _absolute_time >= o._absolute_time; }
    bool operator==(const ScheduledEvent& o) const { return _absolute_time == o._absolute_time; }
    bool operator!=(const ScheduledEvent& o) const { return _absolute_time != o._absolute_time; }

private:
    tUInt64 _absolute_time;
    tFlag _p_flag;
    pthread_t _thread_id;
};

inline std::ostream& operator<<(std::ostream& os, const ScheduledEvent& e)
{
    tFlag f = e.Flag();
    // A missing flag is printed as false, which avoids reading through a null pointer.
    os << "[Alarm=" << e.Time() << " Flag(" << static_cast<const void*>(static_cast<std::atomic<bool>*>(f))
       << ")=" << (f.Null() ? false : f->load()) << "]";
    return os;
}

#endif
