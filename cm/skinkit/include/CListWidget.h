#ifndef CLISTWIDGET_H
#define CLISTWIDGET_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QListWidget>

// Skinned list widget: selection and background colours from the skin.
class SKINKIT_EXPORT CListWidget : public QListWidget, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CListWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CListWidget() override;

    bool loadSkin() override;
};

#endif // CLISTWIDGET_H
