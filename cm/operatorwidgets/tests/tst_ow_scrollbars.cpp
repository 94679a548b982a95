/*
 * Checks the small and large scroll bar styles mainly by asking for metrics and part rectangles,
 * by painting single elements into a transparent image and by grabbing whole widgets. The painting
 * tests read single pixels and match them with the colour that ScrollBarPictures gives for a
 * picture name, so a pixel tells which picture was drawn there. That object has to exist before
 * anything is painted, since the styles look for their pictures under the current directory. The
 * last test leaves the styles aside and loads the shipped picture files.
 */
#include "ScrollBarPictures.h"

#include <CScrollbarLargeStyle.h>
#include <CScrollbarSmallStyle.h>
#include <QtGui/QPainter>
#include <QtTest/QtTest>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QTableWidget>

#include <memory>

Q_DECLARE_METATYPE(QRect)

namespace {
// Builds a scroll bar option by hand with its rectangle at the origin, so expected rectangles are
// plain offsets. The length runs along the bar and across is its thickness: 200 and 11 give 200 x
// 11 when horizontal and 11 x 200 when vertical.
QStyleOptionSlider barOption(Qt::Orientation orientation, int length, int across, int minimum,
                             int maximum, int page, int value)
{
    QStyleOptionSlider option;
    option.orientation = orientation;
    option.rect = orientation == Qt::Horizontal ? QRect(0, 0, length, across) : QRect(0, 0, across, length);
    option.minimum = minimum;
    option.maximum = maximum;
    option.pageStep = page;
    option.singleStep = 1;
    // Position and value are kept equal, as for a bar at rest, so it makes no difference which of
    // the two a style reads.
    option.sliderPosition = value;
    option.sliderValue = value;
    option.direction = Qt::LeftToRight;
    option.state = QStyle::State_Enabled;
    // The direction is held twice, in orientation and in this flag. They must agree, because a
    // style may look at either; the arrow tests further down set only the flag.
    if (orientation == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    return option;
}

// Passes no widget, so the rectangle can come only from the option and the style.
QRect rectOf(QStyle &style, const QStyleOptionSlider &option, QStyle::SubControl sc)
{
    return style.subControlRect(QStyle::CC_ScrollBar, &option, sc, nullptr);
}

QImage blank(const QSize &size)
{
    // A new QImage holds uninitialised memory, so it has to be filled. A pixel that nothing paints
    // then still reads qRgba(0, 0, 0, 0), which shows that no painting went outside a rectangle.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}
}

// Qt Test runs each private slot as a test, except that a slot ending in _data runs first and
// fills the rows for its namesake. Column names and types there must match the QFETCH and QTEST
// calls, which look them up at run time.
class TestScrollBars : public QObject
{
    Q_OBJECT
private slots:
    void extents();
    void smallGeometry_data();
    void smallGeometry();
    void largeUsesSameGeometry();
    void rightToLeftMirrors();
    void sliderLengthLimits();
    void paintedBarShowsArrowsTrackAndSlider();
    void largeHasOneArrowAtEachEnd();
    void tableBarStartsBelowTheHeader();
    void arrowLooks_data();
    void arrowLooks();
    void disabledBarShowsDisableArrows();
    void sliderParts_data();
    void sliderParts();
    void framesAndFocusNotPainted();
    void picturesComeFromCurrentDirectory();
    void wrongOptionKindFallsBack();
    void shippedSkinHasEveryPicture();
};

void TestScrollBars::extents()
{
    // setStyle() does not take ownership. The styles are declared before the widgets so that they
    // are destroyed after them; the other widget tests keep this order too.
    CScrollbarSmallStyle small;
    CScrollbarLargeStyle large;
    QCOMPARE(small.pixelMetric(QStyle::PM_ScrollBarExtent), 11);
    QCOMPARE(large.pixelMetric(QStyle::PM_ScrollBarExtent), 18);
    // Other metrics stay Fusion's.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    QCOMPARE(small.pixelMetric(QStyle::PM_ButtonMargin), fusion->pixelMetric(QStyle::PM_ButtonMargin));

    QScrollBar bar(Qt::Vertical);
    bar.setStyle(&small);
    QCOMPARE(bar.sizeHint().width(), 11);

    // A scroll area's bars get the style too.
    QListWidget list;
    large.installOn(&list);
    QCOMPARE(list.style(), static_cast<QStyle *>(&large));
    QCOMPARE(list.verticalScrollBar()->sizeHint().width(), 18);
    QCOMPARE(list.horizontalScrollBar()->sizeHint().height(), 18);
    // A null widget has to be accepted; returning without a crash is the whole check.
    large.installOn(nullptr);
}

// The rows share one range and page, so only direction, value and upsideDown move the parts. An
// empty page area is still expected at an exact place with zero length, not as a default QRect.
void TestScrollBars::smallGeometry_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("upsideDown");
    QTest::addColumn<QRect>("subLine");
    QTest::addColumn<QRect>("addLine");
    QTest::addColumn<QRect>("groove");
    QTest::addColumn<QRect>("subPage");
    QTest::addColumn<QRect>("slider");
    QTest::addColumn<QRect>("addPage");
    // 200 px, range 0-100, page 100: one 16 px arrow at each end, track 168, slider 168 * 100 / 200 = 84.
    QTest::newRow("horizontal at start") << int(Qt::Horizontal) << 0 << false
        << QRect(0, 0, 16, 11) << QRect(184, 0, 16, 11) << QRect(16, 0, 168, 11)
        << QRect(16, 0, 0, 11) << QRect(16, 0, 84, 11) << QRect(100, 0, 84, 11);
    QTest::newRow("horizontal at end") << int(Qt::Horizontal) << 100 << false
        << QRect(0, 0, 16, 11) << QRect(184, 0, 16, 11) << QRect(16, 0, 168, 11)
        << QRect(16, 0, 84, 11) << QRect(100, 0, 84, 11) << QRect(184, 0, 0, 11);
    // The free travel is 168 - 84 = 84 px, so value 50 of 100 moves the slider by 42: it starts at
    // 16 + 42 = 58 and the add page begins at 58 + 84 = 142.
    QTest::newRow("vertical half way") << int(Qt::Vertical) << 50 << false
        << QRect(0, 0, 11, 16) << QRect(0, 184, 11, 16) << QRect(0, 16, 11, 168)
        << QRect(0, 16, 11, 42) << QRect(0, 58, 11, 84) << QRect(0, 142, 11, 42);
    // upsideDown puts the minimum at the bottom: value 0 places the slider at 16 + 84 = 100, the
    // far end of its travel. The arrows keep their places and the add page is the empty one, at
    // 184.
    QTest::newRow("upside down at start") << int(Qt::Vertical) << 0 << true
        << QRect(0, 0, 11, 16) << QRect(0, 184, 11, 16) << QRect(0, 16, 11, 168)
        << QRect(0, 16, 11, 84) << QRect(0, 100, 11, 84) << QRect(0, 184, 11, 0);
}

void TestScrollBars::smallGeometry()
{
    QFETCH(int, orientation);
    QFETCH(int, value);
    QFETCH(bool, upsideDown);
    CScrollbarSmallStyle style;
    QStyleOptionSlider option = barOption(Qt::Orientation(orientation), 200, 11, 0, 100, 100, value);
    option.upsideDown = upsideDown;
    // QTEST compares with the named column of the current row and leaves the function at the first
    // mismatch.
    QTEST(rectOf(style, option, QStyle::SC_ScrollBarSubLine), "subLine");
    QTEST(rectOf(style, option, QStyle::SC_ScrollBarAddLine), "addLine");
    QTEST(rectOf(style, option, QStyle::SC_ScrollBarGroove), "groove");
    QTEST(rectOf(style, option, QStyle::SC_ScrollBarSubPage), "subPage");
    QTEST(rectOf(style, option, QStyle::SC_ScrollBarSlider), "slider");
    QTEST(rectOf(style, option, QStyle::SC_ScrollBarAddPage), "addPage");
}

void TestScrollBars::largeUsesSameGeometry()
{
    CScrollbarLargeStyle large;
    CScrollbarSmallStyle small;
    QStyleOptionSlider option = barOption(Qt::Horizontal, 300, 18, 0, 500, 50, 120);
    for (QStyle::SubControl sc : {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine,
                                  QStyle::SC_ScrollBarGroove, QStyle::SC_ScrollBarSlider,
                                  QStyle::SC_ScrollBarSubPage, QStyle::SC_ScrollBarAddPage})
        QCOMPARE(rectOf(large, option, sc), rectOf(small, option, sc));
    // Two equally wrong results would pass the loop, so one rectangle is fixed by number: the add
    // arrow starts at 300 - 16 = 284 and takes the full 18 px across.
    QCOMPARE(rectOf(large, option, QStyle::SC_ScrollBarAddLine), QRect(284, 0, 16, 18));
}

// Right-to-left layout swaps the arrows of a horizontal bar: the add arrow moves to 0 and the
// subtract arrow to 200 - 16 = 184.
void TestScrollBars::rightToLeftMirrors()
{
    CScrollbarSmallStyle style;
    QStyleOptionSlider option = barOption(Qt::Horizontal, 200, 11, 0, 100, 100, 0);
    option.direction = Qt::RightToLeft;
    QCOMPARE(rectOf(style, option, QStyle::SC_ScrollBarAddLine), QRect(0, 0, 16, 11));
    QCOMPARE(rectOf(style, option, QStyle::SC_ScrollBarSubLine), QRect(184, 0, 16, 11));
}

void TestScrollBars::sliderLengthLimits()
{
    CScrollbarSmallStyle style;
    // Asked from the style, so the expectations below follow whatever minimum it reports.
    const int minimum = style.pixelMetric(QStyle::PM_ScrollBarSliderMin);
    // No range: the slider fills the track.
    QStyleOptionSlider none = barOption(Qt::Vertical, 200, 11, 5, 5, 10, 5);
    QCOMPARE(rectOf(style, none, QStyle::SC_ScrollBarSlider), QRect(0, 16, 11, 168));
    // A huge range or a tiny page gives the style's minimum length.
    QStyleOptionSlider huge = barOption(Qt::Vertical, 200, 11, 0, 1 << 30, 1 << 29, 0);
    QCOMPARE(rectOf(style, huge, QStyle::SC_ScrollBarSlider).height(), minimum);
    // The proportion is 168 * 1 / 100001, which rounds down to 0; without a minimum the slider
    // would vanish.
    QStyleOptionSlider tiny = barOption(Qt::Vertical, 200, 11, 0, 100000, 1, 0);
    QCOMPARE(rectOf(style, tiny, QStyle::SC_ScrollBarSlider).height(), minimum);
    // A bar shorter than its two arrow slots: nothing negative, no crash.
    QStyleOptionSlider shortBar = barOption(Qt::Horizontal, 30, 11, 0, 10, 1, 3);
    QVERIFY(rectOf(style, shortBar, QStyle::SC_ScrollBarSlider).width() >= 0);
    QImage image = blank(QSize(30, 11));
    QPainter painter(&image);
    style.drawComplexControl(QStyle::CC_ScrollBar, &shortBar, &painter);
}

void TestScrollBars::paintedBarShowsArrowsTrackAndSlider()
{
    // Declared before the grab because the pictures are looked up from the current directory,
    // which is this object's folder while it lives.
    ScrollBarPictures pictures;
    CScrollbarSmallStyle style;
    QScrollBar bar(Qt::Horizontal);
    bar.setStyle(&style);
    bar.setRange(0, 100);
    bar.setPageStep(100);
    bar.setValue(0);
    bar.resize(200, 11);
    // grab() renders the bar without showing it. The positions below count on one image pixel per
    // widget pixel, so the image is 200 x 11.
    const QImage image = bar.grab().toImage();
    const QRgb left = pictures.colour("scrollbarleftsmallnormal.png");
    QCOMPARE(image.pixel(0, 5), left);
    QCOMPARE(image.pixel(15, 5), left);
    QCOMPARE(image.pixel(184, 5), pictures.colour("scrollbarrightsmallnormal.png"));
    QCOMPARE(image.pixel(199, 5), pictures.colour("scrollbarrightsmallnormal.png"));
    // Slider 16-99 (ends 4 px each), then the track picture up to the right arrow.
    QCOMPARE(image.pixel(17, 5), pictures.colour("scrollbarHsmallLeftPart.png"));
    QCOMPARE(image.pixel(50, 5), pictures.colour("scrollbarHsmallMiddlePart.png"));
    QCOMPARE(image.pixel(98, 5), pictures.colour("scrollbarHsmallRightPart.png"));
    QCOMPARE(image.pixel(120, 5), pictures.colour("scrollbarHlargebk.png"));
    QCOMPARE(image.pixel(183, 5), pictures.colour("scrollbarHlargebk.png"));
    // One left arrow only: none beside the right one.
    int lefts = 0;
    // Starts at 16, just past the real left arrow at 0-15.
    for (int x = 16; x < 200; ++x)
        lefts += image.pixel(x, 5) == left;
    QCOMPARE(lefts, 0);
}

void TestScrollBars::largeHasOneArrowAtEachEnd()
{
    ScrollBarPictures pictures;
    CScrollbarLargeStyle style;
    QScrollBar bar(Qt::Vertical);
    bar.setStyle(&style);
    bar.setRange(0, 1000);
    // In proportion the slider would be only 168 * 10 / 1010 = 1 px, so it takes the style's
    // minimum length and, at value 0, stays at the top. That leaves bare track at 150 and 183.
    bar.setPageStep(10);
    bar.setValue(0);
    bar.resize(18, 200);
    const QImage image = bar.grab().toImage();
    const QRgb up = pictures.colour("scrollbarupnormal.png");
    QCOMPARE(image.pixel(9, 0), up);
    QCOMPARE(image.pixel(9, 15), up);
    // The track runs down to the one down arrow; no second up arrow above it.
    QCOMPARE(image.pixel(9, 150), pictures.colour("scrollbarVlargebk.png"));
    QCOMPARE(image.pixel(9, 183), pictures.colour("scrollbarVlargebk.png"));
    QCOMPARE(image.pixel(9, 184), pictures.colour("scrollbarbottomnormal.png"));
    QCOMPARE(image.pixel(9, 199), pictures.colour("scrollbarbottomnormal.png"));
    int ups = 0;
    for (int y = 16; y < 200; ++y)
        ups += image.pixel(9, y) == up;
    QCOMPARE(ups, 0);
}

void TestScrollBars::tableBarStartsBelowTheHeader()
{
    CScrollbarSmallStyle style;
    // Thirty rows do not fit into 150 px, which makes the vertical bar appear.
    QTableWidget table(30, 2);
    table.resize(200, 150);
    style.installOn(&table);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QScrollBar *bar = table.verticalScrollBar();
    // Visibility and layout can arrive with later events, so the QTRY_ macros keep running the
    // event loop until the condition holds or time runs out.
    QTRY_VERIFY(bar->isVisible());
    // Header, viewport and bar need not share a parent, so their positions are all mapped to the
    // table before they are compared.
    const QRect header(table.horizontalHeader()->mapTo(&table, QPoint(0, 0)), table.horizontalHeader()->size());
    const QRect rows(table.viewport()->mapTo(&table, QPoint(0, 0)), table.viewport()->size());
    const QRect barRect(bar->mapTo(&table, QPoint(0, 0)), bar->size());
    // Beside the rows, from their top to their bottom; nothing of it beside the header.
    QCOMPARE(barRect.top(), rows.top());
    QCOMPARE(barRect.bottom(), rows.bottom());
    QVERIFY(barRect.top() > header.bottom());
    // Without a header the bar starts at the top again; installing twice adds nothing.
    style.installOn(&table);
    table.horizontalHeader()->hide();
    QTRY_COMPARE(QPoint(bar->mapTo(&table, QPoint(0, 0))).y(), table.viewport()->mapTo(&table, QPoint(0, 0)).y());
    // Counts by object name among all descendants of the table: a second install that created
    // another such widget would give 2.
    QCOMPARE(table.findChildren<QWidget *>(QStringLiteral("scrollBarHeaderEnd")).size(), 1);
}

// The add arrow is the right one with State_Horizontal and the bottom one without it. Disabled
// means that State_Enabled is absent. The rows fix the order disabled, pressed, hover, normal:
// hover and sunken together give the press picture when enabled and the disable picture when not.
void TestScrollBars::arrowLooks_data()
{
    QTest::addColumn<bool>("large");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("picture");
    const int on = QStyle::State_Enabled | QStyle::State_Horizontal;
    QTest::newRow("small normal") << false << on << "scrollbarrightsmallnormal.png";
    QTest::newRow("small hover") << false << (on | QStyle::State_MouseOver) << "scrollbarrightsmallhover.png";
    QTest::newRow("small pressed wins over hover")
        << false << (on | QStyle::State_MouseOver | QStyle::State_Sunken) << "scrollbarrightsmallpress.png";
    QTest::newRow("small disabled wins over all")
        << false << int(QStyle::State_Horizontal | QStyle::State_Sunken | QStyle::State_MouseOver)
        << "scrollbarrightsmalldisable.png";
    QTest::newRow("large normal") << true << on << "scrollbarrightnormal.png";
    QTest::newRow("large hover") << true << (on | QStyle::State_MouseOver) << "scrollbarrighthover.png";
    QTest::newRow("large vertical hover")
        << true << int(QStyle::State_Enabled | QStyle::State_MouseOver) << "scrollbarbottomhover.png";
}

void TestScrollBars::arrowLooks()
{
    QFETCH(bool, large);
    QFETCH(int, state);
    QFETCH(QString, picture);
    ScrollBarPictures pictures;
    // The cast gives both branches of the conditional one type, QStyle *, to which the other
    // pointer converts.
    std::unique_ptr<QStyle> style(large ? static_cast<QStyle *>(new CScrollbarLargeStyle)
                                        : new CScrollbarSmallStyle);
    QStyleOptionSlider option;
    // Starts at 4, 4 to leave a margin: 5, 5 must show the arrow and 3, 3 must stay transparent.
    option.rect = QRect(4, 4, 16, 18);
    option.state = QStyle::State(state);
    QImage image = blank(QSize(30, 30));
    QPainter painter(&image);
    style->drawControl(QStyle::CE_ScrollBarAddLine, &option, &painter);
    painter.end();
    QCOMPARE(image.pixel(5, 5), pictures.colour(picture));
    QCOMPARE(image.pixel(3, 3), qRgba(0, 0, 0, 0));
}

void TestScrollBars::disabledBarShowsDisableArrows()
{
    ScrollBarPictures pictures;
    CScrollbarSmallStyle style;
    QScrollBar bar(Qt::Vertical);
    bar.setStyle(&style);
    bar.setRange(0, 10);
    bar.resize(11, 120);
    bar.setEnabled(false);
    const QImage image = bar.grab().toImage();
    QCOMPARE(image.pixel(5, 2), pictures.colour("scrollbarupsmalldisable.png"));
    // The down arrow takes the last 16 of the 120 px, 104 to 119, so 118 lies inside it.
    QCOMPARE(image.pixel(5, 118), pictures.colour("scrollbarbottomsmalldisable.png"));
}

void TestScrollBars::sliderParts_data()
{
    QTest::addColumn<bool>("large");
    QTest::addColumn<bool>("hover");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("middle");
    QTest::addColumn<QString>("last");
    QTest::newRow("small") << false << false << 40 << "scrollbarVsmallTopPart.png"
                           << "scrollbarVsmallMiddlePart.png" << "scrollbarVsmallBottomPart.png";
    // At 6 px there is no room for two 4 px ends, so one picture has to cover the slider from
    // first to last pixel.
    QTest::newRow("small short") << false << false << 6 << "scrollbarVsmall.png"
                                 << "scrollbarVsmall.png" << "scrollbarVsmall.png";
    QTest::newRow("large") << true << false << 40 << "scrollbarVlargenormalTopPart.png"
                           << "scrollbarVlargenormalMiddlePart.png" << "scrollbarVlargenormalBottomPart.png";
    QTest::newRow("large hover") << true << true << 40 << "scrollbarVlargeselectTopPart.png"
                                 << "scrollbarVlargeselectMiddlePart.png" << "scrollbarVlargeselectBottomPart.png";
    // The large style has a different short form: it repeats its middle part where the small style
    // uses a whole-slider picture.
    QTest::newRow("large short") << true << false << 6 << "scrollbarVlargenormalMiddlePart.png"
                                 << "scrollbarVlargenormalMiddlePart.png" << "scrollbarVlargenormalMiddlePart.png";
}

void TestScrollBars::sliderParts()
{
    QFETCH(bool, large);
    QFETCH(bool, hover);
    QFETCH(int, length);
    ScrollBarPictures pictures;
    std::unique_ptr<QStyle> style(large ? static_cast<QStyle *>(new CScrollbarLargeStyle)
                                        : new CScrollbarSmallStyle);
    QStyleOptionSlider option;
    option.rect = QRect(0, 10, 11, length);
    // State_Horizontal is left out, so the vertical pictures are expected.
    option.state = QStyle::State_Enabled | (hover ? QStyle::State_MouseOver : QStyle::State_None);
    QImage image = blank(QSize(11, 60));
    QPainter painter(&image);
    style->drawControl(QStyle::CE_ScrollBarSlider, &option, &painter);
    painter.end();
    QFETCH(QString, first);
    QFETCH(QString, middle);
    QFETCH(QString, last);
    // Turns a pixel back into a picture name, so that a failure reports names instead of colours.
    // This needs a different colour for each picture, as the first match wins; an unknown colour
    // gives an empty string.
    auto nameAt = [&](int y) {
        for (const QString &name : ScrollBarPictures::names())
            if (pictures.colour(name) == image.pixel(5, y))
                return name;
        return QString();
    };
    QCOMPARE(nameAt(10), first);
    // Length 40 is probed at y = 10, 30 and 49, length 6 at 10, 13 and 15.
    QCOMPARE(nameAt(10 + length / 2), middle);
    QCOMPARE(nameAt(10 + length - 1), last);
    // Nothing outside the slider's rectangle.
    QCOMPARE(image.pixel(5, 9), qRgba(0, 0, 0, 0));
}

void TestScrollBars::framesAndFocusNotPainted()
{
    for (bool large : {false, true}) {
        std::unique_ptr<QStyle> style(large ? static_cast<QStyle *>(new CScrollbarLargeStyle)
                                            : new CScrollbarSmallStyle);
        QStyleOptionFrame frame;
        // A real rectangle, line width and panel shape give a frame something to draw, so an empty
        // option is not the reason for the blank image.
        frame.rect = QRect(0, 0, 40, 40);
        frame.state = QStyle::State_Enabled | QStyle::State_HasFocus | QStyle::State_Sunken;
        frame.frameShape = QFrame::StyledPanel;
        frame.lineWidth = 1;
        QImage image = blank(QSize(40, 40));
        QPainter painter(&image);
        style->drawPrimitive(QStyle::PE_Frame, &frame, &painter);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter);
        style->drawControl(QStyle::CE_ShapedFrame, &frame, &painter);
        painter.end();
        QCOMPARE(image, blank(QSize(40, 40)));

        // The same option does paint through Fusion's own elements.
        QImage panel = blank(QSize(40, 40));
        // Counterpart to the blank check: it proves that this rectangle and painter setup can
        // leave visible pixels.
        QPainter panelPainter(&panel);
        style->drawPrimitive(QStyle::PE_PanelButtonCommand, &frame, &panelPainter);
        panelPainter.end();
        QVERIFY(panel != blank(QSize(40, 40)));
    }
}

void TestScrollBars::picturesComeFromCurrentDirectory()
{
    // Lives outside the block because the colour is compared after the pictures object is gone.
    QRgb arrow = 0;
    {
        ScrollBarPictures pictures;
        arrow = pictures.colour("scrollbarleftsmallnormal.png");
        // absoluteFilePath() resolves a relative path against the current directory, so equality
        // ties picturePath() to the folder of the pictures object.
        QCOMPARE(QFileInfo(CScrollbarSmallStyle::picturePath("scrollbarHsmall.png")).absoluteFilePath(),
                 QDir(pictures.path()).absoluteFilePath("Skin/default/PictureResource/scrollbarHsmall.png"));
    }
    // Elsewhere the pictures are missing: the bar paints without them and nothing fails.
    QTemporaryDir empty;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(empty.path());
    CScrollbarSmallStyle style;
    QScrollBar bar(Qt::Horizontal);
    bar.setStyle(&style);
    bar.resize(200, 11);
    const QImage image = bar.grab().toImage();
    // Restored before the check, because a failing QVERIFY returns at once and would leave later
    // tests in a temporary directory that is about to be removed.
    QDir::setCurrent(previous);
    // Pixel 5, 5 lies in the left arrow's slot, so it would have this colour if the picture had
    // still been found.
    QVERIFY(image.pixel(5, 5) != arrow);
}

void TestScrollBars::wrongOptionKindFallsBack()
{
    CScrollbarSmallStyle style;
    // This is not a QStyleOptionSlider, so qstyleoption_cast to that type yields null. The style
    // then has no range or value to work with, and the rectangle has to equal Fusion's.
    QStyleOptionComplex notABar;
    notABar.rect = QRect(0, 0, 100, 11);
    std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    QCOMPARE(style.subControlRect(QStyle::CC_ScrollBar, &notABar, QStyle::SC_ScrollBarSlider),
             fusion->subControlRect(QStyle::CC_ScrollBar, &notABar, QStyle::SC_ScrollBarSlider));
    QImage image = blank(QSize(100, 11));
    QPainter painter(&image);
    // From here on the results are not compared; both drawing calls only have to get through an
    // option of the wrong kind.
    style.drawComplexControl(QStyle::CC_ScrollBar, &notABar, &painter);
    QStyleOption plain;
    plain.rect = QRect(0, 0, 20, 11);
    style.drawControl(QStyle::CE_ScrollBarSlider, &plain, &painter);
}

void TestScrollBars::shippedSkinHasEveryPicture()
{
    // SHIPPED_PICTURES must be defined by the build as a string literal, since QStringLiteral
    // accepts nothing else.
    const QDir shipped(QStringLiteral(SHIPPED_PICTURES));
    for (const QString &name : ScrollBarPictures::names()) {
        QImage image;
        QVERIFY2(image.load(shipped.filePath(name)), qPrintable(name));
        const bool small = name.contains("small");
        // The name decides which side is measured: scrollbarleftsmallnormal.png must be 11 high
        // and scrollbarupnormal.png 18 wide. Names with "bk" are tested first and always need 18,
        // as the small bar paints scrollbarHlargebk.png too.
        const bool horizontal = name.startsWith("scrollbarH") || name.contains("left") || name.contains("right");
        // Across the bar a picture fits the style's extent.
        QCOMPARE(horizontal ? image.height() : image.width(), name.contains("bk") ? 18 : (small ? 11 : 18));
    }
}

// QTEST_MAIN supplies main() with the application object that widgets need. The .moc file is
// included after the class because Q_OBJECT is used in a .cpp file here.
QTEST_MAIN(TestScrollBars)
#include "tst_ow_scrollbars.moc"
