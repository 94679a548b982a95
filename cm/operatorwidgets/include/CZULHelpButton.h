#ifndef CZULHELPBUTTON_H
#define CZULHELPBUTTON_H

#include "operatorwidgets_global.h"

#include <CButton.h>

// The page's help button, a class of its own for the skin's style sheet.
class OPERATORWIDGETS_EXPORT CZULHelpButton : public CButton
{
    Q_OBJECT
public:
    CZULHelpButton(QString strID, CDataValue *pdvModule, QWidget *parent);
};

#endif // CZULHELPBUTTON_H
