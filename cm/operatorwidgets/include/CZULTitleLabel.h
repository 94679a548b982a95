#ifndef CZULTITLELABEL_H
#define CZULTITLELABEL_H

#include "operatorwidgets_global.h"

#include <CLabel.h>

// A label class of its own, so that the skin's style sheet can address it by name.
class OPERATORWIDGETS_EXPORT CZULTitleLabel : public CLabel
{
    Q_OBJECT
public:
    CZULTitleLabel(QString strID, CDataValue *pdvModule, QWidget *parent);
};

#endif // CZULTITLELABEL_H
