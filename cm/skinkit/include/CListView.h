#ifndef CLISTVIEW_H
#define CLISTVIEW_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QListView>

// Skinned list view: selection and background colours from the skin.
class SKINKIT_EXPORT CListView : public QListView, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CListView(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CListView() override;

    bool loadSkin() override;
};

#endif // CLISTVIEW_H
