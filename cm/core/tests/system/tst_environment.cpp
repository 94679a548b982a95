/*
 * Tests the scope object that the other tests use to get folders, variables and a time scale of
 * their own. It checks the state inside the scope, then that the old state is back after it, and
 * that registered reset hooks run at both ends. The table at the end covers how the time scale is
 * read from its variable. The tests change variables of the whole process, so the order of
 * setting, entering and leaving matters.
 */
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
    void scaleFromEnvironment_data();
    void scaleFromEnvironment();
};

void TestEnvironment::foldersVariablesAndScaleAreRestored()
{
    // Three starting points for the restoring: a variable with an outer value, one that is unset,
    // and one that the scope has to hide.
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
        // The mask includes the set-id and sticky bits, so the folder must have exactly the
        // owner's rights and nothing else.
        QCOMPARE(int(st.st_mode & 07777), 0700);
        QCOMPARE(CMainAppGlobal::getDataPath(), env.dataPath());
        QVERIFY(QFile::exists(env.dataPath() + "/OperatorConfig.xml"));
        QVERIFY(QFile::exists(env.dataPath() + "/SystemConfig.xml"));
        QVERIFY(!qEnvironmentVariableIsSet("CM_LOG"));
        // 1000 scaled by 0.01 gives 10.
        QCOMPARE(CTimeScale::interval(1000), 10);
        // Set twice on purpose: afterwards the value from before the scope must return, not the
        // "0" that the second call found.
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
        // Entry makes it 1 and leaving the block makes it 2; the second scope below then makes it
        // 3.
        QCOMPARE(runs, 1);
        // Settings changed in one test are not seen by the next.
        CMainAppGlobal::systemMapSet("General", "Shrink", true);
    }
    QCOMPARE(runs, 2);
    ScopedCmEnvironment env;
    QCOMPARE(runs, 3);
    QCOMPARE(CMainAppGlobal::systemMapGet("General", "Shrink").asBool(), false);
}

void TestEnvironment::scaleFromEnvironment_data()
{
    QTest::addColumn<QByteArray>("value"); // null: unset
    QTest::addColumn<double>("scale");
    QTest::newRow("unset") << QByteArray() << 1.0;
    QTest::newRow("fraction") << QByteArray("0.05") << 0.05;
    QTest::newRow("spaces") << QByteArray(" 2 ") << 2.0;
    // Zero, negative, infinite and unreadable values all fall back to 1.0.
    QTest::newRow("zero") << QByteArray("0") << 1.0;
    QTest::newRow("negative") << QByteArray("-0.5") << 1.0;
    QTest::newRow("text") << QByteArray("fast") << 1.0;
    QTest::newRow("trailing text") << QByteArray("0.1x") << 1.0;
    QTest::newRow("infinite") << QByteArray("inf") << 1.0;
    QTest::newRow("empty") << QByteArray("") << 1.0;
}

void TestEnvironment::scaleFromEnvironment()
{
    QFETCH(QByteArray, value);
    QFETCH(double, scale);
    // Neither this 0.5 nor the 0.25 of the scope is an expected result in the table, so a scale
    // left over from either would fail.
    qputenv("CM_TIME_SCALE", "0.5");
    ScopedCmEnvironment env(0.25);
    QVERIFY(!qEnvironmentVariableIsSet("CM_TIME_SCALE"));
    // Asks for null, not for empty: the "empty" row does set the variable, to an empty text, while
    // the "unset" row leaves it out.
    if (!value.isNull())
        env.setEnv("CM_TIME_SCALE", value);
    CTimeScale::setScaleFromEnvironment();
    QCOMPARE(CTimeScale::scale(), scale);
    qunsetenv("CM_TIME_SCALE");
}

QTEST_GUILESS_MAIN(TestEnvironment)
#include "tst_environment.moc"
