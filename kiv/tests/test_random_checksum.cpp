// Random numbers, checksums, hashes, hex conversion and the chunk buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <openssl/sha.h>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "myfile/FileLog.h"
#include "mymem/ChunkBuffer.h"
#include "myrandom/RandomMersenne.h"
#include "myrandom/myrandom.h"
#include "myutils/Checksum.h"
#include "test_util.h"

namespace {
// The standard fixes the output of mt19937 for a given seed, so the same size and seed give the
// same bytes on each run. Each byte is the low part of one 32-bit word.
std::vector<unsigned char> pattern(size_t n, unsigned seed = 1)
{
    std::mt19937 g(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v)
        b = static_cast<unsigned char>(g());
    return v;
}
} // namespace

// The generator throws away 37 words after seeding, so its first output is word 38 of the standard
// sequence. The 10000 further draws cross the 624-word regeneration many times.
TEST(Random, MatchesTheReferenceSequenceAfter37Discards)
{
    std::mt19937 reference(5489);
    reference.discard(37);
    CRandomMersenne ours(5489);
    std::uint32_t first = ours.BRandom();
    EXPECT_EQ(first, 3772830893u);
    EXPECT_EQ(first, reference());
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(ours.BRandom(), reference()) << "output " << i;
}

// Bulk draws must be the very words single draws give, across the regeneration of the state (every
// 624 words) and mixed with single draws.
TEST(Random, FillGivesTheSameWordsAsSingleDraws)
{
    // The starting offsets and lengths lie around the 624-word state size, so a fill starts, ends
    // and crosses at different places, including a fill of nothing.
    for (size_t first : {0u, 1u, 623u, 624u, 700u}) {
        for (size_t n : {0u, 1u, 623u, 624u, 625u, 2048u}) {
            CRandomMersenne single(77), bulk(77);
            for (size_t i = 0; i < first; ++i)
                ASSERT_EQ(bulk.BRandom(), single.BRandom());
            // One word more than requested is allocated as a guard, which shows whether Fill
            // writes past n words.
            std::vector<std::uint32_t> words(n + 1, 0xDEADBEEFu);
            bulk.Fill(words.data(), n);
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(words[i], single.BRandom()) << "first " << first << ", n " << n << ", word " << i;
            EXPECT_EQ(words[n], 0xDEADBEEFu) << "written past the end";
            // Equal words are not enough: the next single draw must match too, which proves that
            // Fill moved the generator on by exactly n words.
            EXPECT_EQ(bulk.BRandom(), single.BRandom()) << "first " << first << ", n " << n;
        }
    }
    myrandom_reseed(321);
    std::vector<std::uint32_t> singles;
    for (int i = 0; i < 1000; ++i)
        singles.push_back(myrandom32_local());
    myrandom_reseed(321);
    std::vector<std::uint32_t> bulk(1000);
    // One single draw and a fill of 999 must equal 1000 single draws, so both functions take from
    // the same per-thread generator.
    bulk[0] = myrandom32_local();
    myrandom32_local_fill(bulk.data() + 1, 999);
    EXPECT_EQ(bulk, singles);
}

TEST(Random, RangesAndDegenerateIntervals)
{
    CRandomMersenne g(42);
    EXPECT_EQ(g.IRandom(5, 5), 5);
    // An interval with its ends reversed gives INT_MIN as a marker and not a random number. Equal
    // ends are valid and give that one value.
    EXPECT_EQ(g.IRandom(6, 5), INT_MIN);
    EXPECT_EQ(g.IRandomX(5, 5), 5);
    std::set<int> seen;
    for (int i = 0; i < 5000; ++i) {
        int r = g.IRandom(-3, 3), x = g.IRandomX(10, 13);
        ASSERT_GE(r, -3);
        ASSERT_LE(r, 3);
        ASSERT_GE(x, 10);
        ASSERT_LE(x, 13);
        seen.insert(r);
        double d = g.Random();
        ASSERT_GE(d, 0.0);
        ASSERT_LT(d, 1.0);
    }
    // Both ends are included, so -3 to 3 has seven values, and over 5000 draws each must turn up.
    EXPECT_EQ(seen.size(), 7u);

    // myrandom(n) draws from 0 to n - 1. With n = 0 nothing can be drawn and the marker INT_MIN
    // comes back, so callers must not use the result as an index unchecked.
    EXPECT_EQ(myrandom(0), INT_MIN);
    std::set<int> bytes;
    for (int i = 0; i < 20000; ++i) {
        EXPECT_EQ(myrandom(1), 0);
        int b = myrandom(256);
        ASSERT_GE(b, 0);
        ASSERT_LT(b, 256);
        bytes.insert(b);
    }
    // With 20000 draws each of the 256 values is expected about 78 times, so a missing one points
    // to a faulty range, not to bad luck.
    EXPECT_EQ(bytes.size(), 256u);
}

TEST(Random, ReseedRepeatsTheSequence)
{
    myrandom_reseed(1234);
    unsigned a = myrandom32();
    myrandom_reseed(1234);
    EXPECT_EQ(myrandom32(), a);
    // The shared generator gives the same first word as a new object with that seed, so it too has
    // passed the 37 discards.
    CRandomMersenne ref(1234);
    EXPECT_EQ(ref.BRandom(), a);
}

TEST(Random, ThreadGeneratorsFollowTheReseedAndDifferBetweenThreads)
{
    auto draw = [] {
        std::vector<unsigned> v;
        for (int i = 0; i < 8; ++i)
            v.push_back(myrandom32_local());
        return v;
    };
    myrandom_reseed(99);
    const auto first = draw();
    // A reseed has to reach the generator this thread has already used, not just generators made
    // later.
    myrandom_reseed(99);
    EXPECT_EQ(draw(), first);
    std::vector<unsigned> other;
    // The thread is joined in the same statement, so its draws are complete before they are read.
    // It has its own generator, which must not repeat this thread's sequence.
    std::thread([&] { other = draw(); }).join();
    EXPECT_NE(other, first);
    EXPECT_EQ(std::set<unsigned>(first.begin(), first.end()).size(), first.size());
}

TEST(Checksum, CksumAgainstTheCksumUtility)
{
    const unsigned char abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(cksum(abc, 3), 1219131554u);
    EXPECT_EQ(cksum(nullptr, 0), 0xFFFFFFFFu);
    TempDir dir;
    for (unsigned n : {0u, 1u, 3u, 8224u, 65536u}) {
        auto data = pattern(n, n + 7);
        std::string file = dir.path + "/data";
        writeFile(file, std::string(data.begin(), data.end()));
        // The file is fed through standard input, so the output is the checksum, a space and the
        // length; the text before the first space is the checksum.
        std::string out = runCommand("cksum < '" + file + "'");
        unsigned long expected = std::stoul(out.substr(0, out.find(' ')));
        EXPECT_EQ(cksum(data.data(), n), expected) << "length " << n;
        // The same value built from two pieces.
        unsigned half = n / 3;
        // The running register starts at 0 and is passed from piece to piece. The total length is
        // needed only by final_cksum, which must get n and not the size of the last piece. For n =
        // 1 the first piece is empty.
        unsigned reg = partial_cksum(data.data(), half, 0);
        reg = partial_cksum(data.data() + half, n - half, reg);
        EXPECT_EQ(final_cksum(n, reg), expected);
    }
}

TEST(Checksum, HashTable)
{
    // The 11 visible characters and three escaped bytes make 14; the closing zero is left out. The
    // zero inside shows that the length and not a terminator ends the input, and the last two
    // bytes would give other results if they were read as signed.
    const unsigned char data[] = "Hello, kiv!\0\xff\x80";
    const unsigned n = 14;
    // The empty column is the result for length 0, which for JS and DJB is a nonzero start value.
    struct {
        unsigned (*fn)(const unsigned char*, unsigned);
        unsigned expected, empty;
        const char* name;
    } cases[] = {
        {JSHash, 990846069u, 1315423911u, "JS"},    {RSHash, 2472704110u, 0, "RS"},
        {PJWHash, 238749408u, 0, "PJW"},            {ELFHash, 238749408u, 0, "ELF"},
        {BKDRHash, 1830592706u, 0, "BKDR"},         {SDBMHash, 814781586u, 0, "SDBM"},
        {DJBHash, 1759401199u, 5381u, "DJB"},       {DEKHash, 1926058348u, 0, "DEK"},
        {BPHash, 1679851264u, 0, "BP"},             {FNVHash, 3126298372u, 0, "FNV"},
        {APHash, 1369076060u, 0, "AP"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.fn(data, n), c.expected) << c.name;
        EXPECT_EQ(c.fn(data, 0), c.empty) << c.name;
    }
    const unsigned char key[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    EXPECT_EQ(hash6432shift(key, 0), 3385645081u);
}

TEST(Checksum, MyHashDigestPartAgainstMd5sum)
{
    TempDir dir;
    // The number is the decimal value at the start of the text, limited to 16 digits. The 20-digit
    // example therefore counts as 1234567890123456, and text without a number as 0.
    struct {
        std::string text;
        unsigned long long number;
    } cases[] = {
        {"no number here, just text", 0},
        {"12345678901234567890 and more", 1234567890123456ULL},
        {"42", 42},
    };
    for (const auto& c : cases) {
        writeFile(dir.path + "/m", c.text);
        std::string hex = runCommand("md5sum < '" + dir.path + "/m'").substr(0, 32);
        unsigned char d[16];
        Ascii2Bin(d, 16, hex.c_str());
        unsigned folded = 0;
        // The 16 MD5 bytes are folded into four: byte i is the sum of bytes i, i + 4, i + 8 and i
        // + 12, cut to 8 bits. Going down from 3 makes byte 0 the lowest of the word.
        for (int i = 3; i >= 0; --i)
            folded = (folded << 8) | static_cast<unsigned char>(d[i] + d[i + 4] + d[i + 8] + d[i + 12]);
        // Both halves of the number are added, wrapping at 32 bits. For 1234567890123456 the low
        // half is 1015724736 and the high half 287445; for 42 the high half adds nothing.
        unsigned expected = folded + static_cast<unsigned>(c.number) + static_cast<unsigned>(c.number >> 32);
        EXPECT_EQ(MyHash(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size()), expected) << c.text;
    }
}

TEST(Checksum, HexConversion)
{
    const unsigned char bytes[] = {0x00, 0x7F, 0xFF};
    // Three bytes give six digits, and the seventh place is for the terminating zero.
    char out[7];
    Bin2Ascii(bytes, 3, out);
    EXPECT_STREQ(out, "007FFF");
    EXPECT_STREQ(Byte2Hex(0xA5), "A5");
    // A character that is no hex digit counts as zero and is not reported: "4g" gives 0x40.
    // Callers have to check the digits themselves if it matters.
    EXPECT_EQ(Hex2Byte("4g"), 0x40);
    EXPECT_EQ(Hex2Byte("aF"), 0xAF);
    unsigned char back[3];
    EXPECT_EQ(Ascii2Bin(back, 3, "007fff"), 3u);
    EXPECT_EQ(std::memcmp(back, bytes, 3), 0);
    EXPECT_STREQ(sBin2Ascii(bytes, 1), "00");
    std::vector<unsigned char> big(300, 0xAB);
    std::string expected;
    for (int i = 0; i < 300; ++i)
        expected += "AB";
    EXPECT_EQ(std::string(sBin2Ascii(big.data(), 300)), expected);
}

TEST(ChunkBuffer, WordWritesReadBackInAnyOrder)
{
    ChunkBuffer chunk;
    // The lowest byte of the word goes to the lowest index, so index 0 reads 0x11 and index 3
    // reads 0x44. The reads jump about to show that their order does not matter.
    chunk.SetValue32(0, 0x44332211u);
    EXPECT_EQ(chunk.GetValue(3), 0x44);
    EXPECT_EQ(chunk.GetValue(0), 0x11);
    EXPECT_EQ(chunk.GetValue(2), 0x33);
    EXPECT_EQ(chunk.GetValue(1), 0x22);
    // Writing one byte must show at once in a word that was just read, and must leave its
    // neighbours alone.
    chunk.SetValue(2, 0xEE);
    EXPECT_EQ(chunk.GetValue(2), 0xEE);
    EXPECT_EQ(chunk.GetValue(3), 0x44);
    // Valid indexes end at 65535. A read beyond gives 255, which is also a possible data value, so
    // it cannot serve as an error sign.
    EXPECT_EQ(chunk.GetValue(65536), 255);
}

TEST(ChunkBuffer, DigestAgainstSha1sumAndFreshShares)
{
    auto data = pattern(65536, 99);
    ChunkBuffer a, b;
    for (unsigned i = 0; i < 65536; i += 4) {
        unsigned w;
        std::memcpy(&w, &data[i], 4);
        a.SetValue32(i, w);
        b.SetValue32(i, w);
    }
    TempDir dir;
    writeFile(dir.path + "/c", std::string(data.begin(), data.end()));
    std::string hex = runCommand("sha1sum < '" + dir.path + "/c'").substr(0, 40);
    unsigned char digest[20], other[20];
    a.GetCheckSum(digest);
    b.GetCheckSum(other);
    // sha1sum prints lower-case digits and hexOf upper-case ones, so the expected text is
    // converted first.
    EXPECT_EQ(hexOf(digest, 20), [&] {
        std::string u = hex;
        for (auto& ch : u)
            ch = static_cast<char>(toupper(ch));
        return u;
    }());
    EXPECT_EQ(std::memcmp(digest, other, 20), 0);
    // Same data, different shares.
    EXPECT_NE(std::memcmp(a.Content(1), b.Content(1), 65536), 0);
    // The buffer behind Content(0) does not hold the plain data, so only GetValue, GetBlock and
    // the digest may be used to compare contents.
    EXPECT_NE(std::memcmp(a.Content(0), data.data(), 65536), 0);

    // Out-of-range writes change nothing.
    a.SetValue(65536, 1);
    // A word at 65533 would cover 65533 to 65536, one byte too many. It is refused as a whole, and
    // the first three bytes are not written either.
    a.SetValue32(65533, 0xFFFFFFFFu);
    a.GetCheckSum(other);
    EXPECT_EQ(std::memcmp(digest, other, 20), 0);

    // A change of data gives the new digest.
    a.SetValue32(100, 0);
    // The digest was already asked for before this write, so a kept result must be dropped when
    // the data change.
    a.GetCheckSum(other);
    EXPECT_NE(std::memcmp(digest, other, 20), 0);
    std::memset(&data[100], 0, 4);
    unsigned char expected[20];
    // Filled byte by byte with the same data, this buffer must give the same digest as one filled
    // by words: the digest depends on the data alone.
    ChunkBuffer c;
    for (unsigned i = 0; i < 65536; ++i)
        c.SetValue(i, data[i]);
    c.GetCheckSum(expected);
    EXPECT_EQ(std::memcmp(expected, other, 20), 0);

    ChunkBuffer copy(a);
    copy.GetCheckSum(expected);
    EXPECT_EQ(std::memcmp(expected, other, 20), 0);
    EXPECT_EQ(copy.GetValue(4), data[4]);
}

TEST(ChunkBuffer, BlockWritesUnderFreshSharesAndRangeChecks)
{
    auto data = pattern(65536, 5);
    ChunkBuffer a, b;
    // Pieces of every size the copying loop meets: whole, uneven and a single word.
    for (unsigned at = 0, n = 4; at < 65536; at += n, n = n == 4 ? 8192 : n == 8192 ? 2052 : 4) {
        // The sizes go round 4, 8192 and 2052. Six rounds cover 61488 bytes, then 4 more, and the
        // last piece is cut to 4044, still a whole number of words, as SetBlock demands.
        n = std::min(n, 65536 - at);
        ASSERT_TRUE(a.SetBlock(at, &data[at], n)) << at;
    }
    ASSERT_TRUE(b.SetBlock(0, data.data(), 65536));
    std::vector<unsigned char> back(65536);
    ASSERT_TRUE(a.GetBlock(0, back.data(), 65536));
    EXPECT_EQ(back, data);
    for (unsigned i : {0u, 3u, 8192u, 65535u})
        EXPECT_EQ(b.GetValue(i), data[i]) << i;
    unsigned char da[20], db[20];
    a.GetCheckSum(da);
    b.GetCheckSum(db);
    EXPECT_EQ(std::memcmp(da, db, 20), 0);
    EXPECT_NE(std::memcmp(a.Content(1), b.Content(1), 65536), 0);
    // Two shares of one buffer must differ from each other as well, not only from those of another
    // buffer.
    EXPECT_NE(std::memcmp(a.Content(2), a.Content(1), 65536), 0);
    EXPECT_NE(std::memcmp(a.Content(0), data.data(), 65536), 0);

    // Out of range or not on a word: refused, nothing changes.
    const struct {
        // In order: a start at the end, an end past the end, a start off a word, a size that is no
        // multiple of 4, and a block larger than the chunk. In the last pair 4 + 0xFFFFFFFC wraps
        // to 0 in 32 bits, so a plain check of the sum would let it through.
        unsigned index, size;
    } refused[] = {{65536, 4}, {65532, 8}, {2, 4}, {0, 6}, {0, 65540}, {4, 0xFFFFFFFCu}};
    std::vector<unsigned char> junk(65540, 0xAB);
    for (const auto& r : refused) {
        EXPECT_FALSE(a.SetBlock(r.index, junk.data(), r.size)) << r.index << "+" << r.size;
        EXPECT_FALSE(a.GetBlock(r.index, junk.data(), r.size)) << r.index << "+" << r.size;
    }
    a.GetCheckSum(db);
    EXPECT_EQ(std::memcmp(da, db, 20), 0);
    // A refused GetBlock must not touch the caller's memory either.
    EXPECT_EQ(junk[0], 0xAB);

    // A block write after a digest gives the new one.
    ASSERT_TRUE(a.SetBlock(65532, junk.data(), 4));
    std::memcpy(&data[65532], junk.data(), 4);
    a.GetCheckSum(da);
    unsigned char expected[20];
    // The digest is the plain SHA-1 of the 65536 data bytes, whatever the shares are.
    SHA1(data.data(), data.size(), expected);
    EXPECT_EQ(std::memcmp(da, expected, 20), 0);
}

TEST(ChunkBuffer, LoadingSharesAfterClearReplacesCachedWord)
{
    ChunkBuffer source, target;
    for (unsigned i = 0; i < 65536; ++i)
        source.SetValue(i, static_cast<unsigned char>(i * 7));
    for (unsigned i = 0; i < 65536; ++i)
        target.SetValue(i, 0);
    EXPECT_EQ(target.GetValue(8), 0);
    unsigned char before[20];
    // Together with the read of index 8, this call gives the target a chance to keep an old word
    // and an old digest, which the checks below would then reveal.
    target.GetCheckSum(before);
    // Writes through Content() bypass SetValue, so the object cannot notice them. Clear has to
    // come first, or the old word and digest could still be returned.
    target.Clear();
    // The three shares belong together: a value can be read only from a full set of the same
    // buffer.
    for (unsigned k = 0; k < 3; ++k)
        std::memcpy(target.Content(k), source.Content(k), 65536);
    // The source holds i * 7 in each byte, so index 8 gives 56 where the old data gave 0.
    EXPECT_EQ(target.GetValue(8), 56);
    unsigned char s[20], t[20];
    source.GetCheckSum(s);
    target.GetCheckSum(t);
    EXPECT_EQ(std::memcmp(s, t, 20), 0);
}

TEST(ChunkBuffer, DebugLines)
{
    TempDir dir;
    FileLog log(dir.path + "/chunk.log");
    log.SetDebugMode(true);
    {
        // The log is passed by pointer and is declared outside this block, so it outlives both
        // buffers.
        ChunkBuffer chunk(&log);
        chunk.SetValue(5, 9);
        // The copy is given no log of its own, so its line in the file must come through the log
        // of the source.
        ChunkBuffer copy(chunk);
    }
    // The log is still open here, so its lines must have reached the file before it is closed.
    std::string text = readFile(dir.path + "/chunk.log");
    EXPECT_NE(text.find("[DEBUG]   ChunkBufferImpl::ChunkBufferImpl: Main buffer address is "), std::string::npos);
    EXPECT_NE(text.find("ChunkBufferImpl::ChunkBufferImpl: Sub buffer [2] address is "), std::string::npos);
    EXPECT_NE(text.find("ChunkBufferImpl::SetValue(5,9) _buf[1][5]="), std::string::npos);
    EXPECT_NE(text.find(". (Final value).\n"), std::string::npos);
    EXPECT_NE(text.find("ChunkBufferImpl::ChunkBufferImpl: Copy!!!"), std::string::npos);
}
