#include "packagereader.h"

#include "configxmlmodel.h"
#include "exeimage.h"
#include "fileutil.h"
#include "stringtable.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSet>
#include <QtEndian>
#include <QVector>
#include <algorithm>
#include <cstring>
#include <limits>

Q_LOGGING_CATEGORY(lcPackage, "vrex.package")

namespace {

enum Message {
    ParseConfigError = 45,
    NvVersionMismatch = 63,
    BmpFileError = 68,
    IconFileError = 69,
    HelpFileError = 70,
};
constexpr int FailurePauseMs = 6000;

bool writeHostFile(const QString &hostDir, const char *name, const uchar *data, quint32 size)
{
    if (hostDir.isEmpty())
        return false;
    const QString path = QDir(hostDir).filePath(QLatin1String(name));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(reinterpret_cast<const char *>(data), size) != qint64(size) || !file.commit())
        return false;
    hideFile(path);
    return true;
}

// A blob must lie between the executable's own image and the trailer; an empty one may sit anywhere.
bool blobInside(quint32 offset, quint32 size, quint64 imageEnd, quint64 trailerOffset)
{
    return size == 0 || (offset >= imageEnd && quint64(offset) + size <= trailerOffset);
}

// The program's own words for a package it cannot use: when the package is damaged, so may be
// the message table that would otherwise name the fault.
QString noPackage(const QString &why)
{
    return QStringLiteral("ERROR:No firmware package can be read from this program: %1.").arg(why);
}

QString damaged(const QString &why)
{
    return QStringLiteral("ERROR:The firmware package is damaged: %1. Nothing will be written to the device.").arg(why);
}

QString quoted(const QByteArray &name)
{
    return QLatin1Char('"') + QString::fromLatin1(name) + QLatin1Char('"');
}

// The format has no signature, but a trailer as written holds 0 in its first field and the
// package's start twice, once as the header offset, and counts at least a header and itself; the
// package starts after the program's own image. Other bytes seldom read so, zeros never.
bool readsAsTrailer(const PackageTrailer &t, quint64 at, quint64 imageEnd)
{
    return t.reserved == 0 && t.packageStart == t.headerOffset && t.headerOffset >= imageEnd
        && t.headerOffset < at && t.packageLength >= quint32(PackageHeader::Size + PackageTrailer::Size);
}

// What a package whose trailer does not match the file's length looks like: a whole package with
// bytes after its trailer, a trailer that counts fewer or more bytes than the file holds, a
// trailer whose own fields disagree, or no trailer at the end at all.
QString lengthMismatch(const uchar *exe, quint64 trailerOffset, quint64 imageEnd, PackageState::TrailerSource source)
{
    const quint64 fileEnd = trailerOffset + PackageTrailer::Size;
    if (source == PackageState::TrailerSource::FileEnd) {
        // A trailer whose length ends exactly where it ends, followed by other bytes: they were added.
        constexpr quint64 Window = 1 << 20;
        const quint64 lowest = trailerOffset > Window ? trailerOffset - Window : 0;
        for (quint64 at = trailerOffset; at-- > lowest;) {
            const PackageTrailer t = PackageTrailer::read(exe + at);
            if (readsAsTrailer(t, at, imageEnd) && quint64(t.headerOffset) + t.packageLength == at + PackageTrailer::Size)
                return QStringLiteral("(%1 bytes follow the package's trailer: were bytes added to the end of the "
                                      "file?)").arg(fileEnd - (at + PackageTrailer::Size));
        }
    }
    const PackageTrailer t = PackageTrailer::read(exe + trailerOffset);
    if (readsAsTrailer(t, trailerOffset, imageEnd)) {
        const quint64 packageEnd = quint64(t.headerOffset) + t.packageLength;
        // Only a length of the file's order is taken as one that counts a different length.
        if (packageEnd < fileEnd)
            return QStringLiteral("(the file holds %1 bytes more than the trailer counts: were bytes inserted into "
                                  "the file?)").arg(fileEnd - packageEnd);
        if (packageEnd - fileEnd < fileEnd)
            return QStringLiteral("(the file holds %1 bytes fewer than the trailer counts: were bytes cut out of the "
                                  "file?)").arg(packageEnd - fileEnd);
    } else if (t.reserved == 0 && t.packageStart >= imageEnd && t.packageStart < trailerOffset
               && quint64(t.packageStart) + t.packageLength == fileEnd) {
        // Its start and length fit the file; only the header offset the reader goes by does not.
        return QStringLiteral("(the trailer's package starts at byte %1 and runs to the end of the file, but its "
                              "header offset is %2: is the trailer damaged?)").arg(t.packageStart).arg(t.headerOffset);
    }
    return QStringLiteral("(is the file cut short?)");
}

struct Blob {
    const char *field;
    quint32 offset, size;
};

QVector<Blob> trailerBlobs(const PackageTrailer &t)
{
    return {{"picture", t.pictureOffset, t.pictureSize},
            {"message table", t.stringTableOffset, t.stringTableSize},
            {"icon", t.iconOffset, t.iconSize},
            {"dynamic NV list", t.dynamicNvOffset, t.dynamicNvSize},
            {"help document", t.helpOffset, t.helpSize}};
}

void readPackage(PackageState &state, const QString &hostDir, const QString &startLanguage,
                 PackageReports &reports)
{
    const quint64 size = quint64(state.exeSize);
    const ExeImage image = ExeImage::inspect(state.exeData, size);
    state.imageEnd = qint64(qMin(image.imageEnd, size));

    quint64 trailerOffset;
    PackageState::TrailerSource source;
    if (image.format == ExeImage::Format::Pe && image.certificateOffset > 64) {
        // Signed: the certificate table follows the trailer, whose offset sits in the DOS header.
        const quint32 stored = qFromLittleEndian<quint32>(state.exeData + 0x28);
        if (stored < 2) {
            state.damage = noPackage(QStringLiteral("the program's header names no package"));
            return;
        }
        trailerOffset = stored;
        source = PackageState::TrailerSource::DosHeader;
    } else {
        if (size < quint64(PackageTrailer::Size)) {
            state.damage = noPackage(QStringLiteral("the file is too short to end in a package trailer"));
            return;
        }
        trailerOffset = size - PackageTrailer::Size;
        source = PackageState::TrailerSource::FileEnd;
    }
    if (trailerOffset + PackageTrailer::Size > size) {
        qCDebug(lcPackage) << "trailer outside the file";
        state.damage = noPackage(QStringLiteral("the package trailer lies past the end of the file (is the file cut short?)"));
        return;
    }
    const PackageTrailer trailer = PackageTrailer::read(state.exeData + trailerOffset);
    // The trailer's own length runs from the package header to the trailer's end; bytes cut off
    // the end of the file, bytes added to it, or a trailer that is no trailer, break that sum.
    if (quint64(trailer.headerOffset) + trailer.packageLength != trailerOffset + PackageTrailer::Size) {
        qCDebug(lcPackage) << "no package: the trailer's length does not match";
        // A program's file that ends where the program does holds no package at all.
        if (source == PackageState::TrailerSource::FileEnd && image.format != ExeImage::Format::Bare) {
            if (!image.whole || image.imageEnd > size) {
                state.damage = noPackage(QStringLiteral("the file ends inside the program itself, before any package "
                                                        "(is the file cut short?)"));
                return;
            }
            if (image.imageEnd == size) {
                state.damage = noPackage(QStringLiteral("it carries none (the file ends where the program itself "
                                                        "ends)"));
                return;
            }
        }
        state.damage = noPackage(QStringLiteral("the package trailer does not match the length of the package %1")
                                     .arg(lengthMismatch(state.exeData, trailerOffset, quint64(state.imageEnd), source)));
        return;
    }
    const quint64 imageEnd = quint64(state.imageEnd);
    if (!blobInside(trailer.headerOffset, PackageHeader::Size, imageEnd, trailerOffset)) {
        state.damage = damaged(QStringLiteral("its package header lies outside the package"));
        return;
    }
    for (const Blob &blob : trailerBlobs(trailer)) {
        if (!blobInside(blob.offset, blob.size, imageEnd, trailerOffset)
            || (blob.size > 0 && blob.offset < trailer.headerOffset)) {
            qCDebug(lcPackage) << "no package:" << blob.field << "out of range";
            state.damage = damaged(QStringLiteral("its %1 lies outside the package").arg(QLatin1String(blob.field)));
            return;
        }
    }
    state.trailer = trailer;
    state.trailerOffset = qint64(trailerOffset);
    state.trailerSource = source;

    const auto blob = [&](quint32 offset, quint32 blobSize) {
        return blobSize == 0 ? state.exeData : state.exeData + offset;
    };
    loadStringTable(blob(trailer.stringTableOffset, trailer.stringTableSize), trailer.stringTableSize,
                    startLanguage);

    if (!writeHostFile(hostDir, "logo.bmp", blob(trailer.pictureOffset, trailer.pictureSize), trailer.pictureSize)) {
        reports.status(BmpFileError);
        state.damage = noPackage(QStringLiteral("the file \"logo.bmp\" cannot be written to a temporary folder"));
        return;
    }
    if (!writeHostFile(hostDir, "logo.ico", blob(trailer.iconOffset, trailer.iconSize), trailer.iconSize)) {
        reports.status(IconFileError);
        state.damage = noPackage(QStringLiteral("the file \"logo.ico\" cannot be written to a temporary folder"));
        return;
    }
    if (!writeHostFile(hostDir, "help.pdf", blob(trailer.helpOffset, trailer.helpSize), trailer.helpSize)) {
        reports.status(HelpFileError);
        state.damage = noPackage(QStringLiteral("the file \"help.pdf\" cannot be written to a temporary folder"));
        return;
    }
    state.headerOffset = trailer.headerOffset;
    state.dynamicNvOffset = trailer.dynamicNvOffset;
}

// One stretch of the package: the header, the directory, an image, a blob or the trailer.
struct Extent {
    quint64 start, end;
    QString part;
};

// Everything the format lets the reader check before a byte reaches the device: every image
// lies in the data area, after the directory and before the blobs; images follow the directory's
// order; no two stretches overlap; and together they add up to the trailer's package length.
// The format carries no checksum, so changed bytes inside an image cannot be seen.
QString layoutFault(const PackageState &state, quint64 areaEnd, const QVector<Extent> &images)
{
    const quint64 header = quint64(state.headerOffset);
    const quint64 trailerOffset = quint64(state.trailerOffset);
    quint64 previousEnd = areaEnd;
    QString previous;
    for (const Extent &image : images) {
        if (image.end > quint64(state.exeSize))
            return QStringLiteral("%1 reaches past the end of the file").arg(image.part);
        if (image.end > trailerOffset)
            return QStringLiteral("%1 runs into the package trailer").arg(image.part);
        if (image.end == image.start)
            continue;
        if (image.start < areaEnd)
            return QStringLiteral("%1 lies inside the package's header or directory").arg(image.part);
        if (image.start < previousEnd)
            return QStringLiteral("%1 and %2 overlap or are out of the directory's order").arg(previous, image.part);
        previousEnd = image.end;
        previous = image.part;
    }

    QVector<Extent> all = images;
    all.append({header, areaEnd, QStringLiteral("the package directory")});
    for (const Blob &blob : trailerBlobs(state.trailer))
        all.append({blob.offset, quint64(blob.offset) + blob.size, QStringLiteral("the %1").arg(QLatin1String(blob.field))});
    all.append({trailerOffset, trailerOffset + PackageTrailer::Size, QStringLiteral("the package trailer")});
    std::stable_sort(all.begin(), all.end(), [](const Extent &a, const Extent &b) { return a.start < b.start; });
    quint64 covered = 0;
    const Extent *last = nullptr;
    for (const Extent &e : qAsConst(all)) {
        if (e.end == e.start)
            continue;
        if (last && e.start < last->end)
            return QStringLiteral("%1 runs into %2").arg(last->part, e.part);
        covered += e.end - e.start;
        last = &e;
    }
    if (covered != trailerOffset + PackageTrailer::Size - header)
        return QStringLiteral("the sizes in its directory do not add up to the package's length");
    return QString();
}

// The directory cannot be used; the message table can, but has no message for this.
bool badPackage(PackageState &state, const QString &why)
{
    qCDebug(lcPackage) << "package invalid:" << why;
    state.packageValid = false;
    state.damage = damaged(why);
    return false;
}

// A copy of package bytes; a part too large for a byte array reads as missing.
QByteArray copyBytes(const uchar *data, quint32 size)
{
    if (!data || size == 0 || size > quint32(std::numeric_limits<int>::max() - 64))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

QByteArray imageBytes(const PackageState &state, int index)
{
    if (index >= state.imageTable.size())
        return QByteArray();
    return copyBytes(state.imageTable[index].data, state.imageTable[index].size);
}

} // namespace

void loadPackageTrailerBuffered(PackageState &state, const QString &exePath, const QString &hostDir,
                                const QString &startLanguage, PackageReports &reports)
{
    state.clearExecutable();
    qint64 length = 0;
    std::unique_ptr<char[]> bytes = readWholeFile(exePath, &length);
    if (!bytes) {
        state.damage = noPackage(QStringLiteral("the program's own file cannot be read"));
        return;
    }
    std::shared_ptr<const char> owner(bytes.release(), std::default_delete<const char[]>());
    state.exeData = reinterpret_cast<const uchar *>(owner.get());
    state.exeSize = length;
    state.exeOwner = std::move(owner);
    readPackage(state, hostDir, startLanguage, reports);
}

void loadPackageTrailer(PackageState &state, const QByteArray &exeBytes, const QString &hostDir,
                        const QString &startLanguage, PackageReports &reports)
{
    state.clearExecutable();
    auto owner = std::make_shared<const QByteArray>(exeBytes);
    state.exeData = reinterpret_cast<const uchar *>(owner->constData());
    state.exeSize = owner->size();
    state.exeOwner = std::move(owner);
    readPackage(state, hostDir, startLanguage, reports);
}

// A mapping keeps the resident memory to the pages the reader touches, and the image data
// is only paged in when the update writes it.
void loadPackageTrailer(PackageState &state, const QString &exePath, const QString &hostDir,
                        const QString &startLanguage, PackageReports &reports)
{
    state.clearExecutable();
    auto file = std::make_shared<QFile>(exePath);
    if (!file->open(QIODevice::ReadOnly)) {
        state.damage = noPackage(QStringLiteral("the program's own file cannot be read"));
        return;
    }
    const qint64 size = file->size();
    const uchar *data = size > 0 ? file->map(0, size) : nullptr;
    if (!data) {
        loadPackageTrailerBuffered(state, exePath, hostDir, startLanguage, reports);
        return;
    }
    // The mapping stays valid while the file object lives, that is as long as the state.
    state.exeData = data;
    state.exeSize = size;
    state.exeOwner = std::move(file);
    readPackage(state, hostDir, startLanguage, reports);
}

void registerImageNames(PackageState &state)
{
    for (const char *name : fixedImageNames)
        state.imageTable.append(ImageTableEntry{QByteArray::fromRawData(name, int(std::strlen(name))), 0, nullptr});
}

namespace {

int indexIn(const QVector<ImageTableEntry> &imageTable, const QByteArray &name)
{
    for (int i = 0; i < imageTable.size(); ++i) {
        if (imageTable[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return FixedImageCount;
}

} // namespace

int findImageIndex(const PackageState &state, const QByteArray &name)
{
    return indexIn(state.imageTable, name);
}

bool parsePackageDirectory(PackageState &state, PackageReports &reports)
{
    if (state.headerOffset < 0)
        return false;
    const quint64 header = quint64(state.headerOffset);
    const quint16 kind = qFromLittleEndian<quint16>(state.exeData + header);
    state.platformKind = kind;
    if (kind < 1 || kind > 4) {
        state.packageValid = false;
        state.damage = damaged(QStringLiteral("its platform kind %1 is none of 1 to 4").arg(kind));
        return false;
    }

    const PackageDirEntry form = PackageDirEntry::forKind(kind);
    const quint64 area = header + PackageHeader::Size;
    const quint64 areaEnd = area + quint64(form.areaSize);
    if (areaEnd > quint64(state.trailerOffset))
        return badPackage(state, QStringLiteral("its directory runs into the package trailer"));
    const int entries = form.areaSize / form.entrySize;
    state.directoryNames.clear();
    // Every named entry takes its room in the package, also those past the end of a short walk.
    QVector<Extent> extents;
    bool walking = true;
    for (int i = 0; i < entries; ++i) {
        const uchar *entry = state.exeData + area + quint64(i) * quint64(form.entrySize);
        const void *end = std::memchr(entry, 0, size_t(form.nameSize));
        const int length = end ? int(static_cast<const uchar *>(end) - entry) : form.nameSize;
        if (length < 2)
            break;
        if (!end)
            return badPackage(state, QStringLiteral("the name of directory entry %1 has no end").arg(i + 1));
        const QByteArray name(reinterpret_cast<const char *>(entry), length);
        state.directoryNames.append(name);
        const quint32 offset = qFromLittleEndian<quint32>(entry + form.nameSize);
        const quint32 size = qFromLittleEndian<quint32>(entry + form.nameSize + 4);
        extents.append({header + offset, header + offset + size, QStringLiteral("the image %1").arg(quoted(name))});
        if (!walking)
            continue;
        int index = findImageIndex(state, name);
        if (kind == 4) {
            if (index > FixedImageCount - 1) {
                state.extraImageNames.append(name);
                state.imageTable.append(ImageTableEntry{name, 0, nullptr});
                index = state.imageTable.size() - 1;
            }
        } else if (index >= state.imageTable.size()) {
            walking = false;
            continue;
        }
        if (header + offset + size > quint64(state.exeSize))
            continue;  // refused below, by name, before any pointer is kept
        state.imageTable[index].data = state.exeData + header + offset;
        state.imageTable[index].size = size;
    }
    const QString fault = layoutFault(state, areaEnd, extents);
    if (!fault.isEmpty()) {
        for (ImageTableEntry &e : state.imageTable) {
            e.data = nullptr;
            e.size = 0;
        }
        return badPackage(state, fault);
    }

    if (!loadConfigAndNvRules(state, reports)) {
        reports.messageBox(ParseConfigError);
        state.packageValid = false;
        state.damage = damaged(QStringLiteral("its dynamic NV list cannot be used"));
        reports.pause(FailurePauseMs);
        return false;
    }
    filterNvRecords(state);
    state.packageValid = true;
    return true;
}

bool loadConfigAndNvRules(PackageState &state, PackageReports &reports)
{
    state.configXml = imageBytes(state, ImageConfigXml);
    ConfigXmlModel config;
    config.setContent(state.configXml);  // an unreadable one leaves every field empty

    state.versionMap.clear();
    state.versionMap.insert(QStringLiteral("Firmware_External_Ver"), config.FirmwareExternalVer);
    state.versionMap.insert(QStringLiteral("WINDOWS"), config.HelmdeckWindows);
    state.versionMap.insert(QStringLiteral("MAC"), config.HelmdeckMac);
    state.versionMap.insert(QStringLiteral("LINUX"), config.HelmdeckLinux);
    state.versionMap.insert(QStringLiteral("WEBUI"), config.HelmdeckWebui);

    if (state.dynamicNvOffset < 0)
        return false;
    const quint32 nvSize = state.trailer.dynamicNvSize;
    state.dynamicNvList = nvSize == 0 ? QByteArray() : copyBytes(state.exeData + state.dynamicNvOffset, nvSize);
    ConfigXmlModel nv;
    if (!nv.setContent(state.dynamicNvList))
        return false;
    static const QStringList accepted = {QStringLiteral("1.2"), QStringLiteral("1.3"), QStringLiteral("1.4"),
                                         QStringLiteral("1.5")};
    if (!accepted.contains(nv.BandListVersion)) {
        reports.messageBox(NvVersionMismatch);
        reports.pause(FailurePauseMs);
        return false;
    }

    state.nvSkipList.clear();
    for (const ConfigXmlModel::BandFlag &flag : ConfigXmlModel::bandFlags) {
        if (config.*flag.field != QLatin1String("yes"))
            continue;
        // UMTS800 has no group of its own and shares the UMTS850 items.
        const char *group = std::strcmp(flag.attribute, "UMTS800") == 0 ? "UMTS850" : flag.attribute;
        for (const ConfigXmlModel::NvList &list : ConfigXmlModel::nvLists) {
            if (std::strcmp(list.element, group) == 0) {
                state.nvSkipList += nv.*list.list;
                break;
            }
        }
    }
    state.nvSkipList += nv.NvIdsDefault;
    if (config.DivCalibration == QLatin1String("no") || config.DivCalibration == QLatin1String("No")) {
        for (const QString &id : qAsConst(nv.NvIdsDiversity))
            state.nvSkipList.removeAll(id);
    }
    return true;
}

bool filterNvRecords(PackageState &state)
{
    state.staticNvScratch = imageBytes(state, ImageStaticQcn);
    QSet<int> skip;
    for (const QString &entry : qAsConst(state.nvSkipList))
        skip.insert(entry.toInt());  // not a number: 0

    const int records = state.staticNvScratch.size() / NvItemRecord::Size;
    QByteArray out;
    out.reserve(records * NvItemRecord::Size);
    const char *in = state.staticNvScratch.constData();
    for (int i = 0; i < records; ++i) {
        const char *record = in + i * NvItemRecord::Size;
        const int itemId = qFromLittleEndian<quint16>(record + 4);
        if (!skip.contains(itemId))
            out.append(record, NvItemRecord::Size);
    }
    state.filteredNvBlock = out;
    state.filteredNvLength = out.size();
    state.staticNvScratch = QByteArray();
    return true;
}

namespace {

// The fixed images an update of each platform kind sends: the programmer, the partition table and
// the images of the kind's image mask, in the order the table holds them.
QVector<int> streamedImages(int platformKind)
{
    enum { Prg = 0, Partition = 1, QcsblhdCfgdata = 2, Qcsbl = 3, Oemsblhd = 4, Oemsbl = 5, Amss = 7, Dbl = 12,
           Fsbl = 13, Osbl = 14, Dsp1 = 15, Dsp2 = 16 };
    switch (platformKind) {
    case 1:
        // oemsblhd.mbn goes in the open request of oemsbl.mbn; amsshd.mbn only when there is one.
        return {Prg, Partition, QcsblhdCfgdata, Qcsbl, Oemsblhd, Oemsbl, Amss};
    case 2:
        return {Prg, Partition, Amss, Dbl, Fsbl, Osbl};
    case 3:
    case 4:
        return {Prg, Partition, Amss, Dbl, Fsbl, Osbl, Dsp1, Dsp2};
    default:
        return {};
    }
}

QString quotedList(const QList<QByteArray> &names)
{
    QStringList q;
    for (const QByteArray &name : names)
        q << quoted(name);
    if (q.size() < 2)
        return q.join(QString());
    const QString last = q.takeLast();
    return q.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// A sentence part naming images: "the image "a"" or "the images "a" and "b"".
QString images(const QList<QByteArray> &names)
{
    return (names.size() == 1 ? QStringLiteral("the image ") : QStringLiteral("the images ")) + quotedList(names);
}

} // namespace

QString missingUpdatePart(int platformKind, const QVector<ImageTableEntry> &imageTable,
                          const QByteArray &filteredNvBlock)
{
    const auto has = [&](int index) { return index < imageTable.size() && imageTable[index].data; };
    const auto name = [](int index) { return QByteArray(fixedImageNames[index]); };
    QList<QByteArray> missing, empty;
    // A streamed image of no bytes stops the streaming step in the middle, after the images before it.
    for (int index : streamedImages(platformKind)) {
        if (!has(index))
            missing << name(index);
        else if (imageTable[index].size == 0)
            empty << name(index);
    }
    // The CD image may be empty (it is then written as an empty file); config.xml may not.
    if (!has(8))
        missing << name(8);
    if (!has(ImageConfigXml))
        missing << name(ImageConfigXml);
    else if (imageTable[ImageConfigXml].size == 0)
        empty << name(ImageConfigXml);
    const bool verb = missing.size() == 1;
    QStringList gaps;
    if (!missing.isEmpty())
        gaps << QStringLiteral("%1 that an update of platform kind %2 writes %3 missing")
                    .arg(images(missing)).arg(platformKind).arg(verb ? QStringLiteral("is") : QStringLiteral("are"));
    if (!empty.isEmpty())
        gaps << QStringLiteral("%1 %2 empty").arg(images(empty), empty.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"));
    if (!has(ImageStaticQcn))
        gaps << QStringLiteral("the static NV backup \"static.qcn\" is missing");
    else if (filteredNvBlock.size() < NvItemRecord::Size)
        gaps << QStringLiteral("the static NV backup \"static.qcn\" holds no record to restore");
    return gaps.join(QStringLiteral("; "));
}

QString damagedPackageText(const QString &why)
{
    return damaged(why);
}

namespace {

// The names of a device path from the root; a doubled "/" leaves no name.
QList<QByteArray> deviceNames(const QByteArray &path)
{
    QList<QByteArray> names;
    for (const QByteArray &part : path.split('/'))
        if (!part.isEmpty())
            names << part;
    return names;
}

// The device files every update writes itself: the record of what the device holds, last, and
// the name it waits under until then. A package's own file there, or in their folder's place,
// would let a later run skip steps, or make every run fail to write it.
const char *const kUpdateOwnFiles[] = {"kvncfg/config.xml", "kvncfg/config.xml.new"};

// A device file that the device would have to hold as a folder too (one entry's name leads
// through another's), or that takes the place of the update's own files or of their folder.
QString deviceFileClash(const QList<QByteArray> &deviceFiles)
{
    // Every path by its joined names, to the entry that names it (empty for the update's own).
    QList<QPair<QList<QByteArray>, QByteArray>> paths;
    QHash<QByteArray, QByteArray> byPath;
    for (const char *own : kUpdateOwnFiles) {
        paths.append({deviceNames(own), QByteArray()});
        byPath.insert(own, QByteArray());
    }
    for (const QByteArray &name : deviceFiles) {
        const QList<QByteArray> names = deviceNames(name);
        if (byPath.value(names.join('/'), name).isEmpty())
            return QStringLiteral("its directory's entry %1 names the device's own record of what it holds, which "
                                  "only the update writes, once every step is done").arg(quoted(name));
        paths.append({names, name});
        byPath.insert(names.join('/'), name);
    }
    for (const auto &[names, name] : qAsConst(paths)) {
        QByteArray folder;
        for (int i = 0; i + 1 < names.size(); ++i) {
            folder += (i ? "/" : "") + names[i];
            const auto file = byPath.constFind(folder);
            if (file == byPath.constEnd())
                continue;
            if (file.value().isEmpty())
                return QStringLiteral("its directory's entry %1 names a device file inside the device's own record of "
                                      "what it holds").arg(quoted(name));
            if (name.isEmpty())
                return QStringLiteral("its directory's entry %1 names a device file where the folder of the device's "
                                      "own record of what it holds must stand").arg(quoted(file.value()));
            return QStringLiteral("its directory's entries %1 and %2 would need %1 on the device both as a file and as "
                                  "a folder").arg(quoted(file.value()), quoted(name));
        }
    }
    return QString();
}

} // namespace

QString deviceFileNameFault(const QByteArray &name)
{
    const QString entry = QStringLiteral("its directory's entry %1 ").arg(quoted(name));
    if (name.endsWith('/'))
        return entry + QStringLiteral("names a folder, not a device file: the name ends in \"/\", where the file's "
                                      "own name must stand");
    if (name.contains("///"))
        return entry + QStringLiteral("holds a folder without a name: three \"/\" in a row (a device file's folders "
                                      "are parted by one \"/\", or two)");
    for (const QByteArray &part : deviceNames(name))
        if (part == "." || part == "..")
            return entry + QStringLiteral("holds \"%1\" in place of a name: a device file's name leads from the "
                                          "root through the names of its folders to its own").arg(QString::fromLatin1(part));
    if (name.size() > MaxDevicePathLength)
        return entry + QStringLiteral("is %1 bytes long, and a device's file system takes a path of at most %2 bytes")
                           .arg(name.size())
                           .arg(MaxDevicePathLength);
    return QString();
}

QString packageContentsFault(int platformKind, const QVector<ImageTableEntry> &imageTable,
                             const QList<QByteArray> &directoryNames, const QByteArray &filteredNvBlock)
{
    // One fixed image named twice: the later entry silently takes the place of the earlier one.
    // (An extra file named twice is written twice, the later one last, as the directory says.)
    QVector<int> seen(FixedImageCount, 0);
    for (const QByteArray &name : directoryNames) {
        const int index = indexIn(imageTable, name);
        if (index < FixedImageCount && ++seen[index] == 2)
            return QStringLiteral("its directory names the image %1 twice").arg(quoted(name));
    }

    // Every record of the static NV backup must read whole: the restore stops at the first record
    // whose length is not a record's and would leave the rest of the items unwritten.
    if (imageTable.size() > ImageStaticQcn && imageTable[ImageStaticQcn].data) {
        const ImageTableEntry &qcn = imageTable[ImageStaticQcn];
        const quint32 records = qcn.size / NvItemRecord::Size;
        // Bytes after the last whole record are no item the restore could write.
        if (const quint32 rest = qcn.size % NvItemRecord::Size)
            return QStringLiteral("the static NV backup \"static.qcn\" ends in %1 bytes that are no whole record").arg(rest);
        for (quint32 i = 0; i < records; ++i) {
            const uchar *record = qcn.data + quint64(i) * NvItemRecord::Size;
            const quint16 length = qFromLittleEndian<quint16>(record);
            if (length != NvItemRecord::Size)
                return QStringLiteral("record %1 of the static NV backup \"static.qcn\" (NV item %2) gives its length "
                                      "as %3 bytes, not %4")
                    .arg(i + 1)
                    .arg(qFromLittleEndian<quint16>(record + 4))
                    .arg(length)
                    .arg(NvItemRecord::Size);
        }
    }

    // The device's config.xml is read back by every later update into a buffer of this size: a
    // longer one, once written, would make every update of the device fail.
    if (imageTable.size() > ImageConfigXml && imageTable[ImageConfigXml].data
        && imageTable[ImageConfigXml].size > MaxDeviceConfigSize)
        return QStringLiteral("the image \"config.xml\" holds %1 bytes, more than the %2 bytes a device's config.xml "
                              "can be read back with")
            .arg(imageTable[ImageConfigXml].size)
            .arg(MaxDeviceConfigSize);

    // Every directory name is an image or, in a kind-4 package, a device file (a path from the
    // root): any other name would be written where the package does not say, or end the walk of
    // the directory there. Said first, with what the directory lacks for it.
    const QString gap = missingUpdatePart(platformKind, imageTable, filteredNvBlock);
    const QString lacking = gap.isEmpty() ? QString() : QStringLiteral(": ") + gap;
    for (const QByteArray &name : directoryNames) {
        if (indexIn(imageTable, name) < FixedImageCount)
            continue;
        if (platformKind != 4)
            return QStringLiteral("its directory's entry %1 names no image of the package, and no entry after it is "
                                  "read%2").arg(quoted(name), lacking);
        if (!name.startsWith('/'))
            return QStringLiteral("its directory's entry %1 names no image and no device file%2").arg(quoted(name), lacking);
        // Written before the settings, a name the device cannot hold as a file would leave it
        // half written, or write outside the folder the name starts in.
        if (const QString why = deviceFileNameFault(name); !why.isEmpty())
            return why;
    }
    if (platformKind == 4) {
        QList<QByteArray> deviceFiles;
        for (const QByteArray &name : directoryNames)
            if (indexIn(imageTable, name) >= FixedImageCount)
                deviceFiles << name;
        if (const QString clash = deviceFileClash(deviceFiles); !clash.isEmpty())
            return clash;
    }
    return gap;
}

bool checkPackageContents(PackageState &state)
{
    if (!state.packageValid)
        return false;
    const QString fault = packageContentsFault(state.platformKind, state.imageTable, state.directoryNames,
                                               state.filteredNvBlock.left(state.filteredNvLength));
    return fault.isEmpty() || badPackage(state, fault);
}
