/*
 * Drives the usage page through its daily, monthly and yearly periods with a chosen clock, bill
 * day and history, and checks the entries, table, list and layout. PageWorld builds the controls,
 * registers them by id and then starts the page. A tick stores a connection sample as the
 * statistics service's answer and makes CStatisticsManager take it, and the page's figures are
 * read right after. What is shown joins the saved records with the running connection, so many
 * checks guard against counting traffic twice or dropping it at midnight, at a bill day change or
 * at disconnect.
 */
#include "cbilldatewidget.h"
#include "cstatisticperiodusage.h"
#include "cstatisticsbilldateselectdialog.h"
#include "cstatisticsmanager.h"
#include "cstatisticsusagewidget.h"
#include "ctransferdatatable.h"
#include "UsageFileFixture.h"
#include "UsageSamples.h"
#include "UsageTestClock.h"

#include <CCreateObject.h>
#include <CGroupBox.h>
#include <RecordConverter.h>
#include <ScopedCmEnvironment.h>
#include <ServiceRecorder.h>

#include <QtTest/QtTest>

#include <memory>

namespace {

using Type = CStatisticsUsageWidget::UsageType;

// The counters are totals since the connection began, not steps, so later samples of the same
// connection carry larger values. State 2 is the running connection; the disconnect test passes
// others.
BLGetStatisticsCnf connected(qint64 secs, qint64 received, qint64 sent, qint64 downSpeed = 0, qint64 upSpeed = 0,
                             int state = 2)
{
    return usageSample(state, secs, received, sent, downSpeed, upSpeed);
}

QStringList titles(const QList<VolumeRecord> &entries)
{
    QStringList out;
    for (const VolumeRecord &e : entries)
        out << e.strTitle;
    return out;
}

// A shown volume is download plus upload and includes live traffic, unlike the nDownload of an
// entry.
QList<qint64> volumes(const QList<DateVolumeRecord> &shown)
{
    QList<qint64> out;
    for (const DateVolumeRecord &r : shown)
        out << r.volume;
    return out;
}

} // namespace

// The usage page with its table, list, group and transfer block, on the process's sampler, with the
// clock and the usage history chosen by the test.
class PageWorld
{
public:
    // The order matters: the service, the history file and the bill day come first, then the
    // controls, and the page last, because it is given no pointers and has to find the controls by
    // id. The manager is a singleton that outlives this object, so polling and bill day are set
    // anew here.
    PageWorld(const QDateTime &now, int billDay, const QList<UsageRow> &rows) : clock(now)
    {
        // The handler reads the member when it is called, so a tick changes the answer without
        // registering the service again.
        services.provide("MODULE_MESSAGE_CONNECT_STATISTICS", [this](const CDataValue *) { return answer; });
        // An empty list leaves no history file, which the empty-file tests rely on.
        if (!rows.isEmpty())
            writeUsageFile(rows);
        CStatisticsManager::getInstance()->setPolling(false);
        CStatisticsManager::getInstance()->setBillDay(billDay);
        add(table = new CTransferDataTable(QStringLiteral("STATISTICS_USAGE_TRANSFER_DATA_TABLE"), nullptr));
        add(list = new CVolumeRecordWidget(QStringLiteral("STATISTICS_USAGE_VOLUME_RECORD_WIDGET"), nullptr));
        add(group = new CGroupBox(QStringLiteral("STATISTICS_USAGE_DATE_RECORD_GROUP"), nullptr));
        add(transfer = new CWidget(QStringLiteral("STATISTICS_USAGE_TRANSFER_DATA_WIDGET"), nullptr));
        add(dialog = new CStatisticsBillDateSelectDialog(QStringLiteral("STATISTICS_BILLDATE_SELECT_DIALOG"), nullptr));
        // The sizes and positions are fixed here because the layout test computes its results from
        // them.
        table->resize(300, 100);
        group->setGeometry(10, 40, 400, 100);
        transfer->setGeometry(10, 200, 400, 120);
        page.reset(new CStatisticsUsageWidget(QStringLiteral("STATISTICS_USAGE_MAIN_WIDGET"), nullptr));
        page->resize(500, 600);
        page->init();
    }
    ~PageWorld()
    {
        // The page goes first, while the controls it uses still exist. The list is cleared last so
        // that no deleted control stays registered when the next test uses the same ids.
        page.reset();
        qDeleteAll(owned);
        globalControlList()->clear();
    }
    // Registers the control under its id and takes ownership; the controls have no parent that
    // would delete them.
    template <class T>
    void add(T *w)
    {
        owned << w;
        globalControlList()->insert(w->getID(), w);
    }
    // The answer must be in place before the manager is called, since it asks the service during
    // that call.
    void tick(const BLGetStatisticsCnf &s)
    {
        GetDataValueFromStruct(s, answer);
        CStatisticsManager::getInstance()->getOnTimeFlow();
    }
    CStatisticUsageBase *usage(Type t) const { return page->usage(t); }
    QString cell(int row, int column) const { return table->item(row, column)->text(); }

    // Members are built in this order and destroyed in reverse, so the environment and the clock
    // are there before the controls and outlast them.
    ScopedCmEnvironment env;
    UsageTestClock clock;
    ServiceRecorder services;
    CDataValue answer;
    CTransferDataTable *table = nullptr;
    CVolumeRecordWidget *list = nullptr;
    CGroupBox *group = nullptr;
    CWidget *transfer = nullptr;
    CStatisticsBillDateSelectDialog *dialog = nullptr;
    QList<QWidget *> owned;
    std::unique_ptr<CStatisticsUsageWidget> page;
};

class TestUsagePeriods : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void loading_data();
    void loading();
    void titlesFollowTheLocale_data();
    void titlesFollowTheLocale();
    void tableSumsAndTitles();
    void emptyFileFirstTraffic();
    void connectionAcrossMidnightOnDailyPage();
    void billDayChangeDuringConnection();
    void refusedBillDays();
    void reloadAtDisconnect();
    void layout();
};

void TestUsagePeriods::initTestCase()
{
    // The titles are the locale's names: the tables below are written in American English.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// The types are 0 for days, 1 for bill months and 2 for bill years. The downloads are distinct
// powers of two, so a sum tells which rows went into it: 6 can only be 2 + 4.
void TestUsagePeriods::loading_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("billDay");
    QTest::addColumn<QList<UsageRow>>("rows");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QList<qint64>>("downloads");
    const QTime noon(12, 0);
    // 5 May is the Saturday before and must never show: the week starts on Sunday 6 May.
    const QList<UsageRow> week = {{QDate(2012, 5, 5), 1, 0, 0, 0, 0}, {QDate(2012, 5, 6), 2, 0, 0, 0, 0},
                                  {QDate(2012, 5, 8), 4, 0, 0, 0, 0}, {QDate(2012, 5, 12), 8, 0, 0, 0, 0}};
    // The week ends at today, so the rows of 8 and 12 May are left out and one entry remains.
    QTest::newRow("Sunday") << QDateTime(QDate(2012, 5, 6), noon) << 31 << week << 0 << QStringList{"Sun"}
                            << QList<qint64>{2};
    QTest::newRow("Saturday") << QDateTime(QDate(2012, 5, 12), noon) << 31 << week << 0
                              << QStringList{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}
                              << QList<qint64>{2, 0, 4, 0, 0, 0, 8};
    const QList<UsageRow> spring = {{QDate(2012, 1, 31), 1, 0, 0, 0, 0}, {QDate(2012, 4, 1), 2, 0, 0, 0, 0},
                                    {QDate(2012, 4, 30), 4, 0, 0, 0, 0}, {QDate(2012, 5, 1), 8, 0, 0, 0, 0}};
    // April has no day 31, so its bill month ends on the 30th. It holds 2 + 4 = 6, and the row of
    // 1 May is not counted.
    QTest::newRow("30 April, bill day 31") << QDateTime(QDate(2012, 4, 30), noon) << 31 << spring << 1
                                           << QStringList{"Jan", "Feb", "Mar", "Apr"} << QList<qint64>{1, 0, 0, 6};
    QTest::newRow("1 May, bill day 31") << QDateTime(QDate(2012, 5, 1), noon) << 31 << spring << 1
                                        << QStringList{"Jan", "Feb", "Mar", "Apr", "May"}
                                        << QList<qint64>{1, 0, 0, 6, 8};
    const QList<UsageRow> winter = {{QDate(2011, 6, 1), 1, 0, 0, 0, 0}, {QDate(2012, 12, 15), 2, 0, 0, 0, 0},
                                    {QDate(2012, 12, 17), 4, 0, 0, 0, 0}};
    // After the 15th the next bill month has begun, so 17 December belongs to January 2013. The
    // list restarts with that one month.
    QTest::newRow("20 December, bill day 15, months") << QDateTime(QDate(2012, 12, 20), noon) << 15 << winter << 1
                                                      << QStringList{"Jan"} << QList<qint64>{4};
    // The bill year turns with the bill day too: 15 December still counts for 2012, 17 December
    // for 2013.
    QTest::newRow("20 December, bill day 15, years") << QDateTime(QDate(2012, 12, 20), noon) << 15 << winter << 2
                                                     << QStringList{"2011", "2012", "2013"}
                                                     << QList<qint64>{1, 2, 4};
    const QList<UsageRow> february = {{QDate(2011, 1, 30), 1, 0, 0, 0, 0}, {QDate(2011, 1, 31), 2, 0, 0, 0, 0},
                                      {QDate(2011, 2, 28), 4, 0, 0, 0, 0}, {QDate(2011, 3, 1), 8, 0, 0, 0, 0}};
    // January ends on the 30th with 1. The 31st opens February, which is cut to its last day, the
    // 28th: 2 + 4 = 6. 1 March starts the next bill month.
    QTest::newRow("bill day 30, common February") << QDateTime(QDate(2011, 3, 1), noon) << 30 << february << 1
                                                  << QStringList{"Jan", "Feb", "Mar"} << QList<qint64>{1, 6, 8};
    const QList<UsageRow> leap = {{QDate(2012, 2, 29), 1, 0, 0, 0, 0}, {QDate(2012, 3, 1), 2, 0, 0, 0, 0}};
    // In a leap year bill day 29 exists in February, so the 29th closes that month and 1 March
    // opens the next.
    QTest::newRow("leap February, bill day 29") << QDateTime(QDate(2012, 3, 1), noon) << 29 << leap << 1
                                                << QStringList{"Jan", "Feb", "Mar"} << QList<qint64>{0, 1, 2};
    QTest::newRow("leap day is a Wednesday") << QDateTime(QDate(2012, 2, 29), noon) << 31 << leap << 0
                                             << QStringList{"Sun", "Mon", "Tue", "Wed"}
                                             << QList<qint64>{0, 0, 0, 1};
    // Without usage every period still lists its entries, with zero.
    QTest::newRow("empty file, years") << QDateTime(QDate(2012, 2, 29), noon) << 31 << QList<UsageRow>{} << 2
                                       << QStringList{"2012"} << QList<qint64>{0};
    QTest::newRow("empty file, months") << QDateTime(QDate(2012, 2, 29), noon) << 31 << QList<UsageRow>{} << 1
                                        << QStringList{"Jan", "Feb"} << QList<qint64>{0, 0};
}

void TestUsagePeriods::loading()
{
    QFETCH(QDateTime, now);
    QFETCH(int, billDay);
    QFETCH(QList<UsageRow>, rows);
    QFETCH(int, type);
    QFETCH(QStringList, titles);
    QFETCH(QList<qint64>, downloads);
    PageWorld w(now, billDay, rows);
    // The entries are read before any sample arrives, so they hold what came from the file alone.
    const QList<VolumeRecord> entries = w.usage(Type(type))->entries();
    // The fetched variable hides the helper of the same name, hence the leading colons.
    QCOMPARE(::titles(entries), titles);
    QList<qint64> got;
    for (const VolumeRecord &e : entries)
        got << e.nDownload;
    QCOMPARE(got, downloads);
}

void TestUsagePeriods::titlesFollowTheLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("days");
    QTest::addColumn<QString>("september");
    QTest::newRow("American English") << QLocale(QLocale::English, QLocale::UnitedStates)
                             << QStringList{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"} << "Sep";
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany)
                            << QStringList{"So.", "Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa."} << "Sept.";
}

// The titles are fetched while the tested locale is the default; the comparisons come after.
void TestUsagePeriods::titlesFollowTheLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(QStringList, days);
    QFETCH(QString, september);
    // A default-constructed QLocale is a copy of the current default, here the one set for the
    // whole test run.
    const QLocale previous;
    QLocale::setDefault(locale);
    // Saturday 29 September 2012: a whole week, and the bill months up to September.
    PageWorld w(QDateTime(QDate(2012, 9, 29), QTime(12, 0)), 31, {});
    const QStringList week = ::titles(w.usage(Type(0))->entries());
    const QStringList months = ::titles(w.usage(Type(1))->entries());
    // Restored before the first comparison, because a failing QCOMPARE returns at once and would
    // leave the locale set for the tests that follow.
    QLocale::setDefault(previous);
    QCOMPARE(week, days);
    QCOMPARE(months.size(), 9);
    QCOMPARE(months.last(), september);
}

// Follows one page from saved figures through live ones to the other two periods. 9 May 2012 is a
// Wednesday, so the day list has four entries.
void TestUsagePeriods::tableSumsAndTitles()
{
    PageWorld w(QDateTime(QDate(2012, 5, 9), QTime(12, 0)), 31,
                {{QDate(2012, 5, 7), 1048576, 2048, 3600, 1000, 10}, {QDate(2012, 5, 8), 1048576, 0, 7200, 3000, 20}});
    w.page->onDailyBtnClick();
    QCOMPARE(w.page->getCurrentUsageType(), CStatisticsUsageWidget::Daily);
    // Maxima in bits per second, sums in bytes, time with unlimited hours.
    QCOMPARE(w.cell(1, 1), QStringLiteral("24.00 kbit/s"));
    // Downloads add up to 2 * 1048576 bytes. The peak above is the larger of the two rows, 3000 *
    // 8 = 24000 bits per second, not their sum.
    QCOMPARE(w.cell(1, 2), QStringLiteral("2.00 MB"));
    QCOMPARE(w.cell(0, 1), QStringLiteral("0.16 kbit/s"));
    QCOMPARE(w.cell(0, 2), QStringLiteral("2.00 KB"));
    QCOMPARE(w.cell(2, 1), QStringLiteral("03:00:00"));
    // Monday is 1048576 + 2048 = 1050624. Sunday and today have no rows and stay at zero.
    QCOMPARE(volumes(w.page->shownRecords()), QList<qint64>({0, 1050624, 1048576, 0}));

    // A live speed above the saved maxima raises the table; a lower one never lowers it.
    w.tick(connected(10, 500, 50, 4000, 5));
    // 4000 * 8 = 32000 bits per second beats the saved 24000.
    QCOMPARE(w.cell(1, 1), QStringLiteral("32.00 kbit/s"));
    QCOMPARE(w.cell(1, 2), QStringLiteral("2.00 MB"));
    w.tick(connected(11, 600, 60, 100, 5));
    QCOMPARE(w.cell(1, 1), QStringLiteral("32.00 kbit/s"));
    // The saved 3600 + 7200 seconds plus the connection's 11. The 10 seconds of the earlier sample
    // are replaced, not added.
    QCOMPARE(w.cell(2, 1), QStringLiteral("03:00:11"));
    // Today shows 600 + 60 from the latest sample.
    QCOMPARE(volumes(w.page->shownRecords()).last(), 660LL);

    // Each period sets its own titles and the bill-day button only on the monthly one.
    w.page->onMonthlyBtnClick();
    QCOMPARE(w.usage(Type(1))->functionTitleId(), QStringLiteral("IDS_STATISTICS_MONTHLY_USAGE_TITLE"));
    QCOMPARE(::titles(w.usage(Type(1))->entries()), QStringList({"Jan", "Feb", "Mar", "Apr", "May"}));
    QCOMPARE(w.page->shownRecords().size(), 5);
    w.page->onYearlyBtnClick();
    QCOMPARE(w.usage(Type(2))->specifiedTitleId(), QStringLiteral("IDS_STATISTICS_YEARLY_BTN_TEXT"));
    QCOMPARE(w.page->shownRecords().size(), 1);
    QCOMPARE(w.page->shownRecords().first().title, QStringLiteral("2012"));
}

// Live traffic must land in the current month even when there is no record to add it to.
void TestUsagePeriods::emptyFileFirstTraffic()
{
    PageWorld w(QDateTime(QDate(2012, 5, 9), QTime(12, 0)), 31, {});
    w.page->onMonthlyBtnClick();
    // Before any traffic the bill months so far are listed with zero, not an empty strip.
    QCOMPARE(::titles(w.usage(Type(1))->entries()), QStringList({"Jan", "Feb", "Mar", "Apr", "May"}));
    QCOMPARE(volumes(w.page->shownRecords()), QList<qint64>({0, 0, 0, 0, 0}));
    // The group's height follows the number of entries: 22 for a row and 16 on top, 126 for five
    // months.
    QCOMPARE(w.group->height(), 22 * 5 + 16);
    // A connection without traffic must not change the list.
    w.tick(connected(1, 0, 0));
    QCOMPARE(volumes(w.page->shownRecords()), QList<qint64>({0, 0, 0, 0, 0}));
    w.tick(connected(2, 3000, 100));
    QCOMPARE(volumes(w.page->shownRecords()), QList<qint64>({0, 0, 0, 0, 3100}));
    QCOMPARE(w.page->shownRecords().last().title, QStringLiteral("May"));
}

// The connection runs on past midnight while its counters keep growing, so the page has to split
// them between two days.
void TestUsagePeriods::connectionAcrossMidnightOnDailyPage()
{
    // Wednesday 9 May 2012, 23:59:50; a connection already counting.
    PageWorld w(QDateTime(QDate(2012, 5, 9), QTime(23, 59, 50)), 31, {});
    w.page->onDailyBtnClick();
    // On the first day the whole count, 10000 + 1000, belongs to today.
    w.tick(connected(100, 10000, 1000));
    QCOMPARE(volumes(w.page->shownRecords()), QList<qint64>({0, 0, 0, 11000}));
    // Moves the clock to 00:00:10 on Thursday, which adds a fifth entry to the week.
    w.clock.advance(20);
    w.tick(connected(120, 12000, 1200));
    // Yesterday holds the connection's counters at midnight, today only what came since.
    QCOMPARE(volumes(w.page->shownRecords()), QList<qint64>({0, 0, 0, 13200, 0}));
    w.clock.advance(30);
    w.tick(connected(150, 15000, 1500));
    // Today is the new total less what yesterday took: 16500 - 13200 = 3300.
    QCOMPARE(volumes(w.page->shownRecords()), QList<qint64>({0, 0, 0, 13200, 3300}));
    // The table covers the whole period shown, so it has all 15000 downloaded bytes, not just
    // today's part; likewise the time is the full 150 seconds.
    QCOMPARE(w.cell(1, 2), QStringLiteral("14.65 KB"));
    QCOMPARE(w.cell(2, 1), QStringLiteral("00:02:30"));
}

// Changing the bill day regroups the saved records while a connection is running, whose own record
// is by then in the file as well.
void TestUsagePeriods::billDayChangeDuringConnection()
{
    PageWorld w(QDateTime(QDate(2012, 5, 20), QTime(12, 0)), 31, {{QDate(2012, 5, 2), 5000, 0, 0, 0, 0}});
    w.page->onMonthlyBtnClick();
    w.tick(connected(10, 1000, 0));
    w.clock.advance(30);
    for (int i = 0; i < 25; ++i) // the running record is written to the file meanwhile
        w.tick(connected(11 + i, 2000, 0));
    // 5000 saved plus 2000 live. Counting the running record from the file too would give 9000.
    QCOMPARE(volumes(w.page->shownRecords()).last(), 7000LL);

    // Bill day 10: the bill month May now runs from 11 April to 10 May and June from 11 May on.
    w.dialog->init();
    w.page->onSelectBillDate(0); // no day grid: -1, refused
    QCOMPARE(CStatisticsManager::getInstance()->getBillDay(), 31);
    // The monthly and the yearly figures both depend on the bill day, and both period objects are
    // told.
    w.usage(Type(1))->saveBillDate(10);
    w.usage(Type(2))->saveBillDate(10);
    QCOMPARE(CStatisticsManager::getInstance()->getBillDay(), 10);
    // 20 May is past the 10th, so the current bill month is already June.
    QCOMPARE(::titles(w.usage(Type(1))->entries()).last(), QStringLiteral("Jun"));
    // The connection's traffic is counted once, through the live figures.
    QCOMPARE(volumes(w.page->shownRecords()).mid(4), QList<qint64>({5000, 2000}));
    // Both months together: 7000 / 1024 = 6.84.
    QCOMPARE(w.cell(1, 2), QStringLiteral("6.84 KB"));
    // The year's saved part leaves out the running connection's 2000, which the live figures add.
    QCOMPARE(w.usage(Type(2))->currentRecord().nDownload, 5000LL);
}

// The values lie just outside 1 to 31 at both ends, and -1 is also what the dialog gives without a
// day grid. The old day must survive a refusal.
void TestUsagePeriods::refusedBillDays()
{
    PageWorld w(QDateTime(QDate(2012, 5, 20), QTime(12, 0)), 12, {});
    for (int day : {-1, 0, 32}) {
        w.usage(Type(1))->saveBillDate(day);
        QCOMPARE(CStatisticsManager::getInstance()->getBillDay(), 12);
    }
}

// At disconnect the traffic moves from the live figures to the file, and the shown total must not
// jump: 880 before and after, not 1760.
void TestUsagePeriods::reloadAtDisconnect()
{
    PageWorld w(QDateTime(QDate(2012, 5, 9), QTime(12, 0)), 31, {});
    w.page->onDailyBtnClick();
    w.tick(connected(5, 700, 70));
    w.tick(connected(6, 800, 80));
    QCOMPARE(volumes(w.page->shownRecords()).last(), 880LL);
    // The same counters with state 4 end the connection, so a change in the figures can only come
    // from the switch.
    w.tick(connected(6, 800, 80, 0, 0, 4));
    // After the final write the entry comes from the file and the live figures are gone.
    QCOMPARE(volumes(w.page->shownRecords()).last(), 880LL);
    // The entry now holds the saved download of 800, and the shown 880 adds the 80 uploaded.
    QCOMPARE(w.usage(Type(0))->entries().last().nDownload, 800LL);
    QCOMPARE(w.cell(2, 1), QStringLiteral("00:00:06"));
    // A date change while idle reloads every period.
    w.clock.advance(86400);
    // The sample has no connection and no traffic, so the new day comes from the clock alone.
    // Wednesday keeps its 880 and Thursday starts at zero.
    w.tick(connected(0, 0, 0, 0, 0, 0));
    QCOMPARE(volumes(w.page->shownRecords()), QList<qint64>({0, 0, 0, 880, 0}));
}

// A Saturday gives the longest day list. The group grows to its seven entries and pushes the
// transfer block down.
void TestUsagePeriods::layout()
{
    PageWorld w(QDateTime(QDate(2012, 5, 12), QTime(12, 0)), 31, {{QDate(2012, 5, 12), 1, 0, 0, 0, 0}});
    w.page->onDailyBtnClick();
    QCOMPARE(w.group->height(), 22 * 7 + 16);
    // The group's top at 40, its height of 170 and a gap of 20 put the block at 230.
    QCOMPARE(w.transfer->y(), 40 + 22 * 7 + 16 + 20);
    // The page shrinks or grows to fit: 230 + 120 + 20 = 370, down from the 600 it was given.
    QCOMPARE(w.page->height(), w.transfer->y() + 120 + 20);
    // The block moves down without leaving its column.
    QCOMPARE(w.transfer->x(), 10);
}

QTEST_MAIN(TestUsagePeriods)
#include "tst_usage_periods.moc"
