/*
 * Each test builds a strip from a skin value made in code, adds pages named after single letters
 * and reads the strip's layout tree back, as text through itemsOf or as geometry after the window
 * is exposed. The helpers rely on one shape: an outer layout with exactly two items, each an inner
 * layout, one for the heads and one for the pages. The heads come first except when the skin puts
 * them on the right. The skin value is passed by address, so the tests declare it before the strip
 * and it outlives it.
 */
#include "MessageLog.h"
#include "SkinTestTree.h"

#include <CTabWidgetEx.h>
#include <QtTest/QtTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

// The tab strip: heads, pages, spacers, child order and re-skins.
class TestTabStrip : public QObject
{
    Q_OBJECT
private slots:
    void buttonRow();
    void autoHideHead();
    void endSpacer();
    // Qt Test pairs the two by the _data suffix and runs childOrder once for each row added here,
    // so both names must change together.
    void childOrder_data();
    void childOrder();
    void labelHeads();
    void headImages_data();
    void headImages();
    void columnPositions_data();
    void columnPositions();
    void withoutSkin();
    void reskinMovesEverything();
    void reskinWhileWaiting();
    void nullPageRefused();
};

namespace {

// Files the attributes under the key "TABS", the same name the tests give to the CTabWidgetEx
// constructor. Both must agree for the strip to be tested with these attributes.
CDataValue strip(CDataValue attributes)
{
    return makeMap({{"TABS", control("CTabWidgetEx", attributes)}});
}

CDataValue array(const QStringList &texts)
{
    CDataValue list(VALUE_TYPE_ARRAY);
    for (const QString &text : texts)
        list.arrayAppend(CDataValue(text));
    return list;
}

// The widgets and spacers of one of the two inner layouts, in order ("spacer" for a spacer).
QStringList itemsOf(CTabWidgetEx &tabs, int inner)
{
    QStringList names;
    QLayout *outer = tabs.layout();
    // A strip without the two-part layout gives a readable text, so the comparison fails with a
    // message instead of the test crashing on a null pointer. inner itself must be 0 or 1.
    if (!outer || outer->count() != 2)
        return {"no layout"};
    QLayout *layout = outer->itemAt(inner)->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        // Whatever is not a widget counts as a spacer, and a widget without an object name gives
        // an empty text. Heads therefore need nameHeads before they can be compared by name.
        names << (item->widget() ? item->widget()->objectName() : QStringLiteral("spacer"));
    }
    return names;
}

// The page has no parent here. The tests later look it up with tabs.findChild, which succeeds only
// after the strip has taken it over.
QWidget *page(const QString &name)
{
    QWidget *w = new QWidget;
    w->setObjectName(name);
    return w;
}

// Reads the first inner layout, so it finds heads only when they come before the pages. The index
// counts spacers too, and a spacer at that index gives null.
QWidget *head(CTabWidgetEx &tabs, int index)
{
    QLayout *l = tabs.layout()->itemAt(0)->layout();
    return l->itemAt(index)->widget();
}

// From "A" come the text id "IDS_A", the page's object name "pageA" and the module name "A", which
// is what the ChildOrder entries are compared with.
void addPages(CTabWidgetEx &tabs, const QStringList &names, QStringList *images = nullptr)
{
    for (const QString &name : names)
        tabs.addModule("IDS_" + name, page("page" + name), images, name);
}

// Copies each head's text into its empty object name so that itemsOf can list it; a name already
// set is kept. A widget that is not a button is taken to be a QLabel, and spacers are passed over.
void nameHeads(CTabWidgetEx &tabs, int inner)
{
    QLayout *layout = tabs.layout()->itemAt(inner)->layout();
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget *w = layout->itemAt(i)->widget()) {
            if (w->objectName().isEmpty())
                w->setObjectName(qobject_cast<QAbstractButton *>(w) ? static_cast<QAbstractButton *>(w)->text()
                                                                    : static_cast<QLabel *>(w)->text());
        }
    }
}

} // namespace

// Follows a plain row from its layout to its behaviour: heads above pages, the first page shown at
// the start, and exactly one page visible after each switch, by mouse or by clickButton.
void TestTabStrip::buttonRow()
{
    CDataValue module = strip(makeMap({{"HeadHeight", 25}, {"HeadWidth", 70}}));
    CTabWidgetEx tabs("TABS", &module);
    addPages(tabs, {"A", "B", "C"});
    nameHeads(tabs, 0);
    QCOMPARE(itemsOf(tabs, 0), QStringList({"IDS_A", "IDS_B", "IDS_C"}));
    QCOMPARE(itemsOf(tabs, 1), QStringList({"pageA", "pageB", "pageC"}));
    tabs.resize(300, 200);
    tabs.show();
    // Sizes and isVisible() mean something only once the window is up and its layouts have run, so
    // the geometry checks wait for this.
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    QPushButton *first = qobject_cast<QPushButton *>(head(tabs, 0));
    QPushButton *third = qobject_cast<QPushButton *>(head(tabs, 2));
    QVERIFY(first && third);
    QVERIFY(first->isCheckable() && first->isChecked());
    QCOMPARE(first->height(), 25);
    QCOMPARE(first->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);  // no spacers: heads share
    QWidget *pageA = tabs.findChild<QWidget *>("pageA");
    QWidget *pageC = tabs.findChild<QWidget *>("pageC");
    QVERIFY(pageA->isVisible() && !pageC->isVisible());
    // bottom() is top + height - 1, so a head of height 25 at y 0 ends at 24, and the check holds
    // for a page that begins at 24 or lower.
    QVERIFY(first->geometry().bottom() < pageA->geometry().top() + 1);
    QTest::mouseClick(third, Qt::LeftButton);
    QVERIFY(third->isChecked() && !first->isChecked());
    QVERIFY(!pageA->isVisible() && pageC->isVisible());
    tabs.clickButton(3);  // past the end: nothing
    QVERIFY(pageC->isVisible());
    tabs.clickButton(0);
    QVERIFY(pageA->isVisible() && !pageC->isVisible());
}

// A single head offers no choice and stays hidden, though it remains in the layout. The second
// page must bring back the first head as well as show its own. isHidden() reads the explicit
// state, so the strip need not be shown.
void TestTabStrip::autoHideHead()
{
    CDataValue module = strip(makeMap({{"HeadHeight", 20}}));
    CTabWidgetEx tabs("TABS", &module);
    addPages(tabs, {"A"});
    QVERIFY(head(tabs, 0)->isHidden());
    addPages(tabs, {"B"});
    QVERIFY(!head(tabs, 0)->isHidden());
    QVERIFY(!head(tabs, 1)->isHidden());
}

void TestTabStrip::endSpacer()
{
    CDataValue module = strip(makeMap({{"HeadHeight", 20}, {"EndSpacer", true}, {"BeginSpacer", false}}));
    CTabWidgetEx tabs("TABS", &module);
    // Announces three pages. The end spacer is expected only when the last of them is in: none
    // after A and B, then one at index 3, behind the heads 0 to 2.
    tabs.setModuleCount(3);
    QCOMPARE(tabs.moduleCount(), 3);
    addPages(tabs, {"A", "B"});
    QCOMPARE(itemsOf(tabs, 0).count("spacer"), 0);
    QCOMPARE(head(tabs, 0)->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);  // a spacer: Qt's policy
    addPages(tabs, {"C"});
    nameHeads(tabs, 0);
    QCOMPARE(itemsOf(tabs, 0), QStringList({"IDS_A", "IDS_B", "IDS_C", "spacer"}));
    QSpacerItem *spacer = tabs.layout()->itemAt(0)->layout()->itemAt(3)->spacerItem();
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);

    // The spacer stretches along the line of heads: horizontally in the row above, vertically
    // here, where HeadPos 0 stacks the heads in a column. At the beginning it takes index 0, ahead
    // of the first head.
    CDataValue begin = strip(makeMap({{"HeadWidth", 50}, {"HeadPos", 0}, {"BeginSpacer", true}}));
    CTabWidgetEx column("TABS", &begin);
    addPages(column, {"A"});
    QCOMPARE(itemsOf(column, 0).first(), QString("spacer"));
    QCOMPARE(column.layout()->itemAt(0)->layout()->itemAt(0)->spacerItem()->sizePolicy().verticalPolicy(),
             QSizePolicy::Expanding);
}

void TestTabStrip::childOrder_data()
{
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QStringList>("added");
    // What the page layout holds after only the first page was added. It is empty in every row,
    // because that page has to wait for one the order puts before it.
    QTest::addColumn<QStringList>("placedAfterFirst");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QString>("shown");
    QTest::newRow("B then A") << QStringList{"B", "A"} << QStringList{"A", "B"} << QStringList{}
                              << QStringList{"pageB", "pageA"} << "pageB";
    // A waits for B; when B arrives both are placed as B, A. C is not in the order and goes to the
    // end.
    QTest::newRow("third page after the ordered two")
        << QStringList{"B", "A"} << QStringList{"A", "B", "C"} << QStringList{}
        << QStringList{"pageB", "pageA", "pageC"} << "pageB";
    // X is never added and must not hold B back. A is not in the order, so it follows B although
    // it was added first.
    QTest::newRow("unknown names skipped")
        << QStringList{"X", "B"} << QStringList{"A", "B"} << QStringList{} << QStringList{"pageB", "pageA"} << "pageB";
}

void TestTabStrip::childOrder()
{
    QFETCH(QStringList, order);
    QFETCH(QStringList, added);
    QFETCH(QStringList, placedAfterFirst);
    QFETCH(QStringList, pages);
    QFETCH(QString, shown);
    CDataValue module = strip(makeMap({{"HeadHeight", 20}, {"ChildOrder", array(order)}}));
    CTabWidgetEx tabs("TABS", &module);
    // The first page goes in alone so that the waiting state can be seen before the others release
    // it.
    addPages(tabs, {added.first()});
    QCOMPARE(itemsOf(tabs, 1), placedAfterFirst);
    addPages(tabs, added.mid(1));
    QCOMPARE(itemsOf(tabs, 1), pages);
    // Exactly one page may be unhidden, and it is the first in the final order, not the first
    // added.
    for (const QString &name : pages)
        QCOMPARE(tabs.findChild<QWidget *>(name)->isHidden(), name != shown);
}

// A label head switches pages on a double click only; a single click must leave page A in place.
// clickButton works for labels as it does for buttons.
void TestTabStrip::labelHeads()
{
    CDataValue module = strip(makeMap({{"Type", "LABEL"}, {"HeadHeight", 20}}));
    CTabWidgetEx tabs("TABS", &module);
    addPages(tabs, {"A", "B"});
    QLabel *second = qobject_cast<QLabel *>(head(tabs, 1));
    QVERIFY(second);
    QCOMPARE(second->alignment(), Qt::Alignment(Qt::AlignCenter));
    QWidget *pageA = tabs.findChild<QWidget *>("pageA");
    QWidget *pageB = tabs.findChild<QWidget *>("pageB");
    QVERIFY(!pageA->isHidden() && pageB->isHidden());
    QTest::mouseClick(second, Qt::LeftButton);
    QVERIFY(!pageA->isHidden() && pageB->isHidden());
    QTest::mouseDClick(second, Qt::LeftButton);
    QVERIFY(pageA->isHidden() && !pageB->isHidden());
    tabs.clickButton(0);
    QVERIFY(!pageA->isHidden() && pageB->isHidden());
}

void TestTabStrip::headImages_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("skinNormal");
    QTest::addColumn<int>("given");  // -1: no list
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("text");
    // Builds the expected style sheet character for character, with 41 spaces before the first
    // rule and 42 before each later one. The images are normal, hover, pressed and disabled in
    // that order, and the pressed one serves the checked state too. uncheckedHover limits the two
    // hover rules to unchecked heads, as in "QPushButton:!checked:hover:pressed".
    const auto rules = [](const QString &sel, bool uncheckedHover, const QStringList &img) {
        const QString state = uncheckedHover ? ":!checked" : "";
        return QString(41, ' ') + sel + "{border-image:url(" + img[0] + ");}" + QString(42, ' ') + sel + state
             + ":hover:!pressed{border-image:url(" + img[1] + ");}" + QString(42, ' ') + sel + state
             + ":hover:pressed{border-image:url(" + img[2] + ");}" + QString(42, ' ') + sel
             + ":checked{border-image:url(" + img[2] + ");}" + QString(42, ' ') + sel + ":!enabled{border-image:url("
             + img[3] + ");}";
    };
    const QStringList own{"1.png", "2.png", "3.png", "4.png"};
    // The images from the skin that headImages builds: it sets only Normal and Press, so hover and
    // disabled stay empty and appear as "url()".
    const QStringList skin{"n.png", "", "p.png", ""};
    QTest::newRow("button, four given") << "BUTTON" << "n.png" << 4 << rules("QPushButton", true, own) << "IDS_A";
    QTest::newRow("button, two given: the skin's") << "BUTTON" << "n.png" << 2 << rules("QPushButton", true, skin) << "IDS_A";
    // Without a Normal image the skin gives no sheet at all, even though its Press image is set.
    QTest::newRow("button, two given, no skin normal") << "BUTTON" << "" << 2 << "" << "IDS_A";
    QTest::newRow("button, none given") << "BUTTON" << "n.png" << -1 << "" << "IDS_A";
    // Only a label with four images of its own starts without text, and its hover rules lack
    // ":!checked". With the skin's images it has both.
    QTest::newRow("label, four given") << "LABEL" << "n.png" << 4 << rules("QLabel", false, own) << "";
    QTest::newRow("label, two given: the skin's") << "LABEL" << "n.png" << 2 << rules("QLabel", true, skin) << "IDS_A";
}

void TestTabStrip::headImages()
{
    QFETCH(QString, type);
    QFETCH(QString, skinNormal);
    QFETCH(int, given);
    QFETCH(QString, sheet);
    QFETCH(QString, text);
    CDataValue module = strip(makeMap({{"Type", type}, {"HeadHeight", 20}, {"Normal", skinNormal}, {"Press", "p.png"}}));
    CTabWidgetEx tabs("TABS", &module);
    // For -1 the list is still built but a null pointer is passed instead. The names x.png and
    // y.png occur in no expected sheet, which shows that a list of two is ignored.
    QStringList images = given == 4 ? QStringList{"1.png", "2.png", "3.png", "4.png"} : QStringList{"x.png", "y.png"};
    tabs.addModule("IDS_A", page("pageA"), given < 0 ? nullptr : &images, "A");
    QWidget *h = head(tabs, 0);
    QCOMPARE(h->styleSheet(), sheet);
    const auto textOf = [&] { return type == "BUTTON" ? static_cast<QPushButton *>(h)->text() : static_cast<QLabel *>(h)->text(); };
    QCOMPARE(textOf(), text);
    // Refreshing the language writes the text from the id again, so even the label that began
    // empty now reads "IDS_A".
    tabs.refreshModuleLanguage();
    QCOMPARE(textOf(), QString("IDS_A"));
}

void TestTabStrip::columnPositions_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("headsLeft");
    QTest::newRow("0: left") << 0 << true;
    QTest::newRow("1: right") << 1 << false;
    QTest::newRow("7 acts as 1") << 7 << false;
}

void TestTabStrip::columnPositions()
{
    QFETCH(int, position);
    QFETCH(bool, headsLeft);
    CDataValue module = strip(makeMap({{"HeadPos", position}, {"HeadWidth", 60}}));
    CTabWidgetEx tabs("TABS", &module);
    addPages(tabs, {"A", "B"});
    QVERIFY(qobject_cast<QHBoxLayout *>(tabs.layout()));
    // The inner layouts trade places with the heads: pages are the second item when the heads are
    // on the left, the first when they are on the right.
    QCOMPARE(itemsOf(tabs, headsLeft ? 1 : 0), QStringList({"pageA", "pageB"}));
    tabs.resize(300, 200);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    // head() reads the first inner layout, which holds the pages when the heads are on the right,
    // so the head is fetched by hand.
    QWidget *firstHead = tabs.layout()->itemAt(headsLeft ? 0 : 1)->layout()->itemAt(0)->widget();
    QCOMPARE(firstHead->width(), 60);
    QWidget *pageA = tabs.findChild<QWidget *>("pageA");
    QCOMPARE(firstHead->x() < pageA->x(), headsLeft);
}

// Without any skin the strip still lays its pages out, in a row of heads of their natural size.
void TestTabStrip::withoutSkin()
{
    // Created before the strip so that messages from its constructor are covered as well.
    MessageLog log;
    CTabWidgetEx tabs("TABS", nullptr);
    addPages(tabs, {"A", "B"});
    QCOMPARE(itemsOf(tabs, 1), QStringList({"pageA", "pageB"}));
    tabs.resize(300, 200);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    QPushButton *second = qobject_cast<QPushButton *>(head(tabs, 1));
    QVERIFY(second);
    QVERIFY(second->height() > 0);
    QWidget *pageB = tabs.findChild<QWidget *>("pageB");
    QVERIFY(second->geometry().bottom() < tabs.findChild<QWidget *>("pageA")->geometry().top());
    QTest::mouseClick(second, Qt::LeftButton);
    QVERIFY(pageB->isVisible());
    QVERIFY(!tabs.findChild<QWidget *>("pageA")->isVisible());
    // Qt only warns about a second layout or a negative size and carries on, so the log is
    // searched for both. On failure the whole log is printed.
    QVERIFY2(log.matching("already has a layout").isEmpty() && log.matching("Negative sizes").isEmpty(),
             qPrintable(log.messages.join('\n')));
}

void TestTabStrip::reskinMovesEverything()
{
    MessageLog log;
    CDataValue row = strip(makeMap({{"HeadHeight", 20}}));
    CDataValue column = strip(makeMap({{"HeadPos", 0}, {"HeadWidth", 50}, {"HeadHeight", 20}}));
    CTabWidgetEx tabs("TABS", &row);
    addPages(tabs, {"A", "B"});
    // Turns a row into a column while two pages are in place. Heads and pages must move to the new
    // layout in their old order, and page C, added afterwards, must land there too.
    tabs.setDataValue(&column);
    QVERIFY(qobject_cast<QHBoxLayout *>(tabs.layout()));
    QCOMPARE(itemsOf(tabs, 0).size(), 2);
    QCOMPARE(itemsOf(tabs, 1), QStringList({"pageA", "pageB"}));
    addPages(tabs, {"C"});
    QCOMPARE(itemsOf(tabs, 0).size(), 3);
    QCOMPARE(itemsOf(tabs, 1), QStringList({"pageA", "pageB", "pageC"}));
    tabs.resize(300, 200);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    QWidget *headC = head(tabs, 2);
    // The width of 50 comes from the second skin alone, so a head added after the change must have
    // been sized by it.
    QCOMPARE(headC->width(), 50);
    QVERIFY(headC->x() < tabs.findChild<QWidget *>("pageA")->x());
    QVERIFY2(log.matching("already has a layout").isEmpty() && log.matching("Negative sizes").isEmpty(),
             qPrintable(log.messages.join('\n')));
}

void TestTabStrip::reskinWhileWaiting()
{
    CDataValue ordered = strip(makeMap({{"HeadHeight", 20}, {"ChildOrder", array({"B", "A"})}}));
    CTabWidgetEx tabs("TABS", &ordered);
    addPages(tabs, {"A"});
    // Page A is still waiting for B here. The new skin must neither place it early nor lose it:
    // the page layout stays empty, and B then releases both once each.
    tabs.setDataValue(&ordered);
    QCOMPARE(itemsOf(tabs, 1), QStringList());
    addPages(tabs, {"B"});
    QCOMPARE(itemsOf(tabs, 1), QStringList({"pageB", "pageA"}));
}

void TestTabStrip::nullPageRefused()
{
    MessageLog log;
    CTabWidgetEx tabs("TABS", nullptr);
    tabs.addModule("IDS_A", nullptr, nullptr, "A");
    // Exactly one message is expected for the refused page. It must leave no trace in the layout,
    // so page B is then the only entry.
    QCOMPARE(log.matching("null page").size(), 1);
    addPages(tabs, {"B"});
    QCOMPARE(itemsOf(tabs, 1), QStringList({"pageB"}));
}

QTEST_MAIN(TestTabStrip)
#include "tst_skinkit_tabstrip.moc"
