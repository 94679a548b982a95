/*
 * Pairs navigator buttons with pages and shows one page at a time beside the navigator. Entries
 * arrive through addPageButton() or addSpecifiedChildButton(), and both end in registerPage(),
 * which wires the button to onbtnSelectPage(). Selection from code also clicks the button, so that
 * slot is the one place where a page is left, placed and shown. The panel text ID must be set
 * before entries are added, since titles are built at that moment.
 */
#include "CPanelBody.h"

#include <CButton.h>
#include <CChildButton.h>
#include <CCombineButton.h>
#include <CScrollbarLargeStyle.h>
#include <CSingleButton.h>
#include <CZULPageGroup.h>
#include <CZULWidget.h>

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace {
const int kNavigatorWidth = 147;
const int kNavigatorTop = 12;

QString textIdOf(QAbstractButton *button)
{
    CButton *skinned = qobject_cast<CButton *>(button);
    return skinned ? skinned->textID() : QString();
}
} // namespace

CPanelBody::CPanelBody(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CWidget(strID, pdvModule, parent),
      m_pPageGroup(new CZULPageGroup(QString(), nullptr, this)),
      m_pPageArea(new QScrollArea(this)),
      m_pScrollStyle(new CScrollbarLargeStyle)
{
    // Sizes are read once, so the base constructor must already have sized the body. At 700 by 500
    // the navigator covers x 1 to 147 and is 488 high, and the page area starts at x 148 and
    // measures 552 by 499.
    const int h = height();
    m_pPageGroup->setGeometry(1, kNavigatorTop, kNavigatorWidth, h - kNavigatorTop);
    m_pPageArea->setGeometry(kNavigatorWidth + 1, 0, width() - (kNavigatorWidth + 1), h - 1);
    m_pPageArea->setFrameShape(QFrame::NoFrame);
    // The bars only: under the application's style sheet a style set on the area itself would
    // become the base style of every page shown in it, and its controls would lose their look.
    m_pPageArea->verticalScrollBar()->setStyle(m_pScrollStyle.get());
    m_pPageArea->horizontalScrollBar()->setStyle(m_pScrollStyle.get());
    m_pPageArea->hide();
    // Read here so that the order list is in place before the first entry is added.
    loadSortConfig();
    connect(this, &CWidget::onHide, this, &CPanelBody::onHidePanel);
}

// Members are destroyed before the QWidget base deletes its children, so leaving the area to its
// parent would free m_pScrollStyle while the bars still use it.
CPanelBody::~CPanelBody()
{
    // The style must outlive the widgets that use it: the area, its bars and its page go first.
    delete m_pPageArea;
}

void CPanelBody::loadSortConfig()
{
    const CDataValue &attributes = ownAttributes();
    const CDataValue &order = attributes.mapGet("PageOrder");
    if (order.isArray()) {
        QStringList names;
        for (unsigned int i = 0; i < order.arrayCount(); ++i)
            names.append(order.arrayGet(i).asQString());
        m_pPageGroup->setOrderList(names);
    }
    const CDataValue &page = attributes.mapGet("DefaultPage");
    // A missing or non-string value gives an empty name, which showDefaultPage() takes as no
    // default.
    m_strDefaultPage = page.isString() ? page.asQString() : QString();
}

void CPanelBody::setTitles(QWidget *page, const QString &second, const QString &third)
{
    if (CZULWidget *zul = qobject_cast<CZULWidget *>(page))
        zul->setGeneralTitleID(m_strPanelTextID, second, third);
}

void CPanelBody::registerPage(QAbstractButton *button, QWidget *page)
{
    // A button without a page is recorded and connected too, but onbtnSelectPage() ignores its
    // click and the current page stays.
    m_lstPages.append({button, page});
    if (page) {
        page->setParent(this);
        page->hide();
    }
    connect(button, &QAbstractButton::clicked, this, &CPanelBody::onbtnSelectPage);
}

void CPanelBody::addPageButton(QWidget *entry)
{
    if (!entry)
        return;
    m_pPageGroup->addItem(entry);
    if (CSingleButton *single = qobject_cast<CSingleButton *>(entry)) {
        QWidget *page = single->getWidget();
        registerPage(single, page);
        // Only a starting position: onbtnSelectPage() later moves the page to the area's corner or
        // puts it inside the area.
        if (page)
            page->move(m_pPageGroup->width() + 2, 0);
        // A single page gets a two-level title, panel and button; a group's child page gets three,
        // with the group's text in between.
        setTitles(page, textIdOf(single), QString());
    } else if (CPageGroupItem *item = qobject_cast<CPageGroupItem *>(entry)) {
        const QString groupText = item->textID();
        for (const ZUL_PAGESELECT_STRUCT &child : *item->getChildList()) {
            if (!child.pChildButton)
                continue;
            registerPage(child.pChildButton, child.pWidget);
            setTitles(child.pWidget, groupText, textIdOf(child.pChildButton));
        }
    }
}

// Serves an item whose other children addPageButton() has already registered, so only the new
// button is handed to the navigator and the item itself is not added again.
void CPanelBody::addSpecifiedChildButton(CPageGroupItem *item, ZUL_PAGESELECT_STRUCT record)
{
    if (!item || !record.pChildButton)
        return;
    item->addChild(record);
    m_pPageGroup->addButtonGroup(record.pChildButton);
    registerPage(record.pChildButton, record.pWidget);
    if (record.pWidget)
        record.pWidget->move(m_pPageGroup->width() + 2, 0);
    setTitles(record.pWidget, item->textID(), textIdOf(record.pChildButton));
}

void CPanelBody::onbtnSelectPage()
{
    QAbstractButton *sender = qobject_cast<QAbstractButton *>(this->sender());
    QWidget *page = nullptr;
    bool found = false;
    for (const PageRecord &record : qAsConst(m_lstPages)) {
        if (record.button == sender) {
            page = record.page;
            found = true;
            break;
        }
    }
    if (!found || !page)
        return;

    if (m_pCurrentPage) {
        if (CWidget *current = qobject_cast<CWidget *>(m_pCurrentPage.data())) {
            // hideOperation() comes first and isHideSuccess() then reads its outcome. A page that
            // is not a CWidget cannot refuse.
            current->hideOperation();
            if (!current->isHideSuccess()) {
                m_pPendingButton = sender;
                if (m_pSelectedButton)
                    m_pSelectedButton->setChecked(true);
                return;
            }
        }
        m_pCurrentPage->hide();
    }

    // takeWidget() leaves the page without a parent, so the body takes it back. Skipping this
    // would let the setWidget() below delete the previous page.
    if (QWidget *previous = m_pPageArea->takeWidget())
        previous->setParent(this);
    const QSize area = m_pPageArea->size();
    if (page->width() <= area.width() && page->height() <= area.height()) {
        m_pPageArea->hide();
        page->setParent(this);
        page->move(m_pPageArea->pos());
    } else {
        m_pPageArea->show();
        // A 552 by 600 page in a 552 by 499 area gets a vertical bar only. With the horizontal
        // policy on AsNeeded as well, the width lost to that bar would bring up a second one.
        m_pPageArea->setHorizontalScrollBarPolicy(page->width() > area.width() ? Qt::ScrollBarAsNeeded
                                                                              : Qt::ScrollBarAlwaysOff);
        m_pPageArea->setVerticalScrollBarPolicy(page->height() > area.height() ? Qt::ScrollBarAsNeeded
                                                                              : Qt::ScrollBarAlwaysOff);
        m_pPageArea->setWidget(page);
    }
    page->show();
    m_pCurrentPage = page;
    if (CWidget *shown = qobject_cast<CWidget *>(page))
        shown->showOperation();
    // Cleared only once the switch has succeeded; a replayed click that is refused again stores
    // the button anew.
    m_pPendingButton = nullptr;
    m_pSelectedButton = sender;
}

void CPanelBody::showDefaultPage()
{
    const QList<QAbstractButton *> buttons = m_pPageGroup->buttonList();
    // A configured name that matches no button falls through to the search for a checked entry.
    if (!m_strDefaultPage.isEmpty()) {
        for (QAbstractButton *button : buttons) {
            if (button->objectName() == m_strDefaultPage) {
                button->click();
                button->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
    // No default page of its own: an entry that a page marked (the SMS page marks its inbox) must not
    // stand highlighted over an empty or different page.
    for (QAbstractButton *button : buttons) {
        if (!button->isChecked())
            continue;
        for (const PageRecord &record : qAsConst(m_lstPages)) {
            // If the checked entry's page is already the current one, nothing is clicked, which
            // spares it a needless round of hideOperation() and showOperation().
            if (record.button == button && record.page && record.page != m_pCurrentPage) {
                button->click();
                return;
            }
        }
        return;
    }
}

// The first button with this object name wins; an unknown name leaves the current page as it is.
void CPanelBody::selectPageByButtonName(QString name)
{
    const QList<QAbstractButton *> buttons = m_pPageGroup->buttonList();
    for (QAbstractButton *button : buttons) {
        if (button->objectName() == name) {
            button->click();
            return;
        }
    }
}

void CPanelBody::changeToNextPage()
{
    if (m_pPendingButton)
        m_pPendingButton->click();
}

// Asks every registered page, not just the current one, so a single refusal keeps the whole panel
// from being left. CMainPanel reads this right after hideOperation().
bool CPanelBody::isHideSuccess()
{
    for (const PageRecord &record : qAsConst(m_lstPages)) {
        CWidget *page = qobject_cast<CWidget *>(record.page.data());
        if (page && !page->isHideSuccess())
            return false;
    }
    return true;
}

// Reaches pages that are not on display too, so a page's hideOperation() has to cope with being
// called while it is hidden.
void CPanelBody::onHidePanel()
{
    for (const PageRecord &record : qAsConst(m_lstPages)) {
        if (CWidget *page = qobject_cast<CWidget *>(record.page.data()))
            page->hideOperation();
    }
}
