/*
 * A CLabel with its own type; the constructor only forwards its arguments.
 */
#include "CZULMessageLabel.h"

CZULMessageLabel::CZULMessageLabel(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CLabel(strID, pdvModule, parent)
{
}
