/*
 * Names the picture files for the large scroll bar, built from the part, the direction and whether
 * the mouse is over it. The arrows and the slider spell the mouse state differently, so they build
 * their names apart.
 */
#include "CScrollbarLargeStyle.h"

#include <QtWidgets/QStyleOption>

namespace {
QString look(const QStyleOption *option)
{
    return (option->state & QStyle::State_MouseOver) ? QStringLiteral("hover")
                                                       : QStringLiteral("normal");
}
}

CScrollbarLargeStyle::CScrollbarLargeStyle()
    : CImageScrollBarStyle(18)
{
}

// A vertical bar under the mouse gives "scrollbarbottomhover.png".
QString CScrollbarLargeStyle::addLinePicture(const QStyleOption *option, bool horizontal) const
{
    return (horizontal ? QStringLiteral("scrollbarright") : QStringLiteral("scrollbarbottom"))
        + look(option) + QStringLiteral(".png");
}

QString CScrollbarLargeStyle::subLinePicture(const QStyleOption *option, bool horizontal) const
{
    return (horizontal ? QStringLiteral("scrollbarleft") : QStringLiteral("scrollbarup"))
        + look(option) + QStringLiteral(".png");
}

QStringList CScrollbarLargeStyle::sliderPictures(const QStyleOption *option, bool horizontal) const
{
    // The slider says "select" where the arrows say "hover": a vertical one under the mouse has
    // the middle "scrollbarVlargeselectMiddlePart.png".
    const QString prefix = QStringLiteral("scrollbar") + (horizontal ? "H" : "V") + "large"
        + ((option->state & State_MouseOver) ? "select" : "normal");
    if (horizontal)
        return {prefix + "LeftPart.png", prefix + "MiddlePart.png", prefix + "RightPart.png"};
    return {prefix + "TopPart.png", prefix + "MiddlePart.png", prefix + "BottomPart.png"};
}

QString CScrollbarLargeStyle::shortSliderPicture(const QStyleOption *option, bool horizontal) const
{
    // Relies on the middle picture being second in the list above; a short slider is drawn without
    // the end pieces.
    return sliderPictures(option, horizontal).value(1);
}
