/*
 * Runs one thread that keeps a cached microsecond clock and sets the flags of timers whose time
 * has passed. Timer's static calls start that thread on demand and edit its agenda, which is kept
 * sorted by due time so that the first entry gives the next alarm. Locks are taken in the order
 * timerAccessProtect, _list_protect, _alarm_protect; the thread itself does not take the first, so
 * Shutdown can wait for it while holding that one.
 */
#include "Scheduler.h"

#include <sys/time.h>

#include "KivSettings.h"

namespace {
// Read and written under timerAccessProtect().
Scheduler* _scheduler = nullptr;
std::atomic<bool> g_clock_held{false};

Mutex& timerAccessProtect()
{
    // Lives until the process exits, past every static destructor.
    static Mutex* m = new Mutex;
    return *m;
}
} // namespace

Scheduler::Scheduler() : _shutdown(false), _absolutetime(WallClock()), _alarmtime(NO_ALARM), _agenda(16) {}

Scheduler::~Scheduler()
{
    _shutdown = true;
    MutexLocker lock(_list_protect);
    _agenda.clear();
}

tUInt64 Scheduler::WallClock()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<tUInt64>(tv.tv_sec) * 1000000ULL + static_cast<tUInt64>(tv.tv_usec);
}

// Caller holds _list_protect.
void Scheduler::RefreshAlarm()
{
    tUInt64 next = _agenda.empty() ? NO_ALARM : _agenda.begin()->Time();
    MutexLocker lock(_alarm_protect);
    _alarmtime = next;
}

void Scheduler::Execute(void*)
{
    while (!_shutdown) {
        tUInt64 now;
        {
            MutexLocker lock(_absolutetime_protect);
            if (!g_clock_held)
                _absolutetime = WallClock();
            now = _absolutetime;
        }
        Thread::Yield();
        tUInt64 alarm;
        {
            MutexLocker lock(_alarm_protect);
            // Looking at this copy of the earliest due time spares the loop from locking the
            // agenda on turns when nothing is due.
            alarm = _alarmtime;
        }
        // Strictly less, while the inner loop also takes equal times. At now = 105 a lone timer
        // for 105 waits for a later clock value, but one for 100 brings it along.
        if (alarm != NO_ALARM && alarm < now) {
            MutexLocker lock(_list_protect);
            while (!_agenda.empty() && _agenda.begin()->Time() <= now) {
                auto first = _agenda.begin();
                // The flag is set before the removal, after which the iterator is no longer
                // usable.
                first->Alarm();
                _agenda.remove(first);
            }
            RefreshAlarm();
        }
    }
}

Scheduler* Timer::Instance()
{
    // The caller must hold timerAccessProtect(), or two threads could each start a Scheduler.
    if (!_scheduler) {
        _scheduler = new Scheduler;
        _scheduler->Start(nullptr);
    }
    return _scheduler;
}

tTimerId Timer::Create(unsigned milliseconds, pthread_t thread_id, tFlag flag)
{
    MutexLocker access(timerAccessProtect());
    Scheduler* s = Instance();
    tUInt64 clock;
    {
        MutexLocker lock(s->_absolutetime_protect);
        clock = s->_absolutetime;
    }
    // 64-bit product: a long delay must not wrap to an early alarm.
    tUInt64 due = clock + static_cast<tUInt64>(milliseconds) * 1000ULL;
    MutexLocker list(s->_list_protect);
    auto it = s->_agenda.begin();
    // Stops at the first entry not earlier than the new one, which keeps the order; among equal
    // times the newest stands first.
    while (it != s->_agenda.end() && it->Time() < due)
        ++it;
    tTimerId id = s->_agenda.insert_before(it, ScheduledEvent(due, flag, thread_id));
    if (id != kNoTimer) {
        // Cleared while _list_protect is still held: the thread needs that lock to ring, so a very
        // short timer cannot have its alarm wiped out here.
        if (!flag.Null())
            *flag = false;
        MutexLocker lock(s->_alarm_protect);
        if (s->_alarmtime == Scheduler::NO_ALARM || s->_alarmtime > due)
            s->_alarmtime = due;
    }
    return id;
}

bool Timer::Cancel(tTimerId id, pthread_t thread_id)
{
    MutexLocker access(timerAccessProtect());
    Scheduler* s = _scheduler;
    // Cancelling does not start a scheduler; with none running there is nothing to remove.
    if (!s)
        return false;
    MutexLocker list(s->_list_protect);
    bool removed = false;
    if (s->_agenda.exists(id)) {
        // A timer can be cancelled only under the thread id it was created with. An id that is no
        // longer in the agenda also ends in false.
        if (!Thread::equal(s->_agenda[id].getThreadId(), thread_id))
            return false;
        s->_agenda[id].Clear();
        removed = s->_agenda.remove(id);
    }
    // The removed entry may have been the earliest, so the alarm time is taken anew from the
    // agenda.
    s->RefreshAlarm();
    return removed;
}

void Timer::HoldClock(bool hold) { g_clock_held = hold; }

tAbsoluteTime Timer::GetAbsoluteTime()
{
    MutexLocker access(timerAccessProtect());
    Scheduler* s = Instance();
    MutexLocker lock(s->_absolutetime_protect);
    // This is the value of the thread's last turn, not a fresh reading, so it agrees with the
    // clock that decides when timers are due.
    return s->_absolutetime;
}

void Timer::Shutdown()
{
    MutexLocker access(timerAccessProtect());
    Scheduler* s = _scheduler;
    if (s) {
        s->_shutdown = true;
        KivTimings& timings = KivTimingSettings();
        bool finished = false;
        // Waits at most the configured number of polls. Other Timer calls that need the access
        // lock block meanwhile.
        for (unsigned i = 0; i < timings.scheduler_shutdown_polls; ++i) {
            if (s->State() == FINISHED_STATE) {
                finished = true;
                break;
            }
            Thread::SleepMs(timings.scheduler_shutdown_poll_ms);
        }
        if (finished) {
            // Joined before the delete, so the thread is no longer using the object's members.
            s->Join();
            delete s;
        }
        // Otherwise the thread may still run: the object is left alive on purpose.
    }
    // The next call that needs a scheduler creates a new one with an empty agenda.
    _scheduler = nullptr;
}
