/*
 * Serves a folder's files over an encrypted packet protocol: a master endpoint lists the files and
 * hands out grants, and host endpoints send the chunks. Start() loads keys and files, works out
 * checksums, binds the listeners and gives each endpoint a Run() thread, which gives each
 * connection a Serve() thread. Serve() decrypts and checks packets, passes messages to
 * HandleMaster() or HandleHost(), and writes the connection's queue. Scripts and options can
 * replace, delay or damage answers. Scripts, grants and traces are shared under Impl::lock; files,
 * facts and transport key stay unchanged once the threads run.
 */
#include "kivsim.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/blowfish.h>
#include <openssl/dsa.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <poll.h>
#include <random>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kivsim {

namespace {

// A whole packet on the wire: kHeader plus kMsgArea. It is a multiple of 8, as the Blowfish blocks
// need.
const unsigned kPacket = 8224;
// Holds the checksum at 0, the salt at 4, the send index at 20 and the size at 22.
const unsigned kHeader = 24;
// Fits a ChunkData message exactly: 8 bytes of fields and one part of 8192 bytes.
const unsigned kMsgArea = 8200;
// One chunk is 8 parts of kPart bytes, which is where the packet numbers 0 to 7 below come from.
const unsigned kChunk = 65536;
const unsigned kPart = 8192;
// Every packet starts its cipher chain from this value, so a packet can be decrypted without the
// one before it.
const unsigned char kTransportIV[8] = {'K', 'I', 'V', 'P', 'K', 'T', '0', '1'};
// A chunk packet's bytes from the size field on (size, message header, data) are the same each time the
// packet is sent; only the salt and the send index before them change.
const unsigned kFixedFrom = 22;
// 8202 bytes: 2 of size, 8 of message fields and 8192 of data.
const unsigned kFixedLen = kPacket - kFixedFrom;

// The wire's cksum CRC (polynomial 0x04C11DB7, most significant bit first, no reflection), kept
// without its length and final inversion so that partial values combine: with a zero start the CRC
// is linear, so crc(a || b) = Shift(crc(a), |b|) ^ crc(b).
struct Crc {
    uint32_t t[8][256]; // t[k][b]: byte b followed by k zero bytes, for eight bytes a step
    uint32_t fixed_shift[4][256]; // Shift by kFixedLen zero bytes, one table per byte of the value

    // The order matters: t[0] is built bit by bit, t[1] to t[7] come from it, and Zeros() needs
    // t[0] before the shift tables can be made.
    Crc()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 24;
            for (int k = 0; k < 8; ++k)
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[0][i] = c;
        }
        // One more zero byte after b moves the value on by one table step, so each table follows
        // from the one before.
        for (int k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
        // The shift is linear, so the shifts of the 32 single bits are enough to build any other
        // by XOR. That takes 32 runs over 8202 zero bytes in place of 1024.
        uint32_t bit[32];
        for (int b = 0; b < 32; ++b)
            bit[b] = Zeros(1u << b, kFixedLen);
        for (int k = 0; k < 4; ++k)
            for (uint32_t v = 0; v < 256; ++v) {
                // For k = 1 and v = 5, bits 0 and 2 of the second byte are set, so r is bit[8] ^
                // bit[10].
                uint32_t r = 0;
                for (int b = 0; b < 8; ++b)
                    if (v & (1u << b))
                        r ^= bit[8 * k + b];
                fixed_shift[k][v] = r;
            }
    }
    // Takes eight bytes a step. The running value is XORed into the first four, and each byte is
    // looked up in the table for the number of bytes after it in the step: 7 for p[0], 0 for p[7].
    // Calls can be chained: feeding a and then b gives the value of both joined.
    uint32_t Update(uint32_t crc, const uint8_t* p, size_t n) const
    {
        for (; n >= 8; n -= 8, p += 8) {
            const uint32_t a = crc ^ (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
            crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^ t[3][p[4]] ^
                  t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        }
        // The last 0 to 7 bytes go one at a time.
        for (; n; --n, ++p)
            crc = t[0][(crc >> 24) ^ *p] ^ (crc << 8);
        return crc;
    }
    // The same as Update() over n zero bytes, without needing a buffer of them.
    uint32_t Zeros(uint32_t crc, size_t n) const
    {
        for (size_t i = 0; i < n; ++i)
            crc = t[0][crc >> 24] ^ (crc << 8);
        return crc;
    }
    // Equals Zeros(crc, kFixedLen) for the cost of four lookups; it is right for that one length
    // only.
    uint32_t ShiftFixed(uint32_t crc) const
    {
        return fixed_shift[0][crc & 0xFF] ^ fixed_shift[1][(crc >> 8) & 0xFF] ^ fixed_shift[2][(crc >> 16) & 0xFF] ^
               fixed_shift[3][crc >> 24];
    }
    // The length, least significant byte first, then the inversion.
    uint32_t Final(uint32_t crc, size_t length) const
    {
        // The number of length bytes varies: 8220 is 0x201C and feeds 0x1C and then 0x20, while a
        // length of 0 feeds nothing.
        for (size_t n = length; n != 0; n >>= 8)
            crc = t[0][(crc >> 24) ^ (n & 0xFF)] ^ (crc << 8);
        return ~crc;
    }
    uint32_t Sum(const uint8_t* p, size_t n) const { return Final(Update(0, p, n), n); }
};

const Crc& TheCrc()
{
    // Built by the first caller. The language makes that initialisation safe between threads, and
    // the tables are only read afterwards.
    static const Crc crc;
    return crc;
}

// std::mt19937's sequence, with the padding's low bytes drawn a whole state at a time rather than
// one call each: a checksum answer's padding is some 8,000 draws.
class Mt19937 {
public:
    // Fills the state but draws nothing: setting i_ to kN makes the first draw run Twist().
    void seed(uint32_t s)
    {
        x_[0] = s;
        for (uint32_t i = 1; i < kN; ++i)
            x_[i] = 1812433253u * (x_[i - 1] ^ (x_[i - 1] >> 30)) + i;
        i_ = kN;
    }
    uint32_t operator()()
    {
        if (i_ >= kN)
            Twist();
        return Temper(x_[i_++]);
    }
    // The low byte of each of the next n draws.
    void LowBytes(uint8_t* p, size_t n)
    {
        // Leaves the generator just where n single calls would. After the four salt draws i_ is 4,
        // so a request for 8,000 bytes takes 620 from this state and then up to 624 from each new
        // one.
        while (n) {
            if (i_ >= kN)
                Twist();
            const size_t k = std::min<size_t>(n, kN - i_);
            const uint32_t* x = x_ + i_;
            for (size_t j = 0; j < k; ++j)
                p[j] = static_cast<uint8_t>(Temper(x[j]));
            i_ += k;
            p += k;
            n -= k;
        }
    }

private:
    static const uint32_t kN = 624, kM = 397;
    // Scrambles a state word for output only; the stored word must stay as it is for the next
    // Twist().
    static uint32_t Temper(uint32_t y)
    {
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        return y ^ (y >> 18);
    }
    static uint32_t Mix(uint32_t hi, uint32_t lo, uint32_t far)
    {
        const uint32_t y = (hi & 0x80000000u) | (lo & 0x7FFFFFFFu);
        return far ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
    }
    // Renews the state in place. The loop is split at 227 so that the far index needs no modulo:
    // up to there it is k + 397, and from there k - 227, which names a word already renewed in
    // this pass.
    void Twist()
    {
        uint32_t k = 0;
        for (; k < kN - kM; ++k)
            x_[k] = Mix(x_[k], x_[k + 1], x_[k + kM]);
        for (; k < kN - 1; ++k)
            x_[k] = Mix(x_[k], x_[k + 1], x_[k + kM - kN]);
        // The last word has no right neighbour, so it pairs with x_[0], which is already renewed.
        x_[kN - 1] = Mix(x_[kN - 1], x_[0], x_[kM - 1]);
        i_ = 0;
    }
    uint32_t x_[kN];
    // kN means that the state is used up. x_ has no values of its own, so seed() must come before
    // the first draw.
    uint32_t i_ = kN;
};

void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Uses the steady clock, so a change of the wall time cannot move a queued packet's due time.
uint64_t NowUs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Little-endian message writer and reader of our own.
struct Out {
    std::vector<uint8_t> b;
    // Returns the object so that fields can be chained in wire order: u16(311) appends 0x37 and
    // then 0x01.
    Out& u16(uint16_t v)
    {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    Out& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    // Ends the text with a zero byte, which is what In::str() looks for.
    Out& str(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        return *this;
    }
    Out& bytes(const uint8_t* p, size_t n)
    {
        b.insert(b.end(), p, p + n);
        return *this;
    }
};

// Reads fields from a buffer it does not own. After a read past the end ok stays false and the
// number readers return 0, so a handler can read several fields and look at ok once.
struct In {
    const uint8_t* p;
    size_t n;
    size_t pos = 0;
    bool ok = true;
    bool need(size_t k)
    {
        if (!ok || pos + k > n)
            ok = false;
        return ok;
    }
    uint16_t u16()
    {
        if (!need(2))
            return 0;
        uint16_t v = static_cast<uint16_t>(p[pos] | (p[pos + 1] << 8));
        pos += 2;
        return v;
    }
    uint32_t u32()
    {
        if (!need(4))
            return 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(p[pos + i]) << (8 * i);
        pos += 4;
        return v;
    }
    std::string str()
    {
        // The search stops at the message's end, so text without a terminator fails in place of
        // running on into the bytes behind it. The test on pos keeps n - pos from wrapping.
        const void* z = pos < n ? std::memchr(p + pos, 0, n - pos) : nullptr;
        if (!z) {
            ok = false;
            return std::string();
        }
        size_t len = static_cast<const uint8_t*>(z) - (p + pos);
        std::string s(reinterpret_cast<const char*>(p + pos), len);
        pos += len + 1;
        return s;
    }
};

// Collects lines of the form name = "hex digits"; the value "0aff" becomes the bytes 0x0A 0xFF.
// Blank lines, comments and lines of another form are skipped, and a name that comes again
// replaces its earlier value.
bool ParseKeyFile(const std::string& path, std::map<std::string, std::vector<uint8_t>>* out, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // The pattern is four characters long, so the digits begin at eq + 4. When the opening
        // quote is the only one, end equals eq + 3 and the line is skipped.
        const size_t eq = line.find(" = \"");
        const size_t end = line.rfind('"');
        if (eq == std::string::npos || end <= eq + 3)
            continue;
        const std::string hex = line.substr(eq + 4, end - eq - 4);
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        (*out)[line.substr(0, eq)] = bytes;
    }
    return true;
}

// One side of the handshake: the server's answer to a client's challenge record.
struct ChallengeKeys {
    std::vector<uint8_t> client_public; // DER, traditional form
    std::vector<uint8_t> server_private;
    // Feeds ChallengeCbc() twice: as the Blowfish key itself and, hashed, as the source of its
    // start value.
    std::vector<uint8_t> blob;
};

// Works in place on the whole 512-byte data field whatever data_len says, so that both directions
// run over the same blocks.
void ChallengeCbc(uint8_t* data, const std::vector<uint8_t>& blob, int enc)
{
    BF_KEY key;
    BF_set_key(&key, static_cast<int>(blob.size()), blob.data());
    uint8_t d[20];
    SHA1(blob.data(), blob.size(), d);
    uint8_t iv[8];
    // Folds the 20 digest bytes into 8: iv[0] is d[0] ^ d[8] ^ d[16], while iv[4] is just d[4] ^
    // d[12], as the last four digest bytes reach only the first half.
    for (int i = 0; i < 8; ++i)
        iv[i] = static_cast<uint8_t>(d[i] ^ d[i + 8] ^ (i < 4 ? d[i + 16] : 0));
    BF_cbc_encrypt(data, data, 512, &key, iv, enc);
}

// Record layout: u32 data_len, 512 data, u32 signature_len, 100 signature.
bool AnswerChallenge(const ChallengeKeys& keys, const uint8_t* record, uint8_t* answer)
{
    // All the work is done in this copy, so the received message stays as it was.
    std::memcpy(answer, record, 620);
    uint32_t data_len, sig_len;
    std::memcpy(&data_len, answer, 4);
    std::memcpy(&sig_len, answer + 516, 4);
    // Both lengths come from the client. They must fit their fields before they are used as counts
    // below.
    if (data_len > 512 || sig_len > 100)
        return false;
    uint8_t* data = answer + 4;
    uint8_t digest[20];
    // The client's signature covers the data as sent, still encrypted, so it is checked before the
    // decryption.
    SHA1(data, data_len, digest);
    const unsigned char* p = keys.client_public.data();
    DSA* pub = d2i_DSAPublicKey(nullptr, &p, static_cast<long>(keys.client_public.size()));
    if (!pub)
        return false;
    // The comparison with 1 matters: DSA_verify returns -1 on an error, which would count as true
    // on its own.
    const bool verified = DSA_verify(0, digest, 20, answer + 520, static_cast<int>(sig_len), pub) == 1;
    DSA_free(pub);
    if (!verified)
        return false;
    ChallengeCbc(data, keys.blob, BF_DECRYPT);
    uint32_t acc = 0x4B495631u;
    for (uint32_t i = 0; i < data_len; ++i) {
        // Keeps the decrypted byte, because acc must take in that value and not the one that
        // replaces it. Each result thus depends on all the bytes before it, so the loop cannot be
        // reordered.
        const uint8_t b = data[i];
        acc = acc * 1664525u + 1013904223u + b;
        data[i] = static_cast<uint8_t>(b ^ (acc >> 24) ^ (i & 0xFF));
    }
    SHA1(data, data_len, digest);
    // The answer is the digest of the transformed data, written over its start; what is left of
    // the client's data is then blanked with 0xFF.
    std::memcpy(data, digest, 20);
    if (data_len > 20)
        std::memset(data + 20, 0xFF, data_len - 20);
    const uint32_t twenty = 20;
    // The length field now describes the answer's 20 bytes and no longer the client's data.
    std::memcpy(answer, &twenty, 4);
    ChallengeCbc(data, keys.blob, BF_ENCRYPT);
    // Signs the first 20 bytes after encryption, in the same way as the client's record was
    // signed: over the encrypted bytes that data_len counts.
    SHA1(data, 20, digest);
    p = keys.server_private.data();
    DSA* priv = d2i_DSAPrivateKey(nullptr, &p, static_cast<long>(keys.server_private.size()));
    if (!priv)
        return false;
    unsigned int siglen = 0;
    // A DSA signature varies in length, so the field is filled first and the bytes after the
    // signature have a known value.
    std::memset(answer + 520, 0xFF, 100);
    // DSA_size gives the largest signature that the key can produce; it is tested first so that
    // DSA_sign cannot write past the 100-byte field.
    const bool signed_ok = DSA_size(priv) <= 100 && DSA_sign(0, digest, 20, answer + 520, &siglen, priv) == 1;
    DSA_free(priv);
    std::memcpy(answer + 516, &siglen, 4);
    return signed_ok;
}

std::string Hex(const uint8_t* p, size_t n)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

} // namespace

std::string Sha1Hex(const std::string& data)
{
    uint8_t d[20];
    SHA1(reinterpret_cast<const uint8_t*>(data.data()), data.size(), d);
    return Hex(d, 20);
}

struct Queued {
    std::vector<uint8_t> bytes;
    // In NowUs() time; 0 means that the packet may go at once.
    uint64_t due_us;
    // The connection ends after this packet, and whatever is queued behind it is dropped.
    bool close_after;
};

// State of one client connection. Run() fills it in, and after that only the connection's own
// Serve() thread works on it, so its fields need no lock.
struct Conn {
    int fd = -1;
    std::vector<uint8_t> in; // received bytes, the first in_len of them not yet handled
    size_t in_len = 0;
    std::deque<Queued> out;
    std::vector<std::vector<uint8_t>> spare; // packet buffers sent and free again
    // Bytes of the front packet already written. Above 0 the packet is under way and is finished
    // without another look at its due time.
    size_t out_off = 0;
    // Goes up with each framed packet, so packets must be queued in the order in which they are
    // framed.
    uint16_t send_index = 0;
    // No further message is handled; Serve() closes the socket as soon as the queue is empty.
    bool closing = false;
    // The chunk last answered with a checksum, or -1 before the first. The PreviousChecksum fault
    // sends it again with last_digest.
    int last_chunk = -1;
    uint8_t last_digest[20] = {};
    // The file of the latest chunk request. An acknowledgement names only a chunk, so the file has
    // to be remembered here.
    uint32_t fileid = 0;
    uint16_t chunkid = 0;
    uint64_t next_due = 0; // slow host: when the next ChunkData may go
    uint16_t recv_index = 0; // index the client's next packet must carry
    // Protocol progress of the client on this connection: StartCom, RttInfo and ShowAuth seen, a chunk
    // asked for.
    bool startcom = false, rttinfo = false, showauth = false, chunk_requested = false;
    size_t trace = 0; // this connection's list in the endpoint's trace
    Mt19937 rng; // salt and padding of this connection's packets
};

// One listening address; every accepted connection is served by a thread of its own.
struct Endpoint {
    int index = -1; // -1: master
    int listen_fd = -1;
    // Held by pointer so that a Conn keeps its address when the vector grows; the serving threads
    // hold references to them.
    std::vector<std::unique_ptr<Conn>> conns;
    std::vector<std::thread> serving;
    // Counts over all connections of the host, so the limits for dying and corrupting hold for the
    // host and not for one connection.
    std::atomic<unsigned> chunkdata_sent{0};
    // Goes from false to true once and never back: Run() then stops listening, and the connections
    // close when their queues are empty.
    std::atomic<bool> dead{false};
    std::vector<std::vector<Received>> trace; // guarded by Server::Impl::lock
};

// What every request of a served chunk needs, worked out once at start.
struct ChunkFacts {
    uint8_t digest[20]; // SHA-1 of the chunk padded with zeros to kChunk
    uint32_t fixed_crc[8]; // per packet: Crc::Update from 0 over the packet's bytes kFixedFrom..kPacket
};

struct Server::Impl {
    Options opt;
    std::vector<std::vector<ChunkFacts>> facts; // per file, as `files`
    std::map<std::string, std::vector<uint8_t>> keys;
    // The transport key schedule, set up in Start() and only read afterwards, so the threads share
    // it without a lock.
    BF_KEY bf;
    ChallengeKeys master_keys, host_keys;
    // A file's id is its position plus 1, so id 0 names no file.
    std::vector<ServedFile> files;
    std::vector<std::unique_ptr<Endpoint>> endpoints; // 0: master, 1..: hosts
    // Filled in the constructor, so the counters can be read before Start().
    std::vector<std::unique_ptr<HostCounters>> counters; // 0: master
    std::vector<std::thread> threads;
    std::atomic<bool> stop{false};
    std::mutex lock; // scripts and grants
    // Keyed by host index and step, with -1 as the master's index.
    std::map<std::pair<int, Step>, Action> scripts;
    // Ids handed out by the master and looked up by the hosts. None is removed, so one id serves
    // for several connections.
    std::set<std::string> grants;
    int master_port = 0;
    int host_port = 0;
    // The fixed seed gives the same series of connection seeds on each run, handed out in the
    // order of acceptance.
    std::mt19937 rng{12345};
    std::mutex rng_lock;

    uint32_t Random()
    {
        // The endpoints' threads accept connections at the same time and share this one generator.
        std::lock_guard<std::mutex> g(rng_lock);
        return rng();
    }

    // The action to take for this step now; fires at most `times` times.
    Action Take(int host, Step step)
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = scripts.find({host, step});
        // A count of 0 means used up. A negative count is not reduced below, so that action fires
        // each time.
        if (it == scripts.end() || it->second.fault == Fault::None || it->second.times == 0)
            return Action();
        Action a = it->second;
        if (it->second.times > 0)
            --it->second.times;
        ++Counter(host).faults;
        return a;
    }

    // Moves the index up by one, so the master's -1 lands on slot 0.
    HostCounters& Counter(int host) { return *counters[static_cast<size_t>(host + 1)]; }

    // Counts and prints only; whether the connection goes on is the caller's choice.
    void Violation(Endpoint& e, const char* what, uint16_t code)
    {
        ++Counter(e.index).violations;
        std::fprintf(stderr, "kivsim: %s %d: %s (message %u)\n", e.index < 0 ? "master" : "host", e.index, what,
                     static_cast<unsigned>(code));
    }

    // Keeps a message's code, length and 32-bit FNV-1a hash in place of its bytes. The hash is
    // worked out before the lock is taken, so other threads wait only for the append.
    void Record(Endpoint& e, Conn& c, const uint8_t* msg, size_t len)
    {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < len; ++i)
            h = (h ^ msg[i]) * 16777619u;
        const uint16_t code = len >= 2 ? static_cast<uint16_t>(msg[0] | msg[1] << 8) : 0;
        std::lock_guard<std::mutex> g(lock);
        e.trace[c.trace].push_back({code, static_cast<uint16_t>(len), h});
    }

    static std::vector<uint8_t> Buffer(Conn& c)
    {
        // A spare buffer still holds an old packet, so whoever takes one must write all of its
        // bytes.
        if (c.spare.empty())
            return std::vector<uint8_t>(kPacket);
        std::vector<uint8_t> p = std::move(c.spare.back());
        c.spare.pop_back();
        return p;
    }

    std::vector<uint8_t> Frame(Conn& c, const std::vector<uint8_t>& msg)
    {
        // Every byte is written below: message, then salt or padding.
        std::vector<uint8_t> p = Buffer(c);
        // A message longer than the message area is cut to 8200 bytes.
        const size_t len = std::min<size_t>(msg.size(), kMsgArea);
        std::memcpy(p.data() + kHeader, msg.data(), len);
        for (int i = 0; i < 4; ++i) {
            const uint32_t s = c.rng();
            std::memcpy(p.data() + 4 + 4 * i, &s, 4);
        }
        // The size counts the header too: a 4-byte message gives 28.
        const uint16_t size = static_cast<uint16_t>(len + kHeader);
        std::memcpy(p.data() + 20, &c.send_index, 2);
        ++c.send_index;
        std::memcpy(p.data() + 22, &size, 2);
        c.rng.LowBytes(p.data() + size, kPacket - size);
        // Covers the salt up to the message's end but not the padding. It has to come after all
        // the other fields and before the encryption.
        const uint32_t crc = TheCrc().Sum(p.data() + 4, size - 4u);
        std::memcpy(p.data(), &crc, 4);
        Encrypt(p.data());
        return p;
    }

    void Encrypt(uint8_t* packet) const
    {
        uint8_t iv[8];
        // BF_cbc_encrypt changes the start value it is given, so each packet gets a fresh copy.
        std::memcpy(iv, kTransportIV, 8);
        BF_cbc_encrypt(packet, packet, kPacket, &bf, iv, BF_ENCRYPT);
    }

    // The same bytes as Frame() of the ChunkData message of packet p, built from the file and the
    // chunk's fixed CRC in place of a copied message and a CRC over the whole packet.
    std::vector<uint8_t> FrameChunkPacket(Conn& c, const ServedFile& f, const ChunkFacts& facts, uint16_t chunkid,
                                          uint16_t p)
    {
        std::vector<uint8_t> b = Buffer(c);
        uint8_t* q = b.data();
        // The same four draws as in Frame(), which keeps the generator in step. No padding is
        // drawn, because the message fills the packet.
        for (int i = 0; i < 4; ++i) {
            const uint32_t s = c.rng();
            std::memcpy(q + 4 + 4 * i, &s, 4);
        }
        const uint16_t size = static_cast<uint16_t>(kPacket);
        std::memcpy(q + 20, &c.send_index, 2);
        ++c.send_index;
        std::memcpy(q + 22, &size, 2);
        PutU16(q + 24, 311);
        PutU16(q + 26, chunkid);
        PutU16(q + 28, p);
        PutU16(q + 30, static_cast<uint16_t>(kPart));
        // Chunk 2, packet 3 starts at 131072 + 24576 = 155648.
        const size_t at = static_cast<size_t>(chunkid) * kChunk + static_cast<size_t>(p) * kPart;
        // A part that begins past the file's end has 0 bytes of data and is sent as zeros.
        const size_t have = at < f.data.size() ? std::min<size_t>(kPart, f.data.size() - at) : 0;
        if (have)
            std::memcpy(q + 32, f.data.data() + at, have);
        std::memset(q + 32 + have, 0, kPart - have);
        const Crc& crc = TheCrc();
        // Only the 18 bytes of salt and index are summed here. ShiftFixed() moves their value past
        // the 8202 fixed bytes, and the XOR adds the part worked out at start, which gives the CRC
        // of all 8220 bytes.
        const uint32_t sum = crc.Final(crc.ShiftFixed(crc.Update(0, q + 4, kFixedFrom - 4)) ^ facts.fixed_crc[p],
                                       kPacket - 4);
        std::memcpy(q, &sum, 4);
        Encrypt(q);
        return b;
    }

    void Send(Conn& c, const std::vector<uint8_t>& msg, uint64_t due = 0, bool close_after = false)
    {
        Queue(c, Frame(c, msg), due, close_after);
    }

    // Queues a framed packet and writes what is due at once, so that the client reads a packet while
    // the next is framed. A packet that closes the connection is left to Serve(), which stops reading
    // the client's messages once it has gone.
    void Queue(Conn& c, std::vector<uint8_t>&& packet, uint64_t due, bool close_after)
    {
        c.out.push_back({std::move(packet), due, close_after});
        Flush(c, false);
    }

    // Writes the queue's packets in turn while they are due and the socket takes them.
    void Flush(Conn& c, bool may_close)
    {
        while (!c.out.empty()) {
            Queued& q = c.out.front();
            if (c.out_off == 0 && q.due_us != 0 && q.due_us > NowUs())
                break;
            if (q.close_after && !may_close)
                break;
            // The socket does not block, so a full buffer returns an error and the packet stays in
            // front for the next round. MSG_NOSIGNAL does the same for a client that has gone, in
            // place of a SIGPIPE.
            const ssize_t n = send(c.fd, q.bytes.data() + c.out_off, q.bytes.size() - c.out_off, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            c.out_off += static_cast<size_t>(n);
            if (c.out_off < q.bytes.size())
                break;
            c.out_off = 0;
            // Copied out because q refers to the front packet, which is removed below.
            const bool close_after = q.close_after;
            // Only whole packets are kept, as Buffer() hands them out at full size; a cut one is
            // let go. The limit of 16 holds the spares to about 128 KiB for each connection.
            if (q.bytes.size() == kPacket && c.spare.size() < 16)
                c.spare.push_back(std::move(q.bytes));
            c.out.pop_front();
            if (close_after) {
                c.closing = true;
                c.out.clear();
            }
        }
    }

    // Replaces the normal answer when a script says so; true when handled.
    bool Scripted(Conn& c, Endpoint& e, Step step, uint16_t code, const std::vector<uint8_t>& normal, uint16_t endcom)
    {
        const Action a = Take(e.index, step);
        switch (a.fault) {
        case Fault::None:
            return false;
        case Fault::EndCom:
            Send(c, Out().u16(endcom).u16(a.reason).b);
            return true;
        case Fault::WrongCode: {
            // Keeps the body and changes only the two code bytes at its start.
            std::vector<uint8_t> m = normal;
            m[0] = static_cast<uint8_t>(a.code);
            m[1] = static_cast<uint8_t>(a.code >> 8);
            Send(c, m);
            return true;
        }
        case Fault::Silence:
            return true;
        case Fault::Duplicate:
            Send(c, normal);
            Send(c, normal);
            return true;
        case Fault::CloseMidPacket: {
            // The packet is framed in full, which uses up a send index, then cut to 4112 bytes,
            // and the connection closes behind it.
            std::vector<uint8_t> half = Frame(c, normal);
            half.resize(kPacket / 2);
            Queue(c, std::move(half), 0, true);
            return true;
        }
        case Fault::CustomBody:
            Send(c, a.body);
            return true;
        case Fault::RttAckZero:
            Send(c, Out().u16(code).u32(0).b);
            return true;
        case Fault::Garbage: {
            // These bytes are neither framed nor encrypted, and the send index does not move.
            std::vector<uint8_t> junk(kPacket);
            c.rng.LowBytes(junk.data(), junk.size());
            Queue(c, std::move(junk), 0, false);
            return true;
        }
        case Fault::Reset: {
            // With a zero linger time the close sends a reset rather than the end of the stream.
            const linger abort{1, 0};
            setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            // With the queue emptied, Serve() closes the socket in the same round.
            c.closing = true;
            c.out.clear();
            return true;
        }
        default:
            // Chunk faults are handled where the chunk is sent.
            return false;
        }
    }

    // The VersionInfo of the first n files.
    std::vector<uint8_t> VersionInfo(size_t n) const
    {
        Out o;
        o.u16(111).u32(static_cast<uint32_t>(n)).str("Simulated file set");
        for (size_t i = 0; i < n; ++i) {
            // The chunk count is rounded up: 65536 bytes give 1 and 65537 give 2. An empty file is
            // listed with 0 chunks.
            const ServedFile& f = files[i];
            o.u32(f.id)
                .str(f.name)
                .u32(static_cast<uint32_t>(f.data.size()))
                .u32(static_cast<uint32_t>((f.data.size() + kChunk - 1) / kChunk))
                .u32(opt.file_version)
                .u32(opt.global_version);
        }
        return o.b;
    }

    // Answers one message on the master's side. The normal answer is built first and offered to
    // Scripted(), since several faults are made from it; it is sent as it is only when no script
    // takes over.
    void HandleMaster(Conn& c, Endpoint& e, const uint8_t* msg, size_t len)
    {
        In in{msg, len};
        const uint16_t code = in.u16();
        // A request out of order is counted but still answered.
        if ((code == 110 || code == 112) && !c.startcom)
            Violation(e, "request before StartCom", code);
        switch (code) {
        case 101: {
            c.startcom = true;
            ++Counter(-1).startcoms;
            // 2 bytes of code, 34 bytes that are not looked at and the 620-byte challenge record.
            // A shorter message closes the connection without an answer.
            if (len < 2 + 34 + 620) {
                c.closing = true;
                return;
            }
            uint8_t answer[620];
            if (!AnswerChallenge(master_keys, msg + 2 + 34, answer)) {
                Send(c, Out().u16(102).u16(1002).b);
                return;
            }
            const std::vector<uint8_t> normal = Out().u16(101).bytes(answer, 620).b;
            if (!Scripted(c, e, Step::MasterStartCom, 101, normal, 102))
                Send(c, normal);
            return;
        }
        case 110: {
            const std::vector<uint8_t> answer = VersionInfo(files.size());
            if (!Scripted(c, e, Step::VersionReq, 111, answer, 102))
                Send(c, answer);
            return;
        }
        case 112: {
            uint8_t raw[8];
            RAND_bytes(raw, sizeof raw);
            const std::string id = Hex(raw, sizeof raw);
            {
                // The id is stored before the answer is queued, so a host already knows it when
                // the client shows it.
                std::lock_guard<std::mutex> g(lock);
                grants.insert(id);
            }
            Out o;
            o.u16(114).str(id).u16(static_cast<uint16_t>(opt.hosts));
            for (unsigned i = 0; i < opt.hosts; ++i)
                o.str(HostAddress(i));
            if (!Scripted(c, e, Step::AuthReq, 114, o.b, 102))
                Send(c, o.b);
            return;
        }
        case 102:
            c.closing = true;
            return;
        default:
            Violation(e, "unknown message", code);
            Send(c, Out().u16(102).u16(1011).b, 0, true);
        }
    }

    // Every chunk's digest and its packets' fixed CRCs.
    static std::vector<ChunkFacts> Facts(const std::string& data)
    {
        const Crc& crc = TheCrc();
        // An empty file still gets one chunk, all zeros, which Chunk() can return.
        const size_t n = data.empty() ? 1 : (data.size() + kChunk - 1) / kChunk;
        std::vector<ChunkFacts> facts(n);
        // Starts as zeros and is used for the final short chunk. For 70000 bytes there are two
        // chunks, and the second holds 4464 bytes of data followed by zeros.
        std::vector<uint8_t> last(kChunk, 0);
        for (size_t i = 0; i < n; ++i) {
            const size_t at = i * kChunk;
            const uint8_t* chunk = reinterpret_cast<const uint8_t*>(data.data()) + at;
            if (at + kChunk > data.size()) {
                std::memcpy(last.data(), chunk, data.size() - at);
                chunk = last.data();
            }
            SHA1(chunk, kChunk, facts[i].digest);
            for (uint16_t p = 0; p < 8; ++p) {
                // Bytes 22 to 31 of the packet that FrameChunkPacket() builds. The two must agree
                // field by field, or the combined checksum will not match the packet.
                uint8_t head[10];
                const uint16_t size = static_cast<uint16_t>(kPacket);
                std::memcpy(head, &size, 2);
                PutU16(head + 2, 311);
                PutU16(head + 4, static_cast<uint16_t>(i));
                PutU16(head + 6, p);
                PutU16(head + 8, static_cast<uint16_t>(kPart));
                facts[i].fixed_crc[p] = crc.Update(crc.Update(0, head, sizeof head), chunk + p * kPart, kPart);
            }
        }
        return facts;
    }

    // The served chunk, or null when the file or chunk does not exist (an empty file has chunk 0).
    const ChunkFacts* Chunk(uint32_t fileid, uint16_t chunkid) const
    {
        if (fileid == 0 || fileid > files.size())
            return nullptr;
        const std::vector<ChunkFacts>& chunks = facts[fileid - 1];
        // The pointer stays good while the server runs, since the facts do not change after
        // Start().
        return chunkid < chunks.size() ? &chunks[chunkid] : nullptr;
    }

    void SendChunkPacket(Conn& c, Endpoint& e, uint32_t fileid, uint16_t chunkid, uint16_t p)
    {
        // Once the host is dead nothing more is framed, so the rest of a chunk's loop sends
        // nothing.
        if (e.dead)
            return;
        if (opt.before_chunk_packet)
            opt.before_chunk_packet(e.index, chunkid, p);
        const unsigned idx = static_cast<unsigned>(e.index);
        uint64_t due = 0;
        auto slow = opt.slow_ms.find(idx);
        if (slow != opt.slow_ms.end() && slow->second) {
            // Each packet is due one delay after the one before it. At 50 ms, eight packets queued
            // together on an idle connection are due about 50, 100 and so on up to 400 ms from
            // now.
            c.next_due = std::max(c.next_due, NowUs()) + slow->second * 1000ull;
            due = c.next_due;
            ++Counter(e.index).faults;
        }
        std::vector<uint8_t> packet = FrameChunkPacket(c, files[fileid - 1], *Chunk(fileid, chunkid), chunkid, p);
        // The atomic increment gives each packet its own number even when several connections send
        // at once, so just one of them meets a given multiple below.
        const unsigned sent = ++e.chunkdata_sent;
        auto corrupt = opt.corrupt_every.find(idx);
        if (corrupt != opt.corrupt_every.end() && corrupt->second && sent % corrupt->second == 0) {
            // Done after the encryption, so the block holding this byte decrypts to something else
            // and the client's checksum test fails.
            packet[kPacket / 2] ^= 0x5A;
            ++Counter(e.index).faults;
        }
        bool close_after = false;
        auto die = opt.die_after_packets.find(idx);
        if (die != opt.die_after_packets.end() && die->second && sent >= die->second) {
            // The packet that reaches the limit is still sent whole; the connection closes behind
            // it.
            close_after = true;
            e.dead = true;
            ++Counter(e.index).faults;
        }
        Queue(c, std::move(packet), due, close_after);
    }

    // Answers one message on a host's side. The expected order is 301, 305, 303, 310 and then 312,
    // and each arrival sets the flag that the next one is checked against.
    void HandleHost(Conn& c, Endpoint& e, const uint8_t* msg, size_t len)
    {
        In in{msg, len};
        const uint16_t code = in.u16();
        const bool in_order = code == 301 || code == 302 || (code == 305 && c.startcom) ||
                              (code == 303 && c.rttinfo) || (code == 310 && c.showauth) ||
                              (code == 312 && c.chunk_requested);
        // The breach is counted and the message is still handled below.
        if (!in_order && (code == 305 || code == 303 || code == 310 || code == 312))
            Violation(e, "message before the step it needs", code);
        switch (code) {
        case 301: {
            c.startcom = true;
            ++Counter(e.index).startcoms;
            if (len < 2 + 34 + 620) {
                c.closing = true;
                return;
            }
            uint8_t answer[620];
            if (!AnswerChallenge(host_keys, msg + 2 + 34, answer)) {
                Send(c, Out().u16(302).u16(1002).b);
                return;
            }
            const std::vector<uint8_t> normal = Out().u16(301).bytes(answer, 620).b;
            if (!Scripted(c, e, Step::HostStartCom, 301, normal, 302))
                Send(c, normal);
            return;
        }
        case 305: {
            c.rttinfo = true;
            const std::vector<uint8_t> normal = Out().u16(306).u32(opt.rtt_timeout_ms).b;
            if (!Scripted(c, e, Step::RttInfo, 306, normal, 302))
                Send(c, normal);
            return;
        }
        case 303: {
            const std::string id = in.str();
            // The result is copied out so that the lock is free again before any answer is framed
            // and sent.
            bool known;
            {
                std::lock_guard<std::mutex> g(lock);
                known = grants.count(id) != 0;
            }
            if (!known) {
                Send(c, Out().u16(302).u16(1005).b, 0, true);
                return;
            }
            c.showauth = true;
            const std::vector<uint8_t> normal = Out().u16(304).b;
            if (!Scripted(c, e, Step::ShowAuth, 304, normal, 302))
                Send(c, normal);
            return;
        }
        case 310: {
            const uint32_t fileid = in.u32();
            const uint16_t chunkid = in.u16();
            if (!Chunk(fileid, chunkid) || !in.ok) {
                Send(c, Out().u16(302).u16(1008).b, 0, true);
                return;
            }
            ++Counter(e.index).chunks;
            c.chunk_requested = true;
            // Takes the script here because the chunk faults act inside the sending loop below,
            // out of Scripted()'s reach.
            const Action a = Take(e.index, Step::ChunkReq);
            const bool chunk_fault = a.fault == Fault::SkipPacket7 || a.fault == Fault::PreviousChecksum ||
                                     (a.fault == Fault::Duplicate);
            if (a.fault != Fault::None && !chunk_fault) {
                // Put back the fault for the generic handler.
                std::lock_guard<std::mutex> g(lock);
                // Scripted() calls Take() again, so this undoes the first call: a count of 1 went
                // to 0, returns to 1 and is used up there, and the fault is counted once in all.
                auto& s = scripts[{e.index, Step::ChunkReq}];
                if (s.times >= 0)
                    ++s.times;
                --Counter(e.index).faults;
            }
            if (a.fault != Fault::None && !chunk_fault &&
                Scripted(c, e, Step::ChunkReq, 311, Out().u16(311).u16(chunkid).u16(0).u16(kPart).b, 302))
                return;
            // The old checksum goes ahead of the new chunk's packets. Nothing extra is sent when
            // this connection has had no checksum yet.
            if (a.fault == Fault::PreviousChecksum && c.last_chunk >= 0)
                Send(c, Out().u16(313).u16(static_cast<uint16_t>(c.last_chunk)).u16(20).bytes(c.last_digest, 20).b);
            // Remembered for the acknowledgement, which is accepted only for the chunk asked for
            // last.
            c.fileid = fileid;
            c.chunkid = chunkid;
            for (uint16_t p = 0; p < 8; ++p) {
                if (p == 7 && a.fault == Fault::SkipPacket7)
                    continue;
                SendChunkPacket(c, e, fileid, chunkid, p);
                if (p == 0 && a.fault == Fault::Duplicate)
                    SendChunkPacket(c, e, fileid, chunkid, p);
            }
            return;
        }
        case 312: {
            const uint16_t chunkid = in.u16();
            const uint16_t count = in.u16();
            // Before any chunk request fileid is 0, which gives null, so an early acknowledgement
            // ends the connection.
            const ChunkFacts* chunk = Chunk(c.fileid, chunkid);
            if (!chunk || chunkid != c.chunkid) {
                Send(c, Out().u16(302).u16(1011).b, 0, true);
                return;
            }
            // 0xFFFF says that the whole chunk has arrived. Any other count is followed by the
            // packet numbers that the client holds: a list of 0 and 5 gets 1, 2, 3, 4, 6 and 7
            // sent again.
            if (count != 0xFFFF) {
                ++Counter(e.index).partial_acks;
                bool have[8] = {};
                for (uint16_t i = 0; i < count && i < 8; ++i) {
                    const uint16_t p = in.u16();
                    if (p < 8)
                        have[p] = true;
                }
                for (uint16_t p = 0; p < 8; ++p)
                    if (!have[p])
                        SendChunkPacket(c, e, c.fileid, chunkid, p);
                return;
            }
            uint8_t digest[20];
            // A copy, so that the WrongDigest fault spoils only this answer and neither the stored
            // facts nor last_digest.
            std::memcpy(digest, chunk->digest, 20);
            c.last_chunk = chunkid;
            std::memcpy(c.last_digest, digest, 20);
            const Action a = Take(e.index, Step::ChunkAck);
            if (a.fault == Fault::WrongDigest)
                digest[0] ^= 1;
            const std::vector<uint8_t> normal = Out().u16(313).u16(chunkid).u16(20).bytes(digest, 20).b;
            if (a.fault == Fault::Duplicate) {
                Send(c, normal);
                // Packets of the chunk arriving again while the checksum is awaited.
                SendChunkPacket(c, e, c.fileid, chunkid, 3);
            }
            Send(c, normal);
            return;
        }
        case 302:
            // An aborted job keeps the connection for the next one.
            if (in.u16() != 1010)
                c.closing = true;
            return;
        default:
            Violation(e, "unknown message", code);
            Send(c, Out().u16(302).u16(1011).b, 0, true);
        }
    }

    static bool Nonblock(int fd) { return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0; }

    // Port 0 lets the system choose; BoundPort() then tells which port it was.
    int Listen(const std::string& address, int port, std::string* error)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        // Lets a new run bind a port while connections of an earlier run are still timing out.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0) {
            *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
            // Comes after the text is built, because close() may change errno.
            close(fd);
            return -1;
        }
        // A client may go away between poll and accept; on a blocking socket the accept would then
        // hold up the thread.
        Nonblock(fd);
        return fd;
    }

    static int BoundPort(int fd)
    {
        sockaddr_in a{};
        socklen_t l = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
        return ntohs(a.sin_port);
    }

    // The hosts share one port, so each needs an address of its own; the index is added to the
    // first host's last number.
    std::string HostAddress(unsigned i) const { return "127.0.0." + std::to_string(opt.first_host_octet + i); }

    void Close(Endpoint& e, Conn& c)
    {
        close(c.fd);
        // The -1 ends Serve()'s loop and keeps the code after it from closing the socket twice.
        c.fd = -1;
        --Counter(e.index).open;
    }

    // The endpoint's thread: accepts connections and starts a thread for each.
    void Run(Endpoint& e)
    {
        while (!stop) {
            // Only the endpoint's own thread closes its listener while it runs, so the descriptor
            // never changes under the poll below.
            if (e.dead && e.listen_fd >= 0) {
                close(e.listen_fd);
                e.listen_fd = -1;
            }
            pollfd p{e.listen_fd, POLLIN, 0};
            // The 20 ms limit lets the loop notice stop and dead. Without a listener the call is
            // just a sleep.
            if (poll(&p, e.listen_fd >= 0 ? 1 : 0, 20) <= 0 || !(p.revents & POLLIN))
                continue;
            const int fd = accept4(e.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                continue;
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::unique_ptr<Conn> c(new Conn);
            c->fd = fd;
            c->rng.seed(Random());
            {
                // Adding a list may move the others in memory while connection threads append to
                // them, hence the lock. The connection keeps an index and not a pointer for the
                // same reason.
                std::lock_guard<std::mutex> g(lock);
                c->trace = e.trace.size();
                e.trace.emplace_back();
            }
            ++Counter(e.index).connections;
            ++Counter(e.index).open;
            Conn& conn = *c;
            e.conns.push_back(std::move(c));
            e.serving.emplace_back([this, &e, &conn] { Serve(e, conn); });
        }
        // The threads use the Conn objects, so all are joined before the objects are freed.
        for (auto& t : e.serving)
            t.join();
        e.serving.clear();
        e.conns.clear();
        if (e.listen_fd >= 0)
            close(e.listen_fd);
        e.listen_fd = -1;
    }

    // One connection's poll loop, until it closes or the server stops.
    void Serve(Endpoint& e, Conn& c)
    {
        std::vector<uint8_t> plain(kPacket);
        // Up to 256 KiB a read, after what is left of a packet.
        c.in.resize((1 << 18) + kPacket);
        while (!stop && c.fd >= 0) {
            const uint64_t now = NowUs();
            int timeout = 20;
            short ev = POLLIN;
            if (!c.out.empty()) {
                // POLLOUT is asked for only when the front packet may go. An idle socket is nearly
                // always writable, so asking while a delayed packet waits would make the loop
                // spin.
                if (c.out.front().due_us <= now || c.out_off > 0)
                    ev |= POLLOUT;
                else
                    timeout = std::min<int>(timeout, static_cast<int>((c.out.front().due_us - now) / 1000) + 1);
            }
            pollfd p{c.fd, ev, 0};
            poll(&p, 1, timeout);
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = recv(c.fd, c.in.data() + c.in_len, c.in.size() - c.in_len, 0);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    c.closing = true;
                    c.out.clear();
                } else if (n > 0) {
                    c.in_len += static_cast<size_t>(n);
                }
                // One read may bring several packets and part of another; used marks how far the
                // whole ones have been handled.
                size_t used = 0;
                while (c.in_len - used >= kPacket && !c.closing) {
                    // Only the header and the message are read: the padding after them is left encrypted.
                    const uint8_t* wire = c.in.data() + used;
                    uint8_t iv[8];
                    std::memcpy(iv, kTransportIV, 8);
                    // The size is inside the encrypted header, so these 24 bytes come first and
                    // show how much more there is to decrypt.
                    BF_cbc_encrypt(wire, plain.data(), kHeader, &bf, iv, BF_DECRYPT);
                    used += kPacket;
                    uint16_t size;
                    uint32_t crc;
                    std::memcpy(&size, plain.data() + 22, 2);
                    std::memcpy(&crc, plain.data(), 4);
                    if (size > kHeader && size <= kPacket) {
                        // CBC: each block after the header needs only the cipher block before it.
                        std::memcpy(iv, wire + kHeader - 8, 8);
                        // Rounds up to whole cipher blocks: a size of 27 decrypts up to byte 32.
                        const size_t end = std::min<size_t>(kPacket, (size + 7u) & ~7u);
                        BF_cbc_encrypt(wire + kHeader, plain.data() + kHeader, static_cast<long>(end - kHeader), &bf, iv,
                                       BF_DECRYPT);
                    }
                    // The size is tested first, because the checksum's length is worked out from
                    // it and would run outside the buffer otherwise.
                    if (size < kHeader || size > kPacket || TheCrc().Sum(plain.data() + 4, size - 4u) != crc) {
                        Violation(e, "bad packet frame", 0);
                        c.closing = true;
                        break;
                    }
                    uint16_t index;
                    std::memcpy(&index, plain.data() + 20, 2);
                    if (index != c.recv_index)
                        Violation(e, "packet index out of turn", index);
                    // Follows the index that came and not the one expected, so one gap counts
                    // once: 7 in place of 5 is one violation, and 8 is expected next.
                    c.recv_index = static_cast<uint16_t>(index + 1);
                    Record(e, c, plain.data() + kHeader, size - kHeader);
                    if (e.index < 0)
                        HandleMaster(c, e, plain.data() + kHeader, size - kHeader);
                    else
                        HandleHost(c, e, plain.data() + kHeader, size - kHeader);
                }
                // A closing connection handles nothing more, so what is left is dropped.
                if (c.closing)
                    used = c.in_len;
                // Moves the beginning of an unfinished packet to the front, where the next read
                // continues it.
                std::memmove(c.in.data(), c.in.data() + used, c.in_len - used);
                c.in_len -= used;
            }
            // The one place where a closing packet may be written, as no message of the client is
            // being handled here.
            Flush(c, true);
            // A dead host closes every connection once its queue is sent.
            if ((c.closing || e.dead) && c.out.empty())
                Close(e, c);
        }
        if (c.fd >= 0)
            Close(e, c);
    }
};

Server::Server(const Options& options) : _impl(new Impl)
{
    _impl->opt = options;
    for (unsigned i = 0; i <= options.hosts; ++i)
        _impl->counters.emplace_back(new HostCounters);
}

// May follow an explicit Stop(): the threads and listeners are gone by then, and nothing is left
// to do.
Server::~Server() { Stop(); }

// Sets everything up before the first thread starts, because the threads read files, facts, keys
// and ports without a lock. On failure it fills in error and returns false.
bool Server::Start(std::string* error)
{
    Impl& m = *_impl;
    if (!ParseKeyFile(m.opt.key_file, &m.keys, error))
        return false;
    // Checked by name first, since the [] lookups below would quietly add an empty entry for a
    // missing key.
    for (const char* name : {"transport_key_2", "sumaster_private_key", "sudh_private_key", "vantodll2_public_key",
                             "vantodll_public_key", "challenge_key_amcon", "challenge_key_adcon"})
        if (!m.keys.count(name)) {
            *error = std::string("key file lacks ") + name;
            return false;
        }
    BF_set_key(&m.bf, 20, m.keys["transport_key_2"].data());
    m.master_keys = {m.keys["vantodll2_public_key"], m.keys["sumaster_private_key"], m.keys["challenge_key_amcon"]};
    m.host_keys = {m.keys["vantodll_public_key"], m.keys["sudh_private_key"], m.keys["challenge_key_adcon"]};

    std::vector<std::string> names;
    if (DIR* d = opendir(m.opt.folder.c_str())) {
        while (dirent* ent = readdir(d)) {
            struct stat st;
            const std::string path = m.opt.folder + "/" + ent->d_name;
            if (ent->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names.push_back(ent->d_name);
        }
        closedir(d);
    } else {
        *error = "cannot read folder " + m.opt.folder;
        return false;
    }
    // The folder is read in no fixed order; sorting gives the same names the same ids on each run.
    std::sort(names.begin(), names.end());
    uint32_t id = 1;
    for (const auto& n : names) {
        std::ifstream in(m.opt.folder + "/" + n, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        // Ids count up from 1 in step with the vector, which is what Chunk() relies on when it
        // looks up fileid - 1.
        m.files.push_back({id++, n, s.str()});
        m.facts.push_back(Impl::Facts(m.files.back().data));
    }
    // The file set goes in one message; a longer one would reach the client cut short.
    if (const size_t size = m.VersionInfo(m.files.size()).size(); size > kMsgArea) {
        size_t fit = 0;
        // Must end, because the answer grows with each file and the full set is already known to
        // be too long.
        while (m.VersionInfo(fit + 1).size() <= kMsgArea)
            ++fit;
        *error = "the " + std::to_string(m.files.size()) + " files of " + m.opt.folder + " need a file-set answer of " +
                 std::to_string(size) + " bytes, and one message holds " + std::to_string(kMsgArea) +
                 " (the first " + std::to_string(fit) + " fit): serve fewer files or shorter names";
        return false;
    }

    for (unsigned i = 0; i <= m.opt.hosts; ++i)
        m.endpoints.emplace_back(new Endpoint);
    m.endpoints[0]->listen_fd = m.Listen(m.opt.master_address, 0, error);
    if (m.endpoints[0]->listen_fd < 0)
        return false;
    m.master_port = Impl::BoundPort(m.endpoints[0]->listen_fd);
    for (unsigned i = 0; i < m.opt.hosts; ++i) {
        Endpoint& e = *m.endpoints[i + 1];
        e.index = static_cast<int>(i);
        // host_port is still 0 for host 0, so the system chooses; the others then bind the same
        // port on their own addresses.
        e.listen_fd = m.Listen(m.HostAddress(i), m.host_port, error);
        if (e.listen_fd < 0)
            return false;
        if (i == 0)
            m.host_port = Impl::BoundPort(e.listen_fd);
    }
    for (auto& e : m.endpoints) {
        // The lambda copies this pointer, as the loop variable is gone by the time the thread uses
        // it.
        Endpoint* endpoint = e.get();
        m.threads.emplace_back([&m, endpoint] { m.Run(*endpoint); });
    }
    return true;
}

void Server::Stop()
{
    // The loops look at this flag at least about every 20 ms, and Run() joins its connection
    // threads before it returns. After the joins below nothing is being served.
    _impl->stop = true;
    for (auto& t : _impl->threads)
        t.join();
    _impl->threads.clear();
    // Closes the listeners that a failed Start() left open, as no Run() thread was there to do it.
    for (auto& e : _impl->endpoints)
        if (e->listen_fd >= 0) {
            close(e->listen_fd);
            e->listen_fd = -1;
        }
}

int Server::MasterPort() const { return _impl->master_port; }
int Server::HostPort() const { return _impl->host_port; }
std::string Server::HostAddress(unsigned index) const { return _impl->HostAddress(index); }
// A reference into the server, so it is good only while the server exists.
const std::vector<ServedFile>& Server::Files() const { return _impl->files; }

void Server::Script(Step step, const Action& action, int host)
{
    std::lock_guard<std::mutex> g(_impl->lock);
    // Replaces an action set earlier for the same host and step, including what was left of its
    // count. The lock allows this while clients are being served.
    _impl->scripts[{host, step}] = action;
}

HostCounters& Server::Host(unsigned index) { return _impl->Counter(static_cast<int>(index)); }
HostCounters& Server::Master() { return _impl->Counter(-1); }

std::vector<std::vector<Received>> Server::Trace(int host) const
{
    // The lists are copied under the lock, so the caller gets a snapshot that later messages do
    // not change.
    std::lock_guard<std::mutex> g(_impl->lock);
    return _impl->endpoints[static_cast<size_t>(host + 1)]->trace;
}

unsigned Server::Grants() const
{
    std::lock_guard<std::mutex> g(_impl->lock);
    return static_cast<unsigned>(_impl->grants.size());
}

} // namespace kivsim
