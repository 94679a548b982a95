#include <QtTest/QtTest>

// Runs the real skinhost against the fixtures and the test plug-ins.
class TestSkinHost : public QObject
{
    Q_OBJECT
private slots:
    void wholeHostOrder();
    void allowList();
    void missingInput_data();
    void missingInput();
};

namespace {

struct Run
{
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

Run runHost(const QStringList &extra)
{
    QProcess host;
    host.start(QStringLiteral(SKINHOST_PATH),
               QStringList{"--resources", SKINKIT_FIXTURES, "--plugins", SKINKIT_TEST_PLUGIN_DIR} + extra);
    Run run;
    if (!host.waitForFinished(60000)) {
        host.kill();
        host.waitForFinished();
        return run;
    }
    run.exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    for (const QString &line : QString::fromUtf8(host.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("skinhost: ") || line.startsWith("testpage: "))
            run.lines.append(line);
    }
    run.errors = QString::fromUtf8(host.readAllStandardError());
    return run;
}

} // namespace

void TestSkinHost::wholeHostOrder()
{
    const Run run = runHost({"--switch-language", "de", "--reskin", "Skin/second", "--mirror", "--reset-pass",
                             "--quit-after", "50"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QVERIFY2(!run.errors.contains("ERROR: AddressSanitizer"), qPrintable(run.errors));
    QStringList order;
    for (const QString &line : run.lines) {
        if (!line.startsWith("skinhost: window"))
            order.append(line);
    }
    // Plug-in files in name order: the foreign one is refused, the minimal one and the page kept.
    QCOMPARE(order, QStringList({
        "skinhost: register",
        "skinhost: refused libskinkit_testforeign.so: interface \"ForeignInterface/2.0\", expected \"CPluginBase/1.0\"",
        "skinhost: loaded libskinkit_testminimal.so",
        "testpage: pluginName",
        "skinhost: loaded libskinkit_testpage.so",
        "testpage: registerObject",
        "testpage: loadSkin",
        "testpage: init",
        "testpage: combine",
        "skinhost: shown",
        "testpage: loadLanguage",
        "skinhost: language de",
        "skinhost: reskin Skin/second",
        "skinhost: mirror right-to-left",
        "testpage: reset",
        "testpage: deviceReset",
        "testpage: reset",
        "testpage: closeApp",
        "skinhost: reset pass",
    }));
    QVERIFY(run.lines.contains("skinhost: window TESTPAGE_MAIN 0 0 300 200"));
}

void TestSkinHost::allowList()
{
    const Run allowed = runHost({"--allow", "Other,TestPage", "--quit-after", "0"});
    QVERIFY2(allowed.exitCode == 0, qPrintable(allowed.errors));
    QVERIFY(allowed.lines.contains("skinhost: loaded libskinkit_testpage.so"));

    // Without the page plug-in nothing provides the main window.
    const Run refused = runHost({"--allow", "Other", "--quit-after", "0"});
    QVERIFY(refused.lines.contains("skinhost: skipped libskinkit_testpage.so: plug-in TestPage is not allowed"));
    QVERIFY(refused.lines.contains("skinhost: loaded libskinkit_testminimal.so"));
    QVERIFY(!refused.lines.contains("testpage: init"));
    QCOMPARE(refused.exitCode, 2);
    QVERIFY(refused.errors.contains("no main-frame plug-in"));
}

void TestSkinHost::missingInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("plug-in folder") << QStringList{"--plugins", "/nonexistent/plugins"} << "plug-in folder not found: /nonexistent/plugins";
    QTest::newRow("language file") << QStringList{"--language-file", "Data/None.xml"} << "language file not found: Data/None.xml";
    QTest::newRow("operator configuration") << QStringList{"--operator-config", "None.xml"} << "operator configuration not found: None.xml";
    QTest::newRow("skin") << QStringList{"--skin", "Skin/none"} << "skin file not found: Skin/none/ExternConfig.xml";
    QTest::newRow("re-skin folder") << QStringList{"--reskin", "Skin/none"} << "re-skin folder not found: Skin/none";
}

void TestSkinHost::missingInput()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const Run run = runHost(args);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.errors.contains("skinhost: " + message), qPrintable(run.errors));
    QVERIFY(!run.lines.contains("skinhost: register"));

    QProcess host;
    host.start(QStringLiteral(SKINHOST_PATH), {"--resources", "/nonexistent/resources"});
    QVERIFY(host.waitForFinished(60000));
    QCOMPARE(host.exitCode(), 2);
    QVERIFY(host.readAllStandardError().contains("resource folder not found: /nonexistent/resources"));
}

QTEST_GUILESS_MAIN(TestSkinHost)
#include "tst_skinhost.moc"
