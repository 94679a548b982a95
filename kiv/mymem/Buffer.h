// Serialisation buffer: little-endian integers and zero-terminated strings, one after the other.
#ifndef KIV_MYMEM_BUFFER_H
#define KIV_MYMEM_BUFFER_H

#include <string>

#include "kivtypes.h"

// Fills and reads a block of bytes through chained << and >> operators. Buffer is the handle for
// callers and forwards to a BufferImpl that it owns; copying is deleted in both, since two copies
// would release the same memory. The block either grows as items are appended or keeps a fixed
// size, in memory of its own or of the caller.
class Challenge;

class BufferImpl {
public:
    BufferImpl();
    explicit BufferImpl(int size);
    BufferImpl(void* buf, int size);
    virtual ~BufferImpl();

    virtual tByte* Content();
    virtual const char* AsciiHexContent() const;
    virtual tByte operator[](unsigned int i) const;
    virtual void Append(const std::string& text);
    virtual void Append(unsigned long long value);
    virtual void Append(unsigned int value);
    virtual void Append(unsigned short value);
    virtual void Append(unsigned char value);
    virtual std::string ScanString();
    virtual bool ScanInteger(unsigned long long* value);
    virtual bool ScanInteger(unsigned int* value);
    virtual bool ScanInteger(unsigned short* value);
    virtual bool ScanInteger(unsigned char* value);
    virtual void Seek(unsigned int pos);
    virtual void Clear();
    virtual tUInt32 Size() const;
    virtual tUInt32 ReadIndex() const;
    virtual tUInt32 WriteIndex() const;

    BufferImpl(const BufferImpl&) = delete;
    BufferImpl& operator=(const BufferImpl&) = delete;

private:
    // Called before an append writes. It may move the block, so a pointer from Content() must be
    // fetched again after an append.
    bool Room(tUInt32 n);
    void AppendBytes(tUInt64 value, unsigned n);
    bool ScanBytes(tUInt64* value, unsigned n);

    tByte* _buf;
    tUInt32 _bufsize;
    // Allocated bytes of a growable block; grows geometrically while _bufsize grows by the item.
    tUInt32 _capacity;
    // Next byte to read; it stays at or below _bufsize, as the write index does.
    tUInt32 _read_index;
    tUInt32 _write_index;
    // Set by both constructors that take a size; Room then refuses to enlarge the block.
    tBool _fixed_buf_size;
    // The block belongs to the caller, so Clear() and the destructor must not delete it.
    tBool _fixed_buf;
    // Holds the text returned by AsciiHexContent(); mutable because that method is const and
    // enlarges it on demand.
    mutable char* _static_buf;
    mutable tUInt32 _static_buf_size;
};

class Buffer {
public:
    Buffer();
    explicit Buffer(int size);
    Buffer(void* buf, int size);
    virtual ~Buffer();

    virtual tByte* Content();
    virtual const char* AsciiHexContent() const;
    virtual tByte operator[](unsigned int i) const;
    virtual Buffer& operator<<(const std::string& text);
    virtual Buffer& operator<<(unsigned long long value);
    virtual Buffer& operator<<(unsigned int value);
    virtual Buffer& operator<<(unsigned short value);
    virtual Buffer& operator<<(unsigned char value);
    virtual Buffer& operator<<(const Challenge& challenge);
    virtual Buffer& operator>>(std::string* text);
    virtual Buffer& operator>>(unsigned long long* value);
    virtual Buffer& operator>>(unsigned int* value);
    virtual Buffer& operator>>(unsigned short* value);
    virtual Buffer& operator>>(unsigned char* value);
    virtual void Seek(unsigned int pos);
    virtual void Clear();
    virtual tUInt32 ReadIndex() const;
    virtual tUInt32 WriteIndex() const;
    virtual tUInt32 Size() const;
    Buffer& operator>>(Challenge* challenge);

    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

private:
    BufferImpl* _impl;
};

#endif
