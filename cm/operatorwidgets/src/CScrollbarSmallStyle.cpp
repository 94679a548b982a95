/*
 * Names the picture files for the small scroll bar. The arrows have a picture for each of four
 * states, chosen by look(), while the slider keeps the same pictures whatever its state.
 */
#include "CScrollbarSmallStyle.h"

#include <QtWidgets/QStyleOption>

namespace {
QString look(const QStyleOption *option)
{
    // The order of the tests decides: a disabled arrow looks disabled even under the mouse, and a
    // pressed one, which usually has the mouse over it too, must be tested before hover or it
    // would never look pressed.
    if (!(option->state & QStyle::State_Enabled))
        return QStringLiteral("smalldisable");
    if (option->state & QStyle::State_Sunken)
        return QStringLiteral("smallpress");
    if (option->state & QStyle::State_MouseOver)
        return QStringLiteral("smallhover");
    return QStringLiteral("smallnormal");
}
}

CScrollbarSmallStyle::CScrollbarSmallStyle()
    : CImageScrollBarStyle(11)
{
}

QString CScrollbarSmallStyle::addLinePicture(const QStyleOption *option, bool horizontal) const
{
    // A pressed arrow of a horizontal bar gives "scrollbarrightsmallpress.png".
    return (horizontal ? QStringLiteral("scrollbarright") : QStringLiteral("scrollbarbottom"))
        + look(option) + QStringLiteral(".png");
}

QString CScrollbarSmallStyle::subLinePicture(const QStyleOption *option, bool horizontal) const
{
    return (horizontal ? QStringLiteral("scrollbarleft") : QStringLiteral("scrollbarup"))
        + look(option) + QStringLiteral(".png");
}

QStringList CScrollbarSmallStyle::sliderPictures(const QStyleOption *, bool horizontal) const
{
    if (horizontal)
        return {QStringLiteral("scrollbarHsmallLeftPart.png"),
                QStringLiteral("scrollbarHsmallMiddlePart.png"),
                QStringLiteral("scrollbarHsmallRightPart.png")};
    return {QStringLiteral("scrollbarVsmallTopPart.png"), QStringLiteral("scrollbarVsmallMiddlePart.png"),
            QStringLiteral("scrollbarVsmallBottomPart.png")};
}

QString CScrollbarSmallStyle::shortSliderPicture(const QStyleOption *, bool horizontal) const
{
    // The short slider has a picture of its own here, not the middle piece of the long one.
    return horizontal ? QStringLiteral("scrollbarHsmall.png") : QStringLiteral("scrollbarVsmall.png");
}
