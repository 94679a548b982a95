/*
 * Skins a group box from its attribute node: loadSkin builds the style sheet and collects the text
 * and tooltip IDs, which refreshLanguage turns into a translated title and tooltip.
 */
#include "CGroupBox.h"
#include "checkcontrolskin.h"
#include "skinkitprivate.h"

CGroupBox::CGroupBox(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QGroupBox(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CGroupBox::loadSkin();
}

CGroupBox::CGroupBox(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent)
    : QGroupBox(text, parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CGroupBox::loadSkin();
}

CGroupBox::~CGroupBox() = default;

bool CGroupBox::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    setStyleSheet(checkControlSheet(QStringLiteral("QGroupBox"), attributes, &m_strTextID, &m_strToolTipID));
    return CCoreBase::loadSkin();
}

void CGroupBox::refreshLanguage()
{
    // A null ID means the skin gave none, so a title passed to the constructor stays.
    if (!m_strTextID.isNull())
        setTitle(localizedString(m_strTextID));
    if (!m_strToolTipID.isNull())
        setToolTip(skinToolTip(m_strToolTipID));
}
