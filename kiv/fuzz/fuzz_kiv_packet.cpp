// The receive side's checks (size, checksum, index window) over arbitrary decrypted packets.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "myutils/Checksum.h"
#include "vantonet/VantoNet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    tPacketMsg packet;
    std::memset(&packet, 0, sizeof packet);
    uint16_t last = static_cast<uint16_t>(data[0] | data[1] << 8);
    std::memcpy(&packet, data + 2, size - 2 < sizeof packet ? size - 2 : sizeof packet);
    tMessageReceptionStatus s = VantoNetImpl::CheckPacket(packet, last);
    if (s == eMRS_MsgAvailable) {
        // An accepted packet has a sane size and a matching checksum.
        if (packet.size < 24 || packet.size > 8224)
            __builtin_trap();
        if (cksum(reinterpret_cast<const unsigned char*>(&packet) + 4, packet.size - 4u) != packet.checksum)
            __builtin_trap();
    }
    return 0;
}
