/*
 * Checks how CDataValue trees are written to XML files and text and read back, and what happens to
 * the file on disk when a read or save fails. Trees come from two fixed builders and a seeded
 * random generator; the saved files go through xmllint and are then read back or compared with
 * stored ones. Each test works in a temporary folder that init() makes anew, so tests can reuse
 * names such as store.xml. Some tests stage a hostile surrounding: a read-only folder, a file size
 * limit, or a second reader that acts in the middle of a read. CDataValue keeps its last error and
 * its list of moved files outside the single value, so these are checked right after the call that
 * sets them.
 */
#include "CDataValue.h"
#include "FileSizeLimit.h"
#include "LogCapture.h"
#include "WrongShapeFiles.h"

#include <QtTest/QtTest>

#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The two macros come from the build and must expand to string literals, since "/golden" and
// "/malformed" are joined to them as adjacent literals.
const QString kSchema = QStringLiteral(DATAVALUE_SCHEMA);
const QString kGolden = QStringLiteral(VALUE_TEST_DATA "/golden");
const QString kMalformed = QStringLiteral(VALUE_TEST_DATA "/malformed");

// Validates a written file against the shipped schema with a validator we did not write.
bool schemaAccepts(const QString &path, QString *output)
{
    QProcess lint;
    // xmllint reports schema violations on stderr; merging the channels puts them into the text
    // that a failing test prints.
    lint.setProcessChannelMode(QProcess::MergedChannels);
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"), kSchema, path});
    // Also false when xmllint cannot be started, in which case the output stays empty and the test
    // fails without a message.
    if (!lint.waitForFinished(30000))
        return false;
    *output = QString::fromLocal8Bit(lint.readAll());
    // Both parts are needed, because the exit code means nothing after a crash.
    return lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0;
}

// A macro and not a function, because QVERIFY2 returns from the function it stands in: here that
// must be the test itself. The do-while makes it one statement, so it also works under an if
// without braces.
#define VALIDATE(path)                                                                             \
    do {                                                                                           \
        QString lintOutput;                                                                        \
        QVERIFY2(schemaAccepts(path, &lintOutput), qPrintable(lintOutput));                        \
    } while (0)

// Saving also binds the value to the path, so a later saveFile() on it writes to the same file.
#define SAVE_AND_VALIDATE(value, path)                                                             \
    do {                                                                                           \
        QVERIFY2((value).saveFileAs(path), qPrintable(CDataValue::lastError()));                   \
        VALIDATE(path);                                                                            \
    } while (0)

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    // The marker keeps a file that can't be opened apart from one that is empty, which some tests
    // write on purpose.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// A failed check in here marks the test as failed but returns only from this helper; the caller
// carries on.
void writeBytes(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), qint64(data.size()));
}

int fileMode(const QString &path)
{
    struct stat st;
    // The mask drops the file type bits, so a plain file with rw for its owner gives 0600. A
    // missing file gives -1, which equals no mode.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QStringList asideFiles(const QString &dir)
{
    // Looks for folders and hidden entries as well, so that a folder moved by mistake would be
    // found too.
    return QDir(dir).entryList({QStringLiteral("*.unreadable-*")}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The tree of the shipped example: one PC inbox entry with every type.
CDataValue exampleEntry()
{
    // goldenFiles compares the saved form with entry.xml byte by byte, and maps are written in the
    // order of insertion. Moving, adding or changing a line here therefore needs the stored file
    // changed with it.
    CDataValue entry;
    entry.mapSet("Number", "+4912345678");
    entry.mapSet("DateTime", "2024/03/01 12:00:05");
    entry.mapSet("Content", "Fish & chips at 8?");
    entry.mapSet("BoxType", 1);
    entry.mapSet("IMSI", "");
    entry.mapSet("blDeleted", 0);
    entry.mapSet("blArchived", 0);
    entry.mapSet("nRef", 1);
    entry.mapSet("blRecycle", false);
    // 5 * 1024^3, too large for 32 bits, so the value has to keep its 64-bit type on the way
    // through the file.
    entry.mapSet("DownloadVolume", qint64(5368709120));
    entry.mapSet("Date", QDate(2024, 3, 1));
    entry.mapSet("Ratio", 0.25);
    entry.mapSet("LastConnect", CDataValue());
    // XML 1.0 has no way to hold the character 0x01, not even as a character reference, so this
    // text can't be written as it stands.
    entry.mapSet("Report", QStringLiteral("Report:\r\n\x01"));
    CDataValue root(VALUE_TYPE_ARRAY);
    root.arrayAppend(entry);
    return root;
}

// Every shape the writer has: empty containers, nesting, odd keys, encoded texts and keys.
CDataValue shapesTree()
{
    // Starts as a null value; the first mapSet turns it into a map.
    CDataValue root;
    root.mapSet("empty map", CDataValue(VALUE_TYPE_MAP));
    root.mapSet("empty array", CDataValue(VALUE_TYPE_ARRAY));
    CDataValue nested(VALUE_TYPE_ARRAY);
    // arrayAppend hands back the element it added, so the null goes into the inner array and not
    // beside it.
    nested.arrayAppend(CDataValue(VALUE_TYPE_ARRAY)).arrayAppend(CDataValue());
    // Spelled as a sum because 2147483648 doesn't fit an int: the direct literal would have a
    // wider type and would no longer test the int case.
    nested.arrayAppend(-2147483647 - 1);
    root.mapSet("nested", nested);
    root.mapSet("a \"quoted\" <key> & 'more'\tx\ny\rz", "  keeps blanks\r\nand lines  ");
    // The bytes 0xFF and 0xFE occur in no valid UTF-8, so this key has no plain text form.
    root.mapSet(QByteArray("bad utf8 \xff\xfe"), true);
    // The length is given because the constructor would otherwise stop at the NUL and make the key
    // "nul".
    root.mapSet(QByteArray("nul\0key", 7), 1);
    root.mapSet("dup", 1);
    root.mapSet("dup", 2, false);
    // Half of a surrogate pair is legal in a QString but is no character of its own, so it can't
    // be written as UTF-8.
    root.mapSet("lone surrogate", QString(QChar(0xD800)) + QStringLiteral("x"));
    root.mapSet("non-BMP", QString::fromUtf8("\xF0\x9F\x98\x80 \xE2\x82\xAC"));
    root.mapSet("address", CDataValue(reinterpret_cast<const void *>(quintptr(0xDEADBEEFull))));
    // NaN differs from itself under the plain == of doubles. The tests compare whole trees, so
    // they rely on CDataValue's own equality to match NaN with NaN.
    root.mapSet("nan", qQNaN());
    root.mapSet("minus inf", -qInf());
    // The smallest positive double. Written with too little precision or range it would come back
    // as 0.
    root.mapSet("tiny", 5e-324);
    root.mapSet("no date", QDate());
    // mapSet returns the stored element, so the append fills the array inside the map. Year -1
    // needs a sign, and year 10000 below a fifth digit.
    root.mapSet("far dates", CDataValue(VALUE_TYPE_ARRAY)).arrayAppend(QDate(-1, 12, 31));
    root.mapGet("far dates").arrayAppend(QDate(10000, 1, 1));
    root.mapGet("far dates").arrayAppend(QDate(1, 1, 1));
    // Its magnitude, 9223372036854775808, is one more than the largest qint64, so reading the
    // digits first and negating them afterwards would overflow.
    root.mapSet("int64 min", std::numeric_limits<qint64>::min());
    return root;
}

// Builds random trees from a seed. The draws all come from one generator in sequence, so the same
// seed gives the same trees, and adding or removing a single draw changes everything that follows
// it.
class TreeGenerator
{
public:
    explicit TreeGenerator(quint32 seed) : m_rng(seed) {}

    CDataValue value(int depth)
    {
        // Below depth 4 the draw is 0 to 9: seven kinds of scalar, 7 for an array, 8 and 9 for a
        // map. From depth 4 on it is 0 to 6, scalars only, which ends the recursion after five
        // levels, far under the nesting limit of 256.
        const int type = int(m_rng.bounded(depth < 4 ? 10 : 7));
        switch (type) {
        case 0: return CDataValue();
        case 1: return CDataValue(m_rng.bounded(2) == 1);
        case 2: return CDataValue(int(m_rng.generate()));
        case 3: return CDataValue(qint64(m_rng.generate64()));
        case 4: {
            quint64 bits = m_rng.generate64();
            double d;
            // Copies the bits unchanged; converting the number would only give whole values.
            std::memcpy(&d, &bits, sizeof d);
            return CDataValue(d);  // any bit pattern: subnormals, infinities, NaN
        }
        case 5: return CDataValue(text());
        case 6: return m_rng.bounded(2) ? CDataValue(reinterpret_cast<const void *>(quintptr(m_rng.generate64())))
                                       : CDataValue(randomDate());
        case 7: {
            CDataValue a(VALUE_TYPE_ARRAY);
            // 0 to 4 elements, so empty arrays come up as well.
            for (int n = int(m_rng.bounded(5)); n > 0; --n)
                a.arrayAppend(value(depth + 1));
            return a;
        }
        default: {
            CDataValue m(VALUE_TYPE_MAP);
            // Up to 5 entries whose keys come from a list of 14, so a key may well turn up twice
            // in one map.
            for (int n = int(m_rng.bounded(6)); n > 0; --n)
                m.mapSet(key(), value(depth + 1), false);
            return m;
        }
        }
    }

private:
    // Mostly years 1 to 9999; sometimes far outside, where the text takes a sign or more digits.
    QDate randomDate()
    {
        // One date in four falls within 40,000,000 days of Julian day 0, which is roughly 109,000
        // years either way.
        if (m_rng.bounded(4) == 0)
            return QDate::fromJulianDay(qint64(m_rng.bounded(-40000000, 40000000)));
        // 1721426 is 1 January of year 1 and 5373484 is 31 December 9999. The upper bound is
        // exclusive, so the range stops one day before it.
        return QDate::fromJulianDay(qint64(m_rng.bounded(1721426, 5373484)));
    }

    QString text()
    {
        // Each piece is something an XML writer or parser can alter: line ends that parsers
        // normalise, outer blanks, "]]>", which may not stand raw in text, and 0xFFFE and 0xFFFF,
        // which XML excludes. "&amp;" must come back as five characters, not as "&". Pieces also
        // meet: 0xD800 followed by 0xDFFF forms a valid pair, while either one alone does not.
        static const QString pieces[] = {
            QStringLiteral("plain"), QStringLiteral(" lead and trail "), QStringLiteral("\r\n"),
            QStringLiteral("\r"), QStringLiteral("\n\n"), QStringLiteral("\t"), QStringLiteral("<&>\"'"),
            QStringLiteral("]]>"), QString(QChar(0xD800)), QString(QChar(0xDFFF)),
            QString::fromUtf8("\xF0\x9F\x98\x80"), QString(QChar(0xFFFE)), QString(QChar(0xFFFF)),
            QString::fromUtf8("\xC3\xA1\xE2\x82\xAC"), QStringLiteral("&amp;"), QString(QChar(0xFEFF)),
        };
        QString s;
        for (int n = int(m_rng.bounded(6)); n > 0; --n) {
            // About one piece in three is a single control character from 0x00 to 0x1F.
            if (m_rng.bounded(3) == 0)
                s += QChar(ushort(m_rng.bounded(0x20)));  // every control character
            else
                s += pieces[m_rng.bounded(int(sizeof pieces / sizeof pieces[0]))];
        }
        return s;
    }

    QByteArray key()
    {
        // The literal before "e" is split because a hex escape takes all hex digits that follow,
        // and "\x9Fe" would be read as one number. "bad \xC3" ends in the middle of a two-byte
        // UTF-8 sequence, and the explicit length 4 keeps the trailing NUL.
        static const QByteArray keys[] = {
            "Number", "with blank", "quote\"d", "apo'strophe", "<tag>&", "tab\tkey", "line\r\nkey",
            "", "Gr\xC3\xBC\xC3\x9F" "e", "bad \xC3", "\xFF\xFE", QByteArray("nul\0", 4), "\x01", "dup",
        };
        return keys[m_rng.bounded(int(sizeof keys / sizeof keys[0]))];
    }

    QRandomGenerator m_rng;
};

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row.
class TestDataValueFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void randomTreesRoundTrip();
    void goldenFiles_data();
    void goldenFiles();
    void textForm();
    void malformedFilesAreRefused_data();
    void malformedFilesAreRefused();
    void missingFileIsReadQuietly();
    void nestingLimit();
    void oversizedFileIsRefused();
    void newFileIsOwnerOnlyAndModeIsKept();
    void pathBinding();
    void saveIntoReadOnlyFolderKeepsOldFile();
    void writeCutShortKeepsOldFile();
    void unreadableFileIsMovedAside_data();
    void unreadableFileIsMovedAside();
    void wrongShapeIsMovedAsideOnRead_data();
    void wrongShapeIsMovedAsideOnRead();
    void readerMovesAsideOnlyTheFileItRead_data();
    void readerMovesAsideOnlyTheFileItRead();

private:
    // Held by pointer so that init() can replace it. Dropping the old QTemporaryDir deletes its
    // folder with everything in it.
    QScopedPointer<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

// Runs before each test function and each data row, so rows that use the same file name don't see
// each other's files.
void TestDataValueFile::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void TestDataValueFile::randomTreesRoundTrip()
{
    // An unset, non-numeric or zero variable gives 0 and so the fixed default. To repeat a
    // failure, set DATAVALUE_SEED to the seed in the message; the run has to start from tree 0
    // again, because all trees share one generator.
    const quint32 seed = quint32(qEnvironmentVariableIntValue("DATAVALUE_SEED")) ?: 20240301u;
    TreeGenerator gen(seed);
    for (int n = 0; n < 60; ++n) {
        CDataValue tree = gen.value(0);
        // The generated tree 0 is thrown away only after it was drawn, so the later trees don't
        // depend on this special case.
        if (n == 0) {
            // Each control character alone, in a text and in a key, besides the random ones.
            tree = CDataValue(VALUE_TYPE_MAP);
            // Gives 32 entries; for c = 9 both key and text are "a", a tab and "b". For c = 0 the
            // strings keep their length of 3, as QString and QByteArray both store a size.
            for (ushort c = 0; c < 0x20; ++c) {
                const QString text = QStringLiteral("a") + QChar(c) + QStringLiteral("b");
                tree.mapSet(text.toUtf8(), text);
            }
        }
        if (n % 2)
            tree = CDataValue(VALUE_TYPE_MAP).mapSet("root", tree);  // files of maps and of scalars
        const QString file = path(QStringLiteral("tree%1.xml").arg(n));
        SAVE_AND_VALIDATE(tree, file);
        CDataValue back;
        QVERIFY2(back.readFile(file), qPrintable(CDataValue::lastError()));
        QVERIFY2(back == tree, qPrintable(QStringLiteral("seed %1 tree %2").arg(seed).arg(n)));

        // 0 is the compact form and 1 the indented one. Indenting must not add anything to the
        // values, so both have to give the same tree.
        for (int style : {0, 1}) {
            CDataValue parsed;
            QVERIFY2(parsed.parseToDataValue(tree.parseToQString(style)), qPrintable(CDataValue::lastError()));
            QVERIFY2(parsed == tree, qPrintable(QStringLiteral("seed %1 tree %2 style %3").arg(seed).arg(n).arg(style)));
        }
    }
}

void TestDataValueFile::goldenFiles_data()
{
    QTest::addColumn<CDataValue>("tree");
    QTest::addColumn<QString>("golden");
    QTest::newRow("inbox entry") << exampleEntry() << QStringLiteral("entry.xml");
    QTest::newRow("shapes") << shapesTree() << QStringLiteral("shapes.xml");
}

void TestDataValueFile::goldenFiles()
{
    QFETCH(CDataValue, tree);
    QFETCH(QString, golden);
    const QString file = path(golden);
    SAVE_AND_VALIDATE(tree, file);
    // Pins the exact bytes of the format. A round trip alone would not notice a change made to
    // writer and reader alike.
    QCOMPARE(readBytes(file), readBytes(kGolden + QLatin1Char('/') + golden));

    CDataValue read;
    // Reads the stored file and not the one just written, so the reader is checked apart from the
    // writer.
    QVERIFY2(read.readFile(kGolden + QLatin1Char('/') + golden), qPrintable(CDataValue::lastError()));
    QCOMPARE(read, tree);
}

void TestDataValueFile::textForm()
{
    CDataValue v;
    v.mapSet("a", 1);
    v.mapSet("s", " x\r\n");
    v.mapSet("l", CDataValue(VALUE_TYPE_ARRAY)).arrayAppend(true);
    // The carriage return is written as &#13; because an XML parser turns a raw CR LF into a
    // single LF. The leading blank stays as it is.
    const QString compact = v.parseToQString();
    QCOMPARE(compact, QStringLiteral("<map><int key=\"a\">1</int><string key=\"s\"> x&#13;\n</string>"
                                     "<array key=\"l\"><bool>true</bool></array></map>"));
    // Line breaks and indentation go between elements only. The break before </string> belongs to
    // the value, which is why that tag is not indented.
    QCOMPARE(v.parseToQString(1), QStringLiteral("<map>\n  <int key=\"a\">1</int>\n  <string key=\"s\"> x&#13;\n"
                                                 "</string>\n  <array key=\"l\">\n    <bool>true</bool>\n"
                                                 "  </array>\n</map>"));
    QCOMPARE(CDataValue().parseToQString(), QStringLiteral("<null/>"));

    // A whole document is accepted too, with whitespace between elements ignored.
    CDataValue fromDocument(5);
    QVERIFY(fromDocument.parseToDataValue(QString::fromUtf8(readBytes(kGolden + QStringLiteral("/entry.xml")))));
    QCOMPARE(fromDocument, exampleEntry());

    // Bad text leaves the value as it was.
    CDataValue kept = v;
    // Unlike readFile, which leaves a null value after a failure, parsing text changes the target
    // only when it succeeds.
    QVERIFY(!kept.parseToDataValue(QStringLiteral("<map><int key=\"a\">1</int>")));
    QVERIFY(!kept.parseToDataValue(QStringLiteral("plain words")));
    QVERIFY(!kept.parseToDataValue(QString()));
    QVERIFY(!CDataValue::lastError().isEmpty());
    QCOMPARE(kept, v);
}

void TestDataValueFile::malformedFilesAreRefused_data()
{
    QTest::addColumn<QString>("file");
    // Every XML file in the folder becomes a row, so a new malformed case needs only a new file.
    // Sorting by name keeps the order of rows stable.
    const QStringList names = QDir(kMalformed).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    // A wrong path would give an empty list, which has to show up as a failure and not as a test
    // without rows.
    QVERIFY(!names.isEmpty());
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << kMalformed + QLatin1Char('/') + name;
}

void TestDataValueFile::malformedFilesAreRefused()
{
    QFETCH(QString, file);
    LogCapture log;
    // Filled beforehand, so that isNull() below proves that the failed read cleared it.
    CDataValue v = exampleEntry();
    QVERIFY(!v.readFile(file));
    // Taken before parseToDataValue runs below, so anything logged there can't disturb the count
    // of one line per failed read.
    const QStringList lines = log.lines();
    QVERIFY(v.isNull());
    // The path stays bound after a failed read. A later saveFile() therefore goes to the same
    // file, and unreadableFileIsMovedAside depends on that.
    QCOMPARE(v.filePath(), file);
    QVERIFY(CDataValue::lastError().contains(file));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(file), qPrintable(lines.first()));

    CDataValue text = exampleEntry();
    QVERIFY(!text.parseToDataValue(QString::fromUtf8(readBytes(file))));
    QCOMPARE(text, exampleEntry());
}

// A file not there yet (a first start) reads as nothing, with its reason, but is no failure in the log.
void TestDataValueFile::missingFileIsReadQuietly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.path() + QStringLiteral("/NotYet.xml");
    LogCapture log;
    CDataValue v = exampleEntry();
    QVERIFY(!v.readFile(file));
    const QStringList lines = log.lines();
    QVERIFY(v.isNull());
    QVERIFY(CDataValue::lastError().contains(file));
    QVERIFY2(lines.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
}

void TestDataValueFile::nestingLimit()
{
    // The number is level 1 and each round wraps one array around it: nested(1) is 1 and nested(3)
    // is [[1]]. nested(256) is thus 255 arrays around a number.
    auto nested = [](int levels) {
        CDataValue v(1);
        for (int n = 1; n < levels; ++n) {
            CDataValue outer(VALUE_TYPE_ARRAY);
            outer.arrayAppend(std::move(v));
            v = std::move(outer);
        }
        return v;
    };
    CDataValue deepest = nested(256);
    SAVE_AND_VALIDATE(deepest, path(QStringLiteral("256.xml")));
    CDataValue back;
    QVERIFY(back.readFile(path(QStringLiteral("256.xml"))));
    QCOMPARE(back, deepest);

    // One level more is neither written nor read.
    CDataValue tooDeep = nested(257);
    // Aims at the file just written, so the next read also shows that the refused save left the
    // old file in place.
    QVERIFY(!tooDeep.saveFileAs(path(QStringLiteral("256.xml"))));
    QCOMPARE(back.readFile(path(QStringLiteral("256.xml"))), true);
    QVERIFY(!CDataValue().parseToDataValue(tooDeep.parseToQString()));

    // Put together by hand because the writer refuses such a tree. With 299 arrays around one
    // number it has 300 levels.
    const QByteArray depth300 = "<datavalue version=\"1\">" + QByteArray("<array>").repeated(299) + "<int>1</int>"
                                + QByteArray("</array>").repeated(299) + "</datavalue>";
    writeBytes(path(QStringLiteral("300.xml")), depth300);
    CDataValue refused(3);
    QVERIFY(!refused.readFile(path(QStringLiteral("300.xml"))));
    QVERIFY(refused.isNull());
}

void TestDataValueFile::oversizedFileIsRefused()
{
    // A sparse file: the size check must come before any reading.
    QFile big(path(QStringLiteral("big.xml")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.write("<datavalue version=\"1\"><string>") > 0);
    // 268435457 bytes, one more than the limit. Growing the file by resize leaves a hole, so it
    // takes hardly any disk space.
    QVERIFY(big.resize(qint64(256) * 1024 * 1024 + 1));
    big.close();
    CDataValue v(1);
    QVERIFY(!v.readFile(big.fileName()));
    QVERIFY(v.isNull());
    // The content is broken as well, so only a message naming the limit shows that the size was
    // the reason.
    QVERIFY(CDataValue::lastError().contains(QStringLiteral("256 MiB")));
}

void TestDataValueFile::newFileIsOwnerOnlyAndModeIsKept()
{
    const mode_t oldMask = ::umask(0);  // the mode must not depend on the caller's umask
    CDataValue v = exampleEntry();
    const QString file = path(QStringLiteral("new.xml"));
    // Checked only after the mask is restored: a failing QVERIFY returns at once and would leave a
    // umask of 0 to all later tests.
    const bool saved = v.saveFileAs(file);
    ::umask(oldMask);
    QVERIFY(saved);
    QCOMPARE(fileMode(file), 0600);
    VALIDATE(file);

    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    v.mapSet("changed", 1);
    QVERIFY(v.saveFile());
    // A new file gets 0600, so 0640 here means that the save took over the mode of the file it
    // replaced.
    QCOMPARE(fileMode(file), 0640);
    VALIDATE(file);
    CDataValue back;
    QVERIFY(back.readFile(file));
    QCOMPARE(back, v);
}

void TestDataValueFile::pathBinding()
{
    CDataValue v(1);
    QVERIFY(!v.saveFile());  // nothing bound
    QVERIFY(!CDataValue::lastError().isEmpty());
    const QString file = path(QStringLiteral("bound.xml"));
    SAVE_AND_VALIDATE(v, file);
    QCOMPARE(v.filePath(), file);

    CDataValue copy = v;  // the binding travels with the value
    copy.mapSet("k", "v");
    QCOMPARE(copy.filePath(), file);
    QVERIFY(copy.saveFile());
    VALIDATE(file);
    CDataValue back;
    QVERIFY(back.readFile(file.toUtf8().constData()));
    QCOMPARE(back, copy);

    // Assigning a value without a file keeps the target's file; one with a file brings it along.
    CDataValue store;
    QVERIFY(store.readFile(file));
    // The array has no file of its own, so store keeps the path it was read from and the next
    // saveFile() goes there.
    store = CDataValue(VALUE_TYPE_ARRAY);
    QVERIFY(store.saveFile());
    QVERIFY(back.readFile(file));
    QCOMPARE(back, CDataValue(VALUE_TYPE_ARRAY));
    CDataValue other;
    other = back;
    QCOMPARE(other.filePath(), file);

    // A failed saveFileAs binds nothing; a folder in the way is neither replaced nor moved.
    QVERIFY(!v.saveFileAs(path(QStringLiteral("missing/folder/x.xml"))));
    // The inner folder shows afterwards that folder.xml was left alone with its content.
    QVERIFY(QDir().mkpath(path(QStringLiteral("folder.xml/inside"))));
    QVERIFY(!v.saveFileAs(path(QStringLiteral("folder.xml"))));
    QVERIFY(QFileInfo(path(QStringLiteral("folder.xml/inside"))).isDir());
    QVERIFY(asideFiles(m_dir->path()).isEmpty());
    // After two failed saves under other names v is still bound to bound.xml.
    QCOMPARE(v.filePath(), file);
}

void TestDataValueFile::saveIntoReadOnlyFolderKeepsOldFile()
{
    const QString folder = path(QStringLiteral("ro"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/store.xml");
    CDataValue old = exampleEntry();
    SAVE_AND_VALIDATE(old, file);
    const QByteArray before = readBytes(file);
    // Others get read access, so the unprivileged child below can read the old file and is stopped
    // by the folder alone.
    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                            | QFileDevice::ReadGroup));

    CDataValue fresh = shapesTree();
    bool saved = true;
    if (::geteuid() == 0) {
        // Root writes anywhere: the save runs in a child that gives up root for an unprivileged uid.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::permissions(m_dir->path()) | QFileDevice::ExeOther));
        // Others may list and enter the folder but not create or rename anything in it.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther));
        const pid_t child = ::fork();
        if (child == 0) {
            // The group goes first, since a process that has given up uid 0 may no longer change
            // its group. Exit code 2 means root could not be dropped, 1 that the save failed, 0
            // that it went through. _exit skips destructors and exit handlers, so the child
            // doesn't delete the parent's temporary folder.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            ::_exit(fresh.saveFileAs(file) ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QVERIFY(WEXITSTATUS(status) != 2);
        saved = WEXITSTATUS(status) == 0;
    } else {
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        saved = fresh.saveFileAs(file);
        // Error and binding can be checked only in this branch; in the other one they change in
        // the memory of the child.
        QVERIFY(!CDataValue::lastError().isEmpty());
        QVERIFY(fresh.filePath().isEmpty());
    }
    // Write access comes back before the checks, so that the temporary folder can be removed even
    // when one of them fails.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(!saved);
    QCOMPARE(readBytes(file), before);
    // Hidden files are listed too, so a leftover temporary file would be noticed.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("store.xml")});
}

// A write that the disk cuts short (here a file size limit, which also holds for root) fails and
// leaves the old file; the commit alone would have kept the short file.
void TestDataValueFile::writeCutShortKeepsOldFile()
{
    const QString file = path(QStringLiteral("short.xml"));
    CDataValue old = exampleEntry();
    SAVE_AND_VALIDATE(old, file);
    const QByteArray before = readBytes(file);

    CDataValue fresh = shapesTree();
    {
        // Half the size of the old file, which the larger shapes tree exceeds. The block is kept
        // this small because the limit holds for every file the process writes.
        FileSizeLimit limit(rlim_t(before.size() / 2));
        QVERIFY(limit.ok());
        QVERIFY(!fresh.saveFileAs(file));
    }
    // The system's reason, not Qt's "Unknown error", and in the user's words.
    QVERIFY2(CDataValue::lastError().endsWith(QLatin1String("File too large")), qPrintable(CDataValue::lastError()));
    QCOMPARE(CDataValue::lastErrorReason(), QStringLiteral("the disk is full"));
    QCOMPARE(readBytes(file), before);
    QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("short.xml*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("short.xml")});
}

void TestDataValueFile::unreadableFileIsMovedAside_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<bool>("readFirst");
    QTest::addColumn<bool>("movedAside");
    // The last column depends only on whether the existing content is readable, not on whether it
    // was read first.
    const QByteArray valid = readBytes(kGolden + QStringLiteral("/entry.xml"));
    QTest::newRow("text file, never read") << QByteArray("Number=1\r\n") << false << true;
    QTest::newRow("text file, failed read") << QByteArray("Number=1\r\n") << true << true;
    QTest::newRow("empty file") << QByteArray() << false << true;
    // The first half lacks the closing tags, so it isn't well-formed XML.
    QTest::newRow("truncated, failed read") << valid.left(valid.size() / 2) << true << true;
    QTest::newRow("valid, read") << valid << true << false;
    QTest::newRow("valid, never read") << valid << false << false;
}

void TestDataValueFile::unreadableFileIsMovedAside()
{
    QFETCH(QByteArray, existing);
    QFETCH(bool, readFirst);
    QFETCH(bool, movedAside);

    LogCapture log;
    const QString file = path(QStringLiteral("store.xml"));
    writeBytes(file, existing);

    CDataValue v;
    bool saved;
    if (readFirst) {
        // The result is ignored because the rows include both good and bad files; what counts is
        // that the path is bound either way.
        v.readFile(file);
        v.mapSet("new", 1);
        saved = v.saveFile();
    } else {
        v.mapSet("new", 1);
        saved = v.saveFileAs(file);
    }
    const QStringList lines = log.lines();
    QVERIFY2(saved, qPrintable(CDataValue::lastError()));
    VALIDATE(file);
    CDataValue back;
    QVERIFY(back.readFile(file));
    QCOMPARE(back.mapGet("new").asInt(), 1);

    const QStringList aside = asideFiles(m_dir->path());
    if (!movedAside) {
        QVERIFY(aside.isEmpty());
        QVERIFY(CDataValue::takeKeptAside(file).isEmpty());
        return;
    }
    QCOMPARE(aside.size(), 1);
    // The suffix is a date and a time, as in store.xml.unreadable-20240301-120005.
    QVERIFY(QRegularExpression(QStringLiteral("^store\\.xml\\.unreadable-\\d{8}-\\d{6}$")).match(aside.first()).hasMatch());
    const QString asidePath = path(aside.first());
    QCOMPARE(readBytes(asidePath), existing);
    bool logged = false;
    // The blank after the name matters: the new path begins with the old one, so without it a line
    // that names only the new path would pass for both.
    for (const QString &line : lines)
        logged = logged || (line.contains(file + QLatin1Char(' ')) && line.contains(asidePath));
    QVERIFY2(logged, qPrintable(lines.join(QLatin1Char('\n'))));
    // The store learns where its file went, under any spelling of its path, and only once.
    QCOMPARE(CDataValue::takeKeptAside(m_dir->path() + QStringLiteral("/./store.xml")), QStringList{asidePath});
    QVERIFY(CDataValue::takeKeptAside(file).isEmpty());

    // Saving again goes over our own file without another move.
    v.mapSet("new", 2);
    // Uses the same way of saving as the first time, since each has to recognise the file as
    // readable.
    QVERIFY(readFirst ? v.saveFile() : v.saveFileAs(file));
    QCOMPARE(asideFiles(m_dir->path()).size(), 1);
    QVERIFY(CDataValue::takeKeptAside(file).isEmpty());
}

void TestDataValueFile::wrongShapeIsMovedAsideOnRead_data()
{
    QTest::addColumn<CDataValue>("tree");
    QTest::addColumn<bool>("records");  // the reader wants a list of records, else a map
    for (const WrongShapeFiles::Shape &shape : WrongShapeFiles::notAMap())
        QTest::addRow("map wanted, %s", shape.name) << shape.tree << false;
    for (const WrongShapeFiles::Shape &shape : WrongShapeFiles::notARecordList())
        QTest::addRow("records wanted, %s", shape.name) << shape.tree << true;
}

void TestDataValueFile::wrongShapeIsMovedAsideOnRead()
{
    QFETCH(CDataValue, tree);
    QFETCH(bool, records);
    // The check is passed to readFileOfShape, which applies it to the tree it has read.
    const CDataValue::ShapeCheck fits = records ? &CDataValue::isRecordListShape : &CDataValue::isMapShape;
    const QString file = path(QStringLiteral("store.xml"));

    // A file of the right shape stays where it is, bound as read.
    CDataValue right = records ? CDataValue(VALUE_TYPE_ARRAY) : CDataValue(VALUE_TYPE_MAP);
    if (records)
        right.arrayAppend(CDataValue(VALUE_TYPE_MAP)).mapSet("n", 1);
    else
        right.mapSet("n", 1);
    QVERIFY(!WrongShapeFiles::write(file, right).isEmpty());
    CDataValue fitting;
    QVERIFY(fitting.readFileOfShape(file, fits));
    QCOMPARE(fitting, right);
    QVERIFY(asideFiles(m_dir->path()).isEmpty());
    QVERIFY(QFile::remove(file));

    const QByteArray original = WrongShapeFiles::write(file, tree);
    QVERIFY(!original.isEmpty());
    LogCapture log;
    CDataValue v;
    // The file is valid XML and would pass readFile; only the shape check turns it down.
    QVERIFY(!v.readFileOfShape(file, fits));
    QVERIFY(v.isNull());
    QCOMPARE(v.filePath(), file);
    QVERIFY(CDataValue::lastError().contains(QStringLiteral("shape")));
    // Whatever is written next goes to a new file, through the bound path or by name.
    v = right;
    QVERIFY2(v.saveFile(), qPrintable(CDataValue::lastError()));
    // Saves over the file just written. That one has the right shape, so there must still be only
    // one file set aside at the end.
    QVERIFY(right.saveFileAs(file));
    // Returns a description of what is wrong, or an empty string when the kept file and the log
    // are as expected.
    const QString kept = WrongShapeFiles::keptAside(file, original, log.lines());
    QVERIFY2(kept.isEmpty(), qPrintable(kept));
    const QStringList aside = CDataValue::takeKeptAside(file);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readBytes(aside.first()), original);
}

namespace {

// What another process does to the store while this one checks the shape of what it read.
QString g_otherFile;
bool g_otherWritesAGoodFile = false;

// Passed as the shape check, so it runs when the file has been read but not yet moved, just where
// a second process could step in. It returns false to make the caller treat its tree as wrong and
// go on to move the file.
bool otherReaderGoesFirst(const CDataValue &)
{
    // A fixed time long past, so this name can't be mistaken for one the reader under test would
    // make now.
    const QString aside = g_otherFile + QStringLiteral(".unreadable-20000101-000000");
    if (!QFile::rename(g_otherFile, aside))
        qFatal("cannot play the other reader");
    if (g_otherWritesAGoodFile) {
        CDataValue good(VALUE_TYPE_MAP);
        good.mapSet("good", 1);
        if (!good.saveFileAs(g_otherFile))
            qFatal("cannot play the other reader");
    }
    return false;
}

} // namespace

void TestDataValueFile::readerMovesAsideOnlyTheFileItRead_data()
{
    QTest::addColumn<bool>("goodFileWritten");
    QTest::newRow("moved aside by another reader") << false;
    QTest::newRow("moved aside and written anew") << true;
}

// Two processes read the same store at once: the second one to move it aside finds the first's
// move, or the good file written since, and leaves both.
void TestDataValueFile::readerMovesAsideOnlyTheFileItRead()
{
    QFETCH(bool, goodFileWritten);
    const QString file = path(QStringLiteral("store.xml"));
    const QByteArray original = WrongShapeFiles::write(file, WrongShapeFiles::notAMap().first().tree);
    QVERIFY(!original.isEmpty());
    g_otherFile = file;
    g_otherWritesAGoodFile = goodFileWritten;

    CDataValue v;
    QVERIFY(!v.readFileOfShape(file, &otherReaderGoesFirst));
    QVERIFY(v.isNull());
    // This process moved nothing itself, so it has nothing to report for the file.
    QVERIFY(CDataValue::takeKeptAside(file).isEmpty());
    // The exact list shows that the reader added no second file of its own.
    QCOMPARE(asideFiles(m_dir->path()), QStringList { QStringLiteral("store.xml.unreadable-20000101-000000") });
    QCOMPARE(readBytes(file + QStringLiteral(".unreadable-20000101-000000")), original);
    // The reader must neither bring back the moved file nor take away the new one.
    QCOMPARE(QFileInfo::exists(file), goodFileWritten);
    if (goodFileWritten) {
        CDataValue back;
        QVERIFY(back.readFileOfShape(file, &CDataValue::isMapShape));
        QCOMPARE(back.mapGet("good").asInt(), 1);
    }
}

// Needs no display: it sets up a QCoreApplication only. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDataValueFile)
#include "tst_datavalue_file.moc"
