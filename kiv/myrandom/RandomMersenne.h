// Mersenne Twister MT19937.
#ifndef KIV_MYRANDOM_RANDOMMERSENNE_H
#define KIV_MYRANDOM_RANDOMMERSENNE_H

#include <cstddef>

#include "kivtypes.h"

class CRandomMersenne {
public:
    enum TArch { LITTLE_ENDIAN1 = 0, BIG_ENDIAN1 = 1, NONIEEE = 2 };

    explicit CRandomMersenne(tUInt32 seed);
    void RandomInit(tUInt32 seed);
    void RandomInitByArray(const tUInt32 seeds[], int length);
    tUInt32 BRandom();
    // The next n outputs of BRandom(), in the same order, without a call per word.
    void Fill(tUInt32* out, size_t n);
    double Random();
    int IRandom(int min, int max);
    int IRandomX(int min, int max);

private:
    void Init0(tUInt32 seed);
    void Regenerate();
    enum { MERS_N = 624, MERS_M = 397 };
    tUInt32 mt[MERS_N];
    int mti;
    tUInt32 LastInterval;
    tUInt32 RLimit;
    TArch Architecture;
};

#endif
