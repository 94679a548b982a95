/*
 * Builds the recipe of a sample package for a given platform kind. Texts and generated assets are
 * read from two folders, the static NV image is made from a fixed item list, and the other images
 * are filler derived from their names. The same input files therefore give the same recipe each
 * time, and the kind decides which images appear and in what order.
 */
#include "samplepackage.h"

#include <QDir>
#include <QFile>

namespace {

// A null error pointer is allowed; the caller then learns only that reading failed.
bool readFile(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *bytes = file.readAll();
    return true;
}

} // namespace

QList<QPair<quint16, quint16>> sampleNvItems()
{
    // The list comes to 41 items: 5 low ids, 31 from the band loop and 5 at the end. The order
    // here is the order of records in the backup.
    QList<QPair<quint16, quint16>> items;
    for (quint16 id = 1; id <= 5; ++id)
        items.append({id, 0});
    // Two items of each band group, the default items and one diversity-only item.
    for (quint16 base = 1000; base <= 1140; base += 10) {
        // The bases 1000, 1010 up to 1140 make 15 groups of two. Base 1040 also gets index 1, so
        // one id occurs with two indexes.
        items.append({base, 0});
        items.append({quint16(base + 1), 0});
        if (base == 1040)
            items.append({base, 1});
    }
    items.append({2000, 0});
    items.append({2000, 1});
    items.append({2001, 0});
    items.append({2002, 0});
    items.append({3000, 0});
    return items;
}

bool samplePackageRecipe(int kind, const QString &sampleDir, const QString &assetDir, PackageRecipe *recipe,
                       QString *error)
{
    // Refused before any file is read, and it leaves the switch below with a branch for each kind
    // that gets there.
    if (kind < 1 || kind > 4) {
        if (error)
            *error = QStringLiteral("kind must be 1 to 4");
        return false;
    }
    const QDir sample(sampleDir);
    const QDir assets(assetDir);
    QByteArray strings, config, nvList;
    // Filled locally and copied out at the end, so a failure leaves the caller's recipe alone.
    // Success replaces it whole, host and damage included, so those must be set afterwards.
    PackageRecipe s;
    // Reading stops at the first file that fails, so the error text names that file.
    if (!readFile(sample.filePath(QStringLiteral("strings.txt")), &strings, error)
        || !readFile(sample.filePath(QStringLiteral("config.xml")), &config, error)
        || !readFile(sample.filePath(QStringLiteral("dynamic_nv.xml")), &nvList, error)
        || !readFile(assets.filePath(QStringLiteral("logo.bmp")), &s.picture, error)
        || !readFile(assets.filePath(QStringLiteral("logo.ico")), &s.icon, error)
        || !readFile(assets.filePath(QStringLiteral("help.pdf")), &s.helpDocument, error))
        return false;

    s.platformKind = kind;
    s.stringTable = stringTableBlob(strings);
    s.dynamicNvList = nvList;
    s.versions = {{1, "V2.4.0-EU"}, {2, "FW.INT.11.204.09"}, {3, "QCN-EU-0042"}, {4, "PT-07"}};

    // Appends in call order, which becomes the directory order.
    const auto image = [&](const char *name, int size) {
        s.images.append({QByteArray(name), generatedImage(name, size)});
    };
    const QByteArray qcn = staticNvBackup(sampleNvItems());
    switch (kind) {
    case 4:
        image("nandprgcombined.mbn", 6000);
        image("partition.mbn", 512);
        image("dbl.mbn", 3000);
        image("fsbl.mbn", 3000);
        image("osbl.mbn", 5000);
        image("AMSS.MBN", 20000);  // names are matched without regard to case
        image("dsp1.mbn", 8000);
        image("b.vhd", 16384);
        s.images.append({"static.qcn", qcn});
        s.images.append({"config.xml", config});
        image("dsp2.mbn", 4000);
        image("/brew/cfg.dat", 700);
        image("/nv/item_files/conf.bin", 300);
        // Filler depends on the name alone, so the first 700 bytes equal the earlier entry of this
        // name; the length tells them apart.
        image("/brew/cfg.dat", 900);  // a repeated extra is appended again
        break;
    case 1:
    case 2:
        image("nandprgcombined.mbn", 6000);
        image("partition.mbn", 512);
        image("qcsblhd_cfgdata.mbn", 1024);
        image("qcsbl.mbn", 2048);
        image("oemsblhd.mbn", 512);
        image("oemsbl.mbn", 4096);
        image("amsshd.mbn", 512);
        image("amss.mbn", 20000);
        s.images.append({"static.qcn", qcn});
        s.images.append({"config.xml", config});
        // Kinds 1 and 2 share the list above and differ only here, before the common last image:
        // kind 1 adds one text image, kind 2 three loader images.
        if (kind == 1)
            image("perso.txt", 200);
        if (kind == 2) {
            image("dbl.mbn", 3000);
            image("fsbl.mbn", 3000);
            image("osbl.mbn", 5000);
        }
        image("b.vhd", 4096);
        break;
    case 3:
        image("nandprgcombined.mbn", 6000);
        image("partition.mbn", 512);
        image("dbl.mbn", 3000);
        image("fsbl.mbn", 3000);
        image("osbl.mbn", 5000);
        image("amss.mbn", 20000);
        image("dsp1.mbn", 8000);
        image("dsp2.mbn", 4000);
        s.images.append({"static.qcn", qcn});
        s.images.append({"config.xml", config});
        image("b.vhd", 4096);
        break;
    }
    *recipe = s;
    return true;
}
