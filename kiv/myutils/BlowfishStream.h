// Serialisation stream that encrypts with Blowfish-CBC as it writes and decrypts in place as it reads,
// keyed with material bound to this machine.
#ifndef KIV_MYUTILS_BLOWFISHSTREAM_H
#define KIV_MYUTILS_BLOWFISHSTREAM_H

#include <exception>
#include <openssl/blowfish.h>
#include <string>
#include <vector>

#include "kivtypes.h"

// Thrown by the Scan methods when the key is missing or the readable data ends too early. It keeps
// its own copy of the message, so what() stays valid as long as the object lives.
class BSException : public std::exception {
public:
    explicit BSException(const std::string& what) : _what(what) {}
    explicit BSException(const char* what) : _what(what) {}
    const char* what() const noexcept override { return _what.c_str(); }

private:
    std::string _what;
};

// Holds the cipher state and the buffer. Appends report failure by returning false, while scans
// throw BSException.
class BlowfishStreamImpl {
public:
    BlowfishStreamImpl();
    virtual ~BlowfishStreamImpl();

    virtual void SetKey(const unsigned char* key, unsigned keysize);
    virtual void FinalizeKey();
    virtual tByte* Content();
    virtual void SetBuffer(unsigned char* buffer, unsigned buffersize);
    virtual bool Append(const std::string& text);
    virtual bool Append(unsigned long long value);
    virtual bool Append(unsigned value);
    virtual bool Append(unsigned short value);
    virtual bool Append(unsigned char value);
    virtual std::string ScanString();
    virtual void ScanInteger(unsigned long long* value);
    virtual void ScanInteger(unsigned* value);
    virtual void ScanInteger(unsigned short* value);
    virtual void ScanInteger(unsigned char* value);
    virtual void Seek(unsigned position);
    virtual void Clear();
    virtual tUInt32 Size() const;
    virtual tUInt32 ReadIndex() const;
    virtual tUInt32 WriteIndex() const;
    virtual void PadAndFinalize();

    BlowfishStreamImpl(const BlowfishStreamImpl&) = delete;
    BlowfishStreamImpl& operator=(const BlowfishStreamImpl&) = delete;

private:
    bool Grow(tUInt32 newobjectsize);
    void PushToWriteCache(tByte b);
    void EncryptWriteCache();
    void LoadReadCache(tUInt32 blockoffset);
    void DecryptReadCache(tUInt32 blockoffset);
    void SyncCacheWithBuf(tUInt32 lastbyte);
    bool AppendBytes(tUInt64 value, unsigned n);
    tUInt64 ScanBytes(unsigned n, const char* text);
    tUInt32 ReadableEnd() const;

    // Digests collected by SetKey, owned here and released by FinalizeKey; null while there are
    // none.
    tByte* _keysource;
    // Null until the first FinalizeKey, which is how the other methods tell whether the stream can
    // be used.
    BF_KEY* _key;
    tUInt32 _keysize;
    tByte* _buf;
    // Size of the usable data area. In a growable buffer it is a multiple of 8 and covers the
    // block that the cached bytes will fill.
    tUInt32 _bufsize;
    // Allocated bytes of a growable buffer: grows geometrically while _bufsize follows the data.
    tUInt32 _capacity;
    // Counts consumed plaintext bytes, so it can stand inside a block.
    tUInt32 _read_index;
    // Advances by 8 for each encrypted block; bytes in _writecache are not counted yet.
    tUInt32 _write_index;
    // True once SetBuffer was called: the memory belongs to the caller and is neither resized nor
    // freed.
    bool _fixed_buf_size;
    tByte _readcache[8];
    // Offset of the last block decrypted in _buf. Blocks up to it hold plaintext, later ones still
    // ciphertext.
    tUInt32 _readcacheindex;
    tByte _writecache[8];
    // Number of bytes waiting in _writecache, 0 to 7 between calls.
    tUInt32 _writecacheindex;
    // Running CBC vector, changed by every block encrypted or decrypted.
    tByte _ivec[8];
    bool _dirty;
};

// Public face of the stream: it owns one BlowfishStreamImpl and cannot be copied, since two owners
// would delete it twice. The operators return the stream for chaining, not the result of Append.
class BlowfishStream {
public:
    BlowfishStream();
    BlowfishStream(unsigned char* buffer, unsigned buffersize);
    virtual ~BlowfishStream();

    virtual void SetKey(const unsigned char* key, unsigned keysize);
    virtual void FinalizeKey();
    virtual tByte* Content();
    virtual void SetBuffer(unsigned char* buffer, unsigned buffersize);
    virtual BlowfishStream& operator<<(const std::string& text);
    virtual BlowfishStream& operator<<(unsigned long long value);
    virtual BlowfishStream& operator<<(unsigned value);
    virtual BlowfishStream& operator<<(unsigned short value);
    virtual BlowfishStream& operator<<(unsigned char value);
    virtual BlowfishStream& operator>>(std::string* text);
    virtual BlowfishStream& operator>>(unsigned long long* value);
    virtual BlowfishStream& operator>>(unsigned* value);
    virtual BlowfishStream& operator>>(unsigned short* value);
    virtual BlowfishStream& operator>>(unsigned char* value);
    virtual void Seek(unsigned position);
    virtual void Clear();
    virtual tUInt32 ReadIndex() const;
    virtual tUInt32 WriteIndex() const;
    virtual tUInt32 Size() const;
    virtual void PadAndFinalize();

    BlowfishStream(const BlowfishStream&) = delete;
    BlowfishStream& operator=(const BlowfishStream&) = delete;

private:
    BlowfishStreamImpl* _impl;
};

// The fixed rule that turns the SHA-1 of the key material into the first CBC vector.
void BlowfishStreamIVFromDigest(const unsigned char digest[20], tByte ivec[8]);

#endif
