/*
 * Checks the connect plug-in from its message names down to the two back ends it chooses between.
 * Each request goes through a dispatcher to the plug-in, which uses the AT layer for NDIS and ECM
 * dials and the PPP sublayer for the other dial modes; both ends are fakes that record calls and
 * return scripted results. The mode of the last dial decides where later state, statistics and
 * hang-up requests go, so most tests dial first. Device ids, the AT layer pointer and the
 * auto-connect value live in the DeviceHost_Global singleton, which the harness fills before it
 * creates the plug-in.
 */
#include "FakeNetConfigService.h"
#include "connectsublayer.h"
#include "EcmManager.h"
#include "pluginconnectbusiness.h"

#include "CBusinessDispatcher.h"
#include "CDataValue.h"
#include "DeviceHost_Global.h"
#include "FakeAtSublayer.h"
#include "LogCapture.h"
#include "ScopedCmEnvironment.h"
#include "records/ConnectionRecords.h"

#include <QtTest/QtTest>

#include <cstring>
#include <memory>

namespace {

// The plug-in over its own dispatcher, the fake AT layer (also stored where DeviceHost stores it)
// and a fake network configuration under the PPP back end. The back ends go with the plug-in.
struct Harness
{
    ScopedCmEnvironment env;
    // Declared before the plug-in, which keeps working with it until it is destroyed.
    CBusinessDispatcher dispatcher;
    // Empty when a test passes its own layer. That layer then belongs to the test and has to be
    // declared before the harness, so that it outlives the plug-in.
    std::unique_ptr<FakeAtSublayer> ownAt;
    FakeAtSublayer *at;
    // Borrowed: the PPP sublayer owns the fake, so this pointer is good only while the plug-in
    // lives.
    FakeNetConfigService *net = nullptr;
    std::unique_ptr<CPluginConnectBusiness> plugin;

    // Without a layer the pointer is neither stored globally nor passed to init, but the fake
    // still exists, so a test can check that nothing called it.
    explicit Harness(FakeAtSublayer *layer = nullptr, bool withLayer = true)
        : ownAt(layer ? nullptr : new FakeAtSublayer)
        , at(layer ? layer : ownAt.get())
    {
        DeviceHost_Global *g = DeviceHost_Global::instance();
        if (withLayer)
            g->setGlobalDataByKey(QStringLiteral("KEY_AT_LAYER_POINTER"), CDataValue(qint64(quintptr(at))));
        // Set for every harness; tests that need other ids overwrite them before they dial.
        g->setDeviceIDByDeviceName(QStringLiteral("NDIS"), QStringLiteral("NDIS.usb0"));
        g->setDeviceIDByDeviceName(QStringLiteral("MODEM"), QStringLiteral("MODEM.usb.ttyUSB2"));
        plugin.reset(new CPluginConnectBusiness(&dispatcher));
        auto fake = std::make_unique<FakeNetConfigService>();
        // The service is for ttyUSB2, the last part of the MODEM id above, so a modem dial finds
        // one to start.
        fake->serviceList << FakeNetConfigService::pppService(QStringLiteral("ttyUSB2"));
        // Taken before the move, after which the unique_ptr is empty.
        net = fake.get();
        CConnectSublayer::instance()->setNetConfigService(std::move(fake));
        CConnectSublayer::instance()->setLookup(3, [] {});
        plugin->init(withLayer ? at : nullptr);
    }
    // The plug-in goes first: it takes both back ends with it.
    ~Harness() { plugin.reset(); }

    // The request is copied, since the dispatcher takes both values by reference. The answer is
    // overwritten on failure too, so a handler that sets nothing leaves it null.
    int invoke(const char *name, const CDataValue &request = CDataValue(), CDataValue *answer = nullptr)
    {
        CDataValue in = request;
        CDataValue out;
        const int code = dispatcher.invoke(name, in, out);
        if (answer)
            *answer = out;
        return code;
    }
    int dial(int mode, CDataValue *answer = nullptr)
    {
        BLConnectionDialUp request;
        request.nDialMode = mode;
        request.strApn = QStringLiteral("internet");
        request.strAccount = QStringLiteral("acct");
        request.strUserName = QStringLiteral("user");
        // A text of its own, so that the log can be searched for it.
        request.strPassword = QStringLiteral("pw-secret");
        request.strNumber = QStringLiteral("*99#");
        // Comes back in the recorded call "ECMSetAuth user,3".
        request.nAuthType = 3;
        CDataValue value;
        GetDataValueFromStruct(request, value);
        return invoke("MESSAGE_CONNECT_DIALUP", value, answer);
    }
    int storedAutoConnect() const
    {
        CDataValue v;
        DeviceHost_Global::instance()->getGlobalDataByKey(QStringLiteral("KEY_AUTO_CONNECTVALUE"), v);
        // -99 means that nothing is stored; it differs from the values 0, 1 and 5 that the tests
        // store or expect.
        return v.isNull() ? -99 : v.asInt();
    }
};

template<class R>
R read(const CDataValue &value)
{
    R r;
    GetStructFromDataValue(value, r);
    return r;
}

// Fills every buffer to its last byte without a NUL, and tells null texts from empty ones.
class PdpProbe : public FakeAtSublayer
{
public:
    bool fillBuffers = false;
    QList<bool> nullArguments;
    int PDPGetContext(char *identifier, char *type, char *apn) override
    {
        if (!fillBuffers)
            return FakeAtSublayer::PDPGetContext(identifier, type, apn);
        // The caller must supply at least 8, 24 and 128 bytes. As no NUL is written, it also has
        // to end the texts itself, which leaves 7, 23 and 127 characters.
        std::memset(identifier, 'i', 8);
        std::memset(type, 't', 24);
        std::memset(apn, 'a', 128);
        return 0;
    }
    int PDPSetContext(const char *identifier, const char *type, const char *apn, const char *address) override
    {
        // In the order of the parameters: identifier, type, APN, address.
        nullArguments = {identifier == nullptr, type == nullptr, apn == nullptr, address == nullptr};
        return FakeAtSublayer::PDPSetContext(identifier, type, apn, address);
    }
};

} // namespace

class TestConnectService : public QObject
{
    Q_OBJECT

private slots:
    void dialByMode_data();
    void dialByMode();
    void withoutAtLayer();
    void reportTellsTheDialFailure_data();
    void reportTellsTheDialFailure();
    void routingByMode_data();
    void routingByMode();
    void statisticsWhileNotConnected();
    void pdpContext();
    void autoConnectQuery_data();
    void autoConnectQuery();
    void autoConnectSetReadsIntegerFlag();
    void deviceNameAndLogs();
};

// A SetAPN result of -1 is success, and 4 comes back to the caller as 1004. A missing device id
// gives 3 before any AT call is made.
void TestConnectService::dialByMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("ndisId");
    QTest::addColumn<QString>("modemId");
    QTest::addColumn<int>("setApnResult");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("atCalls");
    QTest::addColumn<bool>("pppStarted");

    // The two calls that make up an ECM activation; NDIS uses them as well, but without setting
    // the APN first.
    const QStringList ecm{"ECMSetAuth user,3", "ECMConnect"};
    QTest::newRow("modem") << 0 << "NDIS.usb0" << "MODEM.usb.ttyUSB2" << -1 << 0
                           << QStringList{"SetAPN internet"} << true;
    QTest::newRow("NDIS sets no APN") << 1 << "NDIS.usb0" << "" << -1 << 0 << ecm << false;
    QTest::newRow("ECM") << 2 << "" << "" << -1 << 0 << (QStringList{"SetAPN internet"} + ecm) << false;
    QTest::newRow("empty NDIS id") << 1 << "" << "MODEM.x.ttyUSB2" << -1 << 3 << QStringList() << false;
    // The port is what follows the last dot: MODEM.usb.ttyUSB2 gives ttyUSB2, and MODEM.usb. gives
    // nothing, which counts as no modem. Mode 7 also shows that a mode other than 1 and 2 is a
    // modem dial.
    QTest::newRow("modem id ends in a dot") << 7 << "" << "MODEM.usb." << -1 << 3 << QStringList() << false;
    QTest::newRow("no modem id") << 0 << "" << "" << -1 << 3 << QStringList() << false;
    // A failed SetAPN ends the dial there, before the user name is sent or a link is started.
    QTest::newRow("ECM, SetAPN fails") << 2 << "" << "" << 4 << 1004 << QStringList{"SetAPN internet"} << false;
    QTest::newRow("modem, SetAPN fails") << 0 << "" << "MODEM.usb.ttyUSB2" << 4 << 1004
                                         << QStringList{"SetAPN internet"} << false;
}

// Runs one dial and checks the answer, the exact AT calls and whether the PPP link was started.
void TestConnectService::dialByMode()
{
    QFETCH(int, mode);
    QFETCH(QString, ndisId);
    QFETCH(QString, modemId);
    QFETCH(int, setApnResult);
    QFETCH(int, code);
    QFETCH(QStringList, atCalls);
    QFETCH(bool, pppStarted);

    Harness h;
    DeviceHost_Global::instance()->setDeviceIDByDeviceName(QStringLiteral("NDIS"), ndisId);
    DeviceHost_Global::instance()->setDeviceIDByDeviceName(QStringLiteral("MODEM"), modemId);
    h.at->setResult(QStringLiteral("SetAPN"), setApnResult);
    // Drops the calls made during init, so the list compared below comes from the dial alone.
    h.at->clearCalls();

    CDataValue answer;
    QCOMPARE(h.dial(mode, &answer), code);
    const BLConnectState state = read<BLConnectState>(answer);
    QCOMPARE(state.nState, 1);  // success and failure alike
    // The state number is the same for success and failure, so the answer's result has to tell
    // them apart: converted, it must give the code the message returned.
    QCOMPARE(DeviceHost_Global::atError2IpcError(state.nResult), code);
    QVERIFY(state.strText.isEmpty());
    QCOMPARE(h.at->calls(), atCalls);
    // The mode is kept even when the dial was refused, so later requests follow the last attempt.
    QCOMPARE(h.plugin->dialMode(), mode);
    QCOMPARE(h.net->starts.size(), pppStarted ? 1 : 0);
    if (pppStarted)
        QCOMPARE(h.net->selected, QStringLiteral("svc-ttyUSB2"));
}

// Covers three ways of having no AT layer: a dial, a plug-in that was not initialised, and
// requests before any dial.
void TestConnectService::withoutAtLayer()
{
    {
        // The block ends this plug-in before the next one is made, since they share the sublayer
        // instance and the global data.
        Harness h(nullptr, false);
        for (int mode : {1, 2}) {
            CDataValue answer;
            QCOMPARE(h.dial(mode, &answer), 3);
            // The answer carries the AT result 38, which the message code turns into 3.
            QCOMPARE(read<BLConnectState>(answer).nResult, 38);
        }
        QVERIFY(h.at->calls().isEmpty());
    }

    {
        // Before init the plug-in has no AT layer: its direct hang-up (mode 2) is not ready.
        ScopedCmEnvironment env;
        CBusinessDispatcher dispatcher;
        CPluginConnectBusiness plugin(&dispatcher);
        CDataValue in;
        CDataValue out;
        QCOMPARE(plugin.handleDisConnectDialupReq(in, out), 3);
    }

    // A hang-up before any dial goes to the AT layer directly: without one, not ready.
    Harness fresh(nullptr, false);
    QCOMPARE(fresh.plugin->dialMode(), 2);
    QCOMPARE(fresh.invoke("MESSAGE_CONNECT_DISCONNECT"), 3);
    QCOMPARE(fresh.invoke("MESSAGE_GET_PDP_TYPE"), 3);
    // This query answers 1003 for a missing layer, the same code as for a failed AT command, where
    // the others answer 3.
    QCOMPARE(fresh.invoke("MESSAGE_GET_ECM_AUTO_CONNECT_STATE"), 1003);
}

// Each row makes one step of the dial fail and gives the text the user should read.
void TestConnectService::reportTellsTheDialFailure_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("failing");  // the AT operation that fails, or "start" for pppd's start
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    // Results above 100 are told with 100 taken off: 130 becomes error 30 and 233 becomes error
    // 133. Smaller ones, such as 4 or 2, are told as they are.
    QTest::newRow("ECM activation refused") << 2 << "ECMConnect" << 130
                                            << "The connection was refused: there is no network service (error 30).";
    QTest::newRow("ECM APN refused") << 2 << "SetAPN" << 233
                                     << "The connection was refused: the network does not offer the profile's "
                                        "access point (APN) (error 133).";
    QTest::newRow("ECM user name not sent") << 2 << "ECMSetAuth" << 4
                                            << "The connection failed: the modem cannot take the profile's access "
                                               "point, user name or password (code 4).";
    QTest::newRow("ECM activation unanswered") << 2 << "ECMConnect" << 2
                                               << "The connection failed: the modem did not answer in time (code 2).";
    QTest::newRow("modem APN refused") << 0 << "SetAPN" << 1
                                       << "The connection failed: the modem answered ERROR (code 1).";
    // Here -1 is the failure of the link start, although the same number means success for an AT
    // operation.
    QTest::newRow("modem link not started") << 0 << "start" << -1
                                            << "The connection failed: the dial-up link could not be started (code -1).";
}

// The report after a failed dial says why, at every ask, until the next dial, a hang-up or a link
// that came up after all.
void TestConnectService::reportTellsTheDialFailure()
{
    QFETCH(int, mode);
    QFETCH(QString, failing);
    QFETCH(int, result);
    QFETCH(QString, text);
    Harness h;
    if (failing == QLatin1String("start"))
        h.net->startResult = false;
    else
        h.at->setResult(failing, result);
    QCOMPARE(h.dial(mode), DeviceHost_Global::atError2IpcError(result));
    // Asks twice, because reading the report must not use up the failure.
    for (int ask = 0; ask < 2; ++ask) {
        CDataValue answer;
        QCOMPARE(h.invoke("MESSAGE_CONNECT_REPORT_EVENT", CDataValue(), &answer),
                 DeviceHost_Global::atError2IpcError(result));
        const BLConnectState report = read<BLConnectState>(answer);
        QCOMPARE(report.nResult, result);
        QCOMPARE(report.strText, text);
    }

    // A hang-up ends it; so does a dial that works.
    auto reportResult = [&h] {
        CDataValue answer;
        h.invoke("MESSAGE_CONNECT_REPORT_EVENT", CDataValue(), &answer);
        return read<BLConnectState>(answer).nResult;
    };
    QCOMPARE(h.invoke("MESSAGE_CONNECT_DISCONNECT"), 0);
    QCOMPARE(reportResult(), 0);
    // The fault is still set, so this dial fails again and gives the next one a failure to clear.
    h.dial(mode);
    QVERIFY(reportResult() != 0);
    // Undoes both kinds of fault; for a row that used the other kind, the line changes nothing.
    h.at->setResult(failing, -1);
    h.net->startResult = true;
    QCOMPARE(h.dial(mode), 0);
    QCOMPARE(reportResult(), 0);

    // A PPP link that ends by itself with an error tells pppd's reason.
    if (mode == 0) {
        // The last dial worked, so this failure comes from the link's own end and not from a
        // stored dial result.
        h.net->currentStatus = NetConnectionStatus::Disconnected;
        h.net->failureStatus = 16;
        CDataValue answer;
        QCOMPARE(h.invoke("MESSAGE_CONNECT_REPORT_EVENT", CDataValue(), &answer), DeviceHost_Global::atError2IpcError(-1));
        QCOMPARE(read<BLConnectState>(answer).nState, 4);
        QCOMPARE(read<BLConnectState>(answer).strText,
                 QStringLiteral("The connection failed: the modem hung up (pppd exit status 16)."));
    }
    // An activation whose answer went wrong but that was carried out: the link is up, no failure.
    if (mode == 2) {
        h.at->setResult(QStringLiteral("ECMConnect"), 2);
        h.dial(mode);
        // State 2 is connected. What the modem reports now has to win over the failure stored by
        // the dial just above.
        h.at->scriptedEcmState = 2;
        CDataValue answer;
        QCOMPARE(h.invoke("MESSAGE_CONNECT_REPORT_EVENT", CDataValue(), &answer), 0);
        QCOMPARE(read<BLConnectState>(answer).nState, 2);
        QCOMPARE(read<BLConnectState>(answer).strText, QString());
    }
}

// Modes 1 and 2 belong to the AT layer. Before any dial the plug-in counts as mode 2, so that row
// goes there too.
void TestConnectService::routingByMode_data()
{
    QTest::addColumn<int>("dialMode");  // -1: no dial before
    QTest::addColumn<bool>("toPpp");
    QTest::newRow("before any dial") << -1 << false;
    QTest::newRow("NDIS") << 1 << false;
    QTest::newRow("ECM") << 2 << false;
    QTest::newRow("modem 0") << 0 << true;
    QTest::newRow("modem 5") << 5 << true;
}

void TestConnectService::routingByMode()
{
    QFETCH(int, dialMode);
    QFETCH(bool, toPpp);
    Harness h;
    if (dialMode >= 0)
        h.dial(dialMode);
    h.at->clearCalls();
    // The back ends are given different states, 3 for PPP and 1 for ECM, so the state number in an
    // answer tells which of them was asked.
    h.net->currentStatus = NetConnectionStatus::Disconnecting;
    h.at->scriptedEcmState = 1;

    CDataValue answer;
    QCOMPARE(h.invoke("MESSAGE_CONNECT_REPORT_EVENT", CDataValue(), &answer), 0);
    QCOMPARE(read<BLConnectState>(answer).nState, toPpp ? 3 : 1);
    // Neither state is connected, so the code is 1001, yet the answer still carries the state.
    QCOMPARE(h.invoke("MESSAGE_CONNECT_GET_STATISTICS", CDataValue(), &answer), 1001);
    QCOMPARE(read<BLGetStatisticsCnf>(answer).connectState.nState, toPpp ? 3 : 1);
    QCOMPARE(h.invoke("MESSAGE_CONNECT_DISCONNECT"), 0);
    QCOMPARE(h.net->stops, toPpp ? 1 : 0);
    QCOMPARE(h.at->callsOf(QStringLiteral("ECMDisconnect")).size(), toPpp ? 0 : 1);
    // The report and the statistics request ask for the state once each, and the hang-up doesn't
    // ask, which makes 2.
    QCOMPARE(h.at->callsOf(QStringLiteral("ECMGetState")).size(), toPpp ? 0 : 2);
    QCOMPARE(h.net->statusCalls, toPpp ? 2 : 0);

    // Reset: ECM hangs up first, PPP only forgets its counters.
    h.at->clearCalls();
    h.plugin->reset();
    QCOMPARE(h.at->callsOf(QStringLiteral("ECMDisconnect")).size(), toPpp ? 0 : 1);
}

// Without a connection the counters must be those of a fresh record, not numbers from some earlier
// link.
void TestConnectService::statisticsWhileNotConnected()
{
    Harness h;
    h.at->scriptedEcmState = 4;
    CDataValue answer;
    QCOMPARE(h.invoke("MESSAGE_CONNECT_GET_STATISTICS", CDataValue(), &answer), 1001);
    const BLGetStatisticsCnf cnf = read<BLGetStatisticsCnf>(answer);
    QCOMPARE(cnf.nResult, 1);
    QCOMPARE(cnf.connectState.nState, 4);
    QVERIFY(RecordCodec::recordEquals(cnf.statistics, BLConnectionStatistics()));
}

// Writes a context, reads it back through the fake, then tries full buffers and a failing modem.
void TestConnectService::pdpContext()
{
    // Declared before the harness, which borrows it.
    PdpProbe probe;
    Harness h(&probe);
    BLSetPDPContext set;
    set.strPdpId = QStringLiteral("1");
    set.strPdpType = QStringLiteral("IP");
    CDataValue value;
    GetDataValueFromStruct(set, value);
    QCOMPARE(h.invoke("MESSAGE_SET_PDP_TYPE", value), 0);
    QCOMPARE(probe.nullArguments, (QList<bool>{false, false, true, true}));  // empty texts go as absent

    // With all four texts filled in, none may arrive as null; the reserved field is what goes out
    // as the address.
    set.strApn = QStringLiteral("web.example");
    set.strReserved = QStringLiteral("10.0.0.1");
    GetDataValueFromStruct(set, value);
    QCOMPARE(h.invoke("MESSAGE_SET_PDP_TYPE", value), 0);
    QCOMPARE(probe.nullArguments, (QList<bool>{false, false, false, false}));

    CDataValue answer;
    QCOMPARE(h.invoke("MESSAGE_GET_PDP_TYPE", CDataValue(), &answer), 0);
    // The values are those stored by the second request above, so this checks both directions.
    BLGetPDPContext got = read<BLGetPDPContext>(answer);
    QCOMPARE(got.strPdpId, QStringLiteral("1"));
    QCOMPARE(got.strPdpType, QStringLiteral("IP"));  // two characters, no trailing NULs
    QCOMPARE(got.strApn, QStringLiteral("web.example"));

    // Buffers full to the last byte: cut at 7, 23 and 127 characters.
    probe.fillBuffers = true;
    QCOMPARE(h.invoke("MESSAGE_GET_PDP_TYPE", CDataValue(), &answer), 0);
    got = read<BLGetPDPContext>(answer);
    QCOMPARE(got.strPdpId, QString(7, QLatin1Char('i')));
    QCOMPARE(got.strPdpType, QString(23, QLatin1Char('t')));
    QCOMPARE(got.strApn, QString(127, QLatin1Char('a')));

    // A failure answers nothing.
    probe.fillBuffers = false;
    probe.setResult(QStringLiteral("PDPGetContext"), 4);
    answer = CDataValue();
    QCOMPARE(h.invoke("MESSAGE_GET_PDP_TYPE", CDataValue(), &answer), 1004);
    QVERIFY(answer.isNull());
}

// A modem value other than 0 and 1 is answered as -1 but stored as 0. A failed query leaves the
// stored value alone, hence the 5 in the last row.
void TestConnectService::autoConnectQuery_data()
{
    QTest::addColumn<int>("modemValue");
    QTest::addColumn<int>("atResult");
    QTest::addColumn<int>("code");
    QTest::addColumn<CDataValue>("answer");
    QTest::addColumn<int>("stored");
    QTest::newRow("'1'") << 1 << -1 << 0 << CDataValue(1) << 1;
    QTest::newRow("'0'") << 0 << -1 << 0 << CDataValue(0) << 0;
    QTest::newRow("other byte") << 7 << -1 << 0 << CDataValue(-1) << 0;
    QTest::newRow("AT failure") << 1 << 4 << 1003 << CDataValue() << 5;
}

void TestConnectService::autoConnectQuery()
{
    QFETCH(int, modemValue);
    QFETCH(int, atResult);
    QFETCH(int, code);
    QFETCH(CDataValue, answer);
    QFETCH(int, stored);
    Harness h;
    QCOMPARE(h.storedAutoConnect(), 0);  // set by init
    // No query result gives 5, so it shows whether the stored value was written.
    DeviceHost_Global::instance()->setGlobalDataByKey(QStringLiteral("KEY_AUTO_CONNECTVALUE"), CDataValue(5));
    h.at->autoConnectValue = modemValue;
    h.at->setResult(QStringLiteral("ECMGetAutoConnect"), atResult);
    CDataValue out;
    QCOMPARE(h.invoke("MESSAGE_GET_ECM_AUTO_CONNECT_STATE", CDataValue(), &out), code);
    QCOMPARE(out, answer);
    QCOMPARE(h.storedAutoConnect(), stored);
}

// The flag comes as an integer, not a boolean, and must still reach the modem as 1. The stored
// value follows a successful set.
void TestConnectService::autoConnectSetReadsIntegerFlag()
{
    Harness h;
    // The main window sends {int, int}.
    CDataValue request(VALUE_TYPE_MAP);
    request.mapSet("nValue", CDataValue(1));
    request.mapSet("blFlag", CDataValue(1));
    QCOMPARE(h.invoke("MESSAGE_SET_ECM_AUTO_CONNECT_STATE", request), 0);
    QCOMPARE(h.at->callsOf(QStringLiteral("ECMSetAutoConnect")), QStringList{"ECMSetAutoConnect 1,1"});
    QCOMPARE(h.storedAutoConnect(), 1);

    h.at->setResult(QStringLiteral("ECMSetAutoConnect"), 2);
    request.mapSet("nValue", CDataValue(0));
    // The modem refused the 0, so the 1 stored before has to stay: the stored value mirrors what
    // the modem accepted.
    QCOMPARE(h.invoke("MESSAGE_SET_ECM_AUTO_CONNECT_STATE", request), 1002);
    QCOMPARE(h.storedAutoConnect(), 1);  // kept on failure
}

void TestConnectService::deviceNameAndLogs()
{
    // Starts before the harness, so that it catches everything the plug-in logs from its creation
    // on.
    LogCapture log;
    Harness h;
    CDataValue answer;
    QCOMPARE(h.invoke("MESSAGE_CONNECT_GET_DEVICE_NAME", CDataValue(), &answer), 0);
    // The MODEM id is set as well, but the answer names the NDIS device alone.
    QCOMPARE(answer.mapGetKeys(), QVector<QByteArray>{"NDIS"});
    QCOMPARE(answer.mapGet("NDIS").asQString(), QStringLiteral("NDIS.usb0"));
    // One dial for each of the modes 0, 1 and 2, so the password passes through the modem, NDIS
    // and ECM branches before the log is searched for it.
    for (int mode : {0, 1, 2})
        h.dial(mode);
    QVERIFY(log.contains(QStringLiteral("pluginconnectbusiness handleConnectDialupReq: handleConnectDialupReq: Entry.")));
    QVERIFY(log.contains(QStringLiteral("Dial up in Modem Mode, Modem ID is: ttyUSB2")));
    QVERIFY(!log.contains(QStringLiteral("pw-secret")));
    // Destroyed early so that its last log line can be checked; the reset in the harness
    // destructor then finds nothing to do.
    h.plugin.reset();
    QVERIFY(log.contains(QStringLiteral("Quit Device Process, reset connect module!")));
}

QTEST_GUILESS_MAIN(TestConnectService)
#include "tst_connect_service.moc"
