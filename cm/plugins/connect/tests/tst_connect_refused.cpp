// A dial the modem or the network refuses, through the connection page, the real connection service
// in DeviceHost and the simulated modem: each attempt ends at once with its reason, the button offers
// Connect again, and nothing dials by itself after it.
#include "DeviceHostRun.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CMMessageBox.h>
#include <CTimeScale.h>
#include <CZULMessageLabel.h>
#include <MessageCenter.h>
#include <MainWindowDouble.h>
#include <MessageRecorder.h>
#include <PluginTestHost.h>
#include <ScopedCmEnvironment.h>

#include <QtTest/QtTest>

namespace {

QList<int> states(const MessageRecorder &recorder)
{
    QList<int> list;
    for (const auto &post : recorder.postsNamed("MODULE_MESSAGE_CONNECT_STATE"))
        list << post.data.mapGet("state").asInt();
    return list;
}

int lastState(const MessageRecorder &recorder)
{
    const QList<int> list = states(recorder);
    return list.isEmpty() ? -1 : list.last();
}

QStringList shownWarnings(QWidget *main)
{
    QStringList texts;
    for (CMMessageBox *box : main->findChildren<CMMessageBox *>()) {
        if (box->isVisible() && box->isWarning())
            texts << box->getTextLabel()->text();
    }
    return texts;
}

void closeBoxes(QWidget *main)
{
    for (CMMessageBox *box : main->findChildren<CMMessageBox *>())
        box->hide();
}

bool contextActive(DeviceHostRun &run)
{
    const CDataValue contexts = run.modemState().mapGet("Pdp").mapGet("Contexts");
    for (unsigned i = 0; i < contexts.arrayCount(); ++i) {
        if (contexts.arrayGet(i).mapGet("Cid").asInt() == 1)
            return contexts.arrayGet(i).mapGet("Active").asBool();
    }
    return false;
}

} // namespace

class TestConnectRefused : public QObject
{
    Q_OBJECT

private slots:
    void refusedDialsEndWithTheirReason();
};

void TestConnectRefused::refusedDialsEndWithTheirReason()
{
    DeviceHostRun::Options options;
    options.pinCheck = false;
    options.hostArguments = QStringList{QStringLiteral("--ndis-if"), QStringLiteral("lo")};
    DeviceHostRun run(options);
    ScopedCmEnvironment &env = run.environment();
    // ECM, as shipped; a redial after a failure would show here.
    CDataValue defaults;
    QVERIFY(defaults.readFile(env.dataPath() + QStringLiteral("/SystemConfig.xml")));
    defaults.mapGet("General").mapSet("MacConnectionType", CDataValue("ECM"));
    defaults.mapGet("General").mapSet("AutoRedial", CDataValue(true));
    QVERIFY(env.writeSystemConfigDefaults(defaults));
    QVERIFY2(run.start(), qPrintable(run.errorString()));

    MessageCenter *center = MessageCenter::defaultCenter();
    QList<QByteArray> sent;
    QObject sentWatch;  // goes before the list, while the run's end still delivers posts
    QObject::connect(center, &MessageCenter::sigDeviceMessageSend, &sentWatch,
                     [&sent](const char *name, const CDataValue *, const char *) {
                         if (qstrncmp(name, "MESSAGE_CONNECT_", 16) == 0)
                             sent << QByteArray(name);
                     });
    MessageRecorder recorder;
    recorder.watch("MODULE_MESSAGE_CONNECT_STATE");

    QWidget controls;
    auto *button = new CButton(QStringLiteral("PLUGINMAIN_MAIN_CONNECTBUTTON"), nullptr, &controls);
    globalControlList()->insert(QStringLiteral("PLUGINMAIN_MAIN_CONNECTBUTTON"), button);
    struct Unlist {
        ~Unlist() { globalControlList()->remove(QStringLiteral("PLUGINMAIN_MAIN_CONNECTBUTTON")); }
    } unlist;
    PluginTestHost host;
    QVERIFY(host.addPluginFile(QStringLiteral(CONNECT_PLUGIN)));
    QString error;
    QVERIFY2(host.start(&error), qPrintable(error));
    QWidget *main = host.mainWindow()->dialog();  // the boxes' parent
    main->show();

    QTRY_COMPARE_WITH_TIMEOUT(DeviceHostRun::code(run.call("MESSAGE_DEVICE_INIT")), 0, 60000);
    const CDataValue imsi("001010123456789");
    center->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
    const CDataValue network = run.call("MESSAGE_NETWORK_GET_INFO");
    QCOMPARE(DeviceHostRun::code(network), 0);
    center->postModuleMessage("MESSAGE_NETWORK_STATE_CHANGED", &network);
    QVERIFY(!button->isHidden() && button->isEnabled());

    // Each refusal: the attempt ends with the reason and its code, Connect is offered, and no
    // request follows (no report polling, no redial).
    auto refused = [&](const QString &reason) {
        QTRY_COMPARE_WITH_TIMEOUT(lastState(recorder), 4, 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(shownWarnings(main) == QStringList{reason},
                                  qPrintable(shownWarnings(main).join(QLatin1Char('|'))), 10000);
        QCOMPARE(button->getID(), QStringLiteral("PLUGINMAIN_MAIN_CONNECTBUTTON"));
        QVERIFY(button->isEnabled());
        const int requests = sent.size();
        QTest::qWait(CTimeScale::interval(5000));
        QCOMPARE(sent.mid(requests), QList<QByteArray>());
        QCOMPARE(lastState(recorder), 4);
        QVERIFY(!contextActive(run));
        closeBoxes(main);
    };
    const QString noService = QStringLiteral("The connection was refused: there is no network service (error 30).");

    // The activation refused, on the first connect (after its wait) and on a later one.
    QVERIFY(run.addFault(QStringLiteral("CGACT=1 cme 30")));
    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    QCOMPARE(lastState(recorder), 1);
    refused(noService);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(sent.contains("MESSAGE_CONNECT_DIALUP"));
    recorder.clear();
    sent.clear();
    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    QCOMPARE(sent.value(0), QByteArray("MESSAGE_CONNECT_DIALUP"));  // at once
    refused(noService);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(states(recorder), (QList<int>{1, 4}));

    // The profile's access point refused, and a bare ERROR on the activation.
    QVERIFY(run.clearFaults());
    QVERIFY(run.addFault(QStringLiteral("CGDCONT=1 cme 133")));
    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    refused(QStringLiteral("The connection was refused: the network does not offer the profile's access point "
                           "(APN) (error 133)."));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(run.clearFaults());
    QVERIFY(run.addFault(QStringLiteral("CGACT=1 refuse error")));
    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    refused(QStringLiteral("The connection failed: the modem answered ERROR (code 1)."));
    if (QTest::currentTestFailed())
        return;

    // An activation carried out whose answer was spoilt is no refusal: the link comes up, and
    // nothing of the refusals before is left.
    QVERIFY(run.clearFaults());
    QVERIFY(run.addFault(QStringLiteral("CGACT=1 error")));
    recorder.clear();
    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    QTRY_COMPARE_WITH_TIMEOUT(lastState(recorder), 2, 60000);
    QVERIFY(shownWarnings(main).isEmpty());
    QVERIFY(contextActive(run));
    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    QTRY_COMPARE_WITH_TIMEOUT(lastState(recorder), 4, 60000);
    QVERIFY(shownWarnings(main).isEmpty());

    // A state poll the modem leaves unanswered once is no failed connection: the link comes up
    // and is the page's, not left up behind a notice.
    QVERIFY(run.clearFaults());
    QVERIFY(run.addFault(QStringLiteral("CGACT\\? silence times 1")));
    recorder.clear();
    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    QTRY_VERIFY_WITH_TIMEOUT(lastState(recorder) == 2 || lastState(recorder) == 4, 60000);
    QCOMPARE(states(recorder), (QList<int>{1, 2}));
    QVERIFY2(shownWarnings(main).isEmpty(), qPrintable(shownWarnings(main).join(QLatin1Char('|'))));
    QVERIFY(contextActive(run));

    // The first connect once the device is back dials without the page's guard: an activation the
    // modem carried out but answered after the command's time-out is the page's link, untold.
    QVERIFY(run.clearFaults());
    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    QTRY_COMPARE_WITH_TIMEOUT(lastState(recorder), 4, 60000);
    host.reset();
    QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_DEVICE_INIT")), 0);
    center->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
    center->postModuleMessage("MESSAGE_NETWORK_STATE_CHANGED", &network);
    QVERIFY(run.addFault(QStringLiteral("CGACT=1 delay 90000 times 1")));
    recorder.clear();
    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    QTRY_VERIFY_WITH_TIMEOUT(lastState(recorder) == 2 || lastState(recorder) == 4, 60000);
    QCOMPARE(states(recorder), (QList<int>{1, 2}));
    QVERIFY2(shownWarnings(main).isEmpty(), qPrintable(shownWarnings(main).join(QLatin1Char('|'))));
    QVERIFY(contextActive(run));
}

QTEST_MAIN(TestConnectRefused)
#include "tst_connect_refused.moc"
