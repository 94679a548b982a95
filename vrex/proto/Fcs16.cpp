/*
 * Computes the frame check sequence bytewise from a table built at compile time. Senders call
 * compute; a receiver runs update over data and check bytes together and compares with
 * GoodResidue.
 */
#include "Fcs16.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> makeTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned v = b;
        // Entry 0x80, for example, is 1 after seven shifts, so the eighth gives 0x8408.
        for (int i = 0; i < 8; ++i)
            v = (v & 1) ? (v >> 1) ^ 0x8408 : v >> 1;
        table[b] = static_cast<uint16_t>(v);
    }
    return table;
}

constexpr std::array<uint16_t, 256> kTable = makeTable();

} // namespace

uint16_t Fcs16::update(uint16_t fcs, uint8_t byte)
{
    return static_cast<uint16_t>((fcs >> 8) ^ kTable[(fcs ^ byte) & 0xFF]);
}

uint16_t Fcs16::update(uint16_t fcs, const uint8_t *data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        fcs = update(fcs, data[i]);
    return fcs;
}

uint16_t Fcs16::compute(const uint8_t *data, size_t size)
{
    return static_cast<uint16_t>(~update(Initial, data, size));
}
