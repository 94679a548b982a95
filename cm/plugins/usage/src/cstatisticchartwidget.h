#ifndef CSTATISTICCHARTWIDGET_H
#define CSTATISTICCHARTWIDGET_H

#include "istatisticschartcallback.h"

#include <CSpeedText.h>
#include <CWidget.h>

#include <QtCore/QList>
#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPixmap>

#include <memory>

class CStatisticsManager;

// The live speed chart: the last 36 samples of the running connection as two curves over a scale
// that grows with the peak. The sampler feeds it each tick; the picture is drawn once per tick
// into an off-screen canvas, which paint events only copy.
class CStatisticChartWidget : public CWidget, public IStatisticsChartCallback
{
    Q_OBJECT
public:
    Q_INVOKABLE CStatisticChartWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CStatisticChartWidget(QString strID, CDataValue *pdvModule);
    ~CStatisticChartWidget() override;

    void init() override;

    // Speeds in bits per second.
    void onNewDataAvailable(long long download, long long upload) override;
    void onRefresh() override;
    void onClear() override;

    // Where a value of the sample at index lies, with the current sample count and scale.
    QPoint getPointByData(int index, long long value) const;

    // The scale's whole numbers from the top grid line down, then "0" at the bottom, in the unit
    // of the title.
    QStringList scaleLabels() const;
    // "Speed (kbit/s)", or Mbit/s or Gbit/s once the scale's step is a whole one of them.
    QString title() const;

    long long maxValue() const { return m_nMaxValue; }
    long long scaleStep() const { return m_nScaleStep; }
    const QList<BLFLOWINFO> &samples() const { return m_lstFlow; }
    const QPixmap *canvas() const { return m_pCanvas.get(); }

    static const int MAX_SAMPLES = 36;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void modifyMaxValue();
    // The largest unit the step is a whole number of.
    CSpeedText::Unit scaleUnit() const;
    void refreshChart();
    // Places the plot, its scale, title and legend inside the control for the current scale.
    void fitToSize();
    QFont scaleFont() const;

    // Bits per second. The step is 1, 2 or 5 times a power of ten, at least 5 kbit/s, so that
    // every label is a whole number of its unit; 64 bits wide, as a huge peak must not overflow.
    long long m_nScaleStep = 5000;
    int m_nChartTop = 30;
    int m_nChartLeft = 74;
    int m_nChartWidth = 350;
    int m_nChartHeight = 360;
    int m_nGridSpacing = 30;
    int m_nSampleSpacing = 10;
    std::unique_ptr<QPixmap> m_pCanvas;
    QPointer<CStatisticsManager> m_pManager;
    QList<BLFLOWINFO> m_lstFlow;
    long long m_nMaxValue = 60000;
    QColor m_upColor{129, 129, 129, 255};
    QColor m_downColor{255, 178, 0, 255};
};

#endif // CSTATISTICCHARTWIDGET_H
