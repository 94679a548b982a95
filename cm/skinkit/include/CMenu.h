#ifndef CMENU_H
#define CMENU_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QMenu>

// Skinned menu: item and selection colours and a frame picture. It takes none of the common keys.
class SKINKIT_EXPORT CMenu : public QMenu, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CMenu(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    CMenu(QString strID, CDataValue *pdvModule, const QString &title, QWidget *parent);
    ~CMenu() override;

    bool loadSkin() override;
};

#endif // CMENU_H
