#ifndef CSLASHLABEL_H
#define CSLASHLABEL_H

#include "operatorwidgets_global.h"

#include <QtWidgets/QLabel>

// A plain label of the numbered progress dialog, named for the skin's style sheet.
class OPERATORWIDGETS_EXPORT CSlashLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CSlashLabel(QWidget *parent);
};

#endif // CSLASHLABEL_H
