/*
 * Splits a chunk into three blocks whose XOR gives the plain bytes: the second and third hold
 * random values, the first the plain byte XORed with both. Setters draw new random shares and then
 * drop two derived values, the SHA-1 digest and the last recombined word, which the getters
 * rebuild on demand. ChunkBuffer owns one ChunkBufferImpl and forwards to it. Code that writes to
 * the blocks through Content() must call Clear() afterwards, or an old digest or word may still be
 * returned.
 */
#include "ChunkBuffer.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sstream>

#include "myfile/FileLog.h"
#include "myrandom/myrandom.h"

namespace {
// Cannot match a cached position, since those are multiples of 4 below 65536.
const tUInt32 NO_INDEX = 0xFFFFFFFFu;

tUInt32 load32(const tByte* p)
{
    // memcpy allows any alignment and keeps the bytes in memory order, which GetValue relies on to
    // pick a byte.
    tUInt32 v;
    std::memcpy(&v, p, 4);
    return v;
}
void store32(tByte* p, tUInt32 v) { std::memcpy(p, &v, 4); }
} // namespace

ChunkBufferImpl::ChunkBufferImpl(FileLog* filelog)
    : _checksum(), _checksum_available(false), _filelog(filelog), _cached_index(NO_INDEX), _cached_value(0),
      _p_cached_value(reinterpret_cast<tByte*>(&_cached_value))
{
    for (auto& share : _buf)
        share = new tByte[CHUNK_SIZE];
    if (_filelog) {
        std::ostringstream s;
        s << "ChunkBufferImpl::ChunkBufferImpl: Main buffer address is " << static_cast<void*>(_buf) << ".";
        _filelog->AppendDebug(s.str());
        for (int k = 0; k < 3; ++k) {
            std::ostringstream line;
            line << "ChunkBufferImpl::ChunkBufferImpl: Sub buffer [" << k << "] address is "
                 << static_cast<void*>(_buf[k]) << ".";
            _filelog->AppendDebug(line.str());
        }
    }
}

// The cached word is not copied. _p_cached_value must point into this object; a member-wise copy
// would point at the other one's word.
ChunkBufferImpl::ChunkBufferImpl(const ChunkBufferImpl& other)
    : _checksum_available(other._checksum_available), _filelog(other._filelog), _cached_index(NO_INDEX),
      _cached_value(0), _p_cached_value(reinterpret_cast<tByte*>(&_cached_value))
{
    std::memcpy(_checksum, other._checksum, sizeof _checksum);
    for (int k = 0; k < 3; ++k) {
        _buf[k] = new tByte[CHUNK_SIZE];
        std::memcpy(_buf[k], other._buf[k], CHUNK_SIZE);
    }
    if (_filelog)
        _filelog->AppendDebug("ChunkBufferImpl::ChunkBufferImpl: Copy!!!");
}

// Copies into the existing blocks, so pointers from Content() stay valid. The log and
// _p_cached_value remain this object's own, and the cached word is dropped because it belongs to
// the old bytes.
ChunkBufferImpl& ChunkBufferImpl::operator=(const ChunkBufferImpl& other)
{
    if (this != &other) {
        for (int k = 0; k < 3; ++k)
            std::memcpy(_buf[k], other._buf[k], CHUNK_SIZE);
        std::memcpy(_checksum, other._checksum, sizeof _checksum);
        _checksum_available = other._checksum_available;
        _cached_index = NO_INDEX;
    }
    return *this;
}

ChunkBufferImpl::~ChunkBufferImpl()
{
    for (auto& share : _buf) {
        // OPENSSL_cleanse is used because a compiler may drop a plain memset just before delete.
        OPENSSL_cleanse(share, CHUNK_SIZE);
        delete[] share;
    }
    OPENSSL_cleanse(&_cached_value, sizeof _cached_value);
}

tByte* ChunkBufferImpl::Content(unsigned int index) { return index < 3 ? _buf[index] : nullptr; }
const tByte* ChunkBufferImpl::Content(unsigned int index) const { return index < 3 ? _buf[index] : nullptr; }

// The three setters end with this, since both derived values describe the bytes before the write.
void ChunkBufferImpl::Forget()
{
    _checksum_available = false;
    _cached_index = NO_INDEX;
}

// The shares keep their bytes; just the digest and the cached word are dropped.
void ChunkBufferImpl::Clear() { Forget(); }

void ChunkBufferImpl::SetValue(unsigned int index, tByte value)
{
    if (index >= CHUNK_SIZE)
        return;
    unsigned int original = value;
    // Example: 0x41 with random bytes 0x1C and 0xF0 becomes 0x5D, then 0xAD. Block 0 gets 0xAD,
    // and 0xAD ^ 0x1C ^ 0xF0 is 0x41 again.
    for (int k = 1; k <= 2; ++k) {
        tByte r = static_cast<tByte>(myrandom(256));
        _buf[k][index] = r;
        value ^= r;
        if (_filelog) {
            std::ostringstream s;
            s << "ChunkBufferImpl::SetValue(" << index << "," << original << ") _buf[" << k << "][" << index
              << "]=" << static_cast<unsigned>(r) << " @ " << static_cast<void*>(&_buf[k][index])
              << ". Intermediate value is " << static_cast<unsigned>(value) << ".";
            _filelog->AppendDebug(s.str());
        }
    }
    _buf[0][index] = value;
    if (_filelog) {
        std::ostringstream s;
        s << "ChunkBufferImpl::SetValue(" << index << "," << original << ") _buf[0][" << index
          << "]=" << static_cast<unsigned>(value) << " @ " << static_cast<void*>(&_buf[0][index])
          << ". Intermediate value is " << static_cast<unsigned>(value) << ". (Final value).";
        _filelog->AppendDebug(s.str());
    }
    Forget();
}

void ChunkBufferImpl::SetValue32(unsigned int index, unsigned int value)
{
    // The last position with room for four bytes is 65532. Subtracting from the constant, not
    // adding to index, means a huge index cannot wrap.
    if (index > CHUNK_SIZE - 4)
        return;
    for (int k = 1; k <= 2; ++k) {
        tUInt32 r = myrandom32_local();
        store32(_buf[k] + index, r);
        value ^= r;
    }
    store32(_buf[0] + index, value);
    Forget();
}

tUInt32 ChunkBufferImpl::GetValue32(unsigned int index) const
{
    if (index >= CHUNK_SIZE)
        return 255;
    // Rounds down to a multiple of 4: 7 gives 4 and 65535 gives 65532, so the four bytes lie
    // inside the block.
    unsigned int w = index & ~3u;
    return load32(_buf[0] + w) ^ load32(_buf[1] + w) ^ load32(_buf[2] + w);
}

tByte ChunkBufferImpl::GetValue(unsigned int index)
{
    if (index >= CHUNK_SIZE)
        return 255;
    unsigned int w = index & ~3u;
    // Neighbouring reads share one recombination: positions 4 to 7 use the word at 4, and position
    // 6 takes its byte 2.
    if (_cached_index != w) {
        _cached_value = GetValue32(w);
        _cached_index = w;
    }
    return _p_cached_value[index - w];
}

namespace {
// Shares and plain bytes go through the stack in pieces of this size.
const unsigned int kPiece = 2048;

// out = a ^ b ^ c over n bytes, n a multiple of 4.
void xor3(tByte* out, const tByte* a, const tByte* b, const tByte* c, unsigned int n)
{
    unsigned int i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time with loads that need no alignment; the loop below takes the rest,
    // such as the last 8 of 40 bytes.
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)),
                                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    }
#endif
    for (; i < n; i += 4)
        store32(out + i, load32(a + i) ^ load32(b + i) ^ load32(c + i));
}

bool inRange(unsigned int index, unsigned int size)
{
    // Size is compared with the space left because index + size could wrap: 4 + 0xFFFFFFFC is 0.
    // At index 65532 a size of 4 passes and 8 does not.
    return index % 4 == 0 && size % 4 == 0 && index <= ChunkBufferImpl::CHUNK_SIZE &&
           size <= ChunkBufferImpl::CHUNK_SIZE - index;
}
} // namespace

bool ChunkBufferImpl::SetBlock(unsigned int index, const tByte* plain, unsigned int size)
{
    if (!inRange(index, size))
        return false;
    // 1024 words hold both random shares of a 2048-byte piece. A piece of n bytes needs 2n random
    // bytes, which is n / 2 words.
    tUInt32 r[2 * kPiece / 4];
    for (unsigned int done = 0; done < size;) {
        const unsigned int n = size - done < kPiece ? size - done : kPiece;
        // Both random shares in one draw from the thread's generator.
        myrandom32_local_fill(r, n / 2);
        tByte* s1 = _buf[1] + index + done;
        tByte* s2 = _buf[2] + index + done;
        tByte* s0 = _buf[0] + index + done;
        std::memcpy(s1, r, n);
        std::memcpy(s2, reinterpret_cast<const tByte*>(r) + n, n);
        xor3(s0, plain + done, s1, s2, n);
        done += n;
    }
    // These values XORed with block 0 give the plain bytes, so they are not left on the stack.
    OPENSSL_cleanse(r, sizeof r);
    Forget();
    return true;
}

bool ChunkBufferImpl::GetBlock(unsigned int index, tByte* plain, unsigned int size) const
{
    if (!inRange(index, size))
        return false;
    xor3(plain, _buf[0] + index, _buf[1] + index, _buf[2] + index, size);
    return true;
}

void ChunkBufferImpl::GetCheckSum(tByte* checksum) const
{
    if (!_checksum_available) {
        SHA_CTX ctx;
        SHA1_Init(&ctx);
        tByte block[kPiece];
        // 32 pieces of 2048 bytes, so at most one piece at a time lies in plain form in this
        // array. Offsets and size are multiples of 4 inside the chunk, so GetBlock does not refuse
        // them.
        for (unsigned int offset = 0; offset < CHUNK_SIZE; offset += kPiece) {
            GetBlock(offset, block, kPiece);
            SHA1_Update(&ctx, block, sizeof block);
        }
        OPENSSL_cleanse(block, sizeof block);
        SHA1_Final(_checksum, &ctx);
        OPENSSL_cleanse(&ctx, sizeof ctx);
        _checksum_available = true;
    }
    std::memcpy(checksum, _checksum, 20);
}

// Call it after the last write, since a setter drops the digest again.
void ChunkBufferImpl::AdoptCheckSum(const tByte* checksum)
{
    std::memcpy(_checksum, checksum, 20);
    _checksum_available = true;
}

ChunkBuffer::ChunkBuffer(FileLog* filelog) : _impl(new ChunkBufferImpl(filelog)) {}
ChunkBuffer::ChunkBuffer(const ChunkBuffer& other) : _impl(new ChunkBufferImpl(*other._impl)) {}
ChunkBuffer& ChunkBuffer::operator=(const ChunkBuffer& other)
{
    *_impl = *other._impl;
    return *this;
}
ChunkBuffer::~ChunkBuffer() { delete _impl; }
tByte* ChunkBuffer::Content(unsigned int index) { return _impl->Content(index); }
const tByte* ChunkBuffer::Content(unsigned int index) const { return _impl->Content(index); }
tByte ChunkBuffer::GetValue(unsigned int index) { return _impl->GetValue(index); }
void ChunkBuffer::SetValue(unsigned int index, tByte value) { _impl->SetValue(index, value); }
void ChunkBuffer::SetValue32(unsigned int index, unsigned int value) { _impl->SetValue32(index, value); }
bool ChunkBuffer::SetBlock(unsigned int index, const tByte* plain, unsigned int size)
{
    return _impl->SetBlock(index, plain, size);
}
bool ChunkBuffer::GetBlock(unsigned int index, tByte* plain, unsigned int size) const
{
    return _impl->GetBlock(index, plain, size);
}
void ChunkBuffer::GetCheckSum(tByte* checksum) const { _impl->GetCheckSum(checksum); }
void ChunkBuffer::AdoptCheckSum(const tByte* checksum) { _impl->AdoptCheckSum(checksum); }
void ChunkBuffer::Clear() { _impl->Clear(); }
// Exchanges the two pointers, so block addresses and logs move along with the contents.
void ChunkBuffer::Swap(ChunkBuffer& other) { std::swap(_impl, other._impl); }
