/*
 * Converts the package's fixed-size records between file bytes and host structs, one little-endian
 * integer at a time. Each read has a write with the same offsets, so a record read and written
 * back gives the same bytes. Neither side checks a length: the caller must supply 56 bytes for a
 * trailer and 136 for an NV item.
 */
#include "packagerecords.h"

#include <QtEndian>
#include <cstring>

// The position is the index: static.qcn must stay at 9 and config.xml at 11 to match FixedImage.
const char *const fixedImageNames[17] = {
    "nandprgcombined.mbn", "partition.mbn", "qcsblhd_cfgdata.mbn", "qcsbl.mbn", "oemsblhd.mbn", "oemsbl.mbn",
    "amsshd.mbn",          "amss.mbn",      "b.vhd",               "static.qcn", "perso.txt",   "config.xml",
    "dbl.mbn",             "fsbl.mbn",      "osbl.mbn",            "dsp1.mbn",   "dsp2.mbn",
};

PackageTrailer PackageTrailer::read(const uchar *p)
{
    quint32 v[14];
    for (int i = 0; i < 14; ++i)
        v[i] = qFromLittleEndian<quint32>(p + 4 * i);
    PackageTrailer t;
    t.reserved = v[0];
    t.packageStart = v[1];
    t.headerOffset = v[2];
    t.packageLength = v[3];
    t.pictureOffset = v[4];
    t.pictureSize = v[5];
    t.stringTableOffset = v[6];
    t.stringTableSize = v[7];
    t.iconOffset = v[8];
    t.iconSize = v[9];
    t.dynamicNvOffset = v[10];
    t.dynamicNvSize = v[11];
    t.helpOffset = v[12];
    t.helpSize = v[13];
    return t;
}

void PackageTrailer::write(uchar *p) const
{
    // Must keep the word order of read: packageLength is word 3 there, so it belongs in bytes 12
    // to 15 here.
    const quint32 v[14] = {reserved,         packageStart,    headerOffset, packageLength, pictureOffset,
                           pictureSize,      stringTableOffset, stringTableSize, iconOffset, iconSize,
                           dynamicNvOffset,  dynamicNvSize,   helpOffset,   helpSize};
    for (int i = 0; i < 14; ++i)
        qToLittleEndian<quint32>(v[i], p + 4 * i);
}

NvItemRecord NvItemRecord::read(const uchar *p)
{
    NvItemRecord r;
    r.length = qFromLittleEndian<quint16>(p);
    r.one = qFromLittleEndian<quint16>(p + 2);
    r.itemId = qFromLittleEndian<quint16>(p + 4);
    r.index = qFromLittleEndian<quint16>(p + 6);
    std::memcpy(r.data, p + 8, DataSize);
    return r;
}

void NvItemRecord::write(uchar *p) const
{
    qToLittleEndian<quint16>(length, p);
    qToLittleEndian<quint16>(one, p + 2);
    qToLittleEndian<quint16>(itemId, p + 4);
    qToLittleEndian<quint16>(index, p + 6);
    std::memcpy(p + 8, data, DataSize);
}
