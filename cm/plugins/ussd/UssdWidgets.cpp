/*
 * Provides the USSD page's own widgets: the page that turns keys into signals, buttons that hand
 * their keys to it, a label that shrinks and wraps the typed code, and the log list with its rows.
 * Page and buttons find each other by id in the global control list. In the log, keyboard focus is
 * the selection: a row reports gaining and losing it, and the list remembers that row for the
 * menu, the detail and the delete question. The list reports rows by index, so its listener must
 * keep its entries in the same order.
 */
#include "UssdWidgets.h"

#include <CCreateObject.h>
#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CMenu.h>
#include <CZULFunctionLabel.h>
#include <CZULHelpButton.h>
#include <CZULTitleLabel.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAction>

namespace {


// Callers test the result for null, as the control may not have been described.
QWidget *control(const char *id)
{
    return globalControlList()->value(QString::fromLatin1(id));
}

// Lets a described control serve as the pattern for a label in the log rows: only its geometry is
// borrowed, and the fallback is used when there is none.
QRect templateGeometry(const char *id, const QRect &fallback)
{
    QWidget *label = control(id);
    return label ? label->geometry() : fallback;
}

} // namespace

// ---- CUssdWidget ----

CUssdWidget::CUssdWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULWidget(strID, pdvModule, parent)
{
    // A plain QWidget takes no keyboard focus; without this policy neither a click nor Tab would
    // bring key presses here.
    setFocusPolicy(Qt::StrongFocus);
    // The answer view begins right under the title line: no room for a help key or a function text.
    titleLabel()->setGeometry(20, 10, 320, 24);
    titleLabel()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    helpButton()->hide();
    functionLabel()->hide();
}

CUssdWidget::CUssdWidget(QString strID, CDataValue *pdvModule) : CUssdWidget(strID, pdvModule, nullptr) {}

// The base class is not called, so the event stays accepted and keys not listed here end at the
// page instead of going on to its parent.
void CUssdWidget::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Asterisk || key == Qt::Key_NumberSign) {
        emit keyPress(char(key));  // the key codes of these are their Latin-1 characters
        return;
    }
    switch (key) {
    case Qt::Key_Escape: emit escape(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: emit enter(); return;
    case Qt::Key_Backspace: emit back(); return;
    case Qt::Key_Delete: emit del(); return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Up and Down belong to the page button: it gets the focus first and then a copy of the
        // event, so the first press already acts on it.
        if (QWidget *button = control("USSD_BTN_PAGE")) {
            button->setFocus();
            QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
            QCoreApplication::sendEvent(button, &copy);
        }
        return;
    default: return;
    }
}

// ---- CUssdButton ----

CUssdButton::CUssdButton(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CSingleButton(strID, pdvModule, parent)
{
}

CUssdButton::CUssdButton(QString strID, CDataValue *pdvModule) : CSingleButton(strID, pdvModule) {}

// Hands the page whatever is typed while a button has the focus: 5 arrives there as keyPress('5'),
// and Enter means the page's enter(), not a press of this button. Up and Down must stay with the
// base class, because the page sends those two to a button itself and they could otherwise go
// round without end.
void CUssdButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        CSingleButton::keyPressEvent(event);
        return;
    }
    if (QWidget *page = control("USSD_WDT")) {
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
        QCoreApplication::sendEvent(page, &copy);
    }
}

// ---- CMultiLineLabel ----

CMultiLineLabel::CMultiLineLabel(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CLabel(strID, pdvModule, parent)
{
    // QLabel guesses the format by default and could take a text containing tags for rich text.
    setTextFormat(Qt::PlainText);
}

CMultiLineLabel::CMultiLineLabel(QString strID, CDataValue *pdvModule) : CMultiLineLabel(strID, pdvModule, nullptr) {}

// Takes the three sizes once, from the font in force at the first non-empty text: 36 gives 24 and
// 12. Measuring again later would start from a size setFontSize had already reduced, and the text
// would shrink further each time.
void CMultiLineLabel::measureSizes()
{
    if (m_large > 0)
        return;
    // pixelSize() is -1 for a font set in points; QFontInfo then tells the pixel size really used.
    m_large = font().pixelSize() > 0 ? font().pixelSize() : QFontInfo(font()).pixelSize();
    m_medium = m_large * 2 / 3;
    m_small = m_large / 3;
}

// Picks the largest of the three sizes at which the text fits on one line. Each pass measures the
// current size and steps down only if it is too wide: with a width of 200, a text 250 wide at size
// 36 and 167 at 24 ends at 24. The small size is taken unmeasured, so the text may still be too
// wide and setText has to split it.
void CMultiLineLabel::setFontSize(const QString &text)
{
    if (text.isEmpty())
        return;
    measureSizes();
    int size = m_large;
    for (int candidate : {m_medium, m_small}) {
        QFont f = font();
        // setPixelSize needs a value above zero, and a very small font can give 0 here: 2 / 3 is
        // 0.
        f.setPixelSize(qMax(1, size));
        if (QFontMetrics(f).horizontalAdvance(text) <= width())
            break;
        size = candidate;
    }
    setStyleSheet(QStringLiteral("CMultiLineLabel{font-size:%1px;}").arg(qMax(1, size)));
    // Applies the style sheet now, so that the font() setText measures with next already has the
    // new size.
    ensurePolished();
}

// Shows the text on one line if it fits after setFontSize, otherwise as many of its last
// characters as the label holds, so the newest input stays in view. The calls to QLabel::setText
// are qualified because a plain call would come back here.
void CMultiLineLabel::setText(const QString &strText)
{
    setFontSize(strText);
    const QFontMetrics metrics(font());
    if (strText.size() <= 1 || metrics.horizontalAdvance(strText) <= width()) {
        QLabel::setText(strText);
        return;
    }
    // At least one line of at least one character, or a label smaller than a letter never ends.
    const int lines = qMax(1, height() / qMax(1, metrics.lineSpacing()));
    // Counts how many characters from the start of the text fit the width; that count then serves
    // for each line, whatever characters the line holds.
    int perLine = 0;
    while (perLine < strText.size() && metrics.horizontalAdvance(strText.left(perLine + 1)) <= width())
        ++perLine;
    perLine = qMax(1, perLine);
    // With 10 characters per line and 2 lines, a text of 25 loses its first 5 and shows two lines
    // of 10; a text of 13 is kept whole as 10 and 3.
    const QString tail = strText.right(perLine * lines);
    QStringList pieces;
    for (int at = 0; at < tail.size() && pieces.size() < lines; at += perLine)
        pieces << tail.mid(at, perLine);
    QLabel::setText(pieces.join(QLatin1Char('\n')));
}

// ---- CUssdLogItem ----

CUssdLogItem::CUssdLogItem(QString title, QString second, QString time, QString data, QWidget *parent)
    : QLabel(parent),
      m_title(new CUssdTitleElideLabel(this)),
      m_second(new CUssdNormalElideLabel(this)),
      m_time(new CUssdLabel(this)),
      m_data(new CUssdLabel(this)),
      m_titleText(title),
      m_secondText(second)
{
    // Selection rests on this: a click gives the row the focus, and focusInEvent reports it as
    // selected.
    setFocusPolicy(Qt::ClickFocus);
    for (CElideLabel *label : {static_cast<CElideLabel *>(m_title), static_cast<CElideLabel *>(m_second)})
        label->setTextFormat(Qt::PlainText);
    m_second->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_time->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_data->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Tool tips guess rich text: escape so a network text shows as written.
    m_title->setToolTip(title.toHtmlEscaped());
    m_second->setToolTip(second.toHtmlEscaped());
    m_time->setText(time);
    m_data->setText(data);
    // The row has not got its final size from the list yet; resizeEvent places the texts again
    // when it does.
    placeTexts();
}

// Fallbacks split the row in halves: at a width of 300 the title starts at 5 and is 150 wide, the
// time starts at 150 and is 145 wide. The full texts come from the members, so a row that grows
// can show more of them again.
void CUssdLogItem::placeTexts()
{
    const int w = width();
    m_title->setGeometry(templateGeometry("USSD_WDT_WDT_LOG_LBE_TITLE", QRect(5, 2, w / 2, 20)));
    m_second->setGeometry(templateGeometry("USSD_WDT_WDT_LOG_LBE_APN", QRect(5, 24, w / 2, 20)));
    m_time->setGeometry(templateGeometry("USSD_WDT_WDT_LOG_LBE_TIME", QRect(w / 2, 2, w / 2 - 5, 20)));
    m_data->setGeometry(templateGeometry("USSD_WDT_WDT_LOG_LBE_DATA", QRect(w / 2, 24, w / 2 - 5, 20)));
    // The elision depends on the width: set the texts after the geometry.
    m_title->setText(m_titleText);
    m_second->setText(m_secondText);
}

void CUssdLogItem::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    placeTexts();
}

// The first press of the double click has already given the row the focus, so the list knows it as
// selected when showDetail arrives.
void CUssdLogItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    QLabel::mouseDoubleClickEvent(event);
    emit showDetail();
}

void CUssdLogItem::focusInEvent(QFocusEvent *event)
{
    QLabel::focusInEvent(event);
    emit selected(this);
}

void CUssdLogItem::focusOutEvent(QFocusEvent *event)
{
    QLabel::focusOutEvent(event);
    // The context menu takes the focus from the row it is about to act on.
    if (event->reason() != Qt::PopupFocusReason)
        emit cancelSelect();
}

// ---- CUssdLogWidget ----

CUssdLogWidget::CUssdLogWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CWidget(strID, pdvModule, parent)
{
    build();
}

CUssdLogWidget::CUssdLogWidget(QString strID, CDataValue *pdvModule) : CUssdLogWidget(strID, pdvModule, nullptr) {}

CUssdLogWidget::~CUssdLogWidget() = default;

void CUssdLogWidget::build()
{
    // With this policy a right click arrives as customContextMenuRequested, which the next line
    // connects.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &CUssdLogWidget::onContexMenu);
    m_menu = new CMenu(QString(), nullptr, this);
    m_deleteAction = m_menu->addAction(localizedString(QStringLiteral("IDS_USSD_LOG_MENU_DELETE")));
    m_deleteAllAction = m_menu->addAction(localizedString(QStringLiteral("IDS_USSD_LOG_MENU_DELETE_ALL")));
    connect(m_deleteAction, &QAction::triggered, this, &CUssdLogWidget::onDeleteLogItem);
    connect(m_deleteAllAction, &QAction::triggered, this, &CUssdLogWidget::onClearLogItem);

    m_confirm = new CMMessageBox(localizedString(QStringLiteral("IDS_APP_NAME")),
                                 localizedString(QStringLiteral("IDS_USSD_LOG_DELETE_CONFIRM")), QString(), this);
    m_confirm->setModal(true);
    m_confirm->setWarning(true);  // asked before records are deleted
    m_confirm->setButtonStyle(1 | 2);
    m_confirm->setDefaultButton(0);
    // Only button 0 deletes. Both slots that open the question set m_deleteAll anew, so a
    // dismissed question needs no clean-up.
    connect(m_confirm->getButton(0), &QPushButton::clicked, this, &CUssdLogWidget::onDeleteItems);
    fixRowSize();
}

// The row size is taken again once the base class has loaded the skin, and the existing rows must
// then follow it.
bool CUssdLogWidget::loadSkin()
{
    const bool loaded = CWidget::loadSkin();
    fixRowSize();
    layoutRows();
    return loaded;
}

// The view holds three rows: a height of 180 gives rows of 60. layoutRows sizes the widget from
// these two fields, so they keep the measure of the view while the list itself grows.
void CUssdLogWidget::fixRowSize()
{
    m_rowHeight = height() / 3;
    m_rowWidth = width();
}

// From the fourth row on, the rows give up kScrollBarAllowance of their width for the scroll bar.
// The height never falls below three rows, so a short or empty list still fills the view; five
// rows of 60 make it 300 high.
void CUssdLogWidget::layoutRows()
{
    const int n = m_items.size();
    const int w = n > 3 ? m_rowWidth - kScrollBarAllowance : m_rowWidth;
    for (int i = 0; i < n; ++i)
        m_items.at(i)->setGeometry(0, i * m_rowHeight, w, m_rowHeight);
    setFixedSize(w, (n > 3 ? n : 3) * m_rowHeight);
}

void CUssdLogWidget::addItem(QString title, QString second, QString time, QString data)
{
    auto *item = new CUssdLogItem(title, second, time, data, this);
    connect(item, &CUssdLogItem::selected, this, &CUssdLogWidget::onSelectItem);
    connect(item, &CUssdLogItem::cancelSelect, this, &CUssdLogWidget::onCancelSelect);
    connect(item, &CUssdLogItem::showDetail, this, &CUssdLogWidget::onShowDetail);
    m_items.append(item);
    // Only the fourth row changes the width of the others; otherwise place the new row alone, so
    // that loading a long log stays linear.
    if (m_items.size() == 4) {
        layoutRows();
    } else {
        const int n = m_items.size();
        const int w = n > 3 ? m_rowWidth - kScrollBarAllowance : m_rowWidth;
        item->setGeometry(0, (n - 1) * m_rowHeight, w, m_rowHeight);
        setFixedSize(w, qMax(n, 3) * m_rowHeight);
    }
    // A child created after its parent is already visible stays hidden until it is shown.
    item->show();
}

void CUssdLogWidget::removeAllItems()
{
    // Both pointers are dropped and m_items is emptied before the rows are deleted, so nothing
    // that runs meanwhile can reach a dead row through them.
    m_selected = m_waiting = nullptr;
    const QList<CUssdLogItem *> rows = m_items;
    m_items.clear();
    qDeleteAll(rows);
    layoutRows();
}

// Returns false for an empty list, so that no menu opens; deleting a single row is offered only
// while one is selected.
bool CUssdLogWidget::prepareMenu()
{
    if (m_items.isEmpty())
        return false;
    m_deleteAction->setEnabled(m_selected != nullptr);
    m_deleteAllAction->setEnabled(true);
    return true;
}

void CUssdLogWidget::onContexMenu(QPoint pt)
{
    // popup() wants screen coordinates, while the signal gives them relative to this widget. It
    // returns at once; the choice arrives through the actions' slots.
    if (prepareMenu())
        m_menu->popup(mapToGlobal(pt));
}

void CUssdLogWidget::onSelectItem(QWidget *pWdt)
{
    m_selected = qobject_cast<CUssdLogItem *>(pWdt);
}

void CUssdLogWidget::onCancelSelect()
{
    m_selected = nullptr;
}

// Only asks; the row goes in onDeleteItems, once the question is confirmed.
void CUssdLogWidget::onDeleteLogItem()
{
    if (!m_selected)
        return;
    // The message box takes the focus from the row, which clears m_selected through
    // onCancelSelect; the row to delete must be remembered apart from it.
    m_waiting = m_selected;
    m_deleteAll = false;
    m_confirm->getButton(0)->setFocus();
    m_confirm->show();
}

void CUssdLogWidget::onClearLogItem()
{
    if (m_items.isEmpty())
        return;
    m_deleteAll = true;
    m_confirm->getButton(0)->setFocus();
    m_confirm->show();
}

// Relies on the selection made by the row's focus; with none, indexOf gives -1 and nothing is
// sent.
void CUssdLogWidget::onShowDetail()
{
    const int index = m_items.indexOf(m_selected);
    if (index >= 0)
        emit showItemDetail(index);
}

void CUssdLogWidget::onDeleteItems()
{
    if (m_deleteAll) {
        m_deleteAll = false;
        removeAllItems();
        emit clearItem();
        return;
    }
    // The rows may have been removed while the question was open; m_waiting is then null, is not
    // found, and nothing is deleted.
    const int index = m_items.indexOf(m_waiting);
    if (index < 0)
        return;
    CUssdLogItem *row = m_items.takeAt(index);
    m_selected = m_waiting = nullptr;
    // Deleting at once is possible because this slot is run by the message box's button, not by a
    // signal of the row itself.
    delete row;
    layoutRows();
    // The index is the row's place before removal: deleting B from A, B, C sends 1, although C has
    // that place by now. The list has already dropped the row, so the receiver only has to update
    // its own data.
    emit deleteItem(index);
}
