/*
 * A date-and-time field skinned through CCoreBase. The constructors differ only in the start value
 * passed to QDateTimeEdit: none, a date, a date with time, or a time. Each then names the object
 * and loads the skin.
 */
#include "CDateTimeEdit.h"

CDateTimeEdit::CDateTimeEdit(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QDateTimeEdit(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CDateTimeEdit::loadSkin();
}

CDateTimeEdit::CDateTimeEdit(QString strID, CDataValue *pdvModule, const QDate &date, QWidget *parent)
    : QDateTimeEdit(date, parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CDateTimeEdit::loadSkin();
}

CDateTimeEdit::CDateTimeEdit(QString strID, CDataValue *pdvModule, const QDateTime &datetime, QWidget *parent)
    : QDateTimeEdit(datetime, parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CDateTimeEdit::loadSkin();
}

CDateTimeEdit::CDateTimeEdit(QString strID, CDataValue *pdvModule, const QTime &time, QWidget *parent)
    : QDateTimeEdit(time, parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CDateTimeEdit::loadSkin();
}

CDateTimeEdit::~CDateTimeEdit() = default;

// Reads no attributes of its own, so the result is that of the base.
bool CDateTimeEdit::loadSkin()
{
    return CCoreBase::loadSkin();
}
