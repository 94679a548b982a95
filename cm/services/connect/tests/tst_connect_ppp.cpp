/*
 * Drives CConnectSublayer through dialling, state queries, statistics and hang-up without a modem
 * or real waiting. The harness hands a fake network configuration to the back end but keeps a
 * plain pointer to it, through which the tests set status, byte counters and failures and read
 * back the recorded starts. Time and the lookup sleep come from harness fields. Order matters: the
 * state query is what starts and stops the counting, so the tests ask for the state before they
 * read statistics.
 */
#include "FakeNetConfigService.h"
#include "connectsublayer.h"

#include "LogCapture.h"
#include "ScopedCmEnvironment.h"

#include <QtCore/QFile>
#include <QtTest/QtTest>

#include <memory>

namespace {

// Widened before the shift so that products stay in 64 bits: 5 * GiB is 5368709120, above the
// 32-bit limit of 4294967295.
const quint64 GiB = quint64(1) << 30;

// The back end over a fake configuration, a settable clock and an instant lookup sleep.
struct Harness
{
    // Declared first, so it is destroyed last and the environment still stands while the back
    // end's destructor hangs up.
    ScopedCmEnvironment env;
    // Not owned: the fake goes to the back end, so this is for use only while sub lives.
    FakeNetConfigService *net;
    std::unique_ptr<CConnectSublayer> sub;
    quint64 now = 1000;
    int sleeps = 0;

    Harness()
    {
        auto fake = std::make_unique<FakeNetConfigService>();
        fake->serviceList << FakeNetConfigService::pppService(QStringLiteral("ttyUSB2"));
        // Taken before the move, which leaves the unique pointer empty.
        net = fake.get();
        sub.reset(new CConnectSublayer(std::move(fake)));
        // Both lambdas hold the address of this harness, so it must stay where it was built.
        sub->setClock([this] { return now; });
        sub->setLookup(3000, [this] { ++sleeps; });
    }

    int dial(const QString &port, int authType = 0, int idle = 0)
    {
        BLConnectionDialUp request;
        request.strModemId = port;
        request.strUserName = QStringLiteral("user");
        request.strPassword = QStringLiteral("secret-pw");
        request.strNumber = QStringLiteral("*99#");
        request.nAuthType = authType;
        request.nIdleSeconds = idle;
        return sub->dial(request);
    }
    int state()
    {
        BLConnectState s;
        // A value no state has, so a query that writes nothing cannot pass for state 0.
        s.nState = -1;
        sub->getConnectState(s);
        return s.nState;
    }

    // A stand-in service tool in the resource folder that logs its arguments.
    QString installTool(int exitCode)
    {
        const QString tool = env.resourcePath() + QStringLiteral("/KVNModemService");
        QFile file(tool);
        file.open(QIODevice::WriteOnly);
        // Only %1 is replaced by arg; the shell's $1 and $2 stay. The script appends to its own
        // path plus ".log", the path returned below.
        file.write(QStringLiteral("#!/bin/sh\necho \"$1 $2\" >> \"$0.log\"\nexit %1\n").arg(exitCode).toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return tool + QStringLiteral(".log");
    }
};

QStringList linesOf(const QString &path)
{
    QFile file(path);
    // A missing log means the tool never ran, which the tests expect as an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Makes QList<NetService> usable as a test data column as well.
Q_DECLARE_METATYPE(NetService)

class TestConnectPpp : public QObject
{
    Q_OBJECT

private slots:
    void options_data();
    void options();
    void stateTable_data();
    void stateTable();
    void statistics();
    void portCheck_data();
    void portCheck();
    void connectionLookup();
    void hangUpAndDestruction();
};

void TestConnectPpp::options_data()
{
    QTest::addColumn<int>("authType");
    QTest::addColumn<int>("idle");
    QTest::addColumn<QVariant>("protocols");  // invalid: the key is left out
    QTest::newRow("no protocol, never idle") << 0 << 0 << QVariant();
    // The type works as a set of bits: 6 gives CHAP and MSCHAP2, and 7, one more, adds PAP.
    QTest::newRow("CHAP and MSCHAP2, idle 300") << 6 << 300 << QVariant(QStringList{"CHAP", "MSCHAP2"});
    QTest::newRow("all three") << 7 << 0 << QVariant(QStringList{"PAP", "CHAP", "MSCHAP2"});
}

void TestConnectPpp::options()
{
    QFETCH(int, authType);
    QFETCH(int, idle);
    QFETCH(QVariant, protocols);
    Harness h;
    QCOMPARE(h.dial(QStringLiteral("ttyUSB2"), authType, idle), 0);
    QCOMPARE(h.net->selected, QStringLiteral("svc-ttyUSB2"));
    QCOMPARE(h.net->starts.size(), 1);

    QVariantMap ppp{{"AuthName", "user"},
                    {"AuthPassword", "secret-pw"},
                    {"CommRemoteAddress", "*99#"},
                    {"DisconnectOnIdle", idle >= 1 ? 1 : 0},
                    {"DisconnectOnIdleTimer", idle},
                    {"LCPEchoInterval", 20},
                    {"LCPEchoFailure", 15}};
    if (protocols.isValid())
        ppp.insert(QStringLiteral("AuthProtocol"), protocols);
    // Whole maps are compared, so an extra key fails the test just as a missing one does.
    const QVariantMap expected{{"PPP", ppp}, {"Modem", QVariantMap{{"ConnectionScript", "KVN_HSPA_Modem"}}}};
    QCOMPARE(h.net->starts.first(), expected);
    QCOMPARE(h.net->starts.first().value("PPP").toMap().size(), protocols.isValid() ? 8 : 7);
}

void TestConnectPpp::stateTable_data()
{
    QTest::addColumn<int>("status");  // NetConnectionStatus, -1: no connection
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("counting");
    QTest::newRow("no connection") << -1 << 0 << false;
    QTest::newRow("invalid") << int(NetConnectionStatus::Invalid) << 0 << false;
    QTest::newRow("connecting") << int(NetConnectionStatus::Connecting) << 1 << false;
    QTest::newRow("connected") << int(NetConnectionStatus::Connected) << 2 << true;
    QTest::newRow("disconnecting") << int(NetConnectionStatus::Disconnecting) << 3 << false;
    QTest::newRow("disconnected") << int(NetConnectionStatus::Disconnected) << 4 << false;
}

void TestConnectPpp::stateTable()
{
    QFETCH(int, status);
    QFETCH(int, state);
    QFETCH(bool, counting);
    Harness h;
    if (status >= 0) {
        QCOMPARE(h.dial(QStringLiteral("ttyUSB2")), 0);
        // Set after the dial, so that only the state query and the statistics see the status under
        // test.
        h.net->currentStatus = NetConnectionStatus(status);
    }
    QCOMPARE(h.state(), state);
    // Counting shows as statistics being read.
    h.now += 2;
    h.net->bytesOut = 10;
    BLConnectionStatistics c;
    QCOMPARE(h.sub->getStatistics(c), 0);
    // getStatistics answers 0 whether or not it counts, so the byte count has to tell the two
    // apart.
    QCOMPARE(c.nSentBytes, counting ? 10 : 0);
}

void TestConnectPpp::statistics()
{
    Harness h;
    QCOMPARE(h.dial(QStringLiteral("ttyUSB2")), 0);
    h.net->currentStatus = NetConnectionStatus::Connected;
    QCOMPARE(h.state(), 2);  // counting from now = 1000

    struct Sample { quint64 at, in, out; qint64 down, up, max, duration; };
    const quint64 MB = 1000000;
    const QList<Sample> samples{
        // First sample: upload from a previous 0, no download speed yet.
        {1001, 200 * MB, 100 * MB, 0, qint64(100 * MB), 0, 1},
        {1002, 400 * MB, 100 * MB, qint64(200 * MB), 0, qint64(200 * MB), 2},
        // 200 MB/s up to 5 GiB: beyond every 32-bit figure.
        {1027, 5 * GiB, 5 * GiB, qint64((5 * GiB - 400 * MB) / 25), qint64((5 * GiB - 100 * MB) / 25),
         qint64(200 * MB), 27},
        // A new session: the counters start again, all of it is new traffic.
        {1028, 1000, 500, 1000, 500, qint64(200 * MB), 28},
    };
    // One harness runs through all samples, each speed being measured against the sample before,
    // so their order cannot change.
    for (const Sample &s : samples) {
        h.now = s.at;
        h.net->bytesIn = s.in;
        h.net->bytesOut = s.out;
        BLConnectionStatistics c;
        QCOMPARE(h.sub->getStatistics(c), 0);
        QCOMPARE(c.nDownloadSpeed, s.down);
        QCOMPARE(c.nUploadSpeed, s.up);
        QCOMPARE(c.nMaxDownloadSpeed, s.max);
        QCOMPARE(c.nDuration, s.duration);
        QCOMPARE(c.nReceivedBytes, qint64(s.in));
        QCOMPARE(c.nSentBytes, qint64(s.out));
        QCOMPARE(c.nTotalBytes, qint64(s.in + s.out));
    }

    // The same second again, no PPP section: 0 and nothing written. No statistics: -1.
    BLConnectionStatistics untouched;
    // A mark that any write to the record would replace.
    untouched.nDuration = 77;
    BLConnectionStatistics c = untouched;
    QCOMPARE(h.sub->getStatistics(c), 0);
    QVERIFY(RecordCodec::recordEquals(c, untouched));
    // Moves on from the second already read, so the missing section is the only reason left for
    // writing nothing.
    h.now += 1;
    h.net->statisticsResult = NetStatisticsResult::NoPppSection;
    QCOMPARE(h.sub->getStatistics(c), 0);
    QVERIFY(RecordCodec::recordEquals(c, untouched));
    h.net->statisticsResult = NetStatisticsResult::NoStatistics;
    QCOMPARE(h.sub->getStatistics(c), -1);

    // Disconnected stops counting.
    h.net->currentStatus = NetConnectionStatus::Disconnected;
    // This query is where the back end notices the disconnect.
    QCOMPARE(h.state(), 4);
    h.net->statisticsResult = NetStatisticsResult::Ok;
    // Good statistics and a later time, so only the stopped counting can explain an unchanged
    // record.
    h.now += 5;
    QCOMPARE(h.sub->getStatistics(c), 0);
    QVERIFY(RecordCodec::recordEquals(c, untouched));
}

void TestConnectPpp::portCheck_data()
{
    QTest::addColumn<QList<NetService>>("services");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QStringList>("toolRuns");

    // Only interfaceName matches the port; the id and the underlying name differ on purpose.
    NetService named;
    named.id = QStringLiteral("own-name");
    named.interfaceName = QStringLiteral("ttyACM0");
    named.underlyingInterfaceName = QStringLiteral("other");
    named.type = QStringLiteral("PPP");
    named.enabled = true;
    const QList<NetService> onA{FakeNetConfigService::pppService(QStringLiteral("ttyACM0"))};
    QTest::newRow("service over the port") << onA << QStringList{"ttyACM0"} << QStringList();
    QTest::newRow("service named like the port") << QList<NetService>{named} << QStringList{"ttyACM0"}
                                                 << QStringList();
    QTest::newRow("no service") << QList<NetService>() << QStringList{"ttyACM0"} << QStringList{"ttyACM0 ttyACM0"};
    // The first port has its service and needs no tool; only the second one leaves a line.
    QTest::newRow("another port after a re-plug") << onA << QStringList{"ttyACM0", "ttyACM1"}
                                                  << QStringList{"ttyACM1 ttyACM1"};
    // Both arguments are empty, so the script logs just the space between them, which linesOf
    // keeps because the line is not empty.
    QTest::newRow("empty port") << onA << QStringList{""} << QStringList{" "};
}

void TestConnectPpp::portCheck()
{
    QFETCH(QList<NetService>, services);
    QFETCH(QStringList, ports);
    QFETCH(QStringList, toolRuns);
    Harness h;
    const QString log = h.installTool(0);
    h.net->serviceList = services;
    // One try and no sleep: the results of these dials are ignored and only the tool's log counts.
    h.sub->setLookup(1, [] {});
    for (const QString &port : ports)
        h.dial(port);
    QCOMPARE(linesOf(log), toolRuns);
}

void TestConnectPpp::connectionLookup()
{
    {
        // Found on the third try: three sleeps, then the start.
        Harness h;
        // Two lookups fail and the third succeeds. With three sleeps counted, there is one sleep
        // to each try, the successful one included.
        h.net->lookupsBeforeFound = 2;
        QCOMPARE(h.dial(QStringLiteral("ttyUSB2")), 0);
        QCOMPARE(h.sleeps, 3);
        QCOMPARE(h.net->starts.size(), 1);
    }
    {
        // Never found: all 3000 tries, then the dial fails without a start.
        LogCapture log;
        Harness h;
        h.net->neverFound = true;
        QCOMPARE(h.dial(QStringLiteral("ttyUSB2")), -1);
        QCOMPARE(h.sleeps, 3000);
        QVERIFY(h.net->starts.isEmpty());
        QVERIFY(log.contains(QStringLiteral("Modem/ModemMac/connectsublayer dial Failed connect!!!!")));
        QVERIFY(!log.contains(QStringLiteral("secret-pw")));
    }
    {
        // A failing service tool ends the dial before any lookup.
        LogCapture log;
        Harness h;
        h.installTool(1);
        // Without a service for the port the dial has to run the tool, whose exit code 1 then
        // matters.
        h.net->serviceList.clear();
        QCOMPARE(h.dial(QStringLiteral("ttyUSB2")), -1);
        QCOMPARE(h.sleeps, 0);
        QVERIFY(log.contains(QStringLiteral("createModemService Error!!!")));
    }
    {
        // A refused start is a failed dial.
        Harness h;
        h.net->startResult = false;
        QCOMPARE(h.dial(QStringLiteral("ttyUSB2")), -1);
    }
}

void TestConnectPpp::hangUpAndDestruction()
{
    // Lives outside the block because the fake is destroyed with the harness, and the last stop
    // happens during that destruction.
    int stops = 0;
    {
        Harness h;
        h.net->stopsSeenOutside = &stops;
        QCOMPARE(h.sub->disconnect(), 0);  // no connection: nothing to stop
        QCOMPARE(stops, 0);
        QCOMPARE(h.dial(QStringLiteral("ttyUSB2")), 0);
        h.net->stopResult = false;
        QCOMPARE(h.sub->disconnect(), -1);
        h.net->stopResult = true;
        QCOMPARE(h.sub->disconnect(), 0);
        // The refused stop counts too: after a failure the connection is kept, so the second call
        // tries again.
        QCOMPARE(stops, 2);
    }
    // The third stop shows that a successful disconnect does not let go of the connection either.
    QCOMPARE(stops, 3);  // the destructor hangs up a held connection
}

QTEST_GUILESS_MAIN(TestConnectPpp)
#include "tst_connect_ppp.moc"
