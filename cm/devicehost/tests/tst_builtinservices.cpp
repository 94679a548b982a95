// The requests DeviceHost answers itself, against the small modem, through the dispatcher.
#include "AtText.h"
#include "CAtEngine.h"
#include "CAtSublayer.h"
#include "CBuiltinServices.h"
#include "MiniModem.h"
#include "RecordValues.h"

#include "CBusinessDispatcher.h"
#include "CDataValue.h"
#include "CTimeScale.h"
#include "LogCapture.h"
#include "records/NetworkRecords.h"
#include "records/PinRecords.h"
#include "records/SystemRecords.h"
#include "records/UssdRecords.h"

#include <QtTest/QtTest>

#include <memory>

namespace {

// One call of the report sink. The sink's third argument, an int, is dropped, so the tests can
// check a report's name and data but not that number.
struct Report
{
    QByteArray name;
    CDataValue data;
};

// Joins the modem model, the AT engine, the layer above it, the dispatcher and the services into
// one working stack for a single test. Requests go in through call() and reports collect in
// reports. Unsolicited lines wait in lines until pump() hands them on, so a test decides when the
// services see them.
class Fixture
{
public:
    // The callback given to the services opens the port and then prepares the layer, portOpened()
    // before initialise(). It returns AT_NOT_READY without touching the layer when the open fails.
    // The constructor itself only opens the port, so initialise() is left to a request that uses
    // the callback, as MESSAGE_DEVICE_INIT does at the end of the last test.
    Fixture()
        : layer(&engine)
        , services(&layer, &dispatcher, [this] {
              QString error;
              if (!engine.open(modem.path(), &error))
                  return int(AT_NOT_READY);
              layer.portOpened();
              return layer.initialise();
          })
    {
        services.registerAll();
        dispatcher.setReportSink([this](const QByteArray &name, const CDataValue &data, int) {
            reports.append({name, data});
        });
        // Set before the port is opened, so that a line the modem sends straight away is kept. The
        // handler only stores the line under the lock, as it may run on another thread than the
        // test.
        engine.setUnsolicitedHandler([this](const QByteArray &line) {
            std::lock_guard<std::mutex> lock(linesMutex);
            lines.append(line);
        });
        engine.open(modem.path());
    }

    // Invokes a request as a client would and returns the dispatcher's code. The request is copied
    // first, so the caller's value can be compared with the answer afterwards. The answer is
    // written on failure too, from a fresh value, so nothing of an earlier call is left in it.
    int call(const char *name, const CDataValue &data = CDataValue(), CDataValue *answer = nullptr)
    {
        CDataValue request = data;
        CDataValue out;
        const int code = dispatcher.invoke(name, request, out);
        if (answer)
            *answer = out;
        return code;
    }

    // Hands the unsolicited lines that came in to the services, as the worker would.
    void pump(int waitMs = 200)
    {
        // Runs the event loop while waiting, so timers and queued events of the services go on
        // meanwhile. A line that arrives after waitMs stays in the list for the next pump().
        QTest::qWait(waitMs);
        QList<QByteArray> taken;
        {
            std::lock_guard<std::mutex> lock(linesMutex);
            // The list is swapped out under the lock and worked through after its release.
            // Handling a line can send further commands, as "$STKPEND" does, and the handler needs
            // the same non-recursive mutex for lines that come in meanwhile.
            taken.swap(lines);
        }
        for (const QByteArray &line : taken)
            services.handleUnsolicited(line);
    }

    // Decodes the USSD reports out of everything the sink has received, in order of arrival.
    // Indexes and sizes therefore count from the start of the test and leave out reports of other
    // kinds.
    QList<BLUssdReport> ussdReports() const
    {
        QList<BLUssdReport> out;
        for (const Report &r : reports) {
            if (r.name != "MESSAGE_RPT_RECEIVE_USSD")
                continue;
            BLUssdReport u;
            GetStructFromDataValue(r.data, u);
            out << u;
        }
        return out;
    }

    bool sent(const QByteArray &prefix) { return sentCount(prefix) > 0; }
    // Counts the commands the modem has received since the fixture was made, so the expected
    // numbers grow through a test. The match is on the start of the command: "AT+CPIN=" finds an
    // entered PIN but not the query "AT+CPIN?".
    int sentCount(const QByteArray &prefix)
    {
        int n = 0;
        for (const QByteArray &c : modem.peer().commands())
            n += c.startsWith(prefix) ? 1 : 0;
        return n;
    }

    // The order of the members matters. Each is built from those above it, engine before layer,
    // and layer and dispatcher before services, and they are destroyed the other way round.
    MiniModem modem;
    CAtEngine engine;
    CAtSublayer layer;
    CBusinessDispatcher dispatcher;
    CBuiltinServices services;
    QList<Report> reports;
    std::mutex linesMutex;
    QList<QByteArray> lines;
};

} // namespace

// Qt Test runs the private slots in order of declaration, and a slot with a matching _data
// function once for each row. Each run makes its own Fixture, so PIN counters, sessions and faults
// do not carry over from one to the next.
class TestBuiltinServices : public QObject
{
    Q_OBJECT
private slots:
    void pinFlow();
    void pinRefusedBeforeSending_data();
    void pinRefusedBeforeSending();
    void pinChangeAndEnableThatBlock();
    void noSimAndSimFailure_data();
    void noSimAndSimFailure();
    void pinStateTheModemTellsOnlyInPart_data();
    void pinStateTheModemTellsOnlyInPart();
    void networkInformation();
    void networkSelectionAndModes();
    void ussdSessions();
    void ussdTimeoutAndPortLoss();
    void networkInitiatedUssd();
    void ussdTextChecks_data();
    void ussdTextChecks();
    void simToolkit();
    void toolkitResponseChecks_data();
    void toolkitResponseChecks();
    void equipmentAndDeviceInit();
};

// Follows a SIM from waiting for its PIN (state 2) through three wrong entries to waiting for its
// PUK (state 3), then to unlocked (state 1). The steps build on each other, as each wrong entry
// lowers the modem's counter.
void TestBuiltinServices::pinFlow()
{
    Fixture f;
    CDataValue answer;
    QCOMPARE(f.call("MESSAGE_PIN_CHECK_STATE", CDataValue(), &answer), 0);
    BLPinCheckState state = read<BLPinCheckState>(answer);
    QCOMPARE(state.nSimState, 2);
    QCOMPARE(state.nPinAttemptsLeft, 3);
    QCOMPARE(state.nPukAttemptsLeft, 10);
    QCOMPARE(f.call("MESSAGE_PIN_GET_STATE", CDataValue(), &answer), 0);
    QCOMPARE(answer.asQString(), QStringLiteral("TRUE"));
    QCOMPARE(f.call("MESSAGE_PIN_VERIFY", CDataValue("0000")), 16);
    // One wrong entry has been made, so 2 of the 3 attempts are left. The later query with 3 gives
    // the PUK's count, still 10 because no PUK has been tried by then.
    QCOMPARE(f.call("MESSAGE_PIN_GET_INFO", CDataValue(2), &answer), 0);
    QCOMPARE(read<BLPINInfo>(answer).nAttemptsLeft, 2);
    QCOMPARE(f.call("MESSAGE_PIN_VERIFY", CDataValue("0000")), 16);
    QCOMPARE(f.call("MESSAGE_PIN_VERIFY", CDataValue("0000")), 16);
    QCOMPARE(f.call("MESSAGE_PIN_CHECK_STATE", CDataValue(), &answer), 0);
    QCOMPARE(read<BLPinCheckState>(answer).nSimState, 3);
    QCOMPARE(f.call("MESSAGE_PIN_GET_INFO", CDataValue(3), &answer), 0);
    QCOMPARE(read<BLPINInfo>(answer).nAttemptsLeft, 10);

    BLPINVerifyPukInfo puk;
    puk.strPuk = QStringLiteral("87654321");
    puk.strNewPin = QStringLiteral("4321");
    CDataValue pukValue;
    GetDataValueFromStruct(puk, pukValue);
    // A wrong PUK gives 20, where a wrong PIN gave 16. Attempts remain after it, so the right PUK
    // below still unlocks the SIM and sets the new PIN.
    QCOMPARE(f.call("MESSAGE_PIN_VERIFY_PUK", pukValue), 20);
    puk.strPuk = QStringLiteral("12345678");
    GetDataValueFromStruct(puk, pukValue);
    QCOMPARE(f.call("MESSAGE_PIN_VERIFY_PUK", pukValue), 0);
    QCOMPARE(f.call("MESSAGE_PIN_CHECK_STATE", CDataValue(), &answer), 0);
    QCOMPARE(read<BLPinCheckState>(answer).nSimState, 1);

    // The last PUK attempt gone: blocked for good.
    f.modem.pinAttempts = 0;
    f.modem.pukAttempts = 0;
    QCOMPARE(f.call("MESSAGE_PIN_CHECK_STATE", CDataValue(), &answer), 0);
    // The PUK counter makes the difference: with no PIN attempts but 10 for the PUK the state was
    // 3, and with both at 0 it is 17.
    QCOMPARE(read<BLPinCheckState>(answer).nSimState, 17);
}

// Each row breaks one rule and keeps the rest of the request valid, so the refusal can only come
// from that rule. The rows whose request carries a single value leave "second" empty.
void TestBuiltinServices::pinRefusedBeforeSending_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("pin too short") << QByteArray("MESSAGE_PIN_VERIFY") << QStringLiteral("123") << QString();
    QTest::newRow("pin too long") << QByteArray("MESSAGE_PIN_VERIFY") << QStringLiteral("123456789") << QString();
    // A quote inside the PIN would end the quoted parameter of the AT command early.
    QTest::newRow("pin with a quote") << QByteArray("MESSAGE_PIN_VERIFY") << QStringLiteral("12\"4") << QString();
    QTest::newRow("puk of 7") << QByteArray("MESSAGE_PIN_VERIFY_PUK") << QStringLiteral("1234567") << QStringLiteral("1234");
    QTest::newRow("new pin bad") << QByteArray("MESSAGE_PIN_VERIFY_PUK") << QStringLiteral("12345678") << QStringLiteral("12a4");
    QTest::newRow("change old bad") << QByteArray("MESSAGE_PIN_CHANGE") << QStringLiteral("1") << QStringLiteral("1234");
    QTest::newRow("enable bad") << QByteArray("MESSAGE_PIN_ENABLE") << QStringLiteral("12,3") << QString();
}

void TestBuiltinServices::pinRefusedBeforeSending()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, first);
    QFETCH(QString, second);
    Fixture f;
    CDataValue data;
    if (request == "MESSAGE_PIN_VERIFY") {
        data = CDataValue(first);
    } else if (request == "MESSAGE_PIN_VERIFY_PUK") {
        GetDataValueFromStruct(BLPINVerifyPukInfo{first, second}, data);
    } else if (request == "MESSAGE_PIN_CHANGE") {
        GetDataValueFromStruct(BLPINChangeInfo{first, second}, data);
    } else {
        // The last case is MESSAGE_PIN_ENABLE. A request name added to the rows without a branch
        // of its own would end up here with the wrong record.
        GetDataValueFromStruct(BLPINEnableInfo{true, first}, data);
    }
    QCOMPARE(f.call(request.constData(), data), 2003);
    // The code alone is not enough: a malformed PIN that reached the modem could use up one of the
    // SIM's attempts. The three prefixes stand for entering a PIN or PUK, changing a PIN and
    // switching the lock.
    QVERIFY(!f.sent("AT+CPIN=") && !f.sent("AT+CPWD") && !f.sent("AT+CLCK"));
}

// Changing the PIN and switching its lock report a wrong PIN differently, and differently again
// when it was the last attempt. The counter is set by hand before the steps that depend on it,
// because each wrong PIN lowers it.
void TestBuiltinServices::pinChangeAndEnableThatBlock()
{
    Fixture f;
    f.modem.pinEntered = true;
    CDataValue data, answer;
    GetDataValueFromStruct(BLPINChangeInfo{QStringLiteral("9999"), QStringLiteral("5555")}, data);
    QCOMPARE(f.call("MESSAGE_PIN_CHANGE", data, &answer), 20);
    QVERIFY(answer.isNull());
    f.modem.pinAttempts = 1;
    // The last attempt fails here, so the SIM now wants its PUK. The change then returns 1 with 3
    // as its answer, the same number as the PUK state, whereas with attempts left it returned 20
    // and no answer.
    QCOMPARE(f.call("MESSAGE_PIN_CHANGE", data, &answer), 1);
    QCOMPARE(answer.asInt(), 3);
    f.modem.pinAttempts = 3;
    GetDataValueFromStruct(BLPINEnableInfo{false, QStringLiteral("9999")}, data);
    QCOMPARE(f.call("MESSAGE_PIN_ENABLE", data), 20);
    f.modem.pinAttempts = 1;
    // On the last attempt the enable request returns 16, not the 1 that the change request gives.
    QCOMPARE(f.call("MESSAGE_PIN_ENABLE", data), 16);
    f.modem.pinAttempts = 3;
    GetDataValueFromStruct(BLPINEnableInfo{false, QStringLiteral("1234")}, data);
    QCOMPARE(f.call("MESSAGE_PIN_ENABLE", data), 0);
    QCOMPARE(f.call("MESSAGE_PIN_GET_STATE", CDataValue(), &answer), 0);
    // The right PIN with the flag false has switched the lock off, so the state that read "TRUE"
    // in pinFlow() is now "FALSE".
    QCOMPARE(answer.asQString(), QStringLiteral("FALSE"));
    GetDataValueFromStruct(BLPINChangeInfo{QStringLiteral("1234"), QStringLiteral("5555")}, data);
    QCOMPARE(f.call("MESSAGE_PIN_CHANGE", data), 0);
    QCOMPARE(f.modem.pin, QByteArray("5555"));
}

// The CME errors 10, 13 and 15 are given to the state query and to the PIN entry. The 13 expected
// from the entry is a result code and not the modem's number passed on, since errors 10 and 15
// lead to it as well.
void TestBuiltinServices::noSimAndSimFailure_data()
{
    QTest::addColumn<int>("cme");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("verify");
    QTest::newRow("no SIM") << 10 << 0 << 13;
    QTest::newRow("SIM failure") << 13 << 18 << 13;
    QTest::newRow("wrong SIM") << 15 << 18 << 13;
}

void TestBuiltinServices::noSimAndSimFailure()
{
    QFETCH(int, cme);
    QFETCH(int, state);
    QFETCH(int, verify);
    Fixture f;
    const QByteArray error = "\r\n+CME ERROR: " + QByteArray::number(cme) + "\r\n";
    // The key stops before "?" and "=", so that the query and the entry both get the error.
    f.modem.faults.insert("AT+CPIN", error);
    CDataValue answer;
    // A missing or failed SIM is a valid answer to this request: the code stays 0 and the state
    // carries the news.
    QCOMPARE(f.call("MESSAGE_PIN_CHECK_STATE", CDataValue(), &answer), 0);
    QCOMPARE(read<BLPinCheckState>(answer).nSimState, state);
    QCOMPARE(f.call("MESSAGE_PIN_VERIFY", CDataValue("1234")), verify);
}

// State and counters come from two modem commands, so either can fail without the other. When
// "AT+CPINR" gives nothing, the state from "AT+CPIN?" still holds and both counts are -1, which
// keeps "unknown" apart from 0, "none left". In the last row the state is the unknown one, 99,
// while the counts 3 and 10 are still read.
void TestBuiltinServices::pinStateTheModemTellsOnlyInPart_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("pinAttempts");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("pinLeft");
    QTest::addColumn<int>("pukLeft");
    const QByteArray error = "\r\nERROR\r\n";
    QTest::newRow("PIN, +CPINR refused") << QByteArray("AT+CPINR") << error << 3 << 2 << -1 << -1;
    QTest::newRow("PUK, +CPINR refused") << QByteArray("AT+CPINR") << error << 0 << 3 << -1 << -1;
    QTest::newRow("PUK, +CPINR without counts") << QByteArray("AT+CPINR") << QByteArray("\r\nOK\r\n") << 0 << 3 << -1 << -1;
    QTest::newRow("unknown +CPIN answer") << QByteArray("AT+CPIN?") << QByteArray("\r\n+CPIN: VENDOR LOCK\r\n\r\nOK\r\n")
                                          << 3 << 99 << 3 << 10;
}

void TestBuiltinServices::pinStateTheModemTellsOnlyInPart()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, answer);
    QFETCH(int, pinAttempts);
    QFETCH(int, state);
    QFETCH(int, pinLeft);
    QFETCH(int, pukLeft);
    Fixture f;
    f.modem.pinAttempts = pinAttempts;
    f.modem.faults.insert(command, answer);
    // The capture must exist before the call whose log lines it is to collect.
    LogCapture log;
    CDataValue value;
    QCOMPARE(f.call("MESSAGE_PIN_CHECK_STATE", CDataValue(), &value), 0);
    const BLPinCheckState checked = read<BLPinCheckState>(value);
    QCOMPARE(checked.nSimState, state);
    QCOMPARE(checked.nPinAttemptsLeft, pinLeft);
    QCOMPARE(checked.nPukAttemptsLeft, pukLeft);
    // An unknown answer is logged, without what the modem said.
    const QStringList lines = log.linesContaining(QStringLiteral("not one DeviceHost knows"));
    QCOMPARE(lines.size(), state == 99 ? 1 : 0);
    for (const QString &line : lines)
        QVERIFY2(!line.contains(QLatin1String("VENDOR")), qPrintable(line));
}

// Checks how the modem's operator, signal and registration answers become one BLNetworkInfo, then
// the registration record and the operator list. The tables change one value of the modem at a
// time and ask again.
void TestBuiltinServices::networkInformation()
{
    Fixture f;
    QCOMPARE(f.call("MESSAGE_NETWORK_INIT"), 0);
    QVERIFY(f.sent("AT+CREG=2"));
    // This serves the SIM read behind strAltName. The bytes 48 61 6C 6C 6F are the letters of
    // "Hallo"; the leading 01 and the FF filling must not turn up in the name.
    f.modem.faults.insert("AT+CRSM=176,28486", "\r\n+CRSM: 144,0,\"0148616C6C6FFFFFFFFFFFFFFFFFFFFFFF\"\r\nOK\r\n");
    CDataValue answer;
    QCOMPARE(f.call("MESSAGE_NETWORK_GET_INFO", CDataValue(), &answer), 0);
    BLNetworkInfo info = read<BLNetworkInfo>(answer);
    QCOMPARE(info.nSelectMode, 0);
    QCOMPARE(info.nOperatorFormat, 2);
    QCOMPARE(info.strOperatorName, QStringLiteral("26201"));
    QCOMPARE(info.nAccessTech, 7);
    QCOMPARE(info.nSignalLevel, 4);
    QCOMPARE(info.nRoamState, 0);
    QCOMPARE(info.nServiceType, 8);
    QCOMPARE(info.nRegState, 1);
    QCOMPARE(info.nAltNameFlag, 2);
    QCOMPARE(info.strAltName, QStringLiteral("Hallo"));

    // Signal and registration tables.
    const int rssi[][2] = {{0, 0}, {1, 0}, {2, 1}, {7, 1}, {8, 2}, {14, 3}, {25, 4}, {26, 5}, {31, 5}, {99, 6}};
    // Most rows sit on the edge of a level: 1 gives 0 and 2 gives 1, 7 gives 1 and 8 gives 2, 25
    // gives 4 and 26 gives 5. The value 99, which +CSQ uses for "not known", has level 6 to itself
    // and does not count as a strong signal.
    for (const auto &row : rssi) {
        f.modem.rssi = row[0];
        QCOMPARE(f.call("MESSAGE_NETWORK_GET_INFO", CDataValue(), &answer), 0);
        QCOMPARE(read<BLNetworkInfo>(answer).nSignalLevel, row[1]);
    }
    const int roam[][2] = {{1, 0}, {5, 1}, {0, 2}, {2, 2}, {4, 2}, {3, 3}};
    // Registration 1 is home and 5 is roaming. 0, 2 and 4 share state 2, while 3, a denied
    // registration, keeps a state of its own.
    for (const auto &row : roam) {
        f.modem.registration = row[0];
        QCOMPARE(f.call("MESSAGE_NETWORK_GET_INFO", CDataValue(), &answer), 0);
        info = read<BLNetworkInfo>(answer);
        QCOMPARE(info.nRoamState, row[1]);
        if (row[0] != 1 && row[0] != 5) {
            QCOMPARE(info.strOperatorName, QString());  // unregistered
            QCOMPARE(info.nServiceType, 0);
        }
    }
    // Registered for data only, or the circuit state unknown: the packet registration tells
    // roaming from home; it is never taken over a circuit registration.
    const struct { const char *creg; const char *cgreg; int roam; } packet[] = {
        {"\r\n+CREG: 2,0\r\nOK\r\n", "\r\n+CGREG: 2,5,\"00C3\",\"0000A13F\",7\r\nOK\r\n", 1},
        {"\r\n+CREG: 2,2\r\nOK\r\n", "\r\n+CGREG: 0,1\r\nOK\r\n", 0},
        {"\r\nERROR\r\n", "\r\n+CGREG: 0,5\r\nOK\r\n", 1},
        {"\r\n+CREG: 2,0\r\nOK\r\n", "\r\n+CGREG: 0,3\r\nOK\r\n", 2},
        {"\r\n+CREG: 2,0\r\nOK\r\n", "\r\nERROR\r\n", 2},
        {"\r\n+CREG: 2,1\r\nOK\r\n", "\r\n+CGREG: 0,5\r\nOK\r\n", 0},
        {"\r\n+CREG: 2,5\r\nOK\r\n", "\r\n+CGREG: 0,1\r\nOK\r\n", 1},
    };
    // The loop before left the modem at 3. It is made registered again so that it names its
    // operator, while the faults below replace only the two registration answers.
    f.modem.registration = 5;
    // In the first row circuit state 0 with packet state 5 gives roaming. In the last two rows the
    // circuit state is 1 or 5 and wins over a packet state that says the opposite.
    for (const auto &row : packet) {
        f.modem.faults.insert("AT+CREG?", row.creg);
        f.modem.faults.insert("AT+CGREG?", row.cgreg);
        QCOMPARE(f.call("MESSAGE_NETWORK_GET_INFO", CDataValue(), &answer), 0);
        info = read<BLNetworkInfo>(answer);
        // The name is expected in the rows with roam state 2 as well, so it does not depend on the
        // registration answers.
        QCOMPARE(info.strOperatorName, QStringLiteral("26201"));
        QVERIFY2(info.nRoamState == row.roam, row.creg);
    }
    // Without this the next request would still read the answers of the last row.
    f.modem.faults.remove("AT+CREG?");
    f.modem.faults.remove("AT+CGREG?");
    f.modem.registration = 1;
    QCOMPARE(f.call("NETWORK_GET_REG_STATE", CDataValue(), &answer), 0);
    const BLNetRegState reg = read<BLNetRegState>(answer);
    QCOMPARE(reg.nRegState, 1);
    QCOMPARE(reg.strLac, QStringLiteral("00C3"));
    QCOMPARE(reg.strCellId, QStringLiteral("0000A13F"));
    QCOMPARE(reg.nAccessTech, 7);

    QCOMPARE(f.call("MESSAGE_NETWORK_GET_LIST", CDataValue(), &answer), 0);
    const BLNetworkListCnf list = read<BLNetworkListCnf>(answer);
    QCOMPARE(list.lstItems.size(), 2);
    QCOMPARE(list.lstItems[1].strLongName, QStringLiteral("Beta"));
    QCOMPARE(list.lstItems[1].strNumericName, QStringLiteral("26202"));
    QCOMPARE(list.lstItems[1].nStatus, 1);
    QCOMPARE(list.lstItems[1].nAccessTech, 2);
}

// Covers choosing an operator by hand and automatically, then the table of radio modes in both
// directions. The same record is changed from step to step, so a field set earlier stays in force
// until the record is replaced.
void TestBuiltinServices::networkSelectionAndModes()
{
    Fixture f;
    BLNetworkSet set;
    set.nSelectMode = 1;
    set.nOperatorFormat = 2;
    set.strOperatorName = QStringLiteral("26202");
    CDataValue data, answer;
    GetDataValueFromStruct(set, data);
    QCOMPARE(f.call("MESSAGE_NETWORK_SET", data, &answer), 0);
    QCOMPARE(answer, data);
    QCOMPARE(f.modem.currentOperator, QByteArray("26202"));
    // With flag 4 the access technology is sent as the last parameter of AT+COPS, here the final
    // 2.
    set.nRequestFlags = 4;
    set.nAccessTech = 2;
    GetDataValueFromStruct(set, data);
    QCOMPARE(f.call("MESSAGE_NETWORK_SET", data), 0);
    // A numeric operator goes out as UCS2 hex too, four hex digits for each character: "26202"
    // becomes 0032 0036 0032 0030 0032.
    QVERIFY(f.sent("AT+COPS=1,2,\"00320036003200300032\",2"));
    // A network code has 5 or 6 digits, so 4 and 7 digits are refused, and so is a letter among
    // them.
    for (const QString &bad : {QStringLiteral("2620"), QStringLiteral("2620x1"), QStringLiteral("2620111")}) {
        set.strOperatorName = bad;
        GetDataValueFromStruct(set, data);
        QCOMPARE(f.call("MESSAGE_NETWORK_SET", data), 2003);
    }
    // Format 0 is the long name, which may have 16 characters; 17 is one too many.
    set.nOperatorFormat = 0;
    set.strOperatorName = QString(17, QLatin1Char('x'));
    GetDataValueFromStruct(set, data);
    QCOMPARE(f.call("MESSAGE_NETWORK_SET", data), 2003);
    // A fresh record drops the name, flags and technology left from above. Its defaults ask for
    // automatic selection, seen as mode 0 at the modem.
    set = BLNetworkSet();
    GetDataValueFromStruct(set, data);
    QCOMPARE(f.call("MESSAGE_NETWORK_SET", data), 0);
    QCOMPARE(f.modem.copsMode, 0);

    const int modes[][2] = {{25, 0}, {22, 1}, {29, 2}, {12, 3}, {31, 4}, {28, 7}, {30, 8}, {99, 0}};
    // Both 25 and the unlisted 99 read as mode 0. Setting goes the other way, mode 1 to 22. Mode 5
    // has no row in the table and is refused as a bad value, while the band requests give a code
    // of their own, 2005.
    for (const auto &row : modes) {
        f.modem.ws46 = row[0];
        QCOMPARE(f.call("NETWORK_GET_MODE", CDataValue(), &answer), 0);
        QCOMPARE(answer.asInt(), row[1]);
    }
    QCOMPARE(f.call("NETWORK_SET_MODE", CDataValue(1)), 0);
    QCOMPARE(f.modem.ws46, 22);
    QCOMPARE(f.call("NETWORK_SET_MODE", CDataValue(5)), 2003);
    QCOMPARE(f.call("NETWORK_GET_BAND"), 2005);
    QCOMPARE(f.call("NETWORK_SET_BAND", CDataValue(1)), 2005);
}

// One owner holds the session at a time. The modem's status 1 keeps it open for a reply and status
// 0 closes it, so "*100#" opens a menu and "1" finishes it.
void TestBuiltinServices::ussdSessions()
{
    Fixture f;
    f.modem.pinEntered = true;
    f.modem.ussdAnswers.insert(QStringLiteral("*100#"), {{1, QStringLiteral("1 Balance 2 Bundles")}});
    f.modem.ussdAnswers.insert(QStringLiteral("1"), {{0, QStringLiteral("Balance 5.00")}});
    CDataValue answer;
    const CDataValue first = ussd(0, QStringLiteral("*100#"), QStringLiteral("usage"));
    QCOMPARE(f.call("MESSAGE_USSD_SENDCMD", first, &answer), 0);
    QCOMPARE(answer, first);
    // The call returns once the request is taken. The network's text comes later as an unsolicited
    // line, so there is no report before pump().
    f.pump();
    QCOMPARE(f.ussdReports().size(), 1);
    QCOMPARE(f.ussdReports()[0].nStatus, 1);
    QCOMPARE(f.ussdReports()[0].strOwner, QStringLiteral("usage"));
    QCOMPARE(f.ussdReports()[0].strText, QStringLiteral("1 Balance 2 Bundles"));

    // Another owner neither sends nor ends the open session.
    const CDataValue other = ussd(0, QStringLiteral("*101#"), QStringLiteral("balance"));
    QCOMPARE(f.call("MESSAGE_USSD_SENDCMD", other, &answer), 2004);
    QCOMPARE(answer, other);
    const int commands = f.modem.peer().commands().size();
    QCOMPARE(f.call("MESSAGE_USSD_SENDCMD", ussd(1, QString(), QStringLiteral("balance"))), 0);
    // The other owner's cancel returns 0 but has no effect; the unchanged command count shows that
    // nothing went to the modem.
    QCOMPARE(f.modem.peer().commands().size(), commands);
    QVERIFY(f.services.ussdSessionOpen());

    QCOMPARE(f.call("MESSAGE_USSD_SENDCMD", ussd(0, QStringLiteral("1"), QStringLiteral("usage"))), 0);
    f.pump();
    QCOMPARE(f.ussdReports().size(), 2);
    QCOMPARE(f.ussdReports()[1].nStatus, 0);
    QCOMPARE(f.ussdReports()[1].strText, QStringLiteral("Balance 5.00"));
    QVERIFY(!f.services.ussdSessionOpen());
    // The other owner's "*101#" is missing here, as it was refused before being sent.
    QCOMPARE(f.modem.ussdRequests, (QStringList{QStringLiteral("*100#"), QStringLiteral("1")}));

    // The owner's cancel ends its session; the network's "+CUSD: 2" after it is dropped.
    QCOMPARE(f.call("MESSAGE_USSD_SENDCMD", ussd(0, QStringLiteral("*100#"), QStringLiteral("usage"))), 0);
    f.pump();
    QCOMPARE(f.call("MESSAGE_USSD_SENDCMD", ussd(1, QString(), QStringLiteral("usage"))), 0);
    QVERIFY(f.sent("AT+CUSD=2"));
    f.pump();
    // Two reports from the first session and the menu of the second make three. The cancel adds
    // none.
    QCOMPARE(f.ussdReports().size(), 3);
    QVERIFY(!f.services.ussdSessionOpen());
}

// No answer is set up for "*100#" here, so the session stays open until something else ends it:
// first the time-out with status 256, then the loss of the port with 257.
void TestBuiltinServices::ussdTimeoutAndPortLoss()
{
    Fixture f;
    f.modem.pinEntered = true;
    f.services.setUssdTimeout(150);
    QCOMPARE(f.call("MESSAGE_USSD_SENDCMD", ussd(0, QStringLiteral("*100#"), QStringLiteral("usage"))), 0);
    QTRY_COMPARE(f.ussdReports().size(), 1);
    QCOMPARE(f.ussdReports()[0].nStatus, 256);
    QCOMPARE(f.ussdReports()[0].strOwner, QStringLiteral("usage"));
    QVERIFY(!f.services.ussdSessionOpen());
    // Twice the time-out, long enough for a timer that was still running to fire again.
    QTest::qWait(300);
    QCOMPARE(f.ussdReports().size(), 1);  // never a second time-out

    // A minute is far longer than the test takes, so the report that follows can only come from
    // portLost(). It is there when portLost() returns, with no pump() in between.
    f.services.setUssdTimeout(60000);
    QCOMPARE(f.call("MESSAGE_USSD_SENDCMD", ussd(0, QStringLiteral("*100#"), QStringLiteral("usage"))), 0);
    f.services.portLost();
    QCOMPARE(f.ussdReports().size(), 2);
    QCOMPARE(f.ussdReports()[1].nStatus, 257);
    QVERIFY(!f.services.ussdSessionOpen());
}

void TestBuiltinServices::networkInitiatedUssd()
{
    Fixture f;
    f.modem.pinEntered = true;
    // Sends a question that no page asked for and checks that it opens a session with an empty
    // owner. The time-out starts when pump() hands the line over after its wait, so the session is
    // still open here even with the 150 ms set further down, less than the 200 ms pump() waits.
    auto question = [&f] {
        f.modem.peer().send("\r\n+CUSD: 1,\"" + AtText::toUcs2Hex(QStringLiteral("Reply 1 to confirm")) + "\",72\r\n");
        f.pump();
        QVERIFY(f.services.ussdSessionOpen());
        QCOMPARE(f.ussdReports().last().strOwner, QString());
    };
    // Any page's cancel ends a question nobody has answered, and the modem is told.
    question();
    QCOMPARE(f.call("MESSAGE_USSD_SENDCMD", ussd(1, QString(), QStringLiteral("STATISTICS_AVAILABLE"))), 0);
    QCOMPARE(f.sentCount("AT+CUSD=2"), 1);
    QVERIFY(!f.services.ussdSessionOpen());
    f.pump();  // the network's "+CUSD: 2" after it is no report
    QCOMPARE(f.ussdReports().size(), 1);

    // No other page sends into the open question; the USSD page's answer goes to it and the
    // session becomes that page's.
    question();
    QCOMPARE(f.call("MESSAGE_USSD_SENDCMD", ussd(0, QStringLiteral("*100#"), QStringLiteral("STATISTICS_AVAILABLE"))),
             2004);
    QCOMPARE(f.modem.ussdRequests, QStringList());
    QCOMPARE(f.call("MESSAGE_USSD_SENDCMD", ussd(0, QStringLiteral("1"), QStringLiteral("PluginUSSD"))), 0);
    QCOMPARE(f.modem.ussdRequests, QStringList{QStringLiteral("1")});
    // The same cancel ended the unowned question above. Now the session belongs to "PluginUSSD",
    // so it returns 0 and leaves the session open.
    QCOMPARE(f.call("MESSAGE_USSD_SENDCMD", ussd(1, QString(), QStringLiteral("STATISTICS_AVAILABLE"))), 0);
    QVERIFY(f.services.ussdSessionOpen());
    QCOMPARE(f.call("MESSAGE_USSD_SENDCMD", ussd(1, QString(), QStringLiteral("PluginUSSD"))), 0);
    QCOMPARE(f.sentCount("AT+CUSD=2"), 2);
    f.pump();

    // Unanswered until the time-out: reported 256 and ended at the modem too.
    f.services.setUssdTimeout(150);
    const int reports = f.ussdReports().size();
    question();
    // The question itself and its time-out add one report each.
    QTRY_COMPARE(f.ussdReports().size(), reports + 2);
    QCOMPARE(f.ussdReports().last().nStatus, 256);
    QVERIFY(!f.services.ussdSessionOpen());
    // Two cancels by pages came before, and the time-out adds the third.
    QCOMPARE(f.sentCount("AT+CUSD=2"), 3);
}

// The limit is 182 characters, which at 7 bits each fill 160 octets (182 * 7 = 1274 bits). The
// extension row uses the braces and the euro sign from the GSM extension table, while the Chinese
// character is in neither table.
void TestBuiltinServices::ussdTextChecks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::newRow("empty") << QString() << 2003;
    QTest::newRow("182") << QString(182, QLatin1Char('1')) << 0;
    QTest::newRow("183") << QString(183, QLatin1Char('1')) << 2003;
    QTest::newRow("extension") << QStringLiteral("*100*{1}#\u20ac") << 0;
    QTest::newRow("outside the alphabet") << QStringLiteral("*100#\u4e2d") << 2003;
    // Unlike in a PIN, a quote and a comma are allowed here, and the test checks that they reach
    // the modem unchanged.
    QTest::newRow("quote is fine") << QStringLiteral("*1\",2#") << 0;
}

void TestBuiltinServices::ussdTextChecks()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    Fixture f;
    f.modem.pinEntered = true;
    QCOMPARE(f.call("MESSAGE_USSD_SENDCMD", ussd(0, text, QStringLiteral("o"))), code);
    QCOMPARE(f.modem.ussdRequests, code == 0 ? QStringList{text} : QStringList());
}

// Follows a toolkit command from the modem's "$STKPEND" line through the report to the answer that
// ends it. The toolkit map holds the lines the modem gives for each command number; 17 is the
// menu. A command's lines must be in the map before its "$STKPEND" is pumped, because the services
// fetch them then.
void TestBuiltinServices::simToolkit()
{
    Fixture f;
    CDataValue answer;
    // Neither a menu nor a pending command: the modem's error.
    QCOMPARE(f.call("MESSAGE_SAT_INIT", CDataValue(), &answer), 1104);
    f.modem.toolkit.insert(17, {"+STGI: \"Menu\"", "+STGI: 1,3,\"News\",0", "+STGI: 2,3,\"Games\",0"});
    QCOMPARE(f.call("MESSAGE_SAT_INIT", CDataValue(), &answer), 0);
    QCOMPARE(answer.asQString(), QStringLiteral("+STGI: \"Menu\"\r\n+STGI: 1,3,\"News\",0\r\n+STGI: 2,3,\"Games\",0"));
    // Nothing pending: a code of the reply table.
    QCOMPARE(f.call("MESSAGE_SAT_GET_CURRENT_PROACTIVE_COMMAND"), 2003);

    f.modem.toolkit.insert(3, {"+STGI: 0,\"Enter code\",0,4,8"});
    f.modem.peer().send("\r\n$STKPEND: 3\r\n");
    f.pump();
    QCOMPARE(f.reports.size(), 1);
    QCOMPARE(f.reports[0].name, QByteArray("MESSAGE_SAT_PROACTIVE_CMD"));
    QCOMPARE(f.reports[0].data.asQString(), QStringLiteral("+STGI: 0,\"Enter code\",0,4,8"));
    // The menu still comes first while a command is pending.
    QCOMPARE(f.call("MESSAGE_SAT_INIT", CDataValue(), &answer), 0);
    QVERIFY(answer.asQString().startsWith(QLatin1String("+STGI: \"Menu\"")));
    QCOMPARE(f.call("MESSAGE_SAT_GET_CURRENT_PROACTIVE_COMMAND"), 0);
    // Asking for the current command raises its report again instead of returning the text, so the
    // count goes from 1 to 2.
    QCOMPARE(f.reports.size(), 2);
    // Without a menu, the pending command answers the init.
    f.modem.toolkit.remove(17);
    QCOMPARE(f.call("MESSAGE_SAT_INIT", CDataValue(), &answer), 0);
    QCOMPARE(answer.asQString(), QStringLiteral("+STGI: 0,\"Enter code\",0,4,8"));

    // Neither a menu choice nor an answer the modem refuses ends the pending command.
    QCOMPARE(f.call("MESSAGE_SAT_TERMINAL_RESPONSE", CDataValue("AT+STGR=0,1,\r")), 0);
    f.modem.faults.insert("AT+STGR=3", "\r\nERROR\r\n");
    QCOMPARE(f.call("MESSAGE_SAT_TERMINAL_RESPONSE", CDataValue("AT+STGR=3,1,\"0031\"\r")), 1001);
    QCOMPARE(f.call("MESSAGE_SAT_GET_CURRENT_PROACTIVE_COMMAND"), 0);
    f.modem.faults.remove("AT+STGR=3");
    QCOMPARE(f.call("MESSAGE_SAT_TERMINAL_RESPONSE", CDataValue("AT+STGR=3,1,\"0031\"\r")), 0);
    // The refused answer is not in the modem's list, which holds only the two it accepted, without
    // their closing CR.
    QCOMPARE(f.modem.toolkitResponses, (QList<QByteArray>{"AT+STGR=0,1,", "AT+STGR=3,1,\"0031\""}));
    // Answered: the modem is not asked for that command again, though it would still give it.
    const int asked = f.sentCount("AT+STGI=3");
    QCOMPARE(f.call("MESSAGE_SAT_INIT", CDataValue(), &answer), 1104);
    QCOMPARE(f.call("MESSAGE_SAT_GET_CURRENT_PROACTIVE_COMMAND"), 2003);
    QCOMPARE(f.sentCount("AT+STGI=3"), asked);

    // The SIM ending its session leaves nothing pending either.
    f.modem.toolkit.insert(1, {"+STGI: 0,\"Done\",0"});
    f.modem.toolkit.insert(20, {"+STGI: 20"});
    f.modem.peer().send("\r\n$STKPEND: 1\r\n");
    f.pump();
    QCOMPARE(f.call("MESSAGE_SAT_GET_CURRENT_PROACTIVE_COMMAND"), 0);
    f.modem.peer().send("\r\n$STKPEND: 20\r\n");
    f.pump();
    // The end of the session is reported like a command but is not kept as pending, and it clears
    // command 1, which was pending until then.
    QCOMPARE(f.reports.last().data.asQString(), QStringLiteral("+STGI: 20"));
    QCOMPARE(f.call("MESSAGE_SAT_GET_CURRENT_PROACTIVE_COMMAND"), 2003);
    // The response is raw AT text from the client, so its form is checked in full. These have a CR
    // in the middle with a second command behind it, no closing CR, a different command, and a
    // quoted "x".
    for (const char *bad : {"AT+STGR=3,1\r;ATD123\r", "AT+STGR=3,1", "AT+CPIN=1234\r", "AT+STGR=3,1,\"x\"\r"})
        QCOMPARE(f.call("MESSAGE_SAT_TERMINAL_RESPONSE", CDataValue(bad)), 2003);
    QCOMPARE(f.call("MESSAGE_SAT_TERMINAL_RESPONSE",
                    CDataValue(QByteArray("AT+STGR=") + QByteArray(1020, '1') + '\r')), 2003);
    // Still the two from before: none of the refused responses reached the modem.
    QCOMPARE(f.modem.toolkitResponses.size(), 2);
}

// Starts from one good response and spoils it in one way per row. The over-long row is well formed
// otherwise, so its length alone is refused: 13 characters in front, 1010 digits, a quote and a CR
// make 1025.
void TestBuiltinServices::toolkitResponseChecks_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<int>("result");
    const QByteArray good = "AT+STGR=3,1,\"0031\"\r";
    QTest::newRow("taken") << good << 0;
    QTest::newRow("trailing LF") << good + '\n' << 2003;
    QTest::newRow("trailing CR") << good + '\r' << 2003;
    // Ctrl-Z and ESC end or abandon a text entry at a modem, so neither may pass through inside a
    // command.
    QTest::newRow("Ctrl-Z") << QByteArray("AT+STGR=3,1,\"0031\"\x1A\r") << 2003;
    QTest::newRow("ESC") << QByteArray("AT+STGR=3,1,\"0031\"\x1B\r") << 2003;
    QTest::newRow("unbalanced quote") << QByteArray("AT+STGR=3,1,\"0031\r") << 2003;
    QTest::newRow("quote opened again") << QByteArray("AT+STGR=3,1,\"0031\",\"\r") << 2003;
    QTest::newRow("over-long") << QByteArray("AT+STGR=3,1,\"" + QByteArray(1010, '1') + "\"\r") << 2003;
}

void TestBuiltinServices::toolkitResponseChecks()
{
    QFETCH(QByteArray, response);
    QFETCH(int, result);
    Fixture f;
    // No toolkit command is pending in this fixture, and the good response is accepted all the
    // same.
    QCOMPARE(f.call("MESSAGE_SAT_TERMINAL_RESPONSE", CDataValue(response)), result);
    QCOMPARE(f.sentCount("AT+STGR="), result == 0 ? 1 : 0);
    // The response brings its own closing CR. The modem must not see a second one next to the one
    // that ends the command.
    QCOMPARE(f.modem.peer().strayCarriageReturns(), 0);
}

// Reads the equipment data before and after the PIN, then closes the port to show which requests
// need it open. The closing comes last because it leaves the other requests failing until
// MESSAGE_DEVICE_INIT has run.
void TestBuiltinServices::equipmentAndDeviceInit()
{
    Fixture f;
    // The faults map serves here to supply ordinary answers, not errors.
    f.modem.faults.insert("AT+CGMI", "\r\nMaker\r\nOK\r\n");
    f.modem.faults.insert("AT$HWVER?", "\r\n$HWVER: \"HW-2\"\r\nOK\r\n");
    CDataValue answer;
    // PIN not entered: no IMSI, the rest is there.
    QCOMPARE(f.call("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO", CDataValue(), &answer), 0);
    BLEquipmentInfo info = read<BLEquipmentInfo>(answer);
    QCOMPARE(info.strManufacturer, QStringLiteral("Maker"));
    QCOMPARE(info.strHardwareVersion, QStringLiteral("HW-2"));
    QCOMPARE(info.strImei, QStringLiteral("490154203237518"));
    // The IMSI cannot be read before the PIN is entered. It stays empty and the request still
    // succeeds with the other fields filled.
    QCOMPARE(info.strImsi, QString());
    QCOMPARE(info.strIccid, QStringLiteral("89491234567890123456"));
    f.modem.pinEntered = true;
    QCOMPARE(f.call("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO", CDataValue(), &answer), 0);
    QCOMPARE(read<BLEquipmentInfo>(answer).strImsi, QStringLiteral("262017654321098"));
    QCOMPARE(f.call("MESSAGE_SYSTEM_GET_CUREF", CDataValue(), &answer), 0);
    QCOMPARE(answer.asQString(), QStringLiteral("CUREF-1"));
    // The own number as digits with an international type.
    f.modem.faults.insert("AT+CNUM", "\r\n+CNUM: ,\"" + AtText::toUcs2Hex(QStringLiteral("4930123456")) + "\",145\r\nOK\r\n");
    QCOMPARE(f.call("MESSAGE_SYSTEM_GET_DIAG_INFO", CDataValue(VALUE_TYPE_NULL), &answer), 0);
    // Type 145 marks an international number, so the "+" missing from the modem's digits is put in
    // front.
    QCOMPARE(read<BLDiagInfo>(answer).strOwnNumber, QStringLiteral("+4930123456"));

    QCOMPARE(f.call("MESSAGE_DEVICE_INIT"), 0);
    QVERIFY(f.sent("AT+CSCS=\"UCS2\""));
    QVERIFY(f.sent("AT+CNMI=2,1,0,2,0"));
    f.engine.close();
    // These requests fail with 3 on a closed port and do not open it themselves. Only the init
    // below goes through the fixture's callback, which opens the port again.
    QCOMPARE(f.call("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO"), 3);
    QCOMPARE(f.call("MESSAGE_PIN_CHECK_STATE"), 3);
    QCOMPARE(f.call("MESSAGE_DEVICE_INIT"), 0);  // opens the port again
    QVERIFY(f.engine.isOpen());
}

// Runs the tests under a QCoreApplication, without a GUI. That gives the event loop which the
// waits and the USSD time-outs need.
QTEST_GUILESS_MAIN(TestBuiltinServices)
#include "tst_builtinservices.moc"
