// End to end: the modemsim program, DeviceHost as a process, and the pages' path through cm/core's
// MessageCenter and IPCClient, all set up by DeviceHostRun.
#include "DeviceHostRun.h"
#include "RecordValues.h"

#include "CDataValue.h"
#include "IpcEndpoint.h"
#include "IpcReplyCodes.h"
#include "MessageCenter.h"
#include "CDeviceHost.h"
#include "records/ConnectionRecords.h"
#include "records/PinRecords.h"
#include "records/NetworkRecords.h"
#include "records/SystemRecords.h"
#include "records/UssdRecords.h"

#include <QtTest/QtTest>

#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

using Run = DeviceHostRun;

DeviceHostRun::Options testPluginOnly()
{
    DeviceHostRun::Options options;
    options.plugins = QStringList{QStringLiteral(TEST_PLUGIN)};
    return options;
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void pagesAgainstTheSimulator();
    void unplugAndPlugAgain();
    void lostPortReportedAndTakenUpAgain_data();
    void lostPortReportedAndTakenUpAgain();
    void networkSearchCancelled();
    void networkQuestionAndModemFaults();
    void networkStateWhileTheModemRefusesItsQueries();
    void nothingLeftAfterAFailingTest();
};

void TestEndToEnd::pagesAgainstTheSimulator()
{
    Run run(testPluginOnly());
    QVERIFY2(run.start(), qPrintable(run.errorString()));

    QCOMPARE(Run::code(run.call("MESSAGE_DEVICE_INIT")), 0);
    CDataValue reply = run.call("MESSAGE_PIN_CHECK_STATE");
    QCOMPARE(read<BLPinCheckState>(Run::answer(reply)).nSimState, 2);
    QCOMPARE(Run::code(run.call("MESSAGE_PIN_VERIFY", CDataValue("0000"))), 16);
    QCOMPARE(Run::code(run.call("MESSAGE_PIN_VERIFY", CDataValue("1234"))), 0);
    reply = run.call("MESSAGE_PIN_CHECK_STATE");
    QCOMPARE(read<BLPinCheckState>(Run::answer(reply)).nSimState, 1);
    reply = run.call("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO");
    QCOMPARE(read<BLEquipmentInfo>(Run::answer(reply)).strImsi, QStringLiteral("001010123456789"));

    // Network: init, state, search, manual and automatic selection.
    QCOMPARE(Run::code(run.call("MESSAGE_NETWORK_INIT")), 0);
    reply = run.call("MESSAGE_NETWORK_GET_INFO");
    QCOMPARE(read<BLNetworkInfo>(Run::answer(reply)).strOperatorName, QStringLiteral("00101"));
    QCOMPARE(read<BLNetRegState>(Run::answer(run.call("NETWORK_GET_REG_STATE"))).nRegState, 1);
    reply = run.call("MESSAGE_NETWORK_GET_LIST");
    QCOMPARE(Run::code(reply), 0);
    QCOMPARE(read<BLNetworkListCnf>(Run::answer(reply)).lstItems.size(), 3);
    QCOMPARE(Run::code(run.call("MESSAGE_NETWORK_SET", manualSelection(QStringLiteral("00102")))), 0);
    QCOMPARE(read<BLNetworkInfo>(Run::answer(run.call("MESSAGE_NETWORK_GET_INFO"))).strOperatorName,
             QStringLiteral("00102"));
    CDataValue data;
    GetDataValueFromStruct(BLNetworkSet(), data);
    QCOMPARE(Run::code(run.call("MESSAGE_NETWORK_SET", data)), 0);
    QCOMPARE(read<BLNetworkInfo>(Run::answer(run.call("MESSAGE_NETWORK_GET_INFO"))).nSelectMode, 0);

    // USSD in two steps: each echo comes before its report, which carries the owner.
    int from = run.received().size();
    reply = run.call("MESSAGE_USSD_SENDCMD", ussd(0, QStringLiteral("*101#"), QStringLiteral("usage")));
    QCOMPARE(Run::code(reply), 0);
    QCOMPARE(read<BLUssdSendCmd>(Run::answer(reply)).strOwner, QStringLiteral("usage"));
    int report = run.waitFor("MESSAGE_RPT_RECEIVE_USSD", from);
    QVERIFY(report > run.waitFor("MESSAGE_USSD_SENDCMD", from));
    BLUssdReport ussdReport = read<BLUssdReport>(Run::answer(run.received().at(report).data));
    QCOMPARE(ussdReport.nStatus, 1);
    QCOMPARE(ussdReport.strOwner, QStringLiteral("usage"));
    // Another page's cancel: answered 0, the session stays and nothing reaches the modem.
    QCOMPARE(Run::code(run.call("MESSAGE_USSD_SENDCMD", ussd(1, QString(), QStringLiteral("balance")))), 0);
    from = run.received().size();
    QCOMPARE(Run::code(run.call("MESSAGE_USSD_SENDCMD", ussd(0, QStringLiteral("1"), QStringLiteral("usage")))), 0);
    report = run.waitFor("MESSAGE_RPT_RECEIVE_USSD", from);
    QVERIFY(report > run.waitFor("MESSAGE_USSD_SENDCMD", from));
    ussdReport = read<BLUssdReport>(Run::answer(run.received().at(report).data));
    QCOMPARE(ussdReport.nStatus, 0);
    QCOMPARE(ussdReport.strText, QStringLiteral("Balance 12.50 EUR"));
    QCOMPARE(ussdReport.strOwner, QStringLiteral("usage"));
    QCOMPARE(run.ussdRequests(), (QStringList{QStringLiteral("*101#"), QStringLiteral("1")}));
    QCOMPARE(run.ussdCancels(), 0);
    QCOMPARE(run.ussdSessionOpen(), false);

    // SIM toolkit: the menu, also with a command pending; a terminal response; the next command.
    reply = run.call("MESSAGE_SAT_INIT");
    QCOMPARE(Run::code(reply), 0);
    QVERIFY(Run::answer(reply).asQString().startsWith(QLatin1String("+STGI: 17,")));
    from = run.received().size();
    QVERIFY(run.sendProactiveCommand(3, QStringLiteral("+STGI: 3,0,0,0,0,\"0043006F00640065\",1,16,,")));
    int proactive = run.waitFor("MESSAGE_SAT_PROACTIVE_CMD", from);
    QVERIFY(proactive >= 0);
    QVERIFY(Run::answer(run.received().at(proactive).data).asQString().startsWith(QLatin1String("+STGI: 3,")));
    QVERIFY(Run::answer(run.call("MESSAGE_SAT_INIT")).asQString().startsWith(QLatin1String("+STGI: 17,")));
    from = run.received().size();
    QCOMPARE(Run::code(run.call("MESSAGE_SAT_TERMINAL_RESPONSE", CDataValue("AT+STGR=0,1,\r"))), 0);
    proactive = run.waitFor("MESSAGE_SAT_PROACTIVE_CMD", from);
    QVERIFY(proactive >= 0);
    QVERIFY(Run::answer(run.received().at(proactive).data).asQString().startsWith(QLatin1String("+STGI: 1,0,1,")));

    // A new message: the simulator announces it, the test plug-in reads it, the pages get it.
    from = run.received().size();
    QVERIFY(run.deliverSms(QStringLiteral("+15550100009"), QStringLiteral("Hello from the network")));
    const int sms = run.waitFor("MESSAGE_RPT_RECEIVE_SMS", from);
    QVERIFY(sms >= 0);
    const CDataValue record = Run::answer(run.received().at(sms).data);
    QCOMPARE(record.mapGet("strContent").asQString(), QStringLiteral("Hello from the network"));
    QCOMPARE(record.mapGet("strNumber").asQString(), QStringLiteral("+15550100009"));
    QVERIFY(record.mapGet("nIndex").asInt() > 1000000);
}

void TestEndToEnd::unplugAndPlugAgain()
{
    DeviceHostRun::Options options = testPluginOnly();
    options.discoverPort = true;
    Run run(options);
    QVERIFY2(run.start(), qPrintable(run.errorString()));
    QCOMPARE(Run::code(run.call("MESSAGE_DEVICE_INIT")), 0);
    const QString firstPath = run.modemPath();
    QCOMPARE(Run::answer(run.call("TEST_DEVICE_ID")).asQString(), QStringLiteral("MODEM.") + QFileInfo(firstPath).fileName());
    QCOMPARE(Run::code(run.call("MESSAGE_PIN_VERIFY", CDataValue("1234"))), 0);
    // A session the network never answers, then the modem goes.
    QCOMPARE(Run::code(run.call("MESSAGE_USSD_SENDCMD", ussd(0, QStringLiteral("*199#"), QStringLiteral("usage")))), 0);
    const int from = run.received().size();
    QCOMPARE(run.modem(QStringLiteral("unplug")), QStringLiteral("OK"));
    const int lost = run.waitFor("MESSAGE_RPT_RECEIVE_USSD", from);
    QVERIFY(lost >= 0);
    const BLUssdReport report = read<BLUssdReport>(Run::answer(run.received().at(lost).data));
    QCOMPARE(report.nStatus, 257);
    QCOMPARE(report.strOwner, QStringLiteral("usage"));
    QCOMPARE(Run::code(run.call("MESSAGE_PIN_CHECK_STATE")), 3);
    QCOMPARE(Run::code(run.call("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO")), 3);

    // Hold the old terminal's number so that the modem comes back under another name: terminals
    // take the lowest free number, so take numbers until the old one is among them.
    QList<int> holders;
    for (int i = 0; i < 200; ++i) {
        const int fd = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (fd < 0)
            break;
        holders << fd;
        if (QString::fromLocal8Bit(::ptsname(fd)) == firstPath)
            break;
    }
    const QString plugged = run.modem(QStringLiteral("plug"));
    for (int fd : holders)
        ::close(fd);
    QVERIFY2(plugged.startsWith(QLatin1String("OK ")), qPrintable(plugged));
    QVERIFY(QFileInfo(run.modemPath()).fileName() != QFileInfo(firstPath).fileName());
    QCOMPARE(Run::code(run.call("MESSAGE_DEVICE_INIT")), 0);
    QCOMPARE(Run::answer(run.call("TEST_DEVICE_ID")).asQString(),
             QStringLiteral("MODEM.") + QFileInfo(run.modemPath()).fileName());
    // The modem was reset: the PIN is asked again.
    QCOMPARE(read<BLPinCheckState>(Run::answer(run.call("MESSAGE_PIN_CHECK_STATE"))).nSimState, 2);
}

void TestEndToEnd::lostPortReportedAndTakenUpAgain_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("unplug and plug") << false;
    QTest::newRow("modemsim ended and started again") << true;
}

// No launcher tells DeviceHost anything: it notices the port go, says so, and takes the modem up
// again on its own once the port is back, without a device init from a page.
void TestEndToEnd::lostPortReportedAndTakenUpAgain()
{
    QFETCH(bool, restart);
    DeviceHostRun::Options options;  // every built plug-in: the connection service dials
    options.discoverPort = true;
    options.pinCheck = false;
    options.debugLog = true;  // the AT dialogue, to see the dial reach the modem
    Run run(options);
    QVERIFY2(run.start(), qPrintable(run.errorString()));
    QCOMPARE(Run::code(run.call("MESSAGE_DEVICE_INIT")), 0);
    run.watch("MESSAGE_RPT_DEVICE_UNPLUG");
    run.watch("MESSAGE_RPT_DEVICE_PLUG");
    run.watch("MESSAGE_CONNECT_DIALUP");

    // A connect the modem keeps waiting (longer than the command's own time-out), then the port goes.
    QVERIFY(run.addFault(QStringLiteral("\\+CGACT=1 delay 600000")));
    BLConnectionDialUp dial;
    dial.nDialMode = 2;
    dial.strApn = QStringLiteral("internet");
    CDataValue dialData;
    GetDataValueFromStruct(dial, dialData);
    const int from = run.received().size();
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_CONNECT_DIALUP", &dialData);
    QVERIFY(QTest::qWaitFor([&] { return run.hostLog().contains(QLatin1String("AT > AT+CGACT=1,1")); }, 30000));
    if (restart)
        QVERIFY2(run.restartModem(), qPrintable(run.errorString()));
    else
        QCOMPARE(run.modem(QStringLiteral("unplug")), QStringLiteral("OK"));

    QVERIFY2(run.waitFor("MESSAGE_RPT_DEVICE_UNPLUG", from) >= 0, qPrintable(run.hostLog()));
    const int dialed = run.waitFor("MESSAGE_CONNECT_DIALUP", from);
    QVERIFY(dialed >= 0);
    // It ends as a dial without a modem ends, not by its time-out.
    const int pendingCode = Run::code(run.received().at(dialed).data);
    QVERIFY(pendingCode != 0);
    if (!restart)
        QCOMPARE(Run::code(run.call("MESSAGE_CONNECT_DIALUP", dialData)), pendingCode);

    if (!restart)
        QVERIFY(run.modem(QStringLiteral("plug")).startsWith(QLatin1String("OK ")));
    const int back = run.waitFor("MESSAGE_RPT_DEVICE_PLUG", from);
    QVERIFY2(back >= 0, qPrintable(run.hostLog()));
    QCOMPARE(Run::code(run.received().at(back).data), 0);
    // Open and set up again without a device init: the SIM answers.
    const CDataValue equipment = run.call("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO");
    QCOMPARE(Run::code(equipment), 0);
    QCOMPARE(read<BLEquipmentInfo>(Run::answer(equipment)).strImsi, QStringLiteral("001010123456789"));
    QCOMPARE(Run::code(run.call("MESSAGE_DEVICE_INIT")), 0);
    int gone = 0, returned = 0;
    for (const MessageRecorder::Post &post : run.received().mid(from)) {
        gone += post.name == "MESSAGE_RPT_DEVICE_UNPLUG";
        returned += post.name == "MESSAGE_RPT_DEVICE_PLUG";
    }
    QCOMPARE(gone, 1);
    QCOMPARE(returned, 1);
}

void TestEndToEnd::networkSearchCancelled()
{
    // Unscaled: the search takes 2 s unless a character aborts it.
    DeviceHostRun::Options options = testPluginOnly();
    options.timeScale = 1.0;
    Run run(options);
    QVERIFY2(run.start(), qPrintable(run.errorString()));
    QCOMPARE(Run::code(run.call("MESSAGE_DEVICE_INIT")), 0);
    QCOMPARE(Run::code(run.call("MESSAGE_PIN_VERIFY", CDataValue("1234"))), 0);
    const int from = run.received().size();
    run.watch("MESSAGE_NETWORK_GET_LIST");
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_NETWORK_GET_LIST");
    QTest::qWait(300);
    MessageCenter::defaultCenter()->postDeviceMessage("NETWORK_SEARCH_CANCEL");
    const int at = run.waitFor("MESSAGE_NETWORK_GET_LIST", from);
    QVERIFY(at >= 0);
    QCOMPARE(Run::code(run.received().at(at).data), 1005);
    // The next search runs to its end.
    QCOMPARE(Run::code(run.call("MESSAGE_NETWORK_GET_LIST")), 0);
}

void TestEndToEnd::networkQuestionAndModemFaults()
{
    DeviceHostRun::Options options = testPluginOnly();
    options.pinCheck = false;
    Run run(options);
    QVERIFY2(run.start(), qPrintable(run.errorString()));
    QCOMPARE(Run::code(run.call("MESSAGE_DEVICE_INIT")), 0);

    // A question from the network: no page but the USSD page sends into it, any page ends it.
    int from = run.received().size();
    QVERIFY(run.sendUssd(1, QStringLiteral("Reply 1 to confirm")));
    const int question = run.waitFor("MESSAGE_RPT_RECEIVE_USSD", from);
    QVERIFY(question >= 0);
    const BLUssdReport report = read<BLUssdReport>(Run::answer(run.received().at(question).data));
    QCOMPARE(report.nStatus, 1);
    QCOMPARE(report.strOwner, QString());
    QCOMPARE(Run::code(run.call("MESSAGE_USSD_SENDCMD", ussd(0, QStringLiteral("*101#"), QStringLiteral("SETUP_STATUS")))),
             2004);
    QCOMPARE(Run::code(run.call("MESSAGE_USSD_SENDCMD", ussd(1, QString(), QStringLiteral("SETUP_STATUS")))), 0);
    QCOMPARE(run.ussdCancels(), 1);
    QCOMPARE(run.ussdSessionOpen(), false);
    QCOMPARE(run.ussdRequests(), QStringList());

    // A modem that will not tell the attempts, then one that does again.
    QVERIFY(run.addFault(QStringLiteral("\\+CPINR error")));
    BLPinCheckState state = read<BLPinCheckState>(Run::answer(run.call("MESSAGE_PIN_CHECK_STATE")));
    QCOMPARE(state.nSimState, 1);
    QCOMPARE(state.nPinAttemptsLeft, -1);
    QVERIFY(run.clearFaults());
    state = read<BLPinCheckState>(Run::answer(run.call("MESSAGE_PIN_CHECK_STATE")));
    QCOMPARE(state.nPinAttemptsLeft, 3);
}

// The modem refuses the network queries for a while, or loses an answer: each state asked for in
// that time comes back as a failure with the modem's reason (the pages show no service on it, not
// an operator-less network), and the state is served again once the modem answers.
void TestEndToEnd::networkStateWhileTheModemRefusesItsQueries()
{
    DeviceHostRun::Options options = testPluginOnly();
    options.pinCheck = false;
    Run run(options);
    QVERIFY2(run.start(), qPrintable(run.errorString()));
    QCOMPARE(Run::code(run.call("MESSAGE_DEVICE_INIT")), 0);
    QCOMPARE(Run::code(run.call("MESSAGE_NETWORK_INIT")), 0);
    QCOMPARE(Run::code(run.call("MESSAGE_NETWORK_SET", manualSelection(QStringLiteral("00102")))), 0);
    CDataValue reply = run.call("MESSAGE_NETWORK_GET_INFO");
    QCOMPARE(Run::code(reply), 0);
    BLNetworkInfo info = read<BLNetworkInfo>(Run::answer(reply));
    QCOMPARE(info.strOperatorName, QStringLiteral("00102"));
    QCOMPARE(info.nSelectMode, 1);
    QVERIFY(info.nServiceType != 0);
    QVERIFY(info.nSignalLevel != 6);

    QVERIFY(run.addFault(QStringLiteral("\\+(COPS|CSQ|CREG|CRSM) error")));
    QCOMPARE(Run::code(run.call("MESSAGE_NETWORK_GET_INFO")), IpcReplyCode::AtErrorBase + 1);
    QVERIFY(run.clearFaults());
    QVERIFY(run.addFault(QStringLiteral("^\\+COPS\\? silence times 1")));
    QCOMPARE(Run::code(run.call("MESSAGE_NETWORK_GET_INFO")), IpcReplyCode::AtErrorBase + 2);

    QVERIFY(run.clearFaults());
    QTRY_COMPARE_WITH_TIMEOUT(Run::code(run.call("MESSAGE_NETWORK_GET_INFO")), 0, 10000);
    info = read<BLNetworkInfo>(Run::answer(run.call("MESSAGE_NETWORK_GET_INFO")));
    QCOMPARE(info.strOperatorName, QStringLiteral("00102"));
    QVERIFY(info.nServiceType != 0);
}

// A test that fails with a run going: this program runs it as a child (see main) and then finds no
// process, socket or folder of that run left.
class FailingRun : public QObject
{
    Q_OBJECT
private slots:
    void failsMidway()
    {
        Run run(testPluginOnly());
        QVERIFY2(run.start(), qPrintable(run.errorString()));
        QFile out(QString::fromLocal8Bit(qgetenv("DEVICEHOSTRUN_FAILING_CHILD")));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QStringLiteral("%1\n%2\n%3\n%4\n")
                      .arg(run.hostPid())
                      .arg(run.modemPid())
                      .arg(run.rootPath(), IpcEndpoint::socketPath(CDeviceHost::serverName()))
                      .toLocal8Bit());
        out.close();
        QCOMPARE(Run::code(run.call("MESSAGE_DEVICE_INIT")), 0);
        QFAIL("failing on purpose with the run going");
    }
};

void TestEndToEnd::nothingLeftAfterAFailingTest()
{
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("run.txt"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DEVICEHOSTRUN_FAILING_CHILD"), report);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY(child.readAllStandardOutput().contains("failing on purpose"));
    QCOMPARE(child.exitCode(), 1);  // one failed test

    QFile in(report);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLocal8Bit(in.readAll()).split(QLatin1Char('\n'));
    QVERIFY(lines.size() >= 4);
    for (int i = 0; i < 2; ++i) {
        const pid_t pid = pid_t(lines.at(i).toLongLong());
        QVERIFY(pid > 0);
        // Gone, or the number already belongs to an unrelated process.
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        QVERIFY2(::kill(pid, 0) != 0 || (exe != Run::hostProgram() && exe != Run::modemProgram()),
                 qPrintable(lines.at(i)));
    }
    QVERIFY(!lines.at(2).isEmpty());
    QVERIFY2(!QFileInfo::exists(lines.at(2)), qPrintable(lines.at(2)));
    QVERIFY2(!QFileInfo::exists(lines.at(3)), qPrintable(lines.at(3)));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("DEVICEHOSTRUN_FAILING_CHILD")) {
        FailingRun failing;
        return QTest::qExec(&failing);
    }
    TestEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_endtoend.moc"
