/*
 * Turns integers and strings into a Blowfish-CBC byte stream and back, with BlowfishStream
 * forwarding each call to BlowfishStreamImpl. SetKey collects key material and FinalizeKey turns
 * it into the cipher schedule and the first CBC vector; appends and scans fail until that is done.
 * Written bytes gather in an 8-byte cache and are encrypted into the buffer block by block, while
 * reads decrypt the buffer in place, front to back. Both directions advance the same _ivec, so a
 * pass over the data has to start from the vector that FinalizeKey sets.
 */
#include "BlowfishStream.h"

#include <cstring>
#include <new>
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "mymem/Buffer.h"
#include "myutils/MyComputer.h"

namespace {
// Block offsets are multiples of 8, so this odd value can never be one; it means that no block has
// been decrypted yet.
const tUInt32 NONE = 0xFFFFFFFFu;
}

void BlowfishStreamIVFromDigest(const unsigned char digest[20], tByte ivec[8])
{
    // iv[i] = d[2i] ^ d[2i + 1] ^ d[16 + i mod 4]
    for (int i = 0; i < 8; ++i)
        ivec[i] = static_cast<tByte>(digest[2 * i] ^ digest[2 * i + 1] ^ digest[16 + i % 4]);
}

BlowfishStreamImpl::BlowfishStreamImpl()
    : _keysource(nullptr), _key(nullptr), _keysize(0), _buf(nullptr), _bufsize(0), _capacity(0), _read_index(0),
      _write_index(0), _fixed_buf_size(false), _readcache(), _readcacheindex(NONE),
      _writecache(), _writecacheindex(0), _ivec(), _dirty(false)
{
}

BlowfishStreamImpl::~BlowfishStreamImpl()
{
    // Clear wipes and frees an owned buffer but keeps the key schedule, which is therefore wiped
    // separately here.
    Clear();
    if (_key) {
        OPENSSL_cleanse(_key, sizeof *_key);
        delete _key;
    }
    if (_keysource) {
        OPENSSL_cleanse(_keysource, _keysize);
        delete[] _keysource;
    }
}

void BlowfishStreamImpl::SetKey(const unsigned char* key, unsigned keysize)
{
    // The hash covers the disks, the computer id and then the caller's bytes, in this order. A
    // change in any of them gives another key, so data written under the old one no longer
    // decrypts.
    Buffer material;
    std::vector<HardDisk> disks;
    MyComputer::GetHardDisks(disks);
    for (const auto& d : disks)
        material << d;
    material << static_cast<unsigned int>(MyComputer::GetComputerId());
    for (unsigned i = 0; i < keysize; ++i)
        material << static_cast<unsigned char>(key[i]);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(material.Content(), material.WriteIndex(), digest);
    // Each call appends one 20-byte digest to the material, so two calls leave 40 bytes and the
    // order of the calls matters. The old copy is wiped before it is freed.
    tByte* grown = new tByte[_keysize + SHA_DIGEST_LENGTH];
    if (_keysource) {
        std::memcpy(grown, _keysource, _keysize);
        OPENSSL_cleanse(_keysource, _keysize);
        delete[] _keysource;
    }
    std::memcpy(grown + _keysize, digest, SHA_DIGEST_LENGTH);
    OPENSSL_cleanse(digest, sizeof digest);
    _keysource = grown;
    _keysize += SHA_DIGEST_LENGTH;
}

void BlowfishStreamImpl::FinalizeKey()
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(_keysource, _keysize, digest);
    if (!_key)
        _key = new BF_KEY;
    // The collected digests themselves are the Blowfish key; their SHA-1 only feeds the vector.
    // Without a SetKey call _keysource is null and cannot be passed on, so the digest takes its
    // place.
    if (_keysize > 0)
        BF_set_key(_key, static_cast<int>(_keysize), _keysource);
    else
        BF_set_key(_key, SHA_DIGEST_LENGTH, digest);
    if (_keysource) {
        OPENSSL_cleanse(_keysource, _keysize);
        delete[] _keysource;
        _keysource = nullptr;
    }
    // The material is used up here: a later FinalizeKey needs new SetKey calls to arrive at the
    // same key and vector.
    _keysize = 0;
    BlowfishStreamIVFromDigest(digest, _ivec);
    OPENSSL_cleanse(digest, sizeof digest);
}

tByte* BlowfishStreamImpl::Content()
{
    // Bytes still waiting in the write cache are not in _buf yet, so they are padded out first.
    // Take WriteIndex after this call, not before it.
    PadAndFinalize();
    return _buf;
}

void BlowfishStreamImpl::SetBuffer(unsigned char* buffer, unsigned buffersize)
{
    // Only a buffer allocated by Grow is freed; one handed in by a caller stays the caller's.
    if (!_fixed_buf_size && _buf) {
        OPENSSL_cleanse(_buf, _capacity);
        delete[] _buf;
    }
    _buf = buffer;
    _bufsize = buffer ? buffersize : 0;
    _capacity = _bufsize;
    // From here on the buffer never grows, even when it is null; appends that need more than
    // _bufsize fail. Positions and the CBC vector keep their values.
    _fixed_buf_size = true;
    _readcacheindex = NONE;
}

// Room for n more bytes after the complete blocks and the bytes waiting in the write cache.
bool BlowfishStreamImpl::Grow(tUInt32 newobjectsize)
{
    // Rounds up to whole blocks: with 8 bytes written, 3 cached and 4 new, (8 + 3 + 4 + 7) / 8 * 8
    // gives 16. The 64-bit sum cannot wrap.
    tUInt64 needed = (static_cast<tUInt64>(_write_index) + _writecacheindex + newobjectsize + 7) / 8 * 8;
    if (needed <= _bufsize)
        return true;
    // 0xFFFFFFF8 is the largest multiple of 8 that a 32-bit size can hold.
    if (_fixed_buf_size || needed > 0xFFFFFFF8ull)
        return false;
    if (needed > _capacity) {
        // Doubling from 64 keeps copying rare: a first need of 200 bytes allocates 256. If
        // doubling passes the 32-bit limit, the exact need is used.
        tUInt64 cap = _capacity ? _capacity : 64;
        while (cap < needed)
            cap *= 2;
        if (cap > 0xFFFFFFF8ull)
            cap = needed;
        tByte* block = new (std::nothrow) tByte[cap];
        // The old buffer is still untouched at this point, so a failed allocation loses nothing
        // already written.
        if (!block)
            return false;
        if (_buf) {
            std::memcpy(block, _buf, _bufsize);
            OPENSSL_cleanse(_buf, _capacity);
            delete[] _buf;
        }
        _buf = block;
        _capacity = static_cast<tUInt32>(cap);
    }
    std::memset(_buf + _bufsize, 0, needed - _bufsize);
    _bufsize = static_cast<tUInt32>(needed);
    return true;
}

void BlowfishStreamImpl::EncryptWriteCache()
{
    // BF_cbc_encrypt leaves the new ciphertext block in _ivec, which chains the next call to this
    // one. The result equals one pass over all the data.
    BF_cbc_encrypt(_writecache, _buf + _write_index, 8, _key, _ivec, BF_ENCRYPT);
    _write_index += 8;
    _writecacheindex = 0;
    OPENSSL_cleanse(_writecache, sizeof _writecache);
    _dirty = false;
}

void BlowfishStreamImpl::PushToWriteCache(tByte b)
{
    // Does not check for room or a key; callers do both before the first byte.
    _writecache[_writecacheindex++] = b;
    if (_writecacheindex == 8)
        EncryptWriteCache();
    else
        _dirty = true;
}

bool BlowfishStreamImpl::AppendBytes(tUInt64 value, unsigned n)
{
    // Checked before anything is pushed, so a value is written completely or not at all.
    if (!_key || !Grow(n))
        return false;
    for (unsigned i = 0; i < n; ++i)
        PushToWriteCache(static_cast<tByte>(value >> (8 * i)));
    return true;
}

bool BlowfishStreamImpl::Append(const std::string& text)
{
    // The text ends at its first zero byte, because ScanString uses that byte as the terminator.
    // "ab" takes three bytes.
    size_t len = std::strlen(text.c_str());
    if (!_key || !Grow(static_cast<tUInt32>(len + 1)))
        return false;
    for (size_t i = 0; i < len; ++i)
        PushToWriteCache(static_cast<tByte>(text[i]));
    PushToWriteCache(0);
    return true;
}

bool BlowfishStreamImpl::Append(unsigned long long value) { return AppendBytes(value, 8); }
bool BlowfishStreamImpl::Append(unsigned value) { return AppendBytes(value, 4); }
bool BlowfishStreamImpl::Append(unsigned short value) { return AppendBytes(value, 2); }
bool BlowfishStreamImpl::Append(unsigned char value) { return AppendBytes(value, 1); }

void BlowfishStreamImpl::PadAndFinalize()
{
    if (!_key)
        return;
    // The eighth byte triggers encryption and resets the index, which ends the loop: 3 waiting
    // bytes get 5 zeros. With an empty cache nothing is added, so a repeated call is harmless to
    // the data.
    while (_writecacheindex != 0)
        PushToWriteCache(0);
}

// Only whole blocks can be decrypted; a trailing partial block is not data.
tUInt32 BlowfishStreamImpl::ReadableEnd() const { return _bufsize & ~7u; }

void BlowfishStreamImpl::LoadReadCache(tUInt32 blockoffset) { std::memcpy(_readcache, _buf + blockoffset, 8); }

void BlowfishStreamImpl::DecryptReadCache(tUInt32 blockoffset)
{
    // The plaintext replaces the ciphertext in _buf, and _ivec takes over this block's ciphertext
    // for the next one. Decrypting a block twice or out of order would garble the data.
    BF_cbc_encrypt(_readcache, _buf + blockoffset, 8, _key, _ivec, BF_DECRYPT);
    OPENSSL_cleanse(_readcache, sizeof _readcache);
    _readcacheindex = blockoffset;
}

// Decrypts, in order and once each, every block up to the one holding lastbyte.
void BlowfishStreamImpl::SyncCacheWithBuf(tUInt32 lastbyte)
{
    tUInt32 target = lastbyte & ~7u;
    // With block 0 done and lastbyte = 19, target is 16 and blocks 8 and 16 are decrypted. If the
    // marker is already at or past target, the loop does nothing.
    tUInt32 next = _readcacheindex == NONE ? 0 : _readcacheindex + 8;
    for (; next <= target; next += 8) {
        LoadReadCache(next);
        DecryptReadCache(next);
    }
}

tUInt64 BlowfishStreamImpl::ScanBytes(unsigned n, const char* text)
{
    // Throws before decrypting or moving, so _read_index stays where it was.
    if (!_key || static_cast<tUInt64>(_read_index) + n > ReadableEnd())
        throw BSException(text);
    // A value may cross a block border: 4 bytes at index 6 end at byte 9, so blocks 0 and 8 are
    // both needed.
    SyncCacheWithBuf(_read_index + n - 1);
    tUInt64 v = 0;
    for (unsigned i = 0; i < n; ++i)
        v |= static_cast<tUInt64>(_buf[_read_index + i]) << (8 * i);
    _read_index += n;
    return v;
}

void BlowfishStreamImpl::ScanInteger(unsigned long long* value)
{
    *value = ScanBytes(8, "BlowfishStreamImpl::ScanInteger(tUInt64 *value): end of buffer reached while looking for "
                          "an integer value.");
}

void BlowfishStreamImpl::ScanInteger(unsigned* value)
{
    *value = static_cast<unsigned>(ScanBytes(
        4, "BlowfishStreamImpl::ScanInteger(tUInt32 *value): end of buffer reached while looking for an integer value."));
}

void BlowfishStreamImpl::ScanInteger(unsigned short* value)
{
    *value = static_cast<unsigned short>(ScanBytes(
        2, "BlowfishStreamImpl::ScanInteger(tUInt16 *value): end of buffer reached while looking for an integer value."));
}

void BlowfishStreamImpl::ScanInteger(unsigned char* value)
{
    *value = static_cast<unsigned char>(ScanBytes(
        1, "BlowfishStreamImpl::ScanInteger(tUInt8 *value): end of buffer reached while looking for an integer value."));
}

std::string BlowfishStreamImpl::ScanString()
{
    tUInt32 end = ReadableEnd();
    // Padding zeros count as readable data and would scan as empty strings, so a reader must know
    // how many values to expect.
    if (!_key || _read_index >= end)
        throw BSException("BlowfishStreamImpl::ScanString: reading past the end of buffer.");
    for (tUInt32 i = _read_index; i < end; ++i) {
        // Decrypts only as far as the search gets. If no terminator turns up, _read_index is
        // unchanged, but the blocks passed stay decrypted.
        SyncCacheWithBuf(i);
        if (_buf[i] == 0) {
            std::string text(reinterpret_cast<const char*>(_buf + _read_index), i - _read_index);
            _read_index = i + 1;
            return text;
        }
    }
    throw BSException("BlowfishStreamImpl::ScanString: end of buffer reached while looking for end of string.");
}

void BlowfishStreamImpl::Seek(unsigned position)
{
    // Moves both positions and leaves the cipher state alone. Going back rereads blocks that are
    // already plain; going forward makes the next scan decrypt everything in between. A position
    // beyond the buffer is ignored.
    if (position <= _bufsize) {
        _read_index = position;
        _write_index = position;
    }
}

void BlowfishStreamImpl::Clear()
{
    // The vector is lost here, so SetKey and FinalizeKey must run again before the stream is
    // reused with the same key. A caller's buffer stays attached and its contents are not touched.
    OPENSSL_cleanse(_ivec, sizeof _ivec);
    OPENSSL_cleanse(_readcache, sizeof _readcache);
    OPENSSL_cleanse(_writecache, sizeof _writecache);
    if (!_fixed_buf_size && _buf) {
        OPENSSL_cleanse(_buf, _capacity);
        delete[] _buf;
        _buf = nullptr;
        _bufsize = 0;
        _capacity = 0;
    }
    _read_index = 0;
    _write_index = 0;
    _writecacheindex = 0;
    _readcacheindex = NONE;
    _dirty = false;
}

tUInt32 BlowfishStreamImpl::Size() const { return _bufsize; }
tUInt32 BlowfishStreamImpl::ReadIndex() const { return _read_index; }
tUInt32 BlowfishStreamImpl::WriteIndex() const { return _write_index; }

BlowfishStream::BlowfishStream() : _impl(new BlowfishStreamImpl) {}
BlowfishStream::BlowfishStream(unsigned char* buffer, unsigned buffersize) : _impl(new BlowfishStreamImpl)
{
    _impl->SetBuffer(buffer, buffersize);
}
BlowfishStream::~BlowfishStream() { delete _impl; }

void BlowfishStream::SetKey(const unsigned char* key, unsigned keysize) { _impl->SetKey(key, keysize); }
void BlowfishStream::FinalizeKey() { _impl->FinalizeKey(); }
tByte* BlowfishStream::Content() { return _impl->Content(); }
void BlowfishStream::SetBuffer(unsigned char* buffer, unsigned buffersize) { _impl->SetBuffer(buffer, buffersize); }
BlowfishStream& BlowfishStream::operator<<(const std::string& text)
{
    _impl->Append(text);
    return *this;
}
BlowfishStream& BlowfishStream::operator<<(unsigned long long value)
{
    _impl->Append(value);
    return *this;
}
BlowfishStream& BlowfishStream::operator<<(unsigned value)
{
    _impl->Append(value);
    return *this;
}
BlowfishStream& BlowfishStream::operator<<(unsigned short value)
{
    _impl->Append(value);
    return *this;
}
BlowfishStream& BlowfishStream::operator<<(unsigned char value)
{
    _impl->Append(value);
    return *this;
}
BlowfishStream& BlowfishStream::operator>>(std::string* text)
{
    *text = _impl->ScanString();
    return *this;
}
BlowfishStream& BlowfishStream::operator>>(unsigned long long* value)
{
    _impl->ScanInteger(value);
    return *this;
}
BlowfishStream& BlowfishStream::operator>>(unsigned* value)
{
    _impl->ScanInteger(value);
    return *this;
}
BlowfishStream& BlowfishStream::operator>>(unsigned short* value)
{
    _impl->ScanInteger(value);
    return *this;
}
BlowfishStream& BlowfishStream::operator>>(unsigned char* value)
{
    _impl->ScanInteger(value);
    return *this;
}
void BlowfishStream::Seek(unsigned position) { _impl->Seek(position); }
void BlowfishStream::Clear() { _impl->Clear(); }
tUInt32 BlowfishStream::ReadIndex() const { return _impl->ReadIndex(); }
tUInt32 BlowfishStream::WriteIndex() const { return _impl->WriteIndex(); }
tUInt32 BlowfishStream::Size() const { return _impl->Size(); }
void BlowfishStream::PadAndFinalize() { _impl->PadAndFinalize(); }
