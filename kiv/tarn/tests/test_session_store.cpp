// Saving a session description and restoring the session from it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <openssl/sha.h>
#include <sys/wait.h>
#include <unistd.h>

#include "myfile/FileBuffer.h"
#include "myutils/BlowfishStream.h"
#include "priv/AppMsg.h"
#include "priv/Session.h"
#include "priv/SessionMasterFile.h"
#include "tarn_test_util.h"

namespace {

// Seeds differ from chunk to chunk as long as chunk numbers stay below 1000: chunk 2 of file 1
// gets 1002. The first-byte check after the full download counts on chunk 0 of file 1 having seed
// 1000.
ChunkBuffer chunkFor(tUInt32 fileid, tUInt16 chunkid) { return MakeChunk(fileid * 1000 + chunkid); }

// A new session over the repository with the given files (sizes), under a name.
std::unique_ptr<Session> makeSession(Repo& r, const std::string& name, const std::vector<tUInt32>& sizes,
                                     const std::string& prefix = "f")
{
    std::unique_ptr<Session> s(new Session());
    s->SetRepository(r.repo);
    s->SetFileLog(&r.log);
    s->SetName(name);
    s->SetFileSetDescription("the set");
    // File ids start at 1 while the names start at 0, and the chunk count is rounded up: 10 bytes
    // give (10 + 65535) / 65536 = 1 chunk.
    for (tUInt32 i = 0; i < sizes.size(); ++i)
        EXPECT_TRUE(s->AddFile(i + 1, prefix + std::to_string(i), sizes[i], (sizes[i] + 65535) / 65536, 10 + i, 42));
    s->ApplyFileMask(nullptr);
    return s;
}

struct Restored {
    tKIVStatus status;
    std::unique_ptr<Session> session;
};

Restored restore(Repo& r, const std::string& name)
{
    // The pointer starts at a made-up address, so that a failing Restore that writes to it is
    // noticed. Ownership is taken only after eKS_Ok, and therefore the made-up address is never
    // deleted.
    Session* s = reinterpret_cast<Session*>(0x1);
    Restored out;
    out.status = Session::Restore(&s, name, r.repo, &r.log);
    if (out.status == eKS_Ok)
        out.session.reset(s);
    else
        EXPECT_EQ(s, reinterpret_cast<Session*>(0x1));
    return out;
}

// Writes a description by hand, keyed as the library keys it.
void craft(Repo& r, const std::string& name, const std::function<void(BlowfishStream&)>& body)
{
    // The key takes three pieces in this order: the name, the repository, and the SHA-1 of both
    // joined without a separator. Restore must arrive at the same key, or the crafted cases would
    // fail on unreadable data and not on the record they are about.
    BlowfishStream bs;
    const std::string both = name + r.repo;
    tByte digest[20];
    SHA1(reinterpret_cast<const tByte*>(both.data()), both.size(), digest);
    bs.SetKey(reinterpret_cast<const tByte*>(name.data()), static_cast<unsigned>(name.size()));
    bs.SetKey(reinterpret_cast<const tByte*>(r.repo.data()), static_cast<unsigned>(r.repo.size()));
    bs.SetKey(digest, 20);
    bs.FinalizeKey();
    body(bs);
    // Padding comes before Save, so that WriteIndex includes the last partial block whichever of
    // the two arguments, Content or WriteIndex, is evaluated first.
    bs.PadAndFinalize();
    ASSERT_EQ(SessionMasterFile::Save(name, r.repo, bs.Content(), bs.WriteIndex(), nullptr), eKS_Ok);
}

// A whole description is this header, then the file records, a chunk count and the chunk records;
// the crafted cases write them in that order.
void header(BlowfishStream& bs, unsigned nbfiles)
{
    bs << std::string("s") << 1u << nbfiles << std::string("desc");
}

void fileRecord(BlowfishStream& bs, unsigned id, const std::string& name, unsigned size, unsigned chunks)
{
    bs << id << name << size << chunks << 1u << 2u;
}

// A record takes 4 + 2 + 60 = 66 bytes. The three 20-byte keys are written raw, with no length or
// end mark.
void chunkRecord(BlowfishStream& bs, unsigned id, unsigned short chunk, const Key& key)
{
    bs << id << chunk;
    for (unsigned k = 0; k < 3; ++k)
        for (unsigned j = 0; j < 20; ++j)
            bs << static_cast<unsigned char>(key.Get(k)[j]);
}

TEST(SessionStoreTest, SavedInOneProcessRestoredInAnother)
{
    Repo r;
    // The child builds and saves the session, so none of its memory reaches the parent and the
    // restore below has only the files to work from.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto s = makeSession(r, "device-A", {65536 * 3, 10});
        bool ok = s->SaveToDisk();
        // Chunks 0 and 2 of the first file arrive after the save.
        for (tUInt16 c : {0, 2})
            ok = ok && s->ReportDownloadedChunk(1, c, chunkFor(1, c)) == eKS_Ok;
        // Ends the child without running the destructors of objects it shares with the parent by
        // copy, and without returning into the test framework.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_TRUE(Session::DoesExists("device-A", r.repo, nullptr));
    Restored back = restore(r, "device-A");
    ASSERT_EQ(back.status, eKS_Ok);
    Session& s = *back.session;
    EXPECT_FALSE(s.IsNew());
    EXPECT_EQ(s.Name(), "device-A");
    EXPECT_EQ(s.FileSetDescription(), "the set");
    EXPECT_EQ(s.GlobalVersion(), 42u);
    ASSERT_EQ(s.GetFileNb(), 2u);
    EXPECT_EQ(s.GetFile(1)->Filename(), "f1");
    EXPECT_EQ(s.GetFile(1)->Version(), 11u);
    tUInt32 pending, downloading, downloaded;
    // Both chunks came in after the description was saved, so their downloaded state has to be
    // found from what the downloads left on disk.
    s.Counts(&pending, &downloading, &downloaded);
    EXPECT_EQ(pending, 2u);
    EXPECT_EQ(downloaded, 2u);
    s.ApplyFileMask(nullptr);
    // Progress is counted in chunks, on a scale of 1000: two of four give 500. Counted in bytes,
    // 131072 of 196618 would give 666.
    EXPECT_EQ(s.DownloadStatus(), 500);

    // The pending chunks keep their keys: downloading them completes the set.
    tUInt32 f;
    tUInt16 c;
    // The loop ends because a reported chunk is no longer offered; here that takes two rounds. The
    // shares can be matched to the description only if the restored keys are the saved ones.
    while (s.GetRandomChunkForDownload(&f, &c))
        ASSERT_EQ(s.ReportDownloadedChunk(f, c, chunkFor(f, c)), eKS_Ok);
    EXPECT_EQ(s.DownloadStatus(), 1000);
    EXPECT_EQ(s.GetFirstSWByte(0), ChunkByte(1000, 0));

    // SaveToDisk was not called again, so reporting a chunk must be enough to make it last across
    // a restore.
    Restored again = restore(r, "device-A");
    ASSERT_EQ(again.status, eKS_Ok);
    again.session->Counts(&pending, &downloading, &downloaded);
    EXPECT_EQ(downloaded, 4u);
    EXPECT_EQ(pending, 0u);
}

TEST(SessionStoreTest, EmptyAndMissingDescriptions)
{
    Repo r;
    EXPECT_EQ(restore(r, "none").status, eKS_FileNotFoundError);
    EXPECT_FALSE(Session::DoesExists("none", r.repo, nullptr));

    auto s = makeSession(r, "empty", {});
    ASSERT_TRUE(s->SaveToDisk());
    Restored back = restore(r, "empty");
    ASSERT_EQ(back.status, eKS_Ok);
    EXPECT_EQ(back.session->GetFileNb(), 0u);
    EXPECT_FALSE(back.session->IsNew());

    // A repository that does not exist cannot be saved to.
    s->SetRepository(r.repo + "/missing");
    EXPECT_FALSE(s->SaveToDisk());
}

// A description that fails to open for a passing reason (no memory, a stale handle) is not damaged:
// it stays where it is, and the next restore finds it whole.
TEST(SessionStoreTest, PassingOpenFailureLeavesTheDescription)
{
    // The table of system calls is shared by the whole process. The destructor puts the defaults
    // back even when an ASSERT leaves the test early, so later tests do not run with a failing
    // open.
    struct Reset {
        ~Reset() { FileBuffer::SystemCalls() = FileBuffer::DefaultSystemCalls(); }
    } reset;
    Repo r;
    ASSERT_TRUE(makeSession(r, "s", {1})->SaveToDisk());
    for (int error : {ENOMEM, ESTALE}) {
        // A static can be read by the lambda below without a capture, so the lambda still converts
        // to a plain function pointer.
        static int g_error;
        g_error = error;
        FileBuffer::SystemCalls().open = [](const char*, int, mode_t) {
            errno = g_error;
            return -1;
        };
        EXPECT_EQ(restore(r, "s").status, eKS_OtherFileSystemError) << error;
        FileBuffer::SystemCalls() = FileBuffer::DefaultSystemCalls();
        const std::string block0 = SessionMasterFile::MakeSessionMasterFileName("s", r.repo, 0, nullptr);
        EXPECT_FALSE(fileExists(block0 + ".corrupt")) << error << "\n" << r.Log();
        EXPECT_EQ(restore(r, "s").status, eKS_Ok) << error;
    }
}

// A description stored while the repository setting kept its trailing slash was keyed with the slash;
// the setting without it still reads it, chunks included. Another spelling is another key.
TEST(SessionStoreTest, ADescriptionKeyedWithATrailingSlashIsStillRead)
{
    Repo r;
    for (const std::string& spelling : {r.repo + "/", r.repo + "/."}) {
        SCOPED_TRACE(spelling);
        auto s = makeSession(r, "slash", {65536, 3});
        // This changes the spelling that goes into the key, not the folder the files land in. With
        // "/." the description is therefore found under the plain setting, but the key differs and
        // the content is reported as corrupted.
        s->SetRepository(spelling);
        tUInt32 f;
        tUInt16 c;
        ASSERT_TRUE(s->GetRandomChunkForDownload(&f, &c));
        ASSERT_EQ(s->ReportDownloadedChunk(f, c, chunkFor(f, c)), eKS_Ok);
        ASSERT_TRUE(s->SaveToDisk());
        Restored back = restore(r, "slash");
        if (spelling == r.repo + "/.") {
            EXPECT_EQ(back.status, eKS_CorruptedFileError);
            continue;
        }
        ASSERT_EQ(back.status, eKS_Ok) << r.Log();
        EXPECT_EQ(back.session->GetFileNb(), 2u);
        EXPECT_EQ(back.session->GlobalVersion(), 42u);
        tUInt32 pending, downloading, downloaded;
        back.session->Counts(&pending, &downloading, &downloaded);
        EXPECT_EQ(downloaded, 1u);
        EXPECT_EQ(pending, 1u);
    }
}

TEST(SessionStoreTest, LimitsAgreeBetweenSaveAndRestore)
{
    struct Case {
        const char* what;
        std::string name;
        std::vector<tUInt32> sizes;
        std::string fileprefix;
    };
    // The digit that makeSession appends brings the two long prefixes to 41 and 200 bytes. The
    // size of 1 GiB + 1 byte needs 16384 + 1 = 16385 chunks.
    const std::vector<Case> cases = {
        {"41-byte file name", "a", {5}, std::string(40, 'n')},
        {"200-byte file name", "b", {5}, std::string(199, 'n')},
        {"1 GiB + 1 byte", "c", {1073741825u}, "f"},
        {"996-byte session name", std::string(996, 's'), {70000}, "f"},
    };
    for (const Case& c : cases) {
        Repo r;
        auto s = makeSession(r, c.name, c.sizes, c.fileprefix);
        ASSERT_TRUE(s->SaveToDisk()) << c.what;
        Restored back = restore(r, c.name);
        ASSERT_EQ(back.status, eKS_Ok) << c.what << "\n" << r.Log();
        EXPECT_EQ(back.session->GetFile(0)->Filename(), s->GetFile(0)->Filename()) << c.what;
        EXPECT_EQ(back.session->GetFile(0)->NbOfChunks(), s->GetFile(0)->NbOfChunks()) << c.what;
    }

    Repo r;
    auto longname = makeSession(r, std::string(997, 's'), {1});
    EXPECT_FALSE(longname->SaveToDisk());
    EXPECT_TRUE(r.Files().empty());

    // A description above the limit is refused whole, with its size in the log.
    auto huge = makeSession(r, "huge", {1});
    // The text alone is as long as the limit for the whole description, so the other fields push
    // it over.
    huge->SetFileSetDescription(std::string(SessionMasterFile::kMaxDescriptionSize, 'd'));
    EXPECT_FALSE(huge->SaveToDisk());
    EXPECT_NE(r.Log().find("Session::SaveToDisk: Description of "), std::string::npos);
    EXPECT_FALSE(Session::DoesExists("huge", r.repo, nullptr));
}

TEST(SessionStoreTest, CraftedDescriptions)
{
    Key key;
    for (unsigned k = 0; k < 3; ++k)
        key.Randomize(k);
    struct Case {
        const char* what;
        std::function<void(BlowfishStream&)> body;
        tKIVStatus status;
        const char* line;
        bool moved_aside;
        tUInt32 pending; // restored chunk records, when it loads
    };
    const std::vector<Case> cases = {
        {"no file, no chunk", [](BlowfishStream& bs) { header(bs, 0), bs << 0u; }, eKS_Ok, nullptr, false, 0},
        {"foreign, out-of-range and repeated records",
         [&](BlowfishStream& bs) {
             header(bs, 1);
             fileRecord(bs, 4, "x", 65537, 2);
             // Five records are counted and two are kept. Id 9 is not in the session, chunk 2 lies
             // outside the 0 and 1 of a two-chunk file, and the second record of chunk 1 repeats
             // the first. Such records are skipped one by one and do not make the description
             // corrupted.
             bs << 5u;
             chunkRecord(bs, 9, 0, key);
             chunkRecord(bs, 4, 2, key);
             chunkRecord(bs, 4, 1, key);
             chunkRecord(bs, 4, 1, key);
             chunkRecord(bs, 4, 0, key);
         },
         eKS_Ok, "Session::Restore: Skipping the record of chunk (fileid=9, chunkid=0)", false, 2},
        {"fewer records than counted, padding after them", [&](BlowfishStream& bs) {
             header(bs, 1);
             fileRecord(bs, 4, "x", 1, 1);
             // Three records are counted and one is written. Padding adds at most 7 zero bytes,
             // fewer than the 66 of a record, so it cannot pass for a second one.
             bs << 3u;
             chunkRecord(bs, 4, 0, key);
         },
         eKS_CorruptedFileError, "Session::Restore: Failed to read a chunk record from master file", true, 0},
        {"too many files", [](BlowfishStream& bs) { header(bs, 49157); }, eKS_CorruptedFileError,
         "contains incoherent number of files (49157>49156)!", true, 0},
        {"short chunk count", [](BlowfishStream& bs) { header(bs, 1), fileRecord(bs, 4, "x", 65537, 1), bs << 0u; },
         eKS_CorruptedFileError, "Session Master File contains incoherent information!", true, 0},
        {"65537 chunks", [](BlowfishStream& bs) { header(bs, 1), fileRecord(bs, 4, "x", 1, 65537), bs << 0u; },
         eKS_CorruptedFileError, "Session Master File contains incoherent information!", true, 0},
        {"cut in a file record", [](BlowfishStream& bs) { header(bs, 2), fileRecord(bs, 4, "x", 1, 1); },
         eKS_CorruptedFileError, "Failed to read data from master file for 1th file: '", true, 0},
        {"cut in the keys",
         [&](BlowfishStream& bs) {
             header(bs, 1);
             fileRecord(bs, 4, "x", 1, 1);
             bs << 1u << 4u << static_cast<unsigned short>(0);
             // Writes half of the 60 key bytes, so the record breaks off after its file id and
             // chunk number were readable.
             for (int i = 0; i < 30; ++i)
                 bs << static_cast<unsigned char>(1);
         },
         eKS_CorruptedFileError, "Session Master File is incomplete and/or corrupted (2)!", true, 0},
        {"cut in the header", [](BlowfishStream& bs) { bs << std::string("s") << 1u; }, eKS_CorruptedFileError,
         "Failed to read session name, global version and number of file data", true, 0},
    };
    for (const Case& c : cases) {
        Repo r;
        craft(r, "s", c.body);
        Restored back = restore(r, "s");
        EXPECT_EQ(back.status, c.status) << c.what;
        if (c.line) {
            EXPECT_NE(r.Log().find(c.line), std::string::npos) << c.what << "\n" << r.Log();
        }
        const std::string block0 = SessionMasterFile::MakeSessionMasterFileName("s", r.repo, 0, nullptr);
        // A corrupted description is set aside under the name of block 0 with ".corrupt" added,
        // and from then on the session no longer exists. One that loads stays in place, even if
        // some of its records were skipped.
        EXPECT_EQ(fileExists(block0 + ".corrupt"), c.moved_aside) << c.what;
        EXPECT_EQ(Session::DoesExists("s", r.repo, nullptr), !c.moved_aside) << c.what;
        if (back.session) {
            tUInt32 pending, downloading, downloaded;
            back.session->Counts(&pending, &downloading, &downloaded);
            EXPECT_EQ(pending, c.pending) << c.what;
        }
    }
}

} // namespace
