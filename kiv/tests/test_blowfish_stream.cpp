// Blowfish stream, its keying with the host identity, and the machine identity itself.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <openssl/blowfish.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/sha.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "mymem/Buffer.h"
#include "myutils/BlowfishStream.h"
#include "myutils/MyComputer.h"
#include "test_util.h"

namespace {

const char* kMachineId = "0123456789abcdef0123456789abcdef";

// Every stream test runs on a fixed, known identity.
class StreamTest : public ::testing::Test {
protected:
    // The empty first path means that there is no host id file, so the machine id decides. This
    // has to be set before a stream gets its key, because SetKey mixes in the identity.
    void SetUp() override
    {
        writeFile(dir.path + "/machine-id", std::string(kMachineId) + "\n");
        MyComputer::SetIdentitySources("", dir.path + "/machine-id");
    }
    // The identity sources are static and outlive the fixture; without the reset, later tests
    // would go on looking into this test's folder.
    void TearDown() override { MyComputer::ResetIdentitySources(); }

    std::unique_ptr<BlowfishStream> writer(const std::string& key = "session key")
    {
        std::unique_ptr<BlowfishStream> s(new BlowfishStream);
        s->SetKey(reinterpret_cast<const unsigned char*>(key.data()), key.size());
        s->FinalizeKey();
        return s;
    }
    std::unique_ptr<BlowfishStream> reader(std::vector<unsigned char>& bytes, const std::string& key = "session key")
    {
        std::unique_ptr<BlowfishStream> s(new BlowfishStream(bytes.data(), bytes.size()));
        s->SetKey(reinterpret_cast<const unsigned char*>(key.data()), key.size());
        s->FinalizeKey();
        return s;
    }
    // Content is called first because it pads a partial block, which moves WriteIndex, from 0 to 8
    // after a single byte. Taken in the other order, the length would miss that last block.
    static std::vector<unsigned char> contentOf(BlowfishStream& s)
    {
        unsigned char* c = s.Content();
        return std::vector<unsigned char>(c, c + s.WriteIndex());
    }
    // The marker returned when nothing is thrown makes a missing exception show up as a text
    // mismatch. Exceptions of another type pass through.
    std::string threw(const std::function<void()>& fn)
    {
        try {
            fn();
        } catch (const BSException& e) {
            return e.what();
        }
        return "(nothing thrown)";
    }
    TempDir dir;
};

std::vector<unsigned char> evpBlowfishCbc(const std::vector<unsigned char>& key, const unsigned char iv[8],
                                          const std::vector<unsigned char>& plain)
{
    // OpenSSL 3 keeps Blowfish in its legacy provider, and loading a provider by hand stops the
    // default one from being loaded by itself, so both are asked for. Being static, they are
    // loaded once.
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)deflt;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
    std::vector<unsigned char> out(plain.size() + 16);
    if (!cipher)
        return {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    // The cipher is set first and without a key, because the key length has to be changed before
    // the key bytes are given.
    EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size()));
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), iv);
    // With padding off, the input must be a multiple of 8 bytes and the output has the same
    // length. Callers add the zero bytes themselves, as the stream does.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    out.resize(n + m);
    return out;
}

} // namespace

TEST(Blowfish, PublishedVectors)
{
    auto ecb = [](const std::vector<unsigned char>& key, const unsigned char* block) {
        BF_KEY k;
        BF_set_key(&k, static_cast<int>(key.size()), key.data());
        unsigned char out[8];
        BF_ecb_encrypt(block, out, &k, BF_ENCRYPT);
        return hexOf(out, 8);
    };
    const unsigned char zero[8] = {};
    EXPECT_EQ(ecb(std::vector<unsigned char>(8, 0), zero), "4EF997456198DD78");
    std::vector<unsigned char> key20 = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87, 0x78, 0x69,
                                        0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F, 0x00, 0x11, 0x22, 0x33};
    const unsigned char block[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    EXPECT_EQ(ecb(key20, block), "10851C0E3858DA9F");

    std::vector<unsigned char> key16 = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                        0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};
    unsigned char iv[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    // The text has 28 characters; the rest of the array is zero, which makes four full blocks of 8
    // bytes.
    unsigned char text[32] = "7654321 Now is the time for ";
    BF_KEY k;
    BF_set_key(&k, 16, key16.data());
    BF_cbc_encrypt(text, text, 32, &k, iv, BF_ENCRYPT);
    EXPECT_EQ(hexOf(text, 32), "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
}

TEST_F(StreamTest, EdgeTable)
{
    // One byte: nothing is stored until the block is padded.
    auto s = writer();
    *s << static_cast<unsigned char>(0x42);
    // WriteIndex counts the bytes of finished blocks, while Size already includes the open block,
    // rounded up to 8. Padding closes that block, and padding a second time adds nothing.
    EXPECT_EQ(s->WriteIndex(), 0u);
    EXPECT_EQ(s->Size(), 8u);
    s->PadAndFinalize();
    EXPECT_EQ(s->WriteIndex(), 8u);
    s->PadAndFinalize();
    EXPECT_EQ(s->WriteIndex(), 8u);
    auto t = writer();
    *t << static_cast<unsigned char>(0x42);
    ASSERT_NE(t->Content(), nullptr);
    EXPECT_EQ(t->WriteIndex(), 8u);
    EXPECT_EQ(contentOf(*s), contentOf(*t));

    // A three-letter string is four plain bytes; a 4-byte value at offset 6 spans two blocks.
    auto w = writer();
    *w << std::string("abc") << static_cast<unsigned short>(0xBEEF) << 0xA1B2C3D4u << 0x1122334455667788ULL
       << std::string("") << std::string("tai");
    w->PadAndFinalize();
    // The parts take 4 + 2 + 4 + 8 + 1 + 4 = 23 bytes, strings having one zero byte at the end,
    // and padding makes that 24. The reader stops at 23, before the padding.
    EXPECT_EQ(w->WriteIndex(), 24u);
    auto bytes = contentOf(*w);
    auto r = reader(bytes);
    std::string a, e, tail;
    unsigned short h;
    unsigned u;
    unsigned long long q;
    *r >> &a >> &h >> &u >> &q >> &e >> &tail;
    EXPECT_EQ(a, "abc");
    EXPECT_EQ(h, 0xBEEF);
    EXPECT_EQ(u, 0xA1B2C3D4u);
    EXPECT_EQ(q, 0x1122334455667788ULL);
    EXPECT_EQ(e, "");
    EXPECT_EQ(tail, "tai");
    EXPECT_EQ(r->ReadIndex(), 23u);

    // Reading past the data: the exact texts, the index unchanged for integers.
    unsigned char c;
    // One padding byte is left at index 23. That is too little for the wider integers, which leave
    // the index alone when they fail, so the single-byte read after them still succeeds.
    EXPECT_EQ(threw([&] { *r >> &h; }),
              "BlowfishStreamImpl::ScanInteger(tUInt16 *value): end of buffer reached while looking for an integer "
              "value.");
    EXPECT_EQ(r->ReadIndex(), 23u);
    EXPECT_EQ(threw([&] { *r >> &u; }),
              "BlowfishStreamImpl::ScanInteger(tUInt32 *value): end of buffer reached while looking for an integer "
              "value.");
    EXPECT_EQ(threw([&] { *r >> &q; }),
              "BlowfishStreamImpl::ScanInteger(tUInt64 *value): end of buffer reached while looking for an integer "
              "value.");
    *r >> &c;
    EXPECT_EQ(threw([&] { *r >> &c; }),
              "BlowfishStreamImpl::ScanInteger(tUInt8 *value): end of buffer reached while looking for an integer "
              "value.");
    EXPECT_EQ(threw([&] { *r >> &a; }), "BlowfishStreamImpl::ScanString: reading past the end of buffer.");

    auto unterminated = writer();
    // Eight bytes fill the block exactly. With fewer, the zero padding would end the string and
    // the missing terminator would not be noticed.
    for (int i = 0; i < 8; ++i)
        *unterminated << static_cast<unsigned char>('x');
    auto raw = contentOf(*unterminated);
    auto r2 = reader(raw);
    EXPECT_EQ(threw([&] { *r2 >> &a; }),
              "BlowfishStreamImpl::ScanString: end of buffer reached while looking for end of string.");
}

TEST_F(StreamTest, FixedBufferDropsWhatDoesNotFitAndSeek)
{
    unsigned char block[16] = {};
    BlowfishStream s(block, sizeof block);
    const unsigned char key[] = {1, 2, 3};
    s.SetKey(key, 3);
    s.FinalizeKey();
    s << 0x01020304u << 0x05060708u << 0x090A0B0Cu << 0x0D0E0F10u;
    EXPECT_EQ(s.WriteIndex(), 16u);
    // The buffer is full after four 4-byte values. A further write is dropped without an
    // exception, and the index that does not move is the sign of it.
    s << static_cast<unsigned char>(1);
    EXPECT_EQ(s.WriteIndex(), 16u);
    EXPECT_EQ(s.Size(), 16u);
    // A position beyond the 16 bytes is ignored and leaves the read index where it was.
    s.Seek(17);
    EXPECT_EQ(s.ReadIndex(), 0u);
    s.Seek(8);
    EXPECT_EQ(s.ReadIndex(), 8u);
    s.Clear();
    EXPECT_EQ(s.Size(), 16u);
    EXPECT_EQ(s.ReadIndex(), 0u);
}

TEST_F(StreamTest, BytesEqualAnIndependentEncryption)
{
    for (int pieces : {1, 2, 3}) {
        SCOPED_TRACE(pieces);
        BlowfishStream s;
        std::vector<unsigned char> material;
        for (int p = 0; p < pieces; ++p) {
            std::string key = "key piece " + std::to_string(p % 2);
            s.SetKey(reinterpret_cast<const unsigned char*>(key.data()), key.size());
            // SHA-1 of the 4-byte host id, little-endian, then the caller's bytes.
            std::vector<unsigned char> input;
            // Each piece is hashed with the host id in front and adds 20 bytes to the key
            // material, so two pieces make a key of 40 bytes.
            tUInt32 id = MyComputer::GetComputerId();
            for (int i = 0; i < 4; ++i)
                input.push_back(static_cast<unsigned char>(id >> (8 * i)));
            input.insert(input.end(), key.begin(), key.end());
            unsigned char d[20];
            SHA1(input.data(), input.size(), d);
            material.insert(material.end(), d, d + 20);
        }
        if (pieces == 2) { // two different pieces give two different digests
            EXPECT_NE(std::memcmp(material.data(), material.data() + 20, 20), 0);
        }
        s.FinalizeKey();
        std::vector<unsigned char> plain;
        for (unsigned i = 0; i < 100; ++i) {
            // The product wraps at 32 bits and gives varied words. The stream stores them with the
            // low byte first, which the inner loop repeats by hand.
            s << static_cast<unsigned int>(i * 2654435761u);
            for (int b = 0; b < 4; ++b)
                plain.push_back(static_cast<unsigned char>((i * 2654435761u) >> (8 * b)));
        }
        s << std::string("end");
        plain.insert(plain.end(), {'e', 'n', 'd', 0});
        // 100 words and "end" with its zero byte make 404 bytes, filled up with zeros to 408, the
        // next multiple of 8.
        plain.resize((plain.size() + 7) / 8 * 8, 0);
        unsigned char digest[20], iv[8];
        SHA1(material.data(), material.size(), digest);
        // The first 16 digest bytes are folded in pairs and the last four are each used twice. For
        // i = 5 this is digest[10] ^ digest[11] ^ digest[17].
        for (int i = 0; i < 8; ++i)
            iv[i] = digest[2 * i] ^ digest[2 * i + 1] ^ digest[16 + i % 4];
        // Blowfish keeps at most 72 bytes of a key.
        std::vector<unsigned char> key(material.begin(), material.begin() + std::min<size_t>(material.size(), 56));
        if (material.size() > 56)
            continue; // beyond what the EVP interface takes; covered by the 20- and 40-byte cases
        std::vector<unsigned char> expected = evpBlowfishCbc(key, iv, plain);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(contentOf(s), expected);
    }
    // The documented example of the vector rule.
    unsigned char sample[20], sampleDigest[20], sampleIv[8];
    for (int i = 0; i < 20; ++i)
        sample[i] = static_cast<unsigned char>(i);
    SHA1(sample, 20, sampleDigest);
    // No host id enters here, so the expected value holds on any machine.
    BlowfishStreamIVFromDigest(sampleDigest, sampleIv);
    EXPECT_EQ(hexOf(sampleIv, 8), "944504F3940BB4AF");

    // Two SetKey calls with the same bytes: 40 bytes made of the same 20 twice.
    BlowfishStream twice;
    const unsigned char k[] = {9, 9};
    // The second call must append its digest, not replace the first or be ignored as a repeat.
    twice.SetKey(k, 2);
    twice.SetKey(k, 2);
    twice.FinalizeKey();
    twice << 7u;
    std::vector<unsigned char> input = {0, 0, 0, 0, 9, 9};
    tUInt32 id = MyComputer::GetComputerId();
    for (int i = 0; i < 4; ++i)
        input[i] = static_cast<unsigned char>(id >> (8 * i));
    unsigned char d[20];
    SHA1(input.data(), input.size(), d);
    std::vector<unsigned char> material(d, d + 20);
    material.insert(material.end(), d, d + 20);
    unsigned char digest[20], iv[8];
    SHA1(material.data(), 40, digest);
    BlowfishStreamIVFromDigest(digest, iv);
    std::vector<unsigned char> plain = {7, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(contentOf(twice), evpBlowfishCbc(material, iv, plain));
}

TEST_F(StreamTest, AnotherHostCannotReadTheData)
{
    auto w = writer();
    *w << std::string("session of this host") << 1234u;
    auto bytes = contentOf(*w);
    std::vector<unsigned char> copy = bytes;
    // The reader takes its key from the identity at the time of SetKey, so the new machine id
    // applies to it although the data was written under the old one.
    writeFile(dir.path + "/machine-id", "ffffffffffffffffffffffffffffffff\n");
    auto r = reader(copy);
    std::string text;
    // With the wrong key the result is arbitrary: it may lack a zero byte and throw, or give some
    // other text. Both are accepted, and only the original text counts as a failure.
    try {
        *r >> &text;
    } catch (const BSException&) {
    }
    EXPECT_NE(text, "session of this host");

    // Reading the same bytes under the first identity shows that the identity was the cause above,
    // not damaged data.
    writeFile(dir.path + "/machine-id", std::string(kMachineId) + "\n");
    auto back = reader(bytes);
    *back >> &text;
    EXPECT_EQ(text, "session of this host");
}

TEST_F(StreamTest, GrowableBufferKeepsItsObservableSize)
{
    BlowfishStream s;
    const unsigned char k[] = {1};
    s.SetKey(k, 1);
    s.FinalizeKey();
    for (int i = 0; i < 16384; ++i) {
        s << std::string(65, 'r');
        // A string of 65 letters takes 66 bytes with its zero. Size is the total rounded up to 8:
        // 72 after the first string and 136 after the second, however much memory the buffer has
        // set aside.
        ASSERT_EQ(s.Size(), (66u * (i + 1) + 7) / 8 * 8);
    }
    EXPECT_EQ(s.WriteIndex(), 66u * 16384 / 8 * 8);
}

TEST(HostIdentity, SourcesInOrder)
{
    TempDir dir;
    const std::string hostid = dir.path + "/hostid", machine = dir.path + "/machine-id";
    // The machine id goes through SHA-1 with its prefix, checked with sha1sum.
    writeFile(dir.path + "/input", std::string("kiv-host-id:") + kMachineId);
    std::string hex = runCommand("sha1sum < '" + dir.path + "/input'");
    tUInt32 expected = 0;
    // Takes the first four digest bytes with the lowest first, so the loop runs from byte 3 down
    // to byte 0. A digest that starts with a1261901 gives 0x011926A1.
    for (int i = 3; i >= 0; --i)
        expected = expected << 8 | static_cast<tUInt32>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    EXPECT_EQ(expected, 0x011926A1u);

    struct Case {
        const char* name;
        std::string hostidContent; // empty: no file
        std::string machineContent;
        std::function<tUInt32()> expected;
    } cases[] = {
        {"hostid wins", std::string("\x78\x56\x34\x12", 4), std::string(kMachineId) + "\n",
         [] { return 0x12345678u; }},
        {"machine id", "", std::string(kMachineId) + "\n", [&] { return expected; }},
        {"machine id without newline", "", kMachineId, [&] { return expected; }},
        {"upper-case digits kept as written", "", "0123456789ABCDEF0123456789ABCDEF",
         [&] { return expected; }},
        {"empty machine id", "", "", [] { return static_cast<tUInt32>(gethostid()); }},
        {"short machine id", "", "0123456789abcdef", [] { return static_cast<tUInt32>(gethostid()); }},
        {"not hex", "", "0123456789abcdef0123456789abcdeg\n", [] { return static_cast<tUInt32>(gethostid()); }},
    };
    // An empty, short or non-hex machine id falls back to gethostid(). The expected value is a
    // function, called after the sources are set for the case.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are removed first, since a host id left from an earlier case would win over
        // the machine id of this one.
        std::remove(hostid.c_str());
        std::remove(machine.c_str());
        if (!c.hostidContent.empty())
            writeFile(hostid, c.hostidContent);
        writeFile(machine, c.machineContent);
        MyComputer::SetIdentitySources(hostid, machine);
        // The digits are hashed as written, so the same machine id in upper case must give a
        // different identity.
        if (std::string(c.name) == "upper-case digits kept as written")
            EXPECT_NE(MyComputer::GetComputerId(), expected);
        else
            EXPECT_EQ(MyComputer::GetComputerId(), c.expected());
    }

    // The same identity in another process.
    writeFile(machine, kMachineId);
    std::remove(hostid.c_str());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    // The child inherits the chosen sources, works out the identity itself and sends it through
    // the pipe, which had to be made before the fork. The parent's read waits until the four bytes
    // are there.
    if (pid == 0) {
        tUInt32 id = MyComputer::GetComputerId();
        _exit(write(fds[1], &id, 4) == 4 ? 0 : 1);
    }
    tUInt32 childId = 0;
    ASSERT_EQ(read(fds[0], &childId, 4), 4);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(childId, expected);
    // There is no fixture here to reset the static sources, so the test does it itself.
    MyComputer::ResetIdentitySources();
}

TEST(HostIdentity, DiskAndMacSerialisation)
{
    std::vector<HardDisk> disks(1);
    EXPECT_EQ(MyComputer::GetHardDisks(disks), 0);
    EXPECT_TRUE(disks.empty());
    std::vector<MACAddress> macs(2);
    EXPECT_EQ(MyComputer::GetMACAddresses(macs), 0);

    HardDisk d;
    d.SetId(7);
    d.SetModel("M");
    d.SetDiskSize(1ULL << 33);
    d.SetControllerIndex(2);
    std::ostringstream text;
    text << d;
    EXPECT_EQ(text.str(), "HardDisk[#=7, Model='M', DiskSize=8589934592 bytes]");
    Buffer b;
    b << d;
    // The binary form is a series of separate strings and integers, not the printed text. The
    // expected buffer repeats the same writes, so their order, split and integer widths all
    // matter.
    Buffer expected;
    expected << std::string("HardDisk[#=") << 7u << std::string(", Model='") << std::string("M")
             << std::string("'") << std::string(", DiskSize=") << (1ULL << 33) << std::string(" bytes")
             << std::string("]");
    EXPECT_STREQ(b.AsciiHexContent(), expected.AsciiHexContent());
    d.Clear();
    EXPECT_FALSE(d.IsModelAvailable());
    EXPECT_EQ(d.GetControllerIndex(), 0xFFFFFFFFu);

    const unsigned char raw[6] = {0x00, 0x1A, 0x2B, 0xFF, 0x0C, 0xD4};
    MACAddress mac(raw);
    // Index 6 is one past the last byte of the address and gives 0.
    EXPECT_EQ(mac[6], 0);
    std::ostringstream macText;
    macText << mac;
    EXPECT_EQ(macText.str(), "00-1A-2B-FF-0C-D4");
    Buffer mb;
    mb << mac;
    std::string expectedMac;
    for (const char* pair : {"00", "1A", "2B", "FF", "0C", "D4"}) {
        // A dash carries a zero byte after it and the digit pairs do not. The length 2 is given
        // because a plain "-\0" literal would end at its zero.
        if (!expectedMac.empty())
            expectedMac += std::string("-\0", 2);
        expectedMac += pair;
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mb.Content()), mb.WriteIndex()), expectedMac);
}
