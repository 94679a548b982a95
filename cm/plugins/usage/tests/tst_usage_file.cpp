/*
 * Checks the usage history file: sums by day, month, year and date range, the monthly average, the
 * span of years and the writing of a record. Rows go straight to disk through the fixture and are
 * read back by CStatisticsFileOperator, so the expected figures can be worked out by hand from the
 * rows. The tests set up a ScopedCmEnvironment before they touch the file, which keeps one test's
 * records out of the next. Where a result depends on today's date, a UsageTestClock fixes it.
 */
#include "cstatisticsfileoperator.h"
#include "UsageFileFixture.h"
#include "UsageTestClock.h"

#include <LogCapture.h>
#include <ScopedCmEnvironment.h>

#include <QtTest/QtTest>

namespace {

using Row = UsageRow;

// QVERIFY returns from the function it stands in, so this helper has to be void. A failed write
// marks the running test as failed.
void writeFile(const QList<Row> &rows)
{
    QVERIFY(writeUsageFile(rows));
}

// The columns are date, download, upload, duration and the two peak speeds in bytes per second.
// Two rows share 20 May so that a day can sum more than one, and the last row stands alone in June
// so that leaving it out shows in the year's sums.
const QList<Row> kHistory = {
    {QDate(2011, 12, 31), 1, 2, 3, 10, 20},
    {QDate(2012, 5, 1), 100, 10, 60, 50, 5},
    {QDate(2012, 5, 20), 200, 20, 120, 70, 3},
    {QDate(2012, 5, 20), 300, 30, 180, 60, 9},
    {QDate(2012, 6, 2), 4000, 400, 240, 80, 8},
};

} // namespace

class TestUsageFile : public QObject
{
    Q_OBJECT
private slots:
    void queries_data();
    void queries();
    void emptyFileAndWrongMode();
    void monthAverage_data();
    void monthAverage();
    void yearRange();
};

// Volumes and durations are added up, but of the peaks the largest is taken and turned into bits:
// 70 bytes per second on 20 May gives 560, and 9 gives 72.
void TestUsageFile::queries_data()
{
    QTest::addColumn<QString>("key1");
    QTest::addColumn<QString>("key2");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("withoutLast");
    QTest::addColumn<QList<qint64>>("sums"); // download, upload, duration, max down bits, max up bits
    QTest::addColumn<bool>("noRecordLine");
    using L = QList<qint64>;
    QTest::newRow("day with two records") << "20/05/2012" << "" << 0 << false << L{500, 50, 300, 560, 72} << false;
    QTest::newRow("day without any") << "21/05/2012" << "" << 0 << false << L{0, 0, 0, 0, 0} << false;
    QTest::newRow("month") << "05/2012" << "" << 1 << false << L{600, 60, 360, 560, 72} << false;
    QTest::newRow("year") << "2012" << "" << 2 << false << L{4600, 460, 600, 640, 72} << false;
    // Dropping the row of 2 June takes the download from 4600 to 600 and the peak from 80 * 8 =
    // 640 to 70 * 8 = 560.
    QTest::newRow("year without the last record") << "2012" << "" << 2 << true << L{600, 60, 360, 560, 72} << false;
    // Both end days count: 100 from 1 May plus 200 and 300 from 20 May make 600.
    QTest::newRow("range inclusive") << "01/05/2012" << "20/05/2012" << 3 << false << L{600, 60, 360, 560, 72} << false;
    QTest::newRow("range across the year") << "31/12/2011" << "01/05/2012" << 3 << false << L{101, 12, 63, 400, 160}
                                           << false;
    // A range past the last row logs a line and one before the first row does not, though both
    // succeed with zero sums.
    QTest::newRow("range after every record") << "01/07/2012" << "31/07/2012" << 3 << false << L{0, 0, 0, 0, 0}
                                              << true;
    QTest::newRow("range before every record") << "01/01/2011" << "30/11/2011" << 3 << false << L{0, 0, 0, 0, 0}
                                               << false;
}

void TestUsageFile::queries()
{
    QFETCH(QString, key1);
    QFETCH(QString, key2);
    QFETCH(int, type);
    QFETCH(bool, withoutLast);
    QFETCH(QList<qint64>, sums);
    QFETCH(bool, noRecordLine);
    ScopedCmEnvironment env;
    writeFile(kHistory);
    CStatisticsFileOperator file;
    LogCapture log;
    VolumeRecord record;
    // The title is set beforehand because a query must fill in the figures and leave the title
    // alone.
    record.strTitle = QStringLiteral("kept");
    QVERIFY(file.queryFlowInfo(key1, key2, type, record, withoutLast));
    QCOMPARE(QList<qint64>({record.nDownload, record.nUpload, record.nDuration, record.nMaxDownloadSpeed,
                            record.nMaxUploadSpeed}),
             sums);
    QCOMPARE(record.strTitle, QStringLiteral("kept"));
    QCOMPARE(log.contains("Get no recode!"), noRecordLine);
}

// A query on an empty file, an unknown query type and an unknown write mode are all refused, and a
// refused write must leave the file as it was.
void TestUsageFile::emptyFileAndWrongMode()
{
    ScopedCmEnvironment env;
    UsageTestClock clock(QDateTime(QDate(2012, 5, 9), QTime(8, 0)));
    CStatisticsFileOperator file;
    VolumeRecord record;
    QVERIFY(!file.queryFlowInfo(QStringLiteral("09/05/2012"), QString(), 0, record, false));
    BLGetStatisticsCnf sample;
    sample.statistics.nReceivedBytes = 10;
    QVERIFY(file.writeInfoToFile(sample, 0));
    // One record left out: nothing is added, the query still answers.
    QVERIFY(file.queryFlowInfo(QStringLiteral("09/05/2012"), QString(), 0, record, true));
    QCOMPARE(record.nDownload, 0LL);
    QVERIFY(!file.queryFlowInfo(QStringLiteral("09/05/2012"), QString(), 7, record, false));

    LogCapture log;
    // 99 differs from the 10 already stored, so a write that slipped through would change the sum
    // or the record count checked below.
    sample.statistics.nReceivedBytes = 99;
    QVERIFY(!file.writeInfoToFile(sample, 2));
    QCOMPARE(log.linesContaining("writeInfoToFile parameter error!!").size(), 1);
    QVERIFY(file.queryFlowInfo(QStringLiteral("09/05/2012"), QString(), 0, record, false));
    QCOMPARE(record.nDownload, 10LL);
    CDataValue onDisk;
    QVERIFY(onDisk.readFile(CStatisticsFileOperator::fileName()));
    QCOMPARE(onDisk.arrayCount(), 1u);
    // The record's keys, in the order a new record is filled.
    QCOMPARE(onDisk.arrayGet(0).mapGetKeys(),
             QVector<QByteArray>({"Date", "DownloadVolume", "Duration", "EndTime", "MaxDownloadSpeed", "MaxSendSpeed",
                                  "SendVolume", "StartTime", "TotalVolume"}));
}

// The average is download plus upload of all rows, divided by the months from the first row to the
// last with both ends counted. January to March is three months even without a February row: 300
// MB / 3 = 100 MB.
void TestUsageFile::monthAverage_data()
{
    QTest::addColumn<QList<Row>>("rows");
    QTest::addColumn<qint64>("average");
    const qint64 mb = 1048576;
    QTest::newRow("none") << QList<Row>{} << qint64(0);
    QTest::newRow("one record") << QList<Row>{{QDate(2012, 3, 3), 5, 6, 0, 0, 0}} << qint64(11);
    QTest::newRow("January to March") << QList<Row>{{QDate(2012, 1, 15), 100 * mb, 0, 0, 0, 0},
                                                    {QDate(2012, 3, 3), 150 * mb, 50 * mb, 0, 0, 0}}
                                      << 100 * mb;
    QTest::newRow("same day") << QList<Row>{{QDate(2012, 3, 3), 7, 0, 0, 0, 0}, {QDate(2012, 3, 3), 8, 0, 0, 0, 0}}
                              << qint64(15);
    // A clock set back puts the last record first: the sum, never a division by zero.
    QTest::newRow("March then January") << QList<Row>{{QDate(2012, 3, 3), 7, 0, 0, 0, 0},
                                                      {QDate(2012, 1, 3), 8, 1, 0, 0, 0}}
                                        << qint64(16);
    // December to November is 12 months, so 24 bytes give 2; the year has to enter the month
    // count.
    QTest::newRow("across a year") << QList<Row>{{QDate(2011, 12, 3), 12, 0, 0, 0, 0},
                                                 {QDate(2012, 11, 30), 11, 1, 0, 0, 0}}
                                   << qint64(2);
}

void TestUsageFile::monthAverage()
{
    QFETCH(QList<Row>, rows);
    QFETCH(qint64, average);
    ScopedCmEnvironment env;
    // With no rows the file is not written at all, which is the empty case.
    if (!rows.isEmpty())
        writeFile(rows);
    CStatisticsFileOperator file;
    QCOMPARE(file.queryDataMonthAverage(), average);
}

void TestUsageFile::yearRange()
{
    ScopedCmEnvironment env;
    // 2013 lies outside the history, so a range taken from the clock can be told from one taken
    // from the records.
    UsageTestClock clock(QDateTime(QDate(2013, 2, 1), QTime(8, 0)));
    int first = 0, last = 0;
    {
        CStatisticsFileOperator empty;
        empty.getYearRange(first, last);
        QCOMPARE(first, 2013);
        QCOMPARE(last, 2013);
    }
    // A record whose date cannot be read takes no part in the range.
    QList<Row> history = kHistory;
    history.insert(1, {QDate(), 5, 5, 0, 0, 0});
    writeFile(history);
    {
        CStatisticsFileOperator file;
        file.getYearRange(first, last);
        QCOMPARE(first, 2011);
        QCOMPARE(last, 2012);
    }
    // With no readable date left, the range falls back to the clock's year, just as for an empty
    // file.
    writeFile({{QDate(), 5, 5, 0, 0, 0}});
    CStatisticsFileOperator file;
    file.getYearRange(first, last);
    QCOMPARE(first, 2013);
    QCOMPARE(last, 2013);
}

QTEST_MAIN(TestUsageFile)
#include "tst_usage_file.moc"
