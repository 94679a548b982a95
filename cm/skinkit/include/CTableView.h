#ifndef CTABLEVIEW_H
#define CTABLEVIEW_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QTableView>

// Skinned table view: selection, background and grid colours; named header views.
class SKINKIT_EXPORT CTableView : public QTableView, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CTableView(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CTableView() override;

    bool loadSkin() override;
};

#endif // CTABLEVIEW_H
