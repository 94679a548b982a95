/*
 * Makes a time edit, with or without a starting time. Both constructors name the object first and
 * then load the skin, which CCoreBase handles entirely.
 */
#include "CTimeEdit.h"

CTimeEdit::CTimeEdit(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QTimeEdit(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CTimeEdit::loadSkin();
}

CTimeEdit::CTimeEdit(QString strID, CDataValue *pdvModule, const QTime &time, QWidget *parent)
    : QTimeEdit(time, parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CTimeEdit::loadSkin();
}

CTimeEdit::~CTimeEdit() = default;

bool CTimeEdit::loadSkin()
{
    return CCoreBase::loadSkin();
}
