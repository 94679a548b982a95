/*
 * Shows a foldable group: a main button on top and child buttons stacked under it. Construction
 * reads the text ID and the child order from the skin node, then makes the main button from them.
 * Children come in through addChild, which sorts them and lays them out again. A click on the main
 * button flips the folded state, and refreshLayout turns that state into positions, visibility and
 * the height of the whole item.
 */
#include "CPageGroupItem.h"

#include "CChildButton.h"
#include "CCombineButton.h"

#include <QtWidgets/QButtonGroup>

QString CPageGroupItem::m_strExpandIcon;
QString CPageGroupItem::m_strCollapseIcon;

CPageGroupItem::CPageGroupItem(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CWidget(strID, pdvModule, parent), m_pMainButton(nullptr), m_bUnfolded(false)
{
    build();
}

CPageGroupItem::CPageGroupItem(QString strID, CDataValue *pdvModule)
    : CWidget(strID, pdvModule, nullptr), m_pMainButton(nullptr), m_bUnfolded(false)
{
    build();
}

CPageGroupItem::~CPageGroupItem() = default;

void CPageGroupItem::build()
{
    setFixedSize(width(), height());
    // Must run before setTextID below, which uses the text ID read here.
    loadSkin();
    m_pMainButton = new CCombineButton(QString(), nullptr, this);
    m_pMainButton->setFixedSize(width(), height());
    m_pMainButton->move(0, 0);
    m_pMainButton->setTextID(m_strTextID);
    // The icon paths are shared by all groups and read at this moment: a later setIconPath reaches
    // an existing group only at its next click.
    m_pMainButton->setIcon(QIcon(m_strExpandIcon));
    connect(m_pMainButton, &QPushButton::clicked, this, &CPageGroupItem::onbtnClickCombine);
}

bool CPageGroupItem::loadSkin()
{
    const CDataValue node = findNodeData(m_pdvModule);
    const CDataValue &attributes = node.isObject() ? node.mapGet("Attribute") : m_sNull;
    if (attributes.isNull() || !attributes.isObject())
        return false;
    for (const QByteArray &key : attributes.mapGetKeys()) {
        const CDataValue &value = attributes.mapGet(key);
        if (key == "TextID") {
            m_strTextID = value.asQString();
        } else if (key == "PageOrder" && value.isArray()) {
            m_lstOrder.clear();
            for (unsigned int i = 0; i < value.arrayCount(); ++i)
                m_lstOrder.append(value.arrayGet(i).asQString());
        }
    }
    return true;
}

void CPageGroupItem::setIconPath(QString expandIcon, QString collapseIcon)
{
    m_strExpandIcon = expandIcon;
    m_strCollapseIcon = collapseIcon;
}

void CPageGroupItem::addChild(ZUL_PAGESELECT_STRUCT record)
{
    if (!record.pChildButton || !record.pWidget)
        return;
    // setParent hides the button, so refreshLayout has to show it again when the group is
    // unfolded.
    record.pChildButton->setParent(this);
    m_lstChildren.append(record);
    if (!m_lstOrder.isEmpty()) {
        QList<ZUL_PAGESELECT_STRUCT> work = m_lstChildren;
        m_lstChildren.clear();
        // Each name in the order takes at most one child, searched from the end; names without a
        // child are skipped. With the order A, B and the children B, X, A, the loop takes A, then
        // B, and X is left for the append below.
        for (const QString &name : qAsConst(m_lstOrder)) {
            for (int i = work.size() - 1; i >= 0; --i) {
                if (work.at(i).pChildButton->objectName() == name) {
                    m_lstChildren.append(work.takeAt(i));
                    break;
                }
            }
        }
        m_lstChildren.append(work);
    }
    refreshLayout();
}

void CPageGroupItem::applyButtonGroup(QButtonGroup *group)
{
    if (!group)
        return;
    // Only the children present now join the group; one added later needs another call.
    for (const ZUL_PAGESELECT_STRUCT &record : qAsConst(m_lstChildren))
        group->addButton(record.pChildButton);
}

void CPageGroupItem::fixSize()
{
    m_pMainButton->setFixedSize(m_pMainButton->size());
    for (const ZUL_PAGESELECT_STRUCT &record : qAsConst(m_lstChildren))
        record.pChildButton->setFixedSize(record.pChildButton->size());
}

void CPageGroupItem::refreshLayout()
{
    // With a main button 40 high and two children of 30, the children go to 40 and 70 and the item
    // becomes 100 high; folded, it stays at 40.
    int y = m_pMainButton->height();
    for (const ZUL_PAGESELECT_STRUCT &record : qAsConst(m_lstChildren)) {
        if (m_bUnfolded) {
            record.pChildButton->move(0, y);
            record.pChildButton->show();
            y += record.pChildButton->height();
        } else {
            record.pChildButton->hide();
        }
    }
    setFixedSize(m_pMainButton->width(), y);
}

void CPageGroupItem::onbtnClickCombine()
{
    m_bUnfolded = !m_bUnfolded;
    m_pMainButton->setIcon(QIcon(m_bUnfolded ? m_strCollapseIcon : m_strExpandIcon));
    refreshLayout();
}

CCombineButton *CPageGroupItem::mainButton() const { return m_pMainButton; }
// This is the live list: changes made through it are neither sorted nor laid out here.
QList<ZUL_PAGESELECT_STRUCT> *CPageGroupItem::getChildList() { return &m_lstChildren; }
bool CPageGroupItem::isUnfolded() const { return m_bUnfolded; }
QString CPageGroupItem::textID() const { return m_strTextID; }
QStringList CPageGroupItem::orderList() const { return m_lstOrder; }
