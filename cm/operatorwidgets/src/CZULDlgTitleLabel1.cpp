/*
 * A CLabel with its own type; the constructor only forwards its arguments.
 */
#include "CZULDlgTitleLabel1.h"

CZULDlgTitleLabel1::CZULDlgTitleLabel1(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CLabel(strID, pdvModule, parent)
{
}
