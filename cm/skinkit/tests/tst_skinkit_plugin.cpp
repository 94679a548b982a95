/*
 * Loads plug-ins from shared libraries, builds a page's controls from its description file, and
 * then changes the skin of the live controls by giving the page another file. One page plug-in is
 * shared by most tests: loaderAndInterface() finds it, pageBuild() builds it, and the reskin tests
 * and the deletion test work on what the earlier ones left. The slots therefore depend on their
 * declaration order, which is the order QtTest runs them in. Controls are looked up both in the
 * page's own list and in a process-wide table, and the two have to agree. The rules of the reskin
 * walk are tested apart, on a small plug-in with trees made in code.
 */
#include "SkinTestTree.h"

#include <CCoreBase.h>
#include <CCreateObject.h>
#include <CObjectFactory.h>
#include <CPluginBase.h>
#include <CWidget.h>
#include <QtTest/QtTest>
#include <QtWidgets/QLabel>

namespace {

const QString kPluginDir = QStringLiteral(SKINKIT_TEST_PLUGIN_DIR);
const QString kFixtures = QStringLiteral(SKINKIT_FIXTURES);

// A plug-in built here, so the walk can be driven on trees made in code.
class WalkPlugin : public CPluginBase
{
    Q_OBJECT
public:
    void init() override {}
    void loadLanguage() override {}
    QString getGUIFileName() override { return QStringLiteral("/Walk.xml"); }
    // Sets the flag that refreshGUIConfig() depends on; while it is off, a refresh leaves the tree
    // as it is.
    void setChangeSkin(bool on) { m_bChangeSkin = on; }
    // Gives the tests direct write access to the tree that the base class keeps, so no description
    // file is needed to fill it.
    CDataValue &tree() { return m_dvGUI; }
};

// Calls the plug-in by method name through Qt's meta-object system, so the test needs no header of
// the plug-in's class. If the plug-in has no such invokable method, the list stays empty.
QStringList recordedCalls(QObject *plugin)
{
    QStringList calls;
    QMetaObject::invokeMethod(plugin, "calls", Q_RETURN_ARG(QStringList, calls));
    return calls;
}

// Yields null both for an ID that is not in the list and for a control of another type, since
// qobject_cast passes null through.
template <class T = QWidget>
T *control(CPluginBase *plugin, const char *id)
{
    return qobject_cast<T *>(plugin->controlList()->value(id));
}

// Samples the middle pixel, 30,20 for a 60 x 40 widget. grab() renders widgets that were never
// shown, so no window has to appear.
QColor centreColour(QWidget *w)
{
    const QImage image = w->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

class TestPlugin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void loaderAndInterface();
    void baseDefaults();
    void pageBuild();
    void reskinFollowsNewFile();
    void reskinTwiceWithDroppedControls();
    void reskinWalkRules();
    void reskinWithoutFlagOrFile();
    void deletedControlsLeaveTables();
    // The null value is shared by the whole process, so a write through it in any of the tests
    // above would show here.
    void cleanupTestCase() { QVERIFY(CCoreBase::m_sNull.isNull()); }

private:
    // Set by loaderAndInterface() and used by the later tests. The plug-in loader's library owns
    // the object; it must not be deleted here.
    CPluginBase *m_page = nullptr;
};

void TestPlugin::initTestCase()
{
    // Relative paths resolve against the fixtures from here on, so this comes before anything is
    // read.
    QVERIFY(QDir::setCurrent(kFixtures));
    qputenv("CM_OPERATOR_CONFIG", (kFixtures + "/Data/OperatorConfig.xml").toUtf8());
    QVERIFY(CCoreBase::loadLanguageFile(kFixtures + "/Data/Language.xml", false));
    QVERIFY(CCoreBase::selectLanguage("en"));
    // Controls are created by class name, so the class has to be registered before any tree that
    // names it is built.
    CObjectFactory::getInstance()->registerObject<CWidget>();
}

void TestPlugin::loaderAndInterface()
{
    // Destroying a QPluginLoader does not unload its library, so the instance stays valid after
    // this local loader is gone.
    QPluginLoader page(kPluginDir + "/libskinkit_testpage.so");
    // The interface identifier comes from the library's embedded metadata and can be read before
    // an instance is created.
    QCOMPARE(page.metaData().value("IID").toString(), QString("CPluginBase/1.0"));
    m_page = qobject_cast<CPluginBase *>(page.instance());
    QVERIFY2(m_page, qPrintable(page.errorString()));
    QVERIFY(m_page->isMainFrame());
    QVERIFY(m_page->isChangeSkin());
    QVERIFY(!m_page->isTemplate());

    QPluginLoader foreign(kPluginDir + "/libskinkit_testforeign.so");
    QCOMPARE(foreign.metaData().value("IID").toString(), QString("ForeignInterface/2.0"));
    // The loader creates an instance whatever the interface is. Only the cast tells a foreign
    // plug-in apart, and it must give null.
    QVERIFY(foreign.instance());
    QVERIFY(!qobject_cast<CPluginBase *>(foreign.instance()));
}

void TestPlugin::baseDefaults()
{
    QPluginLoader loader(kPluginDir + "/libskinkit_testminimal.so");
    CPluginBase *minimal = qobject_cast<CPluginBase *>(loader.instance());
    QVERIFY2(minimal, qPrintable(loader.errorString()));
    QCOMPARE(minimal->title(), QString());
    QCOMPARE(minimal->pluginName(), QString());
    // The skin is passed by pointer to the base class and compared at the end, to show that the
    // default loadSkin() leaves it unchanged.
    CDataValue skin = makeMap({{"SkinName", "x"}});
    minimal->registerObject();
    minimal->loadSkin(&skin);
    minimal->combine();
    minimal->reset();
    minimal->deviceReset();
    minimal->closeApp();
    // The file exists, but the plug-in does not report isChangeSkin(), so the refresh must create
    // no widget and add no control.
    minimal->refreshGUIConfig(kFixtures + "/Skin/second/TestPage.xml");
    QVERIFY(!minimal->getWidget());
    QVERIFY(!minimal->isMainFrame() && !minimal->isTemplate() && !minimal->isChangeSkin());
    QVERIFY(minimal->controlList()->isEmpty());
    QCOMPARE(minimal->getGUIFileName(), QString("/Minimal.xml"));
    QCOMPARE(skin, makeMap({{"SkinName", "x"}}));
}

void TestPlugin::pageBuild()
{
    QVERIFY(m_page);
    CDataValue skin;
    QVERIFY(skin.readFile(kFixtures + "/Skin/default/ExternConfig.xml"));
    m_page->registerObject();
    m_page->loadSkin(&skin);
    m_page->init();
    // The plug-in records its calls in order. deletedControlsLeaveTables() skips exactly these
    // three entries, so a further recorded call here would shift its comparison.
    QCOMPARE(recordedCalls(m_page), QStringList({"registerObject", "loadSkin", "init"}));

    QWidget *main = m_page->getWidget();
    QVERIFY(main);
    QCOMPARE(main->objectName(), QString("TESTPAGE_MAIN"));
    QCOMPARE(main->metaObject()->className(), "CTestPageWidget");
    QCOMPARE(main->geometry(), QRect(0, 0, 300, 200));
    const QStringList ids = {"TESTPAGE_MAIN", "TESTPAGE_PANEL", "TESTPAGE_GROUP", "TESTPAGE_TITLE",
                             "TESTPAGE_NESTED", "TESTPAGE_HIDEME", "TESTPAGE_EXTRA"};
    for (const QString &id : ids) {
        QVERIFY2(m_page->controlList()->value(id), qPrintable(id));
        // Both tables must hold the same pointer, not just the same ID.
        QCOMPARE(globalControlList()->value(id), m_page->controlList()->value(id));
    }
    // Equal sizes rule out controls in the page's list beyond those named above.
    QCOMPARE(m_page->controlList()->size(), ids.size());
    QCOMPARE(control<QLabel>(m_page, "TESTPAGE_TITLE")->text(), QString("Title"));
    QCOMPARE(control(m_page, "TESTPAGE_NESTED")->parentWidget(), control(m_page, "TESTPAGE_GROUP"));
    QCOMPARE(centreColour(control(m_page, "TESTPAGE_PANEL")), QColor(255, 0, 0));
}

void TestPlugin::reskinFollowsNewFile()
{
    // The pointers are taken before the refresh and used after it, so the checks show that the
    // existing widgets are updated in place and not replaced by new ones.
    QWidget *panel = control(m_page, "TESTPAGE_PANEL");
    QWidget *hideMe = control(m_page, "TESTPAGE_HIDEME");
    QVERIFY(!hideMe->isHidden());
    m_page->refreshGUIConfig(kFixtures + "/Skin/second/TestPage.xml");
    QCOMPARE(panel->geometry(), QRect(30, 25, 60, 40));
    QCOMPARE(centreColour(panel), QColor(0, 255, 255));
    // "Show" false of the new file does not hide a live control; its geometry follows.
    QVERIFY(!hideMe->isHidden());
    QCOMPARE(hideMe->pos(), QPoint(40, 100));
    QCOMPARE(control<QLabel>(m_page, "TESTPAGE_TITLE")->text(), QString("Subtitle"));
    QCOMPARE(control(m_page, "TESTPAGE_TITLE")->pos(), QPoint(20, 10));
    // Controls the new file does not name keep their old skin.
    QCOMPARE(control(m_page, "TESTPAGE_NESTED")->pos(), QPoint(10, 50));
    QCOMPARE(centreColour(control(m_page, "TESTPAGE_NESTED")), QColor(255, 255, 0));
    QCOMPARE(m_page->controlList()->size(), 7);
    // The walk only looks the new tree up.
    CDataValue *tree = nullptr;
    QVERIFY(QMetaObject::invokeMethod(m_page, "guiTree", Q_RETURN_ARG(CDataValue *, tree)));
    // A second read of the same file is the reference: a lookup that inserted missing keys would
    // make the page's tree differ from it.
    CDataValue fresh;
    QVERIFY(fresh.readFile(kFixtures + "/Skin/second/TestPage.xml"));
    QCOMPARE(*tree, fresh);
}

void TestPlugin::reskinTwiceWithDroppedControls()
{
    // This is the second refresh from the same file, so the tree is replaced once more while
    // controls from the first build are still alive.
    m_page->refreshGUIConfig(kFixtures + "/Skin/second/TestPage.xml");
    auto *nested = control<CWidget>(m_page, "TESTPAGE_NESTED");
    auto *extra = control<CWidget>(m_page, "TESTPAGE_EXTRA");
    // The nested control still has its node in a replaced tree; the top-level one has none left.
    nested->setID("TESTPAGE_NESTED");
    QVERIFY(nested->loadSkin());
    QCOMPARE(nested->geometry(), QRect(10, 50, 40, 40));
    extra->setID("TESTPAGE_EXTRA");
    QVERIFY(!extra->loadSkin());
    // The failed load leaves the geometry as it was; the control is not reset to a default.
    QCOMPARE(extra->geometry(), QRect(0, 0, 20, 20));

    QVERIFY(CCoreBase::selectLanguage("de"));
    // getWidget() returns a QWidget, while the language call belongs to CCoreBase, hence the cross
    // cast. The text must come from the new skin's entry, so "Subtitle" turns into "Untertitel".
    dynamic_cast<CCoreBase *>(m_page->getWidget())->refreshChildLanguage();
    QCOMPARE(control<QLabel>(m_page, "TESTPAGE_TITLE")->text(), QString("Untertitel"));
    // The language is shared by the process, so English is selected again for the tests that
    // follow.
    QVERIFY(CCoreBase::selectLanguage("en"));
}

void TestPlugin::reskinWalkRules()
{
    // The first page lists its own controls; "FOREIGN" was built for another list and is found in
    // the process-wide table only.
    WalkPlugin walk;
    walk.setChangeSkin(true);
    // WALK_BOX gets a null value for its attributes, so its child is still built but a later walk
    // must not reach it.
    walk.tree() = makeMap(
        {{"WALK_BOX", control("CWidget", CDataValue(), makeMap({{"WALK_HIDDEN", control("CWidget", makeMap({{"X", 1}}))}}))},
         {"WALK_TOP", control("CWidget", makeMap({{"X", 1}}))}});
    QTemporaryDir dir;
    CDataValue(walk.tree()).saveFileAs(dir.filePath("walk1.xml"));
    createControl(&walk.tree(), dir.filePath("walk1.xml"), nullptr, walk.controlList());
    QHash<QString, QWidget *> otherList;
    CDataValue otherTree = makeMap({{"WALK_FOREIGN", control("CWidget", makeMap({{"X", 2}}))}});
    otherTree.saveFileAs(dir.filePath("other.xml"));
    createControl(&otherTree, dir.filePath("other.xml"), nullptr, &otherList);
    QWidget *foreign = otherList.value("WALK_FOREIGN");
    QCOMPARE(foreign->x(), 2);

    CDataValue next = makeMap(
        {{"WALK_BOX", control("CWidget", CDataValue(), makeMap({{"WALK_HIDDEN", control("CWidget", makeMap({{"X", 9}}))}}))},
         {"WALK_TOP", control("CWidget", makeMap({{"X", 9}}), makeMap({{"WALK_FOREIGN", control("CWidget", makeMap({{"X", 9}}))},
                                                                       {"WALK_NEW", control("CWidget", makeMap({{"X", 9}}))}}))}});
    QVERIFY(next.saveFileAs(dir.filePath("walk2.xml")));
    // The sizes are taken before the refresh, because the walk may only update controls: WALK_NEW
    // has no live widget and must not be created or listed.
    const int globalSize = globalControlList()->size();
    const int ownSize = walk.controlList()->size();
    walk.refreshGUIConfig(dir.filePath("walk2.xml"));
    QCOMPARE(walk.controlList()->value("WALK_TOP")->x(), 9);
    QCOMPARE(foreign->x(), 9);
    // An entry without "Attribute" keeps its whole subtree out of the walk.
    QCOMPARE(walk.controlList()->value("WALK_HIDDEN")->x(), 1);
    QCOMPARE(globalControlList()->size(), globalSize);
    QCOMPARE(walk.controlList()->size(), ownSize);
    QVERIFY(!globalControlList()->contains("WALK_NEW"));
    // These controls were built without a parent widget, so nothing else deletes them. Deleting a
    // control also takes it out of its tables, so this happens while the lists are still alive.
    delete walk.controlList()->value("WALK_TOP");
    delete walk.controlList()->value("WALK_HIDDEN");
    delete walk.controlList()->value("WALK_BOX");
    delete foreign;
}

void TestPlugin::reskinWithoutFlagOrFile()
{
    WalkPlugin walk;
    walk.tree() = makeMap({{"KEEP", control("CWidget", makeMap({}))}});
    // A copy, taken before both refreshes, since the tree itself may be replaced by a refresh.
    const CDataValue before = walk.tree();
    walk.refreshGUIConfig(kFixtures + "/Skin/second/TestPage.xml");
    QCOMPARE(walk.tree(), before);
    walk.setChangeSkin(true);
    // The expected warning has to be announced before the call that prints it; if it never came,
    // QtTest would fail the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot read description file.*Absent\\.xml"));
    walk.refreshGUIConfig(kFixtures + "/Skin/second/Absent.xml");
    QCOMPARE(walk.tree(), before);
}

void TestPlugin::deletedControlsLeaveTables()
{
    QWidget *group = control(m_page, "TESTPAGE_GROUP");
    // Deleting the group deletes its child widgets with it, and they have to leave both tables as
    // well.
    delete group;
    for (const char *gone : {"TESTPAGE_GROUP", "TESTPAGE_TITLE"}) {
        QVERIFY(!m_page->controlList()->contains(gone));
        QVERIFY(!globalControlList()->contains(gone));
    }
    // The host's pass: identifiers first, each looked up as the table stands.
    const QStringList ids = globalControlList()->keys();
    for (void (CCoreBase::*op)() : {&CCoreBase::reset, &CCoreBase::deviceReset, &CCoreBase::closeApp}) {
        for (const QString &id : ids) {
            // An operation may delete further controls, so the list of IDs is a copy and each one
            // is looked up afresh; an ID that has gone gives null and is skipped.
            if (CCoreBase *core = dynamic_cast<CCoreBase *>(globalControlList()->value(id)))
                (core->*op)();
        }
    }
    m_page->reset();
    m_page->deviceReset();
    m_page->closeApp();
    m_page->refreshGUIConfig(kFixtures + "/Skin/default/TestPage.xml");
    QCOMPARE(control(m_page, "TESTPAGE_PANEL")->geometry(), QRect(10, 20, 50, 40));
    // Seven controls were built; the group took TITLE and NESTED with it, which leaves four. The
    // refresh must not bring the missing ones back.
    QCOMPARE(QSet<QString>(m_page->controlList()->keyBegin(), m_page->controlList()->keyEnd()),
             QSet<QString>({"TESTPAGE_MAIN", "TESTPAGE_PANEL", "TESTPAGE_HIDEME", "TESTPAGE_EXTRA"}));
    // Three calls leave four entries: another "reset" is recorded between "deviceReset" and
    // "closeApp".
    QCOMPARE(recordedCalls(m_page).mid(3), QStringList({"reset", "deviceReset", "reset", "closeApp"}));
}

QTEST_MAIN(TestPlugin)
#include "tst_skinkit_plugin.moc"
