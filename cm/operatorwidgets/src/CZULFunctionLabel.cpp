/*
 * A CLabel with its own type; the constructor only forwards its arguments.
 */
#include "CZULFunctionLabel.h"

CZULFunctionLabel::CZULFunctionLabel(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CLabel(strID, pdvModule, parent)
{
}
