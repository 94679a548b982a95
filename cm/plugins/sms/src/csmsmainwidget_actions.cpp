// Table set-up, connections, actions and menus, box switching, search, reading and the indicator.
#include "csmsmainwidget.h"

#include "smscounter.h"
#include "smsmessages.h"

#include <CButton.h>
#include <CChildButton.h>
#include <CLabel.h>
#include <CLineEdit.h>
#include <CLogFile.h>
#include <CMMessageBox.h>
#include <CMenu.h>
#include <CMutiLanguage.h>
#include <CScrollbarSmallStyle.h>
#include <CTableWidget.h>
#include <CTextFormat.h>
#include <CTimeScale.h>
#include <CToolButton.h>
#include <CZULDialog.h>
#include <MessageCenter.h>
#include <RecordConverter.h>

#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QAction>
#include <QtWidgets/QHeaderView>

namespace {

constexpr int kColumn0Width = 178;
constexpr int kSearchDelayMs = 250;
const char kMenuCheck[] = "./Skin/default/PictureResource/menu_check.png";

const int kColumnCounts[] = {8, 7, 7, 8, 9, 8, 9};
const char *const kHeaderIds[] = {"IDS_SMS_MAIN_EDIT_SMSINFO_FROM", "IDS_SMS_MAIN_EDIT_SMSINFO_TO",
                                  "IDS_SMS_DRAFTS",                 "IDS_SMS_MAIN_BUTTON_IMPORTANT",
                                  "IDS_SMS_MAIN_BUTTON_DELETED",    "IDS_SMS_REPORTS"};
const char *const kCaptionIds[] = {"IDS_SMS_MAIN_BUTTON_INBOX",     "IDS_SMS_SENT",
                                   "IDS_SMS_DRAFTS",                "IDS_SMS_MAIN_BUTTON_IMPORTANT",
                                   "IDS_SMS_MAIN_BUTTON_DELETED",   "IDS_SMS_REPORTS"};

QString tr_(const char *id)
{
    return localizedString(QString::fromLatin1(id));
}

void setBold(QTableWidgetItem *item, int weight)
{
    QFont f = item->font();
    f.setWeight(weight);
    item->setFont(f);
}

} // namespace

void CSmsMainWidget::setControlStyle()
{
    for (int i = 0; i <= BoxCount; ++i) {
        CTableWidget *t = i < BoxCount ? m_pTables[i] : m_pSearchTable;
        if (!t)
            continue;
        t->setRowCount(0);
        t->setColumnCount(kColumnCounts[i]);
        for (int c = 1; c < kColumnCounts[i]; ++c)
            t->setColumnHidden(c, true);
        t->setColumnWidth(0, kColumn0Width);
        // The one shown column takes the list's whole width, so that names and times show in full.
        t->horizontalHeader()->setStretchLastSection(true);
        t->setShowGrid(false);
        // A row is the name over the date, each on its line: a name too long for the list is
        // cut short with an ellipsis rather than wrapped onto the date's line.
        t->setWordWrap(false);
        t->setTextElideMode(Qt::ElideRight);
        t->setSortingEnabled(false);
        t->verticalHeader()->hide();
        t->verticalHeader()->setDefaultSectionSize(RowHeight);
        t->setContextMenuPolicy(Qt::CustomContextMenu);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        if (i < BoxCount)
            t->setHorizontalHeaderItem(0, new QTableWidgetItem(tr_(kHeaderIds[i])));
        t->horizontalHeader()->setHighlightSections(false);
        (new CScrollbarSmallStyle)->installOn(t);
    }
    if (m_pSearchTable)
        m_pSearchTable->hide();
}

void CSmsMainWidget::onCreateConnections()
{
    for (CChildButton *b : m_pBoxButtons) {
        if (b)
            connect(b, SIGNAL(clicked()), this, SLOT(onClickGroupButton()));
    }
    if (m_pBtnNew)
        connect(m_pBtnNew, SIGNAL(clicked()), this, SLOT(onBtnNew()));
    if (m_pBtnReply)
        connect(m_pBtnReply, SIGNAL(clicked()), this, SLOT(onBtnReply()));
    if (m_pBtnForward)
        connect(m_pBtnForward, SIGNAL(clicked()), this, SLOT(onBtnForward()));
    if (m_pBtnDelete)
        connect(m_pBtnDelete, SIGNAL(clicked()), this, SLOT(onBtnDelete()));
    for (int i = 0; i <= BoxCount; ++i) {
        CTableWidget *t = i < BoxCount ? m_pTables[i] : m_pSearchTable;
        if (!t)
            continue;
        connect(t, SIGNAL(itemSelectionChanged()), this, SLOT(onClickList()));
        connect(t, SIGNAL(customContextMenuRequested(QPoint)), this, SLOT(InitSmsMenu(QPoint)));
    }
    if (m_pTables[Drafts])
        connect(m_pTables[Drafts], SIGNAL(doubleClicked(QModelIndex)), this, SLOT(onDoubleClickTable()));
    if (m_pSearchEdit)
        connect(m_pSearchEdit, SIGNAL(textChanged(QString)), this, SLOT(onSearchResultEditChange()));
    // The button runs the search on the typed text at once, as the pause after typing does.
    if (m_pSearchButton)
        connect(m_pSearchButton, SIGNAL(clicked()), this, SLOT(onTimerBeginSearch()));
    if (m_pBtnView)
        connect(m_pBtnView, SIGNAL(clicked()), this, SLOT(onBtnViewNewMessage()));
    if (m_pBtnCancel)
        connect(m_pBtnCancel, SIGNAL(clicked()), this, SLOT(onBtnCancelNewMessageView()));
    if (m_pNewMessageDlg && m_pNewMessageDlg->closeButton())
        connect(m_pNewMessageDlg->closeButton(), SIGNAL(clicked()), this, SLOT(onBtnCancelNewMessageView()));
    connect(m_pSearchTimer, SIGNAL(timeout()), this, SLOT(onTimerBeginSearch()));
    connect(m_pNewMessageTimer, SIGNAL(timeout()), this, SLOT(onTimerHideNewMessageNotifyDlg()));
    connect(m_pIconFlashTimer, SIGNAL(timeout()), this, SLOT(onTimerMainSmsIconFlash()));
    m_pMessageBox = new CMMessageBox(tr_("IDS_APP_NAME"), QString(), QString(), this);
    m_pMessageBox->setModal(true);
}

void CSmsMainWidget::InitActions()
{
    const auto make = [this](const char *textId, const char *slot, const QKeySequence &keys = QKeySequence()) {
        auto *a = new QAction(tr_(textId), this);
        a->setEnabled(false);
        if (!keys.isEmpty())
            a->setShortcut(keys);
        connect(a, SIGNAL(triggered()), this, slot);
        return a;
    };
    // Ctrl stays Ctrl here; on a Mac the portable text would read it as Command.
    const auto portable = [](const char *text) { return QKeySequence(tr(text), QKeySequence::PortableText); };
    m_pActNew = make("IDS_SMS_MAIN_MENU_NEW", SLOT(onBtnNew()), QKeySequence::New);
    m_pActEdit = make("IDS_SMS_MAIN_MENU_EDIT", SLOT(onDoubleClickTable()), portable("Ctrl+E"));
    m_pActReply = make("IDS_SMS_MAIN_MENU_REPLY", SLOT(onBtnReply()), portable("Ctrl+R"));
    m_pActForward = make("IDS_SMS_MAIN_MENU_FORWARD", SLOT(onBtnForward()), portable("Ctrl+F"));
    m_pActResend = make("IDS_SMS_RESEND", SLOT(onActionResend()));
    m_pActStoreNumber = make("IDS_SMS_MAIN_MENU_STORE_NUMBER", SLOT(onActionSaveNumber()));
    m_pActDelete = make("IDS_SMS_MAIN_MENU_DELETE", SLOT(onBtnDelete()), QKeySequence::Delete);
    m_pActDeleteAll = make("IDS_SMS_MANI_MENU_DELETE_ALL", SLOT(DeleteAllMessages()));
    m_pActArchive = make("IDS_SMS_MAIN_MENU_ARCHIVE", SLOT(onActionArchiveMessages()));
    m_pActRestore = make("IDS_SMS_MAIN_MENU_RESTORE", SLOT(onActionRecoverMessages()));
    m_pActExportSelected = make("IDS_SMS_MAIN_MENU_EXPORT_SELECTED_SMS", SLOT(ExportSelectedMessagesAsCSV()));
    m_pActExportAll = make("IDS_SMS_MAIN_MENU_EXPORT_ALL_SMS", SLOT(ExportAllMessagesAsCSV()));
    m_pActMoveToSim = make("IDS_SMS_MAIN_SUBMENU_COPY_TO_SIM", SLOT(MoveMessages()));
    m_pActMoveToPc = make("IDS_SMS_MAIN_SUBMENU_COPY_TO_LOCAL", SLOT(MoveMessages()));
    m_pActCopyToSim = make("IDS_SMS_MAIN_SUBMENU_COPY_TO_SIM", SLOT(CopyMessages()));
    m_pActCopyToPc = make("IDS_SMS_MAIN_SUBMENU_COPY_TO_LOCAL", SLOT(CopyMessages()));
    m_pActDateDesc = make("IDS_SMS_SORT_DESCEND", SLOT(SortTableItems()));
    m_pActDateAsc = make("IDS_SMS_SORT_ASCEND", SLOT(SortTableItems()));
    m_pActNameDesc = make("IDS_SMS_SORT_DESCEND", SLOT(SortTableItems()));
    m_pActNameAsc = make("IDS_SMS_SORT_ASCEND", SLOT(SortTableItems()));
    m_pActPcFirst = make("IDS_SMS_SORT_PC_FIRST", SLOT(SortTableItems()));
    m_pActSimFirst = make("IDS_SMS_SORT_SIM_FIRST", SLOT(SortTableItems()));
    m_pActUnreadFirst = make("IDS_SMS_SORT_UNREAD_FIRST", SLOT(SortTableItems()));
    for (QAction *a : {m_pActDateDesc, m_pActDateAsc, m_pActNameDesc, m_pActNameAsc, m_pActPcFirst, m_pActSimFirst,
                       m_pActUnreadFirst})
        a->setEnabled(true);

    addActions({m_pActNew, m_pActEdit, m_pActReply, m_pActForward, m_pActDelete});
    // No command: it is shown, greyed, only while it tells something.
    m_pActMixedPlaces = new QAction(tr_("IDS_SMS_MAIN_MENU_MOVE_COPY_MIXED"), this);
    m_pActMixedPlaces->setEnabled(false);
    m_pActMixedPlaces->setVisible(false);
    QFont note = m_pActMixedPlaces->font();
    note.setItalic(true);
    m_pActMixedPlaces->setFont(note);
    for (QAction **a : {&m_pActTextSender, &m_pActStoreNumberNote}) {
        *a = new QAction(this);
        (*a)->setEnabled(false);
        (*a)->setVisible(false);
        (*a)->setFont(note);
    }

    CMenu *context = m_pMenus[0];
    CMenu *sortMenu = m_pMenus[1];
    CMenu *dateMenu = m_pMenus[2];
    CMenu *nameMenu = m_pMenus[3];
    CMenu *storageMenu = m_pMenus[4];
    CMenu *moveMenu = m_pMenus[5];
    CMenu *copyMenu = m_pMenus[6];
    context->clear();
    sortMenu->setTitle(tr_("IDS_SMS_SORT_BY"));
    dateMenu->setTitle(tr_("IDS_SMS_DATETIME"));
    nameMenu->setTitle(tr_("IDS_SMS_MAIN_LIST_COLUMN_NAME_NUMBER"));
    storageMenu->setTitle(tr_("IDS_SMS_STORAGE"));
    moveMenu->setTitle(tr_("IDS_SMS_MAIN_MENU_MOVETO"));
    copyMenu->setTitle(tr_("IDS_SMS_MAIN_COPYTO"));
    dateMenu->addActions({m_pActDateDesc, m_pActDateAsc});
    nameMenu->addActions({m_pActNameDesc, m_pActNameAsc});
    storageMenu->addActions({m_pActPcFirst, m_pActSimFirst});
    sortMenu->addMenu(dateMenu);
    sortMenu->addMenu(nameMenu);
    sortMenu->addMenu(storageMenu);
    sortMenu->addAction(m_pActUnreadFirst);
    moveMenu->addActions({m_pActMoveToSim, m_pActMoveToPc});
    copyMenu->addActions({m_pActCopyToSim, m_pActCopyToPc});
    context->addActions({m_pActNew, m_pActEdit, m_pActReply, m_pActTextSender, m_pActForward, m_pActResend});
    context->addSeparator();
    context->addActions({m_pActStoreNumber, m_pActStoreNumberNote});
    // Only an action given a tool tip of its own shows one: the greyed Save number says why.
    context->setToolTipsVisible(true);
    context->addMenu(sortMenu);
    context->addActions({m_pActDelete, m_pActDeleteAll});
    context->addSeparator();
    context->addActions({m_pActArchive, m_pActRestore});
    context->addSeparator();
    context->addActions({m_pActExportSelected, m_pActExportAll});
    context->addMenu(moveMenu);
    context->addMenu(copyMenu);
    context->addAction(m_pActMixedPlaces);
}

QList<QAction *> CSmsMainWidget::actions() const
{
    return {m_pActNew,         m_pActEdit,         m_pActReply,         m_pActForward,  m_pActResend,
            m_pActStoreNumber, m_pActDelete,       m_pActDeleteAll,     m_pActArchive,  m_pActRestore,
            m_pActExportSelected, m_pActExportAll, m_pActMoveToSim,     m_pActMoveToPc, m_pActCopyToSim,
            m_pActCopyToPc,    m_pActDateDesc,     m_pActDateAsc,       m_pActNameDesc, m_pActNameAsc,
            m_pActPcFirst,     m_pActSimFirst,     m_pActUnreadFirst};
}

// ---- boxes ----

namespace {
void switchBox(CSmsMainWidget *page, int box, CTableWidget *const *tables, CChildButton *const *buttons)
{
    for (int i = 0; i < CSmsMainWidget::BoxCount; ++i) {
        if (tables[i])
            tables[i]->setVisible(i == box);
    }
    const QString caption = tr_(kCaptionIds[box]);
    page->setSpecifiedTitleID(2, caption);
    page->setFunctionTitleID(caption);
    if (buttons[box])
        buttons[box]->setChecked(true);
}
} // namespace

void CSmsMainWidget::onBtnInbox() { m_nCurrentBox = Inbox; switchBox(this, Inbox, m_pTables, m_pBoxButtons); }
void CSmsMainWidget::onBtnSent() { m_nCurrentBox = Sent; switchBox(this, Sent, m_pTables, m_pBoxButtons); }
void CSmsMainWidget::onBtnDraft() { m_nCurrentBox = Drafts; switchBox(this, Drafts, m_pTables, m_pBoxButtons); }
void CSmsMainWidget::onBtnImportant()
{
    m_nCurrentBox = Important;
    switchBox(this, Important, m_pTables, m_pBoxButtons);
}
void CSmsMainWidget::onBtnDeleted() { m_nCurrentBox = Deleted; switchBox(this, Deleted, m_pTables, m_pBoxButtons); }
void CSmsMainWidget::onBtnReport() { m_nCurrentBox = Reports; switchBox(this, Reports, m_pTables, m_pBoxButtons); }

void CSmsMainWidget::onClickGroupButton()
{
    int box = -1;
    for (int i = 0; i < BoxCount; ++i) {
        if (sender() && sender() == m_pBoxButtons[i])
            box = i;
    }
    switch (box) {
    case Inbox: onBtnInbox(); break;
    case Sent: onBtnSent(); break;
    case Drafts: onBtnDraft(); break;
    case Important: onBtnImportant(); break;
    case Deleted: onBtnDeleted(); break;
    case Reports: onBtnReport(); break;
    default: break;
    }
    onClickList();
    if (m_blSearchMode && m_pSearchEdit)
        m_pSearchEdit->setText(QString());
}

int CSmsMainWidget::getSelectedRowCount(CTableWidget *table)
{
    if (!table)
        return 0;
    int n = 0;
    for (const QTableWidgetSelectionRange &r : table->selectedRanges())
        n += r.bottomRow() - r.topRow() + 1;
    return n;
}

void CSmsMainWidget::InitMenuActionsStatus()
{
    CTableWidget *t = getCurTable(true);
    const int n = getSelectedRowCount(t);
    const bool rows = t && t->rowCount() > 0;
    const int box = m_nCurrentBox;
    const bool imsi = m_blImsiReceived;

    bool moveSim = false, movePc = false, copySim = false, copyPc = false;
    bool onPc = false, onSim = false;
    if ((box == Inbox || box == Sent) && n >= 1 && t) {
        moveSim = movePc = copySim = copyPc = true;
        for (const QTableWidgetItem *item : t->selectedItems()) {
            const int storage = cellText(t, item->row(), ColStorage).toInt();
            if (storage == 2 || storage == 3) {
                m_blSelectionInPc = true;
                onPc = true;
                movePc = copyPc = false;
            } else if (storage == 1) {
                m_blSelectionInPc = false;
                onSim = true;
                moveSim = copySim = false;
            }
        }
    }

    m_pActNew->setEnabled(m_pBtnNew && m_pBtnNew->isEnabled());
    m_pActEdit->setEnabled(box == Drafts && n == 1);
    m_pMenus[1]->setEnabled(rows);
    m_pMenus[2]->setEnabled(rows);
    m_pMenus[3]->setEnabled(rows);
    m_pMenus[4]->setEnabled(rows && box != Drafts && box != Reports);
    m_pActUnreadFirst->setEnabled(rows && (box == Inbox || box == Reports));
    m_pActReply->setEnabled(m_pBtnReply && m_pBtnReply->isEnabled());
    m_pActForward->setEnabled(m_pBtnForward && m_pBtnForward->isEnabled());
    const int current = t ? t->currentRow() : -1;
    m_pActResend->setEnabled(imsi && n == 1 && box == Sent && current >= 0
                             && cellText(t, current, ColStatus).toInt() == 3 && t->item(current, ColStatus));
    // A text sender ("Simnet") is no number a contact could hold.
    m_pActStoreNumber->setEnabled(n == 1 && !(current >= 0 && isTextSender(cellText(t, current, ColNumber))));
    m_pActDelete->setEnabled(n >= 1);
    m_pActDeleteAll->setEnabled(rows);
    m_pActArchive->setEnabled(n >= 1 && box != Important && box != Deleted);
    m_pActRestore->setEnabled(n >= 1 && (box == Important || box == Deleted));
    m_pActExportSelected->setEnabled(n >= 1);
    m_pActExportAll->setEnabled(rows);
    m_pActMoveToSim->setEnabled(imsi && moveSim);
    m_pActMoveToPc->setEnabled(imsi && movePc);
    m_pActCopyToSim->setEnabled(imsi && copySim);
    m_pActCopyToPc->setEnabled(imsi && copyPc);
    m_pMenus[5]->setEnabled(m_pActMoveToSim->isEnabled() || m_pActMoveToPc->isEnabled());
    m_pMenus[6]->setEnabled(m_pActCopyToSim->isEnabled() || m_pActCopyToPc->isEnabled());
    // Messages of both places chosen: the greyed entries are told, not left to guess.
    m_pActMixedPlaces->setVisible(imsi && onPc && onSim);
    showTextSenderHint(t, n, box);
}

void CSmsMainWidget::showTextSenderHint(CTableWidget *t, int selected, int box)
{
    // A message from a name ("Simnet") takes no reply and has no number to save: the greyed
    // commands say why, in the menu and in their tool tips.
    const bool received = box == Inbox || box == Reports || box == Important || box == Deleted;
    const int row = t && selected == 1 ? rowOfSelection(t) : -1;
    const QString sender = row >= 0 ? cellText(t, row, ColNumber) : QString();
    const bool textSender = row >= 0 && isTextSender(sender);
    const QString noReply = tellTextSender(m_pActTextSender, "IDS_SMS_MAIN_REPLY_TEXT_SENDER", received && textSender, sender);
    if (m_pBtnReply)
        m_pBtnReply->setToolTip(noReply);
    m_pActStoreNumber->setToolTip(tellTextSender(m_pActStoreNumberNote, "IDS_SMS_MAIN_STORE_NUMBER_TEXT_SENDER",
                                                 textSender, sender));
}

QString CSmsMainWidget::tellTextSender(QAction *note, const char *textId, bool shown, const QString &sender)
{
    const QString hint = shown ? CTextFormat::fill(localizedString(QString::fromLatin1(textId)), {sender}) : QString();
    // The sender is shown as it is: no mnemonic in the menu, no markup in the tool tip.
    note->setText(QString(hint).replace(QLatin1Char('&'), QLatin1String("&&")));
    note->setVisible(shown);
    return hint.isEmpty() ? QString() : QStringLiteral("<qt>") + hint.toHtmlEscaped() + QStringLiteral("</qt>");
}

void CSmsMainWidget::setMenuActionCheckedIcon()
{
    QAction *byType[] = {m_pActDateAsc, m_pActDateDesc, m_pActNameAsc, m_pActNameDesc,
                         m_pActPcFirst, m_pActSimFirst, m_pActUnreadFirst};
    for (QAction *a : byType)
        a->setIcon(QIcon());
    const int type = m_nSortType[m_blSearchMode ? BoxCount : m_nCurrentBox];
    if (type >= 0 && type <= 6)
        byType[type]->setIcon(QIcon(QString::fromLatin1(kMenuCheck)));
}

void CSmsMainWidget::InitSmsMenu(const QPoint &pos)
{
    InitMenuActionsStatus();
    setMenuActionCheckedIcon();
    CTableWidget *t = getCurTable(true);
    if (!t)
        return;
    CMenu *menu = m_pMenus[0];
    menu->adjustSize();
    const QSize size = menu->sizeHint();
    QPoint anchor(pos.x() + t->verticalHeader()->width(), pos.y() + t->horizontalHeader()->height());
    const QPoint cursor = QCursor::pos();
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->virtualGeometry() : QRect();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    if (cursor.x() + size.width() > desktop.width())
        anchor.rx() -= size.width();
    if (cursor.y() + size.height() > available.top() + available.height())
        anchor.ry() -= size.height();
    menu->move(t->mapToGlobal(anchor));
    menu->show();
}

void CSmsMainWidget::onBtnMessageBoxCancelDelete()
{
    if (!m_pMessageBox)
        return;
    if (CButton *yes = m_pMessageBox->getButton(0))
        disconnect(yes, SIGNAL(clicked()), this, SLOT(onBtnMessageBoxOKDelete()));
    if (CButton *no = m_pMessageBox->getButton(1))
        disconnect(no, SIGNAL(clicked()), this, SLOT(onBtnMessageBoxCancelDelete()));
}

// ---- search ----

void CSmsMainWidget::onBtnSearch()
{
    if (!m_pSearchEdit)
        return;
    if (m_pSearchEdit->isVisible()) {
        m_pSearchEdit->hide();
        m_pSearchEdit->clear();
    } else {
        m_pSearchEdit->show();
    }
}

void CSmsMainWidget::onSearchResultEditChange()
{
    m_pSearchTimer->stop();
    m_pSearchTimer->start(CTimeScale::interval(kSearchDelayMs));
}

void CSmsMainWidget::onTimerBeginSearch()
{
    m_pSearchTimer->stop();
    m_nSortType[BoxCount] = 7;
    CTableWidget *box = getCurTable(false);
    const int index = m_nCurrentBox;
    const bool shortRows = index == Sent || index == Drafts || index == Reports;
    const QString text = m_pSearchEdit ? m_pSearchEdit->text() : QString();
    ClearBox(m_pSearchTable, false);
    if (!box || !m_pSearchTable) {
        onClickList();
        return;
    }
    if (text.isEmpty()) {
        m_blSearchMode = false;
        box->show();
        m_pSearchTable->hide();
        onClickList();
        return;
    }
    auto *header = new QTableWidgetItem(box->horizontalHeaderItem(0) ? box->horizontalHeaderItem(0)->text() : QString());
    m_blSearchMode = true;
    box->hide();
    m_pSearchTable->setHorizontalHeaderItem(0, header);
    m_pSearchTable->show();

    const int lastColumn = index == Deleted ? ColArchived : (shortRows ? ColNumber : ColFlag);
    QVector<int> matches;
    for (int row = 0; row < box->rowCount(); ++row) {
        const QString joined = cellText(box, row, ColNameTime) + cellText(box, row, ColContent)
                               + shownDateTime(cellText(box, row, ColDateTime));
        if (joined.contains(text, Qt::CaseInsensitive))
            matches.append(row);
    }
    // Every match goes to the top, so the results list the box's rows in reverse; they are placed
    // at their final rows at once rather than inserted one by one.
    m_pSearchTable->setUpdatesEnabled(false);
    // Rows take the header's default height of 30.
    m_pSearchTable->setRowCount(matches.size());
    {
        // The new rows are painted once when updates return, not announced cell by cell.
        const QSignalBlocker quiet(m_pSearchTable->model());
        for (int i = 0; i < matches.size(); ++i) {
            const int row = matches.at(i);
            const int target = matches.size() - 1 - i;
            QVector<QTableWidgetItem *> cells;
            for (int c = 0; c <= lastColumn; ++c) {
                cells.append(new QTableWidgetItem(cellText(box, row, c)));
                if (const QTableWidgetItem *from = box->item(row, c))
                    cells.last()->setToolTip(from->toolTip());  // an incomplete message stays marked
            }
            const int s = cellText(box, row, ColStatus).toInt();
            const int storage = cellText(box, row, ColStorage).toInt();
            const int code = shortRows ? 9 : cellText(box, row, ColFlag).toInt();
            const auto onSim = [&](int simCode) { return storage == 1 || code == simCode; };
            const char *icon = nullptr;
            bool bold = false;
            switch (s) {
            case 0: icon = onSim(6) ? "Sim_Unread" : "Unread"; bold = true; break;
            case 1: icon = onSim(6) ? "Sim_Read" : "Read"; break;
            case 2: icon = onSim(7) ? "Sim_Sent" : "Sent"; break;
            case 3: icon = onSim(8) ? "Sim_Unsent" : "Unsent"; break;
            case 4: icon = "Draft"; break;
            case 5: icon = "Status_Report_Unread"; bold = true; break;
            case 6: icon = "Status_Report_Read"; break;
            default: break;
            }
            if (icon)
                cells[0]->setIcon(stateIcon(icon));
            if (bold)
                setBold(cells[0], 75);
            for (int c = 0; c < cells.size(); ++c)
                m_pSearchTable->setItem(target, c, cells.at(c));
        }
    }
    m_pSearchTable->setUpdatesEnabled(true);
    onClickList();
}

// ---- reading and the indicator ----

void CSmsMainWidget::ModifyTagReq(BLSmsModifyTagReq record)
{
    CDataValue value;
    GetDataValueFromStruct(record, value);
    MessageCenter::defaultCenter()->postDeviceMessage(SmsMsg::ModifyTag, &value);
}

void CSmsMainWidget::markRowRead(CTableWidget *table, int row, int status, int storage)
{
    QTableWidgetItem *name = table->item(row, ColNameTime);
    if (name) {
        const char *icon = status == 0 ? (storage == 1 ? "Sim_Read" : "Read") : "Status_Report_Read";
        name->setIcon(stateIcon(icon));
        setBold(name, 50);
    }
    table->setItem(row, ColStatus, new QTableWidgetItem(status == 0 ? QStringLiteral("1") : QStringLiteral("6")));
    if (m_nCurrentBox == Inbox || m_nCurrentBox == Reports)
        table->setItem(row, ColFlag, new QTableWidgetItem(QStringLiteral("0")));
}

void CSmsMainWidget::MakeUnreadMsgAsRead(int nRef, int nStorage, int nStatus, int nRow, QTableWidgetItem *,
                                         QTableWidgetItem *, CTableWidget *table)
{
    if (!table || nRow < 0 || nRow >= table->rowCount())
        return;
    markRowRead(table, nRow, nStatus == 0 ? 0 : 5, nStorage);
    ModifyTagReq(BLSmsModifyTagReq{nRef, 0});
}

void CSmsMainWidget::onClickList()
{
    if (m_blMovingMsg) {
        CLogFile("csmsmainwidget.cpp", "onClickList") << "SMS ERROR+++ Click: m_blMovingMsg is true";
        return;
    }
    CTableWidget *t = getCurTable(true);
    if (!t) {
        CLogFile("csmsmainwidget.cpp", "onClickList") << "SMS ERROR+++ Click: pCurTable is invalid";
        return;
    }
    const int n = getSelectedRowCount(t);
    const auto enable = [](CButton *b, bool on) {
        if (b)
            b->setEnabled(on);
    };
    if (n != 1) {
        enable(m_pBtnDelete, n > 1);
        enable(m_pBtnReply, false);
        enable(m_pBtnForward, false);
    } else {
        const bool r = m_blImsiReceived;
        enable(m_pBtnDelete, true);
        enable(m_pBtnReply, r);
        enable(m_pBtnForward, r);
        const int box = m_nCurrentBox;
        if (box != Inbox && box != Reports) {
            enable(m_pBtnReply, false);
            if (box != Sent)
                enable(m_pBtnForward, false);
        }
        const int row = rowOfSelection(t);
        const int status = cellText(t, row, ColStatus).toInt();
        const bool hasStatus = t->item(row, ColStatus) != nullptr;
        if (box == Important || box == Deleted) {
            if (status == 2 || status == 3) {
                enable(m_pBtnForward, r);
            } else if (hasStatus && (status == 0 || status == 1 || status == 5 || status == 6)) {
                enable(m_pBtnForward, r);
                enable(m_pBtnReply, r);
            }
        }
        // A text sender ("Simnet") takes no answer.
        if (isTextSender(cellText(t, row, ColNumber)))
            enable(m_pBtnReply, false);
        if (hasStatus && (status == 0 || status == 5)) {
            const int storage = cellText(t, row, ColStorage).toInt();
            const int ref = cellText(t, row, ColRef).toInt();
            markRowRead(t, row, status, storage);
            if (m_blSearchMode) {
                CTableWidget *own = getCurTable(false);
                for (int i = 0; own && i < own->rowCount(); ++i) {
                    const int s = cellText(own, i, ColStatus).toInt();
                    if (cellText(own, i, ColRef).toInt() == ref && cellText(own, i, ColStorage).toInt() == storage
                        && (s == 0 || s == 5) && own->item(i, ColStatus))
                        markRowRead(own, i, s, storage);
                }
            }
            ModifyTagReq(BLSmsModifyTagReq{ref, 0});
            setMainUISmsIcon();
            onTimerMainSmsIconFlash();
        }
    }
    FormatContentText(n);
    InitMenuActionsStatus();
}

void CSmsMainWidget::getUnreadMessageCount(int &pcCount, int &simCount, int &reportCount)
{
    pcCount = simCount = reportCount = 0;
    if (CTableWidget *inbox = m_pTables[Inbox]) {
        for (int row = 0; row < inbox->rowCount(); ++row) {
            if (!inbox->item(row, ColStatus) || cellText(inbox, row, ColStatus).toInt() != 0)
                continue;
            const int storage = cellText(inbox, row, ColStorage).toInt();
            if (storage == 3)
                ++pcCount;
            else if (storage == 1)
                ++simCount;
        }
    }
    if (CTableWidget *reports = m_pTables[Reports]) {
        for (int row = 0; row < reports->rowCount(); ++row) {
            if (cellText(reports, row, ColStatus).toInt() == 5)
                ++reportCount;
        }
    }
}

void CSmsMainWidget::setMainUISmsIcon()
{
    if (!m_pIncomingLabel || !m_pUnreadCountLabel)
        return;
    int pc = 0, sim = 0, reports = 0;
    getUnreadMessageCount(pc, sim, reports);
    const int total = pc + sim + reports;
    if (total == 0) {
        m_blUnreadMessages = false;
        return;
    }
    m_blUnreadMessages = true;
    m_pUnreadCountLabel->setText(QString::number(total));
    const QString tip = CTextFormat::fill(localizedCount(QStringLiteral("IDS_SMS_TOOLTIP_NEW_MESSAGE_COUNT_ONE"),
                                                         QStringLiteral("IDS_SMS_TOOLTIP_NEW_MESSAGE_COUNT"), total),
                                          {QString::number(total)});
    m_pUnreadCountLabel->setToolTip(tip);
    m_pIncomingLabel->setToolTip(tip);
}

void CSmsMainWidget::onTimerMainSmsIconFlash()
{
    CLabel *incoming = m_pIncomingLabel;
    CLabel *count = m_pUnreadCountLabel;
    CLabel *full = m_pSmsFullLabel;
    if (!incoming || !count || !full)
        return;
    const bool r = m_blImsiReceived;
    const bool f = m_blStorageFull;
    const bool u = m_blUnreadMessages;
    if (!r || (!f && !u)) {
        if (!incoming->isHidden()) {
            incoming->hide();
            count->hide();
        }
        if (!full->isHidden())
            full->hide();
    } else if (!f && u) {
        if (incoming->isHidden()) {
            incoming->show();
            count->show();
        } else {
            incoming->hide();
            count->hide();
            if (!full->isHidden())
                full->hide();
        }
    } else if (f && !u) {
        if (full->isHidden()) {
            full->show();
        } else {
            full->hide();
            if (!incoming->isHidden()) {
                incoming->hide();
                count->hide();
            }
        }
    } else {
        if (!full->isHidden()) {
            full->hide();
            incoming->show();
            count->show();
        } else {
            full->show();
            incoming->hide();
            count->hide();
        }
    }
}

void CSmsMainWidget::onClickMainUISmsIcon()
{
    showSmsInboxUI();
    int pc = 0, sim = 0, reports = 0;
    getUnreadMessageCount(pc, sim, reports);
    if (pc > 0 || sim > 0)
        onBtnInbox();
    else
        onBtnReport();
    onClickList();
}
