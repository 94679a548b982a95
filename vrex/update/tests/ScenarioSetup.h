/*
 * Gives scenario tests a common starting point and common checks. baseSetup pairs a sample package
 * with a device slightly behind it, an Adjust can change that Setup, and a Check gets it together
 * with the simulator and host to compare the results. The check helpers use QCOMPARE and QVERIFY,
 * which on failure return from the helper only, so the calling code goes on after a failed helper.
 */
#ifndef VREX_SCENARIOSETUP_H
#define VREX_SCENARIOSETUP_H

// What the scenario tests set up and check: the package, the simulated device and its state.
#include "DiagSim.h"
#include "ScenarioHost.h"
#include "packagewriter.h"
#include "samplepackage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include <functional>


inline const QByteArray kGoodBuild = "B1005-SIM-0001";
inline const QByteArray kPackageBuild = "FW.INT.11.204.09"; // the sample's Firmware_Internal_Ver

// Works on its own copy, so the caller's bytes stay as they were. Every occurrence is replaced,
// and text without a match comes back unchanged.
inline QByteArray replaced(QByteArray text, const QByteArray &from, const QByteArray &to)
{
    return text.replace(from, to);
}

// Ignores case and keeps the last match, while setImage changes the first one. A missing image and
// one without data both give an empty array.
inline QByteArray imageData(const PackageRecipe &recipe, const QByteArray &name)
{
    QByteArray found;
    for (const PackageImage &image : recipe.images)
        if (image.name.compare(name, Qt::CaseInsensitive) == 0)
            found = image.data;
    return found;
}

inline void setImage(PackageRecipe &recipe, const QByteArray &name, const QByteArray &data)
{
    for (PackageImage &image : recipe.images)
        if (image.name.compare(name, Qt::CaseInsensitive) == 0) {
            // Keeps the entry's place and the spelling of its name; only an unknown name is
            // appended.
            image.data = data;
            return;
        }
    recipe.images.append({name, data});
}

// What one row sets up: the package, the device and its configuration file.
struct Setup
{
    PackageRecipe recipe;
    DiagSim::Identity identity;
    DiagSim::Mode mode = DiagSim::Mode::Firmware;
    QByteArray deviceConfig; // empty: the device has no configuration file
    QList<SimFaultRule> rules;
};

using Adjust = std::function<void(Setup &)>;
using Check = std::function<void(const Setup &, DiagSim &, ScenarioHost &)>;

inline Setup baseSetup(int kind, quint32 model)
{
    Setup s;
    QString error;
    if (!samplePackageRecipe(kind, QStringLiteral(VREXPACK_SAMPLE_DIR), QStringLiteral(VREXPACK_ASSET_DIR), &s.recipe, &error))
        qFatal("sample package: %s", qPrintable(error));
    // b.vhd, like dsp2.mbn for kind 4, is generated only where the sample has no data for it,
    // whereas the three images for kind 2 always replace what is there.
    if (imageData(s.recipe, "b.vhd").isEmpty())
        setImage(s.recipe, "b.vhd", generatedImage("b.vhd", 4096));
    if (kind == 4 && imageData(s.recipe, "dsp2.mbn").isEmpty())
        setImage(s.recipe, "dsp2.mbn", generatedImage("dsp2.mbn", 4000));
    if (kind == 2) {
        setImage(s.recipe, "dbl.mbn", generatedImage("dbl.mbn", 3000));
        setImage(s.recipe, "osbl.mbn", generatedImage("osbl.mbn", 5000));
        setImage(s.recipe, "fsbl.mbn", generatedImage("fsbl.mbn", 3000));
    }
    s.identity.modelId = model;
    // Keeps the low 16 bits only, so a model of 0x10008 would be given here as 8.
    s.identity.dmssModel = quint16(model);
    s.identity.buildId = kGoodBuild;
    s.identity.flashType = 0; // the sample's "Flash" value
    // The device differs in its NV set and its CD image, agrees in everything else.
    const QByteArray config = imageData(s.recipe, "config.xml");
    // Both patterns must occur in the sample's config.xml; if one did not, the device would agree
    // with the package on that value and the run would have less to update.
    s.deviceConfig = replaced(replaced(config, "QCN-EU-0042", "QCN-EU-0001"), "<WINDOWS>4.2.17", "<WINDOWS>4.2.16");
    return s;
}

inline QStringList ids(std::initializer_list<int> numbers)
{
    QStringList out;
    for (int n : numbers)
        out << QString::number(n);
    return out;
}

// Status numbers of a complete run, in the string form SlotUpdateStatus stores. Order and repeats
// matter: 60 comes both before and after 42.
inline const QStringList kFullRun = ids({19, 25, 27, 29, 31, 36, 39, 40, 60, 42, 60, 51});

// Every record of the static NV block arrived as an NV item.
inline void checkStaticNv(ScenarioHost &host, DiagSim &sim)
{
    const QByteArray block = host.state.filteredNvBlock.left(host.state.filteredNvLength);
    // Without this an empty block would pass, as the loop would compare nothing.
    QVERIFY(block.size() >= 136);
    for (int at = 0; at + 136 <= block.size(); at += 136) {
        // A record is 136 bytes: the item number at offset 4, low byte first, and 128 bytes of
        // data at offset 8. Bytes 0x98 0x3A give 0x3A98, item 15000. The quint8 casts keep bytes
        // above 0x7F from turning negative.
        const int item = quint8(block[at + 4]) | quint8(block[at + 5]) << 8;
        QCOMPARE(sim.nvItem(item), block.mid(at + 8, 128));
    }
}

inline void checkImages(const Setup &s, DiagSim &sim, const QList<QPair<int, QByteArray>> &typed)
{
    const DiagSim::Flash flash = sim.flash();
    // The count catches images that were written but not expected; the loop then catches missing
    // or different ones. The partition table is held separately and is not part of typed.
    QCOMPARE(flash.images.keys().size(), typed.size());
    for (const auto &t : typed)
        QCOMPARE(flash.images.value(t.first), imageData(s.recipe, t.second));
    QCOMPARE(flash.partitionTable, imageData(s.recipe, "partition.mbn"));
}

inline void checkProgrammer(const Setup &s, DiagSim &sim, quint32 address)
{
    quint32 base = 0;
    const QByteArray memory = sim.dmssMemory(&base);
    QCOMPARE(base, address);
    // Memory may run on past the programmer, so only its leading bytes are compared; a shorter
    // memory still fails.
    QCOMPARE(memory.left(imageData(s.recipe, "nandprgcombined.mbn").size()), imageData(s.recipe, "nandprgcombined.mbn"));
}

// Needs at least eight values: values[0] belongs to item 15001 and values[7] to 15008. With
// kItemNumbers, item 15004 must hold a 2 followed by 127 zero bytes.
inline void checkNvItems(DiagSim &sim, const QByteArray &values)
{
    for (int n = 1; n <= 8; ++n) {
        QByteArray block(128, '\0');
        block[0] = values[n - 1];
        QCOMPARE(sim.nvItem(15000 + n), block);
    }
}

inline bool sentRequest(DiagSim &sim, const QByteArray &prefix)
{
    for (const QByteArray &r : sim.requests())
        if (r.startsWith(prefix))
            return true;
    return false;
}

inline const QByteArray kUpdateEnd = QByteArray::fromHex("4bfa05000001");
// The sample's eight configuration items: 0 1 1 2 0 0 0 1.
inline const QByteArray kItemNumbers("\x00\x01\x01\x02\x00\x00\x00\x01", 8);

// Every file under a folder with its bytes, by relative path.
inline QMap<QString, QByteArray> folderContents(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // A file that cannot be opened is entered as "?", so it does not look like an empty one.
        // Relative paths as keys let two folders in different places compare equal.
        files.insert(QDir(root).relativeFilePath(path), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?"));
    }
    return files;
}


// Lets both function types travel in a QVariant, which Qt Test's data tables need to hold them as
// columns.
Q_DECLARE_METATYPE(Adjust)
Q_DECLARE_METATYPE(Check)

#endif
