#include "CTableWidget.h"
#include "itemviewskin.h"

CTableWidget::CTableWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QTableWidget(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    nameTableHeaders(this, m_strID);
    CTableWidget::loadSkin();
}

CTableWidget::CTableWidget(QString strID, CDataValue *pdvModule, int rows, int columns, QWidget *parent)
    : QTableWidget(rows, columns, parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    nameTableHeaders(this, m_strID);
    CTableWidget::loadSkin();
}

CTableWidget::~CTableWidget() = default;

bool CTableWidget::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    setStyleSheet(itemViewSheet(QStringLiteral("QTableView"), attributes, true));
    return CCoreBase::loadSkin();
}
