#include "CDataValue.h"
#include "IPCClient.h"
#include "IpcReplyCodes.h"
#include "MessageCenter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

class Subscriber : public QObject
{
    Q_OBJECT
public:
    int received = 0;
public slots:
    void onMessage(CDataValue*) { ++received; }
};

// The echo server of the IPC tests, built beside this program in the same tree.
QString echoServerPath()
{
    return QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/ipc/ipc_test_server"))
        .absoluteFilePath();
}

// One private runtime folder for the benchmark's sockets, restored afterwards.
class PrivateRuntime
{
public:
    PrivateRuntime()
        : m_old(qgetenv("XDG_RUNTIME_DIR"))
        , m_hadOld(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
    }
    ~PrivateRuntime()
    {
        if (m_hadOld)
            qputenv("XDG_RUNTIME_DIR", m_old);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_hadOld;
};

double percentile(std::vector<double>& v, double p)
{
    if (v.empty())
        return 0.0;
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + long(i), v.end());
    return v[i];
}

} // namespace

// A device request with 1 KiB of data through the message centre, the IPC client and an echo server in
// another process, back to a subscriber: one iteration is one round trip. For the figures run it with a
// minimum time long enough for at least 10 000 requests (--benchmark_min_time=10).
static void BM_IpcRoundTrip(benchmark::State& state)
{
    PrivateRuntime runtime;
    QProcess server;
    server.start(echoServerPath(), {QStringLiteral("bench_echo"), QStringLiteral("echo")});
    if (!server.waitForReadyRead(10000) || server.readLine().trimmed() != "ready") {
        state.SkipWithError("echo server did not start");
        return;
    }
    MessageCenter* mc = MessageCenter::defaultCenter();
    auto client = std::make_unique<IPCClient>(QStringLiteral("bench_echo"));
    QObject::connect(client.get(), &IPCClient::sigMessageReceived, mc, &MessageCenter::messageReceived);
    QObject::connect(mc, &MessageCenter::sigDeviceMessageSend, client.get(), &IPCClient::messageSend);
    if (!client->connectToServer()) {
        state.SkipWithError("cannot connect to the echo server");
        return;
    }
    Subscriber subscriber;
    mc->registerDeviceMessage("MESSAGE_BENCH_ECHO", "onMessage", &subscriber);
    CDataValue payload;
    payload.mapSet("strContent", CDataValue(QString(1024, QLatin1Char('x'))));

    std::vector<double> latencies;
    QElapsedTimer clock;
    for (auto _ : state) {
        const int before = subscriber.received;
        clock.start();
        mc->postDeviceMessage("MESSAGE_BENCH_ECHO", &payload);
        while (subscriber.received == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        latencies.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    state.counters["requests_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["p50_us"] = percentile(latencies, 0.50);
    state.counters["p99_us"] = percentile(latencies, 0.99);

    mc->unregisterAll(&subscriber);
    client.reset();
    server.kill();
    server.waitForFinished();
}
BENCHMARK(BM_IpcRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A module message with a small map, delivered synchronously to 100 subscribers.
static void BM_ModuleMessage100Subscribers(benchmark::State& state)
{
    MessageCenter* mc = MessageCenter::defaultCenter();
    std::vector<std::unique_ptr<Subscriber>> subscribers;
    for (int i = 0; i < 100; ++i) {
        subscribers.push_back(std::make_unique<Subscriber>());
        mc->registerModuleMessage("MODULE_MESSAGE_BENCH", "onMessage", subscribers.back().get());
    }
    CDataValue data;
    data.mapSet("state", CDataValue(2));
    data.mapSet("strText", CDataValue(QStringLiteral("connected")));
    for (auto _ : state)
        mc->postModuleMessage("MODULE_MESSAGE_BENCH", &data);
    state.counters["deliveries_per_s"] =
        benchmark::Counter(double(state.iterations()) * 100.0, benchmark::Counter::kIsRate);
    for (auto& s : subscribers)
        mc->unregisterAll(s.get());
}
BENCHMARK(BM_ModuleMessage100Subscribers)->Unit(benchmark::kMicrosecond);

#include "bench_ipc.moc"
