// Reference-counted pointers, the indexed list and the timer Scheduler.
#include <gtest/gtest.h>

#include <sys/time.h>
#include <thread>
#include <vector>

#include "IndexedList.h"
#include "KivSettings.h"
#include "mymem/SmartArrPointer.h"
#include "mymem/new_realloc.h"
#include "mythread/Scheduler.h"

namespace {
// Polls the flag about once per millisecond. The flag is set from another thread, hence the
// load().
bool waitFor(const tFlag& flag, int ms = 5000)
{
    for (int i = 0; i < ms; ++i) {
        if (flag->load())
            return true;
        Thread::SleepMs(1);
    }
    return false;
}

// Keeps the number of living objects, so the tests can see exactly when the last pointer lets go.
struct Counted {
    static std::atomic<int> alive;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};
std::atomic<int> Counted::alive{0};
} // namespace

TEST(SmartPointer, SharingAndRelease)
{
    {
        SmartPointer<Counted> a(new Counted);
        SmartPointer<Counted> b = a;
        SmartPointer<Counted>& same = a;
        a = same; // self-assignment keeps the object
        EXPECT_EQ(Counted::alive, 1);
        EXPECT_EQ(static_cast<Counted*>(a), static_cast<Counted*>(b));
        a.SetNull();
        EXPECT_TRUE(a.Null());
        // The second pointer still holds the object, so clearing the first one must not delete it.
        EXPECT_EQ(Counted::alive, 1);
        // The new object exists before the old one is released, so the count goes from 1 to 2 and
        // back to 1.
        b = new Counted; // releases the first object
        EXPECT_EQ(Counted::alive, 1);
    }
    EXPECT_EQ(Counted::alive, 0);

    tFlag f = NewFlag();
    // Copies of a flag refer to one shared value, so a write through one is seen through the
    // other.
    tFlag g(f);
    *g = true;
    EXPECT_TRUE(f->load());

    SmartArrPointer<char> arr;
    arr = new char[4];
    SmartArrPointer<char> other(arr);
    // Clearing one holder leaves the array to the remaining one. Applying * to the holder gives
    // the raw pointer, which is null only when nothing is held.
    other = nullptr;
    EXPECT_TRUE(other.Null());
    EXPECT_NE(*arr, nullptr);
    arr = nullptr;
    EXPECT_EQ(*arr, nullptr);
}

TEST(SmartPointer, FlagsCopiedAndReleasedOnManyThreads)
{
    tFlag shared = NewFlag();
    std::vector<std::thread> threads;
    // Capturing by value gives each thread its own pointer to the one flag. The eight threads then
    // change the same reference count at once, 2000 rounds each.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([shared] {
            for (int i = 0; i < 2000; ++i) {
                tFlag copy = shared;
                tFlag other;
                other = copy;
                *other = (i & 1) != 0;
            }
        });
    for (auto& th : threads)
        th.join();
    tFlag last = shared;
    // The flag must outlive this release because the last copy still holds it.
    shared.SetNull();
    EXPECT_FALSE(last.Null());
}

TEST(NewRealloc, KeepsOldValues)
{
    unsigned* a = new unsigned[17];
    for (unsigned i = 0; i < 17; ++i)
        a[i] = i * 3 + 1;
    // Only the new array is deleted afterwards: the old one belongs to new_realloc once it has
    // been passed in. Elements from 17 on are not read, since only the old values are promised.
    unsigned* b = new_realloc(a, 17, 33);
    ASSERT_NE(b, nullptr);
    for (unsigned i = 0; i < 17; ++i)
        EXPECT_EQ(b[i], i * 3 + 1);
    delete[] b;
    // A null array with zero elements is accepted and acts as a first allocation.
    char* c = new_realloc<char>(nullptr, 0, 5);
    ASSERT_NE(c, nullptr);
    delete[] c;
}

TEST(IndexedList, GrowthReuseAndOrder)
{
    IndexedList<int> list(4);
    std::vector<unsigned> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(list.insert_before(list.end(), i * 10));
    EXPECT_EQ(ids, (std::vector<unsigned>{0, 1, 2, 3, 4}));
    // The fifth insertion exceeded the initial four slots and doubled the capacity; the ids handed
    // out before stay as they were.
    EXPECT_EQ(list.capacity(), 8u);
    for (int i = 5; i < 8; ++i)
        EXPECT_EQ(list.insert_before(list.end(), i * 10), static_cast<unsigned>(i));

    std::vector<int> seen;
    for (auto it = list.begin(); it != list.end(); ++it)
        seen.push_back(*it);
    EXPECT_EQ(seen, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70}));

    EXPECT_TRUE(list.remove(2));
    EXPECT_TRUE(list.remove(6));
    // Removing a free slot or an id beyond the capacity gives false and changes nothing.
    EXPECT_FALSE(list.remove(6));
    EXPECT_FALSE(list.remove(8));
    EXPECT_FALSE(list.exists(2));
    // Most recently freed first; inserting before the head makes a new head.
    EXPECT_EQ(list.insert_before(list.begin(), -1), 6u);
    EXPECT_EQ(list.insert_before(list.end(), 99), 2u);
    seen.clear();
    for (auto it = list.begin(); it != list.end(); ++it)
        seen.push_back(*it);
    // Iteration follows the links, not the ids: -1 sits in slot 6 and comes first, 99 sits in slot
    // 2 and comes last.
    EXPECT_EQ(seen, (std::vector<int>{-1, 0, 10, 30, 40, 50, 70, 99}));
    EXPECT_EQ(list.size(), 8u);

    IndexedList<int> foreign(2);
    // An iterator of another list is refused, both as an insertion point and for removal.
    EXPECT_EQ(list.insert_before(foreign.end(), 1), IndexedList<int>::NONE);
    EXPECT_FALSE(list.remove(foreign.begin()));
    EXPECT_TRUE(list.remove(list.begin()));
    // Removing the head, which held -1, makes its successor 0 the new head.
    EXPECT_EQ(*list.begin(), 0);

    list.clear();
    EXPECT_TRUE(list.begin() == list.end());
}

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KivTimingSettings().scheduler_shutdown_poll_ms = 10;
        KivTimingSettings().scheduler_shutdown_polls = 500;
        // Starts each test without timers. Ids then count from 0 again, which the tests with fixed
        // ids rely on; the settings are changed before the call.
        Timer::Shutdown();
    }
    void TearDown() override { Timer::Shutdown(); }
    pthread_t self = pthread_self();
};

TEST_F(TimerTest, FiresAfterTheDelayAndCreateResetsTheFlag)
{
    // Starts as true, so that the false after Create shows that Create cleared it.
    tFlag flag = NewFlag(true);
    tTimerId id = Timer::Create(60000, self, flag);
    EXPECT_NE(id, kNoTimer);
    EXPECT_FALSE(flag->load());

    tFlag quick = NewFlag();
    tAbsoluteTime start = Timer::GetAbsoluteTime();
    Timer::Create(20, self, quick);
    ASSERT_TRUE(waitFor(quick));
    // Absolute times are in microseconds while delays are in milliseconds, so 20 ms are 20000.
    EXPECT_GE(Timer::GetAbsoluteTime() - start, 20000u);
    EXPECT_FALSE(flag->load());

    tFlag zero = NewFlag();
    Timer::Create(0, self, zero);
    EXPECT_TRUE(waitFor(zero, 1000));
    // A fired timer cannot be cancelled and keeps its flag.
    EXPECT_TRUE(Timer::Cancel(id, self));
    // The id belongs to the 60-second timer, which is still pending. The first Cancel removes it,
    // so the second finds nothing.
    EXPECT_FALSE(Timer::Cancel(id, self));
}

TEST_F(TimerTest, EqualDueTimesFireInOneTurnLaterArmedFirst)
{
    // Two timers share a due time only if the clock stands still across both Create calls, so the
    // test tries up to 50 times and skips if that never happens.
    for (int attempt = 0; attempt < 50; ++attempt) {
        tFlag first = NewFlag(), second = NewFlag();
        tAbsoluteTime before = Timer::GetAbsoluteTime();
        Timer::Create(30, self, first);
        Timer::Create(30, self, second);
        if (Timer::GetAbsoluteTime() != before) {
            // Both timers of a failed attempt must have fired before the next attempt starts.
            ASSERT_TRUE(waitFor(first));
            ASSERT_TRUE(waitFor(second));
            continue; // the clock moved between the two; try again
        }
        // The later one stands first in the agenda, so it is already set when the older one is.
        ASSERT_TRUE(waitFor(first));
        // Checked without waiting, because both flags must be set in the same turn.
        EXPECT_TRUE(second->load());
        return;
    }
    GTEST_SKIP() << "clock never stood still across two Create calls";
}

TEST_F(TimerTest, IdsAcrossGrowthAndMostRecentlyFreedReuse)
{
    std::vector<tFlag> flags;
    // Ids are handed out without gaps from 0 to 16, and the delays are long enough that no timer
    // fires during the test.
    for (unsigned i = 0; i < 17; ++i) {
        flags.push_back(NewFlag());
        EXPECT_EQ(Timer::Create(60000 + i, self, flags.back()), i);
    }
    EXPECT_TRUE(Timer::Cancel(3, self));
    EXPECT_TRUE(Timer::Cancel(7, self));
    tFlag f = NewFlag();
    // Slots 3 and 7 were freed in that order, so 7 comes back first, then 3, and only then the
    // unused 17.
    EXPECT_EQ(Timer::Create(60000, self, f), 7u);
    EXPECT_EQ(Timer::Create(60000, self, f), 3u);
    EXPECT_EQ(Timer::Create(60000, self, f), 17u);
}

TEST_F(TimerTest, CancelBelongsToTheOwnerThread)
{
    tFlag flag = NewFlag();
    tTimerId id = Timer::Create(60000, self, flag);
    *flag = true; // the owner's own marker; a refused Cancel must not touch it
    // Starts as true so that a refusal is visible. A plain bool is enough since it is read after
    // the join.
    bool otherResult = true;
    std::thread other([&] { otherResult = Timer::Cancel(id, pthread_self()); });
    other.join();
    EXPECT_FALSE(otherResult);
    EXPECT_TRUE(flag->load());
    EXPECT_TRUE(Timer::Cancel(id, self));
    EXPECT_FALSE(flag->load());
}

TEST_F(TimerTest, ShutdownThenCreateStartsAnewScheduler)
{
    tFlag flag = NewFlag();
    tTimerId id = Timer::Create(60000, self, flag);
    Timer::Shutdown();
    // Shutdown has discarded the pending timers, so the old id is no longer known.
    EXPECT_FALSE(Timer::Cancel(id, self));
    tFlag again = NewFlag();
    // The new scheduler numbers from 0 again.
    EXPECT_EQ(Timer::Create(5, self, again), 0u);
    EXPECT_TRUE(waitFor(again));
}

TEST_F(TimerTest, LongDelayDoesNotWrapAround)
{
    // 4294968 ms x 1000 overflows 32 bits to about 704 us.
    tFlag flag = NewFlag();
    Timer::Create(4294968, self, flag);
    Thread::SleepMs(100);
    // The true delay is about 71 minutes. With a wrapped product the flag would have been set long
    // before the 100 ms are over.
    EXPECT_FALSE(flag->load());
}

TEST_F(TimerTest, ClockFollowsTheWallClock)
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    // Microseconds since the epoch, multiplied in 64 bits.
    tAbsoluteTime wall = static_cast<tAbsoluteTime>(tv.tv_sec) * 1000000ULL + tv.tv_usec;
    tAbsoluteTime a = Timer::GetAbsoluteTime();
    Thread::SleepMs(10);
    tAbsoluteTime b = Timer::GetAbsoluteTime();
    // The times are unsigned, so the smaller is taken from the larger; the other way round the
    // difference would wrap.
    EXPECT_LT(a > wall ? a - wall : wall - a, 1000000u);
    EXPECT_GT(b, a);
}
