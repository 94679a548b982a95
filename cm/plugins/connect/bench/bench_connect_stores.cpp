// The two stores' whole-file writes: a 10 000-record connection log (it has no bound) and a
// 20-profile Profile.xml with its encrypted passwords.
#include "connectlogmanage.h"
#include "profilemanage.h"

#include <CMainAppGlobal.h>
#include <ScopedCmEnvironment.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>

#include <benchmark/benchmark.h>

namespace {

// The number of records the file holds before the read and add benchmarks start; the delete
// benchmark adds 5000 to it.
constexpr int kRecords = 10000;

// Leaves "Index" out on purpose: writeLog sets it for the file, and addConnectLog sets it for a
// record it appends. Profile names repeat after 20, so record 25 carries "Profile5".
CDataValue logRecord(int i)
{
    CDataValue r(VALUE_TYPE_MAP);
    r.mapSet("BeginTime", CDataValue("17/12/2026 23:59"));
    r.mapSet("Profile", CDataValue(QStringLiteral("Profile%1").arg(i % 20)));
    r.mapSet("APN", CDataValue("internet"));
    r.mapSet("Duration", CDataValue("01:02:03"));
    r.mapSet("DownloadMaxSpeed", CDataValue("12.50 Mbps"));
    r.mapSet("UpLoadFlowMaxSpeed", CDataValue("800.00 kbps"));
    r.mapSet("TotalFlow", CDataValue("1.25 GB"));
    r.mapSet("DownloadFlow", CDataValue("1.00 GB"));
    r.mapSet("UpLoadFlow", CDataValue("256.00 MB"));
    return r;
}

// A log file of kRecords records in a fresh environment.
void writeLog(int records)
{
    CDataValue log(VALUE_TYPE_ARRAY);
    for (int i = 0; i < records; ++i) {
        CDataValue r = logRecord(i);
        r.mapSet("Index", CDataValue(i));
        log.arrayAppend(r);
    }
    // The path has to match the one the CConnectLogManage constructor builds, or the store finds
    // no file and starts with an empty log.
    log.saveFileAs(CMainAppGlobal::getUserDataPath() + QStringLiteral("/ConnectLog.config"));
}

void BM_LogRead(benchmark::State &state)
{
    ScopedCmEnvironment env;
    writeLog(kRecords);
    for (auto _ : state) {
        CConnectLogManage store;
        // The constructor does the whole read, so building the store is the work being measured;
        // DoNotOptimize keeps the compiler from dropping it.
        benchmark::DoNotOptimize(&store);
    }
    state.counters["file_bytes"] = double(QFileInfo(env.userDataPath() + QStringLiteral("/ConnectLog.config")).size());
}
BENCHMARK(BM_LogRead)->Unit(benchmark::kMillisecond);

// The log is not put back between iterations, so it grows by one record each time: the first
// iteration writes 10001 records, the second 10002.
void BM_LogAdd(benchmark::State &state)
{
    ScopedCmEnvironment env;
    writeLog(kRecords);
    CConnectLogManage store;
    int i = 0;
    for (auto _ : state) {
        CDataValue r = logRecord(i++);
        if (!store.addConnectLog(r))
            state.SkipWithError("add failed");
    }
}
BENCHMARK(BM_LogAdd)->Unit(benchmark::kMillisecond);

void BM_LogDeleteHundred(benchmark::State &state)
{
    ScopedCmEnvironment env;
    writeLog(kRecords + 100 * 50);
    CConnectLogManage store;
    int from = 0;
    for (auto _ : state) {
        // The elements are Index values, not positions. The first iteration asks for 0, 3, 6 up to
        // 297, so the records it removes lie scattered instead of in one block.
        CDataValue list(VALUE_TYPE_ARRAY);
        for (int k = 0; k < 100; ++k)
            list.arrayAppend(CDataValue(from + k * 3));
        from += 1;
        if (!store.delConnectLog(list))
            state.SkipWithError("delete failed");
    }
}
BENCHMARK(BM_LogDeleteHundred)->Unit(benchmark::kMillisecond);

void BM_ProfileChange(benchmark::State &state)
{
    ScopedCmEnvironment env;
    CProfileManage store;
    for (int i = 1; i <= 20; ++i) {
        CDataValue p(VALUE_TYPE_MAP);
        p.mapSet("Account", CDataValue(QStringLiteral("Profile%1").arg(i)));
        p.mapSet("APN", CDataValue("internet"));
        p.mapSet("Password", CDataValue(QStringLiteral("secret-%1").arg(i)));
        store.addUserProRecord(p);
    }
    int n = 0;
    for (auto _ : state) {
        CDataValue p(VALUE_TYPE_MAP);
        p.mapSet("Account", CDataValue("Profile7"));
        p.mapSet("APN", CDataValue("internet"));
        // A new password each time means every save has changed content to encrypt and write; the
        // other fields stay the same.
        p.mapSet("Password", CDataValue(QStringLiteral("changed-%1").arg(n++)));
        if (!store.modifyUserProRecord(QStringLiteral("Profile7"), p))
            state.SkipWithError("change failed");
    }
}
BENCHMARK(BM_ProfileChange)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
