// The page against the real SMS service: DeviceHost with libSmsService on the simulated modem.
#include "DeviceHostRun.h"
#include "PluginTestHost.h"
#include "csmsmainwidget.h"
#include "pluginsms.h"
#include "smsprogressbardlg.h"

#include <CButton.h>
#include <CMMessageBox.h>
#include <CMenu.h>
#include <CMutiLanguage.h>
#include <CProgressBar.h>
#include <CTextFormat.h>
#include <CTableWidget.h>
#include <CZULMessageLabel.h>
#include <IpcReplyCodes.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <ServiceRecorder.h>
#include <SmsPduCodec.h>

#include <QtTest/QtTest>

#include <memory>

namespace {

// Drives one page through start-up, reading, sending, saving a draft, batch deletes, recovery,
// archiving, moving and cancelling, and compares its table cells with what the service stores and
// answers. initTestCase() lays out the SIM scenario and the PC inbox file before the run starts,
// then builds the page and records the device messages it posts. The test slots run in declaration
// order and share the page, modem and stores, so each builds on what the earlier ones left. Rows
// are found by the reference in column 3 and the storage in column 5, where 1 is the SIM and 3 the
// PC.
const QString kImsi = QStringLiteral("001010123456789");

// One recorded device message. It holds copies because the signal passes raw pointers that need
// not stay valid after the handler returns.
struct Post {
    QByteArray name;
    QString data;
    QByteArray tag;
};

// Writes a copy of the default scenario in which the message with Index 1 has Status 0, and
// returns its path. The result is empty if the scenario can't be read or the copy can't be saved,
// which initTestCase() checks. In the page's tables this message has the reference 1000001, that
// is 1000000 plus its index.
QString scenarioWithUnreadIndex1(const QString &folder)
{
    CDataValue scenario;
    if (!scenario.readFile(QString::fromUtf8(DeviceHostRun::defaultScenario().toUtf8())))
        return QString();
    CDataValue sms = scenario.mapGet("Sms");
    CDataValue messages = sms.mapGet("Messages");
    for (unsigned i = 0; i < messages.arrayCount(); ++i) {
        CDataValue m = messages.arrayGet(i);
        if (m.mapGet("Index").asInt() == 1)
            m.mapSet("Status", CDataValue(0));
        messages.arraySet(i, m);
    }
    // Each changed value is put back into its parent, message to array to Sms to scenario, so the
    // saved file has the new status even where a getter hands out a copy.
    sms.mapSet("Messages", messages);
    scenario.mapSet("Sms", sms);
    const QString path = folder + QStringLiteral("/unread.xml");
    return scenario.saveFileAs(path) ? path : QString();
}

} // namespace

class TestSmsPageContract : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void startupTranscript();
    void readingOneLeavesTheOtherUnread();
    void sendAndSave();
    void deleteAndRecoverASimMessage();
    void archiveThePcEntry();
    void moveASimMessageToThePc();
    void cancelMidway();

private:
    void selectOnly(CTableWidget *table, int row);
    void waitForSummary(const char *textId, int succeeded, int failed);
    CDataValue listItem(int ref, int storage);
    int rowOf(CTableWidget *table, int ref, int storage) const;

    // Holds unread.xml. Being declared first it is destroyed last, after the run that was given
    // the path.
    QTemporaryDir m_dir;
    std::unique_ptr<DeviceHostRun> m_run;
    std::unique_ptr<ServiceRecorder> m_settings;
    std::unique_ptr<PluginTestHost> m_host;
    PluginSms m_plugin;
    // Not owned; set from the plugin once the host has started, null before that.
    CSmsMainWidget *m_page = nullptr;
    // Filled from the end of initTestCase() on and not cleared between tests. startupTranscript()
    // compares the whole list, so it has to be the first test.
    QList<Post> m_posts;
};

void TestSmsPageContract::initTestCase()
{
    DeviceHostRun::Options options;
    options.pinCheck = false;
    options.scenario = scenarioWithUnreadIndex1(m_dir.path());
    QVERIFY(!options.scenario.isEmpty());
    m_run.reset(new DeviceHostRun(options));

    // One unread PC inbox entry, nRef 1, in the service's file form.
    SmsPdu::DeliverOptions deliver;
    deliver.originator = QStringLiteral("+15550100077");
    deliver.serviceCentre = QStringLiteral("+15550000000");
    deliver.timestamp = QDateTime(QDate(2026, 3, 4), QTime(9, 30), Qt::OffsetFromUTC, 3600);
    const QVector<QByteArray> pdus = SmsPdu::encodeDeliver(QStringLiteral("kept on the PC"), deliver);
    // The text must fit in a single PDU, because the entry below stores just the first one.
    QCOMPARE(pdus.size(), 1);
    CDataValue entry(VALUE_TYPE_MAP);
    entry.mapSet("nRef", CDataValue(1), false);
    entry.mapSet("IMSI", CDataValue(kImsi), false);
    entry.mapSet("strPDU", CDataValue(QString::fromLatin1(pdus.first().toHex().toUpper())), false);
    entry.mapSet("nLen", CDataValue(SmsPdu::tpduLength(pdus.first())), false);
    // Unread is 1 in this file, but the page shows the same state as 0 in column 4.
    entry.mapSet("blUnread", CDataValue(1), false);
    entry.mapSet("nBoxType", CDataValue(255), false);
    entry.mapSet("blRecycle", CDataValue(false), false);
    CDataValue inbox(VALUE_TYPE_ARRAY);
    inbox.arrayAppend(entry);
    // The run has not started, so its data folder may not exist yet. The file has to be there
    // before start() for the service to find it when it loads its PC messages.
    QDir().mkpath(m_run->environment().userDataPath());
    QVERIFY(inbox.saveFileAs(m_run->environment().userDataPath() + QStringLiteral("/Sms_Inbox_Table.xml")));

    QVERIFY2(m_run->start(), qPrintable(m_run->errorString()));
    QCOMPARE(DeviceHostRun::code(m_run->call("MESSAGE_DEVICE_INIT")), 0);

    m_settings.reset(new ServiceRecorder);
    // Preferred storage 1 is the SIM. The answers are set up before the host starts, so they are
    // ready whenever the page asks for its settings.
    m_settings->provide("MESSAGE_SMS_SETTING_GET_PREFER_STORAGE", CDataValue(1));
    CDataValue profile;
    GetDataValueFromStruct(BLSmsSetProfileReq{1, 0, 3, 0, false}, profile);
    m_settings->provide("MESSAGE_SMS_SETTING_GET_PROFILE_INFO", profile);
    m_host.reset(new PluginTestHost);
    m_host->addPlugin(&m_plugin);
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    m_page = m_plugin.page();
    QVERIFY(m_page);
    // Connected after the host has started, so the transcript begins with what the page posts from
    // here on. A message without data is recorded with an empty string, and one without a tag
    // looks the same as one with an empty tag: "MESSAGE_SMS_INIT[]".
    connect(MessageCenter::defaultCenter(), &MessageCenter::sigDeviceMessageSend, this,
            [this](const char *name, const CDataValue *data, const char *tag) {
                m_posts.append({QByteArray(name), data ? data->parseToQString(0) : QString(),
                                QByteArray(tag ? tag : "")});
            });
}

void TestSmsPageContract::cleanupTestCase()
{
    // m_plugin is declared after m_host, so the destructor alone would remove the plugin before
    // the host that was given its address. Resetting here takes the host down first, then the
    // device run it worked against.
    m_host.reset();
    m_run.reset();
}

// Returns the first row matching both reference and storage, or -1, which the tests also use to
// prove that a row has gone. For example, (1, 3) is the PC entry and (1000001, 1) the SIM message
// at index 1. Each row must have cells in columns 3 and 5.
int TestSmsPageContract::rowOf(CTableWidget *table, int ref, int storage) const
{
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 3)->text().toInt() == ref && table->item(r, 5)->text().toInt() == storage)
            return r;
    }
    return -1;
}

void TestSmsPageContract::startupTranscript()
{
    const CDataValue imsi(kImsi);
    // The IMSI announcement sets off the page's whole start-up chain.
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
    QTRY_VERIFY_WITH_TIMEOUT(m_posts.size() >= 6, 60000);
    // Six posts are expected. The extra wait gives a surplus seventh time to arrive, so that the
    // exact comparison below catches it.
    QTest::qWait(200);
    QStringList names;
    for (const Post &p : qAsConst(m_posts))
        names << QString::fromLatin1(p.name + "[" + p.tag + "]");
    QCOMPARE(names, (QStringList{"MESSAGE_SMS_INIT[]", "MESSAGE_SMS_SET_PREFERRED_STORAGE[SmsMain_cpp]",
                                 "MESSAGE_SMS_SET_PROFILE[SmsMain_cpp]", "MESSAGE_FROMUI_SMS_GET_PC_LIST[]",
                                 "MESSAGE_SMS_GET_LIST[]", "MESSAGE_SMS_GET_STORAGE_STATE[SMSMAINDLG_CPP]"}));
    CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    // PC and SIM messages are asked for separately, so the test waits until a row of each is
    // there.
    QTRY_VERIFY(rowOf(inbox, 1000001, 1) >= 0 && rowOf(inbox, 1, 3) >= 0);
    QCOMPARE(inbox->item(rowOf(inbox, 1000001, 1), 4)->text(), QStringLiteral("0"));
    QCOMPARE(inbox->item(rowOf(inbox, 1, 3), 4)->text(), QStringLiteral("0"));
    QCOMPARE(inbox->item(rowOf(inbox, 1, 3), 1)->text(), QStringLiteral("kept on the PC"));
    QVERIFY(rowOf(m_page->table(CSmsMainWidget::Sent), 1000003, 1) >= 0);
}

void TestSmsPageContract::readingOneLeavesTheOtherUnread()
{
    CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    const int row = rowOf(inbox, 1000001, 1);
    QVERIFY(row >= 0);
    m_page->onBtnInbox();
    // Selecting the row is what marks the message read: column 4 turns to 1 at once, while the
    // service's own record is polled for below.
    inbox->setCurrentCell(row, 0);
    inbox->selectRow(row);
    QCOMPARE(inbox->item(row, 4)->text(), QStringLiteral("1"));
    QCOMPARE(inbox->item(rowOf(inbox, 1, 3), 4)->text(), QStringLiteral("0"));

    // The service's own list now: the SIM message read, the PC entry still unread.
    const auto statuses = [this] {
        // Asks the service anew on each call and returns the two statuses as "sim/pc". A message
        // that isn't listed leaves its side empty, so "1/0" also proves that both are present.
        BLSmsGetListCnf list;
        CDataValue request;
        GetDataValueFromStruct(BLSmsGetListReq{true}, request);
        GetStructFromDataValue(DeviceHostRun::answer(m_run->call("MESSAGE_SMS_GET_LIST", request)), list);
        QString sim, pc;
        for (const BLSmsListItem &it : list.lstItems) {
            // The service's list gives the PC as storage 4, whereas the page's column 5 shows it
            // as 3.
            if (it.nIndex == 1000001 && it.nStorage != 4)
                sim = QString::number(it.nStatus);
            if (it.nIndex == 1 && it.nStorage == 4)
                pc = QString::number(it.nStatus);
        }
        return sim + "/" + pc;
    };
    // The macro evaluates statuses() again on each try, so every poll sends another list request
    // to the service.
    QTRY_COMPARE_WITH_TIMEOUT(statuses(), QStringLiteral("1/0"), 30000);
}

void TestSmsPageContract::sendAndSave()
{
    CTableWidget *sent = m_page->table(CSmsMainWidget::Sent);
    const int sentBefore = sent->rowCount();
    // Posted as the compose dialog posts it.
    BLSmsMessageItem item{kImsi, -1, 0, 1, 1, {"+15550100003"}, "See you"};
    CDataValue value;
    GetDataValueFromStruct(item, value);
    value.mapSet(IpcKey::JustLocal, CDataValue(true), true);
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_FROMUI_SMS_SEND", &value);
    // No compose dialog is open here, so the test itself starts the progress display for the one
    // message.
    m_page->onHandleInitProgressBar(1);
    QTRY_COMPARE_WITH_TIMEOUT(sent->rowCount(), sentBefore + 1, 60000);
    // The row count alone could grow through some other message. Exactly one row must have this
    // text and status 2, which also rules out a duplicate.
    int sentRows = 0;
    for (int r = 0; r < sent->rowCount(); ++r)
        sentRows += sent->item(r, 1)->text() == QLatin1String("See you") && sent->item(r, 4)->text() == "2";
    QCOMPARE(sentRows, 1);
    QTRY_VERIFY(m_page->progressDialog()->isHidden());
    QVERIFY(!m_page->messageBox()->isHidden());

    // A stored draft comes back with a nonzero code and one saved element.
    CTableWidget *drafts = m_page->table(CSmsMainWidget::Drafts);
    const int draftsBefore = drafts->rowCount();
    SmsMesageSaveItem save{-1, kImsi, {"+15550100003;"}, "draft"};
    CDataValue saveValue;
    GetDataValueFromStruct(save, saveValue);
    // Called directly rather than posted, so that the test gets the reply with the new reference;
    // the page must still pick up the draft by itself.
    const CDataValue reply = m_run->call("MESSAGE_FROMUI_SMS_SAVE", saveValue);
    QVERIFY(DeviceHostRun::code(reply) != 0);
    smsMessageSaveReturnItem saved;
    GetStructFromDataValue(DeviceHostRun::answer(reply), saved);
    QCOMPARE(saved.lstItems.size(), 1);
    QTRY_COMPARE(drafts->rowCount(), draftsBefore + 1);
    QVERIFY(rowOf(drafts, saved.lstItems.first().nRef, 2) >= 0);
}

// ---- batch operations ----

void TestSmsPageContract::selectOnly(CTableWidget *table, int row)
{
    table->clearSelection();
    // NoUpdate moves the current cell without touching the selection, so the row selected next is
    // the only one.
    table->setCurrentCell(row, 0, QItemSelectionModel::NoUpdate);
    table->selectionModel()->select(table->model()->index(row, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Waits for the result text of a batch operation with the given counts, checks that the operation
// has ended and its progress dialog is gone, then hides the message box for the next step. The
// expected text comes from the localized template, so the check holds in whichever language is
// loaded.
void TestSmsPageContract::waitForSummary(const char *textId, int succeeded, int failed)
{
    const QString expected = CTextFormat::fill(localizedString(QString::fromLatin1(textId)),
                                               {QString::number(succeeded), QString::number(failed)});
    QTRY_COMPARE_WITH_TIMEOUT(m_page->messageBox()->getTextLabel()->text(), expected, 60000);
    QVERIFY(!m_page->isOperationRunning());
    QTRY_VERIFY(m_page->progressDialog()->isHidden());
    m_page->messageBox()->hide();
}

void TestSmsPageContract::deleteAndRecoverASimMessage()
{
    CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    CTableWidget *deleted = m_page->table(CSmsMainWidget::Deleted);
    // The lists polled above placed their items again: start from one fresh load.
    m_plugin.reset();
    const CDataValue imsi(kImsi);
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(inbox, 1000004, 1) >= 0 && rowOf(inbox, 1, 3) >= 0, 60000);
    // The two awaited rows don't prove that loading is over. The pause lets late rows arrive
    // before the Deleted table is checked to be empty.
    QTest::qWait(500);
    QCOMPARE(deleted->rowCount(), 0);
    m_page->onBtnInbox();
    const int row = rowOf(inbox, 1000004, 1);
    QVERIFY(row >= 0);
    // The text identifies the message from here on, because its reference changes on the way to
    // the PC store and again on the way back.
    const QString text = inbox->item(row, 1)->text();
    selectOnly(inbox, row);
    m_page->onBtnDelete(false);
    m_page->messageBox()->getButton(0)->click();
    waitForSummary("IDS_SMS_MSG_BOX_DELETE_RESULT", 1, 0);
    QCOMPARE(rowOf(inbox, 1000004, 1), -1);
    // Taken into the PC store under a reference of its own, remembered as a SIM message.
    QCOMPARE(deleted->rowCount(), 1);
    QCOMPARE(deleted->item(0, 1)->text(), text);
    QCOMPARE(deleted->item(0, 5)->text(), QStringLiteral("3"));
    QCOMPARE(deleted->item(0, 7)->text(), QStringLiteral("6"));
    // References of SIM messages start above 1000000, so a smaller one shows that the PC store
    // gave it out.
    QVERIFY(deleted->item(0, 3)->text().toInt() < 1000000);

    // Back onto the SIM.
    m_page->onBtnDeleted();
    selectOnly(deleted, 0);
    m_page->onActionRecoverMessages();
    waitForSummary("IDS_SMS_MSG_BOX_RECOVER_RESULT", 1, 0);
    QCOMPARE(deleted->rowCount(), 0);
    int back = -1;
    for (int r = 0; r < inbox->rowCount(); ++r) {
        if (inbox->item(r, 1)->text() == text)
            back = r;
    }
    QVERIFY(back >= 0);
    QCOMPARE(inbox->item(back, 5)->text(), QStringLiteral("1"));
    QVERIFY(inbox->item(back, 3)->text().toInt() > 1000000);
}

// Archiving a PC entry moves it to another table but keeps its reference and storage: (1, 3)
// leaves the inbox and turns up under Important. It needs the entry from initTestCase() to be in
// the inbox still.
void TestSmsPageContract::archiveThePcEntry()
{
    CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    CTableWidget *important = m_page->table(CSmsMainWidget::Important);
    m_page->onBtnInbox();
    const int row = rowOf(inbox, 1, 3);
    QVERIFY(row >= 0);
    selectOnly(inbox, row);
    m_page->onActionArchiveMessages();
    waitForSummary("IDS_SMS_MSG_BOX_ARCHIVE_RESULT", 1, 0);
    QCOMPARE(rowOf(inbox, 1, 3), -1);
    const int archived = rowOf(important, 1, 3);
    QVERIFY(archived >= 0);
    QCOMPARE(important->item(archived, 1)->text(), QStringLiteral("kept on the PC"));
    QCOMPARE(important->item(archived, 7)->text(), QStringLiteral("0"));
}

void TestSmsPageContract::moveASimMessageToThePc()
{
    CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    m_page->onBtnInbox();
    const int row = rowOf(inbox, 1000005, 1);
    QVERIFY(row >= 0);
    const QString text = inbox->item(row, 1)->text();
    selectOnly(inbox, row);
    // Prepares the context menu for the selection, as a right click would. It is hidden again
    // because the test calls the move directly.
    m_page->InitSmsMenu(QPoint(1, 1));
    m_page->contextMenu()->hide();
    QVERIFY(!m_page->isSelectionInPc());
    m_page->MoveMessages();
    waitForSummary("IDS_SMS_MSG_BOX_MOVE_RESULT", 1, 0);
    QCOMPARE(rowOf(inbox, 1000005, 1), -1);
    int moved = -1;
    // The moved message is looked up by its text, since its old SIM reference no longer applies.
    for (int r = 0; r < inbox->rowCount(); ++r) {
        if (inbox->item(r, 1)->text() == text)
            moved = r;
    }
    QVERIFY(moved >= 0);
    QCOMPARE(inbox->item(moved, 5)->text(), QStringLiteral("3"));
}

void TestSmsPageContract::cancelMidway()
{
    CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    CTableWidget *deleted = m_page->table(CSmsMainWidget::Deleted);
    m_page->onBtnInbox();
    // Every SIM message of the inbox, each delete on the SIM slowed down.
    QList<int> simRows;
    for (int r = 0; r < inbox->rowCount(); ++r) {
        if (inbox->item(r, 5)->text() == QLatin1String("1"))
            simRows << r;
    }
    // Three is the least that leaves something to cancel: one message done, one in hand that is
    // still finished, and one untouched.
    QVERIFY(simRows.size() >= 3);
    inbox->clearSelection();
    for (int r : simRows)
        inbox->selectionModel()->select(inbox->model()->index(r, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Each delete on the SIM waits 3000 ms (scaled), well under the AT layer's time-out.
    QVERIFY(m_run->addFault(QStringLiteral("\\+CMGD delay 3000")));
    // Taken before the delete starts, as the rows leave the inbox while it runs.
    const int inboxBefore = inbox->rowCount();
    const int n = simRows.size();
    m_page->onBtnDelete(false);
    m_page->messageBox()->getButton(0)->click();
    QVERIFY(!m_page->progressDialog()->isHidden());
    // Cancel once the first message is done: the one in hand is finished, the rest are not touched.
    QTRY_VERIFY_WITH_TIMEOUT(m_page->progressDialog()->progressBar()->value() >= 2, 60000);
    m_page->progressDialog()->cancelButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->isOperationRunning(), 60000);
    QVERIFY(m_run->clearFaults());
    // The Deleted table was left empty by the recovery test, so its row count is the number of
    // messages deleted here.
    const int done = deleted->rowCount();
    QVERIFY2(done >= 1 && done < n, qPrintable(QStringLiteral("%1 of %2 deleted").arg(done).arg(n)));
    // Messages that the cancel left untouched count as failed: with 2 of 5 deleted, the summary
    // must give 2 and 3.
    waitForSummary("IDS_SMS_MSG_BOX_DELETE_RESULT", done, n - done);
    QCOMPARE(inbox->rowCount(), inboxBefore - done);
}

QTEST_MAIN(TestSmsPageContract)
#include "tst_smspage_contract.moc"
