/*
 * Wraps a button's caption at blanks so that it fits inside the button's frame. setText() gives
 * the wrapping helper a callback that asks the style for the contents width, and refreshLanguage()
 * sends localized captions down the same path.
 */
#include "CMButton.h"
#include "TextWrap.h"

#include <CMutiLanguage.h>

#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>

CMButton::CMButton(QString strID, CDataValue *pdvModule, QWidget *parent) : CButton(strID, pdvModule, parent)
{
    refreshLanguage();
}

CMButton::CMButton(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent)
    : CButton(strID, pdvModule, QString(), parent)
{
    setText(text);
    refreshLanguage();
}

CMButton::CMButton(QString strID, CDataValue *pdvModule, const QIcon &icon, const QString &text, QWidget *parent)
    : CButton(strID, pdvModule, icon, QString(), parent)
{
    setText(text);
    refreshLanguage();
}

CMButton::~CMButton() = default;

void CMButton::setText(const QString &text)
{
    // The width is asked for through a callback because wrapping may widen the button midway. The
    // qualified call avoids re-entering this override.
    QPushButton::setText(wrapTextToWidget(this, text, [this]() { return getTextWidthArea(); }, false));
}

int CMButton::getTextWidthArea() const
{
    QStyleOptionButton option;
    option.initFrom(this);
    return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
}

void CMButton::refreshLanguage()
{
    if (!m_strTextID.isNull())
        setText(localizedString(m_strTextID));
    // Unlike the framework's controls, the tool tip stays one line.
    if (!m_strToolTipID.isNull())
        setToolTip(localizedString(m_strToolTipID));
}
