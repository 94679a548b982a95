/*
 * Cuts a label's text with an ellipsis on the right when it is wider than the label. Literal text
 * and text looked up by ID both pass through setText(), which measures with the label's own font.
 */
#include "CElideLabel.h"

#include <CMutiLanguage.h>

#include <QtGui/QFontMetrics>

CElideLabel::CElideLabel(QString strID, CDataValue *pdvModule, QWidget *parent) : CLabel(strID, pdvModule, parent)
{
    refreshLanguage();
}

CElideLabel::CElideLabel(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent)
    : CLabel(strID, pdvModule, QString(), parent, Qt::WindowFlags())
{
    setText(text);
    refreshLanguage();
}

CElideLabel::~CElideLabel() = default;

void CElideLabel::setText(const QString &text)
{
    ensurePolished();
    const QFontMetrics metrics(font());
    // The cut suits the width at this call, so the label needs its size first.
    QLabel::setText(metrics.elidedText(text, Qt::ElideRight, width()));
}

void CElideLabel::refreshLanguage()
{
    if (!m_strTextID.isNull())
        setText(localizedString(m_strTextID));
    // Unlike the framework's controls, the tool tip stays one line.
    if (!m_strToolTipID.isNull())
        setToolTip(localizedString(m_strToolTipID));
}
