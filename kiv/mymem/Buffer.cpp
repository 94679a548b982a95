/*
 * Stores integers and strings one after another in a byte block and reads them back in the same
 * order. Buffer is a handle that forwards to the BufferImpl it owns. Appends ask Room for space,
 * which checks or enlarges the block, and then move the write index; scans move the read index and
 * stop at the size. The two indices run separately, so a freshly filled buffer can be read from
 * its start without a Seek.
 */
#include "Buffer.h"

#include <cstring>
#include <new>

#include "myutils/Checksum.h"

BufferImpl::BufferImpl()
    : _buf(nullptr), _bufsize(0), _capacity(0), _read_index(0), _write_index(0), _fixed_buf_size(false),
      _fixed_buf(false), _static_buf(nullptr), _static_buf_size(0)
{
}

// A block of its own with a fixed size: appends that would pass the end are refused. A size of
// zero or less allocates nothing.
BufferImpl::BufferImpl(int size)
    : _buf(size > 0 ? new tByte[size] : nullptr), _bufsize(size > 0 ? size : 0), _capacity(_bufsize),
      _read_index(0), _write_index(0), _fixed_buf_size(true), _fixed_buf(false), _static_buf(nullptr),
      _static_buf_size(0)
{
}

// Works on the caller's memory, which must outlive this object and is not freed by it. A null
// pointer or a size of zero or less gives size 0, so nothing can be read or appended.
BufferImpl::BufferImpl(void* buf, int size)
    : _buf(static_cast<tByte*>(buf)), _bufsize(buf && size > 0 ? size : 0), _capacity(_bufsize), _read_index(0),
      _write_index(0), _fixed_buf_size(true), _fixed_buf(true), _static_buf(nullptr), _static_buf_size(0)
{
}

BufferImpl::~BufferImpl()
{
    Clear();
    delete[] _static_buf;
}

tByte* BufferImpl::Content() { return _buf; }

const char* BufferImpl::AsciiHexContent() const
{
    // Two characters for each byte and one more, so 3 bytes need 7. The string belongs to the
    // object and is reused: a later call may overwrite or replace it, so callers copy what they
    // want to keep.
    tUInt32 needed = 2 * _bufsize + 1;
    if (_static_buf_size < needed) {
        delete[] _static_buf;
        _static_buf = new char[needed];
        _static_buf_size = needed;
    }
    Bin2Ascii(_buf, _bufsize, _static_buf);
    return _static_buf;
}

// A position past the end gives 255, which looks the same as a stored 255; compare with Size() to
// tell them apart.
tByte BufferImpl::operator[](unsigned int i) const { return i < _bufsize ? _buf[i] : 255; }

// Makes room for n more bytes at the write index; false when a fixed buffer has none.
bool BufferImpl::Room(tUInt32 n)
{
    // Summed in 64 bits, because index plus n could wrap in 32 bits and pass the check.
    tUInt64 end = static_cast<tUInt64>(_write_index) + n;
    if (end <= _bufsize)
        return true;
    if (_fixed_buf_size || end > 0xFFFFFFFFull)
        return false;
    tUInt32 grown = static_cast<tUInt32>(_bufsize + n);
    if (grown > _capacity) {
        // Capacity starts at 64 and doubles until the new size fits, so a first item of 100 bytes
        // gives 128. Many small appends thus cause few copies.
        tUInt64 cap = _capacity ? _capacity : 64;
        while (cap < grown)
            cap *= 2;
        if (cap > 0xFFFFFFFFull)
            cap = grown;
        tByte* block = new (std::nothrow) tByte[cap];
        if (!block)
            return false;
        if (_buf) {
            std::memcpy(block, _buf, _bufsize);
            std::memset(_buf, 0, _capacity);
            delete[] _buf;
        }
        _buf = block;
        _capacity = static_cast<tUInt32>(cap);
    }
    std::memset(_buf + _bufsize, 0, grown - _bufsize);
    _bufsize = grown;
    return true;
}

void BufferImpl::AppendBytes(tUInt64 value, unsigned n)
{
    // When there is no room, nothing is written and the write index stays where it was.
    if (!Room(n))
        return;
    // Lowest byte first, whatever the host's byte order: 0x0102 with n = 2 is stored as 02 01.
    for (unsigned i = 0; i < n; ++i)
        _buf[_write_index + i] = static_cast<tByte>(value >> (8 * i));
    _write_index += n;
}

void BufferImpl::Append(const std::string& text)
{
    // Up to the first zero byte; the rest of the length is filled with zero bytes.
    tUInt32 len = static_cast<tUInt32>(text.size());
    if (!Room(len + 1))
        return;
    // For "ab", a zero byte and "cd", the size is 5 and printable is 2: two characters are copied
    // and four zero bytes follow, six bytes in all.
    size_t printable = std::strlen(text.c_str());
    std::memcpy(_buf + _write_index, text.data(), printable);
    std::memset(_buf + _write_index + printable, 0, len + 1 - printable);
    _write_index += len + 1;
}

void BufferImpl::Append(unsigned long long value) { AppendBytes(value, 8); }
void BufferImpl::Append(unsigned int value) { AppendBytes(value, 4); }
void BufferImpl::Append(unsigned short value) { AppendBytes(value, 2); }
void BufferImpl::Append(unsigned char value) { AppendBytes(value, 1); }

std::string BufferImpl::ScanString()
{
    if (_read_index >= _bufsize)
        return std::string();
    const tByte* start = _buf + _read_index;
    const void* zero = std::memchr(start, 0, _bufsize - _read_index);
    // Without a terminator the rest of the buffer is the string, and the read index stops at the
    // size instead of one past it.
    if (!zero) {
        std::string text(reinterpret_cast<const char*>(start), _bufsize - _read_index);
        _read_index = _bufsize;
        return text;
    }
    size_t len = static_cast<const tByte*>(zero) - start;
    std::string text(reinterpret_cast<const char*>(start), len);
    _read_index += static_cast<tUInt32>(len + 1);
    return text;
}

bool BufferImpl::ScanBytes(tUInt64* value, unsigned n)
{
    // Checked before a byte is taken, so a short buffer leaves both *value and the read index
    // unchanged.
    if (static_cast<tUInt64>(_read_index) + n > _bufsize)
        return false;
    tUInt64 v = 0;
    for (unsigned i = 0; i < n; ++i)
        v |= static_cast<tUInt64>(_buf[_read_index + i]) << (8 * i);
    *value = v;
    _read_index += n;
    return true;
}

bool BufferImpl::ScanInteger(unsigned long long* value)
{
    tUInt64 v;
    if (!ScanBytes(&v, 8))
        return false;
    *value = v;
    return true;
}

bool BufferImpl::ScanInteger(unsigned int* value)
{
    tUInt64 v;
    if (!ScanBytes(&v, 4))
        return false;
    *value = static_cast<unsigned int>(v);
    return true;
}

bool BufferImpl::ScanInteger(unsigned short* value)
{
    tUInt64 v;
    if (!ScanBytes(&v, 2))
        return false;
    *value = static_cast<unsigned short>(v);
    return true;
}

bool BufferImpl::ScanInteger(unsigned char* value)
{
    tUInt64 v;
    if (!ScanBytes(&v, 1))
        return false;
    *value = static_cast<unsigned char>(v);
    return true;
}

void BufferImpl::Seek(unsigned int pos)
{
    // Moves reading and writing together. A position equal to the size is accepted and puts both
    // at the end; a larger one is ignored.
    if (pos <= _bufsize) {
        _read_index = pos;
        _write_index = pos;
    }
}

void BufferImpl::Clear()
{
    // Memory handed in by the caller keeps its bytes and its size, and just the indices return to
    // 0. An own block is released and the size drops to 0.
    if (!_fixed_buf && _buf) {
        std::memset(_buf, 0, _capacity);
        delete[] _buf;
        _buf = nullptr;
        _bufsize = 0;
        _capacity = 0;
    }
    _read_index = 0;
    _write_index = 0;
}

tUInt32 BufferImpl::Size() const { return _bufsize; }
tUInt32 BufferImpl::ReadIndex() const { return _read_index; }
tUInt32 BufferImpl::WriteIndex() const { return _write_index; }

Buffer::Buffer() : _impl(new BufferImpl) {}
Buffer::Buffer(int size) : _impl(new BufferImpl(size)) {}
Buffer::Buffer(void* buf, int size) : _impl(new BufferImpl(buf, size)) {}
Buffer::~Buffer() { delete _impl; }

tByte* Buffer::Content() { return _impl->Content(); }
const char* Buffer::AsciiHexContent() const { return _impl->AsciiHexContent(); }
tByte Buffer::operator[](unsigned int i) const { return (*_impl)[i]; }
Buffer& Buffer::operator<<(const std::string& text)
{
    _impl->Append(text);
    return *this;
}
Buffer& Buffer::operator<<(unsigned long long value)
{
    _impl->Append(value);
    return *this;
}
Buffer& Buffer::operator<<(unsigned int value)
{
    _impl->Append(value);
    return *this;
}
Buffer& Buffer::operator<<(unsigned short value)
{
    _impl->Append(value);
    return *this;
}
Buffer& Buffer::operator<<(unsigned char value)
{
    _impl->Append(value);
    return *this;
}
Buffer& Buffer::operator>>(std::string* text)
{
    *text = _impl->ScanString();
    return *this;
}
// A failed scan is not reported to the chain: *value keeps what it held and ReadIndex() stands
// still.
Buffer& Buffer::operator>>(unsigned long long* value)
{
    _impl->ScanInteger(value);
    return *this;
}
Buffer& Buffer::operator>>(unsigned int* value)
{
    _impl->ScanInteger(value);
    return *this;
}
Buffer& Buffer::operator>>(unsigned short* value)
{
    _impl->ScanInteger(value);
    return *this;
}
Buffer& Buffer::operator>>(unsigned char* value)
{
    _impl->ScanInteger(value);
    return *this;
}
void Buffer::Seek(unsigned int pos) { _impl->Seek(pos); }
void Buffer::Clear() { _impl->Clear(); }
tUInt32 Buffer::ReadIndex() const { return _impl->ReadIndex(); }
tUInt32 Buffer::WriteIndex() const { return _impl->WriteIndex(); }
tUInt32 Buffer::Size() const { return _impl->Size(); }
