#ifndef CZULMESSAGELABEL_H
#define CZULMESSAGELABEL_H

#include "operatorwidgets_global.h"

#include <CLabel.h>

// A label class of its own, so that the skin's style sheet can address it by name.
class OPERATORWIDGETS_EXPORT CZULMessageLabel : public CLabel
{
    Q_OBJECT
public:
    CZULMessageLabel(QString strID, CDataValue *pdvModule, QWidget *parent);
};

#endif // CZULMESSAGELABEL_H
