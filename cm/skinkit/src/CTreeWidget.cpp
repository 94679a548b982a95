/*
 * Skins a QTreeWidget through CCoreBase, which does all the loading; no attributes are read here.
 */
#include "CTreeWidget.h"

CTreeWidget::CTreeWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QTreeWidget(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CTreeWidget::loadSkin();
}

CTreeWidget::~CTreeWidget() = default;

bool CTreeWidget::loadSkin()
{
    return CCoreBase::loadSkin();
}
