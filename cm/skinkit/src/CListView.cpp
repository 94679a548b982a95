/*
 * Skins a list view with a style sheet built from its attributes; without attributes loadSkin
 * returns false and leaves the current sheet in place.
 */
#include "CListView.h"
#include "itemviewskin.h"

CListView::CListView(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QListView(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CListView::loadSkin();
}

CListView::~CListView() = default;

bool CListView::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    setStyleSheet(itemViewSheet(QStringLiteral("QListView"), attributes, false));
    return CCoreBase::loadSkin();
}
