/*
 * Shows the contacts in a table and runs the commands on them: new, edit, delete, copy, move,
 * message and search. Requests go to the manager and the results come back through callbacks such
 * as addPhoneBook2Table() and movePbItemCallBack(), which change the table row by row. A batch
 * goes from the menu slot through its questions to startBatch(), then per-contact callbacks
 * advance the progress bar until finishBatch() reports. m_operation carries the current command
 * across these steps, because no dialog here blocks. init() has to run before
 * setPhoneBookManager(), or the dialogs never receive the manager.
 */
#include "CPhonebookMainWidget.h"

#include "CPhoneBookManager.h"
#include "CPhoneBookModel.h"
#include "CPhonebookNewDialog.h"
#include "ContactsControls.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CLineEdit.h>
#include <CLogFile.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <CMutiLanguage.h>
#include <CProgressBar.h>
#include <CScrollbarSmallStyle.h>
#include <CTableWidget.h>
#include <CTextFormat.h>
#include <CTimeScale.h>
#include <CToolButton.h>
#include <CZULProgressDialog.h>

#include <QtCore/QTimerEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionHeader>
#include <QtGui/QFontMetrics>

#include <algorithm>

namespace {

// Longest wait for the final reply after a cancel; then the progress window closes without it.
const int kCancelTimeoutMs = 10000;
const int kRowHeight = 25;
// Header role for the width a column was configured with. fitColumns() changes the real width, so
// the configured one is kept apart, next to the column name under Qt::UserRole.
const int kConfiguredWidthRole = Qt::UserRole + 1;

} // namespace

// Both constructors set only the title. The controls are looked up in init(), and most methods
// test their control for null because a lookup may find nothing.
CPhonebookMainWidget::CPhonebookMainWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULWidget(strID, pdvModule, parent)
{
    construct();
}

CPhonebookMainWidget::CPhonebookMainWidget(QString strID, CDataValue *pdvModule)
    : CZULWidget(strID, pdvModule)
{
    construct();
}

CPhonebookMainWidget::~CPhonebookMainWidget() = default;

void CPhonebookMainWidget::construct()
{
    setFunctionTitleID(QStringLiteral("IDS_CONTACT_MAIN_TITLE"));
}

// Finds the controls by name, wires them and builds the actions, menus, message box and progress
// window. The table's actions exist only when the table was found, so code that uses them checks
// m_table first.
void CPhonebookMainWidget::init()
{
    m_editor = findControl<CPhonebookNewDialog>("CPhonebookMainWidget", "PHONEBOOK_NEW_DIALOG");
    if (m_editor) {
        m_editor->setModal(true);
        // Either dialog may be lent to another window while it is open; its end is the moment to
        // take it back.
        connect(m_editor, SIGNAL(finished(int)), this, SLOT(reclaimDialogs()));
    }
    m_chooser = findControl<CSmsContactDlg>("CPhonebookMainWidget", "SMS_CONTACT_DIALOG");
    if (m_chooser) {
        m_chooser->setModal(true);
        connect(m_chooser, SIGNAL(finished(int)), this, SLOT(reclaimDialogs()));
    }
    m_newButton = findControl<CButton>("CPhonebookMainWidget", "PHONEBOOK_MAIN_NEW_BTN");
    m_editButton = findControl<CButton>("CPhonebookMainWidget", "PHONEBOOK_MAIN_EDIT_BTN");
    m_deleteButton = findControl<CButton>("CPhonebookMainWidget", "PHONEBOOK_MAIN_DEL_BTN");
    m_messageButton = findControl<CButton>("CPhonebookMainWidget", "PHONEBOOK_MAIN_NEW_MSG_BTN");
    m_searchButton = findControl<CToolButton>("CPhonebookMainWidget", "PHONEBOOK_MAIN_SEARCH_BTN");
    m_searchEdit = findControl<CLineEdit>("CPhonebookMainWidget", "PHONEBOOK_MAIN_SEARCH_EDIT");
    m_table = findControl<CTableWidget>("CPhonebookMainWidget", "PHONEBOOK_MAIN_ITEM_TABLE");
    if (m_newButton)
        connect(m_newButton, SIGNAL(clicked()), this, SLOT(onNewButtonClicked()));
    // These three need a selected row, and there is none yet. onTableWidgetItemSelectionChanged()
    // turns them on.
    for (CButton *button : {m_editButton, m_deleteButton, m_messageButton}) {
        if (button)
            button->setEnabled(false);
    }
    if (m_editButton)
        connect(m_editButton, SIGNAL(clicked()), this, SLOT(onEditButtonClicked()));
    if (m_deleteButton)
        connect(m_deleteButton, SIGNAL(clicked()), this, SLOT(onDelButtonClicked()));
    if (m_messageButton)
        connect(m_messageButton, SIGNAL(clicked()), this, SLOT(onSendMsgButtonClicked()));
    if (m_searchButton)
        connect(m_searchButton, SIGNAL(clicked()), this, SLOT(onSearchButtonClicked()));
    if (m_searchEdit)
        connect(m_searchEdit, SIGNAL(textChanged(QString)), this, SLOT(onSearchTextChanged(QString)));

    m_simIcon = storeIcon(PB_STORE_SIM);
    m_pcIcon = storeIcon(PB_STORE_PC);

    if (m_table) {
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_table->setShowGrid(true);
        m_table->verticalHeader()->hide();
        // The header's own minimum could be larger than kRowHeight; a minimum of 1 lets the row
        // height apply as given.
        m_table->verticalHeader()->setMinimumSectionSize(1);
        m_table->horizontalHeader()->setHighlightSections(false);
        m_table->setContextMenuPolicy(Qt::CustomContextMenu);
        auto *style = new CScrollbarSmallStyle;
        // The table becomes the owner of the style object, so the style is freed together with it.
        style->setParent(m_table);
        style->installOn(m_table);
        connect(m_table, SIGNAL(itemSelectionChanged()), this, SLOT(onTableWidgetItemSelectionChanged()));
        connect(m_table, SIGNAL(cellDoubleClicked(int,int)), this, SLOT(onTableWidgetCellDoubleClicked(int,int)));
        connect(m_table, SIGNAL(customContextMenuRequested(QPoint)), this, SLOT(onTableCustomContextMenu(QPoint)));
        connect(m_table->horizontalHeader(), SIGNAL(sortIndicatorChanged(int,Qt::SortOrder)), this,
                SLOT(onSortIndicatorChanged(int,Qt::SortOrder)));

        // Builds one command action. A Qt shortcut works only for an action attached to a widget,
        // so those with onTable set are added to the table, and the window context lets them fire
        // while the focus is elsewhere in the window. The send action has no shortcut and lives in
        // the context menu alone.
        auto makeAction = [this](const char *textId, const QKeySequence &keys, const char *slot, bool onTable) {
            auto *action = new QAction(textOf(textId), this);
            if (!keys.isEmpty())
                action->setShortcut(keys);
            connect(action, SIGNAL(triggered()), this, slot);
            if (onTable) {
                action->setShortcutContext(Qt::WindowShortcut);
                m_table->addAction(action);
            }
            return action;
        };
        m_newAction = makeAction("IDS_CONTACT_MAIN_MENU_NEW_CONTACT", QKeySequence(Qt::CTRL + Qt::Key_N),
                                 SLOT(onNewButtonClicked()), true);
        m_editAction = makeAction("IDS_CONTACT_MAIN_MENU_EDIT_CONTACT", QKeySequence(Qt::CTRL + Qt::Key_E),
                                  SLOT(onEditButtonClicked()), true);
        m_deleteAction = makeAction("IDS_CONTACT_MAIN_MENU_DELETE_CONTACT", QKeySequence(Qt::Key_Delete),
                                    SLOT(onDelButtonClicked()), true);
        m_sendAction = makeAction("IDS_CONTACT_MAIN_MENU_SEND_SMS", QKeySequence(), SLOT(onSendMenuItemClicked()), false);
    }

    m_contextMenu = new QMenu(this);
    // Builds a submenu with one entry per store. Each entry carries its store type as data, by
    // which setTargetEntries() later names it and decides whether it can be chosen.
    auto makeTargetMenu = [this](const char *titleId, const char *slot) {
        auto *menu = new QMenu(textOf(titleId), this);
        for (auto entry : {std::make_pair("IDS_CONTACT_MAIN_MENU_SUBMENU_LOCAL", int(PB_STORE_PC)),
                           std::make_pair("IDS_CONTACT_MAIN_MENU_SUBMENU_SIM", int(PB_STORE_SIM))}) {
            QAction *action = menu->addAction(textOf(entry.first));
            action->setData(entry.second);
            connect(action, SIGNAL(triggered()), this, slot);
        }
        return menu;
    };
    m_moveMenu = makeTargetMenu("IDS_CONTACT_MAIN_MENU_MOVE_TO", SLOT(onMoveToMenuItemClicked()));
    m_copyMenu = makeTargetMenu("IDS_CONTACT_MAIN_MENU_COPY_TO", SLOT(onCopyToMenuItemClicked()));

    m_messageBox = new CMMessageBox(QString(), nullptr, this);
    m_messageBox->setModal(true);
    // Buttons 0, 1 and 2 are Yes, No and OK. The same box serves every question and notice, so the
    // Yes slot has to work out from m_operation what was agreed to.
    connect(m_messageBox->getButton(0), SIGNAL(clicked()), this, SLOT(onMessageBoxYesBtnClicked()));
    connect(m_messageBox->getButton(1), SIGNAL(clicked()), this, SLOT(onMessageBoxNoBtnClicked()));
    connect(m_messageBox->getButton(2), SIGNAL(clicked()), this, SLOT(onMessageBoxOKBtnClicked()));

    m_progress = new CZULProgressDialog(QString(), nullptr, this);
    m_progress->setModal(true);
    m_progress->resize(425, m_progress->height());
    connect(m_progress->exitbutton(), SIGNAL(clicked()), this, SLOT(onProgressBarExitBtnClicked()));
}

// Hands the manager on to both dialogs, but only to those that init() has already found.
void CPhonebookMainWidget::setPhoneBookManager(CPhoneBookManager *manager)
{
    m_manager = manager;
    if (m_editor)
        m_editor->setPhoneBookManger(manager);
    if (m_chooser)
        m_chooser->setPhoneBookManger(manager);
}

// Opens the editor over another window, or over this widget when none is given. reclaimDialogs()
// undoes the loan once the editor has finished.
void CPhonebookMainWidget::openEditor(QWidget *over)
{
    lendDialogTo(m_editor, over ? over : this);
    m_editor->show();
    m_editor->center();
}

// Takes both dialogs back as children of this widget. Qt deletes children with their parent, so a
// dialog left with the window that borrowed it would go when that window is destroyed, and the
// pointer here would dangle.
void CPhonebookMainWidget::reclaimDialogs()
{
    if (m_editor && m_editor->parentWidget() != this)
        lendDialogTo(m_editor, this);
    if (m_chooser && m_chooser->parentWidget() != this)
        lendDialogTo(m_chooser, this);
}

// ---- the table ----

void CPhonebookMainWidget::resetButtons()
{
    for (CButton *button : {m_editButton, m_deleteButton, m_messageButton}) {
        if (button)
            button->setEnabled(false);
    }
    if (m_newButton)
        m_newButton->setEnabled(true);
}

// Rebuilds the columns from scratch, which also drops all rows, so the caller has to fill the
// table again. Column 0 is the store picture; the text columns follow in the order of the list.
void CPhonebookMainWidget::initControls(QList<CPhoneBookColumn> &columns)
{
    if (m_table) {
        m_table->clear();
        m_table->setRowCount(0);
        m_table->setColumnCount(1);
        m_table->setHorizontalHeaderItem(0, new QTableWidgetItem(QString()));
        // The store column holds a small picture only: the header's minimum (taken from its
        // font) would widen it past the width given here.
        m_table->horizontalHeader()->setMinimumSectionSize(21);
        m_table->setColumnWidth(0, 21);
        for (const CPhoneBookColumn &column : columns) {
            // A column without a width is not shown. Table positions can therefore differ from
            // list positions, which is why each header keeps its column name and the cells are
            // filled by that name.
            if (column.columnWidth <= 0)
                continue;
            const int at = m_table->columnCount();
            m_table->setColumnCount(at + 1);
            auto *header = new QTableWidgetItem(localizedString(column.stringId));
            header->setData(Qt::UserRole, column.columnName);
            header->setData(kConfiguredWidthRole, column.columnWidth);
            header->setTextAlignment(Qt::AlignCenter);
            m_table->setHorizontalHeaderItem(at, header);
            m_table->setColumnWidth(at, column.columnWidth);
        }
        m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
        // The last column takes the room the others leave, so that the columns fill the table and
        // never outgrow it, also once a vertical scroll bar takes its share.
        if (m_table->columnCount() > 1)
            m_table->horizontalHeader()->setSectionResizeMode(m_table->columnCount() - 1, QHeaderView::Stretch);
        m_table->sortByColumn(1, Qt::AscendingOrder);
    }
    resetButtons();
}

// Writes the cells of one row and the key by which the row is found again: the store type under
// Qt::UserRole in column 0 and the contact's index under the same role in column 1. Neither is
// enough alone, since lookups match both. Sorting must be off, otherwise setting a cell in the
// sorted column could move the row halfway through.
void CPhonebookMainWidget::fillRow(int row, const BLPbItem &item)
{
    auto *store = new CTableWidgetItem(item.storeType == PB_STORE_PC ? m_pcIcon : m_simIcon, QString());
    store->setData(Qt::UserRole, item.storeType);
    m_table->setItem(row, 0, store);
    for (int column = 1; column < m_table->columnCount(); ++column) {
        const QTableWidgetItem *header = m_table->horizontalHeaderItem(column);
        const QString name = header ? header->data(Qt::UserRole).toString() : QString();
        auto *cell = new QTableWidgetItem(item.fields.value(name));
        if (column == 1)
            cell->setData(Qt::UserRole, item.index);
        m_table->setItem(row, column, cell);
    }
}

// Appends a row and returns its number. That number holds only until sorting is switched on again.
int CPhonebookMainWidget::addRow(const BLPbItem &item)
{
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    fillRow(row, item);
    m_table->setRowHeight(row, kRowHeight);
    return row;
}

// Fits the columns to the present texts, then hides and shows the table so that it lays itself out
// anew.
void CPhonebookMainWidget::refreshTable()
{
    if (!m_table)
        return;
    fitColumns();
    m_table->hide();
    m_table->show();
}

// Shares the table's width among the text columns by what their texts need. The last column is
// never set here, because it stretches over whatever remains; with fewer than three columns there
// is thus nothing to share.
void CPhonebookMainWidget::fitColumns()
{
    const int count = m_table->columnCount();
    if (count < 3)
        return;
    // Each text column's widest text (its header's too), with the margins the view gives it and
    // the grid line the view takes off the cell.
    const int margin = 2 * (m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 1)
                       + (m_table->showGrid() ? 1 : 0);
    const QFontMetrics metrics(m_table->font());
    QHeaderView *header = m_table->horizontalHeader();
    QVector<int> need(count, 0);
    QVector<int> configured(count, 0);
    int needs = m_table->columnWidth(0);
    for (int column = 1; column < count; ++column) {
        configured[column] = m_table->horizontalHeaderItem(column)->data(kConfiguredWidthRole).toInt();
        // A header is measured as the style draws it, bold as when highlighted, with its sort mark.
        QStyleOptionHeader option;
        option.initFrom(header);
        option.section = column;
        option.text = m_table->horizontalHeaderItem(column)->text();
        option.orientation = Qt::Horizontal;
        QFont bold = header->font();
        bold.setBold(true);
        option.fontMetrics = QFontMetrics(bold);
        // Only the sorted column needs room for the mark, so the widths depend on the sort column
        // too; onSortIndicatorChanged() refits for that reason.
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == column)
            option.sortIndicator = QStyleOptionHeader::SortDown;
        need[column] = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
        for (int row = 0; row < m_table->rowCount(); ++row) {
            const QTableWidgetItem *cell = m_table->item(row, column);
            if (cell && !cell->text().isEmpty())
                need[column] = qMax(need[column], metrics.horizontalAdvance(cell->text()) + margin);
        }
        needs += need[column];
    }
    // The configured widths while every text fits them or the texts could not all fit anyway;
    // else each column gets its need and the room left goes to those below their configured width.
    bool cut = false;
    for (int column = 1; column < count; ++column)
        cut = cut || need[column] > configured[column];
    // Example: a 300 pixel view, store column 21, three columns configured 100, 80, 90 and needing
    // 130, 50, 60. The needs sum to 261, so extra is 39 and slack is 30 + 30 = 60. The first
    // column gets 130, the second 50 + 30 * 39 / 60 = 69, and the stretched last one the remaining
    // 80.
    const int room = m_table->viewport()->width();
    const int extra = room - needs;
    int slack = 0;
    for (int column = 1; column < count; ++column)
        slack += qMax(0, configured[column] - need[column]);
    for (int column = 1; column < count - 1; ++column) {
        int width = configured[column];
        if (cut && extra >= 0) {
            const int below = qMax(0, configured[column] - need[column]);
            // The share is capped at slack, so no column grows past its configured width here. The
            // product is taken in 64 bits to keep it from overflowing, and slack is tested first
            // to avoid dividing by zero.
            width = need[column] + (slack > 0 ? int(qint64(below) * qMin(extra, slack) / slack) : 0);
        }
        m_table->setColumnWidth(column, width);
    }
}

// Replaces all rows with the given contacts; a null list just leaves the table empty. The headers
// stay, and are built first if the table has no columns yet, because fillRow() reads the column
// names from them.
void CPhonebookMainWidget::initPhoneBookTable(QList<BLPbItem *> *list)
{
    if (!m_table)
        return;
    while (m_table->rowCount() > 0)
        m_table->removeRow(m_table->rowCount() - 1);
    if (m_table->columnCount() == 0 && m_manager)
        initControls(*m_manager->getCurrentColumns());
    resetButtons();
    // Rows must keep their places while they are filled. Switching sorting on again below sorts
    // the finished table once.
    m_table->setSortingEnabled(false);
    if (list) {
        // All rows at once: one insertion instead of one per contact. New rows take the default
        // height, which is the row height.
        m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
        m_table->setRowCount(list->size());
        for (int row = 0; row < list->size(); ++row)
            fillRow(row, *list->at(row));
    }
    m_table->setSortingEnabled(true);
    refreshTable();
}

// Adds the row for a contact that has just been stored, and warns if that filled its store. It
// serves single, copied and moved contacts alike; m_operation makes the difference.
void CPhonebookMainWidget::addPhoneBook2Table(const BLPbItem &item)
{
    if (m_manager && m_manager->isStorageFull(item.storeType))
        checkStorageFull(item.storeType);
    if (!m_table)
        return;
    m_table->setSortingEnabled(false);
    QTableWidgetItem *store = m_table->item(addRow(item), 0);
    // Only a copy counts here. For a move, deletePhoneBookItem() has already advanced the bar for
    // the same contact, and a second step would count it twice.
    if (m_operation == OpCopy)
        advanceProgress();
    m_table->setSortingEnabled(true);
    if (m_operation == OpNew && store) {
        m_table->clearSelection();
        // Switching sorting on may have moved the new row, so its place is looked up again from
        // its item instead of using the number addRow() gave.
        m_table->selectRow(m_table->row(store));
    }
    refreshTable();
}

// Takes the result of an edit. On an error the row keeps its old texts and the editor is told of
// the failure; otherwise the row with the same store type and index is rewritten and the editor is
// told of the success.
void CPhonebookMainWidget::updatePhoneBookItem(const BLPbItem &item, int errorCode)
{
    if (errorCode != 0) {
        if (m_editor)
            m_editor->onUpdateItemCallBack(false);
        refreshTable();
        return;
    }
    if (m_table) {
        for (int row = 0; row < m_table->rowCount(); ++row) {
            QTableWidgetItem *store = m_table->item(row, 0);
            QTableWidgetItem *first = m_table->item(row, 1);
            bool ok = false;
            // The conversion sets ok before !ok is read, so the order of these tests matters. A
            // cell without a number must not pass for index 0.
            if (!store || !first || first->data(Qt::UserRole).toInt(&ok) != item.index || !ok
                || store->data(Qt::UserRole).toInt() != item.storeType)
                continue;
            // A new text in the sorted column would move the row at once, and the remaining
            // columns would then be written into another contact's row.
            m_table->setSortingEnabled(false);
            for (int column = 1; column < m_table->columnCount(); ++column) {
                const QString name = m_table->horizontalHeaderItem(column)->data(Qt::UserRole).toString();
                m_table->item(row, column)->setText(item.fields.value(name));
            }
            m_table->setSortingEnabled(true);
            break;
        }
    }
    if (m_editor)
        m_editor->onUpdateItemCallBack(true);
    refreshTable();
}

// ---- selection, menus and commands ----

QList<QPair<int, int>> CPhonebookMainWidget::selectedKeys() const
{
    QList<QPair<int, int>> keys;
    if (!m_table)
        return keys;
    for (const QTableWidgetSelectionRange &range : m_table->selectedRanges()) {
        for (int row = range.topRow(); row <= range.bottomRow(); ++row) {
            QTableWidgetItem *store = m_table->item(row, 0);
            QTableWidgetItem *first = m_table->item(row, 1);
            bool ok = false;
            const int index = first ? first->data(Qt::UserRole).toInt(&ok) : 0;
            if (store && ok)
                keys.append(qMakePair(store->data(Qt::UserRole).toInt(), index));
        }
    }
    return keys;
}

// Looks up the contact behind each selected key. The pointers belong to the model, so callers copy
// what they need to keep. Keys the manager does not know are skipped, so the list may be shorter
// than the selection, or empty.
QList<BLPbItem *> CPhonebookMainWidget::selectedContacts() const
{
    QList<BLPbItem *> contacts;
    if (!m_manager)
        return contacts;
    for (const auto &key : selectedKeys()) {
        if (BLPbItem *item = m_manager->findPbItem(key.first, key.second))
            contacts.append(item);
    }
    return contacts;
}

// With several rows selected, editing is off and deleting is on. Callers set the state for a
// selection in general first and call this last, since it overrides them. Rows are selected whole,
// so two ranges already mean at least two rows.
void CPhonebookMainWidget::applyMultiRowRule()
{
    if (!m_table)
        return;
    const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
    if (ranges.size() >= 2 || (ranges.size() == 1 && ranges.first().rowCount() >= 2)) {
        if (m_editButton)
            m_editButton->setEnabled(false);
        if (m_editAction)
            m_editAction->setEnabled(false);
        if (m_deleteButton)
            m_deleteButton->setEnabled(true);
        if (m_deleteAction)
            m_deleteAction->setEnabled(true);
    }
}

void CPhonebookMainWidget::onTableWidgetItemSelectionChanged()
{
    const bool selected = m_table && !m_table->selectedRanges().isEmpty();
    for (CButton *button : {m_editButton, m_deleteButton}) {
        if (button)
            button->setEnabled(selected);
    }
    for (QAction *action : {m_editAction, m_deleteAction}) {
        if (action)
            action->setEnabled(selected);
    }
    // Sending needs a device as well as a selection; onDeviceReady() covers the case where the
    // device comes after the rows were selected.
    if (m_messageButton)
        m_messageButton->setEnabled(selected && m_manager && m_manager->isDeviceAvailable());
    applyMultiRowRule();
}

// Sets the texts of a submenu's entries again and enables only the store the selection is not in:
// for SIM contacts the local entry, for local ones the SIM entry. With no selection, or one that
// mixes stores, both stay off, so a batch started from these menus has a single source store.
void CPhonebookMainWidget::setTargetEntries(QMenu *menu)
{
    const QList<QAction *> entries = menu->actions();
    for (QAction *entry : entries) {
        entry->setEnabled(false);
        entry->setText(textOf(entry->data().toInt() == PB_STORE_PC ? "IDS_CONTACT_MAIN_MENU_SUBMENU_LOCAL"
                                                                 : "IDS_CONTACT_MAIN_MENU_SUBMENU_SIM"));
    }
    const QList<QPair<int, int>> keys = selectedKeys();
    if (keys.isEmpty())
        return;
    const int store = keys.first().first;
    for (const auto &key : keys) {
        if (key.first != store)
            return;
    }
    for (QAction *entry : entries)
        entry->setEnabled(entry->data().toInt() == PB_STORE_PC ? store != PB_STORE_PC : store == PB_STORE_PC);
}

// Works out afresh what can be chosen, then puts the menu together and opens it. All entries start
// disabled, and the later steps only enable what the selection and the device allow.
void CPhonebookMainWidget::onTableCustomContextMenu(QPoint pos)
{
    if (!m_table)
        return;
    for (QAction *action : {m_newAction, m_editAction, m_deleteAction, m_sendAction})
        action->setEnabled(false);
    m_copyMenu->setEnabled(false);
    m_moveMenu->setEnabled(false);
    setTargetEntries(m_copyMenu);
    setTargetEntries(m_moveMenu);
    const bool available = m_manager && m_manager->isDeviceAvailable();
    if (!m_table->selectedRanges().isEmpty()) {
        m_editAction->setEnabled(true);
        m_deleteAction->setEnabled(true);
        m_copyMenu->setEnabled(true);
        m_moveMenu->setEnabled(true);
        m_sendAction->setEnabled(available);
    }
    m_newAction->setEnabled(true);
    applyMultiRowRule();
    // Copying and moving need the device whichever direction they go, so this comes after the
    // selection has enabled the menus.
    if (!available) {
        m_copyMenu->setEnabled(false);
        m_moveMenu->setEnabled(false);
    }
    // clear() does not destroy the actions, because they belong to this widget and not to the
    // menu; the same ones are added again each time.
    m_contextMenu->clear();
    m_contextMenu->addAction(m_newAction);
    m_contextMenu->addAction(m_editAction);
    m_contextMenu->addAction(m_deleteAction);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_sendAction);
    m_contextMenu->addSeparator();
    m_contextMenu->addMenu(m_copyMenu);
    m_contextMenu->addMenu(m_moveMenu);
    // The position counts from the table's cell area, whereas mapToGlobal() is asked about the
    // whole table, so the header sizes are added.
    const QPoint at(pos.x() + m_table->verticalHeader()->width(), pos.y() + m_table->horizontalHeader()->height());
    m_contextMenu->popup(m_table->mapToGlobal(at));
}

// Opens an empty editor for a local contact. OpNew makes addPhoneBookItems() send the reply to the
// editor and addPhoneBook2Table() select the new row.
void CPhonebookMainWidget::onNewButtonClicked()
{
    if (!m_editor)
        return;
    m_editor->setDlgStatus(PB_STORE_PC, 0);
    m_editor->resetContents();
    m_operation = OpNew;
    openEditor(this);
    m_editor->setFocusToNameEdit();
}

// Opens the editor on a given contact, with status 1 where a new contact has 0. Callers must have
// checked m_editor.
void CPhonebookMainWidget::editContact(const BLPbItem &contact)
{
    m_editor->setDlgStatus(contact.storeType, 1);
    m_editor->setPbItem(contact);
    m_operation = OpEdit;
    openEditor(this);
    m_editor->setFocusToNameEdit();
}

void CPhonebookMainWidget::onEditButtonClicked()
{
    const QList<BLPbItem *> contacts = selectedContacts();
    if (contacts.isEmpty() || !m_editor)
        return;
    editContact(BLPbItem(*contacts.first()));
}

void CPhonebookMainWidget::onTableWidgetCellDoubleClicked(int row, int)
{
    if (!m_table || !m_manager || !m_editor)
        return;
    QTableWidgetItem *store = m_table->item(row, 0);
    QTableWidgetItem *first = m_table->item(row, 1);
    bool ok = false;
    const int index = first ? first->data(Qt::UserRole).toInt(&ok) : 0;
    if (!store || !ok)
        return;
    if (const BLPbItem *contact = m_manager->findPbItem(store->data(Qt::UserRole).toInt(), index))
        editContact(BLPbItem(*contact));
}

// Opens the editor for a new local contact with the number already filled into the first number
// column of that store. The editor is placed over the calling window, or over this widget if
// parent is null.
void CPhonebookMainWidget::savePbFromSms(const QString &number, QWidget *parent)
{
    if (!m_editor || !m_manager)
        return;
    m_editor->setDlgStatus(PB_STORE_PC, 0);
    m_editor->resetContents();
    for (const CPhoneBookColumn &column : *m_manager->getColumnsByStoreType(PB_STORE_PC)) {
        if (column.isNumColumn) {
            m_editor->setEditValue(column.columnName, number);
            break;
        }
    }
    m_operation = OpNew;
    openEditor(parent);
}

// Opens the contact chooser for another window. The call returns at once, and reclaimDialogs()
// takes the chooser back when it finishes.
void CPhonebookMainWidget::selectPbFromExternal(bool isMultiSelect, QWidget *parent)
{
    if (!m_chooser)
        return;
    m_chooser->setParentID(parent ? parent : this);
    m_chooser->initContactList(isMultiSelect);
    m_chooser->show();
    m_chooser->center();
}

void CPhonebookMainWidget::onSendMsgButtonClicked()
{
    if (!m_manager)
        return;
    QList<BLPbItem> contacts;
    for (const BLPbItem *item : selectedContacts())
        contacts.append(*item);
    m_manager->sendMessage(contacts);
}

// Sends to the texts in table column 2 of the selected rows, skipping empty ones. The message
// button differs: it passes whole contacts to the manager.
void CPhonebookMainWidget::onSendMenuItemClicked()
{
    if (!m_manager || !m_table || !qobject_cast<QAction *>(sender()))
        return;
    QVector<QString> numbers;
    for (const QTableWidgetSelectionRange &range : m_table->selectedRanges()) {
        for (int row = range.topRow(); row <= range.bottomRow(); ++row) {
            const QTableWidgetItem *cell = m_table->columnCount() > 2 ? m_table->item(row, 2) : nullptr;
            if (cell && !cell->text().isEmpty())
                numbers.append(cell->text());
        }
    }
    m_manager->sendMessage(numbers);
}

void CPhonebookMainWidget::onSearchButtonClicked()
{
    if (m_manager && m_searchEdit)
        m_manager->searchPhoneBook(m_searchEdit->text());
}

void CPhonebookMainWidget::onSearchTextChanged(QString text)
{
    if (m_manager)
        m_manager->searchPhoneBook(text);
}

// The sort mark has moved to another column or turned, so the widths are fitted again and the view
// returns to its top left corner.
void CPhonebookMainWidget::onSortIndicatorChanged(int, Qt::SortOrder)
{
    if (!m_table)
        return;
    refreshTable();
    m_table->horizontalScrollBar()->setValue(0);
    m_table->verticalScrollBar()->setValue(0);
}

void CPhonebookMainWidget::onDeviceReady()
{
    if (m_messageButton && m_table && !m_table->selectedRanges().isEmpty())
        m_messageButton->setEnabled(true);
}

void CPhonebookMainWidget::onSimCardReady()
{
    if (m_editor && m_editor->isVisible())
        m_editor->refreshCheckboxStatus();
}

// Rebuilds the columns and rows from what the manager holds as current now. Text in a visible
// search field is searched again, so the filter survives; otherwise the full current list is
// shown. The search text is read first and the columns are built before any row is filled.
void CPhonebookMainWidget::unpluginDevice()
{
    if (!m_manager)
        return;
    const QString text = m_searchEdit && m_searchEdit->isVisible() ? m_searchEdit->text() : QString();
    initControls(*m_manager->getCurrentColumns());
    if (m_editor && m_editor->isVisible())
        m_editor->refreshCheckboxStatus();
    if (!text.isEmpty())
        m_manager->searchPhoneBook(text);
    else
        initPhoneBookTable(m_manager->getCurrentPbList());
}

// ---- message box ----

void CPhonebookMainWidget::showMessage(const QString &text, int buttons, int defaultButton, bool warning)
{
    m_messageBox->setWarning(warning);
    m_messageBox->setDefaultButton(defaultButton);
    m_messageBox->setButtonStyle(buttons);
    m_messageBox->setTitle(textOf("IDS_APP_NAME"), QString());
    m_messageBox->setText(text);
    m_messageBox->center();
    m_messageBox->show();
}

void CPhonebookMainWidget::onMessageBoxOKBtnClicked()
{
    m_messageBox->close();
}

// Declining needs no cleanup: the next copy or move clears the batch, its counters and m_question
// before it asks anything.
void CPhonebookMainWidget::onMessageBoxNoBtnClicked()
{
    m_messageBox->close();
}

void CPhonebookMainWidget::onMessageBoxYesBtnClicked()
{
    m_messageBox->close();
    // A batch may have a second question to ask, so a Yes goes back through askBeforeBatch() and
    // starts the work only when none is left. Deleting has just the one.
    if (m_operation == OpCopy || m_operation == OpMove) {
        if (!askBeforeBatch())
            startBatch(m_operation);
    } else if (m_operation == OpDelete)
        startBatch(OpDelete);
}

// ---- batch copy, move and delete ----

bool CPhonebookMainWidget::checkStorageFull(int storeType)
{
    if (!m_manager || !m_manager->isStorageFull(storeType))
        return false;
    showMessage(textOf(storeType == PB_STORE_PC ? "IDS_CONTACT_MSG_BOX_STATIC_LOCAL_MEMORY_IS_FULL"
                                             : "IDS_CONTACT_MSG_BOX_STATIC_DEVICE_MEMORY_IS_FULL"),
                4, 2, true);
    return true;
}

// The target is the store opposite to that of the topmost row in the first selected range. The
// selection must not be empty.
int CPhonebookMainWidget::batchTarget() const
{
    const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
    const QTableWidgetItem *store = m_table->item(ranges.first().topRow(), 0);
    return store && store->data(Qt::UserRole).toInt() == PB_STORE_PC ? PB_STORE_SIM : PB_STORE_PC;
}

// Builds the contact as the target store would hold it: only the target's columns, cut to its
// lengths. keepStoreType and keepIndex go into the entry unchanged; a copy passes the target and
// 0, a move the original's place so that the manager can find it. What is lost is added to the
// batch counters, which the caller must have set to zero.
BLPbItem CPhonebookMainWidget::fitToStore(const BLPbItem &source, int storeType, int keepStoreType, int keepIndex)
{
    BLPbItem entry;
    entry.storeType = keepStoreType;
    entry.index = keepIndex;
    for (const CPhoneBookColumn &column : *m_manager->getColumnsByStoreType(storeType))
        entry.fields.insert(column.columnName, source.fields.value(column.columnName));
    m_manager->validatePbItemLen(storeType, entry);
    // The SIM takes no contact without its number: such a one stays where it is, whole, and the
    // batch's report says why; it loses nothing to ask about.
    if (storeType != PB_STORE_PC) {
        bool number = false;
        for (const CPhoneBookColumn &column : *m_manager->getColumnsByStoreType(storeType))
            number = number || (column.isKeyColumn && column.isNumColumn && !entry.fields.value(column.columnName).isEmpty());
        if (!number)
            return entry;
    }
    const QString name = QStringLiteral("Name");
    // Every target column was inserted above, even if empty, so contains() tells a shortened name
    // from a store that has no name column.
    if (entry.fields.value(name) != source.fields.value(name) && entry.fields.contains(name))
        ++m_batchShortened;
    // What the source holds and the entry does not, whole or in part; a name cut is told apart.
    bool loses = false;
    for (const CPhoneBookColumn &column : *m_manager->getColumnsByStoreType(source.storeType)) {
        const QString value = source.fields.value(column.columnName);
        if (value.isEmpty() || column.columnName == name)
            continue;
        const auto kept = entry.fields.constFind(column.columnName);
        // Starts as a cut value and is narrowed only when the target has no such column. A contact
        // with a picture and two e-mail addresses, going to a store without those columns, adds 1
        // to LossPicture, 2 to LossEmail and 1 to m_batchLosers.
        LossKind kind = LossCut;
        if (kept == entry.fields.constEnd()) {
            if (column.columnName == QLatin1String("Picture"))
                kind = LossPicture;
            else if (column.columnName.startsWith(QLatin1String("Email")))
                kind = LossEmail;
            else if (column.isNumColumn)
                kind = LossNumber;
            else if (column.columnName.contains(QLatin1String("Address")))
                kind = LossAddress;
            else
                kind = LossField;
        } else if (*kept == value) {
            continue;
        }
        ++m_batchLoss[kind];
        loses = true;
    }
    if (loses)
        ++m_batchLosers;
    return entry;
}

// Puts the batch counters into one question, or returns an empty string when nothing would be
// lost. One shortened name and two lost e-mail addresses of one contact give three sentences: the
// names, the losses with their list, and the closing question.
QString CPhonebookMainWidget::lossQuestion() const
{
    auto count = [](const char *id, int n) {
        const QString many = QString::fromLatin1(id);
        return CTextFormat::fill(localizedCount(many + QStringLiteral("_ONE"), many, n), {QString::number(n)});
    };
    QStringList sentences;
    if (m_batchShortened > 0)
        sentences << count("IDS_CONTACT_MSG_BOX_NAMES_WILL_BE_SHORTENED", m_batchShortened);
    // Indexed by LossKind, so the texts must stand in the order of that enum.
    static const char *const kinds[LossKinds] = {"IDS_CONTACT_MSG_BOX_LOSS_PICTURE", "IDS_CONTACT_MSG_BOX_LOSS_EMAIL",
                                                 "IDS_CONTACT_MSG_BOX_LOSS_NUMBER", "IDS_CONTACT_MSG_BOX_LOSS_ADDRESS",
                                                 "IDS_CONTACT_MSG_BOX_LOSS_FIELD", "IDS_CONTACT_MSG_BOX_LOSS_CUT"};
    QStringList lost;
    for (int kind = 0; kind < LossKinds; ++kind) {
        if (m_batchLoss[kind] > 0)
            lost << count(kinds[kind], m_batchLoss[kind]);
    }
    if (!lost.isEmpty()) {
        const QString many = QString::fromLatin1(m_batchTarget == PB_STORE_PC ? "IDS_CONTACT_MSG_BOX_MOVE_LOSES_PC"
                                                                              : "IDS_CONTACT_MSG_BOX_MOVE_LOSES");
        sentences << CTextFormat::fill(localizedCount(many + QStringLiteral("_ONE"), many, m_batchLosers),
                                       {QString::number(m_batchLosers), lost.join(QStringLiteral(", "))});
    }
    if (sentences.isEmpty())
        return QString();
    sentences << textOf("IDS_CONTACT_MSG_BOX_MOVE_ANYWAY");
    return sentences.join(QLatin1Char(' '));
}

// Prepares copies of the selected contacts for the other store and starts the batch, unless a
// question has to be answered first. The entries carry index 0, as they have no place in the
// target yet.
void CPhonebookMainWidget::onCopyToMenuItemClicked()
{
    if (!m_manager || !m_table || m_table->selectedRanges().isEmpty())
        return;
    const int target = batchTarget();
    if (checkStorageFull(target))
        return;
    m_batch.clear();
    m_batchShortened = 0;
    std::fill(std::begin(m_batchLoss), std::end(m_batchLoss), 0);
    m_batchLosers = 0;
    for (const BLPbItem *item : selectedContacts())
        m_batch.append(fitToStore(*item, target, target, 0));
    m_operation = OpCopy;
    m_batchTarget = target;
    m_question = QuestionNone;
    if (!askBeforeBatch())
        startBatch(OpCopy);
}

// Like copying, but each entry keeps the store type and index of its original. m_moveTarget is
// what the manager gets later, while m_batchTarget serves the questions.
void CPhonebookMainWidget::onMoveToMenuItemClicked()
{
    if (!m_manager || !m_table || m_table->selectedRanges().isEmpty())
        return;
    m_moveTarget = batchTarget();
    if (checkStorageFull(m_moveTarget))
        return;
    m_batchTarget = m_moveTarget;
    m_batch.clear();
    m_batchShortened = 0;
    std::fill(std::begin(m_batchLoss), std::end(m_batchLoss), 0);
    m_batchLosers = 0;
    for (const BLPbItem *item : selectedContacts())
        m_batch.append(fitToStore(*item, m_moveTarget, item->storeType, item->index));
    m_operation = OpMove;
    m_question = QuestionNone;
    if (!askBeforeBatch())
        startBatch(OpMove);
}

// Asks the next open question and returns true while an answer is awaited; false means the batch
// may start. m_question remembers the last one asked. For a move with losses and a known number,
// the first call asks about the losses, the call after Yes asks about the number, and the one
// after the next Yes resets m_question and returns false. The enum values must keep this order.
bool CPhonebookMainWidget::askBeforeBatch()
{
    // A move lets go of the original: whatever the target cannot hold is lost, a picture's file
    // with it, so the user says yes to each of them by name.
    if (m_question < QuestionLoss && m_operation == OpMove) {
        m_question = QuestionLoss;
        const QString question = lossQuestion();
        if (!question.isEmpty()) {
            showMessage(question, 1 | 2, 1, true);
            return true;
        }
    }
    if (m_question < QuestionSameNumber && m_manager->hasSameNumber(m_batchTarget, m_batch)) {
        m_question = QuestionSameNumber;
        showMessage(textOf("IDS_CONTACT_MSG_BOX_STATIC_SAVE_SAME_CONTACT"), 1 | 2, 0, false);
        return true;
    }
    m_question = QuestionNone;
    return false;
}

// Only asks. The rows to delete are read from the selection when Yes is clicked.
void CPhonebookMainWidget::onDelButtonClicked()
{
    if (!m_table || m_table->selectedRanges().isEmpty())
        return;
    m_operation = OpDelete;
    showMessage(textOf("IDS_CONTACT_MSG_BOX_STATIC_DELETE_PROMPT"), 1 | 2, 0, true);
}

// Hands the prepared batch to the manager, or for a deletion collects the selected keys now. The
// progress window is set up before each request, because the callbacks advance its bar.
void CPhonebookMainWidget::startBatch(int operation)
{
    if (!m_manager)
        return;
    if (operation == OpCopy) {
        openProgress(m_batch.size(), "IDS_CONTACT_PROGRESS_STATIC_COPYING");
        m_manager->addNewPhoneBookItem(m_batch);
    } else if (operation == OpMove) {
        // first() needs an entry; it also supplies the source store for the whole batch, which
        // holds because the menus refuse a mixed selection.
        if (m_batch.isEmpty())
            return;
        openProgress(m_batch.size(), "IDS_CONTACT_PROGRESS_STATIC_MOVING");
        m_manager->movePbItems(m_batch, m_batch.first().storeType, m_moveTarget);
    } else {
        QList<BLPbDeleteItem> items;
        for (const auto &key : selectedKeys())
            items.append(BLPbDeleteItem{key.first, key.second});
        if (items.isEmpty())
            return;
        openProgress(items.size(), "IDS_CONTACT_PROGRESS_STATIC_DELETING");
        m_manager->deletePhoneBookItem(items);
    }
}

// Prepares the progress window for a batch. Its bar is also the batch's record: finishBatch()
// takes the total from the maximum and the contacts done from the value. The exit button is
// enabled again because an earlier cancel may have left it disabled.
void CPhonebookMainWidget::openProgress(int total, const char *titleId)
{
    m_progress->progressbar()->setRange(0, total);
    m_progress->progressbar()->setValue(0);
    m_progress->setTitle(textOf(titleId), QString());
    m_progress->exitbutton()->setEnabled(true);
    m_progress->exitbutton()->setText(textOf("IDS_CONTACT_PROGRESS_BUTTON_CANCEL"));
    m_progress->setNumParam(0, total);
    m_progress->show();
    m_progress->center();
}

void CPhonebookMainWidget::advanceProgress()
{
    QProgressBar *bar = m_progress->progressbar();
    bar->setValue(bar->value() + 1);
    m_progress->setNumParam(bar->value(), bar->maximum());
}

// Ends a copy, move or delete batch: settles a pending cancel, closes the progress window and
// reports how many contacts succeeded. The template is used with the suffix _ONE for the singular.
void CPhonebookMainWidget::finishBatch(const char *templateId, int reported)
{
    if (m_cancelPending) {
        if (m_cancelTimer != -1)
            killTimer(m_cancelTimer);
        m_cancelTimer = -1;
        m_cancelPending = false;
        m_progress->exitbutton()->setEnabled(true);
        m_progress->close();
    }
    const int total = m_progress->progressbar()->maximum();
    // A final reply without its record (a lost link) reports nothing: the success reports seen count.
    const int succeeded = std::max(reported, m_progress->progressbar()->value());
    const QString many = QString::fromLatin1(templateId);
    QString text = CTextFormat::fill(localizedCount(many + QStringLiteral("_ONE"), many, total),
                                     {QString::number(total), QString::number(succeeded)});
    // A batch that left contacts where they were says why.
    const QString reason = m_manager ? m_manager->lastSaveError() : QString();
    if (succeeded < total && !reason.isEmpty())
        text += QLatin1Char(' ') + CTextFormat::fill(textOf("IDS_CONTACT_MSG_BOX_STATIC_SAVE_REASON"), {reason});
    // What reached the SIM under a shorter name is said too.
    if (m_operation != OpDelete && m_batchShortened > 0 && succeeded > 0)
        text += QLatin1Char(' ')
                + CTextFormat::fill(localizedCount(QStringLiteral("IDS_CONTACT_MSG_BOX_NAMES_SHORTENED_ONE"),
                                                   QStringLiteral("IDS_CONTACT_MSG_BOX_NAMES_SHORTENED"), m_batchShortened),
                                    {QString::number(m_batchShortened)});
    // Cleared once reported, so that the next report does not mention these names again.
    m_batchShortened = 0;
    m_progress->close();
    showMessage(text, 4, 2, succeeded < total);  // a partial batch is a failure
}

// The manager answers a single new contact and a copied batch in the same way, so m_operation
// decides whether the editor or the batch report gets the result.
void CPhonebookMainWidget::addPhoneBookItems(int successCount, int failCount)
{
    if (m_operation == OpNew && m_editor)
        m_editor->onAddItemsCallBack(successCount, failCount);
    else if (m_operation == OpCopy)
        onCopyFinishCallBack(successCount, failCount);
}

void CPhonebookMainWidget::onCopyFinishCallBack(int successCount, int)
{
    finishBatch("IDS_CONTACT_MSG_BOX_COPY_COMPLETED", successCount);
}

// Called for each contact moved: its old row goes, then a row with the new store and index is
// added. Removing the row also advances the bar.
void CPhonebookMainWidget::movePbItemCallBack(int fromStoreType, int toStoreType, int fromIndex, int toIndex)
{
    deletePhoneBookItem(fromStoreType, fromIndex);
    if (m_manager) {
        if (const BLPbItem *moved = m_manager->findPbItem(toStoreType, toIndex))
            addPhoneBook2Table(BLPbItem(*moved));
    }
}

void CPhonebookMainWidget::movePbItemsFinishCallBack(int successCount, int)
{
    finishBatch("IDS_CONTACT_MSG_BOX_MOVE_COMPLETED", successCount);
    refreshTable();
}

// Removes the row of a contact that has been deleted or moved away. The bar advances even if no
// row matches, as when a search hides the contact, because it counts successes and not rows.
void CPhonebookMainWidget::deletePhoneBookItem(int storeType, int index)
{
    if (m_table) {
        for (int row = m_table->rowCount() - 1; row >= 0; --row) {
            QTableWidgetItem *store = m_table->item(row, 0);
            QTableWidgetItem *first = m_table->item(row, 1);
            bool ok = false;
            if (store && first && first->data(Qt::UserRole).toInt(&ok) == index && ok
                && store->data(Qt::UserRole).toInt() == storeType) {
                m_table->removeRow(row);
                refreshTable();
                break;
            }
        }
    }
    advanceProgress();
}

void CPhonebookMainWidget::deletePhoneBook(QList<BLPbDeleteSingleItemRes> &done, QList<BLPbDeleteSingleItemRes> &)
{
    finishBatch("IDS_CONTACT_MSG_BOX_DELETE_COMPLETED", done.size());
}

// Closes the window if the batch is already complete. Otherwise it asks the manager to cancel the
// request that belongs to the current operation and keeps the window open, since contacts may
// still be in progress. finishBatch() ends the wait, or the timer does if no final reply comes.
void CPhonebookMainWidget::onProgressBarExitBtnClicked()
{
    QProgressBar *bar = m_progress->progressbar();
    if (bar->value() >= bar->maximum()) {
        m_progress->close();
        return;
    }
    const char *name = m_operation == OpCopy   ? "MESSAGE_PB_ADD_ITEM"
                       : m_operation == OpMove ? "MESSAGE_PB_MOVE_ITEM"
                                               : "MESSAGE_PB_DELETE_ITEM";
    if (m_manager)
        m_manager->sendCancelMessage(QString::fromLatin1(name));
    m_cancelPending = true;
    m_progress->exitbutton()->setEnabled(false);
    // Only one cancel timer may run; an older one would keep firing with an id no longer held
    // here.
    if (m_cancelTimer != -1)
        killTimer(m_cancelTimer);
    m_cancelTimer = startTimer(CTimeScale::interval(kCancelTimeoutMs));
}

void CPhonebookMainWidget::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_cancelTimer || m_cancelTimer == -1) {
        CZULWidget::timerEvent(event);
        return;
    }
    onCancelTimeout();
    // Timers from startTimer() repeat, so this one is stopped after its first event.
    killTimer(m_cancelTimer);
    m_cancelTimer = -1;
}

// Gives up waiting for the final reply. Should it still arrive, finishBatch() skips the cancel
// part and shows the result as usual.
void CPhonebookMainWidget::onCancelTimeout()
{
    if (!m_cancelPending)
        return;
    m_progress->close();
    m_cancelPending = false;
}
