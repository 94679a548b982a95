// POSIX cksum CRC, byte hashes and hexadecimal conversion.
#ifndef KIV_MYUTILS_CHECKSUM_H
#define KIV_MYUTILS_CHECKSUM_H

unsigned int cksum(const unsigned char* inputbuf, unsigned int inputbuflen);
// For data in pieces: start with 0, chain the results, then give final_cksum the length of all
// pieces together. The outcome equals one cksum call over the joined data.
unsigned int partial_cksum(const unsigned char* inputbuf, unsigned int inputbuflen, unsigned int partial_crc);
unsigned int final_cksum(unsigned int totallength, unsigned int partial_crc);

// Two upper-case hex digits, zero-terminated.
struct HexPair {
    // The text lives inside the object, so results of several Byte2Hex calls can be used side by
    // side.
    char text[3];
    // The pointer is valid only as long as this HexPair; keep the object, not the pointer, when
    // the text is needed after the full expression.
    operator const char*() const { return text; }
};
HexPair Byte2Hex(unsigned char value);
unsigned char Hex2Byte(const char* value);
void Bin2Ascii(const unsigned char* binbuf, unsigned int len, char* out);
unsigned int Ascii2Bin(unsigned char* asciibuf, unsigned int len, const char* out);
// Into a process-wide buffer valid until the next call; one thread at a time.
const char* sBin2Ascii(const unsigned char* binbuf, unsigned int len);

unsigned int RSHash(const unsigned char* str, unsigned int size);
unsigned int JSHash(const unsigned char* str, unsigned int size);
unsigned int PJWHash(const unsigned char* str, unsigned int size);
unsigned int ELFHash(const unsigned char* str, unsigned int size);
unsigned int BKDRHash(const unsigned char* str, unsigned int size);
unsigned int SDBMHash(const unsigned char* str, unsigned int size);
unsigned int DJBHash(const unsigned char* str, unsigned int size);
unsigned int DEKHash(const unsigned char* str, unsigned int size);
unsigned int BPHash(const unsigned char* str, unsigned int size);
unsigned int FNVHash(const unsigned char* str, unsigned int size);
unsigned int APHash(const unsigned char* str, unsigned int size);
// Takes a size only to match the signature of the other hashes.
unsigned int hash6432shift(const unsigned char* str, unsigned int size);
unsigned int MyHash(const unsigned char* str, unsigned int size);

#endif
