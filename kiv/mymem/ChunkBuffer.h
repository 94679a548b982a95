// One 65536-byte chunk kept as three XOR shares, never as plain bytes.
#ifndef KIV_MYMEM_CHUNKBUFFER_H
#define KIV_MYMEM_CHUNKBUFFER_H

#include "kivtypes.h"

class FileLog;

class ChunkBufferImpl {
public:
    static const unsigned int CHUNK_SIZE = 65536;

    explicit ChunkBufferImpl(FileLog* filelog);
    ChunkBufferImpl(const ChunkBufferImpl& other);
    ChunkBufferImpl& operator=(const ChunkBufferImpl& other);
    ~ChunkBufferImpl();

    tByte* Content(unsigned int index);
    const tByte* Content(unsigned int index) const;
    tByte GetValue(unsigned int index);
    void SetValue(unsigned int index, tByte value);
    void SetValue32(unsigned int index, unsigned int value);
    bool SetBlock(unsigned int index, const tByte* plain, unsigned int size);
    bool GetBlock(unsigned int index, tByte* plain, unsigned int size) const;
    void GetCheckSum(tByte* checksum) const;
    void AdoptCheckSum(const tByte* checksum);
    void Clear();

private:
    tUInt32 GetValue32(unsigned int index) const;
    void Forget();

    tByte* _buf[3];
    // The digest of the plain bytes, kept until they change.
    mutable tByte _checksum[20];
    mutable tBool _checksum_available;
    FileLog* _filelog;
    tUInt32 _cached_index;
    tUInt32 _cached_value;
    tByte* _p_cached_value;
};

class ChunkBuffer {
public:
    explicit ChunkBuffer(FileLog* filelog = nullptr);
    ChunkBuffer(const ChunkBuffer& other);
    ChunkBuffer& operator=(const ChunkBuffer& other);
    ~ChunkBuffer();

    tByte* Content(unsigned int index);
    const tByte* Content(unsigned int index) const;
    tByte GetValue(unsigned int index);
    void SetValue(unsigned int index, tByte value);
    void SetValue32(unsigned int index, unsigned int value);
    // Stores size plain bytes at index (both multiples of 4) under fresh shares; false when out of range.
    bool SetBlock(unsigned int index, const tByte* plain, unsigned int size);
    // The plain bytes at index (both multiples of 4); false when out of range.
    bool GetBlock(unsigned int index, tByte* plain, unsigned int size) const;
    // SHA-1 of the plain chunk, computed once until the bytes change.
    void GetCheckSum(tByte* checksum) const;
    // Takes a digest of the current bytes made elsewhere (hashed as they were stored), so that it is
    // not computed again.
    void AdoptCheckSum(const tByte* checksum);
    void Clear();
    // Trades contents with other, without copying.
    void Swap(ChunkBuffer& other);

private:
    ChunkBufferImpl* _impl;
};

#endif
