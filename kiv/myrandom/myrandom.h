// The process-wide random generator.
#ifndef KIV_MYRANDOM_MYRANDOM_H
#define KIV_MYRANDOM_MYRANDOM_H

#include <cstddef>

#include "kivtypes.h"

// Uniform in 0 .. maxvalue - 1; INT_MIN for 0.
int myrandom(unsigned int maxvalue);
unsigned int myrandom32();
// Replaces the generator by one with this seed (tests); every thread's own generator is seeded anew
// from it at its next draw.
void myrandom_reseed(tUInt32 seed);
// 32 bits from the calling thread's own generator, itself seeded from the process-wide one: for bulk
// draws (chunk shares, packet padding) that must not take the process-wide lock for every word.
unsigned int myrandom32_local();
// The next n words of the same generator, as n calls of myrandom32_local() would give them.
void myrandom32_local_fill(tUInt32* out, size_t n);

#endif
