/*
 * Paints how much of a volume is left as a two-part bar with percentages above and a legend below.
 * setVolumeData stores the figures and requests a repaint; each paint then lets layout work out
 * the texts and boxes from those figures, the control's width and the font, and drawVolume puts
 * them on screen. Since layout draws nothing and changes no state, positions can be examined
 * without painting.
 */
#include "cavailablevolumewidget.h"

#include "cstatisticsmanager.h"
#include "widgetpainter.h"

#include <CMutiLanguage.h>
#include <CZULFunctionLabel.h>
#include <CZULHelpButton.h>
#include <CZULTitleLabel.h>

#include <QtGui/QFontMetrics>

#include <algorithm>
#include <cmath>

const QColor CAvailableVolumeWidget::AVAILABLE_COLOUR(4, 85, 138, 255);
const QColor CAvailableVolumeWidget::USED_COLOUR(187, 4, 0, 255);

CAvailableVolumeWidget::CAvailableVolumeWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULWidget(strID, pdvModule, parent)
{
}

CAvailableVolumeWidget::CAvailableVolumeWidget(QString strID, CDataValue *pdvModule)
    : CZULWidget(strID, pdvModule)
{
}

void CAvailableVolumeWidget::init()
{
    // A display inside a page: the page base's own title line and help button would cover the bar.
    titleLabel()->hide();
    helpButton()->hide();
    functionLabel()->hide();
}

void CAvailableVolumeWidget::setVolumeData(long long available, long long total)
{
    m_nAvailable = available;
    m_nTotal = total;
    // Dividing as double keeps the fraction that whole numbers would drop: 1 of 4 gives 25.0, not
    // 0. The result is stored unclamped, so percentage() can lie outside 0 to 100.
    m_dPercentage = total != 0 ? double(available) / double(total) * 100 : 100.0;
    update();
}

void CAvailableVolumeWidget::paintEvent(QPaintEvent *event)
{
    CZULWidget::paintEvent(event);
    QPainter painter(this);
    // Has to come before drawVolume, which measures the texts with whatever font the painter holds
    // by then.
    takeWidgetLook(painter, this);
    drawVolume(painter);
}

CAvailableVolumeWidget::Layout CAvailableVolumeWidget::layout(const QFontMetrics &metrics) const
{
    Layout out;
    const int fh = metrics.height();
    const int barWidth = width() - 20;
    // Shares outside 0 to 100 (available above total or below 0) are drawn at the nearest end.
    const double share = std::clamp(m_dPercentage, 0.0, 100.0);
    // The upper bound is held at 0 because std::clamp needs its bounds in order, and barWidth is
    // negative in a control narrower than 20 pixels. At width 220 and a share of 25, barWidth is
    // 200 and a is 50.
    const int a = std::clamp(int(barWidth * share / 100), 0, std::max(barWidth, 0));
    int y = 10;

    const int p = int(std::lround(share));
    // The test uses the rounded share: 99.6 becomes 100 and shows the single text, while the bar
    // may still have a thin used part. A share rounding to 0 also shows "100%", then meaning all
    // used.
    if (p != 0 && p != 100) {
        const QString availableText = QStringLiteral("%1%").arg(p);
        // Taken from p instead of being rounded separately, so the two texts add up to 100.
        const QString usedText = QStringLiteral("%1%").arg(100 - p);
        const int aw = metrics.horizontalAdvance(availableText);
        const int uw = metrics.horizontalAdvance(usedText);
        int ax = 10;
        if (a > aw)
            ax += (a - aw) / 2;
        // The text is centred over its part if it fits, otherwise it starts at the part's left
        // edge and is pulled back from the bar's end. With barWidth 200, a 190 and a text 20 wide,
        // ux goes from 200 to 190.
        int ux = a + 10;
        if (barWidth - a > uw)
            ux += (barWidth - a - uw) / 2;
        if (ux + uw > barWidth + 10)
            ux = barWidth + 10 - uw;
        out.shares = {{availableText, QRect(ax, y, aw, fh)}, {usedText, QRect(ux, y, uw, fh)}};
    } else {
        const QString whole = QStringLiteral("100%");
        const int ww = metrics.horizontalAdvance(whole);
        out.shares = {{whole, QRect((width() - ww) / 2, y, ww, fh)}};
    }
    y += fh + 5;

    if (a > 0)
        out.availableBar = QRect(10, y, a, 12);
    if (barWidth > a)
        out.usedBar = QRect(a + 10, y, barWidth - a, 12);
    y += 22 + 3;

    const QString s1 = CStatisticsManager::getAvailableVolumeString(m_nAvailable) + QLatin1Char(' ')
        + localizedString(QStringLiteral("IDS_STATISTICS_AVAILABLE_VOLUME"));
    const QString s2 = CStatisticsManager::getAvailableVolumeString(m_nTotal - m_nAvailable) + QLatin1Char(' ')
        + localizedString(QStringLiteral("IDS_STATISTICS_AVAILABLE_USED_VOLUME"));
    const int w1 = metrics.horizontalAdvance(s1);
    out.availableSquare = QRect(10, y, 12, 12);
    out.availableLegend = {s1, QRect(27, y, w1, fh)};
    // The first legend text ends at 27 + w1; a gap of 10 follows, and the second text starts 5
    // pixels after its 12-pixel square.
    out.usedSquare = QRect(w1 + 37, y, 12, 12);
    out.usedLegend = {s2, QRect(w1 + 54, y, metrics.horizontalAdvance(s2), fh)};
    return out;
}

void CAvailableVolumeWidget::drawVolume(QPainter &painter)
{
    const Layout parts = layout(QFontMetrics(painter.font()));
    for (const Layout::Text &share : parts.shares)
        painter.drawText(share.box, Qt::AlignLeft, share.text);
    if (!parts.availableBar.isEmpty())
        painter.fillRect(parts.availableBar, AVAILABLE_COLOUR);
    if (!parts.usedBar.isEmpty())
        painter.fillRect(parts.usedBar, USED_COLOUR);
    painter.fillRect(parts.availableSquare, AVAILABLE_COLOUR);
    painter.drawText(parts.availableLegend.box, Qt::AlignLeft, parts.availableLegend.text);
    painter.fillRect(parts.usedSquare, USED_COLOUR);
    painter.drawText(parts.usedLegend.box, Qt::AlignLeft, parts.usedLegend.text);
}
