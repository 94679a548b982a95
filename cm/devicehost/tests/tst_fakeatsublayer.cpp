// FakeAtSublayer keeps the real layer's callback behaviour and references, and its scripting works.
#include "CallbackTable.h"
#include "FakeAtSublayer.h"

#include <QtTest/QtTest>

namespace {

// Lets the shared CallbackTable scenarios drive a FakeAtSublayer. The SIM and sent lists are read
// straight from the fake's own members, so a scenario sees whatever its calls through layer() left
// there.
class FakeHarness : public LayerHarness
{
public:
    TInterfaceAtSublayer &layer() override { return fake; }
    void putSim(int stat, const QByteArray &pduHex) override { fake.addSimPdu(pduHex, stat); }
    QList<QByteArray> simPdus() override
    {
        QList<QByteArray> out;
        for (const auto &s : fake.sim)
            out << s.pdu;
        return out;
    }
    void fillSim() override
    {
        // The body is empty because the condition does the work: messages are added until
        // addSimText returns zero or less, which is taken as the SIM being full.
        while (fake.addSimText(QStringLiteral("+1"), QStringLiteral("filler"), 1) > 0) {
        }
    }
    QList<QByteArray> sentPdus() override { return fake.sentPdus; }

    FakeAtSublayer fake;
};

} // namespace

class TestFakeAtSublayer : public QObject
{
    Q_OBJECT
private slots:
    void callbackTable_data();
    void callbackTable();
    void scripting();
    void phonebookFullAndRefused();
    void ecmState_data();
    void ecmState();
};

void TestFakeAtSublayer::callbackTable_data()
{
    QTest::addColumn<int>("row");
    const auto scenarios = CallbackTable::scenarios();
    // A row carries just the index, and callbackTable() fetches the list again, so scenarios()
    // must return the same order on each call.
    for (int i = 0; i < scenarios.size(); ++i)
        QTest::newRow(scenarios.at(i).name) << i;
}

void TestFakeAtSublayer::callbackTable()
{
    QFETCH(int, row);
    // Each row gets a new fake, so no SIM content or calls carry over. The harness is declared
    // before the recorder attached to it and therefore outlives it.
    FakeHarness harness;
    PcStoreRecorder pc;
    pc.attach(harness.fake);
    CallbackTable::scenarios().at(row).run(harness, pc);
}

void TestFakeAtSublayer::scripting()
{
    FakeAtSublayer fake;
    fake.addSimText(QStringLiteral("+4917012345"), QStringLiteral("hi"));
    int hookRuns = 0;
    fake.setHook(QStringLiteral("SMSDelete"), [&] { ++hookRuns; });
    // While a result is set, the call returns it and leaves the SIM alone, but the hook still runs
    // and the call is still logged.
    fake.setResult(QStringLiteral("SMSDelete"), 2321);
    int operation = 0;
    QCOMPARE(fake.SMSDelete(1 + SimReferenceBase, operation), 2321);
    QCOMPARE(fake.sim.size(), 1);  // an override changes nothing
    QCOMPARE(hookRuns, 1);
    // -1 removes the override, so the same delete now returns 0 and empties the SIM.
    fake.setResult(QStringLiteral("SMSDelete"), -1);
    QCOMPARE(fake.SMSDelete(1 + SimReferenceBase, operation), 0);
    QCOMPARE(hookRuns, 2);
    QVERIFY(fake.sim.isEmpty());
    QCOMPARE(fake.callsOf(QStringLiteral("SMSDelete")),
             (QStringList{QStringLiteral("SMSDelete 1000001,0"), QStringLiteral("SMSDelete 1000001,0")}));
    // Passwords never reach the call log.
    fake.ECMSetAuth("user", "s3cret", 2);
    QVERIFY(!fake.calls().join(QLatin1Char(' ')).contains(QLatin1String("s3cret")));
}

void TestFakeAtSublayer::phonebookFullAndRefused()
{
    FakeAtSublayer fake;
    fake.phonebookCapacity = 1;
    TPbBaseInfo info;
    info.name = L"A";
    info.number = "+4930";
    int index = 0;
    QCOMPARE(fake.PBWrite(0, info, index), 0);
    // With room for one entry the second write gets 120, and the used count below stays at 1.
    QCOMPARE(fake.PBWrite(0, info, index), 120);
    int total = 0, used = 0;
    QCOMPARE(fake.PBGetStorageInfo(total, used), 0);
    QCOMPARE(total, 1);
    QCOMPARE(used, 1);
    info.name = std::wstring(15, L'n');
    // Only the name differs from the entry accepted above; at 15 characters it is refused with 4,
    // not the 120 of a full phonebook.
    QCOMPARE(fake.PBUpdate(TPbItem{0, 1, info}), 4);
}

void TestFakeAtSublayer::ecmState_data()
{
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<int>("scripted");
    QTest::addColumn<int>("state");
    // A scripted value of -1 lets the state follow the operations; another value wins over them,
    // as in the last row, where 3 is read after a connect instead of 2.
    QTest::newRow("never connected") << QStringList() << -1 << 0;
    QTest::newRow("connected") << QStringList{"ECMConnect"} << -1 << 2;
    QTest::newRow("disconnected") << QStringList{"ECMConnect", "ECMDisconnect"} << -1 << 4;
    QTest::newRow("scripted connecting") << QStringList() << 1 << 1;
    QTest::newRow("scripted disconnecting") << QStringList{"ECMConnect"} << 3 << 3;
}

void TestFakeAtSublayer::ecmState()
{
    QFETCH(QStringList, operations);
    QFETCH(int, scripted);
    QFETCH(int, state);
    FakeAtSublayer fake;
    for (const QString &operation : operations)
        QCOMPARE(operation == QLatin1String("ECMConnect") ? fake.ECMConnect() : fake.ECMDisconnect(), 0);
    fake.scriptedEcmState = scripted;
    // No row expects -1, so a call that left the variable untouched would fail the comparison.
    int read = -1;
    QCOMPARE(fake.ECMGetState(read), 0);
    QCOMPARE(read, state);
}

QTEST_GUILESS_MAIN(TestFakeAtSublayer)
#include "tst_fakeatsublayer.moc"
