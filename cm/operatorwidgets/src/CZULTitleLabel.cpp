#include "CZULTitleLabel.h"

CZULTitleLabel::CZULTitleLabel(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CLabel(strID, pdvModule, parent)
{
}
