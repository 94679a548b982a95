/*
 * Makes a scroll bar whose direction can come from the skin. Both constructors end in loadSkin, so
 * a direction given in the skin replaces the one passed in.
 */
#include "CScrollBar.h"
#include "orientationskin.h"

CScrollBar::CScrollBar(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QScrollBar(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CScrollBar::loadSkin();
}

CScrollBar::CScrollBar(QString strID, CDataValue *pdvModule, Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CScrollBar::loadSkin();
}

CScrollBar::~CScrollBar() = default;

bool CScrollBar::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    // Starting from the current direction means a skin without one changes nothing.
    Qt::Orientation orientation = this->orientation();
    if (skinOrientation(attributes, &orientation))
        setOrientation(orientation);
    return CCoreBase::loadSkin();
}
