/*
 * Fusion style that leaves out the keyboard focus frame and passes the other primitives on
 * unchanged, so focused widgets show no dotted or coloured rectangle.
 */
#include "CCleanlooksStyle.h"

#include <QtWidgets/QStyleFactory>

CCleanlooksStyle::CCleanlooksStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

CCleanlooksStyle::~CCleanlooksStyle() = default;

void CCleanlooksStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                     const QWidget *widget) const
{
    if (element == PE_FrameFocusRect)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
