/*
 * Builds the rows of the daily, monthly and yearly usage views. Each loadData runs the base's step
 * and then loadDataHelper, which issues one takeQuery per period, oldest first, with dates derived
 * from the statistics clock's today. The daily view covers the week so far, while the other two
 * cut time at the bill day and so must reload when it changes.
 */
#include "cstatisticperiodusage.h"

#include "billperiods.h"
#include "cstatisticsclock.h"
#include "cstatisticsmanager.h"

namespace {

// In Qt's date formats capital MM is the month; 5 March 2024 becomes 05/03/2024.
const QString kDay = QStringLiteral("dd/MM/yyyy");

QDate today()
{
    return CStatisticsClock::instance()->today();
}

// Sunday 0 to Saturday 6.
int weekDay(const QDate &day)
{
    // Qt counts Monday as 1 to Sunday as 7, so the remainder turns only Sunday into 0 and leaves
    // the other days as they are.
    return day.dayOfWeek() % 7;
}

} // namespace

// ---- daily

CStatisticDailyUsage::CStatisticDailyUsage(CStatisticsUsageWidget *page) : CStatisticUsageBase(page, Daily) {}

void CStatisticDailyUsage::init()
{
    m_strSpecifiedTitleId = QStringLiteral("IDS_STATISTICS_DAILY_BTN_TEXT");
    m_strFunctionTitleId = QStringLiteral("IDS_STATISTICS_DAILY_USAGE_TITLE");
    m_strTransferTitleId = QStringLiteral("IDS_STATISTICS_DAILY_TRANSFER_RATES_TITLE");
    CStatisticUsageBase::init();
}

void CStatisticDailyUsage::loadData()
{
    CStatisticUsageBase::loadData();
    loadDataHelper(false);
}

void CStatisticDailyUsage::loadDataHelper(bool withoutLastRecord)
{
    const QDate now = today();
    const int w = weekDay(now);
    // On a Wednesday w is 3, so k = 0 asks for the Sunday three days back and k = 3 for today; on
    // a Sunday there is a single row.
    for (int k = 0; k <= w; ++k)
        takeQuery(weekDayTitle(k), now.addDays(k - w).toString(kDay), QString(),
                  CStatisticsFileOperator::ByDay, withoutLastRecord);
}

void CStatisticDailyUsage::addNewRecord()
{
    const int w = weekDay(today());
    // Same count and titles as in loadDataHelper, so both give the rows in the same order.
    for (int k = 0; k <= w; ++k)
        appendEmpty(weekDayTitle(k));
}

// ---- monthly

CStatisticMonthlyUsage::CStatisticMonthlyUsage(CStatisticsUsageWidget *page) : CStatisticUsageBase(page, Monthly) {}

void CStatisticMonthlyUsage::init()
{
    m_strSpecifiedTitleId = QStringLiteral("IDS_STATISTICS_MONTHLY_BTN_TEXT");
    m_strFunctionTitleId = QStringLiteral("IDS_STATISTICS_MONTHLY_USAGE_TITLE");
    m_strTransferTitleId = QStringLiteral("IDS_STATISTICS_MONTHLY_TRANSFER_RATES_TITLE");
    CStatisticUsageBase::init();
}

void CStatisticMonthlyUsage::loadData()
{
    CStatisticUsageBase::loadData();
    loadDataHelper(false);
}

void CStatisticMonthlyUsage::loadDataHelper(bool withoutLastRecord)
{
    const int billDay = getBillDate();
    int year = 0, current = 0;
    // With bill day 15, 20 March 2024 yields month 4 of 2024, and the first of the four ranges
    // runs from 16 December 2023 to 15 January 2024. After the bill day in December the result is
    // month 1 of the next year, which leaves one row.
    BillPeriods::currentBillMonth(today(), billDay, year, current);
    for (int m = 1; m <= current; ++m) {
        const BillPeriods::Range range = BillPeriods::billMonth(year, m, billDay);
        takeQuery(monthTitle(m), range.first.toString(kDay), range.last.toString(kDay),
                  CStatisticsFileOperator::ByDateRange, withoutLastRecord);
    }
}

void CStatisticMonthlyUsage::addNewRecord()
{
    int year = 0, current = 0;
    BillPeriods::currentBillMonth(today(), getBillDate(), year, current);
    for (int m = 1; m <= current; ++m)
        appendEmpty(monthTitle(m));
}

void CStatisticMonthlyUsage::saveBillDate(int day)
{
    if (day < 1 || day > 31)
        return;
    // Stored before the reload, because loadDataHelper reads the day back through getBillDate.
    CStatisticUsageBase::saveBillDate(day);
    // While connected the running record stays out: its traffic comes in through the live figures.
    if (manager() && manager()->isConnected())
        loadDataWithoutLastRecord();
    else
        loadData();
    // The rows are reloaded in either case, but the display is touched only while this view is the
    // one shown.
    if (isCurrent()) {
        refreshTableData();
        refreshUsageRecord(m_nCurrentDownloadFlow, m_nCurrentUploadFlow);
    }
}

// ---- yearly

CStatisticYearlyUsage::CStatisticYearlyUsage(CStatisticsUsageWidget *page) : CStatisticUsageBase(page, Yearly) {}

void CStatisticYearlyUsage::init()
{
    m_strSpecifiedTitleId = QStringLiteral("IDS_STATISTICS_YEARLY_BTN_TEXT");
    m_strFunctionTitleId = QStringLiteral("IDS_STATISTICS_YEAR_USAGE_TITLE");
    m_strTransferTitleId = QStringLiteral("IDS_STATISTICS_YEAR_TRANSFER_RATES_TITLE");
    CStatisticUsageBase::init();
}

void CStatisticYearlyUsage::loadData()
{
    CStatisticUsageBase::loadData();
    loadDataHelper(false);
}

void CStatisticYearlyUsage::loadDataHelper(bool withoutLastRecord)
{
    const int billDay = getBillDate();
    int first = 0, last = 0;
    if (manager())
        manager()->getYearRangeFromStatisticFile(first, last);
    // With bill day 20, 25 December 2023 already counts as 2024, whose range is 21 December 2023
    // to 20 December 2024.
    const int current = BillPeriods::currentBillYear(today(), billDay);
    // Taking the smaller year ensures at least one pass: if first lies after the current bill
    // year, that year still gets its row.
    for (int year = std::min(first, current); year <= current; ++year) {
        const BillPeriods::Range range = BillPeriods::billYear(year, billDay);
        takeQuery(QString::number(year), range.first.toString(kDay), range.last.toString(kDay),
                  CStatisticsFileOperator::ByDateRange, withoutLastRecord);
    }
}

void CStatisticYearlyUsage::addNewRecord()
{
    // Adds one row, for the current bill year only, where the daily and monthly views add one per
    // period so far.
    appendEmpty(QString::number(BillPeriods::currentBillYear(today(), getBillDate())));
}

// Has to run after the monthly saveBillDate, since the reload takes the day from getBillDate and
// uses the argument only for the range check.
void CStatisticYearlyUsage::saveBillDate(int day)
{
    // The monthly period has saved the day; only the bill years move.
    if (day < 1 || day > 31)
        return;
    if (manager() && manager()->isConnected())
        loadDataWithoutLastRecord();
    else
        loadData();
}
