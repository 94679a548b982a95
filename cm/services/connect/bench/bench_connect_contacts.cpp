// Costs that block DeviceHost's worker thread: a batch add into the PC contact store, the PPP
// back end's connection lookup when no connection appears, and one ECM statistics sample.

#include "EcmManager.h"
#include "FakeNetConfigService.h"
#include "PhoneBookLocalHandle.h"
#include "connectsublayer.h"
#include "pluginpbbusiness.h"

#include "CBusinessDispatcher.h"
#include "CDataValue.h"
#include "DeviceHost_Global.h"
#include "FakeAtSublayer.h"
#include "ScopedCmEnvironment.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <benchmark/benchmark.h>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Reads the existing operator configuration, replaces the whole "CONTACT MODULE" map with one that
// holds just the capacity, and writes everything back. Other modules keep their values, but other
// settings of this module are dropped.
void setContactCapacity(ScopedCmEnvironment &env, int capacity)
{
    CDataValue root;
    root.readFile(env.dataPath() + QStringLiteral("/OperatorConfig.xml"));
    CDataValue module(VALUE_TYPE_MAP);
    module.mapSet("PB_LOCAL_MAX_SIZE", CDataValue(capacity));
    root.mapSet("CONTACT MODULE", module);
    env.writeOperatorConfig(root);
}

// Counts the times a file was put in place in a folder (each whole-file save ends with one).
class ReplaceCounter
{
public:
    // The watch sees only what happens after construction, so the counter is built after the
    // plugin's setup to leave that out. The descriptor is non-blocking because count() reads until
    // nothing is queued; a blocking one would hang there.
    ReplaceCounter(const QString &folder, const QByteArray &name)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_name(name)
    {
        inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~ReplaceCounter() { close(m_fd); }
    int count()
    {
        // The bytes are read in place as inotify_event records, so the buffer needs that type's
        // alignment.
        alignas(inotify_event) char buffer[64 * 1024];
        ssize_t n;
        while ((n = read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char *p = buffer; p < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                // A len of 0 means that no name follows the record, so it is tested before name is
                // read. Files written in place raise IN_CLOSE_WRITE and are not counted.
                if (event->len && m_name == event->name && (event->mask & IN_MOVED_TO))
                    ++m_count;
                // Records vary in size: the fixed part plus len bytes of padded name. Stepping by
                // sizeof alone would land inside a name.
                p += sizeof(inotify_event) + event->len;
            }
        }
        // A running total since construction, not the number since the previous call.
        return m_count;
    }

private:
    int m_fd;
    QByteArray m_name;
    int m_count = 0;
};

// One "MESSAGE_PB_ADD_ITEM" of N PC contacts into an empty store of capacity 1000.
void BM_PcStoreBatchAdd(benchmark::State &state)
{
    const int items = int(state.range(0));
    BLPBNewItemReq request;
    request.strIMSI = QStringLiteral("262019876543210");
    for (int i = 0; i < items; ++i) {
        BLPbItem item;
        item.storeType = 2;
        // The number is padded to seven digits, so item 42 ends in 0000042 and no two contacts
        // share a name or a number.
        item.fields = {{QStringLiteral("Name"), QStringLiteral("Contact %1").arg(i)},
                       {QStringLiteral("Mobile"), QStringLiteral("+49171%1").arg(i, 7, 10, QLatin1Char('0'))}};
        request.newItemList << item;
    }
    CDataValue value;
    GetDataValueFromStruct(request, value);

    int writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Built anew in each round, so that every batch meets an empty store; a kept one would
        // fill up towards the capacity of 1000.
        ScopedCmEnvironment env;
        setContactCapacity(env, 1000);
        CBusinessDispatcher dispatcher;
        dispatcher.setReportSink([](const QByteArray &, const CDataValue &, int) {});
        FakeAtSublayer at;
        PluginPbBusiness plugin(&dispatcher);
        plugin.init(&at);
        ReplaceCounter counter(env.userDataPath(), "PhoneBook_Table.xml");
        CDataValue in = value;
        CDataValue out;
        state.ResumeTiming();

        // A return of 0 is not enough: a batch stored only in part would look fast, so
        // successCount must equal the number sent.
        if (dispatcher.invoke("MESSAGE_PB_ADD_ITEM", in, out) != 0 || out.mapGet("successCount").asInt() != items)
            state.SkipWithError("the batch add failed");

        state.PauseTiming();
        writes = counter.count();
        state.ResumeTiming();
    }
    // The count of the last round, neither a sum nor a mean over the rounds.
    state.counters["file_writes"] = writes;
    state.counters["items"] = items;
}
// Both sizes fit the capacity of 1000. Comparing file_writes for 50 and 500 items shows whether
// the saves grow with the batch.
BENCHMARK(BM_PcStoreBatchAdd)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// The PPP dial's connection lookup when no connection ever appears: 3000 tries, 500 us sleeps.
void BM_PppLookupWorstCase(benchmark::State &state)
{
    ScopedCmEnvironment env;
    for (auto _ : state) {
        // The sublayer takes ownership of the fake, so each round needs a new one. Its service has
        // the port that the request names, and neverFound makes every selectConnection call fail.
        auto fake = std::make_unique<FakeNetConfigService>();
        fake->serviceList << FakeNetConfigService::pppService(QStringLiteral("ttyUSB2"));
        fake->neverFound = true;
        CConnectSublayer sublayer(std::move(fake));
        BLConnectionDialUp request;
        request.strModemId = QStringLiteral("ttyUSB2");
        if (sublayer.dial(request) != -1)
            state.SkipWithError("a connection was found");
    }
}
// Wall-clock time is needed because sleeping uses no CPU time: 3000 sleeps of 500 us alone make at
// least 1.5 s per round.
BENCHMARK(BM_PppLookupWorstCase)->Unit(benchmark::kMillisecond)->UseRealTime();

// One ECM statistics sample of a real interface (the loopback): sysfs reads and the arithmetic.
void BM_EcmStatisticsSample(benchmark::State &state)
{
    ScopedCmEnvironment env;
    FakeAtSublayer at;
    at.scriptedEcmState = 2;
    // The AT layer is handed over as a plain integer without ownership, so the fake must outlive
    // every use of the manager.
    DeviceHost_Global::instance()->setGlobalDataByKey(QStringLiteral("KEY_AT_LAYER_POINTER"),
                                                      CDataValue(qint64(quintptr(&at))));
    DeviceHost_Global::instance()->setDeviceIDByDeviceName(QStringLiteral("NDIS"), QStringLiteral("NDIS.lo"));
    CEcmManager *ecm = CEcmManager::instance();
    BLConnectState connectState;
    ecm->getConnectState(connectState);  // starts counting
    BLConnectionStatistics statistics;
    // One sample is tried before the loop; after SkipWithError the loop runs no rounds, while the
    // cleanup below it still happens.
    if (ecm->getStatistics(statistics) != 0)
        state.SkipWithError("no loopback interface");
    for (auto _ : state) {
        ecm->getStatistics(statistics);
        benchmark::DoNotOptimize(statistics);
    }
    DeviceHost_Global::instance()->setGlobalDataByKey(QStringLiteral("KEY_AUTO_CONNECTVALUE"), CDataValue(1));
    // The library may call this function several times to settle the round count; destroying the
    // single instance gives each call fresh counters.
    CEcmManager::destroy();
}
BENCHMARK(BM_EcmStatisticsSample)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so whatever is left is a mistyped option
    // and ends the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
