// DeviceHost figures: the PDU codec, the AT layer against the simulated modem on a pseudo-terminal,
// and the request path from an IPC client through DeviceHost and back.
#include "CAtEngine.h"
#include "CAtSublayer.h"
#include "CDeviceHost.h"
#include "ModemSimulator.h"
#include "PcStoreRecorder.h"

#include "CDataValue.h"
#include "IPCClient.h"
#include "IpcReplyCodes.h"
#include "SmsPduCodec.h"
#include "SmsSemiOctets.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Times three layers of the device host: PDU encoding and decoding in memory, AT-layer calls
// against a simulated modem, and full request round trips through an in-process host. The AT
// benchmarks each build a LayerOnModem, check its ok flag and only then enter the timed loop, so
// set-up stays out of the figures. The expected list sizes in the loops depend on the counts that
// benchScenario stores, so the two must change together. Round trips pump the Qt event loop while
// they wait, which is why main creates the application object before it runs any benchmark.
QString textFor(int kind)
{
    switch (kind) {
    case 0: return QStringLiteral("Meeting moved to 10:30, room 4. See you there!");
    case 1: return QString::fromUtf8("\u4f1a\u8bae\u6539\u5230\u5341\u70b9\u534a\uff0c\u56db\u53f7\u4f1a\u8bae\u5ba4\u3002");
    default: return QString(1500, QLatin1Char('x'));  // ten parts
    }
}

void BM_PduEncode(benchmark::State &state)
{
    const QString text = textFor(int(state.range(0)));
    SmsPdu::SubmitOptions options;
    options.number = QStringLiteral("+4917012345678");
    options.validity = 167;
    // DoNotOptimize keeps the compiler from dropping an encode whose result is otherwise unused.
    for (auto _ : state)
        benchmark::DoNotOptimize(SmsPdu::encodeSubmit(text, options));
    state.SetLabel(state.range(0) == 0 ? "gsm7" : state.range(0) == 1 ? "ucs2" : "10 parts");
}
BENCHMARK(BM_PduEncode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_PduDecode(benchmark::State &state)
{
    SmsPdu::DeliverOptions options;
    options.originator = QStringLiteral("+4917012345678");
    options.timestamp = QDateTime::currentDateTime();
    QVector<QByteArray> hex;
    // Encoded ahead of the timed loop, so that only decodeHex is measured. One iteration decodes
    // every part: for argument 2 the figure is the cost of a whole ten-part message, not of one
    // PDU.
    for (const QByteArray &pdu : SmsPdu::encodeDeliver(textFor(int(state.range(0))), options))
        hex << SmsPdu::toHex(pdu);
    for (auto _ : state)
        for (const QByteArray &h : hex)
            benchmark::DoNotOptimize(SmsPdu::decodeHex(h));
    state.SetLabel(state.range(0) == 0 ? "gsm7" : state.range(0) == 1 ? "ucs2" : "10 parts");
}
BENCHMARK(BM_PduDecode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The shipped scenario without the PIN check, with 50 stored messages and 250 contacts.
CDataValue benchScenario()
{
    CDataValue scenario;
    scenario.readFile(QStringLiteral(MODEMSIM_DEFAULT_SCENARIO));
    scenario.mapGet("Sim").mapSet("PinCheck", CDataValue(false));
    CDataValue messages(VALUE_TYPE_ARRAY);
    for (int i = 1; i <= 50; ++i) {
        CDataValue m(VALUE_TYPE_MAP);
        m.mapSet("Index", CDataValue(i));
        m.mapSet("Status", CDataValue(1));
        m.mapSet("From", CDataValue("+4917012345678"));
        m.mapSet("Text", CDataValue(textFor(0)));
        messages.arrayAppend(m);
    }
    // Capacity equals the number of messages written above, so the simulated SIM store is exactly
    // full. BM_SmsGetList counts on these 50.
    scenario.mapGet("Sms").mapSet("Capacity", CDataValue(50));
    scenario.mapGet("Sms").mapSet("Messages", messages);
    CDataValue entries(VALUE_TYPE_ARRAY);
    for (int i = 1; i <= 250; ++i) {
        CDataValue e(VALUE_TYPE_MAP);
        e.mapSet("Index", CDataValue(i));
        e.mapSet("Number", CDataValue(QStringLiteral("+4930%1").arg(i)));
        e.mapSet("Name", CDataValue(QStringLiteral("Contact %1").arg(i)));
        entries.arrayAppend(e);
    }
    CDataValue &sm = scenario.mapGet("Phonebooks").mapGet("SM");
    // A reference into the scenario tree, so the two writes below change the scenario that is
    // returned and not a copy.
    sm.mapSet("Capacity", CDataValue(250));
    sm.mapSet("Entries", entries);
    return scenario;
}

struct LayerOnModem
{
    // Each step runs only if the one before it succeeded, and initialise is skipped when the port
    // did not open. A failure shows only in ok, which callers must test before using layer.
    LayerOnModem()
        : layer(&engine)
    {
        ok = sim.setScenario(benchScenario()) && sim.start() && engine.open(sim.ptyPath());
        layer.portOpened();
        ok = ok && layer.initialise() == 0;
    }
    // Declaration order matters: layer takes the address of engine, and destruction runs
    // backwards, so layer goes first, then engine, and the simulator that owns the pseudo-terminal
    // last.
    ModemSimulator sim;
    CAtEngine engine;
    CAtSublayer layer;
    bool ok = false;
};

void BM_SmsGetList(benchmark::State &state)
{
    LayerOnModem m;
    if (!m.ok) {
        state.SkipWithError("simulator not ready");
        return;
    }
    SmsPdu::DeliverOptions options;
    options.originator = QStringLiteral("+4917012345678");
    options.timestamp = QDateTime::currentDateTime();
    // The text has 46 characters and fits one PDU, so the first element is the whole message. The
    // same hex text fills all 3000 inbox entries.
    const QByteArray pdu = SmsPdu::toHex(SmsPdu::encodeDeliver(textFor(0), options).value(0));
    PcStoreRecorder pc;
    for (int i = 0; i < 3000; ++i)
        pc.addInbox(pdu.toStdString(), false);
    pc.attach(m.layer);
    for (auto _ : state) {
        std::vector<TSmsListItem> items;
        // 3000 PC inbox entries plus the 50 SIM messages of the scenario. A different total means
        // that entries were lost or merged, and the timing would not be comparable.
        if (m.layer.SMSGetList(items) != 0 || items.size() != 3050)
            state.SkipWithError("list failed");
        // Emptied on every pass so that the recorded calls do not pile up over the run.
        pc.calls.clear();
    }
}
// Wall-clock time, because much of the work is waiting for the simulated modem, which the CPU time
// of this thread would not show.
BENCHMARK(BM_SmsGetList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SendTenPartsToFive(benchmark::State &state)
{
    LayerOnModem m;
    if (!m.ok) {
        state.SkipWithError("simulator not ready");
        return;
    }
    TSmsSendItem item;
    item.content = textFor(2).toStdWString();
    for (auto _ : state) {
        for (int r = 0; r < 5; ++r) {
            std::snprintf(item.szNumber, sizeof item.szNumber, "+49170123456%d", r);
            if (m.layer.SMSSendSMS(item, nullptr, nullptr) != 0)
                state.SkipWithError("send failed");
        }
    }
    // Seconds per part.
    state.counters["per_part"] = benchmark::Counter(50.0 * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SendTenPartsToFive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PbReadList(benchmark::State &state)
{
    LayerOnModem m;
    if (!m.ok) {
        state.SkipWithError("simulator not ready");
        return;
    }
    for (auto _ : state) {
        std::vector<TPbItem> items;
        if (m.layer.PBReadList(items) != 0 || items.size() != 250)
            state.SkipWithError("read failed");
    }
}
BENCHMARK(BM_PbReadList)->Unit(benchmark::kMillisecond)->UseRealTime();

// Request path through an in-process DeviceHost; latencies in µs per request.
void requestPath(benchmark::State &state, const char *request)
{
    QTemporaryDir dir;
    // Set before the host and the client are built, so that both work with this temporary
    // directory as their runtime directory.
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    QDir(dir.path()).mkpath(QStringLiteral("plugins"));
    QFile::copy(QStringLiteral(TEST_PLUGIN), dir.filePath(QStringLiteral("plugins/libtestplugin.so")));
    ModemSimulator sim;
    if (!sim.setScenario(benchScenario()) || !sim.start()) {
        state.SkipWithError("simulator not ready");
        return;
    }
    DeviceHostOptions options;
    options.atPort = sim.ptyPath();
    options.pluginDir = dir.filePath(QStringLiteral("plugins"));
    CDeviceHost host(options);
    if (!host.start()) {
        state.SkipWithError("DeviceHost did not start");
        return;
    }
    IPCClient client(CDeviceHost::serverName());
    bool replied = false;
    // Only a message of the requested type ends a wait; others that the host sends meanwhile are
    // ignored.
    QObject::connect(&client, &IPCClient::sigMessageReceived, [&](CDataValue *m) {
        if (m->mapGet(IpcKey::Type).asQString() == QLatin1String(request))
            replied = true;
    });
    QElapsedTimer wait;
    wait.start();
    // The host lives in this process, so events are processed between attempts to let it get on
    // with accepting the connection.
    while (!client.connectToServer() && wait.elapsed() < 5000)
        QCoreApplication::processEvents();
    // The first request waits for the port job; it is not counted.
    client.messageSend(request, nullptr, nullptr);
    // The clock still runs from before the connection attempts, so the 20 s limit covers
    // connecting as well.
    while (!replied && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    std::vector<double> latencies;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Cleared before sending, or the previous reply would end this wait at once.
        replied = false;
        client.messageSend(request, nullptr, nullptr);
        while (!replied)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        // Nanoseconds to microseconds: 250000 ns is stored as 250.
        latencies.push_back(timer.nsecsElapsed() / 1000.0);
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        // Positions in the sorted samples: with 200 of them, p50 reads index 100 and p99 index
        // 198; with a single one both read index 0.
        state.counters["p50_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    host.stop();
}

void BM_RequestPinGetState(benchmark::State &state) { requestPath(state, "MESSAGE_PIN_GET_STATE"); }
void BM_RequestNoopHandler(benchmark::State &state) { requestPath(state, "TEST_NOOP"); }
BENCHMARK(BM_RequestPinGetState)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RequestNoopHandler)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Takes the flags it knows out of argv; whatever remains is reported below and ends the
    // program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
