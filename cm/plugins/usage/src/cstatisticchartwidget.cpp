#include "cstatisticchartwidget.h"

#include "cstatisticsmanager.h"
#include "widgetpainter.h"

#include <CSpeedText.h>

#include <QtCore/QVariantMap>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainterPath>

#include <algorithm>

namespace {

const int GRID_LINES = 12;
// The scale's labels get at least this width, right-aligned (18 to 70 beside the plot at 74).
const int LABEL_BOX = 53;
// Twelve steps of it stay within 64 bits.
const long long MAX_STEP = 500000000000000000LL;
const char UPLOAD_TEXT[] = "Upload Speed";
const char DOWNLOAD_TEXT[] = "Download Speed";

} // namespace

CStatisticChartWidget::CStatisticChartWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CWidget(strID, pdvModule, parent)
    , m_pManager(CStatisticsManager::getInstance())
{
    if (m_pManager)
        m_pManager->setStatisticsChartCallback(this);
}

CStatisticChartWidget::CStatisticChartWidget(QString strID, CDataValue *pdvModule)
    : CStatisticChartWidget(strID, pdvModule, nullptr)
{
}

CStatisticChartWidget::~CStatisticChartWidget()
{
    // The sampler outlives the page; it must not feed a chart that is gone.
    if (m_pManager)
        m_pManager->removeStatisticsChartCallback(this);
}

void CStatisticChartWidget::init()
{
    m_pCanvas.reset(new QPixmap(size()));
    m_pCanvas->fill(Qt::white);
    refreshChart();
}

void CStatisticChartWidget::onNewDataAvailable(long long download, long long upload)
{
    if (m_lstFlow.size() > MAX_SAMPLES - 1)
        m_lstFlow.removeFirst();
    BLFLOWINFO sample;
    sample.nDownloadSpeed = download;
    sample.nUploadSpeed = upload;
    m_lstFlow.append(sample);
    modifyMaxValue();
}

void CStatisticChartWidget::onRefresh()
{
    refreshChart();
}

void CStatisticChartWidget::onClear()
{
    // The scale stays until the next sample recomputes it.
    m_lstFlow.clear();
    refreshChart();
}

void CStatisticChartWidget::modifyMaxValue()
{
    long long peak = 0;
    for (const BLFLOWINFO &sample : qAsConst(m_lstFlow))
        peak = std::max({peak, sample.nDownloadSpeed, sample.nUploadSpeed});
    // The smallest step of 1, 2 or 5 times a power of ten whose scale holds the peak.
    const long long factors[] = {1, 2, 5};
    long long decade = 1000;
    int k = 2;
    while (factors[k] * decade < MAX_STEP && factors[k] * decade * GRID_LINES < peak) {
        if (++k == 3) {
            k = 0;
            decade *= 10;
        }
    }
    m_nScaleStep = factors[k] * decade;
    m_nMaxValue = m_nScaleStep * GRID_LINES;
}

CSpeedText::Unit CStatisticChartWidget::scaleUnit() const
{
    for (CSpeedText::Unit unit : {CSpeedText::Gbit, CSpeedText::Mbit}) {
        if (m_nScaleStep % CSpeedText::unitBits(unit) == 0)
            return unit;
    }
    return CSpeedText::Kbit;
}

QString CStatisticChartWidget::title() const
{
    return QStringLiteral("Speed (%1)").arg(CSpeedText::unitName(scaleUnit()));
}

QPoint CStatisticChartWidget::getPointByData(int index, long long value) const
{
    const int x = (MAX_SAMPLES - int(m_lstFlow.size()) + index) * m_nSampleSpacing + m_nChartLeft;
    // Within one plot height either way, so that a negative speed cannot overflow the conversion.
    const double share = std::clamp(double(value) / double(m_nMaxValue), -1.0, 1.0);
    const int y = m_nChartHeight + m_nChartTop - int(share * m_nChartHeight);
    return QPoint(x, y);
}

QStringList CStatisticChartWidget::scaleLabels() const
{
    const long long unit = CSpeedText::unitBits(scaleUnit());
    QStringList labels;
    for (int i = 0; i < GRID_LINES; ++i)
        labels << QString::number((GRID_LINES - i) * (m_nScaleStep / unit));
    labels << QStringLiteral("0");
    return labels;
}

QFont CStatisticChartWidget::scaleFont() const
{
    QFont small = font();
    if (small.pointSize() > 0)
        small.setPointSize(small.pointSize() - 1);
    else if (small.pixelSize() > 0)
        small.setPixelSize(small.pixelSize() - 1);
    return small;
}

void CStatisticChartWidget::fitToSize()
{
    // The plot keeps its place and size (74, 30, 350 x 360) while the labels, the title and the
    // legend fit around it; a narrower or lower control, or a scale whose labels are wider, moves
    // the plot's left edge and shrinks its steps so that nothing is drawn past the control's edge
    // or over the axis title.
    const int titleHeight = QFontMetrics(font()).height();
    const QFontMetrics small(scaleFont());
    int labelWidth = 0;
    for (const QString &label : scaleLabels())
        labelWidth = std::max(labelWidth, small.horizontalAdvance(label));
    // The labels are right-aligned: only the widest one's own width must clear the title.
    m_nChartLeft = std::max(74, 7 + titleHeight + 2 + labelWidth + 3);
    m_nSampleSpacing = std::clamp((width() - m_nChartLeft - 8) / (MAX_SAMPLES - 1), 1, 10);
    m_nChartWidth = (MAX_SAMPLES - 1) * m_nSampleSpacing;
    const int legendHeight = std::max(titleHeight, 12);
    m_nGridSpacing = std::clamp((height() - legendHeight - 2 - m_nChartTop) / GRID_LINES, 1, 30);
    m_nChartHeight = GRID_LINES * m_nGridSpacing;
}

void CStatisticChartWidget::refreshChart()
{
    if (!m_pCanvas || m_pCanvas->isNull())
        return;
    fitToSize();
    QPainter painter(m_pCanvas.get());
    takeWidgetLook(painter, this);
    painter.fillRect(QRect(0, 0, width(), height()), QColor(255, 255, 255, 255));
    // Outlines only: the frame and the curves are not filled.
    painter.setBrush(Qt::NoBrush);

    // Where each text and the plot are drawn, for whoever checks that they fit.
    QVariantMap parts;
    parts.insert(QStringLiteral("plot"), QRect(m_nChartLeft, m_nChartTop, m_nChartWidth + 1, m_nChartHeight + 1));
    painter.drawRect(m_nChartLeft, m_nChartTop, m_nChartWidth, m_nChartHeight);
    const QPen pen = painter.pen();
    painter.setPen(QPen(Qt::DotLine));
    for (int i = 0; i < GRID_LINES; ++i) {
        const int y = m_nChartTop + i * m_nGridSpacing;
        painter.drawLine(m_nChartLeft, y, m_nChartLeft + m_nChartWidth, y);
    }
    painter.setPen(pen);

    if (!m_lstFlow.isEmpty()) {
        QPainterPath download(getPointByData(0, m_lstFlow.first().nDownloadSpeed));
        QPainterPath upload(getPointByData(0, m_lstFlow.first().nUploadSpeed));
        for (int i = 1; i < m_lstFlow.size(); ++i) {
            download.lineTo(getPointByData(i, m_lstFlow.at(i).nDownloadSpeed));
            upload.lineTo(getPointByData(i, m_lstFlow.at(i).nUploadSpeed));
        }
        // Wider than the upload line drawn over it: where both speeds are the same, as on an idle
        // link, both colours stay in sight.
        painter.setPen(QPen(QBrush(m_downColor), 3));
        painter.drawPath(download);
        painter.setPen(QPen(m_upColor));
        painter.drawPath(upload);
        painter.setPen(pen);
    }

    // The title reads upwards, centred on the plot's height.
    const QFontMetrics metrics(painter.font());
    const QString title = this->title();
    const int titleWidth = metrics.horizontalAdvance(title);
    const int yc = (titleWidth + m_nChartHeight) / 2 + m_nChartTop;
    parts.insert(QStringLiteral("title"), QRect(7, yc - titleWidth, metrics.height(), titleWidth));
    painter.translate(7.0, yc);
    painter.rotate(-90);
    painter.drawText(QRect(0, 0, titleWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.rotate(90);
    painter.translate(-7.0, -yc);

    // The scale's labels end 3 pixels left of the plot.
    const QFont font = painter.font();
    const QFont small = scaleFont();
    const QFontMetrics smallMetrics(small);
    painter.setFont(small);
    const int h = smallMetrics.height();
    const QStringList labels = scaleLabels();
    int boxWidth = LABEL_BOX;
    for (const QString &label : labels)
        boxWidth = std::max(boxWidth, smallMetrics.horizontalAdvance(label));
    const int boxLeft = m_nChartLeft - 3 - boxWidth;
    auto drawLabel = [&](const QString &text, int top) {
        painter.drawText(QRect(boxLeft, top, boxWidth, h), Qt::AlignRight | Qt::AlignVCenter, text);
        const int w = smallMetrics.horizontalAdvance(text);
        parts.insert(QStringLiteral("scale %1").arg(text), QRect(boxLeft + boxWidth - w, top, w, h));
    };
    for (int i = 0; i < GRID_LINES; ++i)
        drawLabel(labels.at(i), m_nChartTop - h / 2 + i * m_nGridSpacing);
    drawLabel(labels.last(), m_nChartTop + m_nChartHeight - h);
    painter.setFont(font);

    const int y0 = m_nChartTop + 2 + GRID_LINES * m_nGridSpacing;
    const QString uploadText = QString::fromLatin1(UPLOAD_TEXT);
    const QString downloadText = QString::fromLatin1(DOWNLOAD_TEXT);
    const int w1 = metrics.horizontalAdvance(uploadText);
    const int fh = metrics.height();
    painter.fillRect(QRect(54, y0 + 2, 10, 10), m_upColor);
    painter.drawText(QRect(74, y0, w1, fh), Qt::AlignLeft | Qt::AlignVCenter, uploadText);
    painter.fillRect(QRect(w1 + 94, y0 + 2, 10, 10), m_downColor);
    const int w2 = metrics.horizontalAdvance(downloadText);
    painter.drawText(QRect(w1 + 114, y0, w2, fh), Qt::AlignLeft | Qt::AlignVCenter, downloadText);
    parts.insert(QStringLiteral("legend"), QRect(54, y0, w1 + 114 + w2 - 54, std::max(fh, 12)));
    painter.end();
    setProperty("paintedParts", parts);
    update();
}

void CStatisticChartWidget::paintEvent(QPaintEvent *event)
{
    CWidget::paintEvent(event);
    if (!m_pCanvas)
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, *m_pCanvas);
}
