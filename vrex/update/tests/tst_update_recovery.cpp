// A run cut short at each step, then the runs a user would make on the same device: every one ends
// with the device whole, or with a message that says what to do, and doing it finishes the device.
#include "DownloadFunction.h"
#include "ScenarioSetup.h"

#include <QThread>

#include <memory>

namespace {

// Runs one update on a worker thread, as the program's worker does.
bool runUpdate(ScenarioHost &host)
{
    {
        QMutexLocker lock(&host.mutex);
        host.statuses.clear();
        host.progress.clear();
    }
    DownloadFunction function(&host);
    std::unique_ptr<QThread> worker(QThread::create([&] { function.run(); }));
    worker->start();
    return worker->wait(240000);
}

// Everything a kind-3 update of a model-8 device puts on it.
void checkWhole(const Setup &s, DiagSim &sim, ScenarioHost &host)
{
    QCOMPARE(sim.efsFile(false, "kvncfg/config.xml"), imageData(s.recipe, "config.xml"));
    QVERIFY(!sim.efsExists(false, "kvncfg/config.xml.new"));
    checkStaticNv(host, sim);
    checkNvItems(sim, kItemNumbers);
    QCOMPARE(sim.nvItem(4526).at(0), char(11));
    for (int item : {10, 441, 946, 2954, 848, 850})
        QVERIFY2(sim.hasNvItem(item), qPrintable(QString::number(item)));
    QCOMPARE(sim.efsFile(true, "b.vhd"), imageData(s.recipe, "b.vhd"));
    checkImages(s, sim, {{15, "dbl.mbn"}, {16, "osbl.mbn"}, {17, "fsbl.mbn"}, {5, "amss.mbn"}, {13, "dsp1.mbn"},
                         {18, "dsp2.mbn"}});
}

QList<SimFaultRule> script(const char *text)
{
    QList<SimFaultRule> rules;
    QString error;
    if (!SimFaultRule::parseScript(text, &rules, &error))
        qFatal("fault script: %s", qPrintable(error));
    return rules;
}

struct Device
{
    Setup setup = baseSetup(3, 8);
    std::unique_ptr<ScenarioHost> host;
    DiagSim sim;

    bool start(DiagSim::Mode mode = DiagSim::Mode::Firmware)
    {
        QString error;
        const QByteArray file = buildPackageFile(setup.recipe, &error);
        if (file.isEmpty())
            return false;
        host.reset(new ScenarioHost(file));
        sim.setIdentity(setup.identity);
        sim.setRestartDelay(50);
        sim.setRecordRequests(true);
        sim.withEfs(false, [&](SimEfsTree &efs) { efs.putFile("kvncfg/config.xml", setup.deviceConfig); });
        if (!host->state.packageValid || !sim.start(mode))
            return false;
        host->portPath = sim.slavePath();
        return true;
    }
};

const QString kUnreadable = deviceConfigUnreadableText();

// A step's message that goes on to say the device stopped answering, as the host records it.
QString stopped(int message)
{
    return QStringLiteral("%1 stopped").arg(message);
}

} // namespace

class tst_update_recovery : public QObject
{
    Q_OBJECT

private slots:
    void failThenRerun_data();
    void failThenRerun();
    void deviceConfigAsFound_data();
    void deviceConfigAsFound();
};

void tst_update_recovery::failThenRerun_data()
{
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("rerun");
    // Where the rerun ends with advice: the run after doing what it says.
    QTest::addColumn<QStringList>("after");

    const QStringList none;
    const QStringList recovery = ids({19, 58, 39, 40, 60, 41}) << replugStatusText();
    // The device holds the package's config.xml: its NV set and CD image are not written again.
    const QStringList matching = ids({19, 25, 27, 36, 39, 40, 60, 42, 60, 51});

    QTest::newRow("DIAG: build id unanswered") << QByteArray("7c all silence") << (ids({19}) << stopped(21) << "61") << kFullRun << none;
    // The device lost at the version query, before the first write: the text says what happened
    // and what to do, not the static NV step that would fail next.
    QTest::newRow("DIAG: lost at the version query")
        << QByteArray("00 all silence\n27 all silence") << (ids({19, 25, 27}) << deviceStoppedAnsweringText() << QStringLiteral("61"))
        << kFullRun << none;
    QTest::newRow("DIAG: flash type unanswered")
        << QByteArray("4bfa0400 all silence") << (ids({19}) << stopped(22) << "61") << kFullRun << none;
    // A static item the device could not store stops the restore; the device's config.xml still
    // names the old NV set, so the rerun restores every item.
    QTest::newRow("NV: first 31 writes busy")
        << QByteArray("27 first:31 nv-status 1") << ids({19, 25, 27, 29, 30, 61}) << kFullRun << none;
    QTest::newRow("NV: static item 3 failed on every attempt")
        << QByteArray("27 from:3 nv-status 4") << ids({19, 25, 27, 29, 30, 61}) << kFullRun << none;
    // Static items answered inactive are taken; the run then fails on HSU item 4526, which the
    // device lacks too, and the rerun must restore the static items the device never stored.
    QTest::newRow("NV: first 31 writes inactive")
        << QByteArray("27 first:31 nv-status 5") << ids({19, 25, 27, 29, 31, 36, 64, 61}) << kFullRun << none;
    QTest::newRow("NV: restore cut") << QByteArray("27 from:12 silence") << (ids({19, 25, 27, 29}) << stopped(30) << "61") << kFullRun
                                     << none;
    QTest::newRow("config.xml: block 2 unanswered")
        << QByteArray("4b130500 from:2 silence") << (ids({19, 25, 27, 29, 31, 36}) << stopped(37) << "61") << kFullRun << none;
    QTest::newRow("config.xml: moved into place unanswered")
        << QByteArray("4b130e all silence") << (ids({19, 25, 27, 29, 31, 36}) << stopped(37) << "61") << kFullRun << none;
    QTest::newRow("configuration items: item 3 refused")
        << QByteArray("279b3a all nv-status 1") << ids({19, 25, 27, 29, 31, 36, 66, 61}) << kFullRun << none;
    QTest::newRow("configuration items: band refused")
        << QByteArray("27b203 all nv-status 1") << ids({19, 25, 27, 29, 31, 36, 67, 61}) << kFullRun << none;
    // The programmer's upload cut in download mode: the rerun finds the device there and uploads it
    // again from the base address.
    for (const char *fault : {"0f nth:3 nak 3", "0f nth:3 silence", "0f nth:4 raw 0e", "05 nth:1 nak 1"})
        QTest::addRow("programmer: %s", fault)
            << QByteArray(fault)
            << (ids({19, 25, 27, 29, 31, 36, 39}) << (QByteArray(fault).contains("silence") ? stopped(43) : "43") << "61")
            << recovery << matching;
    // The programmer runs and the images fail: the rerun resets the device and asks for it to be
    // plugged in again.
    QTest::newRow("streaming: every block refused")
        << QByteArray("07 all error 5 write refused") << ids({19, 25, 27, 29, 31, 36, 39, 40, 44, 61})
        << ids({19, 20, 61}) << matching;
    QTest::newRow("streaming: cut after a block")
        << QByteArray("07 from:2 silence") << (ids({19, 25, 27, 29, 31, 36, 39, 40}) << stopped(44) << "61")
        << ids({19, 20, 61})
        << matching;
    QTest::newRow("restart: reset unanswered") << QByteArray("0b all silence") << kFullRun << ids({19, 20, 61}) << matching;
}

void tst_update_recovery::failThenRerun()
{
    QFETCH(QByteArray, faults);
    QFETCH(QStringList, first);
    QFETCH(QStringList, rerun);
    QFETCH(QStringList, after);

    Device d;
    for (const SimFaultRule &rule : script(faults))
        d.sim.addRule(rule);
    QVERIFY(d.start());
    ScenarioHost &host = *d.host;

    QVERIFY(runUpdate(host));
    QVERIFY2(host.statuses == first, qPrintable(host.statuses.join(QLatin1Char(' '))));
    // The device answers again, as it stands after the cut.
    d.sim.clearRules();
    QTRY_VERIFY_WITH_TIMEOUT(d.sim.mode() != DiagSim::Mode::Restarting, 10000);

    QVERIFY(runUpdate(host));
    QVERIFY2(host.statuses == rerun, qPrintable(host.statuses.join(QLatin1Char(' '))));
    if (!after.isEmpty()) {
        // The advice to remove the device: it comes back in its firmware.
        QTRY_COMPARE_WITH_TIMEOUT(d.sim.mode(), DiagSim::Mode::Firmware, 10000);
        QVERIFY(runUpdate(host));
        QVERIFY2(host.statuses == after, qPrintable(host.statuses.join(QLatin1Char(' '))));
    }
    QCOMPARE(host.progress.last(), 100);
    checkWhole(d.setup, d.sim, host);
    d.sim.stop();
}

void tst_update_recovery::deviceConfigAsFound_data()
{
    QTest::addColumn<QByteArray>("deviceConfig");
    QTest::addColumn<QStringList>("statuses");

    const QByteArray package = imageData(baseSetup(3, 8).recipe, "config.xml");
    QVERIFY(package.size() > 2048);
    // What an earlier tool left when the port was lost in the write of block 2: this package's first
    // block. That run had passed the comparison; this one writes everything.
    QTest::newRow("cut copy of this package") << package.left(1024) << kFullRun;
    QTest::newRow("two blocks of this package") << package.left(2048) << kFullRun;
    // Anything else that does not read is the device's fault, told as such.
    const QStringList unreadable = ids({19, 25, 27}) << kUnreadable << QStringLiteral("61");
    QTest::newRow("cut copy of another customer's package")
        << replaced(package, "SKYVANE-EU", "OTHER-COEU").left(1024) << unreadable;
    QTest::newRow("cut inside a block") << package.left(1000) << unreadable;
    QTest::newRow("not a document") << QByteArray("\x01\x02garbage", 9) << unreadable;
    // Longer than any package may bring: not read at all, and the text says what to do.
    const QByteArray tooLong = replaced(package, "</CONTENT>", "<!--" + QByteArray(3100, 'x') + "-->\n</CONTENT>");
    QVERIFY(tooLong.size() > 5095);
    QTest::newRow("longer than the tool reads back")
        << tooLong << (ids({19, 25}) << deviceConfigTooLargeText(quint32(tooLong.size())) << QStringLiteral("61"));
}

void tst_update_recovery::deviceConfigAsFound()
{
    QFETCH(QByteArray, deviceConfig);
    QFETCH(QStringList, statuses);

    Device d;
    d.setup.deviceConfig = deviceConfig;
    QVERIFY(d.start());
    QVERIFY(runUpdate(*d.host));
    QVERIFY2(d.host->statuses == statuses, qPrintable(d.host->statuses.join(QLatin1Char(' '))));
    if (statuses.last() == QLatin1String("51")) {
        checkWhole(d.setup, d.sim, *d.host);
    } else {
        // Refused before anything was written.
        QCOMPARE(d.sim.efsFile(false, "kvncfg/config.xml"), deviceConfig);
        QVERIFY(!sentRequest(d.sim, QByteArray::fromHex("27")));
        QVERIFY(d.sim.flash().images.isEmpty());
    }
    d.sim.stop();
}

QTEST_GUILESS_MAIN(tst_update_recovery)
#include "tst_update_recovery.moc"
