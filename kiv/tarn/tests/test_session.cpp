// The session: file records, the file mask, chunk hand-out and reports, progress and read-back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "myfile/FileBuffer.h"
#include "myrandom/myrandom.h"
#include "priv/AppMsg.h"
#include "priv/Session.h"
#include "tarn_test_util.h"

namespace {

// Depends only on id and position, so any chunk can be built again for comparison. The product
// wraps at 32 bits, and the cast keeps eight bits of the shifted sum: byte 1 of file 1 is 324027
// modulo 256, which is 187.
std::string fileBytes(tUInt32 id, tUInt32 size)
{
    std::string s(size, '\0');
    for (tUInt32 i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 2654435761u + id * 97) >> 13);
    return s;
}

// Fills all 65536 bytes, with zeros past the end of the file. For a file of 65537 bytes, chunk 1
// holds one byte of the file and 65535 zeros.
ChunkBuffer chunkOf(const std::string& file, tUInt32 chunk)
{
    ChunkBuffer c(nullptr);
    for (tUInt32 i = 0; i < kChunkSize; ++i) {
        const size_t at = static_cast<size_t>(chunk) * kChunkSize + i;
        c.SetValue(i, at < file.size() ? static_cast<tByte>(file[at]) : 0);
    }
    return c;
}

// The session is given a pointer to the log inside r. Members are destroyed in reverse order, so r
// must stay declared before s to outlive it.
struct SessionFixture : ::testing::Test {
    Repo r;
    Session s;
    SessionFixture()
    {
        s.SetRepository(r.repo);
        s.SetFileLog(&r.log);
    }
    // The chunk count is rounded up: 0 bytes give 0 chunks, 65536 give 1 and 65537 give 2. The
    // file version is the id and the global version 77.
    void add(tUInt32 id, tUInt32 size)
    {
        ASSERT_TRUE(s.AddFile(id, "file" + std::to_string(id), size, (size + kChunkSize - 1) / kChunkSize, id, 77));
    }
    // Hands out and delivers every selected chunk, with the bytes of fileBytes.
    void downloadAll()
    {
        tUInt32 f;
        tUInt16 c;
        // Ends only because each chunk is reported as delivered: one that stays out would be
        // handed out again once nothing else is pending.
        while (s.GetRandomChunkForDownload(&f, &c)) {
            const auto file = s.FindFile(f);
            ASSERT_NE(file, nullptr);
            ASSERT_EQ(s.ReportDownloadedChunk(f, c, chunkOf(fileBytes(f, file->Size()), c)), eKS_Ok);
        }
    }
};

TEST_F(SessionFixture, AddFileRefusesRecordsItCannotHold)
{
    struct Case {
        tUInt32 id, size, chunks;
        bool ok;
    };
    // The order matters: the second record with id 2 fits its size and is refused only because the
    // id is already taken.
    const Case cases[] = {
        {1, 0, 0, true},       {2, 65537, 2, true},           {3, 65537, 1, false},
        {2, 10, 1, false},     {0xFFFFFFFF, 1, 1, false},     {4, 1, 65537, false},
        {5, 100, 2, false},    {6, 100, 5000, false},         {7, 0, 3, false},
        {8, 0, 1, false},      {9, 65536, 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.AddFile(c.id, "f", c.size, c.chunks, 1, 1), c.ok) << c.id << "/" << c.chunks;
    EXPECT_EQ(s.GetFileNb(), 2u);
    tUInt32 pending, downloading, downloaded;
    s.Counts(&pending, &downloading, &downloaded);
    // Both come from file 2; file 1 is empty and has no chunks, and the refused records add
    // nothing.
    EXPECT_EQ(pending, 2u);
}

TEST_F(SessionFixture, AddFileHoldsTheLargestChunkCount)
{
    // Calls AddFile with the count written out: 0xFFFFFFFF bytes round up to 65536 chunks,
    // numbered 0 to 65535, so the count itself needs more than 16 bits.
    ASSERT_TRUE(s.AddFile(1, "big", 0xFFFFFFFFu, 65536, 1, 1));
    tUInt32 pending, downloading, downloaded;
    s.Counts(&pending, &downloading, &downloaded);
    EXPECT_EQ(pending, 65536u);
    EXPECT_EQ(s.GetPos(1, 65535), 65535u);
}

TEST_F(SessionFixture, FileMaskSelection)
{
    add(1, 65536 * 2);
    add(2, 65536 * 3);
    add(3, 65536);
    // A mask has one byte per file, and zero bytes do not end it as they would a string. Any value
    // but 0 selects, also 0x80 and 0xFF, which are negative where char is signed. A null mask
    // selects all 2 + 3 + 1 chunks.
    const struct {
        const char* mask;
        int selected;
    } cases[] = {{nullptr, 6}, {"\x01\x00\x00", 2}, {"\x00\x80\x00", 3}, {"\x00\x00\xFF", 1}, {"\x00\x00\x00", 0}};
    for (const auto& c : cases) {
        s.ApplyFileMask(c.mask);
        std::set<std::pair<tUInt32, tUInt16>> handed;
        tUInt32 f;
        tUInt16 ch;
        // Once nothing is pending, a chunk already out is handed out again; the insert then fails
        // and ends the loop. The limit of 10 lies above the six chunks there are.
        while (handed.size() < 10 && s.GetRandomChunkForDownload(&f, &ch) && handed.insert({f, ch}).second) {
        }
        EXPECT_EQ(static_cast<int>(handed.size()), c.selected);
        // Gives the chunks back, so that the next mask starts with all of them pending.
        for (auto& h : handed)
            s.ReportFailedChunk(h.first, h.second);
    }
    // No file has id 99: a given mask leaves it out, while a null mask takes it in.
    EXPECT_EQ(s.IsFileFiltered(99, "\x01\x01\x01"), 0u);
    EXPECT_EQ(s.IsFileFiltered(99, nullptr), 1u);

    // Nothing selected: complete at once, and a poller waiting for 1000 sees it.
    s.ApplyFileMask("\x00\x00\x00");
    EXPECT_TRUE(s.IsDownloadCompleted());
    EXPECT_TRUE(s.SelectsNoChunk());
    EXPECT_EQ(s.DownloadStatus(), 1000);
    // A file added later is selected until the next mask.
    add(4, 1);
    EXPECT_FALSE(s.SelectsNoChunk());
    EXPECT_EQ(s.DownloadStatus(), 0);
}

TEST_F(SessionFixture, TheMaskIsReadAsOneBytePerFileAndNoMore)
{
    add(1, 65536);
    add(2, 65536 * 2);
    add(3, 65536 * 3);
    // Each mask sits in a heap block of exactly three bytes: a read beyond it is an ASan report.
    const struct {
        std::vector<char> bytes;
        std::vector<tUInt32> files;
    } cases[] = {
        {{0, 0, 1}, {3}}, {{1, 0, 0}, {1}}, {{0, '\x80', 0}, {2}}, {{'\xFF', 0, 2}, {1, 3}}, {{0, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<char[]> mask(new char[3]);
        std::memcpy(mask.get(), c.bytes.data(), 3);
        s.ApplyFileMask(mask.get());
        std::vector<tUInt32> files;
        for (tUInt32 id = 1; id <= 3; ++id)
            if (s.IsFileFiltered(id, mask.get()) != 0)
                files.push_back(id);
        EXPECT_EQ(files, c.files);
        tUInt32 f;
        tUInt16 ch;
        std::set<tUInt32> handed;
        // Packs file and chunk into one number, so chunk 2 of file 3 is 302. Dividing by 100 gets
        // them back, as no file here has more than three chunks.
        while (s.GetRandomChunkForDownload(&f, &ch) && handed.insert(f * 100 + ch).second) {
        }
        std::set<tUInt32> handed_files;
        for (tUInt32 h : handed)
            handed_files.insert(h / 100);
        EXPECT_EQ(std::vector<tUInt32>(handed_files.begin(), handed_files.end()), c.files);
        for (tUInt32 h : handed)
            s.ReportFailedChunk(h / 100, static_cast<tUInt16>(h % 100));
    }
}

TEST_F(SessionFixture, ReportsAndProgress)
{
    add(1, 65536 * 3 + 1);
    s.ApplyFileMask(nullptr);
    EXPECT_EQ(s.DownloadStatus(), 0);
    EXPECT_FALSE(s.IsDownloadCompleted());

    tUInt32 f;
    tUInt16 c;
    ASSERT_TRUE(s.GetRandomChunkForDownload(&f, &c));
    const std::string bytes = fileBytes(1, 65536 * 3 + 1);
    // Delivered twice: the second report writes nothing.
    ASSERT_EQ(s.ReportDownloadedChunk(f, c, chunkOf(bytes, c)), eKS_Ok);
    const auto files = r.Files();
    // One saved chunk makes three files in the repository.
    EXPECT_EQ(files.size(), 3u);
    ASSERT_EQ(s.ReportDownloadedChunk(f, c, chunkOf(bytes, c)), eKS_Ok);
    EXPECT_EQ(r.Files(), files);
    // Progress is in thousandths of the chunks: one of four is 250.
    EXPECT_EQ(s.DownloadStatus(), 250);
    // A failure after the delivery changes nothing.
    EXPECT_TRUE(s.ReportFailedChunk(f, c));
    // A delivered chunk has no error count; 0xFFFFFFFF is returned in its place.
    EXPECT_EQ(s.GetErrorCounter(f, c), 0xFFFFFFFFu);
    EXPECT_EQ(s.DownloadStatus(), 250);

    // Failed once, counted, then delivered straight from pending by another connection.
    tUInt32 f2;
    tUInt16 c2;
    ASSERT_TRUE(s.GetRandomChunkForDownload(&f2, &c2));
    EXPECT_TRUE(s.ReportFailedChunk(f2, c2));
    EXPECT_EQ(s.GetErrorCounter(f2, c2), 1u);
    // The chunk is already back in pending, so a second failure report is accepted but not
    // counted.
    EXPECT_TRUE(s.ReportFailedChunk(f2, c2));
    EXPECT_EQ(s.GetErrorCounter(f2, c2), 1u);
    ASSERT_EQ(s.ReportDownloadedChunk(f2, c2, chunkOf(bytes, c2)), eKS_Ok);
    EXPECT_EQ(s.DownloadStatus(), 500);

    // The last chunks go out once each, then the last one to every idle connection.
    tUInt32 a, b;
    tUInt16 ca, cb;
    ASSERT_TRUE(s.GetRandomChunkForDownload(&a, &ca));
    ASSERT_TRUE(s.ReportDownloadedChunk(a, ca, chunkOf(bytes, ca)) == eKS_Ok);
    ASSERT_TRUE(s.GetRandomChunkForDownload(&a, &ca));
    // Only one chunk is left and it is already out, so each further request gets that same one.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(s.GetRandomChunkForDownload(&b, &cb));
        EXPECT_EQ(b, a);
        EXPECT_EQ(cb, ca);
    }
    EXPECT_EQ(s.DownloadStatus(), 750);
    ASSERT_EQ(s.ReportDownloadedChunk(a, ca, chunkOf(bytes, ca)), eKS_Ok);
    EXPECT_EQ(s.DownloadStatus(), 1000);
    EXPECT_TRUE(s.IsDownloadCompleted());
    EXPECT_FALSE(s.GetRandomChunkForDownload(&b, &cb));
    // With nothing left, the call also overwrites both outputs, so no earlier chunk can be taken
    // for a new one.
    EXPECT_EQ(b, kNoFileId);
    EXPECT_EQ(cb, 0xFFFF);
}

TEST_F(SessionFixture, FailedSaveGoesBackToPending)
{
    add(1, 10);
    s.ApplyFileMask(nullptr);
    tUInt32 f;
    tUInt16 c;
    ASSERT_TRUE(s.GetRandomChunkForDownload(&f, &c));
    // Works because no chunk has been saved yet: rmdir takes only an empty directory.
    rmdir(r.repo.c_str());
    EXPECT_EQ(s.ReportDownloadedChunk(f, c, chunkOf("x", 0)), eKS_DirectoryNotFoundError);
    // A save that fails on this side is not counted as a download error of the chunk.
    EXPECT_EQ(s.GetErrorCounter(f, c), 0u);
    EXPECT_NE(r.Log().find("[ERROR]   Session::ReportDownloadedChunk: Chunk (fileid=1, chunkid=" + std::to_string(c) +
                           ") cannot be saved in '" + r.repo + "': Directory Not Found Error (10009)."),
              std::string::npos)
        << r.Log();
}

// Stands in for open and fails with ENOSPC only where a file may be created; opening existing
// files still works.
int FullDiskOpen(const char* path, int flags, mode_t mode)
{
    if (flags & O_CREAT) {
        errno = ENOSPC;
        return -1;
    }
    return ::open(path, flags, mode);
}

// On a full disk the delete's note cannot be written: the delete still removes everything, which is
// how a caller makes room, and a WARNING says that it went without a note.
TEST_F(SessionFixture, ADeleteOnAFullDiskGoesWithoutItsNote)
{
    add(1, 3 * kChunkSize);
    s.SetName("full");
    s.ApplyFileMask(nullptr);
    downloadAll();
    ASSERT_TRUE(s.SaveToDisk());
    // Three chunks of three files each, and one more file from SaveToDisk.
    ASSERT_EQ(r.Files().size(), 10u);
    // The table of calls is shared, so it is copied and put back right after the delete. The check
    // in between must stay an EXPECT: an ASSERT that failed would return with the replacement
    // still in place.
    const FileSystemCalls saved = FileBuffer::SystemCalls();
    FileBuffer::SystemCalls().open = &FullDiskOpen;
    EXPECT_EQ(s.Delete(), eKS_Ok);
    FileBuffer::SystemCalls() = saved;
    EXPECT_EQ(r.Files(), std::vector<std::string>{});
    EXPECT_NE(r.Log().find("Session::Delete: The files of session 'full' could not be noted first (File System Full "
                           "Error, 10003)"),
              std::string::npos)
        << r.Log();
}

TEST_F(SessionFixture, ParallelSavesOfTheSameChunksKeepEveryChunkWhole)
{
    // Download threads save at once, and the last chunks are handed out (and saved) twice: copies of
    // one chunk must never mix their share files.
    SessionChunkFile::ResetCounters();
    const tUInt32 size = 65536 * 6 + 5;
    add(1, size);
    s.ApplyFileMask(nullptr);
    const std::string bytes = fileBytes(1, size);
    std::vector<tUInt16> chunks;
    tUInt32 f;
    tUInt16 c;
    // The file has seven chunks, six full ones and one of 5 bytes, so seven requests hand out each
    // of them once.
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(s.GetRandomChunkForDownload(&f, &c));
        chunks.push_back(c);
    }
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> savers;
    for (unsigned t = 0; t < 6; ++t)
        savers.emplace_back([&] {
            ++ready;
            // Holds every thread until all six have started, so that their saves overlap.
            while (ready < 6)
                std::this_thread::yield();
            for (const tUInt16 id : chunks)
                if (s.ReportDownloadedChunk(1, id, chunkOf(bytes, id)) != eKS_Ok)
                    ++failures;
        });
    for (std::thread& t : savers)
        t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(s.DownloadStatus(), 1000);
    // 42 reports leave 21 files: copies of a chunk add none of their own, and no temporary file
    // stays behind.
    EXPECT_EQ(r.Files().size(), 3u * chunks.size());
    std::string back;
    for (tUInt32 b = s.GetFirstSWByte(0); b != 0xFFFFFFFFu; b = s.GetNextSWByte())
        back.push_back(static_cast<char>(b));
    EXPECT_TRUE(back == bytes);
    EXPECT_EQ(SessionChunkFile::CorruptedFileCounter(), 0u);
}

TEST_F(SessionFixture, ReadBackMatchesSha1sum)
{
    // No chunk, a chunk with one byte, exactly one full chunk, and two full chunks followed by a
    // single byte.
    const tUInt32 sizes[] = {0, 1, 65536, 65536 * 2 + 1};
    for (tUInt32 i = 0; i < 4; ++i)
        add(i + 1, sizes[i]);
    s.ApplyFileMask(nullptr);
    downloadAll();
    for (tUInt32 i = 0; i < 4; ++i) {
        std::string back;
        // Takes the position in the list, from 0, and not the file id, which is i + 1 here.
        tUInt32 byte = s.GetFirstSWByte(i);
        while (byte != 0xFFFFFFFFu) {
            back.push_back(static_cast<char>(byte));
            byte = s.GetNextSWByte();
        }
        // The zeros that pad the last chunk must not come back: the file of 1 byte was delivered
        // as 65536.
        ASSERT_EQ(back.size(), sizes[i]);
        const std::string served = r.dir.path + "/served";
        const std::string got = r.dir.path + "/got";
        writeFile(served, fileBytes(i + 1, sizes[i]));
        writeFile(got, back);
        // Reads through redirection, as sha1sum would otherwise print the two different file names
        // and the outputs could never match.
        EXPECT_EQ(runCommand("sha1sum < " + got), runCommand("sha1sum < " + served)) << sizes[i];
        EXPECT_EQ(s.GetNextSWByte(), 0xFFFFFFFFu);
    }
    EXPECT_EQ(s.GetFirstSWByte(4), 0xFFFFFFFFu);
    EXPECT_NE(r.Log().find("(max index is 3!"), std::string::npos);

    // A damaged chunk ends the read and closes the cursor.
    for (const auto& name : r.Files())
        writeFile(r.repo + "/" + name, "bad");
    EXPECT_EQ(s.GetFirstSWByte(3), 0xFFFFFFFFu);
    // The failed read closed the cursor, so going on without a new GetFirstSWByte is logged as
    // incorrect usage.
    EXPECT_EQ(s.GetNextSWByte(), 0xFFFFFFFFu);
    EXPECT_NE(r.Log().find("Session::GetNextSWByte(): Incorrect usage detected!"), std::string::npos);
}

TEST_F(SessionFixture, FileListStorage)
{
    // The count and the description start with values that cannot be right, so the checks show
    // that a failed call resets them.
    unsigned nb = 7, version = 0;
    char* description = reinterpret_cast<char*>(1);
    char** names = nullptr;
    unsigned *sizes = nullptr, *versions = nullptr;
    EXPECT_EQ(s.GetFileList(&nb, &description, &names, &sizes, &versions, &version), eKS_Failed);
    EXPECT_EQ(nb, 0u);
    EXPECT_EQ(description, nullptr);
    EXPECT_EQ(version, 0xFFFFFFFFu);
    EXPECT_EQ(s.GetFirstSWByte(0), 0xFFFFFFFFu);
    // With no files the highest index is 0 - 1, which wraps to 4294967295 in 32 bits.
    EXPECT_NE(r.Log().find("(max index is 4294967295!"), std::string::npos);

    s.SetFileSetDescription("set");
    add(5, 3);
    ASSERT_TRUE(s.AddFile(6, "six", 70000, 2, 4, 88));
    ASSERT_EQ(s.GetFileList(&nb, &description, &names, &sizes, &versions, &version), eKS_Ok);
    ASSERT_EQ(nb, 2u);
    EXPECT_STREQ(description, "set");
    EXPECT_STREQ(names[0], "file5");
    EXPECT_STREQ(names[1], "six");
    EXPECT_EQ(sizes[1], 70000u);
    EXPECT_EQ(versions[1], 4u);
    // File 5 was added with 77; the list gives the 88 of file 6.
    EXPECT_EQ(version, 88u);
    EXPECT_EQ(s.GlobalVersion(), 88u);
}

TEST_F(SessionFixture, DeleteRemovesChunkFilesOnly)
{
    add(1, 65536 * 2);
    s.ApplyFileMask(nullptr);
    downloadAll();
    writeFile(r.repo + "/foreign.txt", "keep");
    // Two chunks of three files each, and the foreign file.
    EXPECT_EQ(r.Files().size(), 7u);
    EXPECT_EQ(s.Delete(), eKS_Ok);
    EXPECT_EQ(r.Files(), std::vector<std::string>{"foreign.txt"});
    // Delete empties the repository only; the file records and the progress stay in memory.
    EXPECT_EQ(s.GetFileNb(), 1u);
    EXPECT_TRUE(s.IsDownloadCompleted());
}

} // namespace
