#ifndef VREX_FCS16_H
#define VREX_FCS16_H

#include <cstddef>
#include <cstdint>

// The 16-bit frame check sequence of PPP's HDLC-like framing (reflected 0x8408, start 0xFFFF).
class Fcs16
{
public:
    static constexpr uint16_t Initial = 0xFFFF;
    static constexpr uint16_t GoodResidue = 0xF0B8;

    static uint16_t update(uint16_t fcs, uint8_t byte);
    static uint16_t update(uint16_t fcs, const uint8_t *data, size_t size);
    // The value sent after the data: the ones' complement of the running FCS, low byte first.
    static uint16_t compute(const uint8_t *data, size_t size);
};

#endif
