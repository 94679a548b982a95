// The page's batch operations and their progress dialog, in process: the plug-in on the shared test
// host, the SMS service scripted on the fake DeviceHost.
#include "MainWindowDouble.h"
#include "PluginTestHost.h"
#include "ScopedLanguage.h"
#include "SmsPageHost.h"
#include "SmsServiceScript.h"
#include "csmsmainwidget.h"
#include "pluginsms.h"
#include "smsprogressbardlg.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CLabel.h>
#include <CLineEdit.h>
#include <CMMessageBox.h>
#include <CMenu.h>
#include <CTextEdit.h>
#include <CMutiLanguage.h>
#include <CProgressBar.h>
#include <CTableWidget.h>
#include <CTextFormat.h>
#include "PhoneBookStandIn.h"
#include "csvfilehandler.h"
#include <CZULMessageLabel.h>
#include <FakeDeviceHost.h>
#include <IpcReplyCodes.h>
#include <FileSizeLimit.h>
#include <LogCapture.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <ServiceRecorder.h>
#include <records/SystemRecords.h>

#include <QtTest/QtTest>

#include <cerrno>
#include <cstring>
#include <QtWidgets/QFileDialog>

#include <memory>

namespace {

// The SIM identity that init() announces and that addRow() stores in the records of important and
// deleted rows, so these rows belong to the SIM the page currently knows.
const QString kImsi = QStringLiteral("262019876543212");
// Rows that live on the SIM get references from this base upwards, PC rows small plain numbers.
// When a SIM message goes to the PC, the tests expect the new reference 500; a message put on the
// SIM gets kSim + 900, the next one kSim + 901.
constexpr int kSim = SmsServiceScript::SimRefBase;

// One row of a box as the tests describe it.
struct Row {
    // Shown in column 3 of a table. addRow() also derives the number, the text and the minute of
    // the time from it, so one reference is enough to predict a whole row.
    int ref = 0;
    // Column 5. In the rows below 1 is the SIM, 3 the PC for received messages and 2 the PC for
    // sent messages and drafts.
    int storage = 0;
    // Column 4. In the rows below 0 and 1 are unread and read, 2 and 3 sent and unsent, 4 a draft,
    // 5 and 6 an unread and a read report.
    int status = 0;
    // Tells where such a message came from: 0 PC inbox, 1 PC sent, 2 PC unsent, 3 draft. The SIM
    // codes are the PC ones plus 6, so 6 is the SIM inbox, 7 SIM sent and 8 SIM unsent. Recover
    // uses it to find the way back.
    int boxType = 0;       // important and deleted rows
    bool archived = false; // deleted rows
};

// A cell without an item reads as an empty string, so a table that is laid out otherwise fails a
// comparison instead of crashing the test.
QString cell(const CTableWidget *t, int row, int column)
{
    const QTableWidgetItem *item = t->item(row, column);
    return item ? item->text() : QString();
}

// "ref/storage/status" of every row, top to bottom.
QStringList rowsOf(const CTableWidget *t)
{
    // The parts are not in column order: storage (column 5) comes before status (column 4). An
    // unread PC inbox message with reference 41 therefore reads "41/3/0".
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << QStringLiteral("%1/%2/%3").arg(cell(t, r, 3), cell(t, r, 5), cell(t, r, 4));
    return out;
}

// QIcon has no comparison, so icons are compared by their pixels. Both sides are drawn at 16 by 16
// and converted to one format, since images of different formats would differ although they look
// alike.
QImage iconImage(const QIcon &icon)
{
    const QImage image = icon.pixmap(16, 16).toImage();
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Lets a Row travel through addColumn<Row>() and QFETCH; Qt then accepts QList<Row> as well, which
// moveAndCopy() uses. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Row)

class TestSmsPageBatch : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this once before everything else and init() before every test function and
    // every data row. A function whose name ends in _data fills the table for the test of the same
    // name.
    void initTestCase();
    void init();

    void progressTranscript();
    void deleteRows_data();
    void deleteRows();
    void deleteAllWidensTheSelectionAndCancelsMidway();
    void recoverRows_data();
    void recoverRows();
    void archiveRows_data();
    void archiveRows();
    void moveAndCopy_data();
    void moveAndCopy();
    void moveResultWithAnUnmatchedPairGoesOn();
    void moveTheModemFailedOnSaysWhy();
    void everyFinalReplyEndsTheOperation_data();
    void everyFinalReplyEndsTheOperation();
    void cancelMidwayEndsEveryOperation_data();
    void cancelMidwayEndsEveryOperation();
    void lateReportsAfterAnUnplugChangeNothing();
    void reportsOfUnselectedRowsChangeNothing();
    void commandsOnAnEmptyTableDoNothing();
    void aMissingTableIsLogged();
    void editedMessageLosesItsOldRow_data();
    void editedMessageLosesItsOldRow();
    void hostileResultTextsAreFilledSafely();
    void exportWritesTheSelectedRows();
    void exportCellsAreGuarded_data();
    void exportCellsAreGuarded();
    void exportAllInSearchModeTakesTheResults();
    void exportDialogStartsInTheUsersFolder_data();
    void exportDialogStartsInTheUsersFolder();
    void exportNames_data();
    void exportNames();
    void exportFailureKeepsTheOldFile();
    void aQuestionClosedUnansweredAnswersNoOther();

private:
    // Replies and reports do not arrive inside the call that asked for them. A test calls this
    // before it looks at their effect, and checks the state in between without it.
    void settle() { m_pages.settle(); }
    void addRow(int box, const Row &r);
    void showBox(int box);
    void search(const QString &text);
    void confirmDelete(bool all = false);
    // The table of a box by its CSmsMainWidget index. Search results are in a table of their own,
    // searchTable(), so a test in search mode has to look at both.
    CTableWidget *box(int b) const { return m_page->table(b); }
    QString summary() const { return m_page->messageBox()->getTextLabel()->text(); }
    // Builds the expected summary from the same localized text the page shows, so the tests hold
    // in every language. The first number is the messages done, the second those that failed or
    // were cancelled.
    QString fillResult(const char *id, int ok, int failed) const
    {
        return CTextFormat::fill(localizedString(QString::fromLatin1(id)), {QString::number(ok), QString::number(failed)});
    }

    SmsPageHost m_pages;
    // This pointer and m_progress are fetched once in initTestCase() and serve every test, so what
    // a test changes on the page stays until init() resets it.
    CSmsMainWidget *m_page = nullptr;
    SmsProgressBarDlg *m_progress = nullptr;
};

// Starts the plug-in once for the whole run. The profile reply is provided before start(), so that
// it is in place when the page comes up.
void TestSmsPageBatch::initTestCase()
{
    CDataValue profile;
    GetDataValueFromStruct(BLSmsSetProfileReq{1, 0, 3, 0, true}, profile);
    m_pages.settings()->provide("MESSAGE_SMS_SETTING_GET_PROFILE_INFO", profile);
    QString error;
    // When a check fails here QtTest skips the test functions, so none of them runs with a null
    // m_page.
    QVERIFY2(m_pages.start(&error), qPrintable(error));
    m_page = m_pages.page();
    m_progress = m_page->progressDialog();
    QVERIFY(m_progress);
    // The tests use these three parts of the dialog without checking the pointers again.
    QVERIFY(m_progress->countLabel() && m_progress->progressBar() && m_progress->cancelButton());
}

// Brings the shared page back to a known state. The requests are cleared after the SIM is
// announced, because many tests count requests by name and expect exactly one.
void TestSmsPageBatch::init()
{
    m_pages.freshScript();
    m_pages.resetPage();
    m_pages.announce(kImsi);
    m_pages.device()->clearRequests();
    m_page->onBtnInbox();
    // Several tests check that no box was shown, so one left open by the test before has to go
    // first.
    m_page->messageBox()->hide();
    auto *edit = qobject_cast<CLineEdit *>(globalControlList()->value(QStringLiteral("SMS_MAIN_WIDGET_EDIT_SEARCH")));
    // A test that failed halfway may have left text in the search field. Clearing it ends search
    // mode only after a moment, hence the wait; without it the next test could start on the
    // results table.
    if (edit && !edit->text().isEmpty()) {
        edit->clear();
        QTRY_VERIFY(!m_page->isSearchMode());
    }
}

// Puts a message straight into a table, without the service. Each call inserts at the top, so rows
// added as 1, 2, 3 are listed as 3, 2, 1, and the tests choose their row indexes by that.
void TestSmsPageBatch::addRow(int b, const Row &r)
{
    const QString number = QStringLiteral("+4917%1").arg(r.ref);
    // The minute is the reference modulo 60 with two digits: reference 7 gives 10:07 and 901 gives
    // 10:01. Within one test a higher reference below 60 is thus a newer message, which decides
    // the order after sorting.
    const QString time = QStringLiteral("2026/12/01 10:%1:00").arg(r.ref % 60, 2, 10, QLatin1Char('0'));
    const QString text = QStringLiteral("text %1").arg(r.ref);
    // Used for the important and deleted boxes only; the other boxes take the brace list with
    // storage and status first.
    SMS_TABLE_INFO record{r.ref, number, time, text, r.boxType, kImsi, false, false};
    switch (b) {
    case CSmsMainWidget::Inbox:
    case CSmsMainWidget::Reports:
        // The last argument separates the two kinds of table: false for received messages and
        // reports, true for sent messages and drafts.
        m_page->InsertMessageToInboxorOutbox(box(b), {r.storage, r.status, r.ref, 0, number, text, time}, false);
        break;
    case CSmsMainWidget::Sent:
    case CSmsMainWidget::Drafts:
        m_page->InsertMessageToInboxorOutbox(box(b), {r.storage, r.status, r.ref, 0, number, text, time}, true);
        break;
    case CSmsMainWidget::Important: m_page->InsertItemtoArchivedBox(record, r.boxType, r.status, r.storage); break;
    // Only the deleted box takes the archived flag. It decides whether recover puts the message
    // into the important box or into the box it first came from.
    default: m_page->InsertItemtoDeleteBox(record, r.boxType, r.status, r.storage, r.archived); break;
    }
}

// Changes the box through the page's own button handlers, so the box on show and the page's idea
// of the current table agree. Batch commands work on the table on show.
void TestSmsPageBatch::showBox(int b)
{
    switch (b) {
    case CSmsMainWidget::Inbox: m_page->onBtnInbox(); break;
    case CSmsMainWidget::Sent: m_page->onBtnSent(); break;
    case CSmsMainWidget::Drafts: m_page->onBtnDraft(); break;
    case CSmsMainWidget::Important: m_page->onBtnImportant(); break;
    case CSmsMainWidget::Deleted: m_page->onBtnDeleted(); break;
    default: m_page->onBtnReport(); break;
    }
}

// The search starts some time after the text changes, so this waits for the mode to follow: on for
// any text, off for an empty one. Tests call it with an empty string to leave search mode.
void TestSmsPageBatch::search(const QString &text)
{
    auto *edit = qobject_cast<CLineEdit *>(globalControlList()->value(QStringLiteral("SMS_MAIN_WIDGET_EDIT_SEARCH")));
    QVERIFY(edit);
    edit->setText(text);
    QTRY_COMPARE(m_page->isSearchMode(), !text.isEmpty());
}

// Asks to delete the selection, or everything, and answers Yes. Nothing is posted before that
// click, so a test that wants to see the request in flight must call hold(true) first.
void TestSmsPageBatch::confirmDelete(bool all)
{
    if (all)
        m_page->DeleteAllMessages();
    else
        m_page->onBtnDelete(false);
    QVERIFY(!m_page->messageBox()->isHidden());
    QVERIFY(m_page->messageBox()->isWarning());   // deleting cannot be undone
    // Button 0 is Yes in a question and button 1 is No. A result box shows button 2 instead.
    m_page->messageBox()->getButton(0)->click();
}

// ---- the progress dialog ----

void TestSmsPageBatch::progressTranscript()
{
    // Sends one progress step as the service does. The position counts from zero: report(0, 6)
    // says that the first of six is done and makes the label read "1/6".
    const auto report = [this](int current, int total) {
        CDataValue pos;
        GetDataValueFromStruct(BLSmsProgressBarPos{current, total}, pos);
        m_pages.device()->emitReport("MESSAGE_FROMUI_SMS_CONTROL_PROGRESSBAR", pos);
        settle();
    };
    CLabel *count = m_progress->countLabel();
    CProgressBar *bar = m_progress->progressBar();

    // A send of three segments to two numbers: 0/6, then 1/6 .. 5/6, closed by the sixth report.
    m_page->onHandleInitProgressBar(6);
    QVERIFY(!m_progress->isHidden());
    QCOMPARE(m_progress->requestName(), QStringLiteral("MESSAGE_FROMUI_SMS_SEND"));
    QCOMPARE(count->text(), QStringLiteral("0/6"));
    QCOMPARE(bar->minimum(), 0);
    // The bar has one unit more than there are steps and starts at 1. With six steps it runs from
    // 1 at "0/6" to 6 at "5/6"; the maximum of 7 is not reached, as the sixth report closes the
    // dialog.
    QCOMPARE(bar->maximum(), 7);
    QCOMPARE(bar->value(), 1);
    QVERIFY(!bar->isTextVisible());
    for (int k = 1; k <= 5; ++k) {
        report(k - 1, 6);
        QCOMPARE(count->text(), QStringLiteral("%1/6").arg(k));
        QCOMPARE(bar->value(), k + 1);
        QVERIFY(!m_progress->isHidden());
    }
    // Position 5 plus one equals the total of 6, and this is what closes the dialog.
    report(5, 6);
    QVERIFY(m_progress->isHidden());

    // Keys change nothing; Cancel asks once and steps are no longer shown.
    m_page->OnShowProgressBarDlg("MESSAGE_FROMUI_SMS_DELETE_PC", "Deleting", 3);
    // A plain QDialog closes on Escape. This one has to stay, since the request goes on running
    // and its Cancel button is here.
    for (const auto &key : {std::make_pair(Qt::Key_Escape, Qt::NoModifier), std::make_pair(Qt::Key_F4, Qt::NoModifier),
                            std::make_pair(Qt::Key_F4, Qt::AltModifier),
                            std::make_pair(Qt::Key_Escape, Qt::ShiftModifier)}) {
        QTest::keyClick(m_progress, key.first, key.second);
        QVERIFY(!m_progress->isHidden());
    }
    m_pages.device()->clearRequests();
    QVERIFY(m_progress->cancelButton()->isEnabled());
    m_progress->cancelButton()->click();
    // The button is disabled after the click, so a second click would not arrive. Calling the slot
    // directly shows that the dialog itself holds back the second cancel request.
    m_progress->onBtnCancel();
    const auto cancels = m_pages.device()->requestsNamed("MESSAGE_COMMON_CANCEL");
    QCOMPARE(cancels.size(), 1);
    BLCancelMessage cancel;
    GetStructFromDataValue(cancels.first().data, cancel);
    // The cancel message carries the name of the running request. It comes from the dialog, so the
    // name given at the start has to be the one that was posted.
    QCOMPARE(cancel.name, QStringLiteral("MESSAGE_FROMUI_SMS_DELETE_PC"));
    QVERIFY(!cancels.first().hasTag);
    QVERIFY(!m_progress->cancelButton()->isEnabled());
    // Without the Cancel before it this step would have made the label "1/3" and the bar 2.
    report(0, 3);
    QCOMPARE(count->text(), QStringLiteral("0/3"));
    QCOMPARE(bar->value(), 1);
    QVERIFY(!m_progress->isHidden());
    // The last step closes it even after Cancel; the close report after it finds it closed.
    report(2, 3);
    QVERIFY(m_progress->isHidden());
    m_pages.device()->emitReport("MESSAGE_FROMUI_SMS_CLOSE_PROGRESS_DIALOG");
    settle();
    QVERIFY(m_progress->isHidden());

    // A second start while showing starts afresh; a one-step request closes on its first report.
    m_page->OnShowProgressBarDlg("MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES", "Archiving", 4);
    // Leaves the dialog cancelled with its button disabled. The next start must clear both, or the
    // new request could not be cancelled and its steps would not be shown.
    m_progress->onBtnCancel();
    report(0, 4);
    m_page->OnShowProgressBarDlg("MESSAGE_FROMUI_SMS_RECVER_MESSAGES", "Restoring", 1);
    QCOMPARE(m_progress->requestName(), QStringLiteral("MESSAGE_FROMUI_SMS_RECVER_MESSAGES"));
    QCOMPARE(count->text(), QStringLiteral("0/1"));
    QCOMPARE(bar->maximum(), 2);
    QVERIFY(m_progress->cancelButton()->isEnabled());
    QVERIFY(!m_progress->isCancelled());
    report(0, 1);
    QVERIFY(m_progress->isHidden());
    // The last step closes the dialog without touching the label, which is why it still reads
    // "0/1".
    QCOMPARE(count->text(), QStringLiteral("0/1"));
}

// ---- delete ----

void TestSmsPageBatch::deleteRows_data()
{
    QTest::addColumn<int>("boxIndex");
    QTest::addColumn<Row>("row");
    QTest::addColumn<bool>("searching");
    // The box code expected in the request: 0 for inbox and reports, 1 sent, 3 drafts, 4
    // important, 5 deleted. It is not the box index and not the box type of the deleted row.
    QTest::addColumn<int>("boxCode");
    // The deleted box's new top row as "ref/storage/status", its box type and archived flag; empty
    // when the message is gone for good.
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<int>("deletedBoxType");
    QTest::addColumn<QString>("archived");

    const int in = CSmsMainWidget::Inbox, sent = CSmsMainWidget::Sent, drafts = CSmsMainWidget::Drafts,
              imp = CSmsMainWidget::Important, del = CSmsMainWidget::Deleted, rep = CSmsMainWidget::Reports;
    // Each case runs twice, once on the box and once on the search results. There the row must
    // leave both tables.
    for (bool s : {false, true}) {
        const QByteArray mode = s ? " (search)" : "";
        QTest::newRow("inbox pc unread" + mode) << in << Row{7, 3, 0} << s << 0 << "7/3/1" << 0 << "0";
        // A SIM message leaves the SIM and is kept on the PC: storage 1 becomes 3, the reference
        // becomes 500, and box type 6 remembers that it was in the SIM inbox.
        QTest::newRow("inbox sim read" + mode) << in << Row{kSim + 4, 1, 1} << s << 0 << "500/3/1" << 6 << "0";
        QTest::newRow("inbox sim unread" + mode) << in << Row{kSim + 4, 1, 0} << s << 0 << "500/3/1" << 6 << "0";
        // Reports have their own pair of marks: an unread one with status 5 arrives as 6, not as
        // 1.
        QTest::newRow("report unread" + mode) << rep << Row{8, 3, 5} << s << 0 << "8/3/6" << 0 << "0";
        QTest::newRow("sent pc sent" + mode) << sent << Row{19, 2, 2} << s << 1 << "19/2/2" << 1 << "0";
        // The unsent status decides the box type too: 3 gives type 2 on the PC and 8 on the SIM,
        // while a sent message gives 1 and 7.
        QTest::newRow("sent pc unsent" + mode) << sent << Row{19, 2, 3} << s << 1 << "19/2/3" << 2 << "0";
        QTest::newRow("sent sim sent" + mode) << sent << Row{kSim + 2, 1, 2} << s << 1 << "500/2/2" << 7 << "0";
        QTest::newRow("sent sim unsent" + mode) << sent << Row{kSim + 2, 1, 3} << s << 1 << "500/2/3" << 8 << "0";
        QTest::newRow("draft" + mode) << drafts << Row{11, 2, 4} << s << 3 << "11/2/4" << 3 << "0";
        // An important message keeps its box type and gets the archived flag "1", so that a later
        // recover can return it to the important box.
        QTest::newRow("important sim" + mode) << imp << Row{12, 3, 1, 6} << s << 4 << "12/3/1" << 6 << "1";
        QTest::newRow("important sent" + mode) << imp << Row{13, 2, 2, 1} << s << 4 << "13/2/2" << 1 << "1";
        QTest::newRow("deleted" + mode) << del << Row{14, 3, 1, 0} << s << 5 << "" << 0 << "";
    }
}

void TestSmsPageBatch::deleteRows()
{
    QFETCH(int, boxIndex);
    QFETCH(Row, row);
    QFETCH(bool, searching);
    QFETCH(int, boxCode);
    QFETCH(QString, deleted);
    QFETCH(int, deletedBoxType);
    QFETCH(QString, archived);

    // The row under test between two others that stay.
    addRow(boxIndex, Row{901, row.storage, row.status == 0 ? 1 : row.status, row.boxType});
    addRow(boxIndex, row);
    addRow(boxIndex, Row{902, row.storage, row.status == 0 ? 1 : row.status, row.boxType});
    // Counted after the rows are added, because for the deleted box itself they are among them:
    // three rows before and two afterwards. For the other boxes it is 0 before and 1 afterwards.
    const int deletedBefore = box(CSmsMainWidget::Deleted)->rowCount();
    showBox(boxIndex);
    CTableWidget *table = box(boxIndex);
    if (searching)
        search(QStringLiteral("text %1").arg(row.ref));
    CTableWidget *current = searching ? m_page->searchTable() : table;
    QCOMPARE(current->rowCount(), searching ? 1 : 3);
    // The table lists 902, the row under test and 901, so it is at index 1. The search for its
    // text leaves it alone at index 0.
    selectRows(current, {searching ? 0 : 1});
    // Holding the answers back freezes the batch after its request, so the running flag and the
    // open dialog can be checked before anything comes in.
    m_pages.device()->hold(true);
    confirmDelete();

    const auto posts = m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_DELETE_PC");
    QCOMPARE(posts.size(), 1);
    QVERIFY(posts.first().data.mapGet(IpcKey::JustLocal).asBool());
    QVERIFY(!posts.first().hasTag);
    BLDeleteSmsReq request;
    GetStructFromDataValue(posts.first().data, request);
    QCOMPARE(request.blFromDeletedBox, boxIndex == CSmsMainWidget::Deleted);
    QCOMPARE(request.blFromArchiveBox, boxIndex == CSmsMainWidget::Important);
    QCOMPARE(request.lstItems.size(), 1);
    const BLDeleteItemInfo &item = request.lstItems.first();
    QCOMPARE(item.nRef, row.ref);
    QCOMPARE(item.nLocation, row.storage);
    QCOMPARE(item.nBoxType, boxCode);
    // Only a request from the sent box carries number, text and sent flag. In the other boxes the
    // two strings stay empty and the flag false, whatever the row holds.
    const bool sentBox = boxIndex == CSmsMainWidget::Sent;
    QCOMPARE(item.strNumber, sentBox ? QStringLiteral("+4917%1").arg(row.ref) : QString());
    QCOMPARE(item.strContent, sentBox ? QStringLiteral("text %1").arg(row.ref) : QString());
    QCOMPARE(item.blSent, sentBox && row.status != 3);
    QVERIFY(m_page->isOperationRunning());
    QVERIFY(!m_progress->isHidden());
    QCOMPARE(m_progress->requestName(), QStringLiteral("MESSAGE_FROMUI_SMS_DELETE_PC"));
    QCOMPARE(m_progress->countLabel()->text(), QStringLiteral("0/1"));

    m_pages.device()->hold(false);
    settle();
    QVERIFY(!m_page->isOperationRunning());
    QVERIFY(m_progress->isHidden());
    CTableWidget *deletedBox = box(CSmsMainWidget::Deleted);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(cell(table, 0, 3), QStringLiteral("902"));
    QCOMPARE(cell(table, 1, 3), QStringLiteral("901"));
    if (searching)
        QCOMPARE(m_page->searchTable()->rowCount(), 0);
    // An empty expectation marks the delete from the deleted box: the message goes for good and no
    // row is added.
    if (deleted.isEmpty()) {
        QCOMPARE(deletedBox->rowCount(), deletedBefore - 1);
    } else {
        QCOMPARE(deletedBox->rowCount(), deletedBefore + 1);
        int top = -1;
        // Finds the expected row by its content in the whole box. If there is none, top stays -1
        // and the check below prints the rows that are there.
        for (int r = 0; r < deletedBox->rowCount(); ++r) {
            if (rowsOf(deletedBox).at(r) == deleted)
                top = r;
        }
        QVERIFY2(top >= 0, qPrintable(rowsOf(deletedBox).join(' ')));
        QCOMPARE(cell(deletedBox, top, 7).toInt(), deletedBoxType);
        QCOMPARE(cell(deletedBox, top, 8), archived);
        QCOMPARE(cell(deletedBox, top, 6), QStringLiteral("+4917%1").arg(row.ref));
        // 75 is the weight of a bold font in Qt 5. A message arrives in the deleted box as read,
        // so its row must be lighter.
        QVERIFY(deletedBox->item(top, 0)->font().weight() < 75);
    }
    // An unread received message is marked read on the way.
    const auto tags = m_pages.device()->requestsNamed("MESSAGE_SMS_MODIFY_TAG");
    // Statuses 0 and 5 are the two unread ones. A row already read must not cause such a request.
    QCOMPARE(tags.size(), (row.status == 0 || row.status == 5) ? 1 : 0);
    QCOMPARE(summary(), fillResult("IDS_SMS_MSG_BOX_DELETE_RESULT", 1, 0));
    const auto queries = m_pages.device()->requestsNamed("MESSAGE_SMS_GET_STORAGE_STATE");
    // The page asks for the storage state once when the batch is over, not once for each message.
    QCOMPARE(queries.size(), 1);
    QCOMPARE(queries.first().tag, QByteArray("SMSMAINDLG_CPP"));
    // In every case of the table a delete arms the PC warning and leaves the SIM one alone, for
    // SIM messages too, since the deleted box keeps them on the PC.
    QVERIFY(m_page->isPcFullWarningArmed());
    QVERIFY(!m_page->isSimFullWarningArmed());
    if (searching)
        search(QString());
}

// One row is selected, yet deleting all must ask for all four. The test then steps through the
// queued answers one by one to see what the page does before and after Cancel.
void TestSmsPageBatch::deleteAllWidensTheSelectionAndCancelsMidway()
{
    for (int ref = 1; ref <= 4; ++ref)
        addRow(CSmsMainWidget::Inbox, Row{ref, 3, 1});
    CTableWidget *inbox = box(CSmsMainWidget::Inbox);
    selectRows(inbox, {2});
    // The script deals with two messages and treats the other two as cancelled. Its answers are
    // queued when the request is posted, so this must be set before confirmDelete().
    m_pages.script()->cancelAfter = 2;
    m_pages.device()->hold(true);
    confirmDelete(true);
    BLDeleteSmsReq request;
    GetStructFromDataValue(m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_DELETE_PC").first().data, request);
    // Row 2 alone, the message with reference 2, was selected; a count of 1 here would mean that
    // the selection was not widened.
    QCOMPARE(request.lstItems.size(), 4);
    QCOMPARE(m_progress->countLabel()->text(), QStringLiteral("0/4"));

    // Two items done: each its row report and its progress step.
    for (int i = 0; i < 4; ++i)
        QVERIFY(m_pages.device()->deliverNext());
    QCOMPARE(inbox->rowCount(), 2);
    QCOMPARE(box(CSmsMainWidget::Deleted)->rowCount(), 2);
    QCOMPARE(m_progress->countLabel()->text(), QStringLiteral("2/4"));
    m_progress->cancelButton()->click();
    QCOMPARE(m_pages.device()->requestsNamed("MESSAGE_COMMON_CANCEL").size(), 1);
    // The rest: a step for each remaining item, the close report, then the reply.
    QCOMPARE(m_pages.device()->queuedNames(),
             (QList<QByteArray>{"MESSAGE_FROMUI_SMS_CONTROL_PROGRESSBAR", "MESSAGE_FROMUI_SMS_CONTROL_PROGRESSBAR",
                                "MESSAGE_FROMUI_SMS_CLOSE_PROGRESS_DIALOG", "MESSAGE_FROMUI_SMS_DELETE_PC",
                                "MESSAGE_COMMON_CANCEL"}));
    // This is the step for the third message, which was not deleted. After Cancel it must neither
    // move the label nor close the dialog.
    QVERIFY(m_pages.device()->deliverNext());
    QCOMPARE(m_progress->countLabel()->text(), QStringLiteral("2/4"));
    QVERIFY(!m_progress->isHidden());
    m_pages.device()->hold(false);
    settle();
    QVERIFY(m_progress->isHidden());
    QVERIFY(!m_page->isOperationRunning());
    QCOMPARE(inbox->rowCount(), 2);
    QCOMPARE(box(CSmsMainWidget::Deleted)->rowCount(), 2);
    // Two of four messages were reported as deleted; those the cancel left over count as failed.
    QCOMPARE(summary(), fillResult("IDS_SMS_MSG_BOX_DELETE_RESULT", 2, 2));
    QCOMPARE(m_page->messageBox()->getButton(2)->isVisible(), true);
    QCOMPARE(m_page->messageBox()->getButton(0)->isVisible(), false);
}

// ---- recover ----

void TestSmsPageBatch::recoverRows_data()
{
    QTest::addColumn<int>("boxIndex");
    QTest::addColumn<Row>("row");
    // The box where the message must turn up. It follows from status, box type and archived flag
    // together, as the rows below show.
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("result");  // the target box's top row, "ref/storage/status"
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("simWarning");

    const int in = CSmsMainWidget::Inbox, sent = CSmsMainWidget::Sent, drafts = CSmsMainWidget::Drafts,
              imp = CSmsMainWidget::Important, del = CSmsMainWidget::Deleted;
    // The first reference that is given to a message put on the SIM.
    const QString simRef = QString::number(kSim + 900);
    QTest::newRow("deleted draft") << del << Row{21, 2, 4, 3} << drafts << "21/2/4" << "Draft" << false;
    QTest::newRow("deleted pc inbox") << del << Row{22, 3, 1, 0} << in << "22/3/1" << "Read" << false;
    // Box type 6 sends the message back to the SIM: the storage changes from 3 to 1, the reference
    // is new, and the SIM warning is armed in place of the PC one.
    QTest::newRow("deleted sim inbox") << del << Row{23, 3, 1, 6} << in << simRef + "/1/1" << "Sim_Read" << true;
    QTest::newRow("deleted sent") << del << Row{24, 2, 2, 1} << sent << "24/2/2" << "Sent" << false;
    QTest::newRow("deleted sim unsent") << del << Row{25, 2, 3, 8} << sent << simRef + "/1/3" << "Sim_Unsent"
                                        << true;
    // The archived flag comes before the box type: the message goes to the important box, not to
    // the inbox, and keeps its reference and storage.
    QTest::newRow("deleted and archived") << del << Row{26, 3, 1, 0, true} << imp << "26/3/1" << "Read" << false;
    // The important box keeps its messages on the PC, so reference and storage stay as they are.
    // Box type 6 still shows in the icon and arms the SIM warning.
    QTest::newRow("deleted and archived sim") << del << Row{27, 3, 1, 6, true} << imp << "27/3/1" << "Sim_Read"
                                              << true;
    QTest::newRow("important pc inbox") << imp << Row{28, 3, 1, 0} << in << "28/3/1" << "Read" << false;
    QTest::newRow("important unsent") << imp << Row{29, 2, 3, 2} << sent << "29/2/3" << "Unsent" << false;
    // Box type 0 alone would mean the inbox; status 6 makes it a report and sends it to the
    // reports box.
    QTest::newRow("important report") << imp << Row{30, 3, 6, 0} << int(CSmsMainWidget::Reports) << "30/3/6"
                                      << "Status_Report_Read" << false;
}

void TestSmsPageBatch::recoverRows()
{
    QFETCH(int, boxIndex);
    QFETCH(Row, row);
    QFETCH(int, target);
    QFETCH(QString, result);
    QFETCH(QString, icon);
    QFETCH(bool, simWarning);

    addRow(boxIndex, Row{901, 3, 1, 0});
    addRow(boxIndex, row);
    showBox(boxIndex);
    CTableWidget *table = box(boxIndex);
    // The row under test was added last, so it is at the top; 901 must be the only one left in the
    // end.
    selectRows(table, {0});
    m_pages.device()->hold(true);
    m_page->onActionRecoverMessages();
    const auto posts = m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_RECVER_MESSAGES");
    QCOMPARE(posts.size(), 1);
    QVERIFY(posts.first().data.mapGet(IpcKey::JustLocal).asBool());
    BLDeleteSmsReq request;
    GetStructFromDataValue(posts.first().data, request);
    QCOMPARE(request.blFromDeletedBox, boxIndex == CSmsMainWidget::Deleted);
    // Exactly one of the two flags is set: a message is recovered either from the deleted or from
    // the important box.
    QCOMPARE(request.blFromArchiveBox, boxIndex != CSmsMainWidget::Deleted);
    QCOMPARE(request.lstItems.size(), 1);
    const BLDeleteItemInfo &item = request.lstItems.first();
    QCOMPARE(item.nBoxType, row.boxType);
    QCOMPARE(item.nStatus, row.status);
    // Messages from the important box count as archived without a flag of their own; for those
    // from the deleted box the flag of the row decides.
    QCOMPARE(item.blArchived, boxIndex == CSmsMainWidget::Important || row.archived);
    QCOMPARE(item.blSent, row.status != 3);
    QCOMPARE(item.strNumber, QStringLiteral("+4917%1").arg(row.ref));
    QCOMPARE(m_progress->requestName(), QStringLiteral("MESSAGE_FROMUI_SMS_RECVER_MESSAGES"));
    // Checked while the answers are held: which warning is armed is settled when the request goes
    // out, not when the result comes.
    QCOMPARE(m_page->isSimFullWarningArmed(), simWarning);
    QCOMPARE(m_page->isPcFullWarningArmed(), !simWarning);

    m_pages.device()->hold(false);
    settle();
    QCOMPARE(rowsOf(table), QStringList{"901/3/1"});
    CTableWidget *to = box(target);
    QVERIFY(to->rowCount() >= 1);
    QCOMPARE(rowsOf(to).first(), result);
    QCOMPARE(cell(to, 0, 6), QStringLiteral("+4917%1").arg(row.ref));
    // Column 0 carries the state icon. It tells SIM from PC and read from unread, which the text
    // columns do not cover.
    QCOMPARE(iconImage(to->item(0, 0)->icon()), iconImage(CSmsMainWidget::stateIcon(icon.toLatin1().constData())));
    QVERIFY(m_progress->isHidden());
    QCOMPARE(summary(), fillResult("IDS_SMS_MSG_BOX_RECOVER_RESULT", 1, 0));
    QCOMPARE(m_pages.device()->requestsNamed("MESSAGE_SMS_GET_STORAGE_STATE").size(), 1);
}

// ---- archive ----

void TestSmsPageBatch::archiveRows_data()
{
    QTest::addColumn<int>("boxIndex");
    QTest::addColumn<Row>("row");
    QTest::addColumn<bool>("searching");
    QTest::addColumn<QString>("important");  // its new top row, "ref/storage/status"
    // The type the important row must remember. The row with status 3 on the SIM gives 8, so a
    // later recover knows both the SIM and that the message was unsent.
    QTest::addColumn<int>("boxType");

    for (bool s : {false, true}) {
        const QByteArray mode = s ? " (search)" : "";
        // Archiving also marks as read: status 0 becomes 1 and, for the report two rows below, 5
        // becomes 6. SIM messages get the PC reference 500.
        QTest::newRow("inbox pc unread" + mode) << int(CSmsMainWidget::Inbox) << Row{31, 3, 0} << s << "31/3/1" << 0;
        QTest::newRow("inbox sim" + mode) << int(CSmsMainWidget::Inbox) << Row{kSim + 3, 1, 1} << s << "500/3/1" << 6;
        QTest::newRow("report unread" + mode) << int(CSmsMainWidget::Reports) << Row{32, 3, 5} << s << "32/3/6" << 0;
        QTest::newRow("sent sim unsent" + mode) << int(CSmsMainWidget::Sent) << Row{kSim + 5, 1, 3} << s << "500/2/3"
                                                << 8;
        QTest::newRow("sent pc" + mode) << int(CSmsMainWidget::Sent) << Row{33, 2, 2} << s << "33/2/2" << 1;
        QTest::newRow("draft" + mode) << int(CSmsMainWidget::Drafts) << Row{34, 2, 4} << s << "34/2/4" << 3;
    }
}

void TestSmsPageBatch::archiveRows()
{
    QFETCH(int, boxIndex);
    QFETCH(Row, row);
    QFETCH(bool, searching);
    QFETCH(QString, important);
    QFETCH(int, boxType);

    addRow(boxIndex, Row{901, row.storage, 1});
    addRow(boxIndex, row);
    showBox(boxIndex);
    CTableWidget *table = box(boxIndex);
    if (searching)
        search(QStringLiteral("text %1").arg(row.ref));
    CTableWidget *current = searching ? m_page->searchTable() : table;
    selectRows(current, {0});
    // Archiving asks no question, so the request is out when this call returns. The answers come
    // with settle() below, which is why the request can be checked first without holding them.
    m_page->onActionArchiveMessages();
    const auto posts = m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES");
    QCOMPARE(posts.size(), 1);
    BLArchiveReq request;
    GetStructFromDataValue(posts.first().data, request);
    QCOMPARE(request.lstItems.size(), 1);
    QCOMPARE(request.lstItems.first().nRef, row.ref);
    QCOMPARE(request.lstItems.first().nBoxType, boxIndex == CSmsMainWidget::Sent ? 1 : (boxIndex == CSmsMainWidget::Drafts ? 3 : 0));
    QCOMPARE(m_progress->requestName(), QStringLiteral("MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES"));
    settle();
    CTableWidget *imp = box(CSmsMainWidget::Important);
    QCOMPARE(imp->rowCount(), 1);
    QCOMPARE(rowsOf(imp).first(), important);
    // In the important and deleted boxes column 7 holds the box type. In the inbox the same column
    // is the unread flag, see moveAndCopy().
    QCOMPARE(cell(imp, 0, 7).toInt(), boxType);
    QVERIFY(imp->item(0, 0)->font().weight() < 75);
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(cell(table, 0, 3), QStringLiteral("901"));
    if (searching)
        QCOMPARE(m_page->searchTable()->rowCount(), 0);
    QCOMPARE(summary(), fillResult("IDS_SMS_MSG_BOX_ARCHIVE_RESULT", 1, 0));
    QVERIFY(m_progress->isHidden());
    QVERIFY(m_page->isPcFullWarningArmed());
    QVERIFY(!m_page->isSimFullWarningArmed());
    QCOMPARE(m_pages.device()->requestsNamed("MESSAGE_SMS_GET_STORAGE_STATE").size(), 1);
    if (searching)
        search(QString());
}

// ---- move and copy ----

void TestSmsPageBatch::moveAndCopy_data()
{
    QTest::addColumn<int>("boxIndex");
    QTest::addColumn<QList<Row>>("rows");  // all selected
    // Moving and copying post the same request and differ only in a flag on each item, so one
    // table covers both.
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("searching");
    QTest::addColumn<QStringList>("after");  // the box's rows, top to bottom
    QTest::addColumn<QString>("icon");       // of the top row
    QTest::addColumn<bool>("bold");
    QTest::addColumn<int>("failed");
    QTest::addColumn<QList<int>>("failing");

    const int in = CSmsMainWidget::Inbox, sent = CSmsMainWidget::Sent;
    // The references of the first and the second message that arrive on the SIM. Which message
    // gets which one shows the order of the request.
    const QString s0 = QString::number(kSim + 900), s1 = QString::number(kSim + 901);
    // Two PC inbox messages to the SIM, one of them unread. A received message arrives read, as the
    // service marks it in the store it went to; a copy's original keeps its mark.
    const QList<Row> pcInbox{{41, 3, 0}, {42, 3, 1}};
    // The new rows go to the top in the order of the request (the box lists 42 above 41, the search
    // results the other way round), then the table on show is sorted again, newest first: in search
    // mode that is the results, so the box keeps the order of insertion.
    QTest::newRow("move pc inbox to sim") << in << pcInbox << false << false << QStringList{s0 + "/1/1", s1 + "/1/1"}
                                          << "Sim_Read" << false << 0 << QList<int>{};
    QTest::newRow("copy pc inbox to sim")
        << in << pcInbox << true << false << QStringList{s0 + "/1/1", "42/3/1", s1 + "/1/1", "41/3/0"} << "Sim_Read"
        << false << 0 << QList<int>{};
    // The results list 41 first, so here 41 becomes s0 and 42 becomes s1. Each goes in at the top
    // of the box, which leaves s1 above s0.
    QTest::newRow("move pc inbox to sim (search)") << in << pcInbox << false << true
                                                   << QStringList{s1 + "/1/1", s0 + "/1/1"} << "Sim_Read" << false
                                                   << 0 << QList<int>{};
    QTest::newRow("copy pc inbox to sim (search)")
        << in << pcInbox << true << true << QStringList{s1 + "/1/1", s0 + "/1/1", "42/3/1", "41/3/0"} << "Sim_Read"
        << false << 0 << QList<int>{};
    // In the other direction storage 1 becomes 3 for the inbox; the sent message below gets 2.
    // Both receive the PC reference 500.
    QTest::newRow("move sim inbox to pc") << in << QList<Row>{{kSim + 1, 1, 1}} << false << false
                                          << QStringList{"500/3/1"} << "Read" << false << 0 << QList<int>{};
    QTest::newRow("move sim sent to pc") << sent << QList<Row>{{kSim + 2, 1, 2}} << false << false
                                         << QStringList{"500/2/2"} << "Sent" << false << 0 << QList<int>{};
    QTest::newRow("copy pc unsent to sim") << sent << QList<Row>{{43, 2, 3}} << true << false
                                           << QStringList{s0 + "/1/3", "43/2/3"} << "Sim_Unsent" << false << 0
                                           << QList<int>{};
    // The first in the request fails: its row stays.
    QTest::newRow("one fails") << in << QList<Row>{{44, 3, 1}, {45, 3, 1}} << false << false
                               << QStringList{"45/3/1", s0 + "/1/1"} << "Read" << false << 1 << QList<int>{45};
}

void TestSmsPageBatch::moveAndCopy()
{
    QFETCH(int, boxIndex);
    QFETCH(QList<Row>, rows);
    QFETCH(bool, copy);
    QFETCH(bool, searching);
    QFETCH(QStringList, after);
    QFETCH(QString, icon);
    QFETCH(bool, bold);
    QFETCH(int, failed);
    QFETCH(QList<int>, failing);

    for (const Row &r : rows)
        addRow(boxIndex, r);
    // The references the script refuses. For the last data row this is 45, which is asked for
    // first; 44 then gets the first SIM reference and 45 keeps its place.
    m_pages.script()->failingRefs = failing;
    showBox(boxIndex);
    CTableWidget *table = box(boxIndex);
    if (searching)
        search(QStringLiteral("text 4"));
    CTableWidget *current = searching ? m_page->searchTable() : table;
    QCOMPARE(current->rowCount(), rows.size());
    // At once, as a range is selected: one row alone would be read and marked read.
    current->selectAll();
    // MoveMessages() and CopyMessages() take their direction from the selection as the menu last
    // saw it, so the menu is set up first. It is hidden at once so that no popup stays open.
    m_page->InitSmsMenu(QPoint(1, 1));
    m_page->contextMenu()->hide();
    // Anything not on the SIM is on the PC and goes to the SIM, whether its storage is 2 or 3.
    const bool toSim = rows.first().storage != 1;
    QCOMPARE(m_page->isSelectionInPc(), toSim);
    m_pages.device()->hold(true);
    if (copy)
        m_page->CopyMessages();
    else
        m_page->MoveMessages();
    // Received and sent messages go out under two request names with different item types, so the
    // checks below are split the same way.
    const QByteArray name = boxIndex == CSmsMainWidget::Inbox ? "MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES"
                                                               : "MESSAGE_FROMUI_SMS_MOVE_OUTBOX_MESSAGES";
    const auto posts = m_pages.device()->requestsNamed(name);
    QCOMPARE(posts.size(), 1);
    QVERIFY(posts.first().data.mapGet(IpcKey::JustLocal).asBool());
    if (boxIndex == CSmsMainWidget::Inbox) {
        BLSmsMoveItems request;
        GetStructFromDataValue(posts.first().data, request);
        QCOMPARE(request.lstItems.size(), rows.size());
        for (const BLSmsMoveReq &item : request.lstItems) {
            QCOMPARE(item.blCopy, copy);
            // The codes of the destination: 1 is the SIM, 4 the PC.
            QCOMPARE(item.nTarget, toSim ? 1 : 4);
        }
    } else {
        BLSmsOutMoveItemList request;
        GetStructFromDataValue(posts.first().data, request);
        QCOMPARE(request.lstItems.size(), rows.size());
        // A sent message is described in full, with number and time. The sent cases each have one
        // row, so the first item is the first row.
        const BLSmsOutMoveItem &item = request.lstItems.first();
        QCOMPARE(item.nRef, rows.first().ref);
        QCOMPARE(item.strNumber, QStringLiteral("+4917%1").arg(rows.first().ref));
        // The length of a time such as "2026/12/01 10:43:00": ten characters of date, a space and
        // eight of time.
        QCOMPARE(item.strDateTime.size(), 19);
        QCOMPARE(item.blSent, rows.first().status == 2);
        QCOMPARE(item.blCopy, copy);
        QCOMPARE(item.nTarget, toSim ? 1 : 4);
        QVERIFY(!item.blReserved);
    }
    QCOMPARE(m_progress->requestName(), QString::fromLatin1(name));
    m_pages.device()->hold(false);
    settle();
    QCOMPARE(rowsOf(table), after);
    QCOMPARE(iconImage(table->item(0, 0)->icon()), iconImage(CSmsMainWidget::stateIcon(icon.toLatin1().constData())));
    QCOMPARE(table->item(0, 0)->font().weight() == 75, bold);
    if (boxIndex == CSmsMainWidget::Inbox) {
        // Unread rows, old and new, are bold, carry the unread flag and are the ones counted.
        int unreadRows = 0;
        // Only the copy of 41 in the plain box and in search mode leaves an unread row, the
        // original. The loop demands that font, flag and the page's own count agree on it.
        for (int r = 0; r < table->rowCount(); ++r) {
            const bool unread = cell(table, r, 4) == QLatin1String("0");
            unreadRows += unread ? 1 : 0;
            QCOMPARE(table->item(r, 0)->font().weight() == 75, unread);
            // In the inbox column 7 is the unread flag, and it has to change together with the
            // status.
            QCOMPARE(cell(table, r, 7), unread ? QStringLiteral("1") : QStringLiteral("0"));
        }
        int pc = 0, sim = 0, reports = 0;
        m_page->getUnreadMessageCount(pc, sim, reports);
        QCOMPARE(pc + sim, unreadRows);
    }
    if (searching) {
        // The search runs again over the changed box.
        QTRY_COMPARE(m_page->searchTable()->rowCount(), after.size());
        search(QString());
    }
    QCOMPARE(summary(), fillResult(copy ? "IDS_SMS_MSG_BOX_COPY_RESULT" : "IDS_SMS_MSG_BOX_MOVE_RESULT",
                                   rows.size() - failed, failed));
    // The warning goes with the place that receives the messages: a move or copy to the SIM arms
    // the SIM one, the other direction the PC one.
    QCOMPARE(m_page->isSimFullWarningArmed(), toSim);
    QCOMPARE(m_page->isPcFullWarningArmed(), !toSim);
    QVERIFY(m_progress->isHidden());
    QVERIFY(!m_page->isOperationRunning());
}

// Gives the page a reply made by hand while the real one is held. One unknown message in the list
// must not stop the pairs after it from being applied.
void TestSmsPageBatch::moveResultWithAnUnmatchedPairGoesOn()
{
    addRow(CSmsMainWidget::Inbox, Row{51, 3, 1});
    addRow(CSmsMainWidget::Inbox, Row{52, 3, 1});
    CTableWidget *inbox = box(CSmsMainWidget::Inbox);
    selectRows(inbox, {0, 1});
    m_page->InitSmsMenu(QPoint(1, 1));
    m_page->contextMenu()->hide();
    m_pages.device()->hold(true);
    m_page->MoveMessages();
    QVERIFY(m_page->isOperationRunning());

    // The first pair names a message that was never selected.
    BLSmsMoveResult result;
    // Each pair is the new reference, then the old one. There is no row with 99, so the page logs
    // row -1 and goes on; 52 becomes kSim + 8 and 51 becomes kSim + 9.
    result.lstMoved = {{kSim + 7, 99}, {kSim + 8, 52}, {kSim + 9, 51}};
    CDataValue reply;
    reply.mapSet(IpcKey::ErrorCode, CDataValue(0));
    // mapSet() hands back the stored value, so the result is written directly into the reply under
    // ResponseData.
    GetDataValueFromStruct(result, reply.mapSet(IpcKey::ResponseData, CDataValue()));
    LogCapture log;
    m_page->handleMoveMessageResult(&reply);
    QVERIFY(log.contains("SMS ERROR+++ handleMoveMessageResule: nCurRow = -1"));
    QCOMPARE(rowsOf(inbox), (QStringList{QString::number(kSim + 8) + "/1/1", QString::number(kSim + 9) + "/1/1"}));
    // The summary counts the pairs of the reply, not the rows changed: three moved, although the
    // table has only two rows.
    QCOMPARE(summary(), fillResult("IDS_SMS_MSG_BOX_MOVE_RESULT", 3, 0));
    QVERIFY(!m_page->isOperationRunning());
    // The real reply is still queued and comes after the batch has ended. It is let through here,
    // and holding is switched off, so that neither reaches the next test.
    m_pages.device()->deliverAll();
    m_pages.device()->hold(false);
}

// A move that failed in part. The page must still apply the pair that worked and add the reason of
// the device below the counts.
void TestSmsPageBatch::moveTheModemFailedOnSaysWhy()
{
    addRow(CSmsMainWidget::Inbox, Row{61, 3, 1});
    addRow(CSmsMainWidget::Inbox, Row{62, 3, 1});
    selectRows(box(CSmsMainWidget::Inbox), {0, 1});
    m_page->InitSmsMenu(QPoint(1, 1));
    m_page->contextMenu()->hide();
    m_pages.device()->hold(true);
    m_page->MoveMessages();

    BLSmsMoveResult result;
    result.lstMoved = {{kSim + 7, 62}};
    result.lstFailed = {61};
    result.strDeviceError = QStringLiteral("the modem is gone");
    CDataValue reply;
    // An error code other than 0 does not make the lists void: one message moved and one failed,
    // so the summary is filled with 1 and 1.
    reply.mapSet(IpcKey::ErrorCode, CDataValue(1));
    GetDataValueFromStruct(result, reply.mapSet(IpcKey::ResponseData, CDataValue()));
    m_page->handleMoveMessageResult(&reply);
    QCOMPARE(summary(), fillResult("IDS_SMS_MSG_BOX_MOVE_RESULT", 1, 1) + QLatin1Char('\n')
                            + CTextFormat::fill(localizedString(QStringLiteral("IDS_SMS_MSG_BOX_DEVICE_REASON")),
                                                {QStringLiteral("the modem is gone")}));
    m_pages.device()->deliverAll();
    m_pages.device()->hold(false);
}

// ---- a batch never locks the page ----

void TestSmsPageBatch::everyFinalReplyEndsTheOperation_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("code");
    // Without the last step nothing but the final reply can close the dialog, which is the point
    // of these rows.
    QTest::addColumn<bool>("dropLastStep");
    // References whose row report does not arrive. Delete, archive and recover count a message as
    // done when its report came, so each reference listed here turns one success into a failure.
    QTest::addColumn<QList<int>>("lostReports");
    QTest::addColumn<int>("succeeded");
    QTest::addColumn<int>("failed");

    QTest::newRow("delete, last step lost") << "delete" << 0 << true << QList<int>{} << 3 << 0;
    QTest::newRow("delete, not delivered") << "delete" << int(IpcReplyCode::NotDelivered) << false << QList<int>{62}
                                           << 2 << 1;
    // The reply itself failed, but all three row reports had come before it, so the summary says 3
    // and 0.
    QTest::newRow("archive, not delivered") << "archive" << int(IpcReplyCode::NotDelivered) << true << QList<int>{}
                                            << 3 << 0;
    QTest::newRow("recover, refused") << "recover" << 1003 << false << QList<int>{61, 63} << 1 << 2;
    // A move has no row reports; its result comes in the reply alone. When that is not delivered,
    // all three count as failed.
    QTest::newRow("move, not delivered") << "move" << int(IpcReplyCode::NotDelivered) << true << QList<int>{} << 0
                                         << 3;
    QTest::newRow("copy, last step lost") << "copy" << 0 << true << QList<int>{} << 3 << 0;
}

void TestSmsPageBatch::everyFinalReplyEndsTheOperation()
{
    QFETCH(QString, operation);
    QFETCH(int, code);
    QFETCH(bool, dropLastStep);
    QFETCH(QList<int>, lostReports);
    QFETCH(int, succeeded);
    QFETCH(int, failed);

    const int b = operation == "recover" ? CSmsMainWidget::Deleted : CSmsMainWidget::Inbox;
    // Listed as 63, 62, 61, 60. The three at the top are selected, and 60 stays at the bottom for
    // the check that the page can be used again.
    for (int ref : {60, 61, 62, 63})
        addRow(b, Row{ref, 3, 1, 0});
    showBox(b);
    selectRows(box(b), {0, 1, 2});
    m_page->InitSmsMenu(QPoint(1, 1));
    m_page->contextMenu()->hide();
    // The script has to be set up before the batch starts, since the answers are made from these
    // values. The log is captured from here too, so that it holds the line about the reply.
    m_pages.script()->batchCode = code;
    m_pages.script()->dropLastProgress = dropLastStep;
    m_pages.script()->droppedReports = lostReports;
    LogCapture log;
    const char *text = nullptr;
    QByteArray request;
    if (operation == "delete") {
        confirmDelete();
        text = "IDS_SMS_MSG_BOX_DELETE_RESULT";
        request = "MESSAGE_FROMUI_SMS_DELETE_PC";
    } else if (operation == "archive") {
        m_page->onActionArchiveMessages();
        text = "IDS_SMS_MSG_BOX_ARCHIVE_RESULT";
        request = "MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES";
    } else if (operation == "recover") {
        m_page->onActionRecoverMessages();
        text = "IDS_SMS_MSG_BOX_RECOVER_RESULT";
        request = "MESSAGE_FROMUI_SMS_RECVER_MESSAGES";
    } else {
        m_page->MoveMessages(operation == "copy");
        text = operation == "copy" ? "IDS_SMS_MSG_BOX_COPY_RESULT" : "IDS_SMS_MSG_BOX_MOVE_RESULT";
        request = "MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES";
    }
    // The answers are not held in this test, yet the dialog is still open here, because they come
    // in only with settle().
    QVERIFY(!m_progress->isHidden());
    settle();
    QVERIFY(m_progress->isHidden());
    QVERIFY(!m_page->isOperationRunning());
    QCOMPARE(summary(), fillResult(text, succeeded, failed));
    QCOMPARE(m_pages.device()->requestsNamed("MESSAGE_SMS_GET_STORAGE_STATE").size(), 1);
    // A reply with an error code leaves a log line with the name of the request; a reply with code
    // 0 must leave none.
    QCOMPARE(log.contains(QString::fromLatin1(request + " answered")), code != 0);
    // The page answers clicks again.
    const int last = box(b)->rowCount() - 1;
    QCOMPARE(cell(box(b), last, 3), QStringLiteral("60"));
    // Selecting one row shows its text in the reading pane. A page still locked by the batch would
    // not react.
    selectRows(box(b), {last});
    QVERIFY(m_page->readingPane()->toPlainText().contains(QStringLiteral("text 60")));
}

void TestSmsPageBatch::cancelMidwayEndsEveryOperation_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("boxIndex");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("resultText");
    // The box that receives the one message done, and how many rows it has then.
    QTest::addColumn<int>("target");
    // Three messages, one done before the cancel. Delete, recover and archive put one row into an
    // empty box; a move swaps one row and leaves three; a copy adds one and makes four.
    QTest::addColumn<int>("targetRows");

    QTest::newRow("delete") << "delete" << int(CSmsMainWidget::Inbox) << QByteArray("MESSAGE_FROMUI_SMS_DELETE_PC")
                            << QByteArray("IDS_SMS_MSG_BOX_DELETE_RESULT") << int(CSmsMainWidget::Deleted) << 1;
    QTest::newRow("recover") << "recover" << int(CSmsMainWidget::Deleted)
                             << QByteArray("MESSAGE_FROMUI_SMS_RECVER_MESSAGES")
                             << QByteArray("IDS_SMS_MSG_BOX_RECOVER_RESULT") << int(CSmsMainWidget::Inbox) << 1;
    QTest::newRow("archive") << "archive" << int(CSmsMainWidget::Inbox)
                             << QByteArray("MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES")
                             << QByteArray("IDS_SMS_MSG_BOX_ARCHIVE_RESULT") << int(CSmsMainWidget::Important) << 1;
    QTest::newRow("move") << "move" << int(CSmsMainWidget::Inbox) << QByteArray("MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES")
                          << QByteArray("IDS_SMS_MSG_BOX_MOVE_RESULT") << int(CSmsMainWidget::Inbox) << 3;
    QTest::newRow("copy") << "copy" << int(CSmsMainWidget::Inbox) << QByteArray("MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES")
                          << QByteArray("IDS_SMS_MSG_BOX_COPY_RESULT") << int(CSmsMainWidget::Inbox) << 4;
}

// Cancel is pressed before any answer has come in. Whatever the operation, the page must name the
// right request, end the batch and count one done and two not done.
void TestSmsPageBatch::cancelMidwayEndsEveryOperation()
{
    QFETCH(QString, operation);
    QFETCH(int, boxIndex);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, resultText);
    QFETCH(int, target);
    QFETCH(int, targetRows);

    // Status 1 and box type 0 make these plain read PC messages, so recover takes them from the
    // deleted box back to the inbox.
    for (int ref : {1, 2, 3})
        addRow(boxIndex, Row{ref, 3, 1, 0});
    showBox(boxIndex);
    box(boxIndex)->selectAll();
    m_page->InitSmsMenu(QPoint(1, 1));
    m_page->contextMenu()->hide();
    // The service sees the cancel after the first message.
    m_pages.script()->cancelAfter = 1;
    m_pages.device()->hold(true);
    if (operation == "delete")
        confirmDelete();
    else if (operation == "recover")
        m_page->onActionRecoverMessages();
    else if (operation == "archive")
        m_page->onActionArchiveMessages();
    else
        m_page->MoveMessages(operation == "copy");
    QCOMPARE(m_progress->requestName(), QString::fromLatin1(request));
    m_progress->cancelButton()->click();
    const auto cancels = m_pages.device()->requestsNamed("MESSAGE_COMMON_CANCEL");
    QCOMPARE(cancels.size(), 1);
    BLCancelMessage cancel;
    GetStructFromDataValue(cancels.first().data, cancel);
    QCOMPARE(cancel.name, QString::fromLatin1(request));
    m_pages.device()->hold(false);
    settle();
    QVERIFY(m_progress->isHidden());
    QVERIFY(!m_page->isOperationRunning());
    QCOMPARE(summary(), fillResult(resultText.constData(), 1, 2));
    QCOMPARE(box(target)->rowCount(), targetRows);
    // For move and copy the two boxes are the same, and the row count above has covered them.
    if (boxIndex != target)
        QCOMPARE(box(boxIndex)->rowCount(), 2);
}

// The plug-in is reset while a delete is in flight. The answers already queued then meet a page
// without a batch and must not bring rows, boxes or requests back.
void TestSmsPageBatch::lateReportsAfterAnUnplugChangeNothing()
{
    for (int ref : {71, 72})
        addRow(CSmsMainWidget::Inbox, Row{ref, 3, 0});
    selectRows(box(CSmsMainWidget::Inbox), {0, 1});
    m_pages.device()->hold(true);
    confirmDelete();
    QVERIFY(m_page->isOperationRunning());
    // Ends the batch, closes the dialog and empties the tables, all before the first answer is let
    // through.
    m_pages.plugin().reset();
    QVERIFY(!m_page->isOperationRunning());
    QVERIFY(m_progress->isHidden());
    // Forgets the delete and what came with it, so that any request seen below can only come from
    // a late answer.
    m_pages.device()->clearRequests();
    m_page->messageBox()->hide();
    LogCapture log;
    m_pages.device()->hold(false);
    settle();
    QCOMPARE(box(CSmsMainWidget::Deleted)->rowCount(), 0);
    QCOMPARE(box(CSmsMainWidget::Inbox)->rowCount(), 0);
    QVERIFY(m_page->messageBox()->isHidden());
    QVERIFY(m_pages.device()->requestsNamed("MESSAGE_SMS_GET_STORAGE_STATE").isEmpty());
    QVERIFY(m_pages.device()->requestsNamed("MESSAGE_SMS_MODIFY_TAG").isEmpty());
    // One line for each of the two selected rows; the reply that closes the batch is logged
    // separately below.
    QCOMPARE(log.linesContaining("no MESSAGE_FROMUI_SMS_DELETE_PC running, report ignored").size(), 2);
    QVERIFY(log.contains("handleDeleteMessageResult: no MESSAGE_FROMUI_SMS_DELETE_PC running, reply ignored"));
    // Reports of every batch kind, with no batch running.
    CDataValue done;
    GetDataValueFromStruct(BLDeleteSuccessItem{3, 71, 71, QString()}, done);
    // The names cover row reports as well as replies to move and archive, each sent with an error
    // code. None of them may open a result box or ask for the storage state.
    for (const QByteArray &report : {QByteArray("MESSAGE_SMS_DELETE_UI_ITEM"), QByteArray("MESSAGE_SMS_RECOBER_UI_ITEM"),
                                     QByteArray("MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES_RPT"),
                                     QByteArray("MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES"),
                                     QByteArray("MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES")})
        m_pages.device()->emitReport(report, done, IpcReplyCode::NotDelivered);
    settle();
    QVERIFY(m_page->messageBox()->isHidden());
    QVERIFY(m_pages.device()->requestsNamed("MESSAGE_SMS_GET_STORAGE_STATE").isEmpty());
    QCOMPARE(box(CSmsMainWidget::Important)->rowCount() + box(CSmsMainWidget::Inbox)->rowCount(), 0);
}

// A report takes effect only if both reference and storage match a selected row. The two made here
// each fail in one of them and are passed directly to the handler while the real answers are held.
void TestSmsPageBatch::reportsOfUnselectedRowsChangeNothing()
{
    for (int ref : {81, 82, 83})
        addRow(CSmsMainWidget::Inbox, Row{ref, 3, 1});
    CTableWidget *inbox = box(CSmsMainWidget::Inbox);
    selectRows(inbox, {0});  // ref 83
    m_pages.device()->hold(true);
    confirmDelete();
    // Another row's message, and the selected one under the wrong storage.
    CDataValue other, wrongStorage;
    GetDataValueFromStruct(BLDeleteSuccessItem{3, 82, 82, QString()}, other);
    GetDataValueFromStruct(BLDeleteSuccessItem{1, 83, 83, QString()}, wrongStorage);
    CDataValue report;
    report.mapSet(IpcKey::ResponseData, other);
    m_page->handleDeleteUIListItems(&report);
    report.mapSet(IpcKey::ResponseData, wrongStorage);
    m_page->handleDeleteUIListItems(&report);
    // The handler has to bear a call without a value too.
    m_page->handleDeleteUIListItems(nullptr);
    QCOMPARE(rowsOf(inbox), (QStringList{"83/3/1", "82/3/1", "81/3/1"}));
    QCOMPARE(box(CSmsMainWidget::Deleted)->rowCount(), 0);
    m_pages.device()->hold(false);
    settle();
    // Now the real report for 83 has arrived and removed that row alone.
    QCOMPARE(rowsOf(inbox), (QStringList{"82/3/1", "81/3/1"}));
    // A second report of the same message finds nothing any more.
    m_pages.device()->emitReport("MESSAGE_SMS_DELETE_UI_ITEM", other);
    settle();
    QCOMPARE(rowsOf(inbox), (QStringList{"82/3/1", "81/3/1"}));
}

// Calls every batch command with nothing to work on, box by box. None may ask a question, open the
// dialog or start a batch, which would then wait for an answer that does not come.
void TestSmsPageBatch::commandsOnAnEmptyTableDoNothing()
{
    for (int b = 0; b < CSmsMainWidget::BoxCount; ++b) {
        showBox(b);
        m_page->onBtnDelete(false);
        m_page->DeleteAllMessages();
        QVERIFY(m_page->messageBox()->isHidden());
        // The slot behind the Yes button, called without a question, must also cope with an empty
        // table.
        m_page->onBtnMessageBoxOKDelete();
        m_page->onActionRecoverMessages();
        m_page->onActionArchiveMessages();
        m_page->MoveMessages();
        m_page->CopyMessages();
        QVERIFY(!m_page->isOperationRunning());
        QVERIFY(m_progress->isHidden());
    }
    // Rows, but none selected.
    addRow(CSmsMainWidget::Inbox, Row{91, 3, 1});
    showBox(CSmsMainWidget::Inbox);
    selectRows(box(CSmsMainWidget::Inbox), {});
    m_page->onBtnDelete(false);
    QVERIFY(m_page->messageBox()->isHidden());
    m_page->onActionArchiveMessages();
    m_page->MoveMessages();
    // Looks at requests of every name, so not a single one may have gone out since init().
    QVERIFY(m_pages.device()->requests().isEmpty());
    QVERIFY(!m_page->isOperationRunning());
}

void TestSmsPageBatch::aMissingTableIsLogged()
{
    // A second page whose description lacks the reports table; its inbox starts each batch, then the
    // reports box, which has no table, is on show when the answers come.
    QHash<QString, QWidget *> *controls = globalControlList();
    // Taken out of the global list before the second page is built, so that the page finds no
    // table under this name. It has to go back in at the end, as the list is shared.
    QWidget *reports = controls->take(QStringLiteral("SMS_MAIN_TABLEWIDGET_REPORT"));
    {
        CSmsMainWidget page(QStringLiteral("SMS_SECOND_PAGE"), nullptr);
        page.init();
        CTableWidget *inbox = page.table(CSmsMainWidget::Inbox);
        page.InsertMessageToInboxorOutbox(inbox, {3, 1, 7, 0, "+4917", "text", "2026/12/01 10:00:00"}, false);
        LogCapture log;
        // Starts a batch from the inbox with the answers held, changes to the reports box, then
        // lets the answers in. They thus meet a current box without a table.
        const auto run = [&](const std::function<void()> &start) {
            page.onBtnInbox();
            inbox->selectAll();
            page.InitMenuActionsStatus();
            m_pages.device()->hold(true);
            start();
            QVERIFY(page.isOperationRunning());
            page.onBtnReport();
            m_pages.device()->hold(false);
            settle();
            // Even if no table can be updated the batch must end, or the page would take no
            // further command.
            QVERIFY(!page.isOperationRunning());
        };
        run([&] {
            page.onBtnDelete(false);
            page.messageBox()->getButton(0)->click();
        });
        QVERIFY(log.contains("SMS ERROR+++ handleDeleteUIListItems: pCurTable is invalid"));
        run([&] { page.onActionArchiveMessages(); });
        QVERIFY(log.contains("SMS ERROR+++ handleArchiveUIListItem: pCurTable is invalid"));
        run([&] { page.MoveMessages(); });
        QVERIFY(log.contains("SMS ERROR+++ handleMoveMessageResult: pCurTable is invalid"));
        // The reports could not be applied to a table, so the inbox row is still there after
        // delete, archive and move, and each run had a row to select.
        QCOMPARE(inbox->rowCount(), 1);
        // The reports box is still on show, so here the command itself finds no table and logs it
        // before anything is sent.
        page.onActionArchiveMessages();
        QVERIFY(log.contains("SMS ERROR+++ onActionArchive: pCurTable is invalid"));
    }
    controls->insert(QStringLiteral("SMS_MAIN_TABLEWIDGET_REPORT"), reports);
    settle();
}

void TestSmsPageBatch::editedMessageLosesItsOldRow_data()
{
    QTest::addColumn<int>("ref");
    QTest::addColumn<int>("boxCode");
    QTest::addColumn<QStringList>("drafts");

    // Box code 3 names the drafts and 1 the sent box. Code 2 names neither and -1 matches no
    // message, so those two calls remove nothing.
    QTest::newRow("draft 7") << 7 << 3 << QStringList{"8/2/4"};
    QTest::newRow("box code 2") << 7 << 2 << QStringList{"7/2/4", "8/2/4"};
    QTest::newRow("no old message") << -1 << 3 << QStringList{"7/2/4", "8/2/4"};
    QTest::newRow("other box") << 7 << 1 << QStringList{"7/2/4", "8/2/4"};
}

void TestSmsPageBatch::editedMessageLosesItsOldRow()
{
    QFETCH(int, ref);
    QFETCH(int, boxCode);
    QFETCH(QStringList, drafts);
    addRow(CSmsMainWidget::Drafts, Row{8, 2, 4});
    addRow(CSmsMainWidget::Drafts, Row{7, 2, 4});
    // A sent row of the same reference stays unless the sent box is named.
    addRow(CSmsMainWidget::Sent, Row{7, 2, 2});
    // Box code and reference must both fit. With 7 and 3 the draft goes and the sent row with the
    // same reference stays; with 7 and 1 it is the other way round.
    m_page->onHandleDeleteOldUIMsg(ref, boxCode);
    QCOMPARE(rowsOf(box(CSmsMainWidget::Drafts)), drafts);
    QCOMPARE(box(CSmsMainWidget::Sent)->rowCount(), boxCode == 1 ? 0 : 1);
}

// Runs the five operations with result texts that hold a %n. In printf this would store through a
// pointer; here it has to come out as plain text.
void TestSmsPageBatch::hostileResultTextsAreFilledSafely()
{
    QHash<QString, QString> texts;
    for (const char *id : {"IDS_SMS_MSG_BOX_DELETE_RESULT", "IDS_SMS_MSG_BOX_RECOVER_RESULT",
                           "IDS_SMS_MSG_BOX_ARCHIVE_RESULT", "IDS_SMS_MSG_BOX_MOVE_RESULT",
                           "IDS_SMS_MSG_BOX_COPY_RESULT"})
        texts.insert(QLatin1String(id), QStringLiteral("%s%n|") + QLatin1String(id));
    ScopedLanguage hostile(texts);
    QVERIFY(hostile.isValid());

    // Each operation below handles one message, so %s becomes 1 and the rest of the text stays as
    // it is: "1%n|" and the name of the text.
    const auto expect = [](const char *id) { return QStringLiteral("1%n|") + QLatin1String(id); };
    addRow(CSmsMainWidget::Inbox, Row{95, 3, 1});
    addRow(CSmsMainWidget::Inbox, Row{96, 3, 1});
    // Row 0 is 96. It is deleted, recovered to the top of the inbox and then archived, which
    // leaves 95 alone for the copy.
    selectRows(box(CSmsMainWidget::Inbox), {0});
    confirmDelete();
    settle();
    QCOMPARE(summary(), expect("IDS_SMS_MSG_BOX_DELETE_RESULT"));
    m_page->onBtnDeleted();
    selectRows(box(CSmsMainWidget::Deleted), {0});
    m_page->onActionRecoverMessages();
    settle();
    QCOMPARE(summary(), expect("IDS_SMS_MSG_BOX_RECOVER_RESULT"));
    m_page->onBtnInbox();
    selectRows(box(CSmsMainWidget::Inbox), {0});
    m_page->onActionArchiveMessages();
    settle();
    QCOMPARE(summary(), expect("IDS_SMS_MSG_BOX_ARCHIVE_RESULT"));
    selectRows(box(CSmsMainWidget::Inbox), {0});
    m_page->InitSmsMenu(QPoint(1, 1));
    m_page->contextMenu()->hide();
    m_page->CopyMessages();
    settle();
    QCOMPARE(summary(), expect("IDS_SMS_MSG_BOX_COPY_RESULT"));
    // The copy on the SIM went in at the top, so the original on the PC is now at index 1, and the
    // move goes from PC to SIM again.
    selectRows(box(CSmsMainWidget::Inbox), {1});
    m_page->InitSmsMenu(QPoint(1, 1));
    m_page->contextMenu()->hide();
    m_page->MoveMessages();
    settle();
    QCOMPARE(summary(), expect("IDS_SMS_MSG_BOX_MOVE_RESULT"));
}

// ---- CSV export ----

namespace {

// A file that is not there reads as empty, so a comparison with the expected content fails without
// a check of its own.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The columns are name, number, text and time. Every cell is quoted and followed by a comma, the
// last one too, and the line ends with CR and LF.
QByteArray headerLine()
{
    return "\"" + localizedString("IDS_SMS_MAIN_LIST_COLUMN_NAME_NUMBER").toUtf8() + "\",\""
           + localizedString("IDS_SMS_EXPORT_COLUMN_NUMBER").toUtf8() + "\",\""
           + localizedString("IDS_SMS_EDIT_STATIC_MESSAGES").toUtf8() + "\",\""
           + localizedString("IDS_SMS_MAIN_LIST_COLUMN_TIME").toUtf8() + "\",\r\n";
}

} // namespace

// Follows an export from the question for a name to the bytes in the file. The asker takes the
// place of the file dialog, which would block the test.
void TestSmsPageBatch::exportWritesTheSelectedRows()
{
    QTemporaryDir dir;
    int asked = 0;
    m_page->setExportNameAsker([&](QWidget *parent) {
        ++asked;
        // QCOMPARE contains a plain return, which does not compile in a lambda that returns a
        // string. The inner lambda returns nothing and so can hold it.
        [&] { QCOMPARE(parent, static_cast<QWidget *>(m_page)); }();
        return dir.filePath("messages");
    });
    // A contact's name comes with its number.
    PhoneBookStandIn phoneBook;
    phoneBook.setContacts({{"Bob", "+4917001"}});
    const CDataValue ready(false);
    // Tells the page that the phone book has changed, so that the number +4917001 is found under
    // the name Bob.
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_PB_LIST_READY", &ready);
    m_pages.settle();
    // Nothing selected: no question, no file.
    addRow(CSmsMainWidget::Inbox, Row{1, 3, 1});
    // A list of two numbers with a separator at its end. The file shows it without that last
    // separator and, as no contact fits, in the name column too.
    m_page->InsertMessageToInboxorOutbox(box(CSmsMainWidget::Inbox),
                                         {3, 1, 2, 0, "+491;+492;", "say \"hi\", ok", "2026/12/02 08:00:00"}, false);
    m_page->InsertMessageToInboxorOutbox(box(CSmsMainWidget::Inbox), {1, 1, kSim + 3, 0, "+4917001", "", "2026/12/03 09:00:00"},
                                         false);
    selectRows(box(CSmsMainWidget::Inbox), {});
    m_page->ExportSelectedMessagesAsCSV();
    QCOMPARE(asked, 0);

    // Rows 0 and 1, in the order of the selection; the quotes doubled, the empty text a space.
    selectRows(box(CSmsMainWidget::Inbox), {0, 1});
    m_page->ExportSelectedMessagesAsCSV();
    QCOMPARE(asked, 1);
    // A plain number is written as it is; a list of numbers could run as a formula and reads as text.
    const QByteArray expected = "\xEF\xBB\xBF" + headerLine() + "\"Bob\",\"+4917001\",\" \",\"2026/12/03 09:00:00\",\r\n"
                                + "\"'+491;+492\",\"'+491;+492\",\"say \"\"hi\"\", ok\",\"2026/12/02 08:00:00\",\r\n";
    // The whole file is compared byte by byte: the UTF-8 mark, the header and two rows. The
    // unselected third row must not be in it.
    QCOMPARE(readAll(dir.filePath("messages.csv")), expected);
    // Created owner-only, as the user data is.
    const QFileDevice::Permissions mode = QFile::permissions(dir.filePath("messages.csv"));
    QVERIFY(mode & QFileDevice::WriteOwner);
    QCOMPARE(int(mode & 0x00FF), 0);  // nothing for group and others
    // The suffix is added before the file is made, so nothing may exist under the bare name.
    QVERIFY(!QFileInfo::exists(dir.filePath("messages")));
    QCOMPARE(summary(), localizedString("IDS_SMS_MSG_BOX_EXPORT_SUCCESS"));

    // Exporting all writes every row, top to bottom, and leaves the selection as it was.
    m_page->messageBox()->hide();
    selectRows(box(CSmsMainWidget::Inbox), {1});
    m_page->setExportNameAsker([&](QWidget *) { return dir.filePath("all.csv"); });
    m_page->ExportAllMessagesAsCSV();
    // One header and three rows give four line ends; none of the texts has a line break of its
    // own.
    QCOMPARE(readAll(dir.filePath("all.csv")).count("\r\n"), 1 + 3);
    QVERIFY(readAll(dir.filePath("all.csv")).endsWith("\"+49171\",\"+49171\",\"text 1\",\"2026/12/01 10:01:00\",\r\n"));
    // The export covers every row although only one is selected, and the user must find the same
    // single row selected afterwards.
    QCOMPARE(m_page->getSelectedRowCount(box(CSmsMainWidget::Inbox)), 1);
    QCOMPARE(box(CSmsMainWidget::Inbox)->selectedItems().first()->row(), 1);

    // A cancelled name dialog: a log line and nothing else.
    m_page->messageBox()->hide();
    m_page->setExportNameAsker([](QWidget *) { return QString(); });
    LogCapture log;
    m_page->ExportAllMessagesAsCSV();
    QVERIFY(log.contains("SMS ERROR+++ ExportMessage: filename empty"));
    QVERIFY(m_page->messageBox()->isHidden());
    QCOMPARE(m_page->getSelectedRowCount(box(CSmsMainWidget::Inbox)), 1);
    // Puts the page's own dialog back. The askers above refer to variables of this function, so
    // none may stay set after it returns.
    m_page->setExportNameAsker(nullptr);
}

// A spreadsheet may run a cell that begins with one of these characters. Such a cell gets an
// apostrophe in front; a plus sign followed by digits only is a phone number and stays as it is.
void TestSmsPageBatch::exportCellsAreGuarded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("cell");
    QTest::newRow("formula") << "=1+1" << QByteArray("\"'=1+1\",");
    QTest::newRow("at") << "@SUM(A1)" << QByteArray("\"'@SUM(A1)\",");
    QTest::newRow("minus") << "-2+3" << QByteArray("\"'-2+3\",");
    // Both rules meet here: the apostrophe goes before the tab, and the quotes inside the text are
    // doubled.
    QTest::newRow("tab, then formula") << "\t=HYPERLINK(\"x\")" << QByteArray("\"'\t=HYPERLINK(\"\"x\"\")\",");
    QTest::newRow("CR, then formula") << "\r=1+1" << QByteArray("\"'\r=1+1\",");
    QTest::newRow("plain number") << "+15550120008" << QByteArray("\"+15550120008\",");
    QTest::newRow("digits") << "5550199" << QByteArray("\"5550199\",");
    QTest::newRow("plus, then more than digits") << "+1555+SUM(1)" << QByteArray("\"'+1555+SUM(1)\",");
    QTest::newRow("a plain text") << "see you" << QByteArray("\"see you\",");
}

void TestSmsPageBatch::exportCellsAreGuarded()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, cell);
    QTemporaryDir dir;
    CCsvFileHandler file;
    // Opened this way the file holds just the row written, with no UTF-8 mark and no header line,
    // as the comparison below shows.
    QVERIFY(file.open(dir.filePath("cells.csv"), false));
    // The guarded text goes into the name, number and text columns, so the rule is checked in all
    // three.
    QVERIFY(file.writeItem({text, text, text, QStringLiteral("t")}));
    QVERIFY(file.close());
    // The trailing separator of every cell, the last one too, is the format's.
    QCOMPARE(readAll(dir.filePath("cells.csv")), cell + cell + cell + "\"t\",\r\n");
}

void TestSmsPageBatch::exportDialogStartsInTheUsersFolder_data()
{
    QTest::addColumn<bool>("hasDocuments");
    QTest::newRow("documents folder") << true;
    QTest::newRow("home only") << false;
}

// Lets the real file dialog open, in a home folder made for the test, and notes where it starts:
// in the documents folder if there is one, otherwise in the home folder.
void TestSmsPageBatch::exportDialogStartsInTheUsersFolder()
{
    QFETCH(bool, hasDocuments);
    // A home of the test's own, without a user-dirs file: the documents folder is "<home>/Documents".
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString documents = home.filePath(QStringLiteral("Documents"));
    if (hasDocuments)
        QVERIFY(QDir().mkpath(documents));
    // Kept to be put back, since the environment belongs to the whole process and later tests use
    // it too.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // Points to a folder that does not exist, so the user-dirs file of the person running the test
    // cannot name another documents folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));

    addRow(CSmsMainWidget::Inbox, Row{1, 1, 1});
    showBox(CSmsMainWidget::Inbox);
    selectRows(box(CSmsMainWidget::Inbox), {0});
    // The page's own dialog, closed as soon as it shows; a timer that repeats until then.
    QString startFolder;
    QWidget *dialogParent = nullptr;
    QTimer closer;
    // The export call below returns only when the dialog is closed, so the dialog has to be read
    // and closed from its own event loop. Until it is the active modal widget the timer just tries
    // again.
    connect(&closer, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            startFolder = dialog->directory().absolutePath();
            dialogParent = dialog->parentWidget();
            dialog->reject();
        }
    });
    closer.start(10);
    LogCapture log;
    m_page->ExportSelectedMessagesAsCSV();
    closer.stop();
    // Put back before the checks, because a check that fails leaves the function at once and would
    // leave the changed environment to the tests after it.
    qputenv("HOME", oldHome);
    // qgetenv() gives a null value for a variable that was not set. Writing it back would leave it
    // set but empty, so it is removed instead.
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);

    QCOMPARE(startFolder, hasDocuments ? documents : home.path());
    QCOMPARE(dialogParent, static_cast<QWidget *>(m_page));
    QVERIFY(log.contains("SMS ERROR+++ ExportMessage: filename empty"));   // cancelled: nothing written
    QCOMPARE(QDir(startFolder).entryList(QDir::Files), QStringList());
}

// Search mode shows one of three sent messages. Exporting all means all rows on show, so only that
// one may be in the file.
void TestSmsPageBatch::exportAllInSearchModeTakesTheResults()
{
    QTemporaryDir dir;
    m_page->setExportNameAsker([&](QWidget *) { return dir.filePath("found.csv"); });
    for (int ref : {1, 2, 3})
        addRow(CSmsMainWidget::Sent, Row{ref, 2, 2});
    showBox(CSmsMainWidget::Sent);
    search("text 2");
    m_page->ExportAllMessagesAsCSV();
    QCOMPARE(readAll(dir.filePath("found.csv")),
             "\xEF\xBB\xBF" + headerLine() + "\"+49172\",\"+49172\",\"text 2\",\"2026/12/01 10:02:00\",\r\n");
    // Neither table had a selection before the export, and the rows it covers must not be left
    // selected.
    QCOMPARE(m_page->getSelectedRowCount(m_page->searchTable()), 0);
    QCOMPARE(m_page->getSelectedRowCount(box(CSmsMainWidget::Sent)), 0);
    m_page->setExportNameAsker(nullptr);
    search(QString());
}

void TestSmsPageBatch::exportNames_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("existing");  // a file already there, or empty
    // The values 0 and 1 are also the indexes of the buttons that the test clicks.
    QTest::addColumn<int>("answer");         // -1 no question; 0 Yes; 1 No
    QTest::addColumn<QString>("written");    // the file that holds the export, or empty

    QTest::newRow("suffix added") << "a" << "" << -1 << "a.csv";
    QTest::newRow("suffix kept") << "b.csv" << "" << -1 << "b.csv";
    // The suffix is compared with its case, so ".CSV" does not count and ".csv" is added after it.
    QTest::newRow("upper-case suffix") << "c.CSV" << "" << -1 << "c.CSV.csv";
    // The name dialog asked about "d.csv" itself.
    QTest::newRow("asked by the dialog") << "d.csv" << "d.csv" << -1 << "d.csv";
    // The user chose "e" and could not have been asked about "e.csv", so the page has to ask
    // itself before it replaces that file.
    QTest::newRow("added suffix names a file: yes") << "e" << "e.csv" << 0 << "e.csv";
    QTest::newRow("added suffix names a file: no") << "f" << "f.csv" << 1 << "";
}

void TestSmsPageBatch::exportNames()
{
    QFETCH(QString, chosen);
    QFETCH(QString, existing);
    QFETCH(int, answer);
    QFETCH(QString, written);
    QTemporaryDir dir;
    const QByteArray old = "old content\n";
    if (!existing.isEmpty()) {
        QFile f(dir.filePath(existing));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    m_page->setExportNameAsker([&](QWidget *) { return dir.filePath(chosen); });
    addRow(CSmsMainWidget::Inbox, Row{5, 3, 1});
    m_page->ExportAllMessagesAsCSV();
    if (answer >= 0) {
        QVERIFY(!m_page->messageBox()->isHidden());
        QVERIFY(m_page->messageBox()->getButton(0)->isVisible());
        // The question must name the file that would be replaced, with its suffix and not just the
        // name that was typed.
        QVERIFY(summary().contains(QDir::toNativeSeparators(dir.filePath(existing))));
        // Nothing may be written while the question is open; the old content has to be there in
        // full.
        QCOMPARE(readAll(dir.filePath(existing)), old);
        m_page->messageBox()->getButton(answer)->click();
    }
    if (written.isEmpty()) {
        QCOMPARE(readAll(dir.filePath(existing)), old);
        // After No there is only the old file, with no new one beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{existing});
    } else {
        QVERIFY(readAll(dir.filePath(written)).endsWith("\"text 5\",\"2026/12/01 10:05:00\",\r\n"));
        QCOMPARE(summary(), localizedString("IDS_SMS_MSG_BOX_EXPORT_SUCCESS"));
    }
    // The question's bindings are gone: Yes in a later use of the box writes nothing.
    m_page->messageBox()->getButton(0)->click();
    // Each row of the table ends with one file: a new one as "a.csv", one replaced under its own
    // name as "d.csv" and "e.csv", or one left alone as "f.csv". Two would need an export beside
    // an existing file under another name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), existing.isEmpty() || written == existing ? 1 : (written.isEmpty() ? 1 : 2));
    m_page->setExportNameAsker(nullptr);
}

// The export fails in the middle of writing. The old file must survive untouched, so it may be
// replaced only after the new content is complete.
void TestSmsPageBatch::exportFailureKeepsTheOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("full.csv");
    const QByteArray old = "the old export\n";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    m_page->setExportNameAsker([&](QWidget *) { return path; });
    // One row takes about 51 bytes, so twenty of them come to about a thousand and go well past
    // the limit.
    for (int ref = 1; ref <= 20; ++ref)
        addRow(CSmsMainWidget::Inbox, Row{ref, 3, 1});
    // The disk fills up under the export: files may not grow past 100 bytes.
    {
        // The limit holds only for this block, so that reading the results and the tests after
        // this one are not affected.
        FileSizeLimit limit(100);
        QVERIFY(limit.ok());
        m_page->ExportAllMessagesAsCSV();
    }
    QCOMPARE(readAll(path), old);
    // The attempt must not leave a half-written file beside the old one either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"full.csv"});
    // The user learns why, in the system's words for a file that may grow no further.
    QCOMPARE(summary(), CTextFormat::fill(localizedString("IDS_SMS_MSG_BOX_EXPORT_FAILED"),
                                          {QString::fromLocal8Bit(strerror(EFBIG))}));
    m_page->setExportNameAsker(nullptr);
}

// Questions and results share one message box. A question closed without an answer must drop what
// its buttons would do, or the next Yes would carry out the earlier command as well.
void TestSmsPageBatch::aQuestionClosedUnansweredAnswersNoOther()
{
    QTemporaryDir dir;
    {
        QFile f(dir.filePath("kept.csv"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old\n");
    }
    addRow(CSmsMainWidget::Inbox, Row{5, 3, 1});
    selectRows(box(CSmsMainWidget::Inbox), {0});
    // The delete question closed by its title bar, then the export's question answered Yes.
    m_page->onBtnDelete(false);
    // Closes the box without either button, so neither the Yes nor the No handler gets to tidy up.
    m_page->messageBox()->reject();
    m_page->setExportNameAsker([&](QWidget *) { return dir.filePath("kept"); });
    m_page->ExportSelectedMessagesAsCSV();
    QVERIFY(!m_page->messageBox()->isHidden());
    // Yes to replacing "kept.csv", the name "kept" leads to. Had the delete question still been
    // bound, this click would post a delete as well.
    m_page->messageBox()->getButton(0)->click();
    QVERIFY(m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_DELETE_PC").isEmpty());
    QVERIFY(readAll(dir.filePath("kept.csv")).endsWith("\"text 5\",\"2026/12/01 10:05:00\",\r\n"));

    // And the other way round: the export's question closed, then Yes to a delete deletes once and
    // writes no file.
    m_page->ExportSelectedMessagesAsCSV();
    m_page->messageBox()->reject();
    {
        // Replaces the content with a mark; a late export would overwrite it and show up in the
        // last comparison.
        QFile f(dir.filePath("kept.csv"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("mark\n");
    }
    m_page->onBtnDelete(false);
    m_page->messageBox()->getButton(0)->click();
    // Exactly one: the delete question closed earlier must not add a second request to this click.
    QCOMPARE(m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_DELETE_PC").size(), 1);
    QCOMPARE(readAll(dir.filePath("kept.csv")), QByteArray("mark\n"));
    // Lets the delete finish while this test is still running, so that its answers do not reach
    // another one.
    settle();
    m_page->setExportNameAsker(nullptr);
}

// Makes the main function, with an application object the widgets need. The class is declared in a
// .cpp file, so the code that moc makes for it has to be included below.
QTEST_MAIN(TestSmsPageBatch)
#include "tst_smspage_batch.moc"
