/*
 * Feeds CStatisticsManager scripted connection samples and checks what it stores, signals, shows
 * and logs. A tick puts one sample into the world's answer, and getOnTimeFlow() fetches it from
 * there through the recorded service. Results come back in two ways: signals, which the world
 * collects, and the usage file, which is read again from disk for each check. Tests move time with
 * the clock's advance(), apart from the samples' own seconds, so a test that needs both in step
 * must change both. Files that a sampler should find at its start have to be written before
 * makeSampler().
 */
#include "cstatisticsmanager.h"
#include "istatisticschartcallback.h"
#include "UsageSamples.h"
#include "UsageTestClock.h"
#include "UsageTexts.h"

#include <CCreateObject.h>
#include <CLabel.h>
#include <CMMessageBox.h>
#include <CZULMessageLabel.h>
#include <FileSizeLimit.h>
#include <LogCapture.h>
#include <WrongShapeFiles.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <ScopedCmEnvironment.h>
#include <ServiceRecorder.h>

#include <QtTest/QtTest>

#include <memory>

namespace {

// A steady connection: 1000 bytes/s down, 100 bytes/s up.
BLGetStatisticsCnf steady(qint64 secs, int state = 2)
{
    // Both totals are multiples of secs, so a stored volume tells which sample it came from: 45000
    // bytes down is the sample at 45 s, and a difference of 20000 is 20 s of traffic.
    return usageSample(state, secs, 1000 * secs, 100 * secs, 1000, 100);
}

// Reads the file anew on each call, so a check sees what has reached the disk and not what the
// sampler holds in memory. The result of readFile() is dropped; tests that expect nothing stored
// compare arrayCount() with 0.
CDataValue readRecords()
{
    CDataValue records;
    records.readFile(CStatisticsFileOperator::fileName());
    return records;
}

// One day, month or year signal as it arrived. The record count is taken from the file inside the
// slot, which makes the order of signal and file write visible afterwards.
struct Emission
{
    QString name;
    qint64 download;
    bool update;
    int recordsAtEmission;
};

// Stands in for the chart page and keeps each call apart, so a test can tell a new sample from a
// redraw and from an emptying of the chart.
class ChartRecorder : public IStatisticsChartCallback
{
public:
    void onNewDataAvailable(long long download, long long upload) override { samples.append({download, upload}); }
    void onRefresh() override { ++refreshes; }
    void onClear() override { ++clears; }
    QList<QPair<long long, long long>> samples;
    int refreshes = 0;
    int clears = 0;
};

} // namespace

// One sampler of its own per test, on a scripted connection service and the test clock.
class SamplerWorld
{
public:
    explicit SamplerWorld(const QDateTime &start = QDateTime(QDate(2012, 5, 9), QTime(10, 0)))
        : clock(start)
    {
        // The lambda reads answer when the service is called, so a test changes the next reply
        // just by assigning to that member.
        services.provide("MODULE_MESSAGE_CONNECT_STATISTICS", [this](const CDataValue *) { return answer; });
    }
    // Kept apart from the constructor so that a test can first lay out files or labels. To play a
    // restart, tests reset the sampler before calling this again: the new object is built before
    // reset() drops an old one, and otherwise two would exist for a moment.
    void makeSampler()
    {
        sampler.reset(new CStatisticsManager);
        // Without polling, samples are taken only when a test asks, so ticks can be counted
        // exactly.
        sampler->setPolling(false);
        for (auto signal : {&CStatisticsManager::sigDayChanged, &CStatisticsManager::sigMonthChanged,
                            &CStatisticsManager::sigYearChanged}) {
            const QString name = signal == &CStatisticsManager::sigDayChanged     ? "day"
                                 : signal == &CStatisticsManager::sigMonthChanged ? "month"
                                                                                  : "year";
            QObject::connect(sampler.get(), signal, [this, name](long long d, long long, long long, bool u) {
                // A lambda connected without a context object runs directly inside the emit, so
                // the file is read at the very moment of the signal, before the sampler goes on
                // with its tick.
                emissions.append({name, d, u, int(readRecords().arrayCount())});
            });
        }
        QObject::connect(sampler.get(), &CStatisticsManager::sigDisconnected, [this] { ++disconnects; });
        QObject::connect(sampler.get(), &CStatisticsManager::sigReloadData, [this] { ++reloads; });
    }
    // Takes one sample and leaves the clock alone; the caller advances it before or after, which
    // decides the time the sample is stored under.
    void tick(const BLGetStatisticsCnf &s)
    {
        GetDataValueFromStruct(s, answer);
        sampler->getOnTimeFlow();
    }
    // Shortens the emissions to their order and update flag: "day+" is a day signal with update
    // true, "day-" one with false.
    QStringList names() const
    {
        QStringList out;
        for (const Emission &e : emissions)
            out << e.name + (e.update ? "+" : "-");
        return out;
    }

    // Members are built in this order and destroyed in reverse, so the sampler goes while answer,
    // services, clock and environment still exist. Moving the sampler above them would break that.
    ScopedCmEnvironment env;
    UsageTestClock clock;
    ServiceRecorder services;
    CDataValue answer;
    std::unique_ptr<CStatisticsManager> sampler;
    QList<Emission> emissions;
    int disconnects = 0;
    int reloads = 0;
};

// Qt Test runs the private slots in the order of declaration and calls a slot ending in _data
// first to fill the rows of its namesake. Tests that need a sampler build their own SamplerWorld,
// so no counters carry over.
class TestUsageSampler : public QObject
{
    Q_OBJECT
private slots:
    void formatters_data();
    void formatters();
    void writesEveryTwentyTicks();
    void connectionAcrossMidnight();
    void twoMidnights();
    void clockSetBackWritesBeforeSignals();
    void billMonthEnds_data();
    void billMonthEnds();
    void idleDateChangeReloads();
    void disconnectedCountersKeepLastSample();
    void negativeDurationCountsAsZero();
    void missingServiceLogsOncePerOutage();
    void labelsAndChart();
    void destroyedChartAndLabelsAreNotCalled();
    void servicesThroughMessageCentre();
    void finalSaveOnEmptyFileStartsRecord();
    void settingsFile();
    void failedSettingsSaveIsLogged();
    void wrongShapeFilesAreKeptAside_data();
    void wrongShapeFilesAreKeptAside();
    void unreadableFilesAreSetAsideAtStart_data();
    void unreadableFilesAreSetAsideAtStart();
    void fullDiskIsToldOncePerStretch_data();
    void fullDiskIsToldOncePerStretch();
};

void TestUsageSampler::formatters_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    // Zero is a case of its own: it reads in KB, although 1023 still reads in bytes. From 1024 on
    // the value is divided, as in 1536 / 1024 = 1.50 KB.
    QTest::newRow("volume 0") << "volume" << qint64(0) << "0.00 KB";
    QTest::newRow("volume 1023") << "volume" << qint64(1023) << "1023.00 B";
    QTest::newRow("volume 1536") << "volume" << qint64(1536) << "1.50 KB";
    QTest::newRow("volume 5 GB") << "volume" << qint64(5) * 1073741824 << "5.00 GB";
    QTest::newRow("volume 2 TB") << "volume" << qint64(2) * 1099511627776LL << "2.00 TB";
    // The available volume has no unit below MB: 524288 / 1048576 gives 0.50 MB, a single byte
    // rounds to 0.00 MB, and a negative value reads as zero.
    QTest::newRow("available half MB") << "available" << qint64(524288) << "0.50 MB";
    QTest::newRow("available 0") << "available" << qint64(0) << "0.00 MB";
    QTest::newRow("available negative") << "available" << qint64(-5) << "0.00 MB";
    QTest::newRow("available 1 byte") << "available" << qint64(1) << "0.00 MB";
    QTest::newRow("available 3 GB") << "available" << qint64(3221225472LL) << "3.00 GB";
}

void TestUsageSampler::formatters()
{
    QFETCH(QString, form);
    QFETCH(qint64, value);
    QFETCH(QString, text);
    // A lambda, so that the same value can be formatted a second time under another default
    // locale.
    auto format = [&] {
        if (form == QLatin1String("volume"))
            return CStatisticsManager::getVolumeString(value);
        return CStatisticsManager::getAvailableVolumeString(value);
    };
    QCOMPARE(format(), text);
    // The decimal point stays "." whatever locale the application runs in.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString german = format();
    // Restored before the comparison, because a failing QCOMPARE returns from the function at once
    // and would leave the German locale to the tests that follow.
    QLocale::setDefault(previous);
    QCOMPARE(german, text);
}

// Finds the writes from outside: the clock moves one second per tick, so each write changes the
// EndTime of the last record, and a tick after which it differs is a tick that wrote.
void TestUsageSampler::writesEveryTwentyTicks()
{
    SamplerWorld w;
    w.makeSampler();
    QList<int> writes;
    QString lastEnd;
    int dataSignals = 0;
    connect(w.sampler.get(), &CStatisticsManager::sigDataAvailable,
            [&](long long downSpeed, long long down, long long upSpeed, long long up, int secs) {
                ++dataSignals;
                // Speeds are signalled in bits and volumes in bytes: 1000 bytes/s down becomes
                // 8000, 100 bytes/s up becomes 800, while the totals stay 1000 and 100 times the
                // seconds.
                QCOMPARE(downSpeed, 8000LL);
                QCOMPARE(upSpeed, 800LL);
                QCOMPARE(down, 1000LL * secs);
                QCOMPARE(up, 100LL * secs);
            });
    for (int t = 1; t <= 46; ++t) {
        w.clock.advance(1);
        w.tick(t <= 45 ? steady(t) : usageSample(4, 0));
        const CDataValue records = readRecords();
        const QString end = records.arrayCount() ? records.arrayGet(records.arrayCount() - 1).mapGet("EndTime").asQString()
                                                 : QString();
        if (end != lastEnd)
            writes << t;
        lastEnd = end;
    }
    // The first tick writes at once, then each twentieth after it (21, 41), and the disconnect at
    // tick 46 writes without waiting for tick 61.
    QCOMPARE(writes, QList<int>({1, 21, 41, 46}));
    // The disconnected sample of tick 46 sends sigDisconnected but no data signal, hence 45 and
    // not 46.
    QCOMPARE(dataSignals, 45);
    QCOMPARE(w.disconnects, 1);
    const CDataValue records = readRecords();
    QCOMPARE(records.arrayCount(), 1u);
    // The disconnected sample had no counters, so the last connected one is the final figure.
    const CDataValue &record = records.arrayGet(0);
    QCOMPARE(record.mapGet("DownloadVolume").asInt64(), 45000LL);
    QCOMPARE(record.mapGet("SendVolume").asInt64(), 4500LL);
    QCOMPARE(record.mapGet("Duration").asInt64(), 45LL);
    // The clock was advanced before the first tick, so the record starts one second after the
    // world's 10:00:00.
    QCOMPARE(record.mapGet("StartTime").asQString(), QStringLiteral("10:00:01"));
    QCOMPARE(record.mapGet("Date").asQString(), QStringLiteral("09/05/2012"));
    QVERIFY(!w.sampler->isConnected());

    // A second connection on the same day gets its own record.
    w.tick(steady(5));
    // One tick is enough here, since the first tick of a connection writes without waiting for
    // twenty.
    QCOMPARE(readRecords().arrayCount(), 2u);
}

void TestUsageSampler::connectionAcrossMidnight()
{
    SamplerWorld w(QDateTime(QDate(2012, 5, 9), QTime(23, 0)));
    w.makeSampler();
    // One tick every 10 s from 23:00 to 01:00; the counters follow the clock.
    qint64 secs = 0;
    qint64 atSplit = -1;
    while (secs < 7200) {
        // Ticks before advancing, so sample 0 falls on 23:00:00 and sample 3600 exactly on
        // midnight. The loop ends with secs at 7200, which the disconnecting sample below then
        // carries at 01:00:00.
        w.tick(steady(secs));
        if (atSplit < 0 && w.clock.today() == QDate(2012, 5, 10))
            atSplit = secs;
        secs += 10;
        w.clock.advance(10);
    }
    w.tick(steady(secs, 4));
    QCOMPARE(atSplit, 3600LL);
    // Only the day ends: the default bill day is 31, so 9 May closes neither a bill month nor a
    // year.
    QCOMPARE(w.names(), QStringList({"day+"}));
    QCOMPARE(w.emissions.first().download, 3600000LL);

    const CDataValue records = readRecords();
    QCOMPARE(records.arrayCount(), 2u);
    const CDataValue &first = records.arrayGet(0);
    QCOMPARE(first.mapGet("Date").asQString(), QStringLiteral("09/05/2012"));
    QCOMPARE(first.mapGet("StartTime").asQString(), QStringLiteral("23:00:00"));
    // A record keeps the date it started on, so this one ends at 00:00:00 and is still filed under
    // 9 May. The second record begins at the same instant, leaving no gap between them.
    QCOMPARE(first.mapGet("EndTime").asQString(), QStringLiteral("00:00:00"));
    QCOMPARE(first.mapGet("DownloadVolume").asInt64(), 3600000LL);
    QCOMPARE(first.mapGet("Duration").asInt64(), 3600LL);
    const CDataValue &second = records.arrayGet(1);
    QCOMPARE(second.mapGet("Date").asQString(), QStringLiteral("10/05/2012"));
    QCOMPARE(second.mapGet("StartTime").asQString(), QStringLiteral("00:00:00"));
    // The final write counts from the split: the counters minus the midnight baseline.
    QCOMPARE(second.mapGet("DownloadVolume").asInt64(), 1000LL * (secs - 3600));
    QCOMPARE(second.mapGet("SendVolume").asInt64(), 100LL * (secs - 3600));
    QCOMPARE(second.mapGet("TotalVolume").asInt64(), 1100LL * (secs - 3600));
    QCOMPARE(second.mapGet("Duration").asInt64(), secs - 3600);
}

// Checks that each split moves the baseline. With only the first baseline kept, the last record
// would hold 86470 - 20 = 86450 seconds instead of 50.
void TestUsageSampler::twoMidnights()
{
    SamplerWorld w(QDateTime(QDate(2012, 5, 9), QTime(23, 59, 50)));
    w.makeSampler();
    w.tick(steady(0));
    w.clock.advance(20); // 00:00:10 on the 10th
    w.tick(steady(20));
    w.clock.advance(86400); // 00:00:10 on the 11th
    w.tick(steady(86420));
    w.clock.advance(50);
    w.tick(steady(86470, 4));
    QCOMPARE(w.names(), QStringList({"day+", "day+"}));

    const CDataValue records = readRecords();
    QCOMPARE(records.arrayCount(), 3u);
    // The split happens at the first tick after midnight, and all traffic up to that sample goes
    // to the day that ended. The 20 seconds counted here therefore include the 10 after midnight.
    QCOMPARE(records.arrayGet(0).mapGet("DownloadVolume").asInt64(), 20000LL);
    // The middle day holds only its own traffic, the last day starts from the second baseline.
    QCOMPARE(records.arrayGet(1).mapGet("Date").asQString(), QStringLiteral("10/05/2012"));
    // The counter at the second split less the first baseline: 86420000 - 20000 = 86400000 bytes,
    // over 86420 - 20 = 86400 seconds.
    QCOMPARE(records.arrayGet(1).mapGet("DownloadVolume").asInt64(), 86400000LL);
    QCOMPARE(records.arrayGet(1).mapGet("Duration").asInt64(), 86400LL);
    QCOMPARE(records.arrayGet(2).mapGet("Date").asQString(), QStringLiteral("11/05/2012"));
    QCOMPARE(records.arrayGet(2).mapGet("DownloadVolume").asInt64(), 50000LL);
    QCOMPARE(records.arrayGet(2).mapGet("Duration").asInt64(), 50LL);
}

void TestUsageSampler::clockSetBackWritesBeforeSignals()
{
    SamplerWorld w;
    w.makeSampler();
    w.tick(steady(1));
    w.clock.advance(-86400);
    w.tick(steady(2));
    // One day back, from 9 to 8 May, stays within the same bill month and still sends all three
    // signals, each with update false.
    QCOMPARE(w.names(), QStringList({"day-", "month-", "year-"}));
    // The write (here a split onto the earlier date) is in the file when the pages hear of it.
    for (const Emission &e : w.emissions)
        QCOMPARE(e.recordsAtEmission, 2);
    // A plain midnight is announced before the split.
    w.emissions.clear();
    w.clock.advance(86400);
    w.tick(steady(3));
    QCOMPARE(w.names(), QStringList({"day+"}));
    // At the signal the file still holds the two records from before; the third, checked next,
    // appears later in the same tick. This is the reverse of the order after a clock set back.
    QCOMPARE(w.emissions.first().recordsAtEmission, 2);
    QCOMPARE(readRecords().arrayCount(), 3u);
}

// The date is that of the day which has just ended. A bill day is the last day of its bill month,
// so the 15th closes the month for bill day 15 and the 14th does not. The bill year closes with
// the bill month that ends in December.
void TestUsageSampler::billMonthEnds_data()
{
    QTest::addColumn<QDate>("ended");
    QTest::addColumn<int>("billDay");
    QTest::addColumn<QStringList>("emitted");
    const QStringList day{"day+"}, month{"day+", "month+"}, year{"day+", "month+", "year+"};
    QTest::newRow("14 Jan, bill day 15") << QDate(2012, 1, 14) << 15 << day;
    QTest::newRow("15 Jan, bill day 15") << QDate(2012, 1, 15) << 15 << month;
    QTest::newRow("15 Dec, bill day 15") << QDate(2012, 12, 15) << 15 << year;
    // A bill day beyond the end of a month falls on the month's last day: 31 means 30 in April, 28
    // in February 2011 and 29 in February 2012.
    QTest::newRow("30 Apr, bill day 31") << QDate(2012, 4, 30) << 31 << month;
    QTest::newRow("28 Feb common year, bill day 31") << QDate(2011, 2, 28) << 31 << month;
    QTest::newRow("28 Feb leap year, bill day 31") << QDate(2012, 2, 28) << 31 << day;
    QTest::newRow("29 Feb leap year, bill day 30") << QDate(2012, 2, 29) << 30 << month;
    QTest::newRow("31 Dec, bill day 31") << QDate(2012, 12, 31) << 31 << year;
    QTest::newRow("30 Dec, bill day 31") << QDate(2012, 12, 30) << 31 << day;
}

void TestUsageSampler::billMonthEnds()
{
    QFETCH(QDate, ended);
    QFETCH(int, billDay);
    QFETCH(QStringList, emitted);
    // Starts one second before midnight, so advancing by 2 lands at 00:00:01 of the next day and
    // the second tick sees exactly one date change.
    SamplerWorld w(QDateTime(ended, QTime(23, 59, 59)));
    w.makeSampler();
    w.sampler->setBillDay(billDay);
    w.tick(steady(1));
    w.clock.advance(2);
    w.tick(steady(3));
    QCOMPARE(w.names(), emitted);
    for (const Emission &e : w.emissions) {
        // Still one record at each of the signals, because all of them are sent before the split
        // adds the second.
        QCOMPARE(e.recordsAtEmission, 1);
        // The signals sent together carry the same figure: the counter of the sample at 3 s, 3 *
        // 1000 bytes, which belongs wholly to the ended day.
        QCOMPARE(e.download, 3000LL);
    }
}

// Covers a date change with no connection up, for both idle states used here, 0 and 4. The pages
// are told to reload, but no record is written and no day signal is sent.
void TestUsageSampler::idleDateChangeReloads()
{
    SamplerWorld w;
    w.makeSampler();
    w.tick(usageSample(0, 0));
    QCOMPARE(w.reloads, 0);
    w.clock.advance(86400);
    w.tick(usageSample(0, 0));
    // A second idle tick on the new date must not ask for another reload; the count stays at 1.
    w.tick(usageSample(4, 0));
    QCOMPARE(w.reloads, 1);
    QCOMPARE(readRecords().arrayCount(), 0u);
    QVERIFY(w.emissions.isEmpty());
    QCOMPARE(w.disconnects, 0);

    // The tick that ends a connection does not check the date; the next one does.
    w.tick(steady(1));
    w.clock.advance(86400);
    w.tick(usageSample(4, 0));
    QCOMPARE(w.disconnects, 1);
    QCOMPARE(w.reloads, 1);
    w.tick(usageSample(4, 0));
    QCOMPARE(w.reloads, 2);
}

void TestUsageSampler::disconnectedCountersKeepLastSample()
{
    SamplerWorld w;
    w.makeSampler();
    w.tick(steady(10));
    // Counters above 0 in the disconnected sample are the final figures.
    w.tick(usageSample(4, 12, 15000, 1500));
    const CDataValue records = readRecords();
    const CDataValue &record = records.arrayGet(0);
    QCOMPARE(record.mapGet("DownloadVolume").asInt64(), 15000LL);
    // The duration comes from the disconnected sample along with its volumes: 12 seconds, not the
    // 10 of the last connected one.
    QCOMPARE(record.mapGet("Duration").asInt64(), 12LL);
    // One received counter at 0 keeps the last connected sample.
    w.tick(steady(10));
    w.tick(usageSample(4, 12, 15000, 0));
    // Index 1 is the second connection's record. It holds 10000 from the sample at 10 s and not
    // 15000, since the other counter of the final sample was 0; both must be above 0 to count.
    QCOMPARE(readRecords().arrayGet(1).mapGet("DownloadVolume").asInt64(), 10000LL);
}

void TestUsageSampler::negativeDurationCountsAsZero()
{
    SamplerWorld w;
    w.makeSampler();
    // Starts at -1, so the check for 0 also fails if the signal never comes.
    int secs = -1;
    connect(w.sampler.get(), &CStatisticsManager::sigDataAvailable,
            [&](long long, long long, long long, long long, int s) { secs = s; });
    w.tick(usageSample(2, -30, 100, 10));
    QCOMPARE(secs, 0);
    QCOMPARE(readRecords().arrayGet(0).mapGet("Duration").asInt64(), 0LL);
}

void TestUsageSampler::missingServiceLogsOncePerOutage()
{
    SamplerWorld w;
    w.makeSampler();
    int dataSignals = 0;
    connect(w.sampler.get(), &CStatisticsManager::sigDataAvailable, [&] { ++dataSignals; });
    LogCapture log;
    // A null answer, as the message centre gives while the connection page is not loaded.
    w.answer = CDataValue();
    // Calls the sampler directly, because tick() would overwrite the null answer with a sample.
    for (int i = 0; i < 60; ++i)
        w.sampler->getOnTimeFlow();
    QCOMPARE(log.linesContaining("Get the connected flow statistic failed!!!").size(), 1);
    QVERIFY(log.lines().first().contains("cstatisticsmanager"));
    QVERIFY(log.lines().first().contains("getOnTimeFlow"));
    QCOMPARE(dataSignals, 0);
    QCOMPARE(readRecords().arrayCount(), 0u);

    w.tick(steady(1));
    QCOMPARE(dataSignals, 1);
    // The two lines are the failure and one more from the first good sample after it, so the log
    // shows where an outage starts and ends.
    QCOMPARE(log.linesContaining("getOnTimeFlow").size(), 2);
    w.answer = CDataValue();
    w.sampler->getOnTimeFlow();
    // The good sample in between ended the first outage, so the next null answer is logged again
    // and not swallowed.
    QCOMPARE(log.linesContaining("Get the connected flow statistic failed!!!").size(), 2);
}

void TestUsageSampler::labelsAndChart()
{
    SamplerWorld w;
    // This table of controls by name is shared by the whole process, and the labels put into it
    // live on this function's stack. It is therefore cleared at the end, before they go.
    QHash<QString, QWidget *> *controls = globalControlList();
    CLabel download(QStringLiteral("PLUGINMAIN_MAIN_DOWNLOADTEXTLABEL"), nullptr);
    CLabel upload(QStringLiteral("PLUGINMAIN_MAIN_UPLOADTEXTLABEL"), nullptr);
    CLabel downIcon(QStringLiteral("PLUGINMAIN_MAIN_DOWNLOADICONLABEL"), nullptr);
    controls->insert(QStringLiteral("PLUGINMAIN_MAIN_DOWNLOADTEXTLABEL"), &download);
    controls->insert(QStringLiteral("PLUGINMAIN_MAIN_UPLOADTEXTLABEL"), &upload);
    controls->insert(QStringLiteral("PLUGINMAIN_MAIN_DOWNLOADICONLABEL"), &downIcon);
    w.makeSampler();
    LogCapture log;
    w.sampler->initExternWidget();
    // Three of the labels are registered and the up icon is left out on purpose. Just that one is
    // logged, and the others work on without it.
    QCOMPARE(log.lines().size(), 1);
    QVERIFY(log.lines().first().contains("Init m_pMainUpIconLabel failed!!!"));
    QVERIFY(log.lines().first().contains("initExternWidget"));
    // Before any sample the labels beside the arrows read no traffic.
    QCOMPARE(download.text(), QStringLiteral("0.00 kbit/s"));
    QCOMPARE(upload.text(), QStringLiteral("0.00 kbit/s"));

    ChartRecorder first, chart;
    w.sampler->setStatisticsChartCallback(&first);
    // The second callback replaces the first; there is no list of charts. The checks below expect
    // the sample in chart and nothing in first.
    w.sampler->setStatisticsChartCallback(&chart);
    // Hidden first, so that the later check proves the tick itself shows the label again.
    download.hide();
    w.tick(usageSample(2, 1, 100, 10, 300, 255));
    // Decimal kilobits: 300 bytes/s is 2.40 kbit/s, 255 bytes/s 2.04 kbit/s; the chart takes bits.
    QCOMPARE(download.text(), QStringLiteral("2.40 kbit/s"));
    QCOMPARE(upload.text(), QStringLiteral("2.04 kbit/s"));
    QVERIFY(!download.isHidden());
    QVERIFY(!downIcon.isHidden());
    QCOMPARE(chart.samples, (QList<QPair<long long, long long>>{{2400, 2040}}));
    QCOMPARE(chart.refreshes, 1);
    QVERIFY(first.samples.isEmpty());

    // Unplugging empties the chart but leaves the label texts; only the disconnected sample below
    // sets them back to zero and clears the chart a second time.
    w.sampler->handleUnpluginDevice();
    QCOMPARE(chart.clears, 1);
    QCOMPARE(download.text(), QStringLiteral("2.40 kbit/s"));

    w.tick(usageSample(4, 0));
    QCOMPARE(chart.clears, 2);
    QCOMPARE(download.text(), QStringLiteral("0.00 kbit/s"));
    QCOMPARE(upload.text(), QStringLiteral("0.00 kbit/s"));
    QVERIFY(!download.isHidden());
    controls->clear();
}

void TestUsageSampler::destroyedChartAndLabelsAreNotCalled()
{
    SamplerWorld w;
    auto *label = new CLabel(QStringLiteral("PLUGINMAIN_MAIN_DOWNLOADTEXTLABEL"), nullptr);
    globalControlList()->insert(QStringLiteral("PLUGINMAIN_MAIN_DOWNLOADTEXTLABEL"), label);
    w.makeSampler();
    w.sampler->initExternWidget();
    globalControlList()->clear();
    auto chart = std::make_unique<ChartRecorder>();
    w.sampler->setStatisticsChartCallback(chart.get());
    ChartRecorder other;
    // Only the current chart is forgotten.
    w.sampler->removeStatisticsChartCallback(&other);
    QCOMPARE(w.sampler->statisticsChartCallback(), chart.get());
    w.sampler->removeStatisticsChartCallback(chart.get());
    chart.reset();
    // The chart was taken out before it was destroyed, but the label goes without any call to the
    // sampler, which has already looked it up and must notice by itself that it is gone.
    delete label;
    // Under the sanitizers a call into either would be reported.
    w.tick(steady(1));
    // Ending the connection takes the path that clears the chart and resets the labels, so the
    // calls that could reach the destroyed objects are all made, together with the unplug below.
    w.tick(steady(2, 4));
    w.sampler->handleUnpluginDevice();
    QCOMPARE(w.disconnects, 1);
}

void TestUsageSampler::servicesThroughMessageCentre()
{
    SamplerWorld w(QDateTime(QDate(2012, 3, 20), QTime(12, 0)));
    // Usage history: 100 MB on 15 January, 200 MB on 3 March.
    CDataValue records(VALUE_TYPE_ARRAY);
    for (const auto &entry : {qMakePair(QDate(2012, 1, 15), 100LL), qMakePair(QDate(2012, 3, 3), 200LL)}) {
        CDataValue record(VALUE_TYPE_MAP);
        record.mapSet("Date", CDataValue(entry.first));
        // The 1000 bytes taken off here come back as sent volume, so download and upload add up to
        // whole megabytes: 100 * 1048576 for January.
        record.mapSet("DownloadVolume", CDataValue(qint64(entry.second * 1048576 - 1000)));
        record.mapSet("SendVolume", CDataValue(qint64(1000)));
        records.arrayAppend(record);
    }
    QVERIFY(records.saveFileAs(CStatisticsFileOperator::fileName()));
    w.makeSampler();
    MessageCenter *center = MessageCenter::defaultCenter();
    const CDataValue average = center->InvokeModuleServiceByMessage("MODULE_MESSAGE_STATISTICS_MONTH_AVERAGE");
    QVERIFY(average.isString());
    QCOMPARE(average.asQString(), QStringLiteral("100.00 MB"));

    // The connection page's final save updates the running record with the duration it gives.
    w.tick(steady(30));
    BLGetStatisticsCnf final = steady(40);
    // Set far from the 40 seconds of the sample, so the stored value shows that the duration is
    // taken from the message as given and not worked out by the sampler.
    final.statistics.nDuration = 4000;
    final.connectState.nState = 0;
    CDataValue data;
    GetDataValueFromStruct(final, data);
    QVERIFY(center->InvokeModuleServiceByMessage("MODULE_MESSAGE_STATISTICS_SAVE_TO_FILE", &data).isNull());
    CDataValue saved = readRecords();
    // Two records of history and the running one: the final save updated that record and did not
    // append a fourth.
    QCOMPARE(saved.arrayCount(), 3u);
    QCOMPARE(saved.arrayGet(2).mapGet("Duration").asInt64(), 4000LL);
    QCOMPARE(saved.arrayGet(2).mapGet("DownloadVolume").asInt64(), 40000LL);
    // Null data writes nothing.
    w.clock.advance(5);
    QVERIFY(center->InvokeModuleServiceByMessage("MODULE_MESSAGE_STATISTICS_SAVE_TO_FILE").isNull());
    // The clock stood at 12:00:05 for the call, so an EndTime still at 12:00:00 shows that nothing
    // was written.
    QCOMPARE(readRecords().arrayGet(2).mapGet("EndTime").asQString(), QStringLiteral("12:00:00"));
}

void TestUsageSampler::finalSaveOnEmptyFileStartsRecord()
{
    SamplerWorld w;
    w.makeSampler();
    CDataValue data;
    GetDataValueFromStruct(steady(7), data);
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_STATISTICS_SAVE_TO_FILE", &data);
    const CDataValue records = readRecords();
    QCOMPARE(records.arrayCount(), 1u);
    QCOMPARE(records.arrayGet(0).mapGet("Duration").asInt64(), 7LL);
    // With no running record the save opens one at the clock's present time. The start is not
    // moved back by the 7 seconds of duration, which would give 09:59:53.
    QCOMPARE(records.arrayGet(0).mapGet("StartTime").asQString(), QStringLiteral("10:00:00"));
}

void TestUsageSampler::settingsFile()
{
    SamplerWorld w;
    const QString name = CStatisticsManager::settingsFileName();
    QCOMPARE(name, w.env.userDataPath() + "/Statistics_Saved.xml");
    QVERIFY(!QFileInfo::exists(name));
    w.makeSampler();
    CDataValue saved;
    // Starting the sampler is enough to create the file with its defaults; no setter has been
    // called yet.
    QVERIFY(saved.readFile(name));
    QCOMPARE(saved.mapGet("BILL_DAY").asInt(), 31);
    QVERIFY(saved.mapGet("BILL_DAY").isInt());
    QVERIFY(saved.mapGet("AVAILABLE_VOLUME").isInt64());
    QCOMPARE(saved.mapGet("TOTAL_VOLUME").asInt64(), 0LL);

    w.sampler->setBillDay(15);
    // The product is 4294967296, one more than 32 unsigned bits can hold, so a narrower type
    // anywhere on the way to the file and back would lose it.
    w.sampler->saveTotalVolume(2147483648LL * 2);
    w.sampler->saveAvailableVolume(1000);
    // Bill days outside 1 to 31 are ignored and not clamped: the 15 set before must still be in
    // the file.
    for (int refused : {-1, 0, 32})
        w.sampler->setBillDay(refused);
    QVERIFY(saved.readFile(name));
    QCOMPARE(saved.mapGet("BILL_DAY").asInt(), 15);
    QCOMPARE(saved.mapGet("TOTAL_VOLUME").asInt64(), 4294967296LL);
    QCOMPARE(saved.mapGet("AVAILABLE_VOLUME").asInt64(), 1000LL);
    w.sampler.reset();
    w.makeSampler();
    QCOMPARE(w.sampler->getBillDay(), 15);
    QCOMPARE(w.sampler->getSavedTotalVolume(), 4294967296LL);

    // A bill day 0 on disk (an older file or a hand edit) reads as calendar months.
    saved.mapSet("BILL_DAY", CDataValue(0));
    QVERIFY(saved.saveFileAs(name));
    w.sampler.reset();
    w.makeSampler();
    QCOMPARE(w.sampler->getBillDay(), 31);

    // An unreadable usage file is kept aside at the first write and the history starts empty.
    w.sampler.reset();
    QFile corrupt(CStatisticsFileOperator::fileName());
    QVERIFY(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("<<< not a value tree");
    corrupt.close();
    {
        LogCapture log;
        w.makeSampler();
        QVERIFY(log.contains("Read statistic file fail!"));
    }
    VolumeRecord nothing;
    QVERIFY(!w.sampler->queryFlowInfo(QStringLiteral("09/05/2012"), QString(), 0, nothing, false));
    w.tick(steady(3));
    QCOMPARE(readRecords().arrayCount(), 1u);
    // The name of the copy ends in a part that varies, so it is searched by pattern; exactly one
    // copy is expected after both the start and the first write.
    const QStringList aside = QDir(w.env.userDataPath()).entryList({"Statistic.config.unreadable-*"});
    QCOMPARE(aside.size(), 1);
    QFile kept(w.env.userDataPath() + "/" + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("<<< not a value tree"));
}

void TestUsageSampler::failedSettingsSaveIsLogged()
{
    SamplerWorld w;
    // A plain file takes the place of a directory. Nothing can be created below it whatever the
    // user's rights, so the save fails reliably.
    QFile plain(w.env.rootPath() + "/plain");
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    w.makeSampler();
    // Changed only after the sampler has started, so its first settings save succeeds and the one
    // log line belongs to setBillDay().
    w.env.setEnv("CM_USER_DATA_PATH", QFile::encodeName(plain.fileName() + "/UserData"));
    LogCapture log;
    w.sampler->setBillDay(12);
    const QStringList lines = log.linesContaining("cstatisticsmanager saveSettings");
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().contains("Statistics_Saved.xml"));
    // The new day stays in force in memory although it could not be saved.
    QCOMPARE(w.sampler->getBillDay(), 12);
}

// These trees are readable but of the wrong kind: settings must be a map and the history a list of
// records. Each shape becomes a row of its own.
void TestUsageSampler::wrongShapeFilesAreKeptAside_data()
{
    QTest::addColumn<bool>("history");   // the usage history, else the saved settings
    QTest::addColumn<CDataValue>("tree");
    for (const WrongShapeFiles::Shape &shape : WrongShapeFiles::notAMap())
        QTest::addRow("settings, %s", shape.name) << false << shape.tree;
    for (const WrongShapeFiles::Shape &shape : WrongShapeFiles::notARecordList())
        QTest::addRow("history, %s", shape.name) << true << shape.tree;
}

void TestUsageSampler::wrongShapeFilesAreKeptAside()
{
    QFETCH(bool, history);
    QFETCH(CDataValue, tree);
    SamplerWorld w;
    const QString path = history ? CStatisticsFileOperator::fileName() : CStatisticsManager::settingsFileName();
    const QByteArray original = WrongShapeFiles::write(path, tree);
    QVERIFY(!original.isEmpty());
    LogCapture log;
    w.makeSampler();
    if (history) {
        // The tick, like setBillDay() in the other branch, makes the sampler write a new file in
        // the old one's place; the original must survive this in its copy.
        w.tick(steady(3));
        QCOMPARE(readRecords().arrayCount(), 1u);
    } else {
        QCOMPARE(w.sampler->getBillDay(), 31);
        w.sampler->setBillDay(12);
    }
    // keptAside() gives an empty string when all is in order and otherwise the reason, which
    // QVERIFY2 then prints.
    const QString kept = WrongShapeFiles::keptAside(path, original, log.lines());
    QVERIFY2(kept.isEmpty(), qPrintable(kept));
}

void TestUsageSampler::unreadableFilesAreSetAsideAtStart_data()
{
    QTest::addColumn<bool>("history");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("settings, cut short") << false << QByteArray("<?xml version=\"1.0\"?>\n<value type=\"map\"><item");
    QTest::newRow("settings, empty") << false << QByteArray();
    QTest::newRow("history, cut short") << true << QByteArray("<?xml version=\"1.0\"?>\n<value type=\"array\">");
}

// Set aside as the sampler starts, not only at a first write that may never come.
void TestUsageSampler::unreadableFilesAreSetAsideAtStart()
{
    QFETCH(bool, history);
    QFETCH(QByteArray, bytes);
    SamplerWorld w;
    const QString path = history ? CStatisticsFileOperator::fileName() : CStatisticsManager::settingsFileName();
    {
        // The inner scope closes the file, so its bytes are on disk before the sampler starts.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    LogCapture log;
    w.makeSampler();
    const QString kept = WrongShapeFiles::keptAside(path, bytes, log.lines());
    QVERIFY2(kept.isEmpty(), qPrintable(kept));
}

namespace {

// Collects the texts of the message boxes now on screen. Hidden boxes are skipped, so a test hides
// the top-level windows to start counting afresh.
QStringList shownNotices()
{
    QStringList out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<CMMessageBox *>(w))
            if (box->isVisible())
                out << box->getTextLabel()->text();
    return out;
}

} // namespace

void TestUsageSampler::fullDiskIsToldOncePerStretch_data()
{
    QTest::addColumn<bool>("history");  // the usage records, else the saved settings
    QTest::newRow("usage records") << true;
    QTest::newRow("settings") << false;
}

void TestUsageSampler::fullDiskIsToldOncePerStretch()
{
    QFETCH(bool, history);
    QTemporaryDir texts;
    QVERIFY(useEnglishTexts(texts.path(), {{"IDS_STATISTICS_NOT_SAVED", "Not saved: %s."}}));
    SamplerWorld w;
    w.makeSampler();
    // Removes what earlier tests may have left on screen, which would otherwise be counted as a
    // notice of this one.
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
    // One write of the records per kTicksPerWrite ticks after the first; the settings at once.
    int tick = 3;
    const auto write = [&](int i) {
        if (!history) {
            // A different day for each i, from 1 to 6, so each call is a real change of the
            // setting.
            w.sampler->setBillDay(1 + i);
            return;
        }
        // The first call needs one tick, as a new connection writes at once. Later calls need
        // twenty to reach the next write: tick 3, then 4 to 23, then 24 to 43.
        for (int k = 0; k < (i == 0 ? 1 : 20); ++k)
            w.tick(steady(tick++));
    };
    write(0);
    QVERIFY2(shownNotices().isEmpty(), qPrintable(shownNotices().join(QLatin1Char('|'))));
    {
        // The limit lasts as long as this object; the closing brace lifts it, and so the write
        // with i = 4 can succeed.
        FileSizeLimit limit(16);  // the disk takes no whole file
        QVERIFY(limit.ok());
        for (int i = 1; i <= 3; ++i)
            write(i);
    }
    // Three writes failed under the limit and one notice is on screen; the %s of the text has been
    // filled with the cause.
    QCOMPARE(shownNotices(), QStringList{QStringLiteral("Not saved: the disk is full.")});
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
    // A write that works ends the stretch; the next failure is told again.
    write(4);
    QVERIFY(shownNotices().isEmpty());
    {
        FileSizeLimit limit(16);
        write(5);
    }
    QCOMPARE(shownNotices().size(), 1);
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
}

// Supplies main() with the application object that the labels and message boxes need. The moc
// output is included after it because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(TestUsageSampler)
#include "tst_usage_sampler.moc"
