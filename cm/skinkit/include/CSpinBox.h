#ifndef CSPINBOX_H
#define CSPINBOX_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QSpinBox>

// Skinned spin box: only the common keys.
class SKINKIT_EXPORT CSpinBox : public QSpinBox, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CSpinBox(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);

    ~CSpinBox() override;

    bool loadSkin() override;
};

#endif // CSPINBOX_H
