// The AT layer and the built-in services against the simulated modem, in-process on a
// pseudo-terminal, starting from the shipped default scenario.
#include "AtText.h"
#include "CallbackTable.h"
#include "CAtEngine.h"
#include "CAtSublayer.h"
#include "CBuiltinServices.h"
#include "RecordValues.h"

#include "CBusinessDispatcher.h"
#include "CDataValue.h"
#include "CTimeScale.h"
#include "ModemSimulator.h"
#include "records/NetworkRecords.h"
#include "records/PinRecords.h"
#include "records/SystemRecords.h"
#include "records/UssdRecords.h"

#include <QtTest/QtTest>

#include <memory>
#include <mutex>

namespace {

// The whole stack for one test: simulator, engine, layer, dispatcher and services. Requests go in
// through call(); what the services report is collected in reports, and unsolicited lines wait in
// lines until pump() hands them on. Each test checks ok first, as a failed step in the constructor
// only clears it.
struct SimFixture
{
    explicit SimFixture(bool enterPin = true)
        : layer(&engine)
        , services(&layer, &dispatcher, [this] {
              // The services get this function to call. It opens the engine on the simulator's
              // terminal and sets up the layer again, and gives AT_NOT_READY if the terminal
              // cannot be opened.
              if (!engine.open(sim.ptyPath()))
                  return int(AT_NOT_READY);
              layer.portOpened();
              return layer.initialise();
          })
    {
        QString error;
        // Each step needs the one before: the terminal's path comes from the started simulator,
        // and the engine opens that path. The first failure ends the chain and leaves its reason
        // in error.
        ok = sim.loadScenario(QStringLiteral(MODEMSIM_DEFAULT_SCENARIO), &error) && sim.start(&error)
            && engine.open(sim.ptyPath(), &error);
        if (!ok)
            qWarning("simulator: %s", qPrintable(error));
        // Lines are only stored here, not handled. The mutex is shared with takeLines(), since the
        // handler may be called from another thread than the test's.
        engine.setUnsolicitedHandler([this](const QByteArray &line) {
            std::lock_guard<std::mutex> lock(linesMutex);
            lines.append(line);
        });
        services.registerAll();
        dispatcher.setReportSink([this](const QByteArray &name, const CDataValue &data, int) {
            reports.append({name, data});
        });
        layer.portOpened();
        ok = ok && layer.initialise() == AT_OK;
        // Without this the SIM stays locked, which is the starting point of the PIN tests.
        if (enterPin)
            ok = ok && engine.execute("AT+CPIN=\"1234\"").result == AT_OK;
    }

    // The dispatcher works on a copy, so the caller's data stays as it was. The answer is filled
    // in whatever the code is, and may be left out when only the code matters.
    int call(const char *name, const CDataValue &data = CDataValue(), CDataValue *answer = nullptr)
    {
        CDataValue request = data;
        CDataValue out;
        const int code = dispatcher.invoke(name, request, out);
        if (answer)
            *answer = out;
        return code;
    }

    // Unsolicited lines waiting (up to waitMs) go to the services, as on the worker.
    QList<QByteArray> takeLines(int waitMs)
    {
        // Waits the given time with the event loop running, and takes the lock only afterwards, so
        // the handler can add lines meanwhile.
        QTest::qWait(waitMs);
        std::lock_guard<std::mutex> lock(linesMutex);
        QList<QByteArray> taken;
        // The swap empties the shared list, so each line is taken once.
        taken.swap(lines);
        return taken;
    }
    void pump(int waitMs)
    {
        // The lock is free again by the time the services run, so new lines can arrive while they
        // work; those wait for the next call.
        for (const QByteArray &line : takeLines(waitMs))
            services.handleUnsolicited(line);
    }

    ModemSimulator sim;
    CAtEngine engine;
    CAtSublayer layer;
    CBusinessDispatcher dispatcher;
    CBuiltinServices services;
    QList<QPair<QByteArray, CDataValue>> reports;
    std::mutex linesMutex;
    QList<QByteArray> lines;
    bool ok = false;
};

// Lets the shared scenarios of CallbackTable run against the simulator. It keeps a reference to
// the fixture, which must outlive it.
class SimHarness : public LayerHarness
{
public:
    explicit SimHarness(SimFixture &f)
        : m_f(f)
    {
    }
    TInterfaceAtSublayer &layer() override { return m_f.layer; }
    // The first argument is not used: the simulator chooses the index when the PDU is delivered.
    void putSim(int, const QByteArray &pduHex) override { m_f.sim.deliverPdu(pduHex); }
    QList<QByteArray> simPdus() override
    {
        QList<QByteArray> out;
        for (const ModemSmsEntry &e : m_f.sim.state().messages)
            out << e.pdu;
        return out;
    }
    // Tops the store up from whatever it holds to its capacity, counting on each delivery to add
    // one message.
    void fillSim() override
    {
        const QByteArray filler = CallbackTable::deliverHex(QStringLiteral("filler"));
        while (m_f.sim.state().messages.size() < m_f.sim.state().smsCapacity)
            m_f.sim.deliverPdu(filler);
    }
    QList<QByteArray> sentPdus() override { return m_f.sim.submittedPdus(); }

private:
    SimFixture &m_f;
};

// The index is what follows the last comma: +CMTI: "SM",7 gives 7. A line without a comma is
// converted whole, which gives 0 unless it is a number.
int indexOf(const QByteArray &line)
{
    return line.mid(line.lastIndexOf(',') + 1).toInt();
}

} // namespace

class TestSimulator : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init before and cleanup after each test function and each data row, so the
    // scale goes back to 1.0 even when a test fails.
    void init() { CTimeScale::setScale(0.05); }
    void cleanup() { CTimeScale::setScale(1.0); }
    void callbackTable_data();
    void callbackTable();
    void deviceAndContexts();
    void listKeepsUnreadAndJoinsParts();
    void sendAndPhonebook();
    void phonebookNumberTypes();
    void faultRules_data();
    void faultRules();
    void pinAndNetwork();
    void pukWithoutAttemptCounts();
    void ussdAndToolkit();
    void networkQuestionNobodyAnswered();
};

// Only the row number travels through the data table; callbackTable() fetches the scenarios again,
// so their order must be the same on both calls.
void TestSimulator::callbackTable_data()
{
    QTest::addColumn<int>("row");
    const auto scenarios = CallbackTable::scenarios();
    for (int i = 0; i < scenarios.size(); ++i)
        QTest::newRow(scenarios.at(i).name) << i;
}

// Each scenario gets a fixture of its own. The deletion goes over keys(), which is a separate
// list, so messages can leave the store while the loop runs.
void TestSimulator::callbackTable()
{
    QFETCH(int, row);
    SimFixture f;
    QVERIFY(f.ok);
    // The table starts from an empty SIM store.
    for (int index : f.sim.state().messages.keys())
        QCOMPARE(f.engine.execute("AT+CMGD=" + QByteArray::number(index)).result, 0);
    SimHarness harness(f);
    PcStoreRecorder pc;
    // The recorder takes the PC side of the message store and has to be attached before the
    // scenario moves or saves anything there.
    pc.attach(f.layer);
    CallbackTable::scenarios().at(row).run(harness, pc);
}

// Values go in through the layer and are checked in the simulator's state or by reading them back.
// The identities expected first are those of the default scenario.
void TestSimulator::deviceAndContexts()
{
    SimFixture f;
    QVERIFY(f.ok);
    TDeviceInfo info;
    QCOMPARE(f.layer.GetDeviceInfo(info), 0);
    QCOMPARE(QByteArray(info.szIMSI), QByteArray("001010123456789"));
    QCOMPARE(QByteArray(info.szIMEI), QByteArray("350000000000017"));
    QCOMPARE(QByteArray(info.szICCID), QByteArray("8900101000000000017"));
    char centre[24];
    QCOMPARE(f.layer.SMSGetServiceCenter(centre), 0);
    QCOMPARE(QByteArray(centre), QByteArray("+15550000000"));
    QCOMPARE(f.layer.SMSSetServiceCenter("+15550000999"), 0);
    QCOMPARE(f.sim.state().serviceCentre, QStringLiteral("+15550000999"));

    QCOMPARE(f.layer.SetAPN("internet.sim", 0), 0);
    char id[8], type[24], apn[128];
    QCOMPARE(f.layer.PDPGetContext(id, type, apn), 0);
    QCOMPARE(QByteArray(apn), QByteArray("internet.sim"));
    // Context 2 is written beside the one SetAPN used, and is looked up in the simulator under its
    // number.
    QCOMPARE(f.layer.PDPSetContext("2", "IPV4V6", "web.sim", "10.1.2.3"), 0);
    QCOMPARE(f.sim.state().contexts.value(2).address, QStringLiteral("10.1.2.3"));
    QCOMPARE(f.layer.ECMSetAuth("user", "secret", 2), 0);
    QCOMPARE(f.sim.state().authPassword, QStringLiteral("secret"));
    QCOMPARE(f.sim.state().authProtocol, 2);
    int state = -1;
    QCOMPARE(f.layer.ECMConnect(), 0);
    QCOMPARE(f.layer.ECMGetState(state), 0);
    // The layer's code for connected is 2, and after the disconnect below it is 4.
    QCOMPARE(state, 2);
    QCOMPARE(f.layer.ECMDisconnect(), 0);
    QCOMPARE(f.layer.ECMGetState(state), 0);
    QCOMPARE(state, 4);
    QCOMPARE(f.layer.ECMSetAutoConnect(1, true), 0);
    char autoValue[10];
    QCOMPARE(f.layer.ECMGetAutoConnect(autoValue), 0);
    QCOMPARE(autoValue[0], '1');
}

void TestSimulator::listKeepsUnreadAndJoinsParts()
{
    SimFixture f;
    QVERIFY(f.ok);
    auto items = CallbackTable::list(f.layer);
    // Six messages are stored but five items are listed, since the two parts of the long text
    // count as one.
    QCOMPARE(items.size(), size_t(5));
    // The shipped long text is one item, joined from its two stored parts; one text is in UCS2.
    QCOMPARE(items[4].nIndex, 5 + SimReferenceBase);
    QCOMPARE(items[4].nPartCount, 2);
    QCOMPARE(items[4].nPartsPresent, 2);
    QVERIFY(QString::fromStdWString(items[4].content).endsWith(QLatin1String("at reduced speed. To check your balance, "
                                                                             "send *100# or open the usage page. Thank "
                                                                             "you for choosing Simnet, we hope you enjoy it.")));
    QCOMPARE(QString::fromStdWString(items[3].content), QString::fromUtf8("Grüße aus Zürich ☺ Bis bald!"));
    // The layer's reference for a SIM message is its index plus SimReferenceBase, so index 2 reads
    // as 2 + SimReferenceBase. Code that looks into the simulator's store has to subtract it
    // again.
    QCOMPARE(items[1].nIndex, 2 + SimReferenceBase);
    QCOMPARE(items[1].nStatus, 0);
    QCOMPARE(QString::fromStdWString(items[1].content), QStringLiteral("Are we still on for lunch?"));
    // The stored time is 10:45:30 UTC and the layer gives local time, so the expected hour is
    // converted too and the test holds in any time zone.
    const QDateTime local = QDateTime(QDate(2026, 3, 2), QTime(10, 45, 30), Qt::UTC).toLocalTime();
    QCOMPARE(int(items[1].dateTime.hour), local.time().hour());
    QCOMPARE(int(items[1].dateTime.second), 30);
    QCOMPARE(items[2].nMsgType, 1);
    QCOMPARE(items[2].nStatus, 3);
    QCOMPARE(f.sim.state().messages.value(2).status, 1);  // the modem marked it read
    // Listing a second time still shows the text as unread, although the modem has it as read: the
    // layer keeps that itself until SMSModifyTag is called.
    items = CallbackTable::list(f.layer);
    QCOMPARE(items[1].nStatus, 0);
    QCOMPARE(f.layer.SMSModifyTag(items[1].nIndex, 0), 0);
    items = CallbackTable::list(f.layer);
    QCOMPARE(items[1].nStatus, 1);

    // Parts arriving one by one: the second is a further part of the first.
    const QString text = QString(153, QLatin1Char('a')) + QString(153, QLatin1Char('b')) + QStringLiteral("end");
    // A part of a joined GSM text holds 153 characters, so these 153 + 153 + 3 = 309 make three
    // parts: all a, all b, and "end". Parts 1 and 3 are delivered and part 2 never is.
    int first = 0, third = 0;
    QString error;
    QVERIFY2(f.sim.deliverTextPart(QStringLiteral("+15550100009"), text, 77, 1, &first, &error), qPrintable(error));
    QList<QByteArray> lines = f.takeLines(100);
    QCOMPARE(lines.size(), 1);
    TSmsListItem item;
    int arrival = -1;
    QCOMPARE(f.layer.SMSReadNewSMS(lines[0].constData(), item, arrival), 0);
    // Arrival 0 is a new message; the later part gives 3, a further part of a message already
    // known.
    QCOMPARE(arrival, 0);
    QCOMPARE(item.nIndex, first + SimReferenceBase);
    QVERIFY(f.sim.deliverTextPart(QStringLiteral("+15550100009"), text, 77, 3, &third, &error));
    lines = f.takeLines(100);
    QCOMPARE(lines.size(), 1);
    // The line names the index of the new part, but the item read through it keeps the reference
    // of the first part, so both arrivals lead to the same message.
    QCOMPARE(indexOf(lines[0]), third);
    QCOMPARE(f.layer.SMSReadNewSMS(lines[0].constData(), item, arrival), 0);
    QCOMPARE(arrival, 3);
    QCOMPARE(item.nIndex, first + SimReferenceBase);
    QCOMPARE(item.nPartsPresent, 2);
    // The parts present are joined in order and the absent one leaves no mark: 153 times a, then
    // "end".
    QCOMPARE(QString::fromStdWString(item.content), text.left(153) + QStringLiteral("end"));
    items = CallbackTable::list(f.layer);
    QCOMPARE(items.size(), size_t(6));
    // The count is the three parts the message was sent in, although only two are stored.
    QCOMPARE(items[5].nPartCount, 3);
    int operation = 0;
    // One delete removes every stored part of the item: the store goes from 8 messages back to 6.
    QCOMPARE(f.layer.SMSDelete(items[5].nIndex, operation), 0);
    QCOMPARE(f.sim.state().messages.size(), 6);

    // Moving to the PC and back keeps the message whole on one side at every step.
    PcStoreRecorder pc;
    pc.attach(f.layer);
    int pcRef = -1;
    // pcRef receives the message's new reference on the PC, which the move back needs. The SIM
    // count falls to 5 and then returns to 6.
    QCOMPARE(f.layer.SMSMoveSMS(items[0].nIndex, false, SMS_STORAGE_PC, pcRef, 0), 0);
    QCOMPARE(f.sim.state().messages.size(), 5);
    int simRef = -1;
    QCOMPARE(f.layer.SMSMoveSMS(pcRef, false, SMS_STORAGE_SIM, simRef, 0), 0);
    // The PC copy is gone once the message is back on the SIM, so it is not held twice.
    QVERIFY(pc.inbox.empty());
    QCOMPARE(f.sim.state().messages.size(), 6);
    // The message may return to another index than before, so it is looked up by the reference the
    // move gave.
    QCOMPARE(SmsPdu::decodeHex(f.sim.state().messages.value(simRef - SimReferenceBase).pdu).text,
             QStringLiteral("Welcome to Simnet!"));
}

void TestSimulator::sendAndPhonebook()
{
    SimFixture f;
    QVERIFY(f.ok);
    // 24 in the hours byte is expected as validity 167 in each PDU: 143 for 12 hours plus 24 steps
    // of half an hour.
    const unsigned char profile[4] = {1, 0, 0, 24};
    QCOMPARE(f.layer.SMSSetProfile(profile), 0);
    QCOMPARE(f.layer.SMSSetDeliveryReport(true), 0);
    TSmsSendItem item;
    std::strcpy(item.szNumber, "+15550100003");
    // The euro sign takes two septets, so the text needs 162 and goes out in two parts, each with
    // its own validity and report request.
    item.content = (QString(160, QLatin1Char('x')) + QStringLiteral("\u20ac")).toStdWString();
    int total = 0;
    // Adds up the steps it is given through the data pointer; the sum is 2 for the two parts.
    auto progress = [](void *data, int step, bool &) { *static_cast<int *>(data) += step; return true; };
    QCOMPARE(f.layer.SMSSendSMS(item, progress, &total), 0);
    QCOMPARE(total, 2);
    const QList<QByteArray> sent = f.sim.submittedPdus();
    QCOMPARE(sent.size(), 2);
    QString joined;
    for (const QByteArray &pdu : sent) {
        const SmsPdu::SmsMessage m = SmsPdu::decodeHex(pdu);
        QCOMPARE(m.number, QStringLiteral("+15550100003"));
        QCOMPARE(m.validity, 167);
        QVERIFY(m.statusReportRequested);
        joined += m.text;
    }
    QCOMPARE(joined, QString(160, QLatin1Char('x')) + QStringLiteral("\u20ac"));

    std::vector<TPbItem> contacts;
    QCOMPARE(f.layer.PBReadList(contacts), 0);
    QCOMPARE(contacts.size(), size_t(3));
    QCOMPARE(QString::fromStdWString(contacts[0].info.name), QStringLiteral("Alice"));
    QCOMPARE(QByteArray::fromStdString(contacts[2].info.number), QByteArray("5550100"));
    int totalEntries = 0, used = 0;
    QCOMPARE(f.layer.PBGetStorageInfo(totalEntries, used), 0);
    QCOMPARE(totalEntries, 10);
    QCOMPARE(used, 3);
    TPbBaseInfo info;
    // The accented letter and the quotes must reach the store unchanged, although a quote also
    // ends a string in an AT command.
    info.name = L"Zo\u00e9 \"Z\"";
    info.number = "+4930123";
    int index = 0;
    QCOMPARE(f.layer.PBWrite(0, info, index), 0);
    // The layer finds a free index by itself and returns it: 3, as the three entries already there
    // have other indexes.
    QCOMPARE(index, 3);
    QCOMPARE(f.sim.state().phonebooks.value(QStringLiteral("SM")).entries.value(3).name, QStringLiteral("Zo\u00e9 \"Z\""));
    info.name = std::wstring(15, L'n');
    // 15 characters are too many for a name here. Nothing is stored, as the count below shows.
    QCOMPARE(f.layer.PBWrite(0, info, index), 4);
    info.name = L"Filler";
    // Three entries, the one just written and these six make 3 + 1 + 6 = 10, the whole SIM store,
    // so the next write gets 120.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(f.layer.PBWrite(0, info, index), 0);
    QCOMPARE(f.layer.PBWrite(0, info, index), 120);
    // The device store has its own free indexes; a layer that has not read it yet finds them too.
    const int before = f.sim.state().phonebooks.value(QStringLiteral("ME")).entries.size();
    // The first argument chooses the store: 0 is the SIM's "SM" and 1 the device's "ME", which
    // still has room while the SIM is full.
    QCOMPARE(f.layer.PBWrite(1, info, index), 0);
    QCOMPARE(f.layer.PBWrite(1, info, index), 0);
    // A second layer on the same engine knows nothing of the two writes before it and has to find
    // the free index from the modem. Had it reused one of theirs, the count would be before + 2.
    CAtSublayer fresh(&f.engine);
    info.name = L"Third";
    QCOMPARE(fresh.PBWrite(1, info, index), 0);
    const auto entries = f.sim.state().phonebooks.value(QStringLiteral("ME")).entries;
    QCOMPARE(entries.size(), before + 3);
    QCOMPARE(entries.value(index).name, QStringLiteral("Third"));
    // Writing to the device store must not change what the layer knows of the SIM store, which is
    // still full.
    QCOMPARE(f.layer.PBWrite(0, info, index), 120);
}

// The type beside each number says whether it is international; the page gets the number as dialled.
void TestSimulator::phonebookNumberTypes()
{
    SimFixture f;
    QVERIFY(f.ok);
    // Type 145 is international: a plus is put in front when the stored number lacks one, and not
    // doubled when it has one. With type 129 the number is read as stored, with or without a plus.
    const struct {
        const char *stored;
        int type;
        const char *read;
    } entries[] = {
        {"15550100062", 145, "+15550100062"},
        {"+15550100063", 145, "+15550100063"},
        {"05550100064", 129, "05550100064"},
        {"+15550100065", 129, "+15550100065"},
    };
    int index = 0;
    for (const auto &e : entries) {
        ++index;
        // The entry is written with a plain command and not through PBWrite, so that the test sets
        // the type itself. Number and name are sent as UCS2 hex.
        const QByteArray command = "AT+CPBW=" + QByteArray::number(index) + ",\""
            + AtText::toUcs2Hex(QString::fromLatin1(e.stored)) + "\"," + QByteArray::number(e.type) + ",\""
            + AtText::toUcs2Hex(QStringLiteral("Entry %1").arg(index)) + '"';
        QCOMPARE(f.engine.execute(command).result, 0);
        const ModemPhonebookEntry stored = f.sim.state().phonebooks.value(QStringLiteral("SM")).entries.value(index);
        // The modem still holds the number without the plus, so a plus in the list read below was
        // added by the layer.
        QCOMPARE(stored.number, QString::fromLatin1(e.stored));
        QCOMPARE(stored.type, e.type);
    }
    std::vector<TPbItem> contacts;
    QCOMPARE(f.layer.PBReadList(contacts), 0);
    // Sorted by index, so the check depends neither on the order of the list nor on other entries
    // in it.
    QMap<int, QByteArray> numbers;
    for (const TPbItem &item : contacts)
        numbers.insert(item.nIndex, QByteArray::fromStdString(item.info.number));
    for (int i = 0; i < int(sizeof entries / sizeof entries[0]); ++i)
        QCOMPARE(numbers.value(i + 1), QByteArray(entries[i].read));
}

void TestSimulator::faultRules_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("lineLength");
    // The layer's result for the first query: 1 for a plain error, 100 + 13 = 113 for a CME error
    // with the rule's code 13, 2 for no answer, and 0 when the true answer still follows the
    // garbage.
    QTest::addColumn<int>("result");
    QTest::newRow("error") << int(ModemFaultRule::Error) << 0 << 1;
    QTest::newRow("cme") << int(ModemFaultRule::CmeError) << 0 << 113;
    QTest::newRow("silence") << int(ModemFaultRule::Silence) << 0 << 2;
    QTest::newRow("garbage") << int(ModemFaultRule::Garbage) << 40 << 0;
    // 102400 characters in one line, to show that an overlong line does not cost the answer after
    // it.
    QTest::newRow("100 KiB line") << int(ModemFaultRule::Garbage) << 100 * 1024 << 0;
}

void TestSimulator::faultRules()
{
    QFETCH(int, action);
    QFETCH(int, lineLength);
    QFETCH(int, result);
    SimFixture f;
    QVERIFY(f.ok);
    ModemFaultRule rule;
    // The pattern is a regular expression, so plus and question mark are escaped to match the
    // query itself.
    rule.pattern = QStringLiteral("\\+CPMS\\?");
    rule.action = ModemFaultRule::Action(action);
    rule.code = 13;
    rule.lineLength = lineLength;
    // The rule applies once, so the second query below gets a normal answer. It shows that no
    // fault leaves the engine out of step with the modem.
    rule.times = 1;
    f.sim.addFaultRule(rule);
    TSmsStorageState state;
    QCOMPARE(f.layer.SMSGetStorageState(state), result);
    if (result == 0)
        QCOMPARE(state.nSimTotal, 20);
    // The next command is answered as usual.
    QCOMPARE(f.layer.SMSGetStorageState(state), 0);
    // Messages are counted and not items: the long text uses two of the six.
    QCOMPARE(state.nSimUsed, 6);
}

void TestSimulator::pinAndNetwork()
{
    // The fixture leaves the PIN out, so the services first meet a locked SIM.
    SimFixture f(false);
    QVERIFY(f.ok);
    CDataValue answer;
    QCOMPARE(f.call("MESSAGE_PIN_CHECK_STATE", CDataValue(), &answer), 0);
    // State 2 is a SIM waiting for its PIN; after the right one below it is 1.
    QCOMPARE(read<BLPinCheckState>(answer).nSimState, 2);
    QCOMPARE(f.call("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO", CDataValue(), &answer), 0);
    // The IMSI cannot be read before the PIN is entered and is left empty. The rest of the record
    // is filled in all the same, and the call succeeds.
    QCOMPARE(read<BLEquipmentInfo>(answer).strImsi, QString());
    QCOMPARE(read<BLEquipmentInfo>(answer).strHardwareVersion, QStringLiteral("HW-B2"));
    // A wrong PIN gives 16, and one failed attempt does not stop the right PIN from being accepted
    // next.
    QCOMPARE(f.call("MESSAGE_PIN_VERIFY", CDataValue("1111")), 16);
    QCOMPARE(f.call("MESSAGE_PIN_VERIFY", CDataValue("1234")), 0);
    QCOMPARE(f.call("MESSAGE_PIN_CHECK_STATE", CDataValue(), &answer), 0);
    QCOMPARE(read<BLPinCheckState>(answer).nSimState, 1);
    QCOMPARE(f.call("MESSAGE_SYSTEM_GET_DIAG_INFO", CDataValue(VALUE_TYPE_NULL), &answer), 0);
    const BLDiagInfo diag = read<BLDiagInfo>(answer);
    QCOMPARE(diag.strImsi, QStringLiteral("001010123456789"));
    QCOMPARE(diag.strOwnNumber, QStringLiteral("+15550100001"));
    QCOMPARE(diag.strQcnVersion, QStringLiteral("QCN-7.1"));
    QCOMPARE(f.call("MESSAGE_SYSTEM_GET_CUREF", CDataValue(), &answer), 0);
    QCOMPARE(answer.asQString(), QStringLiteral("SD100-2AALEU1"));

    QCOMPARE(f.call("MESSAGE_NETWORK_INIT"), 0);
    QCOMPARE(f.call("MESSAGE_NETWORK_GET_INFO", CDataValue(), &answer), 0);
    BLNetworkInfo info = read<BLNetworkInfo>(answer);
    // The operator's name is its numeric code; the readable names are in fields of their own.
    QCOMPARE(info.strOperatorName, QStringLiteral("00101"));
    QCOMPARE(info.strLongName, QStringLiteral("Simnet One"));
    QCOMPARE(info.nAltNameFlag, 2);
    QCOMPARE(info.strAltName, QStringLiteral("Simnet"));
    QCOMPARE(info.nSignalLevel, 4);
    QCOMPARE(info.nServiceType, 8);
    QCOMPARE(f.call("MESSAGE_NETWORK_GET_LIST", CDataValue(), &answer), 0);
    const BLNetworkListCnf list = read<BLNetworkListCnf>(answer);
    QCOMPARE(list.lstItems.size(), 3);
    QCOMPARE(list.lstItems[1].strLongName, QStringLiteral("Simnet Two"));
    QCOMPARE(list.lstItems[1].strNumericName, QStringLiteral("00102"));
    QCOMPARE(list.lstItems[2].nStatus, 3);
    // A manual choice has to show on both sides: the simulator changes operator, and the service
    // then reports select mode 1.
    QCOMPARE(f.call("MESSAGE_NETWORK_SET", manualSelection(QStringLiteral("00102"))), 0);
    QCOMPARE(f.sim.state().currentOperator, QStringLiteral("00102"));
    QCOMPARE(f.call("MESSAGE_NETWORK_GET_INFO", CDataValue(), &answer), 0);
    QCOMPARE(read<BLNetworkInfo>(answer).nSelectMode, 1);
    CDataValue data;
    // A record with its default values asks for automatic selection, which takes the simulator
    // back to mode 0.
    GetDataValueFromStruct(BLNetworkSet(), data);
    QCOMPARE(f.call("MESSAGE_NETWORK_SET", data), 0);
    QCOMPARE(f.sim.state().selectionMode, 0);
    QCOMPARE(f.call("NETWORK_GET_MODE", CDataValue(), &answer), 0);
    QCOMPARE(answer.asInt(), 0);
    QCOMPARE(f.call("NETWORK_GET_REG_STATE", CDataValue(), &answer), 0);
    QCOMPARE(read<BLNetRegState>(answer).strLac, QStringLiteral("1A2B"));
}

void TestSimulator::pukWithoutAttemptCounts()
{
    // A modem that refuses "+CPINR": the SIM wants its PUK, with the attempts unknown; never
    // "blocked for good".
    SimFixture f(false);
    QVERIFY(f.ok);
    ModemFaultRule rule;
    rule.pattern = QStringLiteral("\\+CPINR");
    rule.action = ModemFaultRule::Error;
    f.sim.addFaultRule(rule);
    // The third wrong PIN locks the SIM but gives the same 16 as the first two, so the lock shows
    // only in the state read afterwards.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(f.call("MESSAGE_PIN_VERIFY", CDataValue("1111")), 16);
    CDataValue answer;
    QCOMPARE(f.call("MESSAGE_PIN_CHECK_STATE", CDataValue(), &answer), 0);
    const BLPinCheckState state = read<BLPinCheckState>(answer);
    QCOMPARE(state.nSimState, 3);
    // -1 stands for an unknown count. A 0 here would say that no attempts are left.
    QCOMPARE(state.nPukAttemptsLeft, -1);
    QCOMPARE(state.nPinAttemptsLeft, -1);
}

// A USSD menu is opened and answered within one session, then the SIM toolkit is started. Replies
// come as unsolicited lines, so each step is pumped before its reports are read.
void TestSimulator::ussdAndToolkit()
{
    SimFixture f;
    QVERIFY(f.ok);
    BLUssdSendCmd cmd;
    cmd.strCommand = QStringLiteral("*101#");
    cmd.strOwner = QStringLiteral("usage");
    CDataValue data;
    GetDataValueFromStruct(cmd, data);
    QCOMPARE(f.call("MESSAGE_USSD_SENDCMD", data), 0);
    f.pump(200);
    // The answer to the menu goes through the same message as a new request, under the same owner.
    cmd.strCommand = QStringLiteral("1");
    GetDataValueFromStruct(cmd, data);
    QCOMPARE(f.call("MESSAGE_USSD_SENDCMD", data), 0);
    f.pump(200);
    QCOMPARE(f.reports.size(), 2);
    const BLUssdReport first = read<BLUssdReport>(f.reports[0].second);
    const BLUssdReport second = read<BLUssdReport>(f.reports[1].second);
    // Status 1 means the network waits for an answer; 0 means the session is over.
    QCOMPARE(first.nStatus, 1);
    QCOMPARE(first.strText, QStringLiteral("1 Balance\n2 Data"));
    QCOMPARE(second.nStatus, 0);
    QCOMPARE(second.strText, QStringLiteral("Balance 12.50 EUR"));
    QCOMPARE(second.strOwner, QStringLiteral("usage"));
    QCOMPARE(f.sim.ussdRequests(), (QStringList{QStringLiteral("*101#"), QStringLiteral("1")}));

    CDataValue answer;
    // The menu comes back as the answer of this call and not as a report, so the third report
    // below belongs to the terminal response.
    QCOMPARE(f.call("MESSAGE_SAT_INIT", CDataValue(), &answer), 0);
    QVERIFY(answer.asQString().startsWith(QLatin1String("+STGI: 17,0,0,\"5365727669636573\",0,3\r\n1,0,,")));
    QCOMPARE(f.call("MESSAGE_SAT_TERMINAL_RESPONSE", CDataValue("AT+STGR=0,1,\r")), 0);
    f.pump(200);
    QCOMPARE(f.reports.size(), 3);
    QCOMPARE(f.reports[2].first, QByteArray("MESSAGE_SAT_PROACTIVE_CMD"));
    QVERIFY(f.reports[2].second.asQString().startsWith(QLatin1String("+STGI: 1,0,1,")));
    QCOMPARE(f.call("MESSAGE_SAT_GET_CURRENT_PROACTIVE_COMMAND"), 0);
}

void TestSimulator::networkQuestionNobodyAnswered()
{
    SimFixture f;
    QVERIFY(f.ok);
    // The network opens a session that no page asked for, so its report has no owner. A check that
    // fails in here leaves only the lambda, and the test goes on.
    auto question = [&f] {
        f.sim.sendUssd(1, QStringLiteral("Reply 1 to confirm"));
        f.pump(200);
        QVERIFY(f.sim.state().ussdSessionOpen);
        QCOMPARE(read<BLUssdReport>(f.reports.last().second).strOwner, QString());
    };
    // Another page's cancel ends it at the modem.
    question();
    // A first argument of 1 cancels and 0 sends. The session has no owner, so a page that did not
    // start it may end it.
    QCOMPARE(f.call("MESSAGE_USSD_SENDCMD", ussd(1, QString(), QStringLiteral("STATISTICS_AVAILABLE"))), 0);
    QCOMPARE(f.sim.ussdCancels(), 1);
    QVERIFY(!f.sim.state().ussdSessionOpen);

    // Another page's request is refused, not sent into the question.
    question();
    QCOMPARE(f.call("MESSAGE_USSD_SENDCMD", ussd(0, QStringLiteral("*101#"), QStringLiteral("STATISTICS_AVAILABLE"))),
             2004);
    // The refused request never reached the modem, and the network's question is still open there.
    QCOMPARE(f.sim.ussdRequests(), QStringList());

    // Asked again and left unanswered, it times out: reported 256 and ended at the modem.
    const int reports = f.reports.size();
    // Set before the question is asked, so that it holds for that question.
    f.services.setUssdTimeout(100);
    question();
    // Two more reports: the question itself and then its timeout. The macro polls, since the
    // second comes only after the wait.
    QTRY_COMPARE(f.reports.size(), reports + 2);
    QCOMPARE(read<BLUssdReport>(f.reports.last().second).nStatus, 256);
    // One cancel from the page and one from the timeout, so the refused request sent none.
    QCOMPARE(f.sim.ussdCancels(), 2);
    QVERIFY(!f.sim.state().ussdSessionOpen);
}

QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
