// The packed VREX program as a process: how it finds its own file, one instance at a time, and
// what it leaves behind.
#include "packagewriter.h"
#include "samplepackage.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <QStandardPaths>

#include <csignal>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// One started VREX with its own temporary, configuration and device folders.
struct Run
{
    // The user's runtime folder, which holds the single-instance lock, is the test's own.
    explicit Run(const QTemporaryDir &dir, bool runtimeFolder = true)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TMPDIR"), dir.filePath(QStringLiteral("tmp")));
        if (runtimeFolder)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
        else
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("VREX_SYSFS_ROOT"), dir.filePath(QStringLiteral("sys")));
        env.insert(QStringLiteral("VREX_DEV_ROOT"), dir.filePath(QStringLiteral("dev")));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~Run()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    bool waitFor(const QByteArray &line, int ms = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!log.contains(line) && timer.elapsed() < ms) {
            if (process.state() == QProcess::NotRunning && !process.bytesAvailable())
                return false;
            process.waitForReadyRead(100);
            log += process.readAll();
        }
        return log.contains(line);
    }
    bool stop()
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        const bool finished = process.waitForFinished(30000);
        log += process.readAll();
        return finished && process.exitStatus() == QProcess::NormalExit;
    }

    QProcess process;
    QByteArray log;
};

QStringList hostFolders(const QTemporaryDir &dir)
{
    return QDir(dir.filePath(QStringLiteral("tmp"))).entryList({QStringLiteral("vrex-host-*")}, QDir::Dirs);
}

// setpriv's arguments that start a program as another user, without groups.
QStringList asOtherUser()
{
    return {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_vrexprogram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void findsItsPackage_data();
    void findsItsPackage();
    void secondStartShowsTheRunningWindow();
    void secondStartWaitsForTheFirstToListen();
    void silentRunningInstanceIsToldOnScreen();
    void anotherUsersVrexDoesNotBlock();
    void unwritableRuntimeFolderKeepsOneInstance();
    void damagedPackageIsNamed();

private:
    QTemporaryDir m_dir;
};

void tst_vrexprogram::initTestCase()
{
    PackageRecipe recipe;
    QString error;
    QVERIFY(samplePackageRecipe(3, QStringLiteral(VREXPACK_SAMPLE_DIR), QStringLiteral(VREXPACK_ASSET_DIR), &recipe, &error));
    recipe.putImage("b.vhd", generatedImage("b.vhd", 1024));
    recipe.host = readAll(QStringLiteral(VREX_PROGRAM));
    QVERIFY(!recipe.host.isEmpty());
    const QByteArray packed = buildPackageFile(recipe, &error);
    QVERIFY2(!packed.isEmpty(), qPrintable(error));
    const QString program = m_dir.filePath(QStringLiteral("bin/VREX"));
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("bin"))));
    QVERIFY(writeWholeFile(program, packed, &error));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner));
    QVERIFY(QFile::link(program, m_dir.filePath(QStringLiteral("link-to-VREX"))));
    recipe.damage = PackageRecipe::Damage::CutShort;
    const QString cut = m_dir.filePath(QStringLiteral("bin/VREX-cut"));
    QVERIFY(writeWholeFile(cut, buildPackageFile(recipe, &error), &error));
    QVERIFY(QFile::setPermissions(cut, QFile::permissions(cut) | QFileDevice::ExeOwner));
    for (const char *sub : {"tmp", "config", "sys", "dev", "work", "runtime"})
        QVERIFY(QDir().mkpath(m_dir.filePath(QLatin1String(sub))));
    QVERIFY(QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

void tst_vrexprogram::findsItsPackage_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("relative path") << QStringLiteral("../bin/VREX");
    QTest::newRow("symbolic link") << QStringLiteral("../link-to-VREX");
}

void tst_vrexprogram::findsItsPackage()
{
    QFETCH(QString, program);
    // The user's own files of the same names in the working directory stay as they are.
    const QString work = m_dir.filePath(QStringLiteral("work"));
    QFile::remove(work + QStringLiteral("/help.pdf"));
    QFile::remove(work + QStringLiteral("/string.txt"));
    QString error;
    QVERIFY(writeWholeFile(work + QStringLiteral("/help.pdf"), "my own help", &error));
    QVERIFY(writeWholeFile(work + QStringLiteral("/string.txt"), "my own strings", &error));
    const QStringList before = QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    Run run(m_dir);
    run.process.setWorkingDirectory(work);
    run.process.start(program, QStringList());
    QVERIFY2(run.waitFor("first window exposed"), run.log.constData());
    QVERIFY2(run.log.contains("The package is valid."), run.log.constData());
    QCOMPARE(hostFolders(m_dir).size(), 1);
    QVERIFY(run.stop());
    QCOMPARE(run.process.exitCode(), 0);

    QVERIFY(hostFolders(m_dir).isEmpty());
    QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    QCOMPARE(readAll(work + QStringLiteral("/help.pdf")), QByteArray("my own help"));
    QCOMPARE(readAll(work + QStringLiteral("/string.txt")), QByteArray("my own strings"));
}

void tst_vrexprogram::secondStartShowsTheRunningWindow()
{
    Run first(m_dir);
    first.process.setWorkingDirectory(m_dir.filePath(QStringLiteral("work")));
    first.process.start(m_dir.filePath(QStringLiteral("bin/VREX")), QStringList());
    QVERIFY2(first.waitFor("first window exposed"), first.log.constData());

    Run second(m_dir);
    second.process.setWorkingDirectory(m_dir.filePath(QStringLiteral("work")));
    second.process.start(m_dir.filePath(QStringLiteral("bin/VREX")), QStringList());
    QVERIFY(second.process.waitForFinished(60000));
    second.log += second.process.readAll();
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 1); // refused, never reported as success
    QVERIFY2(second.log.contains("Another VREX is running; its window is shown."), second.log.constData());
    QVERIFY(!second.log.contains("first window exposed"));
    QCOMPARE(hostFolders(m_dir).size(), 1); // the first instance's only
    // The running one brought its window to the front.
    QVERIFY2(first.waitFor("The running window is shown for another start."), first.log.constData());

    QVERIFY(first.stop());
    QVERIFY(hostFolders(m_dir).isEmpty());
}

// Two starts at once: the one that took the lock listens a moment later than the other asks. The
// other asks again until it is answered (here the test takes the running one's part).
void tst_vrexprogram::secondStartWaitsForTheFirstToListen()
{
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    const QByteArray lockPath = QFile::encodeName(runtime + QStringLiteral("/vrex.lock"));
    // Let go of however the test ends, for the tests after it.
    const std::unique_ptr<int, void (*)(int *)> lock(new int(::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)),
                                                     [](int *fd) {
                                                         if (*fd >= 0)
                                                             ::close(*fd);
                                                         delete fd;
                                                     });
    QVERIFY(*lock >= 0);
    QCOMPARE(::flock(*lock, LOCK_EX | LOCK_NB), 0);

    Run second(m_dir);
    second.process.setWorkingDirectory(m_dir.filePath(QStringLiteral("work")));
    second.process.start(m_dir.filePath(QStringLiteral("bin/VREX")), QStringList());
    const bool asked = second.waitFor("Another VREX holds the lock");
    QLocalServer running;
    running.setSocketOptions(QLocalServer::UserAccessOption);
    const bool listening = running.listen(runtime + QStringLiteral("/vrex.socket"));
    bool answered = false;
    QObject::connect(&running, &QLocalServer::newConnection, [&] {
        QLocalSocket *socket = running.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, [&answered, socket] {
            if (socket->canReadLine() && socket->readLine() == "show\n") {
                socket->write("shown\n");
                socket->flush();
                answered = true;
            }
        });
    });
    QTRY_VERIFY_WITH_TIMEOUT(second.process.state() == QProcess::NotRunning, 30000);
    second.log += second.process.readAll();
    QVERIFY2(asked && listening, second.log.constData());
    QVERIFY2(answered, second.log.constData());
    QVERIFY2(second.log.contains("Another VREX is running; its window is shown."), second.log.constData());
    QCOMPARE(second.process.exitCode(), 1);
}

// A running VREX that does not answer (here: the lock held, no one listening): the start tells the
// user on screen and stays refused.
void tst_vrexprogram::silentRunningInstanceIsToldOnScreen()
{
    const QByteArray lockPath = QFile::encodeName(m_dir.filePath(QStringLiteral("runtime/vrex.lock")));
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(lock >= 0);
    QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);

    Run second(m_dir);
    second.process.setWorkingDirectory(m_dir.filePath(QStringLiteral("work")));
    // The wait for an answer, shortened.
    QProcessEnvironment env = second.process.processEnvironment();
    env.insert(QStringLiteral("VREX_TIME_SCALE"), QStringLiteral("20"));
    second.process.setProcessEnvironment(env);
    second.process.start(m_dir.filePath(QStringLiteral("bin/VREX")), QStringList());
    const bool told = second.waitFor("Another VREX is running and does not answer; the user is told on screen.");
    ::close(lock);
    QVERIFY2(told, second.log.constData());
    QVERIFY(!second.log.contains("first window exposed"));
    // Its box waits for the user; the end of the program closes it.
    QVERIFY(second.stop());
    QCOMPARE(second.process.exitCode(), 1);
    QVERIFY(hostFolders(m_dir).isEmpty());
}

// A copy of the program in a tree another user can enter (under root, which these tests use to
// start a program as another user): the program, a shared temporary folder and its own folders.
// Empty, with the reason, when the other user could not run it here.
QString sharedTree(const QTemporaryDir &from, const QTemporaryDir &shared, QString *why)
{
    const auto open = [](const QString &path, QFileDevice::Permissions extra = {}) {
        return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                               | QFileDevice::ExeGroup | extra);
    };
    *why = QStringLiteral("the tree cannot be made");
    if (!shared.isValid() || !open(shared.path()))
        return QString();
    for (const char *sub : {"bin", "tmp", "config", "sys", "dev", "work", "runtime"})
        if (!QDir().mkpath(shared.filePath(QLatin1String(sub))))
            return QString();
    const QString program = shared.filePath(QStringLiteral("bin/VREX"));
    if (!QFile::copy(from.filePath(QStringLiteral("bin/VREX")), program) || !open(program)
        || !open(shared.filePath(QStringLiteral("bin"))))
        return QString();
    for (const char *sub : {"tmp", "config", "work"}) // the other user writes here too
        if (!open(shared.filePath(QLatin1String(sub)), QFileDevice::WriteOther | QFileDevice::WriteGroup))
            return QString();
    if (!open(shared.filePath(QStringLiteral("sys"))) || !open(shared.filePath(QStringLiteral("dev"))))
        return QString();
    if (::geteuid() != 0)
        return program;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    *why = QStringLiteral("setpriv (util-linux) is not installed");
    if (setpriv.isEmpty())
        return QString();
    // The other user must reach the program's libraries in the build tree.
    QProcess probe;
    probe.start(setpriv, asOtherUser() << QStringLiteral("/usr/bin/ldd") << program);
    *why = QStringLiteral("the other user cannot reach the program's libraries in this build tree");
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0 || probe.readAll().contains("not found"))
        return QString();
    return program;
}

void startAsOtherUser(Run &run, const QString &program)
{
    run.process.start(QStandardPaths::findExecutable(QStringLiteral("setpriv")), asOtherUser() << program);
}

// The lock is the user's: another user's VREX, in the same temporary folder, does not keep this one
// from starting.
void tst_vrexprogram::anotherUsersVrexDoesNotBlock()
{
    if (::geteuid() != 0)
        QSKIP("starting a program as another user needs root");
    QTemporaryDir shared;
    QString why;
    const QString program = sharedTree(m_dir, shared, &why);
    if (program.isEmpty())
        QSKIP(qPrintable(why));

    // Without a runtime folder each user's lock is "vrex-<uid>" in the shared temporary folder.
    Run first(shared, false);
    first.process.setWorkingDirectory(shared.filePath(QStringLiteral("work")));
    first.process.start(program, QStringList());
    QVERIFY2(first.waitFor("first window exposed"), first.log.constData());

    Run other(shared, false);
    other.process.setWorkingDirectory(shared.filePath(QStringLiteral("work")));
    startAsOtherUser(other, program);
    QVERIFY2(other.waitFor("first window exposed"), other.log.constData());
    QVERIFY(!other.log.contains("Another VREX is running"));
    QVERIFY(other.stop());
    QVERIFY(first.stop());
}

// A runtime folder of the user's own that the user cannot write to: the lock is taken in the
// temporary folder instead, and a second start is still refused. (Root writes anywhere: as root
// the starts are another user's, whose folder it is.)
void tst_vrexprogram::unwritableRuntimeFolderKeepsOneInstance()
{
    QTemporaryDir shared;
    QString why;
    const QString program = sharedTree(m_dir, shared, &why);
    if (program.isEmpty())
        QSKIP(qPrintable(why));
    const QString runtime = shared.filePath(QStringLiteral("runtime"));
    const bool root = ::geteuid() == 0;
    if (root)
        QCOMPARE(::chown(QFile::encodeName(runtime).constData(), 65534, 65534), 0);
    QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const auto start = [&](Run &run) {
        run.process.setWorkingDirectory(shared.filePath(QStringLiteral("work")));
        if (root)
            startAsOtherUser(run, program);
        else
            run.process.start(program, QStringList());
    };

    Run first(shared);
    start(first);
    QVERIFY2(first.waitFor("first window exposed"), first.log.constData());
    QVERIFY2(!first.log.contains("runs without it"), first.log.constData());
    Run second(shared);
    start(second);
    QVERIFY(second.process.waitForFinished(60000));
    second.log += second.process.readAll();
    QCOMPARE(second.process.exitCode(), 1);
    QVERIFY2(second.log.contains("Another VREX is running; its window is shown."), second.log.constData());
    QVERIFY(first.stop());
    QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

void tst_vrexprogram::damagedPackageIsNamed()
{
    Run run(m_dir);
    run.process.setWorkingDirectory(m_dir.filePath(QStringLiteral("work")));
    run.process.start(m_dir.filePath(QStringLiteral("bin/VREX-cut")), QStringList());
    QVERIFY2(run.waitFor("first window exposed"), run.log.constData());
    QVERIFY2(run.log.contains("The package is not valid."), run.log.constData());
    QVERIFY2(run.log.contains("ERROR:No firmware package can be read from this program: the package trailer does not "
                              "match the length of the package (is the file cut short?)."),
             run.log.constData());
    QVERIFY(run.stop());
    QCOMPARE(run.process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_vrexprogram)
#include "tst_vrexprogram.moc"
