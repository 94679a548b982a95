/*
 * Makes a radio button that takes its look and texts from skin attributes. Construction names the
 * object, then loadSkin turns the attributes into a style sheet and fills the two text IDs, which
 * refreshLanguage later looks up.
 */
#include "CRadioButton.h"
#include "checkcontrolskin.h"
#include "skinkitprivate.h"

CRadioButton::CRadioButton(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QRadioButton(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CRadioButton::loadSkin();
}

CRadioButton::CRadioButton(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent)
    : QRadioButton(text, parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CRadioButton::loadSkin();
}

CRadioButton::~CRadioButton() = default;

bool CRadioButton::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    // With no attributes the style sheet and both IDs stay as they are.
    if (attributes.isNull())
        return false;
    setStyleSheet(checkControlSheet(QStringLiteral("QRadioButton"), attributes, &m_strTextID, &m_strToolTipID));
    return CCoreBase::loadSkin();
}

void CRadioButton::refreshLanguage()
{
    // Only a null ID is skipped; an empty one still sets the text.
    if (!m_strTextID.isNull())
        setText(localizedString(m_strTextID));
    if (!m_strToolTipID.isNull())
        setToolTip(skinToolTip(m_strToolTipID));
}
