#ifndef CTREEVIEW_H
#define CTREEVIEW_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QTreeView>

// Skinned tree view: only the common keys.
class SKINKIT_EXPORT CTreeView : public QTreeView, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CTreeView(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);

    ~CTreeView() override;

    bool loadSkin() override;
};

#endif // CTREEVIEW_H
