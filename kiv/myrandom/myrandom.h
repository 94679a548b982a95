// The process-wide random generator.
#ifndef KIV_MYRANDOM_MYRANDOM_H
#define KIV_MYRANDOM_MYRANDOM_H

#include "kivtypes.h"

// Uniform in 0 .. maxvalue - 1; INT_MIN for 0.
int myrandom(unsigned int maxvalue);
unsigned int myrandom32();
// Replaces the generator by one with this seed (tests).
void myrandom_reseed(tUInt32 seed);

#endif
