#ifndef TEXTWRAP_H
#define TEXTWRAP_H

#include <QtCore/QString>

#include <functional>

class QWidget;

// Breaks text at single blanks into lines that fit the control's text area, widening the control for
// words wider than the area and making it taller for the lines; it never shrinks the control.
// areaWidth is asked afresh for every comparison unless measureOnce is set. A text without a blank
// comes back unchanged and the control keeps its size.
QString wrapTextToWidget(QWidget *widget, const QString &text, const std::function<int()> &areaWidth,
                         bool measureOnce);

#endif // TEXTWRAP_H
