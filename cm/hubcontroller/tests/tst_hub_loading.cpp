// Plug-in loading and combination, seen from outside: the real program loads the fixture plug-ins
// with Qt's own loader and the trace file shows what each one was asked to do.
#include "HubProcessWorld.h"
#include "HubHostClasses.h"

#include <CObjectFactory.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QtTest>
#include <QtWidgets/QWidget>

namespace {

// The fixtures named in the trace lines holding call, in trace order.
QStringList callers(const QStringList &trace, const QString &call)
{
    // A trace line is the fixture's name, a space, then the call with its arguments. Comparing
    // everything after the first space keeps "main control closeApp" out of a search for
    // "closeApp", and lets "loadSkin null" match as a whole.
    QStringList out;
    for (const QString &line : trace) {
        if (line.section(QLatin1Char(' '), 1) == call)
            out.append(line.section(QLatin1Char(' '), 0, 0));
    }
    return out;
}

// Returns -1 when the call is absent, so an "a before b" check with this on the right fails if b
// never happened.
int firstIndex(const QStringList &trace, const QString &call)
{
    for (int i = 0; i < trace.size(); ++i) {
        if (trace.at(i).section(QLatin1Char(' '), 1) == call)
            return i;
    }
    return -1;
}

// Also -1 when absent, which on the left of a "<" would pass unnoticed; callers therefore check
// the expected calls with callers() as well.
int lastIndex(const QStringList &trace, const QString &call)
{
    for (int i = trace.size() - 1; i >= 0; --i) {
        if (trace.at(i).section(QLatin1Char(' '), 1) == call)
            return i;
    }
    return -1;
}

} // namespace

// The plug-in tests each run the program in a fresh HubProcessWorld and judge it by its trace and
// log. The factory test creates the classes in the test's own process, and the last test only
// inspects the folder the fixtures are built into.
class TestHubLoading : public QObject
{
    Q_OBJECT

private slots:
    void folderOrderAdmissionAndCombination();
    void noMainDialogEndsWithoutEventLoop_data();
    void noMainDialogEndsWithoutEventLoop();
    void withoutActivePluginOnlyTheEmptyNameIsLoaded();
    void factoryCreatesEveryHostClass_data();
    void factoryCreatesEveryHostClass();
    void fixturesAreSingleRegularFiles();
};

void TestHubLoading::folderOrderAdmissionAndCombination()
{
    HubProcessWorld world;
    QVERIFY(world.isValid());
    // FixturePin is allowed although it must not load: its absence later is then due to the
    // symbolic link, not to this list.
    QVERIFY(world.setAllowed({"FixtureMain", "FixtureFrame", "FixtureTemplateA", "FixtureTemplateB", "FixturePin"}));
    // Case-insensitive name order differs from byte order here; the hidden file sorts first.
    QVERIFY(world.addFixture("hubfix_anon", ".d_anon.so"));
    QVERIFY(world.addFixture("hubfix_frame", "a_frame.so"));
    QVERIFY(world.addFixture("hubfix_templatea", "B_templateA.so"));
    QVERIFY(world.addFixture("hubfix_templateb", "c_templateB.so"));
    QVERIFY(world.addFixture("hubfix_unlisted", "E_unlisted.so"));
    // The real file lies outside the plug-in folder, so the link is the only way the program could
    // reach it.
    QVERIFY(QFile::copy(HUB_TEST_PLUGIN_DIR "/libhubfix_pin.so", world.env().rootPath() + "/pin.so"));
    QVERIFY(QFile::link(world.env().rootPath() + "/pin.so", world.pluginDir() + "/f_link.so"));
    {
        // The inner block closes the file, which flushes its text to disk before the program scans
        // the folder.
        QFile garbage(world.pluginDir() + "/g_garbage.so");
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("not a library\n");
    }
    QVERIFY(world.addFixture("hubfix_main", "H_main.so"));
    world.setEnv("HUB_FIXTURE_CLOSE_ON_SHOW", "1");

    QCOMPARE(world.run(), 0);
    const QStringList trace = world.trace();

    // Sorted without regard to case: .d_anon, a_frame, B_templateA, c_templateB, H_main. Byte
    // order would put the capitals first and give anon, templateA, main, frame, templateB.
    const QStringList loadOrder{"anon", "frame", "templateA", "templateB", "main"};
    QCOMPARE(callers(trace, "registerObject"), loadOrder);
    QCOMPARE(callers(trace, "loadSkin null"), loadOrder);  // the world has no skin file
    QCOMPARE(callers(trace, "init"), loadOrder);
    // Loading goes in phases over all plug-ins: the last loadSkin precedes the first init, and the
    // last init precedes the first combine.
    QVERIFY2(lastIndex(trace, "loadSkin null") < firstIndex(trace, "init"), qPrintable(trace.join('\n')));
    QVERIFY2(lastIndex(trace, "init") < firstIndex(trace, "combine"), qPrintable(trace.join('\n')));

    // Refused after its name only; the symbolic link and the broken file are never plug-ins.
    QCOMPARE(trace.filter(QRegularExpression("^unlisted ")), QStringList{"unlisted pluginName"});
    QVERIFY(trace.filter(QRegularExpression("^pin ")).isEmpty());

    // The first template before all others, the second never.
    QCOMPARE(callers(trace, "combine"), (QStringList{"templateA", "anon", "frame", "main"}));

    // The dialog main frame came last, so it is the main dialog: shown, then closed through the
    // host's service with every plug-in's closeApp before any control's.
    QVERIFY(trace.contains("main window shown"));
    QCOMPARE(callers(trace, "closeApp"), loadOrder);
    // A missing control closeApp gives -1 on the right and fails, so at least one control must
    // have been told to close.
    QVERIFY(lastIndex(trace, "closeApp") < trace.indexOf(QRegularExpression(".* control closeApp")));

    const QStringList log = world.hubLog();
    // Eight names were put in the folder; the link is not counted, while the unlisted and the
    // broken file are, which leaves 7.
    const QString folderLine = QDir(world.pluginDir()).absolutePath() + " entries 7";
    QVERIFY2(!log.filter(folderLine).isEmpty(), qPrintable(log.join('\n')));
    // A failure is logged with its reason, a success without an error text.
    const QStringList garbage = log.filter("g_garbage.so not loaded: ");
    QCOMPARE(garbage.size(), 1);
    QVERIFY2(!garbage.first().endsWith("not loaded: "), qPrintable(garbage.first()));
    // One for each name in loadOrder; the refused plug-in gets no such line.
    QCOMPARE(log.filter(" loaded as ").size(), 5);
    QVERIFY2(log.filter(QRegularExpression("Unknown error|load 1")).isEmpty(), qPrintable(log.join('\n')));
    QVERIFY(!log.filter("plugin PluginMain is not allowed, unloaded").isEmpty());
    QVERIFY(!log.filter("Plugin init done").isEmpty());
}

void TestHubLoading::noMainDialogEndsWithoutEventLoop_data()
{
    QTest::addColumn<QStringList>("fixtures");  // in load order
    QTest::addColumn<QStringList>("combined");
    // The last main frame wins even if it is no dialog: the dialog loaded first is still combined
    // but never shown.
    QTest::newRow("non-dialog main frame last") << QStringList{"hubfix_main", "hubfix_frame"}
                                                << QStringList{"main", "frame"};
    QTest::newRow("only a non-dialog main frame") << QStringList{"hubfix_frame"} << QStringList{"frame"};
    QTest::newRow("empty folder") << QStringList{} << QStringList{};
}

void TestHubLoading::noMainDialogEndsWithoutEventLoop()
{
    QFETCH(QStringList, fixtures);
    QFETCH(QStringList, combined);
    HubProcessWorld world;
    QVERIFY(world.isValid());
    QVERIFY(world.setAllowed({"FixtureMain", "FixtureFrame"}));
    // The index in the file name makes name order equal list order: lib0.so, then lib1.so. This
    // holds for up to ten fixtures.
    for (int i = 0; i < fixtures.size(); ++i)
        QVERIFY(world.addFixture(fixtures.at(i), QStringLiteral("lib%1.so").arg(i)));

    // Having no main dialog is not an error: the exit code is still 0.
    QCOMPARE(world.run(), 0);
    const QStringList trace = world.trace();
    QCOMPARE(callers(trace, "combine"), combined);
    QVERIFY2(trace.filter("window shown").isEmpty(), qPrintable(trace.join('\n')));
    QVERIFY(callers(trace, "closeApp").isEmpty());  // no event loop, so nothing closed the host
    QVERIFY(!world.hubLog().filter("Hubcontroller init done").isEmpty());
}

void TestHubLoading::withoutActivePluginOnlyTheEmptyNameIsLoaded()
{
    HubProcessWorld world;
    QVERIFY(world.isValid());
    QVERIFY(world.removeActivePlugin());
    QVERIFY(world.addFixture("hubfix_anon"));
    QVERIFY(world.addFixture("hubfix_templatea"));
    QVERIFY(world.addFixture("hubfix_main"));

    QCOMPARE(world.run(), 0);
    const QStringList trace = world.trace();
    // With no list of allowed plug-ins, a named plug-in is asked for its name and goes no further.
    QCOMPARE(callers(trace, "init"), QStringList{"anon"});
    QCOMPARE(trace.filter(QRegularExpression("^main ")), QStringList{"main pluginName"});
    QCOMPARE(trace.filter(QRegularExpression("^templateA ")), QStringList{"templateA pluginName"});
}

void TestHubLoading::factoryCreatesEveryHostClass_data()
{
    QTest::addColumn<QByteArray>("className");
    for (const char *name : {"CButton", "CCalendarWidget", "CCheckBox", "CComboBox", "CDateEdit", "CDateTimeEdit",
                             "CDialog", "CGroupBox", "CLabel", "CLineEdit", "CListWidget", "CMenu", "CProgressBar",
                             "CRadioButton", "CScrollBar", "CSlider", "CSpinBox", "CTableWidget", "CTabWidget",
                             "CTabWidgetEx", "CTextEdit", "CTimeEdit", "CTextBrowser", "CTreeWidget", "CWidget",
                             "CMButton", "CMCheckBox", "CMLabel", "CMRadioButton", "CToolButton", "CElideLabel",
                             "CMToolButton"})
        QTest::newRow(name) << QByteArray(name);
}

void TestHubLoading::factoryCreatesEveryHostClass()
{
    QFETCH(QByteArray, className);
    ScopedCmEnvironment env;
    // Must come before createObject, which looks the class up by name in the shared factory.
    registerHostClasses();
    QWidget parent;
    QObject *object = CObjectFactory::getInstance()->createObject(className, "ID_" + className, nullptr, &parent);
    QVERIFY(object);
    // A class without its own Q_OBJECT would report its base class's name here, so this also
    // catches a missing macro.
    QCOMPARE(QByteArray(object->metaObject()->className()), className);
}

void TestHubLoading::fixturesAreSingleRegularFiles()
{
    const QDir dir(HUB_TEST_PLUGIN_DIR);
    // QDir::Files also lists links to files, and QDir::System adds broken ones, so a stray link
    // reaches the check below instead of being filtered out.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    QVERIFY(!entries.isEmpty());
    for (const QFileInfo &entry : entries) {
        QVERIFY2(!entry.isSymLink(), qPrintable(entry.fileName()));
        // The pattern rejects versioned names such as libhubfix_main.so.1.
        QVERIFY2(QRegularExpression("^lib\\w+\\.so$").match(entry.fileName()).hasMatch(), qPrintable(entry.fileName()));
    }
    QVERIFY(QFileInfo(dir.filePath("libhubfix_main.so")).isFile());
}

// The factory test creates widgets, which need a QApplication; QTEST_MAIN provides one when Qt
// Widgets is in use.
QTEST_MAIN(TestHubLoading)
#include "tst_hub_loading.moc"
