/*
 * Builds firmware packages in memory, reads them back and compares what the reader made of them
 * with what went in, for good packages as well as damaged, truncated or foreign files. A recipe is
 * turned into bytes, and the helper for reading takes those through the trailer, the image names
 * and the directory, in that order. The tests then look at the resulting state, the recorded user
 * reports and the host files written to a folder. The message table is a singleton shared between
 * tests, so it is emptied before each of them. Further tests call the executable inspection, the
 * device file name check and the whole-file helpers directly.
 */
#include "configxmlmodel.h"
#include "exeimage.h"
#include "fileutil.h"
#include "packagereader.h"
#include "packagewriter.h"
#include "samplepackage.h"
#include "stringtable.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstring>
#include <vector>

using Damage = PackageRecipe::Damage;
// Lets a damage value travel through a QTest data column and come back out of QFETCH. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(PackageRecipe::Damage)

namespace {

// Flattens the three kinds of report into one list of strings, so a test compares their texts and
// their order across kinds in a single step. A pause is only noted, so a row that expects "pause
// 6000" does not wait six seconds.
class Recorder : public PackageReports
{
public:
    QStringList events;
    void status(int message) override { events << QStringLiteral("status %1").arg(message); }
    void messageBox(int message) override { events << QStringLiteral("box %1").arg(message); }
    void pause(int ms) override { events << QStringLiteral("pause %1").arg(ms); }
};

// Keeps the host folder alive together with the state read from it: QTemporaryDir deletes its
// folder when destroyed, so the host files can be checked only while this object exists. That
// member also makes the struct non-copyable, hence the unique_ptr returned by read().
struct Loaded {
    QTemporaryDir dir;
    PackageState state;
    Recorder reports;
    bool valid = false;
};

// Runs the three reading steps in the order they depend on. The later two also run when no trailer
// was found, so their handling of an empty state is tested too; valid then holds the verdict of
// the last step.
std::unique_ptr<Loaded> read(const QByteArray &file, const QString &hostDir = QString())
{
    auto loaded = std::make_unique<Loaded>();
    // A null hostDir, the default, selects the temporary folder owned by the result. The test is
    // for null, not empty, so an empty but non-null path would be passed on as given.
    loadPackageTrailer(loaded->state, file, hostDir.isNull() ? loaded->dir.path() : hostDir, QStringLiteral("en"),
                       loaded->reports);
    registerImageNames(loaded->state);
    loaded->valid = parsePackageDirectory(loaded->state, loaded->reports);
    return loaded;
}

// Ends the whole test program through qFatal if the sample cannot be made, because QVERIFY cannot
// be used in a function that returns a value.
PackageRecipe sample(int kind)
{
    PackageRecipe recipe;
    QString error;
    if (!samplePackageRecipe(kind, QStringLiteral(VREXPACK_SAMPLE_DIR), QStringLiteral(VREXPACK_ASSET_DIR), &recipe, &error))
        qFatal("%s", qPrintable(error));
    return recipe;
}

QByteArray build(const PackageRecipe &recipe)
{
    QString error;
    // An empty result is the sign of failure; error then holds the reason.
    const QByteArray bytes = buildPackageFile(recipe, &error);
    if (bytes.isEmpty())
        qFatal("%s", qPrintable(error));
    return bytes;
}

// Copies the bytes, so the result does not depend on the state's lifetime. An entry without data
// and one with zero bytes both give an empty array; tests that must tell them apart look at the
// data pointer itself.
QByteArray imageData(const PackageState &state, int index)
{
    const ImageTableEntry &e = state.imageTable.at(index);
    return e.data ? QByteArray(reinterpret_cast<const char *>(e.data), int(e.size)) : QByteArray();
}

// A file that cannot be opened reads as empty, so a comparison with non-empty expected content
// fails without a separate check for existence.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Supplies a real program file with no package attached. It needs the application object, so it
// may be called from tests and data functions but not from a static initializer.
QByteArray ownExecutable()
{
    return readFile(QCoreApplication::applicationFilePath());
}

// Everything a package yields, in one comparable form.
QStringList summary(const PackageState &state)
{
    QStringList lines;
    for (int i = 0; i < state.imageTable.size(); ++i) {
        // Takes only the first 64 hex digits, which are the first 32 bytes of an image, to keep
        // the lines short. Differences further into an image do not show here.
        lines << QStringLiteral("%1 %2 %3").arg(i).arg(QString::fromLatin1(state.imageTable[i].name),
                                                      QString::fromLatin1(imageData(state, i).toHex().left(64)));
    }
    for (auto it = state.versionMap.constBegin(); it != state.versionMap.constEnd(); ++it)
        lines << it.key() + QLatin1Char('=') + it.value();
    lines << state.nvSkipList.join(QLatin1Char(','));
    lines << QString::fromLatin1(state.filteredNvBlock.toHex());
    lines << QString::number(state.platformKind) << QString::number(state.packageValid);
    return lines;
}

// Puts bands in as raw attribute text, for example LTE800="yes", so the caller has to write valid
// XML attributes. Both arguments go in with one arg call, so a percent sign in the first is not
// expanded again.
QByteArray configWith(const QString &bands, const QString &div)
{
    return QStringLiteral("<CONTENT><Hardware><Band %1/><Div_calibration>%2</Div_calibration></Hardware></CONTENT>")
        .arg(bands, div)
        .toUtf8();
}

// The ids overlap on purpose: 856 stands in UMTS850, Default and Diversity, which makes duplicates
// and multiple removals visible. There is no UMTS800 group, so that band has to fall back on the
// one for UMTS850.
const QByteArray skipNvList = QByteArrayLiteral(
    "<Band version=\"1.3\"><UMTS2100><i>10</i></UMTS2100><UMTS850><i>856</i><i>857</i></UMTS850>"
    "<LTE800><i>800</i></LTE800><Default><i>1</i><i>856</i></Default><Diversity><i>856</i><i>800</i></Diversity>"
    "</Band>");

// Reports a larger size than it can deliver, as a file that shrinks after its size was taken.
class ShrinkingDevice : public QBuffer
{
public:
    using QBuffer::QBuffer;
    qint64 size() const override { return QBuffer::size() + 100; }
};

} // namespace

// Each private slot is a test, and a slot with the suffix _data fills the rows for the slot it is
// named after. The class has no data members, so the tests share nothing through it.
class TestPackageReader : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before each test function and again before each data row. Without it the
    // message table of the previous package would still answer messageText() and languageCodes()
    // in the next test.
    void init() { StringTable::instance().clear(); }

    // Follows one undamaged package through the reader and checks each kind of result: image
    // table, version map, skip list, filtered NV records, host files and messages.
    void kind4Sample()
    {
        const PackageRecipe recipe = sample(4);
        auto l = read(build(recipe));
        QVERIFY(l->valid);
        QVERIFY(l->reports.events.isEmpty());
        const PackageState &s = l->state;
        QCOMPARE(s.trailerSource, PackageState::TrailerSource::FileEnd);
        QCOMPARE(s.platformKind, quint16(4));
        // There are 17 fixed entries, present whether or not the package fills them, and the three
        // extra images take indexes 17 to 19.
        QCOMPARE(s.imageTable.size(), 20);
        // "AMSS.MBN" fills the fixed entry; extras follow in directory order, the repeated one twice.
        QCOMPARE(findImageIndex(s, "AmSs.MbN"), 7);
        QCOMPARE(imageData(s, 7), generatedImage("AMSS.MBN", 20000));
        QCOMPARE(s.imageTable[17].name, QByteArray("/brew/cfg.dat"));
        QCOMPARE(s.imageTable[18].name, QByteArray("/nv/item_files/conf.bin"));
        QCOMPARE(s.imageTable[19].name, QByteArray("/brew/cfg.dat"));
        QCOMPARE(s.imageTable[17].size, 700u);
        QCOMPARE(s.imageTable[19].size, 900u);
        // The repeated name is counted twice here, so this is the number of extra directory
        // entries and not of distinct names.
        QCOMPARE(s.extraImageNames.size(), 3);
        // The name occurs at 17 and at 19; the search ignores case and returns the first.
        QCOMPARE(findImageIndex(s, "/BREW/cfg.dat"), 17);
        // A name without a match yields 17, the number of fixed entries. In this package that is
        // also the index of the first extra image.
        QCOMPARE(findImageIndex(s, "nothing.mbn"), 17);
        QVERIFY(!s.imageTable[2].data);  // no qcsblhd_cfgdata.mbn in a kind-4 sample

        QCOMPARE(s.versionMap.value("Firmware_External_Ver"), QStringLiteral("V2.4.0-EU"));
        QCOMPARE(s.versionMap.value("WINDOWS"), QStringLiteral("4.2.17"));
        QCOMPARE(s.versionMap.value("WEBUI"), QStringLiteral("1.8.0"));
        QCOMPARE(s.versionMap.size(), 5);
        // UMTS2100, UMTS800 (the UMTS850 group), EGSM900 and LTE800, then the defaults; 1001 is diversity.
        QCOMPARE(s.nvSkipList, (QStringList{"1000", "1040", "1041", "1060", "1061", "1140", "1141", "2000", "2001",
                                            "2002"}));
        // The sample backup has 41 whole records, so 12 of them were dropped by the skip list.
        QCOMPARE(s.filteredNvLength, 29 * NvItemRecord::Size);
        for (int i = 0; i < s.filteredNvLength / NvItemRecord::Size; ++i) {
            // The block is a plain run of fixed-size records, so record i starts at i times the
            // record size.
            const NvItemRecord r = NvItemRecord::read(
                reinterpret_cast<const uchar *>(s.filteredNvBlock.constData()) + i * NvItemRecord::Size);
            QVERIFY2(!s.nvSkipList.contains(QString::number(r.itemId)), qPrintable(QString::number(r.itemId)));
        }
        QVERIFY(s.staticNvScratch.isEmpty());
        // The 9 is a position in the recipe's own list, where the sample keeps config.xml, not an
        // index into the image table.
        QCOMPARE(s.configXml, recipe.images[9].data);
        QCOMPARE(s.dynamicNvList, recipe.dynamicNvList);

        QCOMPARE(readFile(l->dir.filePath("logo.bmp")), recipe.picture);
        QCOMPARE(readFile(l->dir.filePath("logo.ico")), recipe.icon);
        QCOMPARE(readFile(l->dir.filePath("help.pdf")), recipe.helpDocument);
        QCOMPARE(messageText(1), QStringLiteral("Welcome"));
    }

    // For kind 2 the directory walk stops at the first name it does not know. Here "unknown.bin"
    // comes third, so the two images before it are taken, and partition.mbn and config.xml after
    // it are left out without making the package invalid.
    void kind2WalkEndsAtUnknownName()
    {
        PackageRecipe recipe = sample(2);
        // Copied out first, since the next statement replaces the list it comes from.
        const QByteArray config = recipe.images[9].data;
        recipe.images = {{"amss.mbn", "A"}, {"dbl.mbn", "D"}, {"unknown.bin", "U"}, {"partition.mbn", "P"},
                       {"config.xml", config}};
        auto l = read(build(recipe));
        QVERIFY(l->valid);
        QCOMPARE(l->state.imageTable.size(), 17);
        QCOMPARE(imageData(l->state, 7), QByteArray("A"));
        QCOMPARE(imageData(l->state, 12), QByteArray("D"));
        QVERIFY(!l->state.imageTable[1].data);
        // Without config.xml no band is set and only the defaults are skipped.
        QVERIFY(l->state.configXml.isEmpty());
        QCOMPARE(l->state.nvSkipList, (QStringList{"2000", "2001", "2002"}));
        QCOMPARE(l->state.versionMap.value("WINDOWS"), QString());
        // No static.qcn: nothing to restore, and the package is still valid.
        QCOMPARE(l->state.filteredNvLength, 0);
    }

    // The second column is the number of table entries that have data, counted over the whole
    // table and so including extra images.
    void everyKindReadsItsSample_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("images");
        QTest::newRow("1") << 1 << 12;
        QTest::newRow("4") << 4 << 14;
        QTest::newRow("2") << 2 << 14;
        QTest::newRow("3") << 3 << 11;
    }

    void everyKindReadsItsSample()
    {
        QFETCH(int, kind);
        QFETCH(int, images);
        auto l = read(build(sample(kind)));
        QVERIFY(l->valid);
        QCOMPARE(l->state.platformKind, quint16(kind));
        int filled = 0;
        // Counts by pointer, because the table has its fixed entries even where a package supplies
        // nothing for them.
        for (const ImageTableEntry &e : l->state.imageTable)
            filled += e.data ? 1 : 0;
        QCOMPARE(filled, images);
        QCOMPARE(l->state.filteredNvLength, 29 * NvItemRecord::Size);
        // Every sample holds what an update of its kind writes.
        QVERIFY2(checkPackageContents(l->state), qPrintable(l->state.damage));
    }

    // Expected lists are written in the exact order and with the duplicates the reader produces:
    // the groups of the enabled bands first, then the defaults, then the removal of diversity ids.
    void skipList_data()
    {
        QTest::addColumn<QString>("bands");
        QTest::addColumn<QString>("div");
        QTest::addColumn<QStringList>("skip");
        QTest::newRow("defaults always") << "" << "yes" << QStringList{"1", "856"};
        // UMTS800 brings in 856 and 857 from the UMTS850 group, and the defaults add 1 and 856.
        // The second 856 stays, as duplicates are not merged.
        QTest::newRow("umts800 uses umts850") << "UMTS800=\"yes\"" << "yes" << QStringList{"856", "857", "1", "856"};
        // The attributes are written in the reverse of the expected order: the result starts with
        // 10 from UMTS2100, so the reader's own band order decides and not the order in
        // config.xml.
        QTest::newRow("table order") << "LTE800=\"yes\" UMTS850=\"yes\" UMTS2100=\"yes\"" << ""
                                     << QStringList{"10", "856", "857", "800", "1", "856"};
        QTest::newRow("flag must be lower-case yes") << "UMTS850=\"Yes\"" << "" << QStringList{"1", "856"};
        // Both UMTS bands give 856 and 857, LTE800 gives 800, and the defaults give 1 and 856.
        // Taking out the diversity ids 856 and 800 wherever they occur leaves 857, 857 and 1.
        QTest::newRow("diversity removed for no, every copy")
            << "UMTS850=\"yes\" UMTS800=\"yes\" LTE800=\"yes\"" << "no" << QStringList{"857", "857", "1"};
        QTest::newRow("diversity removed for No") << "LTE800=\"yes\"" << "No" << QStringList{"1"};
        // Only the spellings "no" and "No" are shown to trigger the removal; "NO" leaves 800 and
        // 856 in the list.
        QTest::newRow("diversity kept for NO") << "LTE800=\"yes\"" << "NO" << QStringList{"800", "1", "856"};
    }

    void skipList()
    {
        QFETCH(QString, bands);
        QFETCH(QString, div);
        QFETCH(QStringList, skip);
        PackageRecipe recipe = sample(4);
        // Only the two images that matter for the filter are packed. Item 856 has two records in
        // the backup, so the test also sees whether a skipped id loses each of its records.
        recipe.images = {{"config.xml", configWith(bands, div)},
                       {"static.qcn", staticNvBackup({{1, 0}, {10, 0}, {856, 0}, {856, 1}, {857, 0}, {900, 0}})}};
        recipe.dynamicNvList = skipNvList;
        auto l = read(build(recipe));
        QVERIFY(l->valid);
        QCOMPARE(l->state.nvSkipList, skip);
        QSet<int> ids;
        for (const QString &id : skip)
            ids.insert(id.toInt());
        int kept = 0;
        // Works out the expected count from the same ids as the backup above, so the two lists
        // must be changed together. For the row "defaults always" the skipped ids are 1 and 856,
        // which leaves 10, 857 and 900, or three records.
        for (int id : {1, 10, 856, 856, 857, 900})
            kept += ids.contains(id) ? 0 : 1;
        QCOMPARE(l->state.filteredNvLength, kept * NvItemRecord::Size);
    }

    // An entry that is no number is converted to 0, so "abc" drops the record of item 0 and leaves
    // item 5 alone.
    void nonNumericSkipEntryCountsAsZero()
    {
        PackageRecipe recipe = sample(4);
        recipe.images = {{"static.qcn", staticNvBackup({{0, 0}, {5, 0}})}};
        recipe.dynamicNvList = "<Band version=\"1.5\"><Default><i>abc</i></Default></Band>";
        auto l = read(build(recipe));
        QVERIFY(l->valid);
        QCOMPARE(l->state.filteredNvLength, NvItemRecord::Size);
        QCOMPARE(NvItemRecord::read(reinterpret_cast<const uchar *>(l->state.filteredNvBlock.constData())).itemId,
                 quint16(5));
    }

    // Every damage is refused before anything is taken from the directory, and named in the
    // program's own words: the message table may be the damaged part, and message 45 would blame
    // config.xml.
    void damagedPackages_data()
    {
        QTest::addColumn<PackageRecipe::Damage>("damage");
        // Tells whether the trailer led to a package at all. If so, the message table is loaded
        // and the host files are written before the directory is judged; if not, neither happens.
        QTest::addColumn<bool>("found");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("named");
        QTest::newRow("header offset outside") << Damage::HeaderOffsetOutside << false << QStringList()
                                               << "the package trailer does not match the length of the package";
        QTest::newRow("blob outside") << Damage::BlobOutside << false << QStringList()
                                      << "its message table lies outside the package";
        QTest::newRow("cut short") << Damage::CutShort << false << QStringList()
                                   << "the package trailer does not match the length of the package";
        QTest::newRow("entry past end") << Damage::EntryPastEnd << true << QStringList()
                                        << "the image \"nandprgcombined.mbn\" reaches past the end of the file";
        QTest::newRow("first size raised")
            << Damage::FirstSizeRaised << true << QStringList()
            << "the image \"nandprgcombined.mbn\" and the image \"partition.mbn\" overlap or are out of the directory's order";
        // The picture follows the last image in the file, so a last image that is too long
        // collides with it instead of with another image.
        QTest::newRow("last size raised") << Damage::LastSizeRaised << true << QStringList()
                                          << "the image \"/brew/cfg.dat\" runs into the picture";
        // A smaller first image overlaps nothing, so it is the total of the sizes that gives this
        // damage away.
        QTest::newRow("first size lowered") << Damage::FirstSizeLowered << true << QStringList()
                                            << "the sizes in its directory do not add up to the package's length";
        QTest::newRow("first two swapped")
            << Damage::FirstTwoSwapped << true << QStringList()
            << "the image \"nandprgcombined.mbn\" and the image \"partition.mbn\" overlap or are out of the directory's order";
        QTest::newRow("name unterminated") << Damage::NameUnterminated << true << QStringList()
                                           << "the name of directory entry 1 has no end";
        QTest::newRow("kind 0") << Damage::KindZero << true << QStringList() << "its platform kind 0 is none of 1 to 4";
        QTest::newRow("kind 5") << Damage::KindFive << true << QStringList() << "its platform kind 5 is none of 1 to 4";
        // The one row with user reports. The unsupported list version gets its own box 63, and the
        // general box 45 follows, each with a pause of 6000 ms.
        QTest::newRow("nv list 1.1") << Damage::NvListVersion11 << true
                                     << QStringList{"box 63", "pause 6000", "box 45", "pause 6000"}
                                     << "its dynamic NV list cannot be used";
    }

    void damagedPackages()
    {
        QFETCH(PackageRecipe::Damage, damage);
        QFETCH(bool, found);
        QFETCH(QStringList, events);
        QFETCH(QString, named);
        PackageRecipe recipe = sample(4);
        recipe.damage = damage;
        auto l = read(build(recipe));
        QVERIFY(!l->valid);
        QVERIFY(!l->state.packageValid);
        QCOMPARE(l->reports.events, events);
        // Only a part of the message is compared here; mismatchedLengthIsTold() checks complete
        // texts.
        QVERIFY2(l->state.damage.contains(named), qPrintable(l->state.damage));
        QVERIFY(l->state.damage.startsWith(QLatin1String("ERROR:")));
        QCOMPARE(l->state.headerOffset >= 0, found);
        // "No package": neither a message table nor host files.
        QCOMPARE(QDir(l->dir.path()).entryList(QDir::Files).size(), found ? 3 : 0);
        // Without its table the program speaks its own English.
        QCOMPARE(messageText(1), QStringLiteral("Welcome"));
        // Message 1 reads "Welcome" in the package's table and in the built-in English alike, so
        // the language codes are what shows whether a table was loaded.
        QCOMPARE(languageCodes().isEmpty(), !found);
        // Nothing of a refused directory is left for the update to write.
        if (found && events.isEmpty()) {
            // The row with reports is left out of this check, since its fault lies in the NV list
            // and not in the directory.
            for (const ImageTableEntry &e : l->state.imageTable)
                QVERIFY(!e.data && e.size == 0);
        }
    }

    // A file whose trailer does not count its length: each way it comes about is told for what it
    // is, a program with no package above all, never as bytes inserted.
    void mismatchedLengthIsTold_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("why");
        // A real program in front of the package gives the reader an end of the program to measure
        // from. That is how a file without a usable trailer can be told apart as bare, cut inside
        // the program, or cut inside the package.
        const QByteArray elf = ownExecutable();
        PackageRecipe recipe = sample(4);
        recipe.host = elf;
        const QByteArray packed = build(recipe);
        // Inside the first image, after the kind-4 directory.
        const int inImage = elf.size() + PackageHeader::Size + 150000 + 100;
        const QString mismatch = QStringLiteral("the package trailer does not match the length of the package ");
        const QString cutShort = mismatch + QStringLiteral("(is the file cut short?)");

        QTest::newRow("bare program") << elf << "it carries none (the file ends where the program itself ends)";
        QTest::newRow("program cut short")
            << elf.left(elf.size() - 1000)
            << "the file ends inside the program itself, before any package (is the file cut short?)";
        // The trailer goes with the last 1000 bytes, but there is still data behind the end of the
        // program, and that points to a cut package instead of a missing one.
        QTest::newRow("package cut by 1000 bytes") << packed.left(packed.size() - 1000) << cutShort;
        QTest::newRow("package cut into its trailer") << packed.left(packed.size() - 20) << cutShort;
        // The zeros of the kind-4 directory's unused entries.
        QTest::newRow("package cut in its directory")
            << packed.left(elf.size() + PackageHeader::Size + 100000) << cutShort;
        // insert() changes the array it is called on, so each row works on a copy and packed stays
        // whole for the rows below. The trailer is still at the end of the file, but the lengths
        // it counts are now 16 bytes short.
        QTest::newRow("bytes inserted") << QByteArray(packed).insert(inImage, QByteArray(16, 'x'))
                                        << mismatch + "(the file holds 16 bytes more than the trailer counts: were "
                                                      "bytes inserted into the file?)";
        QTest::newRow("bytes cut out") << QByteArray(packed).remove(inImage, 16)
                                       << mismatch + "(the file holds 16 bytes fewer than the trailer counts: were "
                                                     "bytes cut out of the file?)";
        // Here the trailer itself is intact but no longer last, so the reader has to find it
        // further up to be able to count the 300 bytes behind it.
        QTest::newRow("bytes appended") << packed + QByteArray(300, 'x')
                                        << mismatch + "(300 bytes follow the package's trailer: were bytes added to "
                                                      "the end of the file?)";
        // Set only now, after packed was built, so the rows above use an undamaged package.
        recipe.damage = Damage::HeaderOffsetOutside;
        // The damaged header offset lies 4096 bytes beyond the start of the trailer, which is the
        // file's length less the trailer's size. The arg calls bind to the second literal alone,
        // not to the joined text.
        QTest::newRow("trailer damaged")
            << build(recipe)
            << mismatch + QStringLiteral("(the trailer's package starts at byte %1 and runs to the end of the file, but "
                                         "its header offset is %2: is the trailer damaged?)")
                              .arg(elf.size())
                              .arg(packed.size() - PackageTrailer::Size + 4096);
    }

    void mismatchedLengthIsTold()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, why);
        auto l = read(file);
        QVERIFY(!l->valid);
        // Compares the complete sentence, so a change of wording in the reader has to be made here
        // too.
        QCOMPARE(l->state.damage, QStringLiteral("ERROR:No firmware package can be read from this program: %1.").arg(why));
        QVERIFY(QDir(l->dir.path()).entryList(QDir::Files).isEmpty());
    }

    void unreadableNvList_data()
    {
        QTest::addColumn<QByteArray>("nvList");
        QTest::newRow("missing") << QByteArray();
        // The root element is never closed, so the parser fails although the version attribute is
        // readable.
        QTest::newRow("not xml") << QByteArray("<Band version=\"1.4\">");
        // This one is well-formed XML, yet a list that declares entities is turned down in the
        // same way as a broken one.
        QTest::newRow("entity declarations") << QByteArray("<!DOCTYPE Band [<!ENTITY x \"1\">]><Band version=\"1.4\"/>");
    }

    void unreadableNvList()
    {
        QFETCH(QByteArray, nvList);
        PackageRecipe recipe = sample(4);
        recipe.dynamicNvList = nvList;
        auto l = read(build(recipe));
        QVERIFY(!l->valid);
        // Box 63 is absent, as it belongs to a list that can be read but has the wrong version.
        QCOMPARE(l->reports.events, (QStringList{"box 45", "pause 6000"}));
    }

    // The backup ends in 50 bytes that do not make up a record. The table entry keeps the full
    // size with those bytes, while the filter works on the 41 whole records and gives the same 29
    // as for the undamaged sample.
    void partialNvRecordDropped()
    {
        PackageRecipe recipe = sample(4);
        recipe.damage = Damage::PartialNvRecord;
        auto l = read(build(recipe));
        QVERIFY(l->valid);
        QCOMPARE(l->state.imageTable[ImageStaticQcn].size, quint32(41 * NvItemRecord::Size + 50));
        QCOMPARE(l->state.filteredNvLength, 29 * NvItemRecord::Size);
    }

    // A config.xml that does not parse is treated as one that sets nothing: the package stays
    // valid, no band is enabled and the version map has no firmware version.
    void unreadableConfigSkipsDefaultsOnly()
    {
        PackageRecipe recipe = sample(4);
        recipe.images = {{"config.xml", "<CONTENT><Hardware>"}};
        auto l = read(build(recipe));
        QVERIFY(l->valid);
        QCOMPARE(l->state.nvSkipList, (QStringList{"2000", "2001", "2002"}));
        QCOMPARE(l->state.versionMap.value("Firmware_External_Ver"), QString());
    }

    // Names beside the refused ones: a dot inside a name, a doubled "/" anywhere, and the
    // lengths on either side of the path limit.
    void deviceFileNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        // An empty fault means the name is accepted; otherwise the text must occur in the returned
        // reason.
        QTest::addColumn<QString>("fault");
        QTest::newRow("dot names") << QByteArray("/.brew/..cfg/x..dat.") << QString();
        QTest::newRow("doubled at the start") << QByteArray("//brew/x.dat") << QString();
        QTest::newRow("doubled twice") << QByteArray("/brew//sub//x.dat") << QString();
        // The prefix "/brew/" has 6 bytes, so 53 more give 59, the longest length accepted here,
        // and 54 more in the next row give 60, which is refused.
        QTest::newRow("59 bytes") << "/brew/" + QByteArray(53, 'p') << QString();
        QTest::newRow("60 bytes") << "/brew/" + QByteArray(54, 'p') << "is 60 bytes long";
        QTest::newRow("the root") << QByteArray("/") << "ends in \"/\"";
        QTest::newRow("..") << QByteArray("/..") << "holds \"..\" in place of a name";
        QTest::newRow("three / at the end") << QByteArray("/brew///") << "ends in \"/\"";
    }
    void deviceFileNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, fault);
        // The check takes the bare name, so no package has to be built for these rows.
        const QString why = deviceFileNameFault(name);
        QVERIFY2(fault.isEmpty() ? why.isEmpty() : why.contains(fault), qPrintable(why));
        if (!fault.isEmpty())
            QVERIFY(why.startsWith(QStringLiteral("its directory's entry \"%1\" ").arg(QString::fromLatin1(name))));
    }

    // Files without any package. They are refused quietly: no trailer source, no report to the
    // user and no file in the host folder.
    void foreignFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("short") << QByteArray(55, '\x01');
        QTest::newRow("untouched elf") << ownExecutable();
        QByteArray noise(8192, '\0');
        // A fixed formula instead of random numbers, so a failure can be repeated. For i = 1 the
        // low byte of 7919 is 0xEF and the shifted part is 0, which gives the byte 0xEF.
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919) ^ (i >> 3));
        QTest::newRow("noise") << noise;
    }

    void foreignFiles()
    {
        QFETCH(QByteArray, file);
        auto l = read(file);
        QVERIFY(!l->valid);
        QCOMPARE(l->state.trailerSource, PackageState::TrailerSource::None);
        QVERIFY(l->reports.events.isEmpty());
        QVERIFY(QDir(l->dir.path()).entryList(QDir::Files).isEmpty());
    }

    // A package appended to a program must read the same as the package alone, although its
    // offsets in the file are shifted by the program's length.
    void elfHostReadsLikeBareFile()
    {
        const QByteArray elf = ownExecutable();
        // The literal is split because a hex escape takes in as many hex digits as follow, and the
        // E of ELF would be read as one.
        QVERIFY(elf.startsWith("\x7f" "ELF"));
        PackageRecipe recipe = sample(4);
        auto bare = read(build(recipe));
        recipe.host = elf;
        auto hosted = read(build(recipe));
        QVERIFY(hosted->valid);
        QCOMPARE(hosted->state.trailerSource, PackageState::TrailerSource::FileEnd);
        QVERIFY(hosted->state.imageEnd > 0 && hosted->state.imageEnd <= elf.size());
        // The summary contains no file offsets, which is why the two states can be equal.
        QCOMPARE(summary(hosted->state), summary(bare->state));
    }

    // Reads the same file once through the buffered loader and once through the normal one for a
    // path, and expects equal results.
    void mappedReadMatchesBufferedRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("package.bin");
        QString error;
        QVERIFY2(writeWholeFile(path, build(sample(4)), &error), qPrintable(error));
        Loaded buffered, mapped;
        loadPackageTrailerBuffered(buffered.state, path, buffered.dir.path(), "en", buffered.reports);
        loadPackageTrailer(mapped.state, path, mapped.dir.path(), "en", mapped.reports);
        for (Loaded *l : {&buffered, &mapped}) {
            registerImageNames(l->state);
            QVERIFY(parsePackageDirectory(l->state, l->reports));
        }
        QCOMPARE(summary(mapped.state), summary(buffered.state));
        const uchar *data = mapped.state.imageTable[7].data;
        // Image data points into the bytes of the file instead of to a copy, so the pointers are
        // good only as long as the state keeps those bytes. The first comparison can be strict
        // because the header comes before any image.
        QVERIFY(data > mapped.state.exeData && data < mapped.state.exeData + mapped.state.exeSize);
    }

    void truncatedAndFlippedPackagesNeverCrash()
    {
        const QByteArray good = build(sample(2));
        // Cuts and single-byte changes across header, directory, blobs and trailer; the
        // sanitizer build turns any read outside the bytes into a failure.
        for (int cut = 0; cut < good.size(); cut += 997)
            read(good.left(cut));
        // The package has no host program, so low offsets fall into its header and the start of
        // the directory, and those counted from the end fall into the trailer.
        const int hot[] = {0, 1, 2, 200, 219, 220, 224, 227, good.size() - 56, good.size() - 48, good.size() - 44,
                           good.size() - 16, good.size() - 12, good.size() - 1};
        for (int at : hot) {
            for (char value : {'\0', '\x01', '\x7f', '\xff'}) {
                QByteArray bad = good;
                bad[at] = value;
                auto l = read(bad);
                // A change may leave the package valid, for instance when the byte already had
                // that value. Then the filtered NV block must still consist of whole records.
                QVERIFY(!l->valid || l->state.filteredNvLength % NvItemRecord::Size == 0);
            }
        }
    }

    // Every single bit of a kind-3 directory's entries: the package is refused with its cause, or
    // it reads as the same images as before (a letter's case, a byte after a name's end). No flip
    // gives a package that reads as valid while an update would write something else.
    void everyDirectoryBitFlipIsRefusedOrHarmless()
    {
        PackageRecipe recipe = sample(3);
        recipe.stringTable = stringTableBlob("1###Welcome\n"); // the damage texts are the program's own
        const QByteArray good = build(recipe);
        // Thousands of reads each write the three host files: in memory where the system has a place for it.
        const QString shm = QStringLiteral("/dev/shm");
        QTemporaryDir hostDir(QFileInfo(shm).isWritable() ? shm + QStringLiteral("/tst_packagereader-XXXXXX")
                                                          : QDir::tempPath() + QStringLiteral("/tst_packagereader-XXXXXX"));
        // One folder serves all the reads below, each overwriting the files of the one before.
        QVERIFY(hostDir.isValid());
        // Compares full image contents, over the fixed entries only. A missing image shows up as
        // an empty array and so counts as a difference from a filled one.
        const auto contents = [](const PackageState &state) {
            QList<QByteArray> images;
            for (int i = 0; i < FixedImageCount; ++i)
                images << imageData(state, i);
            return images;
        };
        auto original = read(good, hostDir.path());
        // The undamaged package has to pass both checks first, or each flip below would count as
        // refused for the wrong reason.
        QVERIFY(original->valid && checkPackageContents(original->state));
        const QList<QByteArray> expected = contents(original->state);
        const int area = PackageHeader::Size;
        // Covers the entries that are in use, starting right behind the header; the unused rest of
        // the directory is not touched.
        const int used = recipe.images.size() * PackageDirEntry::forKind(3).entrySize;
        int refused = 0;
        for (int at = area; at < area + used; ++at) {
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray bad = good;
                bad[at] = char(bad[at] ^ (1 << bit));
                auto l = read(bad, hostDir.path());
                // Either check may do the refusing. A flipped name can leave a directory that
                // parses but lacks an image the update needs, and that is caught by
                // checkPackageContents().
                if (l->valid && checkPackageContents(l->state)) {
                    QVERIFY2(contents(l->state) == expected, qPrintable(QStringLiteral("byte %1 bit %2").arg(at).arg(bit)));
                } else {
                    QVERIFY2(l->state.damage.startsWith(QLatin1String("ERROR:")),
                             qPrintable(QStringLiteral("byte %1 bit %2: %3").arg(at).arg(bit).arg(l->state.damage)));
                    ++refused;
                }
            }
        }
        // There are eight flips per byte, so this asks for more than half of them to be refused.
        // It keeps the test from passing when nearly everything is let through as harmless.
        QVERIFY(refused > used * 4);
    }

    // Checks where the host files go, what happens when the folder cannot take them, and that old
    // content is overwritten.
    void hostFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray file = build(sample(4));

        // A "folder" that is a regular file cannot take any host file.
        const QString notFolder = dir.filePath("plain");
        QVERIFY(writeWholeFile(notFolder, "x", nullptr));
        auto failed = read(file, notFolder);
        QVERIFY(!failed->valid);
        QCOMPARE(failed->reports.events, QStringList{"status 68"});
        // A failed write of the host files also withdraws the package: the header offset is back
        // at -1, as if none had been found.
        QCOMPARE(failed->state.headerOffset, qint64(-1));

        // A stale help document is replaced, not kept.
        const QString folder = dir.filePath("host");
        QVERIFY(QDir().mkpath(folder));
        // A long run of S bytes makes leftovers visible if the new, shorter document were written
        // over the old one without truncating it.
        QVERIFY(writeWholeFile(folder + "/help.pdf", QByteArray(100000, 'S'), nullptr));
        auto written = read(file, folder);
        QVERIFY(written->valid);
        QCOMPARE(readFile(folder + "/help.pdf"), sample(4).helpDocument);
        // The files must follow the given folder and not the current directory of the process.
        QVERIFY(!QFile::exists(QDir::current().filePath("logo.bmp")));
    }

    // The picture, the icon and the help document fail with status 68, 69 and 70; the first of
    // these is covered by hostFiles().
    void hostFileErrorsInOrder_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<QString>("report");
        QTest::newRow("icon") << "logo.ico" << "status 69";
        QTest::newRow("help") << "help.pdf" << "status 70";
    }

    // The expected list has a single report, so reading ends at the first file that fails. The
    // blocking folder gets a subfolder, so that it is not empty and a plain removal cannot clear
    // the way.
    void hostFileErrorsInOrder()
    {
        QFETCH(QString, blocked);
        QFETCH(QString, report);
        QTemporaryDir dir;
        // A folder in the place of the file makes its write fail, whoever runs the test.
        QVERIFY(QDir(dir.path()).mkpath(blocked + "/inside"));
        auto l = read(build(sample(4)), dir.path());
        QVERIFY(!l->valid);
        QCOMPARE(l->reports.events, QStringList{report});
    }

    void peHeaders_data()
    {
        QTest::addColumn<int>("magic");
        QTest::addColumn<int>("rvaCount");
        QTest::addColumn<int>("symbols");
        QTest::addColumn<bool>("pe");
        QTest::addColumn<quint32>("certificate");
        QTest::addColumn<quint64>("imageEnd");
        // The single section starts at 0x200 in the file and has 0x100 bytes, so the image ends at
        // 0x300. The certificate at 0x400 lies behind that and is not counted in.
        QTest::newRow("pe32") << 0x10B << 16 << 0 << true << 0x400u << quint64(0x300);
        QTest::newRow("pe32+") << 0x20B << 16 << 0 << true << 0x400u << quint64(0x300);
        // The certificate is directory entry 4, counted from 0, so a header that declares four
        // entries does not include it. Its offset is still written into the file and must be
        // ignored.
        QTest::newRow("no certificate entry") << 0x10B << 4 << 0 << true << 0u << quint64(0x300);
        // Two symbols of 18 bytes from 0x300 and a string table of 10 bytes add 46 bytes, which
        // moves the end to 0x32E.
        QTest::newRow("symbol table after sections") << 0x10B << 16 << 2 << true << 0x400u << quint64(0x32E);
        QTest::newRow("unknown optional header") << 0x107 << 16 << 0 << false << 0u << quint64(0);
    }

    void peHeaders()
    {
        QFETCH(int, magic);
        QFETCH(int, rvaCount);
        QFETCH(int, symbols);
        QFETCH(bool, pe);
        QFETCH(quint32, certificate);
        QFETCH(quint64, imageEnd);
        // A plain buffer: the compiler sees its size and does not take the writes below for
        // writes into an empty byte array's shared header.
        std::vector<uchar> file(0x600);
        uchar *p = file.data();
        // The COFF header follows the four signature bytes, and the optional header follows the 20
        // bytes of the COFF header, so they start at 0x84 and 0x98.
        const int peAt = 0x80, coff = peAt + 4, optional = coff + 20;
        // The 64-bit form has a longer optional header, which shifts the directory count, the
        // directory entries and the section table; the choices between two offsets below all
        // follow from this.
        const bool plus = magic == 0x20B;
        std::memcpy(p, "MZ", 2);
        qToLittleEndian<quint32>(peAt, p + 0x3C);
        std::memcpy(p + peAt, "PE\0\0", 4);
        qToLittleEndian<quint16>(1, p + coff + 2);
        qToLittleEndian<quint16>(plus ? 240 : 224, p + coff + 16);
        qToLittleEndian<quint16>(quint16(magic), p + optional);
        qToLittleEndian<quint32>(0x200, p + optional + 60);
        qToLittleEndian<quint32>(quint32(rvaCount), p + optional + (plus ? 108 : 92));
        // File offset of the certificate entry, counted from the PE signature: 24 bytes to the
        // optional header, then 96 or 112 to the directories, then four entries of 8 bytes, which
        // makes 152 or 168.
        qToLittleEndian<quint32>(0x400, p + peAt + (plus ? 168 : 152));
        const int section = optional + (plus ? 240 : 224);
        // Raw size of the one section, with its file position in the next line; together they set
        // the end of the image.
        qToLittleEndian<quint32>(0x100, p + section + 16);
        qToLittleEndian<quint32>(0x200, p + section + 20);
        if (symbols) {
            qToLittleEndian<quint32>(0x300, p + coff + 8);
            qToLittleEndian<quint32>(quint32(symbols), p + coff + 12);
            qToLittleEndian<quint32>(10, p + 0x300 + 18 * symbols);  // string table size, its own four bytes included
        }
        const ExeImage image = ExeImage::inspect(p, quint64(file.size()));
        QCOMPARE(image.format == ExeImage::Format::Pe, pe);
        QCOMPARE(image.certificateOffset, certificate);
        QCOMPARE(image.imageEnd, imageEnd);
    }

    // Covers the cases in which no buffer may be returned, and the zero byte that follows the
    // content when one is.
    void readWholeFileCases()
    {
        QTemporaryDir dir;
        qint64 length = -1;
        QVERIFY(!readWholeFile(dir.filePath("missing"), &length));
        QVERIFY(!readWholeFile(dir.path(), &length));
        QVERIFY(!readWholeFile(QString(), &length));

        QVERIFY(writeWholeFile(dir.filePath("data"), "abc", nullptr));
        std::unique_ptr<char[]> bytes = readWholeFile(dir.filePath("data"), &length);
        QVERIFY(bytes);
        QCOMPARE(length, qint64(3));
        // Compares four bytes for a file of three: the buffer has a terminating zero that is not
        // part of the reported length.
        QCOMPARE(QByteArray(bytes.get(), 4), QByteArray("abc\0", 4));

        QVERIFY(writeWholeFile(dir.filePath("empty"), QByteArray(), nullptr));
        bytes = readWholeFile(dir.filePath("empty"), &length);
        // An empty file is a success with a non-null buffer that holds just the terminator, so
        // callers can tell it from a failed read.
        QVERIFY(bytes);
        QCOMPARE(length, qint64(0));
        QCOMPARE(bytes[0], '\0');

        // The content has 10 bytes but the device reports 110. The read must fail as a whole
        // instead of returning a buffer that is only partly filled. The array has to outlive the
        // device, which works on it directly.
        QByteArray content("short read");
        ShrinkingDevice device(&content);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QVERIFY(!readWholeDevice(device, &length));
    }
};

// Creates a QCoreApplication without any GUI, which is what ownExecutable() needs to find the
// program's path. The moc output is included below because the class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestPackageReader)
#include "tst_packagereader.moc"
