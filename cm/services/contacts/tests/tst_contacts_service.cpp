/*
 * Runs the phone book plug-in through a real dispatcher, with a fake AT layer in place of the
 * modem and SIM and a PC store that is saved to disk. A test seeds the fake's phonebook map or the
 * PC store, sends a request by message name, and compares the answer record, the reports sent
 * along the way and what both stores hold afterwards. Modem behaviour is steered by setResult,
 * which forces the result of an AT call, and by setHook, which runs code inside that call. Error
 * numbers come in two forms: answer codes and the add and delete reports carry 1000 plus the
 * error, while move reports carry the bare error.
 */
#include "PhoneBookLocalHandle.h"
#include "pluginpbbusiness.h"

#include "CBusinessDispatcher.h"
#include "CDataValue.h"
#include "FakeAtSublayer.h"
#include "FileSizeLimit.h"
#include "LogCapture.h"
#include "ScopedCmEnvironment.h"
#include "records/PhoneBookRecords.h"

#include <QtTest/QtTest>

#include <memory>
#include <thread>

namespace {

// One report as the dispatcher's sink received it. The sink's third argument, an int, is dropped.
struct Report
{
    QByteArray name;
    CDataValue data;
};

// The plug-in over its own dispatcher and the fake AT layer, with a PC store of capacity 2.
struct Harness
{
    // Declaration order matters, because members are destroyed in reverse: the plug-in goes before
    // the AT layer and the dispatcher it holds pointers to, and the environment outlives them.
    ScopedCmEnvironment env;
    CBusinessDispatcher dispatcher;
    FakeAtSublayer at;
    std::unique_ptr<PluginPbBusiness> plugin;
    QList<Report> reports;
    // Optional. It runs inside the sink after the report has been appended, so reports.size()
    // already counts the current one.
    std::function<void()> onReport;

    // The capacity has to be in the configuration file before the plug-in is created and
    // initialised, so it is a constructor argument and cannot be changed on a finished Harness.
    explicit Harness(int pcCapacity = 2)
    {
        CDataValue root;
        // The existing configuration is read first and only the contact module's entry is
        // replaced, so the other modules keep their settings.
        root.readFile(env.dataPath() + QStringLiteral("/OperatorConfig.xml"));
        CDataValue module(VALUE_TYPE_MAP);
        module.mapSet("PB_LOCAL_MAX_SIZE", CDataValue(pcCapacity));
        root.mapSet("CONTACT MODULE", module);
        env.writeOperatorConfig(root);
        // The sink captures this, so a Harness has to stay at the address where it was built.
        dispatcher.setReportSink([this](const QByteArray &name, const CDataValue &data, int) {
            reports.append({name, data});
            if (onReport)
                onReport();
        });
        plugin.reset(new PluginPbBusiness(&dispatcher));
        plugin->init(&at);
    }

    // Turns a request record into the value form the dispatcher takes, then goes through
    // invokeValue. Requests without a record, such as a bare bool, call invokeValue directly.
    template<class Req>
    int invoke(const char *name, const Req &request, CDataValue *answer = nullptr)
    {
        CDataValue value;
        GetDataValueFromStruct(request, value);
        return invokeValue(name, value, answer);
    }
    int invokeValue(const char *name, CDataValue value, CDataValue *answer = nullptr)
    {
        // The answer starts out null on each call and replaces the caller's value even when the
        // request fails, so an earlier answer cannot be mistaken for this one.
        CDataValue out;
        const int code = dispatcher.invoke(name, value, out);
        if (answer)
            *answer = out;
        return code;
    }
    // The errors carried by the reports, in order.
    QList<int> reportErrors() const
    {
        // Reads the "error" key straight from the value, which works for add, delete and move
        // reports alike without knowing their record types.
        QList<int> errors;
        for (const Report &r : reports)
            errors << r.data.mapGet("error").asInt();
        return errors;
    }
    // Writes straight into the fake's map. The plug-in is bypassed, so no AT call is made, and a
    // second contact at the same index replaces the first.
    void simContact(int index, const QString &name, const QString &number)
    {
        TPbItem item;
        item.nStorageType = 0;
        item.nIndex = index;
        item.info.name = name.toStdWString();
        item.info.number = number.toStdString();
        at.phonebook.insert(index, item);
    }
    // Asks the store object itself rather than sending a list request, so checking the PC side
    // adds no reports or AT calls to those under test.
    QList<BLPbItem> pcList(const QString &imsi)
    {
        QList<BLPbItem> list;
        plugin->localStore()->getPbLocalList(list, imsi);
        return list;
    }
};

// Fills a newly made record, so no field can be left over from an earlier answer, as could happen
// when one record is reused.
template<class R>
R answerOf(const CDataValue &answer)
{
    R record;
    GetStructFromDataValue(answer, record);
    return record;
}

// A null name or mobile leaves the field out altogether, while an empty but non-null string would
// be stored as an empty field. item(2, 0, "p1", QString()) thus has a Name and no Mobile.
BLPbItem item(int storeType, int index, const QString &name, const QString &mobile)
{
    BLPbItem i;
    i.storeType = storeType;
    i.index = index;
    if (!name.isNull())
        i.fields.insert(QStringLiteral("Name"), name);
    if (!mobile.isNull())
        i.fields.insert(QStringLiteral("Mobile"), mobile);
    return i;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds a test from the slot of
// the same name ending in _data. Each test builds its own environment, so none depends on what
// another left behind.
class TestContactsService : public QObject
{
    Q_OBJECT

private slots:
    void addResults_data();
    void addResults();
    void listFromSimAndPc();
    void storageAndConstraint();
    void updateRoutesByStore();
    void deleteLists();
    void moveToPc();
    void moveToPcWithoutTheModemsWord_data();
    void moveToPcWithoutTheModemsWord();
    void refusedMoveWhosePcCopyCannotGoSaysWhy();
    void moveFromPc();
    void modemGoneMidMoveCountsEveryContact();
    void batchStops_data();
    void batchStops();
    void fullDiskLosesNoContact_data();
    void fullDiskLosesNoContact();
    void modemFailuresNameTheirReason();
    void silentModemEndsTheBatch_data();
    void silentModemEndsTheBatch();
    void unreadableStoreIsToldWithThePcList();
};

void TestContactsService::addResults_data()
{
    QTest::addColumn<int>("storeType");
    // The capacity of the fake SIM. Its phonebook is empty at the start, so all of it is free.
    QTest::addColumn<int>("simFree");
    QTest::addColumn<QStringList>("mobiles");
    // One code for each item, in request order. The stored and failed columns are the number of
    // zeros and non-zeros in it.
    QTest::addColumn<QList<int>>("errors");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("failed");

    // The missing number is error 3, reported as 1003, and the item after it is still written.
    QTest::newRow("SIM, second without number") << 0 << 10 << QStringList{"111", QString(), "333"}
                                                << QList<int>{0, 1003, 0} << 2 << 1;
    // One free entry takes the first contact. The other two each get the modem's 120, reported as
    // 1120.
    QTest::newRow("full SIM goes on") << 0 << 1 << QStringList{"111", "222", "333"}
                                      << QList<int>{0, 1120, 1120} << 1 << 2;
    // The limit here is the Harness default of 2, so the third item gets 33, reported as 1033. A
    // SIM capacity of 0 shows that the SIM plays no part.
    QTest::newRow("full PC store goes on") << 2 << 0 << QStringList{"111", "222", "333"}
                                           << QList<int>{0, 0, 1033} << 2 << 1;
    QTest::newRow("PC item needs no number") << 2 << 0 << QStringList{QString()} << QList<int>{0} << 1 << 0;
}

void TestContactsService::addResults()
{
    QFETCH(int, storeType);
    QFETCH(int, simFree);
    QFETCH(QStringList, mobiles);
    QFETCH(QList<int>, errors);
    QFETCH(int, stored);
    QFETCH(int, failed);

    Harness h;
    h.at.phonebookCapacity = simFree;
    BLPBNewItemReq request;
    request.strIMSI = QStringLiteral("262019");
    // Index 0 is given for each item, since the store picks the real index and returns it in the
    // report.
    for (int i = 0; i < mobiles.size(); ++i)
        request.newItemList << item(storeType, 0, QStringLiteral("N%1").arg(i), mobiles.at(i));

    CDataValue answer;
    // The request as a whole answers 0 even in rows where items fail. Failures show only in the
    // reports and the counts.
    QCOMPARE(h.invoke("MESSAGE_PB_ADD_ITEM", request, &answer), 0);
    QCOMPARE(h.reportErrors(), errors);
    BLPbAddItemCnf counts;
    QVERIFY(GetStructFromDataValue(answer, counts));
    QCOMPARE(counts.successCount, stored);
    QCOMPARE(counts.failCount, failed);

    // Each report carries the item as stored: its new index, and for the PC its IMSI.
    for (const Report &r : qAsConst(h.reports)) {
        QCOMPARE(r.name, QByteArray("MESSAGE_PB_ADD_ITEM_RES"));
        BLPbAddSingleItemRes res;
        GetStructFromDataValue(r.data, res);
        if (res.error != 0)
            continue;
        if (storeType == 2) {
            QCOMPARE(res.item.fields.value(QStringLiteral("IMSI")), request.strIMSI);
            QVERIFY(h.pcList(request.strIMSI).size() >= 1);
        } else {
            QVERIFY(h.at.phonebook.contains(res.item.index));
            QCOMPARE(QString::fromStdWString(h.at.phonebook.value(res.item.index).info.name),
                     res.item.fields.value(QStringLiteral("Name")));
        }
    }
    // Items without a number never reach the modem, but a full SIM does not stop the asking. The
    // first row makes 3 - 1 = 2 writes, and the full SIM row makes 3 although only one succeeds.
    // count(QString()) finds the missing number because a null string compares equal to an empty
    // one.
    if (storeType == 0)
        QCOMPARE(h.at.callsOf(QStringLiteral("PBWrite")).size(), mobiles.size() - mobiles.count(QString()));
}

void TestContactsService::listFromSimAndPc()
{
    Harness h;
    // One character from Latin-1 and one outside it, so a conversion through an 8-bit local
    // encoding would show up as a changed name.
    const QString name = QStringLiteral("J\u00fcrgen \u4e2d");
    // Inserted as 3 and then 1. The list is expected in index order, so 3 is looked for at
    // position 1.
    h.simContact(3, name, QStringLiteral("+49301"));
    h.simContact(1, QStringLiteral("Ann"), QStringLiteral("555"));

    BLPbInitListReq request;
    CDataValue answer;
    QCOMPARE(h.invoke("MESSAGE_PB_INIT_LIST", request, &answer), 0);
    BLPbInitListCnf list;
    GetStructFromDataValue(answer, list);
    QCOMPARE(list.lstItems.size(), 2);
    QCOMPARE(list.lstItems.at(1).index, 3);
    QCOMPARE(list.lstItems.at(1).fields.value(QStringLiteral("Name")), name);
    QCOMPARE(list.lstItems.at(1).fields.value(QStringLiteral("Mobile")), QStringLiteral("+49301"));
    // Exactly Name and Mobile: a SIM contact carries no IMSI field, unlike a PC one.
    QCOMPARE(list.lstItems.at(1).fields.size(), 2);

    // A failed read answers no record.
    h.at.setResult(QStringLiteral("PBReadList"), 1);
    answer = CDataValue();
    QCOMPARE(h.invoke("MESSAGE_PB_INIT_LIST", request, &answer), 1001);
    QVERIFY(answer.isNull());

    // The PC list never asks the modem and keeps to the IMSI.
    BLPBNewItemReq add;
    add.strIMSI = QStringLiteral("A");
    add.newItemList << item(2, 0, QStringLiteral("pc"), QStringLiteral("1"));
    QCOMPARE(h.invoke("MESSAGE_PB_ADD_ITEM", add), 0);
    h.at.clearCalls();
    request.isPC = true;
    request.IMSI = QStringLiteral("A");
    // PBReadList is still set to fail from the step above, so the 0 also shows that the PC list
    // does not depend on it.
    QCOMPARE(h.invoke("MESSAGE_PB_INIT_LIST", request, &answer), 0);
    GetStructFromDataValue(answer, list);
    QCOMPARE(list.lstItems.size(), 1);
    QCOMPARE(list.lstItems.first().storeType, 2);
    QCOMPARE(list.lstItems.first().fields.value(QStringLiteral("IMSI")), QStringLiteral("A"));
    QVERIFY(h.at.calls().isEmpty());
}

// Covers the two figures requests. Unlike the contact list, both still answer a record when the
// modem fails, with zeros in the modem's places, so a caller has to look at the code to tell a
// failure from an empty SIM.
void TestContactsService::storageAndConstraint()
{
    Harness h;
    h.at.phonebookCapacity = 250;
    h.simContact(1, QStringLiteral("a"), QStringLiteral("1"));
    BLPBNewItemReq add;
    add.newItemList << item(2, 0, QStringLiteral("pc"), QStringLiteral("1"));
    h.invoke("MESSAGE_PB_ADD_ITEM", add);
    h.at.clearCalls();

    // true: PC figures only, the modem is not asked.
    CDataValue answer;
    // The payload is a bare bool, not a record. The PC total of 2 is the Harness default capacity.
    QCOMPARE(h.invokeValue("MESSAGE_PB_GET_STORAGE_INFO", CDataValue(true), &answer), 0);
    BLPbGetStorageInfoCnf info;
    GetStructFromDataValue(answer, info);
    QCOMPARE(info.nPcTotal, 2);
    QCOMPARE(info.nPcUsed, 1);
    QCOMPARE(info.nSimTotal, 0);
    QVERIFY(h.at.calls().isEmpty());

    QCOMPARE(h.invokeValue("MESSAGE_PB_GET_STORAGE_INFO", CDataValue(false), &answer), 0);
    GetStructFromDataValue(answer, info);
    QCOMPARE(info.nSimTotal, 250);
    QCOMPARE(info.nSimUsed, 1);
    QCOMPARE(info.nPcTotal, 2);

    // A failing modem still gets the PC figures answered.
    h.at.setResult(QStringLiteral("PBGetStorageInfo"), 4);
    // The modem's 4 becomes 1004, and the SIM figures fall back to 0 instead of keeping the 250
    // and 1 of the previous answer.
    QCOMPARE(h.invokeValue("MESSAGE_PB_GET_STORAGE_INFO", CDataValue(false), &answer), 1004);
    GetStructFromDataValue(answer, info);
    QCOMPARE(info.nSimTotal, 0);
    QCOMPARE(info.nPcUsed, 1);

    h.at.phonebookNumberLength = 40;
    h.at.phonebookTextLength = 18;
    QCOMPARE(h.invokeValue("MESSAGE_PB_GET_CONSTRAINT", CDataValue(), &answer), 0);
    BLPbGetConstraintCnf constraint;
    GetStructFromDataValue(answer, constraint);
    // Eight values by position: the capacity comes first, the number length fourth and the text
    // length fifth. The rest are 0 with this fake.
    QCOMPARE(constraint.lstValues, (QList<int>{250, 0, 0, 40, 18, 0, 0, 0}));

    h.at.setResult(QStringLiteral("PBGetConstraint"), 2);
    QCOMPARE(h.invokeValue("MESSAGE_PB_GET_CONSTRAINT", CDataValue(), &answer), 1002);
    GetStructFromDataValue(answer, constraint);
    // The list keeps its eight places on failure, so code that reads it by position still finds
    // them.
    QCOMPARE(constraint.lstValues, (QList<int>{0, 0, 0, 0, 0, 0, 0, 0}));
}

// An update goes to the modem or to the PC store depending on storeType alone. On success the
// answer echoes the item, and on failure it holds a reason without the item.
void TestContactsService::updateRoutesByStore()
{
    Harness h;
    h.simContact(4, QStringLiteral("old"), QStringLiteral("1"));
    BLPbUpdateItemReq request;
    request.storeType = 0;
    request.index = 4;
    request.fields = {{QStringLiteral("Name"), QStringLiteral("new")}, {QStringLiteral("Mobile"), QStringLiteral("77")}};
    CDataValue answer;
    QCOMPARE(h.invoke("MESSAGE_PB_UPDATE_ITEM", request, &answer), 0);
    QCOMPARE(h.at.phonebook.value(4).info.number, std::string("77"));
    BLPbItem echoed;
    GetStructFromDataValue(answer, echoed);
    QCOMPARE(echoed.index, 4);
    QCOMPARE(echoed.fields, request.fields);

    // The forced 3 is answered as 1003 and also picks the reason text checked below.
    h.at.setResult(QStringLiteral("PBUpdate"), 3);
    answer = CDataValue();
    QCOMPARE(h.invoke("MESSAGE_PB_UPDATE_ITEM", request, &answer), 1003);
    QVERIFY(!answer.mapContains("index"));  // no item: the change did not happen
    QCOMPARE(answer.mapGet("strError").asQString(), QStringLiteral("the entry is not there"));

    // PC: a missing slot is 3, and the modem is not asked.
    h.at.clearCalls();
    // The same request is now pointed at the PC store, which is still empty, so index 1 does not
    // exist there. The store's own 3 is converted just as the modem's is.
    request.storeType = 2;
    request.index = 1;
    QCOMPARE(h.invoke("MESSAGE_PB_UPDATE_ITEM", request, &answer), 1003);
    QVERIFY(h.at.calls().isEmpty());
}

void TestContactsService::deleteLists()
{
    Harness h;
    h.simContact(1, QStringLiteral("a"), QStringLiteral("1"));
    BLPBNewItemReq add;
    add.newItemList << item(2, 0, QStringLiteral("pc"), QStringLiteral("1"));
    h.invoke("MESSAGE_PB_ADD_ITEM", add);
    h.reports.clear();

    BLPbDeleteItemReq request;
    // Pairs of store type and index. SIM entry 1 and PC entry 0 exist, while SIM entry 999 and PC
    // entry 1 do not. The failures sit after the successes and in both stores, so the batch has to
    // carry on past the first failure to report the last one.
    request.lstItems = {{0, 1}, {2, 0}, {0, 999}, {2, 1}};
    CDataValue answer;
    QCOMPARE(h.invoke("MESSAGE_PB_DELETE_ITEM", request, &answer), 0);
    BLPbDeleteItemCnf lists;
    GetStructFromDataValue(answer, lists);
    QCOMPARE(lists.done.size(), 2);
    QCOMPARE(lists.failed.size(), 2);
    QCOMPARE(lists.failed.at(0).index, 999);
    QCOMPARE(lists.failed.at(0).error, 1003);  // no such SIM entry
    // A missing entry has a different code in each store: 3 from the SIM and 1 from the PC store,
    // each with 1000 added.
    QCOMPARE(lists.failed.at(1).error, 1001);  // no such PC entry
    QCOMPARE(h.reportErrors(), (QList<int>{0, 0, 1003, 1001}));
    QVERIFY(h.at.phonebook.isEmpty());
    QVERIFY(h.pcList(QString()).isEmpty());
    // One call for each of the two SIM items, the missing one included. The PC items make none.
    QCOMPARE(h.at.callsOf(QStringLiteral("PBDelete")).size(), 2);
}

// A move to the PC saves the copy first and deletes the SIM entry afterwards, so a failure in
// between leaves the contact doubled for a moment but never lost.
void TestContactsService::moveToPc()
{
    Harness h;
    for (int i = 1; i <= 3; ++i)
        h.simContact(i, QStringLiteral("c%1").arg(i), QStringLiteral("%1").arg(i));
    BLPbMoveItemReq request;
    request.fromStoreType = 0;
    request.toStoreType = 2;
    request.IMSI = QStringLiteral("A");
    for (int i = 1; i <= 3; ++i)
        request.items << item(0, i, QStringLiteral("c%1").arg(i), QStringLiteral("%1").arg(i));

    // The second source delete fails: its PC copy is rolled back and the third takes its slot.
    int deletes = 0;
    // The hook runs inside PBDelete before its result is settled, so the result it sets applies to
    // that same call. -1 removes the forced result and lets the fake delete as usual.
    h.at.setHook(QStringLiteral("PBDelete"), [&] {
        h.at.setResult(QStringLiteral("PBDelete"), ++deletes == 2 ? 4 : -1);
    });
    CDataValue answer;
    QCOMPARE(h.invoke("MESSAGE_PB_MOVE_ITEM", request, &answer), 0);
    BLPbMoveItemCnf counts;
    GetStructFromDataValue(answer, counts);
    QCOMPARE(counts.successCount, 2);
    QCOMPARE(counts.failCount, 1);
    // Worked through with the capacity of 2: c1 takes slot 0, c2 takes slot 1 and gives it back
    // when its delete fails with 4, and c3 then takes slot 1. Had the copy of c2 stayed, c3 would
    // have got 33. The 4 is reported as it is, not as 1004.
    QCOMPARE(h.reportErrors(), (QList<int>{0, 4, 0}));
    BLPbMoveSingleItemRes first;
    GetStructFromDataValue(h.reports.at(0).data, first);
    QCOMPARE(first.fromIndex, 1);
    QCOMPARE(first.toIndex, 0);
    QCOMPARE(first.toStoreType, 2);

    // c1 and c3 moved, c2 stays on the SIM only.
    QCOMPARE(h.at.phonebook.keys(), QList<int>{2});
    QList<BLPbItem> pc = h.pcList(QStringLiteral("A"));
    // Sorted by index, so the check does not depend on the order in which the store lists its
    // contacts.
    std::sort(pc.begin(), pc.end(), [](const BLPbItem &a, const BLPbItem &b) { return a.index < b.index; });
    QCOMPARE(pc.size(), 2);
    QCOMPARE(pc.at(1).fields.value(QStringLiteral("Name")), QStringLiteral("c3"));

    // A full PC store: 33 unconverted, counted failed, the SIM keeps the contact.
    h.reports.clear();
    // The PC store now holds c1 and c3 and is full, so the copy fails before the SIM entry is
    // touched.
    request.items = {item(0, 2, QStringLiteral("c2"), QStringLiteral("2"))};
    QCOMPARE(h.invoke("MESSAGE_PB_MOVE_ITEM", request, &answer), 0);
    GetStructFromDataValue(answer, counts);
    QCOMPARE(counts.successCount, 0);
    QCOMPARE(counts.failCount, 1);
    QCOMPARE(h.reportErrors(), QList<int>{33});
    QCOMPARE(h.at.phonebook.keys(), QList<int>{2});
}

// A SIM delete that failed may still have happened: the SIM slot, read back, decides. The PC copy
// goes only when the contact is seen still on the SIM; seen gone, the move is done; unseen, the copy
// stays, doubled at worst, never in neither store.
void TestContactsService::moveToPcWithoutTheModemsWord_data()
{
    // What PBDelete answers. simLetGo says whether the entry really goes, independently of that
    // answer, and onPc whether the PC copy is expected to remain.
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("simLetGo");
    QTest::addColumn<int>("readBack");  // PBReadList's answer
    QTest::addColumn<bool>("onPc");
    QTest::newRow("refused") << int(AT_REFUSED) << false << 0 << false;
    QTest::newRow("error, kept") << int(AT_ERROR) << false << 0 << false;
    // An error was answered, but the read-back finds the slot empty. The move counts as done, is
    // reported with 0, and the PC copy stays.
    QTest::newRow("error, deleted") << int(AT_ERROR) << true << 0 << true;
    QTest::newRow("no answer, deleted") << int(AT_TIMEOUT) << true << 0 << true;
    QTest::newRow("no answer, kept") << int(AT_TIMEOUT) << false << 0 << false;
    // The contact is still on the SIM, but the read-back fails too, so the plug-in cannot know
    // that. It keeps the copy, and the contact ends up in both stores while the move counts as
    // failed.
    QTest::newRow("no answer, unread") << int(AT_TIMEOUT) << false << int(AT_TIMEOUT) << true;
    // The PC copy is the only one left here, so taking it back would lose the contact. With no
    // read-back to prove the move, it is still reported as failed.
    QTest::newRow("modem gone, deleted") << int(AT_NOT_READY) << true << int(AT_NOT_READY) << true;
}

void TestContactsService::moveToPcWithoutTheModemsWord()
{
    QFETCH(int, result);
    QFETCH(bool, simLetGo);
    QFETCH(int, readBack);
    QFETCH(bool, onPc);
    Harness h;
    h.simContact(1, QStringLiteral("Keep Me"), QStringLiteral("0170111"));
    // A second contact keeps the read-back list from being empty when entry 1 is gone, so the
    // decision has to rest on the entry's own index.
    h.simContact(2, QStringLiteral("Neighbour"), QStringLiteral("0170222"));
    h.at.setHook(QStringLiteral("PBDelete"), [&] {
        // Removes the entry and then still answers the failure, as when a delete takes effect but
        // its confirmation is lost.
        if (simLetGo)
            h.at.phonebook.remove(1);
        h.at.setResult(QStringLiteral("PBDelete"), result);
    });
    // With 0 nothing is forced, and the fake lists what its map holds.
    if (readBack != 0)
        h.at.setResult(QStringLiteral("PBReadList"), readBack);
    BLPbMoveItemReq request;
    request.fromStoreType = 0;
    request.toStoreType = 2;
    request.IMSI = QStringLiteral("A");
    request.items << item(0, 1, QStringLiteral("Keep Me"), QStringLiteral("0170111"));
    CDataValue answer;
    h.invoke("MESSAGE_PB_MOVE_ITEM", request, &answer);
    BLPbMoveItemCnf counts;
    GetStructFromDataValue(answer, counts);
    // Done only when the contact is seen in the PC store alone; the reply and the report say so.
    const bool moved = simLetGo && readBack == 0;
    QCOMPARE(counts.successCount, moved ? 1 : 0);
    QCOMPARE(counts.failCount, moved ? 0 : 1);
    QCOMPARE(counts.strError.isEmpty(), moved);
    // A move proved by the read-back reports 0 in place of the delete's error. Otherwise the
    // delete's own result is passed on without the 1000.
    QCOMPARE(h.reportErrors(), QList<int>{moved ? 0 : result});
    const QList<BLPbItem> pc = h.pcList(QStringLiteral("A"));
    QCOMPARE(pc.size(), onPc ? 1 : 0);
    if (onPc)
        QCOMPARE(pc.first().fields.value(QStringLiteral("Name")), QStringLiteral("Keep Me"));
    QCOMPARE(h.at.phonebook.contains(1), !simLetGo);
}

// The SIM refused to let go and the disk then refuses to drop the PC copy: the contact is in both
// stores, and the reply says why the PC one is still there.
void TestContactsService::refusedMoveWhosePcCopyCannotGoSaysWhy()
{
    Harness h;
    h.simContact(1, QStringLiteral("Keep Me"), QStringLiteral("0170111"));
    // Held by pointer so that the limit can start in the middle of the move and end before the
    // checks. It is set from inside PBDelete, after the PC copy was saved, so only the removal of
    // that copy meets the full disk.
    std::unique_ptr<FileSizeLimit> fullDisk;
    h.at.setHook(QStringLiteral("PBDelete"), [&] {
        h.at.setResult(QStringLiteral("PBDelete"), AT_REFUSED);
        fullDisk.reset(new FileSizeLimit(16));
    });
    BLPbMoveItemReq request;
    request.fromStoreType = 0;
    request.toStoreType = 2;
    request.IMSI = QStringLiteral("A");
    request.items << item(0, 1, QStringLiteral("Keep Me"), QStringLiteral("0170111"));
    CDataValue answer;
    h.invoke("MESSAGE_PB_MOVE_ITEM", request, &answer);
    // Shows that the hook ran and the limit took hold. Without this the test could pass through a
    // different failure.
    QVERIFY(fullDisk && fullDisk->ok());
    fullDisk.reset();
    const BLPbMoveItemCnf counts = answerOf<BLPbMoveItemCnf>(answer);
    QCOMPARE(counts.failCount, 1);
    // Two things went wrong, and the reply names the disk rather than the modem's refusal, since
    // the disk is why the PC copy is still there.
    QCOMPARE(counts.strError, QStringLiteral("the disk is full"));
    QCOMPARE(h.pcList(QStringLiteral("A")).size(), 1);
    QVERIFY(h.at.phonebook.contains(1));
}

void TestContactsService::moveFromPc()
{
    Harness h;
    BLPBNewItemReq add;
    add.strIMSI = QStringLiteral("A");
    // The PC store accepts "two" without a number, but the SIM will not, so the two contacts fare
    // differently in the moves below.
    add.newItemList << item(2, 0, QStringLiteral("one"), QStringLiteral("11"))
                    << item(2, 0, QStringLiteral("two"), QString());
    QCOMPARE(h.invoke("MESSAGE_PB_ADD_ITEM", add), 0);
    h.reports.clear();

    BLPbMoveItemReq request;
    request.fromStoreType = 2;
    request.toStoreType = 0;
    // Taken from the store and not built by hand, because the request has to name the indexes the
    // store assigned.
    request.items = h.pcList(QStringLiteral("A"));
    QCOMPARE(request.items.size(), 2);

    // A full SIM: the modem's error unconverted, the PC entries stay.
    h.at.phonebookCapacity = 0;
    CDataValue answer;
    QCOMPARE(h.invoke("MESSAGE_PB_MOVE_ITEM", request, &answer), 0);
    // Sorted because the contacts are moved in the order the store listed them, which the test
    // does not rely on.
    QList<int> errors = h.reportErrors();
    std::sort(errors.begin(), errors.end());
    QCOMPARE(errors, (QList<int>{3, 120}));  // the contact without a number is refused before the modem
    QCOMPARE(h.pcList(QStringLiteral("A")).size(), 2);
    BLPbMoveItemCnf counts;
    GetStructFromDataValue(answer, counts);
    QCOMPARE(counts.successCount, 0);
    QCOMPARE(counts.failCount, 2);

    h.reports.clear();
    h.at.phonebookCapacity = 10;
    // The same request can be sent again because the failed attempt left both PC entries at their
    // indexes. This time "one" moves, and "two" is still refused for lack of a number.
    QCOMPARE(h.invoke("MESSAGE_PB_MOVE_ITEM", request, &answer), 0);
    GetStructFromDataValue(answer, counts);
    QCOMPARE(counts.successCount, 1);
    QCOMPARE(h.at.phonebook.size(), 1);
    QCOMPARE(QString::fromStdWString(h.at.phonebook.first().info.name), QStringLiteral("one"));
    QCOMPARE(h.pcList(QStringLiteral("A")).size(), 1);
}

// The modem goes away after two contacts of a move to the SIM: two moved, three failed with the
// reason, and those three still on the PC.
void TestContactsService::modemGoneMidMoveCountsEveryContact()
{
    // Room for all five contacts on the PC; the default capacity of 2 would refuse three of them
    // during the set-up.
    Harness h(5);
    h.at.phonebookCapacity = 20;
    BLPBNewItemReq add;
    add.strIMSI = QStringLiteral("A");
    for (int i = 1; i <= 5; ++i)
        add.newItemList << item(2, 0, QStringLiteral("c%1").arg(i), QString::number(100 + i));
    QCOMPARE(h.invoke("MESSAGE_PB_ADD_ITEM", add), 0);
    BLPbMoveItemReq move;
    move.fromStoreType = 2;
    move.toStoreType = 0;
    move.IMSI = QStringLiteral("A");
    move.items = h.pcList(QStringLiteral("A"));
    QCOMPARE(move.items.size(), 5);
    int calls = 0;
    // calls is captured by value, so the hook counts in its own copy, and mutable lets it change
    // that copy. Writes 1 and 2 go through, and from the third on the modem is gone.
    h.at.setHook(QStringLiteral("PBWrite"), [&h, calls]() mutable {
        h.at.setResult(QStringLiteral("PBWrite"), ++calls > 2 ? AT_NOT_READY : -1);
    });
    CDataValue answer;
    // A modem that is gone does not end the batch with an error code as 36 does. The answer is 0,
    // and 2 moved plus 3 failed accounts for all five.
    QCOMPARE(h.invoke("MESSAGE_PB_MOVE_ITEM", move, &answer), 0);
    const BLPbMoveItemCnf counts = answerOf<BLPbMoveItemCnf>(answer);
    QCOMPARE(counts.successCount, 2);
    QCOMPARE(counts.failCount, 3);
    QCOMPARE(counts.strError, QStringLiteral("the modem is gone"));
    QCOMPARE(h.pcList(QStringLiteral("A")).size(), 3);
    QCOMPARE(h.at.phonebook.size(), 2);
}

void TestContactsService::batchStops_data()
{
    QTest::addColumn<bool>("byCancel");
    QTest::newRow("modem answers 36") << false;
    QTest::newRow("cancel from another thread") << true;
}

// Both ways of stopping a batch early, over ten SIM contacts and at the fourth item. Unlike a
// batch that merely has failures, a stopped one answers a non-zero code and leaves the remaining
// items unreported.
void TestContactsService::batchStops()
{
    QFETCH(bool, byCancel);
    Harness h;
    h.at.phonebookCapacity = 20;
    BLPbDeleteItemReq request;
    for (int i = 1; i <= 10; ++i) {
        h.simContact(i, QStringLiteral("c"), QStringLiteral("1"));
        request.lstItems << BLPbDeleteItem{0, i};
    }
    if (byCancel) {
        h.onReport = [&h] {
            if (h.reports.size() == 4) {
                // Joining the thread holds the fourth report back until the cancel has been given,
                // so the stop falls after the same item on each run.
                std::thread canceller([&h] { QVERIFY(h.dispatcher.cancel("MESSAGE_PB_DELETE_ITEM")); });
                canceller.join();
            }
        };
    } else {
        int calls = 0;
        h.at.setHook(QStringLiteral("PBDelete"), [&h, calls]() mutable {
            h.at.setResult(QStringLiteral("PBDelete"), ++calls == 4 ? 36 : -1);
        });
    }
    // Has to exist before the request is sent, or the entry line would be missed.
    LogCapture log;
    CDataValue answer;
    // A cancel is answered with the same 1036 as the modem's own 36.
    QCOMPARE(h.invoke("MESSAGE_PB_DELETE_ITEM", request, &answer), 1036);
    QCOMPARE(h.reports.size(), 4);
    BLPbDeleteItemCnf lists;
    GetStructFromDataValue(answer, lists);
    QCOMPARE(lists.done.size() + lists.failed.size(), 4);
    // The cancel arrives once the fourth contact is already deleted, giving 4 done and 6 left on
    // the SIM. With 36 the fourth delete itself fails, giving 3 done, 1 failed and 7 left.
    QCOMPARE(lists.done.size(), byCancel ? 4 : 3);
    QCOMPARE(h.at.phonebook.size(), byCancel ? 6 : 7);
    // The flag has to be cleared by the stopped batch, or the next one would stop after its first
    // item.
    QVERIFY(!h.plugin->getCancelValue());
    QVERIFY(log.contains(QStringLiteral("handlePbDeleteItemReq: Entry.")));
    // A stopped batch returns before the exit line is logged, so an entry line without its exit
    // marks one in the log.
    QVERIFY(!log.contains(QStringLiteral("handlePbDeleteItemReq: Exit.")));
}

void TestContactsService::fullDiskLosesNoContact_data()
{
    QTest::addColumn<QByteArray>("request");
    // Store type 0 is the SIM and 2 the PC. The edit and delete rows use the PC store, as that is
    // the one written to disk.
    QTest::addColumn<int>("from");  // where "Keep Me" is before
    QTest::newRow("move to the SIM") << QByteArray("MESSAGE_PB_MOVE_ITEM") << 2;
    QTest::newRow("move to the PC") << QByteArray("MESSAGE_PB_MOVE_ITEM") << 0;
    QTest::newRow("edit") << QByteArray("MESSAGE_PB_UPDATE_ITEM") << 2;
    QTest::newRow("delete") << QByteArray("MESSAGE_PB_DELETE_ITEM") << 2;
}

// Whatever fails on a full disk says so, and "Keep Me" stays where it was: in memory, in the
// file after the next good save, and after a restart.
void TestContactsService::fullDiskLosesNoContact()
{
    QFETCH(QByteArray, request);
    QFETCH(int, from);
    Harness h;
    const BLPbItem keep = item(from, 1, QStringLiteral("Keep Me"), QStringLiteral("+15550120001"));
    BLPbItem stored = keep;
    if (from == 2) {
        BLPBNewItemReq add;
        add.strIMSI = QStringLiteral("A");
        add.newItemList << keep;
        QCOMPARE(h.invoke("MESSAGE_PB_ADD_ITEM", add), 0);
        QCOMPARE(h.pcList(QStringLiteral("A")).size(), 1);
        // Read back because the store assigns its own index; the 1 in keep is only valid for the
        // SIM case.
        stored = h.pcList(QStringLiteral("A")).first();
    } else {
        h.simContact(1, QStringLiteral("Keep Me"), QStringLiteral("+15550120001"));
    }

    CDataValue answer;
    int code = 0;
    {
        // The limit ends with this block, so the answer is checked and the next contact saved with
        // room on the disk again.
        FileSizeLimit limit(16);  // the disk takes no whole file
        QVERIFY(limit.ok());
        if (request == "MESSAGE_PB_MOVE_ITEM") {
            BLPbMoveItemReq move;
            move.fromStoreType = from;
            move.toStoreType = from == 2 ? 0 : 2;
            move.IMSI = QStringLiteral("A");
            move.items << stored;
            code = h.invoke(request.constData(), move, &answer);
        } else if (request == "MESSAGE_PB_UPDATE_ITEM") {
            BLPbUpdateItemReq edit;
            edit.storeType = 2;
            edit.index = stored.index;
            edit.fields = {{QStringLiteral("Name"), QStringLiteral("Changed")}};
            code = h.invoke(request.constData(), edit, &answer);
        } else {
            BLPbDeleteItemReq remove;
            remove.lstItems << BLPbDeleteItem{2, stored.index};
            code = h.invoke(request.constData(), remove, &answer);
        }
    }
    // An update concerns a single item, so its failure is the answer code itself, 1 plus 1000.
    // Move and delete are batches, which answer 0 and put the failure in their record.
    QCOMPARE(code, request == "MESSAGE_PB_UPDATE_ITEM" ? 1001 : 0);
    QCOMPARE(answer.mapGet("strError").asQString(), QStringLiteral("the disk is full"));
    if (request == "MESSAGE_PB_MOVE_ITEM") {
        QCOMPARE(answerOf<BLPbMoveItemCnf>(answer).successCount, 0);
        QCOMPARE(answerOf<BLPbMoveItemCnf>(answer).failCount, 1);
    }

    // The disk has room again and another contact is saved: the file holds what memory does.
    BLPBNewItemReq other;
    other.strIMSI = QStringLiteral("A");
    other.newItemList << item(2, 0, QStringLiteral("Other"), QStringLiteral("2"));
    QCOMPARE(h.invoke("MESSAGE_PB_ADD_ITEM", other), 0);

    // A second store object reads the file from scratch, as a restart would, so nothing the
    // plug-in still has in memory can hide a bad file.
    PhoneBookLocalHandle restarted;
    restarted.loadFile();
    QList<BLPbItem> pc;
    restarted.getPbLocalList(pc, QStringLiteral("A"));
    QStringList names;
    for (const BLPbItem &contact : pc)
        names << contact.fields.value(QStringLiteral("Name"));
    // Names from the SIM are added to the same list. Because the lists must match exactly, a
    // contact that was lost and one left in both stores would both fail the check.
    for (const TPbItem &contact : h.at.phonebook)
        names << QString::fromStdWString(contact.info.name);
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("Keep Me"), QStringLiteral("Other")}));
    // After a failed move to the SIM, no copy may remain there.
    QCOMPARE(h.at.phonebook.size(), from == 0 ? 1 : 0);
}

// Checks that strError tells the failures apart in words, since these batches answer code 0 and a
// caller would otherwise know only how many items failed.
void TestContactsService::modemFailuresNameTheirReason()
{
    Harness h;
    h.simContact(1, QStringLiteral("c1"), QStringLiteral("1"));
    BLPbMoveItemReq toPc;
    toPc.fromStoreType = 0;
    toPc.toStoreType = 2;
    toPc.IMSI = QStringLiteral("A");
    toPc.items << item(0, 1, QStringLiteral("c1"), QStringLiteral("1"));
    CDataValue answer;

    // The SIM refuses the delete: the PC copy is taken back and the reply says why.
    h.at.setResult(QStringLiteral("PBDelete"), 1);
    QCOMPARE(h.invoke("MESSAGE_PB_MOVE_ITEM", toPc, &answer), 0);
    QCOMPARE(answerOf<BLPbMoveItemCnf>(answer).failCount, 1);
    QCOMPARE(answerOf<BLPbMoveItemCnf>(answer).strError, QStringLiteral("the modem refused"));
    QVERIFY(h.pcList(QStringLiteral("A")).isEmpty());

    // The modem unplugged in the middle of a delete.
    h.at.setResult(QStringLiteral("PBDelete"), 38);
    BLPbDeleteItemReq remove;
    remove.lstItems << BLPbDeleteItem{0, 1};
    QCOMPARE(h.invoke("MESSAGE_PB_DELETE_ITEM", remove, &answer), 0);
    QCOMPARE(answerOf<BLPbDeleteItemCnf>(answer).failed.size(), 1);
    QCOMPARE(answerOf<BLPbDeleteItemCnf>(answer).strError, QStringLiteral("the modem is gone"));

    // A full SIM, and a full PC store.
    h.at.phonebookCapacity = 0;
    BLPBNewItemReq add;
    add.newItemList << item(0, 0, QStringLiteral("n"), QStringLiteral("5"));
    QCOMPARE(h.invoke("MESSAGE_PB_ADD_ITEM", add, &answer), 0);
    QCOMPARE(answerOf<BLPbAddItemCnf>(answer).strError, QStringLiteral("the SIM card is full"));
    // -1 ends the forced 38, so the fake's PBDelete behaves normally again.
    h.at.setResult(QStringLiteral("PBDelete"), -1);
    // Against the capacity of 2, p1 and p2 take both slots and p3 is the one that fails. They need
    // no number, as they go to the PC store.
    add.newItemList = {item(2, 0, QStringLiteral("p1"), QString()), item(2, 0, QStringLiteral("p2"), QString()),
                       item(2, 0, QStringLiteral("p3"), QString())};
    QCOMPARE(h.invoke("MESSAGE_PB_ADD_ITEM", add, &answer), 0);
    QCOMPARE(answerOf<BLPbAddItemCnf>(answer).failCount, 1);
    QCOMPARE(answerOf<BLPbAddItemCnf>(answer).strError, QStringLiteral("the PC contact store is full"));
}

void TestContactsService::silentModemEndsTheBatch_data()
{
    QTest::addColumn<QByteArray>("request");
    // The AT call that is left unanswered. Each move depends on the modem for a different step:
    // deleting the source when moving to the PC, and writing the copy when moving to the SIM.
    QTest::addColumn<QString>("operation");
    QTest::newRow("add to the SIM") << QByteArray("MESSAGE_PB_ADD_ITEM") << QStringLiteral("PBWrite");
    QTest::newRow("delete on the SIM") << QByteArray("MESSAGE_PB_DELETE_ITEM") << QStringLiteral("PBDelete");
    QTest::newRow("move to the PC") << QByteArray("MESSAGE_PB_MOVE_ITEM") << QStringLiteral("PBDelete");
    QTest::newRow("move to the SIM") << QByteArray("MESSAGE_PB_MOVE_ITEM") << QStringLiteral("PBWrite");
}

// A modem that lets two steps in a row go unanswered is asked nothing more in that batch: the
// rest end at once with the reason instead of a time-out each, and every contact stays whole
// where it was.
void TestContactsService::silentModemEndsTheBatch()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, operation);
    const int n = 5;
    Harness h(n);
    h.at.phonebookCapacity = 20;
    const bool toSim = operation == QLatin1String("PBWrite");
    // Both moves use the same message, so the row's name tells them apart. Renaming that row means
    // changing this text as well.
    const bool fromPc = QTest::currentDataTag() == QLatin1String("move to the SIM");
    BLPBNewItemReq add;
    add.strIMSI = QStringLiteral("A");
    BLPbDeleteItemReq remove;
    BLPbMoveItemReq move;
    move.IMSI = QStringLiteral("A");
    move.fromStoreType = fromPc ? 2 : 0;
    move.toStoreType = fromPc ? 0 : 2;
    // Prepares the add, delete and move requests together, though a row sends only one. In the
    // last row the add list instead fills the PC store before the move.
    for (int i = 1; i <= n; ++i) {
        const QString name = QStringLiteral("c%1").arg(i);
        const QString number = QString::number(100 + i);
        add.newItemList << item(fromPc ? 2 : 0, 0, name, number);
        if (!toSim) {
            h.simContact(i, name, number);
            remove.lstItems << BLPbDeleteItem{0, i};
            move.items << item(0, i, name, number);
        }
    }
    // Done while the modem still answers. The reports and calls of this set-up are cleared
    // afterwards, so the counts below belong to the tested batch alone.
    if (fromPc) {
        QCOMPARE(h.invoke("MESSAGE_PB_ADD_ITEM", add), 0);
        move.items = h.pcList(QStringLiteral("A"));
        QCOMPARE(move.items.size(), n);
    }
    h.reports.clear();
    h.at.clearCalls();
    // Only this one operation goes unanswered. In the move to the PC the SIM can still be read,
    // which shows the contacts still there and lets the PC copies be taken back.
    h.at.setResult(operation, AT_TIMEOUT);

    CDataValue answer;
    QString reason;
    if (request == "MESSAGE_PB_ADD_ITEM") {
        QCOMPARE(h.invoke(request.constData(), add, &answer), 0);
        QCOMPARE(answerOf<BLPbAddItemCnf>(answer).failCount, n);
        reason = answerOf<BLPbAddItemCnf>(answer).strError;
    } else if (request == "MESSAGE_PB_DELETE_ITEM") {
        QCOMPARE(h.invoke(request.constData(), remove, &answer), 0);
        QCOMPARE(answerOf<BLPbDeleteItemCnf>(answer).failed.size(), n);
        reason = answerOf<BLPbDeleteItemCnf>(answer).strError;
    } else {
        QCOMPARE(h.invoke(request.constData(), move, &answer), 0);
        QCOMPARE(answerOf<BLPbMoveItemCnf>(answer).successCount, 0);
        QCOMPARE(answerOf<BLPbMoveItemCnf>(answer).failCount, n);
        reason = answerOf<BLPbMoveItemCnf>(answer).strError;
    }
    QCOMPARE(reason, QStringLiteral("the modem did not answer in time"));
    // Two calls for five items: after the second time-out, the other three fail without the modem
    // being asked.
    QCOMPARE(h.at.callsOf(operation).size(), 2);
    // The skipped items are still reported, each with an error, so a progress display reaches the
    // end.
    QCOMPARE(h.reports.size(), n);
    for (int error : h.reportErrors())
        QVERIFY(error != 0);
    // SIM and PC counts by row: add 0 and 0, delete 5 and 0, move to the PC 5 and 0, move to the
    // SIM 0 and 5.
    QCOMPARE(h.at.phonebook.size(), toSim ? 0 : n);
    QCOMPARE(h.pcList(QStringLiteral("A")).size(), fromPc ? n : 0);
}

// Sets up the pieces by hand instead of using Harness, because the damaged file has to be in place
// before the plug-in is created, and Harness creates it in its constructor.
void TestContactsService::unreadableStoreIsToldWithThePcList()
{
    ScopedCmEnvironment env;
    CDataValue root;
    root.readFile(env.dataPath() + QStringLiteral("/OperatorConfig.xml"));
    CDataValue module(VALUE_TYPE_MAP);
    module.mapSet("PB_LOCAL_MAX_SIZE", CDataValue(2));
    root.mapSet("CONTACT MODULE", module);
    QVERIFY(env.writeOperatorConfig(root));
    const QString path = env.userDataPath() + QStringLiteral("/PhoneBook_Table.xml");
    {
        // The inner block closes the file, and so writes it out, before the plug-in reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // XML cut off in the middle of an attribute, as an interrupted write would leave it, so it
        // cannot be parsed.
        file.write("<?xml version=\"1.0\"?>\n<value type=\"map\"><item key=\"PB_LOC");
    }
    CBusinessDispatcher dispatcher;
    FakeAtSublayer at;
    PluginPbBusiness plugin(&dispatcher);
    plugin.init(&at);

    BLPbInitListReq request;
    request.isPC = true;
    CDataValue value;
    GetDataValueFromStruct(request, value);
    CDataValue answer;
    // An unreadable store does not fail the list request. The answer is 0, and the only sign is
    // the name in strSetAside.
    QCOMPARE(dispatcher.invoke("MESSAGE_PB_INIT_LIST", value, answer), 0);
    // The damaged file is kept under another name instead of being overwritten, and the answer has
    // to give exactly that name.
    const QStringList aside = CDataValue::keptAsideFiles(path);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(answerOf<BLPbInitListCnf>(answer).strSetAside, aside.first());
    // Once only.
    CDataValue again;
    QCOMPARE(dispatcher.invoke("MESSAGE_PB_INIT_LIST", value, again), 0);
    QVERIFY(answerOf<BLPbInitListCnf>(again).strSetAside.isEmpty());
}

// Runs on QCoreApplication, so no display is needed. The moc include that follows is required
// because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestContactsService)
#include "tst_contacts_service.moc"
