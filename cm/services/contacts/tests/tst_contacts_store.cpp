/*
 * Exercises the on-disk contact store from configuration to file. Each test builds its own
 * environment, writes the operator configuration, in some cases puts a contact file in place, and
 * only then constructs a PhoneBookLocalHandle and calls loadFile, because that call reads both.
 * Results are checked from two sides: through the store's own list and storage calls, and by
 * parsing the file again, so that memory and disk are compared. Codes that recur are 0 for
 * success, 1 for a change that failed, 3 for an update without an entry and 33 for an add that
 * finds no room.
 */
#include "PhoneBookLocalHandle.h"

#include "CDataValue.h"
#include "FileSizeLimit.h"
#include "LogCapture.h"
#include "ScopedCmEnvironment.h"
#include "WrongShapeFiles.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QtTest>

namespace {

// Sets the operator's "CONTACT MODULE" section: capacity as given, or without the key when null,
// or no section at all when section is false.
void setContactModule(ScopedCmEnvironment &env, const CDataValue &capacity, bool section = true)
{
    // The whole configuration is read and written back, so settings outside this one section keep
    // the values the environment supplied.
    CDataValue root;
    QVERIFY(root.readFile(env.dataPath() + QStringLiteral("/OperatorConfig.xml")));
    // Any section already in the configuration goes first; otherwise section = false would still
    // find one, and a null capacity could leave an earlier number in force.
    root.mapRemove("CONTACT MODULE");
    if (section) {
        CDataValue module(VALUE_TYPE_MAP);
        // A null capacity leaves the key out altogether, which is a different case from a key that
        // holds 0; fallbackCapacityCanBeUsed is built on it.
        if (!capacity.isNull())
            module.mapSet("PB_LOCAL_MAX_SIZE", capacity);
        root.mapSet("CONTACT MODULE", module);
    }
    // QVERIFY returns from the function it stands in, so a failed write marks the test as failed
    // while the calling test function runs on to its own checks.
    QVERIFY(env.writeOperatorConfig(root));
}

// Has to name the same file the store chooses for itself; firstStartCreatesTheFile compares the
// two.
QString storePath(const ScopedCmEnvironment &env)
{
    return env.userDataPath() + QStringLiteral("/PhoneBook_Table.xml");
}

// A file holding contacts under the given keys, each with the IMSI "A".
void writeStore(const ScopedCmEnvironment &env, const QStringList &keys, const CDataValue &rootMaxSize = CDataValue())
{
    CDataValue root(VALUE_TYPE_MAP);
    CDataValue list(VALUE_TYPE_MAP);
    for (const QString &key : keys) {
        CDataValue entry(VALUE_TYPE_MAP);
        // The name is derived from the key, so key "7" gives the contact "n7". No "Mobile" is set.
        entry.mapSet("Name", CDataValue(QStringLiteral("n") + key));
        entry.mapSet("IMSI", CDataValue("A"));
        list.mapSet(key, entry);
    }
    root.mapSet("PB_LOCAL_LIST", list);
    // This capacity stands beside the list at the top of the file. Inside the list it would be one
    // more contact key.
    if (!rootMaxSize.isNull())
        root.mapSet("PB_LOCAL_MAX_SIZE", rootMaxSize);
    QVERIFY(root.saveFileAs(storePath(env)));
}

// Builds a contact as a caller hands it in: without an index and without an IMSI, both of which
// addPbLocalItem fills in when it succeeds. The type 2 is also what getPbLocalList reports for
// stored contacts.
BLPbItem contact(const QString &name, const QString &mobile)
{
    BLPbItem item;
    item.storeType = 2;
    item.fields = {{QStringLiteral("Name"), name}, {QStringLiteral("Mobile"), mobile}};
    return item;
}

// Parses the file anew on each call, so two calls around a store operation can give different
// trees. That is how the tests tell what has reached the disk from what is only in memory.
CDataValue fileTree(const ScopedCmEnvironment &env)
{
    CDataValue tree;
    tree.readFile(storePath(env));
    return tree;
}

// The indexes are sorted so that a test can state which slots are listed without fixing the order
// in which getPbLocalList delivers them.
QList<int> indexesOf(const QList<BLPbItem> &items)
{
    QList<int> indexes;
    for (const BLPbItem &item : items)
        indexes << item.index;
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

} // namespace

// Holds no members, so nothing passes from one test to the next. A slot ending in _data supplies
// the rows for the slot of the same name, which Qt Test then runs once per row.
class TestContactsStore : public QObject
{
    Q_OBJECT

private slots:
    void firstStartCreatesTheFile();
    void slotsAreTakenLowestFirstAndReused();
    void keysThatHoldNoSlot();
    void listFiltersByImsi();
    void updateKeepsMissingFields();
    void deleteOfMissingEntry();
    void unreadableFileIsKeptAside();
    void wrongShapeFileIsKeptAside_data();
    void wrongShapeFileIsKeptAside();
    void failedSaveStoresNothing();
    void failedChangeLeavesContactAsItWas_data();
    void failedChangeLeavesContactAsItWas();
    void fallbackCapacityCanBeUsed();
    void withoutSectionNothingIsLoaded();
};

void TestContactsStore::firstStartCreatesTheFile()
{
    ScopedCmEnvironment env;
    setContactModule(env, CDataValue(10));
    PhoneBookLocalHandle store;
    store.loadFile();
    QCOMPARE(store.capacity(), 10);
    QCOMPARE(store.path(), storePath(env));
    QVERIFY(QFile::exists(storePath(env)));
    // Only the read bits of group and others are masked out and compared with the empty set, so
    // the check says nothing about the owner's bits.
    QCOMPARE(QFile(storePath(env)).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // The key is checked on its own, so that an empty list is told apart from a missing one.
    QVERIFY(fileTree(env).mapContains("PB_LOCAL_LIST"));
    QCOMPARE(fileTree(env).mapGet("PB_LOCAL_LIST").mapCount(), 0);

    BLPbItem item = contact(QStringLiteral("Ann"), QStringLiteral("+4930123"));
    QCOMPARE(store.addPbLocalItem(item, QStringLiteral("26201")), 0);
    // The add writes back into its argument: the slot it took, 0 in an empty store, and the IMSI
    // as one more field.
    QCOMPARE(item.index, 0);
    QCOMPARE(item.fields.value(QStringLiteral("IMSI")), QStringLiteral("26201"));

    // Written at once, with the IMSI beside the contact's own fields.
    const CDataValue entry = fileTree(env).mapGet("PB_LOCAL_LIST").mapGet("0");
    QCOMPARE(entry.mapGet("Name").asQString(), QStringLiteral("Ann"));
    QCOMPARE(entry.mapGet("Mobile").asQString(), QStringLiteral("+4930123"));
    QCOMPARE(entry.mapGet("IMSI").asQString(), QStringLiteral("26201"));
    // The capacity of 10 comes from the operator configuration and is not copied into the contact
    // file.
    QVERIFY(!fileTree(env).mapContains("PB_LOCAL_MAX_SIZE"));

    // A second instance reads what the first wrote.
    PhoneBookLocalHandle again;
    again.loadFile();
    QList<BLPbItem> list;
    QCOMPARE(again.getPbLocalList(list, QStringLiteral("26201")), 0);
    QCOMPARE(list.size(), 1);
    // The add completed item with its IMSI, so this comparison covers Name, Mobile and IMSI
    // together.
    QCOMPARE(list.first().fields, item.fields);
}

void TestContactsStore::slotsAreTakenLowestFirstAndReused()
{
    ScopedCmEnvironment env;
    setContactModule(env, CDataValue(3));
    writeStore(env, {QStringLiteral("0"), QStringLiteral("2")});
    PhoneBookLocalHandle store;
    store.loadFile();

    // Keys 0 and 2 are taken and the capacity is 3, so the lowest free slot is 1.
    BLPbItem item = contact(QStringLiteral("B"), QStringLiteral("1"));
    QCOMPARE(store.addPbLocalItem(item, QStringLiteral("A")), 0);
    QCOMPARE(item.index, 1);
    BLPbItem full = contact(QStringLiteral("C"), QStringLiteral("2"));
    // Slots 0, 1 and 2 are now held, and 33 is the answer of a full store. The refused contact
    // must not reach the file either, hence the count of 3 after it.
    QCOMPARE(store.addPbLocalItem(full, QStringLiteral("A")), 33);
    QCOMPARE(fileTree(env).mapGet("PB_LOCAL_LIST").mapCount(), 3);

    QCOMPARE(store.deletePbLocalItem(0), 0);
    QVERIFY(!fileTree(env).mapGet("PB_LOCAL_LIST").mapContains("0"));
    // The item refused before is offered again and gets slot 0, the one just given up, not a
    // number above the highest key.
    QCOMPARE(store.addPbLocalItem(full, QStringLiteral("A")), 0);
    QCOMPARE(full.index, 0);

    BLPbGetStorageInfoCnf info;
    store.getPbLocalStorageInfo(info);
    QCOMPARE(info.nPcTotal, 3);
    // Two contacts from the file, one added, one deleted and one added again make 3.
    QCOMPARE(info.nPcUsed, 3);
}

void TestContactsStore::keysThatHoldNoSlot()
{
    ScopedCmEnvironment env;
    setContactModule(env, CDataValue(5));
    // Three kinds of key: "x" is no number, "7" is a number beyond the capacity of 5, and "1" is
    // an ordinary slot.
    writeStore(env, {QStringLiteral("x"), QStringLiteral("7"), QStringLiteral("1")});
    PhoneBookLocalHandle store;
    store.loadFile();

    QList<BLPbItem> list;
    store.getPbLocalList(list, QStringLiteral("A"));
    QCOMPARE(indexesOf(list), (QList<int>{1, 7}));  // "x" is not listed

    BLPbGetStorageInfoCnf info;
    store.getPbLocalStorageInfo(info);
    QCOMPARE(info.nPcUsed, 3);  // but counts as used

    BLPbItem item = contact(QStringLiteral("N"), QStringLiteral("1"));
    // Slot 0 is free and goes first; 1 is held, so the second add gets 2. The number of keys rises
    // from 3 to 5 on the way.
    QCOMPARE(store.addPbLocalItem(item, QStringLiteral("A")), 0);
    QCOMPARE(item.index, 0);
    QCOMPARE(store.addPbLocalItem(item, QStringLiteral("A")), 0);
    QCOMPARE(item.index, 2);
    // Five keys fill a store of five although slots 3 and 4 are free.
    QCOMPARE(store.addPbLocalItem(item, QStringLiteral("A")), 33);
}

void TestContactsStore::listFiltersByImsi()
{
    ScopedCmEnvironment env;
    setContactModule(env, CDataValue(10));
    PhoneBookLocalHandle store;
    store.loadFile();
    // Added in this order, the contacts take slots 0 to 3: the first IMSI owns 0 and 2, the second
    // owns 1, and the contact without an IMSI sits in 3.
    const QList<QPair<QString, QString>> stored{{QStringLiteral("a1"), QStringLiteral("262011")},
                                                 {QStringLiteral("b1"), QStringLiteral("262012")},
                                                 {QStringLiteral("a2"), QStringLiteral("262011")},
                                                 {QStringLiteral("none"), QString()}};
    for (const auto &s : stored) {
        BLPbItem item = contact(s.first, QStringLiteral("5"));
        QCOMPARE(store.addPbLocalItem(item, s.second), 0);
    }

    QList<BLPbItem> list;
    QCOMPARE(store.getPbLocalList(list, QStringLiteral("262011")), 0);
    QCOMPARE(indexesOf(list), (QList<int>{0, 2}));
    for (const BLPbItem &item : list) {
        QCOMPARE(item.storeType, 2);
        QCOMPARE(item.fields.value(QStringLiteral("IMSI")), QStringLiteral("262011"));
        // Name, Mobile and the added IMSI make three. The slot number and the store type are
        // passed as members, not as fields.
        QCOMPARE(item.fields.size(), 3);
    }
    // The list is emptied before each further query, so that contacts from the query before cannot
    // be mistaken for a result of the next.
    list.clear();
    // An empty IMSI selects the contacts stored without one; it does not mean "all contacts".
    store.getPbLocalList(list, QString());
    QCOMPARE(indexesOf(list), QList<int>{3});
    list.clear();
    store.getPbLocalList(list, QStringLiteral("26201"));  // exact, no prefix match
    QVERIFY(list.isEmpty());
}

void TestContactsStore::updateKeepsMissingFields()
{
    ScopedCmEnvironment env;
    setContactModule(env, CDataValue(10));
    PhoneBookLocalHandle store;
    store.loadFile();
    BLPbItem item = contact(QStringLiteral("Old"), QStringLiteral("123"));
    QCOMPARE(store.addPbLocalItem(item, QStringLiteral("A")), 0);

    // The change carries Name alone. Mobile and IMSI are absent from it, and an absent field has
    // to keep its stored value.
    BLPbItem change;
    change.storeType = 2;
    change.index = item.index;
    change.fields = {{QStringLiteral("Name"), QStringLiteral("New")}};
    QCOMPARE(store.updatePbLocalItem(change), 0);
    const CDataValue entry = fileTree(env).mapGet("PB_LOCAL_LIST").mapGet("0");
    QCOMPARE(entry.mapGet("Name").asQString(), QStringLiteral("New"));
    QCOMPARE(entry.mapGet("Mobile").asQString(), QStringLiteral("123"));
    QCOMPARE(entry.mapGet("IMSI").asQString(), QStringLiteral("A"));

    // No entry: 3, and nothing is written (the removed file stays away).
    QVERIFY(QFile::remove(storePath(env)));
    change.index = 5;
    QCOMPARE(store.updatePbLocalItem(change), 3);
    QVERIFY(!QFile::exists(storePath(env)));
}

void TestContactsStore::deleteOfMissingEntry()
{
    ScopedCmEnvironment env;
    setContactModule(env, CDataValue(10));
    writeStore(env, {QStringLiteral("4")});
    PhoneBookLocalHandle store;
    store.loadFile();
    // With the file gone after loading, the one found at the end can only have been written from
    // memory by the delete call.
    QVERIFY(QFile::remove(storePath(env)));
    // The answer 1 says that slot 3 holds nothing. Unlike an update without an entry, this call
    // still saves.
    QCOMPARE(store.deletePbLocalItem(3), 1);
    // Saved all the same, unchanged.
    QCOMPARE(fileTree(env).mapGet("PB_LOCAL_LIST").mapGetKeys(), QVector<QByteArray>{"4"});
}

void TestContactsStore::unreadableFileIsKeptAside()
{
    ScopedCmEnvironment env;
    setContactModule(env, CDataValue(10));
    writeStore(env, {QStringLiteral("0"), QStringLiteral("1")});
    QFile file(storePath(env));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Sixty bytes end in the middle of the XML, so it no longer parses. They are kept for the
    // comparison with the file set aside.
    const QByteArray truncated = file.readAll().left(60);
    QVERIFY(file.resize(0));
    QCOMPARE(file.write(truncated), qint64(truncated.size()));
    file.close();

    // The capture has to exist before loadFile, which writes the log lines checked below.
    LogCapture log;
    PhoneBookLocalHandle store;
    store.loadFile();

    // The end of the new name is not known here, so the file is looked up by pattern, and exactly
    // one must match.
    const QStringList aside = QDir(env.userDataPath())
        .entryList({QStringLiteral("PhoneBook_Table.xml.unreadable-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile kept(env.userDataPath() + QLatin1Char('/') + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), truncated);
    QVERIFY(log.contains(QStringLiteral("cannot read ")));
    QVERIFY(log.contains(aside.first()));
    // Told once, with the path it is kept under.
    QCOMPARE(store.takeSetAside(), QStringList{env.userDataPath() + QLatin1Char('/') + aside.first()});
    QVERIFY(store.takeSetAside().isEmpty());

    // The new file is a usable empty store.
    QVERIFY(fileTree(env).mapContains("PB_LOCAL_LIST"));
    BLPbItem item = contact(QStringLiteral("N"), QStringLiteral("1"));
    QCOMPARE(store.addPbLocalItem(item, QStringLiteral("A")), 0);
    QCOMPARE(item.index, 0);
}

void TestContactsStore::wrongShapeFileIsKeptAside_data()
{
    // This call has to come first: the rows added below fill the "tree" column, which nothing else
    // in this function declares.
    WrongShapeFiles::addTreeRows(WrongShapeFiles::notAMap());
    CDataValue strings(VALUE_TYPE_MAP);
    // The reference leads into strings itself, so the two names set through it are part of the
    // tree by the time the row is added.
    CDataValue &list = strings.mapSet("PB_LOCAL_LIST", CDataValue(VALUE_TYPE_MAP));
    list.mapSet("0", CDataValue("Alice"));
    list.mapSet("1", CDataValue("Bob"));
    QTest::newRow("a contact list of plain strings") << strings;
    CDataValue listed(VALUE_TYPE_MAP);
    listed.mapSet("PB_LOCAL_LIST", CDataValue(VALUE_TYPE_ARRAY)).arrayAppend(CDataValue(VALUE_TYPE_MAP));
    QTest::newRow("contacts as a list") << listed;
}

void TestContactsStore::wrongShapeFileIsKeptAside()
{
    QFETCH(CDataValue, tree);
    ScopedCmEnvironment env;
    setContactModule(env, CDataValue(10));
    // The bytes as written are kept, because the file set aside has to match them exactly.
    const QByteArray original = WrongShapeFiles::write(storePath(env), tree);
    QVERIFY(!original.isEmpty());

    LogCapture log;
    PhoneBookLocalHandle store;
    store.loadFile();
    // An add right after the load shows that the store works and starts at slot 0. The kept file
    // is examined only afterwards, so the save made by this add is covered too.
    BLPbItem item = contact(QStringLiteral("N"), QStringLiteral("1"));
    QCOMPARE(store.addPbLocalItem(item, QStringLiteral("A")), 0);
    QCOMPARE(item.index, 0);
    // An empty text means that the check passed; otherwise it holds the reason, which QVERIFY2
    // prints.
    const QString kept = WrongShapeFiles::keptAside(storePath(env), original, log.lines());
    QVERIFY2(kept.isEmpty(), qPrintable(kept));
    QCOMPARE(store.takeSetAside().size(), 1);
}

void TestContactsStore::failedSaveStoresNothing()
{
    ScopedCmEnvironment env;
    setContactModule(env, CDataValue(10));
    PhoneBookLocalHandle store;
    store.loadFile();
    BLPbItem first = contact(QStringLiteral("First"), QStringLiteral("1"));
    QCOMPARE(store.addPbLocalItem(first, QStringLiteral("A")), 0);
    const qint64 size = QFileInfo(storePath(env)).size();

    BLPbItem lost = contact(QStringLiteral("Lost"), QStringLiteral("2"));
    {
        // Eight bytes more than the present file are fewer than a second contact needs, so the
        // save fails. The limit ends with this block, and the later add can write again.
        FileSizeLimit limit(rlim_t(size + 8));
        QVERIFY(limit.ok());
        QCOMPARE(store.addPbLocalItem(lost, QStringLiteral("A")), 1);
    }
    // The reason outlasts the failed call and can be asked for afterwards; the next good save
    // empties it, as checked below.
    QCOMPARE(store.lastSaveError(), QStringLiteral("the disk is full"));
    QList<BLPbItem> list;
    store.getPbLocalList(list, QStringLiteral("A"));
    QCOMPARE(indexesOf(list), QList<int>{0});

    // The next add takes the same slot, and the failed contact never reaches the file.
    BLPbItem next = contact(QStringLiteral("Next"), QStringLiteral("3"));
    QCOMPARE(store.addPbLocalItem(next, QStringLiteral("A")), 0);
    QCOMPARE(next.index, 1);
    QVERIFY(store.lastSaveError().isEmpty());
    const CDataValue entries = fileTree(env).mapGet("PB_LOCAL_LIST");
    QCOMPARE(entries.mapCount(), 2);
    QCOMPARE(entries.mapGet("1").mapGet("Name").asQString(), QStringLiteral("Next"));
}

void TestContactsStore::failedChangeLeavesContactAsItWas_data()
{
    QTest::addColumn<bool>("edit");
    QTest::newRow("edit") << true;
    QTest::newRow("delete") << false;
}

// A change answered "failed" must not happen later behind the user's back: memory, the file and
// the store read after a restart all keep the contact as it was.
void TestContactsStore::failedChangeLeavesContactAsItWas()
{
    QFETCH(bool, edit);
    ScopedCmEnvironment env;
    setContactModule(env, CDataValue(10));
    PhoneBookLocalHandle store;
    store.loadFile();
    BLPbItem keep = contact(QStringLiteral("Keep Me"), QStringLiteral("+15550120001"));
    QCOMPARE(store.addPbLocalItem(keep, QStringLiteral("A")), 0);

    {
        FileSizeLimit limit(16);  // the disk takes no whole file
        QVERIFY(limit.ok());
        if (edit) {
            // keep received its index and IMSI from the add, so the copy addresses the stored slot
            // and differs from it in the name alone.
            BLPbItem changed = keep;
            changed.fields.insert(QStringLiteral("Name"), QStringLiteral("Changed"));
            QCOMPARE(store.updatePbLocalItem(changed), 1);
        } else {
            QCOMPARE(store.deletePbLocalItem(keep.index), 1);
        }
    }
    QCOMPARE(store.lastSaveError(), QStringLiteral("the disk is full"));
    QList<BLPbItem> list;
    store.getPbLocalList(list, QStringLiteral("A"));
    QCOMPARE(list.size(), 1);
    // The full set of fields is compared, so neither the new name of the edit nor the removal of
    // the delete may show in memory.
    QCOMPARE(list.first().fields, keep.fields);

    // The next good save writes the store as memory holds it: the contact unchanged, its slot taken.
    BLPbItem other = contact(QStringLiteral("Other"), QStringLiteral("2"));
    QCOMPARE(store.addPbLocalItem(other, QStringLiteral("A")), 0);
    // Had the delete taken effect in memory, slot 0 would be free and this contact would get it.
    // Index 1 shows that slot 0 is still held.
    QCOMPARE(other.index, keep.index + 1);
    const CDataValue entries = fileTree(env).mapGet("PB_LOCAL_LIST");
    QCOMPARE(entries.mapCount(), 2);
    QCOMPARE(entries.mapGet(QByteArray::number(keep.index)).mapGet("Name").asQString(), QStringLiteral("Keep Me"));

    PhoneBookLocalHandle restarted;
    restarted.loadFile();
    QList<BLPbItem> after;
    restarted.getPbLocalList(after, QStringLiteral("A"));
    QCOMPARE(indexesOf(after), (QList<int>{keep.index, other.index}));
}

void TestContactsStore::fallbackCapacityCanBeUsed()
{
    ScopedCmEnvironment env;
    setContactModule(env, CDataValue());  // section without the capacity
    writeStore(env, {}, CDataValue(5));
    PhoneBookLocalHandle store;
    store.loadFile();
    BLPbItem item = contact(QStringLiteral("N"), QStringLiteral("1"));
    // No capacity is in force right after loading, so the add finds no room although the file
    // names a capacity of 5 and holds no contact.
    QCOMPARE(store.addPbLocalItem(item, QStringLiteral("A")), 33);

    BLPbGetStorageInfoCnf info;
    // Asking for the storage state is the step that brings in the 5 from the file; the same add
    // succeeds after it. The order of these calls is what the test is about.
    store.getPbLocalStorageInfo(info);
    QCOMPARE(info.nPcTotal, 5);
    QCOMPARE(info.nPcUsed, 0);
    QCOMPARE(store.addPbLocalItem(item, QStringLiteral("A")), 0);
    QCOMPARE(item.index, 0);
    // Still only read, never written.
    QCOMPARE(fileTree(env).mapGet("PB_LOCAL_MAX_SIZE").asInt(), 5);
}

void TestContactsStore::withoutSectionNothingIsLoaded()
{
    ScopedCmEnvironment env;
    setContactModule(env, CDataValue(), false);
    writeStore(env, {QStringLiteral("0")});
    PhoneBookLocalHandle store;
    store.loadFile();
    // The contact file exists, but without the section it is not even looked for: path empty,
    // capacity 0, nothing listed. An add is then refused with the same 33 as in a full store.
    QVERIFY(store.path().isEmpty());
    QCOMPARE(store.capacity(), 0);
    QList<BLPbItem> list;
    store.getPbLocalList(list, QStringLiteral("A"));
    QVERIFY(list.isEmpty());
    BLPbItem item = contact(QStringLiteral("N"), QStringLiteral("1"));
    QCOMPARE(store.addPbLocalItem(item, QStringLiteral("A")), 33);
}

// Runs the slots without a GUI application, so no display is needed. The moc file is included
// after it because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestContactsStore)
#include "tst_contacts_store.moc"
