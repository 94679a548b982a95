// The USSD page loaded as Hubcontroller loads it, against scripted device answers: the session, the
// failure paths, leaving the page and the log with the connection page's records.
#include <CCreateObject.h>
#include <CButton.h>
#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CTextFormat.h>
#include <CTimeScale.h>
#include <CZULMessageLabel.h>
#include <CPluginBase.h>
#include <CWidget.h>
#include <FakeDeviceHost.h>
#include <FileSizeLimit.h>
#include <LogCapture.h>
#include <MainWindowDouble.h>
#include <MessageCenter.h>
#include <PluginTestHost.h>
#include <ScopedCmEnvironment.h>
#include <ScopedLanguage.h>
#include <ServiceRecorder.h>
#include <records/NetworkRecords.h>
#include <records/UssdRecords.h>

#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTextEdit>

namespace {

// The literal English text expected where the page has no particular reason to give: statuses -1
// and 6, a status 1 without text, and the refusal codes 2001 and 2003. Statuses and refusals with
// a reason of their own are compared with the language table instead.
const char kFailure[] = "Your request has failed. Please try again.";

// Finds a widget by the id under which it is registered in the process-wide control list. The
// tests reach every part of the page this way, since the page's own classes are not included here.
QWidget *control(const QString &id)
{
    return globalControlList()->value(id);
}

// Clicks through QAbstractButton::click(), which does nothing on a disabled button, so a key the
// page has put out of use is skipped without an error. A failed QVERIFY2 leaves only this helper:
// the failure is recorded, but the calling test runs on.
void click(const QString &id)
{
    auto *button = qobject_cast<QAbstractButton *>(control(id));
    QVERIFY2(button, qPrintable(id));
    button->click();
}

// Turns a code into key pad clicks, one per character: "*1#" clicks USSD_WDT_BTN_ASTERISK,
// USSD_WDT_BTN1 and USSD_WDT_BTN_SHARP. Any other character becomes part of a button id and fails
// in click() if there is no such button.
void type(const QString &keys)
{
    for (QChar c : keys) {
        if (c == QLatin1Char('*'))
            click(QStringLiteral("USSD_WDT_BTN_ASTERISK"));
        else if (c == QLatin1Char('#'))
            click(QStringLiteral("USSD_WDT_BTN_SHARP"));
        else
            click(QStringLiteral("USSD_WDT_BTN") + c);
    }
}

// Null when the id is missing or is not a QTextEdit. The tests dereference the result without a
// check, so a renamed id ends in a crash rather than in a failed comparison.
QTextEdit *response()
{
    return qobject_cast<QTextEdit *>(control(QStringLiteral("USSD_WDT_LBE_RESPONSE")));
}

// A hidden label counts as no typed text, even if it still holds some. isVisibleTo() the parent
// looks at the label's own state and does not depend on the whole page being on screen.
QString typedText()
{
    auto *label = qobject_cast<QLabel *>(control(QStringLiteral("USSD_WDT_LBE_USSD")));
    return label && label->isVisibleTo(label->parentWidget()) ? label->text() : QString();
}

// Rows are recognised by class name, because the row type is not included here. Renaming that
// class would leave this list empty without a compile error.
QList<QWidget *> logRows()
{
    QList<QWidget *> rows;
    QWidget *list = control(QStringLiteral("USSD_WDT_WDT_LOG"));
    for (QWidget *child : list->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (qstrcmp(child->metaObject()->className(), "CUssdLogItem") == 0)
            rows << child;
    }
    // findChildren() returns the children in child order, which need not be the order on screen.
    // The y position gives the order the user sees, and the tests rely on it when they take the
    // first or last row.
    std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    return rows;
}

// The tool tips of a row's title and second text (escaped texts of a plain row).
QStringList rowTips(QWidget *row)
{
    QStringList tips;
    for (QWidget *child : row->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Children without a tool tip are left out, so a row compares as exactly its title and
        // second text.
        if (!child->toolTip().isEmpty())
            tips << child->toolTip();
    }
    return tips;
}

// Builds the data of a network report the way the page receives it. The owner names the page whose
// request is answered; it may be empty, for a report that belongs to no page.
CDataValue ussdReport(int status, const QString &text, const QString &owner)
{
    BLUssdReport report;
    report.nStatus = status;
    report.strText = text;
    report.strOwner = owner;
    CDataValue data;
    GetDataValueFromStruct(report, data);
    return data;
}

// Builds a record whose texts can be told apart by index: index 5 gives the profile "Profile5" and
// the APN "APN5", which are the two tips its row then shows.
CDataValue connectionRecord(int index, const QString &begin)
{
    CDataValue record(VALUE_TYPE_MAP);
    record.mapSet("Index", CDataValue(index));
    record.mapSet("BeginTime", CDataValue(begin));
    for (const char *key : {"Profile", "APN", "Duration", "DownloadFlow", "DownloadMaxSpeed", "UpLoadFlow",
                            "UpLoadFlowMaxSpeed", "TotalFlow"})
        record.mapSet(key, CDataValue(QString::fromLatin1(key) + QString::number(index)));
    return record;
}

// The tips of every row, top to bottom.
QList<QStringList> allRowTips()
{
    QList<QStringList> tips;
    for (QWidget *row : logRows())
        tips << rowTips(row);
    return tips;
}

// The texts of the page's visible boxes.
QStringList boxTexts()
{
    QStringList texts;
    // A box that was closed stays a child of the page, so only the visible ones count as told to
    // the user. Tests hide a box once it is checked, or it would be counted again.
    for (CMMessageBox *box : control(QStringLiteral("USSD_WDT"))->findChildren<CMMessageBox *>()) {
        if (box->isVisible())
            texts << box->getTextLabel()->text();
    }
    return texts;
}

// The conversation of the file's last entry.
QStringList lastConversation(const CDataValue &file)
{
    QStringList texts;
    // Needed before the index below is formed: the count is unsigned, and 0 - 1 would wrap to a
    // huge index.
    if (file.arrayCount() == 0)
        return texts;
    const CDataValue &ussd = file.arrayGet(file.arrayCount() - 1).mapGet("USSD");
    for (unsigned i = 0; i < ussd.arrayCount(); ++i)
        texts << ussd.arrayGet(i).asQString();
    return texts;
}

} // namespace

// All tests share one running plugin, one page and one log file, and Qt Test runs the slots in the
// order they are declared. logMergesConnectionsAndDeletes() has to stay first, because it expects
// exactly the three entries prepared by initTestCase(). The later tests inherit whatever log the
// earlier ones left, so they compare counts with a value taken at their own start.
class TestUssdSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void logMergesConnectionsAndDeletes();
    void reports_data();
    void reports();
    void twoStepSessionIsOneLogEntry();
    void networkMenuStaysWhileTheReplyIsTyped();
    void refusedSendsReenableInput_data();
    void refusedSendsReenableInput();
    void noNetworkPostsNothing();
    void modemLossWhileWaitingIsTold_data();
    void modemLossWhileWaitingIsTold();
    void cancelEndsTheSession();
    void keyPadLimitsAndBack();
    void leavingThePageAsks();
    void leavingBeforeTheModemTookTheRequestAsks();
    void resetCancelsAndNeedsTheNetworkAgain();
    void anUnansweredCodeWaitsInSightWithinABound();
    void networkTextIsShownAsText();
    void payloadsStayOutOfLogLines();
    void refusedSaveKeepsListAndFile_data();
    void refusedSaveKeepsListAndFile();
    void refusedConnectionDeleteKeepsItsRow_data();
    void refusedConnectionDeleteKeepsItsRow();

private:
    void networkUp(const QString &name = QStringLiteral("Simnet"));
    // A reset (which cancels what runs), the network back, and no requests recorded.
    void freshSession();
    // What the main window was last told about the waiting icon.
    bool waitingIcon() const;
    CDataValue file() const;
    // The requests posted since the last clearRequests(), sends and cancels alike: nAction is 0
    // for a code or reply and 1 for a cancel.
    QList<BLUssdSendCmd> sent() const;
    void sendFromPage(const QString &keys);
    void storeSession(const QString &keys);
    void deleteFromList(const QString &action);
    QByteArray fileBytes() const;

    // The order of these members matters: they are destroyed from the last to the first, so the
    // plugin host goes while the services, the device and the user data folder still exist.
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<ServiceRecorder> m_services;
    std::unique_ptr<PluginTestHost> m_host;
    // The code the scripted device answers to each send or cancel; 0 accepts it. A test sets it
    // before the request it is meant for, and init() puts it back to 0.
    int m_sendCode = 0;
};

void TestUssdSession::initTestCase()
{
    // A log file and a connection log, for the merge at start.
    CDataValue stored(VALUE_TYPE_ARRAY);
    // The file holds the later session first, so the merge has to sort by date and cannot keep the
    // file's order. The number is also the code: No 0 stores the request *0#, No 1 stores *1#.
    for (const auto &entry : {qMakePair(QStringLiteral("3/2/2012 10:00"), 0), qMakePair(QStringLiteral("1/2/2012 09:00"), 1)}) {
        CDataValue map(VALUE_TYPE_MAP);
        map.mapSet("DateTime", CDataValue(entry.first));
        map.mapSet("No", CDataValue(entry.second));
        CDataValue texts(VALUE_TYPE_ARRAY);
        texts.arrayAppend(CDataValue(QStringLiteral("Request:\r\n*%1#").arg(entry.second)));
        map.mapSet("USSD", texts);
        map.mapSet("Report", CDataValue(VALUE_TYPE_ARRAY));
        stored.arrayAppend(map);
    }
    // Has to be on disk before the host starts the plugin below, as the page reads its log while
    // starting.
    QVERIFY(stored.saveFileAs(m_env.userDataPath() + QStringLiteral("/USSDLog.xml")));
    m_services.reset(new ServiceRecorder);
    CDataValue connections(VALUE_TYPE_ARRAY);
    // The date lies between the two stored sessions, so the connection must end up in the middle
    // row; appending it at either end would be noticed.
    connections.arrayAppend(connectionRecord(5, QStringLiteral("2/2/2012 12:00")));
    m_services->provide("MODULE_MESSAGE_CONNECT_GETLOG", connections);
    // An answer without a value means that the deletion was taken. A text in its place is the
    // reason why it was not, as refusedConnectionDeleteKeepsItsRow() uses it.
    m_services->provide("MODULE_MESSAGE_CONNECT_DELETELOG");
    m_services->provide("MODULE_MESSAGE_TAB_CHANGEPAGE");  // the main window's page change

    m_device.reset(new FakeDeviceHost);
    // The lambda reads m_sendCode when a request arrives, not when it is scripted, so a test can
    // change the answer between a send and its cancel.
    m_device->script("MESSAGE_USSD_SENDCMD", [this](const FakeDeviceHost::Request &, CDataValue &) { return m_sendCode; });
    m_host.reset(new PluginTestHost);
    QVERIFY(m_host->addPluginFile(QStringLiteral(USSD_PLUGIN)));
    QString error;
    // Starting the plugin triggers the merge, so the log file, the service answers and the device
    // script all have to be in place before this call.
    QVERIFY2(m_host->start(&error), qPrintable(error));
    QCOMPARE(m_host->plugins().last()->pluginName(), QStringLiteral("PluginUSSD"));
    QCOMPARE(m_host->mainWindow()->addedEntries(2), QList<QWidget *>{control(QStringLiteral("USSD_BTN_PAGE"))});
    // The page has to be shown once for the whole run: isVisible(), which the tests use on boxes
    // and on the response view, is true only if every parent is shown too.
    m_host->mainWindow()->showPage(control(QStringLiteral("USSD_WDT")));
}

// Runs before every test and before every row of a data-driven one. What the previous test left in
// the queue is delivered first and the requests are cleared after it, so nothing late counts
// towards the next test.
void TestUssdSession::init()
{
    m_sendCode = 0;
    m_device->deliverAll();
    m_device->clearRequests();
}

// Posts a network state to the page with the record under IPCMSG_RESPONSE_DATA. An empty name
// stands for a modem that has no operator, which the page treats as no network.
void TestUssdSession::networkUp(const QString &name)
{
    BLNetworkInfo info;
    info.strOperatorName = name;
    CDataValue data(VALUE_TYPE_MAP);
    CDataValue record;
    GetDataValueFromStruct(info, record);
    data.mapSet("IPCMSG_RESPONSE_DATA", record);
    MessageCenter::defaultCenter()->postModuleMessage("MESSAGE_NETWORK_STATE_CHANGED", &data);
}

void TestUssdSession::freshSession()
{
    // The order matters. The reset cancels a running session and makes the page forget the
    // network, so the network is announced after it. The cancel this may have posted is then
    // delivered and cleared, which lets sent() start empty.
    m_host->reset();
    networkUp();
    m_device->deliverAll();
    m_device->clearRequests();
}

// Only the last call decides. No call at all counts as no icon.
bool TestUssdSession::waitingIcon() const
{
    const auto calls = m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON");
    return !calls.isEmpty() && calls.last().data.asBool();
}

// Reads the log from disk on each call, so a check on it proves what was saved and not only what
// the page holds in memory.
CDataValue TestUssdSession::file() const
{
    CDataValue value;
    value.readFile(m_env.userDataPath() + QStringLiteral("/USSDLog.xml"));
    return value;
}

QList<BLUssdSendCmd> TestUssdSession::sent() const
{
    QList<BLUssdSendCmd> requests;
    for (const auto &request : m_device->requestsNamed("MESSAGE_USSD_SENDCMD")) {
        BLUssdSendCmd cmd;
        GetStructFromDataValue(request.data, cmd);
        requests << cmd;
    }
    return requests;
}

// On return the page has had the device's answer to the request, accepted or refused. The
// network's report is separate and comes only when a test emits it, so after an accepted send the
// page is waiting.
void TestUssdSession::sendFromPage(const QString &keys)
{
    type(keys);
    click(QStringLiteral("USSD_WDT_BTN_SEND"));
    m_device->deliverAll();
}

// A whole session in one step: status 0 ends it, which adds one log entry with the request and the
// answer "Done".
void TestUssdSession::storeSession(const QString &keys)
{
    sendFromPage(keys);
    m_device->emitReport("MESSAGE_RPT_RECEIVE_USSD", ussdReport(0, QStringLiteral("Done"), "PluginUSSD"));
    m_device->deliverAll();
}

// "delete" takes the last row, "clear" all of them, each confirmed.
void TestUssdSession::deleteFromList(const QString &action)
{
    QWidget *list = control(QStringLiteral("USSD_WDT_WDT_LOG"));
    if (action == QLatin1String("delete")) {
        // The slots are called by name because the list's class is not included here.
        // invokeMethod() returns false if a slot was renamed or its arguments changed, hence the
        // QVERIFY around it.
        QVERIFY(QMetaObject::invokeMethod(list, "onSelectItem", Q_ARG(QWidget *, logRows().last())));
        QVERIFY(QMetaObject::invokeMethod(list, "onDeleteLogItem"));
    } else {
        QVERIFY(QMetaObject::invokeMethod(list, "onClearLogItem"));
    }
    auto *confirm = list->findChild<CMMessageBox *>();
    QVERIFY(confirm && confirm->isVisible());
    // Button 0 is Yes and button 1 is No. Nothing is deleted before Yes is clicked.
    confirm->getButton(0)->click();
}

// The raw bytes rather than the parsed value, so that any rewrite of the file that alters it is
// noticed. A file that cannot be opened gives an empty array.
QByteArray TestUssdSession::fileBytes() const
{
    QFile log(m_env.userDataPath() + QStringLiteral("/USSDLog.xml"));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

void TestUssdSession::logMergesConnectionsAndDeletes()
{
    QList<QWidget *> rows = logRows();
    QCOMPARE(rows.size(), 3);
    // The rows run from the oldest date to the newest: *1# of 1/2/2012, the connection of
    // 2/2/2012, then *0# of 3/2/2012.
    QCOMPARE(rowTips(rows.at(0)), (QStringList{"USSD", "*1#"}));
    QCOMPARE(rowTips(rows.at(1)), (QStringList{"Profile5", "APN5"}));
    QCOMPARE(rowTips(rows.at(2)), (QStringList{"USSD", "*0#"}));

    // Deleting the connection row asks the connection page to delete its record.
    QWidget *list = control(QStringLiteral("USSD_WDT_WDT_LOG"));
    QVERIFY(QMetaObject::invokeMethod(list, "onSelectItem", Q_ARG(QWidget *, rows.at(1))));
    QVERIFY(QMetaObject::invokeMethod(list, "onDeleteLogItem"));
    auto *confirm = list->findChild<CMMessageBox *>();
    QVERIFY(confirm && confirm->isVisible());
    auto *box = qobject_cast<CMMessageBox *>(confirm);
    QVERIFY(box);
    // The list uses the same box for each confirmation, so this button serves the two Delete All
    // steps below as well.
    QAbstractButton *yes = box->getButton(0);
    yes->click();
    const auto deletes = m_services->callsNamed("MODULE_MESSAGE_CONNECT_DELETELOG");
    QCOMPARE(deletes.size(), 1);
    QCOMPARE(deletes.first().data.arrayCount(), 1u);
    QCOMPARE(deletes.first().data.arrayGet(0).asInt(), 5);
    QCOMPARE(logRows().size(), 2);
    // The connection was never part of the session file, so removing its row leaves both sessions
    // stored.
    QCOMPARE(file().arrayCount(), 2u);

    // Delete All with only sessions left: the connection page still gets its (null) call; empty file.
    m_services->clear();
    QVERIFY(QMetaObject::invokeMethod(list, "onClearLogItem"));
    yes->click();
    QCOMPARE(m_services->callsNamed("MODULE_MESSAGE_CONNECT_DELETELOG").size(), 1);
    QVERIFY(m_services->callsNamed("MODULE_MESSAGE_CONNECT_DELETELOG").first().data.isNull());
    QVERIFY(logRows().isEmpty());
    QCOMPARE(file().arrayCount(), 0u);

    // A finished connection joins the list; a state other than 3 does not.
    CDataValue state(VALUE_TYPE_MAP);
    state.mapSet("state", CDataValue(2));
    state.mapSet("ConnectLog", connectionRecord(6, QStringLiteral("4/2/2012 08:00")));
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_CONNECT_STATE", &state);
    QVERIFY(logRows().isEmpty());
    // The record is the same as in the first post; only the state differs, so the state alone
    // decides whether a row is added.
    state.mapSet("state", CDataValue(3));
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_CONNECT_STATE", &state);
    QCOMPARE(logRows().size(), 1);
    QVERIFY(QMetaObject::invokeMethod(list, "onClearLogItem"));
    yes->click();
    // The call list still holds the null call from the Delete All above, so the last call is the
    // one to look at. With a connection listed, Delete All passes its index, here 6, instead of
    // null.
    QCOMPARE(m_services->callsNamed("MODULE_MESSAGE_CONNECT_DELETELOG").last().data.arrayGet(0).asInt(), 6);
}

void TestUssdSession::reports_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");    // the response view; empty: hidden
    QTest::addColumn<bool>("waiting");     // the waiting icon after the report
    QTest::addColumn<int>("logged");       // file entries added
    QTest::addColumn<QStringList>("conversation");  // of the stored entry

    const QString own = QStringLiteral("PluginUSSD");
    const QString failure = QString::fromLatin1(kFailure);
    const QString failed = QStringLiteral("Report:\r\n") + failure;
    QTest::newRow("final") << own << 0 << "Balance 5" << "Balance 5" << false << 1
                           << QStringList{"Request:\r\n*100#", "Report:\r\nBalance 5"};
    // Status 1 means that the network expects a reply. The icon goes because it is the user's
    // turn, and nothing is logged because the session stays open.
    QTest::newRow("network waits") << own << 1 << "1 Balance" << "1 Balance" << false << 0 << QStringList{};
    // A status 1 without text gives the user nothing to reply to, so it is treated as a failure
    // and closes the session with a log entry.
    QTest::newRow("waits, no text") << own << 1 << "" << failure << false << 1 << QStringList{"Request:\r\n*100#", failed};
    QTest::newRow("negative") << own << -1 << "x" << failure << false << 1 << QStringList{"Request:\r\n*100#", failed};
    QTest::newRow("status 6") << own << 6 << "x" << failure << false << 1 << QStringList{"Request:\r\n*100#", failed};
    // Each status that brings no answer is told as what it is, in the view and in the log.
    const QList<QPair<int, const char *>> reasons = {{2, "IDS_USSD_STATUS_ENDED"}, {3, "IDS_USSD_STATUS_OTHER_CLIENT"},
                                                     {4, "IDS_USSD_STATUS_NOT_SUPPORTED"}, {5, "IDS_USSD_STATUS_TIMEOUT"},
                                                     {256, "IDS_USSD_STATUS_TIMEOUT"}, {257, "IDS_USSD_STATUS_MODEM_GONE"}};
    for (const auto &reason : reasons) {
        const QString why = localizedString(QString::fromLatin1(reason.second));
        // Guards the rows below against a missing translation: an empty text or the bare id would
        // otherwise be expected and shown alike, and the comparison would pass.
        QVERIFY(!why.isEmpty() && why != QLatin1String(reason.second));
        QTest::newRow(qPrintable(QStringLiteral("status %1").arg(reason.first)))
            << own << reason.first << "x" << why << false << 1 << QStringList{"Request:\r\n*100#", "Report:\r\n" + why};
    }
    // A report without an owner is taken as the answer to the waiting request if it carries one.
    // If it reports a failure, as in the next row, the icon goes but nothing is shown or logged.
    QTest::newRow("no owner, answer") << "" << 0 << "Hello" << "Hello" << false << 1
                                      << QStringList{"Request:\r\n*100#", "Report:\r\nHello"};
    QTest::newRow("no owner, failed") << "" << 2 << "" << "" << false << 0 << QStringList{};
    // A report owned by another page must leave this one untouched: the icon stays on, nothing is
    // shown and no entry is added, whether that report is an answer or a failure.
    QTest::newRow("another page") << "STATISTICS_AVAILABLE" << 0 << "Volume" << "" << true << 0 << QStringList{};
    QTest::newRow("a balance page") << "SelfService_Balance" << 2 << "" << "" << true << 0 << QStringList{};
}

// Sends *100# in a fresh session, then delivers the one report of the row and compares view, icon
// and log. The checks before the report establish that the page really was waiting, without which
// the rows expecting no change would prove nothing.
void TestUssdSession::reports()
{
    QFETCH(QString, owner);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(bool, waiting);
    QFETCH(int, logged);
    QFETCH(QStringList, conversation);

    freshSession();
    const unsigned before = file().arrayCount();
    sendFromPage(QStringLiteral("*100#"));
    QCOMPARE(sent().size(), 1);
    QCOMPARE(sent().first().nAction, 0);
    QCOMPARE(sent().first().strCommand, QStringLiteral("*100#"));
    QCOMPARE(sent().first().strOwner, QStringLiteral("PluginUSSD"));
    QCOMPARE(sent().first().nParameter, 45);
    QVERIFY(waitingIcon());

    m_device->emitReport("MESSAGE_RPT_RECEIVE_USSD", ussdReport(status, text, owner));
    m_device->deliverAll();
    QCOMPARE(waitingIcon(), waiting);
    QCOMPARE(response()->isVisibleTo(response()->parentWidget()), !shown.isEmpty());
    if (!shown.isEmpty())
        QCOMPARE(response()->toPlainText(), shown);
    QCOMPARE(int(file().arrayCount() - before), logged);
    // Without a new entry the last conversation in the file belongs to an earlier test, so it is
    // compared only when one was added.
    if (logged)
        QCOMPARE(lastConversation(file()), conversation);
}

// A menu with status 1 keeps the session open, the reply goes out as a request of its own, and the
// status 0 answer closes it. All four texts must end up in a single entry.
void TestUssdSession::twoStepSessionIsOneLogEntry()
{
    freshSession();
    const unsigned before = file().arrayCount();
    const int rowsBefore = logRows().size();
    sendFromPage(QStringLiteral("*101#"));
    m_device->emitReport("MESSAGE_RPT_RECEIVE_USSD", ussdReport(1, QStringLiteral("1 Balance"), "PluginUSSD"));
    m_device->deliverAll();
    QCOMPARE(file().arrayCount(), before);  // the session stays open
    sendFromPage(QStringLiteral("1"));
    QCOMPARE(sent().last().strCommand, QStringLiteral("1"));
    m_device->emitReport("MESSAGE_RPT_RECEIVE_USSD", ussdReport(0, QStringLiteral("Balance 12.50 EUR"), "PluginUSSD"));
    m_device->deliverAll();
    QCOMPARE(response()->toPlainText(), QStringLiteral("Balance 12.50 EUR"));
    QCOMPARE(file().arrayCount(), before + 1);
    QCOMPARE(lastConversation(file()), (QStringList{"Request:\r\n*101#", "Report:\r\n1 Balance", "Request:\r\n1",
                                                    "Report:\r\nBalance 12.50 EUR"}));
    // Kept in a variable so that the array is still there while the entry taken from it is read.
    const CDataValue stored = file();
    const CDataValue &reports = stored.arrayGet(stored.arrayCount() - 1).mapGet("Report");
    QCOMPARE(reports.arrayCount(), 2u);
    // Each stored report is the status, a colon and the text, so "1:1 Balance" is status 1 with
    // the text "1 Balance".
    QCOMPARE(reports.arrayGet(0).asQString(), QStringLiteral("1:1 Balance"));
    QCOMPARE(reports.arrayGet(1).asQString(), QStringLiteral("0:Balance 12.50 EUR"));
    QCOMPARE(logRows().size(), rowsBefore + 1);
    // The row is named after the code that opened the session, not after the later reply "1".
    QCOMPARE(rowTips(logRows().last()), (QStringList{"USSD", "*101#"}));
}

void TestUssdSession::networkMenuStaysWhileTheReplyIsTyped()
{
    freshSession();
    QWidget *typed = control(QStringLiteral("USSD_WDT_LBE_USSD"));
    const QRect area = response()->geometry();
    // The typed text and the response normally share one area, and only one of them is shown. The
    // split checked below exists only while a reply to a menu is being typed.
    QCOMPARE(typed->geometry(), area);
    sendFromPage(QStringLiteral("*101#"));
    m_device->emitReport("MESSAGE_RPT_RECEIVE_USSD", ussdReport(1, QStringLiteral("1 Balance 2 Data"), "PluginUSSD"));
    m_device->deliverAll();
    type(QStringLiteral("1"));
    // The menu and the reply are both on screen, one above the other, inside the page's view area.
    QVERIFY(response()->isVisibleTo(response()->parentWidget()));
    QCOMPARE(response()->toPlainText(), QStringLiteral("1 Balance 2 Data"));
    QCOMPARE(typedText(), QStringLiteral("1"));
    // Together these checks describe the split: the parts do not overlap, both lie inside the old
    // area, the menu starts at its top, the reply ends at its bottom and has room for at least one
    // line of text.
    QVERIFY(!response()->geometry().intersects(typed->geometry()));
    QVERIFY(area.contains(response()->geometry()) && area.contains(typed->geometry()));
    QCOMPARE(response()->geometry().top(), area.top());
    QCOMPARE(typed->geometry().bottom(), area.bottom());
    QVERIFY(typed->height() >= typed->fontMetrics().lineSpacing());
    click(QStringLiteral("USSD_WDT_BTN_SEND"));
    m_device->deliverAll();
    QCOMPARE(typedText(), QStringLiteral("1"));   // until the answer replaces it
    QVERIFY(response()->isVisibleTo(response()->parentWidget()));
    // The answer takes the whole area again.
    m_device->emitReport("MESSAGE_RPT_RECEIVE_USSD", ussdReport(0, QStringLiteral("Balance 12.50 EUR"), "PluginUSSD"));
    m_device->deliverAll();
    QCOMPARE(typedText(), QString());
    QCOMPARE(response()->geometry(), area);
    // The session ended with that answer: a code typed now is a new request, not a reply to it.
    type(QStringLiteral("*1"));
    QVERIFY(!response()->isVisibleTo(response()->parentWidget()));
    QCOMPARE(typed->geometry(), area);
    // Two clicks remove the two characters of "*1", so the cancel below starts with nothing typed.
    click(QStringLiteral("USSD_WDT_BTN_BACK"));
    click(QStringLiteral("USSD_WDT_BTN_BACK"));
    // Once the session is cancelled, a new code is typed alone.
    click(QStringLiteral("USSD_WDT_BTN_CANCEL"));
    type(QStringLiteral("*1"));
    QCOMPARE(typedText(), QStringLiteral("*1"));
    QVERIFY(!response()->isVisibleTo(response()->parentWidget()));
    QCOMPARE(typed->geometry(), area);
}

void TestUssdSession::refusedSendsReenableInput_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("refused") << 2003;
    QTest::newRow("not delivered") << 2001;
    QTest::newRow("busy") << 2004;
}

// The device turns the send down at once, so no report will follow. The page must drop the icon,
// say why and take input again without waiting for anything more.
void TestUssdSession::refusedSendsReenableInput()
{
    QFETCH(int, code);
    freshSession();
    const unsigned before = file().arrayCount();
    m_sendCode = code;
    sendFromPage(QStringLiteral("*100#"));
    QVERIFY(!waitingIcon());
    // Another page's waiting request is a reason the user can act on.
    QCOMPARE(response()->toPlainText(), code == 2004 ? localizedString(QStringLiteral("IDS_USSD_REFUSED_BUSY"))
                                                     : QString::fromLatin1(kFailure));
    // The typed text is exactly "*1", so the refused *100# is not left in front of it.
    type(QStringLiteral("*1"));  // input works again
    QCOMPARE(typedText(), QStringLiteral("*1"));
    // The session was not ended: nothing logged.
    QCOMPARE(file().arrayCount(), before);
}

void TestUssdSession::modemLossWhileWaitingIsTold_data()
{
    QTest::addColumn<bool>("reportFirst");  // DeviceHost's report of the loss before the page's reset
    QTest::newRow("reset only") << false;
    QTest::newRow("report, then reset") << true;
}

// The modem unplugged while a request waits: the page's reset keeps why the request ended, and
// Send is back once the modem is on a network again.
void TestUssdSession::modemLossWhileWaitingIsTold()
{
    QFETCH(bool, reportFirst);
    freshSession();
    sendFromPage(QStringLiteral("*199#"));
    QVERIFY(waitingIcon());
    if (reportFirst) {
        m_device->emitReport("MESSAGE_RPT_RECEIVE_USSD", ussdReport(257, QString(), "PluginUSSD"));
        m_device->deliverAll();
    }
    // In the "reset only" row the reason has to come from the reset itself. In the other row the
    // report has already ended the request, and the reset must not wipe the text it left.
    m_host->reset();
    const QString gone = localizedString(QStringLiteral("IDS_USSD_STATUS_MODEM_GONE"));
    QCOMPARE(response()->toPlainText(), gone);
    QVERIFY(response()->isVisible());
    QVERIFY(!waitingIcon());
    networkUp();
    type(QStringLiteral("*100#"));
    QVERIFY(qobject_cast<QAbstractButton *>(control(QStringLiteral("USSD_WDT_BTN_SEND")))->isEnabled());
    // A reset with nothing waiting says nothing of the modem.
    m_host->reset();
    // The view may be hidden or may show something else; only the modem text would be wrong, since
    // no request was lost this time.
    QVERIFY(!response()->isVisible() || response()->toPlainText() != gone);
}

void TestUssdSession::noNetworkPostsNothing()
{
    m_host->reset();
    networkUp(QString());  // a state without an operator
    m_device->deliverAll();
    m_device->clearRequests();
    type(QStringLiteral("*100#"));
    // Send waits for the network; the Enter key, which it cannot stop, is told why.
    QVERIFY(!qobject_cast<QAbstractButton *>(control(QStringLiteral("USSD_WDT_BTN_SEND")))->isEnabled());
    auto *status = qobject_cast<QLabel *>(control(QStringLiteral("USSD_WDT_LBE_STATUS")));
    QVERIFY(status && status->isVisibleTo(status->parentWidget()));
    QCOMPARE(status->text(), localizedString(QStringLiteral("IDS_USSD_NO_NETWORK")));
    QTest::keyClick(control(QStringLiteral("USSD_WDT")), Qt::Key_Return);
    QVERIFY(sent().isEmpty());
    QCOMPARE(response()->toPlainText(), localizedString(QStringLiteral("IDS_USSD_NO_NETWORK")));
    // Cancel without network posts nothing either.
    type(QStringLiteral("1"));
    click(QStringLiteral("USSD_WDT_BTN_CANCEL"));
    QVERIFY(sent().isEmpty());
}

void TestUssdSession::cancelEndsTheSession()
{
    freshSession();
    m_device->clearRequests();
    const unsigned before = file().arrayCount();
    sendFromPage(QStringLiteral("*199#"));
    QVERIFY(waitingIcon());
    // Set only after the send was accepted, so the refusal applies to the cancel alone.
    m_sendCode = 2004;  // whatever the cancel's answer, the icon goes
    click(QStringLiteral("USSD_WDT_BTN_CANCEL"));
    QCOMPARE(sent().size(), 2);
    QCOMPARE(sent().last().nAction, 1);
    QVERIFY(sent().last().strCommand.isEmpty());
    QCOMPARE(sent().last().strOwner, QStringLiteral("PluginUSSD"));
    QVERIFY(!waitingIcon());
    // Counted after the click has already switched the icon off. Delivering the refused answer
    // then brings exactly one more call, which must again be "off".
    const int icons = m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON").size();
    m_device->deliverAll();
    QCOMPARE(m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON").size(), icons + 1);
    QVERIFY(!waitingIcon());
    QCOMPARE(file().arrayCount(), before + 1);
    // A cancelled session is logged with its request alone, as no report ever came.
    QCOMPARE(lastConversation(file()), QStringList{"Request:\r\n*199#"});
    auto *area = control(QStringLiteral("USSD_WDT"))->findChild<QScrollArea *>();
    // After the cancel the page is back on the log list, which sits in this scroll area.
    QVERIFY(area && area->isVisibleTo(area->parentWidget()));

    // Cancel on the log list posts and logs nothing.
    m_device->clearRequests();
    click(QStringLiteral("USSD_WDT_BTN_CANCEL"));
    QVERIFY(sent().isEmpty());
    QCOMPARE(file().arrayCount(), before + 1);
}

// The limit is 182 characters: 181 ones and the 2 fill it. Backspace then removes the 2 and the 5
// takes its place. Had the 3 been accepted, Backspace would have removed that instead and the code
// would have ended in 2 without room for the 5.
void TestUssdSession::keyPadLimitsAndBack()
{
    freshSession();
    type(QString(181, QLatin1Char('1')));
    type(QStringLiteral("2"));
    type(QStringLiteral("3"));  // the 183rd is ignored
    auto *page = control(QStringLiteral("USSD_WDT"));
    QTest::keyClick(page, Qt::Key_Backspace);
    QTest::keyClick(page, Qt::Key_5);  // keys on the page act like the key pad
    click(QStringLiteral("USSD_WDT_BTN_SEND"));
    // The request is recorded as soon as Send is clicked. Its answer is not delivered here, so the
    // page is still waiting when Escape is pressed.
    QCOMPARE(sent().size(), 1);
    QCOMPARE(sent().first().strCommand, QString(181, QLatin1Char('1')) + QLatin1Char('5'));
    // While the request is out, keys are ignored.
    type(QStringLiteral("9"));
    QTest::keyClick(page, Qt::Key_Escape);  // Escape cancels
    QCOMPARE(sent().last().nAction, 1);
}

void TestUssdSession::leavingThePageAsks()
{
    freshSession();
    sendFromPage(QStringLiteral("*199#"));
    auto *page = qobject_cast<CWidget *>(control(QStringLiteral("USSD_WDT")));
    QVERIFY(page);
    {
        // The question is the language table's, as every text of the page.
        const ScopedLanguage german({{"IDS_USSD_CANCEL_SESSION", "Die USSD-Sitzung abbrechen?"}});
        QVERIFY(german.isValid());
        // hideOperation() asks the page to go, and isHideSuccess() then tells whether it did. With
        // a request outstanding the page stays and puts up the question instead.
        page->hideOperation();
    }
    QVERIFY(!page->isHideSuccess());
    auto *question = page->findChild<CMMessageBox *>();
    QVERIFY(question && question->isVisible());
    QCOMPARE(question->getTextLabel()->text(), QStringLiteral("Die USSD-Sitzung abbrechen?"));
    question->getButton(1)->click();  // No: the session goes on
    // No cancel was posted: the last request is still the code itself.
    QCOMPARE(sent().last().nAction, 0);
    QVERIFY(waitingIcon());

    page->hideOperation();
    QVERIFY(question->isVisible());
    // After Yes the page has to ask the main window for the page change itself, because the first
    // attempt to leave was turned down. Exactly one such call is expected.
    const int changes = m_services->callsNamed("MODULE_MESSAGE_TAB_CHANGEPAGE").size();
    question->getButton(0)->click();
    QCOMPARE(sent().last().nAction, 1);
    QVERIFY(!waitingIcon());
    QVERIFY(page->isHideSuccess());
    QCOMPARE(m_services->callsNamed("MODULE_MESSAGE_TAB_CHANGEPAGE").size(), changes + 1);

    // With nothing outstanding the page goes without asking.
    question->hide();
    m_device->clearRequests();
    page->hideOperation();
    QVERIFY(page->isHideSuccess());
    QVERIFY(!question->isVisible());
    QVERIFY(sent().isEmpty());
}

// Send pressed, DeviceHost's answer not yet in: the page already waits, so leaving it asks and
// ends nothing unasked.
void TestUssdSession::leavingBeforeTheModemTookTheRequestAsks()
{
    freshSession();
    // Holds back the device's answer, so the page is asked to leave between the click on Send and
    // the acceptance of the request. The answer is let through only after that.
    m_device->hold(true);
    type(QStringLiteral("*199#"));
    click(QStringLiteral("USSD_WDT_BTN_SEND"));
    auto *page = qobject_cast<CWidget *>(control(QStringLiteral("USSD_WDT")));
    QVERIFY(page);
    page->hideOperation();
    m_device->hold(false);
    m_device->deliverAll();
    QVERIFY(!page->isHideSuccess());
    auto *question = page->findChild<CMMessageBox *>();
    QVERIFY(question && question->isVisible());
    // The question alone must not cancel anything; the last request is still the code.
    QCOMPARE(sent().last().nAction, 0);
    question->getButton(1)->click();
    QVERIFY(waitingIcon());
}

void TestUssdSession::resetCancelsAndNeedsTheNetworkAgain()
{
    freshSession();
    const unsigned before = file().arrayCount();
    sendFromPage(QStringLiteral("*199#"));
    // Leaves out the code itself, so the one request found after the reset is the cancel the reset
    // posted.
    m_device->clearRequests();
    m_host->reset();
    QCOMPARE(sent().size(), 1);
    QCOMPARE(sent().first().nAction, 1);
    QCOMPARE(file().arrayCount(), before + 1);
    m_device->clearRequests();
    type(QStringLiteral("*100#"));
    QVERIFY(!qobject_cast<QAbstractButton *>(control(QStringLiteral("USSD_WDT_BTN_SEND")))->isEnabled());
    // Enter does not go through the disabled Send button, so the page has to check for the network
    // on this path too.
    QTest::keyClick(control(QStringLiteral("USSD_WDT")), Qt::Key_Return);
    QVERIFY(sent().isEmpty());
    QCOMPARE(response()->toPlainText(), localizedString(QStringLiteral("IDS_USSD_NO_NETWORK")));
    networkUp();
    QVERIFY(qobject_cast<QAbstractButton *>(control(QStringLiteral("USSD_WDT_BTN_SEND")))->isEnabled());
}

void TestUssdSession::anUnansweredCodeWaitsInSightWithinABound()
{
    freshSession();
    const unsigned before = file().arrayCount();
    auto *waiting = qobject_cast<QLabel *>(control(QStringLiteral("USSD_WDT_LBE_STATUS")));
    QVERIFY(waiting && !waiting->isVisibleTo(waiting->parentWidget()));
    // A sample of the input keys: Send, Back, a digit and the sharp key. They are checked to be
    // disabled during the wait and enabled again after it.
    const QStringList keys{"USSD_WDT_BTN_SEND", "USSD_WDT_BTN_BACK", "USSD_WDT_BTN0", "USSD_WDT_BTN_SHARP"};
    const auto enabled = [](const QString &id) { return qobject_cast<QAbstractButton *>(control(id))->isEnabled(); };
    sendFromPage(QStringLiteral("*199#"));
    // While the answer is awaited: the page says what for, the keys are out of use, Cancel is not.
    QVERIFY(waiting->isVisibleTo(waiting->parentWidget()));
    QCOMPARE(waiting->text(), CTextFormat::fill(localizedString(QStringLiteral("IDS_USSD_WAITING")), {"*199#"}));
    for (const QString &id : keys)
        QVERIFY2(!enabled(id), qPrintable(id));
    QVERIFY(enabled(QStringLiteral("USSD_WDT_BTN_CANCEL")));

    // No word at all: the page ends the session on its own, with the reason, and is usable again.
    const QString timeout = localizedString(QStringLiteral("IDS_USSD_STATUS_TIMEOUT"));
    // Keeps the event loop running until the page's own timer ends the session. No report is
    // emitted, so the text can only come from the page.
    QTRY_COMPARE(response()->toPlainText(), timeout);
    // The code and the cancel that the page posted on its own when the time ran out.
    QCOMPARE(sent().size(), 2);
    QCOMPARE(sent().last().nAction, 1);
    QVERIFY(!waitingIcon());
    QVERIFY(!waiting->isVisibleTo(waiting->parentWidget()));
    for (const QString &id : keys)
        QVERIFY2(enabled(id), qPrintable(id));
    QCOMPARE(file().arrayCount(), before + 1);
    QCOMPARE(lastConversation(file()), (QStringList{"Request:\r\n*199#", "Report:\r\n" + timeout}));

    // An answer in time stops the bound: nothing more is posted or logged afterwards.
    m_device->clearRequests();
    storeSession(QStringLiteral("*100#"));
    // A timer left running after the answer would show here as a second request, a further log
    // entry or the time-out text in place of "Done".
    QTest::qWait(CTimeScale::interval(2 * 75000));
    QCOMPARE(sent().size(), 1);
    // One entry from the session that timed out and one from the answered *100#.
    QCOMPARE(file().arrayCount(), before + 2);
    QCOMPARE(response()->toPlainText(), QStringLiteral("Done"));
}

void TestUssdSession::networkTextIsShownAsText()
{
    freshSession();
    const QString markup = QStringLiteral("<b>x</b><img src=\"file:///etc/hostname\">");
    // No request is outstanding and the report has no owner, yet the answer is shown and gets a
    // log entry, whose row is opened below.
    m_device->emitReport("MESSAGE_RPT_RECEIVE_USSD", ussdReport(0, markup, QString()));
    m_device->deliverAll();
    // Equal only if the text was set as plain text. Read as HTML, the tags would be gone from what
    // toPlainText() returns.
    QCOMPARE(response()->toPlainText(), markup);

    // The detail dialog shows it as written as well.
    QWidget *list = control(QStringLiteral("USSD_WDT_WDT_LOG"));
    const QList<QWidget *> rows = logRows();
    QVERIFY(!rows.isEmpty());
    QVERIFY(QMetaObject::invokeMethod(list, "onSelectItem", Q_ARG(QWidget *, rows.last())));
    QVERIFY(QMetaObject::invokeMethod(list, "onShowDetail"));
    auto *detail = qobject_cast<QTextEdit *>(control(QStringLiteral("USSD_DLG_LOG_ITEM_TEXT")));
    // The log stores "Report:" with a carriage return and line feed, while the text view returns a
    // bare line feed, hence the different line end here.
    QVERIFY(detail->toPlainText().contains(QStringLiteral("Report:\n") + markup));
    QVERIFY(control(QStringLiteral("USSD_DLG_LOG_ITEM"))->isVisible());
    click(QStringLiteral("USSD_DLG_LOG_ITEM_BTN_OK"));
    QVERIFY(!control(QStringLiteral("USSD_DLG_LOG_ITEM"))->isVisible());
}

// The same digits are in the code and in the answer, so a leak in either direction is found.
void TestUssdSession::payloadsStayOutOfLogLines()
{
    // Created before the session starts, so that it catches every line written from the reset on.
    LogCapture capture;
    freshSession();
    sendFromPage(QStringLiteral("*555*7301946#"));
    m_device->emitReport("MESSAGE_RPT_RECEIVE_USSD", ussdReport(0, QStringLiteral("Voucher 7301946 used"), "PluginUSSD"));
    m_device->deliverAll();
    // Proves that the answer reached the page; without this the digits could be missing from the
    // log merely because nothing arrived.
    QCOMPARE(response()->toPlainText(), QStringLiteral("Voucher 7301946 used"));
    QVERIFY(!capture.contains(QStringLiteral("7301946")));
    const QDir logs(m_env.logFolder());
    for (const QFileInfo &info : logs.entryInfoList(QDir::Files)) {
        QFile log(info.filePath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY2(!log.readAll().contains("7301946"), qPrintable(info.fileName()));
    }
}

// A disk that takes no whole file: the file stays as it was, the list shows what the file holds (a new
// session stays shown, for the next good save) and the user is told why. Afterwards all is written.
void TestUssdSession::refusedSaveKeepsListAndFile_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("session stored") << "store";
    QTest::newRow("entry deleted") << "delete";
    QTest::newRow("log cleared") << "clear";
}

void TestUssdSession::refusedSaveKeepsListAndFile()
{
    QFETCH(QString, action);
    freshSession();
    storeSession(QStringLiteral("*7#"));
    const unsigned stored = file().arrayCount();
    QVERIFY(stored >= 1);
    // Taken after *7# was stored under normal conditions: the state that the refused save must
    // leave behind, byte for byte.
    const QByteArray before = fileBytes();
    QList<QStringList> expectedRows = allRowTips();
    QCOMPARE(expectedRows.last(), (QStringList{"USSD", "*7#"}));
    {
        // Limits the file size to 16, which no log with an entry fits in, so the save fails. The
        // limit ends with this block, and the later saves work again.
        FileSizeLimit limit(16);
        QVERIFY(limit.ok());
        if (action == QLatin1String("store")) {
            storeSession(QStringLiteral("*8#"));
            // The unsaved session stays in the list. For the two deletions the expected rows do
            // not change at all, because the file still holds those entries.
            expectedRows << QStringList{"USSD", "*8#"};
        } else {
            deleteFromList(action);
        }
    }
    QCOMPARE(fileBytes(), before);
    QCOMPARE(allRowTips(), expectedRows);
    const QString told = CTextFormat::fill(localizedString(QStringLiteral("IDS_USSD_LOG_NOT_SAVED")),
                                           {QStringLiteral("the disk is full")});
    // Makes sure that the reason is really part of the expected text and that the comparison below
    // does not pass on a message without it.
    QVERIFY(told.contains(QLatin1String("the disk is full")));
    QCOMPARE(boxTexts(), QStringList{told});
    // Closed here so that the check at the end sees only boxes raised by the second, successful
    // save.
    for (CMMessageBox *box : control(QStringLiteral("USSD_WDT"))->findChildren<CMMessageBox *>())
        box->hide();

    // The next good save writes what the list shows.
    if (action == QLatin1String("store")) {
        storeSession(QStringLiteral("*9#"));
        // The unsaved *8# is written together with *9#. With one entry before, the file now holds
        // three: *8# at index 1 and *9# last.
        QCOMPARE(file().arrayCount(), stored + 2);
        QCOMPARE(file().arrayGet(stored).mapGet("USSD").arrayGet(0).asQString(), QStringLiteral("Request:\r\n*8#"));
        QCOMPARE(lastConversation(file()).first(), QStringLiteral("Request:\r\n*9#"));
    } else {
        deleteFromList(action);
        QCOMPARE(file().arrayCount(), action == QLatin1String("delete") ? stored - 1 : 0u);
        // "delete" takes the last row, so the expected list loses its last element; "clear" leaves
        // none.
        expectedRows = action == QLatin1String("delete") ? expectedRows.mid(0, expectedRows.size() - 1)
                                                         : QList<QStringList>{};
        QCOMPARE(allRowTips(), expectedRows);
    }
    QVERIFY(boxTexts().isEmpty());
}

// The connection page answers why when its log did not take a deletion: the connection stays
// listed and the user is told; the sessions of a Delete All go as their own file lets them.
void TestUssdSession::refusedConnectionDeleteKeepsItsRow_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("connection deleted") << "delete";
    QTest::newRow("log cleared") << "clear";
}

// Sets up one session and one finished connection, then lets the connection page refuse the
// deletion. The two actions differ in what remains: a single delete changes nothing, while Delete
// All removes the sessions and keeps only the connection.
void TestUssdSession::refusedConnectionDeleteKeepsItsRow()
{
    QFETCH(QString, action);
    freshSession();
    storeSession(QStringLiteral("*7#"));
    CDataValue state(VALUE_TYPE_MAP);
    state.mapSet("state", CDataValue(3));
    state.mapSet("ConnectLog", connectionRecord(8, QStringLiteral("5/2/2012 08:00")));
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_CONNECT_STATE", &state);
    const QStringList connection{"Profile8", "APN8"};
    QList<QStringList> rows = allRowTips();
    QVERIFY(rows.contains(connection));
    m_services->clear();
    // A text as the answer is the reason for the refusal, and it has to turn up in the message to
    // the user.
    m_services->provide("MODULE_MESSAGE_CONNECT_DELETELOG", CDataValue(QStringLiteral("the disk is full")));

    QWidget *list = control(QStringLiteral("USSD_WDT_WDT_LOG"));
    if (action == QLatin1String("delete")) {
        const QList<QWidget *> shown = logRows();
        // The tips and the rows come from the same top to bottom order, so the index found in one
        // list is valid in the other.
        QWidget *row = shown.at(rows.indexOf(connection));
        QVERIFY(QMetaObject::invokeMethod(list, "onSelectItem", Q_ARG(QWidget *, row)));
        QVERIFY(QMetaObject::invokeMethod(list, "onDeleteLogItem"));
    } else {
        QVERIFY(QMetaObject::invokeMethod(list, "onClearLogItem"));
        rows = {connection};
    }
    list->findChild<CMMessageBox *>()->getButton(0)->click();
    const auto deletes = m_services->callsNamed("MODULE_MESSAGE_CONNECT_DELETELOG");
    QCOMPARE(deletes.size(), 1);
    QCOMPARE(deletes.first().data.arrayGet(0).asInt(), 8);
    QCOMPARE(allRowTips(), rows);
    // The session file is emptied only by Delete All. A refused single delete leaves at least the
    // *7# stored above.
    QCOMPARE(file().arrayCount() == 0, action == QLatin1String("clear"));
    QCOMPARE(boxTexts(), QStringList{CTextFormat::fill(localizedString(QStringLiteral("IDS_CONNECT_LOG_NOT_SAVED")),
                                                       {QStringLiteral("the disk is full")})});
    for (CMMessageBox *box : control(QStringLiteral("USSD_WDT"))->findChildren<CMMessageBox *>())
        box->hide();

    // Taken by the log: the row goes.
    m_services->provide("MODULE_MESSAGE_CONNECT_DELETELOG");
    deleteFromList(QStringLiteral("clear"));
    QVERIFY(logRows().isEmpty());
    QVERIFY(boxTexts().isEmpty());
}

// Supplies main() with the application object that the widgets need. The moc file is included
// after it because a Q_OBJECT class declared in a source file needs its generated code in the same
// file.
QTEST_MAIN(TestUssdSession)
#include "tst_ussd_session.moc"
