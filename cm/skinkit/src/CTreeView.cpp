/*
 * Skins a QTreeView through CCoreBase; the constructor names the view before loading its skin.
 */
#include "CTreeView.h"

CTreeView::CTreeView(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QTreeView(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CTreeView::loadSkin();
}

CTreeView::~CTreeView() = default;

bool CTreeView::loadSkin()
{
    return CCoreBase::loadSkin();
}
