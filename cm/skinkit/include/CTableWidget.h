#ifndef CTABLEWIDGET_H
#define CTABLEWIDGET_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QTableWidget>

// Skinned table widget: selection, background and grid colours; named header views.
class SKINKIT_EXPORT CTableWidget : public QTableWidget, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CTableWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    CTableWidget(QString strID, CDataValue *pdvModule, int rows, int columns, QWidget *parent);
    ~CTableWidget() override;

    bool loadSkin() override;
};

#endif // CTABLEWIDGET_H
