/*
 * Makes a skinned text edit that keeps its alignment when its content is replaced or cleared.
 */
#include "CTextEdit.h"

CTextEdit::CTextEdit(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QTextEdit(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CTextEdit::loadSkin();
}

CTextEdit::~CTextEdit() = default;

bool CTextEdit::loadSkin()
{
    return CCoreBase::loadSkin();
}

void CTextEdit::setText(const QString &text)
{
    // Alignment belongs to the paragraph at the cursor, so it is read before the old text goes and
    // put back on the new paragraph.
    const Qt::Alignment alignment = QTextEdit::alignment();
    QTextEdit::setText(text);
    setAlignment(alignment);
}

void CTextEdit::setPlainText(const QString &text)
{
    const Qt::Alignment alignment = QTextEdit::alignment();
    QTextEdit::setPlainText(text);
    setAlignment(alignment);
}

void CTextEdit::clear()
{
    const Qt::Alignment alignment = QTextEdit::alignment();
    QTextEdit::clear();
    setAlignment(alignment);
}
