/*
 * Makes a checkable, auto-exclusive button and reads its panel's text id from its own attributes
 * while being constructed.
 */
#include "CPanelButton.h"

CPanelButton::CPanelButton(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CButton(strID, pdvModule, parent)
{
    setCheckable(true);
    setChecked(false);
    setAutoExclusive(true);
    CPanelButton::loadSkin();
}

CPanelButton::~CPanelButton() = default;

bool CPanelButton::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (!attributes.isObject())
        return false;
    const CDataValue &name = attributes.mapGet("PanelNameID");
    // A name that is missing or not a string clears the id left by an earlier skin.
    m_strPanelNameID = name.isString() ? name.asQString() : QString();
    return true;
}
