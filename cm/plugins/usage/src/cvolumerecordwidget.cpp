#include "cvolumerecordwidget.h"

#include "cstatisticsmanager.h"
#include "widgetpainter.h"

#include <QtCore/QStringList>
#include <QtGui/QFontMetrics>
#include <QtGui/QLinearGradient>

#include <algorithm>

CVolumeRecordWidget::CVolumeRecordWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CWidget(strID, pdvModule, parent)
{
}

CVolumeRecordWidget::CVolumeRecordWidget(QString strID, CDataValue *pdvModule)
    : CWidget(strID, pdvModule, nullptr)
{
}

void CVolumeRecordWidget::setRecordList(const QList<DateVolumeRecord> &records)
{
    const int height = int(records.size()) * ROW_SPACING + TOP_MARGIN;
    resize(width(), height);
    m_figures.clear();
    m_canvas = QPixmap(width(), height);
    if (m_canvas.isNull()) {
        update();
        return;
    }
    QPainter painter(&m_canvas);
    takeWidgetLook(painter, this);
    painter.fillRect(m_canvas.rect(), QColor(255, 255, 255, 255));

    long long largest = 0;
    // The bars start after the widest title with a gap, so that a year or a long month name never
    // runs into its bar or its "-".
    int barLeft = 45;
    // Measured as the canvas draws them.
    const QFontMetrics metrics = painter.fontMetrics();
    for (const DateVolumeRecord &record : records) {
        largest = std::max(largest, record.volume);
        barLeft = std::max(barLeft, 10 + metrics.horizontalAdvance(record.title) + TITLE_GAP);
    }
    // The figures of one list share a unit, so that they compare as the bars do, and the bars
    // leave room for the widest figure clear of the right edge.
    const int unit = CStatisticsManager::listVolumeUnit(largest);
    int widestFigure = 0;
    for (const DateVolumeRecord &record : records) {
        m_figures << CStatisticsManager::getVolumeString(record.volume, unit);
        widestFigure = std::max(widestFigure, metrics.horizontalAdvance(m_figures.last()));
    }
    const int barSpace = width() - std::max(80, FIGURE_GAP + widestFigure + RIGHT_MARGIN) - barLeft;
    // The rows' text boxes are 12 pixels high: a larger font must not lose its descenders.
    const int textFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip;

    for (int i = 0; i < records.size(); ++i) {
        const DateVolumeRecord &record = records.at(i);
        const int y = TOP_MARGIN + ROW_SPACING * i;
        painter.drawText(QRect(10, y, barLeft - 10, 12), textFlags, record.title);
        int textStart = barLeft + 15;
        // Only a positive volume has a bar, so the largest volume is never 0 here.
        if (record.volume > 0) {
            const int length = std::max(int(double(record.volume) / double(largest) * barSpace), 2);
            QLinearGradient gradient(barLeft, y, barLeft + length, y + 12);
            gradient.setColorAt(0, QColor(250, 200, 12, 255));
            gradient.setColorAt(1, QColor(255, 152, 10, 255));
            painter.fillRect(QRect(barLeft, y, length, 12), gradient);
            textStart = barLeft + length + FIGURE_GAP;
        } else {
            painter.drawText(QRect(barLeft, y, 5, 12), textFlags, QStringLiteral("-"));
        }
        painter.drawText(QRect(textStart, y, widestFigure, 12), textFlags, m_figures.at(i));
    }
    painter.end();
    update();
}

void CVolumeRecordWidget::paintEvent(QPaintEvent *event)
{
    CWidget::paintEvent(event);
    if (m_canvas.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_canvas);
}
