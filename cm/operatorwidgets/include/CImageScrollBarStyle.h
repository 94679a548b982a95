#ifndef CIMAGESCROLLBARSTYLE_H
#define CIMAGESCROLLBARSTYLE_H

#include "operatorwidgets_global.h"

#include <QtCore/QString>
#include <QtWidgets/QProxyStyle>

class QPixmap;

// Scroll bars painted from fixed picture files of the default skin, found relative to the current
// directory. Both scroll-bar styles share this layout: one 16-pixel arrow slot at each end and the
// track between them. Frames and focus rectangles are not painted; the rest is Fusion's.
class OPERATORWIDGETS_EXPORT CImageScrollBarStyle : public QProxyStyle
{
    Q_OBJECT
public:
    explicit CImageScrollBarStyle(int extent);

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                         SubControl subControl, const QWidget *widget = nullptr) const override;

    // "./Skin/default/PictureResource/" + name.
    static QString picturePath(const QString &name);
    // Sets the style on the widget and, for a scroll area, on its two scroll bars as well: a
    // style set on a widget does not reach the widget's children. A table's vertical bar starts
    // below its column header, beside the rows it scrolls.
    void installOn(QWidget *widget);

protected:
    // Picture names for the current option; an empty name paints nothing.
    virtual QString addLinePicture(const QStyleOption *option, bool horizontal) const = 0;
    virtual QString subLinePicture(const QStyleOption *option, bool horizontal) const = 0;
    // Ends and middle of the slider (left/top, middle, right/bottom) and the picture used alone
    // when the slider is shorter than its two ends.
    virtual QStringList sliderPictures(const QStyleOption *option, bool horizontal) const = 0;
    virtual QString shortSliderPicture(const QStyleOption *option, bool horizontal) const = 0;

    static QPixmap load(const QString &name);

private:
    void drawSlider(const QStyleOption *option, QPainter *painter, bool horizontal) const;

    int m_extent;
};

#endif // CIMAGESCROLLBARSTYLE_H
