/*
 * Supplies only an extent and picture names: the base class works out the part rectangles and
 * paints them, calling these overrides for each arrow or slider it draws.
 */
#ifndef CSCROLLBARLARGESTYLE_H
#define CSCROLLBARLARGESTYLE_H

#include "CImageScrollBarStyle.h"

// Scroll bars 18 pixels thick with a hover look.
class OPERATORWIDGETS_EXPORT CScrollbarLargeStyle : public CImageScrollBarStyle
{
    Q_OBJECT
public:
    CScrollbarLargeStyle();

protected:
    // The option carries the part's state, which can select the name.
    QString addLinePicture(const QStyleOption *option, bool horizontal) const override;
    QString subLinePicture(const QStyleOption *option, bool horizontal) const override;
    QStringList sliderPictures(const QStyleOption *option, bool horizontal) const override;
    QString shortSliderPicture(const QStyleOption *option, bool horizontal) const override;
};

#endif // CSCROLLBARLARGESTYLE_H
