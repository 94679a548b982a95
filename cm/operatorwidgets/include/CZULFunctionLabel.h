#ifndef CZULFUNCTIONLABEL_H
#define CZULFUNCTIONLABEL_H

#include "operatorwidgets_global.h"

#include <CLabel.h>

// A label class of its own, so that the skin's style sheet can address it by name.
class OPERATORWIDGETS_EXPORT CZULFunctionLabel : public CLabel
{
    Q_OBJECT
public:
    CZULFunctionLabel(QString strID, CDataValue *pdvModule, QWidget *parent);
};

#endif // CZULFUNCTIONLABEL_H
