/*
 * Skins a list widget with a style sheet built from its attributes.
 */
#include "CListWidget.h"
#include "itemviewskin.h"

CListWidget::CListWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QListWidget(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    CListWidget::loadSkin();
}

CListWidget::~CListWidget() = default;

bool CListWidget::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    // QListWidget derives from QListView, and a style sheet type selector also matches subclasses.
    setStyleSheet(itemViewSheet(QStringLiteral("QListView"), attributes, false));
    return CCoreBase::loadSkin();
}
