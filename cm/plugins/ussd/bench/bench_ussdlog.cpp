// The USSD log at size: loading 2000 or 10000 stored sessions plus 500 connection records into the
// page's list, storing one more session into 10000 (the whole file is rewritten), and deleting the
// first of 10000 rows (every later row moves up).
#include "UssdLog.h"
#include "UssdWidgets.h"

#include <ScopedCmEnvironment.h>

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

// Held at 500 for both log sizes, so the 2000 and 10000 runs of BM_LoadLog differ only in their
// stored sessions.
const int kConnections = 500;

// Peak resident memory of the whole process, in kilobytes on Linux. It is a high-water mark that
// never falls, so a run reports at least what the runs before it reached.
long maxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Derives the whole entry from its number, so runs are repeatable. Number 1500 gives day 1500 %
// 700 = 100 after 1 January 2012 and the time 12:00, that is 10 April 2012 12:00. Past 700 entries
// the dates start over, so the stored order is not the order of time.
LogItem session(int number)
{
    LogItem item;
    item.dateTime = QDateTime(QDate(2012, 1, 1).addDays(number % 700), QTime(number % 24, number % 60));
    item.number = number;
    item.conversation = QStringList{QStringLiteral("Request:\r\n*101#"), QStringLiteral("Report:\r\n1 Balance 2 Data"),
                                    QStringLiteral("Request:\r\n1"), QStringLiteral("Report:\r\nBalance 12.50 EUR")};
    item.statusList = QStringList{QStringLiteral("1:1 Balance 2 Data"), QStringLiteral("0:Balance 12.50 EUR")};
    return item;
}

QString writeLog(ScopedCmEnvironment &env, int sessions)
{
    CDataValue file(VALUE_TYPE_ARRAY);
    for (int i = 0; i < sessions; ++i)
        file.arrayAppend(UssdLog::toFileEntry(session(i)));
    const QString path = env.userDataPath() + QStringLiteral("/USSDLog.xml");
    file.saveFileAs(path);
    return path;
}

CDataValue connectionRecords()
{
    CDataValue records(VALUE_TYPE_ARRAY);
    for (int i = 0; i < kConnections; ++i) {
        CDataValue record(VALUE_TYPE_MAP);
        record.mapSet("Index", CDataValue(i));
        // The modulo keeps the day within 1 to 28, valid in every month: the last record, i = 499,
        // begins on 24/3/2012.
        record.mapSet("BeginTime", CDataValue(QStringLiteral("%1/3/2012 10:00").arg(1 + i % 28)));
        for (const char *key : {"Profile", "APN", "Duration", "DownloadFlow", "DownloadMaxSpeed", "UpLoadFlow",
                                "UpLoadFlowMaxSpeed", "TotalFlow"})
            record.mapSet(key, CDataValue(QStringLiteral("1.5 MB")));
        records.arrayAppend(record);
    }
    return records;
}

// The list has no parent, so the caller owns it and must delete it.
CUssdLogWidget *newList()
{
    auto *list = new CUssdLogWidget(QStringLiteral("USSD_WDT_WDT_LOG"), nullptr, nullptr);
    list->resize(520, 180);
    list->loadSkin();
    return list;
}

void fill(CUssdLogWidget *list, const QList<LogItem> &items)
{
    for (const LogItem &item : items) {
        const UssdLog::RowTexts row = UssdLog::rowTexts(item);
        list->addItem(row.title, row.second, row.time, row.data);
    }
}

// Times reading the file, merging it with the connection records and creating one widget per row.
// Writing the log happens once, before the loop.
void BM_LoadLog(benchmark::State &state)
{
    ScopedCmEnvironment env;
    const QString path = writeLog(env, int(state.range(0)));
    const CDataValue records = connectionRecords();
    for (auto _ : state) {
        CDataValue file;
        file.readFile(path);
        CUssdLogWidget *list = newList();
        fill(list, UssdLog::buildList(file, records));
        benchmark::DoNotOptimize(list->items().size());
        // Destroying thousands of row widgets is not part of loading, so the clock stands still
        // for it.
        state.PauseTiming();
        delete list;
        state.ResumeTiming();
    }
    state.counters["maxRssKb"] = double(maxRssKb());
}
// The argument counts stored sessions; with the connection records the list gets 2500 or 10500
// rows.
BENCHMARK(BM_LoadLog)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_StoreOneSession(benchmark::State &state)
{
    ScopedCmEnvironment env;
    const QString path = writeLog(env, 10000);
    CDataValue file;
    file.readFile(path);
    int number = UssdLog::nextNumber(file);
    for (auto _ : state) {
        LogItem item = session(number++);
        file.arrayAppend(UssdLog::toFileEntry(item));
        // No path is passed here; the array was filled from one by readFile() above.
        benchmark::DoNotOptimize(file.saveFile());
        state.PauseTiming();
        // Takes the new entry out again untimed, so each iteration starts from 10000 entries. Only
        // the array shrinks; the file keeps 10001 entries until the next save, and the number goes
        // on rising.
        file.arrayRemove(file.arrayCount() - 1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StoreOneSession)->Unit(benchmark::kMillisecond);

void BM_DeleteFirstRow(benchmark::State &state)
{
    ScopedCmEnvironment env;
    CUssdLogWidget *list = newList();
    QList<LogItem> items;
    for (int i = 0; i < 10000; ++i)
        items << session(i);
    fill(list, items);
    for (auto _ : state) {
        // The slots are called directly, with no menu or click. The row is selected first because
        // the two delete slots take no row argument.
        list->onSelectItem(list->items().first());
        list->onDeleteLogItem();
        list->onDeleteItems();
        state.PauseTiming();
        // Brings the list back to 10000 rows, so that every iteration moves the same number up.
        list->addItem(QStringLiteral("USSD"), QStringLiteral("*101#"), QString(), QString());
        state.ResumeTiming();
    }
    delete list;
}
BENCHMARK(BM_DeleteFirstRow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plug-in while QApplication is constructed, so the variable has to be
    // set before that. With "offscreen" no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
