/*
 * Makes a tab widget that treats each label as a text ID. Both addTab forms store the ID and then
 * translate all the heads again.
 */
#include "CTabWidget.h"

CTabWidget::CTabWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QTabWidget(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CTabWidget::loadSkin();
}

CTabWidget::~CTabWidget() = default;

bool CTabWidget::loadSkin()
{
    return CCoreBase::loadSkin();
}

int CTabWidget::addTab(QWidget *page, const QString &label)
{
    m_lstTextID.append(label);
    const int index = QTabWidget::addTab(page, label);
    refreshHeadLanguage();
    return index;
}

int CTabWidget::addTab(QWidget *page, const QIcon &icon, const QString &label)
{
    m_lstTextID.append(label);
    const int index = QTabWidget::addTab(page, icon, label);
    refreshHeadLanguage();
    return index;
}

void CTabWidget::refreshHeadLanguage()
{
    // IDs and tabs are paired by position alone, so the list must keep the tab order.
    for (int i = 0; i < m_lstTextID.size(); ++i)
        setTabText(i, localizedString(m_lstTextID.at(i)));
}
