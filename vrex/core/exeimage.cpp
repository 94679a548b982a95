/*
 * Works out from the PE or ELF headers how far the executable reaches in its file. Each inspector
 * checks its signature, then raises a running end to the furthest byte that a header, section,
 * segment or table claims. Reads go through Fields, which remembers a read outside the file, so
 * the checks can wait until the end. A header that cannot be read whole makes the entire file
 * count as image and clears whole.
 */
#include "exeimage.h"

#include <QtEndian>
#include <cstring>

namespace {

// Bounded reads: a field outside the file marks the reader bad and reads as 0.
class Fields
{
public:
    Fields(const uchar *data, quint64 size, bool bigEndian = false)
        : m_data(data), m_size(size), m_big(bigEndian)
    {
    }

    // Stays false after the first bad read, so one test after many reads covers them all.
    bool ok() const { return m_ok; }
    // Subtracts instead of adding, so a huge offset or length cannot wrap round and pass.
    bool has(quint64 offset, quint64 length) const { return offset <= m_size && length <= m_size - offset; }

    quint64 get(quint64 offset, int width)
    {
        if (!has(offset, quint64(width))) {
            m_ok = false;
            return 0;
        }
        const uchar *p = m_data + offset;
        switch (width) {
        case 2:
            return m_big ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
        case 4:
            return m_big ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
        default:
            return m_big ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p);
        }
    }
    quint64 u16(quint64 offset) { return get(offset, 2); }
    quint64 u32(quint64 offset) { return get(offset, 4); }
    quint64 u64(quint64 offset) { return get(offset, 8); }

private:
    const uchar *m_data;
    quint64 m_size;
    bool m_big;
    bool m_ok = true;
};

// Sticks at the largest value instead of wrapping, so an absurd 64-bit offset ends past the file
// and fails the bounds test.
quint64 addClamped(quint64 a, quint64 b)
{
    return a > ~quint64(0) - b ? ~quint64(0) : a + b;
}

quint64 mulClamped(quint64 a, quint64 b)
{
    return b != 0 && a > ~quint64(0) / b ? ~quint64(0) : a * b;
}

bool inspectPe(const uchar *data, quint64 size, ExeImage *image)
{
    Fields f(data, size);
    if (size < 0x40 || std::memcmp(data, "MZ", 2) != 0)
        return false;
    const quint64 peOffset = f.u32(0x3C);
    if (!f.has(peOffset, 24) || std::memcmp(data + peOffset, "PE\0\0", 4) != 0)
        return false;
    const quint64 coff = peOffset + 4;
    const quint64 optional = coff + 20;
    // Reads as 0 when it lies outside the file, which matches neither format below.
    const quint64 magic = f.u16(optional);
    quint64 rvaCountAt, certAt;
    if (magic == 0x10B) {
        rvaCountAt = optional + 92;
        // Entry 4 of 8 bytes each: 24 bytes of signature and COFF header, 96 of optional header
        // and 4 * 8 make 152. The 64-bit header has 112 in place of 96, hence 168.
        certAt = peOffset + 152;
    } else if (magic == 0x20B) {
        rvaCountAt = optional + 108;
        certAt = peOffset + 168;
    } else {
        return false;
    }
    image->format = ExeImage::Format::Pe;

    // Directory entry 4 exists only when the header says it has at least five.
    if (f.u32(rvaCountAt) >= 5)
        image->certificateOffset = quint32(f.u32(certAt));

    quint64 end = f.u32(optional + 60);  // SizeOfHeaders
    const quint64 sections = f.u16(coff + 2);
    const quint64 sectionTable = optional + f.u16(coff + 16);
    for (quint64 i = 0; i < sections && f.ok(); ++i) {
        const quint64 s = sectionTable + 40 * i;
        // File offset plus raw size of the section; two 32-bit values cannot overflow the 64-bit
        // sum.
        end = qMax(end, f.u32(s + 20) + f.u32(s + 16));
    }
    // mingw-w64 keeps the COFF symbol table and its string table after the sections.
    const quint64 symbols = f.u32(coff + 8);
    if (symbols != 0) {
        // Symbols take 18 bytes each, and the string table begins with its own length, those four
        // bytes included. Ten symbols at 1000 put it at 1180; a length of 4 ends it at 1184.
        const quint64 strings = symbols + 18 * f.u32(coff + 12);
        end = qMax(end, strings + f.u32(strings));
    }
    image->imageEnd = f.ok() ? end : size;
    image->whole = f.ok() && end <= size;
    return true;
}

bool inspectElf(const uchar *data, quint64 size, ExeImage *image)
{
    if (size < 16 || std::memcmp(data, "\x7f" "ELF", 4) != 0)
        return false;
    const int elfClass = data[4];
    const int encoding = data[5];
    if ((elfClass != 1 && elfClass != 2) || (encoding != 1 && encoding != 2))
        return false;
    image->format = ExeImage::Format::Elf;
    Fields f(data, size, encoding == 2);
    const bool is64 = elfClass == 2;
    const quint64 phoff = is64 ? f.u64(0x20) : f.u32(0x1C);
    const quint64 shoff = is64 ? f.u64(0x28) : f.u32(0x20);
    const quint64 phentsize = f.u16(is64 ? 0x36 : 0x2A);
    const quint64 phnum = f.u16(is64 ? 0x38 : 0x2C);
    const quint64 shentsize = f.u16(is64 ? 0x3A : 0x2E);
    const quint64 shnum = f.u16(is64 ? 0x3C : 0x30);

    quint64 end = is64 ? 64 : 52;
    for (quint64 i = 0; i < phnum && f.ok(); ++i) {
        // The product of two 16-bit values is small, but the table offset can be any 64-bit
        // number, so the sum is clamped.
        const quint64 ph = addClamped(phoff, i * phentsize);
        const quint64 offset = is64 ? f.u64(ph + 8) : f.u32(ph + 4);
        const quint64 filesz = is64 ? f.u64(ph + 32) : f.u32(ph + 16);
        end = qMax(end, addClamped(offset, filesz));
    }
    for (quint64 i = 0; i < shnum && f.ok(); ++i) {
        const quint64 sh = addClamped(shoff, i * shentsize);
        if (f.u32(sh + 4) == 8)  // SHT_NOBITS takes no file space
            continue;
        const quint64 offset = is64 ? f.u64(sh + 24) : f.u32(sh + 16);
        const quint64 shsize = is64 ? f.u64(sh + 32) : f.u32(sh + 20);
        end = qMax(end, addClamped(offset, shsize));
    }
    // The section header table often comes last, after everything it describes, so it must count
    // towards the end.
    if (shnum != 0)
        end = qMax(end, addClamped(shoff, mulClamped(shnum, shentsize)));
    image->imageEnd = f.ok() ? end : size;
    image->whole = f.ok() && end <= size;
    return true;
}

} // namespace

ExeImage ExeImage::inspect(const uchar *data, quint64 size)
{
    ExeImage image;
    if (inspectPe(data, size, &image) || inspectElf(data, size, &image))
        return image;
    // Neither format: Bare with imageEnd 0, so a package may start at any offset.
    image = ExeImage();
    return image;
}
