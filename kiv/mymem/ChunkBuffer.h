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
    void GetCheckSum(tByte* checksum);
    void Clear();

private:
    tUInt32 GetValue32(unsigned int index) const;
    void Forget();

    tByte* _buf[3];
    tByte _checksum[20];
    tBool _checksum_available;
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
    void GetCheckSum(tByte* checksum);
    void Clear();
    // Trades contents with other, without copying.
    void Swap(ChunkBuffer& other);

private:
    ChunkBufferImpl* _impl;
};

#endif
