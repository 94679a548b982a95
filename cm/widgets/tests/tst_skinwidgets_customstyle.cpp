// The skin-driven application style: frame choice, pictures that do not load, palette, hints,
// focus rectangles, progress chunks, header sections, sliders and scroll bars.
#include "StyleFixtures.h"

#include <CCleanlooksStyle.h>
#include <CCustomStyle.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

#include <functional>

namespace {

// The outline colour expected around text edits, line edits and the spin box edit field; no skin
// key in these tests sets it.
const QColor kOutline(176, 184, 192);

// Runs a drawing call on a fully transparent image, so a pixel with alpha 0 was left alone by the
// style. The painter is ended before the image is returned, as nothing may still be painting on
// it.
QImage paintOn(QSize size, const std::function<void(QPainter *)> &paint)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(&painter);
    painter.end();
    return image;
}

// Looks at alpha alone, so black counts as painted while a fully transparent colour does not. It
// stops at the first painted pixel.
bool isBlank(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// The point must lie inside the image, as pixelColor gives an invalid colour outside it.
QColor at(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

// Makes the protected initStyleOption public, so a test can get the option the widget would use
// for itself and then change its state.
struct ExposedSpinBox : QSpinBox
{
    using QSpinBox::initStyleOption;
};

struct ExposedComboBox : QComboBox
{
    using QComboBox::initStyleOption;
};

// Inherits the constructors too, because the slider tests pass an orientation.
struct ExposedSlider : QSlider
{
    using QSlider::QSlider;
    using QSlider::initStyleOption;
};

} // namespace

// Each case builds a skin, makes a style from it, draws into an image and checks single pixels.
// The pictures from initTestCase are shared, while the message trap is new for each case and data
// row.
class TestCustomStyle : public QObject
{
    Q_OBJECT

private slots:
    // Writes the common pictures once. The button strip is 4 * 24 = 96 pixels wide and the
    // indicator strip 4 * 13 = 52.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QDir dir(m_dir.path());
        m_strip96 = writeStrip(dir, QStringLiteral("button"), QSize(24, 24), frameColours());
        m_indicator = writeStrip(dir, QStringLiteral("check"), QSize(13, 13), frameColours());
        // Magenta is not among the four frame colours, so the pressed radio picture cannot be
        // taken for a frame of the strip.
        m_sunken = writePicture(dir, QStringLiteral("sunken"), QSize(13, 13), QColor(255, 0, 255));
        // This path is only named and no picture is written to it, which makes it the unloadable
        // one.
        m_missing = dir.filePath(QStringLiteral("missing.png"));
    }

    // Qt Test calls this before each test function and each data row. The trap empties its static
    // list when made, so no message carries over from an earlier row.
    void init() { m_trap.reset(new MessageTrap); }

    void cleanup()
    {
        // Fails the case if anything was logged while it ran. This comes before the reset, which
        // leaves no trap to ask.
        QCOMPARE(m_trap->messages(), QStringList());
        m_trap.reset();
    }

    // Frames of a button strip are 0 normal, 1 hover, 2 pressed or checked and 3 disabled. The
    // rows set the option state and the widget's own enabled flag apart from each other to show
    // which one decides.
    void buttonFrameChoice_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("widgetEnabled");
        QTest::addColumn<int>("frame");
        const int enabled = QStyle::State_Enabled;
        QTest::newRow("normal") << enabled << true << 0;
        QTest::newRow("hover") << (enabled | QStyle::State_MouseOver) << true << 1;
        // Hover without the enabled flag gives the normal frame, not the disabled one, because the
        // widget itself is enabled.
        QTest::newRow("hover needs enabled state") << int(QStyle::State_MouseOver) << true << 0;
        // Pressed wins over hover when both flags are set.
        QTest::newRow("pressed") << (enabled | QStyle::State_Sunken | QStyle::State_MouseOver) << true << 2;
        QTest::newRow("checked toggle") << (enabled | QStyle::State_On) << true << 2;
        // The option still says enabled and hovered, but the widget is disabled and that wins.
        QTest::newRow("disabled while hovered") << (enabled | QStyle::State_MouseOver) << false << 3;
    }

    void buttonFrameChoice()
    {
        QFETCH(int, state);
        QFETCH(bool, widgetEnabled);
        QFETCH(int, frame);
        CDataValue skin = styleSkin({{"Button", m_strip96}});
        CCustomStyle style(skin);
        QPushButton button;
        button.setEnabled(widgetEnabled);
        QStyleOptionButton option;
        option.rect = QRect(0, 0, 60, 30);
        option.state = QStyle::State(state);
        const QImage image = paintOn(QSize(60, 30), [&](QPainter *p) {
            style.drawPrimitive(QStyle::PE_PanelButtonCommand, &option, p, &button);
        });
        const QColor expected = frameColours().at(frame);
        // The 24 by 24 frame must fill the whole 60 by 30 button. A corner, the bottom row and the
        // right column are sampled, where a gap or a strip of the next frame's colour would show.
        QCOMPARE(at(image, 0, 0), expected);
        QCOMPARE(at(image, 30, 29), expected);
        QCOMPARE(at(image, 59, 15), expected);
    }

    // The same primitive is drawn for two widget classes. A push button gets the skin's frame, and
    // a tool button gets the base style's panel even though the skin has a button picture.
    void panelOnlyForPushButtons()
    {
        CDataValue skin = styleSkin({{"Button", m_strip96}});
        CCustomStyle style(skin);
        QPushButton push(QStringLiteral("Go"));
        push.resize(80, 30);
        // setStyle does not take ownership. The style is declared before the button, so it is
        // destroyed after it.
        push.setStyle(&style);
        // Column 2 lies clear of the centred "Go" text, so the pixel shows the frame itself.
        QCOMPARE(push.grab().toImage().pixelColor(2, 15), frameColours().at(0));

        QToolButton tool;
        QStyleOptionButton option;
        option.rect = QRect(0, 0, 60, 30);
        option.state = QStyle::State_Enabled;
        const QImage image = paintOn(QSize(60, 30), [&](QPainter *p) {
            style.drawPrimitive(QStyle::PE_PanelButtonCommand, &option, p, &tool);
        });
        // Two checks are needed: something was drawn, and it was not the skin's normal frame.
        QVERIFY(!isBlank(image));
        QVERIFY(at(image, 30, 15) != frameColours().at(0));
    }

    // Indicator strips have another order than button strips: 0 on, 1 off, 2 disabled on, 3
    // disabled off. Check boxes and radio buttons share it and differ only in the pressed state.
    void indicatorFrameChoice_data()
    {
        QTest::addColumn<bool>("radio");
        QTest::addColumn<bool>("widgetEnabled");
        QTest::addColumn<int>("state");
        QTest::addColumn<QColor>("colour");
        const int enabled = QStyle::State_Enabled;
        const QList<QColor> c = frameColours();
        for (bool radio : {false, true}) {
            const char *kind = radio ? "radio" : "check";
            QTest::addRow("%s on", kind) << radio << true << (enabled | QStyle::State_On) << c[0];
            QTest::addRow("%s off", kind) << radio << true << (enabled | QStyle::State_Off) << c[1];
            // The option carries State_On without the enabled flag, and the widget is disabled
            // too, so both agree on frame 2.
            QTest::addRow("%s disabled on", kind) << radio << false << int(QStyle::State_On) << c[2];
            // The widget's own attribute decides, not the option state.
            QTest::addRow("%s disabled off, enabled state", kind) << radio << false << enabled << c[3];
            // The undecided state has no frame of its own and is drawn as off.
            QTest::addRow("%s no change", kind) << radio << true << (enabled | QStyle::State_NoChange) << c[1];
        }
        // A pressed radio button takes its separate RadioSunken picture instead of a frame from
        // the strip.
        QTest::newRow("radio pressed shows sunken") << true << true << (enabled | QStyle::State_Sunken)
                                                    << QColor(255, 0, 255);
        // A pressed check box has no such picture. Neither on nor off is set here, and that counts
        // as off.
        QTest::newRow("check pressed keeps its frame") << false << true << (enabled | QStyle::State_Sunken)
                                                       << c[1];
    }

    void indicatorFrameChoice()
    {
        QFETCH(bool, radio);
        QFETCH(bool, widgetEnabled);
        QFETCH(int, state);
        QFETCH(QColor, colour);
        CDataValue skin = styleSkin({{"Check", m_indicator}, {"Radio", m_indicator}, {"RadioSunken", m_sunken}});
        CCustomStyle style(skin);
        QCheckBox check;
        QRadioButton radioButton;
        // The cast gives both branches of the conditional one pointer type, QWidget.
        QWidget *widget = radio ? static_cast<QWidget *>(&radioButton) : &check;
        widget->setEnabled(widgetEnabled);
        QStyleOptionButton option;
        option.rect = QRect(0, 0, 13, 13);
        option.state = QStyle::State(state);
        const QImage image = paintOn(QSize(13, 13), [&](QPainter *p) {
            style.drawPrimitive(radio ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox, &option,
                                p, widget);
        });
        // (6, 6) is the centre of the 13 by 13 indicator, away from its edges.
        QCOMPARE(at(image, 6, 6), colour);
        // The style was never set on this widget, so it is the drawing call that makes the window
        // colour transparent. The indicator then stands on whatever is behind the widget.
        QCOMPARE(widget->palette().color(QPalette::Window).alpha(), 0);
    }

    // Without a RadioSunken picture a pressed radio button shows frame 0, the checked one, even
    // though its state says off. Frame 1 would be the answer if the pressed flag were ignored.
    void radioSunkenFallsBackToCheckedFrame()
    {
        CDataValue skin = styleSkin({{"Radio", m_indicator}});
        CCustomStyle style(skin);
        QRadioButton radio;
        QStyleOptionButton option;
        option.rect = QRect(0, 0, 13, 13);
        option.state = QStyle::State_Enabled | QStyle::State_Sunken | QStyle::State_Off;
        const QImage image = paintOn(QSize(13, 13), [&](QPainter *p) {
            style.drawPrimitive(QStyle::PE_IndicatorRadioButton, &option, p, &radio);
        });
        QCOMPARE(at(image, 6, 6), frameColours().at(0));
    }

    // The indicator metrics come from the size of one frame, not of the strip: the check strip is
    // 68 pixels wide and a quarter of it is 17. Width and height differ in both strips, so a
    // mix-up of the two would show.
    void indicatorSizes()
    {
        const QDir dir(m_dir.path());
        CDataValue skin = styleSkin({
            {"Check", writeStrip(dir, QStringLiteral("check17"), QSize(17, 15), frameColours())},
            {"Radio", writeStrip(dir, QStringLiteral("radio11"), QSize(11, 12), frameColours())},
        });
        CCustomStyle style(skin);
        QCOMPARE(style.pixelMetric(QStyle::PM_IndicatorWidth), 17);
        QCOMPARE(style.pixelMetric(QStyle::PM_IndicatorHeight), 15);
        // The exclusive indicator is Qt's name for the radio button's, so these two come from the
        // Radio strip.
        QCOMPARE(style.pixelMetric(QStyle::PM_ExclusiveIndicatorWidth), 11);
        QCOMPARE(style.pixelMetric(QStyle::PM_ExclusiveIndicatorHeight), 12);
        // Not given: the base style's answer.
        QScopedPointer<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
        // The Windows style made by the factory is the reference for what the style passes on to
        // its base.
        QCOMPARE(style.pixelMetric(QStyle::PM_SliderLength), windows->pixelMetric(QStyle::PM_SliderLength));
    }

    // A key whose picture does not load paints nothing; without the key the base style paints.
    void unloadablePicturesPaintNothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("element");
        QTest::newRow("button") << QStringLiteral("Button") << int(QStyle::PE_PanelButtonCommand);
        QTest::newRow("check") << QStringLiteral("Check") << int(QStyle::PE_IndicatorCheckBox);
        QTest::newRow("radio") << QStringLiteral("Radio") << int(QStyle::PE_IndicatorRadioButton);
    }

    void unloadablePicturesPaintNothing()
    {
        QFETCH(QString, key);
        QFETCH(int, element);
        QPushButton button;
        QStyleOptionButton option;
        option.rect = QRect(0, 0, 20, 20);
        option.state = QStyle::State_Enabled | QStyle::State_On;
        // Builds a new style for each skin and draws the row's element with the same option, so
        // the two results below differ by the skin alone.
        const auto paintWith = [&](CDataValue skin) {
            CCustomStyle style(skin);
            return paintOn(QSize(20, 20), [&](QPainter *p) {
                style.drawPrimitive(QStyle::PrimitiveElement(element), &option, p, &button);
            });
        };
        // A style entry holds a bare char pointer, so this array has to keep the bytes alive while
        // styleSkin reads them.
        const QByteArray name = key.toLatin1();
        // A key that is present claims the element even if its picture fails to load; the base
        // style does not step in.
        QVERIFY(isBlank(paintWith(styleSkin({{name.constData(), m_missing}}))));
        // BaseColor names no picture, so the style is switched on but leaves the element to its
        // base, which paints it.
        QVERIFY(!isBlank(paintWith(styleSkin({{"BaseColor", QStringLiteral("FFFFFF")}}))));
    }

    // Passes options of the plain base types where the elements need their own kind.
    // qstyleoption_cast gives null for these, and the style must then draw nothing rather than
    // read fields that do not exist.
    void wrongOptionKindPaintsNothing()
    {
        const QDir dir(m_dir.path());
        const QString picture = writePicture(dir, QStringLiteral("any"), QSize(8, 8), Qt::red);
        // Pictures are given for the button, check, progress, spin, combo and sort arrow parts, so
        // a blank result for them comes from the option kind and not from a missing key.
        CDataValue skin = styleSkin({{"Button", m_strip96}, {"Check", m_indicator}, {"ProcessBar", picture},
                                     {"SpinUp", m_strip96}, {"SpinDown", m_strip96}, {"ComboArrow", m_strip96},
                                     {"HeadSortArrowUp", picture}});
        CCustomStyle style(skin);
        QPushButton button;
        QStyleOption plain;
        plain.rect = QRect(0, 0, 30, 30);
        plain.state = QStyle::State_Enabled;
        // drawComplexControl takes a QStyleOptionComplex, so the closest wrong option for those
        // calls is a bare one.
        QStyleOptionComplex complex;
        complex.rect = plain.rect;
        complex.state = plain.state;
        const QImage image = paintOn(QSize(30, 30), [&](QPainter *p) {
            style.drawPrimitive(QStyle::PE_PanelButtonCommand, &plain, p, &button);
            style.drawPrimitive(QStyle::PE_IndicatorCheckBox, &plain, p, &button);
            style.drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &plain, p, &button);
            style.drawControl(QStyle::CE_ProgressBarContents, &plain, p, &button);
            style.drawControl(QStyle::CE_ProgressBarLabel, &plain, p, &button);
            style.drawControl(QStyle::CE_HeaderSection, &plain, p, &button);
            style.drawComplexControl(QStyle::CC_SpinBox, &complex, p, &button);
            style.drawComplexControl(QStyle::CC_ComboBox, &complex, p, &button);
            style.drawComplexControl(QStyle::CC_Slider, &complex, p, &button);
            style.drawComplexControl(QStyle::CC_ScrollBar, &complex, p, &button);
        });
        // The ten calls share one image, so a single pixel from one of them fails the test.
        QVERIFY(isBlank(image));
    }

    // Colours are written as six hex digits, or eight with the alpha last: "04050680" means red 4,
    // green 5, blue 6 and alpha 0x80.
    void paletteRoles()
    {
        CDataValue skin = styleSkin({{"ButtonColor", QStringLiteral("102030")},
                                     {"HighlightColor", QStringLiteral("405060")},
                                     {"BaseColor", QStringLiteral("708090")},
                                     {"BackgroundColor", QStringLiteral("A0B0C0")},
                                     {"TextColor", QStringLiteral("D0E0F0")},
                                     {"ButtonTextColor", QStringLiteral("010203")},
                                     {"WindowTextColor", QStringLiteral("04050680")}});
        CCustomStyle style(skin);
        QPalette palette;
        style.polish(palette);
        const QList<QPair<QPalette::ColorRole, QColor>> roles = {
            {QPalette::Button, QColor(0x10, 0x20, 0x30)},     {QPalette::Highlight, QColor(0x40, 0x50, 0x60)},
            {QPalette::Base, QColor(0x70, 0x80, 0x90)},       {QPalette::Window, QColor(0xA0, 0xB0, 0xC0)},
            {QPalette::Text, QColor(0xD0, 0xE0, 0xF0)},       {QPalette::ButtonText, QColor(1, 2, 3)},
            {QPalette::WindowText, QColor(4, 5, 6, 0x80)},
        };
        for (const auto &role : roles) {
            // The disabled group must match as well, so a skin colour is not greyed for disabled
            // widgets.
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                QCOMPARE(palette.color(group, role.first), role.second);
        }

        // Switched off: the palette is the base style's.
        CDataValue off = styleSkin({{"ButtonColor", QStringLiteral("102030")}}, CDataValue(false));
        CCustomStyle plain(off);
        QPalette untouched;
        plain.polish(untouched);
        // Compares against the skin's colour only, since the base style's own button colour is not
        // fixed here.
        QVERIFY(untouched.color(QPalette::Button) != QColor(0x10, 0x20, 0x30));
    }

    // The hint returns the colour as an int. Cast back to QRgb, the text "11223344" must give
    // alpha 0x44 in the top byte and 0x112233 below it.
    void gridLineHint()
    {
        CDataValue skin = styleSkin({{"TableGridLineColor", QStringLiteral("11223344")}});
        CCustomStyle style(skin);
        QCOMPARE(QRgb(style.styleHint(QStyle::SH_Table_GridLineColor)), qRgba(0x11, 0x22, 0x33, 0x44));
        // A working skin without the grid key must give the base style's answer, not a default
        // colour.
        CDataValue without = styleSkin({{"ButtonColor", QStringLiteral("112233")}});
        CCustomStyle plain(without);
        QScopedPointer<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
        QCOMPARE(plain.styleHint(QStyle::SH_Table_GridLineColor),
                 windows->styleHint(QStyle::SH_Table_GridLineColor));
    }

    // The style hides focus rectangles with the skin on, switched off or null. Windows and Fusion
    // are drawn with the same option as a counter-check, because a blank image proves nothing
    // unless the option makes other styles paint.
    void noFocusRectangles()
    {
        QPushButton button;
        QStyleOptionFocusRect option;
        option.rect = QRect(0, 0, 30, 20);
        // The keyboard flag matters: the Windows style may leave the rectangle out when focus did
        // not come from the keyboard.
        option.state = QStyle::State_Enabled | QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
        option.backgroundColor = Qt::white;
        const auto focusOf = [&](QStyle *style) {
            return paintOn(QSize(30, 20), [&](QPainter *p) {
                style->drawPrimitive(QStyle::PE_FrameFocusRect, &option, p, &button);
            });
        };
        QScopedPointer<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
        QVERIFY(!isBlank(focusOf(windows.data())));
        CDataValue on = styleSkin({{"Button", m_strip96}});
        CDataValue off = styleSkin({{"Button", m_strip96}}, CDataValue(false));
        CDataValue null;
        // The null skin is a default-constructed value without a map, so hiding the rectangle
        // cannot depend on any skin key.
        for (CDataValue *skin : {&on, &off, &null}) {
            CCustomStyle style(*skin);
            QVERIFY(isBlank(focusOf(&style)));
        }
        QScopedPointer<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        QVERIFY(!isBlank(focusOf(fusion.data())));
        CCleanlooksStyle cleanlooks;
        QVERIFY(isBlank(focusOf(&cleanlooks)));
    }

    // Apart from focus rectangles the Cleanlooks replacement draws exactly what Fusion draws.
    void cleanlooksIsFusionElsewhere()
    {
        QScopedPointer<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        CCleanlooksStyle cleanlooks;
        QPushButton button;
        QStyleOptionButton option;
        option.rect = QRect(0, 0, 60, 24);
        option.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_MouseOver;
        // The option is filled by hand, so it gets the button's palette here. Both styles read the
        // same option, which makes their images comparable.
        option.palette = button.palette();
        for (QStyle::PrimitiveElement element : {QStyle::PE_PanelButtonCommand, QStyle::PE_IndicatorCheckBox,
                                                 QStyle::PE_FrameLineEdit}) {
            const auto draw = [&](QStyle *style) {
                return paintOn(QSize(60, 24), [&](QPainter *p) { style->drawPrimitive(element, &option, p, &button); });
            };
            const QImage expected = draw(fusion.data());
            // Two blank images would also be equal, so the reference must show something first.
            QVERIFY(!isBlank(expected));
            // Compares whole images, so one differing pixel is enough to fail.
            QCOMPARE(draw(&cleanlooks), expected);
        }
    }

    // For PE_Frame the widget's class decides: a text edit gets the outline and a plain QFrame
    // nothing. The line edit frame needs no widget, as the null pointer below shows.
    void framesOnlyAroundTextEdits()
    {
        CDataValue skin = styleSkin({{"ButtonColor", QStringLiteral("112233")}});
        CCustomStyle style(skin);
        QTextEdit edit;
        QFrame frame;
        QStyleOptionFrame option;
        option.rect = QRect(0, 0, 40, 30);
        option.state = QStyle::State_Enabled | QStyle::State_Sunken;
        option.lineWidth = 2;
        const QImage editFrame = paintOn(QSize(40, 30), [&](QPainter *p) {
            style.drawPrimitive(QStyle::PE_Frame, &option, p, &edit);
        });
        // The outline is inset by one pixel: (1, 1) is on it, while the corners (0, 0) and (39,
        // 29) stay clear. The middle is not filled either.
        QCOMPARE(at(editFrame, 1, 1), kOutline);
        QCOMPARE(at(editFrame, 20, 1), kOutline);
        QCOMPARE(at(editFrame, 0, 0).alpha(), 0);
        QCOMPARE(at(editFrame, 20, 15).alpha(), 0);
        QCOMPARE(at(editFrame, 39, 29).alpha(), 0);
        QVERIFY(isBlank(paintOn(QSize(40, 30), [&](QPainter *p) {
            style.drawPrimitive(QStyle::PE_Frame, &option, p, &frame);
        })));
        const QImage lineEdit = paintOn(QSize(40, 30), [&](QPainter *p) {
            style.drawPrimitive(QStyle::PE_FrameLineEdit, &option, p, nullptr);
        });
        QCOMPARE(at(lineEdit, 1, 1), kOutline);
        QCOMPARE(at(lineEdit, 20, 15).alpha(), 0);
    }

    // The chunk width is the bar width times progress over the range from minimum to maximum. For
    // 50 of 0 to 100 on a 200 pixel bar that is 100.
    void progressChunks_data()
    {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("progress");
        QTest::addColumn<bool>("rightToLeft");
        QTest::addColumn<int>("chunkLeft");
        QTest::addColumn<int>("chunkWidth");
        QTest::newRow("half of 0-100") << 0 << 100 << 50 << false << 0 << 100;
        // The range is 110 - 10 = 100, but the progress of 60 is used as it is, giving 200 * 60 /
        // 100 = 120. With the minimum taken off it would be 100.
        QTest::newRow("minimum not subtracted") << 10 << 110 << 60 << false << 0 << 120;
        // The chunk grows from the right end, so it starts at 200 - 100 = 100.
        QTest::newRow("right to left") << 0 << 100 << 50 << true << 100 << 100;
        // A range of zero must not be divided by; it gives no chunk.
        QTest::newRow("maximum equals minimum") << 5 << 5 << 5 << false << 0 << 0;
        // The range is -10 here, and this too leaves the background alone.
        QTest::newRow("maximum below minimum") << 10 << 0 << 5 << false << 0 << 0;
        QTest::newRow("nothing done") << 0 << 100 << 0 << false << 0 << 0;
    }

    // Checks the chunk's edges, its colours at both ends and the background next to it. The row's
    // two chunk columns give the expected left edge and width.
    void progressChunks()
    {
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, progress);
        QFETCH(bool, rightToLeft);
        QFETCH(int, chunkLeft);
        QFETCH(int, chunkWidth);
        // Texture: left half red, right half blue, so the 180-degree turn shows.
        QImage texture(20, 10, QImage::Format_ARGB32);
        texture.fill(Qt::blue);
        // The temporary painter ends with this statement, so the image is free to be saved below.
        QPainter(&texture).fillRect(0, 0, 10, 10, Qt::red);
        const QString path = m_dir.filePath(QStringLiteral("chunk.png"));
        texture.save(path);
        const QColor background(0, 128, 0);
        CDataValue skin = styleSkin({{"ProcessBar", path}, {"ProcessBarBackground", QStringLiteral("008000")}});
        CCustomStyle style(skin);
        QStyleOptionProgressBar option;
        // The bar is 20 rows high and the image 30, so that drawing below the bar can be seen.
        option.rect = QRect(0, 0, 200, 20);
        option.state = QStyle::State_Enabled;
        option.minimum = minimum;
        option.maximum = maximum;
        option.progress = progress;
        option.direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
        const QImage image = paintOn(QSize(200, 30), [&](QPainter *p) {
            style.drawControl(QStyle::CE_ProgressBarContents, &option, p, nullptr);
        });
        // The background fill applies in every case.
        QCOMPARE(at(image, 199, 1), background);
        // With no chunk, both ends of the bar must show the background in a row a chunk would have
        // covered.
        if (chunkWidth == 0) {
            QCOMPARE(at(image, 0, 5), background);
            QCOMPARE(at(image, 199, 5), background);
            return;
        }
        const int right = chunkLeft + chunkWidth - 1;
        // The chunk is as high as the bar but three rows lower: row 2 is background, rows 3 to 22
        // are chunk and row 23 is untouched. Rows 20 to 22 are past the bar's own rectangle.
        QCOMPARE(at(image, chunkLeft, 2), background);
        QCOMPARE(at(image, chunkLeft, 22).alpha(), 255);
        QCOMPARE(at(image, chunkLeft, 23).alpha(), 0);
        // From right to left the texture is turned by 180 degrees, so its blue half comes first
        // and its red half last.
        const QColor first = rightToLeft ? QColor(Qt::blue) : QColor(Qt::red);
        const QColor last = rightToLeft ? QColor(Qt::red) : QColor(Qt::blue);
        QCOMPARE(at(image, chunkLeft, 3), first);
        QCOMPARE(at(image, right, 3), last);
        // The neighbouring column exists only when the chunk does not start at the bar's edge; the
        // same goes for the right end below.
        if (chunkLeft > 0)
            QCOMPARE(at(image, chunkLeft - 1, 5), background);
        if (right < 199)
            QCOMPARE(at(image, right + 1, 5), background);
    }

    // Nothing to count (0 to 0): chunks on the skin's trough say the work goes on.
    void busyBarShowsChunks()
    {
        // The texture is red, yet the chunks counted below are blue. A busy bar keeps the skin's
        // background but takes its chunk colour from the palette's highlight.
        QImage texture(20, 10, QImage::Format_ARGB32);
        texture.fill(Qt::red);
        const QString path = m_dir.filePath(QStringLiteral("busy-chunk.png"));
        texture.save(path);
        const QColor background(0, 128, 0);
        CDataValue skin = styleSkin({{"ProcessBar", path}, {"ProcessBarBackground", QStringLiteral("008000")}});
        CCustomStyle style(skin);
        QStyleOptionProgressBar option;
        option.rect = QRect(0, 0, 200, 20);
        option.state = QStyle::State_Enabled;
        // 0 to 0 is Qt's sign for a busy bar. The 5 to 5 range in progressChunks is just as empty
        // but must show no chunk.
        option.minimum = 0;
        option.maximum = 0;
        option.progress = 0;
        option.palette.setColor(QPalette::Highlight, QColor(0, 0, 255));
        const QImage image = paintOn(QSize(200, 30), [&](QPainter *p) {
            style.drawControl(QStyle::CE_ProgressBarContents, &option, p, nullptr);
        });
        // Counts both colours along row 10, each comparison adding 0 or 1. The minimum of 10
        // columns each leaves the number and position of the chunks open.
        int chunk = 0, trough = 0;
        for (int x = 0; x < 200; ++x) {
            chunk += at(image, x, 10) == QColor(0, 0, 255);
            trough += at(image, x, 10) == background;
        }
        QVERIFY2(chunk >= 10, qPrintable(QString::number(chunk)));
        QVERIFY2(trough >= 10, qPrintable(QString::number(trough)));
    }

    // Header sections use the button order: 1 hover, 2 pressed, 3 disabled. The separator is drawn
    // over the section's frame near its right edge.
    void headerSection()
    {
        const QDir dir(m_dir.path());
        CDataValue skin = styleSkin({
            {"HeadHoriSection", writeStrip(dir, QStringLiteral("section"), QSize(10, 10), frameColours())},
            {"HeadHoriSeparator", writePicture(dir, QStringLiteral("separator"), QSize(1, 1), Qt::black)},
        });
        CCustomStyle style(skin);
        QStyleOptionHeader option;
        // The section starts at (10, 5) rather than the origin, so a drawing that ignored the
        // rectangle's position would miss the sampled pixels. It covers columns 10 to 99 and rows
        // 5 to 28.
        option.rect = QRect(10, 5, 90, 24);
        option.orientation = Qt::Horizontal;
        option.state = QStyle::State_Enabled | QStyle::State_MouseOver;
        const QImage image = paintOn(QSize(120, 40), [&](QPainter *p) {
            style.drawControl(QStyle::CE_HeaderSection, &option, p, nullptr);
        });
        const QColor hover = frameColours().at(1);
        QCOMPARE(at(image, 10, 5), hover);
        // Separator 2 x 16 at left + 87, top + 8.
        QCOMPARE(at(image, 97, 13), QColor(Qt::black));
        // The separator picture is one pixel and must be stretched: columns 97 and 98, rows 13 to
        // 28. This point is its last corner and also the section's last row.
        QCOMPARE(at(image, 98, 28), QColor(Qt::black));
        // The next three points lie just left of, above and right of the separator, so they pin
        // its size from outside.
        QCOMPARE(at(image, 96, 13), hover);
        QCOMPARE(at(image, 97, 12), hover);
        QCOMPARE(at(image, 99, 20), hover);
        // Row 29 is the first one below the section and must stay untouched.
        QCOMPARE(at(image, 97, 29).alpha(), 0);

        // Pressed wins over hover. The sample at (50, 10) lies above the separator's first row and
        // far left of it.
        option.state = QStyle::State_Enabled | QStyle::State_Sunken | QStyle::State_MouseOver;
        QCOMPARE(at(paintOn(QSize(120, 40), [&](QPainter *p) {
                     style.drawControl(QStyle::CE_HeaderSection, &option, p, nullptr);
                 }),
                    50, 10),
                 frameColours().at(2));
        // No widget is passed, so the option's missing enabled flag decides here and gives frame 3
        // in spite of the hover.
        option.state = QStyle::State_MouseOver;
        QCOMPARE(at(paintOn(QSize(120, 40), [&](QPainter *p) {
                     style.drawControl(QStyle::CE_HeaderSection, &option, p, nullptr);
                 }),
                    50, 10),
                 frameColours().at(3));
    }

    // The handle takes its length from its picture and its thickness from the slider. The groove
    // takes its thickness from the picture. Both the rectangles and the painted result are
    // checked.
    void sliderRectangles()
    {
        const QDir dir(m_dir.path());
        CDataValue skin = styleSkin({
            {"SliderHoriHandle", writePicture(dir, QStringLiteral("handle"), QSize(20, 16), Qt::red)},
            {"SliderHoriGroove", writePicture(dir, QStringLiteral("groove"), QSize(40, 4), Qt::blue)},
        });
        CCustomStyle style(skin);
        ExposedSlider slider(Qt::Horizontal);
        // The style outlives the slider because it is declared first; setStyle does not take it
        // over.
        slider.setStyle(&style);
        slider.resize(120, 30);
        slider.setRange(0, 100);
        // At the minimum the handle stands at the left end and leaves the groove's right end free
        // for the colour checks.
        slider.setValue(0);
        QStyleOptionSlider option;
        // Copies the slider's size, range and value into the option, so it has to come after they
        // are set.
        slider.initStyleOption(&option);
        const QRect handle = style.subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
        QCOMPARE(handle.width(), 20);
        QCOMPARE(handle.top(), 0);
        // Rows 0 to 29 are the full height of the slider, although the handle picture has only 16
        // rows.
        QCOMPARE(handle.bottom(), 29);
        const QRect groove = style.subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, &slider);
        // The 6 equals (16 - 4) / 2, half the difference between the two pictures' heights.
        // Centring the groove in the 30 pixel slider would give 13.
        QCOMPARE(groove.top(), 6);
        QCOMPARE(groove.height(), 4);

        const QImage shot = slider.grab().toImage();
        QCOMPARE(shot.pixelColor(handle.left() + 5, 2), QColor(Qt::red));
        // Row 7 is inside the groove's rows 6 to 9, and row 11 in the next check is just below
        // them, so the groove must not be stretched to the slider's height.
        QCOMPARE(shot.pixelColor(groove.right() - 8, 7), QColor(Qt::blue));
        QVERIFY(shot.pixelColor(groove.right() - 8, 11) != QColor(Qt::blue));
    }

    // Only the active part keeps hover and pressed; the other button shows its normal frame.
    void spinBoxParts()
    {
        const QDir dir(m_dir.path());
        CDataValue skin = styleSkin({{"SpinUp", m_strip96}, {"SpinDown", m_strip96}});
        CCustomStyle style(skin);
        ExposedSpinBox spin;
        spin.setStyle(&style);
        spin.resize(80, 30);
        QStyleOptionSpinBox option;
        spin.initStyleOption(&option);
        // These flags apply to the spin box as a whole. The line after names the up button as the
        // active part, and it alone may show them.
        option.state |= QStyle::State_Enabled | QStyle::State_Sunken | QStyle::State_MouseOver;
        option.activeSubControls = QStyle::SC_SpinBoxUp;
        // Asks for the edit field and both buttons, so that one drawing call paints the parts
        // checked below.
        option.subControls = QStyle::SC_All;
        const QRect up = style.subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, &spin);
        const QRect down = style.subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, &spin);
        const QRect edit = style.subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, &spin);
        // An empty rectangle would make the centre points meaningless, so this is checked before
        // drawing.
        QVERIFY(up.isValid() && down.isValid());
        const QImage image = paintOn(QSize(80, 30), [&](QPainter *p) {
            style.drawComplexControl(QStyle::CC_SpinBox, &option, p, &spin);
        });
        // The up button is pressed and hovered, which gives frame 2. The down button gets the same
        // state but is not active, so it must fall back to frame 0.
        QCOMPARE(at(image, up.center().x(), up.center().y()), frameColours().at(2));
        QCOMPARE(at(image, down.center().x(), down.center().y()), frameColours().at(0));
        // The outline runs one pixel outside the edit field's rectangle.
        QCOMPARE(at(image, edit.left() - 1, edit.center().y()), kOutline);
        // The edit field itself is left unfilled.
        QCOMPARE(at(image, edit.center().x(), edit.center().y()).alpha(), 0);
    }

    // The arrow picture does not fill the arrow rectangle exactly. It starts one row below its top
    // and reaches one column past its right edge, which the three samples show.
    void comboArrow()
    {
        CDataValue skin = styleSkin({{"ComboArrow", m_strip96}});
        CCustomStyle style(skin);
        ExposedComboBox combo;
        combo.setStyle(&style);
        combo.resize(120, 26);
        QStyleOptionComboBox option;
        combo.initStyleOption(&option);
        // Replaces the state instead of adding to it, so nothing initStyleOption put there can
        // change the choice of frame.
        option.state = QStyle::State_Enabled | QStyle::State_MouseOver;
        option.subControls = QStyle::SC_All;
        const QRect arrow = style.subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, &combo);
        const QImage image = paintOn(QSize(120, 26), [&](QPainter *p) {
            style.drawComplexControl(QStyle::CC_ComboBox, &option, p, &combo);
        });
        const QColor hover = frameColours().at(1);
        QCOMPARE(at(image, arrow.left(), arrow.top() + 1), hover);
        QCOMPARE(at(image, arrow.right() + 1, arrow.bottom() - 2), hover);
        QVERIFY(at(image, arrow.left(), arrow.top()) != hover);
        // The frame came from the base style first.
        QVERIFY(at(image, 5, 13).alpha() > 0);
    }

    // The same rules as for the horizontal slider with the axes swapped: the handle is as long as
    // its picture and as wide as the slider.
    void verticalSliderRectangles()
    {
        const QDir dir(m_dir.path());
        CDataValue skin = styleSkin({
            {"SliderVertHandle", writePicture(dir, QStringLiteral("vhandle"), QSize(16, 10), Qt::red)},
            {"SliderVertGroove", writePicture(dir, QStringLiteral("vgroove"), QSize(6, 40), Qt::blue)},
        });
        CCustomStyle style(skin);
        ExposedSlider slider(Qt::Vertical);
        slider.setStyle(&style);
        slider.resize(24, 120);
        QStyleOptionSlider option;
        slider.initStyleOption(&option);
        const QRect handle = style.subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
        QCOMPARE(handle.height(), 10);
        QCOMPARE(handle.left(), 0);
        QCOMPARE(handle.right(), 23);
        const QRect groove = style.subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, &slider);
        // Again half the difference between the pictures, (16 - 6) / 2 = 5. Centring in the 24
        // pixel slider would give 9.
        QCOMPARE(groove.left(), 5);
        QCOMPARE(groove.width(), 6);
        const QImage shot = slider.grab().toImage();
        // The value is 0 and a vertical slider has its minimum at the bottom, so the top of the
        // groove is free. Column 7 is within its columns 5 to 10.
        QCOMPARE(shot.pixelColor(7, groove.top() + 5), QColor(Qt::blue));
        // Column 3 is outside the groove, so red there shows that the handle spans the slider's
        // width.
        QCOMPARE(shot.pixelColor(3, handle.center().y()), QColor(Qt::red));
    }

    // With only the vertical channel given, a horizontal bar gets the base style's groove under
    // the skin's parts, a vertical one the skin's channel.
    void channelPerOrientation()
    {
        const QDir dir(m_dir.path());
        // The arrows and their frames are one grey, as they only have to be present; the test
        // looks at the channel.
        const QList<QColor> grey = {Qt::gray, Qt::gray, Qt::gray, Qt::gray};
        CDataValue skin = styleSkin({
            {"ScrollLeftArrow", writeStrip(dir, QStringLiteral("l"), QSize(8, 8), grey)},
            {"ScrollRightArrow", writeStrip(dir, QStringLiteral("r"), QSize(8, 8), grey)},
            {"ScrollUpArrow", writeStrip(dir, QStringLiteral("u"), QSize(8, 8), grey)},
            {"ScrollDownArrow", writeStrip(dir, QStringLiteral("d"), QSize(8, 8), grey)},
            {"ScrollHoriHandle", writeStrip(dir, QStringLiteral("hh"), QSize(12, 8), frameColours())},
            {"ScrollVertHandle", writeStrip(dir, QStringLiteral("vh"), QSize(8, 12), frameColours())},
            {"ScrollVertChannel", writePicture(dir, QStringLiteral("vc"), QSize(4, 4), Qt::darkGreen)},
        });
        CCustomStyle style(skin);
        QScrollBar vertical(Qt::Vertical);
        vertical.setStyle(&style);
        vertical.setRange(0, 10);
        // A page step of 1 in a range of 0 to 10 keeps the handle short, and at value 0 it stands
        // at the top. Row 180 therefore shows bare channel above the down arrow.
        vertical.setPageStep(1);
        vertical.resize(16, 200);
        QCOMPARE(vertical.grab().toImage().pixelColor(8, 180), QColor(Qt::darkGreen));

        QScrollBar horizontal(Qt::Horizontal);
        horizontal.setStyle(&style);
        horizontal.setRange(0, 10);
        horizontal.setPageStep(1);
        horizontal.resize(200, 16);
        const QColor groove = horizontal.grab().toImage().pixelColor(180, 8);
        // Two checks again: the vertical channel was not borrowed for the horizontal bar, and the
        // groove was not left empty.
        QVERIFY(groove != QColor(Qt::darkGreen));
        QVERIFY(groove.alpha() > 0);
    }

    void rightToLeftScrollBarArrows()
    {
        const QDir dir(m_dir.path());
        // The four frames of each arrow have one colour, so the result does not depend on the
        // state the bar is drawn in.
        const QList<QColor> left = {Qt::red, Qt::red, Qt::red, Qt::red};
        const QList<QColor> right = {Qt::blue, Qt::blue, Qt::blue, Qt::blue};
        CDataValue skin = styleSkin({
            {"ScrollLeftArrow", writeStrip(dir, QStringLiteral("left"), QSize(8, 8), left)},
            {"ScrollRightArrow", writeStrip(dir, QStringLiteral("right"), QSize(8, 8), right)},
            {"ScrollHoriHandle", writeStrip(dir, QStringLiteral("hhandle"), QSize(12, 8), frameColours())},
            {"ScrollHoriChannel", writePicture(dir, QStringLiteral("channel"), QSize(4, 4), Qt::darkGreen)},
        });
        CCustomStyle style(skin);
        // The arrows must not change places when the layout is turned round, so both directions
        // expect the same colours.
        for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            QScrollBar bar(Qt::Horizontal);
            bar.setStyle(&style);
            bar.setLayoutDirection(direction);
            bar.resize(200, 16);
            const QImage shot = bar.grab().toImage();
            // Each end keeps its outward arrow.
            QCOMPARE(shot.pixelColor(3, 8), QColor(Qt::red));
            // Columns 3 and 196 are equally far from the two ends of the 200 pixel bar.
            QCOMPARE(shot.pixelColor(196, 8), QColor(Qt::blue));
        }
    }

private:
    // Set by init and emptied by cleanup, so it is filled only while a case runs.
    QScopedPointer<MessageTrap> m_trap;
    // Holds the pictures the tests write and removes them with the test object. Tests share this
    // directory, so picture names must differ unless a file may be overwritten.
    QTemporaryDir m_dir;
    QString m_strip96;
    QString m_indicator;
    QString m_sunken;
    // Path of a picture that does not exist, used with the Button, Check and Radio keys.
    QString m_missing;
};

// Supplies a main() with a QApplication, needed for the widgets and the pixmap work of the styles.
QTEST_MAIN(TestCustomStyle)
#include "tst_skinwidgets_customstyle.moc"
