// End to end: the modemsim program, DeviceHost as a process, and a client through cm/core's
// MessageCenter and IPCClient, as the pages talk to the device.
#include "CDeviceHost.h"
#include "DeviceHostRun.h"
#include "ModemSimProcess.h"

#include "CDataValue.h"
#include "IPCClient.h"
#include "IpcReplyCodes.h"
#include "MessageCenter.h"
#include "MessageRecorder.h"
#include "records/PinRecords.h"
#include "records/NetworkRecords.h"
#include "records/SystemRecords.h"
#include "records/UssdRecords.h"

#include <QtTest/QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

const char *const Watched[] = {
    "MESSAGE_DEVICE_INIT", "MESSAGE_PIN_CHECK_STATE", "MESSAGE_PIN_VERIFY",
    "MESSAGE_SYSTEM_GET_EQUIPMENT_INFO", "MESSAGE_NETWORK_INIT", "MESSAGE_NETWORK_GET_INFO",
    "MESSAGE_NETWORK_GET_LIST", "MESSAGE_NETWORK_SET", "NETWORK_GET_REG_STATE",
    "MESSAGE_USSD_SENDCMD", "MESSAGE_RPT_RECEIVE_USSD", "MESSAGE_SAT_INIT",
    "MESSAGE_SAT_TERMINAL_RESPONSE", "MESSAGE_SAT_PROACTIVE_CMD", "MESSAGE_RPT_RECEIVE_SMS",
    "TEST_DEVICE_ID"};

// The pages' path: MessageCenter posts leave through IPCClient; replies and reports come back in.
class Pages
{
public:
    Pages()
        : client(CDeviceHost::serverName())
        , recorder(MessageCenter::defaultCenter())
    {
        MessageCenter::rearmForTesting();
        QObject::connect(MessageCenter::defaultCenter(), &MessageCenter::sigDeviceMessageSend, &client,
                         &IPCClient::messageSend);
        QObject::connect(&client, &IPCClient::sigMessageReceived, MessageCenter::defaultCenter(),
                         &MessageCenter::messageReceived);
        for (const char *name : Watched)
            recorder.watchDevice(name);
    }

    bool connect()
    {
        QElapsedTimer timer;
        timer.start();
        while (!client.connectToServer()) {
            if (timer.elapsed() > 10000)
                return false;
            QTest::qWait(50);
        }
        return true;
    }

    // Index in the recorder of the next delivery of name after from; -1 after the time-out.
    int waitFor(const char *name, int from, int ms = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            const auto posts = recorder.posts();
            for (int i = from; i < posts.size(); ++i)
                if (posts.at(i).name == name)
                    return i;
            if (timer.elapsed() > ms)
                return -1;
            QTest::qWait(10);
        }
    }

    CDataValue ask(const char *name, const CDataValue &data = CDataValue(), const char *tag = nullptr)
    {
        const int from = recorder.posts().size();
        MessageCenter::defaultCenter()->postDeviceMessage(name, data.isNull() ? nullptr : &data, tag);
        const int at = waitFor(name, from);
        return at < 0 ? CDataValue() : recorder.posts().at(at).data;
    }

    CDataValue at(int index) const { return recorder.posts().at(index).data; }
    int size() const { return recorder.posts().size(); }

    static int code(const CDataValue &m) { return m.mapGet(IpcKey::ErrorCode).asInt(); }
    static CDataValue answer(const CDataValue &m) { return m.mapGet(IpcKey::ResponseData); }

    IPCClient client;
    MessageRecorder recorder;
};

template<class R>
R read(const CDataValue &value)
{
    R r;
    GetStructFromDataValue(value, r);
    return r;
}

CDataValue ussd(int action, const QString &text, const QString &owner)
{
    BLUssdSendCmd cmd;
    cmd.nAction = action;
    cmd.strCommand = text;
    cmd.strOwner = owner;
    CDataValue v;
    GetDataValueFromStruct(cmd, v);
    return v;
}

QStringList simUssdLog(ModemSimProcess &sim, const QString &dumpPath)
{
    if (!sim.input(QStringLiteral("dump ") + dumpPath).startsWith(QLatin1String("OK")))
        return {QStringLiteral("dump failed")};
    CDataValue dump;
    dump.readFile(dumpPath);
    const CDataValue &requests = dump.mapGet("Log").mapGet("UssdRequests");
    QStringList out;
    for (unsigned i = 0; i < requests.arrayCount(); ++i)
        out << requests.arrayGet(i).asQString();
    return out;
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void pagesAgainstTheSimulator();
    void unplugAndPlugAgain();
    void networkSearchCancelled();
};

void TestEndToEnd::pagesAgainstTheSimulator()
{
    HostRun host;
    ModemSimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--scenario"), QStringLiteral(MODEMSIM_DEFAULT_SCENARIO),
                       QStringLiteral("--time-scale"), QStringLiteral("0.1")}));
    host.start({QStringLiteral("--at-port"), sim.ptyPath()});
    Pages pages;
    QVERIFY(pages.connect());

    QCOMPARE(Pages::code(pages.ask("MESSAGE_DEVICE_INIT")), 0);
    CDataValue reply = pages.ask("MESSAGE_PIN_CHECK_STATE");
    QCOMPARE(read<BLPinCheckState>(Pages::answer(reply)).nSimState, 2);
    QCOMPARE(Pages::code(pages.ask("MESSAGE_PIN_VERIFY", CDataValue("0000"))), 16);
    QCOMPARE(Pages::code(pages.ask("MESSAGE_PIN_VERIFY", CDataValue("1234"))), 0);
    reply = pages.ask("MESSAGE_PIN_CHECK_STATE");
    QCOMPARE(read<BLPinCheckState>(Pages::answer(reply)).nSimState, 1);
    reply = pages.ask("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO");
    QCOMPARE(read<BLEquipmentInfo>(Pages::answer(reply)).strImsi, QStringLiteral("001010123456789"));

    // Network: init, state, search, manual and automatic selection.
    QCOMPARE(Pages::code(pages.ask("MESSAGE_NETWORK_INIT")), 0);
    reply = pages.ask("MESSAGE_NETWORK_GET_INFO");
    QCOMPARE(read<BLNetworkInfo>(Pages::answer(reply)).strOperatorName, QStringLiteral("00101"));
    QCOMPARE(read<BLNetRegState>(Pages::answer(pages.ask("NETWORK_GET_REG_STATE"))).nRegState, 1);
    reply = pages.ask("MESSAGE_NETWORK_GET_LIST");
    QCOMPARE(Pages::code(reply), 0);
    QCOMPARE(read<BLNetworkListCnf>(Pages::answer(reply)).lstItems.size(), 3);
    BLNetworkSet set;
    set.nSelectMode = 1;
    set.nOperatorFormat = 2;
    set.strOperatorName = QStringLiteral("00102");
    CDataValue data;
    GetDataValueFromStruct(set, data);
    QCOMPARE(Pages::code(pages.ask("MESSAGE_NETWORK_SET", data)), 0);
    QCOMPARE(read<BLNetworkInfo>(Pages::answer(pages.ask("MESSAGE_NETWORK_GET_INFO"))).strOperatorName,
             QStringLiteral("00102"));
    GetDataValueFromStruct(BLNetworkSet(), data);
    QCOMPARE(Pages::code(pages.ask("MESSAGE_NETWORK_SET", data)), 0);
    QCOMPARE(read<BLNetworkInfo>(Pages::answer(pages.ask("MESSAGE_NETWORK_GET_INFO"))).nSelectMode, 0);

    // USSD in two steps: each echo comes before its report, which carries the owner.
    int from = pages.size();
    reply = pages.ask("MESSAGE_USSD_SENDCMD", ussd(0, QStringLiteral("*101#"), QStringLiteral("usage")));
    QCOMPARE(Pages::code(reply), 0);
    QCOMPARE(read<BLUssdSendCmd>(Pages::answer(reply)).strOwner, QStringLiteral("usage"));
    int report = pages.waitFor("MESSAGE_RPT_RECEIVE_USSD", from);
    QVERIFY(report > pages.waitFor("MESSAGE_USSD_SENDCMD", from));
    BLUssdReport ussdReport = read<BLUssdReport>(Pages::answer(pages.at(report)));
    QCOMPARE(ussdReport.nStatus, 1);
    QCOMPARE(ussdReport.strOwner, QStringLiteral("usage"));
    // Another page's cancel: answered 0, the session stays and nothing reaches the modem.
    QCOMPARE(Pages::code(pages.ask("MESSAGE_USSD_SENDCMD", ussd(1, QString(), QStringLiteral("balance")))), 0);
    from = pages.size();
    QCOMPARE(Pages::code(pages.ask("MESSAGE_USSD_SENDCMD", ussd(0, QStringLiteral("1"), QStringLiteral("usage")))), 0);
    report = pages.waitFor("MESSAGE_RPT_RECEIVE_USSD", from);
    QVERIFY(report > pages.waitFor("MESSAGE_USSD_SENDCMD", from));
    ussdReport = read<BLUssdReport>(Pages::answer(pages.at(report)));
    QCOMPARE(ussdReport.nStatus, 0);
    QCOMPARE(ussdReport.strText, QStringLiteral("Balance 12.50 EUR"));
    QCOMPARE(ussdReport.strOwner, QStringLiteral("usage"));
    QCOMPARE(simUssdLog(sim, host.dir.filePath(QStringLiteral("dump.xml"))),
             (QStringList{QStringLiteral("*101#"), QStringLiteral("1")}));
    QVERIFY(!host.logText().contains(QLatin1String("AT+CUSD=2")));
    QCOMPARE(host.logText().count(QLatin1String("AT > AT+CUSD=")), 2);

    // SIM toolkit: the menu, also with a command pending; a terminal response; the next command.
    reply = pages.ask("MESSAGE_SAT_INIT");
    QCOMPARE(Pages::code(reply), 0);
    QVERIFY(Pages::answer(reply).asQString().startsWith(QLatin1String("+STGI: 17,")));
    from = pages.size();
    QCOMPARE(sim.input(QStringLiteral("stk 3 +STGI: 3,0,0,0,0,\"0043006F00640065\",1,16,,")), QStringLiteral("OK"));
    int proactive = pages.waitFor("MESSAGE_SAT_PROACTIVE_CMD", from);
    QVERIFY(proactive >= 0);
    QVERIFY(Pages::answer(pages.at(proactive)).asQString().startsWith(QLatin1String("+STGI: 3,")));
    QVERIFY(Pages::answer(pages.ask("MESSAGE_SAT_INIT")).asQString().startsWith(QLatin1String("+STGI: 17,")));
    from = pages.size();
    QCOMPARE(Pages::code(pages.ask("MESSAGE_SAT_TERMINAL_RESPONSE", CDataValue("AT+STGR=0,1,\r"))), 0);
    proactive = pages.waitFor("MESSAGE_SAT_PROACTIVE_CMD", from);
    QVERIFY(proactive >= 0);
    QVERIFY(Pages::answer(pages.at(proactive)).asQString().startsWith(QLatin1String("+STGI: 1,0,1,")));

    // A new message: the simulator announces it, the test plug-in reads it, the pages get it.
    from = pages.size();
    QVERIFY(sim.input(QStringLiteral("deliver +15550100009 Hello from the network")).startsWith(QLatin1String("OK")));
    const int sms = pages.waitFor("MESSAGE_RPT_RECEIVE_SMS", from);
    QVERIFY(sms >= 0);
    const CDataValue record = Pages::answer(pages.at(sms));
    QCOMPARE(record.mapGet("strContent").asQString(), QStringLiteral("Hello from the network"));
    QCOMPARE(record.mapGet("strNumber").asQString(), QStringLiteral("+15550100009"));
    QVERIFY(record.mapGet("nIndex").asInt() > 1000000);
}

void TestEndToEnd::unplugAndPlugAgain()
{
    HostRun host;
    const QString link = host.dir.filePath(QStringLiteral("dev/serial/by-id/usb-Simulated_SD-100-if02"));
    QVERIFY(host.writeDataPortPattern(QStringLiteral(".*/usb-simulated_sd-100-if0[0-9]")));
    ModemSimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--scenario"), QStringLiteral(MODEMSIM_DEFAULT_SCENARIO),
                       QStringLiteral("--link"), link, QStringLiteral("--time-scale"), QStringLiteral("0.1")}));
    host.start({QStringLiteral("--dev-root"), host.dir.filePath(QStringLiteral("dev"))});
    Pages pages;
    QVERIFY(pages.connect());
    QCOMPARE(Pages::code(pages.ask("MESSAGE_DEVICE_INIT")), 0);
    const QString firstId = Pages::answer(pages.ask("TEST_DEVICE_ID")).asQString();
    QCOMPARE(firstId, QStringLiteral("MODEM.") + QFileInfo(sim.ptyPath()).fileName());
    QCOMPARE(Pages::code(pages.ask("MESSAGE_PIN_VERIFY", CDataValue("1234"))), 0);
    // A session the network never answers, then the modem goes.
    QCOMPARE(Pages::code(pages.ask("MESSAGE_USSD_SENDCMD", ussd(0, QStringLiteral("*199#"), QStringLiteral("usage")))), 0);
    const int from = pages.size();
    QCOMPARE(sim.input(QStringLiteral("unplug")), QStringLiteral("OK"));
    const int lost = pages.waitFor("MESSAGE_RPT_RECEIVE_USSD", from);
    QVERIFY(lost >= 0);
    const BLUssdReport report = read<BLUssdReport>(Pages::answer(pages.at(lost)));
    QCOMPARE(report.nStatus, 257);
    QCOMPARE(report.strOwner, QStringLiteral("usage"));
    QCOMPARE(Pages::code(pages.ask("MESSAGE_PIN_CHECK_STATE")), 3);
    QCOMPARE(Pages::code(pages.ask("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO")), 3);

    // Hold the old terminal's number so that the modem comes back under another name: terminals
    // take the lowest free number, so take numbers until the old one is among them.
    QList<int> holders;
    for (int i = 0; i < 200; ++i) {
        const int fd = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (fd < 0)
            break;
        holders << fd;
        if (QString::fromLocal8Bit(::ptsname(fd)) == sim.ptyPath())
            break;
    }
    const QString plugged = sim.input(QStringLiteral("plug"));
    for (int fd : holders)
        ::close(fd);
    QVERIFY2(plugged.startsWith(QLatin1String("OK ")), qPrintable(plugged));
    const QString newPath = plugged.mid(3).trimmed();
    QVERIFY(QFileInfo(newPath).fileName() != QFileInfo(sim.ptyPath()).fileName());
    QCOMPARE(Pages::code(pages.ask("MESSAGE_DEVICE_INIT")), 0);
    QCOMPARE(Pages::answer(pages.ask("TEST_DEVICE_ID")).asQString(),
             QStringLiteral("MODEM.") + QFileInfo(newPath).fileName());
    // The modem was reset: the PIN is asked again.
    QCOMPARE(read<BLPinCheckState>(Pages::answer(pages.ask("MESSAGE_PIN_CHECK_STATE"))).nSimState, 2);
}

void TestEndToEnd::networkSearchCancelled()
{
    HostRun host;
    ModemSimProcess sim;
    // Unscaled: the search takes 2 s unless a character aborts it.
    QVERIFY(sim.start({QStringLiteral("--scenario"), QStringLiteral(MODEMSIM_DEFAULT_SCENARIO)}));
    host.start({QStringLiteral("--at-port"), sim.ptyPath()});
    Pages pages;
    QVERIFY(pages.connect());
    QCOMPARE(Pages::code(pages.ask("MESSAGE_DEVICE_INIT")), 0);
    QCOMPARE(Pages::code(pages.ask("MESSAGE_PIN_VERIFY", CDataValue("1234"))), 0);
    const int from = pages.size();
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_NETWORK_GET_LIST");
    QTest::qWait(300);
    MessageCenter::defaultCenter()->postDeviceMessage("NETWORK_SEARCH_CANCEL");
    const int at = pages.waitFor("MESSAGE_NETWORK_GET_LIST", from);
    QVERIFY(at >= 0);
    QCOMPARE(Pages::code(pages.at(at)), 1005);
    // The next search runs to its end.
    QCOMPARE(Pages::code(pages.ask("MESSAGE_NETWORK_GET_LIST")), 0);
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
