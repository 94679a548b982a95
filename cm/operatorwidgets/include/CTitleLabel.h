#ifndef CTITLELABEL_H
#define CTITLELABEL_H

#include "operatorwidgets_global.h"

#include <QtWidgets/QLabel>

// A plain label of the numbered progress dialog, named for the skin's style sheet.
class OPERATORWIDGETS_EXPORT CTitleLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CTitleLabel(QWidget *parent);
};

#endif // CTITLELABEL_H
