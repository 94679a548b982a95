// The SMS page in process: the plug-in on the shared test host, the SMS service scripted on the fake
// DeviceHost, the SMS settings services recorded.
#include "MainWindowDouble.h"
#include "PluginTestHost.h"
#include "ScopedLanguage.h"
#include "SmsPageHost.h"
#include "SmsServiceScript.h"
#include "csmsmainwidget.h"
#include "smssendreport.h"
#include "pluginsms.h"
#include "smseditdlg.h"
#include "smsprogressbardlg.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CLabel.h>
#include <CLineEdit.h>
#include <CMMessageBox.h>
#include <CLogFile.h>
#include <CMenu.h>
#include <CTextFormat.h>
#include <CMutiLanguage.h>
#include <CTimeScale.h>
#include <CTableWidget.h>
#include <CTextEdit.h>
#include <CZULMessageLabel.h>
#include <FakeDeviceHost.h>
#include <IpcReplyCodes.h>
#include <LogCapture.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <ServiceRecorder.h>

#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAction>
#include <QtGui/QScreen>
#include <QtGui/QTextDocumentFragment>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>

#include <functional>
#include <memory>

namespace {

// The SIM most cases announce. PC records carrying this IMSI belong to it, and records with an
// empty IMSI were kept while no SIM was there; several cases rest on that difference.
const QString kImsi = QStringLiteral("262019876543212");

// One request to the device, reduced to what the transcript compares: name, payload as text, and
// tag. The equality operator lets QCOMPARE work on whole lists, so a missing, extra or reordered
// request fails.
struct Post {
    QByteArray name;
    QString data;
    QByteArray tag;
    bool operator==(const Post &o) const { return name == o.name && data == o.data && tag == o.tag; }
};

// QtTest finds this overload through the argument's namespace when a comparison fails, and
// releases the result with delete[]. The text therefore has to come from qstrdup and not from a
// temporary's buffer.
char *toString(const Post &p)
{
    return qstrdup(QByteArray(p.name + " " + p.data.toUtf8() + " [" + p.tag + "]").constData());
}

// A request without payload gives an empty string, which is how the storage query is written in
// startupTranscript.
QString compact(const CDataValue &v)
{
    return v.isNull() ? QString() : v.parseToQString(0);
}

// Keeps the dialog's own order of recipients, so a comparison checks the order as well as the
// numbers.
QStringList recipientNumbers(const SmsEditDlg *dlg)
{
    QStringList out;
    for (const smsContactStruct &c : dlg->recipients())
        out.append(c.number);
    return out;
}

// Reads the compose field through the global control list by its name. If the control is not there
// or has another type, the marker text makes the comparison fail readably where a null pointer
// would crash.
QString composeText()
{
    auto *edit = qobject_cast<CTextEdit *>(globalControlList()->value("SMS_EDIT_DIAOG_TEXTEDIT_CONTENT"));
    return edit ? edit->toPlainText() : QStringLiteral("<no edit>");
}

// A null icon gives a null image, which equals no loaded icon.
QImage iconImage(const QIcon &icon)
{
    // QIcon has no comparison of its own, so icons are compared as 16 x 16 pixel images. Both
    // sides are brought to one format because QImage equality also looks at the format.
    const QImage image = icon.pixmap(16, 16).toImage();
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// The cases share one plug-in page, started once in initTestCase and put back by init before each
// case. A typical case fills the service script, calls announce() to bring the SIM up, and then
// compares tables, requests or message boxes. Whatever a case changes outside the script and the
// page, such as the time scale, it has to restore itself.
class TestSmsPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void startupTranscript();
    void setupRepliesOfOthersAreIgnored();
    void secondAnnouncementIgnored();
    void failedStepsAreRetried();
    void unplugCancelsRetriesAndLateReplies();
    void imsiIsMaskedInTheLog();
    void placingTheDeviceList_data();
    void placingTheDeviceList();
    void pcListAndDraftsWithoutSim();
    void sendWithoutSimKeepsItsRowsAndTellsWhy();
    void lateSendTurnsItsRowSent();
    void insertion_data();
    void insertion();
    void deleteAndClear();
    void sorting();
    void readingPaneShowsTextLiterally();
    void undatedMessagesShowNoDate();
    void hostileFormatsAreFilledSafely();
    void sendReportInWords_data();
    void sendReportInWords();
    void actionMatrix_data();
    void actionMatrix();
    void replyToANameIsExplained();
    void menuPlacementAtScreenEdges();
    void boxButtons();
    void search();
    void searchButtonRunsTheSearch();
    void readingMarksRowsRead();
    void flashTable_data();
    void flashTable();
    void indicatorShowsWithTheFirstList();
    void composeEntryPoints();
    void resendActsOnTheChosenRow();
    void resentMessageStaysChosen_data();
    void resentMessageStaysChosen();
    void sendFromPhoneBook_data();
    void sendFromPhoneBook();
    void sendResults();
    void sendResultClosesProgressWithoutFinalReport();
    void saveResults();
    void storeFailuresTellTheReason();
    void setAsideStoreIsTold();
    void badRepliesDoNotCrash();
    void missingControlsAreNamedAndSkipped();

private:
    void settle();
    void announce(const QString &imsi = kImsi);
    int fireRetries();
    QList<Post> posts() const;
    // Takes a box index of CSmsMainWidget. The loops over BoxCount rely on these indices running
    // from 0 without a gap.
    CTableWidget *box(int b) const { return m_page->table(b); }

    SmsPageHost m_pages;
    CSmsMainWidget *m_page = nullptr;
    // The indicator labels come from the host and not from the page. They are fetched once in
    // initTestCase and used by the indicator cases for the rest of the run.
    CLabel *m_incoming = nullptr;
    CLabel *m_count = nullptr;
    CLabel *m_full = nullptr;
};

void TestSmsPage::initTestCase()
{
    // The profile is provided before the plug-in starts, so that it is there whenever the page
    // asks for it. startupTranscript builds the same five values again and expects them in the
    // profile request; a change here has to be made there too.
    CDataValue profile;
    GetDataValueFromStruct(BLSmsSetProfileReq{1, 0, 3, 0, true}, profile);
    m_pages.settings()->provide("MESSAGE_SMS_SETTING_GET_PROFILE_INFO", profile);
    QString error;
    QVERIFY2(m_pages.start(&error), qPrintable(error));
    m_page = m_pages.page();
    // Icon paths are relative to the resource tree, which the fixture makes the current folder.
    for (const char *icon : {"Unread", "Read", "Sim_Unread", "Sim_Read", "Status_Report_Unread", "Status_Report_Read",
                             "Sent", "Unsent", "Sim_Sent", "Sim_Unsent", "Draft"})
        QVERIFY2(!QIcon(CSmsMainWidget::iconPath(icon)).pixmap(16, 16).isNull(), icon);
    const SmsPageHost::Indicators labels = m_pages.addIndicatorLabels();
    m_incoming = labels.incoming;
    m_count = labels.count;
    m_full = labels.full;
}

void TestSmsPage::init()
{
    // The order matters. The empty script comes first, so that the reset page loads nothing from
    // the case before. The request log is cleared after the reset, because the reset itself can
    // send requests that would otherwise lead every transcript.
    m_pages.freshScript();
    m_pages.resetPage();
    m_pages.device()->clearRequests();
    // The case before may have left another box open, and several cases take the inbox as the
    // starting point.
    m_page->onBtnInbox();
    // Pop-ups of the case before are hidden, so that a later visibility check sees what its own
    // case opened. Both pointers are tested because the page may not have created the windows yet.
    if (m_page->messageBox())
        m_page->messageBox()->hide();
    if (m_page->editDialog())
        m_page->editDialog()->hideWindow();
}

void TestSmsPage::settle()
{
    m_pages.settle();
}

// Fires the page's pending retries (its only single-shot timers) now; returns how many there were.
int TestSmsPage::fireRetries()
{
    int fired = 0;
    // The search goes no deeper than the page's direct children, so timers inside nested widgets
    // are left alone. The list is a snapshot: a timer created by a slot during the loop is not
    // fired in this round.
    for (QTimer *t : m_page->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (t->isSingleShot() && t->isActive()) {
            // Stopped before the slot runs. If the step is refused again the slot may start this
            // same timer, and stopping it afterwards would throw away the new retry that the next
            // call is to find.
            t->stop();
            // QTimer's timeout is a private signal that outside code cannot emit, so it is invoked
            // by name. The direct connection runs the retry inside this call, before settle()
            // waits for the replies.
            QMetaObject::invokeMethod(t, "timeout", Qt::DirectConnection);
            ++fired;
        }
    }
    settle();
    return fired;
}

void TestSmsPage::announce(const QString &imsi)
{
    m_pages.announce(imsi);
}

// Returns the whole log since the last clearRequests(), in the order the device received the
// requests.
QList<Post> TestSmsPage::posts() const
{
    QList<Post> out;
    for (const FakeDeviceHost::Request &r : m_pages.device()->requests())
        out.append({r.name, compact(r.data), r.tag});
    return out;
}

namespace {
void fill(CSmsMainWidget *page, int b, const QStringList &rows);
}

// ---- start-up ----

void TestSmsPage::startupTranscript()
{
    // One unread SIM message is enough to show the end of the chain: a row in the inbox, the
    // unread flag and the number on the indicator label.
    m_pages.script()->addSim(1, 0, "+4915100001", "2026/12/01 10:00:00", "hello");
    announce();
    CDataValue profile;
    GetDataValueFromStruct(BLSmsSetProfileReq{1, 0, 3, 0, true}, profile);
    CDataValue pcList;
    GetDataValueFromStruct(BLSmsGetPcListInfo{kImsi, 9}, pcList);
    CDataValue list;
    GetDataValueFromStruct(BLSmsGetListReq{true}, list);
    // The start-up chain in its fixed order: the storage choice and the profile come before the
    // lists, and the storage query comes last. Storage choice and profile carry the tag
    // "SmsMain_cpp", by which the page knows the replies to its own requests;
    // setupRepliesOfOthersAreIgnored covers a reply without it.
    const QList<Post> expected = {
        {"MESSAGE_SMS_INIT", compact(CDataValue(1)), ""},
        {"MESSAGE_SMS_SET_PREFERRED_STORAGE", compact(CDataValue(2)), "SmsMain_cpp"},
        {"MESSAGE_SMS_SET_PROFILE", compact(profile), "SmsMain_cpp"},
        {"MESSAGE_FROMUI_SMS_GET_PC_LIST", compact(pcList), ""},
        {"MESSAGE_SMS_GET_LIST", compact(list), ""},
        {"MESSAGE_SMS_GET_STORAGE_STATE", QString(), "SMSMAINDLG_CPP"},
    };
    QCOMPARE(posts(), expected);
    QCOMPARE(box(CSmsMainWidget::Inbox)->rowCount(), 1);
    QCOMPARE(m_page->sortType(CSmsMainWidget::Inbox), 1);
    QVERIFY(m_page->isUnreadFlagSet());
    QCOMPARE(m_count->text(), QStringLiteral("1"));
    // The tool tip uses the singular for one message; readingMarksRowsRead sees the plural with
    // three.
    QCOMPARE(m_count->toolTip(), QStringLiteral("1 unread message"));
}

void TestSmsPage::setupRepliesOfOthersAreIgnored()
{
    announce();
    m_pages.device()->clearRequests();
    // The settings page applies its settings: the reply has no tag of the page's.
    const CDataValue storage(1);
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_SMS_SET_PREFERRED_STORAGE", &storage);
    settle();
    // The one request in the log is the one posted here. Had the page taken the untagged reply for
    // its own, it would have gone on with the profile step and the log would hold more.
    QCOMPARE(m_pages.device()->requests().size(), 1);
    QCOMPARE(m_pages.device()->requestsNamed("MESSAGE_SMS_SET_PROFILE").size(), 0);
}

void TestSmsPage::secondAnnouncementIgnored()
{
    announce();
    m_pages.device()->clearRequests();
    // A different IMSI without an unplug in between: the page sends nothing and keeps the first
    // SIM. A real change of SIM has to go through the reset, as in
    // unplugCancelsRetriesAndLateReplies.
    announce(QStringLiteral("262010000000000"));
    QVERIFY(m_pages.device()->requests().isEmpty());
    QCOMPARE(m_page->imsi(), kImsi);
}

void TestSmsPage::failedStepsAreRetried()
{
    // Retries wait 3 s: at this scale none comes by itself, so none may be sent early, and the
    // test fires each pending one.
    const double scale = CTimeScale::scale();
    // At 1000 the 3 s pause becomes 3000 s, far longer than the case runs.
    CTimeScale::setScale(1000.0);
    // A failed QCOMPARE returns from the slot at once. The guard puts the scale back on that way
    // out too, since the cases after this one would otherwise wait on enormously stretched timers.
    const auto restore = qScopeGuard([scale] { CTimeScale::setScale(scale); });
    const auto sent = [this](const char *name) { return m_pages.device()->requestsNamed(name).size(); };

    // INIT is refused first, so the chain stops there. After the first retry INIT passes and the
    // list request is the one refused, which leaves exactly one new retry pending.
    m_pages.script()->initCode = 1;
    announce();
    QCOMPARE(sent("MESSAGE_SMS_INIT"), 1);
    m_pages.script()->initCode = 0;
    m_pages.script()->listCode = 1;
    QCOMPARE(fireRetries(), 1);
    QCOMPARE(sent("MESSAGE_SMS_INIT"), 2);
    QCOMPARE(sent("MESSAGE_SMS_GET_LIST"), 1);
    m_pages.script()->listCode = 0;
    // The second retry repeats the list request alone: INIT stays at the two requests already
    // counted, and the storage query follows once the list has come.
    QCOMPARE(fireRetries(), 1);
    QCOMPARE(sent("MESSAGE_SMS_GET_LIST"), 2);
    QCOMPARE(sent("MESSAGE_SMS_GET_STORAGE_STATE"), 1);
    // Nothing is left pending after a complete chain.
    QCOMPARE(fireRetries(), 0);

    // A refused storage choice holds the chain and is retried; the chain goes on once it is set.
    m_pages.resetPage();
    m_pages.device()->clearRequests();
    // The storage choice is refused this time. Neither the profile nor the list request may go out
    // before it has been accepted.
    m_pages.script()->preferredStorageCode = 1;
    announce();
    QCOMPARE(sent("MESSAGE_SMS_SET_PREFERRED_STORAGE"), 1);
    QCOMPARE(sent("MESSAGE_SMS_SET_PROFILE"), 0);
    QCOMPARE(sent("MESSAGE_SMS_GET_LIST"), 0);
    m_pages.script()->preferredStorageCode = 0;
    QCOMPARE(fireRetries(), 1);
    QCOMPARE(sent("MESSAGE_SMS_SET_PREFERRED_STORAGE"), 2);
    // The retry has to carry the page's tag as the first try did. Without it the page would take
    // the reply for someone else's and the chain would stand still.
    QCOMPARE(m_pages.device()->requestsNamed("MESSAGE_SMS_SET_PREFERRED_STORAGE").last().tag,
             QByteArray("SmsMain_cpp"));
    QCOMPARE(sent("MESSAGE_SMS_SET_PROFILE"), 1);
    QCOMPARE(sent("MESSAGE_SMS_GET_LIST"), 1);
}

void TestSmsPage::unplugCancelsRetriesAndLateReplies()
{
    announce();
    // Every retry pending at once (INIT, the storage choice, the device list, the PC list), then
    // the unplug.
    CDataValue failed;
    // A nonzero error code stands for a refused step. The replies are handed straight to the
    // slots, so that all four retries are waiting at the same moment, which the normal chain would
    // not bring about.
    failed.mapSet(IpcKey::ErrorCode, CDataValue(1));
    m_page->handleInitSmsCnf(&failed);
    m_page->handleGetListCnf(&failed);
    m_page->handleGetPCList(&failed);
    // The storage reply is the one that needs the sender's tag to count as the page's own, so the
    // tag is added just before that call.
    failed.mapSet(IpcKey::Sender, CDataValue("SmsMain_cpp"));
    m_page->handleSetPreferStorageCnf(&failed);
    m_pages.resetPage();
    m_pages.device()->clearRequests();
    // Four times the scaled retry pause: a timer that outlived the unplug would have fired by then
    // and left a request in the log.
    QTest::qWait(CTimeScale::interval(3000) * 4);
    settle();
    QCOMPARE(posts(), QList<Post>());

    // Lists that arrive after the unplug place nothing of the gone SIM.
    m_pages.script()->addSim(3, 0, "+4915100003", "2026/12/01 10:00:00", "late");
    m_pages.script()->addPcRecord(7, 1, "+4915100007", "2026/12/01 09:00:00", "sent before", kImsi);
    announce();
    QCOMPARE(box(CSmsMainWidget::Inbox)->rowCount(), 1);
    QCOMPARE(box(CSmsMainWidget::Sent)->rowCount(), 1);
    // The device holds its replies back while INIT and the list are requested. The unplug comes
    // next, and then the held replies are let go, so they reach a page whose SIM has gone.
    m_pages.device()->hold(true);
    m_page->InitSms();
    m_page->InitSmsList();
    m_pages.plugin().reset();
    // Cleared after the unplug and before the release, so that the log shows just what the late
    // replies cause.
    m_pages.device()->clearRequests();
    m_pages.device()->hold(false);
    settle();
    QCOMPARE(box(CSmsMainWidget::Inbox)->rowCount(), 0);
    QCOMPARE(box(CSmsMainWidget::Sent)->rowCount(), 0);
    // Nor does a late INIT reply run the chain again without a SIM.
    QCOMPARE(posts(), QList<Post>());
}

void TestSmsPage::imsiIsMaskedInTheLog()
{
    // The capture has to exist before the SIM is announced, because the line is written during the
    // announcement. The case asks for the masked form as well as for the absence of the full
    // number; a line with no IMSI at all would pass the second check alone.
    LogCapture log;
    announce();
    const QStringList lines = log.linesContaining(QStringLiteral("---imsi: "));
    QCOMPARE(lines.size(), 1);
    QVERIFY(!lines.first().contains(kImsi));
    QVERIFY(lines.first().contains(maskImsi(kImsi)));
}

// ---- placing the lists ----

void TestSmsPage::placingTheDeviceList_data()
{
    // One list item: storage (1 SIM, 4 PC inbox), PC tag, item status, kind, report result →
    // the box it lands in (-1 none), row status, column 7, column 8, bold.
    QTest::addColumn<int>("storage");
    // The PC tag decides the box for stored messages: 255 is an ordinary received message, 1 and 2
    // go to Important, 3 to 6 to Deleted. The SIM rows here have tag 0.
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("rowStatus");
    QTest::addColumn<QString>("col7");
    QTest::addColumn<QString>("col8");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("text");
    using B = CSmsMainWidget;
    QTest::newRow("SIM unread") << 1 << 0 << 0 << 0 << int(B::Inbox) << "0" << "1" << "" << true << "body";
    QTest::newRow("SIM read") << 1 << 0 << 1 << 0 << int(B::Inbox) << "1" << "0" << "" << false << "body";
    // The numbers cross over between the service and the table: item status 2, unsent, becomes row
    // status 3, and item status 3, sent, becomes row status 2. Statuses 0 and 1 stay as they are.
    QTest::newRow("SIM unsent") << 1 << 0 << 2 << 0 << int(B::Sent) << "3" << "" << "" << false << "body";
    QTest::newRow("SIM sent") << 1 << 0 << 3 << 0 << int(B::Sent) << "2" << "" << "" << false << "body";
    // Kind 2 makes the item a delivery report: it goes to Reports with row status 5 for unread or
    // 6 for read, and a sentence about the result stands in place of the body.
    QTest::newRow("SIM report unread") << 1 << 0 << 0 << 2 << int(B::Reports) << "5" << "1" << "" << true
                                       << "IDS_SMS_MSG_BOX_SENT_SUCCESS";
    QTest::newRow("SIM status 7") << 1 << 0 << 7 << 0 << -1 << "" << "" << "" << false << "";
    QTest::newRow("PC inbox unread") << 4 << 255 << 0 << 0 << int(B::Inbox) << "0" << "1" << "" << true << "body";
    QTest::newRow("PC report read") << 4 << 255 << 1 << 2 << int(B::Reports) << "6" << "0" << "" << false
                                    << "IDS_SMS_MSG_BOX_SENT_SUCCESS";
    // For Important and Deleted, column 7 tells where the message came from: 0 for the PC, 6 for
    // the SIM. In Deleted, column 8 is 1 for tags 4 and 6, as it is for a record both archived and
    // deleted in pcListAndDraftsWithoutSim.
    QTest::newRow("tag 1") << 4 << 1 << 0 << 0 << int(B::Important) << "0" << "0" << "" << true << "body";
    QTest::newRow("tag 2") << 4 << 2 << 0 << 0 << int(B::Important) << "0" << "6" << "" << true << "body";
    QTest::newRow("tag 3") << 4 << 3 << 1 << 0 << int(B::Deleted) << "1" << "0" << "0" << false << "body";
    QTest::newRow("tag 4") << 4 << 4 << 0 << 0 << int(B::Deleted) << "0" << "0" << "1" << true << "body";
    // An unread message from the SIM is not bold in the deleted box, while tag 4, unread from the
    // PC, is. The search case finds such a SIM message bold among its results.
    QTest::newRow("tag 5 unread from SIM") << 4 << 5 << 0 << 0 << int(B::Deleted) << "0" << "6" << "0" << false
                                           << "body";
    QTest::newRow("tag 6") << 4 << 6 << 1 << 0 << int(B::Deleted) << "1" << "6" << "1" << false << "body";
    // Tags 0 and 7 lie just outside the known range of 1 to 6. Such an item is placed nowhere and
    // must not fall into the inbox.
    QTest::newRow("tag 0") << 4 << 0 << 0 << 0 << -1 << "" << "" << "" << false << "";
    QTest::newRow("tag 7") << 4 << 7 << 0 << 0 << -1 << "" << "" << "" << false << "";
}

void TestSmsPage::placingTheDeviceList()
{
    QFETCH(int, storage);
    QFETCH(int, tag);
    QFETCH(int, status);
    QFETCH(int, kind);
    QFETCH(int, target);
    QFETCH(QString, rowStatus);
    QFETCH(QString, col7);
    QFETCH(QString, col8);
    QFETCH(bool, bold);
    QFETCH(QString, text);
    if (storage == 1)
        m_pages.script()->addSim(4, status, "+4915100004", "2026/12/02 08:00:00", "body", kind);
    else
        m_pages.script()->addPcInbox(40, tag, status, "+4915100004", "2026/12/02 08:00:00", "body", kind);
    announce();
    // Every box is counted, not just the target, so an item placed in two boxes fails. With target
    // -1 all of them have to be empty.
    for (int b = 0; b < CSmsMainWidget::BoxCount; ++b)
        QCOMPARE(box(b)->rowCount(), b == target ? 1 : 0);
    // An item that belongs nowhere has no row to look at, and box(-1) must not be asked for.
    if (target < 0)
        return;
    CTableWidget *t = box(target);
    QCOMPARE(t->item(0, 4)->text(), rowStatus);
    // The table uses its own storage numbers: 1 for the SIM, and 3 for a PC inbox item that the
    // service lists with storage 4.
    QCOMPARE(t->item(0, 5)->text(), storage == 1 ? QStringLiteral("1") : QStringLiteral("3"));
    // A SIM message's reference is its index plus 1000000, so index 4 reads 1000004 while the PC
    // record keeps 40. Other cases find SIM rows by this offset.
    QCOMPARE(t->item(0, 3)->text(), QString::number(storage == 1 ? 1000004 : 40));
    QCOMPARE(t->item(0, 1)->text(), text.startsWith("IDS_") ? localizedString(text) : text);
    // Columns 7 and 8 are not created for every box. A cell that is not there counts as empty
    // text.
    QCOMPARE(t->item(0, 7) ? t->item(0, 7)->text() : QString(), col7);
    QCOMPARE(t->item(0, 8) ? t->item(0, 8)->text() : QString(), col8);
    // 75 is the bold weight on Qt 5's font scale, and 50 the normal one.
    QCOMPARE(t->item(0, 0)->font().weight() == 75, bold);
    QCOMPARE(t->item(0, 0)->text(), QStringLiteral("+4915100004\n2026/12/02 08:00:00"));
}

namespace {
// A send's reply as the link gives it: the result, and the request it answers.
CDataValue sendReply(const SMS_SEND_RESULT_TO_UI &result, const QString &imsi)
{
    // mapSet gives access to the entry just made, so each record is written straight into its
    // place in the reply. The result goes under ResponseData and the request it answers under
    // UserData.
    CDataValue reply;
    reply.mapSet(IpcKey::ErrorCode, CDataValue(0));
    GetDataValueFromStruct(result, reply.mapSet(IpcKey::ResponseData, CDataValue()));
    BLSmsMessageItem request;
    // The IMSI of the request, not of the result, tells for which SIM the send began. The callers
    // vary it to show when the page may place rows.
    request.strIMSI = imsi;
    for (const BLSmsNumberRefItem &e : result.lstSent + result.lstFailed)
        request.lstNumbers << e.number;
    GetDataValueFromStruct(request, reply.mapSet(IpcKey::UserData, CDataValue()));
    return reply;
}

QStringList refsAndStatus(CTableWidget *table)
{
    // Gives one "reference/status" text per row, sorted as text, so that the comparisons do not
    // depend on the order in which the table is sorted.
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row)
        out << table->item(row, CSmsMainWidget::ColRef)->text() + QLatin1Char('/')
                   + table->item(row, CSmsMainWidget::ColStatus)->text();
    out.sort();
    return out;
}
} // namespace

// Without a SIM, what was kept without one stays on the page: drafts and sends that failed, and
// a send that fails says why; the gone SIM's records stay away.
void TestSmsPage::sendWithoutSimKeepsItsRowsAndTellsWhy()
{
    // Kind 3 is a draft and kind 2 a send that failed. The third record differs by its IMSI, so it
    // belongs to a SIM that is not announced here and has to stay away.
    m_pages.script()->addPcRecord(1, 3, "+4911", "2026/12/01 08:00:00", "draft without SIM", QString());
    m_pages.script()->addPcRecord(2, 2, "+4912", "2026/12/01 09:00:00", "failed without SIM", QString());
    m_pages.script()->addPcRecord(3, 2, "+4913", "2026/12/01 10:00:00", "failed on the SIM", kImsi);
    // The reset makes the page load its PC list again without a SIM. There is deliberately no
    // announce() in this case.
    m_pages.resetPage();
    QCOMPARE(refsAndStatus(box(CSmsMainWidget::Drafts)), QStringList{"1/4"});
    QCOMPARE(refsAndStatus(box(CSmsMainWidget::Sent)), QStringList{"2/3"});

    SMS_SEND_RESULT_TO_UI failed;
    failed.lstFailed = {{4, QStringLiteral("+4914")}};
    failed.strTime = QStringLiteral("2026/12/01 11:00:00");
    failed.strContent = QStringLiteral("sent without SIM");
    failed.strDeviceError = QStringLiteral("the modem is gone");
    CDataValue reply = sendReply(failed, QString());
    m_page->handleSendMessageResult(&reply);
    // The request had an empty IMSI, which matches a page without a SIM, so the failed send is
    // added as reference 4 with status 3, unsent.
    QCOMPARE(refsAndStatus(box(CSmsMainWidget::Sent)), (QStringList{"2/3", "4/3"}));
    QCOMPARE(refsAndStatus(box(CSmsMainWidget::Drafts)), QStringList{"1/4"});
    QCOMPARE(m_page->messageBox()->getTextLabel()->text(),
             QStringLiteral("The message was not sent: the modem is gone."));

    // A send that began with the SIM now gone places nothing.
    failed.lstFailed = {{5, QStringLiteral("+4915")}};
    // The same failure, now for a request that names a SIM the page does not have: the rows stay
    // exactly as they were.
    reply = sendReply(failed, kImsi);
    m_page->handleSendMessageResult(&reply);
    QCOMPARE(refsAndStatus(box(CSmsMainWidget::Sent)), (QStringList{"2/3", "4/3"}));
}

// A send told failed for want of an answer that went out after all: its row says sent.
void TestSmsPage::lateSendTurnsItsRowSent()
{
    announce();
    SMS_SEND_RESULT_TO_UI result;
    // One number went out and one did not: reference 7 gets status 2 and reference 8 status 3. The
    // message then counts 1 of 2 and gives the device's reason.
    result.lstSent = {{7, QStringLiteral("+4917")}};
    result.lstFailed = {{8, QStringLiteral("+4918")}};
    result.strTime = QStringLiteral("2026/12/01 11:00:00");
    result.strContent = QStringLiteral("slow");
    result.strDeviceError = QStringLiteral("the modem did not answer in time");
    CDataValue reply = sendReply(result, kImsi);
    m_page->handleSendMessageResult(&reply);
    QCOMPARE(refsAndStatus(box(CSmsMainWidget::Sent)), (QStringList{"7/2", "8/3"}));
    QCOMPARE(m_page->messageBox()->getTextLabel()->text(),
             QStringLiteral("1 of 2 messages was not sent: the modem did not answer in time."));

    // The late report names only the reference and the number. It has neither time nor text, so
    // the page has to find the existing row by reference 8 and change it from 8/3 to 8/2 without
    // adding a row.
    SMS_SEND_RESULT_TO_UI late;
    late.lstSent = {{8, QStringLiteral("+4918")}};
    CDataValue report;
    report.mapSet(IpcKey::ErrorCode, CDataValue(0));
    GetDataValueFromStruct(late, report.mapSet(IpcKey::ResponseData, CDataValue()));
    // A report carries the bare result, so just the response part of the value built above is
    // handed on.
    m_pages.device()->emitReport("MESSAGE_RPT_SMS_SENT_LATE", report.mapGet(IpcKey::ResponseData));
    // The report travels through the event loop. The comparison is repeated until the row has
    // changed or the time is up.
    QTRY_COMPARE(refsAndStatus(box(CSmsMainWidget::Sent)), (QStringList{"7/2", "8/2"}));
}

void TestSmsPage::pcListAndDraftsWithoutSim()
{
    // Before any SIM: only the drafts saved without one.
    m_pages.script()->addPcRecord(1, 3, "111;222;", "2026/12/01 08:00:00", "draft without SIM", QString());
    m_pages.script()->addPcRecord(2, 3, "333;", "2026/12/01 09:00:00", "draft of the SIM", kImsi);
    // The flags are set through the returned reference before the next record is added, so nothing
    // depends on the reference staying valid while the script's list grows.
    SmsServiceScript::PcRecord &archived =
        m_pages.script()->addPcRecord(3, 8, "444", "2026/12/01 07:00:00", "unsent", kImsi);
    archived.archived = true;
    SmsServiceScript::PcRecord &both = m_pages.script()->addPcRecord(4, 1, "555", "2026/12/01 06:00:00", "sent", kImsi);
    both.archived = true;
    both.deleted = true;
    m_pages.script()->addPcRecord(5, 2, "666", "2026/12/01 05:00:00", "unsent", kImsi);
    m_pages.script()->addPcRecord(6, 1, "777", "2026/12/01 04:00:00", "sent", kImsi);
    m_pages.resetPage();
    QCOMPARE(box(CSmsMainWidget::Drafts)->rowCount(), 1);
    QCOMPARE(box(CSmsMainWidget::Drafts)->item(0, 3)->text(), QStringLiteral("1"));

    announce();
    CTableWidget *drafts = box(CSmsMainWidget::Drafts);
    // The draft kept without a SIM stays when the SIM arrives, and the SIM's own draft joins it.
    QCOMPARE(drafts->rowCount(), 2);
    QCOMPARE(drafts->item(0, 3)->text(), QStringLiteral("2"));  // newest first
    QCOMPARE(drafts->item(0, 4)->text(), QStringLiteral("4"));
    CTableWidget *sent = box(CSmsMainWidget::Sent);
    // Four records of this SIM were sends, but only 5 and 6 stay here: 3 is archived and goes to
    // Important, and 4 is deleted.
    QCOMPARE(sent->rowCount(), 2);
    QCOMPARE(sent->item(0, 3)->text(), QStringLiteral("5"));
    // Record kind 2 turns into row status 3, unsent, and kind 1 into row status 2, sent, the same
    // crossing as in the device list.
    QCOMPARE(sent->item(0, 4)->text(), QStringLiteral("3"));
    QCOMPARE(sent->item(1, 4)->text(), QStringLiteral("2"));
    CTableWidget *important = box(CSmsMainWidget::Important);
    QCOMPARE(important->rowCount(), 1);
    QCOMPARE(important->item(0, 7)->text(), QStringLiteral("8"));
    QCOMPARE(iconImage(important->item(0, 0)->icon()),
             iconImage(QIcon(CSmsMainWidget::iconPath("Sim_Unsent"))));
    CTableWidget *deleted = box(CSmsMainWidget::Deleted);
    // Record 4 has both flags set, and the deleted one decides: it appears once, in Deleted, and
    // the count of one row in Important shows it was not placed there too.
    QCOMPARE(deleted->rowCount(), 1);
    // Column 8 keeps the fact that the message was also archived, which its place in Deleted alone
    // would not tell.
    QCOMPARE(deleted->item(0, 8)->text(), QStringLiteral("1"));
    QCOMPARE(deleted->item(0, 7)->text(), QStringLiteral("1"));

    // An empty PC list leaves the boxes as they are.
    CDataValue empty;
    empty.mapSet(IpcKey::ErrorCode, CDataValue(0));
    empty.mapSet(IpcKey::ResponseData, CDataValue(VALUE_TYPE_ARRAY));
    // A successful reply with an empty array must not be read as an order to empty the tables.
    m_page->handleGetPCList(&empty);
    QCOMPARE(drafts->rowCount(), 2);
    QCOMPARE(sent->rowCount(), 2);
}

// ---- rows ----

void TestSmsPage::insertion_data()
{
    // (operation, box type or outgoing, status, storage) → table, cells 4/5/7, icon, bold.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("boxType");
    // Row statuses as the table stores them: 0 unread, 1 read, 2 sent, 3 unsent, 4 draft, 5 and 6
    // a report unread and read. They select the icon and, together with the box type, the bold
    // font.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("storage");
    QTest::addColumn<int>("table");
    QTest::addColumn<QString>("col7");
    // The base name that iconPath() turns into a file. An empty name means the row must have no
    // icon.
    QTest::addColumn<QByteArray>("icon");
    QTest::addColumn<bool>("bold");
    using B = CSmsMainWidget;
    // The caller names the inbox, yet status 5 sends the row to Reports: for received messages the
    // status overrides the table passed in.
    QTest::newRow("report passed with the inbox") << "received" << 0 << 5 << 3 << int(B::Reports) << "1"
                                                  << QByteArray("Status_Report_Unread") << true;
    QTest::newRow("SIM read") << "received" << 0 << 1 << 1 << int(B::Inbox) << "0" << QByteArray("Sim_Read") << false;
    QTest::newRow("PC unread") << "received" << 0 << 0 << 3 << int(B::Inbox) << "1" << QByteArray("Unread") << true;
    // 9 is none of the known statuses. A received row then takes the look of a read message, so it
    // adds nothing to the unread mark in column 7.
    QTest::newRow("odd received status reads as read") << "received" << 0 << 9 << 3 << int(B::Inbox) << "0"
                                                       << QByteArray("Read") << false;
    QTest::newRow("outgoing SIM unsent") << "outgoing" << 0 << 3 << 1 << int(B::Sent) << ""
                                         << QByteArray("Sim_Unsent") << false;
    QTest::newRow("outgoing PC sent") << "outgoing" << 0 << 2 << 2 << int(B::Sent) << "" << QByteArray("Sent") << false;
    QTest::newRow("important from SIM unread") << "archive" << 6 << 0 << 3 << int(B::Important) << "6"
                                               << QByteArray("Sim_Unread") << true;
    // The icon still says unread, but the row is not bold. The PC report below it, with box type
    // 0, is both.
    QTest::newRow("deleted from SIM unread") << "delete" << 6 << 0 << 3 << int(B::Deleted) << "6"
                                             << QByteArray("Sim_Unread") << false;
    QTest::newRow("deleted PC report unread") << "delete" << 0 << 5 << 3 << int(B::Deleted) << "0"
                                              << QByteArray("Status_Report_Unread") << true;
    QTest::newRow("important draft") << "archive" << 3 << 4 << 2 << int(B::Important) << "3" << QByteArray("Draft")
                                     << false;
    QTest::newRow("important sent from SIM") << "archive" << 7 << 2 << 2 << int(B::Important) << "7"
                                             << QByteArray("Sim_Sent") << false;
    // 5 lies between the PC types 0 to 3 and the SIM types 6 to 8. The row is still inserted with
    // its text, but without an icon or bold font.
    QTest::newRow("unknown box type") << "archive" << 5 << 0 << 2 << int(B::Important) << "5" << QByteArray()
                                      << false;
}

void TestSmsPage::insertion()
{
    QFETCH(QString, operation);
    QFETCH(int, boxType);
    QFETCH(int, status);
    QFETCH(int, storage);
    QFETCH(int, table);
    QFETCH(QString, col7);
    QFETCH(QByteArray, icon);
    QFETCH(bool, bold);
    // The archive and delete calls take a table record, the inbox and outbox calls a page item.
    // Both are filled with the same values, so one set of checks serves all four operations.
    SMS_TABLE_INFO record;
    record.nRef = 17;
    record.Number = QStringLiteral("+4917");
    record.DateTime = QStringLiteral("2026/12/03 12:00:00");
    record.Content = QStringLiteral("text");
    TPageSmsItem item{storage, status, 17, 0, record.Number, record.Content, record.DateTime};
    if (operation == "received")
        m_page->InsertMessageToInboxorOutbox(box(CSmsMainWidget::Inbox), item, false);
    else if (operation == "outgoing")
        m_page->InsertMessageToInboxorOutbox(box(CSmsMainWidget::Sent), item, true);
    else if (operation == "archive")
        m_page->InsertItemtoArchivedBox(record, boxType, status, storage);
    else
        m_page->InsertItemtoDeleteBox(record, boxType, status, storage, false);
    // The expected table can differ from the one passed to the call, as with the report that goes
    // from the inbox to Reports.
    CTableWidget *t = box(table);
    QCOMPARE(t->rowCount(), 1);
    QCOMPARE(t->rowHeight(0), 40);
    QCOMPARE(t->item(0, 0)->text(), QStringLiteral("+4917\n2026/12/03 12:00:00"));
    QCOMPARE(t->item(0, 1)->text(), QStringLiteral("text"));
    QCOMPARE(t->item(0, 3)->text(), QStringLiteral("17"));
    QCOMPARE(t->item(0, 4)->text(), QString::number(status));
    QCOMPARE(t->item(0, 5)->text(), QString::number(storage));
    // Column 6 keeps the bare number, while column 0 holds number and time for display. Replying
    // and resending read the number, so it must not be taken from the displayed cell.
    QCOMPARE(t->item(0, 6)->text(), QStringLiteral("+4917"));
    QCOMPARE(t->item(0, 7) ? t->item(0, 7)->text() : QString(), col7);
    QCOMPARE(t->item(0, 0)->font().weight() == 75, bold);
    if (icon.isEmpty())
        QVERIFY(t->item(0, 0)->icon().isNull());
    else
        QCOMPARE(iconImage(t->item(0, 0)->icon()), iconImage(QIcon(CSmsMainWidget::iconPath(icon.constData()))));
    // Two icons that both failed to load would compare equal as null images. This check makes sure
    // that a row with a named icon really shows a picture.
    QVERIFY(icon.isEmpty() || !iconImage(t->item(0, 0)->icon()).isNull());
}

void TestSmsPage::deleteAndClear()
{
    CTableWidget *drafts = box(CSmsMainWidget::Drafts);
    // Fills in just what the deletion looks at, reference, storage and status, and uses the same
    // text and time for every row.
    const auto row = [](int ref, int storage, int status) {
        return TPageSmsItem{storage, status, ref, 0, "1", "c", "2026/12/01 00:00:00"};
    };
    // Outgoing rows in the drafts table make a small mixed table: refs top to bottom 5 4 3 2 1.
    m_page->InsertMessageToInboxorOutbox(drafts, row(1, 2, 4), true);
    m_page->InsertMessageToInboxorOutbox(drafts, row(2, 1, 2), true);
    m_page->InsertMessageToInboxorOutbox(drafts, row(3, 2, 4), true);
    m_page->InsertMessageToInboxorOutbox(drafts, row(3, 2, 2), true);
    m_page->InsertMessageToInboxorOutbox(drafts, row(3, 1, 2), true);
    // Gives each row as "reference/storage/status" from top to bottom. The status tells apart the
    // two rows that share reference 3 and storage 2.
    const auto refs = [drafts] {
        QStringList out;
        for (int r = 0; r < drafts->rowCount(); ++r)
            out << drafts->item(r, 3)->text() + "/" + drafts->item(r, 5)->text() + "/" + drafts->item(r, 4)->text();
        return out;
    };
    // The upper of two rows with the same reference and storage goes; another storage stays.
    m_page->DeleteRowByRef(drafts, 3, 2);
    // The table read 3/1/2, 3/2/2, 3/2/4, 2/1/2, 1/2/4 before the call, and the second row went.
    // The first has the same reference but storage 1, so it stays.
    QCOMPARE(refs(), (QStringList{"3/1/2", "3/2/4", "2/1/2", "1/2/4"}));
    // A reference that is not in the table and a null table both leave the rows alone.
    m_page->DeleteRowByRef(drafts, 9, 2);
    m_page->DeleteRowByRef(nullptr, 3, 2);
    QCOMPARE(refs().size(), 4);
    // With true the PC rows, storage 2, go and the two SIM rows stay; with false those SIM rows go
    // as well.
    m_page->ClearBox(drafts, true);
    QCOMPARE(refs(), (QStringList{"3/1/2", "2/1/2"}));
    m_page->ClearBox(drafts, false);
    QCOMPARE(drafts->rowCount(), 0);
}

// ---- sorting and the reading pane ----

namespace {
// Positions in the list that CSmsMainWidget::actions() returns, so the order here has to follow
// that list exactly. The sort entries from ADateDesc to AUnreadFirst have to stay together,
// because the sorting case loops over them.
enum ActionIndex { ANew, AEdit, AReply, AForward, AResend, AStore, ADelete, ADeleteAll, AArchive, ARestore,
                   AExportSel, AExportAll, AMoveSim, AMovePc, ACopySim, ACopyPc, ADateDesc, ADateAsc,
                   ANameDesc, ANameAsc, APcFirst, ASimFirst, AUnreadFirst };

// A cell that was never created gives an empty string, so the result has one entry for every row.
QStringList column(const CTableWidget *t, int c)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return out;
}
} // namespace

void TestSmsPage::sorting()
{
    CTableWidget *inbox = box(CSmsMainWidget::Inbox);
    // Inserted bottom-up: refs top to bottom 4 3 2 1.
    m_page->InsertMessageToInboxorOutbox(inbox, {1, 1, 1, 0, "+49100", "c", "2026/12/01 10:00:01"}, false);
    // The rows differ so that each order gives another result: references 2 and 3 are unread, 2
    // and 4 are on the PC, and only 2 has the higher number. The times rise 1, 4, 3, 2.
    m_page->InsertMessageToInboxorOutbox(inbox, {3, 0, 2, 1, "+49200", "c", "2026/12/01 10:00:04"}, false);
    m_page->InsertMessageToInboxorOutbox(inbox, {1, 0, 3, 1, "+49100", "c", "2026/12/01 10:00:03"}, false);
    m_page->InsertMessageToInboxorOutbox(inbox, {3, 1, 4, 0, "+49100", "c", "2026/12/01 10:00:02"}, false);
    const QList<QAction *> a = m_page->actions();

    // Before this the order is 4, 3, 2, 1. The unread rows 3 and 2 move up without changing
    // places, although 2 is the newer one, so no date order has crept in.
    a.at(AUnreadFirst)->trigger();  // stable within the groups
    QCOMPARE(column(inbox, 3), (QStringList{"3", "2", "4", "1"}));
    QCOMPARE(m_page->sortType(CSmsMainWidget::Inbox), 6);
    a.at(ANameDesc)->trigger();  // same name: newest first
    QCOMPARE(column(inbox, 3), (QStringList{"2", "3", "4", "1"}));
    a.at(APcFirst)->trigger();  // storage 3 above 1
    QCOMPARE(column(inbox, 5), (QStringList{"3", "3", "1", "1"}));
    a.at(ADateAsc)->trigger();
    QCOMPARE(column(inbox, 3), (QStringList{"1", "4", "3", "2"}));
    QCOMPARE(m_page->sortType(CSmsMainWidget::Inbox), 0);
    // Puts the mark on the order in force. Exactly one of the sort actions may carry an icon
    // afterwards.
    m_page->setMenuActionCheckedIcon();
    for (int i = ADateDesc; i <= AUnreadFirst; ++i)
        QCOMPARE(a.at(i)->icon().isNull(), i != ADateAsc);

    // In the important box the storage order goes by box type: PC (0..3) before SIM (6..8).
    SMS_TABLE_INFO r{1, "+491", "2026/12/01 10:00:00", "c", 0, {}, false, false};
    m_page->InsertItemtoArchivedBox(r, 0, 1, 3);
    // This row has storage 3 like the one before it but box type 6, from the SIM. An order taken
    // from the storage cell could not part the two.
    m_page->InsertItemtoArchivedBox(r, 6, 1, 3);
    m_page->InsertItemtoArchivedBox(r, 1, 2, 2);
    // The sort actions work on the box that is open, so Important has to be opened before the
    // trigger.
    m_page->onBtnImportant();
    a.at(APcFirst)->trigger();
    QCOMPARE(column(box(CSmsMainWidget::Important), 7), (QStringList{"0", "1", "6"}));
    a.at(ASimFirst)->trigger();
    QCOMPARE(column(box(CSmsMainWidget::Important), 7), (QStringList{"6", "1", "0"}));
    // Other boxes keep their own sort type, and the menu marks the one in force.
    QCOMPARE(m_page->sortType(CSmsMainWidget::Inbox), 0);
    // Sorting another box must change neither the inbox's stored order nor leave the mark of that
    // order in the menu: the loop expects just the name order of this box.
    m_page->onBtnSent();
    a.at(ANameAsc)->trigger();
    m_page->setMenuActionCheckedIcon();
    for (int i = ADateDesc; i <= AUnreadFirst; ++i)
        QCOMPARE(a.at(i)->icon().isNull(), i != ANameAsc);
    QCOMPARE(m_page->sortType(CSmsMainWidget::Inbox), 0);
}

void TestSmsPage::readingPaneShowsTextLiterally()
{
    // The text holds markup and an image that points to a local file. If the pane took it as rich
    // text, the tags would vanish from the plain text and the image would be loaded.
    const QString body = QStringLiteral("<b>bold</b><img src=\"file:///etc/hostname\">");
    m_pages.script()->addSim(1, 1, "<i>+49</i>", "2026/12/01 10:00:00", body);
    announce();
    CTableWidget *inbox = box(CSmsMainWidget::Inbox);
    selectRows(inbox, {0});
    const QString shown = m_page->readingPane()->toPlainText();
    // toPlainText() returns the tags only if they were inserted as characters. The sender is
    // tested the same way, since it too comes from the message.
    QVERIFY2(shown.contains(body), qPrintable(shown));
    QVERIFY2(shown.startsWith(QStringLiteral("From: <i>+49</i>")), qPrintable(shown));
    // Escaped markup appears in the HTML as an entity, so a literal "<img" would mean that a real
    // image element was made.
    QVERIFY(!m_page->readingPane()->toHtml().contains(QStringLiteral("<img")));

    // Nothing selected: the count line, singular for one; two selected: empty.
    inbox->clearSelection();
    QCOMPARE(m_page->readingPane()->toPlainText(), QStringLiteral("Inbox: 1 message"));
    m_page->InsertMessageToInboxorOutbox(inbox, {1, 1, 9, 0, "+1", "x", "2026/12/01 09:00:00"}, false);
    selectRows(inbox, {0, 1});
    // With two rows selected the pane shows neither of the texts nor the count line, which belongs
    // to an empty selection.
    QCOMPARE(m_page->readingPane()->toPlainText(), QString());
    inbox->clearSelection();
    QCOMPARE(m_page->readingPane()->toPlainText(), QStringLiteral("Inbox: 2 messages"));
}

void TestSmsPage::undatedMessagesShowNoDate()
{
    // A message written on a phone (the SIM's sent box) carries no time stamp; the service gives
    // its date as all zeros, and a copy on the PC with the year padded by blanks.
    m_pages.script()->addSim(1, 0, "+4915100001", "0000/00/00 00:00:00", "undated").nStatus = 3;
    // Setting the item status to 3 turns the received message into a sent one, so it lands in the
    // sent box. The date differs from the first, to have something to sort against.
    m_pages.script()->addSim(2, 0, "+4915100002", "2026/12/02 08:00:00", "dated").nStatus = 3;
    announce();
    m_page->onBtnSent();
    CTableWidget *sent = box(CSmsMainWidget::Sent);
    // A copy on the PC: the year is padded with blanks in place of zeros, so a check for the text
    // "0000" alone would not find this date undated.
    m_page->InsertMessageToInboxorOutbox(sent, {3, 2, 9, 0, "+4915100003", "copied", "   0/00/00 00:00:00"}, true);
    QCOMPARE(sent->rowCount(), 3);
    const QList<QAction *> a = m_page->actions();
    a.at(ADateDesc)->trigger();
    // The undated ones sort as the oldest; their stored text stays in the row for the service.
    QCOMPARE(column(sent, 1), (QStringList{"dated", "undated", "copied"}));
    QCOMPARE(column(sent, 2).at(1), QStringLiteral("0000/00/00 00:00:00"));
    // Without a date the first cell holds the number alone, with no empty second line.
    QCOMPARE(column(sent, 0), (QStringList{"+4915100002\n2026/12/02 08:00:00", "+4915100001", "+4915100003"}));
    a.at(ADateAsc)->trigger();
    QCOMPARE(column(sent, 1).last(), QStringLiteral("dated"));
    // In ascending order the two undated messages are rows 0 and 1. The pane is tested for both
    // spellings of the empty date, and "00/00" is common to the two.
    for (int row = 0; row < 2; ++row) {
        selectRows(sent, {row});
        const QString pane = m_page->readingPane()->toPlainText();
        // A message the user sent names whom it went to.
        QVERIFY2(pane.startsWith(QStringLiteral("To: ")), qPrintable(pane));
        QVERIFY2(pane.contains(column(sent, 1).at(row)), qPrintable(pane));
        QVERIFY2(!pane.contains(QStringLiteral("00/00")), qPrintable(pane));
    }
}

void TestSmsPage::sendReportInWords_data()
{
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("unsent");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("told");
    // The reason comes without a full stop, and the report adds it. The reason itself contains
    // brackets and a number, which have to come through unchanged.
    const QString busy = QStringLiteral("the network is busy (message error 42)");
    QTest::newRow("one sent") << 1 << 0 << QString() << "The message was sent.";
    // Nothing failed here, so the reason given must not show up in the sentence.
    QTest::newRow("one sent, a reason of no use") << 1 << 0 << busy << "The message was sent.";
    QTest::newRow("three sent") << 3 << 0 << QString() << "The 3 messages were sent.";
    QTest::newRow("one not sent") << 0 << 1 << busy << "The message was not sent: " + busy + ".";
    QTest::newRow("one not sent, no reason") << 0 << 1 << QString() << "The message was not sent.";
    QTest::newRow("one of two") << 1 << 1 << busy << "1 of 2 messages was not sent: " + busy + ".";
    QTest::newRow("two of three") << 1 << 2 << busy << "2 of 3 messages were not sent: " + busy + ".";
    // When several were addressed and none went, the sentence says "None of" and not "2 of 2".
    QTest::newRow("none of two") << 0 << 2 << QString() << "None of the 2 messages was sent.";
}

// What a send did, as a user says it: the count only where there were several, the reason only
// for what did not go.
void TestSmsPage::sendReportInWords()
{
    QFETCH(int, sent);
    QFETCH(int, unsent);
    QFETCH(QString, reason);
    // Compares the sentence with the "told" column of the current row.
    QTEST(smsSendReport(sent, unsent, reason), "told");
}

void TestSmsPage::hostileFormatsAreFilledSafely()
{
    // Translated texts with more place holders than arguments, and with wrong kinds. Passed to a
    // printf-like function, they would read arguments that were never given, and %n would write to
    // memory. The object replaces the texts for the length of this case.
    ScopedLanguage hostile({{"IDS_SMS_TEXT_MESSAGE_COUNT", "%s%s%n"},
                            {"IDS_SMS_TEXT_MESSAGE_CONTENT_FORMAT", "%d %s"},
                            {"IDS_SMS_TOOLTIP_NEW_MESSAGE_COUNT", "%s%s%n"},
                            {"IDS_SMS_SEND_RESULT_SENT", "%d %s%n"}});
    QVERIFY(hostile.isValid());

    m_pages.script()->addSim(1, 0, "+49", "2026/12/01 10:00:00", "%n%s");
    announce();
    // The two %s take the box name and the count 1, and %n stays as text because nothing is left
    // to fill it.
    QCOMPARE(m_page->readingPane()->toPlainText(), QStringLiteral("IDS_SMS_MAIN_BUTTON_INBOX1%n"));
    // There is one argument here: the first %s becomes 1, and the second is left standing.
    QCOMPARE(m_count->toolTip(), QStringLiteral("1%s%n"));
    selectRows(box(CSmsMainWidget::Inbox), {0});
    // The number goes in for %d although it is not an integer. The body is itself "%n%s", and it
    // has to appear as written: filled-in text must not be searched for place holders again.
    QCOMPARE(m_page->readingPane()->toPlainText(), QStringLiteral("+49 %n%s"));
    CDataValue reply;
    SMS_SEND_RESULT_TO_UI result;
    result.lstSent = {{5, "+49"}, {6, "+48"}};
    // Two numbers were sent, so the count is 2. The reply holds just the result, without an error
    // code or the request it answers.
    GetDataValueFromStruct(result, reply.mapSet(IpcKey::ResponseData, CDataValue()));
    m_page->handleSendMessageResult(&reply);
    // The count fills its place; the place holders without an argument stay as they are.
    QCOMPARE(m_page->messageBox()->getTextLabel()->text(), QStringLiteral("2 %s%n."));
}

// ---- actions and menus ----

namespace {
// Rows top to bottom as "storage/status"; a table of the box is filled with them.
void fill(CSmsMainWidget *page, int b, const QStringList &rows)
{
    // An insertion puts its row at the top, so the list is worked through backwards. Entry 0 of
    // the list then ends up as row 0 of the table.
    for (int i = rows.size() - 1; i >= 0; --i) {
        const int storage = rows.at(i).section('/', 0, 0).toInt();
        const int status = rows.at(i).section('/', 1, 1).toInt();
        // Row i gets reference 100 + i and a time i seconds after the first. composeEntryPoints
        // relies on the 100 when it checks the reference of an edited draft.
        const TPageSmsItem item{storage, status, 100 + i, 0, QStringLiteral("+49%1").arg(i), "c",
                                QStringLiteral("2026/12/01 10:00:%1").arg(10 + i)};
        SMS_TABLE_INFO record{100 + i, item.strNumber, item.strDateTime, "c", 0, {}, false, false};
        // Received and outgoing rows go through one insert function with a different last
        // argument, while Important and Deleted have their own functions, which take a record and
        // a box type, here 0 for a received message.
        switch (b) {
        case CSmsMainWidget::Inbox:
        case CSmsMainWidget::Reports: page->InsertMessageToInboxorOutbox(page->table(b), item, false); break;
        case CSmsMainWidget::Sent:
        case CSmsMainWidget::Drafts: page->InsertMessageToInboxorOutbox(page->table(b), item, true); break;
        case CSmsMainWidget::Important: page->InsertItemtoArchivedBox(record, 0, status, storage); break;
        default: page->InsertItemtoDeleteBox(record, 0, status, storage, false); break;
        }
    }
}
} // namespace

void TestSmsPage::actionMatrix_data()
{
    QTest::addColumn<int>("boxIndex");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<bool>("imsi");
    // The complete set of names that may be enabled. The case compares it as a whole, so an action
    // that is on without being listed fails just like one that is off.
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<int>("inPc");  // -1 not looked at
    using B = CSmsMainWidget;
    // Sorting by storage is open in every box here except drafts and reports, whose rows therefore
    // list "sort" alone.
    const QStringList sortAll = {"sort", "storage"};
    QTest::newRow("inbox, nothing selected") << int(B::Inbox) << QStringList{"1/1", "3/1"} << QList<int>{} << true
        << (sortAll + QStringList{"unread", "deleteAll", "exportAll"}) << -1;
    // One unsent message with a SIM: it can be forwarded and resent, and as a PC message it can be
    // moved or copied to the SIM but not to the PC.
    QTest::newRow("sent, one unsent") << int(B::Sent) << QStringList{"2/3", "2/2"} << QList<int>{0} << true
        << (sortAll + QStringList{"forward", "resend", "store", "delete", "deleteAll", "archive", "exportSel",
                                  "exportAll", "moveSim", "copySim", "moveMenu", "copyMenu"}) << 1;
    // A second selected row takes away what works on a single message: forward, resend and saving
    // the number. The actions on a group stay.
    QTest::newRow("sent, two") << int(B::Sent) << QStringList{"2/3", "2/2"} << QList<int>{0, 1} << true
        << (sortAll + QStringList{"delete", "deleteAll", "archive", "exportSel", "exportAll", "moveSim", "copySim",
                                  "moveMenu", "copyMenu"}) << 1;
    // Without a SIM, sending and everything that writes to the SIM drop out. Work on the PC's own
    // store, such as delete, archive and export, stays open.
    QTest::newRow("sent, no SIM") << int(B::Sent) << QStringList{"2/3"} << QList<int>{0} << false
        << (sortAll + QStringList{"store", "delete", "deleteAll", "archive", "exportSel", "exportAll"}) << -1;
    QTest::newRow("drafts, one") << int(B::Drafts) << QStringList{"2/4"} << QList<int>{0} << true
        << QStringList{"sort", "edit", "store", "delete", "deleteAll", "archive", "exportSel", "exportAll"} << -1;
    QTest::newRow("reports") << int(B::Reports) << QStringList{"3/6"} << QList<int>{} << true
        << QStringList{"sort", "unread", "deleteAll", "exportAll"} << -1;
    // In Important and Deleted, restore takes the place of archive, and there is no moving or
    // copying.
    QTest::newRow("important, received") << int(B::Important) << QStringList{"3/1"} << QList<int>{0} << true
        << (sortAll + QStringList{"reply", "forward", "store", "delete", "deleteAll", "restore", "exportSel",
                                  "exportAll"}) << -1;
    QTest::newRow("deleted, draft") << int(B::Deleted) << QStringList{"2/4"} << QList<int>{0} << true
        << (sortAll + QStringList{"store", "delete", "deleteAll", "restore", "exportSel", "exportAll"}) << -1;
    // Both rows are on the SIM, so the direction turns round: move and copy lead to the PC, and
    // isSelectionInPc() has to say no.
    QTest::newRow("inbox, SIM only") << int(B::Inbox) << QStringList{"1/1", "1/1"} << QList<int>{0, 1} << true
        << (sortAll + QStringList{"unread", "delete", "deleteAll", "archive", "exportSel", "exportAll", "movePc",
                                  "copyPc", "moveMenu", "copyMenu"}) << 0;
    // SIM and PC messages together: Move to and Copy to are out of use, and the menu says why.
    QTest::newRow("inbox, mixed") << int(B::Inbox) << QStringList{"1/1", "3/1"} << QList<int>{0, 1} << true
        << (sortAll + QStringList{"unread", "delete", "deleteAll", "archive", "exportSel", "exportAll", "mixedHint"})
        << -1;
    QTest::newRow("sent, mixed") << int(B::Sent) << QStringList{"2/3", "1/2"} << QList<int>{0, 1} << true
        << (sortAll + QStringList{"delete", "deleteAll", "archive", "exportSel", "exportAll", "mixedHint"}) << -1;
    // The same mixture without a SIM shows no hint. Move and Copy are already ruled out by the
    // missing SIM, as the row "sent, no SIM" shows, and the mixture is not what stands in the way.
    QTest::newRow("inbox, mixed, no SIM") << int(B::Inbox) << QStringList{"1/1", "3/1"} << QList<int>{0, 1} << false
        << (sortAll + QStringList{"unread", "delete", "deleteAll", "archive", "exportSel", "exportAll"}) << -1;
    QTest::newRow("inbox, one PC, reply") << int(B::Inbox) << QStringList{"3/1"} << QList<int>{0} << true
        << (sortAll + QStringList{"reply", "forward", "unread", "store", "delete", "deleteAll", "archive",
                                  "exportSel", "exportAll", "moveSim", "copySim", "moveMenu", "copyMenu"}) << 1;
}

void TestSmsPage::actionMatrix()
{
    QFETCH(int, boxIndex);
    QFETCH(QStringList, rows);
    QFETCH(QList<int>, selected);
    QFETCH(bool, imsi);
    QFETCH(QStringList, enabled);
    QFETCH(int, inPc);
    if (imsi)
        announce();
    // The box is opened through its own button slot before it is filled, because the state of the
    // actions depends on the box that is open as well as on the selection.
    switch (boxIndex) {
    case CSmsMainWidget::Sent: m_page->onBtnSent(); break;
    case CSmsMainWidget::Drafts: m_page->onBtnDraft(); break;
    case CSmsMainWidget::Important: m_page->onBtnImportant(); break;
    case CSmsMainWidget::Deleted: m_page->onBtnDeleted(); break;
    case CSmsMainWidget::Reports: m_page->onBtnReport(); break;
    default: m_page->onBtnInbox(); break;
    }
    fill(m_page, boxIndex, rows);
    selectRows(box(boxIndex), selected);
    // Works out the state of all actions and submenus from the open box, the selection and the
    // SIM. Nothing is compared before this call, so that the states belong to this row of the
    // table.
    m_page->InitMenuActionsStatus();
    const QList<QAction *> a = m_page->actions();
    // Pairs each name used in the data rows with the state it stands for. The last entry is about
    // visibility, since the hint is a line of explanation and not a command.
    const QList<QPair<QString, bool>> states = {
        {"edit", a.at(AEdit)->isEnabled()},           {"reply", a.at(AReply)->isEnabled()},
        {"forward", a.at(AForward)->isEnabled()},     {"resend", a.at(AResend)->isEnabled()},
        {"store", a.at(AStore)->isEnabled()},         {"delete", a.at(ADelete)->isEnabled()},
        {"deleteAll", a.at(ADeleteAll)->isEnabled()}, {"archive", a.at(AArchive)->isEnabled()},
        {"restore", a.at(ARestore)->isEnabled()},     {"exportSel", a.at(AExportSel)->isEnabled()},
        {"exportAll", a.at(AExportAll)->isEnabled()}, {"moveSim", a.at(AMoveSim)->isEnabled()},
        {"movePc", a.at(AMovePc)->isEnabled()},       {"copySim", a.at(ACopySim)->isEnabled()},
        {"copyPc", a.at(ACopyPc)->isEnabled()},       {"unread", a.at(AUnreadFirst)->isEnabled()},
        {"sort", m_page->menu(1)->isEnabled()},       {"storage", m_page->menu(4)->isEnabled()},
        {"moveMenu", m_page->menu(5)->isEnabled()},   {"copyMenu", m_page->menu(6)->isEnabled()},
        {"mixedHint", m_page->mixedPlacesHint()->isVisible()},
    };
    QStringList got;
    for (const auto &s : states) {
        if (s.second)
            got << s.first;
    }
    // Both lists are sorted, so the data rows may name the actions in any order.
    std::sort(got.begin(), got.end());
    std::sort(enabled.begin(), enabled.end());
    QCOMPARE(got, enabled);
    // A new message can be written in every one of these situations, which is why it is tested
    // here and not listed in the rows.
    QVERIFY(a.at(ANew)->isEnabled());
    QCOMPARE(m_page->menu(2)->isEnabled(), !rows.isEmpty());
    if (inPc >= 0)
        QCOMPARE(m_page->isSelectionInPc(), inPc == 1);
}

// Reply and Save number are out of use for a message from a name; the button, the menu and the
// tool tips say why, and only then.
void TestSmsPage::replyToANameIsExplained()
{
    announce();
    m_page->onBtnInbox();
    CTableWidget *t = box(CSmsMainWidget::Inbox);
    // One sender is a number and the other a name. The name has an ampersand and tags in it, the
    // characters that menus and tool tips would otherwise interpret.
    m_page->InsertMessageToInboxorOutbox(t, {1, 1, 200, 0, "+4930777", "hi", "2026/12/01 10:00:00"}, false);
    m_page->InsertMessageToInboxorOutbox(t, {1, 1, 201, 0, "A&<b>B</b>", "plan", "2026/12/01 11:00:00"}, false);
    auto *reply = qobject_cast<CButton *>(globalControlList()->value("SMS_MAIN_BTN_REPLY"));
    QVERIFY(reply);
    QAction *store = m_page->actions().at(AStore);
    // Joins each hint with the command it explains. Tool tip and state are functions because they
    // have to be read anew after every selection.
    struct Told {
        QAction *hint;
        const char *textId;
        std::function<QString()> toolTip;
        std::function<bool()> enabled;
    };
    const QList<Told> told = {
        {m_page->textSenderHint(), "IDS_SMS_MAIN_REPLY_TEXT_SENDER", [&] { return reply->toolTip(); },
         [&] { return reply->isEnabled(); }},
        {m_page->storeNumberHint(), "IDS_SMS_MAIN_STORE_NUMBER_TEXT_SENDER", [&] { return store->toolTip(); },
         [&] { return store->isEnabled(); }},
    };
    QVERIFY(m_page->contextMenu()->toolTipsVisible());
    // Name, number and name again: the hint has to appear, go away and come back, so a state that
    // sticks from an earlier selection is noticed.
    for (const bool name : {true, false, true}) {
        int row = -1;
        // The row is looked up by the number column, so the case does not depend on how the inbox
        // happens to be sorted.
        for (int i = 0; i < t->rowCount(); ++i) {
            if (t->item(i, CSmsMainWidget::ColNumber)->text() == (name ? "A&<b>B</b>" : "+4930777"))
                row = i;
        }
        QVERIFY(row >= 0);
        selectRows(t, {row});
        for (const Told &c : told) {
            QVERIFY(m_page->contextMenu()->actions().contains(c.hint));
            QCOMPARE(c.enabled(), !name);
            QCOMPARE(c.hint->isVisible(), name);
            // The hint is a line to read. It stays disabled even while it is shown, so it can
            // never be chosen.
            QVERIFY(!c.hint->isEnabled());
            if (name) {
                // Shown as written: "&" is no mnemonic, "<b>" no markup.
                const QString said = CTextFormat::fill(localizedString(c.textId), {"A&<b>B</b>"});
                QVERIFY(said.contains("A&<b>B</b>"));
                // QAction makes its icon text from the menu text by removing the mnemonic marks.
                // It equals the plain sentence only if the ampersand of the name was escaped in
                // the menu text.
                QCOMPARE(c.hint->iconText(), said);
                // The tool tip may be rich text, so it is turned back into plain text first. An
                // unescaped tag would be lost on the way and the sentences would differ.
                QCOMPARE(QTextDocumentFragment::fromHtml(c.toolTip()).toPlainText(), said);
            } else {
                // QAction falls back to its own text when no tool tip is set, so for a number that
                // text is as good as none.
                QVERIFY(c.toolTip().isEmpty() || c.toolTip() == store->text());
            }
        }
    }
    // Two rows chosen: the commands are out of use for that, not for the name.
    selectRows(t, {0, 1});
    for (const Told &c : told)
        QVERIFY(!c.hint->isVisible());
    t->setRowCount(0);
}

void TestSmsPage::menuPlacementAtScreenEdges()
{
    fill(m_page, CSmsMainWidget::Inbox, {"1/1"});
    CTableWidget *t = box(CSmsMainWidget::Inbox);
    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    const QRect area = screen->availableGeometry();
    CMenu *menu = m_page->contextMenu();
    const QPoint click(10, 10);
    // The menu opens at the click position moved by the widths of the two headers, since the
    // position counts from the table's contents and not from its outer corner.
    const QPoint anchor(click.x() + t->verticalHeader()->width(), click.y() + t->horizontalHeader()->height());

    QCursor::setPos(area.topLeft() + QPoint(5, 5));
    // Where the cursor cannot be moved, the menu's choice of side cannot be steered, so the case
    // is skipped and not failed.
    if (QCursor::pos() != area.topLeft() + QPoint(5, 5))
        QSKIP("this platform cannot place the cursor");
    m_page->InitSmsMenu(click);
    QVERIFY(menu->isVisible());
    const QSize size = menu->sizeHint();
    // The position with room on every side. The later checks measure how far the menu has moved
    // from here.
    const QPoint roomy = menu->pos();
    // The window system may add its frame; the menu opens at the click point.
    QVERIFY((roomy - t->mapToGlobal(anchor)).manhattanLength() <= 8);
    menu->hide();

    // Near the right edge and the bottom of the available area it opens to the left and above.
    QCursor::setPos(QPoint(screen->virtualGeometry().width() - 2, area.bottom() - 2));
    // The click point stays the same and only the cursor has moved. The side is chosen from the
    // cursor's place on the screen, while the position still comes from the click, so the menu
    // shifts by exactly its own width and height.
    m_page->InitSmsMenu(click);
    QVERIFY(((roomy - menu->pos()) - QPoint(size.width(), size.height())).manhattanLength() <= 8);
    menu->hide();
    QCursor::setPos(QPoint(screen->virtualGeometry().width() - 2, area.top() + 5));
    m_page->InitSmsMenu(click);
    // Near the right edge but at the top there is room below, so the menu moves by its width and
    // not by its height.
    QVERIFY(((roomy - menu->pos()) - QPoint(size.width(), 0)).manhattanLength() <= 8);
    menu->hide();
}

void TestSmsPage::boxButtons()
{
    const QStringList buttons = {"SMS_GROUP_CHILD_BUTTON_INBOX",     "SMS_GROUP_CHILD_BUTTON_SENT",
                                 "SMS_GROUP_CHILD_BUTTON_DRAFT",     "SMS_GROUP_CHILD_BUTTON_IMPORTANT",
                                 "SMS_GROUP_CHILD_BUTTON_DELETED",   "SMS_GROUP_CHILD_BUTTON_REPORTS"};
    // The names stand in the order of the box indices. The loop runs from the last to the first
    // because the inbox is open at the start: this way every click, the one on the inbox included,
    // changes the box.
    for (int b = buttons.size() - 1; b >= 0; --b) {
        auto *button = qobject_cast<QAbstractButton *>(globalControlList()->value(buttons.at(b)));
        QVERIFY(button);
        button->click();
        QCOMPARE(m_page->currentBox(), b);
        QVERIFY(button->isChecked());
        // Exactly one table may be visible after a click.
        for (int t = 0; t < CSmsMainWidget::BoxCount; ++t)
            QCOMPARE(box(t)->isHidden(), t != b);
    }
    // In search mode a box button switches at once and ends the search through the emptied edit.
    fill(m_page, CSmsMainWidget::Inbox, {"3/1"});
    auto *edit = qobject_cast<CLineEdit *>(globalControlList()->value("SMS_MAIN_WIDGET_EDIT_SEARCH"));
    edit->setText("+49");
    // Typing starts the search after a pause, so the case waits for it before it clicks.
    QTRY_VERIFY(m_page->isSearchMode());
    qobject_cast<QAbstractButton *>(globalControlList()->value(buttons.at(1)))->click();
    QCOMPARE(m_page->currentBox(), int(CSmsMainWidget::Sent));
    // The box and the edit have changed by the time the click returns. The search mode ends a
    // little later through the change of the edit, which is why the next line waits.
    QCOMPARE(edit->text(), QString());
    QTRY_VERIFY(!m_page->isSearchMode());
    QVERIFY(m_page->searchTable()->isHidden());
    QVERIFY(!box(CSmsMainWidget::Sent)->isHidden());
}

// ---- search ----

void TestSmsPage::search()
{
    m_pages.script()->addSim(1, 1, "+4930", "2026/12/01 10:00:01", "Meet at ABC");
    m_pages.script()->addSim(2, 1, "+4931", "2026/12/01 10:00:02", "nothing");
    m_pages.script()->addSim(3, 1, "+4932", "2026/12/01 10:00:03", "abc again");
    announce();
    CTableWidget *inbox = box(CSmsMainWidget::Inbox);
    CLineEdit *edit = qobject_cast<CLineEdit *>(globalControlList()->value("SMS_MAIN_WIDGET_EDIT_SEARCH"));
    QVERIFY(edit);
    // Three changes in a row, as typing makes them. None of them may start the search at once, and
    // no event runs before the check that follows.
    edit->setText("a");
    edit->setText("ab");
    edit->setText("abc");
    QVERIFY(!m_page->isSearchMode());
    QTRY_VERIFY(m_page->isSearchMode());
    // The search ignores case: "abc" finds "Meet at ABC" and "abc again", and leaves out the
    // message between them.
    CTableWidget *results = m_page->searchTable();
    QVERIFY(!results->isHidden());
    QVERIFY(inbox->isHidden());
    // Inbox newest first (3, 2, 1); matches land at the top in reverse.
    QCOMPARE(column(results, 3), (QStringList{"1000001", "1000003"}));
    // The result table takes over the headings and the cells of the box it was searched from. An
    // inbox row has eight cells, so there is no ninth one in the results either.
    QCOMPARE(results->horizontalHeaderItem(0)->text(), inbox->horizontalHeaderItem(0)->text());
    QCOMPARE(results->item(0, 7)->text(), QStringLiteral("0"));
    QVERIFY(!results->item(0, 8));
    // The three texts are joined without a separator: the time runs into the text.
    edit->setText(":03abc");
    // The first cell ends with the time "10:00:03" and the text begins with "abc". The match
    // across the border shows that the cells are searched as one string.
    QTRY_COMPARE(column(results, 3), QStringList{"1000003"});
    // A blank matches every row through the date-time text.
    edit->setText(" ");
    QTRY_COMPARE(results->rowCount(), 3);
    edit->setText(QString());
    QTRY_VERIFY(!m_page->isSearchMode());
    QVERIFY(results->isHidden());
    QVERIFY(!inbox->isHidden());
    // Leaving the search also empties the result table, so no old row can be selected there later.
    QCOMPARE(results->rowCount(), 0);

    // In the deleted box: nine cells, and a SIM message unread there is bold among the results.
    SMS_TABLE_INFO r{9, "+4933", "2026/12/01 09:00:00", "deleted abc", 0, {}, false, false};
    // Box type 6 and status 0 stand for a message unread on the SIM, and the last argument puts
    // the 1 into column 8.
    m_page->InsertItemtoDeleteBox(r, 6, 0, 3, true);
    m_page->onBtnDeleted();
    QCOMPARE(box(CSmsMainWidget::Deleted)->item(0, 0)->font().weight() == 75, false);
    edit->setText("ABC");
    QTRY_VERIFY(m_page->isSearchMode());
    QCOMPARE(results->rowCount(), 1);
    // The ninth cell has to come along into the results, since it tells that the deleted message
    // had been in Important.
    QCOMPARE(results->item(0, 8)->text(), QStringLiteral("1"));
    QCOMPARE(results->item(0, 0)->font().weight(), 75);
    QCOMPARE(iconImage(results->item(0, 0)->icon()), iconImage(QIcon(CSmsMainWidget::iconPath("Sim_Unread"))));
    // The index after the last box belongs to the result table. Its sort type differs from the
    // values 0, 1 and 6 seen for the inbox.
    QCOMPARE(m_page->sortType(CSmsMainWidget::BoxCount), 7);
    edit->setText(QString());
    QTRY_VERIFY(!m_page->isSearchMode());
}

// A click on Search runs the search at once, without the pause that typing waits for.
void TestSmsPage::searchButtonRunsTheSearch()
{
    m_pages.script()->addSim(1, 1, "+4934", "2026/12/01 10:00:01", "Meet at ABC");
    m_pages.script()->addSim(2, 1, "+4935", "2026/12/01 10:00:02", "nothing");
    announce();
    auto *edit = qobject_cast<CLineEdit *>(globalControlList()->value("SMS_MAIN_WIDGET_EDIT_SEARCH"));
    auto *button = qobject_cast<QAbstractButton *>(globalControlList()->value("SMS_MAIN_WIDGET_TBTN_SEARCH"));
    QVERIFY(edit);
    QVERIFY(button);
    // No event runs between the typing and the click, so no timer can have run the search.
    edit->setText("abc");
    button->click();
    QVERIFY(m_page->isSearchMode());
    QCOMPARE(column(m_page->searchTable(), 3), QStringList{"1000001"});
    // With an empty edit the button ends the search, again within the click itself.
    edit->setText(QString());
    button->click();
    QVERIFY(!m_page->isSearchMode());
    QVERIFY(m_page->searchTable()->isHidden());
    QVERIFY(!box(CSmsMainWidget::Inbox)->isHidden());
}

// ---- reading and the indicator ----

void TestSmsPage::readingMarksRowsRead()
{
    m_pages.script()->addSim(1, 0, "+4940", "2026/12/01 10:00:01", "unread on SIM");
    m_pages.script()->addPcInbox(1, 255, 0, "+4941", "2026/12/01 10:00:02", "unread on PC");
    m_pages.script()->addSim(2, 0, "+4942", "2026/12/01 10:00:03", "report", 2);
    announce();
    // The count covers both places and both kinds: one message on the SIM, one on the PC, and one
    // report.
    QCOMPARE(m_count->text(), QStringLiteral("3"));
    QCOMPARE(m_count->toolTip(), QStringLiteral("3 unread messages"));
    CTableWidget *inbox = box(CSmsMainWidget::Inbox);
    m_pages.device()->clearRequests();
    // Inbox newest first: the PC entry (row 0), then the SIM message.
    selectRows(inbox, {1});
    // Selecting a single unread row changes all its marks together: status 0 to 1, column 7 from 1
    // to 0, the bold font to normal and the icon to the read one.
    QCOMPARE(inbox->item(1, 4)->text(), QStringLiteral("1"));
    QCOMPARE(inbox->item(1, 7)->text(), QStringLiteral("0"));
    QCOMPARE(inbox->item(1, 0)->font().weight(), 50);
    QCOMPARE(iconImage(inbox->item(1, 0)->icon()), iconImage(QIcon(CSmsMainWidget::iconPath("Sim_Read"))));
    QCOMPARE(inbox->item(0, 4)->text(), QStringLiteral("0"));  // the other stays unread
    settle();
    // Reading is reported to the service once, with the SIM reference 1000001, so that the message
    // is still read after the next start.
    QCOMPARE(m_pages.script()->tagChanges.size(), 1);
    QCOMPARE(m_pages.script()->tagChanges.first().nIndex, 1000001);
    QCOMPARE(m_pages.script()->tagChanges.first().nTag, 0);
    QCOMPARE(m_count->text(), QStringLiteral("2"));
    // The row is already read when it is selected again, and the service must not be told a second
    // time.
    selectRows(inbox, {});
    selectRows(inbox, {1});
    settle();
    QCOMPARE(m_pages.script()->tagChanges.size(), 1);
    QVERIFY(m_page->isUnreadFlagSet());

    // A report read in the reports box; then the icon leads to the inbox while PC mail is unread.
    m_page->onBtnReport();
    selectRows(box(CSmsMainWidget::Reports), {0});
    QCOMPARE(box(CSmsMainWidget::Reports)->item(0, 4)->text(), QStringLiteral("6"));
    QCOMPARE(iconImage(box(CSmsMainWidget::Reports)->item(0, 0)->icon()),
             iconImage(QIcon(CSmsMainWidget::iconPath("Status_Report_Read"))));
    // The slot is called by name, as the icon in the main window would do it. The SIM message and
    // the report are read by now, so the one unread message, on the PC, decides the box.
    QMetaObject::invokeMethod(m_page, "onClickMainUISmsIcon");
    QCOMPARE(m_page->currentBox(), int(CSmsMainWidget::Inbox));

    // Reading a search result also marks the box's own row.
    CLineEdit *edit = qobject_cast<CLineEdit *>(globalControlList()->value("SMS_MAIN_WIDGET_EDIT_SEARCH"));
    edit->setText("on PC");
    QTRY_VERIFY(m_page->isSearchMode());
    // The result row is a copy. The page has to find the row in the inbox that it came from and
    // mark that one too, or the box would go on showing the message as unread.
    selectRows(m_page->searchTable(), {0});
    QCOMPARE(inbox->item(0, 4)->text(), QStringLiteral("1"));
    QCOMPARE(inbox->item(0, 0)->font().weight(), 50);
    // All three messages are read, so the flag behind the indicator has gone out.
    QVERIFY(!m_page->isUnreadFlagSet());
    edit->setText(QString());
    QTRY_VERIFY(!m_page->isSearchMode());

    // Two selected rows mark nothing; the operation flag blocks clicks until an unplug clears it.
    m_page->setOperationRunning(true);
    // The capture starts here, so the line it looks for comes from the click that follows.
    LogCapture log;
    selectRows(inbox, {0, 1});
    QVERIFY(log.contains("SMS ERROR+++ Click: m_blMovingMsg is true"));
    // The unplug has to clear the running flag. If it stayed set, the page would refuse every
    // click after the next SIM arrives.
    m_pages.plugin().reset();
    QVERIFY(!m_page->isOperationRunning());
    fill(m_page, CSmsMainWidget::Inbox, {"3/0"});
    selectRows(inbox, {0});
    QCOMPARE(inbox->item(0, 4)->text(), QStringLiteral("1"));
}

void TestSmsPage::flashTable_data()
{
    // R, F, U → visibility of (incoming + count, full) after the first and the second step.
    QTest::addColumn<bool>("r");
    // The three inputs: r is a SIM that is ready, f a full storage, and u at least one unread
    // message.
    QTest::addColumn<bool>("f");
    QTest::addColumn<bool>("u");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // Without a SIM nothing lights up, even with the other two conditions set.
    QTest::newRow("no SIM") << false << true << true << "--" << "--";
    QTest::newRow("nothing due") << true << false << false << "--" << "--";
    // With one reason the label is on for one step and off for the next, which makes it flash.
    QTest::newRow("unread") << true << false << true << "I-" << "--";
    QTest::newRow("full") << true << true << false << "-F" << "--";
    // With both reasons the labels take turns, the full storage first, and there is no dark step
    // between them.
    QTest::newRow("both alternate") << true << true << true << "-F" << "I-";
}

void TestSmsPage::flashTable()
{
    QFETCH(bool, r);
    QFETCH(bool, f);
    QFETCH(bool, u);
    QFETCH(QString, first);
    QFETCH(QString, second);
    if (u)
        m_pages.script()->addSim(1, 0, "+4950", "2026/12/01 10:00:00", "unread");
    announce();  // finds the labels
    // The SIM is announced in this row too, because the page looks up the labels then. The reset
    // afterwards takes the SIM away again.
    if (!r) {
        m_pages.resetPage();
    }
    m_page->setStorageFull(f);
    // Writes the visible labels as two characters. The incoming icon and its number have to change
    // together; if they do not, the result is a text that no row expects.
    const auto state = [this] {
        if (m_incoming->isHidden() != m_count->isHidden())
            return QStringLiteral("count label apart");
        return QString(m_incoming->isHidden() ? '-' : 'I') + QString(m_full->isHidden() ? '-' : 'F');
    };
    // A flash step turns labels on or off depending on what is shown, so the first step needs a
    // known starting point.
    m_incoming->hide();
    m_count->hide();
    m_full->hide();
    QMetaObject::invokeMethod(m_page, "onTimerMainSmsIconFlash");
    QCOMPARE(state(), first);
    QMetaObject::invokeMethod(m_page, "onTimerMainSmsIconFlash");
    QCOMPARE(state(), second);
    // The flag is put back because the page lives on into the next cases.
    m_page->setStorageFull(false);
}

// The first page a user sees at start-up shows the unread count at once, not only from the first
// flash step on.
void TestSmsPage::indicatorShowsWithTheFirstList()
{
    // At this scale no flash step comes by itself.
    const double scale = CTimeScale::scale();
    CTimeScale::setScale(1000.0);
    const auto restore = qScopeGuard([scale] { CTimeScale::setScale(scale); });
    // The labels are hidden by hand, so if they are visible after the announcement it is the
    // list's arrival that showed them.
    m_incoming->hide();
    m_count->hide();
    m_full->hide();
    m_pages.script()->addSim(1, 0, "+4951", "2026/12/01 10:00:00", "unread");
    m_pages.script()->addSim(2, 0, "+4952", "2026/12/01 10:00:01", "unread too");
    announce();
    QVERIFY(!m_incoming->isHidden());
    QVERIFY(!m_count->isHidden());
    QCOMPARE(m_count->text(), QStringLiteral("2"));
    QVERIFY(m_full->isHidden());
}

// ---- compose entry points and results ----

void TestSmsPage::composeEntryPoints()
{
    announce();
    SmsEditDlg *dlg = m_page->editDialog();
    QVERIFY(dlg);
    QCOMPARE(dlg->imsi(), kImsi);
    m_page->onBtnNew();
    QVERIFY(dlg->isVisible());
    // Box 9 and reference -1 stand for a message with no original, so no row is to be replaced
    // when it is sent or saved.
    QCOMPARE(dlg->m_nOldMsgBox, 9);
    QCOMPARE(dlg->m_nOldMsgRef, -1);
    QCOMPARE(dlg->parentWidget(), m_page);
    dlg->hideWindow();

    fill(m_page, CSmsMainWidget::Reports, {"3/6"});
    m_page->onBtnReport();
    selectRows(box(CSmsMainWidget::Reports), {0});
    // fill() gives each row a single number. The cell is overwritten to get a list of numbers, and
    // the reply has to read column 6 for this to take effect.
    box(CSmsMainWidget::Reports)->item(0, 6)->setText("111;222;");
    m_page->onBtnReply();
    // A number text that lists several numbers gives each of them.
    QCOMPARE(recipientNumbers(dlg), (QStringList{"111", "222"}));
    // A reply is a new message: it keeps -1 as its reference, so the message it answers is not
    // replaced.
    QCOMPARE(dlg->m_nOldMsgRef, -1);
    QCOMPARE(dlg->m_nOldMsgBox, 0);
    dlg->hideWindow();

    fill(m_page, CSmsMainWidget::Sent, {"2/2"});
    m_page->onBtnSent();
    selectRows(box(CSmsMainWidget::Sent), {0});
    m_page->onBtnForward();
    // Forwarding takes the text, here the "c" from fill(), and leaves the recipients to the user.
    QCOMPARE(recipientNumbers(dlg), QStringList());
    QCOMPARE(composeText(), QStringLiteral("c"));
    QCOMPARE(dlg->m_nOldMsgBox, 1);
    dlg->hideWindow();

    // A double click in another box than the drafts does nothing.
    m_page->onDoubleClickTable();
    QVERIFY(dlg->isHidden());
    fill(m_page, CSmsMainWidget::Drafts, {"2/4"});
    m_page->onBtnDraft();
    box(CSmsMainWidget::Drafts)->item(0, 6)->setText("111;222;");
    selectRows(box(CSmsMainWidget::Drafts), {0});
    m_page->actions().at(AEdit)->trigger();
    QVERIFY(dlg->isVisible());
    QCOMPARE(recipientNumbers(dlg), (QStringList{"111", "222"}));
    // Editing a draft does keep the original's reference, storage and box, since the edited text
    // is to take the place of that draft.
    QCOMPARE(dlg->m_nOldMsgRef, 100);
    QCOMPARE(dlg->m_nOldMsgStorage, 2);
    QCOMPARE(dlg->m_nOldMsgBox, 3);
    dlg->hideWindow();

    // No current row: nothing opens.
    box(CSmsMainWidget::Drafts)->setCurrentCell(-1, -1);
    // All three entry points read the current row, and they have to cope with its being absent.
    m_page->onDoubleClickTable();
    m_page->onBtnReply();
    m_page->onBtnForward();
    QVERIFY(dlg->isHidden());
}

void TestSmsPage::resendActsOnTheChosenRow()
{
    announce();
    CTableWidget *sent = box(CSmsMainWidget::Sent);
    // 161 letters need two segments, and there are three numbers. Together that makes the 6 steps
    // the progress dialog shows below.
    m_page->InsertMessageToInboxorOutbox(sent, {2, 3, 10, 0, "+491;+492;+493;", QString(161, 'a'),
                                                "2026/12/01 10:00:00"}, true);
    m_page->InsertMessageToInboxorOutbox(sent, {2, 3, 11, 0, "+494", "gamma", "2026/12/01 11:00:00"}, true);
    m_page->onBtnSent();
    // The sent table's own current row is the other message.
    selectRows(sent, {0});
    CLineEdit *edit = qobject_cast<CLineEdit *>(globalControlList()->value("SMS_MAIN_WIDGET_EDIT_SEARCH"));
    edit->setText("aaaa");
    QTRY_VERIFY(m_page->isSearchMode());
    CTableWidget *results = m_page->searchTable();
    QCOMPARE(results->rowCount(), 1);

    // No current row in the results: nothing is sent.
    m_pages.device()->clearRequests();
    // The result table has a row but no current one. The selection in the sent table must not step
    // in for it, or the wrong message would go out.
    m_page->onActionResend();
    QVERIFY(m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_SEND").isEmpty());

    // The replies are held, so the request, the tables and the progress dialog can be looked at in
    // the state between sending and the answer.
    m_pages.device()->hold(true);
    selectRows(results, {0});
    QVERIFY(m_page->actions().at(AResend)->isEnabled());
    m_page->actions().at(AResend)->trigger();
    const auto sends = m_pages.device()->requestsNamed("MESSAGE_FROMUI_SMS_SEND");
    QCOMPARE(sends.size(), 1);
    BLSmsMessageItem item;
    GetStructFromDataValue(sends.first().data, item);
    // The old reference and storage go along with the request, so that the resent message replaces
    // the unsent one.
    QCOMPARE(item.nOldRef, 10);
    QCOMPARE(item.nOldStorage, 2);
    // The trailing semicolon closes the last number and must not yield an empty fourth one.
    QCOMPARE(item.lstNumbers, (QStringList{"+491", "+492", "+493"}));
    QCOMPARE(item.nRecipients, 3);
    QCOMPARE(item.nSegments, 2);
    QCOMPARE(item.strIMSI, kImsi);
    QVERIFY(sends.first().data.mapGet(IpcKey::JustLocal).asBool());
    // The old row leaves both tables as soon as the send starts, before any answer has come.
    QCOMPARE(column(sent, 3), QStringList{"11"});
    QCOMPARE(results->rowCount(), 0);
    // The progress dialog counts every segment to every number.
    QVERIFY(!m_page->progressDialog()->isHidden());
    QCOMPARE(m_page->progressDialog()->countLabel()->text(), QStringLiteral("0/6"));
    QCOMPARE(m_page->progressDialog()->requestName(), QStringLiteral("MESSAGE_FROMUI_SMS_SEND"));
    // Once the replies are let through, the dialog has to close by itself.
    m_pages.device()->hold(false);
    settle();
    QVERIFY(m_page->progressDialog()->isHidden());
    edit->setText(QString());
    QTRY_VERIFY(!m_page->isSearchMode());
}

void TestSmsPage::resentMessageStaysChosen_data()
{
    QTest::addColumn<bool>("failsAgain");
    QTest::newRow("sent this time") << false;
    QTest::newRow("fails again") << true;
}

void TestSmsPage::resentMessageStaysChosen()
{
    QFETCH(bool, failsAgain);
    if (failsAgain)
        m_pages.script()->failingNumbers = QStringList{"+492"};
    announce();
    CTableWidget *sent = box(CSmsMainWidget::Sent);
    m_page->InsertMessageToInboxorOutbox(sent, {2, 2, 20, 0, "+491", "alpha", "2026/12/01 09:00:00"}, true);
    // The message to be resent stands between an older and a newer one, so a selection that slips
    // up or down lands on alpha or gamma and is noticed.
    m_page->InsertMessageToInboxorOutbox(sent, {2, 3, 21, 0, "+492", "beta", "2026/12/01 10:00:00"}, true);
    m_page->InsertMessageToInboxorOutbox(sent, {2, 2, 22, 0, "+493", "gamma", "2026/12/01 11:00:00"}, true);
    m_page->onBtnSent();
    // The row is found by its text and not by a fixed number, which would depend on the sort
    // order.
    const int beta = column(sent, CSmsMainWidget::ColContent).indexOf("beta");
    selectRows(sent, {beta});
    QVERIFY(m_page->readingPane()->toPlainText().contains("beta"));
    QVERIFY(m_page->actions().at(AResend)->isEnabled());
    m_page->actions().at(AResend)->trigger();
    settle();
    // The new row of the resent text is the one chosen and read, not a neighbour.
    QCOMPARE(column(sent, CSmsMainWidget::ColContent).count("beta"), 1);
    // Sending removes the old row and adds a new one, so the selection has to be set anew: one
    // row, and it is the current one.
    QCOMPARE(m_page->getSelectedRowCount(sent), 1);
    QCOMPARE(sent->item(sent->currentRow(), CSmsMainWidget::ColContent)->text(), QStringLiteral("beta"));
    // The rule holds for both outcomes: the new row has status 2 when it went out and status 3
    // when +492 refused again.
    QCOMPARE(sent->item(sent->currentRow(), CSmsMainWidget::ColStatus)->text(), failsAgain ? "3" : "2");
    const QString pane = m_page->readingPane()->toPlainText();
    QVERIFY2(pane.contains("beta") && !pane.contains("alpha") && !pane.contains("gamma"), qPrintable(pane));
    m_page->messageBox()->hide();
}

void TestSmsPage::sendFromPhoneBook_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<QString>("kept");  // in the number field, named, to be mended
    // 21 characters is the longest number that is taken over unchanged.
    QTest::newRow("live widget") << "live" << QStringList{QString(21, '1')} << QStringList{QString(21, '1')} << "";
    // Neither this address nor the stale one belongs to a widget that exists, so the dialog falls
    // back to the SMS page as its parent.
    QTest::newRow("address above 4 GiB, stale") << "high" << QStringList{"+49"} << QStringList{"+49"} << "";
    QTest::newRow("stale address") << "stale" << QStringList{"+49"} << QStringList{"+49"} << "";
    // Too long: neither cut to fit nor the whole choice refused.
    QTest::newRow("22 characters") << "live" << QStringList{"+49", "+" + QString(21, '1')} << QStringList{"+49"}
                                   << "+" + QString(21, '1');
    // Written with blanks, longer than a number; without them it is one.
    QTest::newRow("written with blanks") << "live" << QStringList{"+49 170 123 456 789 01"}
                                         << QStringList{"+4917012345678901"} << "";
}

void TestSmsPage::sendFromPhoneBook()
{
    QFETCH(QString, parent);
    QFETCH(QStringList, numbers);
    QFETCH(QStringList, recipients);
    QFETCH(QString, kept);
    QWidget *phoneBookPage = m_pages.host()->mainWindow()->dialog();
    // The parent widget travels as a plain number. It has to keep the full width of a pointer,
    // which an int would cut off on a 64-bit system.
    quintptr address = quintptr(phoneBookPage);
    if (parent == "high")
        address = (quintptr(1) << 32) + 0x1234;
    if (parent == "stale") {
        // The widget is created and destroyed to get an address that was valid once. It must not
        // be dereferenced from here on.
        auto *gone = new QWidget;
        address = quintptr(gone);
        delete gone;
    }
    SmsMessageItem item{-1, 0, int(numbers.size()), numbers, QString()};
    CDataValue value;
    GetDataValueFromStruct(item, value.mapSet(IpcKey::ResponseData, CDataValue()));
    // The address lies beside the record in the message, not inside it, and is stored through its
    // own call for addresses.
    value.addressMapSet("parentWidget", address);
    MessageCenter::defaultCenter()->postModuleMessage("MESSAGE_SMS_SEND_FROM_PB", &value);
    settle();
    SmsEditDlg *dlg = m_page->editDialog();
    QVERIFY(dlg->isVisible());
    auto *numberField = qobject_cast<CLineEdit *>(globalControlList()->value("SMS_EDIT_DIAOG_LINEEDIT_CONTACT"));
    QVERIFY(numberField);
    // A number that is too long waits in the entry field to be corrected, and the message box
    // appears exactly when there is such a number. The acceptable ones are already in the list by
    // then.
    QCOMPARE(numberField->text(), kept);
    QCOMPARE(dlg->messageBox()->isHidden(), kept.isEmpty());
    if (!kept.isEmpty()) {
        QCOMPARE(dlg->messageBox()->getTextLabel()->text(),
                 CTextFormat::fill(localizedString("IDS_SMS_NUMBER_TOO_LONG"), {kept}));
        dlg->messageBox()->hide();
    }
    if (parent == "live")
        QVERIFY(address > quintptr(0xFFFFFFFFu) || sizeof(void *) == 4);
    // Only an address of a living widget becomes the parent. The phone book's window is the parent
    // in that case, so the dialog opens over the window the user came from.
    QCOMPARE(dlg->parentWidget(), parent == "live" ? phoneBookPage : static_cast<QWidget *>(m_page));
    QCOMPARE(recipientNumbers(dlg), recipients);
    QCOMPARE(dlg->m_nOldMsgBox, 9);
    // Changing the parent of a widget resets its window flags in Qt. The dialog has to set them
    // again, or it would be drawn inside the parent like an ordinary child.
    QVERIFY(dlg->windowFlags() & Qt::Dialog);
}

void TestSmsPage::sendResults()
{
    announce();
    m_page->onBtnSent();
    // The box is sorted oldest first, the opposite of how rows are inserted. New rows that merely
    // stay at the top would be in the wrong place.
    m_page->actions().at(ADateAsc)->trigger();
    m_page->InsertMessageToInboxorOutbox(box(CSmsMainWidget::Sent), {2, 2, 1, 0, "+1", "old", "2026/12/01 00:00:00"}, true);
    m_pages.script()->failingNumbers = QStringList{"+492"};
    m_pages.device()->clearRequests();
    // One text to two numbers, one segment each, with no earlier message behind it. The script
    // refuses the second number.
    BLSmsMessageItem item{kImsi, -1, 0, 2, 1, {"+491", "+492"}, "hello"};
    CDataValue value;
    GetDataValueFromStruct(item, value);
    value.mapSet(IpcKey::JustLocal, CDataValue(true), true);
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_FROMUI_SMS_SEND", &value);
    settle();
    CTableWidget *sent = box(CSmsMainWidget::Sent);
    // Re-sorted oldest first: the new rows go below the old one.
    QCOMPARE(column(sent, 1), (QStringList{"old", "hello", "hello"}));
    // Both new rows have the same time, so their order is open. Status and number are joined for
    // each row, as in "2+491", and sorted before the comparison.
    QStringList states = {sent->item(1, 4)->text() + sent->item(1, 6)->text(),
                          sent->item(2, 4)->text() + sent->item(2, 6)->text()};
    states.sort();
    QCOMPARE(states, (QStringList{"2+491", "3+492"}));
    // One send, however many numbers it has, leads to a single storage query, and it carries the
    // page's own tag.
    QCOMPARE(m_pages.device()->requestsNamed("MESSAGE_SMS_GET_STORAGE_STATE").size(), 1);
    QCOMPARE(m_pages.device()->requestsNamed("MESSAGE_SMS_GET_STORAGE_STATE").first().tag,
             QByteArray("SMSMAINDLG_CPP"));
    // The device gave no reason, so the sentence ends after the count.
    QCOMPARE(m_page->messageBox()->getTextLabel()->text(),
             QStringLiteral("1 of 2 messages was not sent."));

    // After an unplug the reply adds no row, but still reports.
    m_pages.device()->hold(true);
    // The same request is posted again. Its answer is held until the SIM is gone, so the result
    // belongs to a SIM that the page no longer has.
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_FROMUI_SMS_SEND", &value);
    m_pages.plugin().reset();
    m_pages.device()->hold(false);
    settle();
    QCOMPARE(sent->rowCount(), 0);
    QVERIFY(!m_page->messageBox()->isHidden());
}

void TestSmsPage::sendResultClosesProgressWithoutFinalReport()
{
    announce();
    BLSmsMessageItem item{kImsi, -1, 0, 2, 1, {"+491", "+492"}, "hello"};
    CDataValue value;
    GetDataValueFromStruct(item, value);
    value.mapSet(IpcKey::JustLocal, CDataValue(true), true);

    // The last segment's report never comes.
    m_pages.script()->dropLastProgress = true;
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_FROMUI_SMS_SEND", &value);
    // The compose dialog would announce the number of steps; here the case does it, since the
    // request was posted without the dialog.
    m_page->onHandleInitProgressBar(2);
    QVERIFY(!m_page->progressDialog()->isHidden());
    settle();
    QVERIFY(m_page->progressDialog()->isHidden());
    // The counter stopped at 1 of 2, which proves that the last step was never reported and that
    // the answer to the send closed the dialog.
    QCOMPARE(m_page->progressDialog()->countLabel()->text(), QStringLiteral("1/2"));

    // The link answers the send with "not delivered": no row, every number unsent, a log line.
    m_pages.device()->script("MESSAGE_FROMUI_SMS_SEND", IpcReplyCode::NotDelivered);
    // The number of rows is taken before the failed send, because the first send of this case has
    // already added some.
    const int rows = box(CSmsMainWidget::Sent)->rowCount();
    LogCapture log;
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_FROMUI_SMS_SEND", &value);
    m_page->onHandleInitProgressBar(2);
    settle();
    QVERIFY(m_page->progressDialog()->isHidden());
    QCOMPARE(box(CSmsMainWidget::Sent)->rowCount(), rows);
    // The answer has no result to count, but the sentence still names both numbers of the request.
    QCOMPARE(m_page->messageBox()->getTextLabel()->text(),
             QStringLiteral("None of the 2 messages was sent."));
    QVERIFY(log.contains("SMS ERROR+++ send not delivered"));
}

void TestSmsPage::saveResults()
{
    announce();
    m_page->onBtnDraft();
    m_pages.device()->clearRequests();
    // The numbers of a draft are stored as one text with a semicolon after each, not as a list.
    SmsMesageSaveItem save{-1, kImsi, {"+491;+492;"}, "draft text"};
    CDataValue value;
    GetDataValueFromStruct(save, value);
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_FROMUI_SMS_SAVE", &value);
    settle();
    CTableWidget *drafts = box(CSmsMainWidget::Drafts);
    QCOMPARE(drafts->rowCount(), 1);
    QCOMPARE(drafts->item(0, 4)->text(), QStringLiteral("4"));
    QCOMPARE(drafts->item(0, 6)->text(), QStringLiteral("+491;+492;"));
    // The displayed cell drops the last semicolon, while column 6 above keeps the text as stored,
    // so that it can be split again later.
    QCOMPARE(drafts->item(0, 0)->text(), QStringLiteral("+491;+492\n2026/12/18 10:00:00"));
    // A draft that was saved needs no storage query. The counts that follow build on this zero.
    QVERIFY(m_pages.device()->requestsNamed("MESSAGE_SMS_GET_STORAGE_STATE").isEmpty());

    // Nothing stored: only the storage query.
    CDataValue reply;
    reply.mapSet(IpcKey::ErrorCode, CDataValue(0));
    m_page->handleSaveMessageResult(&reply);
    QCOMPARE(m_pages.device()->requestsNamed("MESSAGE_SMS_GET_STORAGE_STATE").size(), 1);
    // A nonzero code without a record, as the link's "not delivered": stored nothing.
    LogCapture log;
    // The reply still has no record. The error code alone must not lead to a row.
    reply.mapSet(IpcKey::ErrorCode, CDataValue(IpcReplyCode::NotDelivered));
    m_page->handleSaveMessageResult(&reply);
    QCOMPARE(m_pages.device()->requestsNamed("MESSAGE_SMS_GET_STORAGE_STATE").size(), 2);
    QCOMPARE(drafts->rowCount(), 1);
    QVERIFY(log.contains("without a saved record"));
    // A nonzero code with an empty saved list: no row without a reference.
    smsMessageSaveReturnItem empty;
    // Now there is a record, but it lists nothing. A row made from it would have no reference and
    // could not be edited or deleted later.
    GetDataValueFromStruct(empty, reply.mapSet(IpcKey::ResponseData, CDataValue()));
    reply.mapSet(IpcKey::ErrorCode, CDataValue(1));
    m_page->handleSaveMessageResult(&reply);
    QCOMPARE(drafts->rowCount(), 1);
    QVERIFY(log.contains("lists no saved draft"));
}

// The store could not keep the records: no row claims a stored message, and the user reads why.
void TestSmsPage::storeFailuresTellTheReason()
{
    announce();
    const QString why = QStringLiteral("the disk is full");
    CDataValue reply;
    // The error code is 0 although nothing was stored: the reason sits in the record's own error
    // text, so a check of the code alone would miss it.
    reply.mapSet(IpcKey::ErrorCode, CDataValue(0));
    smsMessageSaveReturnItem notSaved;
    notSaved.strError = why;
    GetDataValueFromStruct(notSaved, reply.mapSet(IpcKey::ResponseData, CDataValue()));
    m_page->handleSaveMessageResult(&reply);
    QCOMPARE(box(CSmsMainWidget::Drafts)->rowCount(), 0);
    QVERIFY(!m_page->messageBox()->isHidden());
    QCOMPARE(m_page->messageBox()->getTextLabel()->text(),
             QStringLiteral("The draft could not be saved: the disk is full."));

    SMS_SEND_RESULT_TO_UI sent;
    // Reference 0 means that the store gave the message no record. The send itself is still
    // counted, one sent and one failed, but no row may appear for either.
    sent.lstSent = {{0, QStringLiteral("+491")}};
    sent.lstFailed = {{0, QStringLiteral("+492")}};
    sent.strTime = QStringLiteral("2026/12/18 10:00:00");
    sent.strContent = QStringLiteral("text");
    sent.strError = why;
    CDataValue sendReply;
    sendReply.mapSet(IpcKey::ErrorCode, CDataValue(0));
    GetDataValueFromStruct(sent, sendReply.mapSet(IpcKey::ResponseData, CDataValue()));
    const int rows = box(CSmsMainWidget::Sent)->rowCount();
    m_page->handleSendMessageResult(&sendReply);
    QCOMPARE(box(CSmsMainWidget::Sent)->rowCount(), rows);
    // Two things went wrong and both are told, on separate lines: what the device did not send and
    // what the PC could not keep.
    QCOMPARE(m_page->messageBox()->getTextLabel()->text(),
             QStringLiteral("1 of 2 messages was not sent.\nThe messages could not be kept on the PC: the disk is full."));
}

// The SMS layer's start tells of a store file kept aside: the user reads where it is, in the
// notice over the main window that the other stores' notices queue in, never in the page's box.
// With another store's notice waiting, the two come one after the other.
void TestSmsPage::setAsideStoreIsTold()
{
    announce();
    // The page's own box is hidden first, because the count below includes every visible message
    // box of the program.
    m_page->messageBox()->hide();
    const QString ussd = CTextFormat::fill(localizedString(QStringLiteral("IDS_USSD_LOG_SET_ASIDE")),
                                           {QStringLiteral("/home/u/UserData/USSDLog.xml.unreadable-20261218-101500")});
    const QString sms = QStringLiteral("The message store could not be read. It was kept as "
                                       "/home/u/UserData/Sms_Table.xml.unreadable-20261218-101500; the boxes start "
                                       "without it.");
    // Another store's notice is queued before the page's, so the page's notice has to wait its
    // turn.
    CMMessageBox::tellSetAside(QStringLiteral("/home/u/UserData/USSDLog.xml.unreadable-20261218-101500"),
                               QStringLiteral("IDS_USSD_LOG_SET_ASIDE"));
    CDataValue reply;
    reply.mapSet(IpcKey::ErrorCode, CDataValue(0));
    BLSmsStoreNotice notice;
    notice.strSetAside = QStringLiteral("/home/u/UserData/Sms_Table.xml.unreadable-20261218-101500");
    GetDataValueFromStruct(notice, reply.mapSet(IpcKey::ResponseData, CDataValue()));
    // The start itself succeeded, with error code 0. The notice comes in the response data and
    // must not be taken for a failure.
    m_page->handleInitSmsCnf(&reply);
    // Counts across the whole application, so a box opened outside the queue would be found too.
    const auto shownBoxes = [] {
        int shown = 0;
        for (QWidget *widget : QApplication::allWidgets())
            shown += qobject_cast<CMMessageBox *>(widget) && widget->isVisible();
        return shown;
    };
    QStringList told;
    for (int i = 0; i < 2; ++i) {
        QTRY_COMPARE(m_pages.host()->shownNotices().size(), 1);
        // A second box might open a moment after the first. The events are run once more before
        // the count, to give it the chance to show.
        QCoreApplication::processEvents();
        QCOMPARE(shownBoxes(), 1);
        // The box is destroyed after it closes. The guarded pointer then turns null, which is what
        // the wait at the end of the loop looks for.
        QPointer<CMMessageBox> box = m_pages.host()->shownNotices().first();
        told << box->getTextLabel()->text();
        QVERIFY(box->isWarning());
        box->getButton(2)->click();
        QTRY_VERIFY(!box);
    }
    // The notices appear in the order in which they were raised.
    QCOMPARE(told, (QStringList{ussd, sms}));

    // A start without a notice shows nothing.
    CDataValue plain;
    plain.mapSet(IpcKey::ErrorCode, CDataValue(0));
    m_page->handleInitSmsCnf(&plain);
    QCoreApplication::processEvents();
    QCOMPARE(shownBoxes(), 0);
}

void TestSmsPage::badRepliesDoNotCrash()
{
    LogCapture log;
    m_page->handleImsiReady(nullptr);
    QVERIFY(log.contains("Imsi ready handle error in SMS Moudle!  parameter is empty"));
    announce();
    // A map without an error code whose response is a plain text where a record belongs. Each slot
    // has to get through it without a crash, and nothing else is asked of them.
    CDataValue junk(VALUE_TYPE_MAP);
    junk.mapSet(IpcKey::ResponseData, CDataValue("not a record"));
    for (const char *slot : {"handleGetListCnf", "handleGetPCList", "handleSendMessageResult",
                             "handleSaveMessageResult", "handleSendMessageFromPB", "handleInitSmsCnf",
                             "handleSetPreferStorageCnf"})
        QVERIFY(QMetaObject::invokeMethod(m_page, slot, Q_ARG(CDataValue *, &junk)));
    // An item with missing fields reads as zeros: a received unread SIM message.
    CDataValue list;
    // One list entry that is an empty map, with none of its fields present.
    CDataValue items(VALUE_TYPE_ARRAY);
    items.arrayAppend(CDataValue(VALUE_TYPE_MAP));
    list.mapSet("lstItems", items);
    CDataValue reply;
    reply.mapSet(IpcKey::ErrorCode, CDataValue(0));
    reply.mapSet(IpcKey::ResponseData, list);
    m_page->handleGetListCnf(&reply);
    QCOMPARE(box(CSmsMainWidget::Inbox)->rowCount(), 1);
    settle();
}

void TestSmsPage::missingControlsAreNamedAndSkipped()
{
    QHash<QString, QWidget *> *controls = globalControlList();
    // take() removes the control from the global list without destroying it. The second page finds
    // its controls through this list, so it has to do without these two while the first page keeps
    // its own pointers.
    QWidget *reports = controls->take(QStringLiteral("SMS_MAIN_TABLEWIDGET_REPORT"));
    QWidget *edit = controls->take(QStringLiteral("SMS_MAIN_WIDGET_EDIT_SEARCH"));
    {
        // The block ends the life of the second page and of the capture before the controls are
        // put back.
        LogCapture log;
        CSmsMainWidget page(QStringLiteral("SMS_SECOND_PAGE"), nullptr);
        page.init();
        // Exactly two lines: each control is named once, and the page found the others it looks
        // for.
        QCOMPARE(log.linesContaining("control not found").size(), 2);
        QVERIFY(log.contains("control not found: SMS_MAIN_TABLEWIDGET_REPORT"));
        QVERIFY(log.contains("control not found: SMS_MAIN_WIDGET_EDIT_SEARCH"));
        QCOMPARE(page.table(CSmsMainWidget::Reports), static_cast<CTableWidget *>(nullptr));
        // A report has no table to go to; the box without a table shows nothing.
        page.InsertMessageToInboxorOutbox(page.table(CSmsMainWidget::Inbox), {1, 5, 1, 1, "+1", "r", "x"}, false);
        page.onBtnReport();
        QCOMPARE(page.currentBox(), int(CSmsMainWidget::Reports));
        // The open box has no table, so the click has nothing to work on and has to say so in the
        // log.
        QMetaObject::invokeMethod(&page, "onClickGroupButton");
        QVERIFY(log.contains("SMS ERROR+++ Click: pCurTable is invalid"));
        // The search, the menu and the unplug all touch the two absent controls. The case asks
        // only that they return.
        QMetaObject::invokeMethod(&page, "onTimerBeginSearch");
        page.InitSmsMenu(QPoint(1, 1));
        page.handleModemUnPlugin();
    }
    // Both controls go back under their old names, since the list is shared by the whole program.
    controls->insert(QStringLiteral("SMS_MAIN_TABLEWIDGET_REPORT"), reports);
    controls->insert(QStringLiteral("SMS_MAIN_WIDGET_EDIT_SEARCH"), edit);
    settle();
}

// The page is made of widgets, so this main function creates a full application object before the
// cases run.
QTEST_MAIN(TestSmsPage)
#include "tst_smspage.moc"
