/*
 * A CButton with its own type; the constructor only forwards its arguments.
 */
#include "CZULHelpButton.h"

CZULHelpButton::CZULHelpButton(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CButton(strID, pdvModule, parent)
{
}
