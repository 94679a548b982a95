#ifndef CSCROLLBARSMALLSTYLE_H
#define CSCROLLBARSMALLSTYLE_H

#include "CImageScrollBarStyle.h"

// Scroll bars 11 pixels thick; arrows with disabled, pressed, hover and normal looks.
class OPERATORWIDGETS_EXPORT CScrollbarSmallStyle : public CImageScrollBarStyle
{
    Q_OBJECT
public:
    CScrollbarSmallStyle();

protected:
    QString addLinePicture(const QStyleOption *option, bool horizontal) const override;
    QString subLinePicture(const QStyleOption *option, bool horizontal) const override;
    QStringList sliderPictures(const QStyleOption *option, bool horizontal) const override;
    QString shortSliderPicture(const QStyleOption *option, bool horizontal) const override;
};

#endif // CSCROLLBARSMALLSTYLE_H
