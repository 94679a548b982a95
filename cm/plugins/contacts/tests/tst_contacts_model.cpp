// The contact lists and columns, the length rules and the picture clean-up, without a page.
#include "CPhoneBookManager.h"
#include "CPhoneBookModel.h"

#include <CMainAppGlobal.h>
#include <LogCapture.h>
#include <ScopedCmEnvironment.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QtTest>
#include <QtWidgets/QTableWidget>

#include <memory>

namespace {

// Builds one column entry in the form that setColumns() reads. The text id comes from the name, so
// "Mobile" gets "IDS_Mobile". A width of 0 stands for a column that is not shown.
CDataValue column(const char *name, bool key, bool num, int maxLength, int width)
{
    CDataValue c(VALUE_TYPE_MAP);
    c.mapSet("COLUMN_NAME", CDataValue(name));
    c.mapSet("STRING_ID", CDataValue(QStringLiteral("IDS_%1").arg(QLatin1String(name))));
    c.mapSet("IS_KEY_COLUMN", CDataValue(key));
    c.mapSet("IS_NUM_COLUMN", CDataValue(num));
    c.mapSet("MAX_LENGTH", CDataValue(maxLength));
    c.mapSet("COLUMN_WIDTH", CDataValue(width));
    return c;
}

// SIM: Name, Mobile. PC: Name, Mobile, Home (number, not shown), Email (not shown), Note (shown).
CDataValue columnConfig()
{
    // The two stores differ where the tests need it: the name limit is 14 on the SIM and 10 on the
    // PC, and just the PC has number and text columns of width 0. There is no array for store type
    // 1.
    CDataValue sim(VALUE_TYPE_ARRAY);
    sim.arrayAppend(column("Name", false, false, 14, 100));
    sim.arrayAppend(column("Mobile", true, true, 20, 100));
    CDataValue pc(VALUE_TYPE_ARRAY);
    pc.arrayAppend(column("Name", false, false, 10, 100));
    pc.arrayAppend(column("Mobile", true, true, 20, 100));
    pc.arrayAppend(column("Home", false, true, 20, 0));
    pc.arrayAppend(column("Email", false, false, 30, 0));
    pc.arrayAppend(column("Note", false, false, 30, 80));
    CDataValue config(VALUE_TYPE_MAP);
    config.mapSet("PB_SIM_COLUMN", sim);
    config.mapSet("PB_LOCAL_COLUMN", pc);
    return config;
}

BLPbItem contact(int store, int index, const QHash<QString, QString> &fields)
{
    BLPbItem item;
    item.storeType = store;
    item.index = index;
    item.fields = fields;
    return item;
}

// Creates the folder if needed and writes a few bytes that are no real picture; the tests look at
// path and existence only. Returns the full path, which a contact then stores as its "Picture"
// field.
QString makePicture(const QString &folder, const QString &name)
{
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    file.open(QIODevice::WriteOnly);
    file.write("png");
    return file.fileName();
}

} // namespace

class TestContactsModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void columnsFromConfiguration();
    void missingConfigurationGivesNoColumns();
    void listsFollowAddDeleteAndClear();
    void findNameByNumber_data();
    void findNameByNumber();
    void namelessContactGivesNoName();
    void nameLookUpFollowsChanges();
    void findNumberByNameIgnoresCase();
    void fuzzySearchLooksAtShownColumnsOnly_data();
    void fuzzySearchLooksAtShownColumnsOnly();
    void moveRebuildsFieldsAndMovesCounters();
    void updateReplacesFieldsAndDropsAReplacedPicture();
    void pictureRemovalStaysInsideThePictureFolder_data();
    void pictureRemovalStaysInsideThePictureFolder();
    void nameIsCutToTheSimLength();
    void nameIsCutBetweenCharacters_data();
    void nameIsCutBetweenCharacters();
    void storeColumnSortsByStoreTypeAndFallsBackToText();

private:
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<CPhoneBookManager> m_manager;
    // Belongs to m_manager and is fetched again in init(), since each new manager brings its own
    // model.
    CPhoneBookModel *m_model = nullptr;
};

void TestContactsModel::initTestCase()
{
    QVERIFY(m_env.isValid());
}

// A new manager for each test and each data row means empty lists and unchanged column limits. No
// page is given, as the model is tested on its own.
void TestContactsModel::init()
{
    m_manager.reset(new CPhoneBookManager(nullptr));
    m_model = m_manager->model();
    const CDataValue config = columnConfig();
    for (int store : {0, 1, 2})
        m_model->setColumns(store, config);
}

void TestContactsModel::columnsFromConfiguration()
{
    const QList<CPhoneBookColumn> pc = *m_model->getColumns(2);
    QCOMPARE(pc.size(), 5);
    QCOMPARE(pc.at(1).columnName, QStringLiteral("Mobile"));
    QVERIFY(pc.at(1).isKeyColumn && pc.at(1).isNumColumn);
    QCOMPARE(pc.at(1).stringId, QStringLiteral("IDS_Mobile"));
    QCOMPARE(pc.at(2).columnWidth, 0);
    // Store 3 and unknown stores use the PC columns; the ME store has no array in the configuration.
    QCOMPARE(m_model->getColumns(3), m_model->getColumns(2));
    QCOMPARE(m_model->getColumns(7), m_model->getColumns(2));
    QVERIFY(m_model->getColumns(1)->isEmpty());

    // Device limits: numbers take the number limit, "Name" the name limit (even flagged as a number).
    m_model->setColumnConstraint(8, 12, 0);
    QCOMPARE(m_model->getColumns(0)->at(0).maxLength, 8);
    QCOMPARE(m_model->getColumns(0)->at(1).maxLength, 12);
    QCOMPARE(m_model->getColumns(2)->at(0).maxLength, 10);
    CDataValue config = columnConfig();
    // Changes the entry inside config itself. With the number flag set, "Name" takes the number
    // limit 12 and not the name limit 8, so the flag decides before the name does.
    config.mapGet("PB_SIM_COLUMN").arrayGet(0).mapSet("IS_NUM_COLUMN", CDataValue(true));
    m_model->setColumns(0, config);
    // Has to follow setColumns(), which loads the limits from the configuration again and would
    // leave 14 here.
    m_model->setColumnConstraint(8, 12, 0);
    QCOMPARE(m_model->getColumns(0)->at(0).maxLength, 12);
}

void TestContactsModel::missingConfigurationGivesNoColumns()
{
    // Replaces the columns from init() with an empty list. getColumns() still returns a list and
    // not null, so callers can walk through it.
    m_model->setColumns(2, CDataValue());
    QVERIFY(m_model->getColumns(2)->isEmpty());
    // Contact lists have no fallback. Store types outside 0 to 3 give null, while getColumns()
    // answers an unknown type with the PC columns.
    QVERIFY(!m_model->getPhoneBookListByStoreType(4));
    QVERIFY(!m_model->getPhoneBookListByStoreType(-1));
}

void TestContactsModel::listsFollowAddDeleteAndClear()
{
    m_model->addPhoneBookItem(contact(0, 1, {{"Name", "Ann"}}));
    m_model->addPhoneBookItem(contact(2, 1, {{"Name", "Bob"}}));
    m_model->addPhoneBookItem(contact(2, 1, {{"Name", "Bob twin"}}));
    m_model->addPhoneBookItem(contact(1, 4, {{"Name", "Me"}}));
    QCOMPARE(m_model->getPhoneBookListByStoreType(3)->size(), 4);
    QCOMPARE(m_model->getPhoneBookListByStoreType(2)->size(), 2);
    // The same key twice gives two contacts; the first is found.
    QCOMPARE(m_model->findPbItem(2, 1)->fields.value("Name"), QStringLiteral("Bob"));
    QVERIFY(!m_model->findPbItem(0, 2));

    // Removes one contact per call. Of the two with the same key the first goes, and the next
    // search finds the twin.
    m_model->deletePhoneBookItem(2, 1);
    QCOMPARE(m_model->findPbItem(2, 1)->fields.value("Name"), QStringLiteral("Bob twin"));
    QCOMPARE(m_model->getPhoneBookListByStoreType(2)->size(), 1);
    // An index that does not exist must leave the lists as they are.
    m_model->deletePhoneBookItem(0, 99);
    QCOMPARE(m_model->getPhoneBookListByStoreType(3)->size(), 3);

    // Clearing one store also takes its contacts out of the joined list of store type 3. "Bob
    // twin" and "Me" remain, hence 2.
    m_model->clearPhoneBookListByStoreType(0);
    QVERIFY(m_model->getPhoneBookListByStoreType(0)->isEmpty());
    QCOMPARE(m_model->getPhoneBookListByStoreType(3)->size(), 2);
    m_model->clearPhoneBookList();
    QVERIFY(m_model->getPhoneBookListByStoreType(3)->isEmpty());
    QVERIFY(m_model->getPhoneBookListByStoreType(1)->isEmpty());
}

void TestContactsModel::findNameByNumber_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("found");
    // Numbers are compared by their last seven digits: both forms end in 2345678. The row "other
    // tail" ends in 2345679 and misses.
    QTest::newRow("international against national") << "+4917012345678" << "017012345678" << true;
    QTest::newRow("stored exactly the last seven") << "2345678" << "+4917012345678" << true;
    QTest::newRow("other tail") << "+4917012345679" << "017012345678" << false;
    QTest::newRow("short asked, equal") << "112" << "112" << true;
    // With fewer than seven digits the whole number must be equal. Otherwise a short service
    // number such as 112 would match any number that ends in it.
    QTest::newRow("short asked, longer stored") << "0112" << "112" << false;
}

void TestContactsModel::findNameByNumber()
{
    QFETCH(QString, stored);
    QFETCH(QString, asked);
    QFETCH(bool, found);
    // The PC contact has the number under "Home", which is a number column but not shown. The
    // look-up must follow the number flag and not the visibility.
    m_model->addPhoneBookItem(contact(2, 1, {{"Name", "Ann"}, {"Home", stored}}));
    m_model->addPhoneBookItem(contact(0, 1, {{"Name", "Sim Ann"}, {"Mobile", stored}}));
    QList<QString> names;
    m_model->findNameByNumber(asked, names);
    const QList<QString> expected = found ? QList<QString>{"Ann", "Sim Ann"} : QList<QString>{};
    QCOMPARE(names, expected);
}

// A contact saved with an empty name has none to give: the asker shows the number, or the name of
// another contact with that number.
void TestContactsModel::namelessContactGivesNoName()
{
    m_model->addPhoneBookItem(contact(2, 1, {{"Name", ""}, {"Mobile", "+4915100002"}}));
    // Both forms end in 5100002, so both contacts match by number. A name of blanks counts as
    // empty, and neither contact may add an entry to the result.
    m_model->addPhoneBookItem(contact(2, 2, {{"Name", "  "}, {"Home", "015100002"}}));
    QList<QString> names;
    m_model->findNameByNumber(QStringLiteral("+4915100002"), names);
    QVERIFY2(names.isEmpty(), qPrintable(names.join(QLatin1Char('|'))));
    m_model->addPhoneBookItem(contact(0, 1, {{"Name", "Sim Ann"}, {"Mobile", "015100002"}}));
    m_model->findNameByNumber(QStringLiteral("+4915100002"), names);
    QCOMPARE(names, QList<QString>{"Sim Ann"});
}

void TestContactsModel::nameLookUpFollowsChanges()
{
    // Asks for the same number after an update, an add and a delete. Whatever the look-up keeps
    // between calls has to follow each of these changes, or a name would show up for a number its
    // contact no longer has.
    QList<QString> names;
    m_model->addPhoneBookItem(contact(2, 1, {{"Name", "Ann"}, {"Mobile", "0301111111"}}));
    m_model->findNameByNumber(QStringLiteral("1111111"), names);
    QCOMPARE(names, QList<QString>{"Ann"});
    m_model->updatePhoneBookItem(contact(2, 1, {{"Name", "Ann"}, {"Mobile", "0302222222"}}));
    m_model->addPhoneBookItem(contact(0, 1, {{"Name", "Sim Ann"}, {"Mobile", "1111111"}}));
    // Emptied before each new question, so the comparison sees the results of that question alone.
    names.clear();
    m_model->findNameByNumber(QStringLiteral("1111111"), names);
    QCOMPARE(names, QList<QString>{"Sim Ann"});
    m_model->deletePhoneBookItem(0, 1);
    names.clear();
    m_model->findNameByNumber(QStringLiteral("1111111"), names);
    QVERIFY(names.isEmpty());
}

void TestContactsModel::findNumberByNameIgnoresCase()
{
    // "HAN" is found inside "Johanna" and at the start of "Hans". Hans has an empty number and
    // adds nothing, and "333" stays out because "Note" is not a number column.
    m_model->addPhoneBookItem(contact(2, 1, {{"Name", "Johanna"}, {"Mobile", "111"}, {"Home", "222"}, {"Note", "333"}}));
    m_model->addPhoneBookItem(contact(0, 1, {{"Name", "Hans"}, {"Mobile", ""}}));
    QList<QString> numbers;
    m_model->findNumberByName(QStringLiteral("HAN"), numbers);
    QCOMPARE(numbers, (QList<QString>{"111", "222"}));
}

void TestContactsModel::fuzzySearchLooksAtShownColumnsOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("name, any case") << "ANN" << QStringList{"Anna", "Joanne"};
    QTest::newRow("shown number") << "555" << QStringList{"Anna"};
    // "Home" holds 777 and is a number column, but its width is 0. A hit there would list a
    // contact without anything on the screen to show why.
    QTest::newRow("hidden number column") << "777" << QStringList{};
    QTest::newRow("hidden e-mail column") << "mail.example" << QStringList{};
    QTest::newRow("shown note") << "garden" << QStringList{"Joanne"};
    QTest::newRow("empty text lists all") << "" << QStringList{"Anna", "Joanne", "Sim"};
}

void TestContactsModel::fuzzySearchLooksAtShownColumnsOnly()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    m_model->addPhoneBookItem(contact(2, 1, {{"Name", "Anna"}, {"Mobile", "0555"}, {"Home", "777"}, {"Email", "a@mail.example"}}));
    m_model->addPhoneBookItem(contact(2, 2, {{"Name", "Joanne"}, {"Note", "garden"}}));
    m_model->addPhoneBookItem(contact(0, 1, {{"Name", "Sim"}, {"Mobile", "123"}}));
    // Receives pointers to the contacts in the model, not copies, so they must not be used after a
    // contact is deleted.
    QList<BLPbItem *> result;
    m_model->fuzzySearch(text, result);
    QStringList found;
    for (const BLPbItem *item : result)
        found.append(item->fields.value("Name"));
    QCOMPARE(found, names);
}

void TestContactsModel::moveRebuildsFieldsAndMovesCounters()
{
    // The file has to lie in the contact picture folder and have a name of the accepted form, or
    // the move below would leave it on disk.
    const QString picture = makePicture(contactPictureFolder(), QStringLiteral("202601010000.png"));
    m_model->addPhoneBookItem(contact(0, 3, {{"Name", "A very long name"}, {"Mobile", "123"}, {"Extra", "x"}}));
    m_model->addPhoneBookItem(contact(2, 5, {{"Name", "Pia"}, {"Mobile", "456"}, {"Picture", picture}, {"Note", "n"}}));

    // The arguments are source store, target store, old index and new index.
    m_model->movePbItem(0, 2, 3, 40);
    const BLPbItem *moved = m_model->findPbItem(2, 40);
    QVERIFY(moved);
    // The fields are built anew from the PC columns plus an empty IMSI. Missing columns become
    // empty strings, "Extra" is no column and disappears, and the name is cut to the PC limit of
    // 10: "A very lon".
    const QHash<QString, QString> expected{{"IMSI", ""},  {"Name", "A very lon"}, {"Mobile", "123"},
                                           {"Home", ""},  {"Email", ""},          {"Note", ""}};
    QCOMPARE(moved->fields, expected);
    QVERIFY(m_model->getPhoneBookListByStoreType(0)->isEmpty());
    QCOMPARE(m_model->getPhoneBookListByStoreType(2)->size(), 2);

    // A PC contact moved to the SIM loses its picture file.
    m_model->movePbItem(2, 0, 5, 7);
    // The SIM has two columns, so "Note", "Picture" and the IMSI field are all gone after the
    // move.
    QCOMPARE(m_model->findPbItem(0, 7)->fields, (QHash<QString, QString>{{"Name", "Pia"}, {"Mobile", "456"}}));
    QVERIFY(!QFile::exists(picture));

    // A contact that is not there still moves the counters.
    const BLPbGetStorageInfoCnf before = m_manager->storageInfo();
    m_model->movePbItem(0, 2, 99, 100);
    QCOMPARE(m_manager->storageInfo().nSimUsed, before.nSimUsed - 1);
    QCOMPARE(m_manager->storageInfo().nPcUsed, before.nPcUsed + 1);
}

void TestContactsModel::updateReplacesFieldsAndDropsAReplacedPicture()
{
    const QString first = makePicture(contactPictureFolder(), QStringLiteral("202601010001.png"));
    const QString second = makePicture(contactPictureFolder(), QStringLiteral("202601010002.png"));
    m_model->addPhoneBookItem(contact(2, 1, {{"Name", "Pia"}, {"Picture", first}}));
    // The new fields name the same picture, so the file is still in use and must stay.
    m_model->updatePhoneBookItem(contact(2, 1, {{"Name", "Pia B"}, {"Picture", first}}));
    QVERIFY(QFile::exists(first));
    QCOMPARE(m_model->findPbItem(2, 1)->fields.value("Name"), QStringLiteral("Pia B"));
    m_model->updatePhoneBookItem(contact(2, 1, {{"Name", "Pia B"}, {"Picture", second}}));
    QVERIFY(!QFile::exists(first));
    // An update replaces the fields as a whole. Leaving out "Picture" therefore removes the field,
    // and its file goes with it.
    m_model->updatePhoneBookItem(contact(2, 1, {{"Name", "Pia B"}}));
    QVERIFY(!QFile::exists(second));
    QVERIFY(!m_model->findPbItem(2, 1)->fields.contains("Picture"));
}

void TestContactsModel::pictureRemovalStaysInsideThePictureFolder_data()
{
    // The word in "kind" picks the set-up in the test body, and "removed" tells whether the file
    // may go. In each of the refused cases the file must survive and the refusal must be logged.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("removed");
    QTest::newRow("relative path out of the folder") << "dotdot" << false;
    QTest::newRow("absolute path elsewhere") << "elsewhere" << false;
    QTest::newRow("symbolic link out of the folder") << "link" << false;
    QTest::newRow("other name inside the folder") << "name" << false;
    QTest::newRow("contact picture") << "good" << true;
}

void TestContactsModel::pictureRemovalStaysInsideThePictureFolder()
{
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    const QString folder = contactPictureFolder();
    // Its name has the same form as that of a contact picture, so for this file the place alone
    // speaks against removal.
    const QString outside = makePicture(m_env.userDataPath() + QStringLiteral("/other"), QStringLiteral("202601019999.png"));
    // victim is the file whose fate is checked, stored the path written into the contact. They
    // differ for the relative path and for the link.
    QString victim = outside;
    QString stored;
    if (kind == QLatin1String("dotdot")) {
        victim = makePicture(m_env.userDataPath(), QStringLiteral("x.png"));
        // The text begins with the picture folder, so a simple comparison of the beginning would
        // accept it. The path has to be resolved first.
        stored = folder + QStringLiteral("../x.png");
    } else if (kind == QLatin1String("elsewhere")) {
        stored = outside;
    } else if (kind == QLatin1String("link")) {
        QDir().mkpath(folder);
        // Name and folder of the link are both right, and just its target lies outside. The check
        // has to follow the link to notice.
        stored = folder + QStringLiteral("202601010003.png");
        QVERIFY(QFile::link(outside, stored));
    } else if (kind == QLatin1String("name")) {
        // The right folder is not enough: "notes.png" lacks the digits that a contact picture has
        // as its name.
        victim = stored = makePicture(folder, QStringLiteral("notes.png"));
    } else {
        victim = stored = makePicture(folder, QStringLiteral("202601010004.png"));
    }
    LogCapture log;
    m_model->addPhoneBookItem(contact(2, 9, {{"Name", "X"}, {"Picture", stored}}));
    m_model->deletePhoneBookItem(2, 9);
    QCOMPARE(!QFile::exists(victim), removed);
    QCOMPARE(log.contains(QStringLiteral("Picture left on disk")), !removed);
    // Deletes the link and not its target, so the folder holds no leftover for later tests.
    if (kind == QLatin1String("link"))
        QFile::remove(stored);
}

void TestContactsModel::nameIsCutToTheSimLength()
{
    m_model->setColumnConstraint(6, 4, 0);
    BLPbItem sim = contact(0, 0, {{"Name", QStringLiteral("Ab{cdef")}, {"Mobile", "123456"}});
    // Cuts the fields of the contact that is passed in, with no copy returned.
    m_manager->validatePbItemLen(0, sim);
    // "{" takes two places on the SIM: "Ab{c" is 5, "Ab{cd" would be 6 and fits, "Ab{cde" is 7.
    QCOMPARE(sim.fields.value("Name"), QStringLiteral("Ab{cd"));
    QCOMPARE(sim.fields.value("Mobile"), QStringLiteral("1234"));

    BLPbItem pc = contact(2, 0, {{"Name", QStringLiteral("Ab{cdefghijkl")}, {"Note", ""}});
    m_manager->validatePbItemLen(2, pc);
    // The PC store counts characters, and "{" is one like the others: ten of them reach up to "i".
    QCOMPARE(pc.fields.value("Name"), QStringLiteral("Ab{cdefghi"));

    // A negative limit leaves the value whole, 0 empties it.
    m_model->setColumnConstraint(6, -1, 0);
    BLPbItem open = contact(0, 0, {{"Mobile", "123456789"}});
    m_manager->validatePbItemLen(0, open);
    QCOMPARE(open.fields.value("Mobile"), QStringLiteral("123456789"));
    // The contact still has its full number from the step before, so the empty result below comes
    // from the limit 0.
    m_model->setColumnConstraint(6, 0, 0);
    m_manager->validatePbItemLen(0, open);
    QCOMPARE(open.fields.value("Mobile"), QString());
}

// What a cut name keeps: whole characters as the reader sees them, no blank at its end.
void TestContactsModel::nameIsCutBetweenCharacters_data()
{
    // This is the space for the name on the SIM, not a number of letters. Default characters take
    // one place each; as soon as one other character is kept, the name costs 1 + 2 bytes per
    // UTF-16 unit.
    QTest::addColumn<int>("simBytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cut");
    // Without the CJK letters the rest fits as default characters, one place each.
    QTest::newRow("blank before the cut") << 14 << QStringLiteral("Zhang Wei 张伟") << QStringLiteral("Zhang Wei");
    // The tab is no default character. Up to the blanks before it the name takes 5 of 8 places;
    // with it the cost would be 1 + 2 * 6 = 13. So "Ana" and two blanks are left, and the blanks
    // at the cut go too.
    QTest::newRow("blanks before the cut") << 8 << QStringLiteral("Ana  \t Maria") << QStringLiteral("Ana");
    // e + combining diaeresis: the letter goes with its mark, not without it.
    QTest::newRow("combining mark") << 4 << QStringLiteral("Zoe\u0308 Li") << QStringLiteral("Zo");
    // A letter outside the basic plane is one character of two UTF-16 units: 1 + 2 * 4 bytes fit.
    QTest::newRow("beyond the basic plane") << 9 << QStringLiteral("ab\U0001F600cd") << QStringLiteral("ab\U0001F600");
    // Four of 14 places are used and nothing is cut, so the blank at the end stays. Blanks are
    // dropped only where a cut was made.
    QTest::newRow("fits, kept whole") << 14 << QStringLiteral("Bob ") << QStringLiteral("Bob ");
}

void TestContactsModel::nameIsCutBetweenCharacters()
{
    QFETCH(int, simBytes);
    QFETCH(QString, name);
    QFETCH(QString, cut);
    // The number limit of 20 is well above the six digits used, so the name alone is affected.
    m_model->setColumnConstraint(simBytes, 20, 0);
    BLPbItem sim = contact(0, 0, {{"Name", name}, {"Mobile", "123456"}});
    m_manager->validatePbItemLen(0, sim);
    QCOMPARE(sim.fields.value("Name"), cut);
}

void TestContactsModel::storeColumnSortsByStoreTypeAndFallsBackToText()
{
    QTableWidget table(4, 2);
    // Text and store type are both set. The type, in Qt::UserRole, is what the sort compares; the
    // text "z0" or "z2" tells the items apart afterwards.
    auto storeItem = [](int store) {
        auto *item = new CTableWidgetItem(QStringLiteral("z%1").arg(store));
        item->setData(Qt::UserRole, store);
        return item;
    };
    table.setItem(0, 0, storeItem(2));
    // An item without a store type, for which the comparison must fall back to text. Its "a" sorts
    // before each "z", so both ways of comparing agree on one order and the result of the sort is
    // definite.
    table.setItem(1, 0, new QTableWidgetItem(QStringLiteral("a plain item")));
    table.setItem(2, 0, storeItem(0));
    table.setItem(3, 0, storeItem(2));
    table.sortItems(0, Qt::AscendingOrder);
    QStringList order;
    for (int row = 0; row < 4; ++row)
        order.append(table.item(row, 0)->text());
    // The two store items compare by store type; the plain one by its text.
    QCOMPARE(order.indexOf("z0") < order.indexOf("z2"), true);
    QCOMPARE(order.first(), QStringLiteral("a plain item"));

    // Outside column 0 the text decides.
    CTableWidgetItem a(QStringLiteral("b")), b(QStringLiteral("a"));
    a.setData(Qt::UserRole, 0);
    b.setData(Qt::UserRole, 2);
    QVERIFY(b < a);
}

// Creates the application object that QTableWidget needs.
QTEST_MAIN(TestContactsModel)
#include "tst_contacts_model.moc"
