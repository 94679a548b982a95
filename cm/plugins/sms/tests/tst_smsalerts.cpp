// Phone-book names, new messages and storage warnings of the SMS page, in process: the page on the
// shared test host, the SMS service scripted on the fake DeviceHost, the settings services and the
// phone book page stood in for, and the sound player faked.
#include "FakeSoundPlayer.h"
#include "MainWindowDouble.h"
#include "PhoneBookStandIn.h"
#include "PluginTestHost.h"
#include "SmsPageHost.h"
#include "SmsServiceScript.h"
#include "csmsmainwidget.h"
#include "pluginsms.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CLabel.h>
#include <CLineEdit.h>
#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CTableWidget.h>
#include <CTextEdit.h>
#include <CTimeScale.h>
#include <CZULDialog.h>
#include <CZULMessageLabel.h>
#include <FakeDeviceHost.h>
#include <IpcReplyCodes.h>
#include <LayoutCheck.h>
#include <LogCapture.h>
#include <MessageCenter.h>
#include <MessageRecorder.h>
#include <RecordConverter.h>
#include <ServiceRecorder.h>

#include <QtGui/QScreen>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

#include <memory>

namespace {

const QString kImsi = QStringLiteral("262019876543212");

// The name and time share one cell, with the name or number on its first line. A missing cell
// gives a marker and not an empty string, because an empty name is a valid result: the row in
// Important expects exactly that.
QString firstLine(const CTableWidget *t, int row)
{
    const QTableWidgetItem *item = t->item(row, CSmsMainWidget::ColNameTime);
    return item ? item->text().section(QLatin1Char('\n'), 0, 0) : QStringLiteral("<no cell>");
}

// The marker keeps a missing cell apart from an empty one in a failed comparison.
QString cell(const CTableWidget *t, int row, int column)
{
    const QTableWidgetItem *item = t->item(row, column);
    return item ? item->text() : QStringLiteral("<no cell>");
}

// Gives the first row with this reference, or -1. The marker for a missing cell converts to 0, so
// a search for reference 0 would also match a row without that cell.
int rowOfRef(const CTableWidget *t, int ref)
{
    for (int r = 0; r < t->rowCount(); ++r) {
        if (cell(t, r, CSmsMainWidget::ColRef).toInt() == ref)
            return r;
    }
    return -1;
}

// The trailing space in the pattern matters: an entry reads "play " and then the file path, and
// other events of the fake player must not count as sounds.
QStringList plays(const FakeSoundPlayerScope &sound)
{
    return sound.events().filter(QRegularExpression("^play "));
}

} // namespace

// Drives one SMS page through all tests: a report or reply goes in through the scripted service or
// directly into the page's handlers, and the checks read the tables, the corner dialog, the
// message box, the sounds and the requests sent. The page lives for the whole run, so init() puts
// it and the shared settings back before each test or data row. A test calls announce() before it
// sends reports, because that also empties the request record that the counts rely on.
class TestSmsAlerts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test runs the slots in the order they are declared, so this one has to stay ahead of the
    // other tests: after any of them has posted the phone book message, the state it starts from
    // is gone.
    void namesFollowThePhoneBook();
    void storeNumber_data();
    void storeNumber();
    void newMessages_data();
    void newMessages();
    void longMessageParts_data();
    void longMessageParts();
    void alertSound();
    void cornerDialog();
    void viewFindsTheMessage_data();
    void viewFindsTheMessage();
    void storageWarnings_data();
    void storageWarnings();
    void warningGivesBackTheTextItReplaced();
    void foreignStorageRepliesAreIgnored();

private:
    void settle() { m_pages.settle(); }
    void announce();
    // The notice hides itself after 5 s, 50 ms at the fixture's scale: a loaded machine can run that
    // timer before the checks. Reports arrive with its timer at a scale that outlasts the test,
    // unless a test gives the scale at which the notice is to hide.
    void receive(const BLNewSmsReport &report, double noticeScale = 1000.0);
    // Counts since the last clearRequests(), which announce() calls; what the page asked before
    // that is left out.
    int storageQueries() const { return m_pages.device()->requestsNamed("MESSAGE_SMS_GET_STORAGE_STATE").size(); }
    CTableWidget *box(int b) const { return m_page->table(b); }
    CMMessageBox *messageBox() const { return m_page->messageBox(); }

    SmsPageHost m_pages;
    std::unique_ptr<PhoneBookStandIn> m_phoneBook;
    std::unique_ptr<FakeSoundPlayerScope> m_sound;
    // Borrowed from m_pages after start(); this class does not delete it.
    CSmsMainWidget *m_page = nullptr;
    CLabel *m_full = nullptr;
    QTemporaryDir m_dir;
    QString m_soundFile;
    // The settings services read m_play, m_playFile and m_showNotice at the time of each request,
    // so a test changes a setting just by assigning the member.
    bool m_play = true;
    QString m_playFile;
    bool m_showNotice = true;
};

void TestSmsAlerts::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_soundFile = m_dir.filePath("new.wav");
    QVERIFY(FakeSoundPlayerScope::writeSoundFile(m_soundFile));

    // The lambda captures this, not the values, so the answer follows later changes of the
    // members.
    m_pages.settings()->provide("MESSAGE_SMS_SETTING_GET_PLAY_ALERT", [this](const CDataValue *) {
        CDataValue out;
        GetDataValueFromStruct(BLSmsPlayAlertItem{m_play, m_playFile}, out);
        return out;
    });
    m_pages.settings()->provide("MESSAGE_SMS_SETTING_GET_SHOW_NOTIFICATION",
                                [this](const CDataValue *) { return CDataValue(m_showNotice); });
    m_phoneBook.reset(new PhoneBookStandIn);
    m_sound.reset(new FakeSoundPlayerScope);
    QString error;
    QVERIFY2(m_pages.start(&error), qPrintable(error));
    m_page = m_pages.page();
    m_full = m_pages.addIndicatorLabels().full;
}

// Runs before each data row as well. The request record is cleared last, so requests caused by
// resetting the page do not show up in a test's counts.
void TestSmsAlerts::init()
{
    m_pages.freshScript();
    m_pages.resetPage();
    m_play = true;
    m_playFile = m_soundFile;
    m_showNotice = true;
    m_phoneBook->setContacts({});
    m_sound->clearEvents();
    messageBox()->hide();
    m_page->newMessageDialog()->hide();
    m_pages.device()->clearRequests();
}

// Runs even when a failed check has left the test function early, so an open box does not outlast
// its test.
void TestSmsAlerts::cleanup()
{
    messageBox()->hide();
}

// Announces the SIM with a fixed IMSI and then forgets the requests sent so far. Without that, the
// tests that expect exactly one storage query could count one made during the announcement.
void TestSmsAlerts::announce()
{
    m_pages.announce(kImsi);
    m_pages.device()->clearRequests();
}

// The scale is changed only while the report is handled, then put back so other timers keep the
// fixture's pace. With 1000 the 5 s notice would last 5000 s, with 0.01 it lasts 50 ms.
void TestSmsAlerts::receive(const BLNewSmsReport &report, double noticeScale)
{
    const double scale = CTimeScale::scale();
    CTimeScale::setScale(noticeScale);
    m_pages.script()->reportNewMessage(report);
    settle();
    CTimeScale::setScale(scale);
}

// ---- names ----

void TestSmsAlerts::namesFollowThePhoneBook()
{
    // Runs first: the page has had no announcement of the phone book yet.
    m_phoneBook->setContacts({{"Anna", "+491701234567"}, {"Anna two", "01701234567"}, {"Bob", "+4930222"}});
    // The contacts are set already, but the page has not been told, so it must go on showing
    // numbers.
    announce();
    // The inbox number is written with 0049 and a space, and must still find Anna, stored with
    // +49. Sent has one known and one unknown recipient, Important has none, and Deleted has a
    // number without a contact.
    const QList<QPair<int, QString>> rows = {{CSmsMainWidget::Inbox, "0049 1701234567"},
                                             {CSmsMainWidget::Sent, "+4930222;+4930999;"},
                                             {CSmsMainWidget::Drafts, "+4930222;"},
                                             {CSmsMainWidget::Important, ""},
                                             {CSmsMainWidget::Deleted, "+4930999"},
                                             {CSmsMainWidget::Reports, "+4930222"}};
    for (const auto &r : rows) {
        // Adding the box number to 700 gives each row its own reference. The last argument is true
        // just for Sent and Drafts.
        m_page->InsertMessageToInboxorOutbox(box(r.first), {3, 1, 700 + r.first, 0, r.second, "t", "2026/12/01 10:00:00"},
                                             r.first == CSmsMainWidget::Sent || r.first == CSmsMainWidget::Drafts);
    }
    m_page->onBtnInbox();
    box(CSmsMainWidget::Inbox)->selectRow(0);
    // Contacts exist, so a count of 0 shows that the page does not even ask before the phone book
    // has reported ready.
    QCOMPARE(m_phoneBook->lookups(), 0);
    QCOMPARE(firstLine(box(CSmsMainWidget::Inbox), 0), QStringLiteral("0049 1701234567"));
    // The semicolon that ends a recipient list is dropped in the display; the one between two
    // recipients stays.
    QCOMPARE(firstLine(box(CSmsMainWidget::Sent), 0), QStringLiteral("+4930222;+4930999"));
    // Results of a search made now keep their text through the refresh.
    auto *search = qobject_cast<CLineEdit *>(globalControlList()->value("SMS_MAIN_WIDGET_EDIT_SEARCH"));
    search->setText("t");
    QTRY_VERIFY(m_page->isSearchMode());
    QVERIFY(m_page->searchTable()->rowCount() > 0);
    const QString resultBefore = firstLine(m_page->searchTable(), 0);

    const CDataValue flag(false);
    // The checks follow without settle(), so the refresh must be finished by the time this call
    // returns.
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_PB_LIST_READY", &flag);
    QCOMPARE(firstLine(box(CSmsMainWidget::Inbox), 0), QStringLiteral("Anna"));
    // Recipients are looked up one by one: +4930222 becomes Bob, while +4930999 has no contact and
    // stays a number.
    QCOMPARE(firstLine(box(CSmsMainWidget::Sent), 0), QStringLiteral("Bob;+4930999"));
    QCOMPARE(firstLine(box(CSmsMainWidget::Drafts), 0), QStringLiteral("Bob"));
    QCOMPARE(firstLine(box(CSmsMainWidget::Important), 0), QString());
    QCOMPARE(firstLine(box(CSmsMainWidget::Deleted), 0), QStringLiteral("+4930999"));
    QCOMPARE(firstLine(box(CSmsMainWidget::Reports), 0), QStringLiteral("Bob"));
    QCOMPARE(firstLine(m_page->searchTable(), 0), resultBefore);
    search->setText(QString());
    QTRY_VERIFY(!m_page->isSearchMode());

    // The reading pane follows, and a later announcement (the phone book dropped its lists) whatever
    // its value turns names back into numbers.
    box(CSmsMainWidget::Inbox)->selectRow(0);
    QVERIFY(m_page->readingPane()->toPlainText().contains("Anna"));
    m_phoneBook->setContacts({});
    const CDataValue other(true);
    // The rows must have kept the number itself: with Anna gone, the inbox shows it again in its
    // first spelling.
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_PB_LIST_READY", &other);
    QCOMPARE(firstLine(box(CSmsMainWidget::Inbox), 0), QStringLiteral("0049 1701234567"));
    QVERIFY(!m_page->readingPane()->toPlainText().contains("Anna"));
}

void TestSmsAlerts::storeNumber_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("search");
    QTest::addColumn<QString>("posted");
    QTest::addColumn<QString>("text");
    QTest::newRow("one number") << "+4930123" << false << "+4930123" << "";
    QTest::newRow("one number and ;") << "+4930123;" << false << "+4930123" << "";
    QTest::newRow("in the search results") << "+4930124" << true << "+4930124" << "";
    QTest::newRow("two numbers") << "111;222;" << false << "" << "IDS_SMS_MSG_BOX_ONLY_SAVE_ONE_NUMBER";
    QTest::newRow("no number") << "" << false << "" << "IDS_SMS_MSG_BOX_NUMBER_NOT_NULL";
    QTest::newRow("no current row") << "<none>" << false << "" << "";
}

void TestSmsAlerts::storeNumber()
{
    QFETCH(QString, number);
    QFETCH(bool, search);
    QFETCH(QString, posted);
    QFETCH(QString, text);
    announce();
    MessageRecorder saved;
    QVERIFY(saved.watch("MODULE_MESSAGE_SAVE_PB_FROM_SMS"));
    CTableWidget *drafts = box(CSmsMainWidget::Drafts);
    m_page->onBtnDraft();
    if (number != "<none>") {
        m_page->InsertMessageToInboxorOutbox(drafts, {3, 4, 5, 0, "x", "draft", "2026/12/01 10:00:00"}, true);
        // The number goes straight into the cell, so the action meets exactly the string of the
        // data row, such as "+4930123;" with its semicolon, whatever the insertion would have made
        // of it.
        drafts->item(0, CSmsMainWidget::ColNumber)->setText(number);
        drafts->selectRow(0);
    }
    auto *edit = qobject_cast<CLineEdit *>(globalControlList()->value("SMS_MAIN_WIDGET_EDIT_SEARCH"));
    if (search) {
        edit->setText("draft");
        QTRY_VERIFY(m_page->isSearchMode());
        m_page->searchTable()->selectRow(0);
        // The box's own row says otherwise: the result row counts.
        drafts->item(0, CSmsMainWidget::ColNumber)->setText("999;998;");
    }
    m_page->onActionSaveNumber();
    // The search ends before the checks, because a failed check returns at once and would leave
    // the page in search mode.
    if (search) {
        edit->setText(QString());
        QTRY_VERIFY(!m_page->isSearchMode());
    }
    if (posted.isEmpty()) {
        QCOMPARE(saved.count("MODULE_MESSAGE_SAVE_PB_FROM_SMS"), 0);
    } else {
        QCOMPARE(saved.count("MODULE_MESSAGE_SAVE_PB_FROM_SMS"), 1);
        SmsSaveNumberToPB request;
        GetStructFromDataValue(saved.posts().first().data, request);
        QCOMPARE(request.number, posted);
        // The window travels through the message as an integer, so it is compared with the address
        // of the page.
        QCOMPARE(request.parentWidget, reinterpret_cast<quintptr>(m_page));
        // On a 64-bit build the address has to lie above the 32-bit range, otherwise the
        // comparison before it could not tell a whole pointer from one cut to 32 bits.
        QVERIFY(request.parentWidget > quintptr(0xFFFFFFFFu) || sizeof(void *) == 4);
    }
    QCOMPARE(!messageBox()->isHidden(), !text.isEmpty());
    if (!text.isEmpty()) {
        QCOMPARE(messageBox()->getTextLabel()->text(), localizedString(text));
        // The message only informs, so just button 2 is offered, the one that closes the box.
        QVERIFY(messageBox()->getButton(0)->isHidden());
        QVERIFY(!messageBox()->getButton(2)->isHidden());
    }
}

// ---- new messages ----

void TestSmsAlerts::newMessages_data()
{
    // storage is the code used in the report: 1 for the SIM, 4 for the PC. kind 2 makes a delivery
    // report, 0 a message.
    QTest::addColumn<int>("storage");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("arrival");
    QTest::addColumn<int>("handle");
    QTest::addColumn<int>("show");
    // Only the two report rows depend on this: 0 gives the text for a delivered message, 1 the
    // text for a failed one.
    QTest::addColumn<int>("delivery");
    QTest::addColumn<int>("targetBox");
    // Left empty where no row is to be looked up.
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("rowsAdded");
    QTest::addColumn<bool>("notice");
    // First digit of the page's key for the newest message: 0 PC message, 1 SIM message, 2 PC
    // report, 3 SIM report.
    QTest::addColumn<QString>("keyDigit");
    QTest::addColumn<bool>("query");
    const int inbox = CSmsMainWidget::Inbox;
    const int reports = CSmsMainWidget::Reports;
    QTest::newRow("SIM message") << 1 << 0 << 0 << 1 << 1 << 0 << inbox << "hi" << 1 << true << "1" << true;
    QTest::newRow("PC message, arrival 2") << 4 << 0 << 2 << 1 << 1 << 0 << inbox << "hi" << 1 << true << "0" << true;
    QTest::newRow("PC report delivered") << 4 << 2 << 0 << 1 << 1 << 0 << reports << "IDS_SMS_MSG_BOX_SENT_SUCCESS" << 1
                                         << true << "2" << true;
    QTest::newRow("SIM report failed") << 1 << 2 << 1 << 1 << 1 << 1 << reports << "IDS_SMS_MSG_BOX_SENT_FAILED" << 1
                                       << true << "3" << true;
    // With the handle flag at 0 there is no row, no notice and no storage query, yet the key
    // changes.
    QTest::newRow("handle flag 0") << 1 << 0 << 0 << 0 << 1 << 0 << inbox << "" << 0 << false << "1" << false;
    // Hiding a message suppresses its row and notice but not the storage query. Arrival 3 differs:
    // hidden, it brings no query either, as it only replaces a row.
    QTest::newRow("not shown") << 4 << 0 << 1 << 1 << 0 << 0 << inbox << "" << 0 << false << "0" << true;
    QTest::newRow("arrival 3 replaces its row") << 1 << 0 << 3 << 1 << 1 << 0 << inbox << "hi" << 0 << true << "1"
                                                << true;
    QTest::newRow("arrival 3 not shown") << 1 << 0 << 3 << 1 << 0 << 0 << inbox << "" << 0 << false << "1" << false;
    // An arrival code outside those that add or replace a row still gives the notice, the sound
    // and the query.
    QTest::newRow("arrival 7") << 4 << 0 << 7 << 1 << 1 << 0 << inbox << "" << 0 << true << "0" << true;
}

void TestSmsAlerts::newMessages()
{
    QFETCH(int, storage);
    QFETCH(int, kind);
    QFETCH(int, arrival);
    QFETCH(int, handle);
    QFETCH(int, show);
    QFETCH(int, delivery);
    QFETCH(int, targetBox);
    QFETCH(QString, content);
    QFETCH(int, rowsAdded);
    QFETCH(bool, notice);
    QFETCH(QString, keyDigit);
    QFETCH(bool, query);
    // An old row of the same reference, which arrival code 3 replaces.
    const int ref = storage == 1 ? SmsServiceScript::SimRefBase + 7 : 7;
    // Added before announce(), so the page loads it with the SIM's list. For arrival 3 the row
    // count then stays the same while the content changes from "old" to "hi".
    m_pages.script()->addSim(7, 1, "+4930111", "2026/12/01 10:00:00", "old");
    announce();
    CTableWidget *target = box(targetBox);
    const int before = target->rowCount();
    // Another box than the target is on show when the report arrives, so the row must reach a
    // table that is not in front.
    m_page->onBtnSent();
    m_sound->clearEvents();

    BLNewSmsReport report = storage == 1 ? SmsServiceScript::newSimMessage(7, "+4930111", "hi", kind)
                                         : SmsServiceScript::newPcMessage(7, "+4930111", "hi", kind);
    // These four fields decide what the page does with the report, so the builder's values are
    // replaced by those of the data row.
    report.nArrival = arrival;
    report.nHandle = handle;
    report.nShow = show;
    report.nReportStatus = delivery;
    receive(report);

    QCOMPARE(target->rowCount(), before + rowsAdded);
    if (!content.isEmpty()) {
        const int row = rowOfRef(target, ref);
        QVERIFY(row >= 0);
        QCOMPARE(cell(target, row, CSmsMainWidget::ColContent),
                 content.startsWith("IDS_") ? localizedString(content) : content);
        // The PC store is 4 in a report but 3 in the table; the SIM is 1 in both. A delivery
        // report gets status 5, a new message 0.
        QCOMPARE(cell(target, row, CSmsMainWidget::ColStorage), QString::number(storage == 1 ? 1 : 3));
        QCOMPARE(cell(target, row, CSmsMainWidget::ColStatus), QString::number(kind == 2 ? 5 : 0));
        // Inserted at the top, then re-sorted: newest first.
        QCOMPARE(rowOfRef(target, ref), 0);
    }
    QCOMPARE(m_page->newMessageDialog()->isVisible(), notice);
    // Sound and notice go together here: one play when the dialog shows, none when it does not.
    QCOMPARE(plays(*m_sound).size(), notice ? 1 : 0);
    // The key is replaced even when nothing else happens.
    QCOMPARE(m_page->newMessageKey(), keyDigit + QString::number(ref));
    const auto queries = m_pages.device()->requestsNamed("MESSAGE_SMS_GET_STORAGE_STATE");
    QCOMPARE(queries.size(), query ? 1 : 0);
    // The tag names the page as the asker. Storage replies under another sender are not for it, as
    // foreignStorageRepliesAreIgnored() checks.
    if (query)
        QCOMPARE(queries.first().tag, QByteArray("SMSMAINDLG_CPP"));
}

// A number in steps says how many parts have come in. "other" is a separate message with a sound
// of its own, hence 2 sounds in that row. When part 3 is missing, the content ends in a space, as
// the text of the first two parts does.
void TestSmsAlerts::longMessageParts_data()
{
    QTest::addColumn<int>("storage");
    QTest::addColumn<QStringList>("steps");  // "<parts in>" of a message in 3 parts, "other", "wait"
    QTest::addColumn<QString>("content");    // of the long message's row at the end
    QTest::addColumn<int>("sounds");

    for (int storage : {1, 4}) {
        const QByteArray where = storage == 1 ? "SIM: " : "PC: ";
        QTest::newRow(where + "all parts") << storage << QStringList{"1", "2", "3"} << "part1 part2 part3" << 1;
        QTest::newRow(where + "another message between") << storage << QStringList{"1", "other", "2", "3"}
                                                         << "part1 part2 part3" << 2;
        QTest::newRow(where + "a part missing") << storage << QStringList{"1", "2", "wait"} << "part1 part2 " << 1;
        // After the wait the row already shows part 1; parts 2 and 3 only complete its text, so
        // there is still one sound.
        QTest::newRow(where + "the last part after the wait") << storage << QStringList{"1", "wait", "2", "3"}
                                                              << "part1 part2 part3" << 1;
    }
}

// One row, one notice and one sound per message, however many parts it came in.
void TestSmsAlerts::longMessageParts()
{
    QFETCH(int, storage);
    QFETCH(QStringList, steps);
    QFETCH(QString, content);
    QFETCH(int, sounds);
    announce();
    m_sound->clearEvents();
    CTableWidget *inbox = box(CSmsMainWidget::Inbox);
    const int before = inbox->rowCount();
    const int ref = storage == 1 ? SmsServiceScript::SimRefBase + 21 : 21;
    // A report carries the text so far, not just its own part: with two parts in, index 1 gives
    // "part1 part2 ".
    const QStringList texts{"part1 ", "part1 part2 ", "part1 part2 part3"};
    // Starts at 30 to keep clear of 21, the number of the long message.
    int other = 30;
    for (const QString &step : steps) {
        if (step == "wait") {
            // The wait runs out at once: the message shows as far as it came.
            const double scale = CTimeScale::scale();
            CTimeScale::setScale(0.0001);
            // The row appearing is the sign that the wait is over; the steps after it then update
            // a visible row.
            QTRY_VERIFY(rowOfRef(inbox, ref) >= 0);
            CTimeScale::setScale(scale);
            continue;
        }
        if (step == "other") {
            receive(storage == 1 ? SmsServiceScript::newSimMessage(other, "+4930222", "between")
                                 : SmsServiceScript::newPcMessage(other, "+4930222", "between"));
            ++other;
            continue;
        }
        const int in = step.toInt();
        BLNewSmsReport report = storage == 1 ? SmsServiceScript::newSimMessage(21, "+4930111", texts.at(in - 1))
                                             : SmsServiceScript::newPcMessage(21, "+4930111", texts.at(in - 1));
        // The report says how many parts the message has, 3, and how many are in, which is what
        // tells the page that it is incomplete.
        report.nReserved9 = 3;
        report.nReserved11 = in;
        // On the SIM the first part arrives as new, code 0, and the later ones as replacements,
        // code 3. On the PC all parts use code 1, so the arrival code alone does not tell a first
        // part from a later one.
        report.nArrival = storage == 1 ? (in == 1 ? 0 : 3) : 1;
        // With a wait to run out, 600 ms: short for the test, long enough for the check below on a loaded machine.
        receive(report, steps.contains("wait") ? 0.01 : 1000.0);
        // Nothing of an incomplete message shows while its wait runs.
        if (in < 3 && !steps.mid(0, steps.indexOf(step)).contains("wait"))
            QCOMPARE(rowOfRef(inbox, ref), -1);
    }
    // The long message adds one row whatever its number of parts, and "other" one more: two in all
    // for the row with a message in between.
    QCOMPARE(inbox->rowCount(), before + 1 + steps.count("other"));
    const int row = rowOfRef(inbox, ref);
    QVERIFY(row >= 0);
    QCOMPARE(cell(inbox, row, CSmsMainWidget::ColContent), content);
    QCOMPARE(plays(*m_sound).size(), sounds);
}

void TestSmsAlerts::alertSound()
{
    announce();
    // The list of players keeps growing over the run, so this test counts from where it stands
    // now.
    const int before = m_sound->players().size();
    receive(SmsServiceScript::newSimMessage(1, "+491", "a"));
    QCOMPARE(plays(*m_sound), QStringList{"play " + m_soundFile});
    // The next alert replaces the sound object of the last one.
    receive(SmsServiceScript::newSimMessage(2, "+491", "b"));
    QCOMPARE(plays(*m_sound).size(), 2);
    QCOMPARE(m_sound->players().size(), before + 2);
    // The entry stays in the list when its player is deleted and then reads as null. Index before
    // is the first alert of this test, which the second one must have removed.
    QVERIFY(m_sound->players().at(before).isNull());
    QVERIFY(!m_sound->players().last().isNull());

    // No play setting, or no file: no sound, everything else happens.
    m_sound->clearEvents();
    // The two reasons for silence are tried apart: first the setting is off with a good file, then
    // it is on with a file that does not exist.
    m_play = false;
    receive(SmsServiceScript::newSimMessage(3, "+491", "c"));
    m_play = true;
    m_playFile = m_dir.filePath("missing.wav");
    receive(SmsServiceScript::newSimMessage(4, "+491", "d"));
    QVERIFY(plays(*m_sound).isEmpty());
    // All four messages are in the inbox, the two silent ones included.
    QCOMPARE(box(CSmsMainWidget::Inbox)->rowCount(), 4);
    QVERIFY(m_page->newMessageDialog()->isVisible());
}

void TestSmsAlerts::cornerDialog()
{
    announce();
    CZULDialog *dlg = m_page->newMessageDialog();
    auto *label = qobject_cast<CLabel *>(globalControlList()->value("SMS_MAIN_CHILD_DIALOG_LABEL_NUMBER"));
    QVERIFY(label);
    // A name of 20 characters with markup in it: 15 of them and "...", as typed; the whole as tip.
    const QString name = QStringLiteral("<b>Ann</b> & <i>Co</i>");
    // The name has to be longer than the 15 characters the label keeps, or nothing would be cut.
    QCOMPARE(name.size(), 22);
    m_phoneBook->setContacts({{name, "+4930555"}});
    const CDataValue flag(false);
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_PB_LIST_READY", &flag);
    receive(SmsServiceScript::newSimMessage(1, "+4930555", "a"));
    QVERIFY(dlg->isVisible());
    // Plain text format keeps the label from reading the tags as markup.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // The cut falls inside the second tag: the label reads "<b>Ann</b> & <i...".
    QCOMPARE(label->text(), name.left(15) + "...");
    QCOMPARE(asPlainText(label->toolTip()), name);
    // At the bottom right of the screen's free area.
    QScreen *screen = QGuiApplication::primaryScreen();
    // QRect::right() is one less than the left edge plus the width, hence the + 1. The bottom
    // edges are compared as they are, since both sides count the same way.
    QCOMPARE(dlg->frameGeometry().right() + 1, screen->virtualGeometry().width());
    QCOMPARE(dlg->geometry().bottom(), screen->availableGeometry().bottom());

    // A short number: whole, without a tip. A second message while it is open changes the text.
    m_phoneBook->setContacts({});
    // At 8 characters the number is under the limit of 15.
    receive(SmsServiceScript::newSimMessage(2, "+4930556", "b"));
    QCOMPARE(label->text(), QStringLiteral("+4930556"));
    QVERIFY(label->toolTip().isEmpty());
    QVERIFY(dlg->isVisible());

    // Cancel and the title close button hide it; without the notice setting it stays hidden.
    qobject_cast<CButton *>(globalControlList()->value("SMS_MAIN_CHILD_DIALOG_BUTTON_CANCEL"))->click();
    QVERIFY(dlg->isHidden());
    receive(SmsServiceScript::newSimMessage(3, "+4930557", "c"));
    QVERIFY(dlg->isVisible());
    dlg->closeButton()->click();
    QVERIFY(dlg->isHidden());
    // Left alone, it goes when its timer fires.
    receive(SmsServiceScript::newSimMessage(4, "+4930557", "d"), 0.01);
    QTRY_VERIFY(dlg->isHidden());
    m_showNotice = false;
    // Only the dialog depends on this setting; the message itself must still arrive, which the row
    // count of 5 confirms.
    receive(SmsServiceScript::newSimMessage(5, "+4930557", "e"));
    QVERIFY(dlg->isHidden());
    QCOMPARE(box(CSmsMainWidget::Inbox)->rowCount(), 5);
}

// Both stores are paired with both kinds, because a row is found by its store as well as by its
// reference, and reports lie in another box than messages.
void TestSmsAlerts::viewFindsTheMessage_data()
{
    QTest::addColumn<int>("storage");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("box");
    QTest::newRow("SIM message") << 1 << 0 << int(CSmsMainWidget::Inbox);
    QTest::newRow("PC message") << 4 << 0 << int(CSmsMainWidget::Inbox);
    QTest::newRow("PC report") << 4 << 2 << int(CSmsMainWidget::Reports);
    QTest::newRow("SIM report") << 1 << 2 << int(CSmsMainWidget::Reports);
}

void TestSmsAlerts::viewFindsTheMessage()
{
    QFETCH(int, storage);
    QFETCH(int, kind);
    QFETCH(int, box);
    announce();
    // A message of the same reference in the other store must not be taken.
    const int ref = storage == 1 ? SmsServiceScript::SimRefBase + 9 : 9;
    // Given in the table's own codes, where the PC is 3.
    const int otherStorage = storage == 1 ? 3 : 1;
    // The decoy has the same reference and status as the message to come, so only the storage
    // column tells the two apart.
    m_page->InsertMessageToInboxorOutbox(this->box(box), {otherStorage, kind == 2 ? 5 : 0, ref, 1, "+49", "decoy",
                                                          "2026/12/18 09:30:00"}, false);
    // Starts from Sent, so View has to switch boxes and not merely select a row.
    m_page->onBtnSent();
    receive(storage == 1 ? SmsServiceScript::newSimMessage(9, "+4930", "new", kind)
                         : SmsServiceScript::newPcMessage(9, "+4930", "new", kind));
    QVERIFY(m_page->newMessageDialog()->isVisible());
    qobject_cast<CButton *>(globalControlList()->value("SMS_MAIN_CHILD_DIALOG_BUTTON_VIEW"))->click();
    settle();
    QVERIFY(m_page->newMessageDialog()->isHidden());
    QCOMPARE(m_page->currentBox(), box);
    // The local box hides the method of the same name, hence this->.
    CTableWidget *t = this->box(box);
    const QList<QTableWidgetItem *> selected = t->selectedItems();
    QVERIFY(!selected.isEmpty());
    const int row = selected.first()->row();
    // Reference and storage are both checked, since the decoy would pass the first check alone.
    QCOMPARE(cell(t, row, CSmsMainWidget::ColRef), QString::number(ref));
    QCOMPARE(cell(t, row, CSmsMainWidget::ColStorage), QString::number(storage == 1 ? 1 : 3));
    // Shown and marked read.
    QVERIFY(m_page->readingPane()->toPlainText().contains(kind == 2 ? localizedString("IDS_SMS_MSG_BOX_SENT_SUCCESS")
                                                                    : QStringLiteral("new")));
    // An unread row has a bold name cell, so normal type shows that viewing it marked it read.
    QVERIFY(!t->item(row, CSmsMainWidget::ColNameTime)->font().bold());
}

// ---- storage warnings ----

void TestSmsAlerts::storageWarnings_data()
{
    // A store warns only after something has armed it: a new message arms its own store, a list
    // load both.
    QTest::addColumn<QString>("armedBy");
    QTest::addColumn<QList<int>>("state");  // PC used, PC total, SIM used, SIM total
    // Set to the opposite of fullAfter where the reply has to change the flag. The rows where only
    // the unarmed store is full expect it to keep its value.
    QTest::addColumn<bool>("fullBefore");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("fullAfter");
    QTest::newRow("nothing full") << "list" << QList<int>{1, 3000, 1, 20} << true << "" << false;
    // A SIM that reports 0 used of 0 counts as full.
    QTest::newRow("SIM full, both 0") << "sim message" << QList<int>{1, 3000, 0, 0} << false << "SIM" << true;
    QTest::newRow("SIM full, only PC armed") << "pc message" << QList<int>{1, 3000, 20, 20} << true << "" << true;
    QTest::newRow("PC full, PC armed") << "pc message" << QList<int>{3000, 3000, 1, 20} << false << "PC" << true;
    QTest::newRow("PC full, only SIM armed") << "sim message" << QList<int>{3000, 3000, 1, 20} << false << "" << false;
    // With both stores full and armed, one warning shows, and the SIM's wins.
    QTest::newRow("both full after a list load") << "list" << QList<int>{3000, 3000, 20, 20} << false << "SIM" << true;
}

void TestSmsAlerts::storageWarnings()
{
    QFETCH(QString, armedBy);
    QFETCH(QList<int>, state);
    QFETCH(bool, fullBefore);
    QFETCH(QString, warning);
    QFETCH(bool, fullAfter);
    announce();
    // Keeps the corner dialog closed, as only the message box matters here.
    m_showNotice = false;
    m_pages.script()->scriptedStorage = true;
    m_pages.script()->storage = BLSmsStorageState{state[0], state[1], state[2], state[3]};
    m_page->setStorageFull(fullBefore);
    // Cleared so that the tip checked at the end can only come from this reply.
    m_full->setToolTip(QString());
    if (armedBy == "list") {
        m_page->ReqSimAndInboxMsg();
    } else {
        BLNewSmsReport r = armedBy == "sim message" ? SmsServiceScript::newSimMessage(3, "+49", "x")
                                                    : SmsServiceScript::newPcMessage(3, "+49", "x");
        // A report that is not shown adds no row and no notice but still makes the page ask for
        // the storage state, which is all this test needs.
        r.nShow = 0;
        m_pages.script()->reportNewMessage(r);
    }
    settle();
    // Both ways of arming lead to exactly one query, not one per store.
    QCOMPARE(storageQueries(), 1);
    QCOMPARE(m_page->isStorageFull(), fullAfter);
    QCOMPARE(!messageBox()->isHidden(), !warning.isEmpty());
    // Without a warning there is no text, tip or layout to look at.
    if (warning.isEmpty())
        return;
    // The box and the tip of the full indicator use different texts for the same store.
    const QString box = warning == "SIM" ? "IDS_SMS_MSG_BOX_SIM_FULL" : "IDS_SMS_MSG_BOX_PC_FULL";
    const QString tip = warning == "SIM" ? "IDS_SMS_SIM_STORAGE_FULL" : "IDS_SMS_PC_STORAGE_FULL";
    QCOMPARE(messageBox()->getTextLabel()->text(), localizedString(box));
    QVERIFY(messageBox()->isWarning());
    QCOMPARE(m_full->toolTip(), localizedString(tip));
    QVERIFY(!messageBox()->getButton(2)->isHidden());
    QVERIFY(messageBox()->getButton(0)->isHidden());
    // The warning is read whole, the last word included.
    QVERIFY(QTest::qWaitForWindowExposed(messageBox()));
    settle();
    const QList<LayoutFinding> findings = checkLayout(messageBox());
    // The name is built from the data row's tag, with spaces turned into hyphens, so the rows do
    // not overwrite each other's picture.
    const QString shot = PluginTestHost::screenshotPath(QStringLiteral("storage-warning-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    // Saved before the findings are checked, so a failed layout leaves a picture to look at.
    QVERIFY(QDir().mkpath(QFileInfo(shot).path()) && messageBox()->grab().save(shot, "PNG"));
    QVERIFY2(findings.isEmpty(), qPrintable(describeFindings(findings)));
}

void TestSmsAlerts::warningGivesBackTheTextItReplaced()
{
    announce();
    m_pages.script()->scriptedStorage = true;
    // The PC has room, 1 of 3000, and the SIM is full at 20 of 20, so the SIM message below brings
    // the SIM warning.
    m_pages.script()->storage = BLSmsStorageState{1, 3000, 20, 20};
    // Both ways of closing must bring the earlier text back. The second round also shows that a
    // new SIM message arms the warning again after it was closed once.
    for (const char *how : {"ok", "title close"}) {
        // A send result is on show when the SIM-full warning comes.
        CDataValue reply;
        SMS_SEND_RESULT_TO_UI result;
        // One recipient sent and no failure entered makes it a whole send.
        result.lstSent = {{5, "+49"}};
        GetDataValueFromStruct(result, reply.mapSet(IpcKey::ResponseData, CDataValue()));
        m_page->handleSendMessageResult(&reply);
        // Kept to compare with after the warning has taken over the same box.
        const QString sendText = messageBox()->getTextLabel()->text();
        QVERIFY(!messageBox()->isHidden());
        QVERIFY(!messageBox()->isWarning());   // a whole send is good news
        m_pages.device()->clearRequests();
        m_pages.script()->reportNewMessage(SmsServiceScript::newSimMessage(3, "+49", how));
        settle();
        QCOMPARE(messageBox()->getTextLabel()->text(), localizedString("IDS_SMS_MSG_BOX_SIM_FULL"));
        QVERIFY(messageBox()->isWarning());
        if (QByteArray(how) == "ok")
            messageBox()->getButton(2)->click();
        else
            messageBox()->closeButton()->click();
        // Closing the warning must not close the box, since the send result has not been dismissed
        // yet.
        QVERIFY2(!messageBox()->isHidden(), how);
        QCOMPARE(messageBox()->getTextLabel()->text(), sendText);
        QVERIFY2(!messageBox()->isWarning(), how);   // the sign comes back with its text
        // Closing the restored text closes the box for good.
        messageBox()->getButton(2)->click();
        // The restored text is not kept a second time, otherwise this click would bring it back
        // once more.
        QVERIFY2(messageBox()->isHidden(), how);
        QCOMPARE(messageBox()->getTextLabel()->text(), sendText);
    }
}

void TestSmsAlerts::foreignStorageRepliesAreIgnored()
{
    announce();
    // The replies below say that there is room in both stores, so accepting one would clear the
    // flag. That it stays set shows they were ignored.
    m_page->setStorageFull(true);
    LogCapture log;
    BLSmsStorageState state{1, 3000, 1, 20};
    // Three replies: one without a sender, one for another sender, and one for the page itself
    // with an error code.
    for (const QPair<int, QByteArray> &c : QList<QPair<int, QByteArray>>{{0, ""}, {0, "OTHER"}, {2001, "SMSMAINDLG_CPP"}}) {
        CDataValue reply;
        // The state is written into the reply's data entry, so the replies are well formed and
        // differ only in sender and error code.
        GetDataValueFromStruct(state, reply.mapSet(IpcKey::ResponseData, CDataValue()));
        reply.mapSet(IpcKey::ErrorCode, CDataValue(c.first));
        if (!c.second.isEmpty())
            reply.mapSet(IpcKey::Sender, CDataValue(QString::fromLatin1(c.second)));
        m_page->handleGetStorageStateCnf(&reply);
    }
    // Only the page's own failed reply is an error worth a line; the others were meant for someone else.
    QCOMPARE(log.linesContaining("Error occured or the sender is not myself.").size(), 1);
    QVERIFY(m_page->isStorageFull());
    QVERIFY(messageBox()->isHidden());

    // A new-message report from neither store is logged and otherwise ignored.
    const QString key = m_page->newMessageKey();
    BLNewSmsReport odd = SmsServiceScript::newPcMessage(11, "+49", "x");
    // Neither the SIM's 1 nor the PC's 4.
    odd.nStorage = 2;
    receive(odd);
    QCOMPARE(m_page->newMessageKey(), key);
    QCOMPARE(box(CSmsMainWidget::Inbox)->rowCount(), 0);
    // Nothing was asked since announce(): the replies were handed straight to the handler, and the
    // odd report brought no query.
    QCOMPARE(storageQueries(), 0);
    QVERIFY(m_page->newMessageDialog()->isHidden());
    QCOMPARE(log.linesContaining("handleNewMessageRecived: report with storage 2 ignored").size(), 1);
}

// The class is declared in a .cpp file, so the moc output has to be included after it for its
// signal and slot code to be built.
QTEST_MAIN(TestSmsAlerts)
#include "tst_smsalerts.moc"
