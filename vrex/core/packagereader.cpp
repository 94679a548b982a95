#include "packagereader.h"

#include "configxmlmodel.h"
#include "exeimage.h"
#include "fileutil.h"
#include "stringtable.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSet>
#include <QtEndian>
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
        if (stored < 2)
            return;
        trailerOffset = stored;
        source = PackageState::TrailerSource::DosHeader;
    } else {
        if (size < quint64(PackageTrailer::Size))
            return;
        trailerOffset = size - PackageTrailer::Size;
        source = PackageState::TrailerSource::FileEnd;
    }
    if (trailerOffset + PackageTrailer::Size > size) {
        qCDebug(lcPackage) << "trailer outside the file";
        return;
    }
    const PackageTrailer trailer = PackageTrailer::read(state.exeData + trailerOffset);
    const quint64 imageEnd = quint64(state.imageEnd);
    const struct {
        const char *field;
        quint32 offset, size;
    } ranges[] = {
        {"package header", trailer.headerOffset, PackageHeader::Size},
        {"picture", trailer.pictureOffset, trailer.pictureSize},
        {"string table", trailer.stringTableOffset, trailer.stringTableSize},
        {"icon", trailer.iconOffset, trailer.iconSize},
        {"dynamic NV list", trailer.dynamicNvOffset, trailer.dynamicNvSize},
        {"help document", trailer.helpOffset, trailer.helpSize},
    };
    for (const auto &range : ranges) {
        if (!blobInside(range.offset, range.size, imageEnd, trailerOffset)) {
            qCDebug(lcPackage) << "no package:" << range.field << "out of range";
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
        return;
    }
    if (!writeHostFile(hostDir, "logo.ico", blob(trailer.iconOffset, trailer.iconSize), trailer.iconSize)) {
        reports.status(IconFileError);
        return;
    }
    if (!writeHostFile(hostDir, "help.pdf", blob(trailer.helpOffset, trailer.helpSize), trailer.helpSize)) {
        reports.status(HelpFileError);
        return;
    }
    state.headerOffset = trailer.headerOffset;
    state.dynamicNvOffset = trailer.dynamicNvOffset;
}

bool badPackage(PackageState &state, PackageReports &reports, const char *field)
{
    qCDebug(lcPackage) << "package invalid:" << field << "out of range";
    state.packageValid = false;
    reports.messageBox(ParseConfigError);
    reports.pause(FailurePauseMs);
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
    if (!bytes)
        return;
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
    if (!file->open(QIODevice::ReadOnly))
        return;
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

int findImageIndex(const PackageState &state, const QByteArray &name)
{
    for (int i = 0; i < state.imageTable.size(); ++i) {
        if (state.imageTable[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return FixedImageCount;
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
        return false;
    }

    const PackageDirEntry form = PackageDirEntry::forKind(kind);
    const quint64 area = header + PackageHeader::Size;
    if (area + quint64(form.areaSize) > quint64(state.trailerOffset))
        return badPackage(state, reports, "directory area");
    const int entries = form.areaSize / form.entrySize;
    for (int i = 0; i < entries; ++i) {
        const uchar *entry = state.exeData + area + quint64(i) * quint64(form.entrySize);
        const void *end = std::memchr(entry, 0, size_t(form.nameSize));
        const int length = end ? int(static_cast<const uchar *>(end) - entry) : form.nameSize;
        if (length < 2)
            break;
        if (!end)
            return badPackage(state, reports, "directory name");
        const QByteArray name(reinterpret_cast<const char *>(entry), length);
        int index = findImageIndex(state, name);
        if (kind == 4) {
            if (index > FixedImageCount - 1) {
                state.extraImageNames.append(name);
                state.imageTable.append(ImageTableEntry{name, 0, nullptr});
                index = state.imageTable.size() - 1;
            }
        } else if (index >= state.imageTable.size()) {
            break;
        }
        const quint32 offset = qFromLittleEndian<quint32>(entry + form.nameSize);
        const quint32 size = qFromLittleEndian<quint32>(entry + form.nameSize + 4);
        if (header + offset + size > quint64(state.exeSize))
            return badPackage(state, reports, "directory entry");
        state.imageTable[index].data = state.exeData + header + offset;
        state.imageTable[index].size = size;
    }

    if (!loadConfigAndNvRules(state, reports)) {
        reports.messageBox(ParseConfigError);
        state.packageValid = false;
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
