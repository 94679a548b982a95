// glib's headers name members "signals", which Qt's keyword macro would rewrite: they come first.
#include <umockdev.h>

#include "DeviceHostRun.h"
#include "HubProcessWorld.h"
#include "LauncherChainHelpers.h"

#include "CDataValue.h"
#include "CMainAppGlobal.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr double kScale = 0.1;
constexpr int kWait = 120000;

// One Hubcontroller's lines, cut where its link to DeviceHost came up: period i holds what it did
// over its (i+1)-th link, from the line that tells of the link on.
QList<QStringList> linkPeriods(const QStringList &log, pid_t pid)
{
    QList<QStringList> periods;
    for (const QString &line : log) {
        if (pidOfLine(line) != pid)
            continue;
        if (line.contains(QLatin1String("IPCClient connectToServer: connected to ")) && line.endsWith("_devicehost"))
            periods.append(QStringList());
        if (!periods.isEmpty())
            periods.last().append(line);
    }
    return periods;
}

int requestsOf(const QStringList &lines, const QString &name)
{
    const QRegularExpression request(QStringLiteral("IPCClient messageSend: request %1 id ").arg(name));
    return lines.filter(request).size();
}

// The size of the last successful reply to the SMS page's list of the SIM and the PC inbox; -1 when
// none came.
int lastListBytes(const QStringList &lines)
{
    static const QRegularExpression reply(
        QStringLiteral("IPCClient handleFrame: reply MESSAGE_SMS_GET_LIST id \\d+ code 0, (\\d+) bytes"));
    int bytes = -1;
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = reply.match(line);
        if (m.hasMatch())
            bytes = m.captured(1).toInt();
    }
    return bytes;
}

} // namespace

// The logs are written out only when the check fails.
#define VERIFY_OR_DUMP(condition)                                                                        \
    do {                                                                                                 \
        if (!(condition))                                                                                \
            QFAIL(qPrintable(QStringLiteral(#condition " failed; ") + dump()));                          \
    } while (false)

// launcher -> Hubcontroller (every page of the build) -> DeviceHost (every device service) -> modemsim,
// with a program of the chain killed: the chain comes back whole.
class tst_launcher_recovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariable("LD_PRELOAD").contains(QLatin1String("umockdev")),
                 "run this test through umockdev-wrapper");
        // Hubcontroller and DeviceHost are started detached; as subreaper this process reaps them.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    void killedProgramsComeBack()
    {
        // Only for the testbed the wrapper expects; no USB device is in it.
        std::unique_ptr<UMockdevTestbed, decltype(&g_object_unref)> testbed(umockdev_testbed_new(), &g_object_unref);
        QVERIFY(testbed);

        DeviceHostRun::Options options;
        options.pinCheck = false;
        options.timeScale = kScale;
        // The modem's terminal behind a link outside /dev, which the wrapper would take over.
        options.discoverPort = true;
        DeviceHostRun run(options);
        QVERIFY2(run.startModem(), qPrintable(run.errorString()));
        HubProcessWorld world(run.environment(), kScale);
        QVERIFY(world.isValid());
        QVERIFY(world.installShippedSkin());
        QVERIFY(world.installShippedPages());
        world.setEnv("CM_LOG_DEBUG", "1");  // the link's request and reply trace

        // Started with the system; DeviceHost on the modem with every device service. The SMS
        // settings' default keeps new messages on the PC.
        QVERIFY(CMainAppGlobal::loadSystemConfig());
        CMainAppGlobal::systemMapSet("General", "StartWithOS", CDataValue(true));
        CMainAppGlobal::systemMapSet("DeviceHost", "AtPort", CDataValue(run.modemLink()));
        CMainAppGlobal::systemMapSet("DeviceHost", "PluginDir", CDataValue(run.pluginFolder()));
        QVERIFY(CMainAppGlobal::saveSystemConfig());

        const QString pcInbox = run.environment().userDataPath() + QStringLiteral("/Sms_Inbox_Table.xml");
        const auto pcMessages = [&] {
            CDataValue table;
            return table.readFile(pcInbox) ? int(table.arrayCount()) : -1;
        };
        const auto simMessages = [&] {
            return int(run.modemState().mapGet("Sms").mapGet("Messages").arrayCount());
        };
        const QString shown = QStringLiteral("main main: the main window is shown");
        const auto hubLog = [&] { return world.hubLog(); };
        // On a failure the logs go to a file beside the test: a failure message holds only its start.
        const QString dumpPath = QDir::currentPath() + QStringLiteral("/tst_launcher_recovery.log");
        const auto dump = [&] {
            QFile out(dumpPath);
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                out.write((world.hubLog().join('\n') + "\n----\n" + run.hostLog() + "\n----\n"
                           + readLines(run.environment().logFolder() + "/launcher.log").join('\n'))
                              .toUtf8());
            return QStringLiteral("logs in ") + dumpPath;
        };
        // Longer than every retry of the host and the pages (3000 ms, scaled), twice over.
        const auto settle = [] { QTest::qWait(int(2 * 3000 * kScale) + 500); };

        QProcess launcher;
        QProcess second;
        ChainCleanup cleanup{world, {&launcher, &second}, kWait};
        launcher.setProcessEnvironment(world.processEnvironment());
        launcher.setProcessChannelMode(QProcess::ForwardedChannels);
        launcher.start(QStringLiteral(LAUNCHER_BIN), {"--dev-root", run.deviceFolder()});
        QVERIFY(launcher.waitForStarted(kWait));
        const QString launcherLog = run.environment().logFolder() + QStringLiteral("/launcher.log");

        // The first GUI: its window, and the SMS page's list once the start-up chain has run.
        VERIFY_OR_DUMP(waitUntil([&] { return pidsWith(hubLog(), shown).size() == 1; }, kWait));
        const pid_t firstHub = pidsWith(hubLog(), shown).first();
        VERIFY_OR_DUMP(waitUntil([&] {
            const QList<QStringList> periods = linkPeriods(hubLog(), firstHub);
            return periods.size() == 1 && lastListBytes(periods.first()) > 0;
        }, kWait));
        const int sim = simMessages();
        const int listedFirst = lastListBytes(linkPeriods(hubLog(), firstHub).first());
        QVERIFY(run.deliverSms(QStringLiteral("+15550100021"), QStringLiteral("Kept on the PC, one")));
        VERIFY_OR_DUMP(waitUntil([&] { return pcMessages() == 1; }, kWait));
        QCOMPARE(simMessages(), sim);

        // DeviceHost killed: Hubcontroller starts it again, and the new one gets the start-up chain
        // whole, once: the device init, the SMS page's list with the PC inbox in it, the storage.
        const QList<qint64> hosts = run.servingHostPids();
        QCOMPARE(hosts.size(), 1);
        QVERIFY(killAndReap(pid_t(hosts.first()), kWait));
        VERIFY_OR_DUMP(waitUntil([&] {
            const QList<QStringList> periods = linkPeriods(hubLog(), firstHub);
            return periods.size() == 2 && lastListBytes(periods.last()) > 0;
        }, kWait));
        settle();
        QList<QStringList> periods = linkPeriods(hubLog(), firstHub);
        QCOMPARE(periods.size(), 2);
        QCOMPARE(requestsOf(periods.first(), "MESSAGE_DEVICE_INIT"), 1);
        QCOMPARE(requestsOf(periods.last(), "MESSAGE_DEVICE_INIT"), 1);
        QCOMPARE(requestsOf(periods.last(), "MESSAGE_SMS_SET_PREFERRED_STORAGE"), 1);
        // The same SIM plus the message on the PC: a longer list than before it came.
        const int listedAfterHostKill = lastListBytes(periods.last());
        QVERIFY2(listedAfterHostKill > listedFirst,
                 qPrintable(QStringLiteral("%1 bytes, before %2").arg(listedAfterHostKill).arg(listedFirst)));
        const QList<qint64> restarted = run.servingHostPids();
        QCOMPARE(restarted.size(), 2);
        QVERIFY(restarted.contains(hosts.first()));
        // "Store on PC" holds for the new DeviceHost too.
        QVERIFY(run.deliverSms(QStringLiteral("+15550100022"), QStringLiteral("Kept on the PC, two")));
        VERIFY_OR_DUMP(waitUntil([&] { return pcMessages() == 2; }, kWait));
        QCOMPARE(simMessages(), sim);

        // Hubcontroller killed: the launcher starts it again; the window is back, with its pages'
        // start-up chain run once against the DeviceHost that kept running.
        QVERIFY(killAndReap(firstHub, kWait));
        VERIFY_OR_DUMP(waitUntil([&] { return pidsWith(hubLog(), shown).size() == 2; }, kWait));
        const pid_t secondHub = pidsWith(hubLog(), shown).last();
        QVERIFY(!readLines(launcherLog).filter("the GUI ended without its exit notice").isEmpty());
        VERIFY_OR_DUMP(waitUntil([&] {
            const QList<QStringList> p = linkPeriods(hubLog(), secondHub);
            return p.size() == 1 && lastListBytes(p.first()) > 0;
        }, kWait));
        settle();
        periods = linkPeriods(hubLog(), secondHub);
        QCOMPARE(periods.size(), 1);
        QCOMPARE(requestsOf(periods.first(), "MESSAGE_DEVICE_INIT"), 1);
        QVERIFY(lastListBytes(periods.first()) > listedAfterHostKill);  // both messages on the PC
        QCOMPARE(run.servingHostPids(), restarted);

        // The desktop entry starts the launcher again: it ends at once, and the window comes forward.
        second.setProcessEnvironment(world.processEnvironment());
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QStringLiteral(LAUNCHER_BIN), {"--dev-root", run.deviceFolder()});
        QVERIFY(second.waitForFinished(kWait));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        VERIFY_OR_DUMP(
            waitUntil([&] { return !hubLog().filter("the main window is brought forward").isEmpty(); }, kWait));
        QCOMPARE(pidsWith(hubLog(), "the main window is brought forward"), QList<pid_t>{secondHub});
        QCOMPARE(pidsWith(hubLog(), shown).size(), 2);

        // The end of the launcher ends the GUI, which is not started again; DeviceHost runs on.
        ::kill(pid_t(launcher.processId()), SIGTERM);
        QVERIFY(launcher.waitForFinished(kWait));
        QCOMPARE(launcher.exitCode(), 0);
        QCOMPARE(reap(secondHub, kWait), 0);
        QCOMPARE(pidsWith(hubLog(), shown).size(), 2);
        const pid_t host = pid_t(restarted.last() == hosts.first() ? restarted.first() : restarted.last());
        QCOMPARE(::kill(host, SIGTERM), 0);
        QVERIFY(reap(host, kWait) >= 0);
    }
};

QTEST_GUILESS_MAIN(tst_launcher_recovery)
#include "tst_launcher_recovery.moc"
