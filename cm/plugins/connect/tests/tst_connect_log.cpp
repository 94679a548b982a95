// The connection log store and the display texts of a connection.
#include "connectlogmanage.h"
#include "connecttextforms.h"

#include <CDataValue.h>
#include <CMutiLanguage.h>
#include <LogCapture.h>
#include <ScopedCmEnvironment.h>
#include <WrongShapeFiles.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include <cstdio>

namespace {

QByteArray fileBytes(const QString &path)
{
    // A file that can't be opened gives the same empty array as an empty file.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

CDataValue record(const QString &profile)
{
    // Built without an "Index", since the store assigns it when the record is added.
    CDataValue r(VALUE_TYPE_MAP);
    r.mapSet("BeginTime", CDataValue("1/2/2026 09:05"));
    r.mapSet("Profile", CDataValue(profile));
    r.mapSet("APN", CDataValue("internet"));
    return r;
}

QList<int> indexesOf(CConnectLogManage &store)
{
    // Asks the store and not the file. For a store in use this shows what it holds in memory, for
    // a newly built one what it read from disk, so comparing the two proves that a change was
    // saved.
    CDataValue log;
    store.getConnectLog(log);
    QList<int> out;
    for (unsigned i = 0; i < log.arrayCount(); ++i)
        out << log.arrayGet(i).mapGet("Index").asInt();
    return out;
}

CDataValue intArray(const QList<int> &values)
{
    CDataValue list(VALUE_TYPE_ARRAY);
    for (int v : values)
        list.arrayAppend(CDataValue(v));
    return list;
}

// C's own formatting of the number part, to hold the texts against.
QString cFixed(double value)
{
    // Ample room: the longest texts in the table, such as "5120.00", take seven characters and the
    // closing zero.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return QString::fromLatin1(buffer);
}

QString unit(const char *id)
{
    return localizedString(QString::fromLatin1(id));
}

} // namespace

// The tests put a file in place, build a store on it, change it and then look from three sides:
// the store's memory, a second store that reads the file anew, and the raw bytes or the schema.
// The order matters, because the store reads its file when it is built and a file written later
// would go unseen.
class TestConnectLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void missingFileStartsEmptyAndFirstIndexIsZero();
    void indexRules_data();
    void indexRules();
    void deleteByIndex();
    void deleteByList();
    void nonArrayListIsRefused();
    void wrongShapeFileIsKeptAside_data();
    void wrongShapeFileIsKeptAside();
    void corruptFileIsKeptAside();
    void emptyFileIsSetAsideAtStart();
    void failedSaveKeepsTheFileAndTheChange();
    void destructorDoesNotSave();

    void durationTexts_data();
    void durationTexts();
    void volumeTexts_data();
    void volumeTexts();

private:
    // Usable between init() and cleanup(), as m_env is null outside them.
    QString logPath() const { return m_env->userDataPath() + QStringLiteral("/ConnectLog.config"); }
    // Every file the store writes is valid in cm/core's schema.
    void checkSchema(const QString &path);
    void writeIndexes(const QList<int> &indexes);

    std::unique_ptr<ScopedCmEnvironment> m_env;
};

void TestConnectLog::init()
{
    // Qt Test calls this before each test function and each data row, so every row starts without
    // a log file from the row before.
    m_env.reset(new ScopedCmEnvironment(0.01));
    QVERIFY(m_env->isValid());
}

void TestConnectLog::cleanup()
{
    // The environment is dropped here and not left to the next init(): reset(new ...) builds the
    // new object before it deletes the old, so two environments would exist at once for a moment.
    m_env.reset();
}

void TestConnectLog::checkSchema(const QString &path)
{
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                           QStringLiteral(DATAVALUE_SCHEMA), path});
    // A failing check in a helper leaves the helper and not the test, which runs on but is marked
    // as failed. waitForFinished() is also false when xmllint could not be started.
    QVERIFY2(lint.waitForFinished(60000), "xmllint did not finish");
    QVERIFY2(lint.exitCode() == 0, lint.readAllStandardError().constData());
}

void TestConnectLog::writeIndexes(const QList<int> &indexes)
{
    // Writes the file without going through the store, so a test can choose Index values with
    // gaps, such as {0, 4}, that the store would not number that way itself.
    CDataValue log(VALUE_TYPE_ARRAY);
    for (int i : indexes) {
        CDataValue r = record(QStringLiteral("P%1").arg(i));
        r.mapSet("Index", CDataValue(i));
        log.arrayAppend(r);
    }
    QVERIFY(log.saveFileAs(logPath()));
}

void TestConnectLog::missingFileStartsEmptyAndFirstIndexIsZero()
{
    // Set up before the store, so that lines logged by its constructor are caught too.
    LogCapture log;
    CConnectLogManage store;
    QVERIFY2(!log.contains(QStringLiteral("ConnectLog.config")), qPrintable(log.lines().join('\n')));  // no file yet is no error
    // Building the store on no file writes nothing; the file comes with the first added record.
    QVERIFY(!QFile::exists(logPath()));
    CDataValue r = record(QStringLiteral("Simnet"));
    QVERIFY(store.addConnectLog(r));
    QCOMPARE(r.mapGet("Index").asInt(), 0);  // the caller sees the number
    CDataValue onDisk;
    QVERIFY(onDisk.readFile(logPath()));
    QVERIFY(onDisk.isArray());
    QCOMPARE(onDisk.arrayCount(), 1u);
    QCOMPARE(onDisk.arrayGet(0), r);
    // The order of the keys is part of the check: "Index" comes last because it is added to a
    // record that already holds the other three.
    QCOMPARE(onDisk.arrayGet(0).mapGetKeys(),
             (QVector<QByteArray>{"BeginTime", "Profile", "APN", "Index"}));
    checkSchema(logPath());
}

void TestConnectLog::indexRules_data()
{
    // The next Index is one above the last record still there, or 0 for an empty log. From {0, 1,
    // 2}: without 2 the last is 1, so 2 is given again; without 0 and 1 the last is 2, so 3
    // follows although one record is left.
    QTest::addColumn<QList<int>>("deleted");
    QTest::addColumn<int>("next");
    QTest::newRow("delete the last") << QList<int>{2} << 2;
    QTest::newRow("delete the first two") << QList<int>{0, 1} << 3;
    QTest::newRow("delete all") << QList<int>{0, 1, 2} << 0;
}

void TestConnectLog::indexRules()
{
    QFETCH(QList<int>, deleted);
    QFETCH(int, next);
    writeIndexes({0, 1, 2});
    CConnectLogManage store;
    QCOMPARE(indexesOf(store), (QList<int>{0, 1, 2}));
    for (int i : deleted)
        QVERIFY(store.delConnectLog(i));
    CDataValue r = record(QStringLiteral("New"));
    QVERIFY(store.addConnectLog(r));
    QCOMPARE(r.mapGet("Index").asInt(), next);
    // A second store reads the file from disk, so equal lists mean that the deletions and the new
    // record were all saved.
    CConnectLogManage reread;
    QCOMPARE(indexesOf(reread), indexesOf(store));
    checkSchema(logPath());
}

void TestConnectLog::deleteByIndex()
{
    writeIndexes({0, 4});
    CConnectLogManage store;
    const QByteArray before = fileBytes(logPath());
    QVERIFY(!store.delConnectLog(3));
    // A deletion that finds no record leaves the file as it was, byte for byte.
    QCOMPARE(fileBytes(logPath()), before);
    QVERIFY(store.delConnectLog(4));
    QCOMPARE(indexesOf(store), QList<int>{0});
    QVERIFY(store.delConnectLog(0));
    QVERIFY(!store.delConnectLog(0));  // empty log
    CConnectLogManage reread;
    QCOMPARE(indexesOf(reread), QList<int>{});
    // A log emptied by deletions must still be a valid file, since the next start reads it.
    checkSchema(logPath());
}

void TestConnectLog::deleteByList()
{
    writeIndexes({0, 1, 2, 3});
    CConnectLogManage store;
    // An Index twice removes one record; an unknown one is skipped.
    QVERIFY(store.delConnectLog(intArray({1, 1, 7, 3})));
    // Traced: 1 goes, the second 1 and the 7 find nothing, 3 goes. The call still counts as a
    // success, and the records left keep their numbers.
    QCOMPARE(indexesOf(store), (QList<int>{0, 2}));
    CConnectLogManage reread;
    QCOMPARE(indexesOf(reread), (QList<int>{0, 2}));

    // An empty list still rewrites the file.
    QFile::remove(logPath());
    // The file was removed just before, so the new store below can find the records again only if
    // this call wrote them.
    QVERIFY(store.delConnectLog(CDataValue(VALUE_TYPE_ARRAY)));
    CConnectLogManage again;
    QCOMPARE(indexesOf(again), (QList<int>{0, 2}));
    checkSchema(logPath());
}

void TestConnectLog::nonArrayListIsRefused()
{
    writeIndexes({0, 1});
    CConnectLogManage store;
    const QByteArray before = fileBytes(logPath());
    CDataValue map(VALUE_TYPE_MAP);
    map.mapSet("Index", CDataValue(0));
    // The loop variable is a CDataValue, so even the number 0 reaches the overload for lists. It
    // must be refused there and not be taken as the Index of record 0.
    for (const CDataValue &bad : { CDataValue(0), map, CDataValue() })
        QVERIFY(!store.delConnectLog(bad));
    QCOMPARE(fileBytes(logPath()), before);
    QCOMPARE(indexesOf(store), (QList<int>{0, 1}));
}

void TestConnectLog::wrongShapeFileIsKeptAside_data()
{
    // Each row puts one value tree into the "tree" column, which the test then writes as the log
    // file.
    WrongShapeFiles::addTreeRows(WrongShapeFiles::notARecordList());
}

void TestConnectLog::wrongShapeFileIsKeptAside()
{
    QFETCH(CDataValue, tree);
    // The bytes written are held back to be compared with the copy that is set aside.
    const QByteArray original = WrongShapeFiles::write(logPath(), tree);
    QVERIFY(!original.isEmpty());
    LogCapture log;
    CConnectLogManage store;
    QVERIFY(log.contains(QStringLiteral("Read ConnectLog.config error!")));
    QCOMPARE(indexesOf(store), QList<int>{});
    CDataValue r = record(QStringLiteral("Simnet"));
    QVERIFY(store.addConnectLog(r));
    // Numbering starts at 0 again, as nothing of the unusable file is taken over.
    QCOMPARE(r.mapGet("Index").asInt(), 0);
    // The helper answers with an empty string when the copy is in order, else with the text that
    // explains the failure.
    const QString kept = WrongShapeFiles::keptAside(logPath(), original, log.lines());
    QVERIFY2(kept.isEmpty(), qPrintable(kept));
    checkSchema(logPath());
}

void TestConnectLog::corruptFileIsKeptAside()
{
    writeIndexes({0, 1, 2});
    const QByteArray whole = fileBytes(logPath());
    // Cutting 40 bytes off the end takes the closing tags with it, so the XML no longer parses.
    const QByteArray corrupt = whole.left(whole.size() - 40);
    {
        // The inner block closes the file, so the shortened content is on disk before the store
        // reads it.
        QFile f(logPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(corrupt);
    }
    LogCapture log;
    CConnectLogManage store;
    QVERIFY(log.contains(QStringLiteral("Read ConnectLog.config error!")));
    CDataValue r = record(QStringLiteral("Simnet"));
    QVERIFY(store.addConnectLog(r));
    // Searched by pattern, since the end of the name is not fixed. Exactly one copy is expected.
    const QStringList aside = QDir(m_env->userDataPath()).entryList({QStringLiteral("ConnectLog.config.unreadable-*")});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(fileBytes(m_env->userDataPath() + QLatin1Char('/') + aside.first()), corrupt);
    // The log has to name the copy, or nobody could tell where the old records went.
    QVERIFY(log.contains(aside.first()));
    CDataValue onDisk;
    QVERIFY(onDisk.readFile(logPath()));
    // One record and not four: the three old ones live on in the copy alone.
    QCOMPARE(onDisk.arrayCount(), 1u);
    checkSchema(logPath());
}

void TestConnectLog::emptyFileIsSetAsideAtStart()
{
    {
        // Truncating without writing leaves a file of 0 bytes. That is handled as an unreadable
        // file, unlike a file that doesn't exist.
        QFile f(logPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    LogCapture log;
    CConnectLogManage store;
    // Kept aside at once, and an empty log takes its place.
    const QString kept = WrongShapeFiles::keptAside(logPath(), QByteArray(), log.lines());
    QVERIFY2(kept.isEmpty(), qPrintable(kept));
    // Nothing was added, so the readable file found here was written by the constructor.
    CDataValue onDisk;
    QVERIFY(onDisk.readFile(logPath()));
    QCOMPARE(onDisk.arrayCount(), 0u);
}

void TestConnectLog::failedSaveKeepsTheFileAndTheChange()
{
    writeIndexes({0, 1});
    CConnectLogManage store;
    const QByteArray before = fileBytes(logPath());
    // The user-data folder becomes a regular file, so no write can succeed (even as root).
    const QString moved = m_env->userDataPath() + QStringLiteral(".moved");
    // The folder is renamed and not deleted, so the old log can still be compared and put back
    // later.
    QVERIFY(QDir().rename(m_env->userDataPath(), moved));
    {
        QFile blocker(m_env->userDataPath());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    LogCapture log;
    CDataValue r = record(QStringLiteral("Simnet"));
    QVERIFY(!store.addConnectLog(r));
    QCOMPARE(log.linesContaining(QStringLiteral("Save ConnectLog.config error")).size(), 1);
    // The added record gets Index 2 and stays in memory, although the call answered false.
    // Deletions behave the other way round, as checked below.
    QCOMPARE(indexesOf(store), (QList<int>{0, 1, 2}));  // kept in memory
    QVERIFY(!store.lastSaveError().isEmpty());  // the reason, for the page to tell
    QCOMPARE(fileBytes(moved + QStringLiteral("/ConnectLog.config")), before);
    // A deletion the file does not take is no deletion: the records stay, in memory as on disk.
    QVERIFY(!store.delConnectLog(0));
    QVERIFY(!store.delConnectLog(intArray({1, 2})));
    QCOMPARE(indexesOf(store), (QList<int>{0, 1, 2}));
    QCOMPARE(fileBytes(moved + QStringLiteral("/ConnectLog.config")), before);

    // Once the folder is back, the next change writes everything kept.
    QVERIFY(QFile::remove(m_env->userDataPath()));
    QVERIFY(QDir().rename(moved, m_env->userDataPath()));
    QVERIFY(store.delConnectLog(0));
    CConnectLogManage reread;
    // Record 2 was held in memory alone until now. It reaches the disk with this deletion, because
    // a save writes the whole log.
    QCOMPARE(indexesOf(reread), (QList<int>{1, 2}));
}

void TestConnectLog::destructorDoesNotSave()
{
    {
        // Built and destroyed without a change in between; not even an empty log may be left
        // behind.
        CConnectLogManage store;
    }
    QVERIFY(!QFile::exists(logPath()));
}

void TestConnectLog::durationTexts_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    // Expected texts are those of C's "%02lld:%02lld:%02lld" and "%lld:%02lld:%02lld:%02lld".
    QTest::newRow("zero") << qint64(0) << QStringLiteral("00:00:00");
    QTest::newRow("59 s") << qint64(59) << QStringLiteral("00:00:59");
    // 3725 = 1 * 3600 + 2 * 60 + 5.
    QTest::newRow("3725 s") << qint64(3725) << QStringLiteral("01:02:05");
    QTest::newRow("10 h") << qint64(36000) << QStringLiteral("10:00:00");
    QTest::newRow("last of a day") << qint64(86399) << QStringLiteral("23:59:59");
    // From 86400 seconds on, a day part without leading zeros goes in front, and the hours start
    // again at 00.
    QTest::newRow("one day") << qint64(86400) << QStringLiteral("1:00:00:00");
    QTest::newRow("1:01:01:01") << qint64(86400 + 3661) << QStringLiteral("1:01:01:01");
    QTest::newRow("400 days") << qint64(400) * 86400 + 59 << QStringLiteral("400:00:00:59");
    // Division cuts towards zero: -65 / 60 = -1 with a remainder of -5. "-1" and "-5" already fill
    // the two places, so no zero is put in front, and with no whole day there is no day part.
    QTest::newRow("negative") << qint64(-65) << QStringLiteral("00:-1:-5");
}

void TestConnectLog::durationTexts()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(ConnectTextForms::duration(seconds), text);
}

void TestConnectLog::volumeTexts_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("unitId");
    QTest::addColumn<double>("raw");  // the unrounded number, formatted by C for the cross-check

    const char *kb = "IDS_COMMON_STATISTIC_UNIT_KB";
    const char *mb = "IDS_COMMON_STATISTIC_UNIT_MB";
    const char *gb = "IDS_COMMON_STATISTIC_UNIT_GB";
    QTest::newRow("volume 0") << qint64(0) << "0.00" << kb << 0.0;
    // 1023 / 1024 = 0.999, which rounds to 1.00. Values below 1 KB have no unit of their own.
    QTest::newRow("volume 1023") << qint64(1023) << "1.00" << kb << 1023 / 1024.0;
    // The unit is chosen from the unrounded value: 1048575 is one byte short of 1 MB, so it stays
    // in KB and reads 1024.00.
    QTest::newRow("volume 1048575") << qint64(1048575) << "1024.00" << kb << 1048575 / 1024.0;
    QTest::newRow("volume 1048576") << qint64(1048576) << "1.00" << mb << 1.0;
    QTest::newRow("volume 1 GiB") << qint64(1073741824) << "1.00" << gb << 1.0;
    // GB is the largest unit, so 5 * 1024 GB is written out as 5120.00.
    QTest::newRow("volume 5 TiB") << qint64(5) * 1024 * 1073741824 << "5120.00" << gb << 5120.0;
    QTest::newRow("volume negative") << qint64(-2048) << "-2.00" << kb << -2.0;
}

void TestConnectLog::volumeTexts()
{
    QFETCH(qint64, value);
    QFETCH(QString, number);
    QFETCH(QString, unitId);
    QFETCH(double, raw);
    // Checks the table itself first: the number typed into the row must be what C prints for the
    // raw value.
    QCOMPARE(cFixed(raw), number);
    const QString expected = number + QLatin1Char(' ') + unit(unitId.toLatin1().constData());
    QCOMPARE(ConnectTextForms::volume(value), expected);
}

// No widgets are used here, so the test runs without a display.
QTEST_GUILESS_MAIN(TestConnectLog)
#include "tst_connect_log.moc"
