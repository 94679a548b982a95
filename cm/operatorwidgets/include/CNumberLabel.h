#ifndef CNUMBERLABEL_H
#define CNUMBERLABEL_H

#include "operatorwidgets_global.h"

#include <QtWidgets/QLabel>

// A plain label of the numbered progress dialog, named for the skin's style sheet.
class OPERATORWIDGETS_EXPORT CNumberLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CNumberLabel(QWidget *parent);
};

#endif // CNUMBERLABEL_H
