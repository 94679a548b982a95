// The phone book manager against a scripted phone book service: start-up chains and reset, the
// reports and final replies of add, delete, move and update, the rules, and the services and module
// messages other pages use. A recording page stands in for the contacts page.
#include "CPhoneBookManager.h"
#include "CPhoneBookModel.h"
#include "ContactsTestSupport.h"
#include "RecordingPage.h"

#include <FakeDeviceHost.h>
#include <LogCapture.h>
#include <MessageCenter.h>
#include <MessageRecorder.h>
#include <ScopedCmEnvironment.h>
#include <records/SystemRecords.h>

#include <QtTest/QtTest>

#include <memory>

namespace {

// Store type 0 is the SIM. Alice's number is in international form, so services() can ask for it
// in national form and still expect a hit.
QList<BLPbItem> simContacts()
{
    return {pbItem(0, 1, "Alice", "+4917011111111"), pbItem(0, 2, "Bob", "017022222222")};
}

// Store type 2 is the PC. Carol has two numbers and Dave an empty one, which lets the tests tell
// "both numbers of one contact", "the first number" and "no number at all" apart.
QList<BLPbItem> pcContacts()
{
    return {pbItem(2, 1, "Carol", "0301234567", {{"HomeNumber", "0307654321"}}), pbItem(2, 2, "Dave", "")};
}

// The first two values are the SIM total and used count, the last two the PC ones. With 10 places
// and 2 used, eight more contacts fill the SIM, which storageAndDuplicateRules() relies on.
BLPbGetStorageInfoCnf storage()
{
    return BLPbGetStorageInfoCnf{10, 2, 0, 0, 1000, 2};
}

// Element [3] is 20 and element [4] is 14. They differ on purpose of the checks in
// simChainRunsOncePerReset(): a swap of number limit and name limit would show there.
CDataValue constraint()
{
    return toValue(BLPbGetConstraintCnf{{1, 0, 0, 20, 14, 0, 0, 0}});
}

// Keeps the order of the requests, so a comparison with a full list checks the sequence and also
// that no further request was sent.
QList<QByteArray> names(const QList<FakeDeviceHost::Request> &requests)
{
    QList<QByteArray> list;
    for (const auto &r : requests)
        list.append(r.name);
    return list;
}

} // namespace

class TestContactsManager : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once, then init() and cleanup() around each test function and
    // around each data row. The other private slots below are the tests, except those ending in
    // _data, which fill the rows.
    void initTestCase();
    void init();
    void cleanup();

    void pcChainRunsAtStart();
    void simChainRunsOncePerReset();
    void failedStartUpRequestsAreRetried_data();
    void failedStartUpRequestsAreRetried();
    void storageReplyOfAnotherAskerIsIgnored();
    void listRepliesReplaceTheirStore();
    void addReportsAndFinalReply_data();
    void addReportsAndFinalReply();
    void deleteAndMoveReports();
    void updateReply();
    void storageAndDuplicateRules();
    void services();
    void composeAndHandBackRecipients();
    void requestsFromOtherPages();
    void nullDataIsIgnored();
    void servesWithoutAPage();

private:
    void settle();
    void start(bool withSim);

    // Declared first, so it is set up before the other members and destroyed after them.
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<RecordingPage> m_page;
    // Declared after m_page, so it is destroyed before the page whose plain pointer it was given.
    std::unique_ptr<CPhoneBookManager> m_manager;
    int m_listCode = 0;
    QList<BLPbItem> m_sim;
};

void TestContactsManager::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so none of them runs without its
    // environment.
    QVERIFY(m_env.isValid());
    m_device.reset(new FakeDeviceHost);
    m_messages.reset(new MessageRecorder);
    // These are the posts that the tests count or read back later. They are watched once for the
    // whole run; cleanup() empties the recorder between tests.
    for (const char *name : {"MODULE_MESSAGE_PB_LIST_READY", "MODULE_MESSAGE_PB_SEND_LIST", "MESSAGE_SMS_SEND_FROM_PB"})
        QVERIFY(m_messages->watch(name));
}

void TestContactsManager::init()
{
    m_listCode = 0;
    m_sim = simContacts();
    // One script serves both start-up lists and picks the contacts by the isPC flag of the
    // request. It reads m_sim and m_listCode at the time of each request, not when the script is
    // set.
    m_device->script("MESSAGE_PB_INIT_LIST", [this](const FakeDeviceHost::Request &r, CDataValue &out) {
        out = listOf(fromValue<BLPbInitListReq>(r.data).isPC ? pcContacts() : m_sim);
        return m_listCode;
    });
    // The start-up requests are scripted afresh for each test, so the failing answers of
    // failedStartUpRequestsAreRetried() do not carry over into the next one.
    m_device->script("MESSAGE_PB_GET_STORAGE_INFO", 0, toValue(storage()));
    m_device->script("MESSAGE_PB_GET_CONSTRAINT", 0, constraint());
    m_device->script("MESSAGE_SYSTEM_GET_DIAG_INFO", 0);
    m_page.reset(new RecordingPage);
    // The page has to exist first because the constructor takes its pointer. The check below shows
    // that the page knows its manager as soon as the constructor has returned.
    m_manager.reset(new CPhoneBookManager(m_page.get()));
    QCOMPARE(m_page->manager, m_manager.get());
}

void TestContactsManager::cleanup()
{
    // The manager goes before the page it points to. Requests still queued are then drained before
    // the recorders are cleared; in the other order a late request could be counted in the next
    // test.
    m_manager.reset();
    m_page.reset();
    settle();
    m_device->clearRequests();
    m_messages->clear();
}

// Waits up to ten seconds for the request queue to run empty, then runs the event loop once more
// for events that are already posted. On a timeout the macro marks the test as failed but returns
// from settle() only, so the caller goes on.
void TestContactsManager::settle()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_device->queuedNames().isEmpty(), 10000);
    QCoreApplication::processEvents();
}

// Brings the manager to the state after start-up: PC contacts loaded and, with withSim, the SIM
// chain run up to the point where the device counts as available. The lists and counters stay
// filled; just the records are cleared at the end, so a test sees its own calls, requests and
// posts.
void TestContactsManager::start(bool withSim)
{
    m_manager->initColumns();
    m_manager->initPbPcList();
    settle();
    if (withSim) {
        // This message starts the SIM chain. An empty queue does not yet mean that the chain is
        // through, so the wait for isDeviceAvailable() follows settle().
        MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", nullptr);
        settle();
        QTRY_VERIFY(m_manager->isDeviceAvailable());
    }
    m_page->calls.clear();
    m_device->clearRequests();
    m_messages->clear();
}

void TestContactsManager::pcChainRunsAtStart()
{
    m_manager->initColumns();
    m_manager->initPbPcList();
    settle();
    const auto requests = m_device->requests();
    QCOMPARE(names(requests), (QList<QByteArray>{"MESSAGE_PB_INIT_LIST", "MESSAGE_PB_GET_STORAGE_INFO"}));
    QVERIFY(fromValue<BLPbInitListReq>(requests.at(0).data).isPC);
    // The value true asks for the PC counters only. The SIM chain sends false and takes all of
    // them.
    QCOMPARE(requests.at(1).data.asBool(), true);
    QCOMPARE(requests.at(1).tag, QByteArray("PB_MODULE"));
    // The shipped configuration has nine PC columns; the page gets them once, then the list.
    QCOMPARE(m_page->calls, (QStringList{"columns 9", "table 2"}));
    QCOMPARE(m_page->tables.last(), (QStringList{"Carol", "Dave"}));
    QCOMPARE(m_messages->count("MODULE_MESSAGE_PB_LIST_READY"), 1);
    // The post carries true after the PC list. After an unplug it carries false, see
    // simChainRunsOncePerReset().
    QCOMPARE(m_messages->posts().first().data.asBool(), true);
    // Only the PC counters come from a PC-only storage reply; no constraint request follows.
    QCOMPARE(m_manager->storageInfo().nPcTotal, 1000);
    QCOMPARE(m_manager->storageInfo().nSimTotal, 0);
    QVERIFY(!m_manager->isDeviceAvailable());
}

void TestContactsManager::simChainRunsOncePerReset()
{
    start(false);
    auto *center = MessageCenter::defaultCenter();
    center->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", nullptr);
    // Checked without settle(): the module message reaches the manager and the page before
    // postModuleMessage() returns, ahead of the first reply from the device.
    QCOMPARE(m_page->calls, QStringList{"device ready"});
    settle();
    // The last request of the chain, MESSAGE_SYSTEM_GET_DIAG_INFO, may be queued after the first
    // settle() has found the queue empty. The second settle() lets it finish before the whole
    // sequence is compared.
    QTRY_VERIFY(m_manager->isDeviceAvailable());
    settle();
    QCOMPARE(names(m_device->requests()),
             (QList<QByteArray>{"MESSAGE_PB_INIT_LIST", "MESSAGE_PB_GET_STORAGE_INFO", "MESSAGE_PB_GET_CONSTRAINT",
                                "MESSAGE_SYSTEM_GET_DIAG_INFO"}));
    QVERIFY(!fromValue<BLPbInitListReq>(m_device->requests().at(0).data).isPC);
    QCOMPARE(m_device->requests().at(1).data.asBool(), false);
    QCOMPARE(m_device->requests().at(3).tag, QByteArray("PB_MANAGER"));
    // The table holds 4 contacts because the two SIM ones join the two PC ones that start(false)
    // loaded.
    QCOMPARE(m_page->calls, (QStringList{"device ready", "table 4", "sim ready"}));
    QCOMPARE(m_manager->storageInfo().nSimTotal, 10);
    // The SIM columns take the name limit from [4] and the number limit from [3].
    QCOMPARE(m_manager->getColumnsByStoreType(0)->at(0).maxLength, 14);
    QCOMPARE(m_manager->getColumnsByStoreType(0)->at(1).maxLength, 20);

    // A second ready message without an unplug in between must not start the chain again, or the
    // lists would be fetched twice.
    m_device->clearRequests();
    center->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", nullptr);
    settle();
    QVERIFY(m_device->requests().isEmpty());

    m_page->calls.clear();
    m_messages->clear();
    // An unplug empties the SIM list and leaves the PC contacts, so store type 3, which joins the
    // stores, falls from 4 to 2. The counters are not reset: nSimTotal stays at 10 until the next
    // storage reply.
    m_manager->handleUnpluginDevice();
    QVERIFY(!m_manager->isDeviceAvailable());
    QCOMPARE(m_page->calls, QStringList{"unplug"});
    QCOMPARE(m_manager->getPbListByStoreType(3)->size(), 2);
    QVERIFY(m_manager->getPbListByStoreType(0)->isEmpty());
    QCOMPARE(m_manager->storageInfo().nSimTotal, 10);
    QCOMPARE(m_messages->count("MODULE_MESSAGE_PB_LIST_READY"), 1);
    QCOMPARE(m_messages->posts().first().data.asBool(), false);

    // The unplug has opened the way for a new chain. The requests were cleared before it, so the
    // single list request counted here belongs to this second run.
    center->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", nullptr);
    settle();
    QCOMPARE(m_device->requestsNamed("MESSAGE_PB_INIT_LIST").size(), 1);
    QTRY_VERIFY(m_manager->isDeviceAvailable());
}

void TestContactsManager::failedStartUpRequestsAreRetried_data()
{
    // The column retriedData holds a short word for the data expected in the second request: "pc"
    // or "sim" for the isPC flag of a list request, "false" for a bool, "null" for no data. The
    // test body turns it into the matching check.
    QTest::addColumn<QByteArray>("failing");
    QTest::addColumn<bool>("withSim");
    QTest::addColumn<QString>("retriedData");
    QTest::newRow("PC list") << QByteArray("MESSAGE_PB_INIT_LIST") << false << "pc";
    QTest::newRow("SIM list") << QByteArray("MESSAGE_PB_INIT_LIST") << true << "sim";
    // The first storage request at start asks with true for the PC counters. Its repetition asks
    // with false, so it is not a plain copy of the first.
    QTest::newRow("PC counters, asked again for all") << QByteArray("MESSAGE_PB_GET_STORAGE_INFO") << false << "false";
    QTest::newRow("constraint") << QByteArray("MESSAGE_PB_GET_CONSTRAINT") << true << "null";
}

// Lets one start-up request fail once and checks that it is sent again with the right data. In the
// SIM rows start(false) runs before the failing script is set, so the single failure falls on the
// SIM chain and not on the PC one.
void TestContactsManager::failedStartUpRequestsAreRetried()
{
    QFETCH(QByteArray, failing);
    QFETCH(bool, withSim);
    QFETCH(QString, retriedData);
    if (withSim)
        start(false);
    int failures = 1;
    const CDataValue good = failing == "MESSAGE_PB_GET_CONSTRAINT" ? constraint() : toValue(storage());
    // The failed reply carries the same full data as the good one. The manager must therefore go
    // by the result code, not by whether data came along.
    m_device->script(failing, [&](const FakeDeviceHost::Request &r, CDataValue &out) {
        if (failing == "MESSAGE_PB_INIT_LIST")
            out = listOf(fromValue<BLPbInitListReq>(r.data).isPC ? pcContacts() : m_sim);
        else
            out = good;
        // The counter is compared before it is lowered: the first request sees 1 and gets 1004,
        // the second sees 0 and succeeds, and later ones see negative values and succeed too.
        return failures-- > 0 ? 1004 : 0;
    });
    if (withSim) {
        MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", nullptr);
    } else {
        m_manager->initColumns();
        m_manager->initPbPcList();
    }
    // Between the failure and the repetition the queue can be empty, so settle() alone could
    // return too early. Waiting for the second request closes that gap.
    QTRY_VERIFY_WITH_TIMEOUT(m_device->requestsNamed(failing).size() >= 2, 10000);
    settle();
    const CDataValue retried = m_device->requestsNamed(failing).at(1).data;
    if (retriedData == QLatin1String("pc") || retriedData == QLatin1String("sim"))
        QCOMPARE(fromValue<BLPbInitListReq>(retried).isPC, retriedData == QLatin1String("pc"));
    else if (retriedData == QLatin1String("false"))
        QCOMPARE(retried.isBool() && !retried.asBool(), true);
    else
        QVERIFY(retried.isNull());
    // A failed list reply does not reach the page; the retried one does (after the PC list of start()).
    if (failing == "MESSAGE_PB_INIT_LIST")
        QCOMPARE(m_page->tables.size(), withSim ? 2 : 1);
    // A failed PC-only storage request, retried for all counters, is followed by the constraint.
    if (failing == "MESSAGE_PB_GET_STORAGE_INFO")
        QTRY_VERIFY(m_manager->isDeviceAvailable());
}

// The request goes straight through the message center, not through the manager, and so lacks the
// manager's tag. The scripted reply would set nSimTotal to 10 and lead on to the constraint
// request; both must stay out.
void TestContactsManager::storageReplyOfAnotherAskerIsIgnored()
{
    const CDataValue data(false);
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_PB_GET_STORAGE_INFO", &data);
    settle();
    QCOMPARE(m_manager->storageInfo().nSimTotal, 0);
    QVERIFY(m_device->requestsNamed("MESSAGE_PB_GET_CONSTRAINT").isEmpty());
}

void TestContactsManager::listRepliesReplaceTheirStore()
{
    // Both lists are already loaded here and are fetched once more. If a reply added to its store
    // instead of replacing it, the four contacts would become eight.
    start(true);
    m_manager->initPbSimList();
    settle();
    m_manager->initPbPcList();
    settle();
    QStringList listed;
    for (const BLPbItem *item : *m_manager->getPbListByStoreType(3))
        listed.append(item->fields.value("Name"));
    // Sorted because the test is about which contacts are there, not about their order.
    listed.sort();
    QCOMPARE(listed, (QStringList{"Alice", "Bob", "Carol", "Dave"}));
    QCOMPARE(m_page->tables.last().size(), 4);
}

void TestContactsManager::addReportsAndFinalReply_data()
{
    // The code and the presence of a record vary independently of the single reports, which are
    // the same in each row. A cancelled run still shows the counts of its record. Without a record
    // all three items sent count as failed: "added 0 3".
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("withRecord");
    QTest::addColumn<QString>("finalCall");
    QTest::newRow("done") << 0 << true << "added 2 1";
    QTest::newRow("cancelled, with its record") << 1036 << true << "added 2 1";
    QTest::newRow("no link, no record") << 2001 << false << "added 0 3";
}

void TestContactsManager::addReportsAndFinalReply()
{
    QFETCH(int, code);
    QFETCH(bool, withRecord);
    QFETCH(QString, finalCall);
    start(true);
    // Three reports go out before the final reply, as one request saves several contacts. The good
    // ones carry the index given by the service, 7 and 8, where the items sent had 0. The failed
    // one, with code 1004, must not become a row.
    m_device->script("MESSAGE_PB_ADD_ITEM", [&](const FakeDeviceHost::Request &, CDataValue &out) {
        m_device->emitReport("MESSAGE_PB_ADD_ITEM_RES", toValue(BLPbAddSingleItemRes{0, pbItem(2, 7, "N1", "1")}));
        m_device->emitReport("MESSAGE_PB_ADD_ITEM_RES", toValue(BLPbAddSingleItemRes{1004, pbItem(2, 0, "N2", "2")}));
        m_device->emitReport("MESSAGE_PB_ADD_ITEM_RES", toValue(BLPbAddSingleItemRes{0, pbItem(2, 8, "N3", "3")}));
        if (withRecord)
            out = toValue(BLPbAddItemCnf{2, 1, QString()});
        return code;
    });
    QList<BLPbItem> items{pbItem(2, 0, "N1", "1"), pbItem(2, 0, "N2", "2"), pbItem(2, 0, "N3", "3")};
    m_manager->addNewPhoneBookItem(items);
    settle();
    const CDataValue sent = m_device->requestsNamed("MESSAGE_PB_ADD_ITEM").first().data;
    QCOMPARE(sent.mapGet("newItemList").arrayCount(), 3u);
    // The items are for the PC store, and the request is marked as local.
    QCOMPARE(sent.mapGet("IPCMSG_IS_JUST_LOCAL").asBool(), true);
    QCOMPARE(m_page->calls, (QStringList{"row 2 7", "row 2 8", finalCall}));
    // The used count rises from 2 to 4 in the row without a record as well, so it follows the
    // single reports and not the final reply.
    QCOMPARE(m_manager->storageInfo().nPcUsed, storage().nPcUsed + 2);
    QVERIFY(m_manager->findPbItem(2, 8));
    // Two contacts were added, yet other pages hear of it once, at the end.
    QCOMPARE(m_messages->count("MODULE_MESSAGE_PB_LIST_READY"), 1);
}

void TestContactsManager::deleteAndMoveReports()
{
    start(true);
    // A single report gives result code, store type and index. The final record has one list of
    // deleted and one of failed contacts, and the page gets their sizes: "deleted 1 1". Contact 2
    // of the PC store failed and gives no row call.
    m_device->script("MESSAGE_PB_DELETE_ITEM", [&](const FakeDeviceHost::Request &, CDataValue &out) {
        m_device->emitReport("MESSAGE_PB_DELETE_ITEM_RES", toValue(BLPbDeleteSingleItemRes{0, 2, 1}));
        m_device->emitReport("MESSAGE_PB_DELETE_ITEM_RES", toValue(BLPbDeleteSingleItemRes{1004, 2, 2}));
        out = toValue(BLPbDeleteItemCnf{{{0, 2, 1}}, {{1004, 2, 2}}, QString()});
        return 0;
    });
    QList<BLPbDeleteItem> gone{{2, 1}, {2, 2}};
    m_manager->deletePhoneBookItem(gone);
    settle();
    QCOMPARE(m_page->calls, (QStringList{"deleted row 2 1", "deleted 1 1"}));
    QVERIFY(!m_manager->findPbItem(2, 1));
    QCOMPARE(m_manager->storageInfo().nPcUsed, storage().nPcUsed - 1);
    QCOMPARE(m_messages->count("MODULE_MESSAGE_PB_LIST_READY"), 1);

    m_page->calls.clear();
    m_messages->clear();
    m_device->script("MESSAGE_PB_MOVE_ITEM", [&](const FakeDeviceHost::Request &, CDataValue &out) {
        // The values are result code, source store, target store, old index and new index. Alice
        // leaves place 1 of the SIM and is found at place 30 of the PC store.
        m_device->emitReport("MESSAGE_PB_MOVE_ITEM_RES", toValue(BLPbMoveSingleItemRes{0, 0, 2, 1, 30}));
        out = toValue(BLPbMoveItemCnf{1, 0, QString()});
        return 0;
    });
    QList<BLPbItem> moving{pbItem(0, 1, "Alice", "+4917011111111")};
    m_manager->movePbItems(moving, 0, 2);
    settle();
    const auto sent = fromValue<BLPbMoveItemReq>(m_device->requestsNamed("MESSAGE_PB_MOVE_ITEM").first().data);
    QCOMPARE(sent.fromStoreType, 0);
    QCOMPARE(sent.toStoreType, 2);
    QCOMPARE(m_page->calls, (QStringList{"move row 0 2 1 30", "moved 1 0"}));
    QCOMPARE(m_manager->findPbItem(2, 30)->fields.value("Name"), QStringLiteral("Alice"));
    QCOMPARE(m_manager->storageInfo().nSimUsed, storage().nSimUsed - 1);
    // Unlike add, delete and update, a move sends no list-ready message.
    QCOMPARE(m_messages->count("MODULE_MESSAGE_PB_LIST_READY"), 0);

    // A cancel names the running request.
    m_manager->sendCancelMessage(QStringLiteral("MESSAGE_PB_MOVE_ITEM"));
    settle();
    QCOMPARE(fromValue<BLCancelMessage>(m_device->requestsNamed("MESSAGE_COMMON_CANCEL").first().data).name,
             QStringLiteral("MESSAGE_PB_MOVE_ITEM"));
}

void TestContactsManager::updateReply()
{
    start(false);
    // Returns the request data as the reply, so the manager stores what it sent itself.
    m_device->script("MESSAGE_PB_UPDATE_ITEM", [](const FakeDeviceHost::Request &r, CDataValue &out) {
        out = r.data;
        return 0;
    });
    BLPbItem carol = pbItem(2, 1, "Caroline", "0301234567");
    m_manager->updatePhoneBookItem(carol);
    settle();
    // The manager adds an empty IMSI field to the caller's own contact. value() gives an empty
    // string for a missing key too, so the contains() check below is what proves that the field is
    // there.
    QCOMPARE(carol.fields.value("IMSI"), QString());
    QVERIFY(carol.fields.contains("IMSI"));
    QCOMPARE(m_page->calls, QStringList{"updated 1 Caroline 0"});
    QCOMPARE(m_manager->findPbItem(2, 1)->fields.value("Name"), QStringLiteral("Caroline"));
    QCOMPARE(m_messages->count("MODULE_MESSAGE_PB_LIST_READY"), 1);

    m_page->calls.clear();
    m_device->script("MESSAGE_PB_UPDATE_ITEM", 1004);
    BLPbItem again = pbItem(2, 1, "Other", "1");
    m_manager->updatePhoneBookItem(again);
    settle();
    // The page gets success flag, name and code. On failure the name is empty, hence the two
    // blanks in a row, and the contact in the list keeps the name from the update before.
    QCOMPARE(m_page->calls, QStringList{"updated 0  1004"});
    QCOMPARE(m_manager->findPbItem(2, 1)->fields.value("Name"), QStringLiteral("Caroline"));
}

void TestContactsManager::storageAndDuplicateRules()
{
    // Before any storage reply every store counts as full; store 3 always.
    for (int store : {0, 1, 2, 3})
        QVERIFY(m_manager->isStorageFull(store));
    start(true);
    QVERIFY(!m_manager->isStorageFull(0));
    QVERIFY(!m_manager->isStorageFull(2));
    QVERIFY(m_manager->isStorageFull(3));
    // 2 places used plus 8 makes 10 of 10, so the SIM is now full.
    m_manager->updateStorageInfoByStoreType(0, 8);
    QVERIFY(m_manager->isStorageFull(0));
    // Store type 7 is none of the known ones; the call must simply return.
    m_manager->updateStorageInfoByStoreType(7, 100);

    // The contact being edited does not count against its own number; another holder does.
    QVERIFY(!m_manager->hasNumber(2, QStringLiteral("0301234567"), 1));
    QVERIFY(m_manager->hasNumber(2, QStringLiteral("0301234567"), -1));
    QVERIFY(m_manager->hasNumber(2, QStringLiteral("0307654321"), -1));
    // Put straight into the model, without a request, so that a second contact holds Carol's
    // number. Leaving out contact 1 is then no longer enough to make the number free.
    m_manager->model()->addPhoneBookItem(pbItem(2, 9, "Twin", "0301234567"));
    QVERIFY(m_manager->hasNumber(2, QStringLiteral("0301234567"), 1));

    QVERIFY(!m_manager->hasSameNumber(2, {}));
    QVERIFY(!m_manager->hasSameNumber(2, {pbItem(2, 0, "New", "555")}));
    // One clash in the list is enough. The new contact has the number under WorkNumber and Carol
    // has it under HomeNumber, so the comparison runs across the number fields and not field by
    // field.
    QVERIFY(m_manager->hasSameNumber(2, {pbItem(2, 0, "New", "555"), pbItem(2, 0, "Dup", "", {{"WorkNumber", "0307654321"}})}));
}

void TestContactsManager::services()
{
    start(true);
    auto *center = MessageCenter::defaultCenter();
    const CDataValue five(5);
    // For an unknown store type the reply has just the store type asked for and no contact list,
    // so a caller must check for the list before reading it.
    const CDataValue unknown = center->InvokeModuleServiceByMessage("MODULE_MESSAGE_PHONEBOOK_GETLIST", &five);
    QCOMPARE(unknown.mapCount(), 1);
    QCOMPARE(unknown.mapGet("nStoreType").asInt(), 5);
    const CDataValue three(3);
    const CDataValue all = center->InvokeModuleServiceByMessage("MODULE_MESSAGE_PHONEBOOK_GETLIST", &three);
    QCOMPARE(all.mapGet("pbItemList").arrayCount(), 4u);
    QCOMPARE(fromValue<BLPbItem>(all.mapGet("pbItemList").arrayGet(0)).fields.value("Name"), QStringLiteral("Carol"));

    // The number differs from Alice's in prefix and blank, but the last seven digits, 1111111, are
    // the same. The reply repeats the text asked for unchanged as its key.
    const CDataValue national(QStringLiteral("0170 1111111"));
    auto found = fromValue<PBFindMessageCnf>(center->InvokeModuleServiceByMessage("MODULE_MESSAGE_PHONEBOOK_FINDNAME_BYNUMBER", &national));
    QCOMPARE(found.key, national.asQString());
    QCOMPARE(found.results, QStringList{"Alice"});
    // Dave is stored with an empty number. An empty question must not find him.
    const CDataValue empty(QString{});
    found = fromValue<PBFindMessageCnf>(center->InvokeModuleServiceByMessage("MODULE_MESSAGE_PHONEBOOK_FINDNAME_BYNUMBER", &empty));
    QVERIFY(found.results.isEmpty());
    const CDataValue fragment(QStringLiteral("aro"));
    found = fromValue<PBFindMessageCnf>(center->InvokeModuleServiceByMessage("MODULE_MESSAGE_PHONEBOOK_FINDNUMBER_BYNAME", &fragment));
    QCOMPARE(found.results, (QStringList{"0301234567", "0307654321"}));
    const auto counters = fromValue<BLPbGetStorageInfoCnf>(center->InvokeModuleServiceByMessage("MODULE_MESSAGE_PHONEBOOK_GET_STORAGE_INFO"));
    QCOMPARE(counters.nSimTotal, 10);
    QCOMPARE(counters.nPcUsed, 2);
}

void TestContactsManager::composeAndHandBackRecipients()
{
    start(true);
    // Copies of Carol and Dave. Dave has no number and drops out, and of Carol's two numbers just
    // the mobile one is used, which leaves one receiver.
    QList<BLPbItem> two{*m_manager->findPbItem(2, 1), *m_manager->findPbItem(2, 2)};
    m_manager->sendMessage(two);
    const auto posts = m_messages->postsNamed("MESSAGE_SMS_SEND_FROM_PB");
    QCOMPARE(posts.size(), 1);
    const CDataValue &item = posts.first().data.mapGet("IPCMSG_RESPONSE_DATA");
    const auto message = fromValue<SmsMessageItem>(item);
    QCOMPARE(message.index, -1);
    QCOMPARE(message.receiverCount, 1);
    QCOMPARE(message.receivers, QStringList{"0301234567"});
    QCOMPARE(posts.first().data.addressMapGet("parentWidget"), reinterpret_cast<quintptr>(m_page.get()));

    // Repeated numbers go; the first name of each number stays. An address above 4 GiB survives.
    const quintptr high = quintptr(0x7f12345678ULL);
    QList<PBItemExternal> chosen{{"Ann", "1"}, {"Ben", "2"}, {"Ann again", "1"}, {"Cy", "3"}};
    // No widget lies at this address, so the manager may only pass it on as a number and must not
    // follow it. Cut to 32 bits it would arrive as 0x12345678 and the comparison below would fail.
    m_manager->sendPbListMessage(chosen, reinterpret_cast<QWidget *>(high), true);
    const auto list = fromValue<PBSendListMessageCnf>(m_messages->postsNamed("MODULE_MESSAGE_PB_SEND_LIST").first().data);
    QCOMPARE(list.parentWidget, high);
    QVERIFY(list.isMultiSelect);
    QCOMPARE(list.items.size(), 3);
    QCOMPARE(list.items.at(0).name, QStringLiteral("Ann"));
    QCOMPARE(list.items.at(2).number, QStringLiteral("3"));
}

void TestContactsManager::requestsFromOtherPages()
{
    auto *center = MessageCenter::defaultCenter();
    // A live widget on the stack. The manager finds it by the address in the message and hands it
    // to the page as the parent.
    QWidget editor;
    const CDataValue save = toValue(SmsSaveNumberToPB{reinterpret_cast<quintptr>(&editor), QStringLiteral("0123")});
    center->postModuleMessage("MODULE_MESSAGE_SAVE_PB_FROM_SMS", &save);
    QCOMPARE(m_page->calls, QStringList{"save 0123"});
    QCOMPARE(m_page->lastParent, &editor);

    CDataValue select(VALUE_TYPE_MAP);
    select.mapSet("isMultiSelect", CDataValue(true));
    select.addressMapSet("parentWidget", static_cast<const void *>(&editor));
    center->postModuleMessage("MODULE_MESSAGE_SELECT_PB_FROM_EXTERNAL", &select);
    QCOMPARE(m_page->calls.last(), QStringLiteral("select 1"));

    // An address that names no live widget opens nothing.
    m_page->calls.clear();
    // The address of a real widget that is deleted before use. It looks like any other pointer, so
    // the manager has to look it up among the live widgets before it uses it.
    auto *gone = new QWidget;
    const quintptr stale = reinterpret_cast<quintptr>(gone);
    delete gone;
    LogCapture log;
    const CDataValue staleSave = toValue(SmsSaveNumberToPB{stale, QStringLiteral("0123")});
    center->postModuleMessage("MODULE_MESSAGE_SAVE_PB_FROM_SMS", &staleSave);
    select.addressMapSet("parentWidget", stale);
    center->postModuleMessage("MODULE_MESSAGE_SELECT_PB_FROM_EXTERNAL", &select);
    QVERIFY(m_page->calls.isEmpty());
    // Two lines, one for the save message and one for the select message.
    QCOMPARE(log.linesContaining(QStringLiteral("No live widget")).size(), 2);
}

void TestContactsManager::nullDataIsIgnored()
{
    start(false);
    // The slots are called by name. invokeMethod() returns false when no slot of that name takes a
    // CDataValue pointer, so renaming a handler fails here as well, rather than passing without a
    // call.
    for (const char *slot : {"handleInitPbList", "handleInitPbConstraint", "handleInitPbStorageInfo",
                             "handleDeleteSinglePbItemRes", "handleDeletePbItem", "handleUpdatePbItem",
                             "handleAddNewPbItem", "handleAddNewPbItemRes", "handleMovePbItem",
                             "handleMoveSinglePbItemRes", "handleSavePbFromSms", "handleSelPbFromEx"})
        QVERIFY(QMetaObject::invokeMethod(m_manager.get(), slot, Q_ARG(CDataValue *, nullptr)));
    settle();
    QVERIFY(m_page->calls.isEmpty());
    QVERIFY(m_device->requests().isEmpty());
}

void TestContactsManager::servesWithoutAPage()
{
    // The manager from init() is destroyed first. A bare reset(new ...) would build the second one
    // while the first still listens to the same messages.
    m_manager.reset();
    LogCapture log;
    m_manager.reset(new CPhoneBookManager(nullptr));
    m_manager->initColumns();
    m_manager->initPbPcList();
    settle();
    QCOMPARE(m_manager->getPbListByStoreType(2)->size(), 2);
    const CDataValue number(QStringLiteral("0301234567"));
    const auto found = fromValue<PBFindMessageCnf>(
        MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_PHONEBOOK_FINDNAME_BYNUMBER", &number));
    QCOMPARE(found.results, QStringList{"Carol"});
    // Columns and list both have news for a page, yet the missing page is logged once.
    QCOMPARE(log.linesContaining(QStringLiteral("No contacts page")).size(), 1);
}

// Creates the application object that the widgets in these tests need.
QTEST_MAIN(TestContactsManager)
#include "tst_contacts_manager.moc"
