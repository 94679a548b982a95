/*
 * Takes the message table from raw blob to looked-up text. Most cases build a UTF-16LE blob,
 * either from the sample strings or from a few hand-written lines, load it, and compare what
 * messageText() or lookupMessage() returns. The table is one process-wide instance holding both
 * the texts and the current language, so the order inside a case matters: load first, then choose
 * a language, then look up. The data-driven cases pair a _data function, which lists the rows,
 * with a body that runs once per row.
 */
#include "packagewriter.h"
#include "stringtable.h"
#include "stringtablefallback.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

namespace {

QByteArray sampleSource()
{
    // A missing sample ends the whole run. QVERIFY could not be used here, because on failure it
    // returns without a value and this function must return a QByteArray.
    QFile file(QStringLiteral(VREXPACK_SAMPLE_DIR "/strings.txt"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("sample strings missing");
    return file.readAll();
}

// UTF-16LE units of text, written one by one so that lines can be cut anywhere.
QByteArray utf16(const QString &text)
{
    QByteArray out;
    for (const QChar c : text) {
        // Low byte first: U+0041 becomes 41 00 and the mark U+FEFF becomes FF FE. A character
        // above U+FFFF is already two QChars, so each half goes out as its own unit.
        out.append(char(c.unicode() & 0xff));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

bool load(const QByteArray &blob, const QString &start = QStringLiteral("en"))
{
    // The size passed is in bytes, not in UTF-16 units, which lets a case hand over an odd length.
    return loadStringTable(reinterpret_cast<const uchar *>(blob.constData()), blob.size(), start);
}

// The rows named "bomLine missing" show what this line is needed for: without the mark the start
// language is not taken over, and message 1 reads as the built-in Welcome until a language is set.
const QString bomLine = QStringLiteral("\uFEFF###SetDefualt=en\r\n");

} // namespace

class TestStringTable : public QObject
{
    Q_OBJECT

private slots:
    // Qt runs this before each test function and again before each data row, so neither texts nor
    // a chosen language leak from one row into the next.
    void init() { StringTable::instance().clear(); }

    // Checks the builder against an independent conversion, so the iconv tool must be installed
    // where the tests run.
    void builderBlobMatchesIconv()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // iconv writes no byte-order mark and keeps line ends, so both are given here.
        QByteArray source = QByteArray("\xEF\xBB\xBF###SetDefualt=en\n") + sampleSource();
        // Done after the join, so the added first line gets its CR LF together with the sample's
        // lines.
        source.replace("\n", "\r\n");
        const QString in = dir.filePath(QStringLiteral("in.txt"));
        QFile file(in);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(source);
        // Closing flushes the buffered bytes; iconv opens the file by name and could otherwise
        // read a short one.
        file.close();
        QProcess iconv;
        iconv.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"),
                                              QStringLiteral("UTF-16LE"), in});
        QVERIFY(iconv.waitForFinished(10000));
        QCOMPARE(iconv.exitCode(), 0);
        const QByteArray expected = iconv.readAllStandardOutput();
        // Keeps the comparison from passing on two outputs that are both empty or nearly so.
        QVERIFY(expected.size() > 1000);
        QCOMPARE(stringTableBlob(sampleSource()), expected);
    }

    void sampleTable_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text");
        QTest::newRow("english") << "en" << 1 << "Welcome";
        QTest::newRow("line break") << "en" << 2
                                    << "Welcome to Updater utility.\n\nThis wizard will help you extract the files "
                                       "needed to execute VREX. This process may take a few seconds. \n\nClick "
                                       "Next to start decompressing.";
        QTest::newRow("last message") << "en" << 70 << "ERROR:Create help file error!";
        QTest::newRow("french") << "fr" << 17 << "[fr] Start";
        // The language has a block but not this message, so the placeholder is expected. English
        // steps in only when the language has no block at all.
        QTest::newRow("russian without 68") << "ru" << 68 << "68: Message not defined";
        QTest::newRow("russian 69") << "ru" << 69 << "[ru] ERROR:Create ICON file error!";
        // A language the table has no block of: the program's own English.
        QTest::newRow("unknown code") << "xx" << 15 << "Unable to detect the device.";
        // The built-in texts end at 72, so even the English fallback has nothing for 73.
        QTest::newRow("unknown code, no such message") << "xx" << 73 << "73: Message not defined";
    }

    void sampleTable()
    {
        QFETCH(QString, language);
        QFETCH(int, id);
        QFETCH(QString, text);
        QVERIFY(load(stringTableBlob(sampleSource()), QStringLiteral("en")));
        setCurrentLanguage(language);
        QCOMPARE(messageText(id), text);
    }

    void sampleLanguages()
    {
        // The start language comes from the load call here, while sampleTable() starts in English
        // and switches afterwards.
        QVERIFY(load(stringTableBlob(sampleSource()), QStringLiteral("fr")));
        QCOMPARE(StringTable::instance().currentLanguage(), QStringLiteral("fr"));
        const QMap<int, QString> codes = languageCodes();
        QCOMPARE(codes.size(), 11);
        QCOMPARE(codes.value(1), QStringLiteral("sp"));
        QCOMPARE(codes.value(8), QStringLiteral("en"));
        QCOMPARE(codes.value(11), QStringLiteral("hg"));
        const QMap<int, QString> names = languageNames();
        QCOMPARE(names.size(), 11);
        QCOMPARE(names.value(1), QStringLiteral("Español"));
        QCOMPARE(names.value(7), QStringLiteral("Россия"));
        QCOMPARE(names.value(9), QStringLiteral("中文简体"));
    }

    // A line's id is the block number times 100 plus the message id, and the line with message id
    // 0 names the block's language. So 100###en=YES opens block 1 and 101 is its message 1.
    void lineRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("expected");

        // The null language tells lineRules() not to call setCurrentLanguage(), which leaves the
        // state exactly as loading set it.
        QTest::newRow("bomLine missing: no language")
            << "###SetDefualt=en\r\n100###en=YES\r\n101###Hello\r\n" << QString() << 1 << "Welcome";
        QTest::newRow("bomLine missing: chosen later")
            << "###SetDefualt=en\r\n100###en=YES\r\n101###Hello\r\n" << "en" << 1 << "Hello";
        QTest::newRow("switched off language")
            << bomLine + "100###sp=YES\r\n101###Hola\r\n200###du=NO\r\n201###Hallo\r\n" << "du" << 1
            << "Welcome";
        QTest::newRow("yes in any case") << bomLine + "100###sp=yEs\r\n101###Hola\r\n" << "sp" << 1 << "Hola";
        QTest::newRow("leading zero") << bomLine + "100###en=YES\r\n0101###Zero\r\n" << "en" << 1 << "Zero";
        // The table itself holds a\nb\x with single backslashes. Only the \n pair turns into a
        // line feed; the other backslash stays.
        QTest::newRow("escape") << bomLine + "100###en=YES\r\n101###a\\nb\\x\r\n" << "en" << 1 << "a\nb\\x";
        QTest::newRow("later line replaces")
            << bomLine + "100###en=YES\r\n101###first\r\n101###second\r\n" << "en" << 1 << "second";
        QTest::newRow("text after last line end")
            << bomLine + "100###en=YES\r\n101###kept\r\n102###dropped" << "en" << 2 << "2: Message not defined";
        QTest::newRow("zero unit ends text")
            << bomLine + "100###en=YES\r\n101###kept\r\n102###x\r\n" + QChar(0) + "103###y\r\n" << "en" << 3
            << "3: Message not defined";
        QTest::newRow("whitespace in text kept") << bomLine + "100###en=YES\r\n101### pad \r\n" << "en" << 1 << " pad ";
        // With no equals sign the whole text is the language code, and the block counts without a
        // YES.
        QTest::newRow("header without equals") << bomLine + "100###enYES\r\n101###x\r\n" << "enYES" << 1 << "x";
        QTest::newRow("block above 15 has no code")
            << bomLine + "1600###zz=YES\r\n1601###x\r\n" << "zz" << 1 << "Welcome";
        // The offsets of both blocks are summed: 100 + 200 + message 1 gives 301.
        QTest::newRow("code repeated adds offsets")
            << bomLine + "100###en=YES\r\n200###en=YES\r\n301###third\r\n" << "en" << 1 << "third";
        // The search for a language stops at the first missing block, here 2, so block 3 is not
        // reached.
        QTest::newRow("gap hides later blocks")
            << bomLine + "100###sp=YES\r\n300###en=YES\r\n301###x\r\n" << "en" << 1 << "Welcome";
        // A block of the language without the message: it stays visibly missing.
        QTest::newRow("block without the message")
            << bomLine + "100###en=YES\r\n102###x\r\n" << "en" << 1 << "1: Message not defined";
        QTest::newRow("block with an empty message")
            << bomLine + "100###en=YES\r\n101###\r\n" << "en" << 1 << "1: Message not defined";
        // Nothing readable at all (a table cut before its first block, or bytes that are none).
        QTest::newRow("cut before the first block") << bomLine + "100###e" << "en" << 18 << "Exit";
        // Each unit packs two ASCII codes, so no unit equals a carriage return or a hash sign and
        // no line can be found.
        QTest::newRow("not text") << QString(QChar(0x4142)) + QChar(0x0d0a) + QChar(0x2323) << "en" << 8 << "VREX";
        QTest::newRow("line without mark") << bomLine + "100###en=YES\r\n101 nothing\r\n" << "en" << 1
                                           << "1: Message not defined";
    }

    void lineRules()
    {
        QFETCH(QString, text);
        QFETCH(QString, language);
        QFETCH(int, id);
        QFETCH(QString, expected);
        QVERIFY(load(utf16(text)));
        // Tests for null rather than empty, because null is the rows' sign for "leave the language
        // alone".
        if (!language.isNull())
            setCurrentLanguage(language);
        QCOMPARE(messageText(id), expected);
    }

    void idZeroSetsStartLanguage()
    {
        QVERIFY(load(utf16(bomLine + "100###en=YES\r\n101###a\r\n"), QStringLiteral("en")));
        setCurrentLanguage(QStringLiteral("sp"));
        // A non-number id reads as 0 and so resets the language to the start language.
        QVERIFY(load(utf16(bomLine + "100###en=YES\r\n101###a\r\nabc###junk\r\n"), QStringLiteral("en")));
        QCOMPARE(StringTable::instance().currentLanguage(), QStringLiteral("en"));
        QString text;
        // There is no block for zz, so no offset is added and the lookup reaches the text kept
        // under id 0.
        QVERIFY(lookupMessage(QStringLiteral("zz"), 0, &text));
        QCOMPARE(text, QStringLiteral("junk"));
    }

    // The program's own English is the package's English: a package built from the sample reads the
    // same with and without its table.
    void builtInTextsAreTheSampleEnglish()
    {
        QVERIFY(load(stringTableBlob(sampleSource())));
        for (int id = 1; id <= 72; ++id) {
            QString text;
            // Checked before comparing, so a message missing from the sample fails here rather
            // than as a text mismatch.
            QVERIFY(lookupMessage(QStringLiteral("en"), id, &text));
            QCOMPARE(builtInMessageText(id), text);
        }
        QVERIFY(builtInMessageText(0).isNull());
        QVERIFY(builtInMessageText(73).isNull());
    }

    void withoutTable()
    {
        QCOMPARE(messageText(15), QStringLiteral("Unable to detect the device."));
        QCOMPARE(messageText(0), QStringLiteral("0: Message not defined"));
        QVERIFY(!loadStringTable(nullptr, 0, QStringLiteral("en")));
        QVERIFY(languageCodes().isEmpty());
    }

    void longLineAndCutBlob()
    {
        const QString longText(10000, QLatin1Char('w'));
        QVERIFY(load(utf16(bomLine + "100###en=YES\r\n101###" + longText + "\r\n")));
        QCOMPARE(messageText(1), longText);

        // A blob cut in the middle of a unit: the odd byte is ignored, the last line has no end.
        QByteArray blob = utf16(bomLine + "100###en=YES\r\n101###ok\r\n102###cut\r\n");
        // Drops the high byte of the final line feed. The carriage return before it is still whole
        // and is enough to end the line, so message 2 is kept.
        blob.chop(1);
        QVERIFY(load(blob));
        QCOMPARE(messageText(1), QStringLiteral("ok"));
        QCOMPARE(messageText(2), QStringLiteral("cut"));
        blob.chop(2);
        QVERIFY(load(blob));
        QCOMPARE(messageText(2), QStringLiteral("2: Message not defined"));
    }

    void languageSwitchWhileReading()
    {
        QVERIFY(load(stringTableBlob(sampleSource())));
        const QString english = QStringLiteral("Start");
        const QString french = QStringLiteral("[fr] Start");
        // The switcher starts once the reader reads, so the two overlap however the threads are scheduled.
        std::atomic<bool> reading{false};
        std::atomic<bool> stop{false};
        std::thread switcher([&] {
            while (!reading)
                std::this_thread::yield();
            // Even rounds set English and odd ones French, so the reader may see either text but
            // never a mix or a placeholder.
            for (int i = 0; i < 20000; ++i)
                setCurrentLanguage(i % 2 ? QStringLiteral("fr") : QStringLiteral("en"));
            stop = true;
        });
        // Failures are gathered instead of checked in the loop: a failing QVERIFY would return
        // while the thread is still joinable, and destroying such a std::thread terminates the
        // program.
        bool allValid = true;
        do {
            const QString text = messageText(17);
            allValid = allValid && (text == english || text == french);
            reading = true;
        } while (!stop);
        switcher.join();
        QVERIFY(allValid);
    }
};

// Runs on QCoreApplication, so no display is needed. The moc include after it is required because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestStringTable)
#include "tst_stringtable.moc"
