/*
 * Takes its text ID from the skin, shows the translation on each language refresh, and counts the
 * calls to its hooks.
 */
#include "CTestText.h"

CTestText::CTestText(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QLabel(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CTestText::loadSkin();
}

bool CTestText::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    m_strTextID = attributes.mapGet("TextID").asQString();
    return CCoreBase::loadSkin();
}

void CTestText::init() { ++m_nInit; }

void CTestText::refreshLanguage()
{
    // Counted even when there is no ID and the text stays.
    ++m_nRefresh;
    if (!m_strTextID.isEmpty())
        setText(localizedString(m_strTextID));
}

void CTestText::reset() { ++m_nReset; }
void CTestText::closeApp() { ++m_nClose; }
