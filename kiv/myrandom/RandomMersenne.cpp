/*
 * Generates 32-bit pseudo-random words from an array of 624 state words and derives fractions and
 * bounded integers from them. Seeding fills the array; draws walk through it with the index mti,
 * scrambling each word on the way out, and Regenerate() renews the whole array once mti reaches
 * the end. BRandom() and Fill() advance the same index, so they can be mixed freely and still give
 * one sequence. Nothing here locks, so an object shared between threads needs a lock around its
 * calls.
 */
#include "RandomMersenne.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

CRandomMersenne::CRandomMersenne(tUInt32 seed) : mti(MERS_N), LastInterval(0), RLimit(0), Architecture(LITTLE_ENDIAN1)
{
    RandomInit(seed);
    LastInterval = 0;
}

// Each word is computed from its predecessor, so one seed determines the whole array. The loop
// leaves mti at MERS_N, which makes the next draw regenerate before it reads.
void CRandomMersenne::Init0(tUInt32 seed)
{
    mt[0] = seed;
    for (mti = 1; mti < MERS_N; mti++)
        mt[mti] = 1812433253UL * (mt[mti - 1] ^ (mt[mti - 1] >> 30)) + static_cast<tUInt32>(mti);
    // How a double is stored: 1.0 is 0x3FF0000000000000.
    double one = 1.0;
    tUInt32 words[2];
    // Copying the bytes is the defined way to look at a double as integers; a cast pointer would
    // break the aliasing rules.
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
    // The first 37 outputs are thrown away, so the caller's first number is the 38th of the plain
    // sequence for this seed. Changing the count changes every seeded sequence.
    for (int i = 0; i < 37; i++)
        BRandom();
}

void CRandomMersenne::RandomInitByArray(const tUInt32 seeds[], int length)
{
    Init0(19650218U);
    // Without seeds the state stays that of the fixed seed above, and mti still asks for a
    // regeneration.
    if (length <= 0)
        return;
    int i = 1, j = 0;
    // The longer of the two lengths makes sure that every seed is used and every state word is
    // reached. With 8 seeds there are 624 rounds, and each seed is added 78 times.
    int k = MERS_N > length ? MERS_N : length;
    for (; k; k--) {
        // Adding j makes equal seeds at different positions count differently. Where UL has 64
        // bits the product is wider, but the store keeps the low 32 bits, so the result is the
        // same.
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525UL)) + seeds[j] + static_cast<tUInt32>(j);
        i++;
        j++;
        if (i >= MERS_N) {
            // Index 0 is not mixed directly: it receives a copy of the last word, so that mt[i -
            // 1] at i = 1 continues the chain.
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
    // Sets the one bit of mt[0] that the recurrence uses, so the state cannot be all zero, from
    // which only zeros would follow.
    mt[0] = 0x80000000UL;
    // With mti at 0 the first 624 of the 625 discarded draws pass over the seeded words
    // themselves; the last one regenerates and takes one word, leaving mti at 1.
    mti = 0;
    for (int n = 0; n <= MERS_N; n++)
        BRandom();
}

namespace {
const tUInt32 kMatrixA = 0x9908B0DFUL, kUpperMask = 0x80000000UL, kLowerMask = 0x7FFFFFFFUL;

// Joins the top bit of one word to the low 31 bits of the next. Negating the lowest bit gives all
// ones or zero, which applies the matrix without a branch: y = 3 gives far ^ 1 ^ kMatrixA, y = 2
// gives far ^ 1.
inline tUInt32 Twist(tUInt32 upper, tUInt32 lower, tUInt32 far)
{
    const tUInt32 y = (upper & kUpperMask) | (lower & kLowerMask);
    return far ^ (y >> 1) ^ ((0u - (y & 1u)) & kMatrixA);
}

inline tUInt32 Temper(tUInt32 y)
{
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680UL;
    y ^= (y << 15) & 0xEFC60000UL;
    y ^= y >> 18;
    return y;
}

#if defined(__SSE2__)
// Four words at a time: the same arithmetic as Twist and Temper, lane by lane.
inline __m128i Twist4(__m128i upper, __m128i lower, __m128i far)
{
    const __m128i y = _mm_or_si128(_mm_and_si128(upper, _mm_set1_epi32(static_cast<int>(kUpperMask))),
                                   _mm_and_si128(lower, _mm_set1_epi32(static_cast<int>(kLowerMask))));
    const __m128i odd = _mm_sub_epi32(_mm_setzero_si128(), _mm_and_si128(y, _mm_set1_epi32(1)));
    return _mm_xor_si128(_mm_xor_si128(far, _mm_srli_epi32(y, 1)),
                         _mm_and_si128(odd, _mm_set1_epi32(static_cast<int>(kMatrixA))));
}

inline __m128i Temper4(__m128i y)
{
    // The shift must be the logical one, which brings in zeros like >> on an unsigned word; an
    // arithmetic shift would copy the top bit.
    y = _mm_xor_si128(y, _mm_srli_epi32(y, 11));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 7), _mm_set1_epi32(static_cast<int>(0x9D2C5680UL))));
    y = _mm_xor_si128(y, _mm_and_si128(_mm_slli_epi32(y, 15), _mm_set1_epi32(static_cast<int>(0xEFC60000UL))));
    return _mm_xor_si128(y, _mm_srli_epi32(y, 18));
}

// Unaligned access is required: the state is read at offsets such as kk + 1, and the caller's
// buffer may start at any word.
inline __m128i Load4(const tUInt32* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store4(tUInt32* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
#endif
} // namespace

void CRandomMersenne::Regenerate()
{
    // This is 227. Words below it take their far word from 397 places ahead; from there on that
    // index wraps round, so word 227 uses mt[0].
    const int first = MERS_N - MERS_M;
#if defined(__SSE2__)
    // Each word takes the next one and the one MERS_M further as they were before this pass: a group
    // of four reads all it needs before it writes, and the second run reads words this pass wrote
    // at least MERS_N - MERS_M (more than four) places back.
    static_assert((MERS_N - 1 - first) % 4 == 0, "the second run is whole groups of four");
    int kk = 0;
    for (; kk + 4 <= first; kk += 4)
        Store4(mt + kk, Twist4(Load4(mt + kk), Load4(mt + kk + 1), Load4(mt + kk + MERS_M)));
    // 227 is 56 groups of four and three over, so words 224 to 226 are done singly.
    for (; kk < first; kk++)
        mt[kk] = Twist(mt[kk], mt[kk + 1], mt[kk + MERS_M]);
    // The 396 words make 99 groups. The last one writes words 619 to 622 and reads up to 623,
    // which is still old as the recurrence needs.
    for (kk = first; kk < MERS_N - 1; kk += 4)
        Store4(mt + kk, Twist4(Load4(mt + kk), Load4(mt + kk + 1), Load4(mt + kk - first)));
#else
    for (int kk = 0; kk < first; kk++)
        mt[kk] = Twist(mt[kk], mt[kk + 1], mt[kk + MERS_M]);
    for (int kk = first; kk < MERS_N - 1; kk++)
        mt[kk] = Twist(mt[kk], mt[kk + 1], mt[kk - first]);
#endif
    // The last word has no successor in the array and takes mt[0], which this pass has already
    // renewed; it must therefore come last.
    mt[MERS_N - 1] = Twist(mt[MERS_N - 1], mt[0], mt[MERS_M - 1]);
    mti = 0;
}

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
        // A run stops at the end of the state or of the request. With mti = 620 and n = 10 there
        // is a run of 4, a regeneration, then a run of 6, and mti ends at 6.
        size_t run = static_cast<size_t>(MERS_N - mti);
        if (run > n)
            run = n;
        const tUInt32* state = mt + mti;
        size_t i = 0;
#if defined(__SSE2__)
        for (; i + 4 <= run; i += 4)
            Store4(out + i, Temper4(Load4(state + i)));
#endif
        for (; i < run; ++i)
            out[i] = Temper(state[i]);
        mti += static_cast<int>(run);
        out += run;
        n -= run;
    }
}

// A double holds any 32-bit integer exactly, so 0 can occur but 1 cannot: the largest result is 1
// - 2^-32.
double CRandomMersenne::Random()
{
    // Exactly r / 2^32: the 32 bits become the top of a mantissa in [1, 2).
    return static_cast<double>(BRandom()) * (1.0 / 4294967296.0);
}

int CRandomMersenne::IRandom(int min, int max)
{
    if (max <= min)
        return max == min ? min : static_cast<int>(0x80000000u);
    // The range is widened to 64 bits because max - min + 1 can exceed an int. For 1 to 6 and a
    // draw of 0.5 this gives 3 + 1 = 4.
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
        // RLimit is the number of whole intervals in the 2^32 possible draws, kept until the
        // interval changes. For 10 it is 429496729, so the draws from 4294967290 up are rejected
        // and each remainder stays equally likely. For 8 the division comes out even, the
        // increment applies and nothing is rejected.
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
