/*
 * Checks a navigation column: the order its entries take, how a group entry folds and unfolds its
 * child buttons, and how icons and page selection reach the buttons. The column takes single
 * buttons and group items through addItem(), sorts them by an order list and puts single buttons
 * and the groups' children into one exclusive button group, so checking one releases another
 * across entries. Icon paths are shared by the whole process and set through initIcon(), which has
 * to run before the buttons that should use them are built; cleanup() resets them between tests.
 */
#include "TestTree.h"

#include <CChildButton.h>
#include <CCombineButton.h>
#include <CPageGroupItem.h>
#include <CSingleButton.h>
#include <CZULPageGroup.h>
#include <QtTest/QtTest>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLayout>

namespace {
// Reads the order from the layout itself, not from the column's own lists, so it shows what the
// user would see. An item without a widget is listed as a spacer.
QStringList layoutOrder(QWidget *column)
{
    QStringList names;
    QLayout *layout = column->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        names << (item->widget() ? item->widget()->objectName() : QStringLiteral("<spacer>"));
    }
    return names;
}

CSingleButton *single(const char *id, int height = 30)
{
    CSingleButton *button = new CSingleButton(QString::fromLatin1(id), nullptr);
    button->resize(180, height);
    return button;
}

CChildButton *child(const QString &id)
{
    CChildButton *button = new CChildButton(id, nullptr, nullptr);
    button->resize(180, 25);
    return button;
}

// The icons here are filled with one colour, so a single pixel near the middle of the 15 x 14
// image tells which file was loaded.
QRgb iconColour(const QIcon &icon)
{
    return icon.pixmap(QSize(15, 14)).toImage().pixel(7, 7);
}

// Icon files of one flat colour each.
struct Icons {
    // The directory and its files are deleted with this object. The tests declare it first, so it
    // is destroyed last and outlives the buttons that load from it.
    QTemporaryDir dir;
    QString make(const char *name, QColor colour, QSize size = QSize(15, 14))
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = dir.filePath(QString::fromLatin1(name));
        image.save(path);
        return path;
    }
};
}

class TestNavigator : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void columnOrder_data();
    void columnOrder();
    void entriesPackAtTop();
    void groupItemFoldsAndUnfolds();
    void childOrder_data();
    void childOrder();
    void checkedChildTextGrows();
    void initIconAppliesToLaterButtons();
    void showPageClicksButton();
    void badInputIgnored();
};

void TestNavigator::cleanup()
{
    // Runs after each test function and each data row. The icon paths are static, so without this
    // a path into a deleted temporary directory would carry over into later tests.
    CDataValue none(VALUE_TYPE_MAP);
    CZULPageGroup::initIcon(none);
}

void TestNavigator::columnOrder_data()
{
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("no order list") << QStringList() << QStringList{"A", "C", "B"} << QStringList{"A", "C", "B"};
    // Listed names come first in list order, B then A; C is not listed and follows. Several
    // unlisted entries keep the order in which they were added, as the next row shows with A and
    // B.
    QTest::newRow("named first") << QStringList{"B", "A"} << QStringList{"A", "C", "B"}
                                 << QStringList{"B", "A", "C"};
    QTest::newRow("unknown name skipped") << QStringList{"X", "C"} << QStringList{"A", "B", "C"}
                                          << QStringList{"C", "A", "B"};
    QTest::newRow("case matters") << QStringList{"b"} << QStringList{"A", "B"} << QStringList{"A", "B"};
}

void TestNavigator::columnOrder()
{
    QFETCH(QStringList, order);
    QFETCH(QStringList, added);
    QFETCH(QStringList, expected);
    CZULPageGroup column(QStringLiteral("COLUMN"), nullptr);
    // The order list is in place before the first entry arrives, so each addItem() has to find the
    // right slot among the entries already there.
    column.setOrderList(order);
    for (const QString &name : added)
        column.addItem(single(name.toLatin1().constData()));
    // The spacer has to stay last, however the entries before it are sorted.
    expected << QStringLiteral("<spacer>");
    QCOMPARE(layoutOrder(&column), expected);
    // Every single button joined the exclusive group in the order of adding.
    QCOMPARE(column.buttonList().size(), added.size());
    // The group keeps the order of adding even where the layout differs: with the order B, A the
    // layout starts with B, but the list still starts with A.
    QCOMPARE(column.buttonList().first()->objectName(), added.first());
    QVERIFY(column.buttonGroup()->exclusive());
}

void TestNavigator::entriesPackAtTop()
{
    CZULPageGroup column(QStringLiteral("COLUMN"), nullptr);
    column.resize(180, 300);
    CSingleButton *a = single("A");
    CSingleButton *b = single("B", 40);
    column.addItem(a);
    column.addItem(b);
    column.show();
    // The layout places its entries only once the column is shown, hence the retry. The entries
    // need 30 + 40 = 70 of the 300 pixels; the spacer has to take the other 230, or the buttons
    // would be spread out or stretched.
    QTRY_COMPARE(a->geometry(), QRect(0, 0, 180, 30));
    QCOMPARE(b->geometry(), QRect(0, 30, 180, 40));
}

void TestNavigator::groupItemFoldsAndUnfolds()
{
    Icons icons;
    const QString expand = icons.make("expand.png", Qt::red);
    const QString collapse = icons.make("collapse.png", Qt::blue);
    CDataValue param = makeMap({{"ExpandIcon", CDataValue(expand)}, {"CollapseIcon", CDataValue(collapse)}});
    // Has to come before the group item is built, as its main button starts out with the expand
    // icon.
    CZULPageGroup::initIcon(param);

    CDataValue tree = describe("GROUP", "CPageGroupItem",
                               makeMap({{"Width", 180}, {"Height", 30}, {"TextID", CDataValue("IDS_GROUP")}}));
    CPageGroupItem *item = new CPageGroupItem(QStringLiteral("GROUP"), &tree);
    QCOMPARE(item->mainButton()->size(), QSize(180, 30));
    QCOMPARE(item->mainButton()->textID(), QStringLiteral("IDS_GROUP"));
    QCOMPARE(item->mainButton()->iconSize(), QSize(15, 14));
    QCOMPARE(iconColour(item->mainButton()->icon()), QColor(Qt::red).rgba());
    QWidget pages[3];
    for (int i = 0; i < 3; ++i)
        item->addChild({child(QStringLiteral("C%1").arg(i)), &pages[i]});
    QVERIFY(!item->isUnfolded());
    // While folded, the item is just as tall as its main button, although it already has three
    // children.
    QCOMPARE(item->size(), QSize(180, 30));

    CZULPageGroup column(QStringLiteral("COLUMN"), nullptr);
    column.addItem(item);
    // Joining a column unfolds it once.
    QVERIFY(item->isUnfolded());
    // 30 for the main button plus 3 x 25 for the children gives 105, and the children start at 30,
    // 55 and 80.
    QCOMPARE(item->size(), QSize(180, 105));
    QCOMPARE(iconColour(item->mainButton()->icon()), QColor(Qt::blue).rgba());
    QList<int> ys;
    for (const ZUL_PAGESELECT_STRUCT &record : *item->getChildList()) {
        ys << record.pChildButton->y();
        // isHidden() is asked and not isVisible(): the column is never shown, so its descendants
        // would report not visible even when unfolded.
        QVERIFY(!record.pChildButton->isHidden());
    }
    QCOMPARE(ys, (QList<int>{30, 55, 80}));
    // Three, not four: the children join the exclusive group, while the main button stays out, so
    // folding a group does not change which page button is checked.
    QCOMPARE(column.buttonList().size(), 3);

    item->mainButton()->click();
    QCOMPARE(item->size(), QSize(180, 30));
    QCOMPARE(iconColour(item->mainButton()->icon()), QColor(Qt::red).rgba());
    for (const ZUL_PAGESELECT_STRUCT &record : *item->getChildList())
        QVERIFY(record.pChildButton->isHidden());
    item->mainButton()->click();
    QCOMPARE(item->size(), QSize(180, 105));
}

void TestNavigator::childOrder_data()
{
    QTest::addColumn<CDataValue>("pageOrder");
    QTest::addColumn<QStringList>("expected");
    // C3 and C1 lead as listed, NOPE matches no child and is skipped, and C2 follows as the one
    // left over.
    QTest::newRow("named first") << makeArray({"C3", "C1", "NOPE"}) << QStringList{"C3", "C1", "C2"};
    QTest::newRow("empty order") << makeArray({}) << QStringList{"C1", "C2", "C3"};
    // A plain string is no order at all, even though it names an existing child; the children stay
    // as added.
    QTest::newRow("not an array") << CDataValue("C3") << QStringList{"C1", "C2", "C3"};
}

void TestNavigator::childOrder()
{
    QFETCH(CDataValue, pageOrder);
    QFETCH(QStringList, expected);
    CDataValue tree = describe("GROUP", "CPageGroupItem",
                               makeMap({{"Width", 180}, {"Height", 30}, {"PageOrder", pageOrder}}));
    CPageGroupItem item(QStringLiteral("GROUP"), &tree);
    QWidget pages[3];
    for (int i = 0; i < 3; ++i)
        item.addChild({child(QStringLiteral("C%1").arg(i + 1)), &pages[i]});
    QStringList names;
    for (const ZUL_PAGESELECT_STRUCT &record : *item.getChildList())
        names << record.pChildButton->objectName();
    QCOMPARE(names, expected);
}

void TestNavigator::checkedChildTextGrows()
{
    CDataValue tree = describe("GROUP", "CPageGroupItem", makeMap({{"Width", 180}, {"Height", 30}}));
    CPageGroupItem *item = new CPageGroupItem(QStringLiteral("GROUP"), &tree);
    QWidget pages[2];
    CChildButton *first = child("C1");
    CChildButton *second = child("C2");
    QFont skinFont = first->font();
    skinFont.setPixelSize(15);
    first->setFont(skinFont);
    item->addChild({first, &pages[0]});
    item->addChild({second, &pages[1]});
    CZULPageGroup column(QStringLiteral("COLUMN"), nullptr);
    CSingleButton *other = single("S");
    column.addItem(item);
    column.addItem(other);
    QCOMPARE(first->font().pixelSize(), 15); // the skin's until first toggled

    // The column was given the group item and the single button, and both feed the same exclusive
    // group. That is why the click on the other button below unchecks this child and shrinks its
    // text from 12 to 11 pixels.
    first->click();
    QVERIFY(first->isChecked());
    QCOMPARE(first->font().pixelSize(), 12);
    other->click();
    QVERIFY(!first->isChecked());
    QCOMPARE(first->font().pixelSize(), 11);
}

void TestNavigator::initIconAppliesToLaterButtons()
{
    Icons icons;
    const QString blank = icons.make("blank.png", Qt::green, QSize(12, 10));
    CSingleButton before(QStringLiteral("BEFORE"), nullptr);
    CDataValue param = makeMap({{"BlankIcon", CDataValue(blank)}});
    CZULPageGroup::initIcon(param);
    // A button takes its icon while it is being built, so one made before initIcon() stays
    // without.
    QVERIFY(before.icon().isNull());
    CSingleButton after(QStringLiteral("AFTER"), nullptr);
    CChildButton afterChild(QStringLiteral("CHILD"), nullptr);
    // The icon size follows the image in the file, here 12 x 10, and not a fixed size.
    QCOMPARE(after.iconSize(), QSize(12, 10));
    QCOMPARE(afterChild.iconSize(), QSize(12, 10));
    QVERIFY(!after.icon().isNull());
    QVERIFY(after.isCheckable() && after.autoExclusive() && !after.isChecked());

    // An empty path takes the icon away again for buttons built from now on.
    CDataValue empty = makeMap({{"BlankIcon", CDataValue("")}});
    CZULPageGroup::initIcon(empty);
    CSingleButton none(QStringLiteral("NONE"), nullptr);
    QVERIFY(none.icon().isNull());
    QCOMPARE(CPageGroupItem::m_strExpandIcon, QString());
}

void TestNavigator::showPageClicksButton()
{
    CZULPageGroup column(QStringLiteral("COLUMN"), nullptr);
    CSingleButton *a = single("A");
    CSingleButton *b = single("B");
    column.addItem(a);
    column.addItem(b);
    QSignalSpy clicks(b, &QAbstractButton::clicked);
    // Checks A first, so that B can only become checked through showPage().
    a->click();
    column.showPage(QStringLiteral("B"));
    // Exactly one clicked signal: the page is chosen by a real click on the button, so whatever is
    // connected to clicked() runs too.
    QCOMPARE(clicks.count(), 1);
    QVERIFY(b->isChecked());
    QVERIFY(!a->isChecked());
    // An empty or unknown name clicks nothing, and the earlier choice stays checked.
    column.showPage(QString());
    column.showPage(QStringLiteral("NOPE"));
    QVERIFY(b->isChecked());
}

void TestNavigator::badInputIgnored()
{
    CZULPageGroup column(QStringLiteral("COLUMN"), nullptr);
    column.addItem(nullptr);
    column.addButtonGroup(nullptr);
    QCOMPARE(layoutOrder(&column), QStringList{"<spacer>"});
    QVERIFY(column.buttonList().isEmpty());

    // No description at all: no "Attribute" map.
    CPageGroupItem item(QStringLiteral("GROUP"), nullptr);
    QVERIFY(!item.loadSkin());
    QVERIFY(item.textID().isEmpty());
    QVERIFY(item.orderList().isEmpty());
    QWidget page;
    // A child needs both its button and its page; with either one null the record is not stored.
    item.addChild({nullptr, &page});
    item.addChild({child("C1"), nullptr});
    QVERIFY(item.getChildList()->isEmpty());
    item.applyButtonGroup(nullptr);

    // A widget that is neither kind is only laid out.
    QWidget *plain = new QWidget;
    plain->setObjectName("PLAIN");
    column.addItem(plain);
    QCOMPARE(layoutOrder(&column), (QStringList{"PLAIN", "<spacer>"}));
    QVERIFY(column.buttonList().isEmpty());
    // An entry destroyed by its owner is skipped when the column is sorted again.
    column.setOrderList({"B"});
    // Deleting a widget also removes it from its layout, so what is tested here is the column's
    // own record of its entries when the next addItem() sorts them.
    delete plain;
    column.addItem(single("B"));
    QCOMPARE(layoutOrder(&column), (QStringList{"B", "<spacer>"}));
}

QTEST_MAIN(TestNavigator)
#include "tst_ow_navigator.moc"
