#ifndef CVOLUMERECORDWIDGET_H
#define CVOLUMERECORDWIDGET_H

#include <CWidget.h>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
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
    // The volume texts of the entries, as drawn.
    const QStringList &figures() const { return m_figures; }

    static const int ROW_SPACING = 22;
    static const int TOP_MARGIN = 10;
    // Between the widest title and the bars.
    static const int TITLE_GAP = 8;
    // Between a bar and its figure, and after the widest figure at the right edge.
    static const int FIGURE_GAP = 10;
    static const int RIGHT_MARGIN = 10;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_canvas;
    QStringList m_figures;
};

#endif // CVOLUMERECORDWIDGET_H
