/*
 * Turns a scroll bar's range and position into rectangles and paints skin pictures into them.
 * drawComplexControl takes the requested parts in turn, gets each rectangle from subControlRect
 * and passes the part to drawControl. The derived class names the arrow and slider pictures
 * through virtual methods, while the track pictures are named here. Other controls go on to the
 * Fusion base style. installOn applies the style and adds a HeaderEnd strip, which follows a
 * table's or tree's header through an event filter.
 */
#include "CImageScrollBarStyle.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTreeView>

namespace {
const int kArrowSlot = 16;
// From this range up the slider simply takes its minimum length.
const qint64 kHugeRange = qint64(1) << 30;
const char kHeaderEndName[] = "scrollBarHeaderEnd";

// Stands above a table's vertical scroll bar, beside the column header, and is drawn as the
// header's empty end: the bar itself starts with the rows it scrolls.
class HeaderEnd : public QWidget
{
public:
    HeaderEnd(QHeaderView *header, QWidget *parent) : QWidget(parent), m_header(header)
    {
        setObjectName(QLatin1String(kHeaderEndName));
        // The filter reports later header changes; the direct follow() call takes over the state
        // the header has already.
        header->installEventFilter(this);
        follow();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt has already updated the header's height and hidden flag when these events arrive, so
        // follow() reads the new values. Returning false lets the header handle the event itself.
        if (watched == m_header
            && (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::Hide))
            follow();
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        if (!m_header)
            return;
        QPainter painter(this);
        // The option has no text and is drawn by the header's own style, not this widget's, so the
        // strip matches the real sections.
        QStyleOptionHeader option;
        option.initFrom(m_header);
        option.rect = rect();
        option.orientation = Qt::Horizontal;
        option.position = QStyleOptionHeader::End;
        m_header->style()->drawControl(QStyle::CE_HeaderSection, &option, &painter, m_header);
    }

private:
    void follow()
    {
        // isHidden() tells whether the header itself was hidden; isVisible() would also be false
        // while the window is not yet shown, and the strip would start out collapsed.
        const bool shown = m_header && !m_header->isHidden();
        setFixedHeight(shown ? m_header->height() : 0);
        setHidden(!shown);
    }

    // Becomes null if the header is destroyed; follow() then hides the strip and paintEvent draws
    // nothing.
    QPointer<QHeaderView> m_header;
};
}

// QProxyStyle takes ownership of the Fusion style created here.
CImageScrollBarStyle::CImageScrollBarStyle(int extent)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), m_extent(extent)
{
}

QString CImageScrollBarStyle::picturePath(const QString &name)
{
    return QStringLiteral("./Skin/default/PictureResource/") + name;
}

void CImageScrollBarStyle::installOn(QWidget *widget)
{
    if (!widget)
        return;
    // setStyle does not take ownership, so the style object must outlive its use by the widget and
    // the bars.
    widget->setStyle(this);
    QAbstractScrollArea *area = qobject_cast<QAbstractScrollArea *>(widget);
    if (!area)
        return;
    area->verticalScrollBar()->setStyle(this);
    area->horizontalScrollBar()->setStyle(this);
    QHeaderView *header = nullptr;
    if (QTableView *table = qobject_cast<QTableView *>(area))
        header = table->horizontalHeader();
    else if (QTreeView *tree = qobject_cast<QTreeView *>(area))
        header = tree->header();
    // The search by object name keeps a second installOn on the same area from adding another
    // strip. Qt::AlignTop places it above the vertical bar.
    if (header && !area->findChild<QWidget *>(QLatin1String(kHeaderEndName)))
        area->addScrollBarWidget(new HeaderEnd(header, area), Qt::AlignTop);
}

QPixmap CImageScrollBarStyle::load(const QString &name)
{
    // Without this test an empty name would give the path of the picture directory itself.
    if (name.isEmpty())
        return QPixmap();
    return QPixmap(picturePath(name));
}

int CImageScrollBarStyle::pixelMetric(PixelMetric metric, const QStyleOption *option,
                                      const QWidget *widget) const
{
    if (metric == PM_ScrollBarExtent)
        return m_extent;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void CImageScrollBarStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                         QPainter *painter, const QWidget *widget) const
{
    if (element == PE_Frame || element == PE_FrameFocusRect)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void CImageScrollBarStyle::drawComplexControl(ComplexControl control,
                                              const QStyleOptionComplex *option, QPainter *painter,
                                              const QWidget *widget) const
{
    const QStyleOptionSlider *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // Part by part, as the common style does, so that every part reaches drawControl; Fusion
    // would paint the whole bar itself.
    static const struct {
        SubControl subControl;
        ControlElement element;
    } parts[] = {
        {SC_ScrollBarSubLine, CE_ScrollBarSubLine}, {SC_ScrollBarAddLine, CE_ScrollBarAddLine},
        {SC_ScrollBarSubPage, CE_ScrollBarSubPage}, {SC_ScrollBarAddPage, CE_ScrollBarAddPage},
        {SC_ScrollBarSlider, CE_ScrollBarSlider},
    };
    // One copy serves all parts, so state and rect are set anew in each round; otherwise flags
    // cleared for one part would stay cleared for the next.
    QStyleOptionSlider part = *bar;
    for (const auto &p : parts) {
        if (!(bar->subControls & p.subControl))
            continue;
        part.state = bar->state;
        part.rect = proxy()->subControlRect(control, bar, p.subControl, widget);
        // A page part without length is skipped, as when the slider stands at that end of the
        // track. An empty slider is passed on, and drawSlider returns for it.
        if (!part.rect.isValid() && p.subControl != SC_ScrollBarSlider)
            continue;
        // Only the part under the mouse or being pressed keeps these flags, so the other parts do
        // not take on its look.
        if (!(bar->activeSubControls & p.subControl))
            part.state &= ~(State_Sunken | State_MouseOver);
        proxy()->drawControl(p.element, &part, painter, widget);
    }
}

QRect CImageScrollBarStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                                           SubControl subControl, const QWidget *widget) const
{
    const QStyleOptionSlider *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, subControl, widget);

    const bool horizontal = bar->orientation == Qt::Horizontal;
    const QRect whole = bar->rect;
    const int length = horizontal ? whole.width() : whole.height();
    const int track = qMax(0, length - 2 * kArrowSlot);
    // Computed in 64 bits because maximum minus minimum can exceed an int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;

    // With nothing to scroll the slider fills the whole track.
    int sliderLength = track;
    if (range > 0) {
        // The slider takes the page's share of the whole content. A bar 232 long has a track of
        // 200; with range 0 to 300 and page step 100 that is 200 * 100 / 400 = 50, provided the
        // style's minimum is not larger.
        const qint64 scaled = qint64(track) * bar->pageStep / (range + bar->pageStep);
        const int minimum = proxy()->pixelMetric(PM_ScrollBarSliderMin, bar, widget);
        sliderLength = (scaled < minimum || range >= kHugeRange) ? minimum : int(scaled);
        // On a short bar the minimum may exceed the track: a length of 40 leaves 8, so the slider
        // is cut to 8. At 32 or less the track and slider are both 0.
        sliderLength = qBound(0, sliderLength, track);
    }
    // The slider's start can move over the track less its own length. In the example, position 150
    // of 300 gives 75 of 150, so the slider starts at 16 + 75 = 91.
    const int sliderStart = kArrowSlot
        + sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                  track - sliderLength, bar->upsideDown);

    int start = 0;
    int size = 0;
    switch (subControl) {
    case SC_ScrollBarAddLine:
        start = length - kArrowSlot;
        size = kArrowSlot;
        break;
    case SC_ScrollBarSubLine:
        start = 0;
        size = kArrowSlot;
        break;
    case SC_ScrollBarSubPage:
        start = kArrowSlot;
        size = sliderStart - kArrowSlot;
        break;
    case SC_ScrollBarAddPage:
        start = sliderStart + sliderLength;
        // The two pages and the slider fill the track exactly: in the example this is 200 + 16 -
        // 91 - 50 = 75, and 75 + 50 + 75 = 200.
        size = track + kArrowSlot - sliderStart - sliderLength;
        break;
    case SC_ScrollBarGroove:
        start = kArrowSlot;
        size = track;
        break;
    case SC_ScrollBarSlider:
        start = sliderStart;
        size = sliderLength;
        break;
    default:
        return QRect();
    }
    QRect r = horizontal ? QRect(whole.x() + start, whole.y(), size, whole.height())
                         : QRect(whole.x(), whole.y() + start, whole.width(), size);
    // Mirrors the part within the bar for right-to-left layouts. Vertical parts span the full
    // width and so stay where they are.
    return visualRect(bar->direction, whole, r);
}

void CImageScrollBarStyle::drawControl(ControlElement element, const QStyleOption *option,
                                       QPainter *painter, const QWidget *widget) const
{
    // Direction comes from the state flag here but from the orientation field in subControlRect,
    // so an option built by hand must set both alike.
    const bool horizontal = option->state & State_Horizontal;
    const QRect r = option->rect;
    switch (element) {
    case CE_ScrollBarAddLine:
        painter->drawPixmap(r.topLeft(), load(addLinePicture(option, horizontal)));
        return;
    case CE_ScrollBarSubLine:
        painter->drawPixmap(r.topLeft(), load(subLinePicture(option, horizontal)));
        return;
    case CE_ScrollBarAddPage:
    case CE_ScrollBarSubPage: {
        const QPixmap back = load(horizontal ? QStringLiteral("scrollbarHlargebk.png")
                                             : QStringLiteral("scrollbarVlargebk.png"));
        if (!back.isNull() && !r.isEmpty())
            painter->drawPixmap(r.topLeft(), back.scaled(r.size(), Qt::IgnoreAspectRatio,
                                                         Qt::FastTransformation));
        return;
    }
    case CE_ScrollBarSlider:
        drawSlider(option, painter, horizontal);
        return;
    default:
        QProxyStyle::drawControl(element, option, painter, widget);
    }
}

void CImageScrollBarStyle::drawSlider(const QStyleOption *option, QPainter *painter,
                                      bool horizontal) const
{
    const QRect r = option->rect;
    if (r.left() > r.right() || r.top() > r.bottom())
        return;
    const int w = r.width();
    const int h = r.height();
    const QPixmap back = load(horizontal ? QStringLiteral("scrollbarHlargebk.png")
                                         : QStringLiteral("scrollbarVlargebk.png"));
    // The page parts stop at the slider's edges, so the track is painted here too and shows
    // through transparent pixels of the slider pictures.
    if (!back.isNull())
        painter->drawPixmap(r.topLeft(), back.scaled(w, h, Qt::IgnoreAspectRatio,
                                                     Qt::FastTransformation));

    const QStringList names = sliderPictures(option, horizontal);
    // value() gives an empty string past the end of the list, so a missing name becomes a null
    // pixmap of width and height 0.
    const QPixmap first = load(names.value(0));
    const QPixmap middle = load(names.value(1));
    const QPixmap last = load(names.value(2));
    // Gives a null pixmap, which paints nothing, for a missing picture or an empty target, such as
    // the middle when the two ends fill the slider exactly.
    auto scaled = [](const QPixmap &pixmap, int width, int height) {
        if (pixmap.isNull() || width <= 0 || height <= 0)
            return QPixmap();
        return pixmap.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    if (horizontal) {
        const int lw = first.width();
        const int rw = last.width();
        // The ends keep their width and the middle takes the rest: with ends of 5 each, a slider
        // of 50 gets a middle of 40, while one of 8 falls through to the short picture.
        if (w >= lw + rw) {
            painter->drawPixmap(r.topLeft(), scaled(first, lw, h + 2));
            painter->drawPixmap(r.x() + lw, r.y(), scaled(middle, w - lw - rw, h + 2));
            painter->drawPixmap(r.x() + w - rw, r.y(), scaled(last, rw, h + 2));
            return;
        }
    } else {
        const int th = first.height();
        const int bh = last.height();
        if (h >= th + bh) {
            painter->drawPixmap(r.topLeft(), scaled(first, w, th));
            painter->drawPixmap(r.x(), r.y() + th, scaled(middle, w, h - th - bh));
            painter->drawPixmap(r.x(), r.y() + h - bh, scaled(last, w, bh));
            return;
        }
    }
    // Reached only when the two ends do not fit along the slider; the one picture is then
    // stretched over its whole rectangle.
    painter->drawPixmap(r.topLeft(), scaled(load(shortSliderPicture(option, horizontal)), w, h));
}
