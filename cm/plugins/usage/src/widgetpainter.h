#ifndef WIDGETPAINTER_H
#define WIDGETPAINTER_H

#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

// Takes the widget's text pen, background brush and font, as the usage displays' drawing expects.
inline void takeWidgetLook(QPainter &painter, const QWidget *widget)
{
    painter.setPen(widget->palette().color(widget->foregroundRole()));
    painter.setBrush(widget->palette().brush(widget->backgroundRole()));
    painter.setFont(widget->font());
}

#endif // WIDGETPAINTER_H
