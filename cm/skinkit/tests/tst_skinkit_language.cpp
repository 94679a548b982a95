/*
 * Checks how a text identifier becomes a text: language files are loaded or merged, a language is
 * selected, and the operator's configuration can override the result. The table, the selection and
 * the configuration behind localizedString() are process-wide and survive from one test to the
 * next, so nothingLoaded() has to run first and lookups() resets the table and selection before
 * each row. ownTable() repeats the basics on a separate CMutiLanguage object. The remaining tests
 * cover the UTF-16LE file helpers, with iconv as an independent judge of the bytes.
 */
#include <CCoreBase.h>
#include <CMutiLanguage.h>
#include <CPersoManager.h>
#include <QtTest/QtTest>
#include <unistd.h>

// Language table and text look-up, with the operator's overrides, through the process-wide table.
class TestLanguage : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the slots in the order of declaration. This one needs a process in which no
    // language file has been loaded, so it stays at the top.
    void nothingLoaded();
    void lookups_data();
    void lookups();
    void ownTable();
    void utf16RoundTrip();
    void utf16AgainstIconv();
    void utf16ReplacesWhole();
    void utf16WriteIntoMissingFolder();

private:
    // SKINKIT_FIXTURES has to be a string literal set by the build, since it is joined to the next
    // literal at compile time.
    static QString fixture(const QString &name) { return QStringLiteral(SKINKIT_FIXTURES "/Data/") + name; }
    static void useOperatorConfig(const QString &name);
    QTemporaryDir m_dir;
};

void TestLanguage::useOperatorConfig(const QString &name)
{
    // The variable is set before the reload, so that the reload already meets the new path.
    qputenv("CM_OPERATOR_CONFIG", fixture(name).toUtf8());
    CPersoManager::reloadForTesting();
}

void TestLanguage::nothingLoaded()
{
    useOperatorConfig("OperatorConfigEmpty.xml");
    // An identifier without a text comes back unchanged, so a missing translation shows up as its
    // name rather than as an empty string.
    QCOMPARE(localizedString("IDS_TITLE"), QString("IDS_TITLE"));
    QVERIFY(!CCoreBase::selectLanguage("en"));
    QCOMPARE(localizedString("IDS_APP_NAME"), QString("IDS_APP_NAME"));
}

void TestLanguage::lookups_data()
{
    // Steps: "operator FILE", "load FILE", "merge FILE" (expecting success unless the file is
    // missing), "select CODE true|false", "ID=text".
    QTest::addColumn<QStringList>("steps");
    const QString base = "operator OperatorConfigEmpty.xml";
    // A text that exists only in German is not borrowed for English: the identifier is returned
    // instead.
    QTest::newRow("first language")
        << QStringList{base, "load Language.xml", "select en true", "IDS_TITLE=Title",
                       "IDS_ONLY_DE=IDS_ONLY_DE", "IDS_NOWHERE=IDS_NOWHERE"};
    QTest::newRow("second language")
        << QStringList{base, "load Language.xml", "select de true", "IDS_TITLE=Titel", "IDS_ONLY_EN=IDS_ONLY_EN"};
    // A failed selection does not fall back to the previous language. With a filled table it
    // leaves none selected.
    QTest::newRow("unknown code clears the selection")
        << QStringList{base, "load Language.xml", "select en true", "select xx false", "IDS_TITLE=IDS_TITLE"};
    // Merging works by language, not by text: English is exchanged as a whole and loses
    // IDS_ONLY_EN, German stays as it was and French is added.
    QTest::newRow("merge replaces a whole language")
        << QStringList{base, "load Language.xml", "merge LanguageUpdate.xml", "select en true",
                       "IDS_TITLE=New title", "IDS_ONLY_EN=IDS_ONLY_EN", "select de true",
                       "IDS_TITLE=Titel", "select fr true", "IDS_TITLE=Titre"};
    // Look-ups go on using the texts taken at the last selection. The merged title appears only
    // after en is selected again.
    QTest::newRow("loading keeps the selected copy")
        << QStringList{base, "load Language.xml", "select en true", "merge LanguageUpdate.xml",
                       "IDS_TITLE=Title", "IDS_ONLY_EN=English only", "select en true", "IDS_TITLE=New title"};
    QTest::newRow("replace form drops other languages")
        << QStringList{base, "load Language.xml", "load LanguageUpdate.xml", "select de false",
                       "IDS_TITLE=IDS_TITLE"};
    QTest::newRow("unreadable merge changes nothing")
        << QStringList{base, "load Language.xml", "merge Missing.xml", "select en true", "IDS_TITLE=Title"};
    // The failed replace has still emptied the table, which is why de cannot be selected. Unlike
    // an unknown code in a filled table, a selection tried on an empty table leaves the old texts
    // in use.
    QTest::newRow("unreadable replace keeps the selection")
        << QStringList{base, "load Language.xml", "select en true", "load Missing.xml",
                       "select de false", "IDS_TITLE=Title"};
    QTest::newRow("operator list wins over the table")
        << QStringList{"operator OperatorConfig.xml", "load Language.xml", "select en true",
                       "IDS_OVERRIDDEN=Operator text", "IDS_TITLE=Title"};
    // This row and the next two give the order for IDS_APP_NAME: the project name, then the
    // operator's list, then the language table.
    QTest::newRow("project name wins")
        << QStringList{"operator OperatorConfig.xml", "load Language.xml", "select en true",
                       "IDS_APP_NAME=Operator App"};
    QTest::newRow("no project name: operator list")
        << QStringList{"operator OperatorConfigNoName.xml", "load Language.xml", "select en true",
                       "IDS_APP_NAME=Mapped name"};
    QTest::newRow("no project name, no list: table")
        << QStringList{base, "load Language.xml", "select de true", "IDS_APP_NAME=Tabellenname"};
}

void TestLanguage::lookups()
{
    QFETCH(QStringList, steps);
    // Start from an empty table with no selection.
    CCoreBase::loadLanguageFile(fixture("Language.xml"), true);
    // Needs the filled table from the line above, because an unknown code clears the selection
    // only then. The failed replace that follows empties the table. The other way round, texts
    // selected by the previous row would remain.
    CCoreBase::selectLanguage("none");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot read language file"));
    CCoreBase::loadLanguageFile(fixture("Missing.xml"), true);

    for (const QString &step : qAsConst(steps)) {
        const QStringList words = step.split(' ');
        // value() gives an empty string when a step has no second word, as in IDS_TITLE=Title,
        // where indexing would go out of range.
        const QString arg = words.value(1);
        if (words[0] == "operator") {
            useOperatorConfig(arg);
        } else if (words[0] == "load" || words[0] == "merge") {
            const bool missing = arg.startsWith("Missing");
            if (missing)
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot read language file.*Missing"));
            // The second argument is true for load, which replaces the table, and false for merge.
            // Only files whose name starts with Missing are expected to fail.
            QCOMPARE(CCoreBase::loadLanguageFile(fixture(arg), words[0] == "load"), !missing);
        } else if (words[0] == "select") {
            QCOMPARE(CCoreBase::selectLanguage(arg), words.value(2) == "true");
        } else {
            // Works on the unsplit step, so the text may contain spaces: IDS_TITLE=New title is
            // cut at position 9 into IDS_TITLE and New title.
            const int eq = step.indexOf('=');
            QCOMPARE(localizedString(step.left(eq)), step.mid(eq + 1));
        }
    }
}

void TestLanguage::ownTable()
{
    CMutiLanguage table(SKINKIT_FIXTURES "/Data/Language.xml");
    // Loading alone selects nothing, and a language selected in the process-wide table has no
    // effect on this object.
    QCOMPARE(table.getText("IDS_TITLE"), QString("IDS_TITLE"));
    QVERIFY(table.selectLanguage("de"));
    QCOMPARE(table.getText("IDS_TITLE"), QString("Titel"));
    CMutiLanguage empty;
    QVERIFY(!empty.selectLanguage("de"));
    QCOMPARE(empty.getText("IDS_TITLE"), QString("IDS_TITLE"));
}

// Mixes scripts with a character outside the 16-bit range, which takes a surrogate pair in UTF-16.
// The \r\n would reveal any conversion of line ends.
static const QString kText = QString::fromUtf8("Grüße, Привет, 世界 \xF0\x9F\x98\x80\r\nzweite Zeile");

void TestLanguage::utf16RoundTrip()
{
    const QString path = m_dir.filePath("round.txt");
    QVERIFY(writeFileWithUTF16LE(path, kText));
    QCOMPARE(readFileWithUTF16LE(path), kText);
    QVERIFY(writeFileWithUTF16LE(path, QString()));
    // An empty text still writes the two-byte byte-order mark, and reading must strip it again.
    QCOMPARE(QFileInfo(path).size(), 2);
    QCOMPARE(readFileWithUTF16LE(path), QString());
    // An absent file reads as an empty string too, so the result alone does not tell the two cases
    // apart.
    QCOMPARE(readFileWithUTF16LE(m_dir.filePath("absent.txt")), QString());
}

static QByteArray runIconv(const QStringList &args, const QByteArray &input)
{
    QProcess iconv;
    iconv.start("iconv", args);
    iconv.write(input);
    // iconv reads until its input ends. Without closing the channel it would keep waiting and
    // waitForFinished() would time out.
    iconv.closeWriteChannel();
    if (!iconv.waitForFinished() || iconv.exitCode() != 0)
        return "iconv failed";
    return iconv.readAllStandardOutput();
}

void TestLanguage::utf16AgainstIconv()
{
    // Written here, read by iconv.
    const QString path = m_dir.filePath("written.txt");
    QVERIFY(writeFileWithUTF16LE(path, kText));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.left(2), QByteArray("\xFF\xFE"));
    // Guards against a mark written twice, once by the helper and once by an encoder.
    QVERIFY(bytes.mid(2, 2) != QByteArray("\xFF\xFE"));
    // The mark is cut off first because iconv, told the exact byte order, would pass it on as a
    // character of the text.
    QCOMPARE(runIconv({"-f", "UTF-16LE", "-t", "UTF-8"}, bytes.mid(2)), kText.toUtf8());

    // Made by iconv, read here: with and without the byte-order mark.
    const QByteArray encoded = runIconv({"-f", "UTF-8", "-t", "UTF-16LE"}, kText.toUtf8());
    for (const QByteArray &content : {encoded, QByteArray("\xFF\xFE") + encoded}) {
        QFile made(m_dir.filePath("made.txt"));
        QVERIFY(made.open(QIODevice::WriteOnly | QIODevice::Truncate));
        made.write(content);
        // Closing writes out the buffered bytes, without which the reader could find the file
        // short or empty.
        made.close();
        QCOMPARE(readFileWithUTF16LE(made.fileName()), kText);
    }
}

void TestLanguage::utf16ReplacesWhole()
{
    // A second name for the old file: it keeps the old bytes, so the file was never written in place.
    QTemporaryDir dir;
    const QString path = dir.filePath("replace.txt");
    const QString link = dir.filePath("replace.link");
    QVERIFY(writeFileWithUTF16LE(path, "old text"));
    // A hard link gives the same file a second name. Writing in place would change both names,
    // replacing the file changes only path.
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    QVERIFY(writeFileWithUTF16LE(path, "new"));
    QCOMPARE(readFileWithUTF16LE(path), QString("new"));
    QCOMPARE(readFileWithUTF16LE(link), QString("old text"));
    // Only the two names may be left. Hidden files are counted so that a leftover temporary file
    // is noticed, and the test has its own folder to keep other files out of the count.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestLanguage::utf16WriteIntoMissingFolder()
{
    const QString folder = m_dir.filePath("no-such-folder");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot write.*no-such-folder"));
    QVERIFY(!writeFileWithUTF16LE(folder + "/file.txt", "text"));
    // The failed write must not create the folder on the way.
    QVERIFY(!QFileInfo::exists(folder));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot write"));
    // The opposite case: the target exists but is a folder, which must still be one afterwards.
    QVERIFY(!writeFileWithUTF16LE(m_dir.path(), "a folder is no file"));
    QVERIFY(QFileInfo(m_dir.path()).isDir());
}

QTEST_MAIN(TestLanguage)
#include "tst_skinkit_language.moc"
