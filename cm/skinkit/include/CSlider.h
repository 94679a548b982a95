/*
 * Combines QSlider with the CCoreBase skin interface.
 */
#ifndef CSLIDER_H
#define CSLIDER_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QSlider>

// Skinned slider: the orientation from the skin.
class SKINKIT_EXPORT CSlider : public QSlider, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CSlider(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    // Not invokable, so only C++ code can pass the orientation directly; the object factory has to
    // use the constructor above.
    CSlider(QString strID, CDataValue *pdvModule, Qt::Orientation orientation, QWidget *parent);
    ~CSlider() override;

    bool loadSkin() override;
};

#endif // CSLIDER_H
