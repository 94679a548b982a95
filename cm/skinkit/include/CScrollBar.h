/*
 * Combines QScrollBar with the CCoreBase skin interface.
 */
#ifndef CSCROLLBAR_H
#define CSCROLLBAR_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QScrollBar>

// Skinned scroll bar: the orientation from the skin.
class SKINKIT_EXPORT CScrollBar : public QScrollBar, public CCoreBase
{
    Q_OBJECT
public:
    // Q_INVOKABLE lets Qt's meta-object system call this constructor, so the object factory can
    // create the bar from its class name.
    Q_INVOKABLE CScrollBar(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    CScrollBar(QString strID, CDataValue *pdvModule, Qt::Orientation orientation, QWidget *parent);
    ~CScrollBar() override;

    bool loadSkin() override;
};

#endif // CSCROLLBAR_H
