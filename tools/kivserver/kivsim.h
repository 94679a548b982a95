// Simulated update master and download hosts, run in-process on loopback for the tests and by the
// kivserver program. Their framing, messages and challenge answers are written here from the wire
// rules, independently of the client library.
#ifndef KIVSIM_KIVSIM_H
#define KIVSIM_KIVSIM_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kivsim {

// A step of either link, for scripting.
enum class Step { MasterStartCom, VersionReq, AuthReq, HostStartCom, RttInfo, ShowAuth, ChunkReq, ChunkAck };

enum class Fault {
    None,
    EndCom,          // EndCom with `reason` instead of the answer
    WrongCode,       // the answer carries code `code`
    Silence,         // no answer at all
    Duplicate,       // the answer twice (for ChunkReq: packet 0 sent twice)
    CloseMidPacket,  // half an answer packet, then the connection closes
    CustomBody,      // `body` sent as the answer
    SkipPacket7,     // ChunkReq: packet 7 never sent
    WrongDigest,     // ChunkAck: a wrong SHA-1
    PreviousChecksum,// ChunkReq: the ChunkChecksum of the previous chunk before the packets
    RttAckZero,      // RttInfo: RttAck 0
    Garbage,         // a whole packet of random bytes instead of the answer: it fails the frame's CRC
    Reset,           // the connection is reset (RST) instead of the answer
};

struct Action {
    Fault fault = Fault::None;
    uint16_t reason = 0;
    uint16_t code = 0;
    std::vector<uint8_t> body;
    // How many times the fault fires; then the step behaves normally. -1: always.
    int times = -1;
};

struct HostCounters {
    std::atomic<unsigned> connections{0};
    std::atomic<unsigned> open{0}; // connections not yet closed; once 0, every message is in the trace
    std::atomic<unsigned> startcoms{0};
    std::atomic<unsigned> chunks{0};
    std::atomic<unsigned> faults{0};
    std::atomic<unsigned> partial_acks{0};
    // Packets or messages from the client that break the wire rules: a bad frame, a packet index out of
    // turn, an unknown code, a message before the step it needs.
    std::atomic<unsigned> violations{0};
};

// One message received from the client: its code, its size, and a hash of its bytes (a resend carries
// the same bytes again).
struct Received {
    uint16_t code;
    uint16_t size;
    uint32_t hash;
};

struct Options {
    std::string key_file;                 // server-keys.ini
    std::string folder;                   // files served, sorted by name, ids from 1
    unsigned hosts = 3;
    uint32_t file_version = 1;
    uint32_t global_version = 1;
    uint32_t rtt_timeout_ms = 2000;
    std::string master_address = "127.0.0.1";
    // Host i listens on 127.0.0.(first_host_octet + i).
    unsigned first_host_octet = 2;
    // Fault options of the program, per host index; 0 = off.
    std::map<unsigned, unsigned> die_after_packets;
    std::map<unsigned, unsigned> slow_ms;
    std::map<unsigned, unsigned> corrupt_every;
    // Test seam: called on the connection's thread before each ChunkData packet is framed.
    std::function<void(int host, uint16_t chunkid, uint16_t packet)> before_chunk_packet;
};

struct ServedFile {
    uint32_t id;
    std::string name;
    std::string data;
};

class Server {
public:
    explicit Server(const Options& options);
    ~Server();

    // Loads keys and files, binds and starts the thread; false with *error on failure.
    bool Start(std::string* error);
    void Stop();

    int MasterPort() const;
    int HostPort() const;
    std::string HostAddress(unsigned index) const;
    const std::vector<ServedFile>& Files() const;

    // Scripts act on the master (host = -1) or on one host; set before the step runs.
    void Script(Step step, const Action& action, int host = -1);
    HostCounters& Host(unsigned index);
    HostCounters& Master();
    // Authorisation ids granted so far.
    unsigned Grants() const;
    // Every message received by the master (host = -1) or one host, one list per connection in the order
    // the connections were accepted.
    std::vector<std::vector<Received>> Trace(int host = -1) const;

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// SHA-1 of a byte string, as 40 lower-case hex digits.
std::string Sha1Hex(const std::string& data);

} // namespace kivsim

#endif
