// Threads, recursive mutex and the log writer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "myfile/FileLog.h"
#include "mythread/Thread.h"
#include "test_util.h"

namespace {

// Runs a given function as the thread body. The counter goes up before the call, so a body that
// throws is counted too.
class FnThread : public Thread {
public:
    explicit FnThread(std::function<void()> fn) : _fn(std::move(fn)) {}
    std::atomic<int> runs{0};

protected:
    void Execute(void*) override
    {
        ++runs;
        _fn();
    }

private:
    std::function<void()> _fn;
};

// Turns a ThreadException into its text. Other exception types pass through and fail the test, and
// the fallback text matches none of the expected messages.
std::string describe(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const ThreadException& e) {
        return e.Description();
    }
    return "(no exception)";
}

// Samples the state about once per millisecond, so a state that lasts less than that can be
// missed. Callers wait for lasting states or make the state long enough.
bool waitForState(Thread& t, tState s, int ms = 5000)
{
    for (int i = 0; i < ms; ++i) {
        if (t.State() == s)
            return true;
        Thread::SleepMs(1);
    }
    return false;
}

} // namespace

TEST(Thread, MisuseIsReportedWithExactTexts)
{
    FnThread idle([] {});
    EXPECT_EQ(idle.State(), INITIALIZED_STATE);
    EXPECT_EQ(describe([&] { idle.Join(); }), "ThreadException: Thread ID not available since not yet running.");
    EXPECT_EQ(describe([&] { idle.Id(); }), "ThreadException: Thread ID not available since not yet running.");
    EXPECT_EQ(describe([&] { idle.Argument(); }),
              "ThreadException: Thread Argument not available since not yet started.");
    EXPECT_EQ(describe([&] { idle.Resume(); }), "ThreadException: Tried to resume a not stopped thread.");

    std::atomic<bool> release{false};
    // The body spins until released, which keeps the thread in RUNNING_STATE while the misuse
    // calls are checked.
    FnThread busy([&] {
        while (!release)
            Thread::Yield();
    });
    int arg = 7;
    busy.Start(&arg);
    EXPECT_EQ(busy.State(), RUNNING_STATE);
    EXPECT_EQ(busy.Argument(), &arg);
    EXPECT_EQ(describe([&] { busy.Start(nullptr); }),
              "ThreadException: Tried to start or restart an already running thread.");
    // The refused Start passed nullptr; the argument of the running thread must not have been
    // replaced by it.
    EXPECT_EQ(busy.Argument(), &arg);
    EXPECT_EQ(describe([&] { busy.Resume(); }), "ThreadException: Tried to resume a not stopped thread.");
    release = true;
    ASSERT_TRUE(waitForState(busy, FINISHED_STATE));
    // The identifier stays available once the body has finished, and Join does not change it.
    pthread_t first = busy.Id();
    busy.Join();
    EXPECT_EQ(busy.State(), FINISHED_STATE);
    EXPECT_TRUE(Thread::equal(busy.Id(), first));

    // A finished object runs its body again.
    busy.Start(nullptr);
    ASSERT_TRUE(waitForState(busy, FINISHED_STATE));
    busy.Join();
    // Both starts used the same object and the same function. The second one returns at once
    // because release is still true.
    EXPECT_EQ(busy.runs, 2);
}

TEST(Thread, StopHoldsTheBodyUntilResume)
{
    std::atomic<bool> release{false};
    FnThread t([&] {
        while (!release)
            Thread::Yield();
    });
    t.Start(nullptr);
    // Stop is called from a thread of its own, and that thread is joined only after Resume. The
    // test therefore also works if Stop does not return before the thread is resumed.
    std::thread stopper([&] { t.Stop(); });
    while (t.State() != STOPPED_STATE)
        Thread::Yield();
    t.Resume();
    stopper.join();
    // The body is still spinning at this point, so the state must be running again and cannot be
    // finished yet.
    EXPECT_EQ(t.State(), RUNNING_STATE);
    release = true;
    ASSERT_TRUE(waitForState(t, FINISHED_STATE));
    t.Join();
}

TEST(Thread, WaitMsPassesThroughSleepingState)
{
    std::atomic<bool> inWait{false};
    // The lambda is created before the thread object exists, so it reaches the object through this
    // pointer, which must be set before Start.
    FnThread* self = nullptr;
    FnThread t([&] {
        inWait = true;
        // The 200 ms are long against the 1 ms polling of waitForState, so the sleeping state can
        // be observed.
        self->WaitMs(200);
    });
    self = &t;
    t.Start(nullptr);
    while (!inWait)
        Thread::Yield();
    ASSERT_TRUE(waitForState(t, SLEEPING_STATE));
    ASSERT_TRUE(waitForState(t, FINISHED_STATE));
    t.Join();
}

TEST(Thread, ExceptionLeavingTheBodyEndsTheThreadNormally)
{
    // Three kinds of exception are covered: a standard one gives its what() text, a
    // ThreadException its description with the prefix, and anything else a fixed text.
    struct Case {
        std::function<void()> body;
        std::string text;
    } cases[] = {
        {[] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
        {[] { throw ThreadException("inner misuse"); }, "ThreadException: inner misuse"},
        {[] { throw 42; }, "unknown exception"},
    };
    for (auto& c : cases) {
        FnThread t(c.body);
        t.Start(nullptr);
        // The state must reach finished although the body threw, and the text is read after Join.
        ASSERT_TRUE(waitForState(t, FINISHED_STATE));
        t.Join();
        EXPECT_EQ(t.ExceptionText(), c.text);
    }
}

TEST(Thread, SleepMsHonoursTheDelay)
{
    // A steady clock is used since setting the system time must not affect the measurement.
    auto start = std::chrono::steady_clock::now();
    Thread::SleepMs(0);
    Thread::SleepMs(30);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 30);
    EXPECT_EQ(Thread::Sleep(0), 0);
}

TEST(Mutex, RecursiveLockBlocksOthersUntilFullyReleased)
{
    Mutex m;
    std::atomic<bool> otherHasIt{false};
    m.Lock();
    m.Lock();
    // The main thread holds the mutex twice, so this thread must stay blocked through the first
    // Unlock and get in only after the second.
    std::thread other([&] {
        m.Lock();
        otherHasIt = true;
        m.Unlock();
    });
    // Gives the other thread time to reach Lock. If it starts late, the check shows less but
    // cannot fail wrongly.
    Thread::SleepMs(20);
    EXPECT_FALSE(otherHasIt);
    m.Unlock();
    Thread::SleepMs(20);
    EXPECT_FALSE(otherHasIt);
    m.Unlock();
    other.join();
    EXPECT_TRUE(otherHasIt);
}

// gtest builds a new fixture for each test, so each gets its own TempDir and log path.
class FileLogTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path() const { return dir.path + "/kivdll.log"; }
};

TEST_F(FileLogTest, LineFormatInLocalTime)
{
    // Three hours east of UTC: the stamp must be local time, not UTC.
    setenv("TZ", "KIV-3", 1);
    // Makes the C library read the changed TZ. In POSIX notation the sign is reversed, so "KIV-3"
    // lies three hours ahead of UTC.
    tzset();
    FileLog log(path());
    // Taken on both sides of the writes, so the stamp must equal one of the two unless the writes
    // take longer than a second.
    std::time_t before = std::time(nullptr);
    ASSERT_TRUE(log.AppendInfo("hello\n"));
    ASSERT_TRUE(log.AppendWarning("two\nlines"));
    ASSERT_TRUE(log.AppendLog("plain"));
    std::time_t after = std::time(nullptr);
    std::string text = readFile(path());

    // Computes the expected stamp without the time zone code under test: it adds 3 x 3600 = 10800
    // seconds and formats the result as UTC.
    auto stampOf = [](std::time_t t) {
        char buf[32];
        std::tm tm;
        std::time_t local = t + 3 * 3600;
        gmtime_r(&local, &tm);
        std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
        return std::string(buf);
    };
    // The stamp "YYYY/mm/dd HH:MM:SS" is 19 characters long.
    std::string stamp = text.substr(0, 19);
    EXPECT_TRUE(stamp == stampOf(before) || stamp == stampOf(after)) << stamp;
    // A message that already ends in a newline gets no second one, an inner newline starts no new
    // stamp, and AppendLog writes no tag.
    std::string expected = stamp + " [INFO]    hello\n" + stamp + " [WARNING] two\nlines\n" + stamp + " plain\n";
    // If the second changed during the writes, the lines may carry different stamps. Only the
    // length is certain then.
    if (stampOf(before) == stampOf(after))
        EXPECT_EQ(text, expected);
    else
        EXPECT_EQ(text.size(), expected.size());
    // TZ belongs to the whole process and would otherwise reach later tests.
    unsetenv("TZ");
    tzset();
}

// The log switch rules everything: with it off, debug mode alone writes nothing. With it on, only
// AppendDebug also needs debug mode; AppendTrace does not.
TEST_F(FileLogTest, SwitchMatrix)
{
    struct Case {
        bool log, debug;
        bool info, debugLine, trace;
    } cases[] = {
        {true, false, true, false, true},
        {true, true, true, true, true},
        {false, true, false, false, false},
        {false, false, false, false, false},
    };
    for (const auto& c : cases) {
        FileLog log(path());
        // Removes the file of the previous row, so that the text found belongs to this row.
        log.Delete();
        log.SetLogMode(c.log);
        log.SetDebugMode(c.debug);
        EXPECT_EQ(log.AppendInfo("i"), c.info);
        EXPECT_EQ(log.AppendDebug("d"), c.debugLine);
        EXPECT_EQ(log.AppendTrace("t"), c.trace);
        std::string text = readFile(path());
        EXPECT_EQ(text.find("[INFO]    i\n") != std::string::npos, c.info);
        EXPECT_EQ(text.find("[DEBUG]   d\n") != std::string::npos, c.debugLine);
        EXPECT_EQ(text.find("[TRACE]   t\n") != std::string::npos, c.trace);
        // A switched-off log must not even create the file.
        EXPECT_EQ(fileExists(path()), c.log);
    }
}

TEST_F(FileLogTest, TagsDeleteAndUnopenableFile)
{
    FileLog log(path());
    log.SetDebugMode(true);
    EXPECT_TRUE(log.AppendFatal("a"));
    EXPECT_TRUE(log.AppendError("b"));
    EXPECT_TRUE(log.AppendDebug("c"));
    std::string text = readFile(path());
    EXPECT_NE(text.find(" [FATAL]   a\n"), std::string::npos);
    EXPECT_NE(text.find(" [ERROR]   b\n"), std::string::npos);
    EXPECT_NE(text.find(" [DEBUG]   c\n"), std::string::npos);
    log.Delete();
    EXPECT_TRUE(log.AppendInfo("only"));
    text = readFile(path());
    // Skips the 19 characters of the stamp. The exact match shows that Delete removed the earlier
    // lines and that the next append created the file again.
    EXPECT_EQ(text.substr(19), " [INFO]    only\n");

    FileLog nowhere(dir.path + "/missing/dir/x.log");
    // A path that cannot be opened, or none at all, gives a false result and no exception.
    EXPECT_FALSE(nowhere.AppendInfo("lost"));
    FileLog unnamed;
    EXPECT_FALSE(unnamed.AppendInfo("lost"));
}

// Eight writers with 50 lines each make 400. Mixed writes would break the fixed start of a line or
// change the count.
TEST_F(FileLogTest, ConcurrentWritersKeepLinesWhole)
{
    FileLog log(path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                log.AppendInfo("writer " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& th : threads)
        th.join();
    std::istringstream lines(readFile(path()));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        // After the 19 characters of the stamp come exactly 12: a blank, the tag, four blanks and
        // the first letter of "writer".
        EXPECT_EQ(line.substr(19, 12), " [INFO]    w") << line;
        ++count;
    }
    EXPECT_EQ(count, 400);
}
