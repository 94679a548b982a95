/*
 * Checks that the class names a description may use, the control classes behind them and the
 * object factory agree. The controls are registered once, before any test builds one by name. From
 * there creatableClassNames() drives the tests: one compares it with a hand-kept list of meta
 * objects, one writes a tree of all those controls to disk and builds it back, and one repeats a
 * check per class on a bare node. A new creatable class therefore has to be added to the hand-kept
 * list as well.
 */
#include "AllControls.h"
#include "SkinTestTree.h"

#include <CBackgroundProgressBar.h>
#include <CCreateObject.h>
#include <CTitleBar.h>
#include <QtTest/QtTest>

// Every creatable control built by class name from a description file, and what all of them do
// with a node that has no Attribute map.
class TestCreatable : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void constructorShape();
    void buildFromDescription();
    void noAttributesChangesNothing_data();
    void noAttributesChangesNothing();

private:
    QTemporaryDir m_dir;
};

void TestCreatable::initTestCase()
{
    registerHostControls();
    registerViews();
}

void TestCreatable::constructorShape()
{
    const QList<const QMetaObject *> creatable{
        &CWidget::staticMetaObject, &CDialog::staticMetaObject, &CButton::staticMetaObject,
        &CLabel::staticMetaObject, &CComboBox::staticMetaObject, &CTabWidgetEx::staticMetaObject,
        &CCheckBox::staticMetaObject, &CRadioButton::staticMetaObject, &CGroupBox::staticMetaObject,
        &CLineEdit::staticMetaObject, &CTextEdit::staticMetaObject, &CTextBrowser::staticMetaObject,
        &CSpinBox::staticMetaObject, &CDateTimeEdit::staticMetaObject, &CDateEdit::staticMetaObject,
        &CTimeEdit::staticMetaObject, &CProgressBar::staticMetaObject, &CCalendarWidget::staticMetaObject,
        &CScrollBar::staticMetaObject, &CSlider::staticMetaObject, &CTabWidget::staticMetaObject,
        &CListWidget::staticMetaObject, &CTreeWidget::staticMetaObject, &CTableWidget::staticMetaObject,
        &CListView::staticMetaObject, &CTreeView::staticMetaObject, &CTableView::staticMetaObject,
        &CToolButton::staticMetaObject, &CMenu::staticMetaObject};
    // Equal sizes plus a lookup of each class name make the two lists the same set, as long as
    // neither repeats an entry, so a class added on one side alone fails here.
    QCOMPARE(creatable.size(), creatableClassNames().size());
    for (const QMetaObject *meta : creatable) {
        QVERIFY2(creatableClassNames().contains(meta->className()), meta->className());
        bool found = false;
        // The meta object lists only constructors marked Q_INVOKABLE and gives their parameter
        // types in normalised form, so a const QString & parameter is compared as QString.
        for (int i = 0; i < meta->constructorCount(); ++i) {
            const QList<QByteArray> types = meta->constructor(i).parameterTypes();
            if (types == QList<QByteArray>{"QString", "CDataValue*", "QWidget*"})
                found = true;
        }
        QVERIFY2(found, meta->className());
    }
    QCOMPARE(CTitleBar::staticMetaObject.constructorCount(), 0);
    QCOMPARE(CBackgroundProgressBar::staticMetaObject.constructorCount(), 0);
}

void TestCreatable::buildFromDescription()
{
    CDataValue children(VALUE_TYPE_MAP);
    for (const QString &name : creatableClassNames()) {
        // CDialog is left out of the children because it is the root that holds them.
        if (name == "CDialog")
            continue;
        const QByteArray id = "DESC_" + name.toUtf8().toUpper();
        children.mapSet(id.constData(),
                        control(name.toUtf8().constData(), makeMap({{"X", 1}, {"Y", 2}, {"Width", 30}, {"Height", 20}})));
    }
    CDataValue tree = makeMap({{"DESC_CDIALOG", control("CDialog", makeMap({{"Width", 400}, {"Height", 300}}), children)}});
    const QString file = m_dir.filePath("Description.xml");
    QVERIFY(tree.saveFileAs(file));

    CDataValue read;
    QHash<QString, QWidget *> pluginList;
    registerControlList(&pluginList);
    createControl(&read, file, globalControlList(), &pluginList);
    QCOMPARE(pluginList.size(), creatableClassNames().size());
    QWidget *dialog = pluginList.value("DESC_CDIALOG");
    QVERIFY(qobject_cast<CDialog *>(dialog));
    for (const QString &name : creatableClassNames()) {
        const QString id = "DESC_" + name.toUpper();
        QWidget *widget = pluginList.value(id);
        QVERIFY2(widget, qPrintable(id));
        QCOMPARE(globalControlList()->value(id), widget);
        QCOMPARE(QString(widget->metaObject()->className()), name);
        QCOMPARE(widget->objectName(), id);
        if (name != "CDialog") {
            QCOMPARE(widget->parentWidget(), dialog);
            if (name != "CMenu")  // the menu takes no common keys
                QCOMPARE(widget->geometry(), QRect(1, 2, 30, 20));
        }
    }
    // Deleting the root deletes its children too, and each control has to leave both lists as it
    // goes, or they would keep dangling pointers. pluginList is a local, so it is unregistered
    // before it goes out of scope.
    delete dialog;
    QVERIFY(pluginList.isEmpty());
    QVERIFY(!globalControlList()->contains("DESC_CBUTTON"));
    unregisterControlList(&pluginList);
}

void TestCreatable::noAttributesChangesNothing_data()
{
    QTest::addColumn<QString>("className");
    for (const QString &name : creatableClassNames())
        QTest::newRow(qPrintable(name)) << name;
}

// A node without an Attribute map: loadSkin() is false and neither sheet nor geometry changes.
void TestCreatable::noAttributesChangesNothing()
{
    QFETCH(QString, className);
    // module is declared before holder, so at the end of the test holder deletes the control while
    // the tree it was given still exists.
    CDataValue module = makeMap({{"BARE", control(className.toUtf8().constData(), CDataValue())}});
    QWidget holder;
    QWidget *widget = qobject_cast<QWidget *>(
        CObjectFactory::getInstance()->createObject(className.toUtf8(), "BARE", &module, &holder));
    QVERIFY(widget);
    CCoreBase *core = dynamic_cast<CCoreBase *>(widget);
    QVERIFY(core);
    widget->setStyleSheet("QWidget{color: #123456;}");
    widget->setGeometry(3, 4, 50, 40);
    // The geometry is read back instead of being taken as 3, 4, 50, 40 because the widget's
    // minimum or maximum size may have changed the request.
    const QRect before = widget->geometry();
    QVERIFY(!core->loadSkin());
    QCOMPARE(widget->styleSheet(), QString("QWidget{color: #123456;}"));
    QCOMPARE(widget->geometry(), before);
}

QTEST_MAIN(TestCreatable)
#include "tst_skinkit_creatable.moc"
