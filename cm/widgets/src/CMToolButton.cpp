#include "CMToolButton.h"
#include "TextWrap.h"

#include <CMutiLanguage.h>

CMToolButton::CMToolButton(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CToolButton(strID, pdvModule, parent)
{
    refreshLanguage();
}

CMToolButton::~CMToolButton() = default;

void CMToolButton::setText(const QString &text)
{
    // The area is measured once for the whole text, so later widening does not move the breaks.
    QToolButton::setText(wrapTextToWidget(this, text, [this]() { return getTextWidthArea(); }, true));
}

int CMToolButton::getTextWidthArea() const
{
    if (toolButtonStyle() == Qt::ToolButtonTextBesideIcon)
        return width() - (iconSize().width() + 8);
    return width();
}

void CMToolButton::refreshLanguage()
{
    if (!m_strTextID.isNull())
        setText(localizedString(m_strTextID));
    // Unlike the framework's controls, the tool tip stays one line.
    if (!m_strToolTipID.isNull())
        setToolTip(localizedString(m_strToolTipID));
}
