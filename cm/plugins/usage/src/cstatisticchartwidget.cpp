#include "cstatisticchartwidget.h"

#include "cstatisticsmanager.h"
#include "widgetpainter.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <limits>

namespace {

const int GRID_LINES = 12;
const char SPEED_TITLE[] = "Speed (kb/s)";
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
    // Computed in 64 bits; a peak within the last step below the type's limit keeps the largest
    // multiple of 60 instead of overflowing.
    const long long steps = peak / 60 + 1;
    const long long limit = std::numeric_limits<long long>::max() / 60;
    m_nMaxValue = std::min(steps, limit) * 60;
    m_nScaleStep = m_nMaxValue / GRID_LINES;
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
    QStringList labels;
    for (int i = 0; i < GRID_LINES; ++i)
        labels << QString::asprintf("%lld.0", (GRID_LINES - i) * m_nScaleStep);
    labels << QStringLiteral("0.0");
    return labels;
}

void CStatisticChartWidget::refreshChart()
{
    if (!m_pCanvas || m_pCanvas->isNull())
        return;
    QPainter painter(m_pCanvas.get());
    takeWidgetLook(painter, this);
    painter.fillRect(QRect(0, 0, width(), height()), QColor(255, 255, 255, 255));
    // Outlines only: the frame and the curves are not filled.
    painter.setBrush(Qt::NoBrush);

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
        painter.setPen(QPen(m_downColor));
        painter.drawPath(download);
        painter.setPen(QPen(m_upColor));
        painter.drawPath(upload);
        painter.setPen(pen);
    }

    // The title reads upwards, centred on the plot's height.
    const QFontMetrics metrics(painter.font());
    const QString title = QString::fromLatin1(SPEED_TITLE);
    const int titleWidth = metrics.horizontalAdvance(title);
    const int yc = (titleWidth + m_nChartHeight) / 2 + m_nChartTop;
    painter.translate(7.0, yc);
    painter.rotate(-90);
    painter.drawText(QRect(0, 0, titleWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.rotate(90);
    painter.translate(-7.0, -yc);

    const QFont font = painter.font();
    QFont small = font;
    if (small.pointSize() > 0)
        small.setPointSize(small.pointSize() - 1);
    else if (small.pixelSize() > 0)
        small.setPixelSize(small.pixelSize() - 1);
    painter.setFont(small);
    const int h = QFontMetrics(small).height();
    const QStringList labels = scaleLabels();
    for (int i = 0; i < GRID_LINES; ++i) {
        const QRect box(18, m_nChartTop - h / 2 + i * m_nGridSpacing, 53, h);
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, labels.at(i));
    }
    const int bottom = m_nChartTop + m_nChartHeight - 1;
    painter.drawText(QRect(18, bottom - h + 1, 53, h), Qt::AlignRight | Qt::AlignVCenter, labels.last());
    painter.setFont(font);

    const int y0 = m_nChartTop + 2 + GRID_LINES * m_nGridSpacing;
    const QString uploadText = QString::fromLatin1(UPLOAD_TEXT);
    const QString downloadText = QString::fromLatin1(DOWNLOAD_TEXT);
    const int w1 = metrics.horizontalAdvance(uploadText);
    const int fh = metrics.height();
    painter.fillRect(QRect(54, y0 + 2, 10, 10), m_upColor);
    painter.drawText(QRect(74, y0, w1, fh), Qt::AlignLeft | Qt::AlignVCenter, uploadText);
    painter.fillRect(QRect(w1 + 94, y0 + 2, 10, 10), m_downColor);
    painter.drawText(QRect(w1 + 114, y0, metrics.horizontalAdvance(downloadText), fh),
                     Qt::AlignLeft | Qt::AlignVCenter, downloadText);
    painter.end();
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
