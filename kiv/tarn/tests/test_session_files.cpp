// Chunk share files and the block files of the session description.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include "myutils/Checksum.h"
#include "priv/AppMsg.h"
#include "priv/SessionChunkFile.h"
#include "priv/SessionDeleteNote.h"
#include "priv/SessionMasterFile.h"
#include "tarn_test_util.h"

namespace {

// XORs one byte and rewrites the file at the same size. 0x5A is not zero, so the byte is certain
// to change. The offset must lie inside the file, as nothing here checks it.
void flipByte(const std::string& path, size_t offset)
{
    std::string d = readFile(path);
    d[offset] = static_cast<char>(d[offset] ^ 0x5A);
    writeFile(path, d);
}

TEST(SessionChunkFileTest, SaveLoadRoundTripWithFreshShares)
{
    Repo r;
    SessionChunkFile f(r.repo, 3, 9, &r.log);
    ASSERT_EQ(f.Instanciate(), eKS_Ok);
    for (unsigned i = 0; i < 3; ++i) {
        const std::string name = f.FileName(i);
        // The path is the repository, a slash, 40 hex digits and ".bin". With a repository path of
        // 6 characters the digits take indexes 7 to 46 and the dot is at 47, the 6 + 41 expected
        // below.
        ASSERT_EQ(name.size(), r.repo.size() + 1 + 40 + 4);
        EXPECT_EQ(name.substr(0, r.repo.size() + 1), r.repo + "/");
        EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", r.repo.size() + 1), r.repo.size() + 41);
        EXPECT_EQ(name.substr(name.size() - 4), ".bin");
    }
    ChunkBuffer in = MakeChunk(5);
    f.SetStatus(eCS_Downloaded);
    ASSERT_EQ(f.SaveToDisk(in), eKS_Ok);
    const std::string first = readFile(f.FileName(0));
    EXPECT_EQ(first.size(), SessionChunkFile::kFileSize);
    // Saving the same chunk again under the same names has to give other bytes, so a share cannot
    // be a fixed function of the chunk and the keys.
    ASSERT_EQ(f.SaveToDisk(in), eKS_Ok);
    EXPECT_NE(readFile(f.FileName(0)), first);

    // This object gets the keys and no call to Instanciate, so the chunk and the status it returns
    // can only come from the share files.
    SessionChunkFile again(r.repo, 3, 9, f.GetKeys(), nullptr);
    ChunkBuffer out(nullptr);
    ASSERT_EQ(again.LoadFromDisk(out), eKS_Ok);
    EXPECT_EQ(again.GetStatus(), eCS_Downloaded);
    tByte a[20], b[20];
    in.GetCheckSum(a);
    out.GetCheckSum(b);
    EXPECT_EQ(0, std::memcmp(a, b, 20));
    for (unsigned i : {0u, 1u, 4097u, 65535u})
        EXPECT_EQ(out.GetValue(i), ChunkByte(5, i));
}

TEST(SessionChunkFileTest, CorruptionTable)
{
    struct Case {
        const char* what;
        std::function<void(SessionChunkFile&, SessionChunkFile&)> damage;
        tKIVStatus expected;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"byte flipped at 30", [](SessionChunkFile& f, SessionChunkFile&) { flipByte(f.FileName(1), 30); },
         eKS_BadCheckSumError, "Incorrect checksum [1]"},
        {"integrity word rewritten",
         [](SessionChunkFile& f, SessionChunkFile&) {
             // The hash is computed again after the change, so the share passes its own check and
             // the damage has to be found by a later one. That is why this case expects
             // eKS_CorruptedFileError and the plain flip above eKS_BadCheckSumError.
             std::string d = readFile(f.FileName(2));
             d[100] = static_cast<char>(d[100] ^ 1);
             const unsigned h = JSHash(reinterpret_cast<const unsigned char*>(d.data()) + 4,
                                       static_cast<unsigned>(d.size() - 4));
             WriteU32(reinterpret_cast<tByte*>(&d[0]), h);
             writeFile(f.FileName(2), d);
         },
         eKS_CorruptedFileError, "Incorrect checksum [2]"},
        {"share swapped with another chunk's",
         [](SessionChunkFile& f, SessionChunkFile& other) {
             // Share 1 of the other chunk is intact in itself, so its own hash matches and only a
             // comparison across the set can refuse it.
             writeFile(f.FileName(1), readFile(other.FileName(1)));
         },
         eKS_CorruptedFileError, "Found files set that don't match together. Rejecting."},
        {"missing file", [](SessionChunkFile& f, SessionChunkFile&) { unlink(f.FileName(0).c_str()); },
         eKS_FileNotFoundError, "SessionChunkFile::LoadFromDisk: Failed to read from file '"},
        {"empty file", [](SessionChunkFile& f, SessionChunkFile&) { writeFile(f.FileName(0), ""); },
         eKS_CorruptedFileError, nullptr},
        {"random content", [](SessionChunkFile& f, SessionChunkFile&) { f.InstanciateOnDisk(); },
         eKS_BadCheckSumError, "Incorrect checksum [1]"},
    };
    for (const auto& c : cases) {
        Repo r;
        SessionChunkFile f(r.repo, 1, 0, &r.log);
        SessionChunkFile other(r.repo, 1, 1, &r.log);
        ASSERT_EQ(f.Instanciate(), eKS_Ok);
        ASSERT_EQ(other.Instanciate(), eKS_Ok);
        ASSERT_EQ(f.SaveToDisk(MakeChunk(1)), eKS_Ok);
        ASSERT_EQ(other.SaveToDisk(MakeChunk(2)), eKS_Ok);
        c.damage(f, other);
        ChunkBuffer out(nullptr);
        EXPECT_EQ(f.LoadFromDisk(out), c.expected) << c.what;
        if (c.line) {
            EXPECT_NE(r.Log().find(c.line), std::string::npos) << c.what << "\n" << r.Log();
        }
    }
}

TEST(SessionChunkFileTest, InstanciateRefusesABadRepositoryAndNeverReusesAKey)
{
    Repo r;
    writeFile(r.repo + "/plain", "x");
    SessionChunkFile bad(r.repo + "/plain", 1, 0, &r.log);
    EXPECT_EQ(bad.Instanciate(), eKS_ConfFileError);
    // The log line is compared up to the slash, because the file name that follows it is not known
    // in advance.
    EXPECT_NE(r.Log().find("SessionChunkFile::Instanciate: The session repository '" + r.repo +
                           "/plain' is not a folder (no file '" + r.repo + "/plain/"),
              std::string::npos);

    std::set<std::string> names;
    for (unsigned c = 0; c < 50; ++c) {
        SessionChunkFile f(r.repo, 2, static_cast<unsigned short>(c), nullptr);
        ASSERT_EQ(f.Instanciate(), eKS_Ok);
        f.SaveToDisk(MakeChunk(c));
        // The shares are deleted before the keys are looked at, so a key cannot stay unique merely
        // because its file is still in the folder. For a name met before, insert().second is
        // false; 50 chunks with three keys each give the 150 names expected at the end.
        f.Delete();
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_TRUE(names.insert(f.GetKeys().AsciiGet(i)).second);
    }
    EXPECT_EQ(names.size(), 150u);
}

// The i >> 16 term makes stretches of 65536 bytes differ. Without it bytes i and i + 65536 would
// be equal, since 65536 * 131 is a multiple of 256. With seed 0, byte 0 is 0 and byte 65536 is 1.
std::string pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 131 + seed + (i >> 16));
    return s;
}

// On success the caller owns the array from Load, so it is freed here once copied. On failure the
// pointer must still be null and out keeps its old text, so look at the status before using it.
tKIVStatus load(Repo& r, const std::string& name, std::string* out)
{
    tByte* data = nullptr;
    tUInt32 size = 0;
    const tKIVStatus st = SessionMasterFile::Load(name, r.repo, &data, &size, &r.log);
    if (st == eKS_Ok) {
        out->assign(reinterpret_cast<const char*>(data), size);
        delete[] data;
    } else {
        EXPECT_EQ(data, nullptr);
    }
    return st;
}

// Tries 300 block names without stopping at the first gap, so a block left behind a hole is
// counted too. The largest description counted here has 18 blocks.
size_t countBlocks(Repo& r, const std::string& name)
{
    size_t n = 0;
    for (tUInt32 i = 0; i < 300; ++i)
        n += fileExists(SessionMasterFile::MakeSessionMasterFileName(name, r.repo, i, nullptr));
    return n;
}

TEST(SessionMasterFileTest, BlockCountsAndRoundTrip)
{
    // The sizes sit at the block limits: 65545 bytes fit in one block and 65546 need two. Sixteen
    // blocks then hold 1048720 bytes, enough for 1048577, while seventeen hold 1114265, so 1114330
    // needs an eighteenth. An empty description still takes one block.
    struct Case {
        tUInt32 size;
        tUInt32 blocks;
    };
    for (const Case c : {Case{0, 1}, Case{65545, 1}, Case{65546, 2}, Case{1048576, 16}, Case{1048577, 16},
                         Case{1114330, 18}}) {
        Repo r;
        const std::string data = pattern(c.size, c.size);
        ASSERT_EQ(SessionMasterFile::Save("s", r.repo, reinterpret_cast<const tByte*>(data.data()), c.size, &r.log),
                  eKS_Ok);
        EXPECT_EQ(countBlocks(r, "s"), c.blocks) << c.size;
        for (const auto& f : r.Files())
            EXPECT_EQ(readFile(r.repo + "/" + f).size(), SessionMasterFile::kBlockSize);
        std::string back;
        ASSERT_EQ(load(r, "s", &back), eKS_Ok) << c.size;
        EXPECT_TRUE(back == data) << c.size;
        EXPECT_TRUE(SessionMasterFile::DoesSessionExists("s", r.repo, nullptr));
        SessionMasterFile::Delete("s", r.repo, &r.log);
        EXPECT_TRUE(r.Files().empty()) << c.size;
        EXPECT_FALSE(SessionMasterFile::DoesSessionExists("s", r.repo, nullptr));
    }
}

TEST(SessionMasterFileTest, DamagedRuns)
{
    Repo r;
    const std::string data = pattern(200000, 3); // four blocks
    // Writes all four blocks anew, so damage done before does not add up. An ASSERT_EQ that fails
    // in here leaves the lambda, not the test.
    auto save = [&] {
        ASSERT_EQ(SessionMasterFile::Save("s", r.repo, reinterpret_cast<const tByte*>(data.data()),
                                          static_cast<tUInt32>(data.size()), nullptr),
                  eKS_Ok);
    };
    auto block = [&](tUInt32 i) { return SessionMasterFile::MakeSessionMasterFileName("s", r.repo, i, nullptr); };
    std::string back;

    save();
    flipByte(block(2), 5000);
    EXPECT_EQ(load(r, "s", &back), eKS_BadCheckSumError);
    EXPECT_NE(r.Log().find("SessionMasterFile::Load: Hash difference detected while reading '" + block(2)),
              std::string::npos);

    // Continuation flag cleared one block early, with a matching hash: the run is short.
    save();
    std::string b = readFile(block(2));
    // Block 2 is the last but one of blocks 0 to 3. With its flag at zero the run ends after three
    // blocks, which hold at most 196635 of the 200000 bytes.
    b[12] = 0;
    // The flag lies inside the hashed range, so the hash has to be written after it. With the old
    // hash the load would end in eKS_BadCheckSumError and the short run would go untested.
    WriteU32(reinterpret_cast<tByte*>(&b[0]),
             JSHash(reinterpret_cast<const tByte*>(b.data()) + 4, static_cast<unsigned>(b.size() - 4)));
    writeFile(block(2), b);
    EXPECT_EQ(load(r, "s", &back), eKS_CorruptedFileError);

    save();
    unlink(block(1).c_str());
    EXPECT_EQ(load(r, "s", &back), eKS_FileNotFoundError);
    // Block 0 is still there although block 1 is gone, so a true answer does not promise that the
    // description can be loaded.
    EXPECT_TRUE(SessionMasterFile::DoesSessionExists("s", r.repo, nullptr));

    save();
    writeFile(block(0), "abc");
    EXPECT_EQ(load(r, "s", &back), eKS_CorruptedFileError);

    EXPECT_EQ(load(r, "never saved", &back), eKS_FileNotFoundError);
}

TEST(SessionMasterFileTest, LimitsAndLeftoverBlocks)
{
    Repo r;
    // Eighteen blocks are all removed, also with a hole at block 3.
    const std::string big = pattern(1114330, 1);
    const auto* bytes = reinterpret_cast<const tByte*>(big.data());
    ASSERT_EQ(SessionMasterFile::Save("s", r.repo, bytes, 1114330, nullptr), eKS_Ok);
    // With block 3 gone, a delete that stopped at the first missing name would leave blocks 4 to
    // 17 behind.
    unlink(SessionMasterFile::MakeSessionMasterFileName("s", r.repo, 3, nullptr).c_str());
    SessionMasterFile::Delete("s", r.repo, nullptr);
    EXPECT_TRUE(r.Files().empty());

    // A shorter save removes the blocks of the longer one before it.
    ASSERT_EQ(SessionMasterFile::Save("s", r.repo, bytes, 1114330, nullptr), eKS_Ok);
    ASSERT_EQ(SessionMasterFile::Save("s", r.repo, bytes, 100, nullptr), eKS_Ok);
    EXPECT_EQ(r.Files().size(), 1u);
    std::string back;
    ASSERT_EQ(load(r, "s", &back), eKS_Ok);
    EXPECT_EQ(back, big.substr(0, 100));
    SessionMasterFile::Delete("s", r.repo, nullptr);

    // Just above the description limit nothing is written.
    const tUInt32 over = SessionMasterFile::kMaxDescriptionSize + 1;
    std::vector<tByte> huge(over, 7);
    EXPECT_NE(SessionMasterFile::Save("s", r.repo, huge.data(), over, &r.log), eKS_Ok);
    EXPECT_TRUE(r.Files().empty());
    EXPECT_NE(r.Log().find(std::to_string(over)), std::string::npos);

    // Names up to 996 bytes fit the name buffer; longer ones are refused.
    const std::string longest(996, 'n');
    ASSERT_EQ(SessionMasterFile::Save(longest, r.repo, bytes, 10, nullptr), eKS_Ok);
    EXPECT_EQ(load(r, longest, &back), eKS_Ok);
    // The two names repeat one letter and differ only in length, 996 against 995, so cutting the
    // longer one would make them equal.
    EXPECT_NE(SessionMasterFile::MakeSessionMasterFileName(longest, r.repo, 0, nullptr),
              SessionMasterFile::MakeSessionMasterFileName(longest.substr(1), r.repo, 0, nullptr));
    EXPECT_EQ(SessionMasterFile::Save(longest + "n", r.repo, bytes, 10, nullptr), eKS_BadUsage);
    EXPECT_FALSE(SessionMasterFile::DoesSessionExists(longest + "n", r.repo, nullptr));
}

// A delete's note removes exactly the library files it lists, then itself; a note that does not check
// acts on nothing and stays, with a WARNING.
TEST(SessionDeleteNoteTest, ListedFilesGoOnlyFromANoteThatChecks)
{
    Repo r;
    const std::string a = r.repo + "/" + std::string(40, 'A') + ".bin", b = r.repo + "/" + std::string(40, 'B') + ".bin";
    const std::string kept = r.repo + "/" + std::string(40, 'C') + ".bin";
    const std::string note = SessionDeleteNote::PathFor("ref", r.repo);
    EXPECT_EQ(note, SessionMasterFile::MakeSessionMasterFileName("ref", r.repo, 0, nullptr) + ".delete");
    struct Case {
        const char* what;
        std::function<void()> damage;
        bool acted;
    };
    const std::vector<Case> cases = {
        {"whole", [] {}, true},
        {"a flipped entry byte", [&] { flipByte(note, 14); }, false},
        {"cut short", [&] { writeFile(note, readFile(note).substr(0, 40)); }, false},
        {"a byte more", [&] { writeFile(note, readFile(note) + "x"); }, false},
        {"empty", [&] { writeFile(note, ""); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& f : {a, b, kept})
            writeFile(f, "share");
        // A name that is not a library file's is left out of the note.
        ASSERT_EQ(SessionDeleteNote::Write(note, {a, b, r.repo + "/notes.txt", "/elsewhere/" + std::string(40, 'D') + ".bin"},
                                           &r.log),
                  eKS_Ok);
        // Two of the four paths are left out: notes.txt is not 40 hex digits with ".bin", and the
        // last one lies outside the repository. The other two take 20 bytes each, one byte for two
        // hex digits, so the note has 8 + 4 + 40 + 20 = 72 bytes.
        EXPECT_EQ(readFile(note).size(), 8u + 4u + 2 * 20u + 20u);
        c.damage();
        // No case expects 99, so Finish must set the count itself, to zero when it refuses the
        // note.
        tUInt32 removed = 99;
        EXPECT_EQ(SessionDeleteNote::Finish(note, r.repo, &r.log, &removed), c.acted);
        EXPECT_EQ(removed, c.acted ? 2u : 0u);
        EXPECT_EQ(fileExists(a), !c.acted);
        EXPECT_EQ(fileExists(b), !c.acted);
        EXPECT_TRUE(fileExists(kept));
        EXPECT_EQ(fileExists(note), !c.acted);
        EXPECT_EQ(r.Log().find("of a delete cut short cannot be read") != std::string::npos, !c.acted);
        unlink(note.c_str());
        // Without this, the warning about one refused note would still be in the log and satisfy
        // the check of the next round.
        unlink(r.logpath.c_str());
    }
    // Every note of the repository is finished, whichever session it belongs to.
    writeFile(a, "share");
    writeFile(b, "share");
    ASSERT_EQ(SessionDeleteNote::Write(SessionDeleteNote::PathFor("one", r.repo), {a}, nullptr), eKS_Ok);
    ASSERT_EQ(SessionDeleteNote::Write(SessionDeleteNote::PathFor("two", r.repo), {b}, nullptr), eKS_Ok);
    EXPECT_EQ(SessionDeleteNote::FinishAll(r.repo, &r.log), 2u);
    EXPECT_EQ(r.Files(), std::vector<std::string>{std::string(40, 'C') + ".bin"});
}

} // namespace
