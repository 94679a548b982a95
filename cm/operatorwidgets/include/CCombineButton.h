#ifndef CCOMBINEBUTTON_H
#define CCOMBINEBUTTON_H

#include "operatorwidgets_global.h"

#include <CButton.h>

// The main button of a group item, which folds and unfolds the group.
class OPERATORWIDGETS_EXPORT CCombineButton : public CButton
{
    Q_OBJECT
public:
    Q_INVOKABLE CCombineButton(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CCombineButton(QString strID, CDataValue *pdvModule);
    ~CCombineButton() override;
};

#endif // CCOMBINEBUTTON_H
