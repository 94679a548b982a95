#ifndef CTREEWIDGET_H
#define CTREEWIDGET_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QTreeWidget>

// Skinned tree widget: only the common keys.
class SKINKIT_EXPORT CTreeWidget : public QTreeWidget, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CTreeWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);

    ~CTreeWidget() override;

    bool loadSkin() override;
};

#endif // CTREEWIDGET_H
