#ifndef CZULDLGTITLELABEL2_H
#define CZULDLGTITLELABEL2_H

#include "operatorwidgets_global.h"

#include <CLabel.h>

// A label class of its own, so that the skin's style sheet can address it by name.
class OPERATORWIDGETS_EXPORT CZULDlgTitleLabel2 : public CLabel
{
    Q_OBJECT
public:
    CZULDlgTitleLabel2(QString strID, CDataValue *pdvModule, QWidget *parent);
};

#endif // CZULDLGTITLELABEL2_H
