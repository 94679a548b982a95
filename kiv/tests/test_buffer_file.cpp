// Byte buffer and whole-file access.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "myfile/FileBuffer.h"
#include "myfile/FileLog.h"
#include "mymem/Buffer.h"
#include "test_util.h"

// Checks the byte buffer and the whole-file reads and writes built on it, including the status
// codes and log lines that failures yield. The buffer tests write and read typed items and compare
// bytes, sizes and indexes. The file tests share a fixture that resets the process-wide failure
// counters and the replaceable system calls; a test makes a call fail by swapping in a function
// that sets errno from a global. Limits, signals and user ids are changed only in a forked child,
// which sends its status back through a pipe. The function declared here has C linkage and hands
// back a status value computed in C.
extern "C" int kiv_status_from_c(void);

TEST(Status, HeaderCompilesAsCWithTheTableValues)
{
    EXPECT_EQ(kiv_status_from_c(), 10009 + 999);
    EXPECT_EQ(eKS_ConfFileError, 1010);
    EXPECT_EQ(eKS_TemporaryPaused, 85);
    EXPECT_EQ(eKS_FatalError, 10000);
}

TEST(Buffer, LittleEndianLayoutTable)
{
    // Each row gives the writes and the exact bytes expected. 302 is 0x012E, so it is stored as 2E
    // 01, and 1000 is 0x03E8, stored as E8 03. A string is followed by one zero byte. The row with
    // an embedded NUL still takes up its three characters plus the terminator, but what follows
    // the NUL is stored as zero: 61 00 00 00, with no 62.
    struct Case {
        std::function<void(Buffer&)> write;
        std::string hex;
    } cases[] = {
        {[](Buffer& b) { b << static_cast<unsigned short>(302) << static_cast<unsigned short>(1000); }, "2E01E803"},
        {[](Buffer& b) { b << 0x0102030405060708ULL; }, "0807060504030201"},
        {[](Buffer& b) { b << 0xDEADBEEFu << static_cast<unsigned char>(7); }, "EFBEADDE07"},
        {[](Buffer& b) { b << std::string("abc"); }, "61626300"},
        {[](Buffer& b) { b << std::string("a\0b", 3); }, "61000000"},
    };
    for (const auto& c : cases) {
        unsigned char block[8200] = {};
        Buffer fixed(block, 8200);
        c.write(fixed);
        EXPECT_EQ(hexOf(block, fixed.WriteIndex()), c.hex);
        // The same writes must give the same bytes whether the memory comes from the caller or the
        // buffer grows by itself. Two hex digits stand for one byte, hence the division by two.
        Buffer growable;
        c.write(growable);
        EXPECT_EQ(growable.Size(), c.hex.size() / 2);
        EXPECT_EQ(std::string(growable.AsciiHexContent()), c.hex);
    }
}

TEST(Buffer, ReadsBackAndLeavesTargetsUntouchedPastTheEnd)
{
    Buffer b;
    // Four bytes for "abc" with its terminator, four for the integer and two for the short make
    // the ten bytes checked next.
    b << std::string("abc") << 0x11223344u << static_cast<unsigned short>(0xBEEF);
    EXPECT_EQ(b.Size(), 10u);
    std::string s;
    unsigned int u = 0;
    unsigned short h = 0;
    b >> &s >> &u >> &h;
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(u, 0x11223344u);
    EXPECT_EQ(h, 0xBEEF);
    EXPECT_EQ(b.ReadIndex(), 10u);

    unsigned long long big = 99;
    unsigned char c = 5;
    // Both indexes stand at the end now, so these reads must change neither the targets nor the
    // read index. That is why the targets start with recognisable values.
    b >> &big >> &c;
    EXPECT_EQ(big, 99u);
    EXPECT_EQ(c, 5);
    EXPECT_EQ(b.ReadIndex(), 10u);
    // The short 0xBEEF occupies bytes 8 and 9, low byte first, so byte 9 holds BE. Indexing one
    // past the last byte yields 255 instead of reading outside the block.
    EXPECT_EQ(b[9], 0xBE);
    EXPECT_EQ(b[10], 255);

    unsigned char three[3] = {1, 2, 3};
    // Three bytes cannot supply a four-byte integer. The read takes nothing at all, so the index
    // stays at 0 and the string read that follows still gets all three bytes.
    Buffer short3(three, 3);
    unsigned int v = 0xAAAAAAAA;
    short3 >> &v;
    EXPECT_EQ(v, 0xAAAAAAAAu);
    EXPECT_EQ(short3.ReadIndex(), 0u);
    // A string without a terminator ends at the end of the block.
    short3 >> &s;
    EXPECT_EQ(s, "\x01\x02\x03");
    EXPECT_EQ(short3.ReadIndex(), 3u);
}

TEST(Buffer, FixedBuffersDropWhatDoesNotFit)
{
    Buffer owned(5);
    // Items are stored whole or not at all. The first integer fills four of the five bytes and the
    // second is dropped. "x" needs two bytes with its terminator and is dropped too, while the
    // single byte written after it still fits.
    owned << 1u << 2u;
    EXPECT_EQ(owned.WriteIndex(), 4u);
    owned << std::string("x");
    EXPECT_EQ(owned.WriteIndex(), 4u);
    owned << static_cast<unsigned char>(9);
    EXPECT_EQ(owned.WriteIndex(), 5u);
    // Clearing a buffer that owns its block leaves it with size 0, and it does not turn into a
    // growable one: the byte written next is dropped.
    owned.Clear();
    EXPECT_EQ(owned.Size(), 0u);
    owned << static_cast<unsigned char>(1);
    EXPECT_EQ(owned.WriteIndex(), 0u);

    unsigned char block[4] = {0x0A, 0xFF, 0x00, 0x01};
    // Only three of the four bytes are handed over, so the trailing 01 must not show up in the hex
    // text.
    Buffer caller(block, 3);
    EXPECT_STREQ(caller.AsciiHexContent(), "0AFF00");
    // Seek moves the read and the write index together. The position just past the last byte is
    // allowed; asking for 4 leaves the index at 3.
    caller.Seek(3);
    EXPECT_EQ(caller.WriteIndex(), 3u);
    caller.Seek(4);
    EXPECT_EQ(caller.ReadIndex(), 3u);
    // With memory owned by the caller, Clear keeps both the size and the pointer, unlike the owned
    // buffer above.
    caller.Clear();
    EXPECT_EQ(caller.Size(), 3u);
    EXPECT_EQ(caller.Content(), block);
}

TEST(Buffer, GrowableSizeFollowsTheItemsWrittenAfterSeek)
{
    Buffer b;
    for (unsigned i = 0; i < 1000; ++i)
        b << i;
    EXPECT_EQ(b.Size(), 4000u);
    // Two bytes remain at 3998, too few for a four-byte item. The block grows from 4000 to 4004
    // while the write ends at 4002, so the size may exceed the write index.
    b.Seek(3998);
    // The block grows by the size of the item that did not fit.
    b << 0xAABBCCDDu;
    EXPECT_EQ(b.Size(), 4004u);
    EXPECT_EQ(b.WriteIndex(), 4002u);
    b.Seek(0);
    unsigned first = 1;
    b >> &first;
    EXPECT_EQ(first, 0u);
}

namespace {

// Injected system calls.
int g_errno = 0;
// Counts calls to writeHalfThenFail. It has to be zeroed before each use, or the first call would
// fail at once and no partial data would be written.
int g_writes = 0;
// Really writes half the data on the first call and reports the short count, so the caller has to
// come back for the rest. With 4000 bytes, 2000 reach the file before the second call fails with
// g_errno, which leaves a partial file to clean up.
ssize_t writeHalfThenFail(int fd, const void* buf, size_t n)
{
    if (g_writes++ == 0)
        return ::write(fd, buf, n / 2);
    errno = g_errno;
    return -1;
}
int openFails(const char*, int, mode_t)
{
    errno = g_errno;
    return -1;
}
// Closes the descriptor for real before reporting failure, so the test does not leak it.
int closeFails(int fd)
{
    ::close(fd);
    // Set after the real close, which may itself change errno.
    errno = g_errno;
    return -1;
}
ssize_t readFails(int, void*, size_t)
{
    errno = g_errno;
    return -1;
}
// Leaves both paths as they are, so the new data never takes the target's name and the old content
// must survive.
int renameFails(const char*, const char*)
{
    errno = g_errno;
    return -1;
}

// Runs fn in a child process and returns its status code.
int inChild(const std::function<int()>& fn)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    // Whatever fn does to resource limits, signal handling or the user id ends with the child and
    // cannot affect later tests.
    if (pid == 0) {
        close(fds[0]);
        int result = fn();
        ssize_t w = write(fds[1], &result, sizeof result);
        // _exit skips exit handlers and does not flush stdio buffers inherited from the parent,
        // which would otherwise print test output twice.
        _exit(w == sizeof result ? 0 : 1);
    }
    // The parent must drop its copy of the write end. If it stayed open, a child that died without
    // writing would leave the read below waiting forever instead of seeing end of file.
    close(fds[1]);
    int result = -1;
    if (read(fds[0], &result, sizeof result) != sizeof result)
        result = -1;
    close(fds[0]);
    int st;
    // Reaps the child so that it does not stay behind as a zombie. Its exit status is not used,
    // because a missing result already shows as -1.
    waitpid(pid, &st, 0);
    return result;
}

// Leaves out names that begin with a dot, which covers "." and "..". readdir promises no order, so
// callers should search the list and not compare positions.
std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    closedir(d);
    return names;
}

// The counters and the system call table are static state of FileBuffer, shared by all tests in
// the process. SetUp gives each test a fresh start, and TearDown puts the real calls back even
// when an ASSERT has ended the test early.
class FileBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileBuffer::ResetCounters();
        FileBuffer::SystemCalls() = FileBuffer::DefaultSystemCalls();
        g_writes = 0;
    }
    void TearDown() override { FileBuffer::SystemCalls() = FileBuffer::DefaultSystemCalls(); }

    TempDir dir;
    // 0x5A is the letter Z, which lets a test compare the file with a plain string. 4000 bytes
    // also exceed the 1000-byte file size limit set in the EFBIG case.
    std::vector<unsigned char> data = std::vector<unsigned char>(4000, 0x5A);
};

} // namespace

TEST_F(FileBufferTest, ErrnoTable)
{
    const std::string target = dir.path + "/session.bin";
    // Plain rows write to path; rows with run choose their own target inside the child. An empty
    // line means that the log must stay empty.
    struct Case {
        const char* name;
        std::function<void()> inject;      // in-process seam
        std::function<int(FileLog*)> run;  // or a child; null means a plain Write of target
        std::string path;
        tKIVStatus status;
        std::string line;
    };
    std::string longName = dir.path + "/" + std::string(300, 'n');
    // A regular file used as a folder in "/plain/f" makes the system report ENOTDIR, without any
    // injected call.
    writeFile(dir.path + "/plain", "x");
    std::vector<Case> cases = {
        {"ENOENT", nullptr, nullptr, dir.path + "/missing/f", eKS_FileNotFoundError,
         "[FATAL]   Failed to create file '" + dir.path + "/missing/f' due to non existing path."},
        {"ENOTDIR", nullptr, nullptr, dir.path + "/plain/f", eKS_DirectoryNotFoundError,
         "[FATAL]   Failed to create file '" + dir.path + "/plain/f' due to non existing path."},
        {"ENAMETOOLONG", nullptr, nullptr, longName, eKS_FileNameTooLongError,
         "[FATAL]   Failed to create file '" + longName + "' due to too long file name."},
        {"ENOSPC", [] { g_errno = ENOSPC; FileBuffer::SystemCalls().write = writeHalfThenFail; }, nullptr, target,
         eKS_FileSystemFullError, "[FATAL]   Failed to write data to '" + target + "' due to disk space full."},
        {"EIO", [] { g_errno = EIO; FileBuffer::SystemCalls().write = writeHalfThenFail; }, nullptr, target,
         eKS_HardDiskLowLevelError, "[FATAL]   Failed to write data to '" + target + "' due to low-level I/O error."},
        {"EROFS", [] { g_errno = EROFS; FileBuffer::SystemCalls().open = openFails; }, nullptr, target,
         eKS_ReadOnlyFileSystemError, "[FATAL]   Failed to create file '" + target + "' on read only file system."},
        {"EINTR", [] { g_errno = EINTR; FileBuffer::SystemCalls().write = writeHalfThenFail; }, nullptr, target,
         eKS_OtherFileSystemError, "[FATAL]   Failed to write data to '" + target + "' due to error code 4."},
        {"close fails", [] { g_errno = EIO; FileBuffer::SystemCalls().close = closeFails; }, nullptr, target,
         eKS_HardDiskLowLevelError, "[FATAL]   Failed to write data to '" + target + "' due to low-level I/O error."},
        {"rename fails", [] { g_errno = EACCES; FileBuffer::SystemCalls().rename = renameFails; }, nullptr, target,
         eKS_DirectoryAuthorizationError,
         "[FATAL]   Failed to write data to '" + target + "' due to permission or non existing path."},
        {"EFBIG", nullptr,
         [&](FileLog* log) {
             // Going over the file size limit raises SIGXFSZ, which kills the process by default.
             // Ignored, it lets write return EFBIG, the error this case needs.
             signal(SIGXFSZ, SIG_IGN);
             rlimit rl{1000, 1000};
             setrlimit(RLIMIT_FSIZE, &rl);
             return static_cast<int>(FileBuffer::Write(target, data.data(), data.size(), log));
         },
         target, eKS_MaxFileSystemLimitError,
         "[FATAL]   Failed to write data to '" + target + "' due to file system maximum limit reached."},
        {"EMFILE", nullptr,
         [&](FileLog* log) {
             // open returns the lowest free descriptor, so the probe finds the number the next
             // open would get. With a probe of 5, the limit becomes 5, descriptors 0 to 4 stay
             // valid and any further open fails with EMFILE.
             int probe = open("/dev/null", O_RDONLY);
             close(probe);
             rlimit rl{static_cast<rlim_t>(probe), static_cast<rlim_t>(probe)};
             // Overwrites both fields set above, so that the hard limit keeps its present value
             // and only the soft limit is lowered.
             getrlimit(RLIMIT_NOFILE, &rl);
             rl.rlim_cur = probe;
             setrlimit(RLIMIT_NOFILE, &rl);
             return static_cast<int>(FileBuffer::Write(target, data.data(), data.size(), log));
         },
         // The log writer cannot open its file either, so no line is written.
         target, eKS_MaxFileSystemLimitError, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with an existing target, so the check further down can tell a failed
        // write from one that damaged the old file.
        writeFile(target, "previous content");
        // The log lies next to the folder and not inside it, so it never appears in the folder
        // listing. It also has to be removed by hand.
        std::string log = dir.path + ".log";
        std::remove(log.c_str());
        // A kind of failure is logged only once until the counters are reset. Without this call,
        // later cases with the same kind of failure would find an empty log.
        FileBuffer::ResetCounters();
        FileBuffer::SystemCalls() = FileBuffer::DefaultSystemCalls();
        g_writes = 0;
        FileLog filelog(log);
        int status;
        if (c.run) {
            status = inChild([&] { return c.run(&filelog); });
        } else {
            if (c.inject)
                c.inject();
            status = FileBuffer::Write(c.path, data.data(), data.size(), &filelog);
        }
        EXPECT_EQ(status, c.status);
        std::string text = readFile(log);
        // Cuts off the 19-character prefix and the space behind it. Comparing the whole remainder
        // also proves that nothing was logged after the expected line. A text of 20 characters or
        // fewer is compared as it is, which covers the empty log.
        EXPECT_EQ(text.size() > 20 ? text.substr(20) : text, c.line.empty() ? "" : c.line + "\n");
        EXPECT_EQ(readFile(target), "previous content");
        // A failed write must not leave its temporary file in the folder.
        for (const auto& name : entries(dir.path))
            EXPECT_EQ(name.find(KIV_TEMP_FILE_INFIX), std::string::npos) << name;
        std::remove(log.c_str());
    }
}

TEST_F(FileBufferTest, PermissionDeniedForAnUnprivilegedWriter)
{
    std::string locked = dir.path + "/locked";
    // Mode 0500 lets the owner list and enter the folder but not create files in it.
    mkdir(locked.c_str(), 0500);
    std::string target = locked + "/f";
    std::string log = dir.path + ".log";
    FileLog filelog(log);
    int status = inChild([&] {
        // Root is not held back by permission bits, so the child switches to an ordinary user
        // first. The group goes before the user, since setgid would be refused once root is gone.
        // -2 tells the parent that the switch failed, apart from the -1 of inChild.
        if (geteuid() == 0) {
            passwd* nobody = getpwnam("nobody");
            if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
                return -2;
        }
        return static_cast<int>(FileBuffer::Write(target, data.data(), data.size(), &filelog));
    });
    // Restored before the skip and the checks, so the folder is writable again however the test
    // ends.
    chmod(locked.c_str(), 0700);
    if (status == -2)
        GTEST_SKIP() << "cannot drop root here";
    EXPECT_EQ(status, eKS_DirectoryAuthorizationError);
    std::string text = readFile(log);
    EXPECT_NE(text.find("[FATAL]   Failed to create file '" + target + "' due to permission or non existing path."),
              std::string::npos);
    std::remove(log.c_str());
}

TEST_F(FileBufferTest, WritesWholeFilesAndLogsEachKindOnce)
{
    std::string target = dir.path + "/f.bin";
    ASSERT_EQ(FileBuffer::Write(target, data.data(), data.size(), nullptr), eKS_Ok);
    EXPECT_EQ(readFile(target), std::string(4000, 'Z'));
    struct stat st;
    stat(target.c_str(), &st);
    // umask can only be read by setting it, so it is set to 0 and put straight back. With a mask
    // of 022 the file must have mode 0644.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

    std::string log = dir.path + ".log";
    FileLog filelog(log);
    std::string missing = dir.path + "/nope/f";
    EXPECT_EQ(FileBuffer::Write(missing, data.data(), 10, &filelog), eKS_FileNotFoundError);
    EXPECT_EQ(FileBuffer::Write(missing, data.data(), 10, &filelog), eKS_FileNotFoundError);
    unsigned n = 0;
    unsigned char buf[16];
    EXPECT_EQ(FileBuffer::Read(missing, buf, 16, &n, &filelog), eKS_FileNotFoundError);
    EXPECT_EQ(FileBuffer::Read(missing, buf, 16, &n, &filelog), eKS_FileNotFoundError);
    std::string text = readFile(log);
    // Four failed calls give two lines: one for the repeated write and one for the repeated read,
    // as each kind is counted separately. After the reset, one more failed write adds a third.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_NE(text.find("[ERROR]   Failed to open file '" + missing + "' due to non existing path."),
              std::string::npos);
    FileBuffer::ResetCounters();
    FileBuffer::Write(missing, data.data(), 10, &filelog);
    text = readFile(log);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    std::remove(log.c_str());

    // A folder in the way is refused and left alone.
    std::string folder = dir.path + "/folder";
    mkdir(folder.c_str(), 0700);
    EXPECT_EQ(FileBuffer::Write(folder, data.data(), 10, nullptr), eKS_OtherFileSystemError);
    EXPECT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(FileBufferTest, ReadsUpToTheLimit)
{
    std::string target = dir.path + "/r.bin";
    writeFile(target, "0123456789");
    unsigned char buf[32];
    unsigned n = 77;
    EXPECT_EQ(FileBuffer::Read(target, buf, 32, &n, nullptr), eKS_Ok);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), "0123456789");
    // A file longer than the limit is no error: the first four of ten bytes are read and the
    // status is still eKS_Ok. A limit of 0 and an empty file succeed as well, with a count of 0.
    EXPECT_EQ(FileBuffer::Read(target, buf, 4, &n, nullptr), eKS_Ok);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(FileBuffer::Read(target, buf, 0, &n, nullptr), eKS_Ok);
    EXPECT_EQ(n, 0u);
    writeFile(target, "");
    EXPECT_EQ(FileBuffer::Read(target, buf, 32, &n, nullptr), eKS_Ok);
    EXPECT_EQ(n, 0u);

    // A failing read: its status, one ERROR line, then silence until the counters are reset.
    std::string log = dir.path + ".log";
    FileLog filelog(log);
    g_errno = EIO;
    FileBuffer::SystemCalls().read = readFails;
    EXPECT_EQ(FileBuffer::Read(target, buf, 32, &n, &filelog), eKS_HardDiskLowLevelError);
    EXPECT_EQ(FileBuffer::Read(target, buf, 32, &n, &filelog), eKS_HardDiskLowLevelError);
    std::string text = readFile(log);
    // Equality with the whole rest of the log, not a search, shows that the second failing read
    // added no line.
    EXPECT_EQ(text.substr(19), " [ERROR]   Failed to read data from file '" + target + "' due to low-level I/O error.\n");
    std::remove(log.c_str());
}

TEST_F(FileBufferTest, ExistenceTable)
{
    writeFile(dir.path + "/file", "x");
    // A folder counts as existing, just like a file. A path that runs through a regular file is
    // told apart from one that is merely absent.
    struct {
        std::string path;
        FileBuffer::tFileExistenceStatus status;
    } cases[] = {
        {dir.path + "/file", FileBuffer::eEXIST},
        {dir.path, FileBuffer::eEXIST},
        {dir.path + "/none", FileBuffer::eDONTEXIST},
        {dir.path + "/file/below", FileBuffer::eBADPATHERROR},
        {dir.path + "/" + std::string(300, 'x'), FileBuffer::eNAMETOOLONGERROR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileBuffer::Exists(c.path), c.status) << c.path;
}

// A FIFO, a folder or a device where a session file or the log is expected: refused at once, never a
// blocked open.
TEST_F(FileBufferTest, SpecialFilesAreRefusedWithoutBlocking)
{
    const std::string fifo = dir.path + "/fifo.bin", folder = dir.path + "/folder.bin";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Lets a blocked open through, so that a failure ends the test rather than hanging it.
    auto unblock = [&] {
        // On Linux, opening a FIFO for reading and writing succeeds without a partner and supplies
        // the missing end to whoever is stuck in open.
        if (int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK); fd >= 0)
            close(fd);
    };
    auto within = [&](std::function<void()> f) {
        auto run = std::async(std::launch::async, f);
        // The outcome is recorded before unblock runs, so a call that had to be released still
        // counts as blocked.
        const bool done = run.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!done)
            unblock();
        // Waits for the task to finish and passes on any exception it threw. Without unblock, a
        // stuck open would hang the test here.
        run.get();
        return done;
    };
    for (const std::string& path : {fifo, folder, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        FileBuffer::ResetCounters();
        unsigned char buf[16];
        // Starts at 7 so that a refused read must be seen to set the count to 0.
        unsigned n = 7;
        tKIVStatus st = eKS_Ok;
        EXPECT_TRUE(within([&] { st = FileBuffer::Read(path, buf, sizeof buf, &n, nullptr); }));
        EXPECT_EQ(st, eKS_OtherFileSystemError);
        EXPECT_EQ(n, 0u);
    }

    FileLog log(fifo);
    testing::internal::CaptureStderr();
    bool appended = true;
    // The second append runs only because the first returns false. Two refused appends must still
    // give the single warning compared below.
    EXPECT_TRUE(within([&] { appended = log.AppendInfo("one") || log.AppendInfo("two"); }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(appended);
    EXPECT_EQ(err, "libkiv: log file '" + fifo + "' is not a regular file; nothing is logged there.\n");
    // A regular file logs as before.
    log.SetFileName(dir.path + "/plain.log");
    EXPECT_TRUE(log.AppendInfo("three"));
    EXPECT_NE(readFile(dir.path + "/plain.log").find("[INFO]    three\n"), std::string::npos);
}
