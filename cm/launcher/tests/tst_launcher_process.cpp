#include "LauncherTestSupport.h"

#include "CDataValue.h"
#include "IpcReplyCodes.h"
#include "RawIpcClient.h"
#include "ScopedCmEnvironment.h"

#include <QtCore/QProcess>
#include <QtTest>

#include <csignal>

namespace {

constexpr int kWait = 60000;

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The launcher program in its own runtime folder, with logging on and no reachable login manager.
class tst_launcher_process : public QObject
{
    Q_OBJECT

private slots:
    void sigtermStopsTheDeviceThreadBeforeTheQuitPush()
    {
        ScopedCmEnvironment env;
        QVERIFY(env.isValid());
        CDataValue general;
        general.mapSet("StartWithOS", CDataValue(false));
        CDataValue settings;
        settings.mapSet("General", general);
        QVERIFY(env.writeSystemConfigDefaults(settings));
        env.setEnv("CM_LOG", "1");
        env.setEnv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(env.rootPath()) + "/no-bus");
        const QString logPath = env.logFolder() + QStringLiteral("/launcher.log");

        // A copy of the launcher whose "Hubcontroller" only records that it was started.
        const QString bin = env.rootPath() + QStringLiteral("/bin");
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(QFile::copy(QStringLiteral(LAUNCHER_BIN), bin + QStringLiteral("/launcher")));
        QVERIFY(QFile::setPermissions(bin + QStringLiteral("/launcher"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QVERIFY(QFile::copy(QStringLiteral(LAUNCHER_TEST_SCRIPTS "/record-start.sh"), bin + QStringLiteral("/Hubcontroller")));
        QVERIFY(QFile::setPermissions(bin + QStringLiteral("/Hubcontroller"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const QString starts = env.rootPath() + QStringLiteral("/starts");
        env.setEnv("LAUNCHER_START_RECORD", QFile::encodeName(starts));

        QProcess launcher;
        launcher.setProcessChannelMode(QProcess::ForwardedChannels);
        launcher.start(bin + QStringLiteral("/launcher"), QStringList());
        QVERIFY(launcher.waitForStarted(kWait));

        RawIpcClient client;
        QTRY_VERIFY_WITH_TIMEOUT(client.connect("applicationcontroller", 200), kWait);
        client.send(requestText("KVN_MESSAGE_APPLICATION_CLIENT_INIT", CDataValue("MainApp")));
        QCOMPARE(parseText(client.read(kWait)).mapGet(IpcKey::ErrorCode).asInt(), 0);

        // A second launcher of the same user cannot hold the server name: it asks the running one for
        // the window, which starts the GUI (a GUI that runs would bring its window forward), and ends.
        QVERIFY(readFile(starts).isEmpty());
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(bin + QStringLiteral("/launcher"), QStringList());
        QVERIFY(second.waitForFinished(kWait));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(starts), QByteArray("start\n"), kWait);
        QCOMPARE(launcher.state(), QProcess::Running);

        QVERIFY(!readFile(logPath).contains("Destroy"));
        ::kill(pid_t(launcher.processId()), SIGTERM);
        const CDataValue push = parseText(client.read(kWait));
        QCOMPARE(push.mapGet(IpcKey::Type).asQString(), QStringLiteral("KVN_MESSAGE_QUIT"));
        // The device thread had ended when the push went out.
        QVERIFY(readFile(logPath).contains("devmgr/cdevmgr Destroy: Destroy"));
        QVERIFY(launcher.waitForFinished(kWait));
        QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launcher.exitCode(), 0);
        const QByteArray log = readFile(logPath);
        QVERIFY(log.contains("IPC message Incoming..."));
        QVERIFY(log.contains("another launcher runs; it was asked to show the window"));
        QVERIFY(!log.contains("the server could not start"));
    }
};

QTEST_GUILESS_MAIN(tst_launcher_process)
#include "tst_launcher_process.moc"
