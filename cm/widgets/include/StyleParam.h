/*
 * Holds the look of a skin as plain public data, which CCustomStyle reads each time it lays out or
 * paints a control. A text field decides whether the skin's version of a part is used at all, and
 * the colour or picture of the matching name is what then gets painted. One text can stand for
 * several pictures: strButton covers the left, middle and right sets. The sizes have no text
 * beside them and are tested against zero instead.
 */
#ifndef STYLEPARAM_H
#define STYLEPARAM_H

#include "skinwidgets_global.h"

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QPixmap>

#include <array>

// Pictures, colours and sizes of the application style, as the skin's "StyleParam" map gives them.
// A key counts as given when its text is not empty, whatever its picture or colour came out as.
class SKINWIDGETS_EXPORT StyleParam
{
public:
    using Frames = std::array<QPixmap, 4>;

    StyleParam();
    ~StyleParam();

    QString strButtonColor;
    QString strHighlightColor;
    QString strBaseColor;
    QString strBackgroundColor;
    QString strTextColor;
    QString strButtonTextColor;
    QString strWindowTextColor;
    QString strHeaderEmptyAreaColor;
    QString strHeaderSectionBeginColor;
    QString strHeaderSectionEndColor;
    QString strProcessBarBackground;
    QString strTableGridLineColor;
    QString strHeadSortArrowUp;
    QString strHeadSortArrowDown;
    QString strHeadHoriSection;
    QString strHeadVertSection;
    QString strHeadHoriSeparator;
    QString strHeadVertSeparator;
    QString strButton;
    QString strRadio;
    QString strRadioSunken;
    QString strCheck;
    QString strSpinUp;
    QString strSpinDown;
    QString strComboArrow;
    QString strSliderHoriGroove;
    QString strSliderHoriHandle;
    QString strSliderVertGroove;
    QString strSliderVertHandle;
    QString strScrollUpArrow;
    QString strScrollDownArrow;
    QString strScrollLeftArrow;
    QString strScrollRightArrow;
    QString strScrollHoriHandle;
    QString strScrollHoriChannel;
    QString strScrollVertHandle;
    QString strScrollVertChannel;
    QString strProcessBar;

    // CCustomStyle::pixelMetric() passes on a width or height only when it is above zero;
    // otherwise the base style's own metric holds.
    int nSliderHoriHandleWidth;
    int nSliderHoriHandleHeight;
    int nSliderHoriGrooveHeight;
    int nSliderVertHandleWidth;
    int nSliderVertHandleHeight;
    int nSliderVertGrooveWidth;
    int nRadioWidth;
    int nRadioHeight;
    int nCheckWidth;
    int nCheckHeight;
    int nSortArrowWidth;

    QColor colorButton;
    QColor colorHighlight;
    QColor colorBase;
    QColor colorBackground;
    QColor colorText;
    QColor colorButtonText;
    QColor colorWindowText;
    QColor colorHeaderEmptyArea;
    QColor colorHeaderSectionBegin;
    QColor colorHeaderSectionEnd;
    QColor colorProcessBarBackground;
    QColor colorTableGridLine;

    QPixmap pixHeadSortArrowUp;
    QPixmap pixHeadSortArrowDown;
    // Indexed by state: 0 normal, 1 hover, 2 pressed, 3 disabled. The button, spin, combo and
    // scroll sets follow the same order.
    Frames pixHeadHoriSection;
    Frames pixHeadVertSection;
    QPixmap pixHeadHoriSeparator;
    QPixmap pixHeadVertSeparator;
    Frames pixButtonLeft;
    Frames pixButtonMiddle;
    Frames pixButtonRight;
    // This set and pixCheck use another order: 0 checked, 1 unchecked, 2 disabled and checked, 3
    // disabled and unchecked.
    Frames pixRadio;
    // Shown while an enabled radio button is held down; without strRadioSunken, pixRadio[0] takes
    // its place.
    QPixmap pixRadioSunken;
    Frames pixCheck;
    Frames pixSpinUp;
    Frames pixSpinDown;
    Frames pixComboArrow;
    QPixmap pixSliderHoriGroove;
    QPixmap pixSliderHoriHandle;
    QPixmap pixSliderVertGroove;
    QPixmap pixSliderVertHandle;
    Frames pixScrollUpArrow;
    Frames pixScrollDownArrow;
    Frames pixScrollLeftArrow;
    Frames pixScrollRightArrow;
    Frames pixScrollHoriHandleLeft;
    Frames pixScrollHoriHandleMiddle;
    Frames pixScrollHoriHandleRight;
    QPixmap pixScrollHoriChannel;
    Frames pixScrollVertHandleTop;
    Frames pixScrollVertHandleMiddle;
    Frames pixScrollVertHandleBottom;
    QPixmap pixScrollVertChannel;
    QPixmap pixProcessBar;
};

#endif // STYLEPARAM_H
