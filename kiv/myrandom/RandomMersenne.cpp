#include "RandomMersenne.h"

#include <cstring>

CRandomMersenne::CRandomMersenne(tUInt32 seed) : mti(MERS_N), LastInterval(0), RLimit(0), Architecture(LITTLE_ENDIAN1)
{
    RandomInit(seed);
    LastInterval = 0;
}

void CRandomMersenne::Init0(tUInt32 seed)
{
    mt[0] = seed;
    for (mti = 1; mti < MERS_N; mti++)
        mt[mti] = 1812433253UL * (mt[mti - 1] ^ (mt[mti - 1] >> 30)) + static_cast<tUInt32>(mti);
    // How a double is stored: 1.0 is 0x3FF0000000000000.
    double one = 1.0;
    tUInt32 words[2];
    std::memcpy(words, &one, sizeof words);
    if (words[1] == 0x3FF00000u)
        Architecture = LITTLE_ENDIAN1;
    else if (words[0] == 0x3FF00000u)
        Architecture = BIG_ENDIAN1;
    else
        Architecture = NONIEEE;
}

void CRandomMersenne::RandomInit(tUInt32 seed)
{
    Init0(seed);
    for (int i = 0; i < 37; i++)
        BRandom();
}

void CRandomMersenne::RandomInitByArray(const tUInt32 seeds[], int length)
{
    Init0(19650218U);
    if (length <= 0)
        return;
    int i = 1, j = 0;
    int k = MERS_N > length ? MERS_N : length;
    for (; k; k--) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525UL)) + seeds[j] + static_cast<tUInt32>(j);
        i++;
        j++;
        if (i >= MERS_N) {
            mt[0] = mt[MERS_N - 1];
            i = 1;
        }
        if (j >= length)
            j = 0;
    }
    for (k = MERS_N - 1; k; k--) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941UL)) - static_cast<tUInt32>(i);
        if (++i >= MERS_N) {
            mt[0] = mt[MERS_N - 1];
            i = 1;
        }
    }
    mt[0] = 0x80000000UL;
    mti = 0;
    for (int n = 0; n <= MERS_N; n++)
        BRandom();
}

void CRandomMersenne::Regenerate()
{
    static const tUInt32 mag01[2] = {0, 0x9908B0DFUL};
    const tUInt32 LOWER_MASK = 0x7FFFFFFFUL, UPPER_MASK = 0x80000000UL;
    tUInt32 y;
    int kk;
    for (kk = 0; kk < MERS_N - MERS_M; kk++) {
        y = (mt[kk] & UPPER_MASK) | (mt[kk + 1] & LOWER_MASK);
        mt[kk] = mt[kk + MERS_M] ^ (y >> 1) ^ mag01[y & 1];
    }
    for (; kk < MERS_N - 1; kk++) {
        y = (mt[kk] & UPPER_MASK) | (mt[kk + 1] & LOWER_MASK);
        mt[kk] = mt[kk + (MERS_M - MERS_N)] ^ (y >> 1) ^ mag01[y & 1];
    }
    y = (mt[MERS_N - 1] & UPPER_MASK) | (mt[0] & LOWER_MASK);
    mt[MERS_N - 1] = mt[MERS_M - 1] ^ (y >> 1) ^ mag01[y & 1];
    mti = 0;
}

namespace {
inline tUInt32 Temper(tUInt32 y)
{
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680UL;
    y ^= (y << 15) & 0xEFC60000UL;
    y ^= y >> 18;
    return y;
}
} // namespace

tUInt32 CRandomMersenne::BRandom()
{
    if (mti >= MERS_N)
        Regenerate();
    return Temper(mt[mti++]);
}

void CRandomMersenne::Fill(tUInt32* out, size_t n)
{
    while (n != 0) {
        if (mti >= MERS_N)
            Regenerate();
        size_t run = static_cast<size_t>(MERS_N - mti);
        if (run > n)
            run = n;
        const tUInt32* state = mt + mti;
        for (size_t i = 0; i < run; ++i)
            out[i] = Temper(state[i]);
        mti += static_cast<int>(run);
        out += run;
        n -= run;
    }
}

double CRandomMersenne::Random()
{
    // Exactly r / 2^32: the 32 bits become the top of a mantissa in [1, 2).
    return static_cast<double>(BRandom()) * (1.0 / 4294967296.0);
}

int CRandomMersenne::IRandom(int min, int max)
{
    if (max <= min)
        return max == min ? min : static_cast<int>(0x80000000u);
    long long r = static_cast<long long>(static_cast<double>(static_cast<long long>(max) - min + 1) * Random()) + min;
    if (r > max)
        r = max;
    return static_cast<int>(r);
}

int CRandomMersenne::IRandomX(int min, int max)
{
    if (max <= min)
        return max == min ? min : static_cast<int>(0x80000000u);
    tUInt32 interval = static_cast<tUInt32>(static_cast<long long>(max) - min + 1);
    if (interval != LastInterval) {
        RLimit = 0xFFFFFFFFu / interval;
        if (0xFFFFFFFFu % interval == interval - 1)
            RLimit++;
        LastInterval = interval;
    }
    tUInt32 r;
    do {
        r = BRandom();
    } while (r / interval >= RLimit);
    return static_cast<int>(static_cast<long long>(min) + r % interval);
}
