/*
 * Wraps a check box's caption at blanks within the space the style leaves beside the indicator.
 * Literal and localized captions both go through setText(), which may enlarge the widget.
 */
#include "CMCheckBox.h"
#include "TextWrap.h"

#include <CMutiLanguage.h>

#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>

CMCheckBox::CMCheckBox(QString strID, CDataValue *pdvModule, QWidget *parent) : CCheckBox(strID, pdvModule, parent)
{
    refreshLanguage();
}

CMCheckBox::CMCheckBox(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent)
    : CCheckBox(strID, pdvModule, parent)
{
    setText(text);
    // Runs last, so a localized text replaces the literal one when a text ID is set.
    refreshLanguage();
}

CMCheckBox::~CMCheckBox() = default;

void CMCheckBox::setText(const QString &text)
{
    QCheckBox::setText(wrapTextToWidget(this, text, [this]() { return getTextWidthArea(); }, false));
}

int CMCheckBox::getTextWidthArea() const
{
    // initFrom() copies in the widget's current rectangle, so the result follows every resize.
    QStyleOptionButton option;
    option.initFrom(this);
    return style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this).width();
}

void CMCheckBox::refreshLanguage()
{
    if (!m_strTextID.isNull())
        setText(localizedString(m_strTextID));
    // Unlike the framework's controls, the tool tip stays one line.
    if (!m_strToolTipID.isNull())
        setToolTip(localizedString(m_strToolTipID));
}
