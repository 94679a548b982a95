#ifndef CAVAILABLEVOLUMEWIDGET_H
#define CAVAILABLEVOLUMEWIDGET_H

#include <CZULWidget.h>

#include <QtCore/QRect>
#include <QtCore/QVector>
#include <QtGui/QColor>

class QFontMetrics;
class QPainter;

// The available/used split of the bundle's volume: both shares in per cent over a blue and red
// bar, and a legend with the two volumes. Painted on every paint event.
class CAvailableVolumeWidget : public CZULWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CAvailableVolumeWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CAvailableVolumeWidget(QString strID, CDataValue *pdvModule);

    void init() override;
    // Volumes in bytes; a total of 0 counts as all available.
    void setVolumeData(long long available, long long total);

    long long availableVolume() const { return m_nAvailable; }
    long long totalVolume() const { return m_nTotal; }
    double percentage() const { return m_dPercentage; }

    // What one paint draws: the texts with their boxes, the two parts of the bar and the legend.
    struct Layout {
        struct Text {
            QString text;
            QRect box;
        };
        QVector<Text> shares;  // the available and used share, or the single "100%"
        QRect availableBar;    // empty when nothing is available
        QRect usedBar;         // empty when nothing is used
        QRect availableSquare;
        Text availableLegend;
        QRect usedSquare;
        Text usedLegend;
    };
    Layout layout(const QFontMetrics &metrics) const;

    static const QColor AVAILABLE_COLOUR;
    static const QColor USED_COLOUR;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawVolume(QPainter &painter);

    long long m_nAvailable = 0;
    long long m_nTotal = 0;
    double m_dPercentage = 0;
};

#endif // CAVAILABLEVOLUMEWIDGET_H
