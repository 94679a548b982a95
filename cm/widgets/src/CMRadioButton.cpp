/*
 * Wraps a radio button's caption at blanks within the space the style leaves beside the indicator.
 * Literal and localized captions both go through setText(), which may enlarge the widget.
 */
#include "CMRadioButton.h"
#include "TextWrap.h"

#include <CMutiLanguage.h>

#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>

CMRadioButton::CMRadioButton(QString strID, CDataValue *pdvModule, QWidget *parent) : CRadioButton(strID, pdvModule, parent)
{
    refreshLanguage();
}

CMRadioButton::CMRadioButton(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent)
    : CRadioButton(strID, pdvModule, parent)
{
    setText(text);
    refreshLanguage();
}

CMRadioButton::~CMRadioButton() = default;

void CMRadioButton::setText(const QString &text)
{
    // Calls the Qt base directly, since an unqualified setText() would recurse.
    QRadioButton::setText(wrapTextToWidget(this, text, [this]() { return getTextWidthArea(); }, false));
}

int CMRadioButton::getTextWidthArea() const
{
    // The option carries the widget's current rectangle, so the width is right again after
    // wrapping has widened it.
    QStyleOptionButton option;
    option.initFrom(this);
    return style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this).width();
}

void CMRadioButton::refreshLanguage()
{
    if (!m_strTextID.isNull())
        setText(localizedString(m_strTextID));
    // Unlike the framework's controls, the tool tip stays one line.
    if (!m_strToolTipID.isNull())
        setToolTip(localizedString(m_strToolTipID));
}
