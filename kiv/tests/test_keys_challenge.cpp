// Key files, challenges and their cross-checks against the openssl command line.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <openssl/sha.h>
#include <sys/stat.h>

#include "mykeys/mykeys.h"
#include "mymem/Buffer.h"
#include "myrandom/myrandom.h"
#include "myutils/Challenge.h"
#include "test_keys.h"

namespace {

// The search starts with a newline, so the name matches only at the start of a line; the entry has
// to exist and cannot be the first line of the text. The old line's own newline is kept, so an
// empty replacement leaves a blank line, which is how the missing-entry case removes its entry.
std::string replaceLine(const std::string& text, const std::string& name, const std::string& line)
{
    size_t at = text.find("\n" + name + " = ");
    size_t end = text.find('\n', at + 1);
    return text.substr(0, at + 1) + line + text.substr(end);
}

// The offset skips the newline, the name and the four characters up to and including the opening
// quote, hence name.size() + 5. The entry must be present, since a failed search is not checked
// here.
std::string hexEntry(const std::string& text, const std::string& name)
{
    size_t at = text.find("\n" + name + " = \"") + name.size() + 5;
    return text.substr(at, text.find('"', at) - at);
}

class KeyFileTest : public ::testing::Test {
protected:
    // When the key script fails, testKeys() names a folder without key files, so this assertion
    // fails and gtest does not run the test body.
    void SetUp() override
    {
        ASSERT_TRUE(fileExists(testKeys().client())) << "test keys could not be made";
        good = readFile(testKeys().client());
    }
    // The key table is shared by the whole process. Emptying it here lets the next test start
    // without keys, as the first checks of GoodFilesEnableTheTable expect.
    void TearDown() override { ShutdownKeys(); }
    // Each call replaces the file of the call before, because the path is always the same. The
    // mode is set with chmod, so the umask cannot take away the group and other write bits that
    // the permission cases need.
    std::string write(const std::string& text, mode_t mode = 0600)
    {
        std::string path = dir.path + "/kivkeys.ini";
        std::remove(path.c_str());
        writeFile(path, text);
        chmod(path.c_str(), mode);
        return path;
    }
    TempDir dir;
    std::string good;
};

} // namespace

TEST_F(KeyFileTest, GoodFilesEnableTheTable)
{
    // Before a load the table reads as empty: a null key and a count of zero, not an error.
    EXPECT_EQ(GetKey(2), nullptr);
    EXPECT_EQ(GetKeysNumber(), 0u);
    ASSERT_TRUE(InitKeysFrom(testKeys().client(), eClientKeyFile)) << KeysLoadError();
    EXPECT_EQ(GetKeysNumber(), 16u);
    ASSERT_NE(GetKey(2), nullptr);
    std::string pattern;
    for (int i = 0; i < 5; ++i)
        pattern += kTransportPattern;
    EXPECT_EQ(hexOf(GetKey(2), 20), pattern);
    // Sixteen keys have the indexes 0 to 15, so 16 is the first index that must give null.
    EXPECT_EQ(GetKey(16), nullptr);
    EXPECT_EQ(GetChallengeKeyAMConLen(), 447u);
    EXPECT_EQ(GetChallengeKeyADConLen(), 447u);
    EXPECT_EQ(GetChallengeKeyMDConLen(), 449u);
    EXPECT_EQ(hexOf(GetChallengeKeyAMCon(), 447), hexEntry(good, "challenge_key_amcon"));
    unsigned len = 0;
    EXPECT_NE(GetKeyEntry("vantodll_private_key", &len), nullptr);
    EXPECT_GT(len, 400u);

    // Shutdown has to withdraw the transport keys, their count and the challenge blobs together.
    ShutdownKeys();
    EXPECT_EQ(GetKey(2), nullptr);
    EXPECT_EQ(GetKeysNumber(), 0u);
    EXPECT_EQ(GetChallengeKeyAMCon(), nullptr);

    // LoadKeyFile fills a KeySet owned by the caller and reports its reason through a string. The
    // kind is part of the check: the same server file loads as a server file and is refused as a
    // client file.
    KeySet server;
    std::string reason;
    EXPECT_TRUE(LoadKeyFile(testKeys().server(), eServerKeyFile, &server, &reason)) << reason;
    EXPECT_FALSE(LoadKeyFile(testKeys().server(), eClientKeyFile, &server, &reason));

    // Lower-case digits are accepted too.
    std::string lower = good;
    std::string amcon = hexEntry(good, "challenge_key_amcon");
    for (auto& c : amcon)
        c = static_cast<char>(tolower(c));
    lower = replaceLine(lower, "challenge_key_amcon", "challenge_key_amcon = \"" + amcon + "\"");
    EXPECT_TRUE(LoadKeyFile(write(lower), eClientKeyFile, &server, &reason)) << reason;

    // InitKeys takes no path and uses the one set here. That setting outlasts the test, so it is
    // put back afterwards.
    SetKeyFilePath(write(good));
    EXPECT_TRUE(InitKeys());
    SetKeyFilePath("");
}

TEST_F(KeyFileTest, BrokenFilesAreRefusedWithTheirReason)
{
    // Builds the same public key in its SubjectPublicKeyInfo wrapping, as one run of hex digits.
    // It is a valid key in the wrong encoding, so the refusal must come from the form and not from
    // damaged data.
    std::string spki = runCommand("openssl pkey -pubin -in '" + testKeys().pem("sumaster-public") +
                                  "' -outform DER | od -An -v -tx1 | tr -d ' \\n'");
    ASSERT_FALSE(spki.empty());
    std::string amcon = hexEntry(good, "challenge_key_amcon");
    // This entry has 40 digits for 20 bytes. Dropping one digit leaves an odd 39, putting G in
    // place of the first keeps 40 but breaks the hex, and appending 00 gives 21 bytes.
    std::string t5 = hexEntry(good, "transport_key_5");
    // The file is made by a function that runs inside the loop, not while the table is built. All
    // written cases share one path, so making them early would leave only the last one on disk.
    struct Case {
        const char* name;
        std::function<std::string()> make; // returns the path to load
        std::string reason;
    } cases[] = {
        {"missing file", [&] { return dir.path + "/none.ini"; }, "cannot open key file"},
        {"missing entry", [&] { return write(replaceLine(good, "sudh_public_key", "")); },
         "entry 'sudh_public_key' is missing"},
        {"repeated entry", [&] { return write(good + "transport_key_5 = \"" + t5 + "\"\n"); },
         "entry 'transport_key_5' is given more than once"},
        {"odd digits",
         [&] { return write(replaceLine(good, "transport_key_5", "transport_key_5 = \"" + t5.substr(1) + "\"")); },
         "entry 'transport_key_5' is not an even number of hexadecimal digits"},
        {"non-hex digit",
         [&] { return write(replaceLine(good, "transport_key_5", "transport_key_5 = \"G" + t5.substr(1) + "\"")); },
         "entry 'transport_key_5' is not an even number of hexadecimal digits"},
        {"short blob",
         [&] {
             // Two digits are one byte, so cutting them turns 447 bytes into 446 while the digits
             // stay even and valid.
             return write(replaceLine(good, "challenge_key_amcon",
                                      "challenge_key_amcon = \"" + amcon.substr(2) + "\""));
         },
         "entry 'challenge_key_amcon' has 446 bytes instead of 447"},
        {"long transport key",
         [&] { return write(replaceLine(good, "transport_key_5", "transport_key_5 = \"" + t5 + "00\"")); },
         "entry 'transport_key_5' has 21 bytes instead of 20"},
        {"public key as SubjectPublicKeyInfo",
         [&] { return write(replaceLine(good, "sumaster_public_key", "sumaster_public_key = \"" + spki + "\"")); },
         "entry 'sumaster_public_key' is not a DSA public key in the traditional form"},
        {"private key that does not parse",
         [&] {
             // The blob is well-formed hex, so the entry passes the digit check and is refused
             // only when it is parsed as a key.
             return write(replaceLine(good, "vantodll_private_key", "vantodll_private_key = \"" + amcon + "\""));
         },
         "entry 'vantodll_private_key' is not a DSA private key"},
        {"unknown entry", [&] { return write(good + "extra_key = \"00\"\n"); }, "unknown entry 'extra_key'"},
        {"syntax error", [&] { return write(good + "transport_key_1 = 0x00\n"); }, "syntax error in key file"},
        {"writable by others", [&] { return write(good, 0666); }, "is writable by group or others"},
        {"writable by group", [&] { return write(good, 0620); }, "is writable by group or others"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps whatever the refused load prints to stderr out of the test output; the captured
        // text is dropped.
        testing::internal::CaptureStderr();
        std::string path = c.make();
        bool ok = InitKeysFrom(path, eClientKeyFile);
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok);
        // The reason is searched for as a part of the message, so the message may carry more text
        // around it.
        EXPECT_NE(KeysLoadError().find(c.reason), std::string::npos) << KeysLoadError();
        // An error message must not repeat key material; the first 16 digits of the blob stand for
        // it here.
        EXPECT_EQ(KeysLoadError().find(amcon.substr(0, 16)), std::string::npos);
        // A refused file leaves no partly filled table, even if just one entry was bad.
        EXPECT_EQ(GetKey(2), nullptr);
        EXPECT_EQ(GetKeysNumber(), 0u);
    }
}

namespace {

// Both ends of the master link, built from the two key files.
struct Handshake {
    // Each key pair is split between the files: the client file holds the server's public key and
    // the client's private key, the server file the other two halves. Both ends share the one
    // blob.
    std::vector<unsigned char> sumasterPub, sumasterPriv, clientPriv, clientPub, blob;
    // keyEntry returns an empty vector for an entry it cannot find, so a failed lookup shows up as
    // an empty field and not as an exception.
    Handshake()
    {
        const TestKeys& k = testKeys();
        sumasterPub = keyEntry(k.client(), "sumaster_public_key");
        clientPriv = keyEntry(k.client(), "vantodll2_private_key");
        blob = keyEntry(k.client(), "challenge_key_amcon");
        sumasterPriv = keyEntry(k.server(), "sumaster_private_key");
        clientPub = keyEntry(k.server(), "vantodll2_public_key");
    }
    // The arguments are the peer's public key, which checks incoming signatures, then the own
    // private key, which signs, then the shared blob. The caller owns the returned object.
    Challenge* client() const
    {
        return new Challenge(sumasterPub.data(), sumasterPub.size(), clientPriv.data(), clientPriv.size(),
                             blob.data(), blob.size());
    }
    Challenge* server() const
    {
        return new Challenge(clientPub.data(), clientPub.size(), sumasterPriv.data(), sumasterPriv.size(),
                             blob.data(), blob.size());
    }
};

// Sends the record through its serialised form, as a connection would, so the handshake also tests
// both stream operators. Only the record travels; the keys of the target stay its own.
void copyRecord(const Challenge& from, Challenge& to)
{
    Buffer wire;
    wire << from;
    wire >> &to;
}

} // namespace

TEST(Challenge, FullHandshakeBothWays)
{
    Handshake h;
    ASSERT_FALSE(h.blob.empty());
    // The client needs two objects: one keeps its own challenge to resolve later, the other
    // receives the server's answer.
    std::unique_ptr<Challenge> mine(h.client()), atServer(h.server()), answer(h.client());
    ASSERT_TRUE(mine->Generate());
    EXPECT_EQ(mine->Content()->data_len, 512u);
    // The server checks the client's signature, resolves and signs the answer.
    copyRecord(*mine, *atServer);
    EXPECT_TRUE(atServer->Verify());
    ASSERT_TRUE(atServer->Resolve());
    // Resolve has replaced the data, so the client's old signature no longer fits and the server
    // must sign again before sending.
    ASSERT_TRUE(atServer->Sign());
    // The client checks the server's signature and compares with its own resolution.
    copyRecord(*atServer, *answer);
    EXPECT_TRUE(answer->Verify());
    // At this point mine still holds the 512-byte challenge and answer the 20-byte resolution, so
    // they must differ. After mine is resolved with the same blob they agree, although the client
    // cannot have produced the server's signature: the comparison leaves signatures out.
    EXPECT_TRUE(*mine != *answer);
    ASSERT_TRUE(mine->Resolve());
    EXPECT_EQ(mine->Content()->data_len, 20u);
    EXPECT_FALSE(*mine != *answer);

    // A tampered answer fails its signature; impossible lengths fail at once.
    answer->Content()->data[3] ^= 1;
    EXPECT_FALSE(answer->Verify());
    answer->Content()->data[3] ^= 1;
    EXPECT_TRUE(answer->Verify());
    // The data field holds 512 bytes and the signature field 100, so 513 and 101 are the first
    // lengths that do not fit. The data length is restored in between, so that the second refusal
    // can only come from the signature length.
    answer->Content()->data_len = 513;
    EXPECT_FALSE(answer->Verify());
    answer->Content()->data_len = 20;
    answer->Content()->signature_len = 101;
    EXPECT_FALSE(answer->Verify());

    // A record whose length differs is a different answer.
    std::unique_ptr<Challenge> other(h.client());
    other->Content()->data_len = 512;
    EXPECT_TRUE(*mine != *other);
}

TEST(Challenge, DataStayUnpredictableWhateverTheTwisterSeed)
{
    Handshake h;
    std::unique_ptr<Challenge> a(h.client()), b(h.client());
    // The same seed is set before both calls. If the challenge came from this generator alone,
    // both records would hold the same 512 bytes.
    myrandom_reseed(7);
    ASSERT_TRUE(a->Generate());
    myrandom_reseed(7);
    ASSERT_TRUE(b->Generate());
    EXPECT_NE(std::memcmp(a->Content()->data, b->Content()->data, 512), 0);

    // Ten bytes of the blob are no private key. Generate then reports failure and there is no
    // record at all, so callers must check before using Content(). Passing no keys is different:
    // the worked-example test below does so and still gets a record.
    std::unique_ptr<Challenge> noKey(new Challenge(nullptr, 0, h.blob.data(), 10, h.blob.data(), h.blob.size()));
    EXPECT_FALSE(noKey->Generate());
    EXPECT_EQ(noKey->Content(), nullptr);
}

TEST(Challenge, SerialisesExactly620Bytes)
{
    Handshake h;
    std::unique_ptr<Challenge> c(h.client()), back(h.client());
    // The record is 4 + 512 + 4 + 100 = 620 bytes. Both lengths are deliberately impossible, which
    // shows that they are written and read back as plain numbers and do not change the size.
    c->Content()->data_len = 0x01020304;
    c->Content()->signature_len = 0xFFFFFFFF;
    for (int i = 0; i < 512; ++i)
        c->Content()->data[i] = static_cast<unsigned char>(i);
    Buffer wire;
    wire << *c;
    EXPECT_EQ(wire.WriteIndex(), 620u);
    // The length goes out lowest byte first, 04 03 02 01, followed directly by the data bytes 00
    // and 01.
    EXPECT_EQ(hexOf(wire.Content(), 6), "040302010001");
    // Offset 516 is 4 + 512, the first byte of the signature length.
    EXPECT_EQ(wire[516], 0xFF);
    wire >> back.get();
    EXPECT_EQ(wire.ReadIndex(), 620u);
    EXPECT_EQ(std::memcmp(c->Content(), back->Content(), 620), 0);

    // A short buffer fills what it has; the rest keeps its previous bytes.
    unsigned char part[10] = {9, 9, 9, 9, 8, 8, 8, 8, 8, 8};
    Buffer shortWire(part, 10);
    shortWire >> back.get();
    // Four of the ten bytes fill the length and the other six fill data[0] to data[5]. data[6]
    // therefore still holds the 6 from the first read.
    EXPECT_EQ(back->Content()->data_len, 0x09090909u);
    EXPECT_EQ(back->Content()->data[5], 8);
    EXPECT_EQ(back->Content()->data[6], 6);
}

TEST(Challenge, FixedRulesMatchTheirWorkedExamples)
{
    std::vector<unsigned char> blob(447);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<unsigned char>(i);
    tByte iv[8];
    ChallengeIVFromKey(blob.data(), blob.size(), iv);
    EXPECT_EQ(hexOf(iv, 8), "9278DE03ACE0165B");
    unsigned char digest[20];
    SHA1(blob.data(), blob.size(), digest);
    // The 20 digest bytes are folded into 8 by XOR. The first four take three bytes each, such as
    // 0, 8 and 16 for iv[0]; the last four take two, such as 5 and 13 for iv[5].
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(iv[i], digest[i] ^ digest[i + 8] ^ (i < 4 ? digest[i + 16] : 0));

    tByte sample[5] = {0x00, 0x01, 0x02, 0x03, 0xFF};
    ChallengeAnswerTransform(sample, 5);
    EXPECT_EQ(hexOf(sample, 5), "B29793090E");

    // Resolve = decrypt, transform, SHA-1, 0xFF fill, encrypt.
    Challenge c(nullptr, 0, nullptr, 0, blob.data(), blob.size());
    EXPECT_EQ(hexOf(c.IVec(), 8), "9278DE03ACE0165B");
    for (int i = 0; i < 512; ++i)
        c.Content()->data[i] = static_cast<unsigned char>(i * 7);
    c.Content()->data_len = 512;
    // Resolve overwrites the record in place, so the input is saved for the separate calculation.
    std::vector<unsigned char> stored(c.Content()->data, c.Content()->data + 512);
    ASSERT_TRUE(c.Resolve());
    std::vector<unsigned char> plain(stored);
    BF_KEY key;
    BF_set_key(&key, static_cast<int>(blob.size()), blob.data());
    unsigned char ivcopy[8];
    // BF_cbc_encrypt changes the vector it is given. Decryption therefore works on a copy, and the
    // copy is set again before encrypting.
    std::memcpy(ivcopy, iv, 8);
    BF_cbc_encrypt(plain.data(), plain.data(), 512, &key, ivcopy, BF_DECRYPT);
    ChallengeAnswerTransform(plain.data(), 512);
    unsigned char expected[512];
    SHA1(plain.data(), 512, expected);
    // The digest fills 20 bytes and the other 492 bring the block back to 512.
    std::memset(expected + 20, 0xFF, 492);
    std::memcpy(ivcopy, iv, 8);
    BF_cbc_encrypt(expected, expected, 512, &key, ivcopy, BF_ENCRYPT);
    EXPECT_EQ(c.Content()->data_len, 20u);
    // All 512 bytes are compared although only 20 count as the answer, so the encrypted fill is
    // fixed by the rule too.
    EXPECT_EQ(std::memcmp(c.Content()->data, expected, 512), 0);
}

TEST(Challenge, SignaturesCheckedByTheOpensslCommandLine)
{
    Handshake h;
    const TestKeys& k = testKeys();
    TempDir dir;
    // The library's signature, verified by openssl over the SHA-1 of the stored data.
    std::unique_ptr<Challenge> mine(h.client());
    ASSERT_TRUE(mine->Generate());
    unsigned char digest[20];
    // The pkeyutl command signs and verifies a digest, not a message, so the hash is made here
    // over exactly data_len bytes.
    SHA1(mine->Content()->data, mine->Content()->data_len, digest);
    writeFile(dir.path + "/digest", std::string(reinterpret_cast<char*>(digest), 20));
    writeFile(dir.path + "/sig", std::string(reinterpret_cast<char*>(mine->Content()->signature),
                                             mine->Content()->signature_len));
    std::string out = runCommand("openssl pkeyutl -verify -pubin -inkey '" + k.pem("vantodll2-public") + "' -in '" +
                                 dir.path + "/digest' -sigfile '" + dir.path + "/sig' 2>&1");
    EXPECT_NE(out.find("Signature Verified Successfully"), std::string::npos) << out;
    // A DSA signature varies in length. The part of the 100-byte field it leaves over must be
    // filled with 0xFF.
    for (unsigned i = mine->Content()->signature_len; i < 100; ++i)
        ASSERT_EQ(mine->Content()->signature[i], 0xFF);

    // A signature made by openssl is accepted by Verify.
    std::unique_ptr<Challenge> answer(h.client());
    for (int i = 0; i < 20; ++i)
        answer->Content()->data[i] = static_cast<unsigned char>(0xA0 + i);
    answer->Content()->data_len = 20;
    SHA1(answer->Content()->data, 20, digest);
    writeFile(dir.path + "/digest2", std::string(reinterpret_cast<char*>(digest), 20));
    int status = 0;
    // The client object verifies with the server's public key, so openssl has to sign with the
    // matching sumaster private key.
    runCommand("openssl pkeyutl -sign -inkey '" + k.pem("sumaster-private") + "' -in '" + dir.path +
                   "/digest2' -out '" + dir.path + "/sig2'",
               &status);
    ASSERT_EQ(status, 0);
    std::string sig = readFile(dir.path + "/sig2");
    // The signature is copied into a 100-byte field, so a longer one must stop the test before the
    // copy.
    ASSERT_LE(sig.size(), 100u);
    std::memcpy(answer->Content()->signature, sig.data(), sig.size());
    answer->Content()->signature_len = sig.size();
    EXPECT_TRUE(answer->Verify());
    answer->Content()->data[0] ^= 0x80;
    EXPECT_FALSE(answer->Verify());
}
