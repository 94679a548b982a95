#ifndef VREX_DIAGPACKET_H
#define VREX_DIAGPACKET_H

#include <cstdint>
#include <cstring>

enum PacketKind : uint16_t { DiagKind = 0, DmssKind = 1, StreamingKind = 2 };

// Request and reply record of every protocol client: the bytes without escapes, FCS or flags.
struct DiagPacket
{
    static constexpr int Capacity = 4096;

    uint16_t kind = DiagKind;
    // Request: bytes to send. Reply: the most bytes accepted before receiving, the bytes kept after.
    int16_t length = 0;
    uint8_t overflow = 0;
    uint8_t data[Capacity];

    // Filled by every receive: whether the packet ended at its closing flag (not at a timeout), and
    // how many of the kept bytes are payload (without FCS and flag). Fields are read only below it.
    bool complete = false;
    int payload = 0;

    DiagPacket() { clear(DiagKind, 0); }

    void clear(uint16_t packetKind, int16_t packetLength)
    {
        kind = packetKind;
        length = packetLength;
        overflow = 0;
        complete = false;
        payload = 0;
        std::memset(data, 0, sizeof data);
    }

    bool has(int index) const { return index >= 0 && index < payload; }
    uint16_t le16(int at) const { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); }
    uint32_t le32(int at) const
    {
        return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8
            | static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
    }
    int32_t le32s(int at) const { return static_cast<int32_t>(le32(at)); }
};

#endif
