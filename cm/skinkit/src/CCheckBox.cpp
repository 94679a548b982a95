/*
 * Skins a check box through a style sheet and shows its text and tooltip as localized strings
 * looked up by ID.
 */
#include "CCheckBox.h"
#include "checkcontrolskin.h"
#include "skinkitprivate.h"

CCheckBox::CCheckBox(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QCheckBox(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CCheckBox::loadSkin();
}

CCheckBox::CCheckBox(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent)
    : QCheckBox(text, parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CCheckBox::loadSkin();
}

CCheckBox::~CCheckBox() = default;

bool CCheckBox::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    // Must precede CCoreBase::loadSkin(), whose closing refreshLanguage() reads the two IDs passed
    // here by address.
    setStyleSheet(checkControlSheet(QStringLiteral("QCheckBox"), attributes, &m_strTextID, &m_strToolTipID));
    return CCoreBase::loadSkin();
}

void CCheckBox::refreshLanguage()
{
    // A null ID leaves the text given to the constructor.
    if (!m_strTextID.isNull())
        setText(localizedString(m_strTextID));
    if (!m_strToolTipID.isNull())
        setToolTip(skinToolTip(m_strToolTipID));
}
