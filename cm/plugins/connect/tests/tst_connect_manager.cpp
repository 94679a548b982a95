// The connection manager's state machine against a scripted connection service.
#include "ConnectWorld.h"

#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CTextFormat.h>
#include <CTimeScale.h>
#include <CZULMessageLabel.h>
#include <FileSizeLimit.h>
#include <LogCapture.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>

namespace {

// Long enough for any scaled delay of the manager (at most 60 s scaled) to have run.
void settle(int ms = 3000)
{
    // The extra 50 ms are not scaled, so a strongly shortened interval still leaves time for
    // events. qWait() keeps the event loop running, which lets timers fire and replies arrive in
    // the meantime.
    QTest::qWait(CTimeScale::interval(ms) + 50);
}

// The texts of the message boxes on show; with warningsOnly, of those with the warning sign.
QStringList boxTexts(QWidget *main, bool warningsOnly = false)
{
    QStringList texts;
    // Boxes are found as children of the main window. Hidden ones may still be among them and are
    // passed over, so a box the test has closed no longer counts.
    for (CMMessageBox *box : main->findChildren<CMMessageBox *>()) {
        if (box->isVisible() && (!warningsOnly || box->isWarning()))
            texts << box->getTextLabel()->text();
    }
    return texts;
}

void closeBoxes(QWidget *main)
{
    // Hiding is enough for boxTexts(), and no box is deleted while the manager may still refer to
    // it.
    for (CMMessageBox *box : main->findChildren<CMMessageBox *>())
        box->hide();
}

QList<QByteArray> connectionRequests(const FakeDeviceHost &device)
{
    // Names in the order they were sent. Requests such as MESSAGE_SET_PDP_TYPE lack the prefix and
    // drop out, so the first entry is the next step of the connection itself.
    QList<QByteArray> names;
    for (const auto &request : device.requests()) {
        if (request.name.startsWith("MESSAGE_CONNECT_"))
            names << request.name;
    }
    return names;
}

CDataValue reply(int code, const CDataValue &data = CDataValue())
{
    CDataValue r(VALUE_TYPE_MAP);
    r.mapSet("IPCMSG_ERROR_CODE", CDataValue(code));
    // Null data leaves the key out altogether, which is how the tables make a reply without data.
    if (!data.isNull())
        r.mapSet("IPCMSG_RESPONSE_DATA", data);
    return r;
}

CDataValue stateData(int result, int state, const QString &text = QString())
{
    // Filled as a struct and converted, so the field names are those the manager's own conversion
    // reads.
    BLConnectState s;
    s.nResult = result;
    s.nState = state;
    s.strText = text;
    CDataValue out;
    GetDataValueFromStruct(s, out);
    return out;
}

void removeDefaultProfile(ConnectWorld &w)
{
    // Replaces the profile file with one that has an empty "Config" and no profiles, so a dial
    // finds no default profile to use.
    CDataValue file(VALUE_TYPE_MAP);
    file.mapSet("Config", CDataValue(VALUE_TYPE_MAP));
    QVERIFY(file.saveFileAs(w.env.userDataPath() + QStringLiteral("/Profile.xml")));
}

// From start-up to connected: the first press waits, then dials.
void connectFromStart(ConnectWorld &w)
{
    w.deviceAndNetworkReady();
    w.press();
    // The press answers with 1 while the first-connect wait still runs. A failing check here
    // leaves just this helper, and the calling test runs on, marked as failed.
    QCOMPARE(w.state(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(w.state(), 2, 20000);
}

} // namespace

// ConnectWorld supplies the manager, its controls and a fake device whose answers each test
// scripts. The tables call a reply handler directly with a hand-made reply; the other tests press
// the button and let the fake device answer. Results are read from the state, the broadcasts, the
// requests sent and the boxes on show. The states are 0 idle, 1 connecting, 2 connected, 3
// disconnecting and 4 disconnected.
class TestConnectManager : public QObject
{
    Q_OBJECT

private slots:
    void reportTable_data();
    void reportTable();
    void dialReplyTable_data();
    void dialReplyTable();

    void firstPressWaitsThenDialsAndPollsOnce();
    void pressDuringFirstWaitEndsWithoutDial();
    void pressesWithoutDeviceOrNetworkShowRedialBox();
    void cancelWhileConnectingThenDisconnectWhenConnected();
    void disconnectFilesOneRecordAndBroadcastsItWithState3();
    void recordNotSavedIsTold();
    void spoiltProfileFileIsToldAtTheDial();
    void threeFailuresShowTheFailureBox();
    void refusedDialWithoutMainWindowEndsDisconnected_data();
    void refusedDialWithoutMainWindowEndsDisconnected();
    void autoDialupDialsOnce();
    void autoRedialOnceButNotAfterUserOrDevice();
    void ecmPdpTypeBeforeDialAndReport4CountsAsConnecting();
    void ecmAutoConnectAnswers();
    void ecmGuardCancelsAStuckDial();
    void ecmOwnLinkFailureIsToldOnce();
    void lostLink_data();
    void lostLink();
    void oneRefreshTimerAcrossPressesAndReplugs();
    void statisticsServiceAndLogServices();
    void networkStateIsLoggedWhenItChanges();
    void autoConnectStatus_data();
    void autoConnectStatus();
};

// Report rows: result, reported state and flags → next state.
void TestConnectManager::reportTable_data()
{
    QTest::addColumn<bool>("ecm");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("reported");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QByteArray>("followUp");  // the request that follows, empty when none
    QTest::addColumn<QString>("text");         // the report's text
    const QString text = QStringLiteral("service text");
    QTest::newRow("1 keeps polling") << false << false << 0 << 1 << 1 << QByteArray("MESSAGE_CONNECT_REPORT_EVENT") << text;
    QTest::newRow("2 connects") << false << false << 0 << 2 << 2 << QByteArray("MESSAGE_CONNECT_GET_STATISTICS") << text;
    // After a cancel, a link that comes up is taken down again at once, without asking for
    // statistics first.
    QTest::newRow("2 with cancel disconnects") << false << true << 0 << 2 << 3 << QByteArray("MESSAGE_CONNECT_DISCONNECT") << text;
    QTest::newRow("3 polls") << false << false << 0 << 3 << 3 << QByteArray("MESSAGE_CONNECT_REPORT_EVENT") << text;
    QTest::newRow("4 disconnected") << false << false << 0 << 4 << 4 << QByteArray() << text;
    QTest::newRow("0 idle") << false << false << 0 << 0 << 0 << QByteArray() << text;
    // Values outside 1 to 4 all lead to idle, as the rows for 0, 7 and -1 show.
    QTest::newRow("7 idle") << false << false << 0 << 7 << 0 << QByteArray() << text;
    QTest::newRow("-1 idle") << false << false << 0 << -1 << 0 << QByteArray() << text;
    // A failed result outweighs the reported state: 5 with state 2 ends in 4 and not in
    // "connected".
    QTest::newRow("error") << false << false << 5 << 2 << 4 << QByteArray() << text;
    // A failure without a text is told by its code.
    QTest::newRow("error without text") << false << false << 130 << 4 << 4 << QByteArray() << QString();
    // Over ECM a report of 4 doesn't end the attempt as long as the link has not been up yet, so
    // the polling goes on. With a cancel pending the same report is taken at its word, as the next
    // row shows.
    QTest::newRow("ecm 4 before link seen") << true << false << 0 << 4 << 1 << QByteArray("MESSAGE_CONNECT_REPORT_EVENT") << text;
    QTest::newRow("ecm 4 with cancel") << true << true << 0 << 4 << 4 << QByteArray() << text;
    QTest::newRow("ecm 2 with cancel") << true << true << 0 << 2 << 3 << QByteArray("MESSAGE_CONNECT_DISCONNECT") << text;
}

void TestConnectManager::reportTable()
{
    QFETCH(bool, ecm);
    QFETCH(bool, cancel);
    QFETCH(int, result);
    QFETCH(int, reported);
    QFETCH(int, expected);
    QFETCH(QByteArray, followUp);
    QFETCH(QString, text);
    ConnectWorld::Options options;
    options.ecm = ecm;
    ConnectWorld w(options);
    w.deviceAndNetworkReady();
    // The three requests are recorded but get no answer, so the report handed over below is the
    // only one the manager sees.
    w.device.scriptSilent("MESSAGE_CONNECT_REPORT_EVENT");
    w.device.scriptSilent("MESSAGE_CONNECT_GET_STATISTICS");
    w.device.scriptSilent("MESSAGE_CONNECT_DISCONNECT");
    w.press();
    // Past the first-connect wait: the dial went out, its report is not answered.
    QTRY_COMPARE_WITH_TIMEOUT(w.requests("MESSAGE_CONNECT_REPORT_EVENT"), 1, 20000);
    QCOMPARE(w.requests("MESSAGE_CONNECT_DIALUP"), 1);
    // The second press sets the cancel. The state stays 1, because the dial is already out and is
    // followed to its end.
    if (cancel)
        w.press();
    QCOMPARE(w.state(), 1);
    // Clears the dial and its report request, so the first connection request found afterwards is
    // the follow-up.
    w.device.clearRequests();
    // There are two levels of failure: the reply's own code, 0 here in all rows, and the result
    // inside its data, which the table varies.
    CDataValue r = reply(0, stateData(result, reported, text));
    w.manager->handleDialupReport(&r);
    QCOMPARE(w.state(), expected);
    // A follow-up may wait on a scaled delay: waited for, never assumed done after a fixed time.
    if (followUp.isEmpty()) {
        // That nothing is sent can be shown only by waiting.
        settle(1000);
        QCOMPARE(connectionRequests(w.device), QList<QByteArray>());
    } else {
        // value(0) gives an empty name while the list is still empty, so the comparison can be
        // repeated until the request arrives.
        QTRY_COMPARE_WITH_TIMEOUT(connectionRequests(w.device).value(0), followUp, 20000);
    }
    // A warning appears exactly when the result isn't 0. Its text is the service's own, or the one
    // for the code when the service gave none.
    QCOMPARE(boxTexts(w.main.get(), true),
             result == 0 ? QStringList() : QStringList{text.isEmpty() ? QStringLiteral("IDS_CONNECT_FAILED_CODE") : text});
    // State 3 never goes out on its own.
    QVERIFY(!w.broadcastStates().contains(3));
}

void TestConnectManager::dialReplyTable_data()
{
    QTest::addColumn<bool>("ecm");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("withData");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QByteArray>("followUp");
    // Code 3 makes the manager dial again and stay at 1. It isn't counted as a failure.
    QTest::newRow("code 3 redials") << false << 3 << false << 0 << 1 << QByteArray("MESSAGE_CONNECT_DIALUP");
    // A code of 0 alone is not enough: without data the dial counts as failed, just as if it had
    // not been delivered.
    QTest::newRow("no data") << false << 0 << false << 0 << 0 << QByteArray();
    QTest::newRow("not delivered") << false << int(IpcReplyCode::NotDelivered) << false << 0 << 0 << QByteArray();
    QTest::newRow("ppp ok reports at once") << false << 0 << true << 0 << 1 << QByteArray("MESSAGE_CONNECT_REPORT_EVENT");
    QTest::newRow("ecm ok reports later") << true << 0 << true << 0 << 1 << QByteArray("MESSAGE_CONNECT_REPORT_EVENT");
    // A result other than 0 in the dial's answer doesn't end the attempt. The report that follows
    // decides how it went.
    QTest::newRow("result 1 reports") << false << 0 << true << 1 << 1 << QByteArray("MESSAGE_CONNECT_REPORT_EVENT");
}

void TestConnectManager::dialReplyTable()
{
    QFETCH(bool, ecm);
    QFETCH(int, code);
    QFETCH(bool, withData);
    QFETCH(int, result);
    QFETCH(int, expected);
    QFETCH(QByteArray, followUp);
    ConnectWorld::Options options;
    options.ecm = ecm;
    ConnectWorld w(options);
    w.deviceAndNetworkReady();
    // Left without an answer, so that the reply made by hand below is the first one for this dial.
    w.device.scriptSilent("MESSAGE_CONNECT_DIALUP");
    w.device.scriptSilent("MESSAGE_CONNECT_REPORT_EVENT");
    w.press();
    QTRY_COMPARE(w.requests("MESSAGE_CONNECT_DIALUP"), 1);
    w.device.clearRequests();
    CDataValue r = reply(code, withData ? stateData(result, 1) : CDataValue());
    w.manager->handleConnectDialup(&r);
    QCOMPARE(w.state(), expected);
    // Without ECM the report must be asked for inside the handler call, since no event loop has
    // run since then. ECM rows and the redial of code 3 may come after a delay and are waited for
    // below.
    if (!ecm && !followUp.isEmpty() && code == 0)
        QCOMPARE(connectionRequests(w.device).size(), 1);  // at once
    if (followUp.isEmpty()) {
        // All boxes are compared here, not just warnings, so the prompt to redial must be the
        // single box on show.
        QTRY_COMPARE_WITH_TIMEOUT(boxTexts(w.main.get()),
                                  QStringList{"IDS_MAIN_FRAME_REDIAL_STATIC_PROMPT_DEVICE_INVALID"}, 20000);
        settle(1000);
        QCOMPARE(connectionRequests(w.device), QList<QByteArray>());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(connectionRequests(w.device).value(0), followUp, 20000);
    }
}

void TestConnectManager::firstPressWaitsThenDialsAndPollsOnce()
{
    ConnectWorld w;
    MessageRecorder replies;
    // Counts the answers as they pass the message center, to be set against the requests the fake
    // device has received.
    replies.watchDevice("MESSAGE_CONNECT_GET_STATISTICS");
    w.deviceAndNetworkReady();
    w.press();
    QCOMPARE(w.state(), 1);
    QCOMPARE(w.requests("MESSAGE_CONNECT_DIALUP"), 0);  // the first-connect wait
    QTRY_COMPARE_WITH_TIMEOUT(w.state(), 2, 20000);
    const FakeDeviceHost::Request dial = w.device.requestsNamed("MESSAGE_CONNECT_DIALUP").first();
    QVERIFY(!dial.hasTag);
    // The fields of the dial come from the default profile, for example "Simnet" as the account
    // and "internet" as the APN.
    BLConnectionDialUp request;
    QVERIFY(GetStructFromDataValue(dial.data, request));
    QCOMPARE(request.strApn, QStringLiteral("internet"));
    QCOMPARE(request.strAccount, QStringLiteral("Simnet"));
    QCOMPARE(request.strNumber, QStringLiteral("*99#"));
    QCOMPARE(request.nAuthType, 2);
    // 0 is the mode without ECM; the ECM test expects 2.
    QCOMPARE(request.nDialMode, 0);
    QVERIFY(!request.blStaticIp && !request.blStaticDns);
    // Each state goes out once, however many reports were polled in between.
    QCOMPARE(w.broadcastStates(), (QList<int>{1, 2}));
    // One statistics request outstanding at a time, one per (scaled) second.
    for (int i = 0; i < 40; ++i) {
        const int asked = w.requests("MESSAGE_CONNECT_GET_STATISTICS");
        const int answered = replies.count("MESSAGE_CONNECT_GET_STATISTICS");
        QVERIFY2(asked - answered <= 1 && asked >= answered, qPrintable(QStringLiteral("%1/%2").arg(asked).arg(answered)));
        // 40 rounds of 250 scaled ms make ten scaled seconds. At one request a second the bound of
        // 3 below leaves ample slack for a slow machine.
        QTest::qWait(CTimeScale::interval(250));
    }
    QVERIFY(w.requests("MESSAGE_CONNECT_GET_STATISTICS") >= 3);
    QCOMPARE(w.state(), 2);
    // The same button object serves both ways; its ID tells which action it stands for.
    QCOMPARE(w.button->getID(), QStringLiteral("PLUGINMAIN_MAIN_DISCONNECTBUTTON"));
    QCOMPARE(w.icon->getID(), QStringLiteral("PLUGINMAIN_MAIN_CONNECT_ICONLABEL"));
}

void TestConnectManager::pressDuringFirstWaitEndsWithoutDial()
{
    ConnectWorld w;
    w.deviceAndNetworkReady();
    w.press();
    QCOMPARE(w.state(), 1);
    w.press();
    // During the wait nothing has been sent to the device yet, so the press ends at 4 directly,
    // with no dial to follow and no disconnect to send.
    QCOMPARE(w.state(), 4);
    // Waits past the time at which the first dial would have gone out, to show that the cancelled
    // wait doesn't fire later.
    settle();
    QCOMPARE(w.requests("MESSAGE_CONNECT_DIALUP"), 0);
    QCOMPARE(w.state(), 4);
    // The next press dials at once.
    w.press();
    // No event loop runs between the press and this check, so the dial must go out inside the
    // press itself.
    QCOMPARE(w.requests("MESSAGE_CONNECT_DIALUP"), 1);
}

void TestConnectManager::pressesWithoutDeviceOrNetworkShowRedialBox()
{
    ConnectWorld w;
    w.press();
    QCOMPARE(w.state(), 4);
    QCOMPARE(boxTexts(w.main.get()), QStringList{"IDS_MAIN_FRAME_REDIAL_STATIC_PROMPT_DEVICE_INVALID"});
    // The IMSI message makes the device ready, while the empty operator name stands for no
    // network. The press now gets past the device check and stops at the next one.
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY");
    w.networkChanged(QString());
    w.press();
    QCOMPARE(w.state(), 4);
    // Just one text is expected, so the box of the first press may not stay on show beside the new
    // one.
    QCOMPARE(boxTexts(w.main.get()), QStringList{"IDS_MAIN_FRAME_STATIC_PROMPT_NO_PLMN"});
    QVERIFY(w.device.requests().isEmpty());
}

void TestConnectManager::cancelWhileConnectingThenDisconnectWhenConnected()
{
    ConnectWorld w;
    // The link comes up with the third report, which leaves time for the cancel while the dial is
    // under way.
    w.reportsUntilUp = 3;
    w.deviceAndNetworkReady();
    w.press();
    QTRY_COMPARE_WITH_TIMEOUT(w.requests("MESSAGE_CONNECT_DIALUP"), 1, 20000);
    w.press();  // cancel: shown as disconnecting, the dial is followed to its end
    QCOMPARE(w.state(), 1);
    QCOMPARE(w.status->text(), QStringLiteral("IDS_MAIN_FRAME_STATIC_STATUS_DISCONNECTING"));
    QVERIFY(!w.button->isEnabled());
    w.press();  // nothing more while the cancel runs
    QTRY_COMPARE_WITH_TIMEOUT(w.state(), 4, 20000);
    // Sent once, when the report says the link is up. The extra press above must not add another.
    QCOMPARE(w.requests("MESSAGE_CONNECT_DISCONNECT"), 1);
    QCOMPARE(w.requests("MESSAGE_CONNECT_GET_STATISTICS"), 0);
    // A press shows its state afresh, so 1 may go out again; 3 never goes out without a record.
    const QList<int> states = w.broadcastStates();
    QCOMPARE(states.last(), 4);
    QCOMPARE(states.count(4), 1);
    // Apart from the single 4 at the end all broadcasts are 1, so neither 2 nor 3 went out.
    QCOMPARE(states.count(1), states.size() - 1);
    QVERIFY(w.button->isEnabled());
    // A cancelled attempt was never connected, so it leaves no record in the log.
    QVERIFY(!QFile::exists(w.env.userDataPath() + QStringLiteral("/ConnectLog.config")));
}

void TestConnectManager::disconnectFilesOneRecordAndBroadcastsItWithState3()
{
    ConnectWorld w;
    // Set before connecting, so even the first statistics reply carries these numbers. 125 bytes a
    // second are 1000 bits, hence "1.00 kbit/s" further down.
    w.counters.nDownloadSpeed = 125;
    // The total is 1048576 + 1024 = 1049600 bytes, or 1.001 MB, which is shown as 1.00. The 1024
    // bytes sent are exactly 1.00 KB.
    w.counters.nReceivedBytes = 1048576;
    w.counters.nSentBytes = 1024;
    connectFromStart(w);
    // With one request outstanding at a time, a second one means that the first has been answered
    // and its counters are known.
    QTRY_VERIFY(w.requests("MESSAGE_CONNECT_GET_STATISTICS") >= 2);
    w.press();
    // The manager's own state is 3 right away, but the broadcast of 3 waits until it has a record
    // to carry.
    QCOMPARE(w.state(), 3);
    w.press();  // nothing while disconnecting
    QCOMPARE(w.state(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(w.state(), 4, 20000);
    QCOMPARE(w.requests("MESSAGE_CONNECT_DISCONNECT"), 1);
    const auto posts = w.states.postsNamed("MODULE_MESSAGE_CONNECT_STATE");
    QList<CDataValue> records;
    for (const auto &post : posts) {
        if (post.data.mapContains("ConnectLog")) {
            QCOMPARE(post.data.mapGet("state").asInt(), 3);
            records << post.data.mapGet("ConnectLog");
        } else {
            // The reverse of the check above: no post may say 3 without a record, as listeners
            // take the log entry from it.
            QVERIFY(post.data.mapGet("state").asInt() != 3);
        }
    }
    QCOMPARE(records.size(), 1);
    const CDataValue &record = records.first();
    // "Index" stands last because the store adds it when the finished record is filed.
    QCOMPARE(record.mapGetKeys(), (QVector<QByteArray>{"BeginTime", "Profile", "APN", "Duration", "DownloadMaxSpeed",
                                                        "UpLoadFlowMaxSpeed", "TotalFlow", "DownloadFlow",
                                                        "UpLoadFlow", "Index"}));
    QCOMPARE(record.mapGet("Index").asInt(), 0);
    QCOMPARE(record.mapGet("Profile").asQString(), QStringLiteral("Simnet"));
    QCOMPARE(record.mapGet("APN").asQString(), QStringLiteral("internet"));
    QCOMPARE(record.mapGet("DownloadMaxSpeed").asQString(), QStringLiteral("1.00 kbit/s"));
    QCOMPARE(record.mapGet("TotalFlow").asQString(), QStringLiteral("1.00 IDS_COMMON_STATISTIC_UNIT_MB"));
    QCOMPARE(record.mapGet("UpLoadFlow").asQString(), QStringLiteral("1.00 IDS_COMMON_STATISTIC_UNIT_KB"));
    // Day and month may have one digit, hour and minute have two, as in "1/2/2026 09:05".
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{1,2}/\\d{1,2}/\\d{4} \\d\\d:\\d\\d$"))
                .match(record.mapGet("BeginTime").asQString()).hasMatch());
    CDataValue file;
    QVERIFY(file.readFile(w.env.userDataPath() + QStringLiteral("/ConnectLog.config")));
    QCOMPARE(file.arrayCount(), 1u);
    // The broadcast record already holds the Index given on saving, so it equals the one on disk.
    QCOMPARE(file.arrayGet(0), record);
    // A user disconnect is no unexpected end: no redial, and the counters are cleared.
    settle();
    QCOMPARE(w.requests("MESSAGE_CONNECT_DIALUP"), 1);
}

void TestConnectManager::recordNotSavedIsTold()
{
    ConnectWorld w;
    connectFromStart(w);
    QTRY_VERIFY(w.requests("MESSAGE_CONNECT_GET_STATISTICS") >= 1);
    {
        // The limit holds inside this block, around the disconnect that files the record.
        // Connecting has run without it.
        FileSizeLimit limit(16);  // the disk takes no whole file
        QVERIFY(limit.ok());
        w.press();
        // A record that can't be saved must not hold up the disconnect, which still ends at 4.
        QTRY_COMPARE_WITH_TIMEOUT(w.state(), 4, 20000);
    }
    QVERIFY(!QFile::exists(w.env.userDataPath() + QStringLiteral("/ConnectLog.config")));
    // The reason is filled into the localized text, so the user learns why and not just that the
    // record was not saved.
    QCOMPARE(boxTexts(w.main.get(), true), QStringList{CTextFormat::fill(
        localizedString(QStringLiteral("IDS_CONNECT_LOG_NOT_SAVED")), {QStringLiteral("the disk is full")})});
}

// A profile file spoilt since the page read it is kept aside by the dial, which tells where, and
// dials with the operator's profile.
void TestConnectManager::spoiltProfileFileIsToldAtTheDial()
{
    ConnectWorld w;
    const QString path = w.env.userDataPath() + QStringLiteral("/Profile.xml");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The XML breaks off after three opening tags, so it can't be parsed.
        file.write("<datavalue version=\"1\"><map><array key=\"UserProfile\">");
    }
    w.main->show();  // the notice shows over the shown window
    connectFromStart(w);
    const QStringList aside = QDir(w.env.userDataPath()).entryList({QStringLiteral("Profile.xml.unreadable-*")});
    // The dial reads the profile file again, and a file it can't use is renamed once and not at
    // every attempt.
    QCOMPARE(aside.size(), 1);
    const QString kept = w.env.userDataPath() + QLatin1Char('/') + aside.first();
    QTRY_COMPARE(boxTexts(w.main.get(), true), QStringList{CTextFormat::fill(
        localizedString(QStringLiteral("IDS_PROFILE_STORE_SET_ASIDE")), {kept})});
    BLConnectionDialUp request;
    QVERIFY(GetStructFromDataValue(w.device.requestsNamed("MESSAGE_CONNECT_DIALUP").first().data, request));
    QCOMPARE(request.strAccount, QStringLiteral("Simnet"));
}

void TestConnectManager::threeFailuresShowTheFailureBox()
{
    ConnectWorld w;
    removeDefaultProfile(w);
    w.deviceAndNetworkReady();
    w.press();
    // The first press still has the wait before it, so the refusal comes later and is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(w.state(), 4, 20000);  // after the wait: no default profile
    QCOMPARE(boxTexts(w.main.get(), true), QStringList{"Please set the default profile account before connect"});
    closeBoxes(w.main.get());
    // These two presses are refused at once, without a wait. With the first one that makes three
    // failures, and the next press meets the failure box.
    w.press();
    w.press();
    QCOMPARE(w.state(), 4);
    LogCapture log;
    // Closes the boxes of the earlier refusals, so the text found below can come from the last
    // press alone.
    closeBoxes(w.main.get());
    w.press();
    QCOMPARE(w.state(), 4);
    QCOMPARE(boxTexts(w.main.get(), true), QStringList{"IDS_PROFILE_CONNECT_FAILED_WARNING"});
    QVERIFY(log.contains(QStringLiteral("Connect Failed, please reset datacard!")));
    // No dial left the manager, neither for want of a profile nor after the third failure.
    QCOMPARE(w.requests("MESSAGE_CONNECT_DIALUP"), 0);
}

void TestConnectManager::refusedDialWithoutMainWindowEndsDisconnected_data()
{
    QTest::addColumn<bool>("failures");
    // The two rows cover both places where a dial is refused: the search for a profile and, before
    // it, the failure counter.
    QTest::newRow("no default profile") << false;
    QTest::newRow("failure counter") << true;
}

void TestConnectManager::refusedDialWithoutMainWindowEndsDisconnected()
{
    QFETCH(bool, failures);
    ConnectWorld::Options options;
    // Without a main window there is no place to show a box. The state must reach 4 all the same,
    // or the button would stay stuck in "connecting".
    options.mainWindow = false;
    ConnectWorld w(options);
    removeDefaultProfile(w);
    w.deviceAndNetworkReady();
    w.press();
    QTRY_COMPARE_WITH_TIMEOUT(w.state(), 4, 20000);  // never left in "connecting"
    if (failures) {
        w.press();
        w.press();
        w.press();  // the third failure refuses before the profile is read
        QCOMPARE(w.state(), 4);
        QCOMPARE(w.broadcastStates().last(), 4);
        // Presses after the failure box's turn must also come back to 4.
        w.press();
        QCOMPARE(w.state(), 4);
    }
    QCOMPARE(w.requests("MESSAGE_CONNECT_DIALUP"), 0);
}

void TestConnectManager::autoDialupDialsOnce()
{
    ConnectWorld::Options options;
    options.general = {{QStringLiteral("AutoDialup"), true}};
    ConnectWorld w(options);
    w.deviceAndNetworkReady();
    // The network page reports again and again. With the first report from deviceAndNetworkReady()
    // there are three in all, and just one of them may lead to a dial.
    w.networkChanged(QStringLiteral("Simnet"));
    w.networkChanged(QStringLiteral("Simnet"));
    QTRY_COMPARE_WITH_TIMEOUT(w.state(), 2, 20000);
    settle();
    QCOMPARE(w.requests("MESSAGE_CONNECT_DIALUP"), 1);

    ConnectWorld::Options off;
    off.general = {{QStringLiteral("AutoDialup"), false}};
    // The first manager has to go before the second world is built: both use the default message
    // center, so each would react to the other's messages.
    w.manager.reset();
    ConnectWorld quiet(off);
    quiet.deviceAndNetworkReady();
    settle();
    QCOMPARE(quiet.requests("MESSAGE_CONNECT_DIALUP"), 0);
}

void TestConnectManager::autoRedialOnceButNotAfterUserOrDevice()
{
    ConnectWorld::Options options;
    options.general = {{QStringLiteral("AutoRedial"), true}};
    ConnectWorld w(options);
    connectFromStart(w);
    // The link drops without a press: one redial.
    w.link = 4;
    // The first dial plus one redial make two.
    QTRY_COMPARE_WITH_TIMEOUT(w.requests("MESSAGE_CONNECT_DIALUP"), 2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(w.state(), 2, 20000);
    // A user disconnect: none.
    w.press();
    QTRY_COMPARE_WITH_TIMEOUT(w.state(), 4, 20000);
    settle();
    // Still two: a disconnect asked for by the user is an expected end and isn't followed by a
    // redial.
    QCOMPARE(w.requests("MESSAGE_CONNECT_DIALUP"), 2);
    // Connected again, then the device goes: none.
    w.press();
    QTRY_COMPARE_WITH_TIMEOUT(w.state(), 2, 20000);
    // These two calls tell the manager that the device is gone, before the link drops. The drop
    // then counts as a consequence of that and not as a lost connection to dial again.
    w.manager->enableConnect(false);
    w.manager->resetFun();
    w.link = 4;
    QTRY_COMPARE_WITH_TIMEOUT(w.state(), 4, 20000);
    settle();
    // Three in all: the first dial, the automatic one and the user's last press.
    QCOMPARE(w.requests("MESSAGE_CONNECT_DIALUP"), 3);
}

void TestConnectManager::ecmPdpTypeBeforeDialAndReport4CountsAsConnecting()
{
    ConnectWorld::Options options;
    options.ecm = true;
    ConnectWorld w(options);
    w.reportsUntilUp = 3;
    // The modem reports "disconnected" while the link is set up.
    w.device.script("MESSAGE_CONNECT_REPORT_EVENT", [&w](const FakeDeviceHost::Request &, CDataValue &out) {
        // With reportsUntilUp at 3 the answers are 4, 4 and 2. The first two would end an attempt
        // without ECM.
        const int state = ++w.reportsSeen >= w.reportsUntilUp ? 2 : 4;
        w.link = state == 2 ? 2 : w.link;
        GetDataValueFromStruct(BLConnectState{0, state, QString()}, out);
        return 0;
    });
    // The modem answers that it doesn't connect by itself, so the manager has to dial.
    w.ecmAutoAnswer = 0;
    connectFromStart(w);
    QVERIFY(w.reportsSeen >= 3);
    // The reports of 4 during the set-up must not reach the listeners, who would take them for a
    // disconnect.
    QCOMPARE(w.broadcastStates(), (QList<int>{1, 2}));
    const QList<FakeDeviceHost::Request> requests = w.device.requests();
    // Places of the first request of each kind in the order sent; -1 means not found and is ruled
    // out by the check below.
    int pdp = -1, dial = -1;
    for (int i = 0; i < requests.size(); ++i) {
        if (requests[i].name == "MESSAGE_SET_PDP_TYPE" && pdp < 0)
            pdp = i;
        if (requests[i].name == "MESSAGE_CONNECT_DIALUP" && dial < 0)
            dial = i;
    }
    // The type has to be set before the dial, because the modem's context is what the dial then
    // uses.
    QVERIFY(pdp >= 0 && pdp < dial);
    BLSetPDPContext context;
    QVERIFY(GetStructFromDataValue(requests[pdp].data, context));
    QCOMPARE(context.strPdpId, QStringLiteral("1"));
    QCOMPARE(context.strPdpType, QStringLiteral("IPV4V6"));
    QCOMPARE(context.strApn, QStringLiteral("internet"));
    QCOMPARE(context.strReserved, QString());
    BLConnectionDialUp request;
    QVERIFY(GetStructFromDataValue(requests[dial].data, request));
    // The dial mode for ECM, against 0 in the test of the first press.
    QCOMPARE(request.nDialMode, 2);
}

void TestConnectManager::ecmAutoConnectAnswers()
{
    // All four pairs of settings key and modem answer, each in a world of its own. With the key
    // present the value is false on purpose, to show that its presence alone switches the lock
    // off.
    for (bool supportKey : { false, true }) {
        for (int answer : { 0, 1 }) {
            const QByteArray what = QByteArray("support ") + (supportKey ? "set" : "absent") + ", answer "
                                    + QByteArray::number(answer);
            ConnectWorld::Options options;
            options.ecm = true;
            if (supportKey)
                options.general = {{QStringLiteral("SupportEcmAutoDialup"), false}};
            else
                options.withoutEcmSupportKey = true;
            ConnectWorld w(options);
            // The lock applies only without the key, whatever its value.
            QVERIFY2(w.button->isHidden() == !supportKey, what);
            // 0 means the modem leaves dialing to the manager, 1 that it connects by itself.
            w.ecmAutoAnswer = answer;
            if (answer == 1)
                w.link = 2;  // the modem's own link
            w.deviceAndNetworkReady();
            QTRY_VERIFY2_WITH_TIMEOUT(w.requests("MESSAGE_GET_ECM_AUTO_CONNECT_STATE") == 1, what, 20000);
            if (answer == 1) {
                // The modem connects by itself: the manager follows its link.
                QTRY_COMPARE_WITH_TIMEOUT(w.state(), 2, 20000);
                // Following the modem's own link doesn't lift the lock, so without the key the
                // button stays hidden even when connected.
                QVERIFY2(w.button->isHidden() == !supportKey, what);
                QCOMPARE(w.requests("MESSAGE_CONNECT_DIALUP"), 0);
            } else {
                // The answer 0 is what lifts the lock. The state stays idle, as showing the button
                // starts no dial.
                QTRY_VERIFY2_WITH_TIMEOUT(!w.button->isHidden(), what, 20000);
                QCOMPARE(w.state(), 0);
            }
            if (!supportKey) {
                // When the device goes, the lock comes back, because the next device may give
                // another answer.
                w.manager->enableConnect(false);
                w.manager->resetFun();
                QVERIFY2(w.button->isHidden(), what);
            }
        }
    }
}

void TestConnectManager::ecmGuardCancelsAStuckDial()
{
    ConnectWorld::Options options;
    options.ecm = true;
    options.general = {{QStringLiteral("SupportEcmAutoDialup"), true}};
    ConnectWorld w(options);
    w.reportsUntilUp = 1000000;  // never comes up: reports 1 forever
    w.deviceAndNetworkReady();
    QTRY_COMPARE_WITH_TIMEOUT(w.requests("MESSAGE_GET_ECM_AUTO_CONNECT_STATE"), 1, 20000);
    // A first press through the wait, then a cancel, so the next press dials at once with the guard.
    w.press();
    // Ends the wait before the dial. No dial has gone out by now, so the count of 1 below belongs
    // to the third press.
    w.press();
    QCOMPARE(w.state(), 4);
    LogCapture log;
    w.press();
    QCOMPARE(w.requests("MESSAGE_CONNECT_DIALUP"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("ECM connect timeout, cancel dialing!")), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(w.state(), 4, 20000);
    // The guard ends the dial by the same way as a user's cancel, with a single request to
    // disconnect.
    QCOMPARE(w.requests("MESSAGE_CONNECT_DISCONNECT"), 1);
    QCOMPARE(boxTexts(w.main.get(), true), QStringList{"IDS_CONNECT_TIMED_OUT"});  // not a quiet end
    // Waits a whole scaled minute, so a guard still running after the cancel would log its line a
    // second time.
    settle(60000);
    QCOMPARE(log.linesContaining(QStringLiteral("ECM connect timeout")).size(), 1);
}

void TestConnectManager::ecmOwnLinkFailureIsToldOnce()
{
    ConnectWorld::Options options;
    options.ecm = true;
    options.general = {{QStringLiteral("SupportEcmAutoDialup"), true}};
    ConnectWorld w(options);
    // The modem connects by itself but its link fails: every report carries result 130 and a text.
    // No button is pressed in this test.
    w.ecmAutoAnswer = 1;
    w.link = 4;
    w.reportResult = 130;
    w.reportText = QStringLiteral("refused (error 30)");
    w.deviceAndNetworkReady();
    // Following the modem's own link: the failure at every poll, on screen once.
    QTRY_COMPARE_WITH_TIMEOUT(boxTexts(w.main.get(), true), QStringList{"refused (error 30)"}, 20000);
    QCOMPARE(w.state(), 4);
    closeBoxes(w.main.get());
    // Three further polls have to take place first; otherwise an empty list of boxes would prove
    // nothing.
    const int polls = w.requests("MESSAGE_CONNECT_REPORT_EVENT");
    QTRY_VERIFY_WITH_TIMEOUT(w.requests("MESSAGE_CONNECT_REPORT_EVENT") >= polls + 3, 20000);
    QCOMPARE(boxTexts(w.main.get(), true), QStringList());
    // Once the modem's link is up, it is followed as ever.
    w.reportResult = 0;
    w.reportText.clear();
    w.link = 2;
    // The failure doesn't stop the polling, so a link that comes up later is still noticed without
    // a press.
    QTRY_COMPARE_WITH_TIMEOUT(w.state(), 2, 20000);
}

void TestConnectManager::lostLink_data()
{
    QTest::addColumn<int>("lostAt");  // the state in which every request starts to fail with 2001
    QTest::addColumn<bool>("ecm");
    QTest::newRow("dial (ppp)") << 0 << false;
    QTest::newRow("report (ppp)") << 1 << false;
    QTest::newRow("statistics (ppp)") << 2 << false;
    QTest::newRow("disconnect (ppp)") << 3 << false;
    QTest::newRow("dial (ecm)") << 0 << true;
    QTest::newRow("report (ecm)") << 1 << true;
    QTest::newRow("statistics (ecm)") << 2 << true;
    QTest::newRow("disconnect (ecm)") << 3 << true;
}

void TestConnectManager::lostLink()
{
    QFETCH(int, lostAt);
    QFETCH(bool, ecm);
    ConnectWorld::Options options;
    options.ecm = ecm;
    // With the key set the ECM lock doesn't apply, so the ECM rows can press the button like the
    // others.
    options.general = {{QStringLiteral("SupportEcmAutoDialup"), true}};
    ConnectWorld w(options);
    // The link needs two reports to come up, so in the "report" rows the loss falls in the middle
    // of the polling.
    w.reportsUntilUp = 2;
    w.deviceAndNetworkReady();
    switch (lostAt) {
    case 0:
        // Lost before the press, so the dial itself is the first request to fail.
        w.loseLink();
        w.press();
        break;
    case 1:
        w.press();
        QTRY_COMPARE_WITH_TIMEOUT(w.requests("MESSAGE_CONNECT_DIALUP"), 1, 20000);
        w.loseLink();
        break;
    case 2:
        w.press();
        QTRY_COMPARE_WITH_TIMEOUT(w.state(), 2, 20000);
        w.loseLink();
        break;
    // The "disconnect" rows: the press comes after the loss, so the request to disconnect is the
    // one that fails.
    default:
        w.press();
        QTRY_COMPARE_WITH_TIMEOUT(w.state(), 2, 20000);
        w.loseLink();
        w.press();
        break;
    }
    // Both ends are accepted, as they depend on the request that fails. An undelivered dial ends
    // in 0, for example, and a failed report in 4.
    QTRY_VERIFY_WITH_TIMEOUT(w.state() == 0 || w.state() == 4, 20000);
    settle();
    // The first settle() lets the last timers run out, then the count is taken. A poll still alive
    // would raise it during the second.
    const int asked = w.device.requests().size();
    settle();
    QCOMPARE(w.device.requests().size(), asked);  // nothing polls any more
    QCOMPARE(w.device.pendingReplies(), 0);
    QVERIFY(w.state() == 0 || w.state() == 4);

    // The device comes back: the next press dials again.
    w.scriptModem();
    // The device has answered nothing but errors until now. A press that gets to 2 again shows
    // that no flag of the broken attempt was left behind.
    w.deviceAndNetworkReady();
    w.press();
    QTRY_COMPARE_WITH_TIMEOUT(w.state(), 2, 20000);
}

void TestConnectManager::oneRefreshTimerAcrossPressesAndReplugs()
{
    ConnectWorld w;
    connectFromStart(w);
    QCOMPARE(w.refreshTimers(), 1);
    // Twenty rounds of unplugging, plugging in and pressing twice. A timer started without ending
    // the one before would add up to many by the end.
    for (int i = 0; i < 20; ++i) {
        w.manager->enableConnect(false);
        w.manager->resetFun();
        w.link = 0;
        w.deviceAndNetworkReady();
        w.press();
        w.press();
    }
    QTRY_VERIFY_WITH_TIMEOUT(w.state() == 4 || w.state() == 0, 20000);
    settle();
    // The refresh timer belongs to the connected state, so none may be left after the last round.
    QCOMPARE(w.refreshTimers(), 0);
    w.press();
    QTRY_COMPARE_WITH_TIMEOUT(w.state(), 2, 20000);
    // One again, as after the first connection, in spite of all the rounds between.
    QCOMPARE(w.refreshTimers(), 1);
    // The refresh timer sends the connected tip: three lines.
    QTRY_VERIFY(!w.trayTips().isEmpty() && w.trayTips().last().count(QLatin1Char('\n')) == 2);
    w.press();
    QTRY_COMPARE_WITH_TIMEOUT(w.state(), 4, 20000);
    QCOMPARE(w.refreshTimers(), 0);
}

void TestConnectManager::statisticsServiceAndLogServices()
{
    ConnectWorld w;
    MessageCenter *center = MessageCenter::defaultCenter();
    BLGetStatisticsCnf before;
    // The service must answer before a connection was ever made, with zero counters and state 0.
    QVERIFY(GetStructFromDataValue(center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_STATISTICS"), before));
    QCOMPARE(before.statistics.nReceivedBytes, 0);
    QCOMPARE(before.connectState.nState, 0);

    w.counters.nReceivedBytes = 5000;
    connectFromStart(w);
    QTRY_VERIFY(w.requests("MESSAGE_CONNECT_GET_STATISTICS") >= 2);
    w.press();
    QTRY_COMPARE_WITH_TIMEOUT(w.state(), 4, 20000);
    BLGetStatisticsCnf after;
    QVERIFY(GetStructFromDataValue(center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_STATISTICS"), after));
    QCOMPARE(after.statistics.nReceivedBytes, 5000);  // the last counters, with the current state
    QCOMPARE(after.connectState.nState, 4);

    const CDataValue log = center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_GETLOG");
    QCOMPARE(log.arrayCount(), 1u);
    // The service takes a list of Index values. The one record filed above has Index 0.
    CDataValue list(VALUE_TYPE_ARRAY);
    list.arrayAppend(CDataValue(0));
    // A deletion the disk does not take answers why, and the record stays.
    {
        FileSizeLimit limit(16);
        QVERIFY(limit.ok());
        // The answer is the reason as text when the deletion fails and null when it works, so a
        // caller tests for null to know that the records are gone.
        QCOMPARE(center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_DELETELOG", &list),
                 CDataValue(QStringLiteral("the disk is full")));
    }
    // The whole log is compared with the copy taken before, so the failed deletion may not have
    // altered a field either.
    QCOMPARE(center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_GETLOG"), log);
    QVERIFY(center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_DELETELOG", &list).isNull());
    QCOMPARE(center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_GETLOG").arrayCount(), 0u);
}

// The network page reports its state at every poll; the log follows the changes only.
void TestConnectManager::networkStateIsLoggedWhenItChanges()
{
    ConnectWorld w;
    LogCapture log;
    // Seven reports in three runs: ready three times, gone twice, ready twice. Each run logs one
    // line, when it begins.
    for (const char *name : {"Simnet", "Simnet", "Simnet", "", "", "Simnet", "Simnet"})
        w.networkChanged(QString::fromLatin1(name));
    const QStringList lines = log.linesContaining(QStringLiteral("onNetWorkChanged: NetWork is"));
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(0).endsWith("NetWork is Ready, connect module is available!"));
    QVERIFY(lines.at(1).endsWith("NetWork is unavailable, not to support connect!"));
    QVERIFY(lines.at(2).endsWith("NetWork is Ready, connect module is available!"));
}

void TestConnectManager::autoConnectStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QByteArray>("followUp");
    // These status numbers are not the manager's own states: status 4 means connected, which is
    // state 2, and status 2 means disconnected, which is state 4.
    QTest::newRow("4: connected") << 4 << 2 << QByteArray("MESSAGE_CONNECT_GET_STATISTICS");
    QTest::newRow("2: disconnected") << 2 << 4 << QByteArray();
    // Any other status counts as still under way: the state is 1 and the status is asked for
    // again.
    QTest::newRow("other: ask again") << 7 << 1 << QByteArray("MESSAGE_R4XK_GET_AUTO_CONNECT_STATUS");
}

void TestConnectManager::autoConnectStatus()
{
    QFETCH(int, status);
    QFETCH(int, expected);
    QFETCH(QByteArray, followUp);
    ConnectWorld w;
    // Left without an answer, so the list of requests shows what the one hand-made reply brings
    // about.
    w.device.scriptSilent("MESSAGE_CONNECT_GET_STATISTICS");
    w.device.scriptSilent("MESSAGE_R4XK_GET_AUTO_CONNECT_STATUS");
    LogCapture log;
    // The data of this reply is a plain number and not a struct as in the connection reports.
    CDataValue r = reply(0, CDataValue(status));
    w.manager->handleGetAutoConnectStatus(&r);
    QCOMPARE(w.state(), expected);
    QVERIFY(log.contains(QStringLiteral("CConnectManager::handleGetAutoConnectStatus::status = %1.").arg(status)));
    if (!followUp.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(w.requests(followUp) >= 1, 20000);
    settle(5000);
    QList<QByteArray> names;
    for (const auto &request : w.device.requests())
        names << request.name;
    // Here all requests are listed, not just those with the connection prefix. value(0) is empty
    // for an empty list, which fits the row that expects no follow-up.
    QCOMPARE(names.value(0), followUp);
    // Asking again may be repeated while no answer comes. The other rows allow one request at
    // most.
    QVERIFY(names.size() <= 1 || followUp == "MESSAGE_R4XK_GET_AUTO_CONNECT_STATUS");

    // Withdrawn subscriptions: the manager answers nothing any more.
    w.manager->unRegeditMessage();
    // The services must be gone from the message center too, or another page could still call into
    // a manager that has withdrawn.
    QVERIFY(!MessageCenter::defaultCenter()->hasModuleService("MODULE_MESSAGE_CONNECT_CORRESPOND"));
    QVERIFY(!MessageCenter::defaultCenter()->hasModuleService("MODULE_MESSAGE_CONNECT_STATISTICS"));
}

// The manager works on real widgets and boxes, so this test needs the full application object.
QTEST_MAIN(TestConnectManager)
#include "tst_connect_manager.moc"
