/*
 * Starts the skinhost program as a child process with varying options and judges it by its exit
 * code and its two output streams. runHost is the common path: it puts a base list of folders
 * before the test's own options, waits for the end and returns a Run with the code, the filtered
 * lines and the error text. The tests cover the full sequence of events, the allow list, missing
 * paths, and the demo's control geometry before and after mirroring. Expected lines are matched as
 * exact text, so a new wording in the host has to be repeated here.
 */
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
    void demoEveryControl();
};

namespace {

struct Run
{
    // Stays -1 unless the child ends normally, so a child that cannot start, hangs or crashes
    // fails a check for 0 as well as one for 2.
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

// The extra options come after the base ones, and QCommandLineParser takes the last value of a
// repeated option. That is how missingInput replaces --plugins just by giving it again.
Run runHost(const QStringList &extra, const QStringList &base = {"--resources", SKINKIT_FIXTURES, "--plugins",
                                                                 SKINKIT_TEST_PLUGIN_DIR})
{
    QProcess host;
    host.start(QStringLiteral(SKINHOST_PATH), base + extra);
    Run run;
    if (!host.waitForFinished(60000)) {
        // The second wait collects the killed child; the Run goes back with code -1 and no text.
        host.kill();
        host.waitForFinished();
        return run;
    }
    // exitCode() has no valid meaning after a crash, so the exit status is looked at first.
    run.exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    for (const QString &line : QString::fromUtf8(host.readAllStandardOutput()).split('\n')) {
        // Other text on standard output, including the empty piece after the last newline, is
        // dropped so that it cannot disturb the exact comparison in wholeHostOrder.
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
        // Window lines are printed twice, after showing and before quitting, in whatever order Qt
        // lists the windows, so they are kept out of the ordered comparison.
        if (!line.startsWith("skinhost: window"))
            order.append(line);
    }
    // Plug-in files in name order: the foreign one is refused, the minimal one and the page kept, each
    // registered and skinned as it is admitted.
    QCOMPARE(order, QStringList({
        "skinhost: register",
        "skinhost: refused libskinkit_testforeign.so: interface \"ForeignInterface/2.0\", expected \"CPluginBase/1.0\"",
        "skinhost: loaded libskinkit_testminimal.so",
        "testpage: pluginName",
        "testpage: registerObject",
        "testpage: loadSkin",
        "skinhost: loaded libskinkit_testpage.so",
        "testpage: pluginName",  // the host logs each plug-in's name around init and combine
        "testpage: init",
        "testpage: pluginName",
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
    // The list holds plug-in names, not file names: libskinkit_testpage.so goes by TestPage.
    const Run allowed = runHost({"--allow", "Other,TestPage", "--quit-after", "0"});
    QVERIFY2(allowed.exitCode == 0, qPrintable(allowed.errors));
    QVERIFY(allowed.lines.contains("skinhost: loaded libskinkit_testpage.so"));

    // Without the page plug-in nothing provides the main window.
    const Run refused = runHost({"--allow", "Other", "--quit-after", "0"});
    QVERIFY(refused.lines.contains("skinhost: skipped libskinkit_testpage.so: plug-in TestPage is not allowed"));
    QVERIFY(refused.lines.contains("skinhost: loaded libskinkit_testminimal.so"));
    QVERIFY(!refused.lines.contains("testpage: init"));
    // This code comes from the check after combineAll, so the host has already loaded and
    // initialised what was left.
    QCOMPARE(refused.exitCode, 2);
    QVERIFY(refused.errors.contains("no main-frame plug-in"));
}

void TestSkinHost::missingInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // Each row spoils one path and leaves the others valid, so only one check can fail. The host
    // makes the plug-in folder absolute before reporting it, so that row uses an absolute path;
    // the other messages repeat the path as given.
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
    // Shows that the paths are checked before any class is registered.
    QVERIFY(!run.lines.contains("skinhost: register"));

    // Independent of the row's data, so it runs again with each row.
    QProcess host;
    host.start(QStringLiteral(SKINHOST_PATH), {"--resources", "/nonexistent/resources"});
    QVERIFY(host.waitForFinished(60000));
    QCOMPARE(host.exitCode(), 2);
    QVERIFY(host.readAllStandardError().contains("resource folder not found: /nonexistent/resources"));
}

// The demo: every creatable control in one skinned dialog, through a language switch to a
// right-to-left language, mirroring and the reset pass.
void TestSkinHost::demoEveryControl()
{
    // Replaces the whole base list, so none of the test plug-ins is loaded.
    const QStringList demo{"--resources", SKINKIT_FIXTURES "/demo", "--plugins", SKINKIT_DEMO_PLUGIN_DIR};
    const Run run = runHost({"--switch-language", "he", "--mirror", "--reset-pass", "--print-controls",
                             "--quit-after", "50"}, demo);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QVERIFY2(!run.errors.contains("ERROR: AddressSanitizer"), qPrintable(run.errors));
    QVERIFY(run.lines.contains("skinhost: language he"));
    QVERIFY(run.lines.contains("skinhost: mirror right-to-left"));
    QVERIFY(run.lines.contains("skinhost: reset pass"));

    // "control <when> <id> <class> <x> <y> <w> <h>"
    QHash<QString, QStringList> shown, end;
    QSet<QString> classes;
    for (const QString &line : run.lines) {
        const QStringList f = line.split(' ');
        // Counting from 0, field 2 is the moment, 3 the id, 4 the class and 5 to 8 the geometry. A
        // window line has only seven fields and is passed over.
        if (f.size() != 9 || f.at(1) != "control")
            continue;
        (f.at(2) == "shown" ? shown : end).insert(f.at(3), f.mid(5));
        classes.insert(f.at(4));
    }
    const QStringList all{"CWidget", "CDialog", "CButton", "CLabel", "CComboBox", "CTabWidgetEx", "CCheckBox",
                          "CRadioButton", "CGroupBox", "CLineEdit", "CTextEdit", "CTextBrowser", "CSpinBox",
                          "CDateTimeEdit", "CDateEdit", "CTimeEdit", "CProgressBar", "CCalendarWidget",
                          "CScrollBar", "CSlider", "CTabWidget", "CListWidget", "CTreeWidget", "CTableWidget",
                          "CListView", "CTreeView", "CTableView", "CToolButton", "CMenu"};
    for (const QString &name : all)
        QVERIFY2(classes.contains(name), qPrintable(name));
    // Ids are counted here, not classes, so 31 can exceed the 29 names above. The same number at
    // the end means that no id was lost or added on the way; a control added to the demo changes
    // both counts.
    QCOMPARE(shown.size(), 31);
    QCOMPARE(end.size(), 31);
    // The child dialog stays where it was placed (centred on the demo dialog); its label moves.
    QCOMPARE(shown.value("DEMO_CHILD_DIALOG"), QStringList({"280", "252", "160", "96"}));
    QCOMPARE(end.value("DEMO_CHILD_DIALOG"), shown.value("DEMO_CHILD_DIALOG"));
    QCOMPARE(shown.value("DEMO_CHILD_LABEL").first(), QString("10"));
    // In a dialog 160 wide, a label 60 wide at x 10 would be mirrored to 160 - 10 - 60 = 90.
    QCOMPARE(end.value("DEMO_CHILD_LABEL").first(), QString("90"));
    QCOMPARE(end.value("DEMO_BUTTON").first(), QString("340"));
}

// Only the child process shows windows, so a QCoreApplication is enough for the test itself.
QTEST_GUILESS_MAIN(TestSkinHost)
#include "tst_skinhost.moc"
