/*
 * Lays out a package file from a recipe: host bytes, header, fixed-size directory area, image
 * data, optional blobs and trailer, in that order. Directory offsets count from the package
 * header, while trailer offsets count from the start of the file, so the host's length matters
 * only to the latter. Damage switches act at the step that writes the affected field, leaving the
 * other fields as in a good package. The remaining functions prepare contents for a recipe or put
 * the finished bytes on disk.
 */
#include "packagewriter.h"

#include "exeimage.h"

#include <QRegularExpression>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <vector>

QByteArray stringTableBlob(const QByteArray &utf8Source)
{
    QString text = QString::fromUtf8(utf8Source);
    // Sources with LF and with CR LF line ends give the same blob, since each line gets its own CR
    // LF below.
    text.remove(QLatin1Char('\r'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final newline leaves one empty element after the split, which would become an extra blank
    // line. Only that one is dropped; blank lines inside the text stay.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    lines.prepend(QStringLiteral("\uFEFF###SetDefualt=en"));
    QByteArray blob;
    for (const QString &line : qAsConst(lines)) {
        const QString withEnd = line + QStringLiteral("\r\n");
        for (const QChar c : withEnd) {
            char unit[2];
            // Each UTF-16 unit is written low byte first whatever the build machine: the mark
            // U+FEFF becomes FF FE and "A" becomes 41 00.
            qToLittleEndian<quint16>(c.unicode(), unit);
            blob.append(unit, 2);
        }
    }
    return blob;
}

void PackageRecipe::putImage(const QByteArray &name, const QByteArray &data)
{
    // Stops at the first match and keeps its place and spelling, so directory order is unchanged
    // and a later entry with the same name keeps its data.
    for (PackageImage &image : images) {
        if (image.name.compare(name, Qt::CaseInsensitive) == 0) {
            image.data = data;
            return;
        }
    }
    images.append({name, data});
}

namespace {

// The array must already hold at least four bytes from this position; nothing is checked or grown
// here.
void putU32(QByteArray &bytes, qint64 at, quint32 value)
{
    qToLittleEndian<quint32>(value, bytes.data() + at);
}

} // namespace

QByteArray buildPackageFile(const PackageRecipe &recipe, QString *error)
{
    using Damage = PackageRecipe::Damage;
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    // Must come before the records are written, as the header buffer has room for only this many.
    if (recipe.versions.size() > PackageHeader::VersionRecords)
        return fail(QStringLiteral("at most five version records"));

    const bool pe = ExeImage::inspect(reinterpret_cast<const uchar *>(recipe.host.constData()), quint64(recipe.host.size()))
                        .format == ExeImage::Format::Pe;
    // These switches alter a field that is written only for a PE host; without one they would have
    // no effect, so the request is refused.
    if (!pe && (recipe.damage == Damage::Dos28Zero || recipe.damage == Damage::Dos28One
                || recipe.damage == Damage::Dos28PastEnd))
        return fail(QStringLiteral("DOS header damage needs a PE host"));

    QByteArray out = recipe.host;
    const qint64 header = out.size();

    // PackageHeader
    QByteArray head(PackageHeader::Size, '\0');
    // Only the number in the header is changed. The directory below is still laid out for the
    // recipe's own kind.
    quint16 kind = quint16(recipe.platformKind);
    if (recipe.damage == Damage::KindZero)
        kind = 0;
    else if (recipe.damage == Damage::KindFive)
        kind = 5;
    qToLittleEndian<quint16>(kind, head.data());
    for (int i = 0; i < recipe.versions.size(); ++i) {
        const PackageVersionRecord &v = recipe.versions[i];
        if (v.version.size() > 31)
            return fail(QStringLiteral("version text longer than 31 characters"));
        // Records follow the two-byte kind. Each has a four-byte id and then the text, with the
        // rest left zero by the filled buffer.
        char *record = head.data() + 2 + i * PackageHeader::VersionRecordSize;
        qToLittleEndian<quint32>(v.id, record);
        std::memcpy(record + 4, v.version.constData(), size_t(v.version.size()));
    }
    out.append(head);

    // Directory
    const PackageDirEntry form = PackageDirEntry::forKind(recipe.platformKind);
    if (recipe.images.size() > form.areaSize / form.entrySize)
        return fail(QStringLiteral("too many images for this kind"));
    // A plain buffer: the compiler sees its size and does not take the entry writes below for
    // writes into an empty byte array's shared header.
    std::vector<char> area(size_t(form.areaSize), '\0');
    QByteArray data;
    // The first image starts after the whole directory area, unused entries included, so adding an
    // entry doesn't move the data.
    qint64 dataOffset = PackageHeader::Size + form.areaSize;
    for (int i = 0; i < recipe.images.size(); ++i) {
        const PackageImage &image = recipe.images[i];
        // A name must be shorter than its field so that a zero byte remains after it. A zero
        // inside the name would end it early for a reader of terminated strings.
        if (image.name.size() >= form.nameSize || image.name.contains('\0'))
            return fail(QStringLiteral("image name too long: %1").arg(QString::fromLatin1(image.name)));
        QByteArray bytes = image.data;
        // The extra 50 bytes are less than one record. They are added before the size is taken, so
        // the directory entry still agrees with the data.
        if (recipe.damage == Damage::PartialNvRecord && image.name == "static.qcn")
            bytes.append(QByteArray(50, '\x5a'));
        char *entry = area.data() + i * form.entrySize;
        std::memcpy(entry, image.name.constData(), size_t(image.name.size()));
        // The switches below change this copy, not the data, and later offsets still follow the
        // real lengths. A raised size therefore overlaps what comes next and a lowered one leaves
        // a gap.
        quint32 size = quint32(bytes.size());
        if (i == 0 && recipe.damage == Damage::FirstNameBitFlipped)
            entry[0] = char(entry[0] ^ 0x01);
        if (i == 0 && recipe.damage == Damage::NameUnterminated)
            std::memset(entry, 'N', size_t(form.nameSize));
        if (i == 0 && recipe.damage == Damage::EntryPastEnd)
            size = 0x7fffffff;
        if (i == 0 && recipe.damage == Damage::FirstSizeRaised)
            size += 50000;
        if (i == recipe.images.size() - 1 && recipe.damage == Damage::LastSizeRaised)
            size += 50000;
        // The subtraction is limited to the size itself, so a 10 byte image gets size 0 instead of
        // wrapping to a huge number.
        if (i == 0 && recipe.damage == Damage::FirstSizeLowered)
            size -= qMin<quint32>(size, 16);
        qToLittleEndian<quint32>(quint32(dataOffset + data.size()), entry + form.nameSize);
        qToLittleEndian<quint32>(size, entry + form.nameSize + 4);
        data.append(bytes);
    }
    if (recipe.damage == Damage::FirstTwoSwapped && recipe.images.size() >= 2) {
        // Offset and size are the eight bytes after the name and move together, so each entry
        // still describes a whole image, only under the wrong name.
        char *first = area.data() + form.nameSize;
        char *second = area.data() + form.entrySize + form.nameSize;
        std::swap_ranges(first, first + 8, second);
    }
    out.append(area.data(), int(area.size()));
    out.append(data);

    // Blobs
    QByteArray nvList = recipe.dynamicNvList;
    PackageTrailer trailer;
    // Takes the offset before appending, so it points at the blob's first byte. An empty blob gets
    // offset 0 and size 0.
    const auto blob = [&](const QByteArray &bytes, quint32 *offset, quint32 *size) {
        *offset = bytes.isEmpty() ? 0 : quint32(out.size());
        *size = quint32(bytes.size());
        out.append(bytes);
    };
    // Done before the blobs are appended, so the trailer records the length of the changed text.
    // Only the value in the first matching Band tag is replaced.
    if (recipe.damage == Damage::NvListVersion11) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("<Band\\b[^>]*?\\bversion=\"([^\"]*)\"")).match(QString::fromUtf8(nvList));
        if (!m.hasMatch())
            return fail(QStringLiteral("dynamic NV list has no version"));
        QString text = QString::fromUtf8(nvList);
        text.replace(m.capturedStart(1), m.capturedLength(1), QStringLiteral("1.1"));
        nvList = text.toUtf8();
    }
    blob(recipe.picture, &trailer.pictureOffset, &trailer.pictureSize);
    blob(recipe.stringTable, &trailer.stringTableOffset, &trailer.stringTableSize);
    blob(recipe.icon, &trailer.iconOffset, &trailer.iconSize);
    blob(nvList, &trailer.dynamicNvOffset, &trailer.dynamicNvSize);
    blob(recipe.helpDocument, &trailer.helpOffset, &trailer.helpSize);

    const qint64 trailerOffset = out.size();
    // Trailer fields are 32 bits wide, so a file beyond that range is refused before any trailer
    // is written.
    if (trailerOffset + PackageTrailer::Size > 0xffffffffLL)
        return fail(QStringLiteral("package larger than 4 GB"));
    trailer.reserved = 0;
    trailer.packageStart = quint32(header);
    trailer.headerOffset = quint32(header);
    trailer.packageLength = quint32(trailerOffset + PackageTrailer::Size - header);
    if (recipe.damage == Damage::HeaderOffsetOutside)
        trailer.headerOffset = quint32(trailerOffset + 4096);
    if (recipe.damage == Damage::BlobOutside)
        trailer.stringTableOffset = quint32(trailerOffset + 4096);
    QByteArray tail(PackageTrailer::Size, '\0');
    trailer.write(reinterpret_cast<uchar *>(tail.data()));
    out.append(tail);

    // A signature goes after the trailer, so a PE file also names the trailer in its DOS header.
    if (pe) {
        quint32 dos28 = quint32(trailerOffset);
        if (recipe.damage == Damage::Dos28Zero)
            dos28 = 0;
        else if (recipe.damage == Damage::Dos28One)
            dos28 = 1;
        else if (recipe.damage == Damage::Dos28PastEnd)
            dos28 = quint32(out.size());
        // Overwrites bytes inside the host instead of inserting any, so the offsets computed above
        // still hold.
        putU32(out, 0x28, dos28);
    }
    // Cutting comes last, so the header, directory and DOS field still describe the full-length
    // file.
    if (recipe.damage == Damage::CutShort)
        out.chop(qMin(1000, out.size()));
    return out;
}

bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit, so an open,
    // short write or commit failure leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QByteArray staticNvBackup(const QList<QPair<quint16, quint16>> &items)
{
    QByteArray out(items.size() * NvItemRecord::Size, '\0');
    for (int i = 0; i < items.size(); ++i) {
        NvItemRecord record;
        record.itemId = items[i].first;
        record.index = items[i].second;
        // The sum is cut to one byte and makes records differ by item and index: item 1000 index 0
        // starts with 88, index 1 with 101.
        for (int b = 0; b < NvItemRecord::DataSize; ++b)
            record.data[b] = uchar(record.itemId * 7 + record.index * 13 + b);
        record.write(reinterpret_cast<uchar *>(out.data() + i * NvItemRecord::Size));
    }
    return out;
}

QByteArray generatedImage(const QByteArray &name, int size)
{
    QByteArray out(size, '\0');
    // The name is hashed to seed the generator, so the same name gives the same bytes, and a
    // longer image begins with the bytes of a shorter one. Case counts: "AMSS.MBN" and "amss.mbn"
    // differ.
    quint32 x = 2166136261u;
    for (const char c : name)
        x = (x ^ uchar(c)) * 16777619u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x);
    }
    return out;
}
