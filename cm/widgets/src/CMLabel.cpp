/*
 * Wraps a label's text at blanks, taking the label's full width as the text area. Literal and
 * localized text share the path through setText(), which may widen or heighten the label.
 */
#include "CMLabel.h"
#include "TextWrap.h"

#include <CMutiLanguage.h>

CMLabel::CMLabel(QString strID, CDataValue *pdvModule, QWidget *parent) : CLabel(strID, pdvModule, parent)
{
    refreshLanguage();
}

CMLabel::CMLabel(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent)
    : CLabel(strID, pdvModule, QString(), parent, Qt::WindowFlags())
{
    // The base was given an empty string, so the text is first set here, already wrapped.
    setText(text);
    refreshLanguage();
}

CMLabel::~CMLabel() = default;

void CMLabel::setText(const QString &text)
{
    QLabel::setText(wrapTextToWidget(this, text, [this]() { return getTextWidthArea(); }, false));
}

int CMLabel::getTextWidthArea() const
{
    return width();
}

void CMLabel::refreshLanguage()
{
    if (!m_strTextID.isNull())
        setText(localizedString(m_strTextID));
    // Unlike the framework's controls, the tool tip stays one line.
    if (!m_strToolTipID.isNull())
        setToolTip(localizedString(m_strToolTipID));
}
