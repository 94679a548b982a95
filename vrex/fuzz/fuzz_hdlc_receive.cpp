// HdlcLink::receivePacket of all three packet kinds over bytes from a port double.
// Byte 0 picks the kind and how many bytes one read of the port hands over (1 to 4096), bytes 1-2
// the reply limit; the rest is what the device sent.
#include "FeedLink.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const uint16_t kind = data[0] % 3;
    const int limit = 1 + ((data[1] | data[2] << 8) % 4096);
    FeedLink link(QByteArray(reinterpret_cast<const char *>(data + 3), int(size - 3)));
    link.setChunk(1 << ((data[0] / 3) % 13));
    // Replies read ahead stay in the link after the port runs dry, so every round is tried.
    for (int i = 0; i < 64; ++i) {
        DiagPacket packet;
        packet.clear(kind, int16_t(limit));
        int received = 0;
        const int result = link.receivePacket(&packet, &received);
        if (result != 0)
            continue;
        // What a client may read must lie inside what was kept.
        if (received != packet.length || packet.length > limit || packet.payload > packet.length || packet.payload < 0)
            __builtin_trap();
    }
    return 0;
}
