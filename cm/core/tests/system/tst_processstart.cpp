#include "CProcessStart.h"
#include "ScopedCmEnvironment.h"

#include <QtTest/QtTest>

#include <fcntl.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
pid_t g_starter = 0;
char g_mark[4096];
}

// Stands in for a wrapper around a library call, as a preloaded library or a sanitizer puts in
// place; such a wrapper may wait for a lock another thread held at the fork, for ever in the
// child. Called in a child of the starter, it leaves a mark.
extern "C" pid_t setsid(void)
{
    if (g_starter && ::getpid() != g_starter && g_mark[0]) {
        const long fd = ::syscall(SYS_openat, AT_FDCWD, g_mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::syscall(SYS_close, fd);
    }
    return pid_t(::syscall(SYS_setsid));
}

class TestProcessStart : public QObject
{
    Q_OBJECT

private slots:
    void startsExactlyThatProgramWithoutAShell_data();
    void startsExactlyThatProgramWithoutAShell();
    void missingProgramGivesZero();
    void childReachesTheProgramThroughNoWrapperAndIsReaped();
    void userNameComesFromTheUserDatabase();
};

void TestProcessStart::startsExactlyThatProgramWithoutAShell_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("blank in path") << "Program Files" << "rec order" << QStringList();
    QTest::newRow("shell characters in path")
        << "a;touch pwned1;b" << "rec$(touch pwned2)`touch pwned3`\"q\"" << QStringList();
    QTest::newRow("shell characters in arguments")
        << "bin" << "rec" << QStringList { "$(touch pwned4)", "a b", ";touch pwned5", "'", "`id`", "" };
}

void TestProcessStart::startsExactlyThatProgramWithoutAShell()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);

    ScopedCmEnvironment env;
    const QString work = env.rootPath() + "/work";
    const QString programFolder = work + "/" + folder;
    QVERIFY(QDir().mkpath(programFolder));
    const QString program = programFolder + "/" + name;
    QVERIFY(QFile::copy(QStringLiteral(RECORDER_PATH), program));
    QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString out = env.rootPath() + "/recorded.txt";
    env.setEnv("RECORDER_OUT", QFile::encodeName(out));
    const QString previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work));

    const qint64 pid = startApplication(program, arguments);
    QDir::setCurrent(previousDir);
    QVERIFY(pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);

    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines.takeFirst().toLongLong(), pid);
    QCOMPARE(lines.takeFirst(), program);
    QCOMPARE(lines, arguments);

    // Nothing but the program's folder exists where a shell would have run its "touch".
    QDirIterator it(env.rootPath(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        QVERIFY2(!it.next().contains(QLatin1String("pwned")) || it.filePath().startsWith(programFolder),
                 qPrintable(it.filePath()));
    QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
}

void TestProcessStart::missingProgramGivesZero()
{
    ScopedCmEnvironment env;
    QCOMPARE(startApplication(env.rootPath() + "/no such program"), qint64(0));
    QCOMPARE(startApplication(QString()), qint64(0));
    // A folder is not a program.
    QCOMPARE(startApplication(env.rootPath()), qint64(0));
}

// The child runs no wrappable library call before the program's exec, and once the program ends
// it is reaped, not left a zombie of the starter.
void TestProcessStart::childReachesTheProgramThroughNoWrapperAndIsReaped()
{
    ScopedCmEnvironment env;
    const QString mark = env.rootPath() + "/wrapper-called";
    const QString out = env.rootPath() + "/recorded.txt";
    env.setEnv("RECORDER_OUT", QFile::encodeName(out));
    qstrncpy(g_mark, QFile::encodeName(mark).constData(), sizeof g_mark);
    g_starter = ::getpid();
    const qint64 pid = startApplication(QStringLiteral(RECORDER_PATH));
    g_starter = 0;
    QVERIFY(pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
    QVERIFY2(!QFile::exists(mark), "the child called a wrapped library function before the program");
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)), 10000);
}

void TestProcessStart::userNameComesFromTheUserDatabase()
{
    ScopedCmEnvironment env;
    env.setEnv("USER", "someone-else");
    env.setEnv("LOGNAME", "someone-else");
    QProcess id;
    id.start(QStringLiteral("id"), { QStringLiteral("-un") });
    QVERIFY(id.waitForFinished(10000));
    const QString expected = QString::fromLocal8Bit(id.readAllStandardOutput()).trimmed();
    QVERIFY(!expected.isEmpty());
    QCOMPARE(getActiveUserName(), expected);
}

QTEST_GUILESS_MAIN(TestProcessStart)
#include "tst_processstart.moc"
