/*
 * Makes a slider whose direction can come from the skin, which overrides the direction given at
 * construction because loadSkin runs last there.
 */
#include "CSlider.h"
#include "orientationskin.h"

CSlider::CSlider(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QSlider(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CSlider::loadSkin();
}

CSlider::CSlider(QString strID, CDataValue *pdvModule, Qt::Orientation orientation, QWidget *parent)
    : QSlider(orientation, parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CSlider::loadSkin();
}

CSlider::~CSlider() = default;

bool CSlider::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    // The present direction is the starting value, kept when skinOrientation returns false.
    Qt::Orientation orientation = this->orientation();
    if (skinOrientation(attributes, &orientation))
        setOrientation(orientation);
    return CCoreBase::loadSkin();
}
