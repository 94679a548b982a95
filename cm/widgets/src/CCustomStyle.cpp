/*
 * Paints widgets with the pictures and colours of a skin on top of Qt's Windows style. Qt enters
 * through the overridden QStyle methods; each looks at m_bUseStyleParam and the text fields of
 * m_styleParam, then paints the skin's part or hands the call to QProxyStyle. Layout and painting
 * are tied together: the complex controls ask subControlRect() through proxy() for the rectangles
 * they fill. Helpers at the top choose a frame of a picture set from the widget state and keep
 * scaled copies in the pixmap cache. A null or missing picture is skipped at the point of drawing.
 */
#include "CCustomStyle.h"

#include <CDataValue.h>

#include <QtGui/QPainter>
#include <QtGui/QPixmapCache>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QTextEdit>

namespace {

// Line colour shared by the text edit, line edit and spin box outlines; it does not come from the
// skin.
const QColor kOutline(176, 184, 192);

// Normal-order strips: 0 normal, 1 hover, 2 pressed, 3 disabled.
int normalFrame(bool enabled, bool pressed, bool hovered)
{
    // The order of the tests is the priority: disabled beats pressed, and pressed beats hover. A
    // button held down under the mouse therefore gives 2, not 1.
    if (!enabled)
        return 3;
    if (pressed)
        return 2;
    return hovered ? 1 : 0;
}

int normalFrame(QStyle::State state)
{
    return normalFrame(state & QStyle::State_Enabled, state & QStyle::State_Sunken,
                       state & QStyle::State_MouseOver);
}

// Indicator-order strips: 0 checked, 1 unchecked, then the same two disabled.
int indicatorFrame(bool enabled, bool on)
{
    // The sum gives the index directly: enabled and checked is 0 + 0 = 0, disabled and unchecked
    // is 2 + 1 = 3.
    return (enabled ? 0 : 2) + (on ? 0 : 1);
}

// The widget's own disabled attribute; without a widget, the option's state.
bool widgetEnabled(const QStyleOption *option, const QWidget *widget)
{
    return widget ? !widget->testAttribute(Qt::WA_Disabled) : bool(option->state & QStyle::State_Enabled);
}

// A complex control has one state for all its parts. The part under the mouse or held down keeps
// it whole; the others lose hover, on and pressed, so that only one arrow lights up. The enabled
// bit stays, so a disabled control still shows frame 3 on each part.
QStyle::State partState(const QStyleOptionComplex *option, QStyle::SubControl part)
{
    if (option->activeSubControls & part)
        return option->state;
    return option->state & ~(QStyle::State_MouseOver | QStyle::State_On | QStyle::State_Sunken);
}

// Skin pictures never change while a style lives, so a scaled copy is kept in the process-wide
// pixmap cache under the source picture's key and the target size.
QPixmap scaled(const QPixmap &pixmap, int width, int height)
{
    // Callers may pass a size worked out by subtraction, which can drop to zero or below. They get
    // a null pixmap back and skip the drawing, so they need no size check of their own.
    if (pixmap.isNull() || width <= 0 || height <= 0)
        return QPixmap();
    // A picture that already fits is returned as it is and takes no room in the cache.
    if (pixmap.width() == width && pixmap.height() == height)
        return pixmap;
    // cacheKey() identifies the pixmap's contents, so two skin pictures never share an entry, and
    // the size keeps several scaled copies of one picture apart.
    const QString key = QStringLiteral("skinwidgets-scaled:%1:%2x%3").arg(pixmap.cacheKey()).arg(width).arg(height);
    QPixmap result;
    if (QPixmapCache::find(key, &result))
        return result;
    // Reached on first use and again whenever the cache has dropped the entry. The result is
    // returned whether or not the insert finds room.
    result = pixmap.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPixmapCache::insert(key, result);
    return result;
}

QPixmap scaled(const QPixmap &pixmap, const QSize &size)
{
    return scaled(pixmap, size.width(), size.height());
}

void outline(QPainter *painter, const QRect &rect)
{
    // The pen and brush are put back at the end, because the painter belongs to the caller and
    // goes on being used. A one pixel pen makes drawRect() reach one pixel beyond the right and
    // bottom of the rectangle, which the callers' offsets allow for.
    painter->save();
    painter->setPen(QPen(kOutline, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect);
    painter->restore();
}

int widgetWidth(const QStyleOption *option, const QWidget *widget)
{
    // Without a widget the far edge of the option's rectangle stands in for the width: x 10 and
    // width 90 give 100.
    return widget ? widget->width() : option->rect.x() + option->rect.width();
}

int widgetHeight(const QStyleOption *option, const QWidget *widget)
{
    return widget ? widget->height() : option->rect.y() + option->rect.height();
}

} // namespace

// Two separate Windows styles are made. The base one has this object as its proxy, so its internal
// calls come back to the overrides here. m_plainStyle has no such link and works with its own
// unmodified metrics. The skin flag starts as false, before initParam() reads the skin.
CCustomStyle::CCustomStyle(CDataValue &skin)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))),
      m_bUseStyleParam(false),
      m_plainStyle(QStyleFactory::create(QStringLiteral("Windows")))
{
    initParam(skin);
}

CCustomStyle::~CCustomStyle() = default;

void CCustomStyle::polish(QPalette &palette)
{
    // The base style goes first so that the skin's colours are laid over its palette; the other
    // way round it could overwrite them.
    QProxyStyle::polish(palette);
    if (!m_bUseStyleParam)
        return;
    const struct
    {
        const QString &text;
        const QColor &colour;
        QPalette::ColorRole role;
    } roles[] = {
        {m_styleParam.strButtonColor, m_styleParam.colorButton, QPalette::Button},
        {m_styleParam.strHighlightColor, m_styleParam.colorHighlight, QPalette::Highlight},
        {m_styleParam.strBaseColor, m_styleParam.colorBase, QPalette::Base},
        {m_styleParam.strBackgroundColor, m_styleParam.colorBackground, QPalette::Window},
        {m_styleParam.strTextColor, m_styleParam.colorText, QPalette::Text},
        {m_styleParam.strButtonTextColor, m_styleParam.colorButtonText, QPalette::ButtonText},
        {m_styleParam.strWindowTextColor, m_styleParam.colorWindowText, QPalette::WindowText},
    };
    // Only roles whose text is given are replaced. QPalette::All covers the active, inactive and
    // disabled groups alike, so a disabled widget gets the same text colour as an enabled one
    // unless the drawing code greys it, as CE_MenuItem does.
    for (const auto &entry : roles) {
        if (!entry.text.isEmpty())
            palette.setBrush(QPalette::All, entry.role, QBrush(entry.colour, Qt::SolidPattern));
    }
}

int CCustomStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    if (m_bUseStyleParam) {
        // Zero means that the skin has no say: metrics outside the switch leave it at 0, and a
        // size that is zero or negative falls through to the base style in the same way.
        int value = 0;
        switch (metric) {
        case PM_SliderLength: value = m_styleParam.nSliderHoriHandleWidth; break;
        case PM_IndicatorWidth: value = m_styleParam.nCheckWidth; break;
        case PM_IndicatorHeight: value = m_styleParam.nCheckHeight; break;
        case PM_ExclusiveIndicatorWidth: value = m_styleParam.nRadioWidth; break;
        case PM_ExclusiveIndicatorHeight: value = m_styleParam.nRadioHeight; break;
        case PM_HeaderMarkSize: value = m_styleParam.nSortArrowWidth; break;
        default: break;
        }
        if (value > 0)
            return value;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int CCustomStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                            QStyleHintReturn *returnData) const
{
    // A style hint can only be an int, so the colour travels as its 32 bit ARGB value. The cast
    // may come out negative, but the bits are kept and the table view turns them back into a
    // colour.
    if (m_bUseStyleParam && hint == SH_Table_GridLineColor && !m_styleParam.strTableGridLineColor.isEmpty())
        return static_cast<int>(m_styleParam.colorTableGridLine.rgba());
    if (m_bUseStyleParam && hint == SH_Menu_AllowActiveAndDisabled)
        return 0;  // a menu entry that cannot act is never highlighted
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect CCustomStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                                   const QWidget *widget) const
{
    if (!m_bUseStyleParam)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    // Spin boxes are laid out by the plain style, so the skin's metrics cannot shift their
    // buttons. drawSpinBox() gets its rectangles through this same path, which keeps the painted
    // buttons where the clicks are tested.
    if (control == CC_SpinBox)
        return m_plainStyle->subControlRect(control, option, sub, widget);

    // The base style works out where the handle stands for the current value. The code below keeps
    // that position along the slider and replaces only the handle's length and the extent across.
    QRect rect = QProxyStyle::subControlRect(control, option, sub, widget);
    const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_Slider || !slider)
        return rect;
    const StyleParam &sp = m_styleParam;
    if (slider->orientation == Qt::Horizontal && sp.nSliderHoriHandleWidth > 0) {
        if (sub == SC_SliderHandle) {
            // QRect::right() is the last pixel inside, hence the - 1: left 40 and a handle width
            // of 11 give right 50. Across the slider the handle takes the full widget height.
            rect.setRight(rect.left() + sp.nSliderHoriHandleWidth - 1);
            rect.setTop(0);
            rect.setBottom(widgetHeight(option, widget) - 1);
        } else if (sub == SC_SliderGroove) {
            // Centres the groove on the handle's thickness. With a handle height of 20 and a
            // groove height of 6, d is 7 and the groove covers rows 7 to 12.
            const int d = (sp.nSliderHoriHandleHeight - sp.nSliderHoriGrooveHeight) / 2;
            rect.setTop(d);
            rect.setBottom(d + sp.nSliderHoriGrooveHeight - 1);
        }
    } else if (slider->orientation == Qt::Vertical && sp.nSliderVertHandleWidth != 0) {
        if (sub == SC_SliderHandle) {
            // The vertical case swaps the axes: the top stays where the base style put it, the
            // handle's height is the length along the slider, and the full widget width is used
            // across.
            rect.setBottom(rect.top() + sp.nSliderVertHandleHeight - 1);
            rect.setLeft(0);
            rect.setRight(widgetWidth(option, widget) - 1);
        } else if (sub == SC_SliderGroove) {
            const int d = (sp.nSliderVertHandleWidth - sp.nSliderVertGrooveWidth) / 2;
            rect.setLeft(d);
            rect.setRight(d + sp.nSliderVertGrooveWidth - 1);
        }
    }
    return rect;
}

void CCustomStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    // Tested before the skin flag, so the focus frame stays away even when no skin is in use.
    if (element == PE_FrameFocusRect)
        return;
    if (!m_bUseStyleParam || !option) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const StyleParam &sp = m_styleParam;
    const QRect &r = option->rect;
    switch (element) {
    // With a skin, only text edits get a frame line; other widgets that ask for PE_Frame get none.
    // For a rectangle from 0 to 99 the line runs at 1 and 98, one pixel in on each side.
    case PE_Frame:
        if (qobject_cast<const QTextEdit *>(widget))
            outline(painter, QRect(QPoint(r.left() + 1, r.top() + 1), QPoint(r.right() - 2, r.bottom() - 2)));
        return;
    case PE_FrameLineEdit:
        // The offsets leave one pixel free at the left and top and two at the right and bottom:
        // for 0 to 99 the line runs at 1 and 97.
        outline(painter, QRect(QPoint(r.left() + 1, r.top() + 1), QPoint(r.right() - 3, r.bottom() - 3)));
        return;
    case PE_PanelButtonCommand:
        // The panel is also requested for buttons of other classes. Those, and push buttons in a
        // skin without a button picture, go on to the base style.
        if (!qobject_cast<const QPushButton *>(widget) || sp.strButton.isEmpty())
            break;
        drawButtonPanel(option, painter, widget);
        return;
    case PE_IndicatorCheckBox:
        if (sp.strCheck.isEmpty())
            break;
        drawIndicator(false, option, painter, widget);
        return;
    case PE_IndicatorRadioButton:
        if (sp.strRadio.isEmpty())
            break;
        drawIndicator(true, option, painter, widget);
        return;
    case PE_IndicatorHeaderArrow: {
        const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
        if (!header)
            return;
        // Each direction needs its own key. If the one asked for is not given, or the column is
        // not sorted, control reaches the base style. The picture is stretched to the whole
        // rectangle, whose size can follow nSortArrowWidth through PM_HeaderMarkSize.
        if (header->sortIndicator == QStyleOptionHeader::SortUp && !sp.strHeadSortArrowUp.isEmpty()) {
            painter->drawPixmap(r, sp.pixHeadSortArrowUp);
            return;
        }
        if (header->sortIndicator == QStyleOptionHeader::SortDown && !sp.strHeadSortArrowDown.isEmpty()) {
            painter->drawPixmap(r, sp.pixHeadSortArrowDown);
            return;
        }
        break;
    }
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// Builds the panel from three pictures: two end pieces that keep their own width and a middle
// repeated between them. Widening a button therefore does not distort its corners; only the height
// is scaled.
bool CCustomStyle::drawButtonPanel(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    if (!qstyleoption_cast<const QStyleOptionButton *>(option))
        return false;
    const QStyle::State state = option->state;
    // State_On counts as pressed, so a checked toggle button keeps showing frame 2 after the mouse
    // is released. Hover is taken into account only while the option itself says enabled.
    const int frame = normalFrame(widgetEnabled(option, widget), state & (State_Sunken | State_On),
                                  (state & State_Enabled) && (state & State_MouseOver));
    const QRect &r = option->rect;
    const StyleParam &sp = m_styleParam;
    const QPixmap left = scaled(sp.pixButtonLeft[frame], sp.pixButtonLeft[frame].width(), r.height());
    const QPixmap middle = scaled(sp.pixButtonMiddle[frame], sp.pixButtonMiddle[frame].width(), r.height());
    const QPixmap right = scaled(sp.pixButtonRight[frame], sp.pixButtonRight[frame].width(), r.height());
    painter->save();
    if (!left.isNull())
        painter->drawPixmap(r.left(), r.top(), left);
    // The middle gets what the ends leave: 100 pixels with two ends of 8 give 84, starting at 8. A
    // missing end has width 0 and gives its room to the middle. If the ends use up the whole
    // width, the rectangle is invalid and the middle is left out.
    const QRect middleRect(r.left() + left.width(), r.top(), r.width() - left.width() - right.width(),
                           middle.height());
    if (!middle.isNull() && middleRect.isValid())
        painter->drawTiledPixmap(middleRect, middle);
    // right() is the last pixel inside, so 1 is added before the width is taken off: for 0 to 99
    // and a width of 8 the piece starts at 92 and ends at 99.
    if (!right.isNull())
        painter->drawPixmap(r.right() + 1 - right.width(), r.top(), right);
    painter->restore();
    return true;
}

// Paints check boxes and radio buttons alike. A check box looks the same while held down, whereas
// an enabled radio button switches to the sunken picture whether it is checked or not, and to the
// checked frame 0 if the skin has none.
void CCustomStyle::drawIndicator(bool radio, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    if (!qstyleoption_cast<const QStyleOptionButton *>(option))
        return;
    const StyleParam &sp = m_styleParam;
    const bool enabled = widgetEnabled(option, widget);
    const bool on = option->state & State_On;
    painter->save();
    QPixmap picture;
    if (!radio)
        picture = sp.pixCheck[indicatorFrame(enabled, on)];
    else if (enabled && (option->state & State_Sunken))
        picture = sp.strRadioSunken.isEmpty() ? sp.pixRadio[0] : sp.pixRadioSunken;
    else
        picture = sp.pixRadio[indicatorFrame(enabled, on)];
    // The picture is first scaled to exactly the size of the rectangle, so the tiled call below
    // lays down a single copy.
    const QPixmap fitted = scaled(picture, option->rect.size());
    if (!fitted.isNull())
        painter->drawTiledPixmap(option->rect, fitted);

    // Indicators are also painted for other widgets, such as a checkable group box, or with no
    // widget at all. The palette change below is meant for real radio buttons and check boxes;
    // changing a group box here would alter its own background.
    const bool ownsBackground = radio ? qobject_cast<const QRadioButton *>(widget) != nullptr
                                      : qobject_cast<const QCheckBox *>(widget) != nullptr;
    if (ownsBackground) {
        // The indicator picture carries the look; the control itself stays see-through.
        QPalette palette = widget->palette();
        // Alpha 0 makes the window brush fully transparent, and using all colour groups keeps it
        // so when the control is disabled or its window loses focus.
        palette.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(255, 255, 255, 0)));
        const_cast<QWidget *>(widget)->setPalette(palette);
    }
    painter->restore();
}

void CCustomStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    if (!m_bUseStyleParam || !option) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const StyleParam &sp = m_styleParam;
    switch (element) {
    // The trough is filled together with the contents, in drawProgressChunk() or in the busy
    // branch below, so nothing is painted at this stage.
    case CE_ProgressBarGroove:
        return;
    case CE_ProgressBarContents:
        if (sp.strProcessBar.isEmpty())
            break;
        // A busy bar (nothing to count, 0 to 0) shows the base style's moving chunks on the skin's
        // trough: work goes on, though no share of it can be shown.
        if (const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option);
            bar && bar->minimum == 0 && bar->maximum == 0) {
            if (!sp.strProcessBarBackground.isEmpty())
                painter->fillRect(bar->rect, QBrush(sp.colorProcessBarBackground, Qt::SolidPattern));
            break;
        }
        drawProgressChunk(option, painter, widget);
        return;
    case CE_ProgressBarLabel: {
        // Depends on the same key as the contents, so that bar and text come from one source:
        // either both from here or both from the base style. The text is centred on the whole bar,
        // not on the filled share.
        if (sp.strProcessBar.isEmpty())
            break;
        if (const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option))
            painter->drawText(bar->rect, Qt::AlignCenter, bar->text);
        return;
    }
    case CE_HeaderSection:
        drawHeaderSection(option, painter, widget);
        return;
    case CE_MenuItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            if (item->state & State_Enabled)
                break;
            // The skin's colours hold for every colour group, so a disabled entry would read as an
            // enabled one: its text goes halfway to the menu's face, and it is not highlighted.
            QStyleOptionMenuItem disabled(*item);
            // The option is const and belongs to the caller, so the changes go into a copy.
            // Without State_Selected the base style paints no highlight behind the entry.
            disabled.state &= ~State_Selected;
            const QColor text = item->palette.color(QPalette::ButtonText);
            const QColor face = item->palette.color(QPalette::Button);
            // Averages each channel: a text value of 0 on a face value of 240 gives 120.
            const QColor grey((text.red() + face.red()) / 2, (text.green() + face.green()) / 2,
                              (text.blue() + face.blue()) / 2);
            // The grey goes into all three text roles, so the entry comes out grey whichever of
            // them the base style draws with.
            disabled.palette.setColor(QPalette::Text, grey);
            disabled.palette.setColor(QPalette::ButtonText, grey);
            disabled.palette.setColor(QPalette::WindowText, grey);
            // The call goes straight to the base class. The copy is still disabled, so sending it
            // through this class's drawControl() would enter the same branch again without end.
            QProxyStyle::drawControl(element, &disabled, painter, widget);
            return;
        }
        break;
    case CE_HeaderEmptyArea:
        // Without a colour for it, the strip beyond the last section is left to the base style.
        if (option->rect.isValid() && !sp.strHeaderEmptyAreaColor.isEmpty()) {
            painter->fillRect(option->rect, QBrush(sp.colorHeaderEmptyArea, Qt::SolidPattern));
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

// Paints the trough and then the filled share. The share is first built as a pixmap of its own,
// because it has to be turned round as a whole for right-to-left bars.
void CCustomStyle::drawProgressChunk(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option);
    if (!bar || !bar->rect.isValid())
        return;
    const StyleParam &sp = m_styleParam;
    const QRect &r = bar->rect;
    if (!sp.strProcessBarBackground.isEmpty())
        painter->fillRect(r, QBrush(sp.colorProcessBarBackground, Qt::SolidPattern));
    // A busy bar (maximum not above minimum) has no proportion to show.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    // The subtraction is done in 64 bits, since the distance between two int limits may not fit in
    // an int. Leaving here also keeps the division below from dividing by zero; the trough is
    // already painted by then.
    if (range <= 0)
        return;
    // A bar 200 pixels wide at progress 25 in a range of 0 to 100 gives 200 * 25 / 100 = 50
    // pixels. The product is 64 bit so that large progress values do not overflow.
    const qint64 chunkWidth = qint64(r.width()) * bar->progress / range;
    const int h = sp.pixProcessBar.height();
    // Covers the cases with nothing to paint: no progress yet, a negative progress after a reset,
    // a share that rounds down to 0, or a null picture. The upper limit keeps the pixmap's width
    // at 32767 or less.
    if (chunkWidth <= 0 || chunkWidth > 0x7fff || h <= 0)
        return;
    const int w = int(chunkWidth);
    QPixmap chunk(w, h);
    chunk.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is used as a source; a pixmap should
        // not be drawn while a painter is still active on it.
        QPainter chunkPainter(&chunk);
        // A texture brush repeats the picture from the left edge, so a longer bar shows more
        // copies rather than a stretched one. The chunk has the picture's own height, which gives
        // a single row.
        chunkPainter.fillRect(chunk.rect(), QBrush(Qt::black, sp.pixProcessBar));
    }
    if (bar->direction != Qt::RightToLeft) {
        painter->drawPixmap(QRect(0, 3, w, r.height()), chunk);
        return;
    }
    QPixmap turned(chunk.size());
    turned.fill(Qt::transparent);
    {
        QPainter turnPainter(&turned);
        // Turns the chunk by 180 degrees about its centre: the origin moves to the middle, the
        // rotation follows, and the second translate moves it back. Without the translates the
        // image would land outside the pixmap.
        turnPainter.translate(w / 2.0, h / 2.0);
        turnPainter.rotate(180);
        turnPainter.translate(-w / 2.0, -h / 2.0);
        turnPainter.drawPixmap(turned.rect(), chunk);
    }
    // A right-to-left bar grows from the right edge: in a widget 200 wide, a chunk of 50 starts at
    // 150.
    painter->drawPixmap(QRect(widgetWidth(option, widget) - w, 3, w, r.height()), turned);
}

// Chooses the face of a header section in a fixed order: the skin's picture, then a gradient if
// both of its colours are given, then the base style. The separator is added only after one of the
// first two, since the base style paints its own edges.
void CCustomStyle::drawHeaderSection(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
    if (!header || !header->rect.isValid())
        return;
    const StyleParam &sp = m_styleParam;
    const QRect &r = header->rect;
    const int W = r.width();
    const int H = r.height();
    const bool horizontal = header->orientation == Qt::Horizontal;
    if (!horizontal && header->orientation != Qt::Vertical) {
        QProxyStyle::drawControl(CE_HeaderSection, option, painter, widget);
        return;
    }
    const QString &sectionKey = horizontal ? sp.strHeadHoriSection : sp.strHeadVertSection;
    const StyleParam::Frames &frames = horizontal ? sp.pixHeadHoriSection : sp.pixHeadVertSection;
    if (!sectionKey.isEmpty()) {
        // The picture is stretched over the whole section, and hover or pressed is taken from the
        // section's own state.
        const QPixmap section = scaled(frames[normalFrame(header->state)], W, H);
        if (!section.isNull())
            painter->drawPixmap(r.left(), r.top(), section);
    } else if (!sp.strHeaderSectionBeginColor.isEmpty() && !sp.strHeaderSectionEndColor.isEmpty()) {
        // The gradient runs across the header's thickness: top to bottom in a horizontal header,
        // left to right in a vertical one. It starts at 0 because sections begin at 0 in that
        // direction.
        QLinearGradient gradient(0, 0, horizontal ? 0 : W, horizontal ? H : 0);
        gradient.setColorAt(0, sp.colorHeaderSectionBegin);
        gradient.setColorAt(1, sp.colorHeaderSectionEnd);
        painter->setBrush(gradient);
        painter->drawRect(r);
    } else {
        QProxyStyle::drawControl(CE_HeaderSection, option, painter, widget);
        return;
    }
    if (horizontal && !sp.strHeadHoriSeparator.isEmpty()) {
        // The line is 2 pixels wide and leaves the top third free: with H 24 it is 16 high and
        // starts 8 down. Placed at right() - 2, it leaves the last pixel column uncovered. In a
        // very flat section the height becomes 0 and no line is drawn.
        const QPixmap line = scaled(sp.pixHeadHoriSeparator, 2, 2 * H / 3);
        if (!line.isNull())
            painter->drawPixmap(r.right() - 2, r.top() + H / 3, line);
    } else if (!horizontal && !sp.strHeadVertSeparator.isEmpty()) {
        const QPixmap line = scaled(sp.pixHeadVertSeparator, 2 * W / 3, 2);
        if (!line.isNull())
            painter->drawPixmap(r.left() + W / 3, r.bottom() - 2, line);
    }
}

void CCustomStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                      QPainter *painter, const QWidget *widget) const
{
    // Spin and combo boxes are checked for their pictures here. Sliders and scroll bars need
    // different keys for each orientation, so drawSlider() and drawScrollBar() check their own and
    // fall back to the base style themselves.
    if (m_bUseStyleParam && option) {
        const StyleParam &sp = m_styleParam;
        switch (control) {
        case CC_SpinBox:
            // One missing arrow sends the whole control to the base style, so a skinned button
            // never stands next to an unskinned one.
            if (sp.strSpinUp.isEmpty() || sp.strSpinDown.isEmpty())
                break;
            drawSpinBox(option, painter, widget);
            return;
        case CC_ComboBox:
            if (sp.strComboArrow.isEmpty())
                break;
            drawComboBox(option, painter, widget);
            return;
        case CC_Slider:
            drawSlider(option, painter, widget);
            return;
        case CC_ScrollBar:
            drawScrollBar(option, painter, widget);
            return;
        default:
            break;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void CCustomStyle::drawSpinBox(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
    if (!spin)
        return;
    const StyleParam &sp = m_styleParam;
    painter->save();
    // The rectangles are asked for through proxy(), so that a style wrapped around this one can
    // still change the layout.
    const QRect up = proxy()->subControlRect(CC_SpinBox, spin, SC_SpinBoxUp, widget);
    const QRect down = proxy()->subControlRect(CC_SpinBox, spin, SC_SpinBoxDown, widget);
    const QRect edit = proxy()->subControlRect(CC_SpinBox, spin, SC_SpinBoxEditField, widget);
    const QRect frame = proxy()->subControlRect(CC_SpinBox, spin, SC_SpinBoxFrame, widget);
    const auto drawButton = [&](SubControl part, const QRect &rect, const StyleParam::Frames &frames) {
        // subControls lists the parts the caller wants painted; a spin box set to show no buttons
        // leaves both arrows out.
        if (!(spin->subControls & part))
            return;
        const QPixmap picture = scaled(frames[normalFrame(partState(spin, part))], rect.size());
        if (!picture.isNull())
            painter->drawPixmap(rect.topLeft(), picture);
    };
    drawButton(SC_SpinBoxUp, up, sp.pixSpinUp);
    drawButton(SC_SpinBoxDown, down, sp.pixSpinDown);
    painter->setPen(QPen(kOutline, 1));
    painter->setBrush(Qt::NoBrush);
    // The outlines come after the buttons so that they stay visible where the two meet. With the
    // extra pixel of the pen, this line runs just outside the edit field on all four sides.
    painter->drawRect(QRect(QPoint(edit.left() - 1, edit.top() - 1), QPoint(edit.right(), edit.bottom())));
    painter->drawRect(QRect(QPoint(frame.left() + 1, frame.top() + 1), QPoint(frame.right() - 3, frame.bottom() - 2)));
    painter->restore();
}

// The base style paints the complete combo box first, its own arrow included, and the skin's arrow
// then covers that one. In the reverse order the skin's arrow would vanish.
void CCustomStyle::drawComboBox(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
    if (!combo)
        return;
    const QRect arrow = proxy()->subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget);
    if (combo->subControls & SC_ComboBoxFrame)
        QProxyStyle::drawComplexControl(CC_ComboBox, combo, painter, widget);
    if (combo->subControls & SC_ComboBoxArrow) {
        const QPixmap picture =
            scaled(m_styleParam.pixComboArrow[normalFrame(combo->state)], arrow.width() + 1, arrow.height() - 2);
        if (!picture.isNull())
            painter->drawPixmap(arrow.left(), arrow.top() + 1, picture);
    }
}

void CCustomStyle::drawSlider(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (!slider)
        return;
    const StyleParam &sp = m_styleParam;
    // The widget's own direction takes precedence; the option's is used only when no widget is
    // passed.
    const bool rightToLeft = (widget ? widget->layoutDirection() : option->direction) == Qt::RightToLeft;
    const QRect groove = proxy()->subControlRect(CC_Slider, slider, SC_SliderGroove, widget);
    const QRect handle = proxy()->subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
    const bool drawGroove = (slider->subControls & SC_SliderGroove) && groove.isValid();
    const bool drawHandle = (slider->subControls & SC_SliderHandle) && handle.isValid();
    // Swaps left and right by way of a QImage. It runs again on each paint, but only for
    // right-to-left layouts.
    const auto mirrored = [](const QPixmap &pixmap) {
        return QPixmap::fromImage(pixmap.toImage().mirrored(true, false));
    };
    if (slider->orientation == Qt::Horizontal) {
        // Groove and handle are skinned together or not at all, because their rectangles are
        // matched to each other.
        if (sp.strSliderHoriGroove.isEmpty() || sp.strSliderHoriHandle.isEmpty()) {
            QProxyStyle::drawComplexControl(CC_Slider, option, painter, widget);
            return;
        }
        painter->save();
        if (drawGroove && !sp.pixSliderHoriGroove.isNull()) {
            // The groove stops 5 pixels short of each end, so 200 pixels become 190. It is
            // stretched along the slider only; its thickness is that of the picture.
            const QRect target(groove.left() + 5, groove.top(), groove.width() - 10, sp.pixSliderHoriGroove.height());
            painter->drawPixmap(target, rightToLeft ? mirrored(sp.pixSliderHoriGroove) : sp.pixSliderHoriGroove);
        }
        // The handle is painted at its own size, and the rectangle from subControlRect() only sets
        // its top left corner.
        if (drawHandle && !sp.pixSliderHoriHandle.isNull())
            painter->drawPixmap(handle.topLeft(), sp.pixSliderHoriHandle);
        painter->restore();
    } else if (slider->orientation == Qt::Vertical) {
        if (sp.strSliderVertGroove.isEmpty() || sp.strSliderVertHandle.isEmpty()) {
            QProxyStyle::drawComplexControl(CC_Slider, option, painter, widget);
            return;
        }
        painter->save();
        if (drawGroove && !sp.pixSliderVertGroove.isNull()) {
            // Same inset as in the horizontal case, now at the top and bottom, with the picture's
            // own width as the thickness.
            const QRect target(groove.left(), groove.top() + 5, sp.pixSliderVertGroove.width(), groove.height() - 10);
            painter->drawPixmap(target, sp.pixSliderVertGroove);
        }
        if (drawHandle && !sp.pixSliderVertHandle.isNull())
            painter->drawPixmap(handle.topLeft(),
                                rightToLeft ? mirrored(sp.pixSliderVertHandle) : sp.pixSliderVertHandle);
        painter->restore();
    }
}

void CCustomStyle::drawScrollBar(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (!bar)
        return;
    const StyleParam &sp = m_styleParam;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    if (!horizontal && bar->orientation != Qt::Vertical)
        return;
    // The two arrows and the handle of this orientation must all be given. The channel is not
    // required, as it has a fallback of its own further down.
    const bool complete = horizontal ? !sp.strScrollLeftArrow.isEmpty() && !sp.strScrollRightArrow.isEmpty()
                                           && !sp.strScrollHoriHandle.isEmpty()
                                     : !sp.strScrollUpArrow.isEmpty() && !sp.strScrollDownArrow.isEmpty()
                                           && !sp.strScrollVertHandle.isEmpty();
    if (!complete) {
        QProxyStyle::drawComplexControl(CC_ScrollBar, option, painter, widget);
        return;
    }
    const QRect groove = proxy()->subControlRect(CC_ScrollBar, bar, SC_ScrollBarGroove, widget);
    const QRect slider = proxy()->subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
    const QRect subLine = proxy()->subControlRect(CC_ScrollBar, bar, SC_ScrollBarSubLine, widget);
    const QRect addLine = proxy()->subControlRect(CC_ScrollBar, bar, SC_ScrollBarAddLine, widget);
    painter->save();
    if ((bar->subControls & SC_ScrollBarGroove) && groove.isValid()) {
        const QString &channelKey = horizontal ? sp.strScrollHoriChannel : sp.strScrollVertChannel;
        if (channelKey.isEmpty()) {
            // With no channel picture the base style paints the whole bar as a background, and the
            // skin's handle and arrows then go over its own. This is why the groove has to come
            // first.
            QProxyStyle::drawComplexControl(CC_ScrollBar, option, painter, widget);
        } else {
            const QPixmap channel =
                scaled(horizontal ? sp.pixScrollHoriChannel : sp.pixScrollVertChannel, groove.size());
            if (!channel.isNull())
                painter->drawPixmap(groove.topLeft(), channel);
        }
    }
    if ((bar->subControls & SC_ScrollBarSlider) && slider.isValid()) {
        // Hover and pressed count for the handle only while it is the active part, so pressing an
        // arrow does not change it.
        const int f = normalFrame(partState(bar, SC_ScrollBarSlider));
        if (horizontal) {
            const QPixmap &l = sp.pixScrollHoriHandleLeft[f];
            const QPixmap &r = sp.pixScrollHoriHandleRight[f];
            const int h = slider.height() + 2;
            const QPixmap left = scaled(l, l.width(), h);
            const QPixmap right = scaled(r, r.width(), h);
            // The middle is stretched to fill the space between the ends: a handle of 60 with ends
            // of 6 leaves 48. When the handle is shorter than both ends together the width is
            // negative, scaled() returns a null pixmap, and only the ends are painted.
            const QPixmap middle = scaled(sp.pixScrollHoriHandleMiddle[f], slider.width() - l.width() - r.width(), h);
            if (!left.isNull())
                painter->drawPixmap(slider.left(), slider.top(), left);
            if (!middle.isNull())
                painter->drawPixmap(slider.left() + l.width(), slider.top(), middle);
            if (!right.isNull())
                painter->drawPixmap(slider.left() + slider.width() - r.width(), slider.top(), right);
        } else {
            const QPixmap &t = sp.pixScrollVertHandleTop[f];
            const QPixmap &b = sp.pixScrollVertHandleBottom[f];
            // The ends of a vertical handle are scaled in width only and keep their height; the
            // middle takes up the rest of the length.
            const QPixmap top = scaled(t, slider.width(), t.height());
            const QPixmap bottom = scaled(b, slider.width(), b.height());
            const QPixmap middle =
                scaled(sp.pixScrollVertHandleMiddle[f], slider.width(), slider.height() - t.height() - b.height());
            if (!top.isNull())
                painter->drawPixmap(slider.left(), slider.top(), top);
            if (!middle.isNull())
                painter->drawPixmap(slider.left(), slider.top() + t.height(), middle);
            if (!bottom.isNull())
                painter->drawPixmap(slider.left(), slider.top() + slider.height() - b.height(), bottom);
        }
    }
    const bool rightToLeft = bar->direction == Qt::RightToLeft;
    // In a right-to-left bar the base style places the step-back button on the right, so it takes
    // the right-pointing picture and the step-forward button the left-pointing one. Vertical bars
    // are not affected.
    const StyleParam::Frames &subFrames =
        horizontal ? (rightToLeft ? sp.pixScrollRightArrow : sp.pixScrollLeftArrow) : sp.pixScrollUpArrow;
    const StyleParam::Frames &addFrames =
        horizontal ? (rightToLeft ? sp.pixScrollLeftArrow : sp.pixScrollRightArrow) : sp.pixScrollDownArrow;
    const auto drawArrow = [&](SubControl part, const QRect &rect, const StyleParam::Frames &frames) {
        if (!(bar->subControls & part) || !rect.isValid())
            return;
        // Each arrow gets its frame from partState(), so only the one under the mouse or held down
        // changes its look.
        const QPixmap picture = scaled(frames[normalFrame(partState(bar, part))], rect.size());
        if (!picture.isNull())
            painter->drawPixmap(rect.topLeft(), picture);
    };
    drawArrow(SC_ScrollBarSubLine, subLine, subFrames);
    drawArrow(SC_ScrollBarAddLine, addLine, addFrames);
    painter->restore();
}
