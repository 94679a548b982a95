#pragma once

#include "packagerecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One image of the package directory, in directory order.
struct PackageImage {
    QByteArray name;
    QByteArray data;
};

// Everything a package is built from, with switches for deliberately damaged packages.
struct PackageRecipe {
    enum class Damage {
        None,
        HeaderOffsetOutside,  // trailer's header offset past the end of the file
        BlobOutside,          // trailer's string-table offset past the end of the file
        EntryPastEnd,         // first directory entry reaches past the end of the file
        NameUnterminated,     // first directory name fills its field without a terminator
        KindZero,
        KindFive,
        Dos28Zero,            // PE host: trailer offset in the DOS header is 0
        Dos28One,             // PE host: trailer offset in the DOS header is 1
        Dos28PastEnd,         // PE host: trailer offset in the DOS header past the end of the file
        PartialNvRecord,      // static.qcn ends in a partial record
        NvListVersion11,      // dynamic NV list of version "1.1"
        FirstSizeRaised,      // first directory size 50000 larger: runs over the images after it
        LastSizeRaised,       // last directory size 50000 larger: runs into the blobs
        FirstSizeLowered,     // first directory size 16 smaller: the sizes leave a gap
        FirstTwoSwapped,      // the first two entries point at each other's data
        CutShort,             // the last 1000 bytes of the file cut off
        FirstNameBitFlipped,  // one bit of the first directory name: it names no image
    };

    int platformKind = 4;
    QList<PackageVersionRecord> versions;
    QList<PackageImage> images;
    QByteArray picture;
    QByteArray stringTable;
    QByteArray icon;
    QByteArray dynamicNvList;
    QByteArray helpDocument;
    QByteArray host;  // empty, an ELF or a PE executable
    Damage damage = Damage::None;

    // Gives the image of this name (matched without regard to case) these bytes; appends it when
    // the recipe has none.
    void putImage(const QByteArray &name, const QByteArray &data);
};

// The message-table blob from UTF-8 "id###text" lines: the byte-order-mark line first,
// CR LF line ends, UTF-16LE.
QByteArray stringTableBlob(const QByteArray &utf8Source);

// The host file with the package appended; an empty result and an error text on failure.
QByteArray buildPackageFile(const PackageRecipe &recipe, QString *error);

// Writes a file whole or not at all.
bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *error);

// A deterministic static NV backup: one 136-byte record per (item id, index) pair.
QByteArray staticNvBackup(const QList<QPair<quint16, quint16>> &items);

// Deterministic filler bytes for an image of the given size.
QByteArray generatedImage(const QByteArray &name, int size);
