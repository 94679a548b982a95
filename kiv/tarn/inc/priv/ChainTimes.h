// Where a download connection's chunks spend their time, summed per connection: the benchmark prints
// it. Recorded once a chunk (one lock a chunk, none a packet).
#ifndef KIV_TARN_CHAINTIMES_H
#define KIV_TARN_CHAINTIMES_H

#include <chrono>
#include <cstdint>
#include <map>

struct tChainTimes {
    uint64_t chunks = 0;
    uint64_t first_ns = 0;   // the chunk request out -> the first packet in hand
    uint64_t receive_ns = 0; // the first packet -> the last, less the reading and decrypting
    uint64_t decrypt_ns = 0; // reading, decrypting and checking the packets, storing them in the chunk
    uint64_t ack_ns = 0;     // the acknowledgement out -> the server's checksum in, checked
    uint64_t save_ns = 0;    // handing the chunk to the saver (waiting for room included)

    void Add(const tChainTimes& o)
    {
        chunks += o.chunks;
        first_ns += o.first_ns;
        receive_ns += o.receive_ns;
        decrypt_ns += o.decrypt_ns;
        ack_ns += o.ack_ns;
        save_ns += o.save_ns;
    }
};

namespace ChainTimes {
inline uint64_t Now()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
void Add(unsigned long connection, const tChainTimes& t);
// Every connection's sums since the last call, which clears them.
std::map<unsigned long, tChainTimes> Take();
} // namespace ChainTimes

#endif
