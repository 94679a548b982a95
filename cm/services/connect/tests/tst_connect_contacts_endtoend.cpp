// The connection and phone book services inside the real DeviceHost over the simulated modem,
// reached from this process as the pages reach them.

#include "DeviceHostRun.h"

#include "CDataValue.h"
#include "records/ConnectionRecords.h"
#include "records/PhoneBookRecords.h"

#include <QtTest/QtTest>

namespace {

// The IMSI named in the phone book requests here. The PC store keeps it with an entry that came
// from this SIM, as phoneBook() checks, and a PC list is asked for with the same value.
const QString kImsi = QStringLiteral("001010123456789");

// Packs a request record into the CDataValue that run.call() takes. R is deduced from the
// argument, so a caller just passes its record.
template<class R>
CDataValue valueOf(const R &record)
{
    CDataValue value;
    GetDataValueFromStruct(record, value);
    return value;
}

// Unpacks the answer part of a reply into a record. R appears only in the return type, so the
// caller has to name it. The reply's code is not looked at here: a test that cares whether the
// request succeeded compares DeviceHostRun::code() or the counts in the record itself.
template<class R>
R answerOf(const CDataValue &reply)
{
    R record;
    GetStructFromDataValue(DeviceHostRun::answer(reply), record);
    return record;
}

// Start options shared by all tests: both services are loaded into one host, so a connection test
// runs beside the phone book and the other way round.
DeviceHostRun::Options options()
{
    DeviceHostRun::Options o;
    // Both macros must expand to string literals, since QStringLiteral takes nothing else.
    o.plugins = QStringList{QStringLiteral(CONNECT_MODULE), QStringLiteral(CONTACTS_MODULE)};
    // The ECM counters read a real interface.
    o.hostArguments = QStringList{QStringLiteral("--ndis-if"), QStringLiteral("lo")};
    return o;
}

// The SIM's contacts in the modem, by index.
QMap<int, QString> simBook(DeviceHostRun &run)
{
    // Keyed by slot, so two readings can be compared slot by slot and values() comes in slot
    // order.
    QMap<int, QString> book;
    const CDataValue entries = run.modemState().mapGet("Phonebooks").mapGet("SM").mapGet("Entries");
    for (unsigned i = 0; i < entries.arrayCount(); ++i) {
        const CDataValue &e = entries.arrayGet(i);
        // Gives "Name/Number", for instance "Carol/+15550100011". pcBook() uses the same form, so
        // the contents of both stores can be joined into one list and compared with the contacts
        // expected.
        book.insert(e.mapGet("Index").asInt(),
                    e.mapGet("Name").asQString() + QLatin1Char('/') + e.mapGet("Number").asQString());
    }
    return book;
}

// The PC store's contacts as the file holds them.
QStringList pcBook(DeviceHostRun &run)
{
    CDataValue file;
    // The result of the read is dropped, so a store file that cannot be read does not itself fail
    // the test. Tests that need the file to exist read it themselves inside QVERIFY.
    file.readFile(run.environment().userDataPath() + QStringLiteral("/PhoneBook_Table.xml"));
    QStringList out;
    const CDataValue &entries = file.mapGet("PB_LOCAL_LIST");
    // The order is that of the map's keys, so a caller expecting several contacts sorts before it
    // compares. The number is under "Mobile" here, but under "Number" in the modem's own entries.
    for (const QByteArray &key : entries.mapGetKeys())
        out << entries.mapGet(key).mapGet("Name").asQString() + QLatin1Char('/')
                   + entries.mapGet(key).mapGet("Mobile").asQString();
    return out;
}

// Builds an item for an add request. The index is left unset, because the slot is the service's
// choice; a later move or delete must use the item as a list request returns it. Store type 0 is
// the SIM and 2 the PC.
BLPbItem contact(int storeType, const QString &name, const QString &number)
{
    BLPbItem item;
    item.storeType = storeType;
    item.fields.insert(QStringLiteral("Name"), name);
    item.fields.insert(QStringLiteral("Mobile"), number);
    return item;
}

// Brings a host to the point where the services can use the SIM: start, then device init, then the
// PIN. The && keeps that order, so the PIN is not sent when the init failed. Callers wrap this in
// QVERIFY2, because everything after it relies on an unlocked SIM.
bool readyRun(DeviceHostRun &run)
{
    if (!run.start())
        return false;
    return DeviceHostRun::code(run.call("MESSAGE_DEVICE_INIT")) == 0
           && DeviceHostRun::code(run.call("MESSAGE_PIN_VERIFY", CDataValue("1234"))) == 0;
}

} // namespace

// Each test function, and each of its data rows, starts a DeviceHostRun of its own. The fault
// tests share one pattern: note the SIM's contacts, put the test's contacts in place, add the
// fault, send the request, then compare what the SIM and the PC file really hold with what the
// reply said. Qt Test pairs a function with its rows by the _data suffix.
class TestConnectContactsEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void ecmConnection();
    void phoneBook();
    void lateAnswerLosesAndDoublesNoContact_data();
    void lateAnswerLosesAndDoublesNoContact();
    void writeInDoubtKeepsItsSlot_data();
    void writeInDoubtKeepsItsSlot();
    void batchEndsAfterTwoLostAnswers_data();
    void batchEndsAfterTwoLostAnswers();
    void moveToThePcWithoutTheModemDoublesNothing_data();
    void moveToThePcWithoutTheModemDoublesNothing();
    void retryOfAWriteInDoubtDoublesNothing_data();
    void retryOfAWriteInDoubtDoublesNothing();
};

// Walks one connection through its life: the context is set, the call dialled, the state and
// statistics asked for, the call ended. At the end the modem's own state is read, so the replies
// are not the sole evidence.
void TestConnectContactsEndToEnd::ecmConnection()
{
    DeviceHostRun run(options());
    QVERIFY2(readyRun(run), qPrintable(run.errorString()));

    // Context 1 is written and read back through the modem service, so all three fields have to
    // survive both directions.
    BLSetPDPContext pdp;
    pdp.strPdpId = QStringLiteral("1");
    pdp.strPdpType = QStringLiteral("IP");
    pdp.strApn = QStringLiteral("internet");
    QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_SET_PDP_TYPE", valueOf(pdp))), 0);
    CDataValue reply = run.call("MESSAGE_GET_PDP_TYPE");
    QCOMPARE(DeviceHostRun::code(reply), 0);
    const BLGetPDPContext got = answerOf<BLGetPDPContext>(reply);
    QCOMPARE(got.strPdpId, QStringLiteral("1"));
    QCOMPARE(got.strPdpType, QStringLiteral("IP"));
    QCOMPARE(got.strApn, QStringLiteral("internet"));

    // The setter takes a record, but the getter answers with a bare number. That is why the answer
    // is compared with CDataValue(0) and not unpacked.
    SetECMAutoConnect autoConnect;
    autoConnect.nValue = 0;
    autoConnect.blFlag = true;
    QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_SET_ECM_AUTO_CONNECT_STATE", valueOf(autoConnect))), 0);
    reply = run.call("MESSAGE_GET_ECM_AUTO_CONNECT_STATE");
    QCOMPARE(DeviceHostRun::code(reply), 0);
    QCOMPARE(DeviceHostRun::answer(reply), CDataValue(0));

    // The account and the user name differ, so the AuthUser check near the end can tell which of
    // them reached the modem.
    BLConnectionDialUp dial;
    dial.nDialMode = 2;
    dial.strApn = QStringLiteral("internet");
    dial.strAccount = QStringLiteral("Simnet");  // the profile's listed name
    dial.strUserName = QStringLiteral("user7");
    dial.strPassword = QStringLiteral("e2e-Secret-77");
    dial.nAuthType = 1;
    reply = run.call("MESSAGE_CONNECT_DIALUP", valueOf(dial));
    QCOMPARE(DeviceHostRun::code(reply), 0);
    // The dial reply says 1, connecting; the report asked for next must say 2, connected. An empty
    // strText goes with the result 0.
    const BLConnectState dialed = answerOf<BLConnectState>(reply);
    QCOMPARE(dialed.nResult, 0);
    QCOMPARE(dialed.nState, 1);
    QVERIFY(dialed.strText.isEmpty());

    reply = run.call("MESSAGE_CONNECT_REPORT_EVENT");
    QCOMPARE(DeviceHostRun::code(reply), 0);
    QCOMPARE(answerOf<BLConnectState>(reply).nState, 2);

    reply = run.call("MESSAGE_CONNECT_GET_STATISTICS");
    QCOMPARE(DeviceHostRun::code(reply), 0);
    // The statistics carry the connection state as well, which must agree with the report above.
    // Byte counts are not compared, because the traffic on lo is not under the test's control.
    const BLGetStatisticsCnf statistics = answerOf<BLGetStatisticsCnf>(reply);
    QCOMPARE(statistics.nResult, 0);
    QCOMPARE(statistics.connectState.nState, 2);

    QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_CONNECT_DISCONNECT")), 0);
    reply = run.call("MESSAGE_CONNECT_REPORT_EVENT");
    // State 4 is disconnected, and it has to be there on the first question after the disconnect
    // reply.
    QCOMPARE(answerOf<BLConnectState>(reply).nState, 4);

    const CDataValue modemPdp = run.modemState().mapGet("Pdp");
    // The modem authenticates the profile's user, as PPP does.
    QCOMPARE(modemPdp.mapGet("AuthUser").asQString(), QStringLiteral("user7"));
    const CDataValue contexts = modemPdp.mapGet("Contexts");
    // Without this flag a modem state with no context 1 would pass, since the check inside the
    // loop would not run at all.
    bool sawFirst = false;
    for (unsigned i = 0; i < contexts.arrayCount(); ++i) {
        if (contexts.arrayGet(i).mapGet("Cid").asInt() == 1) {
            sawFirst = true;
            QVERIFY(!contexts.arrayGet(i).mapGet("Active").asBool());
        }
    }
    QVERIFY(sawFirst);
    QVERIFY(run.hostLog().contains(QStringLiteral("loaded libConnectService.so")));
    // The password was part of the dial request, so it has passed through the host; it must not
    // show up in the log.
    QVERIFY(!run.hostLog().contains(QStringLiteral("e2e-Secret-77")));
}

// Takes contacts through the ordinary path with no faults: a batch add with its reports, the SIM
// list, then one contact moved to the PC and back.
void TestConnectContactsEndToEnd::phoneBook()
{
    DeviceHostRun run(options());
    QVERIFY2(readyRun(run), qPrintable(run.errorString()));
    // The result of each single contact is posted as a message apart from the reply. Watching has
    // to begin before the add is sent, or those posts would be missed.
    run.watch("MESSAGE_PB_ADD_ITEM_RES");
    run.watch("MESSAGE_PB_MOVE_ITEM_RES");
    // The simulated SIM comes with contacts of its own, so later sizes are compared relative to
    // this reading.
    const QMap<int, QString> before = simBook(run);

    // Three SIM contacts, the second without a number.
    BLPBNewItemReq add;
    add.strIMSI = kImsi;
    for (const auto &c : {qMakePair(QStringLiteral("Carol"), QStringLiteral("+15550100011")),
                          qMakePair(QStringLiteral("NoNumber"), QString()),
                          qMakePair(QStringLiteral("Dave"), QStringLiteral("5550199"))}) {
        BLPbItem item;
        item.storeType = 0;
        item.fields.insert(QStringLiteral("Name"), c.first);
        // A null string leaves the field out of the item altogether, which is not the same as
        // sending an empty number.
        if (!c.second.isNull())
            item.fields.insert(QStringLiteral("Mobile"), c.second);
        add.newItemList << item;
    }
    // Posts recorded up to here belong to earlier requests. The loop below starts at this position
    // and so sees just what the add produced.
    const int from = run.received().size();
    CDataValue reply = run.call("MESSAGE_PB_ADD_ITEM", valueOf(add));
    QCOMPARE(DeviceHostRun::code(reply), 0);
    const BLPbAddItemCnf counts = answerOf<BLPbAddItemCnf>(reply);
    // The contact without a number fails alone: Dave, who comes after it, is still stored, which
    // gives two done and one failed.
    QCOMPARE(counts.successCount, 2);
    QCOMPARE(counts.failCount, 1);
    QList<int> errors;
    int replyAt = -1;
    const QList<MessageRecorder::Post> posts = run.received();
    // Goes through the posts in the order they arrived. Once the reply is seen, replyAt is no
    // longer negative, and a report found after it fails the test: a page must have heard about
    // each contact by the time the batch is answered.
    for (int i = from; i < posts.size(); ++i) {
        if (posts.at(i).name == "MESSAGE_PB_ADD_ITEM_RES") {
            QVERIFY2(replyAt < 0, "a report after the reply");
            errors << answerOf<BLPbAddSingleItemRes>(posts.at(i).data).error;
        } else if (posts.at(i).name == "MESSAGE_PB_ADD_ITEM") {
            replyAt = i;
        }
    }
    // One report for each contact, in the order sent: Carol 0, NoNumber 1003, Dave 0.
    QCOMPARE(errors, (QList<int>{0, 1003, 0}));

    // The list holds the shipped contacts and the two new ones.
    BLPbInitListReq listRequest;
    // A request with its default fields lists the SIM; the PC list below needs isPC set.
    reply = run.call("MESSAGE_PB_INIT_LIST", valueOf(listRequest));
    QCOMPARE(DeviceHostRun::code(reply), 0);
    const BLPbInitListCnf list = answerOf<BLPbInitListCnf>(reply);
    QCOMPARE(list.lstItems.size(), before.size() + 2);
    // Taken from the list and not built by hand, because the listed item carries the slot that the
    // move must empty. If Carol were not listed, this would stay a default item and the number
    // check after the loop would fail.
    BLPbItem carol;
    for (const BLPbItem &item : list.lstItems)
        if (item.fields.value(QStringLiteral("Name")) == QLatin1String("Carol"))
            carol = item;
    QCOMPARE(carol.fields.value(QStringLiteral("Mobile")), QStringLiteral("+15550100011"));

    // Carol to the PC ...
    BLPbMoveItemReq move;
    move.fromStoreType = 0;
    move.toStoreType = 2;
    move.IMSI = kImsi;
    move.items << carol;
    reply = run.call("MESSAGE_PB_MOVE_ITEM", valueOf(move));
    QCOMPARE(DeviceHostRun::code(reply), 0);
    QCOMPARE(answerOf<BLPbMoveItemCnf>(reply).successCount, 1);
    // A move is a copy followed by a delete, so the slot Carol came from must now be free.
    QVERIFY(!simBook(run).contains(carol.index));
    CDataValue file;
    QVERIFY(file.readFile(run.environment().userDataPath() + QStringLiteral("/PhoneBook_Table.xml")));
    // The first contact in an empty PC store gets the key "0".
    const CDataValue entry = file.mapGet("PB_LOCAL_LIST").mapGet("0");
    QCOMPARE(entry.mapGet("Name").asQString(), QStringLiteral("Carol"));
    QCOMPARE(entry.mapGet("IMSI").asQString(), kImsi);

    // ... and back.
    listRequest.isPC = true;
    listRequest.IMSI = kImsi;
    reply = run.call("MESSAGE_PB_INIT_LIST", valueOf(listRequest));
    const BLPbInitListCnf pcList = answerOf<BLPbInitListCnf>(reply);
    QCOMPARE(pcList.lstItems.size(), 1);
    // The same request is turned round. The IMSI stays as it was, and the items are replaced by
    // those the PC list returned.
    move.fromStoreType = 2;
    move.toStoreType = 0;
    move.items = pcList.lstItems;
    reply = run.call("MESSAGE_PB_MOVE_ITEM", valueOf(move));
    QCOMPARE(DeviceHostRun::code(reply), 0);
    QCOMPARE(answerOf<BLPbMoveItemCnf>(reply).successCount, 1);

    QVERIFY(file.readFile(run.environment().userDataPath() + QStringLiteral("/PhoneBook_Table.xml")));
    // The move back must also remove the PC entry, or the contact would be in both stores.
    QCOMPARE(file.mapGet("PB_LOCAL_LIST").mapCount(), 0);
    // Contacts are compared by content, since Carol may come back to a slot other than her first.
    // The size check then shows that she was neither lost nor doubled.
    const QStringList simContacts = simBook(run).values();
    QVERIFY(simContacts.contains(QStringLiteral("Carol/+15550100011")));
    QVERIFY(simContacts.contains(QStringLiteral("Dave/5550199")));
    QCOMPARE(simContacts.size(), before.size() + 2);
    QVERIFY(run.hostLog().contains(QStringLiteral("loaded libContactsService.so")));
}

void TestConnectContactsEndToEnd::lateAnswerLosesAndDoublesNoContact_data()
{
    // A move of three contacts while the modem answers one SIM change later than its time-out, or
    // carries the first delete out and answers ERROR.
    QTest::addColumn<int>("target");
    // A pattern for the AT command, followed by what the simulated modem does with it. A comma
    // after the index matches a write, such as +CPBW=7,"+1555..."; an end right after the index
    // matches a delete, such as +CPBW=7. With "times 1" the fault is used up by its first match.
    QTest::addColumn<QString>("fault");
    QTest::newRow("+CPBW write, to the SIM") << 0 << QStringLiteral("^\\+CPBW=[0-9]+, delay 8000 times 1");
    QTest::newRow("+CPBW delete, to the PC") << 2 << QStringLiteral("^\\+CPBW=[0-9]+$ delay 8000 times 1");
    QTest::newRow("+CPBW delete done, ERROR") << 2 << QStringLiteral("^\\+CPBW=[0-9]+$ error times 1");
}

// Puts three contacts into the source store, moves them to the target under the fault, and then
// counts them over both stores. The late or wrong answer must not show in the result: the reply
// has to say three moved.
void TestConnectContactsEndToEnd::lateAnswerLosesAndDoublesNoContact()
{
    QFETCH(int, target);
    QFETCH(QString, fault);
    DeviceHostRun run(options());
    QVERIFY2(readyRun(run), qPrintable(run.errorString()));
    // The source is the opposite store: target 0 gives 2, and target 2 gives 0.
    const int source = target == 0 ? 2 : 0;
    const QMap<int, QString> before = simBook(run);
    BLPBNewItemReq add;
    add.strIMSI = kImsi;
    QStringList contacts;
    for (int i = 0; i < 3; ++i) {
        BLPbItem item;
        item.storeType = source;
        item.fields.insert(QStringLiteral("Name"), QStringLiteral("Late %1").arg(i));
        item.fields.insert(QStringLiteral("Mobile"), QStringLiteral("+1555013000%1").arg(i));
        add.newItemList << item;
        // arg() fills both places at once, so i = 0 gives "Late 0/+15550130000", the form that
        // simBook() returns. The list is in sorted order as it is built.
        contacts << QStringLiteral("Late %1/+1555013000%1").arg(i);
    }
    QCOMPARE(answerOf<BLPbAddItemCnf>(run.call("MESSAGE_PB_ADD_ITEM", valueOf(add))).successCount, 3);
    BLPbInitListReq listRequest;
    listRequest.isPC = source == 2;
    listRequest.IMSI = kImsi;
    BLPbMoveItemReq move;
    move.fromStoreType = source;
    move.toStoreType = target;
    move.IMSI = kImsi;
    // The SIM list also holds the contacts the SIM came with; the name prefix keeps them out of
    // the move.
    for (const BLPbItem &item : answerOf<BLPbInitListCnf>(run.call("MESSAGE_PB_INIT_LIST", valueOf(listRequest))).lstItems)
        if (item.fields.value(QStringLiteral("Name")).startsWith(QLatin1String("Late ")))
            move.items << item;
    QCOMPARE(move.items.size(), 3);

    // Added after the set-up, so that its single use falls into the move.
    QVERIFY(run.addFault(fault));
    const CDataValue reply = run.call("MESSAGE_PB_MOVE_ITEM", valueOf(move));
    QCOMPARE(DeviceHostRun::code(reply), 0);

    // SIM + PC file = every contact, each once.
    QStringList onSim = simBook(run).values();
    // Iterating a QMap gives its values. removeOne() takes out one copy for each old contact, so
    // an old contact that had been doubled would stay in the list and fail the comparison.
    for (const QString &old : before)
        onSim.removeOne(old);
    CDataValue file;
    QVERIFY(file.readFile(run.environment().userDataPath() + QStringLiteral("/PhoneBook_Table.xml")));
    QStringList onPc;
    const CDataValue &entries = file.mapGet("PB_LOCAL_LIST");
    for (const QByteArray &key : entries.mapGetKeys())
        onPc << entries.mapGet(key).mapGet("Name").asQString() + QLatin1Char('/')
                    + entries.mapGet(key).mapGet("Mobile").asQString();
    // A lost contact would leave two entries here and a doubled one four, so comparing the sorted
    // list with the three expected finds both.
    QStringList all = onSim + onPc;
    all.sort();
    QCOMPARE(all, contacts);
    QCOMPARE(answerOf<BLPbMoveItemCnf>(reply).successCount, 3);
    // The total alone would also fit a move that left a contact behind; all three have to be in
    // the target.
    QCOMPARE((target == 0 ? onSim : onPc).size(), 3);
}

void TestConnectContactsEndToEnd::writeInDoubtKeepsItsSlot_data()
{
    // All faults of a row are in force together. In the first row the write and one read-back go
    // unanswered. In the second the write's answer is held back far longer than the 8000 of the
    // late answer test, where the contact still counted as done.
    QTest::addColumn<QStringList>("faults");
    QTest::newRow("write and read-back lost")
        << QStringList{QStringLiteral("^\\+CPBW=[0-9]+, silence times 1"), QStringLiteral("^\\+CPBR silence times 1")};
    QTest::newRow("write answered late") << QStringList{QStringLiteral("^\\+CPBW=[0-9]+, delay 30000 times 1")};
}

// A contact the modem stored without anyone hearing so is told failed; the slot stays its own, and
// the next contact goes to another one.
void TestConnectContactsEndToEnd::writeInDoubtKeepsItsSlot()
{
    QFETCH(QStringList, faults);
    DeviceHostRun run(options());
    QVERIFY2(readyRun(run), qPrintable(run.errorString()));
    BLPbInitListReq listRequest;
    QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_PB_INIT_LIST", valueOf(listRequest))), 0);
    const QMap<int, QString> before = simBook(run);

    for (const QString &fault : faults)
        QVERIFY(run.addFault(fault));
    BLPBNewItemReq add;
    add.strIMSI = kImsi;
    add.newItemList << contact(0, QStringLiteral("LostOne"), QStringLiteral("+15550100021"));
    BLPbAddItemCnf counts = answerOf<BLPbAddItemCnf>(run.call("MESSAGE_PB_ADD_ITEM", valueOf(add)));
    // The reply says failed although the modem has stored the contact, as the comparison at the
    // end proves. A failure here means that the outcome is unknown, not that the slot is free.
    QCOMPARE(counts.failCount, 1);
    QCOMPARE(counts.strError, QStringLiteral("the modem did not answer in time"));
    QVERIFY(run.clearFaults());
    // The user tries the next one once the modem answers again.
    QTRY_COMPARE_WITH_TIMEOUT(DeviceHostRun::code(run.call("MESSAGE_PB_GET_STORAGE_INFO", CDataValue(false))), 0, 20000);

    // The list is replaced, not extended, so LostOne is not sent a second time.
    add.newItemList = {contact(0, QStringLiteral("NextOne"), QStringLiteral("+15550100022"))};
    counts = answerOf<BLPbAddItemCnf>(run.call("MESSAGE_PB_ADD_ITEM", valueOf(add)));
    QCOMPARE(counts.successCount, 1);

    QMap<int, QString> after = simBook(run);
    // take() removes each old slot while comparing it, and a slot that has vanished gives an empty
    // string, which no entry of simBook() equals. What is left in the map are the slots filled
    // since. Had NextOne been written over LostOne, one would be left and not two.
    for (auto it = before.begin(); it != before.end(); ++it)
        QCOMPARE(after.take(it.key()), it.value());
    QStringList added = after.values();
    added.sort();
    QCOMPARE(added, (QStringList{"LostOne/+15550100021", "NextOne/+15550100022"}));
    // And the page's list shows both.
    QStringList listed;
    for (const BLPbItem &item : answerOf<BLPbInitListCnf>(run.call("MESSAGE_PB_INIT_LIST", valueOf(listRequest))).lstItems)
        listed << item.fields.value(QStringLiteral("Name"));
    QVERIFY(listed.contains(QStringLiteral("LostOne")));
    QVERIFY(listed.contains(QStringLiteral("NextOne")));
}

void TestConnectContactsEndToEnd::batchEndsAfterTwoLostAnswers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("source");  // where the five contacts are first
    QTest::addColumn<int>("target");  // where a contact done is then; -1 nowhere
    QTest::addColumn<QString>("fault");
    // With no "times" these faults stay in force for each matching command until clearFaults(),
    // unlike the single ones in the tests above.
    const QString writes = QStringLiteral("^\\+CPBW=[0-9]+, silence");
    const QString deletes = QStringLiteral("^\\+CPBW=[0-9]+$ silence");
    // In the add row the source is -1 since the contacts exist nowhere beforehand; in the delete
    // row the target is -1 since they exist nowhere afterwards.
    QTest::newRow("add") << QByteArray("MESSAGE_PB_ADD_ITEM") << -1 << 0 << writes;
    QTest::newRow("delete") << QByteArray("MESSAGE_PB_DELETE_ITEM") << 0 << -1 << deletes;
    QTest::newRow("move to the PC") << QByteArray("MESSAGE_PB_MOVE_ITEM") << 0 << 2 << deletes;
    QTest::newRow("move to the SIM") << QByteArray("MESSAGE_PB_MOVE_ITEM") << 2 << 0 << writes;
}

// A batch of five whose SIM changes the modem carries out without answering: the read-back decides
// the first two, the other three are told the modem did not answer and stay where they were.
void TestConnectContactsEndToEnd::batchEndsAfterTwoLostAnswers()
{
    QFETCH(QByteArray, request);
    QFETCH(int, source);
    QFETCH(int, target);
    QFETCH(QString, fault);
    DeviceHostRun run(options());
    QVERIFY2(readyRun(run), qPrintable(run.errorString()));
    const QMap<int, QString> before = simBook(run);
    QStringList contacts;
    BLPBNewItemReq add;
    add.strIMSI = kImsi;
    for (int i = 0; i < 5; ++i) {
        // The same add request serves two ends. In the add row it is the request under test and
        // names the target store; in the other rows it fills the source store beforehand.
        add.newItemList << contact(source < 0 ? target : source, QStringLiteral("Silent %1").arg(i),
                                   QStringLiteral("+1555014000%1").arg(i));
        contacts << QStringLiteral("Silent %1/+1555014000%1").arg(i);
    }
    // Stays empty in the add row, which has nothing to list.
    QList<BLPbItem> items;
    if (source >= 0) {
        QCOMPARE(answerOf<BLPbAddItemCnf>(run.call("MESSAGE_PB_ADD_ITEM", valueOf(add))).successCount, 5);
        BLPbInitListReq listRequest;
        listRequest.isPC = source == 2;
        listRequest.IMSI = kImsi;
        for (const BLPbItem &item : answerOf<BLPbInitListCnf>(run.call("MESSAGE_PB_INIT_LIST", valueOf(listRequest))).lstItems)
            if (item.fields.value(QStringLiteral("Name")).startsWith(QLatin1String("Silent ")))
                items << item;
        QCOMPARE(items.size(), 5);
    }

    // The source store has to be filled while the modem still answers, so the fault comes after
    // it.
    QVERIFY(run.addFault(fault));
    int done = -1;
    int failed = -1;
    QString reason;
    // The three requests answer in different shapes: add and move with counts, delete with lists
    // of the items done and failed. Each branch brings its answer down to done, failed and reason,
    // so one set of checks serves all rows.
    if (request == "MESSAGE_PB_ADD_ITEM") {
        const BLPbAddItemCnf counts = answerOf<BLPbAddItemCnf>(run.call(request.constData(), valueOf(add)));
        done = counts.successCount;
        failed = counts.failCount;
        reason = counts.strError;
    } else if (request == "MESSAGE_PB_DELETE_ITEM") {
        BLPbDeleteItemReq remove;
        // A delete names a contact by store type and index alone, which is why the items had to
        // come from a list.
        for (const BLPbItem &item : qAsConst(items))
            remove.lstItems << BLPbDeleteItem{item.storeType, item.index};
        const BLPbDeleteItemCnf lists = answerOf<BLPbDeleteItemCnf>(run.call(request.constData(), valueOf(remove)));
        done = lists.done.size();
        failed = lists.failed.size();
        reason = lists.strError;
    } else {
        BLPbMoveItemReq move;
        move.fromStoreType = source;
        move.toStoreType = target;
        move.IMSI = kImsi;
        move.items = items;
        const BLPbMoveItemCnf counts = answerOf<BLPbMoveItemCnf>(run.call(request.constData(), valueOf(move)));
        done = counts.successCount;
        failed = counts.failCount;
        reason = counts.strError;
    }
    QCOMPARE(done, 2);
    QCOMPARE(failed, 3);
    QCOMPARE(reason, QStringLiteral("the modem did not answer in time"));

    QVERIFY(run.clearFaults());
    // Waits until a request that needs the modem succeeds again, for up to 20 seconds, before the
    // stores are read.
    QTRY_COMPARE_WITH_TIMEOUT(DeviceHostRun::code(run.call("MESSAGE_PB_GET_STORAGE_INFO", CDataValue(false))), 0, 20000);
    QStringList onSim = simBook(run).values();
    for (const QString &old : before)
        onSim.removeOne(old);
    const QStringList onPc = pcBook(run);
    // Two done and three left as they were, each contact once.
    const QStringList &atTarget = target == 0 ? onSim : onPc;
    // For source -1 this is an empty list. Because one branch is a temporary, the whole expression
    // yields a new list, and the const reference keeps it alive to the end of the function.
    const QStringList &atSource = source == 0 ? onSim : source == 2 ? onPc : QStringList();
    if (target >= 0)
        QCOMPARE(atTarget.size(), 2);
    if (source >= 0)
        QCOMPARE(atSource.size(), 3);
    QStringList all = onSim + onPc;
    all.sort();
    // What should remain depends on the row. After the add it is contacts 0 and 1, the two that
    // were stored; after the delete it is 2, 3 and 4, the ones not reached; after a move it is all
    // five, spread over the two stores.
    QCOMPARE(all, source < 0 ? contacts.mid(0, 2) : target < 0 ? contacts.mid(2) : contacts);
}

void TestConnectContactsEndToEnd::moveToThePcWithoutTheModemDoublesNothing_data()
{
    QTest::addColumn<bool>("unplugged");
    QTest::newRow("modem gone") << true;
    QTest::newRow("modem falls silent after the first delete") << false;
}

// Three SIM contacts moved to the PC while the modem is gone, or falls silent after the first delete
// (which it carries out unheard): told failed, and each contact once, the first on the PC, the others
// on the SIM, where the deletes that never reached the modem left them.
void TestConnectContactsEndToEnd::moveToThePcWithoutTheModemDoublesNothing()
{
    QFETCH(bool, unplugged);
    DeviceHostRun run(options());
    QVERIFY2(readyRun(run), qPrintable(run.errorString()));
    const QMap<int, QString> before = simBook(run);
    BLPBNewItemReq add;
    add.strIMSI = kImsi;
    QStringList contacts;
    for (int i = 0; i < 3; ++i) {
        add.newItemList << contact(0, QStringLiteral("Gone %1").arg(i), QStringLiteral("+1555016000%1").arg(i));
        contacts << QStringLiteral("Gone %1/+1555016000%1").arg(i);
    }
    QCOMPARE(answerOf<BLPbAddItemCnf>(run.call("MESSAGE_PB_ADD_ITEM", valueOf(add))).successCount, 3);
    BLPbInitListReq listRequest;
    BLPbMoveItemReq move;
    move.fromStoreType = 0;
    move.toStoreType = 2;
    move.IMSI = kImsi;
    for (const BLPbItem &item : answerOf<BLPbInitListCnf>(run.call("MESSAGE_PB_INIT_LIST", valueOf(listRequest))).lstItems)
        if (item.fields.value(QStringLiteral("Name")).startsWith(QLatin1String("Gone ")))
            move.items << item;
    QCOMPARE(move.items.size(), 3);
    // Puts the lowest slot first, so the item whose delete is silenced below is Gone 0. The check
    // of the PC store counts on that when it expects contacts.mid(0, 1).
    std::sort(move.items.begin(), move.items.end(), [](const BLPbItem &a, const BLPbItem &b) { return a.index < b.index; });

    // Unplugging is noticed by the host with some delay. The loop waits for the first failing
    // request, so the move begins when the services already know that the modem is gone.
    if (unplugged) {
        QCOMPARE(run.modem(QStringLiteral("unplug")), QStringLiteral("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(DeviceHostRun::code(run.call("MESSAGE_PB_GET_STORAGE_INFO", CDataValue(false))) != 0, 10000);
    } else {
        // The pattern names one slot, for instance ^\+CPBW=12$ for index 12, so deletes of other
        // slots do not match it. The +CMEE? fault has no "times" and stays in force for the whole
        // move.
        QVERIFY(run.addFault(QStringLiteral("^\\+CPBW=%1$ silence times 1").arg(move.items.first().index)));
        QVERIFY(run.addFault(QStringLiteral("^\\+CMEE\\? silence")));
    }
    const BLPbMoveItemCnf counts = answerOf<BLPbMoveItemCnf>(run.call("MESSAGE_PB_MOVE_ITEM", valueOf(move)));
    // Not even the first contact counts as moved, although in the silent row it ends up on the PC
    // and gone from the SIM.
    QCOMPARE(counts.successCount, 0);
    QCOMPARE(counts.failCount, 3);
    QCOMPARE(counts.strError, unplugged ? QStringLiteral("the modem is gone") : QStringLiteral("the modem did not answer in time"));

    QStringList onSim = simBook(run).values();
    for (const QString &old : before)
        onSim.removeOne(old);
    const QStringList onPc = pcBook(run);
    // With the modem gone, no copy may stay on the PC, since the originals are still on the SIM.
    // In the silent row the PC keeps just "Gone 0/+15550160000", whose delete the modem did carry
    // out.
    QCOMPARE(onPc, unplugged ? QStringList() : contacts.mid(0, 1));
    QStringList all = onSim + onPc;
    all.sort();
    QCOMPARE(all, contacts);
}

void TestConnectContactsEndToEnd::retryOfAWriteInDoubtDoublesNothing_data()
{
    QTest::addColumn<bool>("move");
    // When set, the SIM list is asked for between the two tries, while reading is still silenced.
    // That failed request must not make the service forget the slot in doubt.
    QTest::addColumn<bool>("listedBetween");
    QTest::newRow("add") << false << false;
    QTest::newRow("add, the list asked for in vain between") << false << true;
    QTest::newRow("move to the SIM") << true << false;
}

// A contact the modem stored unheard, told failed, and tried again (the editor keeps it): the retry
// finds it in its slot, and the SIM holds it once.
void TestConnectContactsEndToEnd::retryOfAWriteInDoubtDoublesNothing()
{
    QFETCH(bool, move);
    QFETCH(bool, listedBetween);
    DeviceHostRun run(options());
    QVERIFY2(readyRun(run), qPrintable(run.errorString()));
    BLPbInitListReq listRequest;
    QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_PB_INIT_LIST", valueOf(listRequest))), 0);
    const QMap<int, QString> before = simBook(run);
    BLPBNewItemReq add;
    add.strIMSI = kImsi;
    // For a move the contact starts in the PC store, so this add does not touch the modem's phone
    // book; for an add the same request is the one tried twice.
    add.newItemList << contact(move ? 2 : 0, QStringLiteral("LostOne"), QStringLiteral("+15550100021"));
    BLPbMoveItemReq moveRequest;
    if (move) {
        QCOMPARE(answerOf<BLPbAddItemCnf>(run.call("MESSAGE_PB_ADD_ITEM", valueOf(add))).successCount, 1);
        BLPbInitListReq pcList;
        pcList.isPC = true;
        pcList.IMSI = kImsi;
        moveRequest.fromStoreType = 2;
        moveRequest.toStoreType = 0;
        moveRequest.IMSI = kImsi;
        moveRequest.items = answerOf<BLPbInitListCnf>(run.call("MESSAGE_PB_INIT_LIST", valueOf(pcList))).lstItems;
        QCOMPARE(moveRequest.items.size(), 1);
    }
    // Sends the same request each time it is called, so the second call is a true retry with
    // unchanged items. Both return statements must have the same type, because the lambda's return
    // type is deduced from them.
    const auto tryOnce = [&] {
        if (!move)
            return answerOf<BLPbAddItemCnf>(run.call("MESSAGE_PB_ADD_ITEM", valueOf(add))).successCount;
        return answerOf<BLPbMoveItemCnf>(run.call("MESSAGE_PB_MOVE_ITEM", valueOf(moveRequest))).successCount;
    };

    // The write is carried out unheard, and with every +CPBR silent the read-back cannot settle it
    // either, so the first try has to end with no success.
    QVERIFY(run.addFault(QStringLiteral("^\\+CPBW=[0-9]+, silence times 1")));
    QVERIFY(run.addFault(QStringLiteral("^\\+CPBR silence")));
    QCOMPARE(tryOnce(), 0);
    if (listedBetween)
        QVERIFY(DeviceHostRun::code(run.call("MESSAGE_PB_INIT_LIST", valueOf(listRequest))) != 0);
    QVERIFY(run.clearFaults());
    QTRY_COMPARE_WITH_TIMEOUT(DeviceHostRun::code(run.call("MESSAGE_PB_GET_STORAGE_INFO", CDataValue(false))), 0, 20000);
    // The retry succeeds by finding the contact already in its slot. Writing it again elsewhere
    // would also give 1 here, but the comparison with the SIM below would then find it twice.
    QCOMPARE(tryOnce(), 1);

    QMap<int, QString> after = simBook(run);
    for (auto it = before.begin(); it != before.end(); ++it)
        QCOMPARE(after.take(it.key()), it.value());
    QCOMPARE(after.values(), QStringList{QStringLiteral("LostOne/+15550100021")});
    // After the move the PC copy must be gone; in the add rows nothing was put there.
    QVERIFY(pcBook(run).isEmpty());
}

// Makes a main() with a QCoreApplication, so the test needs no display. The .moc file has to be
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestConnectContactsEndToEnd)
#include "tst_connect_contacts_endtoend.moc"
