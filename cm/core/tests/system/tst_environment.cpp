#include "CDataValue.h"
#include "CMainAppGlobal.h"
#include "CTimeScale.h"
#include "ScopedCmEnvironment.h"

#include <QtTest/QtTest>

#include <sys/stat.h>

class TestEnvironment : public QObject
{
    Q_OBJECT

private slots:
    void foldersVariablesAndScaleAreRestored();
    void resetsRunOnEntryAndExit();
};

void TestEnvironment::foldersVariablesAndScaleAreRestored()
{
    qputenv("XDG_RUNTIME_DIR", "/outer/runtime");
    qunsetenv("CM_RESOURCE_PATH");
    qputenv("CM_LOG", "1");
    CTimeScale::setScale(1.0);
    QString root;
    {
        ScopedCmEnvironment env(0.01);
        QVERIFY(env.isValid());
        root = env.rootPath();
        QCOMPARE(qgetenv("XDG_RUNTIME_DIR"), QFile::encodeName(env.runtimePath()));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(env.runtimePath()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0700);
        QCOMPARE(CMainAppGlobal::getDataPath(), env.dataPath());
        QVERIFY(QFile::exists(env.dataPath() + "/OperatorConfig.xml"));
        QVERIFY(QFile::exists(env.dataPath() + "/SystemConfig.xml"));
        QVERIFY(!qEnvironmentVariableIsSet("CM_LOG"));
        QCOMPARE(CTimeScale::interval(1000), 10);
        env.setEnv("CM_LOG", "0");
        env.setEnv("CM_LOG", "1");
    }
    QCOMPARE(qgetenv("XDG_RUNTIME_DIR"), QByteArray("/outer/runtime"));
    QVERIFY(!qEnvironmentVariableIsSet("CM_RESOURCE_PATH"));
    QCOMPARE(qgetenv("CM_LOG"), QByteArray("1"));
    QCOMPARE(CTimeScale::interval(1000), 1000);
    QVERIFY(!QFileInfo::exists(root));
    qunsetenv("CM_LOG");
}

void TestEnvironment::resetsRunOnEntryAndExit()
{
    // Registered for the rest of the process, so it must not refer to this frame.
    static int runs = 0;
    ScopedCmEnvironment::addResetHook([] { ++runs; });
    {
        ScopedCmEnvironment env;
        QCOMPARE(runs, 1);
        // Settings changed in one test are not seen by the next.
        CMainAppGlobal::systemMapSet("General", "Shrink", true);
    }
    QCOMPARE(runs, 2);
    ScopedCmEnvironment env;
    QCOMPARE(runs, 3);
    QCOMPARE(CMainAppGlobal::systemMapGet("General", "Shrink").asBool(), false);
}

QTEST_GUILESS_MAIN(TestEnvironment)
#include "tst_environment.moc"
