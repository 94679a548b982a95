/*
 * Makes a table view styled from its skin attributes, naming its headers before the first load.
 * Without attributes, loadSkin returns false and leaves the style sheet alone.
 */
#include "CTableView.h"
#include "itemviewskin.h"

CTableView::CTableView(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QTableView(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    nameTableHeaders(this, m_strID);
    CTableView::loadSkin();
}

CTableView::~CTableView() = default;

bool CTableView::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    setStyleSheet(itemViewSheet(QStringLiteral("QTableView"), attributes, true));
    return CCoreBase::loadSkin();
}
