/*
 * Declares a proxy style that overrides primitive drawing alone, so other style calls go through
 * QProxyStyle to the base style it wraps.
 */
#ifndef CCLEANLOOKSSTYLE_H
#define CCLEANLOOKSSTYLE_H

#include "skinwidgets_global.h"

#include <QtWidgets/QProxyStyle>

// The Fusion look without focus rectangles.
class SKINWIDGETS_EXPORT CCleanlooksStyle : public QProxyStyle
{
    Q_OBJECT
public:
    CCleanlooksStyle();
    ~CCleanlooksStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};

#endif // CCLEANLOOKSSTYLE_H
