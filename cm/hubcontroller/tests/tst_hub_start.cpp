// Start-up and the single instance, with the real program.
#include "HubProcessWorld.h"
#include "TestLauncherServer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QtTest>

#include <csignal>
#include <sys/stat.h>

class TestHubStart : public QObject
{
    Q_OBJECT

private slots:
    void secondStartRaisesTheRunningDialog();
    void secondStartWhileStartingRaisesNothing();
    void exceptionInPluginInitEndsStartUp();
    void onlyAnEndOnPurposeIsAnnouncedToTheLauncher();
    void aTerminationSignalEndsOnPurpose_data();
    void aTerminationSignalEndsOnPurpose();
    void userDataFolder_data();
    void userDataFolder();

private:
    static bool stopByLauncher(TestLauncherServer &launcher, QProcess &process);
};

// Ends a running hub the regular way and says whether it ended well. The quit is pushed only once
// the hub has connected, since before that there is nobody to receive it. A crash, an exit code
// other than 0 or more than 60 seconds all give false.
bool TestHubStart::stopByLauncher(TestLauncherServer &launcher, QProcess &process)
{
    if (!launcher.waitForClient())
        return false;
    launcher.pushQuit();
    // The state is polled because QProcess::waitForFinished returns false for a process that has
    // already ended. qWaitFor also keeps this process's event loop running in the meantime.
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)
        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void TestHubStart::secondStartRaisesTheRunningDialog()
{
    HubProcessWorld world;
    QVERIFY(world.isValid());
    QVERIFY(world.setAllowed({"FixtureMain"}));
    QVERIFY(world.addFixture("hubfix_main"));
    TestLauncherServer launcher;
    QVERIFY(launcher.listen());
    // The window is minimised first, so that being raised shows up as a "restored" line in the
    // trace.
    world.setEnv("HUB_FIXTURE_MINIMISE", "1");

    auto first = world.start();
    QVERIFY(world.waitForTrace("main window minimised"));
    // The second process must end by itself with 0 while the first one keeps running.
    QCOMPARE(world.run(), 0);
    QVERIFY(world.waitForTrace("main window restored"));
    // The second start loaded nothing.
    QCOMPARE(world.trace().filter("main init").size(), 1);
    QVERIFY(stopByLauncher(launcher, *first));
}

void TestHubStart::secondStartWhileStartingRaisesNothing()
{
    HubProcessWorld world;
    QVERIFY(world.isValid());
    QVERIFY(world.setAllowed({"FixtureMain"}));
    QVERIFY(world.addFixture("hubfix_main"));
    TestLauncherServer launcher;
    QVERIFY(launcher.listen());
    const QString gate = world.env().rootPath() + "/gate";
    // The fixture's init waits for this file to appear, which holds the first process in the
    // middle of its start-up for as long as the test needs.
    world.setEnv("HUB_FIXTURE_INIT_GATE", gate);
    world.setEnv("HUB_FIXTURE_MINIMISE", "1");

    auto first = world.start();
    QVERIFY(world.waitForTrace("main gate wait"));
    QCOMPARE(world.run(), 0);  // gives up knocking after its time-out
    // The temporary QFile creates an empty file and closes it again within the statement; it is
    // the file's existence that opens the gate.
    QVERIFY(QFile(gate).open(QIODevice::WriteOnly));
    // The window must be minimised before the next start, or there would be nothing to restore.
    QVERIFY(world.waitForTrace("main window minimised"));
    // A later start is served, so everything earlier has been too: exactly one restore, from it.
    QCOMPARE(world.run(), 0);
    QVERIFY(world.waitForTrace("main window restored"));
    const QStringList trace = world.trace();
    // Had the start made during init been kept for later, there would be two lines here.
    QCOMPARE(trace.filter("window restored").size(), 1);
    QVERIFY(stopByLauncher(launcher, *first));
}

void TestHubStart::exceptionInPluginInitEndsStartUp()
{
    HubProcessWorld world;
    QVERIFY(world.isValid());
    QVERIFY(world.setAllowed({"FixtureThrower", "FixtureMain"}));
    // The copies get names in which the thrower sorts before the main plug-in, the same order as
    // in the allow list. If main came first, its init would have run before the exception.
    QVERIFY(world.addFixture("hubfix_thrower", "liba.so"));
    QVERIFY(world.addFixture("hubfix_main", "libb.so"));

    // Start-up ended by an exception still exits with 0, so the log line below is what tells it
    // from an ordinary end.
    QCOMPARE(world.run(), 0);
    const QStringList trace = world.trace();
    QVERIFY(trace.contains("thrower init"));
    QVERIFY(!trace.contains("main init"));
    const QStringList log = world.hubLog();
    QVERIFY2(!log.filter("main main: serious error,process terminated").isEmpty(), qPrintable(log.join('\n')));
}

// The launcher starts again a GUI that vanished without a word: the user's exit and the launcher's
// quit say so first, a killed program cannot.
void TestHubStart::onlyAnEndOnPurposeIsAnnouncedToTheLauncher()
{
    const QString exitNotice = QStringLiteral("KVN_MESSAGE_APPLICATION_CLIENT_EXIT");
    HubProcessWorld world;
    QVERIFY(world.isValid());
    QVERIFY(world.setAllowed({"FixtureMain"}));
    QVERIFY(world.addFixture("hubfix_main"));

    {
        // Each block has a launcher of its own, so its list of requests starts empty.
        TestLauncherServer launcher;
        QVERIFY(launcher.listen());
        auto killed = world.start();
        QVERIFY(launcher.waitForClient());
        // QProcess::kill sends SIGKILL, which a program cannot catch, so the hub has no chance to
        // say goodbye.
        killed->kill();
        QVERIFY(killed->waitForFinished(60000));
        // Leaves time for a late notice to arrive before the test claims that none was sent.
        QTest::qWait(200);
        QCOMPARE(launcher.requests(), QStringList{"KVN_MESSAGE_APPLICATION_CLIENT_INIT"});
    }
    {
        TestLauncherServer launcher;
        QVERIFY(launcher.listen());
        auto quit = world.start();
        QVERIFY(stopByLauncher(launcher, *quit));
        // The notice may be read only after the process has gone, hence the retry. It must come
        // once, not once per step of the shutdown.
        QTRY_COMPARE_WITH_TIMEOUT(launcher.requests().count(exitNotice), 1, 60000);
    }
    {
        TestLauncherServer launcher;
        QVERIFY(launcher.listen());
        // The variable stays set in the world for later starts, so this block has to be the last.
        world.setEnv("HUB_FIXTURE_CLOSE_ON_SHOW", "1");  // the main window's exit
        QCOMPARE(world.run(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(launcher.requests(),
                                  (QStringList{"KVN_MESSAGE_APPLICATION_CLIENT_INIT", exitNotice}), 60000);
    }
}

void TestHubStart::aTerminationSignalEndsOnPurpose_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("whileStarting");  // caught before the event loop runs
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGTERM while starting") << int(SIGTERM) << true;
}

// A plain kill (the user, the session's end) must not look like a crash, or the launcher starts the GUI again.
void TestHubStart::aTerminationSignalEndsOnPurpose()
{
    QFETCH(int, signal);
    QFETCH(bool, whileStarting);
    HubProcessWorld world;
    QVERIFY(world.isValid());
    QVERIFY(world.setAllowed({"FixtureMain"}));
    QVERIFY(world.addFixture("hubfix_main"));
    TestLauncherServer launcher;
    QVERIFY(launcher.listen());
    const QString gate = world.env().rootPath() + "/gate";
    if (whileStarting)
        world.setEnv("HUB_FIXTURE_INIT_GATE", gate);

    auto hub = world.start();
    if (whileStarting) {
        QVERIFY(world.waitForTrace("main gate wait"));
        // The signal arrives while init is held at the gate. The gate is opened only afterwards,
        // so start-up goes on with the signal already pending.
        QCOMPARE(::kill(pid_t(hub->processId()), signal), 0);
        QVERIFY(QFile(gate).open(QIODevice::WriteOnly));
    } else {
        // Waiting for the connection makes sure the hub is past its early start-up when the signal
        // comes.
        QVERIFY(launcher.waitForClient());
        QCOMPARE(::kill(pid_t(hub->processId()), signal), 0);
    }
    QVERIFY(QTest::qWaitFor([&] { return hub->state() == QProcess::NotRunning; }, 60000));
    // QProcess reports a process that died from a signal as CrashExit, so this shows that the hub
    // handled the signal and ended by itself.
    QCOMPARE(hub->exitStatus(), QProcess::NormalExit);
    QCOMPARE(hub->exitCode(), 0);
    // The same two requests are expected in all rows: even a hub told to stop while starting
    // announces itself before it takes its leave.
    QTRY_COMPARE_WITH_TIMEOUT(launcher.requests(),
                              (QStringList{"KVN_MESSAGE_APPLICATION_CLIENT_INIT",
                                           "KVN_MESSAGE_APPLICATION_CLIENT_EXIT"}), 60000);
    // The plug-ins were closed as on the user's exit.
    QVERIFY(world.trace().contains("main closeApp"));
}

void TestHubStart::userDataFolder_data()
{
    QTest::addColumn<QString>("below");  // relative to the world's root
    QTest::addColumn<bool>("created");
    QTest::newRow("two levels below a missing folder") << "missing/one/two" << true;
    // A folder cannot be made below a regular file, so creation fails whatever rights the test
    // runs with.
    QTest::newRow("below a regular file") << "file/UserData" << false;
}

void TestHubStart::userDataFolder()
{
    QFETCH(QString, below);
    QFETCH(bool, created);
    HubProcessWorld world;
    QVERIFY(world.isValid());
    // The regular file that the second row needs as its parent; the first row does not touch it.
    QVERIFY(QFile(world.env().rootPath() + "/file").open(QIODevice::WriteOnly));
    const QString path = world.env().rootPath() + "/" + below;
    world.setEnv("CM_USER_DATA_PATH", path);
    QVERIFY(world.setAllowed({"FixtureFrame"}));
    QVERIFY(world.addFixture("hubfix_frame"));

    QCOMPARE(world.run(), 0);
    // Start-up went on either way.
    QVERIFY(world.trace().contains("frame combine"));
    const QStringList complaint = world.hubLog().filter("cannot create the user data folder");
    if (created) {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // The mask 07777 also covers the set-id and sticky bits, so the folder must be open to its
        // owner and have nothing else set.
        QCOMPARE(int(st.st_mode & 07777), 0700);
        QVERIFY(complaint.isEmpty());
    } else {
        QVERIFY(!QFileInfo::exists(path));
        // The failure is logged exactly once and does not stop the start.
        QCOMPARE(complaint.size(), 1);
    }
}

QTEST_MAIN(TestHubStart)
#include "tst_hub_start.moc"
