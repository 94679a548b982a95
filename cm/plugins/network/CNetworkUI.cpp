/*
 * Looks up the page's widgets by id, wires their Qt signals to slots and turns user actions into
 * requests for the plug-in. The setters store the new state first and touch the widget afterwards,
 * so that the slots, which also run on changes made by the program, can tell that nothing new was
 * chosen. The operator rows are kept in a list beside the table, with status texts held as ids, so
 * cells can be rewritten after a language change. Two message boxes and one wait dialog report how
 * searches and registrations go.
 */
#include "CNetworkUI.h"

#include "SettingsPageHelpers.h"

#include <CLogFile.h>
#include <CMutiLanguage.h>
#include <CScrollbarSmallStyle.h>
#include <CTextFormat.h>

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableWidgetItem>

namespace {

const char kSource[] = "cnetworkui";
const char kBoxTitle[] = "ZUL Zadizo";

// The lookup can come back empty, which is why the code below tests the stored pointers before
// using them.
template<class T>
T *control(const char *id)
{
    return SettingsPage::control<T>(kSource, id);
}

// The box starts without a parent: showBox gives it one each time it is shown, and the destructor
// deletes it if it still exists. The buttons value adds up one bit per button, so 1 | 2 asks for
// two of them.
CMMessageBox *makeBox(int buttons)
{
    CMMessageBox *box = new CMMessageBox(QString::fromLatin1(kBoxTitle), QString(), QString(), nullptr);
    box->setModal(true);
    box->setButtonStyle(buttons);
    return box;
}

} // namespace

// Start values are set before the signals are connected, so clearing the combo or checking the
// automatic button here sends no request.
CNetworkUI::CNetworkUI(QObject *parent) : QObject(parent)
{
    m_page = control<CZULWidget>("NETWORK_WDT_MAIN");
    m_pageButton = control<CChildButton>("NETWORK_BTN_PAGE");
    m_typeArea = control<CWidget>("NETWORK_WDT_TYPE");
    m_modeArea = control<CWidget>("NETWORK_WDT_MODE");
    m_searchArea = control<CWidget>("NETWORK_WDT_SEARCH");
    m_typeLabel = control<CLabel>("NETWORK_LBE_TYPE");
    m_modeLabel = control<CLabel>("NETWORK_LBE_MODE");
    m_typeCombo = control<CComboBox>("NETWORK_CMB_TYPE");
    m_rbtAuto = control<CRadioButton>("NETWORK_RBT_AUTO");
    m_rbtManual = control<CRadioButton>("NETWORK_RBT_MANUAL");
    m_table = control<CTableWidget>("NETWORK_TAB_NETWORK");
    m_btnRefresh = control<CButton>("NETWORK_BTN_REF");
    m_btnRegister = control<CButton>("NETWORK_BTN_REG");
    m_waitDialog = control<CZULDialog>("NETWORK_DLG_WAIT");
    m_waitLabel = control<CLabel>("NETWORK_DLG_WAIT_LBE");

    if (m_page)
        m_page->setFunctionTitleID(QStringLiteral("Network"));
    if (m_typeCombo)
        m_typeCombo->setCurrentIndex(-1);
    SettingsPage::giveOwnStyle(m_btnRefresh);
    SettingsPage::giveOwnStyle(m_btnRegister);

    // Changing a widget's parent replaces its window flags. Passing the present ones together with
    // Qt::Dialog keeps this a window of its own instead of a child drawn inside the page.
    if (m_waitDialog) {
        if (m_page)
            m_waitDialog->setParent(m_page, m_waitDialog->windowFlags() | Qt::Dialog);
        m_waitDialog->setModal(true);
    }

    if (m_table) {
        m_table->setColumnCount(2);
        m_table->setColumnWidth(0, 150);
        m_table->setColumnWidth(1, 247);
        // The type column takes what the list's width leaves.
        m_table->horizontalHeader()->setStretchLastSection(true);
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table->setSelectionMode(QAbstractItemView::SingleSelection);
        m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_table->verticalHeader()->hide();
        m_table->setShowGrid(false);
        SettingsPage::giveOwnStyle(m_table->horizontalHeader());
        m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A widget does not own a style set on it, so the style is made a child of the table and
        // goes away with it.
        CScrollbarSmallStyle *bars = new CScrollbarSmallStyle;
        bars->setParent(m_table);
        bars->installOn(m_table);
        reSetNetworkTabel();
    }

    if (m_rbtAuto)
        m_rbtAuto->setChecked(true);
    if (m_searchArea)
        m_searchArea->setEnabled(false);

    m_pMessageBox = makeBox(4);
    // A question: Yes goes back to automatic selection, No keeps the manual one.
    m_pResetTipBox = makeBox(1 | 2);
    m_pResetTipBox->setWarning(true);
    connect(m_pResetTipBox->getButton(0), &QPushButton::clicked, this, &CNetworkUI::resetNetwork);

    // This signal also fires when the program moves the combo; onNetworkTypeChange filters those
    // cases out.
    if (m_typeCombo)
        connect(m_typeCombo.data(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &CNetworkUI::onNetworkTypeChange);
    if (m_btnRefresh)
        connect(m_btnRefresh.data(), &QPushButton::clicked, this, &CNetworkUI::onRefreshNetwork);
    // Two signals with different duties: clicked comes from the user and searches, even when the
    // button is already checked, while toggled comes with each change of state, also from
    // setNetworkMode, and so must not search.
    if (m_rbtManual) {
        connect(m_rbtManual.data(), &QAbstractButton::clicked, this, &CNetworkUI::onRefreshNetwork);
        connect(m_rbtManual.data(), &QAbstractButton::toggled, this, &CNetworkUI::onNetworkModeChange);
    }
    if (m_btnRegister)
        connect(m_btnRegister.data(), &QPushButton::clicked, this, &CNetworkUI::onSetNetwork);
    if (m_rbtAuto)
        connect(m_rbtAuto.data(), &QAbstractButton::clicked, this, &CNetworkUI::onRbtAutoClick);
    if (m_table)
        connect(m_table.data(), &QTableWidget::itemSelectionChanged, this, &CNetworkUI::onNetworkItemChange);
    if (m_page) {
        connect(m_page.data(), &CWidget::onHide, this, &CNetworkUI::onHide);
        connect(m_page.data(), &CWidget::onOK, this, &CNetworkUI::onOK);
        connect(m_page.data(), &CWidget::onCancel, this, &CNetworkUI::onCancel);
    }
    // Hiding the dialog from endWaitting does not emit rejected, so a search that ended normally
    // is not cancelled afterwards.
    if (m_waitDialog)
        connect(m_waitDialog.data(), &QDialog::rejected, this, &CNetworkUI::onCancelWait);
}

// A box may have been deleted already together with the window that adopted it. The QPointer is
// then null, and deleting null does nothing.
CNetworkUI::~CNetworkUI()
{
    delete m_pMessageBox.data();
    delete m_pResetTipBox.data();
}

QWidget *CNetworkUI::topWindow() const
{
    // The wait dialog, just closed, can still be the active window: a box under it would belong to
    // a window no longer shown. The main window takes it then.
    QWidget *top = CZULDialog::topWidget();
    if (!top || !top->isVisible())
        top = globalControlList()->value(QStringLiteral("PLUGINMAIN_MAIN"), top);
    return top;
}

// Unchecking the manual button fires its toggled signal, so going from manual to automatic also
// empties the table through onNetworkModeChange.
void CNetworkUI::setNetworkMode(bool automatic)
{
    m_bAutoMode = automatic;
    if (m_rbtAuto)
        m_rbtAuto->setChecked(automatic);
    if (m_rbtManual)
        m_rbtManual->setChecked(!automatic);
    if (m_searchArea)
        m_searchArea->setEnabled(!automatic);
}

// The row is stored before the combo moves: onNetworkTypeChange then finds index and m_nTypeIndex
// equal, for example both 2, and does not write the mode just read back to the modem.
void CNetworkUI::setNetworkTypeIndex(int row)
{
    m_nTypeIndex = row;
    if (m_typeCombo)
        m_typeCombo->setCurrentIndex(row);
}

int CNetworkUI::getNetworkTypeIndex() const
{
    return m_typeCombo ? m_typeCombo->currentIndex() : -1;
}

void CNetworkUI::reSetNetworkTabel()
{
    if (!m_table)
        return;
    // clear() removes the header texts too but keeps the number of rows, hence the separate row
    // count and the new labels. m_vecItem is left as it is.
    m_table->clear();
    m_table->setRowCount(0);
    m_table->setHorizontalHeaderLabels({localizedString(QStringLiteral("IDS_SETTINGS_NETWORK_LIST_COLUMN_OPERATOR_NAME")),
                                        localizedString(QStringLiteral("IDS_SETTINGS_NETWORK_LIST_COLUMN_NETWORK_STATUS"))});
}

// The cell can be missing although the row is valid, because reSetNetworkTabel empties the table
// and leaves m_vecItem filled.
void CNetworkUI::setStatusCell(int row)
{
    if (!m_table || row < 0 || row >= m_vecItem.size())
        return;
    if (QTableWidgetItem *cell = m_table->item(row, 1))
        cell->setText(localizedString(m_vecItem.at(row).strStatusTextId));
}

// The rows must exist before setItem can fill them, and the table then owns the items. The old
// selection is gone afterwards, so registering stays disabled until a row is picked.
void CNetworkUI::setNetworkItem(const QList<NetworkItem> &rows)
{
    m_vecItem = rows;
    reSetNetworkTabel();
    if (m_table) {
        m_table->setRowCount(rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            m_table->setItem(i, 0, new QTableWidgetItem(rows.at(i).strDisplayName));
            m_table->setItem(i, 1, new QTableWidgetItem(localizedString(rows.at(i).strStatusTextId)));
        }
    }
    if (m_btnRegister)
        m_btnRegister->setEnabled(false);
}

// Moves the registered mark. With row 0 registered and row 1 passed in, row 0 becomes available
// and row 1 registered; a row outside the list, such as -1, just removes the old mark. The loop
// stops at the first mark, so it counts on there being one at most.
void CNetworkUI::setNetworkItemIndex(int row)
{
    const QString registered = QStringLiteral("IDS_SETTINGS_NETWORK_LIST_ITEM_REGISTERED");
    for (int i = 0; i < m_vecItem.size(); ++i) {
        if (m_vecItem.at(i).strStatusTextId == registered) {
            m_vecItem[i].strStatusTextId = QStringLiteral("IDS_SETTINGS_NETWORK_LIST_ITEM_AVAILABLE");
            setStatusCell(i);
            break;
        }
    }
    if (row >= 0 && row < m_vecItem.size()) {
        m_vecItem[row].strStatusTextId = registered;
        setStatusCell(row);
    }
}

void CNetworkUI::startWaitting(bool searching)
{
    // Stored even when there is no dialog, since onCancelWait decides by it whether there is a
    // search to cancel.
    m_bSearching = searching;
    if (!m_waitDialog)
        return;
    if (m_waitLabel)
        m_waitLabel->setText(localizedString(searching ? QStringLiteral("IDS_SETTINGS_NETWORK_MSG_BOX_STATIC_SEARCHING")
                                                       : QStringLiteral("IDS_SETTINGS_NETWORK_MSG_BOX_STATIC_REGISTERING")));
    // Named after what it waits for, as every window is.
    m_waitDialog->setTitle(localizedString(searching ? QStringLiteral("IDS_SETTINGS_NETWORK_DLG_SEARCH_TITLE")
                                                     : QStringLiteral("IDS_SETTINGS_NETWORK_DLG_REGISTER_TITLE")),
                           QString());
    // A search can be closed by the user, a registration cannot.
    if (CButton *close = m_waitDialog->closeButton())
        close->setEnabled(searching);
    // Placed before it is shown: a move of a window just shown races its placement by a window
    // manager, which then leaves the program with a wrong idea of where the window is.
    m_waitDialog->center();
    m_waitDialog->show();
}

void CNetworkUI::endWaitting()
{
    if (m_waitDialog)
        m_waitDialog->hide();
}

void CNetworkUI::showBox(CMMessageBox *box, const QString &text)
{
    if (!box)
        return;
    // The parent is chosen anew at each showing because the window on top may have changed since
    // the last one.
    SettingsPage::adoptBy(box, topWindow());
    box->setText(text);
    box->show();
    box->center();
}

void CNetworkUI::showMessage(const QString &text, bool warning)
{
    if (m_pMessageBox)
        m_pMessageBox->setWarning(warning);
    showBox(m_pMessageBox, text);
}

void CNetworkUI::showResetTip(const QString &reason)
{
    showBox(m_pResetTipBox,
            CTextFormat::fill(localizedString(QStringLiteral("IDS_SETTINGS_NETWORK_MSG_BOX_STATIC_REGISTER_FAILED")), {reason}));
}

// The search area needs both: enable(true) in automatic mode leaves it disabled.
void CNetworkUI::enable(bool on)
{
    if (m_typeArea)
        m_typeArea->setEnabled(on);
    if (m_modeArea)
        m_modeArea->setEnabled(on);
    if (m_searchArea)
        m_searchArea->setEnabled(on && m_rbtManual && m_rbtManual->isChecked());
}

// Hides whatever is open without emitting a request. The selection mode and the type row stay
// remembered.
void CNetworkUI::reset()
{
    enable(false);
    endWaitting();
    if (m_pMessageBox)
        m_pMessageBox->hide();
    if (m_pResetTipBox)
        m_pResetTipBox->hide();
    reSetNetworkTabel();
}

// Operator names do not depend on the language, so just the headers and the status column are
// written again.
void CNetworkUI::changeLanguage()
{
    if (!m_table)
        return;
    m_table->setHorizontalHeaderLabels({localizedString(QStringLiteral("IDS_SETTINGS_NETWORK_LIST_COLUMN_OPERATOR_NAME")),
                                        localizedString(QStringLiteral("IDS_SETTINGS_NETWORK_LIST_COLUMN_NETWORK_STATUS"))});
    for (int i = 0; i < m_vecItem.size(); ++i)
        setStatusCell(i);
}

// An index of -1 means no row is shown, and an index equal to the stored one was set by the
// program or chosen before. The new row is stored before the signal goes out.
void CNetworkUI::onNetworkTypeChange(int index)
{
    if (index == -1 || index == m_nTypeIndex)
        return;
    m_nTypeIndex = index;
    emit setNetworkType(getNetworkTypeIndex());
}

void CNetworkUI::onRefreshNetwork()
{
    emit getNetworkList();
}

void CNetworkUI::onSetNetwork()
{
    if (m_table && m_table->currentRow() >= 0)
        emit setNetwork(false, m_table->currentRow());
}

// A click on the button already checked still arrives here; the flag stops a second request. It is
// set at once, without waiting for the modem's answer.
void CNetworkUI::onRbtAutoClick()
{
    if (m_bAutoMode)
        return;
    m_bAutoMode = true;
    emit setNetwork(true, 0);
}

// The rows belong to a manual search, so leaving manual mode drops them.
void CNetworkUI::onNetworkModeChange(bool checked)
{
    if (m_searchArea)
        m_searchArea->setEnabled(checked);
    if (m_btnRegister)
        m_btnRegister->setEnabled(false);
    if (!checked)
        reSetNetworkTabel();
}

void CNetworkUI::onNetworkItemChange()
{
    if (m_table && m_table->currentRow() >= 0 && m_btnRegister)
        m_btnRegister->setEnabled(true);
}

// Clicking the manual button does not change m_bAutoMode. A user who searched but never registered
// therefore finds automatic checked again, while in manual mode the search results give way to the
// registered network.
void CNetworkUI::onHide()
{
    if (m_rbtAuto)
        m_rbtAuto->setChecked(m_bAutoMode);
    if (m_rbtManual)
        m_rbtManual->setChecked(!m_bAutoMode);
    if (!m_bAutoMode)
        emit getRegisteredNetwork();
}

void CNetworkUI::onCancelWait()
{
    CLogFile(kSource, __FUNCTION__) << "wait dialog rejected, searching " << m_bSearching;
    if (m_bSearching)
        emit cancelSearch();
}
