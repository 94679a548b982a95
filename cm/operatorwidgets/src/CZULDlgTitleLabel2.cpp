/*
 * A CLabel with its own type; the constructor only forwards its arguments.
 */
#include "CZULDlgTitleLabel2.h"

CZULDlgTitleLabel2::CZULDlgTitleLabel2(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CLabel(strID, pdvModule, parent)
{
}
