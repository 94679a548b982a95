/*
 * Writes small description trees to XML files in a temporary folder, has createControl() build
 * controls from them and compares the result with the tables that map identifiers to controls. Two
 * tables are shared by the tests: m_list, registered once in initTestCase(), and the process-wide
 * one behind globalControlList(). Constructors add to g_built, while init() leaves its findings in
 * the control itself, so a test can tell the two stages apart. A test hands its surviving
 * parentless controls to m_owned, and cleanup() deletes them and requires both tables to be empty
 * again.
 */
#include "CTestText.h"
#include "SkinTestTree.h"

#include <CCreateObject.h>
#include <CObjectFactory.h>
#include <CWidget.h>
#include <QtTest/QtTest>

namespace {

// Counts init() per control and records the order of construction.
QStringList g_built;

class CCountPanel : public CWidget
{
    Q_OBJECT
public:
    // Q_INVOKABLE puts the constructor into the meta-object, where the factory can find it. The
    // default argument adds a second, two-argument entry there, which constructorClone() relies
    // on.
    Q_INVOKABLE CCountPanel(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr)
        : CWidget(strID, pdvModule, parent)
    {
        // A list, unlike the tables, still shows both of two controls that share an identifier.
        g_built.append(strID);
        constructedRoot = m_pdvRoot;
    }
    void init() override
    {
        // Counts up over several createControl() calls: in parentAndChild() the page reaches 2
        // once a second file is built into the same table.
        ++inits;
        rootAtInit = m_pdvRoot;
        // value() gives null for an unknown identifier, so this is false both when the entry is
        // missing and when another control holds it.
        inTableAtInit = globalControlList()->value(getID()) == this;
    }
    int inits = 0;
    // Starts as a non-null marker that is compared but not dereferenced. A null seen later
    // therefore proves that the constructor body ran and found m_pdvRoot still null.
    CDataValue *constructedRoot = reinterpret_cast<CDataValue *>(1);
    CDataValue *rootAtInit = nullptr;
    bool inTableAtInit = false;
};

// A registered class without the creatable constructor.
class CNoCreator : public QWidget
{
    Q_OBJECT
public:
    // Without Q_INVOKABLE the meta-object lists no constructor, so the class can be registered but
    // not created by name.
    explicit CNoCreator(QWidget *parent = nullptr) : QWidget(parent) {}
};

// A creatable class that is no widget.
class CPlainObject : public QObject
{
    Q_OBJECT
public:
    // Takes the same arguments as a control, so creation succeeds and the entry is turned down
    // only because the result is no QWidget.
    Q_INVOKABLE CPlainObject(QString strID, CDataValue *, QWidget * = nullptr) { setObjectName(strID); }
};

// Same class name as CCountPanel's replacement: registered later, it wins.
class CReplacement : public CWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CReplacement(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr)
        : CWidget(strID, pdvModule, parent)
    {
    }
};

// Null means either that the identifier is not in the table or that its control is of another
// class, such as CTestText. Looking up with value() adds no entry.
CCountPanel *panel(QHash<QString, QWidget *> *table, const char *id)
{
    return qobject_cast<CCountPanel *>(table->value(id));
}

} // namespace

class TestFactory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void parentAndChild();
    void duplicates();
    void skippedEntries();
    void constructorClone();
    void readFailure();
    void destroyedControlsLeaveTables();
    void cleanupTestCase() { QVERIFY(CCoreBase::m_sNull.isNull()); }

private:
    // Lives as long as the test object, so files stay between tests: page.xml from
    // parentAndChild() is named again in readFailure().
    QTemporaryDir m_dir;
    // Holds controls without a parent. A child is deleted by its parent, and listing it here as
    // well would delete it twice.
    QList<QWidget *> m_owned;
    QString write(const CDataValue &tree, const QString &name);
    QHash<QString, QWidget *> m_list;
};

void TestFactory::initTestCase()
{
    CObjectFactory *factory = CObjectFactory::getInstance();
    QCOMPARE(factory, &CObjectFactory::m_objectFactory);
    factory->registerObject<CCountPanel>();
    factory->registerObject<CNoCreator>();
    factory->registerObject<CPlainObject>();
    factory->registerObject<CTestText>();
    // Three ways to the process-wide table must give one address, otherwise the checks below could
    // look at a different table from the one being filled.
    QCOMPARE(CCreateObject::controlList(), globalControlList());
    QCOMPARE(globalControlList(), &CCreateObject::m_ctrlTable);
    // Registration is what makes a destroyed control leave m_list. Without it deleted controls
    // would stay as dangling pointers and cleanup() would fail.
    registerControlList(&m_list);
}

void TestFactory::init()
{
    g_built.clear();
}

void TestFactory::cleanup()
{
    // Deletion comes before the checks because the entries go with their controls. The list is
    // then cleared so that the next cleanup() does not delete the same pointers again.
    qDeleteAll(m_owned);
    m_owned.clear();
    // Every control of a test is gone again, and with it its entries.
    QVERIFY(m_list.isEmpty());
    QVERIFY(globalControlList()->isEmpty());
}

QString TestFactory::write(const CDataValue &tree, const QString &name)
{
    CDataValue copy = tree;
    const QString path = m_dir.filePath(name);
    // A failed save only warns and the path is returned all the same, so the test fails later, at
    // the control it cannot find.
    if (!copy.saveFileAs(path))
        qWarning() << "cannot write fixture" << path;
    return path;
}

void TestFactory::parentAndChild()
{
    const CDataValue tree = makeMap({{"PAGE", control("CCountPanel", makeMap({{"Width", 120}}),
                                                      makeMap({{"PAGE_TEXT", control("CTestText", makeMap({{"TextID", "IDS_X"}}))}}))}});
    CDataValue gui;
    createControl(&gui, write(tree, "page.xml"), nullptr, &m_list);
    CCountPanel *page = panel(&m_list, "PAGE");
    QVERIFY(page);
    // Only the page is handed over, since PAGE_TEXT is its child and goes with it.
    m_owned.append(page);
    auto *text = qobject_cast<CTestText *>(m_list.value("PAGE_TEXT"));
    QVERIFY(text);
    QCOMPARE(text->parentWidget(), page);
    QVERIFY(!page->parentWidget());
    QCOMPARE(globalControlList()->value("PAGE"), page);
    QCOMPARE(globalControlList()->value("PAGE_TEXT"), text);
    QCOMPARE(page->inits, 1);
    QCOMPARE(text->initCount(), 1);
    // Module node is the map holding the entry; the root is the whole tree, set after construction.
    QCOMPARE(page->getDataValue(), &gui);
    // Addresses are compared, not contents: the control must point at the Childlist node inside
    // gui itself, not at an equal copy.
    QCOMPARE(text->getDataValue(), &gui.mapGet("PAGE").mapGet("Childlist"));
    QCOMPARE(page->constructedRoot, nullptr);
    QCOMPARE(page->rootAtInit, &gui);
    QVERIFY(page->inTableAtInit);
    QCOMPARE(page->width(), 120);
    QCOMPARE(text->textId(), QString("IDS_X"));
    // Building only looks the tree up.
    CDataValue fresh;
    QVERIFY(fresh.readFile(m_dir.filePath("page.xml")));
    // Reading the file afresh gives the tree as it was before building. A key added to gui by a
    // look-up would make the two differ.
    QCOMPARE(gui, fresh);

    // A later call with the same list puts its controls in again and runs their init() again.
    CDataValue second;
    createControl(&second, write(makeMap({{"OTHER", control("CCountPanel", makeMap({}))}}), "other.xml"),
                  nullptr, &m_list);
    m_owned.append(m_list.value("OTHER"));
    QCOMPARE(page->inits, 2);
    QCOMPARE(panel(&m_list, "OTHER")->inits, 1);
}

void TestFactory::duplicates()
{
    // Siblings with one identifier are both built, the later one stays in the table; an ancestor is
    // registered after its descendants and wins over them.
    CDataValue tree = makeMap({{"DUP", control("CCountPanel", makeMap({{"X", 1}}))},
                               {"DUP", control("CCountPanel", makeMap({{"X", 2}}))},
                               {"TOP", control("CCountPanel", makeMap({}),
                                               makeMap({{"TOP", control("CCountPanel", makeMap({}))}}))}});
    CDataValue gui;
    createControl(&gui, write(tree, "dup.xml"), nullptr, &m_list);
    // Four controls are built for two identifiers, while m_list ends with two entries, DUP and
    // TOP.
    QCOMPARE(g_built, QStringList({"DUP", "DUP", "TOP", "TOP"}));
    CCountPanel *top = panel(&m_list, "TOP");
    // Having no parent identifies the outer TOP. The inner one is the single child found below, so
    // the ancestor did win the entry.
    QVERIFY(top && !top->parentWidget());
    QCOMPARE(top->findChildren<CCountPanel *>().size(), 1);
    QCOMPARE(m_list.size(), 2);

    // Another file that registers "TOP" again takes the process-wide entry over.
    CDataValue other;
    // This table is not registered, so it keeps its pointer after the control is deleted. It is
    // not read again after that.
    QHash<QString, QWidget *> otherList;
    createControl(&other, write(makeMap({{"TOP", control("CCountPanel", makeMap({}))}}), "top.xml"),
                  nullptr, &otherList);
    QWidget *newer = otherList.value("TOP");
    QCOMPARE(globalControlList()->value("TOP"), newer);
    QCOMPARE(m_list.value("TOP"), top);

    // Deleting the older control leaves the newer one's entry alone.
    delete top;
    // Removal has to compare the control as well as the identifier: top and newer share a name,
    // but the process-wide entry belongs to newer.
    QCOMPARE(globalControlList()->value("TOP"), newer);
    QVERIFY(!m_list.contains("TOP"));
    delete newer;
    const QList<QWidget *> left = globalControlList()->values();
    QCOMPARE(left.size(), 1);  // the second "DUP"
    m_owned.append(left);
    // The first "DUP" was never in a table; it has no parent either.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "DUP" && !m_owned.contains(w))
            m_owned.append(w);
}

void TestFactory::skippedEntries()
{
    // An expected message that does not arrive fails the test, so these three lines also check
    // that each warning is given.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("class not registered.*CUnknown.*LOST"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no creatable constructor.*NOCTOR"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not a widget.*CPlainObject.*PLAIN"));
    CDataValue tree = makeMap(
        {{"LOST", control("CUnknown", makeMap({}), makeMap({{"ORPHAN", control("CCountPanel", makeMap({}))}}))},
         {"NOCTOR", control("CNoCreator", makeMap({}))},
         {"PLAIN", control("CPlainObject", makeMap({}), makeMap({{"PLAIN_KID", control("CCountPanel", makeMap({}))}}))},
         {"EMPTY", control("", makeMap({}), makeMap({{"SKIPPED", control("CCountPanel", makeMap({}))}}))},
         {"NOCLASS", control(nullptr, makeMap({}), makeMap({{"SKIPPED2", control("CCountPanel", makeMap({}))}}))},
         {"NOATTR", control("CCountPanel", CDataValue())},
         {"NULL", CDataValue()}});
    CDataValue gui;
    createControl(&gui, write(tree, "skip.xml"), nullptr, &m_list);
    // An unregistered class or a non-widget loses only itself: ORPHAN and PLAIN_KID are still
    // built. An empty or absent class name drops the whole branch, so SKIPPED and SKIPPED2 do not
    // appear. Null attributes do not prevent building, but a null entry yields nothing.
    QCOMPARE(g_built, QStringList({"ORPHAN", "PLAIN_KID", "NOATTR"}));
    QCOMPARE(QSet<QString>(m_list.keyBegin(), m_list.keyEnd()),
             QSet<QString>({"ORPHAN", "PLAIN_KID", "NOATTR"}));
    // With no control built from the entry above, the child gets the parent given to
    // createControl(), here null.
    QVERIFY(!m_list.value("ORPHAN")->parentWidget());
    QVERIFY(!m_list.value("PLAIN_KID")->parentWidget());
    QCOMPARE(panel(&m_list, "NOATTR")->inits, 1);
    QVERIFY(!panel(&m_list, "NOATTR")->loadSkin());
    // All three controls are parentless, so the whole table can be handed over.
    m_owned.append(m_list.values());
}

void TestFactory::constructorClone()
{
    const QMetaObject &meta = CCountPanel::staticMetaObject;
    // One entry is the full signature, the other is the copy with the defaulted parent left out.
    QCOMPARE(meta.constructorCount(), 2);
    QCOMPARE(meta.constructor(0).methodSignature(), QByteArray("CCountPanel(QString,CDataValue*,QWidget*)"));
    QCOMPARE(meta.constructor(1).methodSignature(), QByteArray("CCountPanel(QString,CDataValue*)"));
    CDataValue module = makeMap({{"CLONE", control("CCountPanel", makeMap({{"Height", 33}}))}});
    // Two arguments select the shorter entry. The module is declared first, so it outlives the
    // control that was given its address.
    QScopedPointer<QObject> object(meta.newInstance(Q_ARG(QString, "CLONE"), Q_ARG(CDataValue *, &module)));
    auto *made = qobject_cast<CCountPanel *>(object.data());
    QVERIFY(made);
    // The height is already 33 although nothing here called init(), so the constructor finds its
    // own entry by identifier and applies it.
    QCOMPARE(made->height(), 33);
    QVERIFY(!made->parentWidget());

    QWidget parent;
    // The child is owned by the local parent widget and is destroyed with it at the end of the
    // test.
    QObject *child = CObjectFactory::getInstance()->createObject("CCountPanel", "CLONE", &module, &parent);
    QCOMPARE(child->parent(), &parent);
}

void TestFactory::readFailure()
{
    // The file can exist here, but without a tree to read it into nothing may be built, as the
    // empty g_built below confirms.
    createControl(nullptr, m_dir.filePath("page.xml"), nullptr, &m_list);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot read description file.*missing\\.xml"));
    CDataValue gui;
    createControl(&gui, m_dir.filePath("missing.xml"), nullptr, &m_list);
    QVERIFY(gui.isNull());
    QVERIFY(m_list.isEmpty());
    QVERIFY(g_built.isEmpty());
}

void TestFactory::destroyedControlsLeaveTables()
{
    const CDataValue tree = makeMap({{"ROOT", control("CCountPanel", makeMap({}),
                                                      makeMap({{"BOX", control("CCountPanel", makeMap({}),
                                                                                makeMap({{"LEAF", control("CTestText", makeMap({}))}}))},
                                                               {"KEEP", control("CCountPanel", makeMap({}))}}))}});
    CDataValue gui;
    QHash<QString, QWidget *> unregistered;
    createControl(&gui, write(tree, "tree.xml"), nullptr, &m_list);
    CDataValue copy;
    createControl(&copy, write(tree, "tree.xml"), nullptr, &unregistered);
    // The second build took the process-wide entries; a caller's own table is left alone.
    QWidget *secondRoot = unregistered.value("ROOT");
    QCOMPARE(globalControlList()->value("ROOT"), secondRoot);
    delete secondRoot;
    // The four pointers now dangle, so only the size may be looked at.
    QCOMPARE(unregistered.size(), 4);
    // The first build's controls are still alive but lost their entries to the second build, and
    // deleting the second does not bring them back.
    QVERIFY(globalControlList()->isEmpty());

    // Takes LEAF along as its child, so two of the four entries go and KEEP is the one descendant
    // left under ROOT.
    delete m_list.value("BOX");
    QCOMPARE(QSet<QString>(m_list.keyBegin(), m_list.keyEnd()), QSet<QString>({"ROOT", "KEEP"}));
    QCOMPARE(panel(&m_list, "ROOT")->findChildren<QWidget *>().size(), 1);
    m_owned.append(m_list.value("ROOT"));
}

QTEST_MAIN(TestFactory)
#include "tst_skinkit_factory.moc"
