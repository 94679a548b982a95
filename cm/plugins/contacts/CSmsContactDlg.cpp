/*
 * Fills a chooser with one row for each main phone number and hands the ticked rows back through
 * the phone book manager. init() looks the controls up and wires them, and it has to run before
 * initContactList(), which refills the tables for each opening; the manager must be set before
 * that refill, or the lists stay empty. The radio buttons pick the store table to show, and search
 * text replaces it with a filtered copy. A row key, equal in all tables that hold the pair, lets a
 * tick made in one table reach the others. OK reads the table on show, not the stores.
 */
#include "CSmsContactDlg.h"

#include "CPhoneBookManager.h"
#include "ContactsControls.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CLabel.h>
#include <CLineEdit.h>
#include <CLogFile.h>
#include <CMutiLanguage.h>
#include <CRadioButton.h>
#include <CScrollbarSmallStyle.h>
#include <CTableWidget.h>
#include <MessageCenter.h>

#include <QtGui/QCursor>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>

namespace {

const int kRowHeight = 20;

} // namespace

CSmsContactDlg::CSmsContactDlg(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULDialog(strID, pdvModule, parent)
{
    construct();
}

CSmsContactDlg::CSmsContactDlg(QString strID, CDataValue *pdvModule) : CZULDialog(strID, pdvModule)
{
    construct();
}

CSmsContactDlg::~CSmsContactDlg() = default;

void CSmsContactDlg::construct()
{
    setTitle(QStringLiteral("Select"), QStringLiteral("Number"));
}

void CSmsContactDlg::init()
{
    m_titleIcon = findControl<CLabel>("CSmsContactDlg", "SMS_CONTACT_DIALOG_TITLE_ICON");
    m_titleText = findControl<CLabel>("CSmsContactDlg", "SMS_CONTACT_DIALOG_TITLE_TEXT");
    m_allRadio = findControl<CRadioButton>("CSmsContactDlg", "SMS_CONTACT_DIALOG_RADIO_ALL");
    m_pcRadio = findControl<CRadioButton>("CSmsContactDlg", "SMS_CONTACT_DIALOG_RADIO_PC");
    m_simRadio = findControl<CRadioButton>("CSmsContactDlg", "SMS_CONTACT_DIALOG_RADIO_SIM");
    m_searchEdit = findControl<CLineEdit>("CSmsContactDlg", "SMS_CONTACT_DIALOG_LINEEDIT_SEARCH");
    m_searchButton = findControl<CButton>("CSmsContactDlg", "SMS_CONTACT_DIALOG_BUTTON_SEARCH");
    for (auto entry : {std::make_pair(int(PB_STORE_ALL), "SMS_CONTACT_DIALOG_TABLEWIDGET_ALL"),
                       std::make_pair(int(PB_STORE_PC), "SMS_CONTACT_DIALOG_TABLEWIDGET_PC"),
                       std::make_pair(int(PB_STORE_SIM), "SMS_CONTACT_DIALOG_TABLEWIDGET_SIM")}) {
        // Only tables that were found go into the map, so loops over m_tables need no null check,
        // while value() gives null for a store without a table.
        if (CTableWidget *table = findControl<CTableWidget>("CSmsContactDlg", entry.second))
            m_tables.insert(entry.first, table);
    }
    m_searchTable = findControl<CTableWidget>("CSmsContactDlg", "SMS_CONTACT_DIALOG_TABLEWIDGET_SEARCH");
    m_okButton = findControl<CButton>("CSmsContactDlg", "SMS_CONTACT_DIALOG_BUTTON_OK");
    m_closeButton = findControl<CButton>("CSmsContactDlg", "SMS_CONTACT_DIALOG_BUTTON_CLOSE");
    m_center = MessageCenter::defaultCenter();
    QList<CTableWidget *> tables = m_tables.values();
    // The search table is kept outside m_tables and may be null here, which is why the loop below
    // tests each entry.
    tables.append(m_searchTable);
    for (CTableWidget *table : tables) {
        if (table)
            connect(table->horizontalHeader(), SIGNAL(sortIndicatorChanged(int,Qt::SortOrder)), this,
                    SLOT(onSortIndicatorChanged(int,Qt::SortOrder)));
    }
    setControlPositionandStyle();
    onCreateConnections();
}

void CSmsContactDlg::refreshLanguage()
{
    CZULDialog::refreshLanguage();
    for (CTableWidget *table : qAsConst(m_tables))
        setTableHHeaders(table);
    if (m_searchTable)
        setTableHHeaders(m_searchTable);
}

// A null manager is ignored and the one set earlier stays in use. The dialog only borrows the
// pointer and does not delete it.
void CSmsContactDlg::setPhoneBookManger(CPhoneBookManager *manager)
{
    if (manager)
        m_manager = manager;
}

// The parent set here is more than a window owner: onBtnOK() passes parentWidget() to the manager
// along with the chosen pairs.
void CSmsContactDlg::setParentID(QWidget *parent)
{
    lendDialogTo(this, parent);
}

void CSmsContactDlg::initContactList(bool isMultiSelect)
{
    m_multiSelect = isMultiSelect;
    initPBTableList();
    if (m_allRadio)
        m_allRadio->setChecked(true);
    m_currentStore = PB_STORE_ALL;
    // Text left in the search field from an earlier opening stays in force, so the refilled list
    // comes up filtered by it.
    m_searching = m_searchEdit && !m_searchEdit->text().isEmpty();
    // setChecked() does not emit clicked(), so the slot has to be called by hand to show the right
    // table and rerun a pending search.
    onClickCheckBox();
}

void CSmsContactDlg::setControlPositionandStyle()
{
    if (m_allRadio)
        m_allRadio->setChecked(true);
    if (m_searchButton)
        m_searchButton->setIcon(QIcon(QStringLiteral("./Skin/default/PictureResource/MySearch.png")));
    for (CTableWidget *table : qAsConst(m_tables))
        initTableWidgetStyle(table);
    if (m_searchTable)
        initTableWidgetStyle(m_searchTable);
    if (CTableWidget *all = m_tables.value(PB_STORE_ALL))
        all->show();
}

// One-time setup shared by the store tables and the search table. Each is left hidden; the caller
// then shows the table of all contacts.
void CSmsContactDlg::initTableWidgetStyle(CTableWidget *table)
{
    connect(table, SIGNAL(cellClicked(int,int)), this, SLOT(onClickList(int,int)));
    table->setRowCount(0);
    // The columns must exist before setTableHHeaders() runs, because Qt labels only columns that
    // are already there.
    table->setColumnCount(2);
    table->setColumnWidth(0, 156);
    table->setColumnWidth(1, 202);
    table->setSortingEnabled(true);
    table->setShowGrid(false);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto *style = new CScrollbarSmallStyle;
    // The table becomes the style's parent, so the style lives as long as the table and is deleted
    // with it.
    style->setParent(table);
    style->installOn(table);
    table->hide();
    setTableHHeaders(table);
}

void CSmsContactDlg::setTableHHeaders(CTableWidget *table)
{
    table->setHorizontalHeaderLabels({localizedString(QStringLiteral("IDS_SMS_CHOOSE_CONTACT_LIST_COLUMN_NAME")),
                                      localizedString(QStringLiteral("IDS_SMS_CHOOSE_CONTACT_LIST_COLUMN_NUMBER"))});
}

void CSmsContactDlg::onCreateConnections()
{
    for (CRadioButton *radio : {m_allRadio, m_pcRadio, m_simRadio}) {
        if (radio)
            connect(radio, SIGNAL(clicked()), this, SLOT(onClickCheckBox()));
    }
    if (m_searchEdit)
        connect(m_searchEdit, SIGNAL(textChanged(QString)), this, SLOT(onSearchEditChange()));
    if (m_okButton)
        connect(m_okButton, SIGNAL(clicked()), this, SLOT(onBtnOK()));
    if (m_closeButton)
        connect(m_closeButton, SIGNAL(clicked()), this, SLOT(onBtnClose()));
}

// Rows move whenever the user sorts, so a row is found again by the key stored in its number cell,
// not by its position. The scan is linear and gives -1 when the table has no such pair.
int CSmsContactDlg::findRowByIndex(CTableWidget *table, int key) const
{
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *number = table->item(row, 1);
        if (number && number->data(Qt::UserRole).toInt() == key)
            return row;
    }
    return -1;
}

void CSmsContactDlg::clearBox(CTableWidget *table)
{
    table->setRowCount(0);
}

// Appends one unticked row. Sorting must be off in the table: otherwise setting the first cell
// could move the row, and the second cell would land in another one. The name cell carries the
// store type and the number cell the row key, which synCheckState() reads back.
void CSmsContactDlg::insertItemToList(CTableWidget *table, const QString &name, const QString &number, int key,
                                      int storeType)
{
    const int row = table->rowCount();
    table->insertRow(row);
    // The store's mark tells a SIM contact from a PC contact of the same name.
    auto *nameItem = new QTableWidgetItem(storeIcon(storeType), name);
    nameItem->setFlags(nameItem->flags() | Qt::ItemIsUserCheckable);
    nameItem->setCheckState(Qt::Unchecked);
    nameItem->setData(Qt::UserRole, storeType);
    auto *numberItem = new QTableWidgetItem(number);
    numberItem->setData(Qt::UserRole, key);
    table->setItem(row, 0, nameItem);
    table->setItem(row, 1, numberItem);
    table->setRowHeight(row, kRowHeight);
}

// Rebuilds the store tables from the manager's contacts, which also drops all earlier ticks.
// Sorting is off during the fill, as insertItemToList() needs.
void CSmsContactDlg::initPBTableList()
{
    for (CTableWidget *table : qAsConst(m_tables)) {
        clearBox(table);
        table->setSortingEnabled(false);
    }
    if (m_manager) {
        int key = -1;
        for (const BLPbItem *contact : *m_manager->getPbListByStoreType(PB_STORE_ALL)) {
            const QString name = contact->fields.value(QStringLiteral("Name"));
            for (const CPhoneBookColumn &column : *m_manager->getColumnsByStoreType(contact->storeType)) {
                const QString number = contact->fields.value(column.columnName);
                // Only filled-in main numbers get a row. A contact with two of them gives two rows
                // under the same name, and one with none does not appear.
                if (!column.isNumColumn || !column.isKeyColumn || number.isEmpty())
                    continue;
                // The key counts pairs, not contacts, and rises only after the filter above. If
                // the first contact has two main numbers, they get keys 0 and 1, and the next
                // contact starts at 2. Both inserts below use the same key, which ties the two
                // rows together.
                ++key;
                // A contact from a store without its own table, such as PB_STORE_ME, goes only
                // into the table of all contacts. The test against PB_STORE_ALL keeps a contact of
                // that type from being entered there twice.
                if (contact->storeType != PB_STORE_ALL && m_tables.contains(contact->storeType))
                    insertItemToList(m_tables.value(contact->storeType), name, number, key, contact->storeType);
                if (CTableWidget *all = m_tables.value(PB_STORE_ALL))
                    insertItemToList(all, name, number, key, contact->storeType);
            }
        }
    }
    // Switching sorting back on sorts the new rows at once by the header's current column and
    // order.
    for (CTableWidget *table : qAsConst(m_tables))
        table->setSortingEnabled(true);
}

void CSmsContactDlg::onClickCheckBox()
{
    for (CTableWidget *table : qAsConst(m_tables))
        table->hide();
    // SIM is the fallback: it is chosen whenever neither of the other two buttons exists and is
    // checked.
    m_currentStore = m_allRadio && m_allRadio->isChecked() ? PB_STORE_ALL
                     : m_pcRadio && m_pcRadio->isChecked() ? PB_STORE_PC
                                                           : PB_STORE_SIM;
    if (CTableWidget *table = m_tables.value(m_currentStore))
        table->show();
    // The store's table has just been shown; the search hides it again and filters the newly
    // chosen store instead.
    if (m_searching)
        onSearchEditChange();
}

void CSmsContactDlg::onSearchEditChange()
{
    timer_BeginSearch();
}

// Runs directly on each text change. It copies the matching rows of the current store into the
// search table, so a different radio button means a different set of results.
void CSmsContactDlg::timer_BeginSearch()
{
    if (!m_searchTable)
        return;
    const QString text = m_searchEdit ? m_searchEdit->text() : QString();
    CTableWidget *store = m_tables.value(m_currentStore);
    // Ticks made among the results were already mirrored into the store tables by synCheckState(),
    // so leaving the search needs no copying back.
    if (text.isEmpty()) {
        m_searching = false;
        m_searchTable->hide();
        if (store)
            store->show();
        return;
    }
    m_searchTable->setSortingEnabled(false);
    clearBox(m_searchTable);
    m_searching = true;
    if (store) {
        for (int row = 0; row < store->rowCount(); ++row) {
            const QTableWidgetItem *name = store->item(row, 0);
            const QTableWidgetItem *number = store->item(row, 1);
            // Name and number are joined without a gap and compared case-sensitively. For "Anna"
            // with "0301", both "nna" and "a03" match, but "anna" does not.
            if (!(name->text() + number->text()).contains(text, Qt::CaseSensitive))
                continue;
            // The result row keeps the key and store type of its source, so that a click on it can
            // find the original rows.
            insertItemToList(m_searchTable, name->text(), number->text(), number->data(Qt::UserRole).toInt(),
                             name->data(Qt::UserRole).toInt());
            // insertItemToList() starts each row unticked, so the tick is carried over here. The
            // last row is the new one because sorting is still off.
            m_searchTable->item(m_searchTable->rowCount() - 1, 0)->setCheckState(name->checkState());
        }
        store->hide();
        m_searchTable->show();
    }
    m_searchTable->setSortingEnabled(true);
    m_searchTable->hide();
    m_searchTable->show();
}

// The table that clicks and OK work on: the results during a search, otherwise the current store's
// table. It is null if that control was not found.
CTableWidget *CSmsContactDlg::shownTable() const
{
    return m_searching ? m_searchTable : m_tables.value(m_currentStore);
}

void CSmsContactDlg::onClickList(int row, int)
{
    CTableWidget *table = shownTable();
    if (!table || row == -1 || !table->item(row, 0))
        return;
    // A click on the check box itself is toggled by the table.
    if (table->mapFromGlobal(QCursor::pos()).x() > 15) {
        // Clicks beyond x = 15 in the table flip the tick here: one at x = 100 does, one at x = 10
        // is left to the table. Flipping in both places would cancel out.
        QTableWidgetItem *name = table->item(row, 0);
        name->setCheckState(name->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
    // The state is read only after the toggle, so the other tables receive the final value.
    synCheckState(table, row, table->item(row, 0)->checkState());
    if (!m_multiSelect)
        clearCheckState(table, row);
}

void CSmsContactDlg::clearCheckState(CTableWidget *table, int row)
{
    for (int other = 0; other < table->rowCount(); ++other) {
        if (other != row && table->item(other, 0)->checkState() == Qt::Checked)
            table->item(other, 0)->setCheckState(Qt::Unchecked);
    }
}

// Copies a tick to the other tables that hold the same pair. From the search results it goes to
// the table of all contacts and the row's own store; from the table of all contacts to the own
// store; from a single store to the table of all contacts.
void CSmsContactDlg::synCheckState(CTableWidget *table, int row, Qt::CheckState state)
{
    const int storeType = table->item(row, 0)->data(Qt::UserRole).toInt();
    const int key = table->item(row, 1)->data(Qt::UserRole).toInt();
    QList<CTableWidget *> targets;
    if (m_searching)
        targets = {m_tables.value(PB_STORE_ALL), m_tables.value(storeType)};
    else if (m_currentStore == PB_STORE_ALL)
        targets = {m_tables.value(storeType)};
    else
        targets = {m_tables.value(PB_STORE_ALL)};
    for (CTableWidget *target : targets) {
        if (!target)
            continue;
        const int at = findRowByIndex(target, key);
        if (at >= 0)
            target->item(at, 0)->setCheckState(state);
    }
}

void CSmsContactDlg::onBtnOK()
{
    if (CTableWidget *table = shownTable()) {
        QList<PBItemExternal> chosen;
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, 0)->checkState() == Qt::Checked)
                chosen.append(PBItemExternal{table->item(row, 0)->text(), table->item(row, 1)->text()});
        }
        // With nothing ticked, no message is sent and the dialog just closes.
        if (!chosen.isEmpty() && m_manager)
            m_manager->sendPbListMessage(chosen, parentWidget(), m_multiSelect);
    }
    accept();
}

// Closes through accept() just as OK does, so the dialog's result does not tell the two apart;
// only the manager's message carries a choice.
void CSmsContactDlg::onBtnClose()
{
    accept();
}

void CSmsContactDlg::onSortIndicatorChanged(int, Qt::SortOrder)
{
    // The table is reached through the header that sent the signal, so a direct call, which has no
    // sender, does nothing.
    auto *header = qobject_cast<QHeaderView *>(sender());
    auto *table = header ? qobject_cast<CTableWidget *>(header->parentWidget()) : nullptr;
    if (!table)
        return;
    table->hide();
    table->show();
    table->horizontalScrollBar()->setValue(0);
    table->verticalScrollBar()->setValue(0);
}
