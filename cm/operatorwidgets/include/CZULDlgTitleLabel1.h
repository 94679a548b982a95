#ifndef CZULDLGTITLELABEL1_H
#define CZULDLGTITLELABEL1_H

#include "operatorwidgets_global.h"

#include <CLabel.h>

// A label class of its own, so that the skin's style sheet can address it by name.
class OPERATORWIDGETS_EXPORT CZULDlgTitleLabel1 : public CLabel
{
    Q_OBJECT
public:
    CZULDlgTitleLabel1(QString strID, CDataValue *pdvModule, QWidget *parent);
};

#endif // CZULDLGTITLELABEL1_H
