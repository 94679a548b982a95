// Slots of the page's batch operations (delete, recover, archive, move, copy) and of the CSV export.
#include "csmsmainwidget.h"

#include "smsmessages.h"
#include "smsprogressbardlg.h"

#include <CButton.h>
#include <CLogFile.h>
#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CTableWidget.h>
#include <CTextFormat.h>
#include <IpcReplyCodes.h>
#include <MessageCenter.h>
#include <RecordConverter.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSignalBlocker>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QFileDialog>

namespace {

// Button style of the shared message box for a question, followed by the indexes under which
// getButton() returns its two buttons.
constexpr int kYesNoButtons = 3;
constexpr int kYesButton = 0;
constexpr int kNoButton = 1;
// Box codes of the delete and archive requests, by box index.
const int kBoxCode[] = {0, 1, 3, 4, 5, 0};

// Lines logged through this helper carry csmsmainwidget.cpp as their source, so the function name
// is what tells them apart.
CLogFile logLine(const char *function)
{
    return CLogFile("csmsmainwidget.cpp", function);
}

// Box types 6, 7 and 8 are the SIM counterparts of 0, 1 and 2: received, sent and unsent.
// leavingRow() assigns them.
bool isSimBoxType(int boxType)
{
    return boxType == 6 || boxType == 7 || boxType == 8;
}

} // namespace

// ---- shared mechanics ----

void CSmsMainWidget::refreshTable(CTableWidget *table)
{
    // Hiding and showing is limited to a visible table; otherwise the refresh would bring up a box
    // the user is not looking at.
    if (table && !table->isHidden()) {
        table->hide();
        table->show();
    }
}

// Tells whether the row exists and has an item in each column from 0 up to and including
// lastColumn. Handlers ask this before they copy a row, and pass ColFlag when they need the origin
// column, which comes after ColNumber.
bool CSmsMainWidget::rowComplete(const CTableWidget *table, int row, int lastColumn)
{
    if (!table || row < 0 || row >= table->rowCount())
        return false;
    for (int c = 0; c <= lastColumn; ++c) {
        if (!table->item(row, c))
            return false;
    }
    return true;
}

// Returns the rows in the order the selection reports them, which need not be top to bottom. A
// null table gives an empty list, which the callers treat as nothing to do.
QList<int> CSmsMainWidget::selectedRowsOf(CTableWidget *table) const
{
    QList<int> rows;
    if (!table)
        return rows;
    // Only the first column is visible, so the selected items are one per selected row.
    for (const QTableWidgetItem *item : table->selectedItems()) {
        // One column is counted, so a row with several selected items would still appear once.
        if (item->column() == ColNameTime)
            rows.append(item->row());
    }
    return rows;
}

// Describes a row for the delete and archive requests. The box code comes from the open box, not
// from the row, so this must run while that box is still current. An index outside the boxes gives
// code 0.
BLDeleteItemInfo CSmsMainWidget::deleteItemOf(const CTableWidget *table, int row) const
{
    BLDeleteItemInfo item;
    item.nRef = cellText(table, row, ColRef).toInt();
    item.nLocation = cellText(table, row, ColStorage).toInt();
    item.nBoxType = m_nCurrentBox >= 0 && m_nCurrentBox < BoxCount ? kBoxCode[m_nCurrentBox] : 0;
    if (m_nCurrentBox == Sent) {
        item.strDateTime = cellText(table, row, ColDateTime);
        item.strNumber = cellText(table, row, ColNumber);
        item.strContent = cellText(table, row, ColContent);
        // Status 3 marks a message that was not sent; any other status in this box counts as sent.
        item.blSent = cellText(table, row, ColStatus).toInt() != 3;
    }
    return item;
}

// Describes a row for the recover request. Unlike deleteItemOf(), it takes the box type from the
// row itself, because the flag column remembers where the message came from before it was deleted
// or archived.
BLDeleteItemInfo CSmsMainWidget::recoverItemOf(const CTableWidget *table, int row) const
{
    BLDeleteItemInfo item;
    item.nRef = cellText(table, row, ColRef).toInt();
    item.nLocation = cellText(table, row, ColStorage).toInt();
    item.nBoxType = cellText(table, row, ColFlag).toInt();
    item.nStatus = cellText(table, row, ColStatus).toInt();
    // A row of the deleted box has its own archived column, while a row of the important box is
    // archived by being there.
    item.blArchived = m_nCurrentBox == Deleted ? cellText(table, row, ColArchived) != QLatin1String("0") : true;
    item.strDateTime = cellText(table, row, ColDateTime);
    item.strNumber = cellText(table, row, ColNumber);
    item.strContent = cellText(table, row, ColContent);
    item.blSent = item.nStatus != 3;
    return item;
}

// Starts a batch: remembers the rows, posts the request and opens the progress dialog.
// takeBatchRow() then serves the reports on single messages and endBatch() the final reply; both
// refuse anything that does not match the request noted here.
void CSmsMainWidget::startBatch(const char *request, const char *titleId, CDataValue record, CTableWidget *table,
                                const QList<int> &rows)
{
    // Set before the request goes out, because reports are ignored while it is clear.
    m_blMovingMsg = true;
    m_batch = Batch();
    m_batch.request = request;
    m_batch.items = rows.size();
    for (int row : rows) {
        const QPair<int, int> key(cellText(table, row, ColRef).toInt(), cellText(table, row, ColStorage).toInt());
        // Persistent indexes follow their rows through removals and sorting. If rows 2 and 5 are
        // chosen and row 2 is removed, the second message is still found, now at row 4. For a
        // repeated reference and storage the first row is kept, though the item count includes
        // both.
        if (!m_batch.rows.contains(key))
            m_batch.rows.insert(key, QPersistentModelIndex(table->model()->index(row, ColNameTime)));
    }
    record.mapSet(IpcKey::JustLocal, CDataValue(true), true);
    MessageCenter::defaultCenter()->postDeviceMessage(request, &record);
    OnShowProgressBarDlg(QString::fromLatin1(request), localizedString(QString::fromLatin1(titleId)), rows.size());
}

// Finds the row a report is about and returns its current number, or -1 when no row may be
// touched. It also fills done and the table the row belongs to, so the handlers need no search of
// their own.
int CSmsMainWidget::takeBatchRow(const char *request, const char *function, CDataValue *report,
                                 BLDeleteSuccessItem &done, CTableWidget *&table)
{
    table = nullptr;
    // After an unplug, or for another request, there is no row this report may touch.
    if (!m_blMovingMsg || m_batch.request != request) {
        logLine(function) << "SMS ERROR+++ " << function << ": no " << request << " running, report ignored";
        return -1;
    }
    if (report)
        GetStructFromDataValue(report->mapGet(IpcKey::ResponseData), done);
    table = getCurTable(true);
    if (!table) {
        logLine(function) << "SMS ERROR+++ " << function << ": pCurTable is invalid";
        return -1;
    }
    // The old reference and location form the same key startBatch() built from the row's cells.
    const auto it = m_batch.rows.find(qMakePair(done.nOldRef, done.nLocation));
    if (it == m_batch.rows.end())
        return -1;
    const QPersistentModelIndex index = it.value();
    // The entry is used up here, so a second report about the same message finds nothing and
    // cannot count or remove a row twice.
    m_batch.rows.erase(it);
    // The row may have been deleted meanwhile, or the user may have changed to another table; a
    // row number from one table must not be applied to another.
    if (!index.isValid() || index.model() != table->model())
        return -1;
    // Counts the reports that found their row. batchCounts() falls back on this number when the
    // final reply has no result.
    ++m_batch.reported;
    return index.row();
}

// Closes the batch and returns false when the reply belongs to no running request. True with a
// null record means the request failed without a result. Otherwise record points into the reply,
// so it may be used just as long as the reply exists.
bool CSmsMainWidget::endBatch(const char *request, const char *function, CDataValue *reply,
                              const CDataValue *&record)
{
    record = nullptr;
    if (!m_blMovingMsg || m_batch.request != request) {
        logLine(function) << "SMS ERROR+++ " << function << ": no " << request << " running, reply ignored";
        return false;
    }
    m_blMovingMsg = false;
    // The dialog follows the reports; a dropped last report or a reply the link made up must not
    // leave it standing over the page.
    if (m_pProgressDlg && !m_pProgressDlg->isHidden() && m_pProgressDlg->requestName() == QLatin1String(request))
        m_pProgressDlg->onHandleColseProgressBar(nullptr);
    // A null reply still needs a value that outlives this call, because record is handed to the
    // caller as a pointer.
    static const CDataValue none;
    const int code = reply ? reply->mapGet(IpcKey::ErrorCode).asInt() : 0;
    const CDataValue &data = reply ? reply->mapGet(IpcKey::ResponseData) : none;
    // An error code alone does not discard the result: a reply with both a code and data is
    // evaluated like a normal one.
    if (code != 0 && data.isNull()) {
        logLine(function) << "SMS ERROR+++ " << function << ": " << request << " answered " << code
                      << " without a result, " << (m_batch.items - m_batch.reported) << " item(s) counted as failed";
        return true;
    }
    record = &data;
    return true;
}

namespace {

// Why the service's store could not keep a batch's messages; empty when it did.
QString storeError(const CDataValue *record)
{
    return record ? record->mapGet("strError").asQString() : QString();
}

// Why the modem left some of a batch's messages where they were; empty when it did not.
QString deviceError(const CDataValue *record)
{
    return record ? record->mapGet("strDeviceError").asQString() : QString();
}

} // namespace

void CSmsMainWidget::batchCounts(const CDataValue *record, int &succeeded, int &failed) const
{
    // With no result the reports decide: 10 items of which 7 were reported give 7 succeeded and 3
    // failed. Clearing m_batch.rows beforehand does no harm, since the two counters are kept apart
    // from it.
    if (!record) {
        succeeded = m_batch.reported;
        failed = m_batch.items - m_batch.reported;
        return;
    }
    BLDeleteSmsCnf result;
    GetStructFromDataValue(*record, result);
    succeeded = result.lstSucceeded.size();
    failed = result.lstFailed.size();
}

// Builds the closing message of a batch, with each reason on a line of its own. The box becomes a
// warning as soon as something failed, could not be stored or stayed on the SIM.
void CSmsMainWidget::showBatchSummary(const char *textId, int succeeded, int failed, const QString &reason,
                                      const QString &deviceReason, const QString &notice)
{
    QString text = CTextFormat::fill(localizedString(QString::fromLatin1(textId)),
                                     {QString::number(succeeded), QString::number(failed)});
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + notStoredText(reason);
    // A device reason is shown together with failures; with none it would explain nothing.
    if (failed > 0 && !deviceReason.isEmpty())
        text += QLatin1Char('\n')
                + CTextFormat::fill(localizedString(QStringLiteral("IDS_SMS_MSG_BOX_DEVICE_REASON")), {deviceReason});
    if (!notice.isEmpty())
        text += QLatin1Char('\n') + notice;
    showMessage(text, failed > 0 || !reason.isEmpty() || !notice.isEmpty());
}

// Brings the tables into line with message parts that remained on the SIM and returns the sentence
// about them, or an empty string if there are none. It must run before showBatchSummary(), which
// takes that sentence as its notice.
QString CSmsMainWidget::showLeftOnSim(const CDataValue *record)
{
    // The move's, the archive's and the delete's results carry them under the same keys.
    if (!record)
        return QString();
    const CDataValue &parts = record->mapGet("lstLeftOnSim");
    const unsigned int n = parts.arrayCount();
    if (n == 0)
        return QString();
    for (unsigned int i = 0; i < n; ++i) {
        BLSmsListItem part;
        GetStructFromDataValue(parts.arrayGet(i), part);
        // Old rows with this SIM reference are removed from all three tables first, so that
        // inserting the part again cannot leave it listed twice. Storage 1 keeps PC rows with the
        // same reference out of this.
        for (CTableWidget *table : {m_pTables[Inbox], m_pTables[Sent], m_pTables[Reports]})
            DeleteRowByRef(table, part.nIndex, 1);
        insertSimListItem(part);
    }
    for (CTableWidget *table : {m_pTables[Inbox], m_pTables[Sent]}) {
        refreshTable(table);
        ResortCurTableByCurSortType(table);
    }
    // The search results are a separate table, so they are built again after the boxes have
    // changed.
    if (m_blSearchMode)
        onSearchResultEditChange();
    onClickList();  // the reading pane and the buttons go by the rows as they are now
    return CTextFormat::fill(localizedString(QStringLiteral("IDS_SMS_MSG_BOX_LEFT_ON_SIM")),
                             {QString::number(n), record->mapGet("strLeftReason").asQString()});
}

// Common wording for a store failure, used by the batch summaries and by the result of a send.
QString CSmsMainWidget::notStoredText(const QString &reason) const
{
    return CTextFormat::fill(localizedString(QStringLiteral("IDS_SMS_MSG_BOX_NOT_STORED")), {reason});
}

// Marks a row read if its status is 0 (unread message) or 5 (unread report), and returns the
// status afterwards. The cell is read a second time because the marking may have changed it.
int CSmsMainWidget::readStatusMarkingRead(CTableWidget *table, int row)
{
    const int status = cellText(table, row, ColStatus).toInt();
    if (status == 0 || status == 5) {
        MakeUnreadMsgAsRead(cellText(table, row, ColRef).toInt(), cellText(table, row, ColStorage).toInt(), status,
                            row, table->item(row, ColNameTime), table->item(row, ColStatus), table);
    }
    return cellText(table, row, ColStatus).toInt();
}

// Works out how a row is to be recorded in the deleted or important box. boxType keeps the origin
// for a later recovery, while storage says where the message lies from now on. A row of the
// deleted box gives false, and boxType is then left unset.
bool CSmsMainWidget::leavingRow(CTableWidget *table, int row, int newRef, SMS_TABLE_INFO &info, int &boxType,
                                int &status, int &storage)
{
    // The message is listed under the reference it received in its new place, not under the one in
    // the row.
    info.nRef = newRef;
    info.Number = cellText(table, row, ColNumber);
    info.DateTime = cellText(table, row, ColDateTime);
    info.Content = cellText(table, row, ColContent);
    const int from = cellText(table, row, ColStorage).toInt();
    status = cellText(table, row, ColStatus).toInt();
    storage = from;
    switch (m_nCurrentBox) {
    case Inbox:
    case Reports:
        status = readStatusMarkingRead(table, row);
        // A received SIM message becomes type 6 with storage 3: its origin stays known although
        // the row now counts as a PC one. Rows of the reports box get the same types as those of
        // the inbox.
        boxType = from == 1 ? 6 : 0;
        storage = 3;
        return true;
    case Sent:
        // Origin and status together give the type: a sent SIM message is 7, an unsent one 8, and
        // their PC counterparts are 1 and 2.
        boxType = from == 1 ? (status == 2 ? 7 : 8) : (status == 2 ? 1 : 2);
        storage = 2;
        return true;
    case Drafts:
        boxType = 3;
        return true;
    case Important:
        // An archived row already carries the type of its first box, and that is passed on
        // unchanged.
        boxType = cellText(table, row, ColFlag).toInt();
        return true;
    default:
        return false;
    }
}

// ---- delete ----

void CSmsMainWidget::DeleteAllMessages() { onBtnDelete(true); }
void CSmsMainWidget::onBtnDelete() { onBtnDelete(false); }

// Asks for confirmation and returns at once; the deletion itself starts in
// onBtnMessageBoxOKDelete() when yes is clicked. Without rows to delete, no question appears.
void CSmsMainWidget::onBtnDelete(bool blAll)
{
    CTableWidget *table = getCurTable(true);
    if (!m_pMessageBox || !table || (blAll ? table->rowCount() == 0 : selectedRowsOf(table).isEmpty()))
        return;
    // The box is shared: a question closed without an answer must not answer this one.
    releaseExportQuestion();
    CButton *yes = m_pMessageBox->getButton(kYesButton);
    CButton *no = m_pMessageBox->getButton(kNoButton);
    m_pMessageBox->setButtonStyle(kYesNoButtons);
    // Kept in a member because the answer arrives in a slot that has no argument for it.
    m_blDeleteAll = blAll;
    m_pMessageBox->setWarning(true);
    m_pMessageBox->setText(localizedString(blAll ? QStringLiteral("IDS_SMS_MSG_BOX_DELETE_ALL_CONFIRM")
                                                 : QStringLiteral("IDS_SMS_MSG_BOX_DELETE_CONFIRM")));
    // The unique connection matters when the question is asked again while still open: one click
    // on yes must not start two deletions.
    if (yes)
        connect(yes, SIGNAL(clicked()), this, SLOT(onBtnMessageBoxOKDelete()), Qt::UniqueConnection);
    if (no)
        connect(no, SIGNAL(clicked()), this, SLOT(onBtnMessageBoxCancelDelete()), Qt::UniqueConnection);
    // Closing the box without pressing a button counts as a no.
    connect(m_pMessageBox, SIGNAL(rejected()), this, SLOT(onBtnMessageBoxCancelDelete()), Qt::UniqueConnection);
    m_pMessageBox->center();
    if (yes)
        yes->setFocus(Qt::OtherFocusReason);
    m_pMessageBox->show();
}

void CSmsMainWidget::onBtnMessageBoxOKDelete()
{
    onBtnMessageBoxCancelDelete();
    CTableWidget *table = getCurTable(true);
    if (!table)
        return;
    // Raised before selectAll(), so that the changed selection is not taken for the user's clicks,
    // which would mark messages read.
    m_blMovingMsg = true;
    if (m_blDeleteAll)
        table->selectAll();
    const QList<int> rows = selectedRowsOf(table);
    // No request goes out in this case, so no reply will clear the flag; it has to be cleared
    // here.
    if (rows.isEmpty()) {
        m_blMovingMsg = false;
        return;
    }
    BLDeleteSmsReq request;
    // The two flags mark a deletion from the deleted or the important box. From the other boxes
    // both stay false and the item's box code tells them apart.
    request.blFromDeletedBox = m_nCurrentBox == Deleted;
    request.blFromArchiveBox = m_nCurrentBox == Important;
    for (int row : rows)
        request.lstItems.append(deleteItemOf(table, row));
    CDataValue value;
    GetDataValueFromStruct(request, value);
    startBatch(SmsMsg::DeletePc, "IDS_SMS_PROGRESS_STATIC_DELETING_MESSAGE", value, table, rows);
}

// Handles the report on one deleted message: its row is copied to the deleted box and then
// removed. In the deleted box itself there is nowhere further to go, so the row is just removed.
void CSmsMainWidget::handleDeleteUIListItems(CDataValue *notificationData)
{
    BLDeleteSuccessItem done;
    CTableWidget *table = nullptr;
    const int row = takeBatchRow(SmsMsg::DeletePc, "handleDeleteUIListItems", notificationData, done, table);
    // The flag column is demanded for the important box alone, because leavingRow() reads the
    // origin from it there.
    if (row < 0 || !rowComplete(table, row, m_nCurrentBox == Important ? ColFlag : ColNumber))
        return;
    // Read now, since the cell is gone once the row has been removed.
    const int storage = cellText(table, row, ColStorage).toInt();
    if (m_nCurrentBox != Deleted) {
        SMS_TABLE_INFO info;
        int boxType = 0, status = 0, newStorage = 0;
        if (!leavingRow(table, row, done.nNewRef, info, boxType, status, newStorage))
            return;
        InsertItemtoDeleteBox(info, boxType, status, newStorage, m_nCurrentBox == Important);
    }
    // In search mode the row found is one of the results, and the box has its own row for the same
    // message; both must go.
    if (m_blSearchMode)
        DeleteRowByRef(getCurTable(false), done.nOldRef, storage);
    table->removeRow(row);
}

// Ends a deletion after the rows have been handled one by one. The tables and the storage query
// come first and the summary last, because the notice about parts left on the SIM has to be known
// by then.
void CSmsMainWidget::handleDeleteMessageResult(CDataValue *notificationData)
{
    const CDataValue *record = nullptr;
    if (!endBatch(SmsMsg::DeletePc, "handleDeleteMessageResult", notificationData, record))
        return;
    int succeeded = 0, failed = 0;
    batchCounts(record, succeeded, failed);
    // The rows that were not reported are let go here; the counts needed for the summary have
    // already been taken.
    m_batch.rows.clear();
    refreshTable(getCurTable(true));
    ResortCurTableByCurSortType(m_pTables[Deleted]);
    onClickList();
    // Limits the coming storage answer to a warning about the PC store.
    m_blPcFullWarning = true;
    m_blSimFullWarning = false;
    postStorageQuery();
    const QString left = showLeftOnSim(record);
    showBatchSummary("IDS_SMS_MSG_BOX_DELETE_RESULT", succeeded, failed, storeError(record), deviceError(record), left);
    setMainUISmsIcon();
}

// ---- recover ----

void CSmsMainWidget::onActionRecoverMessages()
{
    // These two boxes are the ones whose rows remember where a message came from.
    if (m_nCurrentBox != Deleted && m_nCurrentBox != Important)
        return;
    CTableWidget *table = getCurTable(true);
    const QList<int> rows = selectedRowsOf(table);
    if (rows.isEmpty())
        return;
    // The flags start clear and are then raised by the selection: types 6 and 0 together raise
    // both, so either store can warn after the recovery.
    m_blPcFullWarning = false;
    m_blSimFullWarning = false;
    BLDeleteSmsReq request;
    request.blFromDeletedBox = m_nCurrentBox == Deleted;
    request.blFromArchiveBox = m_nCurrentBox != Deleted;
    for (int row : rows) {
        const BLDeleteItemInfo item = recoverItemOf(table, row);
        (isSimBoxType(item.nBoxType) ? m_blSimFullWarning : m_blPcFullWarning) = true;
        request.lstItems.append(item);
    }
    CDataValue value;
    GetDataValueFromStruct(request, value);
    startBatch(SmsMsg::Recover, "IDS_SMS_PROGRESS_STATIC_RECOVER_MESSAGE", value, table, rows);
}

// Puts one recovered message back where it came from and removes the row it had. An archived
// message returns to the important box, type 3 to the drafts, and the remaining known types to the
// inbox or the sent box.
void CSmsMainWidget::handleRecoverUIListItems(CDataValue *notificationData)
{
    BLDeleteSuccessItem done;
    CTableWidget *table = nullptr;
    const int row = takeBatchRow(SmsMsg::Recover, "handleRecoverUIListItems", notificationData, done, table);
    if (row < 0 || !rowComplete(table, row, ColFlag))
        return;
    const QString nameTime = cellText(table, row, ColNameTime);
    const QString content = cellText(table, row, ColContent);
    const QString dateTime = cellText(table, row, ColDateTime);
    const QString number = cellText(table, row, ColNumber);
    const int status = cellText(table, row, ColStatus).toInt();
    const int boxType = cellText(table, row, ColFlag).toInt();
    if (m_nCurrentBox == Deleted && cellText(table, row, ColArchived) == QLatin1String("1")) {
        // Deleted from the important box: it goes back there.
        SMS_TABLE_INFO info;
        // The row keeps its reference and storage on the way back to the important box; the other
        // branches use the new reference from the report.
        info.nRef = cellText(table, row, ColRef).toInt();
        info.Number = number;
        info.DateTime = dateTime;
        info.Content = content;
        InsertItemtoArchivedBox(info, boxType, status, cellText(table, row, ColStorage).toInt());
    } else if (boxType == 3) {
        if (CTableWidget *drafts = m_pTables[Drafts]) {
            auto *name = new QTableWidgetItem(nameTime);
            name->setIcon(stateIcon("Draft"));
            insertRow(drafts, 0,
                      {name, new QTableWidgetItem(content), new QTableWidgetItem(dateTime),
                       new QTableWidgetItem(QString::number(done.nNewRef)), new QTableWidgetItem(QString::number(status)),
                       new QTableWidgetItem(QString::number(done.nLocation)), new QTableWidgetItem(number)});
        }
    } else if (boxType == 0 || boxType == 6 || boxType == 1 || boxType == 2 || boxType == 7 || boxType == 8) {
        // Types 0 and 6 are received messages; the rest of this group was written here. Type 7
        // thus goes to the sent table with storage 1, type 2 to the same table with storage 2, and
        // type 0 to the inbox with storage 3.
        const bool outgoing = boxType != 0 && boxType != 6;
        TPageSmsItem item;
        item.nStorage = isSimBoxType(boxType) ? 1 : (outgoing ? 2 : 3);
        item.nStatus = status;
        item.nRef = done.nNewRef;
        item.strNumber = number;
        item.strContent = content;
        item.strDateTime = dateTime;
        InsertMessageToInboxorOutbox(m_pTables[outgoing ? Sent : Inbox], item, outgoing);
    }
    // This removes the row from the box's own table; in search mode the results hold a second one,
    // which is removed next.
    DeleteRowByRef(getCurTable(false), done.nOldRef, done.nLocation);
    if (m_blSearchMode)
        DeleteRowByRef(m_pSearchTable, done.nOldRef, done.nLocation);
}

// Ends a recovery and shows its summary. The storage query at the end relies on the warning flags
// that onActionRecoverMessages() set from the selection.
void CSmsMainWidget::handleRecoverMessagesResult(CDataValue *notificationData)
{
    const CDataValue *record = nullptr;
    if (!endBatch(SmsMsg::Recover, "handleRecoverMessagesResult", notificationData, record))
        return;
    int succeeded = 0, failed = 0;
    batchCounts(record, succeeded, failed);
    m_batch.rows.clear();
    refreshTable(getCurTable(true));
    showBatchSummary("IDS_SMS_MSG_BOX_RECOVER_RESULT", succeeded, failed, storeError(record), deviceError(record));
    setMainUISmsIcon();
    // One selection can return messages to several boxes, so every box that may have received some
    // is sorted again.
    for (int b : {Inbox, Sent, Drafts, Important, Reports})
        ResortCurTableByCurSortType(m_pTables[b]);
    onClickList();
    postStorageQuery();
}

// Removes the row of a message that has been replaced. The reference -1 means there was no earlier
// message. The box codes are those of kBoxCode, and a code without a table here, such as 9 for no
// old box, changes nothing.
void CSmsMainWidget::onHandleDeleteOldUIMsg(int nRef, int nBoxType)
{
    if (nRef == -1)
        return;
    CTableWidget *table = nullptr;
    switch (nBoxType) {
    case 0: table = m_pTables[Inbox]; break;
    case 1: table = m_pTables[Sent]; break;
    case 3: table = m_pTables[Drafts]; break;
    case 4: table = m_pTables[Important]; break;
    case 5: table = m_pTables[Deleted]; break;
    default: return;
    }
    if (!table)
        return;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, ColRef) && cellText(table, row, ColRef).toInt() == nRef) {
            table->removeRow(row);
            break;
        }
    }
    refreshTable(table);
}

// ---- archive ----

void CSmsMainWidget::onActionArchiveMessages()
{
    CTableWidget *table = getCurTable(true);
    if (!table) {
        logLine("onActionArchiveMessages") << "SMS ERROR+++ onActionArchive: pCurTable is invalid";
        return;
    }
    // The important and deleted boxes are no source of an archive.
    if (m_nCurrentBox == Important || m_nCurrentBox == Deleted)
        return;
    const QList<int> rows = selectedRowsOf(table);
    if (rows.isEmpty())
        return;
    // The archive request describes its rows just as the delete request does, so deleteItemOf()
    // serves both.
    BLArchiveReq request;
    for (int row : rows)
        request.lstItems.append(deleteItemOf(table, row));
    CDataValue value;
    GetDataValueFromStruct(request, value);
    startBatch(SmsMsg::Archive, "IDS_SMS_PROGRESS_STATIC_ARCHIVING_MESSAGE", value, table, rows);
}

// Moves one reported message to the important box. The row is copied before it is removed, and in
// search mode the box's own row goes as well.
void CSmsMainWidget::handleArchiveUIListItem(CDataValue *notificationData)
{
    BLDeleteSuccessItem done;
    CTableWidget *table = nullptr;
    const int row = takeBatchRow(SmsMsg::Archive, "handleArchiveUIListItem", notificationData, done, table);
    // Checking up to the number is enough, because the important box, whose rows need the flag
    // column, cannot be the source of an archive.
    if (row < 0 || !rowComplete(table, row, ColNumber))
        return;
    SMS_TABLE_INFO info;
    int boxType = 0, status = 0, newStorage = 0;
    if (!leavingRow(table, row, done.nNewRef, info, boxType, status, newStorage))
        return;
    InsertItemtoArchivedBox(info, boxType, status, newStorage);
    table->removeRow(row);
    if (m_blSearchMode)
        DeleteRowByRef(getCurTable(false), done.nOldRef, done.nLocation);
}

// Ends an archive in the manner of a deletion: counts first, then sorting and the SIM leftovers,
// and the summary after them.
void CSmsMainWidget::handleArchiveMessageResult(CDataValue *notificationData)
{
    const CDataValue *record = nullptr;
    if (!endBatch(SmsMsg::Archive, "handleArchiveMessageResult", notificationData, record))
        return;
    int succeeded = 0, failed = 0;
    batchCounts(record, succeeded, failed);
    m_batch.rows.clear();
    m_blPcFullWarning = true;
    m_blSimFullWarning = false;
    postStorageQuery();
    setMainUISmsIcon();
    ResortCurTableByCurSortType(m_pTables[Important]);
    onClickList();
    const QString left = showLeftOnSim(record);
    showBatchSummary("IDS_SMS_MSG_BOX_ARCHIVE_RESULT", succeeded, failed, storeError(record), deviceError(record), left);
    refreshTable(getCurTable(true));
}

// ---- move and copy ----

void CSmsMainWidget::MoveMessages() { MoveMessages(false); }
void CSmsMainWidget::CopyMessages() { MoveMessages(true); }

// Sends the chosen inbox or sent messages to the other store. The rows stay as they are until
// handleMoveMessageResult() receives the whole result; a copy goes the same way but keeps its
// source rows.
void CSmsMainWidget::MoveMessages(bool blCopy)
{
    CTableWidget *table = getCurTable(true);
    if (!table || (m_nCurrentBox != Inbox && m_nCurrentBox != Sent))
        return;
    // Moving and copying use the same requests, so the result handler learns from this flag
    // whether to remove the source rows.
    m_blCopy = blCopy;
    const QList<int> rows = selectedRowsOf(table);
    if (rows.isEmpty())
        return;
    // The direction is the selection's: PC messages go to the SIM, SIM messages to the PC.
    const int target = m_blSelectionInPc ? 1 : 4;
    CDataValue value;
    const char *request;
    if (m_nCurrentBox == Inbox) {
        BLSmsMoveItems items;
        for (int row : rows)
            items.lstItems.append(BLSmsMoveReq{cellText(table, row, ColRef).toInt(), blCopy, target});
        GetDataValueFromStruct(items, value);
        request = SmsMsg::MoveInbox;
    } else {
        // Outgoing messages are sent with number, time, text and sent state, whereas for the inbox
        // the reference is enough.
        BLSmsOutMoveItemList items;
        for (int row : rows) {
            items.lstItems.append(BLSmsOutMoveItem{cellText(table, row, ColNumber), cellText(table, row, ColDateTime),
                                                   cellText(table, row, ColContent), target,
                                                   cellText(table, row, ColStatus).toInt() == 2, blCopy,
                                                   cellText(table, row, ColRef).toInt(), false});
        }
        GetDataValueFromStruct(items, value);
        request = SmsMsg::MoveOutbox;
    }
    startBatch(request,
               blCopy ? "IDS_SMS_PROGRESS_STATIC_COPYING_MESSAGE" : "IDS_SMS_PROGRESS_STATIC_MOVING_MESSAGE", value,
               table, rows);
}

// Applies a finished move or copy to the box in one pass over the moved references. Each one leads
// to its old row, from which a new row for the target store is built.
void CSmsMainWidget::handleMoveMessageResult(CDataValue *notificationData)
{
    // Anything but the outbox request is tried as an inbox move; endBatch() refuses it if no such
    // move is running.
    const bool fromInbox = m_batch.request != SmsMsg::MoveOutbox;
    const char *request = fromInbox ? SmsMsg::MoveInbox : SmsMsg::MoveOutbox;
    const CDataValue *record = nullptr;
    if (!endBatch(request, "handleMoveMessageResult", notificationData, record))
        return;
    BLSmsMoveResult result;
    int succeeded = 0;
    // Without a result the whole batch counts as failed, since moves are not tallied message by
    // message as deletions are.
    int failed = m_batch.items;
    if (record) {
        GetStructFromDataValue(*record, result);
        succeeded = result.lstMoved.size();
        failed = result.lstFailed.size();
    }
    CTableWidget *table = getCurTable(true);
    if (!table) {
        logLine("handleMoveMessageResult") << "SMS ERROR+++ handleMoveMessageResult: pCurTable is invalid";
        m_batch.rows.clear();
        return;
    }
    CTableWidget *boxTable = m_pTables[fromInbox ? Inbox : Sent];
    // Row codes, not the request's codes: the SIM is 1, the PC inbox 3 and the PC sent box 2. An
    // inbox message going to the SIM thus changes from 3 to 1.
    const int source = m_blSelectionInPc ? (fromInbox ? 3 : 2) : 1;
    const int target = m_blSelectionInPc ? 1 : (fromInbox ? 3 : 2);
    const int lastColumn = fromInbox ? ColFlag : ColNumber;
    int handled = 0;
    // The flag is already clear: rows leaving the selection must not count as the user's clicks,
    // which would mark a message read on the way.
    const QSignalBlocker quietTable(table);
    // Outside search mode both blockers sit on the same table. They are undone in reverse order,
    // so the signals come back when the first one ends.
    const QSignalBlocker quietBox(boxTable);
    for (const BLMoveSucceedRef &pair : qAsConst(result.lstMoved)) {
        // take() also guards against a reference listed twice: the second time the index is
        // invalid and the pair is skipped.
        const QPersistentModelIndex index = m_batch.rows.take(qMakePair(pair.nOldRef, source));
        if (!boxTable || !index.isValid() || index.model() != table->model()
            || !rowComplete(table, index.row(), lastColumn)) {
            // The others were moved all the same: show them and the summary.
            logLine("handleMoveMessageResult") << "SMS ERROR+++ handleMoveMessageResule: nCurRow = -1";
            continue;
        }
        // The number is fetched now, because earlier passes have removed rows and inserted others
        // at the top; the persistent index has followed those changes.
        const int row = index.row();
        // A received message arrives read: the service marks it so in the store it went to.
        const int status = fromInbox ? 1 : cellText(table, row, ColStatus).toInt();
        auto *name = new QTableWidgetItem(cellText(table, row, ColNameTime));
        const bool toSim = target == 1;
        const char *icon;
        if (fromInbox) {
            icon = toSim ? "Sim_Read" : "Read";
        } else {
            icon = status == 2 ? (toSim ? "Sim_Sent" : "Sent") : (toSim ? "Sim_Unsent" : "Unsent");
        }
        name->setIcon(stateIcon(icon));
        // The order of the cells is the order of the columns. The new reference and the target
        // storage replace the old ones, and the rest is copied while the source row still exists.
        QVector<QTableWidgetItem *> cells = {name,
                                             new QTableWidgetItem(cellText(table, row, ColContent)),
                                             new QTableWidgetItem(cellText(table, row, ColDateTime)),
                                             new QTableWidgetItem(QString::number(pair.nNewRef)),
                                             new QTableWidgetItem(QString::number(status)),
                                             new QTableWidgetItem(QString::number(target)),
                                             new QTableWidgetItem(cellText(table, row, ColNumber))};
        // Inbox rows have the flag column as well. Without this cell rowComplete() would reject
        // the row the next time it is moved.
        if (fromInbox)
            cells.append(new QTableWidgetItem(QStringLiteral("0")));
        // The source row goes before the new one is inserted at the top; the other way round, row
        // would point one line too high. In search mode row belongs to the results, so the box's
        // own row is found by reference.
        if (!m_blCopy) {
            if (table == boxTable)
                boxTable->removeRow(row);
            else
                DeleteRowByRef(boxTable, pair.nOldRef, source);
        }
        insertRow(boxTable, 0, cells);
        ++handled;
    }
    m_batch.rows.clear();
    // The loop changed the box alone, so the results are rebuilt to show the new references.
    if (m_blSearchMode)
        onSearchResultEditChange();
    if (handled > 0)
        refreshTable(boxTable);
    ResortCurTableByCurSortType(table);
    // Just the store that received the messages can warn: the SIM after a move from the PC, and
    // the PC after one from the SIM.
    m_blSimFullWarning = m_blSelectionInPc;
    m_blPcFullWarning = !m_blSelectionInPc;
    postStorageQuery();
    const QString left = showLeftOnSim(record);
    showBatchSummary(m_blCopy ? "IDS_SMS_MSG_BOX_COPY_RESULT" : "IDS_SMS_MSG_BOX_MOVE_RESULT", succeeded, failed,
                     result.strError, result.strDeviceError, left);
    setMainUISmsIcon();
}

// ---- CSV export ----

namespace {

// Asks for the file and returns an empty string when the user cancels, which exportRows() takes as
// the end of the export.
QString askExportName(QWidget *parent)
{
    // The user's documents (or home) folder, not wherever the program was started.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    QFileDialog dialog(parent, QString(), folder, QStringLiteral("csv (*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The dialog's own overwrite question then covers the name that is written.
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

} // namespace

void CSmsMainWidget::ExportAllMessagesAsCSV()
{
    // Every row, top to bottom; the selection stays as the user left it, so that Delete is not
    // left armed for the whole box.
    CTableWidget *table = getCurTable(true);
    QList<int> rows;
    for (int row = 0; table && row < table->rowCount(); ++row)
        rows.append(row);
    exportRows(table, rows);
}

void CSmsMainWidget::ExportSelectedMessagesAsCSV()
{
    CTableWidget *table = getCurTable(true);
    exportRows(table, selectedRowsOf(table));
}

// Copies the rows into records, asks for a path and writes the file, or first asks whether an
// existing one may be replaced. The records are copied at the start because that answer comes
// later, when the table may have changed.
void CSmsMainWidget::exportRows(CTableWidget *table, const QList<int> &rows)
{
    if (!table)
        return;
    QVector<TSmsCSVFileColumnTitle> records;
    for (int row : rows) {
        // A row with a missing cell is left out; if none remains, no file name is asked for.
        if (rowComplete(table, row, ColNumber)) {
            const QString numbers = cellText(table, row, ColNumber);
            // A draft's list of numbers is stored with a ";" after each one.
            QString plain = numbers;
            // A list such as "123;456;" is written as "123;456", while the names are looked up
            // from the untouched text.
            if (plain.endsWith(QLatin1Char(';')))
                plain.chop(1);
            records.append({GetSeveralNameByNumbers(numbers), plain, cellText(table, row, ColContent),
                            shownDateTime(cellText(table, row, ColDateTime))});
        }
    }
    if (records.isEmpty())
        return;
    QString path = m_exportNameAsker ? m_exportNameAsker(this) : askExportName(this);
    if (path.isEmpty()) {
        logLine("ExportSelectedMessagesAsCSV") << "SMS ERROR+++ ExportMessage: filename empty";
        return;
    }
    // Path and records go into members because writeExport() may run from the slot of the
    // overwrite question.
    m_exportRecords = records;
    if (path.endsWith(QLatin1String(".csv"))) {
        m_strExportPath = path;
        writeExport();
        return;
    }
    // The name asked about was another one: the file about to be replaced is asked about here.
    m_strExportPath = path + QLatin1String(".csv");
    if (!QFileInfo::exists(m_strExportPath) || !m_pMessageBox) {
        writeExport();
        return;
    }
    // The box may still be tied to an unanswered delete question, whose yes must not be triggered
    // by this one.
    onBtnMessageBoxCancelDelete();
    CButton *yes = m_pMessageBox->getButton(kYesButton);
    CButton *no = m_pMessageBox->getButton(kNoButton);
    m_pMessageBox->setButtonStyle(kYesNoButtons);
    m_pMessageBox->setWarning(true);
    m_pMessageBox->setText(CTextFormat::fill(localizedString(QStringLiteral("IDS_SMS_MSG_BOX_EXPORT_OVERWRITE")),
                                             {QDir::toNativeSeparators(m_strExportPath)}));
    if (yes)
        connect(yes, SIGNAL(clicked()), this, SLOT(onExportOverwriteConfirmed()), Qt::UniqueConnection);
    if (no)
        connect(no, SIGNAL(clicked()), this, SLOT(releaseExportQuestion()), Qt::UniqueConnection);
    connect(m_pMessageBox, SIGNAL(rejected()), this, SLOT(releaseExportQuestion()), Qt::UniqueConnection);
    m_pMessageBox->center();
    // The focus is on no, so a hasty key press keeps the existing file.
    if (no)
        no->setFocus(Qt::OtherFocusReason);
    m_pMessageBox->show();
}

// Unties the two buttons from the export and drops the waiting records. It serves as the answer
// no, and onBtnDelete() calls it before using the same box for its own question.
void CSmsMainWidget::releaseExportQuestion()
{
    if (CButton *yes = m_pMessageBox ? m_pMessageBox->getButton(kYesButton) : nullptr)
        disconnect(yes, SIGNAL(clicked()), this, SLOT(onExportOverwriteConfirmed()));
    if (CButton *no = m_pMessageBox ? m_pMessageBox->getButton(kNoButton) : nullptr)
        disconnect(no, SIGNAL(clicked()), this, SLOT(releaseExportQuestion()));
    m_exportRecords.clear();
}

void CSmsMainWidget::onExportOverwriteConfirmed()
{
    // Releasing the question clears the records, so they are saved first and put back for
    // writeExport(). The release cannot wait until afterwards, because writeExport() shows its
    // outcome in the same box.
    const QVector<TSmsCSVFileColumnTitle> records = m_exportRecords;
    releaseExportQuestion();
    m_exportRecords = records;
    writeExport();
}

// Writes the waiting records to m_strExportPath and reports the outcome. The records are taken out
// of the member first, so none are left over whether the writing succeeds or fails.
void CSmsMainWidget::writeExport()
{
    const QVector<TSmsCSVFileColumnTitle> records = m_exportRecords;
    m_exportRecords.clear();
    CCsvFileHandler file;
    const TSmsCSVFileColumnTitle header{localizedString(QStringLiteral("IDS_SMS_MAIN_LIST_COLUMN_NAME_NUMBER")),
                                        localizedString(QStringLiteral("IDS_SMS_EXPORT_COLUMN_NUMBER")),
                                        localizedString(QStringLiteral("IDS_SMS_EDIT_STATIC_MESSAGES")),
                                        localizedString(QStringLiteral("IDS_SMS_MAIN_LIST_COLUMN_TIME"))};
    // Nothing reaches the path unless every line was written and the file committed whole.
    const bool written = file.open(m_strExportPath, true) && file.writeColumns(header) && file.writeItemList(records)
                         && file.close();
    if (written) {
        showMessage(localizedString(QStringLiteral("IDS_SMS_MSG_BOX_EXPORT_SUCCESS")), false);
        return;
    }
    // The steps above stop at the first failure, and the file object's error text goes both to the
    // log and to the user.
    logLine("ExportSelectedMessagesAsCSV") << "SMS ERROR+++ ExportMessage: file not written: " << file.errorString();
    showMessage(CTextFormat::fill(localizedString(QStringLiteral("IDS_SMS_MSG_BOX_EXPORT_FAILED")), {file.errorString()}),
                true);
}

// Corrects rows of the sent box when a success is reported after the send result: the matching
// rows get status 2 and the icon for sent messages. Numbers still listed as failed are left as
// they are.
void CSmsMainWidget::handleSentLateReport(CDataValue *notificationData)
{
    if (!notificationData || !m_pTables[Sent])
        return;
    SMS_SEND_RESULT_TO_UI result;
    GetStructFromDataValue(notificationData->mapGet(IpcKey::ResponseData), result);
    CTableWidget *t = m_pTables[Sent];
    for (const BLSmsNumberRefItem &e : result.lstSent) {
        for (int row = 0; row < t->rowCount(); ++row) {
            // Storage 2 is the PC's sent box, so a SIM row that happens to have the same reference
            // is passed over.
            if (cellText(t, row, ColRef).toInt() != e.nRef || cellText(t, row, ColStorage).toInt() != 2)
                continue;
            if (QTableWidgetItem *status = t->item(row, ColStatus))
                status->setText(QStringLiteral("2"));
            if (QTableWidgetItem *name = t->item(row, ColNameTime))
                name->setIcon(stateIcon("Sent"));
        }
    }
    // The results hold copies of the rows, so a search on display is run again to pick up the new
    // status.
    if (m_blSearchMode)
        onSearchResultEditChange();
    onClickList();
}
