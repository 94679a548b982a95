/*
 * Runs at most one timer per handle, with a flag shared with the timer telling whether it has
 * fired; Fired leaves that flag set, so it answers true again until Reset clears it.
 */
#include "priv/TimerHandle.h"

#include "mythread/Scheduler.h"
#include "mythread/Thread.h"
#include "priv/CoreTimings.h"

KivCoreTimings& KivCoreTimingSettings()
{
    static KivCoreTimings timings;
    return timings;
}

void TimerHandle::Start(unsigned ms)
{
    Cancel();
    _owner = Thread::SelfId();
    _id = Timer::Create(ms, _owner, _flag);
}

void TimerHandle::Cancel()
{
    if (_id == kNoTimer)
        return;
    if (!*_flag)
        Timer::Cancel(_id, _owner);
    _id = kNoTimer;
}

bool TimerHandle::Fired()
{
    if (!*_flag)
        return false;
    _id = kNoTimer;
    return true;
}

void TimerHandle::Reset()
{
    Cancel();
    *_flag = false;
}
