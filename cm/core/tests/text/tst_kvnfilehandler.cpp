/*
 * Checks a handler that writes text lines to a file and puts the file in place only when close
 * succeeds. The order is open, any number of writeLine calls, reset if the lines are to be begun
 * again, then close; until then the path keeps what it held before. The tests compare the raw
 * bytes at the path and list the folder, hidden files included, to show that a failed or abandoned
 * write leaves nothing extra behind.
 */
#include "FileSizeLimit.h"
#include "KVNFileHandler.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

class TestKVNFileHandler : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writesLinesWithCrLf_data();
    void writesLinesWithCrLf();
    void resetDiscardsLines();
    void nothingAppearsUntilClose();
    void failedCommitKeepsOldFile();
    void bufferedWriteLostAtCloseKeepsOldFile();
    void openFailsWhereNoFileCanBeMade();
    void callsWithoutOpenFail();

private:
    static QByteArray contents(const QString &path);
    static bool writeFile(const QString &path, const QByteArray &bytes);
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A file that cannot be opened gives a marker text, so that it differs from an empty file.
QByteArray TestKVNFileHandler::contents(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

bool TestKVNFileHandler::writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// QtTest calls this before each test function and each data row. Replacing the pointer deletes the
// previous folder with its contents, so no row sees an earlier out.csv.
void TestKVNFileHandler::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestKVNFileHandler::writesLinesWithCrLf_data()
{
    QTest::addColumn<bool>("bom");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("expected");

    // Lines are stored as UTF-8 and each ends in CR LF, the last one too. An empty line still
    // writes its CR LF, and the mark EF BB BF stands even without lines.
    QTest::newRow("bom") << true << QStringList{"\"a\",", "\"\u00e4\u20ac\","}
                         << QByteArray("\xEF\xBB\xBF\"a\",\r\n\"\xC3\xA4\xE2\x82\xAC\",\r\n");
    QTest::newRow("no bom") << false << QStringList{"x", ""} << QByteArray("x\r\n\r\n");
    QTest::newRow("bom only") << true << QStringList{} << QByteArray("\xEF\xBB\xBF");
}

void TestKVNFileHandler::writesLinesWithCrLf()
{
    QFETCH(bool, bom);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, expected);

    const QString path = m_dir->filePath("out.csv");
    KVNFileHandler h;
    QVERIFY(h.open(path, bom));
    for (const QString &line : lines)
        QVERIFY(h.writeLine(line));
    QVERIFY(h.close());
    QCOMPARE(contents(path), expected);
    QVERIFY(!h.isOpen());
}

void TestKVNFileHandler::resetDiscardsLines()
{
    const QString path = m_dir->filePath("out.csv");
    KVNFileHandler h;
    QVERIFY(h.open(path, true));
    QVERIFY(h.writeLine("old header"));
    QVERIFY(h.writeLine("old row"));
    // Reset goes back to the state just after open: the byte order mark appears once, and both old
    // lines are gone.
    QVERIFY(h.reset());
    QVERIFY(h.writeLine("header"));
    QVERIFY(h.close());
    QCOMPARE(contents(path), QByteArray("\xEF\xBB\xBFheader\r\n"));
    // Only the committed file is left behind, no temporary files.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.csv"});
}

void TestKVNFileHandler::nothingAppearsUntilClose()
{
    const QString path = m_dir->filePath("out.csv");
    QVERIFY(writeFile(path, "previous\r\n"));
    {
        // The inner scope ends the handler's life without close, so its destructor has to drop the
        // pending file.
        KVNFileHandler h;
        QVERIFY(h.open(path, false));
        QVERIFY(h.writeLine("new"));
        QCOMPARE(contents(path), QByteArray("previous\r\n"));
        // Destroyed without close: the old file stays as it was.
    }
    QCOMPARE(contents(path), QByteArray("previous\r\n"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.csv"});

    KVNFileHandler h;
    QVERIFY(h.open(path, false));
    QVERIFY(h.writeLine("new"));
    QVERIFY(h.close());
    QCOMPARE(contents(path), QByteArray("new\r\n"));
}

void TestKVNFileHandler::failedCommitKeepsOldFile()
{
    // The rename at close fails when a non-empty folder has taken the name meanwhile; this holds
    // even for root.
    const QString path = m_dir->filePath("taken.csv");
    KVNFileHandler h;
    QVERIFY(h.open(path, true));
    QVERIFY(h.writeLine("row"));
    QVERIFY(QDir(m_dir->path()).mkpath("taken.csv/inner"));
    QVERIFY(!h.close());
    QVERIFY(QFileInfo(path).isDir());
    QVERIFY(QFileInfo::exists(path + "/inner"));
    // The pending file has to be removed after the failed rename too; the folder that took the
    // name is filtered out of this list.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

void TestKVNFileHandler::bufferedWriteLostAtCloseKeepsOldFile()
{
    // Files may not grow past 100 bytes (root too): the lines fit in the buffer, their write at
    // close does not.
    const QString path = m_dir->filePath("full.csv");
    QVERIFY(writeFile(path, "previous\r\n"));
    KVNFileHandler h;
    QVERIFY(h.open(path, true));
    // Twenty lines of 22 or 23 bytes plus the mark make 453 bytes, well past the limit of 100. The
    // limit is set after these writes, so the failure shows up in close.
    for (int i = 0; i < 20; ++i)
        QVERIFY(h.writeLine(QStringLiteral("line %1 of the export").arg(i)));
    {
        FileSizeLimit limit(100);
        QVERIFY(limit.ok());
        QVERIFY(!h.close());
    }
    QCOMPARE(contents(path), QByteArray("previous\r\n"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"full.csv"});
}

void TestKVNFileHandler::openFailsWhereNoFileCanBeMade()
{
    KVNFileHandler h;
    // Missing folders are not created, and a failed open leaves the handler closed, so later
    // writes fail as well.
    QVERIFY(!h.open(m_dir->filePath("missing/folder/out.csv"), true));
    QVERIFY(!h.isOpen());
    QVERIFY(!h.writeLine("x"));
    QVERIFY(!h.open(QString(), false));
    QVERIFY(!h.open(m_dir->path(), false));
}

void TestKVNFileHandler::callsWithoutOpenFail()
{
    KVNFileHandler h;
    QVERIFY(!h.writeLine("x"));
    QVERIFY(!h.reset());
    QVERIFY(!h.close());
}

QTEST_APPLESS_MAIN(TestKVNFileHandler)
#include "tst_kvnfilehandler.moc"
