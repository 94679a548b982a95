#pragma once

#include <QByteArray>
#include <QtGlobal>

// On-disk records of the appended package; all little-endian. Read and written field by
// field, never by casting file bytes, so that no alignment or host order is assumed.

struct PackageTrailer {
    static constexpr int Size = 56;
    quint32 reserved = 0;
    quint32 packageStart = 0;
    quint32 headerOffset = 0;
    quint32 packageLength = 0;
    quint32 pictureOffset = 0;
    quint32 pictureSize = 0;
    quint32 stringTableOffset = 0;
    quint32 stringTableSize = 0;
    quint32 iconOffset = 0;
    quint32 iconSize = 0;
    quint32 dynamicNvOffset = 0;
    quint32 dynamicNvSize = 0;
    quint32 helpOffset = 0;
    quint32 helpSize = 0;

    static PackageTrailer read(const uchar *p);
    void write(uchar *p) const;
};

struct PackageVersionRecord {
    quint32 id = 0;
    QByteArray version;  // up to 31 characters, NUL-padded to 32 on disk
};

struct PackageHeader {
    static constexpr int Size = 200;
    static constexpr int VersionRecords = 5;
    static constexpr int VersionRecordSize = 36;
    quint16 platformKind = 0;
    PackageVersionRecord versions[VersionRecords];
};

// The two directory forms: kind 4 has a large area of long names, kinds 1 to 3 a small one.
struct PackageDirEntry {
    int nameSize;
    int entrySize;
    int areaSize;

    static constexpr int Kind4NameSize = 72;
    static constexpr int SmallNameSize = 20;

    static PackageDirEntry forKind(int platformKind)
    {
        if (platformKind == 4)
            return {Kind4NameSize, Kind4NameSize + 8, 150000};
        return {SmallNameSize, SmallNameSize + 8, 568};
    }
};

struct ImageTableEntry {
    QByteArray name;
    quint32 size = 0;
    const uchar *data = nullptr;  // into the package bytes; null while the package has no such image
};

struct NvItemRecord {
    static constexpr int Size = 136;
    static constexpr int DataSize = 128;
    quint16 length = Size;
    quint16 one = 1;
    quint16 itemId = 0;
    quint16 index = 0;
    uchar data[DataSize] = {};

    static NvItemRecord read(const uchar *p);
    void write(uchar *p) const;
};

// The 17 images every package table starts with, addressed by index by the update procedure.
extern const char *const fixedImageNames[17];
enum FixedImage { ImageStaticQcn = 9, ImageConfigXml = 11, FixedImageCount = 17 };
