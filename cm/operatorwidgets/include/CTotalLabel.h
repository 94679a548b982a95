#ifndef CTOTALLABEL_H
#define CTOTALLABEL_H

#include "operatorwidgets_global.h"

#include <QtWidgets/QLabel>

// A plain label of the numbered progress dialog, named for the skin's style sheet.
class OPERATORWIDGETS_EXPORT CTotalLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CTotalLabel(QWidget *parent);
};

#endif // CTOTALLABEL_H
