// The usage page's costs that grow with the usage history or run every second:
//  - a mode-1 write (the whole file is saved every 20 s of a connection, on the GUI thread);
//  - loading the daily, monthly and yearly periods and the monthly average;
//  - one tick of a 10-minute connection with the page, the record list and the chart attached,
//    with the resident memory before and after;
//  - one redraw of a full chart.
#include "cstatisticchartwidget.h"
#include "cstatisticperiodusage.h"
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

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>

namespace {

// All benchmarks that write a history share this instant. Records end the day before it, so 15
// June starts with no history rows of its own.
const QDateTime kNow(QDate(2013, 6, 15), QTime(12, 0));

// A history of n records, two a day back from the day before kNow.
void writeHistory(int n)
{
    QList<UsageRow> rows;
    rows.reserve(n);
    const QDate last = kNow.date().addDays(-1);
    // The unary minus binds first and the division truncates toward zero, so i = 0 and 1 give 14
    // June, 2 and 3 give 13 June. Counting down writes the oldest row first; n = 1000 starts 499
    // days before 14 June. Adding i to the volumes keeps the rows distinct.
    for (int i = n - 1; i >= 0; --i)
        rows.append({last.addDays(-i / 2), 1000000 + i, 100000 + i, 3600, 500000, 50000});
    writeUsageFile(rows);
}

// Totals grow linearly with secs, while the fifth argument cycles through seven values so that
// successive samples differ: secs = 8 gives 2000000, 200000 and 251000.
BLGetStatisticsCnf connected(qint64 secs)
{
    return usageSample(2, secs, 250000 * secs, 25000 * secs, 250000 + (secs % 7) * 1000, 25000);
}

// The second field of statm counts resident pages, and the factor 4 gives KiB for 4 KiB pages. If
// the file can't be opened, both reads leave their zeros and the result is 0.
long residentKb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

void BM_WriteUpdate(benchmark::State &state)
{
    ScopedCmEnvironment env;
    UsageTestClock clock(kNow);
    writeHistory(int(state.range(0)));
    CStatisticsFileOperator file;
    // The NewRecord write stays outside the timed loop, which then measures UpdateRecord writes
    // only.
    file.writeInfoToFile(connected(1), CStatisticsFileOperator::NewRecord);
    qint64 secs = 1;
    for (auto _ : state) {
        // The sample's seconds and the clock must advance by the same step, or the record would
        // disagree with the current time.
        secs += 20;
        clock.advance(20);
        file.writeInfoToFile(connected(secs), CStatisticsFileOperator::UpdateRecord);
    }
}
// Each Arg arrives as state.range(0). The library may call the function again while it settles on
// an iteration count, so the history is rewritten then, but outside the timing.
BENCHMARK(BM_WriteUpdate)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Period needs a constructor that accepts nullptr, loadData(), and entries() with a size(). One
// object is reloaded throughout, so its construction isn't timed.
template <class Period>
void BM_Load(benchmark::State &state)
{
    ScopedCmEnvironment env;
    UsageTestClock clock(kNow);
    writeHistory(int(state.range(0)));
    CStatisticsManager::getInstance()->setPolling(false);
    Period period(nullptr);
    for (auto _ : state) {
        period.loadData();
        benchmark::DoNotOptimize(period.entries().size());
    }
}
BENCHMARK_TEMPLATE(BM_Load, CStatisticDailyUsage)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Load, CStatisticMonthlyUsage)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Load, CStatisticYearlyUsage)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_MonthAverage(benchmark::State &state)
{
    ScopedCmEnvironment env;
    UsageTestClock clock(kNow);
    writeHistory(int(state.range(0)));
    CStatisticsFileOperator file;
    for (auto _ : state)
        benchmark::DoNotOptimize(file.queryDataMonthAverage());
}
BENCHMARK(BM_MonthAverage)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// One iteration is one tick; 600 of them are a 10-minute connection.
void BM_ConnectionTick(benchmark::State &state)
{
    ScopedCmEnvironment env;
    UsageTestClock clock(kNow);
    writeHistory(1000);
    CDataValue answer;
    ServiceRecorder connection;
    // The lambda captures answer by reference, so refilling answer changes the next reply without
    // registering again. Declaring answer before connection makes it outlive the recorder.
    connection.provide("MODULE_MESSAGE_CONNECT_STATISTICS", [&answer](const CDataValue *) { return answer; });
    CStatisticsManager *sampler = CStatisticsManager::getInstance();
    sampler->setPolling(false);
    QHash<QString, QWidget *> *controls = globalControlList();
    auto table = std::make_unique<CTransferDataTable>(QStringLiteral("STATISTICS_USAGE_TRANSFER_DATA_TABLE"), nullptr);
    auto list = std::make_unique<CVolumeRecordWidget>(QStringLiteral("STATISTICS_USAGE_VOLUME_RECORD_WIDGET"), nullptr);
    auto group = std::make_unique<CGroupBox>(QStringLiteral("STATISTICS_USAGE_DATE_RECORD_GROUP"), nullptr);
    list->resize(570, 170);
    // The hash gets plain pointers while the unique_ptrs keep ownership, so these entries must be
    // removed before the widgets are destroyed.
    controls->insert(table->getID(), table.get());
    controls->insert(list->getID(), list.get());
    controls->insert(group->getID(), group.get());
    CStatisticsUsageWidget page(QStringLiteral("STATISTICS_USAGE_MAIN_WIDGET"), nullptr);
    page.init();
    page.onMonthlyBtnClick();
    CStatisticChartWidget chart(QStringLiteral("CHART"), nullptr);
    chart.resize(460, 420);
    chart.init();

    qint64 secs = 0;
    // Taken after all setup, so the difference between the two counters covers the ticks and not
    // the building of the widgets.
    const long before = residentKb();
    for (auto _ : state) {
        clock.advance(1);
        // The answer must be refilled before getOnTimeFlow(), otherwise the tick would be served
        // the previous second's sample.
        GetDataValueFromStruct(connected(++secs), answer);
        sampler->getOnTimeFlow();
    }
    state.counters["rss_start_kb"] = double(before);
    state.counters["rss_end_kb"] = double(residentKb());
    // Runs while the widgets still exist; the locals are destroyed afterwards, and the shared hash
    // is left without dangling pointers for the next benchmark.
    controls->clear();
}
// The fixed count keeps the memory counters comparable between runs, as the library would
// otherwise choose the number of ticks itself.
BENCHMARK(BM_ConnectionTick)->Iterations(600)->Unit(benchmark::kMicrosecond);

void BM_RefreshChart(benchmark::State &state)
{
    ScopedCmEnvironment env;
    CStatisticChartWidget chart(QStringLiteral("CHART"), nullptr);
    chart.resize(460, 420);
    chart.init();
    // Filling up to MAX_SAMPLES first makes each timed redraw handle a full chart. The first value
    // is 100 + ((i * 37) % 250), from 100 to 349: i = 7 gives 109, with 27 as the second.
    for (int i = 0; i < CStatisticChartWidget::MAX_SAMPLES; ++i)
        chart.onNewDataAvailable(100 + i * 37 % 250, 20 + i % 9);
    for (auto _ : state)
        chart.onRefresh();
}
BENCHMARK(BM_RefreshChart)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform plugin on construction; offscreen lets
    // the widgets run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication has already removed the Qt options from argc and argv, so the benchmark library
    // parses what remains.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
