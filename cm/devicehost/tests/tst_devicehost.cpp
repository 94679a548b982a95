// DeviceHost as a process: a client through cm/core's IPC, a test plug-in from a temporary folder
// and the small modem on a pseudo-terminal.
#include "CDeviceHost.h"
#include "DeviceHostRun.h"
#include "MiniModem.h"
#include "ModemSimulator.h"
#include "RecordValues.h"

#include "CDataValue.h"
#include "IPCClient.h"
#include "IpcEndpoint.h"
#include "IpcFrame.h"
#include "IpcReplyCodes.h"
#include "SmsPduCodec.h"
#include "SmsSemiOctets.h"
#include "records/PinRecords.h"
#include "records/SystemRecords.h"
#include "records/UssdRecords.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QLocalSocket>
#include <QtTest/QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

// Keeps every message the connection delivers in arrival order and never removes one, so an index
// into the list stays valid for the whole test. Tests take the list's size as a mark before they
// send and search from there, which keeps earlier messages of the same type out of the result.
class Client
{
public:
    Client()
        : client(CDeviceHost::serverName())
    {
        // The list stores a copy of the value, so later checks do not depend on how long the
        // signalled object lives. Delivery needs a running event loop, which the QTest::qWait
        // calls provide.
        QObject::connect(&client, &IPCClient::sigMessageReceived,
                         [this](CDataValue *m) { messages.append(*m); });
    }

    // Tries again every 50 ms, because the host process may not be listening yet. The time is
    // checked only after a failed attempt, so at least one attempt is made whatever ms is.
    bool connectWithin(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (!client.connectToServer()) {
            if (timer.elapsed() > ms)
                return false;
            QTest::qWait(50);
        }
        return true;
    }

    void send(const char *name, const CDataValue &data = CDataValue(), const char *tag = nullptr)
    {
        // A null value goes out as a null pointer, that is, as a request without data. The method
        // does not wait, so several requests can be put in flight one after another.
        client.messageSend(name, data.isNull() ? nullptr : &data, tag);
    }

    // Index of the first message of that type from position from on; -1 when none came in time.
    int waitFor(const char *name, int from = 0, int ms = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        // The list is searched before the clock is read. With ms = 0 this looks once at what has
        // already arrived unless more than 0 ms passed, and it still finds a message that came
        // during the last wait. The whole type is compared, so "TEST_LOOP" does not match
        // "TEST_LOOP_STARTED".
        for (;;) {
            for (int i = from; i < messages.size(); ++i)
                if (messages.at(i).mapGet(IpcKey::Type).asQString() == QLatin1String(name))
                    return i;
            if (timer.elapsed() > ms)
                return -1;
            QTest::qWait(10);
        }
    }

    // Sends and waits for the reply.
    CDataValue request(const char *name, const CDataValue &data = CDataValue(), const char *tag = nullptr)
    {
        // Taken before sending, so that an older reply of this type is not found. Replies are
        // matched by type alone: while another request of the same name is still open, its reply
        // could be returned here.
        const int from = messages.size();
        send(name, data, tag);
        const int at = waitFor(name, from);
        // A time-out yields a null value instead of failing the test; the caller's checks have to
        // notice it.
        return at < 0 ? CDataValue() : messages.at(at);
    }

    static int code(const CDataValue &reply) { return reply.mapGet(IpcKey::ErrorCode).asInt(); }
    static CDataValue answer(const CDataValue &reply) { return reply.mapGet(IpcKey::ResponseData); }

    IPCClient client;
    QList<CDataValue> messages;
};

// DeviceHost alone in a run of its own, with the test plug-in; the test brings the port.
DeviceHostRun::Options hostOnly()
{
    DeviceHostRun::Options options;
    options.scenario.clear();
    options.plugins = QStringList{QStringLiteral(TEST_PLUGIN)};
    return options;
}

// The run's plug-in folder and the given options.
QStringList withPlugins(const DeviceHostRun &run, const QStringList &arguments)
{
    // Only for hosts that get their plug-in folder by option; settingsAndOptions leaves this out,
    // since there the folder has to come from the settings.
    return QStringList{QStringLiteral("--plugin-dir"), run.pluginFolder()} + arguments;
}

CDataValue cancelOf(const char *name)
{
    // A cancel names the type of the request to stop, not the id of a single request.
    CDataValue v;
    GetDataValueFromStruct(BLCancelMessage{QLatin1String(name)}, v);
    return v;
}

} // namespace

// Each slot starts a DeviceHost run of its own, so no state passes from one slot to the next and
// their order does not matter.
class TestDeviceHost : public QObject
{
    Q_OBJECT
private slots:
    void dispatchAndCancel();
    void longRequestLetsOthersThrough();
    void servicesEndToEnd();
    void portLossAndReplug();
    void silentModemDoesNotHoldTheLink();
    void ussdAnswerWaitingBehindALongJobBeatsTheTimeout();
    void singleInstanceAndSigterm();
    void settingsAndOptions();
    void sigtermWhileAHandlerHoldsTheWorker();
};

// Follows requests from the reply's envelope through unknown and malformed input to the three
// moments a cancel can arrive: while the handler runs, after it has ended and before it has
// started.
void TestDeviceHost::dispatchAndCancel()
{
    MiniModem modem;
    // With the check off, the test can send its requests without a MESSAGE_PIN_VERIFY first;
    // servicesEndToEnd leaves it on and goes through the PIN steps.
    modem.pinCheck = false;
    DeviceHostRun host(hostOnly());
    // A link in the plug-in folder is never loaded.
    QVERIFY(QFile::link(host.pluginFolder() + QLatin1Char('/') + QFileInfo(QStringLiteral(TEST_PLUGIN)).fileName(),
                        host.pluginFolder() + QStringLiteral("/liblinked.so")));
    QVERIFY2(host.startHost(withPlugins(host, {QStringLiteral("--at-port"), modem.path()})),
             qPrintable(host.errorString()));
    Client c;
    QVERIFY(c.connectWithin(10000));
    QVERIFY(host.hostLog().contains(QLatin1String("skipping the link liblinked.so")));
    // The link points to the plug-in that is already in the folder, so a second "loaded" line
    // would mean the same library was taken twice.
    QCOMPARE(host.hostLog().count(QLatin1String("DeviceHost: loaded")), 1);

    CDataValue data(VALUE_TYPE_MAP);
    data.mapSet("a", CDataValue(1));
    const int from = c.messages.size();
    CDataValue reply = c.request("TEST_ECHO", data, "page");
    QCOMPARE(Client::code(reply), 0);
    QCOMPARE(Client::answer(reply), data);
    // Besides the answer, the reply carries the request's own data and the tag given to send.
    QCOMPARE(reply.mapGet(IpcKey::UserData), data);
    QCOMPARE(reply.mapGet(IpcKey::Sender).asQString(), QStringLiteral("page"));
    // The handler's reports came first, in order.
    const int replyAt = c.waitFor("TEST_ECHO", from);
    // Starts one before the mark so that the first search begins at the mark itself. If from is 0
    // and the reports lie at 0, 1 and 2, the searches begin at 0, 1 and 2 and the reply has to lie
    // behind them. A missing report gives -1, which is never greater than previous.
    int previous = from - 1;
    for (int i = 1; i <= 3; ++i) {
        const int at = c.waitFor("TEST_ITEM_RES", previous + 1);
        QVERIFY(at > previous && at < replyAt);
        QCOMPARE(Client::answer(c.messages.at(at)).asInt(), i);
        previous = at;
    }

    // An unknown request is answered with an error code instead of silence, so the client need not
    // wait for its time-out.
    QCOMPARE(Client::code(c.request("NO_SUCH_REQUEST")), 2002);

    // Frames that are no request get no answer; the connection stays.
    QLocalSocket raw;
    // A plain socket on the same path, because IPCClient offers the test no way to write a broken
    // payload.
    raw.connectToServer(IpcEndpoint::socketPath(CDeviceHost::serverName()));
    QVERIFY(raw.waitForConnected(5000));
    CDataValue noType(VALUE_TYPE_MAP);
    noType.mapSet(IpcKey::RequestId, CDataValue(1));
    CDataValue noop(VALUE_TYPE_MAP);
    noop.mapSet(IpcKey::Type, CDataValue("TEST_NOOP"));
    noop.mapSet(IpcKey::RequestId, CDataValue(2));
    // The order matters: a payload that is no value, then a value without a type, then a proper
    // request. If the first frame to come back belongs to the third, the first two were not
    // answered before it.
    raw.write(IpcFrame::encode("<not a value"));
    raw.write(IpcFrame::encode(noType.parseToQString().toUtf8()));
    raw.write(IpcFrame::encode(noop.parseToQString().toUtf8()));
    IpcFrameReader frames;
    QByteArray payload;
    bool framed = false;
    // At most 200 rounds of 50 ms, about 10 s. The reader gathers the bytes across rounds, so a
    // frame that arrives in pieces is still put together.
    for (int i = 0; i < 200 && !framed; ++i) {
        QTest::qWait(50);
        frames.append(raw.readAll());
        framed = frames.next(&payload) == IpcFrameReader::Frame;
    }
    QVERIFY(framed);
    CDataValue rawReply;
    QVERIFY(rawReply.parseToDataValue(QString::fromUtf8(payload)));
    QCOMPARE(rawReply.mapGet(IpcKey::Type).asQString(), QStringLiteral("TEST_NOOP"));
    // The id tells the proper request, 2, from the one without a type, 1.
    QCOMPARE(rawReply.mapGet(IpcKey::RequestId).asInt(), 2);
    QCOMPARE(raw.state(), QLocalSocket::ConnectedState);
    reply = c.request("TEST_FAIL");
    // A failed request can still carry an answer: the code reports the failure and the data how
    // far the handler got.
    QCOMPARE(Client::code(reply), 7);
    QCOMPARE(Client::answer(reply).mapGet("nDone").asInt(), 2);
    reply = c.request("TEST_IMSI");
    QCOMPARE(Client::code(reply), 0);
    QCOMPARE(Client::answer(reply).asQString(), QStringLiteral("262017654321098"));

    // A cancel reaches the running handler at once.
    int mark = c.messages.size();
    c.send("TEST_LOOP", CDataValue(20000));
    // Without this wait the cancel could arrive while the request is still queued, which is the
    // separate case at the end of this test.
    QVERIFY(c.waitFor("TEST_LOOP_STARTED", mark) >= 0);
    QCOMPARE(Client::code(c.request("MESSAGE_COMMON_CANCEL", cancelOf("TEST_LOOP"))), 0);
    int at = c.waitFor("TEST_LOOP", mark);
    QVERIFY(at >= 0);
    // 36 is the code of a request ended by a cancel. The answer below 20000 shows that the loop
    // really stopped early and did not just change its result code.
    QCOMPARE(Client::code(c.messages.at(at)), 36);
    QVERIFY(Client::answer(c.messages.at(at)).asInt() < 20000);

    // A stray cancel stops nothing later.
    QCOMPARE(Client::code(c.request("MESSAGE_COMMON_CANCEL", cancelOf("TEST_LOOP"))), 0);
    // The cancel before this found no TEST_LOOP to stop. Were it remembered, this run would end
    // with 36 and less than 200.
    reply = c.request("TEST_LOOP", CDataValue(200));
    QCOMPARE(Client::code(reply), 0);
    QVERIFY(Client::answer(reply).asInt() >= 200);

    // A cancel for a queued request is kept until it starts.
    mark = c.messages.size();
    // TEST_LOOP keeps the worker busy for 500 ms, which leaves time to cancel TEST_LOOP_B before
    // its handler starts.
    c.send("TEST_LOOP", CDataValue(500));
    c.send("TEST_LOOP_B", CDataValue(20000));
    QVERIFY(c.waitFor("TEST_LOOP_STARTED", mark) >= 0);
    QCOMPARE(Client::code(c.request("MESSAGE_COMMON_CANCEL", cancelOf("TEST_LOOP_B"))), 0);
    at = c.waitFor("TEST_LOOP", mark);
    // The running loop ends normally, so the cancel hit only the request it named.
    QCOMPARE(Client::code(c.messages.at(at)), 0);
    at = c.waitFor("TEST_LOOP_B", mark);
    QVERIFY(at >= 0);
    QCOMPARE(Client::code(c.messages.at(at)), 36);
    QVERIFY(Client::answer(c.messages.at(at)).asInt() < 20000);
}

// A long request that lets others through between its steps: a request of another service is
// answered while it runs, one of its own plug-in waits for its end, and a cancel still stops it.
void TestDeviceHost::longRequestLetsOthersThrough()
{
    MiniModem modem;
    modem.pinCheck = false;
    DeviceHostRun host(hostOnly());
    QVERIFY2(host.startHost(withPlugins(host, {QStringLiteral("--at-port"), modem.path()})),
             qPrintable(host.errorString()));
    Client c;
    QVERIFY(c.connectWithin(10000));

    // Everything below is searched from this one mark. As the list is in arrival order, comparing
    // two indexes tells which reply came first.
    const int mark = c.messages.size();
    c.send("TEST_STEPS", CDataValue(60000));
    QVERIFY(c.waitFor("TEST_STEPS_STARTED", mark) >= 0);
    // Sent before the system request, so when that one is answered the echo has already been
    // overtaken and is shown to be held back.
    c.send("TEST_ECHO", CDataValue(1));
    const CDataValue other = c.request("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO");
    QVERIFY(!other.isNull());
    QCOMPARE(Client::code(other), 0);
    QVERIFY(!Client::answer(other).isNull());
    // A single look without waiting: the system request was answered while the 60 s job was still
    // open. The next line gives the echo another 200 ms to show up wrongly.
    QVERIFY(c.waitFor("TEST_STEPS", mark, 0) < 0);
    QVERIFY(c.waitFor("TEST_ECHO", mark, 200) < 0);

    QCOMPARE(Client::code(c.request("MESSAGE_COMMON_CANCEL", cancelOf("TEST_STEPS"))), 0);
    const int stepsAt = c.waitFor("TEST_STEPS", mark);
    QVERIFY(stepsAt >= 0);
    QCOMPARE(Client::code(c.messages.at(stepsAt)), 36);
    const int echoAt = c.waitFor("TEST_ECHO", mark);
    QVERIFY(echoAt > stepsAt);
}

// The steps build on one another: the PIN is verified before the network, USSD and SMS requests,
// and the log is read last, when it holds the traces of all the steps.
void TestDeviceHost::servicesEndToEnd()
{
    MiniModem modem;
    // The number in front of each text comes back as nStatus in the report: 1 after the menu,
    // where the session goes on, and 0 after the balance, where it has ended.
    modem.ussdAnswers.insert(QStringLiteral("*100#"), {{1, QStringLiteral("1 Balance")}});
    modem.ussdAnswers.insert(QStringLiteral("1"), {{0, QStringLiteral("Balance 5.00")}});
    // The answers are stored by number. The line "$STKPEND: 4" sent further down makes the host
    // fetch entry 4 and pass it on as a report.
    modem.toolkit.insert(17, {"+STGI: \"Menu\"", "+STGI: 1,3,\"News\",0"});
    modem.toolkit.insert(4, {"+STGI: 0,\"Code?\",0,4,8"});
    DeviceHostRun host(hostOnly());
    QVERIFY2(host.startHost(withPlugins(host, {QStringLiteral("--at-port"), modem.path()})),
             qPrintable(host.errorString()));
    Client c;
    QVERIFY(c.connectWithin(10000));

    QCOMPARE(Client::code(c.request("MESSAGE_DEVICE_INIT")), 0);
    CDataValue reply = c.request("MESSAGE_PIN_CHECK_STATE");
    BLPinCheckState state;
    GetStructFromDataValue(Client::answer(reply), state);
    QCOMPARE(state.nSimState, 2);
    // A wrong PIN and a refused PUK give different codes, 16 and 20, and the right PIN is still
    // accepted afterwards. The refused values are looked for in the log at the end.
    QCOMPARE(Client::code(c.request("MESSAGE_PIN_VERIFY", CDataValue("4711"))), 16);
    BLPINVerifyPukInfo puk{QStringLiteral("87654321"), QStringLiteral("9753")};
    CDataValue pukValue;
    GetDataValueFromStruct(puk, pukValue);
    QCOMPARE(Client::code(c.request("MESSAGE_PIN_VERIFY_PUK", pukValue)), 20);
    QCOMPARE(Client::code(c.request("MESSAGE_PIN_VERIFY", CDataValue("1234"))), 0);
    GetStructFromDataValue(Client::answer(c.request("MESSAGE_PIN_CHECK_STATE")), state);
    // The state goes from 2 before the PIN to 1 after it.
    QCOMPARE(state.nSimState, 1);
    BLEquipmentInfo equipment;
    GetStructFromDataValue(Client::answer(c.request("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO")), equipment);
    QCOMPARE(equipment.strImsi, QStringLiteral("262017654321098"));

    QCOMPARE(Client::code(c.request("MESSAGE_NETWORK_INIT")), 0);
    QCOMPARE(Client::code(c.request("MESSAGE_NETWORK_GET_INFO")), 0);
    QCOMPARE(Client::answer(c.request("MESSAGE_NETWORK_GET_LIST")).mapGet("lstItems").arrayCount(), 2u);

    // Two USSD steps: each echo precedes its report, which names the owner.
    int mark = c.messages.size();
    reply = c.request("MESSAGE_USSD_SENDCMD", ussd(0, QStringLiteral("*100#"), QStringLiteral("usage")));
    QCOMPARE(Client::code(reply), 0);
    int echo = c.waitFor("MESSAGE_USSD_SENDCMD", mark);
    int report = c.waitFor("MESSAGE_RPT_RECEIVE_USSD", mark);
    QVERIFY(report > echo);
    BLUssdReport ussdReport;
    GetStructFromDataValue(Client::answer(c.messages.at(report)), ussdReport);
    QCOMPARE(ussdReport.nStatus, 1);
    QCOMPARE(ussdReport.strOwner, QStringLiteral("usage"));
    // Another page's cancel leaves the session and sends nothing.
    const int commands = modem.peer().commands().size();
    QCOMPARE(Client::code(c.request("MESSAGE_USSD_SENDCMD", ussd(1, QString(), QStringLiteral("balance")))), 0);
    QCOMPARE(modem.peer().commands().size(), commands);
    // A new mark, since a search from the old one would find the first step's report again.
    mark = c.messages.size();
    QCOMPARE(Client::code(c.request("MESSAGE_USSD_SENDCMD", ussd(0, QStringLiteral("1"), QStringLiteral("usage")))), 0);
    report = c.waitFor("MESSAGE_RPT_RECEIVE_USSD", mark);
    QVERIFY(report > c.waitFor("MESSAGE_USSD_SENDCMD", mark));
    GetStructFromDataValue(Client::answer(c.messages.at(report)), ussdReport);
    QCOMPARE(ussdReport.nStatus, 0);
    QCOMPARE(ussdReport.strText, QStringLiteral("Balance 5.00"));
    {
        // The mutex keeps the modem from changing the list during the comparison. QCOMPARE leaves
        // the method on failure, and the guard releases the lock then too. Exactly two entries
        // also show that the cancel caused no request.
        std::lock_guard<std::mutex> lock(modem.mutex);
        QCOMPARE(modem.ussdRequests, (QStringList{QStringLiteral("*100#"), QStringLiteral("1")}));
    }

    // SIM toolkit: the menu, a pending command as a report, a terminal response.
    reply = c.request("MESSAGE_SAT_INIT");
    QCOMPARE(Client::code(reply), 0);
    QVERIFY(Client::answer(reply).asQString().startsWith(QLatin1String("+STGI: \"Menu\"")));
    mark = c.messages.size();
    modem.peer().send("\r\n$STKPEND: 4\r\n");
    const int proactive = c.waitFor("MESSAGE_SAT_PROACTIVE_CMD", mark);
    QVERIFY(proactive >= 0);
    QCOMPARE(Client::answer(c.messages.at(proactive)).asQString(), QStringLiteral("+STGI: 0,\"Code?\",0,4,8"));
    // The menu can still be fetched after the pending command has been reported.
    QVERIFY(Client::answer(c.request("MESSAGE_SAT_INIT")).asQString().startsWith(QLatin1String("+STGI: \"Menu\"")));
    QCOMPARE(Client::code(c.request("MESSAGE_SAT_TERMINAL_RESPONSE", CDataValue("AT+STGR=0,1,\"0039\"\r"))), 0);

    // A new message reaches the plug-in's handleReportCmti and leaves as a report.
    SmsPdu::DeliverOptions options;
    options.originator = QStringLiteral("+4917012345");
    options.timestamp = QDateTime::currentDateTime();
    // The message is stored before the +CMTI line announces its index, because the host reads it
    // from that index. The text is short, so the first PDU is the whole message.
    const int index = modem.addSms(0, SmsPdu::toHex(SmsPdu::encodeDeliver(QStringLiteral("Hi there"), options).value(0)));
    mark = c.messages.size();
    modem.peer().send("\r\n+CMTI: \"SM\"," + QByteArray::number(index) + "\r\n");
    const int sms = c.waitFor("MESSAGE_RPT_RECEIVE_SMS", mark);
    QVERIFY(sms >= 0);
    const CDataValue record = Client::answer(c.messages.at(sms));
    QCOMPARE(record.mapGet("strContent").asQString(), QStringLiteral("Hi there"));
    // The reported index is the modem's own plus 1000000; index 1 would arrive as 1000001.
    QCOMPARE(record.mapGet("nIndex").asInt(), index + 1000000);
    QCOMPARE(record.mapGet("nArrival").asInt(), 0);

    // Secrets through the layer never reach the log.
    QCOMPARE(Client::code(c.request("TEST_AUTH", CDataValue("pa55word"))), 0);
    // The process has to end before the log is read, so that lines written during shutdown are
    // checked as well.
    host.hostProcess().terminate();
    QVERIFY(host.hostProcess().waitForFinished(10000));
    QCOMPARE(host.hostProcess().exitCode(), 0);
    const QString log = host.hostLog();
    // Shows that the PIN command was logged with its value masked. Otherwise the search below
    // would also pass if no commands were logged at all.
    QVERIFY(log.contains(QLatin1String("AT+CPIN=***")));
    // 1234 is searched with its quotes, because the bare digits also occur inside longer numbers
    // such as +4917012345.
    for (const char *secret : {"4711", "\"1234\"", "87654321", "9753", "*100#", "0039", "pa55word", "0070006100350035",
                               "262017654321098", "002A003100300030"})
        QVERIFY2(!log.contains(QLatin1String(secret)), secret);
}

// Both modems are reached through the same link name while the pty behind it changes, as with a
// device that is plugged in again and gets another port name.
void TestDeviceHost::portLossAndReplug()
{
    auto first = std::make_unique<MiniModem>();
    first->pinCheck = false;
    DeviceHostRun host(hostOnly());
    // The link has capitals in Test_Modem and the pattern has none, so the port is found only if
    // the match ignores case.
    const QString byId = host.deviceFolder() + QStringLiteral("/serial/by-id/usb-Test_Modem-if02");
    QVERIFY(QFile::link(first->path(), byId));
    // The operator configuration's pattern finds the AT port through the link.
    QVERIFY(host.writeAtPortPattern(QStringLiteral(".*/serial/by-id/usb-test_modem-if02")));
    QVERIFY2(host.startHost(withPlugins(host, {QStringLiteral("--dev-root"), host.deviceFolder()})),
             qPrintable(host.errorString()));
    Client c;
    QVERIFY(c.connectWithin(10000));
    QCOMPARE(Client::code(c.request("MESSAGE_DEVICE_INIT")), 0);
    // The id is built from the link's target, not its name: a pty /dev/pts/5 gives MODEM.5.
    QCOMPARE(Client::answer(c.request("TEST_DEVICE_ID")).asQString(),
             QStringLiteral("MODEM.") + QFileInfo(first->path()).fileName());

    // The next modem exists before the first goes, so that it gets another pty.
    auto second = std::make_unique<MiniModem>();
    second->pinCheck = false;
    // No answer is set up for this code, so the session is still waiting when the port goes away.
    QCOMPARE(Client::code(c.request("MESSAGE_USSD_SENDCMD", ussd(0, QStringLiteral("*100#"), QStringLiteral("usage")))), 0);
    int mark = c.messages.size();
    first->peer().unplug();
    const int lost = c.waitFor("MESSAGE_RPT_RECEIVE_USSD", mark);
    QVERIFY(lost >= 0);
    BLUssdReport report;
    GetStructFromDataValue(Client::answer(c.messages.at(lost)), report);
    // The open session ends with a report of its own status, 257, and still names its owner, so
    // the page is not left waiting.
    QCOMPARE(report.nStatus, 257);
    QCOMPARE(report.strOwner, QStringLiteral("usage"));
    QCOMPARE(Client::code(c.request("MESSAGE_PIN_CHECK_STATE")), 3);
    // One loss of the port counts as one reset in the plug-in, and afterwards the device id is
    // empty.
    QCOMPARE(Client::answer(c.request("TEST_RESETS")).asInt(), 1);
    QCOMPARE(Client::answer(c.request("TEST_DEVICE_ID")).asQString(), QString());

    // Plugged in again under another name: device init finds it through the link.
    QVERIFY(second->path() != first->path());
    first.reset();
    // The old link has to go first, since QFile::link does not replace an existing name.
    QFile::remove(byId);
    QVERIFY(QFile::link(second->path(), byId));
    QCOMPARE(Client::code(c.request("MESSAGE_DEVICE_INIT")), 0);
    QCOMPARE(Client::answer(c.request("TEST_DEVICE_ID")).asQString(),
             QStringLiteral("MODEM.") + QFileInfo(second->path()).fileName());
    QCOMPARE(Client::code(c.request("MESSAGE_PIN_CHECK_STATE")), 0);
}

void TestDeviceHost::silentModemDoesNotHoldTheLink()
{
    MiniModem modem;
    modem.faults.insert("AT", QByteArray());  // answers nothing at all
    DeviceHostRun host(hostOnly());
    // The scale cuts the host's waits to a fifth, so that the port job's time-out and the
    // request's own can both pass within the 20 s that request waits.
    QVERIFY2(host.startHost(withPlugins(host, {QStringLiteral("--at-port"), modem.path(), QStringLiteral("--time-scale"),
                                               QStringLiteral("0.2")})),
             qPrintable(host.errorString()));
    Client c;
    QVERIFY(c.connectWithin(10000));
    // Queued behind the port job's time-out, then answered with the layer's time-out.
    const CDataValue reply = c.request("MESSAGE_PIN_CHECK_STATE");
    QCOMPARE(Client::code(reply), 1002);
}

void TestDeviceHost::singleInstanceAndSigterm()
{
    DeviceHostRun host(hostOnly());
    // The port path names nothing that exists, so the host runs without a device for the whole
    // test.
    QVERIFY2(host.startHost(withPlugins(host, {QStringLiteral("--at-port"), host.rootPath() + QStringLiteral("/none")})),
             qPrintable(host.errorString()));
    Client c;
    QVERIFY(c.connectWithin(10000));
    QProcess second;
    // The same environment leads the second process to the first one's server name; it has to find
    // that taken and leave with 0 while the first goes on.
    second.setProcessEnvironment(host.hostEnvironment());
    second.start(DeviceHostRun::hostProgram(), withPlugins(host, {}));
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(host.hostProcess().state(), QProcess::Running);
    // No port: every request is answered "device not ready".
    QCOMPARE(Client::code(c.request("MESSAGE_PIN_CHECK_STATE")), 3);
    QCOMPARE(Client::code(c.request("MESSAGE_DEVICE_INIT")), 3);
    ::kill(pid_t(host.hostProcess().processId()), SIGTERM);
    QVERIFY(host.hostProcess().waitForFinished(10000));
    // Qt reports a process killed by a signal as CrashExit, so NormalExit shows that the host
    // handled SIGTERM and left by itself.
    QCOMPARE(host.hostProcess().exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.hostProcess().exitCode(), 0);
}

void TestDeviceHost::ussdAnswerWaitingBehindALongJobBeatsTheTimeout()
{
    // The network answers at once, but the answer waits behind a 4 s job while the session's
    // time-out (60 s scaled to 3 s) fires: the answer is reported, never a time-out.
    ModemSimulator sim;
    QVERIFY(sim.loadScenario(QStringLiteral(MODEMSIM_DEFAULT_SCENARIO)) && sim.start());
    DeviceHostRun host(hostOnly());
    QVERIFY2(host.startHost(withPlugins(host, {QStringLiteral("--at-port"), sim.ptyPath(), QStringLiteral("--time-scale"),
                                               QStringLiteral("0.05")})),
             qPrintable(host.errorString()));
    Client c;
    QVERIFY(c.connectWithin(10000));
    // This slot runs on the simulator's default scenario, not on MiniModem with its check switched
    // off, so the PIN comes first.
    QCOMPARE(Client::code(c.request("MESSAGE_PIN_VERIFY", CDataValue("1234"))), 0);
    const int mark = c.messages.size();
    // Both requests go out without a wait between them, so the loop is queued right behind the
    // USSD request. Its 4000 ms have to stay longer than the scaled 3 s, or the time-out would not
    // fall into the job.
    c.send("MESSAGE_USSD_SENDCMD", ussd(0, QStringLiteral("*100#"), QStringLiteral("balance")));
    c.send("TEST_LOOP", CDataValue(4000));
    QVERIFY(c.waitFor("TEST_LOOP", mark) >= 0);
    const int first = c.waitFor("MESSAGE_RPT_RECEIVE_USSD", mark);
    QVERIFY(first >= 0);
    BLUssdReport report;
    GetStructFromDataValue(Client::answer(c.messages.at(first)), report);
    QCOMPARE(report.nStatus, 0);
    QCOMPARE(report.strText, QStringLiteral("Your balance is 12.50 EUR"));
    QCOMPARE(report.strOwner, QStringLiteral("balance"));
    // Watches another 500 ms for a second report, since a time-out that fired during the job could
    // still be delivered after the answer.
    QCOMPARE(c.waitFor("MESSAGE_RPT_RECEIVE_USSD", first + 1, 500), -1);
}

void TestDeviceHost::settingsAndOptions()
{
    // The settings name the plug-in folder and an AT port; the option's port wins over the setting.
    MiniModem modem;
    modem.pinCheck = false;
    DeviceHostRun host(hostOnly());
    CDataValue group(VALUE_TYPE_MAP);
    group.mapSet("AtPort", CDataValue(host.rootPath() + QStringLiteral("/absent")));
    group.mapSet("PluginDir", CDataValue(host.pluginFolder()));
    // Written before the start, so that the process finds the settings when it comes up.
    QVERIFY(host.writeHostSettings(group));
    // No --plugin-dir here: the TEST_ requests below are answered only if the folder came from the
    // settings. Had the setting's absent port won, device init would return 3, as in
    // singleInstanceAndSigterm.
    QVERIFY2(host.startHost({QStringLiteral("--at-port"), modem.path()}), qPrintable(host.errorString()));
    Client c;
    QVERIFY(c.connectWithin(10000));
    QCOMPARE(Client::code(c.request("MESSAGE_DEVICE_INIT")), 0);
    QCOMPARE(Client::answer(c.request("TEST_IMSI")).asQString(), QStringLiteral("262017654321098"));
    QCOMPARE(Client::answer(c.request("TEST_DEVICE_ID")).asQString(),
             QStringLiteral("MODEM.") + QFileInfo(modem.path()).fileName());
}

// Covers a stop that cannot wait for the running handler: the loop would last 60 s and nothing
// cancels it.
void TestDeviceHost::sigtermWhileAHandlerHoldsTheWorker()
{
    MiniModem modem;
    modem.pinCheck = false;
    DeviceHostRun host(hostOnly());
    // The stop waits 5 s, scaled to 1 s, for the running handler.
    QVERIFY2(host.startHost(withPlugins(host, {QStringLiteral("--at-port"), modem.path(), QStringLiteral("--time-scale"),
                                               QStringLiteral("0.2")})),
             qPrintable(host.errorString()));
    Client c;
    QVERIFY(c.connectWithin(10000));
    const int mark = c.messages.size();
    c.send("TEST_LOOP", CDataValue(60000));
    QVERIFY(c.waitFor("TEST_LOOP_STARTED", mark) >= 0);
    ::kill(pid_t(host.hostProcess().processId()), SIGTERM);
    // 15 s is well above the scaled 1 s and well below the loop's 60 s, so a host that waited for
    // the handler's end would fail here.
    QVERIFY(host.hostProcess().waitForFinished(15000));
    QCOMPARE(host.hostProcess().exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.hostProcess().exitCode(), 0);
    // Shows that the stop gave up on the handler, and that exit code 0 is not due to the loop
    // having ended early.
    QVERIFY(host.hostLog().contains(QLatin1String("did not end in time")));
}

// Runs on a QCoreApplication: the event loop that the sockets and timers need is there, and no
// display is required.
QTEST_GUILESS_MAIN(TestDeviceHost)
#include "tst_devicehost.moc"
