/*
 * Computes the POSIX cksum CRC, converts between bytes and hexadecimal text, and offers a set of
 * 32-bit hashes over a byte range. The CRC runs in two stages that share one lookup table:
 * partial_cksum carries the register over the data, piece by piece if need be, and final_cksum
 * mixes in the total length and inverts. The hex functions build on Byte2Hex and Hex2Byte. The
 * hashes are independent of each other and rely on unsigned arithmetic wrapping at 32 bits. Apart
 * from the buffer kept by sBin2Ascii, nothing is remembered between calls.
 */
#include "Checksum.h"

#include <cstdio>
#include <cstring>
#include <openssl/md5.h>

#include "mymem/SmartArrPointer.h"

namespace {
// Remainders for every possible top byte, most significant bit first. For i = 1, seven shifts move
// the bit to the top and the eighth pushes it out, leaving t[1] = 0x04C11DB7.
struct CrcTable {
    unsigned int t[256];
    CrcTable()
    {
        for (unsigned int i = 0; i < 256; ++i) {
            unsigned int c = i << 24;
            for (int k = 0; k < 8; ++k)
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[i] = c;
        }
    }
};
// Filled during static initialization and only read afterwards, so threads can share it without a
// lock.
const CrcTable crcTable;

// A character that is no hex digit counts as 0, the same as '0'.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}
} // namespace

// Pass 0 for the first piece and the previous result for each later one; the split points do not
// change the result.
unsigned int partial_cksum(const unsigned char* inputbuf, unsigned int inputbuflen, unsigned int crc)
{
    for (unsigned int i = 0; i < inputbuflen; ++i)
        crc = crcTable.t[(crc >> 24) ^ inputbuf[i]] ^ (crc << 8);
    return crc;
}

unsigned int final_cksum(unsigned int totallength, unsigned int crc)
{
    // The length goes in low byte first and without leading zero bytes: 300 (0x12C) feeds 0x2C,
    // then 0x01. A length of 0 feeds nothing, so cksum of empty input is ~0 = 0xFFFFFFFF.
    for (unsigned int n = totallength; n != 0; n >>= 8)
        crc = crcTable.t[(crc >> 24) ^ (n & 0xFFu)] ^ (crc << 8);
    return ~crc;
}

unsigned int cksum(const unsigned char* inputbuf, unsigned int inputbuflen)
{
    return final_cksum(inputbuflen, partial_cksum(inputbuf, inputbuflen, 0));
}

HexPair Byte2Hex(unsigned char value)
{
    static const char digits[] = "0123456789ABCDEF";
    HexPair p;
    p.text[0] = digits[value >> 4];
    p.text[1] = digits[value & 15];
    p.text[2] = '\0';
    return p;
}

// Reads two characters whatever they are, so both must be readable: "7f" gives (7 << 4) | 15 =
// 127.
unsigned char Hex2Byte(const char* value)
{
    return static_cast<unsigned char>((hexValue(value[0]) << 4) | hexValue(value[1]));
}

// The caller provides room for 2 * len + 1 characters, the last for the terminator.
void Bin2Ascii(const unsigned char* binbuf, unsigned int len, char* out)
{
    for (unsigned int i = 0; i < len; ++i) {
        HexPair p = Byte2Hex(binbuf[i]);
        out[2 * i] = p.text[0];
        out[2 * i + 1] = p.text[1];
    }
    out[2 * len] = '\0';
}

// Reads 2 * len digits from out and writes len bytes to asciibuf; len counts bytes, not digits.
unsigned int Ascii2Bin(unsigned char* asciibuf, unsigned int len, const char* out)
{
    for (unsigned int i = 0; i < len; ++i)
        asciibuf[i] = Hex2Byte(out + 2 * i);
    return len;
}

const char* sBin2Ascii(const unsigned char* binbuf, unsigned int len)
{
    static SmartArrPointer<unsigned char> text;
    static unsigned long capacity = 0;
    unsigned long needed = 2UL * len + 1;
    // The buffer grows but never shrinks: 3 bytes need 7 characters, and a later call with 2 bytes
    // (5 characters) reuses them. Growing replaces the buffer, which ends the life of text
    // returned earlier.
    if (text.Null() || capacity < needed) {
        text = new unsigned char[needed];
        capacity = needed;
    }
    char* out = reinterpret_cast<char*>(*text);
    Bin2Ascii(binbuf, len, out);
    return out;
}

unsigned int RSHash(const unsigned char* str, unsigned int size)
{
    unsigned int a = 63689, h = 0;
    for (unsigned int i = 0; i < size; ++i) {
        h = h * a + str[i];
        // The multiplier changes at each step, so a byte's weight depends on its position.
        a *= 378551;
    }
    return h;
}

unsigned int JSHash(const unsigned char* str, unsigned int size)
{
    unsigned int h = 1315423911u;
    for (unsigned int i = 0; i < size; ++i)
        h ^= (h << 5) + str[i] + (h >> 2);
    return h;
}

unsigned int PJWHash(const unsigned char* str, unsigned int size)
{
    unsigned int h = 0;
    for (unsigned int i = 0; i < size; ++i) {
        // h is below 2^28 here, so the shift loses no bits; the fold below restores that bound by
        // moving the top four bits into bits 4 to 7.
        h = (h << 4) + str[i];
        unsigned int t = h & 0xF0000000u;
        if (t != 0)
            h = (h ^ (t >> 24)) & 0x0FFFFFFFu;
    }
    return h;
}

unsigned int ELFHash(const unsigned char* str, unsigned int size)
{
    unsigned int h = 0;
    for (unsigned int i = 0; i < size; ++i) {
        h = (h << 4) + str[i];
        unsigned int x = h & 0xF0000000u;
        if (x != 0)
            h ^= x >> 24;
        // Clears just the top bits that were folded in, which gives the same values as PJWHash.
        h &= ~x;
    }
    return h;
}

unsigned int BKDRHash(const unsigned char* str, unsigned int size)
{
    unsigned int h = 0;
    for (unsigned int i = 0; i < size; ++i)
        h = h * 131 + str[i];
    return h;
}

unsigned int SDBMHash(const unsigned char* str, unsigned int size)
{
    unsigned int h = 0;
    for (unsigned int i = 0; i < size; ++i)
        h = str[i] + (h << 6) + (h << 16) - h;
    return h;
}

unsigned int DJBHash(const unsigned char* str, unsigned int size)
{
    unsigned int h = 5381;
    for (unsigned int i = 0; i < size; ++i)
        h = h * 33 + str[i];
    return h;
}

unsigned int DEKHash(const unsigned char* str, unsigned int size)
{
    // Seeding with the size makes the length count; each step then rotates h left by 5. Bytes {1,
    // 2} give 2, 65, then 2082.
    unsigned int h = size;
    for (unsigned int i = 0; i < size; ++i)
        h = ((h << 5) ^ (h >> 27)) ^ str[i];
    return h;
}

unsigned int BPHash(const unsigned char* str, unsigned int size)
{
    unsigned int h = 0;
    for (unsigned int i = 0; i < size; ++i)
        h = (h << 7) ^ str[i];
    return h;
}

unsigned int FNVHash(const unsigned char* str, unsigned int size)
{
    unsigned int h = 0;
    for (unsigned int i = 0; i < size; ++i)
        h = (h * 0x811C9DC5u) ^ str[i];
    return h;
}

unsigned int APHash(const unsigned char* str, unsigned int size)
{
    unsigned int h = 0;
    for (unsigned int i = 0; i < size; ++i) {
        if ((i & 1) == 0)
            h ^= (h << 7) ^ str[i] ^ (h >> 3);
        else
            h ^= ~((h << 11) ^ str[i] ^ (h >> 5));
    }
    return h;
}

// Reads exactly eight bytes and ignores the size argument, so the caller must have eight readable.
unsigned int hash6432shift(const unsigned char* str, unsigned int)
{
    unsigned long long k = 0;
    // Assembles the bytes lowest first by shifting, so the result does not depend on the host's
    // byte order.
    for (int i = 7; i >= 0; --i)
        k = (k << 8) | str[i];
    k = ~k + (k << 18);
    k ^= k >> 31;
    k *= 21;
    k ^= k >> 11;
    k += k << 6;
    k ^= k >> 22;
    return static_cast<unsigned int>(k);
}

unsigned int MyHash(const unsigned char* str, unsigned int size)
{
    char text[17];
    // At most 16 characters are parsed, so a run of digits always fits in 64 bits; text without a
    // leading number contributes 0.
    unsigned int n = size < 16 ? size : 16;
    std::memcpy(text, str, n);
    text[n] = '\0';
    unsigned long long v = 0;
    if (std::sscanf(text, "%llu", &v) != 1)
        v = 0;
    unsigned char d[MD5_DIGEST_LENGTH];
    MD5(str, size, d);
    // Folds the 16 digest bytes into four, modulo 256. Working in place is fine because step i
    // reads only d[i] and bytes from index 4 up.
    for (int i = 0; i < 4; ++i)
        d[i] = static_cast<unsigned char>(d[i] + d[i + 4] + d[i + 8] + d[i + 12]);
    unsigned int low = d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<unsigned int>(d[3]) << 24);
    return low + static_cast<unsigned int>(v) + static_cast<unsigned int>(v >> 32);
}
