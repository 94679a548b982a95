#ifndef CVOLUMERECORDWIDGET_H
#define CVOLUMERECORDWIDGET_H

#include <CWidget.h>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QPixmap>

// One entry of the list: a day, bill month or bill year with its volume in bytes.
struct DateVolumeRecord
{
    QString title;
    long long volume = 0;
};

// The usage page's list of periods: one orange bar per entry, its length in proportion to the
// largest volume of the list, and the volume as text. Drawn once per list into a canvas.
class CVolumeRecordWidget : public CWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CVolumeRecordWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CVolumeRecordWidget(QString strID, CDataValue *pdvModule);

    void init() override {}
    // Resizes the control to the list's height and redraws the canvas.
    void setRecordList(const QList<DateVolumeRecord> &records);

    const QPixmap &canvas() const { return m_canvas; }

    static const int ROW_SPACING = 22;
    static const int TOP_MARGIN = 10;
    // Between the widest title and the bars.
    static const int TITLE_GAP = 8;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_canvas;
};

#endif // CVOLUMERECORDWIDGET_H
