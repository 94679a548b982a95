/*
 * Makes a spin box that hands all its skin loading to CCoreBase.
 */
#include "CSpinBox.h"

CSpinBox::CSpinBox(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QSpinBox(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CSpinBox::loadSkin();
}

CSpinBox::~CSpinBox() = default;

bool CSpinBox::loadSkin()
{
    return CCoreBase::loadSkin();
}
