// The simulated host's packets on the wire, read by a client written here from the packet layout: every
// byte must be what a plain framing gives (header: cksum of bytes 4..size, 16 salt bytes, u16 send index,
// u16 size, message, padding; Blowfish-CBC with transport key 2 and the fixed vector), for the fixed seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <openssl/blowfish.h>
#include <openssl/dsa.h>
#include <openssl/sha.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "kivsim.h"
#include "myutils/Checksum.h"
#include "test_keys.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

const size_t kPacket = 8224;
const size_t kChunk = 65536;
const size_t kPart = 8192;
const unsigned char kIV[8] = {'K', 'I', 'V', 'P', 'K', 'T', '0', '1'};

using Bytes = std::vector<uint8_t>;

Bytes le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes le32(uint32_t v) { return cat({le16(static_cast<uint16_t>(v)), le16(static_cast<uint16_t>(v >> 16))}); }

// The plain framing of one message, from the layout alone; `flip` >= 0 damages that byte after the
// checksum is taken.
Bytes referenceFrame(const BF_KEY& key, std::mt19937& rng, uint16_t index, const Bytes& msg, int flip = -1)
{
    Bytes p(kPacket, 0);
    std::copy(msg.begin(), msg.end(), p.begin() + 24);
    for (int i = 0; i < 4; ++i) {
        const Bytes salt = le32(rng());
        std::copy(salt.begin(), salt.end(), p.begin() + 4 + 4 * i);
    }
    const uint16_t size = static_cast<uint16_t>(24 + msg.size());
    p[20] = static_cast<uint8_t>(index);
    p[21] = static_cast<uint8_t>(index >> 8);
    p[22] = static_cast<uint8_t>(size);
    p[23] = static_cast<uint8_t>(size >> 8);
    for (size_t i = size; i < kPacket; ++i)
        p[i] = static_cast<uint8_t>(rng());
    const Bytes crc = le32(cksum(p.data() + 4, size - 4u));
    std::copy(crc.begin(), crc.end(), p.begin());
    if (flip >= 0)
        p[static_cast<size_t>(flip)] ^= 0x10;
    unsigned char iv[8];
    std::memcpy(iv, kIV, 8);
    BF_cbc_encrypt(p.data(), p.data(), static_cast<long>(kPacket), &key, iv, BF_ENCRYPT);
    return p;
}

// One link, the client's side: frames its requests and reads the server's packets whole.
struct Link {
    int fd = -1;
    BF_KEY key;
    std::mt19937 own{7};
    uint16_t sent = 0;

    Link(int port, const std::string& address, const Bytes& transport_key)
    {
        BF_set_key(&key, static_cast<int>(transport_key.size()), transport_key.data());
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~Link()
    {
        if (fd >= 0)
            close(fd);
    }

    bool Send(const Bytes& msg, int flip = -1)
    {
        const Bytes p = referenceFrame(key, own, sent++, msg, flip);
        return send(fd, p.data(), p.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(p.size());
    }

    // The next packet as received (empty on a closed link).
    Bytes Read()
    {
        Bytes p(kPacket);
        for (size_t got = 0; got < kPacket;) {
            const ssize_t n = recv(fd, p.data() + got, kPacket - got, 0);
            if (n <= 0)
                return Bytes();
            got += static_cast<size_t>(n);
        }
        return p;
    }

    // The message a received packet carries, by decryption and its size field.
    Bytes Message(const Bytes& wire)
    {
        Bytes p = wire;
        unsigned char iv[8];
        std::memcpy(iv, kIV, 8);
        BF_cbc_encrypt(p.data(), p.data(), static_cast<long>(kPacket), &key, iv, BF_DECRYPT);
        const size_t size = p[22] | p[23] << 8;
        if (size < 24 || size > kPacket)
            return Bytes();
        return Bytes(p.begin() + 24, p.begin() + static_cast<std::ptrdiff_t>(size));
    }
};

// A challenge record signed with the client's key of the link: the server answers it only then.
Bytes challengeRecord(const Bytes& private_der)
{
    Bytes rec(620, 0);
    const uint32_t data_len = 64;
    std::memcpy(rec.data(), &data_len, 4);
    for (size_t i = 0; i < data_len; ++i)
        rec[4 + i] = static_cast<uint8_t>(i * 7 + 1);
    uint8_t digest[20];
    SHA1(rec.data() + 4, data_len, digest);
    const unsigned char* p = private_der.data();
    DSA* dsa = d2i_DSAPrivateKey(nullptr, &p, static_cast<long>(private_der.size()));
    unsigned int sig_len = 0;
    if (dsa)
        DSA_sign(0, digest, 20, rec.data() + 520, &sig_len, dsa);
    DSA_free(dsa);
    std::memcpy(rec.data() + 516, &sig_len, 4);
    return rec;
}

uint16_t code(const Bytes& msg) { return msg.size() >= 2 ? static_cast<uint16_t>(msg[0] | msg[1] << 8) : 0; }

struct WireTest : ::testing::Test {
    TempDir dir;
    std::string a, b;
    std::unique_ptr<kivsim::Server> sim;
    kivsim::Options opt;
    Bytes transport;
    std::mt19937 seeds{12345}; // the server's generator of connection seeds

    WireTest()
    {
        // Two and a bit chunks, and an empty file.
        a.resize(2 * kChunk + 1000);
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = static_cast<char>((i * 2654435761u) >> 13);
        writeFile(dir.path + "/a", a);
        writeFile(dir.path + "/b", b);
        transport = keyEntry(testKeys().client(), "transport_key_2");
        opt.key_file = testKeys().server();
        opt.folder = dir.path;
        opt.hosts = 1;
    }
    ~WireTest() override
    {
        if (sim)
            sim->Stop();
    }

    void Start()
    {
        sim.reset(new kivsim::Server(opt));
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
        ASSERT_EQ(transport.size(), 20u);
    }

    // Reads the next packet and checks it against the plain framing on the reference generator.
    Bytes Expect(Link& link, std::mt19937& ref, uint16_t& index, const char* what)
    {
        const Bytes wire = link.Read();
        EXPECT_EQ(wire.size(), kPacket) << what;
        if (wire.size() != kPacket)
            return Bytes();
        const Bytes msg = link.Message(wire);
        EXPECT_TRUE(wire == referenceFrame(link.key, ref, index++, msg)) << what << ": framing differs";
        return msg;
    }

    // A grant from the master, then a host link through StartCom, RttInfo and ShowAuth; `ref` follows
    // the host connection's generator from its first packet.
    std::unique_ptr<Link> OpenHost(std::mt19937& ref, uint16_t& index)
    {
        const std::string keys = testKeys().client();
        std::string grant;
        {
            Link master(sim->MasterPort(), "127.0.0.1", transport);
            std::mt19937 mref(seeds());
            uint16_t mindex = 0;
            EXPECT_TRUE(master.Send(cat({le16(101), Bytes(34, 0), challengeRecord(keyEntry(keys, "vantodll2_private_key"))})));
            EXPECT_EQ(code(Expect(master, mref, mindex, "master StartCom")), 101);
            EXPECT_TRUE(master.Send(le16(112)));
            const Bytes g = Expect(master, mref, mindex, "grant");
            EXPECT_EQ(code(g), 114);
            if (g.size() > 2)
                grant = std::string(reinterpret_cast<const char*>(g.data()) + 2);
        }
        std::unique_ptr<Link> host(new Link(sim->HostPort(), sim->HostAddress(0), transport));
        ref.seed(seeds());
        EXPECT_TRUE(host->Send(cat({le16(301), Bytes(34, 0), challengeRecord(keyEntry(keys, "vantodll_private_key"))})));
        EXPECT_EQ(code(Expect(*host, ref, index, "host StartCom")), 301);
        EXPECT_TRUE(host->Send(le16(305)));
        EXPECT_EQ(code(Expect(*host, ref, index, "RttAck")), 306);
        Bytes show = le16(303);
        show.insert(show.end(), grant.begin(), grant.end());
        show.push_back(0);
        EXPECT_TRUE(host->Send(show));
        EXPECT_EQ(code(Expect(*host, ref, index, "ShowAuth")), 304);
        return host;
    }

    // The ChunkData message of packet p of a chunk of `data`, zeros past its end.
    static Bytes chunkData(const std::string& data, uint16_t chunk, uint16_t p)
    {
        Bytes m = cat({le16(311), le16(chunk), le16(p), le16(static_cast<uint16_t>(kPart))});
        const size_t at = chunk * kChunk + p * kPart;
        for (size_t i = 0; i < kPart; ++i)
            m.push_back(at + i < data.size() ? static_cast<uint8_t>(data[at + i]) : 0);
        return m;
    }

    static Bytes checksum(const std::string& data, uint16_t chunk)
    {
        std::string padded = chunk * kChunk < data.size() ? data.substr(chunk * kChunk, kChunk) : std::string();
        padded.resize(kChunk, '\0');
        uint8_t d[20];
        SHA1(reinterpret_cast<const uint8_t*>(padded.data()), kChunk, d);
        return cat({le16(313), le16(chunk), le16(20), Bytes(d, d + 20)});
    }
};

TEST_F(WireTest, ChunkPacketsAndChecksumsAreThePlainFraming)
{
    // The second full acknowledgement also resends packet 3 before and after its checksum answer.
    kivsim::Action dup;
    dup.fault = kivsim::Fault::Duplicate;
    dup.times = 1;
    Start();
    std::mt19937 ref;
    uint16_t index = 0;
    std::unique_ptr<Link> host = OpenHost(ref, index);
    ASSERT_GE(host->fd, 0);

    struct Case {
        uint32_t file;
        uint16_t chunk;
        std::vector<uint16_t> had; // packets acknowledged in a partial acknowledgement first; none: full at once
        bool duplicate_ack;
    };
    const Case cases[] = {
        {1, 0, {}, false},        // a whole chunk
        {1, 2, {0, 2, 5}, false}, // the last, short chunk; five packets asked again
        {1, 1, {}, true},         // the checksum answer twice, with a packet between
        {1, 0, {7}, false},       // a chunk served again
        {2, 0, {}, false},        // the empty file's only chunk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("file " + std::to_string(c.file) + " chunk " + std::to_string(c.chunk));
        const std::string& data = c.file == 1 ? a : b;
        if (c.duplicate_ack)
            sim->Script(kivsim::Step::ChunkAck, dup, 0);
        ASSERT_TRUE(host->Send(cat({le16(310), le32(c.file), le16(c.chunk)})));
        for (uint16_t p = 0; p < 8; ++p)
            EXPECT_TRUE(Expect(*host, ref, index, "ChunkData") == chunkData(data, c.chunk, p)) << "packet " << p;
        if (!c.had.empty()) {
            Bytes ack = cat({le16(312), le16(c.chunk), le16(static_cast<uint16_t>(c.had.size()))});
            for (uint16_t p : c.had)
                ack = cat({ack, le16(p)});
            ASSERT_TRUE(host->Send(ack));
            for (uint16_t p = 0; p < 8; ++p) {
                if (std::find(c.had.begin(), c.had.end(), p) == c.had.end()) {
                    EXPECT_TRUE(Expect(*host, ref, index, "resent") == chunkData(data, c.chunk, p)) << "packet " << p;
                }
            }
        }
        ASSERT_TRUE(host->Send(cat({le16(312), le16(c.chunk), le16(0xFFFF)})));
        EXPECT_TRUE(Expect(*host, ref, index, "ChunkChecksum") == checksum(data, c.chunk));
        if (c.duplicate_ack) {
            EXPECT_TRUE(Expect(*host, ref, index, "again") == chunkData(data, c.chunk, 3));
            EXPECT_TRUE(Expect(*host, ref, index, "ChunkChecksum") == checksum(data, c.chunk));
        }
    }
    host.reset();
    EXPECT_EQ(sim->Host(0).violations, 0u);
    EXPECT_EQ(sim->Master().violations, 0u);
}

// The host writes each packet as soon as it is framed: the client holds packet 0 while the host has
// not yet framed packet 7.
TEST_F(WireTest, FirstPacketLeavesBeforeTheLastIsFramed)
{
    std::mutex m;
    std::condition_variable cv;
    bool first_read = false;
    bool waited_on_7 = false, first_before_7 = false;
    opt.before_chunk_packet = [&](int, uint16_t, uint16_t packet) {
        if (packet != 7)
            return;
        std::unique_lock<std::mutex> g(m);
        waited_on_7 = true;
        // A bound for a server that holds the chunk back; it is never reached otherwise.
        first_before_7 = cv.wait_for(g, std::chrono::seconds(30), [&] { return first_read; });
    };
    Start();
    std::mt19937 ref;
    uint16_t index = 0;
    std::unique_ptr<Link> host = OpenHost(ref, index);
    ASSERT_GE(host->fd, 0);
    ASSERT_TRUE(host->Send(cat({le16(310), le32(1), le16(1)})));
    EXPECT_TRUE(Expect(*host, ref, index, "first") == chunkData(a, 1, 0));
    {
        std::lock_guard<std::mutex> g(m);
        first_read = true;
    }
    cv.notify_all();
    for (uint16_t p = 1; p < 8; ++p)
        EXPECT_TRUE(Expect(*host, ref, index, "ChunkData") == chunkData(a, 1, p));
    host.reset();
    sim->Stop(); // the seam refers to this test's locals
    EXPECT_TRUE(waited_on_7);
    EXPECT_TRUE(first_before_7);
}

// The host checks the header and message of the client's packets, never the padding after them.
TEST_F(WireTest, DamageToAClientMessageIsAViolationAndToItsPaddingIsNot)
{
    struct Case {
        const char* what;
        int flip;
        bool violation;
    } const cases[] = {
        {"salt", 5, true},
        {"message", 24 + 2, true},
        {"last message byte", 24 + 7, true},
        {"first padding byte", 24 + 8, false},
        {"last padding byte", static_cast<int>(kPacket) - 1, false},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 ref;
        uint16_t index = 0;
        std::unique_ptr<Link> host = OpenHost(ref, index);
        ASSERT_GE(host->fd, 0);
        const unsigned before = sim->Host(0).violations;
        ASSERT_TRUE(host->Send(cat({le16(310), le32(1), le16(0)}), c.flip));
        if (c.violation) {
            EXPECT_TRUE(host->Read().empty()) << "the host closes the link";
            EXPECT_EQ(sim->Host(0).violations, before + 1);
        } else {
            EXPECT_TRUE(Expect(*host, ref, index, "ChunkData") == chunkData(a, 0, 0));
            EXPECT_EQ(sim->Host(0).violations, before);
        }
    }
}

} // namespace
