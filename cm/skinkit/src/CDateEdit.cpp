/*
 * A date field that takes its skin through CCoreBase; both constructors name the object and load
 * the skin once the widget part exists.
 */
#include "CDateEdit.h"

CDateEdit::CDateEdit(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QDateEdit(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CDateEdit::loadSkin();
}

CDateEdit::CDateEdit(QString strID, CDataValue *pdvModule, const QDate &date, QWidget *parent)
    : QDateEdit(date, parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CDateEdit::loadSkin();
}

CDateEdit::~CDateEdit() = default;

bool CDateEdit::loadSkin()
{
    return CCoreBase::loadSkin();
}
