// Whole model-8 updates against the in-process simulator while it answers one DIAG or one download
// protocol request late, after the client stopped waiting for it and asked again: both answers then
// come, and the second arrives while a later request waits for its own. Sleeps are recorded, not
// slept, so nothing but the clients' own matching keeps the late answer apart.
#include "DiagSim.h"
#include "DownloadFunction.h"
#include "ScenarioHost.h"
#include "packagewriter.h"
#include "samplepackage.h"

#include <QFile>
#include <QThread>
#include <QtTest>

#include <memory>

class tst_update_late_replies : public QObject
{
    Q_OBJECT

private slots:
    void lateReply_data();
    void lateReply();
};

void tst_update_late_replies::lateReply_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("latency");
    // Port time-outs are 1000 ms (ScenarioHost's divisor): the held answer comes during the retry's wait.
    const QByteArray diag = "# the first extended build id query is answered late\n7C nth:1 delay 1300\n";
    const QByteArray dmss = "# the first download protocol version query is answered late\n0C nth:1 delay 1300\n";
    // The late answer of one NV item's write comes while the next item's write waits, and the
    // device refuses that next item's first write: only its own answer may count for it.
    const QByteArray nv = "# configuration item 4's first write is answered late, item 5's first refused\n"
                          "279c3a nth:1 delay 1300\n279d3a nth:1 nv-status 1\n";
    for (int ms : {0, 1, 2, 5}) {
        QTest::addRow("diag-%dms", ms) << diag << ms;
        QTest::addRow("dmss-%dms", ms) << dmss << ms;
        QTest::addRow("nv-%dms", ms) << nv << ms;
    }
}

void tst_update_late_replies::lateReply()
{
    QFETCH(QByteArray, script);
    QFETCH(int, latency);

    PackageRecipe recipe;
    QString error;
    QVERIFY2(samplePackageRecipe(3, QStringLiteral(VREXPACK_SAMPLE_DIR), QStringLiteral(VREXPACK_ASSET_DIR), &recipe, &error),
             qPrintable(error));
    recipe.putImage("b.vhd", generatedImage("b.vhd", 4096));
    const QByteArray file = buildPackageFile(recipe, &error);
    QVERIFY2(!file.isEmpty(), qPrintable(error));
    ScenarioHost host(file);
    QVERIFY(host.state.packageValid);

    DiagSim sim;
    DiagSim::Identity identity;
    identity.flashType = 0; // the sample's "Flash" value
    sim.setIdentity(identity);
    sim.setRestartDelay(50);
    sim.setRecordRequests(true);
    sim.setLatency(latency);
    QList<SimFaultRule> rules;
    QVERIFY2(SimFaultRule::parseScript(script, &rules, &error), qPrintable(error));
    for (const SimFaultRule &rule : rules)
        sim.addRule(rule);
    QFile config(QStringLiteral(VREXPACK_SAMPLE_DIR "/config.xml"));
    QVERIFY(config.open(QIODevice::ReadOnly));
    // The device differs in its NV set and its CD image, agrees in everything else.
    const QByteArray deviceConfig =
        config.readAll().replace("QCN-EU-0042", "QCN-EU-0001").replace("<WINDOWS>4.2.17", "<WINDOWS>4.2.16");
    sim.withEfs(false, [&](SimEfsTree &efs) { efs.putFile("kvncfg/config.xml", deviceConfig); });
    QVERIFY(sim.start());
    host.portPath = sim.slavePath();

    DownloadFunction function(&host);
    std::unique_ptr<QThread> worker(QThread::create([&] { function.run(); }));
    worker->start();
    QVERIFY(worker->wait(240000));
    sim.stop();

    // The held request was asked twice: the late answer really came after a retry.
    const QByteArray held = QByteArray::fromHex(script.mid(script.indexOf('\n') + 1, 2));
    int asked = 0;
    for (const QByteArray &request : sim.requests())
        asked += request.startsWith(held);
    QVERIFY2(asked >= 2, "the held request was not asked again");

    QVERIFY2(host.statuses.value(host.statuses.size() - 1) == QLatin1String("51"), qPrintable(host.statuses.join(' ')));
    QCOMPARE(host.progress.last(), 100);
    QVERIFY(!sim.flash().images.isEmpty());
    QCOMPARE(sim.badFcsCount(), 0);
    // Every configuration item is stored (the sample's values 0 1 1 2 0 0 0 1).
    const QByteArray values("\x00\x01\x01\x02\x00\x00\x00\x01", 8);
    for (int n = 1; n <= 8; ++n) {
        QVERIFY2(sim.hasNvItem(15000 + n), qPrintable(QString::number(15000 + n)));
        QCOMPARE(sim.nvItem(15000 + n).at(0), values.at(n - 1));
    }
}

QTEST_GUILESS_MAIN(tst_update_late_replies)
#include "tst_update_late_replies.moc"
