// The connection page against the real connection service in DeviceHost over the simulated modem.
#include "DeviceHostRun.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CMainAppGlobal.h>
#include <CPluginBase.h>
#include <MessageCenter.h>
#include <MessageRecorder.h>
#include <PluginTestHost.h>
#include <ScopedCmEnvironment.h>
#include <ServiceRecorder.h>
#include <RecordConverter.h>
#include <records/ConnectionRecords.h>

#include <QtTest/QtTest>

namespace {

// The modem's context 1: type, APN and whether it is active; null when it has none.
CDataValue firstContext(DeviceHostRun &run)
{
    // Contexts are matched by their Cid and not by their place in the array, so the modem may list
    // them in whatever order. The modem state is asked for again at each call, which lets the test
    // poll this function until a change shows.
    const CDataValue contexts = run.modemState().mapGet("Pdp").mapGet("Contexts");
    for (unsigned i = 0; i < contexts.arrayCount(); ++i) {
        if (contexts.arrayGet(i).mapGet("Cid").asInt() == 1)
            return contexts.arrayGet(i);
    }
    return CDataValue();
}

int lastState(const MessageRecorder &states)
{
    // Gives -1 when nothing has been posted since the last states.clear(). A wait for 4 after a
    // clear therefore can't be met by a state left over from an earlier phase.
    const auto posts = states.postsNamed("MODULE_MESSAGE_CONNECT_STATE");
    return posts.isEmpty() ? -1 : posts.last().data.mapGet("state").asInt();
}

} // namespace

// One long test and not several, because each phase starts from what the phase before left behind:
// the lifted lock, the first log record, the modem's context. The plugin is driven through the
// message center as other pages would do it, and the outcome is checked in three places: the
// posted states, the log file and the modem's own state.
class TestConnectEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void connectDisconnectAndCloseWhileConnected();
};

void TestConnectEndToEnd::connectDisconnectAndCloseWhileConnected()
{
    DeviceHostRun::Options options;
    options.pinCheck = false;
    // On Linux "lo" names the loopback interface, so the argument needs no interface made for the
    // test.
    options.hostArguments = QStringList{QStringLiteral("--ndis-if"), QStringLiteral("lo")};
    DeviceHostRun run(options);
    ScopedCmEnvironment &env = run.environment();

    // ECM without "SupportEcmAutoDialup": the modem's auto-connect answer lifts the lock.
    CDataValue defaults;
    // The defaults are read, changed in two keys and written back, so all other keys keep their
    // values. This has to come before run.start() and host.start(), so that both start with the
    // changed settings.
    QVERIFY(defaults.readFile(env.dataPath() + QStringLiteral("/SystemConfig.xml")));
    defaults.mapGet("General").mapRemove("SupportEcmAutoDialup");
    defaults.mapGet("General").mapSet("MacConnectionType", CDataValue("ECM"));
    QVERIFY(env.writeSystemConfigDefaults(defaults));
    QVERIFY2(run.start(), qPrintable(run.errorString()));

    MessageCenter *center = MessageCenter::defaultCenter();
    int statisticsAsked = 0;
    // Counts the requests as they go out, while statisticsReplies counts the answers. The
    // difference is the number still outstanding.
    QObject::connect(center, &MessageCenter::sigDeviceMessageSend, center,
                     [&statisticsAsked](const char *name, const CDataValue *, const char *) {
                         if (qstrcmp(name, "MESSAGE_CONNECT_GET_STATISTICS") == 0)
                             ++statisticsAsked;
                     });
    MessageRecorder states;
    states.watch("MODULE_MESSAGE_CONNECT_STATE");
    MessageRecorder statisticsReplies;
    statisticsReplies.watchDevice("MESSAGE_CONNECT_GET_STATISTICS");
    // Takes the place of the page that would store the statistics, so the call made at closing has
    // a receiver and can be counted.
    ServiceRecorder pages;  // the usage page
    pages.provide("MODULE_MESSAGE_STATISTICS_SAVE_TO_FILE");

    QWidget controls;
    auto *button = new CButton(QStringLiteral("PLUGINMAIN_MAIN_CONNECTBUTTON"), nullptr, &controls);
    // The button is entered under its ID before the plugin starts, so it can be found there. The
    // list holds a plain pointer while "controls" owns the button, hence the removal at the end of
    // the test, before "controls" goes.
    globalControlList()->insert(QStringLiteral("PLUGINMAIN_MAIN_CONNECTBUTTON"), button);
    PluginTestHost host;
    QVERIFY(host.addPluginFile(QStringLiteral(CONNECT_PLUGIN)));
    QString error;
    QVERIFY2(host.start(&error), qPrintable(error));
    QVERIFY(button->isHidden());  // the ECM lock

    // Hubcontroller's and the network page's parts.
    QTRY_COMPARE_WITH_TIMEOUT(DeviceHostRun::code(run.call("MESSAGE_DEVICE_INIT")), 0, 60000);
    // Has to be watching before the IMSI message below is posted, or a quick answer could slip by.
    MessageRecorder pdpReplies;
    pdpReplies.watchDevice("MESSAGE_GET_PDP_TYPE");
    const CDataValue imsi("001010123456789");
    center->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
    // The profile page reads the modem's context; the dial sets that type again.
    QTRY_VERIFY_WITH_TIMEOUT(!pdpReplies.posts().isEmpty(), 60000);
    const CDataValue pdpReply = pdpReplies.posts().first().data;
    QCOMPARE(pdpReply.mapGet("IPCMSG_ERROR_CODE").asInt(), 0);
    BLGetPDPContext modemContext;
    QVERIFY(GetStructFromDataValue(pdpReply.mapGet("IPCMSG_RESPONSE_DATA"), modemContext));
    QVERIFY(!modemContext.strPdpType.isEmpty());
    // The type the page answers here is the one the modem reported. The same string is compared
    // again after the dial, in the modem's own context.
    QCOMPARE(center->InvokeModuleServiceByMessage("MODULE_MESSAGE_GET_CURRENT_PDP_TYPE").asQString(), modemContext.strPdpType);
    const CDataValue network = run.call("MESSAGE_NETWORK_GET_INFO");
    QCOMPARE(DeviceHostRun::code(network), 0);
    center->postModuleMessage("MESSAGE_NETWORK_STATE_CHANGED", &network);
    QTRY_VERIFY_WITH_TIMEOUT(!button->isHidden(), 60000);

    // Connect: 1, then 2.
    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    // State 1 must be there when the service call returns, without a turn of the event loop. State
    // 2 needs answers from the device and is waited for.
    QCOMPARE(lastState(states), 1);
    QTRY_COMPARE_WITH_TIMEOUT(lastState(states), 2, 60000);
    CDataValue context = firstContext(run);
    QCOMPARE(context.mapGet("Type").asQString(), modemContext.strPdpType);  // the type the page answered
    QCOMPARE(context.mapGet("Apn").asQString(), QStringLiteral("internet"));
    QVERIFY(context.mapGet("Active").asBool());
    // 30 rounds of 20 ms, so about 600 ms in which no second statistics request may go out before
    // the first is answered.
    for (int i = 0; i < 30; ++i) {
        QVERIFY(statisticsAsked - statisticsReplies.count("MESSAGE_CONNECT_GET_STATISTICS") <= 1);
        QTest::qWait(20);
    }
    // Two replies show that the polling goes on after the first answer.
    QTRY_VERIFY_WITH_TIMEOUT(statisticsReplies.count("MESSAGE_CONNECT_GET_STATISTICS") >= 2, 60000);

    // Disconnect: 3 with exactly one record, then 4.
    states.clear();
    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    QTRY_COMPARE_WITH_TIMEOUT(lastState(states), 4, 60000);
    QList<CDataValue> records;
    for (const auto &post : states.postsNamed("MODULE_MESSAGE_CONNECT_STATE")) {
        // A record may travel with state 3 and no other. Collecting the records over all posts
        // also catches one sent twice.
        if (post.data.mapContains("ConnectLog")) {
            QCOMPARE(post.data.mapGet("state").asInt(), 3);
            records << post.data.mapGet("ConnectLog");
        }
    }
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().mapGet("Index").asInt(), 0);
    QCOMPARE(records.first().mapGet("Profile").asQString(), QStringLiteral("Simnet"));
    CDataValue log;
    QVERIFY(log.readFile(env.userDataPath() + QStringLiteral("/ConnectLog.config")));
    QCOMPARE(log.arrayCount(), 1u);
    // The record on disk must equal the broadcast one field by field, so pages that listen and
    // pages that read the log see the same.
    QCOMPARE(log.arrayGet(0), records.first());
    QTRY_VERIFY_WITH_TIMEOUT(!firstContext(run).mapGet("Active").asBool(), 60000);

    // Connected again, then the application closes: one record, one statistics record, link left up.
    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    QTRY_COMPARE_WITH_TIMEOUT(lastState(states), 2, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(statisticsReplies.count("MESSAGE_CONNECT_GET_STATISTICS") >= 4, 60000);
    states.clear();
    host.closeApp();
    // Closing files the record without posting a state, unlike a disconnect by the user.
    QVERIFY(states.posts().isEmpty());
    QCOMPARE(pages.callsNamed("MODULE_MESSAGE_STATISTICS_SAVE_TO_FILE").size(), 1);
    BLGetStatisticsCnf saved;
    QVERIFY(GetStructFromDataValue(pages.callsNamed("MODULE_MESSAGE_STATISTICS_SAVE_TO_FILE").first().data, saved));
    // The statistics saved at closing carry state 0, although the modem's link is still up.
    QCOMPARE(saved.connectState.nState, 0);
    QVERIFY(log.readFile(env.userDataPath() + QStringLiteral("/ConnectLog.config")));
    QCOMPARE(log.arrayCount(), 2u);
    // The new record's Index is one above the first one's: 0 + 1 = 1.
    QCOMPARE(log.arrayGet(1).mapGet("Index").asInt(), 1);
    QVERIFY(firstContext(run).mapGet("Active").asBool());

    globalControlList()->remove(QStringLiteral("PLUGINMAIN_MAIN_CONNECTBUTTON"));
}

QTEST_MAIN(TestConnectEndToEnd)
#include "tst_connect_endtoend.moc"
