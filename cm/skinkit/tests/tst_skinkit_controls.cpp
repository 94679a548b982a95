/*
 * Builds skinned controls from small in-memory attribute maps and checks the widget state each
 * skin key leads to, once per row where a _data slot supplies rows. The controls take a pointer to
 * the module map, so each test keeps its map in a local variable while the control uses it. The
 * selected language is state shared by the whole process: initTestCase loads a two-language table
 * and selects "en", and the tests that switch to "de" switch back. Many tests build a control
 * first and then hand it a second map, because building and re-skinning do not treat every key
 * alike.
 */
#include "MessageLog.h"
#include "SkinTestTree.h"

#include <CBackgroundProgressBar.h>
#include <CCalendarWidget.h>
#include <CComboBox.h>
#include <CLineEdit.h>
#include <CProgressBar.h>
#include <CScrollBar.h>
#include <CSlider.h>
#include <CTabWidget.h>
#include <CTableView.h>
#include <CTableWidget.h>
#include <CTextEdit.h>
#include <QtGui/QTextDocument>
#include <QtTest/QtTest>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QToolTip>

// Combo box, progress bars, calendar, scroll bar, slider, text inputs, tab widget and tables.
class TestControls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void comboEntries_data();
    void comboEntries();
    void comboLanguageChange();
    void progressChunkColourOnly();
    void progressBackgroundBar();
    void progressShowAndQss_data();
    void progressShowAndQss();
    void progressOwnsBackgroundBar();
    void calendar_data();
    void calendar();
    void orientation_data();
    void orientation();
    void textEditAlignment();
    void lineEditFrame();
    void tableHeaders();
    void cutCellTextShowsAsToolTip();
    void tabWidgetHeads();

private:
    // Holds the language file written by initTestCase; the directory is deleted together with the
    // test object.
    QTemporaryDir m_dir;
};

namespace {

// Makes a module map with one control in it. The control looks up its attributes under its own ID,
// so id has to equal the ID the control is constructed with.
CDataValue one(const char *id, CDataValue attributes)
{
    return makeMap({{id, control(nullptr, attributes)}});
}

// Items keep their order, and each converts to a CDataValue on its own, so one array can mix
// kinds, as {7, "IDS_TWO"} does.
CDataValue array(std::initializer_list<CDataValue> items)
{
    CDataValue list(VALUE_TYPE_ARRAY);
    for (const CDataValue &item : items)
        list.arrayAppend(item);
    return list;
}

// Collects the texts in index order, so one comparison catches wrong text, wrong order and
// duplicates alike.
QStringList entries(const QComboBox &box)
{
    QStringList texts;
    for (int i = 0; i < box.count(); ++i)
        texts << box.itemText(i);
    return texts;
}

} // namespace

void TestControls::initTestCase()
{
    const QString language = m_dir.filePath("Language.xml");
    QFile file(language);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The outer keys are languages, the inner ones text IDs. IDS_NONE is missing from both
    // languages on purpose: the rows for untranslated text depend on that.
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datavalue version=\"1\"><map>"
               "<map key=\"en\"><string key=\"IDS_ONE\">One</string><string key=\"IDS_TWO\">Two</string></map>"
               "<map key=\"de\"><string key=\"IDS_ONE\">Eins</string><string key=\"IDS_TWO\">Zwei</string></map>"
               "</map></datavalue>\n");
    // Closing writes out the buffered text; the loader opens the file by its path and could
    // otherwise read it incomplete.
    file.close();
    QVERIFY(CCoreBase::loadLanguageFile(language, true));
    QVERIFY(CCoreBase::selectLanguage("en"));
}

void TestControls::comboEntries_data()
{
    QTest::addColumn<CDataValue>("textIds");
    QTest::addColumn<QStringList>("expected");
    const QStringList page{"page a", "page b"};
    QTest::newRow("two IDs") << array({"IDS_ONE", "IDS_TWO"}) << QStringList{"One", "Two"};
    // An array item that is not a text adds no entry at all, so two items give a list of one.
    QTest::newRow("number skipped") << array({7, "IDS_TWO"}) << QStringList{"Two"};
    // Without a translation the ID itself becomes the entry.
    QTest::newRow("untranslated ID") << array({"IDS_NONE"}) << QStringList{"IDS_NONE"};
    // Only an array replaces the entries; a plain text under TextID leaves those the page added.
    QTest::newRow("single text keeps the page's") << CDataValue("IDS_ONE") << page;
    QTest::newRow("absent keeps the page's") << CDataValue() << page;
}

void TestControls::comboEntries()
{
    QFETCH(CDataValue, textIds);
    QFETCH(QStringList, expected);
    // X keeps the attribute map from being empty when TextID is left out, so the "absent" row
    // tests a missing key and not missing attributes.
    CDataValue attributes = makeMap({{"X", 0}});
    if (!textIds.isNull())
        attributes.mapSet("TextID", textIds);
    CDataValue module = one("BOX", attributes);
    // The box is built from a map without TextID and gets the page's entries first, so that
    // setDataValue meets a filled box.
    CDataValue empty = one("BOX", makeMap({{"X", 0}}));
    CComboBox box("BOX", &empty);
    box.addItems({"page a", "page b"});
    box.setDataValue(&module);
    QCOMPARE(entries(box), expected);
    box.setDataValue(&module);  // a re-skin does not duplicate
    QCOMPARE(entries(box), expected);
    // Holds for every row: the first entry is current, whether the entries were replaced or kept.
    QCOMPARE(box.currentIndex(), 0);
}

void TestControls::comboLanguageChange()
{
    CDataValue module = one("BOX", makeMap({{"TextID", array({"IDS_ONE", "IDS_TWO"})}}));
    CComboBox box("BOX", &module);
    // Moves off the first entry so that the reset to index 0 after the refresh can be seen.
    box.setCurrentIndex(1);
    CCoreBase::selectLanguage("de");
    box.refreshChildLanguage();
    // Restored before the comparisons, because a failing QCOMPARE leaves the function at once and
    // later tests would run in "de". The entries stay German here, which shows that selecting a
    // language does not by itself rewrite them.
    CCoreBase::selectLanguage("en");
    QCOMPARE(entries(box), QStringList({"Eins", "Zwei"}));
    QCOMPARE(box.currentIndex(), 0);
}

// A skin giving only the chunk colour must still colour the chunks: Qt refuses a sheet with a
// bare "#" outright, so the unset trough colour is left out.
void TestControls::progressChunkColourOnly()
{
    // Has to exist before the bar is built and polished, since that is when Qt parses the sheet
    // and prints its complaint.
    MessageLog log;
    CDataValue module = one("BAR", makeMap({{"ChunkColor", "00FF00"}, {"RectWidth", 10}}));
    CProgressBar bar("BAR", &module);
    bar.setRange(0, 100);
    // At the maximum the chunks fill the bar, so the pixel sampled below lies in the chunk area.
    bar.setValue(100);
    bar.resize(200, 20);
    bar.ensurePolished();
    const QImage image = bar.grab().toImage();
    QVERIFY2(log.matching("Could not parse stylesheet").isEmpty(), qPrintable(log.messages.join('\n')));
    // The mask drops the alpha byte: an opaque green pixel 0xFF00FF00 becomes 0x00FF00. The point
    // is taken from the image's own size, so it also fits a scaled display.
    QCOMPARE(image.pixelColor(image.width() / 4, image.height() / 2).rgb() & 0xFFFFFF, 0x00FF00u);
}

void TestControls::progressBackgroundBar()
{
    // Declared before the bar so that it is destroyed after it; a page going first would delete a
    // child that lives on the stack.
    QWidget page;
    CDataValue module = one("BAR", makeMap({{"X", 10}, {"Y", 20}, {"Width", 100}, {"Height", 12}}));
    CProgressBar bar("BAR", &module, &page);
    // The background bar is a sibling of the bar, not its child. It starts hidden and stays at its
    // maximum so that it is drawn full.
    CBackgroundProgressBar *back = bar.backgroundBar();
    QVERIFY(back);
    QCOMPARE(back->parentWidget(), &page);
    QVERIFY(back->isHidden());
    QVERIFY(!back->isTextVisible());
    QCOMPARE(back->value(), back->maximum());

    // The move and resize of the skin reach it with the bar's first events.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(back->geometry(), QRect(10, 20, 100, 12));
    bar.setUseQssBackground(true);
    QVERIFY(back->isVisible());
    // Once the page is shown, move and resize deliver their events immediately, so the background
    // bar has followed by the next line without running the event loop.
    bar.move(30, 40);
    bar.resize(150, 16);
    QCOMPARE(back->geometry(), QRect(30, 40, 150, 16));
    // The bar lies above its background bar.
    QVERIFY(page.children().indexOf(&bar) > page.children().indexOf(back));
    // QssBackground is honoured by a re-skin too: false hides the background bar that
    // setUseQssBackground had turned on.
    CDataValue off = one("BAR", makeMap({{"QssBackground", false}}));
    bar.setDataValue(&off);
    QVERIFY(back->isHidden());
}

// The rows vary the attributes and the route by which they arrive, in the constructor or later
// through setDataValue, because Show acts only on the first of these two.
void TestControls::progressShowAndQss_data()
{
    QTest::addColumn<CDataValue>("attributes");
    QTest::addColumn<bool>("throughSetDataValue");
    QTest::addColumn<bool>("backVisible");
    QTest::addColumn<bool>("sheetEmpty");
    // With the QSS background on, the bar sets no sheet of its own, even though ChunkColor is
    // given.
    QTest::newRow("qss background: no sheet")
        << makeMap({{"ChunkColor", "00FF00"}, {"QssBackground", true}}) << false << true << true;
    QTest::newRow("show false at build hides it")
        << makeMap({{"QssBackground", true}, {"ChunkColor", "00FF00"}, {"Show", false}}) << false << false << true;
    // The background was switched on before this map arrives, and Show false does not take it away
    // again.
    QTest::newRow("show false through setDataValue leaves it")
        << makeMap({{"QssBackground", true}, {"Show", false}}) << true << true << true;
    QTest::newRow("style keys without qss background")
        << makeMap({{"ChunkColor", "00FF00"}}) << false << false << false;
}

void TestControls::progressShowAndQss()
{
    QFETCH(CDataValue, attributes);
    QFETCH(bool, throughSetDataValue);
    QFETCH(bool, backVisible);
    QFETCH(bool, sheetEmpty);
    QWidget page;
    CDataValue module = one("BAR", attributes);
    CDataValue plain = one("BAR", makeMap({{"X", 0}}));
    // On the setDataValue route the bar starts from a map with no style or visibility keys, so the
    // result comes from the later calls alone.
    CProgressBar bar("BAR", throughSetDataValue ? &plain : &module, &page);
    if (throughSetDataValue) {
        bar.setUseQssBackground(true);
        bar.setDataValue(&module);
    }
    // The page is never shown, so isVisible() would be false in every row; isHidden() tells
    // whether the bar itself was hidden.
    QCOMPARE(!bar.backgroundBar()->isHidden(), backVisible);
    QCOMPARE(bar.styleSheet().isEmpty(), sheetEmpty);
}

// Goes through the orders in which the two bars can be destroyed: bar first, background bar first,
// and both through their common parent.
void TestControls::progressOwnsBackgroundBar()
{
    // QPointer turns null when its object is deleted, which makes the deletion visible after the
    // scope ends.
    QPointer<CBackgroundProgressBar> loose;
    {
        CProgressBar bar("LOOSE", nullptr);
        QVERIFY(!bar.loadSkin());
        QVERIFY(bar.styleSheet().isEmpty());
        loose = bar.backgroundBar();
        // Without a parent the background bar is a window of its own and no parent will free it,
        // so the bar's destructor has to.
        QVERIFY(loose && loose->isWindow());
    }
    QVERIFY(!loose);

    QWidget page;
    CProgressBar *bar = new CProgressBar("KEPT", nullptr, &page);
    delete bar->backgroundBar();  // the common parent may free it first
    delete bar;
    QPointer<CBackgroundProgressBar> child;
    {
        QWidget other;
        // Both bars belong to the page here, and its destructor deletes them.
        child = (new CProgressBar("CHILD", nullptr, &other))->backgroundBar();
    }
    QVERIFY(!child);
}

void TestControls::calendar_data()
{
    QTest::addColumn<CDataValue>("attributes");
    QTest::addColumn<int>("firstDay");
    QTest::addColumn<bool>("grid");
    QTest::addColumn<int>("dayNames");
    // The defaults are read from a plain calendar because the first day of the week depends on the
    // locale; fixed numbers would fail on some machines.
    QCalendarWidget fresh;
    const int day = fresh.firstDayOfWeek();
    const int names = fresh.horizontalHeaderFormat();
    QTest::newRow("nothing changes") << makeMap({{"X", 0}}) << day << fresh.isGridVisible() << names;
    QTest::newRow("sunday, grid, no names")
        << makeMap({{"FirstDay", 7}, {"ShowGrid", true}, {"DayNames", 0}}) << 7 << true << 0;
    QTest::newRow("long names") << makeMap({{"DayNames", 3}}) << day << fresh.isGridVisible() << 3;
    // Days run from 1 to 7 and header formats from 0 to 3. The control does not clamp: 9 and 8
    // come back unchanged.
    QTest::newRow("out of range is handed on")
        << makeMap({{"FirstDay", 9}, {"DayNames", 8}}) << 9 << fresh.isGridVisible() << 8;
}

void TestControls::calendar()
{
    QFETCH(CDataValue, attributes);
    QFETCH(int, firstDay);
    QFETCH(bool, grid);
    QFETCH(int, dayNames);
    CDataValue module = one("CAL", attributes);
    CCalendarWidget calendar("CAL", &module);
    QCOMPARE(int(calendar.firstDayOfWeek()), firstDay);
    QCOMPARE(calendar.isGridVisible(), grid);
    QCOMPARE(int(calendar.horizontalHeaderFormat()), dayNames);
    // grab() paints the calendar, so the out-of-range values go through the drawing code as well.
    QVERIFY(!calendar.grab().isNull());
}

// The numbers match Qt's own: 1 is Qt::Horizontal, 2 is Qt::Vertical. For these the control is
// built the other way round, so the key has to change it; for 3, 0 and -1 the orientation it was
// built with has to remain.
void TestControls::orientation_data()
{
    QTest::addColumn<bool>("slider");
    QTest::addColumn<bool>("builtVertical");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");
    for (bool slider : {false, true}) {
        const char *kind = slider ? "slider" : "scroll bar";
        QTest::addRow("%s 1", kind) << slider << true << 1 << int(Qt::Horizontal);
        QTest::addRow("%s 2", kind) << slider << false << 2 << int(Qt::Vertical);
        QTest::addRow("%s 3 ignored", kind) << slider << true << 3 << int(Qt::Vertical);
        QTest::addRow("%s 0 ignored", kind) << slider << false << 0 << int(Qt::Horizontal);
        QTest::addRow("%s -1 ignored", kind) << slider << true << -1 << int(Qt::Vertical);
    }
}

void TestControls::orientation()
{
    QFETCH(bool, slider);
    QFETCH(bool, builtVertical);
    QFETCH(int, value);
    QFETCH(int, expected);
    CDataValue module = one("O", makeMap({{"Orientation", value}}));
    const Qt::Orientation built = builtVertical ? Qt::Vertical : Qt::Horizontal;
    // Both controls share this base, which has orientation(), so one body serves both.
    QScopedPointer<QAbstractSlider> control;
    if (slider)
        control.reset(new CSlider("O", &module, built, nullptr));
    else
        control.reset(new CScrollBar("O", &module, built, nullptr));
    QCOMPARE(int(control->orientation()), expected);
}

void TestControls::textEditAlignment()
{
    CTextEdit edit("EDIT", nullptr);
    edit.setAlignment(Qt::AlignHCenter);
    edit.setText("centred");
    QCOMPARE(edit.alignment(), Qt::Alignment(Qt::AlignHCenter));
    edit.setPlainText("still");
    QCOMPARE(edit.alignment(), Qt::Alignment(Qt::AlignHCenter));
    edit.clear();
    // After clear() the text is typed in, because an empty document would not show whether new
    // text still takes the alignment.
    QTest::keyClicks(&edit, "typed");
    QCOMPARE(edit.toPlainText(), QString("typed"));
    QCOMPARE(edit.alignment(), Qt::Alignment(Qt::AlignHCenter));
    // setText is not virtual in QTextEdit, so the call through the base reference bypasses
    // CTextEdit's own version.
    static_cast<QTextEdit &>(edit).setText("base");  // the base operation does not keep it
    QVERIFY(edit.alignment() != Qt::Alignment(Qt::AlignHCenter));
}

void TestControls::lineEditFrame()
{
    CDataValue noFrame = one("LINE", makeMap({{"Frame", false}, {"Radius", 3}}));
    CDataValue plain = one("LINE", makeMap({{"X", 0}}));
    CLineEdit line("LINE", &noFrame);
    QVERIFY(!line.hasFrame());
    // The second map has no Frame key; a missing key leaves the frame as the earlier skin set it
    // and does not restore the default.
    line.setDataValue(&plain);
    QVERIFY(!line.hasFrame());
    QVERIFY(line.styleSheet().isEmpty());
}

void TestControls::tableHeaders()
{
    CTableWidget table("GRID", nullptr, 3, 2, nullptr);
    QCOMPARE(table.rowCount(), 3);
    QCOMPARE(table.columnCount(), 2);
    QCOMPARE(table.horizontalHeader()->objectName(), QString("GRID_HoriHead"));
    QCOMPARE(table.verticalHeader()->objectName(), QString("GRID_VertHead"));
    // The header names are formed from the ID given at construction. Renaming the table does not
    // rename them, so style rules for the headers must keep using the first ID.
    table.setID("RENAMED");
    QCOMPARE(table.objectName(), QString("RENAMED"));
    QCOMPARE(table.horizontalHeader()->objectName(), QString("GRID_HoriHead"));
    CTableView view("VIEW", nullptr);
    QCOMPARE(view.horizontalHeader()->objectName(), QString("VIEW_HoriHead"));
    QCOMPARE(view.verticalHeader()->objectName(), QString("VIEW_VertHead"));
}

void TestControls::cutCellTextShowsAsToolTip()
{
    CTableWidget table("GRID", nullptr, 4, 1, nullptr);
    // Too narrow for the long name but wide enough for "Ann", so rows 0 and 1 give opposite
    // results.
    table.setColumnWidth(0, 90);
    table.resize(200, 150);
    // The markup in the name is there to show that the tip displays it as written and does not
    // turn it into bold text.
    const QString longName = QStringLiteral("Konstantinos <b>Papadopoulos</b>-Georgiou");
    table.setItem(0, 0, new QTableWidgetItem(longName));
    table.setItem(1, 0, new QTableWidgetItem(QStringLiteral("Ann")));
    auto *own = new QTableWidgetItem(longName);
    own->setToolTip(QStringLiteral("its own"));
    table.setItem(2, 0, own);
    // A second line cut short counts too, as in a name-and-date row.
    table.setItem(3, 0, new QTableWidgetItem(QStringLiteral("Ann\n") + longName));
    // With wrapping on, the long text could break over several lines and not be cut.
    table.setWordWrap(false);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    // The tip the cell shows, empty when it shows none.
    const auto tipAt = [&](int row) -> QString {
        // The position is relative to the viewport, which receives the event; sendEvent returns
        // after handling, so the result can be read at once.
        const QPoint pos = table.visualItemRect(table.item(row, 0)).center();
        QHelpEvent help(QEvent::ToolTip, pos, table.viewport()->mapToGlobal(pos));
        QApplication::sendEvent(table.viewport(), &help);
        return help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QVERIFY(table.isTextCut(table.model()->index(0, 0)));
    QVERIFY(!table.isTextCut(table.model()->index(1, 0)));
    // Reads the tip as HTML, as rich text would be displayed. The plain text equals the name only
    // if its angle brackets were escaped.
    QTextDocument shown;
    shown.setHtml(tipAt(0));
    QCOMPARE(shown.toPlainText(), longName);
    QCOMPARE(tipAt(1), QString());
    // A tip set on the item takes precedence over the cut text.
    QCOMPARE(tipAt(2), QStringLiteral("its own"));
    QVERIFY(table.isTextCut(table.model()->index(3, 0)));
    // Wide enough: no tip.
    table.resize(500, 150);
    table.setColumnWidth(0, 480);
    QVERIFY(!table.isTextCut(table.model()->index(0, 0)));
    QCOMPARE(tipAt(0), QString());
}

void TestControls::tabWidgetHeads()
{
    CTabWidget tabs("TABS", nullptr);
    QCOMPARE(tabs.addTab(new QWidget, "IDS_ONE"), 0);
    // The overload with an icon looks up its text too and falls back to the ID.
    QCOMPARE(tabs.addTab(new QWidget, QIcon(), "IDS_NONE"), 1);
    QCOMPARE(tabs.tabText(0), QString("One"));
    QCOMPARE(tabs.tabText(1), QString("IDS_NONE"));
    CCoreBase::selectLanguage("de");
    tabs.refreshChildLanguage();  // a change of language alone does not reach the heads
    QCOMPARE(tabs.tabText(0), QString("One"));
    // A tab inserted through the base is not tracked: entry i goes to the tab at index i.
    tabs.QTabWidget::insertTab(0, new QWidget, "raw");
    // The tabs are now "raw", "One", "IDS_NONE", while the tracked IDs are still IDS_ONE and
    // IDS_NONE. Entry 0 therefore overwrites "raw" with "Eins", entry 1 overwrites "One", and the
    // tab at index 2 keeps its text.
    tabs.refreshHeadLanguage();
    QCOMPARE(tabs.tabText(0), QString("Eins"));
    QCOMPARE(tabs.tabText(1), QString("IDS_NONE"));
    QCOMPARE(tabs.tabText(2), QString("IDS_NONE"));
    CCoreBase::selectLanguage("en");
}

// Creates the QApplication the widgets need and runs the slots in the order of their declaration,
// after initTestCase.
QTEST_MAIN(TestControls)
#include "tst_skinkit_controls.moc"
