/*
 * Stacks page buttons and expandable items in a column and hands them one shared QButtonGroup.
 * Entries come in through addItem, which appends them or, when setOrderList has given names,
 * rebuilds the column in that order; setting the order alone moves nothing. initIcon sets
 * class-wide icon paths, so it has to run before the single buttons are created.
 */
#include "CZULPageGroup.h"

#include "CChildButton.h"
#include "CCombineButton.h"
#include "CPageGroupItem.h"
#include "CSingleButton.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

CZULPageGroup::CZULPageGroup(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CWidget(strID, pdvModule, parent)
{
    build();
}

CZULPageGroup::CZULPageGroup(QString strID, CDataValue *pdvModule)
    : CWidget(strID, pdvModule, nullptr)
{
    build();
}

CZULPageGroup::~CZULPageGroup() = default;

QVBoxLayout *CZULPageGroup::newColumn()
{
    QVBoxLayout *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

void CZULPageGroup::build()
{
    m_pButtonGroup = new QButtonGroup(this);
    m_pLayout = newColumn();
    // The expanding spacer takes the spare height and keeps the entries at the top; addItem counts
    // on it being the last item.
    m_pLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    setLayout(m_pLayout);
}

void CZULPageGroup::initIcon(CDataValue &map)
{
    const bool isMap = map.isObject();
    auto text = [&](const char *key) { return isMap ? map.mapGet(key).asQString() : QString(); };
    const QString blank = text("BlankIcon");
    CChildButton::setIconPath(blank);
    CSingleButton::setIconPath(blank);
    CPageGroupItem::setIconPath(text("ExpandIcon"), text("CollapseIcon"));
}

void CZULPageGroup::setOrderList(QStringList order)
{
    m_lstOrder = order;
}

void CZULPageGroup::addItem(QWidget *entry)
{
    if (!entry)
        return;
    entry->setParent(this);
    m_lstEntries.append(entry);
    if (CSingleButton *single = qobject_cast<CSingleButton *>(entry)) {
        // Freezes the size the button has now, so it must have its final size before it is added.
        single->setFixedSize(single->size());
        m_pButtonGroup->addButton(single);
    } else if (CPageGroupItem *item = qobject_cast<CPageGroupItem *>(entry)) {
        item->fixSize();
        item->applyButtonGroup(m_pButtonGroup);
        // Whatever is connected to the main button's click therefore runs while the item is being
        // added.
        item->mainButton()->click();
    }
    entry->show();

    if (m_lstOrder.isEmpty()) {
        // With two entries and the spacer the count is 3, so the new entry goes in at index 2,
        // just above the spacer.
        m_pLayout->insertWidget(m_pLayout->count() - 1, entry);
        return;
    }

    // Entries deleted elsewhere have become null in the list and are passed over.
    QList<QWidget *> live;
    for (const QPointer<QWidget> &w : qAsConst(m_lstEntries))
        if (w)
            live.append(w);
    QStringList remaining;
    for (QWidget *w : qAsConst(live))
        remaining.append(w->objectName());
    QStringList sorted;
    for (const QString &name : qAsConst(m_lstOrder)) {
        // A name is taken out once placed, and the leftovers follow in the order they were added:
        // entries A, B, C with the order C, A give C, A, B.
        const int at = remaining.lastIndexOf(name);
        if (at >= 0)
            sorted.append(remaining.takeAt(at));
    }
    sorted.append(remaining);

    QVBoxLayout *column = newColumn();
    for (const QString &name : qAsConst(sorted)) {
        for (QWidget *w : qAsConst(live)) {
            if (w->objectName() == name) {
                column->addWidget(w);
                break;
            }
        }
    }
    column->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // A widget refuses a second layout, so the old one has to go first; deleting it leaves the
    // entries alive.
    delete m_pLayout;
    m_pLayout = column;
    setLayout(m_pLayout);
}

void CZULPageGroup::addButtonGroup(QPushButton *button)
{
    if (button && m_pButtonGroup)
        m_pButtonGroup->addButton(button);
}

QButtonGroup *CZULPageGroup::buttonGroup() const { return m_pButtonGroup; }

QList<QAbstractButton *> CZULPageGroup::buttonList() const
{
    return m_pButtonGroup->buttons();
}

void CZULPageGroup::showPage(QString objectName)
{
    if (objectName.isEmpty())
        return;
    for (QAbstractButton *button : buttonList()) {
        if (button->objectName() == objectName) {
            // A click, unlike setChecked, also runs the handlers connected to clicked. A name that
            // matches no button changes nothing.
            button->click();
            return;
        }
    }
}

QList<QWidget *> CZULPageGroup::entries() const
{
    QList<QWidget *> list;
    for (const QPointer<QWidget> &w : m_lstEntries)
        if (w)
            list.append(w);
    return list;
}
