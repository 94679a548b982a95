/*
 * Measures what CDataValue costs in use, with Google Benchmark: XML files, text form, map
 * building, lookup and overwriting, deep copy and move. Small builders make the input trees, and
 * the statements inside each "for (auto _ : state)" loop are what is timed. File, copy and move
 * cases use a 3000-entry inbox, while the map cases run at several sizes so that the library can
 * fit their growth.
 */
#include "CDataValue.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// One PC inbox entry: seven keys, a 300-character PDU text and one boolean.
CDataValue inboxEntry(int n)
{
    CDataValue e;
    // Padding keeps entries alike in size. For n = 7 the number is "+491510000007", the minute
    // "07", the PDU 300 times '7', BoxType 3 and blRecycle true.
    e.mapSet("Number", QStringLiteral("+49151%1").arg(n, 7, 10, QLatin1Char('0')));
    e.mapSet("DateTime", QStringLiteral("2024/03/01 12:%1:05").arg(n % 60, 2, 10, QLatin1Char('0')));
    e.mapSet("PDU", QString(300, QLatin1Char('0' + n % 10)));
    e.mapSet("BoxType", n % 4);
    e.mapSet("IMSI", "262011234567812");
    e.mapSet("nRef", n);
    e.mapSet("blRecycle", n % 7 == 0);
    return e;
}

CDataValue inbox(int entries)
{
    CDataValue list(VALUE_TYPE_ARRAY);
    for (int n = 0; n < entries; ++n)
        list.arrayAppend(inboxEntry(n));
    return list;
}

// About 1 KiB of text form, the size of a typical request with its data.
CDataValue message()
{
    CDataValue m;
    m.mapSet("IPCMSG_TYPE", "MESSAGE_SMS_SEND");
    m.mapSet("IPCMSG_REQUEST_ID", qint64(123456789));
    CDataValue data;
    // mapSet returns the stored node, so the append lands in the array inside data and not in the
    // temporary.
    data.mapSet("Receivers", CDataValue(VALUE_TYPE_ARRAY)).arrayAppend("+4915112345678");
    data.mapSet("Content", QString(800, QLatin1Char('x')));
    data.mapSet("Index", 3);
    // This stores a deep copy, so data has to be complete by now; later changes to it would not
    // reach m.
    m.mapSet("IPCMSG_USER_DATA", data);
    return m;
}

QByteArray key(int n)
{
    return "PB_" + QByteArray::number(n);
}

void BM_InboxSaveFile(benchmark::State &state)
{
    QTemporaryDir dir;
    CDataValue list = inbox(int(state.range(0)));
    const QString path = dir.filePath(QStringLiteral("inbox.xml"));
    for (auto _ : state) {
        if (!list.saveFileAs(path))
            state.SkipWithError("save failed");
    }
    // Read before dir goes out of scope, since its destructor deletes the folder with the file.
    state.counters["file_bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(BM_InboxSaveFile)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_InboxReadFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("inbox.xml"));
    CDataValue(inbox(int(state.range(0)))).saveFileAs(path);
    for (auto _ : state) {
        // A new value each time makes every read build the whole tree; destroying it is timed as
        // well.
        CDataValue v;
        if (!v.readFile(path))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(v);
    }
    state.counters["file_bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(BM_InboxReadFile)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_MessageToText(benchmark::State &state)
{
    const CDataValue m = message();
    QString text;
    for (auto _ : state) {
        text = m.parseToQString();
        benchmark::DoNotOptimize(text);
    }
    // Counts UTF-8 bytes, as QString's own size would count UTF-16 units.
    state.counters["text_bytes"] = double(text.toUtf8().size());
}
BENCHMARK(BM_MessageToText)->Unit(benchmark::kMicrosecond);

void BM_MessageFromText(benchmark::State &state)
{
    const QString text = message().parseToQString();
    for (auto _ : state) {
        CDataValue v;
        if (!v.parseToDataValue(text))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_MessageFromText)->Unit(benchmark::kMicrosecond);

void BM_MapBuild(benchmark::State &state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        CDataValue m;
        // The keys are all different, so each mapSet finds no entry to replace and appends.
        // Formatting the key is part of the measured time.
        for (int i = 0; i < n; ++i)
            m.mapSet(key(i), i);
        benchmark::DoNotOptimize(m);
    }
    state.SetComplexityN(n);
}
// Runs with 100, 1000 and 10000 keys; Complexity() fits the times against the n given to
// SetComplexityN.
BENCHMARK(BM_MapBuild)->RangeMultiplier(10)->Range(100, 10000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_MapLookupEveryKey(benchmark::State &state)
{
    const int n = int(state.range(0));
    CDataValue m;
    QVector<QByteArray> keys;
    for (int i = 0; i < n; ++i) {
        keys << key(i);
        m.mapSet(keys.last(), i);
    }
    // The const reference selects the const mapGet, which does not touch the per-thread scratch
    // value on a miss.
    const CDataValue &cm = m;
    for (auto _ : state) {
        qint64 sum = 0;
        for (const QByteArray &k : keys)
            sum += cm.mapGet(k).asInt();
        benchmark::DoNotOptimize(sum);
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_MapLookupEveryKey)->RangeMultiplier(10)->Range(100, 10000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_MapSetInPlace(benchmark::State &state)
{
    const int n = int(state.range(0));
    CDataValue m;
    QVector<QByteArray> keys;
    for (int i = 0; i < n; ++i) {
        keys << key(i);
        m.mapSet(keys.last(), i);
    }
    for (auto _ : state) {
        // Every key already exists, so values are assigned into their nodes and the map stays at n
        // entries however many iterations run.
        for (int i = 0; i < n; ++i)
            m.mapSet(keys[i], i + 1);
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_MapSetInPlace)->RangeMultiplier(10)->Range(100, 10000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_DeepCopy(benchmark::State &state)
{
    const CDataValue list = inbox(int(state.range(0)));
    for (auto _ : state) {
        CDataValue copy(list);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_DeepCopy)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_Move(benchmark::State &state)
{
    CDataValue a = inbox(int(state.range(0)));
    CDataValue b;
    for (auto _ : state) {
        // Moving there and back returns the tree to a for the next iteration, so the reported time
        // covers two moves.
        b = std::move(a);
        a = std::move(b);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_Move)->Arg(3000)->Unit(benchmark::kNanosecond);

} // namespace
