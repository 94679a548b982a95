/*
 * Checks how CCoreBase finds a control's node in a module map and applies its attributes, using a
 * minimal widget that inherits from it and a second class that is no widget. The control keeps a
 * pointer to the module, so a test can change the map in place, call loadSkin again and compare
 * geometry, visibility and the number of language refreshes. Failed lookups share one static null
 * value, and cleanup verifies after each test that nothing has written to it. The remaining tests
 * call the free functions for colours, picture strips, the pixmap cache and line breaking.
 */
#include "SkinTestTree.h"

#include <CCoreBase.h>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmapCache>
#include <QtTest/QtTest>
#include <QtWidgets/QWidget>

namespace {

// Filled by every TestControl in the order of the calls, so a test has to clear it before the part
// it wants to observe.
QStringList g_refreshOrder;

// Loads its skin in the constructor body, when both bases and the counter are ready and a virtual
// call already reaches this class's refreshLanguage.
class TestControl : public QWidget, public CCoreBase
{
public:
    TestControl(QString id, CDataValue *module, QWidget *parent = nullptr)
        : QWidget(parent), CCoreBase(id, module)
    {
        initObjectName();
        loadSkin();
    }
    void refreshLanguage() override
    {
        // A successful loadSkin calls this once, a failed one does not, so the counter also tells
        // how many loads took effect.
        ++refreshes;
        g_refreshOrder.append(getID());
    }
    int refreshes = 0;
};

// A control base that is not a widget.
class NotAWidget : public CCoreBase
{
public:
    using CCoreBase::CCoreBase;
};

} // namespace


class TestCoreBase : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each test and each data row. fineOwnNode returns a reference to this value when
    // it finds nothing, so a write through that reference would change the result of every later
    // failed lookup.
    void cleanup() { QVERIFY(CCoreBase::m_sNull.isNull()); }

    void geometryKeys_data();
    void geometryKeys();
    void sizeLimits();
    void visibility_data();
    void visibility();
    void missingAttributes();
    void notAWidget();
    void ownNodeSearch();
    void refreshChildLanguage();
    void getColor_data();
    void getColor();
    void divideStrip();
    void cacheDecodesOnce();
    void autoChangeLine_data();
    void autoChangeLine();

private:
    // Holds the pictures written by divideStrip and cacheDecodesOnce.
    QTemporaryDir m_dir;
};

void TestCoreBase::geometryKeys_data()
{
    QTest::addColumn<CDataValue>("attributes");
    QTest::addColumn<QRect>("expected");
    // Every control starts at (5, 6) with size 70 x 80.
    QTest::newRow("width then x") << makeMap({{"Width", 100}, {"X", 10}}) << QRect(10, 6, 100, 80);
    QTest::newRow("x then width") << makeMap({{"X", 10}, {"Width", 100}}) << QRect(10, 6, 100, 80);
    QTest::newRow("height then y") << makeMap({{"Height", 30}, {"Y", 40}}) << QRect(5, 40, 70, 30);
    QTest::newRow("all four") << makeMap({{"Y", 2}, {"Height", 3}, {"X", 1}, {"Width", 4}})
                              << QRect(1, 2, 4, 3);
    QTest::newRow("no keys") << makeMap({{"Other", 1}}) << QRect(5, 6, 70, 80);
    // A text that is no number reads as 0 and is still applied, so x goes from 5 to 0.
    QTest::newRow("not a number") << makeMap({{"X", "left"}}) << QRect(0, 6, 70, 80);
    // Keys are compared exactly; "x" and "WIDTH" are ignored.
    QTest::newRow("case matters") << makeMap({{"x", 10}, {"WIDTH", 5}}) << QRect(5, 6, 70, 80);
}

void TestCoreBase::geometryKeys()
{
    QFETCH(CDataValue, attributes);
    QFETCH(QRect, expected);
    // Null attributes make the load in the constructor fail, so the widget starts unskinned and
    // its counter is still 0.
    CDataValue module = makeMap({{"CTRL", control("X", CDataValue())}});
    TestControl widget("CTRL", &module);
    widget.setGeometry(5, 6, 70, 80);
    // Replaces the node inside the same map; the control sees it through its pointer without being
    // given the module again.
    module.mapSet("CTRL", control("X", attributes));
    QVERIFY(widget.loadSkin());
    QCOMPARE(widget.geometry(), expected);
    QCOMPARE(widget.refreshes, 1);
}

void TestCoreBase::sizeLimits()
{
    // Width and Height lie outside the limits on purpose: 200 is cut to MaxWidth 90, and 5 is
    // raised to MinHeight 10.
    CDataValue module = makeMap({{"CTRL", control("X", makeMap({{"MinWidth", 20}, {"MaxWidth", 90},
                                                                  {"MinHeight", 10}, {"MaxHeight", 60},
                                                                  {"Width", 200}, {"Height", 5}}))}});
    TestControl widget("CTRL", &module);
    QCOMPARE(widget.minimumSize(), QSize(20, 10));
    QCOMPARE(widget.maximumSize(), QSize(90, 60));
    // setGeometry keeps to the limits.
    QCOMPARE(widget.size(), QSize(90, 10));
}

// Show takes effect in the constructor, in setID and in loadSkin, but not in setDataValue or
// setConfig, which leave the widget as hidden or shown as it was. HideInCurrentSkin set to true
// hides it through setDataValue as well, and beats Show in either key order.
void TestCoreBase::visibility_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("hiddenBefore");
    QTest::addColumn<CDataValue>("attributes");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("hideFlag");

    const CDataValue showFalse = makeMap({{"Show", false}});
    const CDataValue showTrue = makeMap({{"Show", true}});
    const CDataValue hideThenShow = makeMap({{"HideInCurrentSkin", true}, {"Show", true}});
    const CDataValue showThenHide = makeMap({{"Show", true}, {"HideInCurrentSkin", true}});
    const CDataValue notHiddenShowFalse = makeMap({{"HideInCurrentSkin", false}, {"Show", false}});

    QTest::newRow("built, show false") << "built" << false << showFalse << true << false;
    QTest::newRow("setDataValue, show false") << "setDataValue" << false << showFalse << false << false;
    QTest::newRow("setConfig, show true") << "setConfig" << true << showTrue << true << false;
    QTest::newRow("setID, show true") << "setID" << true << showTrue << false << false;
    QTest::newRow("loadSkin, show true") << "loadSkin" << true << showTrue << false << false;
    QTest::newRow("built, hide wins over later show") << "built" << false << hideThenShow << true << true;
    QTest::newRow("built, hide after show") << "built" << false << showThenHide << true << true;
    QTest::newRow("setDataValue, hide") << "setDataValue" << false << hideThenShow << true << true;
    // HideInCurrentSkin false neither shows the widget nor blocks Show: the widget is hidden by
    // Show, and the flag stays false.
    QTest::newRow("built, hide false") << "built" << false << notHiddenShowFalse << true << false;
}

void TestCoreBase::visibility()
{
    QFETCH(QString, how);
    QFETCH(bool, hiddenBefore);
    QFETCH(CDataValue, attributes);
    QFETCH(bool, hidden);
    QFETCH(bool, hideFlag);

    // Never shown, so the test asks for isHidden(), which reports the widget's own state and not
    // that of its parent.
    QWidget parent;
    CDataValue module = makeMap({{"CTRL", control("X", attributes)}});
    CDataValue plain = makeMap({{"CTRL", control("X", makeMap({{"Other", 1}}))}});
    if (how == "built") {
        TestControl widget("CTRL", &module, &parent);
        QCOMPARE(widget.isHidden(), hidden);
        QCOMPARE(widget.isHideInCurrentSkin(), hideFlag);
        return;
    }
    // Each route starts with just the piece missing that its call supplies: the module for
    // setDataValue, the ID for setID, both for setConfig. For loadSkin the module is handed over
    // below.
    TestControl widget(how == "setDataValue" || how == "loadSkin" ? "CTRL" : "OTHER",
                       how == "setID" ? &module : &plain, &parent);
    if (how == "loadSkin")
        widget.setDataValue(&module);
    // Set after the preparation, so that only the call under test can change it.
    widget.setHidden(hiddenBefore);
    if (how == "setDataValue")
        widget.setDataValue(&module);
    else if (how == "setConfig")
        widget.setConfig("CTRL", &module);
    else if (how == "setID")
        widget.setID("CTRL");
    else
        QVERIFY(widget.loadSkin());
    QCOMPARE(widget.isHidden(), hidden);
    QCOMPARE(widget.isHideInCurrentSkin(), hideFlag);
    // Whatever the route, the control ends up with the same name and module.
    QCOMPARE(widget.objectName(), QString("CTRL"));
    QCOMPARE(widget.getDataValue(), &module);
}

void TestCoreBase::missingAttributes()
{
    CDataValue module = makeMap({{"CTRL", control("X", makeMap({{"X", 3}}))}});
    TestControl widget("CTRL", &module);
    widget.setGeometry(1, 2, 3, 4);
    widget.hide();
    // Taken after construction, because the successful first load has already counted once.
    const int refreshes = widget.refreshes;
    // Null attributes and, below, a null module both make loadSkin return false before it touches
    // geometry, visibility or language.
    module.mapSet("CTRL", control("X", CDataValue()));
    QVERIFY(!widget.loadSkin());
    widget.setDataValue(nullptr);
    QVERIFY(!widget.loadSkin());
    QCOMPARE(widget.geometry(), QRect(1, 2, 3, 4));
    QVERIFY(widget.isHidden());
    QCOMPARE(widget.refreshes, refreshes);
}

// The attributes exist, yet loadSkin returns false because there is no widget to apply them to;
// setID and refreshChildLanguage must also cope with that.
void TestCoreBase::notAWidget()
{
    CDataValue module = makeMap({{"CTRL", control("X", makeMap({{"X", 3}}))}});
    NotAWidget core("CTRL", &module);
    QVERIFY(!core.loadSkin());
    core.setID("CTRL");
    core.refreshChildLanguage();
    QCOMPARE(core.getID(), QString("CTRL"));
}

void TestCoreBase::ownNodeSearch()
{
    const CDataValue outer = control("X", makeMap({{"X", 1}}));
    const CDataValue inner = control("X", makeMap({{"X", 2}}));
    const CDataValue deep = control("X", makeMap({{"X", 3}}));
    const CDataValue later = control("X", makeMap({{"X", 4}}));
    // The module map's own entry wins over an entry inside an earlier key's children.
    CDataValue module = makeMap({{"A", control("W", CDataValue(), makeMap({{"ID", inner}}))}, {"ID", outer}});
    // Depth first in key order: the entry two levels down under "A" comes before "C"'s child.
    CDataValue nested = makeMap(
        {{"A", control("W", CDataValue(), makeMap({{"B", control("W", CDataValue(), makeMap({{"ID", deep}}))}}))},
         {"C", control("W", CDataValue(), makeMap({{"ID", later}}))}});
    CDataValue other = makeMap({{"OTHER", outer}});

    NotAWidget core("ID", &module);
    QCOMPARE(core.findNodeData(&module), outer);
    // Addresses are compared here because fineOwnNode returns a reference into the map itself, not
    // to a copy.
    QCOMPARE(&core.fineOwnNode(&module), &module.mapGet("ID"));
    QCOMPARE(core.findNodeData(&nested), deep);
    QCOMPARE(&core.fineOwnNode(&nested),
             &nested.mapGet("A").mapGet("Childlist").mapGet("B").mapGet("Childlist").mapGet("ID"));

    // Not in the given map: the root node is searched.
    QVERIFY(core.findNodeData(&other).isNull());
    core.setRootNode(&nested);
    // Only findNodeData falls back to the root node. A null map gives null even with a root set,
    // and fineOwnNode searches nothing but the map it is given.
    QCOMPARE(core.findNodeData(&other), deep);
    QVERIFY(core.findNodeData(nullptr).isNull());
    QCOMPARE(&core.fineOwnNode(nullptr), &CCoreBase::m_sNull);
    QCOMPARE(&core.fineOwnNode(&other), &CCoreBase::m_sNull);
    // A copy to compare with: searching must not add or change entries in the map.
    const CDataValue before = nested;
    core.findNodeData(&nested);
    QCOMPARE(nested, before);
}

void TestCoreBase::refreshChildLanguage()
{
    CDataValue module = makeMap({});
    // Parents are declared before their children so that the children are destroyed first; a
    // parent must not delete an object on the stack.
    TestControl top("TOP", &module);
    TestControl c1("C1", &module, &top);
    QWidget plain(&top);
    TestControl behindPlain("BEHIND_PLAIN", &module, &plain);
    TestControl c2("C2", &module, &top);
    TestControl c3("C3", &module, &c2);
    g_refreshOrder.clear();
    top.refreshChildLanguage();
    // Children come before their parent, so C3 precedes C2 and TOP is last. BEHIND_PLAIN is
    // absent: the descent stops at a child that is not a CCoreBase.
    QCOMPARE(g_refreshOrder, QStringList({"C1", "C3", "C2", "TOP"}));
}

void TestCoreBase::getColor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("rgb") << "FF8000" << QColor(255, 128, 0, 255);
    QTest::newRow("lower case") << "00ff0a" << QColor(0, 255, 10, 255);
    // Eight digits put alpha last, so 80 becomes alpha 128; Qt's own eight-digit notation has
    // alpha first.
    QTest::newRow("rgba") << "FF000080" << QColor(255, 0, 0, 128);
    QTest::newRow("not hex reads 0") << "GG0000" << QColor(0, 0, 0, 255);
    // Each pair of digits is read on its own: "+F", "10", "10" gives 0, 16, 16. A bad pair becomes
    // 0 and does not spoil the others.
    QTest::newRow("signed pair reads 0") << "+F1010" << QColor(0, 16, 16, 255);
    QTest::newRow("blank pair reads 0") << " F1010" << QColor(0, 16, 16, 255);
    QTest::newRow("bad alpha") << "102030zz" << QColor(16, 32, 48, 0);
    // Only texts of six or eight characters are accepted; with the sign this one has seven and
    // gives an invalid colour.
    QTest::newRow("number sign") << "#FF0000" << QColor();
    QTest::newRow("too short") << "FFF" << QColor();
    QTest::newRow("seven") << "FF00000" << QColor();
    QTest::newRow("empty") << "" << QColor();
}

void TestCoreBase::getColor()
{
    QFETCH(QString, text);
    QFETCH(QColor, expected);
    // The leading :: is needed because the test slot of the same name hides the free function
    // inside this class.
    const QColor colour = ::getColor(text);
    QCOMPARE(colour.isValid(), expected.isValid());
    // An invalid QColor still returns an rgba value, so validity is compared first and the value
    // only for valid colours.
    if (expected.isValid())
        QCOMPARE(colour.rgba(), expected.rgba());
}

void TestCoreBase::divideStrip()
{
    // Four squares of 10 x 10 side by side. Index 2 counts from 0 and covers x from 20 to 29, the
    // blue one.
    QImage strip(40, 10, QImage::Format_RGB32);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    QPainter painter(&strip);
    for (int i = 0; i < 4; ++i)
        painter.fillRect(i * 10, 0, 10, 10, colours[i]);
    // The painter has to finish before the image it draws on is saved.
    painter.end();
    const QString path = m_dir.filePath("strip.png");
    QVERIFY(strip.save(path));

    const QImage part = divide(path, 2).toImage();
    QCOMPARE(part.size(), QSize(10, 10));
    QCOMPARE(QColor(part.pixel(0, 0)), QColor(Qt::blue));
    // Opposite corners are checked, so a part shifted by even one pixel would show a neighbour's
    // colour.
    QCOMPARE(QColor(part.pixel(9, 9)), QColor(Qt::blue));
    QVERIFY(divide(m_dir.filePath("missing.png"), 0).isNull());
}

void TestCoreBase::cacheDecodesOnce()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30));
    const QString path = m_dir.filePath("cached.png");
    QVERIFY(image.save(path));

    const QPixmap first = cache(path);
    QVERIFY(!first.isNull());
    // With the file gone, the second call can succeed only from the cache; equal cache keys show
    // that it returns the same pixmap data.
    QVERIFY(QFile::remove(path));
    const QPixmap second = cache(path);
    QCOMPARE(second.cacheKey(), first.cacheKey());

    // A picture that does not load is not cached: once it exists it is read.
    const QString later = m_dir.filePath("later.png");
    QVERIFY(cache(later).isNull());
    QVERIFY(image.save(later));
    QCOMPARE(cache(later).size(), QSize(8, 8));
}

void TestCoreBase::autoChangeLine_data()
{
    const int id = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    QVERIFY(id >= 0);
    // The widths are measured with this one font and passed on with it, so the rows do not depend
    // on the system's default font.
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    const int twoWords = metrics.horizontalAdvance("aa aa");
    const int threeWords = metrics.horizontalAdvance("aa aa aa");

    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QString>("expected");
    // There is no space to break at, so the word stays whole however narrow the width is.
    QTest::newRow("single word, tiny width") << "Supercalifragilistic" << 1 << font << "Supercalifragilistic";
    QTest::newRow("fits") << "aa aa aa" << threeWords + 1 << font << "aa aa aa";
    // A line must be narrower than the width, not equal to it: "aa aa" measures exactly twoWords
    // and is broken, while one pixel more in the next row lets it fit. The space stays at the end
    // of the line, before the break.
    QTest::newRow("exact width is too wide") << "aa aa aa" << twoWords << font << "aa \naa \naa";
    QTest::newRow("two per line") << "aa aa aa" << twoWords + 1 << font << "aa aa \naa";
    // A word wider than the line gets a line to itself and is allowed to stick out.
    QTest::newRow("long word alone")
        << "aa wwwwwwwwwwww aa" << twoWords + 1 << font << "aa \nwwwwwwwwwwww \naa";
    // Two spaces in a row enclose an empty part, which has to survive so that both spaces are
    // still there afterwards.
    QTest::newRow("empty parts kept") << "aa  aa" << threeWords << font << "aa  aa";
}

void TestCoreBase::autoChangeLine()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QFont, font);
    QFETCH(QString, expected);
    QCOMPARE(::autoChangeLine(text, width, font), expected);
}

QTEST_MAIN(TestCoreBase)
#include "tst_skinkit_corebase.moc"
