/*
 * A button that differs from its base class only in a fixed icon size set at construction.
 */
#include "CCombineButton.h"

CCombineButton::CCombineButton(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CButton(strID, pdvModule, parent)
{
    setIconSize(QSize(15, 14));
}

CCombineButton::CCombineButton(QString strID, CDataValue *pdvModule)
    : CCombineButton(strID, pdvModule, nullptr)
{
}

CCombineButton::~CCombineButton() = default;
