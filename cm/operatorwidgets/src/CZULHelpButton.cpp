#include "CZULHelpButton.h"

CZULHelpButton::CZULHelpButton(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CButton(strID, pdvModule, parent)
{
    // The sign says what the button does in every language.
    setText(QStringLiteral("?"));
}
