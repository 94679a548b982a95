// The profile store: seeding, lookups, Index rules, changes, and the protected password.
#include "profilemanage.h"
#include "secretprotector.h"

#include <CDataValue.h>
#include <CMainAppGlobal.h>
#include <CPersoManager.h>
#include <FileSizeLimit.h>
#include <LogCapture.h>
#include <ScopedCmEnvironment.h>
#include <WrongShapeFiles.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include <sys/stat.h>

namespace {

// Builds a complete record from one name, so that tests differ only in what they pass. The APN is
// derived from the account: "Simnet" gives "simnet.apn".
CDataValue profile(const QString &account, int index = 0, const QString &password = QString())
{
    CDataValue p(VALUE_TYPE_MAP);
    p.mapSet("AutoIP", CDataValue(true));
    p.mapSet("AutoDns", CDataValue(true));
    p.mapSet("CHAP", CDataValue(true));
    p.mapSet("APN", CDataValue(account.toLower() + QStringLiteral(".apn")));
    p.mapSet("Account", CDataValue(account));
    p.mapSet("Number", CDataValue("*99#"));
    p.mapSet("UserName", CDataValue("user"));
    p.mapSet("Password", CDataValue(password));
    // Zero leaves the key out altogether, so a record added this way carries no number of its own
    // and the store has to give it one.
    if (index)
        p.mapSet("Index", CDataValue(index));
    return p;
}

// Permission bits of a file without the file type bits. A failed stat gives -1, which equals no
// real mode, so a comparison with 0600 also fails when the file is absent.
int mode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// A file that cannot be opened gives the same empty result as an empty file. Tests that compare
// before and after therefore take the first reading once the file is written.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Names in list order, so comparing the result checks the order of the profiles as well as their
// presence.
QStringList accounts(const CDataValue &list)
{
    QStringList names;
    for (unsigned i = 0; i < list.arrayCount(); ++i)
        names << list.arrayGet(i).mapGet("Account").asQString();
    return names;
}

// Everything the store hands out, for comparing before and after.
CDataValue contents(CProfileManage &store)
{
    // A section whose getter returns false gets no key here. A section that is absent and one that
    // is present but empty therefore compare as different.
    CDataValue all(VALUE_TYPE_MAP);
    CDataValue part;
    if (store.getConfigProfile(part))
        all.mapSet("Config", part);
    if (store.getUserProfile(part))
        all.mapSet("UserProfile", part);
    if (store.getRuvoruProfile(part))
        all.mapSet("RuvoruProfile", part);
    if (store.getLastConnectState(part))
        all.mapSet("LastConnect", part);
    return all;
}

// Index values in list order; the last one belongs to the profile added most recently.
QList<int> indexes(const CDataValue &list)
{
    QList<int> out;
    for (unsigned i = 0; i < list.arrayCount(); ++i)
        out << list.arrayGet(i).mapGet("Index").asInt();
    return out;
}

} // namespace

// Each test runs the store against a fresh environment with two operator profiles. Qt Test calls
// init() and cleanup() around every data row too, so no row sees the Profile.xml of another. Most
// tests change one store and then build a second one, which can know only what reached the disk.
// In the lookups, list type 3 stands for operator profiles and 4 for the user's.
class TestProfileStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void seeding_data();
    void seeding();
    void existingFileIsNeverMerged();
    void unreadableFileIsKeptAsideAndSeededAgain();
    void wrongShapeFileIsKeptAsideAndSeededAgain_data();
    void wrongShapeFileIsKeptAsideAndSeededAgain();
    void missingKeysReadAsFalseOrEmpty();
    void lastConnectOfAnyKindIsKept_data();
    void lastConnectOfAnyKindIsKept();
    void failedChangeLeavesTheStoreAsItWas_data();
    void failedChangeLeavesTheStoreAsItWas();

    void lookups();
    void defaultProfileFollowsRenameAndDelete();
    void indexRules_data();
    void indexRules();
    void changesOfUnknownNamesLeaveTheFile();
    void sectionsAreCreatedWhenMissing();
    void newAccountName_data();
    void newAccountName();

    void passwordIsProtectedAtRest();
    void passwordOpensWithAnOutsideAesGcm();
    void plainLegacyPasswordIsReadAndFileTightened();
    void tamperedPasswordReadsEmptyAndIsNotLogged();

private:
    // The operator configuration's connection section; null values are left out.
    void writeConnectionSection(const CDataValue &section);
    // Where the store keeps its file in the current environment. It dereferences m_env, so it may
    // be called only between init() and cleanup().
    QString path() const { return m_env->userDataPath() + QStringLiteral("/Profile.xml"); }

    // Owned here and replaced for each test; null once cleanup() has run.
    std::unique_ptr<ScopedCmEnvironment> m_env;
};

// Prepares the operator configuration but builds no store, so no Profile.xml is made here. Each
// test can first put a file of its own in place, or let its first CProfileManage seed one.
void TestProfileStore::init()
{
    m_env.reset(new ScopedCmEnvironment(0.01));
    QVERIFY(m_env->isValid());
    CDataValue section(VALUE_TYPE_MAP);
    CDataValue config(VALUE_TYPE_MAP);
    // The default is kept as a number plus the list it belongs to, not as a name. Index 1 with
    // IsUserDefined false means the first operator profile, Simnet.
    config.mapSet("IndexOfProfile", CDataValue(1));
    config.mapSet("IsUserDefined", CDataValue(false));
    section.mapSet("DefaultProfile", config);
    CDataValue operators(VALUE_TYPE_ARRAY);
    operators.arrayAppend(profile(QStringLiteral("Simnet"), 1, QStringLiteral("opsecret")));
    // Shared has no password. lookups() relies on this to tell it from a user profile of the same
    // name.
    operators.arrayAppend(profile(QStringLiteral("Shared"), 2));
    section.mapSet("RuvoruProfile", operators);
    writeConnectionSection(section);
}

// The old environment has to go before the next init(). The reset there constructs the new object
// before it deletes the old one, so without this the two would overlap.
void TestProfileStore::cleanup()
{
    m_env.reset();
}

// Replaces only the connection section and keeps the rest of the configuration as read. A failing
// QVERIFY in here returns from this helper alone: the test is marked as failed, but its caller
// carries on.
void TestProfileStore::writeConnectionSection(const CDataValue &section)
{
    CDataValue root;
    QVERIFY(root.readFile(CPersoManager::configFilePath()));
    root.mapSet("CONNECTION MODULE", section);
    QVERIFY(m_env->writeOperatorConfig(root));
    // Comes after the write, so that a store built next is seeded from the new section and not
    // from one loaded earlier.
    CPersoManager::reloadForTesting();
}

// The expected section names are compared by position with the keys of the file, which is why they
// are listed alphabetically.
void TestProfileStore::seeding_data()
{
    QTest::addColumn<bool>("withUsers");
    QTest::addColumn<bool>("withLast");
    QTest::addColumn<QStringList>("sections");
    QTest::newRow("default and operators") << false << false << QStringList{"Config", "RuvoruProfile"};
    QTest::newRow("all four") << true << true << QStringList{"Config", "LastConnect", "RuvoruProfile", "UserProfile"};
}

// Adds the optional sections to what init() wrote, lets a store seed itself, and then looks at the
// result twice: in the file on disk and through the getters.
void TestProfileStore::seeding()
{
    QFETCH(bool, withUsers);
    QFETCH(bool, withLast);
    QFETCH(QStringList, sections);
    CDataValue root;
    QVERIFY(root.readFile(CPersoManager::configFilePath()));
    CDataValue section = root.mapGet("CONNECTION MODULE");
    if (withUsers) {
        CDataValue users(VALUE_TYPE_ARRAY);  // written even when empty
        section.mapSet("UserProfile", users);
    }
    if (withLast)
        section.mapSet("LastConnect", CDataValue(QStringLiteral("kept as it is")));
    writeConnectionSection(section);

    CProfileManage store;
    CDataValue file;
    // Nothing has been changed through the store yet, so a readable file here shows that the
    // constructor itself saved the seeded sections.
    QVERIFY(file.readFile(path()));
    QStringList keys;
    for (const QByteArray &k : file.mapGetKeys())
        keys << QString::fromUtf8(k);
    QCOMPARE(keys, sections);
    CDataValue users;
    // The user list is empty, yet the getter has to return true: the result tells whether the
    // section exists, not whether it holds profiles.
    QCOMPARE(store.getUserProfile(users), withUsers);
    CDataValue last;
    QCOMPARE(store.getLastConnectState(last), withLast);
    CDataValue def;
    QVERIFY(store.getDefaultProRecord(def));
    QCOMPARE(def.mapGet("Account").asQString(), QStringLiteral("Simnet"));
    QCOMPARE(def.mapGet("Password").asQString(), QStringLiteral("opsecret"));
}

// The file on disk has only a user list while the operator configuration still offers Simnet and
// Shared. The store must take the file as it is, without adding the operator list.
void TestProfileStore::existingFileIsNeverMerged()
{
    CDataValue existing(VALUE_TYPE_MAP);
    CDataValue users(VALUE_TYPE_ARRAY);
    users.arrayAppend(profile(QStringLiteral("Mine"), 1));
    existing.mapSet("UserProfile", users);
    QVERIFY(existing.saveFileAs(path()));
    const QByteArray before = fileBytes(path());

    CProfileManage store;
    CDataValue operators;
    QVERIFY(!store.getRuvoruProfile(operators));
    // Equal bytes show that merely opening the store does not write the file again.
    QCOMPARE(fileBytes(path()), before);

    // Without the operator section and without a file nothing is made.
    QFile::remove(path());
    CDataValue root;
    QVERIFY(root.readFile(CPersoManager::configFilePath()));
    root.mapRemove("CONNECTION MODULE");
    QVERIFY(m_env->writeOperatorConfig(root));
    CPersoManager::reloadForTesting();
    // The capture has to exist before the store, because the message comes from the constructor.
    LogCapture log;
    CProfileManage empty;
    QVERIFY(!QFileInfo::exists(path()));
    QVERIFY(log.contains(QStringLiteral("Read Profile.xml error!")));
    CDataValue def;
    QVERIFY(!empty.getDefaultProRecord(def));
}

// Damages a seeded file and expects three things of the next store: a log entry, a copy of the
// damaged bytes under a new name, and operator profiles seeded as on a first start.
void TestProfileStore::unreadableFileIsKeptAsideAndSeededAgain()
{
    {
        // Built only for its side effect of writing Profile.xml; it is gone before the file is
        // damaged.
        CProfileManage seeded;
    }
    const QByteArray whole = fileBytes(path());
    // Half of an XML document has lost its closing tags, so it cannot parse, whatever the profiles
    // contain.
    const QByteArray truncated = whole.left(whole.size() / 2);
    QFile f(path());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(truncated);
    // Closing flushes the buffered bytes; the store opened below reads the same path.
    f.close();

    LogCapture log;
    CProfileManage store;
    QVERIFY(log.contains(QStringLiteral("Read Profile.xml error!")));
    const QStringList aside = QDir(m_env->userDataPath()).entryList({QStringLiteral("Profile.xml.unreadable-*")});
    QCOMPARE(aside.size(), 1);
    // The suffix is eight digits, a hyphen and six digits. The anchors make sure that nothing else
    // follows the name.
    QVERIFY(QRegularExpression(QStringLiteral("^Profile\\.xml\\.unreadable-\\d{8}-\\d{6}$")).match(aside.first()).hasMatch());
    QCOMPARE(fileBytes(m_env->userDataPath() + QLatin1Char('/') + aside.first()), truncated);
    CDataValue operators;
    QVERIFY(store.getRuvoruProfile(operators));
    QCOMPARE(accounts(operators), (QStringList{"Simnet", "Shared"}));
    CDataValue def;
    QVERIFY(store.getDefaultProRecord(def));
    QCOMPARE(def.mapGet("Account").asQString(), QStringLiteral("Simnet"));
}

// These trees can be read but do not have the shape the store works with. The rows added here use
// the column that addTreeRows() sets up, so that call has to come first.
void TestProfileStore::wrongShapeFileIsKeptAsideAndSeededAgain_data()
{
    WrongShapeFiles::addTreeRows(WrongShapeFiles::notAMap());
    CDataValue users(VALUE_TYPE_MAP);
    users.mapSet("UserProfile", profile(QStringLiteral("Mine")));
    QTest::newRow("user profiles as one map") << users;
    CDataValue strings(VALUE_TYPE_MAP);
    // mapSet() hands back the value inside the map, so the append goes into the stored array and
    // not into a temporary.
    strings.mapSet("UserProfile", CDataValue(VALUE_TYPE_ARRAY)).arrayAppend(CDataValue("Mine"));
    QTest::newRow("user profiles as strings") << strings;
    CDataValue config(VALUE_TYPE_MAP);
    config.mapSet("Config", CDataValue(VALUE_TYPE_ARRAY)).arrayAppend(CDataValue(1));
    QTest::newRow("settings as a list") << config;
}

void TestProfileStore::wrongShapeFileIsKeptAsideAndSeededAgain()
{
    QFETCH(CDataValue, tree);
    const QByteArray original = WrongShapeFiles::write(path(), tree);
    QVERIFY(!original.isEmpty());
    LogCapture log;
    CProfileManage store;
    CDataValue operators;
    QVERIFY(store.getRuvoruProfile(operators));
    QCOMPARE(accounts(operators), (QStringList{"Simnet", "Shared"}));
    // Saves before the copy is checked, so the check also covers a store that has gone on to write
    // its own file.
    QVERIFY(store.saveUserProfile());
    // An empty string means the copy is as expected; otherwise the text says what differs and
    // becomes the failure message.
    const QString kept = WrongShapeFiles::keptAside(path(), original, log.lines());
    QVERIFY2(kept.isEmpty(), qPrintable(kept));
}

// A record with nothing but a name is accepted, and the keys it lacks read as false or as an empty
// string.
void TestProfileStore::missingKeysReadAsFalseOrEmpty()
{
    CProfileManage store;
    CDataValue bare(VALUE_TYPE_MAP);
    bare.mapSet("Account", CDataValue("Bare"));
    QVERIFY(store.addUserProRecord(bare));
    CDataValue got;
    int type = 0;
    QVERIFY(store.getProRecordByAccount(QStringLiteral("Bare"), got, type));
    QCOMPARE(type, 4);
    QCOMPARE(got.mapGet("CHAP").asBool(), false);
    QCOMPARE(got.mapGet("APN").asQString(), QString());
    QCOMPARE(got.mapGet("Password").asQString(), QString());
}

// The operator's "LastConnect" is copied into the file and handed back as it is: of any kind, the
// file the store wrote is its own at the next start, with the user's profiles and default in it.
void TestProfileStore::lastConnectOfAnyKindIsKept_data()
{
    QTest::addColumn<CDataValue>("last");
    QTest::newRow("text") << CDataValue(QStringLiteral("kept as it is"));
    QTest::newRow("number") << CDataValue(7);
    QTest::newRow("list") << CDataValue(VALUE_TYPE_ARRAY);
    CDataValue map(VALUE_TYPE_MAP);
    map.mapSet("Account", CDataValue("Simnet"));
    QTest::newRow("map") << map;
}

void TestProfileStore::lastConnectOfAnyKindIsKept()
{
    QFETCH(CDataValue, last);
    CDataValue root;
    QVERIFY(root.readFile(CPersoManager::configFilePath()));
    CDataValue section = root.mapGet("CONNECTION MODULE");
    section.mapSet("LastConnect", last);
    writeConnectionSection(section);
    {
        // The first store seeds the file and then rewrites it twice, for the new profile and for
        // the new default, so LastConnect has to survive both saves.
        CProfileManage first;
        QVERIFY(first.addUserProRecord(profile(QStringLiteral("Mine"))));
        QVERIFY(first.setConfigProfilebyAccount(QStringLiteral("Mine")));
    }
    LogCapture log;
    CProfileManage next;
    // The pattern needs a dot after "xml", so Profile.xml itself does not match. An empty list
    // means that no file was put aside.
    QVERIFY(QDir(m_env->userDataPath()).entryList({QStringLiteral("Profile.xml.*")}).isEmpty());
    QVERIFY(!log.contains(QStringLiteral("Read Profile.xml error!")));
    CDataValue users;
    QVERIFY(next.getUserProfile(users));
    QCOMPARE(accounts(users), QStringList{"Mine"});
    CDataValue def;
    QVERIFY(next.getDefaultProRecord(def));
    QCOMPARE(def.mapGet("Account").asQString(), QStringLiteral("Mine"));
    CDataValue got;
    QVERIFY(next.getLastConnectState(got));
    // Compares the whole value with what the operator configuration held, after seeding, two saves
    // and a reload.
    QCOMPARE(got, last);
}

// A change the disk does not take leaves the store as it was, in memory as in the file: a profile
// told not saved is not there for the page, the dial or the next change.
void TestProfileStore::failedChangeLeavesTheStoreAsItWas_data()
{
    // The number selects a case of the switch in the test, so rows and cases have to be kept in
    // step.
    QTest::addColumn<int>("change");
    QTest::newRow("add") << 0;
    QTest::newRow("modify") << 1;
    QTest::newRow("delete") << 2;
    QTest::newRow("clear") << 3;
    QTest::newRow("set default") << 4;
    QTest::newRow("last connect") << 5;
}

// Takes a snapshot of memory and file, attempts one change while no file of useful size can be
// written, and compares both with the snapshot. A further change and a second store then show that
// nothing of the failed one was left waiting.
void TestProfileStore::failedChangeLeavesTheStoreAsItWas()
{
    QFETCH(int, change);
    CProfileManage store;
    QVERIFY(store.addUserProRecord(profile(QStringLiteral("Mine"), 0, QStringLiteral("secret"))));
    QVERIFY(store.setConfigProfilebyAccount(QStringLiteral("Mine")));
    const CDataValue before = contents(store);
    const QByteArray file = fileBytes(path());
    CDataValue last(VALUE_TYPE_MAP);
    last.mapSet("Account", CDataValue("Mine"));
    // Starts as true so that a row without a matching case fails at the check below instead of
    // passing unnoticed.
    bool stored = true;
    {
        // The limit holds only inside this block. It has to be lifted before "Later" is added,
        // since that change must reach the disk.
        FileSizeLimit limit(16);  // the disk takes no whole file
        QVERIFY(limit.ok());
        switch (change) {
        case 0: stored = store.addUserProRecord(profile(QStringLiteral("Holiday"))); break;
        case 1: stored = store.modifyUserProRecord(QStringLiteral("Mine"), profile(QStringLiteral("Renamed"))); break;
        case 2: stored = store.delUserProRecord(QStringLiteral("Mine")); break;
        case 3: stored = store.clearUserProfile(); break;
        // Shared belongs to the operator list, so a default wrongly kept would differ in both its
        // number and its IsUserDefined flag.
        case 4: stored = store.setConfigProfilebyAccount(QStringLiteral("Shared")); break;
        case 5: stored = store.setLastConnectState(last); break;
        }
    }
    QVERIFY(!stored);
    QCOMPARE(store.lastSaveError(), QStringLiteral("the disk is full"));
    QCOMPARE(contents(store), before);
    QCOMPARE(fileBytes(path()), file);
    QVERIFY(!store.isExistInRecord(QStringLiteral("Holiday")));
    // The next change that is written holds nothing of the failed one.
    QVERIFY(store.addUserProRecord(profile(QStringLiteral("Later"))));
    CProfileManage reread;
    CDataValue users, def;
    QVERIFY(reread.getUserProfile(users));
    QCOMPARE(accounts(users), (QStringList{"Mine", "Later"}));
    QVERIFY(reread.getDefaultProRecord(def));
    QCOMPARE(def.mapGet("Account").asQString(), QStringLiteral("Mine"));
    QCOMPARE(def.mapGet("Password").asQString(), QStringLiteral("secret"));
    CDataValue got;
    // init() writes no LastConnect, so the section can exist here only if the failed change of the
    // last row leaked into the later save.
    QVERIFY(!reread.getLastConnectState(got));
}

// Shared exists in both lists and Own only in the user's. That separates a lookup within one list
// from a lookup by name alone, where the operator list comes first.
void TestProfileStore::lookups()
{
    CProfileManage store;
    QVERIFY(store.addUserProRecord(profile(QStringLiteral("Shared"), 0, QStringLiteral("u"))));
    QVERIFY(store.addUserProRecord(profile(QStringLiteral("Own"))));

    // name, list type asked, found in that list, type found by name (0: none; an operator profile wins)
    struct Case { QString name; int type; bool foundInType; int typeByName; };
    // Type 5 names no list and finds nothing, though Own is still found by name. The lower-case
    // "own" shows that case matters, and an empty name matches no profile.
    const Case cases[] = {
        { QStringLiteral("Shared"), 3, true, 3 },
        { QStringLiteral("Shared"), 4, true, 3 },
        { QStringLiteral("Own"), 3, false, 4 },
        { QStringLiteral("Own"), 4, true, 4 },
        { QStringLiteral("Own"), 5, false, 4 },
        { QStringLiteral("own"), 4, false, 0 },
        { QString(), 4, false, 0 },
        { QString(), 3, false, 0 },
    };
    for (const Case &c : cases) {
        // Names the failing row in the output, for example "Own/5".
        const QByteArray what = (c.name + QLatin1Char('/') + QString::number(c.type)).toUtf8();
        CDataValue byType;
        QVERIFY2(store.getProRecordByAccountType(c.name, c.type, byType) == c.foundInType, what);
        if (c.foundInType)
            QVERIFY2(byType.mapGet("Account").asQString() == c.name, what);
        int type = 0;
        CDataValue any;
        const bool exists = c.typeByName != 0;
        QVERIFY2(store.getProRecordByAccount(c.name, any, type) == exists, what);
        QVERIFY2(store.isExistInRecord(c.name) == exists, what);
        int typeOnly = 0;
        QVERIFY2(store.getProRecordTypeByAccount(c.name, typeOnly) == exists, what);
        if (exists) {
            QVERIFY2(type == c.typeByName && typeOnly == c.typeByName, what);
        }
    }
    CDataValue shared;
    int type = 0;
    QVERIFY(store.getProRecordByAccount(QStringLiteral("Shared"), shared, type));
    // The user's Shared was added with the password "u" and the operator's has none, so an empty
    // password proves which of the two was returned.
    QCOMPARE(shared.mapGet("Password").asQString(), QString());

    CDataValue none;
    // Numbers start at 1, so 0 and -1 find nothing. Own is number 2 because the user's Shared was
    // added first and took 1.
    QVERIFY(!store.getProfileRecord(0, false, none));
    QVERIFY(!store.getProfileRecord(-1, true, none));
    QVERIFY(store.getProfileRecord(2, true, none));
    QCOMPARE(none.mapGet("Account").asQString(), QStringLiteral("Own"));
}

// The default is stored by number, so a rename must keep the Index of the record, and deleting the
// default must leave a number that no profile has.
void TestProfileStore::defaultProfileFollowsRenameAndDelete()
{
    CProfileManage store;
    QVERIFY(store.addUserProRecord(profile(QStringLiteral("A"))));
    QVERIFY(store.addUserProRecord(profile(QStringLiteral("B"))));
    QVERIFY(store.setConfigProfilebyAccount(QStringLiteral("B")));
    CDataValue config;
    QVERIFY(store.getConfigProfile(config));
    // A took 1 and B took 2, so making B the default stores 2.
    QCOMPARE(config.mapGet("IndexOfProfile").asInt(), 2);
    QCOMPARE(config.mapGet("IsUserDefined").asBool(), true);

    QVERIFY(store.modifyUserProRecord(QStringLiteral("B"), profile(QStringLiteral("Renamed"))));
    QVERIFY(store.isDefaultRecord(QStringLiteral("Renamed")));
    CDataValue def;
    QVERIFY(store.getDefaultProRecord(def));
    QCOMPARE(def.mapGet("Index").asInt(), 2);

    // Deleting another profile leaves the default alone.
    QVERIFY(store.delUserProRecord(QStringLiteral("A")));
    // Renamed is now the first entry of the list but still has Index 2. The default follows the
    // Index, not the position.
    QVERIFY(store.isDefaultRecord(QStringLiteral("Renamed")));

    QVERIFY(store.delUserProRecord(QStringLiteral("Renamed")));
    QVERIFY(store.getConfigProfile(config));
    // Only the number is cleared; the flag still says user list. With number 0 the lookup of the
    // default fails.
    QCOMPARE(config.mapGet("IndexOfProfile").asInt(), 0);
    QCOMPARE(config.mapGet("IsUserDefined").asBool(), true);
    QVERIFY(!store.getDefaultProRecord(def));

    // A later instance sees the file as the last change left it.
    CProfileManage later;
    QVERIFY(!later.getDefaultProRecord(def));
    QVERIFY(later.setConfigProfilebyAccount(QStringLiteral("Shared")));
    QVERIFY(later.getDefaultProRecord(def));
    // The user list is empty by now, so Index 2 can only be the operator's Shared: the change of
    // default has switched the list as well.
    QCOMPARE(def.mapGet("Index").asInt(), 2);
}

// The next Index is one above the highest one left. Without P3, 1 and 2 remain and 3 is given
// again; without P2, 1 and 3 remain and give 4; without P1, 2 and 3 remain and also give 4. Gaps
// are not filled.
void TestProfileStore::indexRules_data()
{
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<int>("nextIndex");
    QTest::newRow("delete the last") << QStringLiteral("P3") << 3;
    QTest::newRow("delete a middle one") << QStringLiteral("P2") << 4;
    QTest::newRow("delete the first") << QStringLiteral("P1") << 4;
}

void TestProfileStore::indexRules()
{
    QFETCH(QString, deleted);
    QFETCH(int, nextIndex);
    CProfileManage store;
    // With no user list at all, numbering begins at 1.
    QCOMPARE(store.getUserLastInserID(), 1);
    for (const char *name : { "P1", "P2", "P3" })
        QVERIFY(store.addUserProRecord(profile(QString::fromLatin1(name))));
    CDataValue users;
    QVERIFY(store.getUserProfile(users));
    QCOMPARE(indexes(users), (QList<int>{1, 2, 3}));
    QVERIFY(store.delUserProRecord(deleted));
    // The 99 in the record must be ignored: the store gives its own number when a profile is
    // added.
    QVERIFY(store.addUserProRecord(profile(QStringLiteral("New"), 99)));
    QVERIFY(store.getUserProfile(users));
    QCOMPARE(indexes(users).last(), nextIndex);
    // Modifying keeps the Index whatever the record carries.
    QVERIFY(store.modifyUserProRecord(QStringLiteral("New"), profile(QStringLiteral("New"), 42)));
    QVERIFY(store.getUserProfile(users));
    QCOMPARE(indexes(users).last(), nextIndex);
}

// Simnet does exist, but as an operator profile, so changing or deleting it through the user calls
// must be refused just like an unknown name.
void TestProfileStore::changesOfUnknownNamesLeaveTheFile()
{
    CProfileManage store;
    QVERIFY(store.addUserProRecord(profile(QStringLiteral("Mine"))));
    const QByteArray before = fileBytes(path());
    QVERIFY(!store.modifyUserProRecord(QStringLiteral("Simnet"), profile(QStringLiteral("X"))));
    QVERIFY(!store.delUserProRecord(QStringLiteral("Simnet")));
    QVERIFY(!store.delUserProRecord(QString()));
    QVERIFY(!store.setConfigProfilebyAccount(QStringLiteral("Nobody")));
    QCOMPARE(fileBytes(path()), before);
}

// The file has an empty operator list and neither a user list nor a Config section. Adding a
// profile and setting the default have to create them and save them.
void TestProfileStore::sectionsAreCreatedWhenMissing()
{
    CDataValue bare(VALUE_TYPE_MAP);
    bare.mapSet("RuvoruProfile", CDataValue(VALUE_TYPE_ARRAY));
    QVERIFY(bare.saveFileAs(path()));
    CProfileManage store;
    QVERIFY(store.addUserProRecord(profile(QStringLiteral("Mine"))));
    QVERIFY(store.setConfigProfilebyAccount(QStringLiteral("Mine")));
    CProfileManage later;
    CDataValue def;
    QVERIFY(later.getDefaultProRecord(def));
    QCOMPARE(def.mapGet("Account").asQString(), QStringLiteral("Mine"));
    QCOMPARE(def.mapGet("Index").asInt(), 1);
    QVERIFY(later.clearUserProfile());
    CDataValue users;
    QVERIFY(later.getUserProfile(users));
    // Clearing empties the list but keeps the section, so the getter still succeeds.
    QCOMPARE(users.arrayCount(), 0u);
    CDataValue config;
    QVERIFY(later.getConfigProfile(config));
    QCOMPARE(config.mapGet("IndexOfProfile").asInt(), 1);  // left as it was
}

// The expected name is the base plus the smallest number from 1 that no user profile has taken.
// With only Profile2 present the answer is Profile1; with 1 and 2 taken it is Profile3.
void TestProfileStore::newAccountName_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QStringList>("users");
    QTest::addColumn<QString>("expected");
    QTest::newRow("gaps filled") << QStringLiteral("Profile") << QStringList{"Profile1", "Profile2"} << QStringLiteral("Profile3");
    QTest::newRow("first free") << QStringLiteral("Profile") << QStringList{"Profile2"} << QStringLiteral("Profile1");
    QTest::newRow("case counts") << QStringLiteral("Profile") << QStringList{"profile1"} << QStringLiteral("Profile1");
    // An operator profile called Simnet has no influence, and the base is never returned without a
    // number.
    QTest::newRow("operator names ignored") << QStringLiteral("Simnet") << QStringList{} << QStringLiteral("Simnet1");
    const QString arabic = QStringLiteral("\u0645\u0644\u0641");
    QTest::newRow("arabic") << arabic << QStringList{arabic + QLatin1Char('1')} << arabic + QLatin1Char('2');
    const QString chinese = QStringLiteral("\u65b0\u914d\u7f6e");
    QTest::newRow("chinese") << chinese << QStringList{} << chinese + QLatin1Char('1');
}

void TestProfileStore::newAccountName()
{
    QFETCH(QString, base);
    QFETCH(QStringList, users);
    QFETCH(QString, expected);
    CProfileManage store;
    QCOMPARE(store.getNewAccountName(base), QString());  // no user list yet
    // Creates the user list, so that the rows without users of their own get a name too and not
    // the empty result from above.
    QVERIFY(store.addUserProRecord(profile(QStringLiteral("Other"))));
    for (const QString &u : users)
        QVERIFY(store.addUserProRecord(profile(u)));
    QCOMPARE(store.getNewAccountName(base), expected);
}

// Checks the file twice, straight after seeding and again after changes, since both ways of
// writing have to hide the passwords and keep the file to its owner.
void TestProfileStore::passwordIsProtectedAtRest()
{
    {
        CProfileManage seeded;
    }
    QCOMPARE(mode(path()), 0600);
    QVERIFY(!fileBytes(path()).contains("opsecret"));

    CProfileManage store;
    QVERIFY(store.addUserProRecord(profile(QStringLiteral("Mine"), 0, QStringLiteral("pa55-\u00e9"))));
    QVERIFY(store.modifyUserProRecord(QStringLiteral("Mine"), profile(QStringLiteral("Mine"), 0, QStringLiteral("changed!"))));
    const QByteArray bytes = fileBytes(path());
    QVERIFY(!bytes.contains("opsecret"));
    QVERIFY(!bytes.contains("changed!"));
    QVERIFY(bytes.contains("enc1:"));
    QCOMPARE(mode(path()), 0600);
    const QFileInfo key(AesSecretProtector::defaultKeyFile());
    QVERIFY(key.exists());
    // 32 bytes are a 256-bit AES key.
    QCOMPARE(key.size(), 32);
    QCOMPARE(mode(key.filePath()), 0600);

    // A new instance has to open the password with the key from the key file, so the value cannot
    // come from the memory of the first store.
    CProfileManage later;
    CDataValue mine;
    QVERIFY(later.getProRecordByAccountType(QStringLiteral("Mine"), 4, mine));
    QCOMPARE(mine.mapGet("Password").asQString(), QStringLiteral("changed!"));

    // Two protections of one secret differ (a fresh nonce each time).
    AesSecretProtector protector;
    QVERIFY(protector.protect(QStringLiteral("same")) != protector.protect(QStringLiteral("same")));
}

// Opens a stored password with Python's cryptography package instead of the store's own code. This
// pins the stored format: a change made to both protect and open would pass the other tests but
// fail here.
void TestProfileStore::passwordOpensWithAnOutsideAesGcm()
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 is missing");
    CProfileManage store;
    QVERIFY(store.addUserProRecord(profile(QStringLiteral("Mine"), 0, QStringLiteral("s3cr\u00eat"))));
    CDataValue file;
    QVERIFY(file.readFile(path()));
    const QString stored = file.mapGet("UserProfile").arrayGet(0).mapGet("Password").asQString();
    QVERIFY(stored.startsWith(QLatin1String("enc1:")));

    // The stored text is "enc1:" and then base64 of a 12-byte nonce, the ciphertext and the
    // 16-byte tag, with no associated data. The script cuts off the five prefix characters and
    // splits after byte 12. The password here is 7 bytes in UTF-8, so the blob has 12 + 7 + 16 =
    // 35 bytes.
    const char *script =
        "import base64,sys\n"
        "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
        "key=open(sys.argv[1],'rb').read()\n"
        "blob=base64.b64decode(sys.argv[2][5:])\n"
        "sys.stdout.buffer.write(AESGCM(key).decrypt(blob[:12],blob[12:],None))\n";
    QProcess python;
    // Arguments go to the program as a list without a shell, so the script and the base64 text
    // need no quoting.
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script),
                                             AesSecretProtector::defaultKeyFile(), stored});
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()), QStringLiteral("s3cr\u00eat"));
}

// A password without the "enc1:" prefix is read as it stands. Nothing is converted by reading; the
// next save protects it.
void TestProfileStore::plainLegacyPasswordIsReadAndFileTightened()
{
    CDataValue legacy(VALUE_TYPE_MAP);
    CDataValue config(VALUE_TYPE_MAP);
    config.mapSet("IndexOfProfile", CDataValue(1));
    config.mapSet("IsUserDefined", CDataValue(true));
    legacy.mapSet("Config", config);
    CDataValue users(VALUE_TYPE_ARRAY);
    users.arrayAppend(profile(QStringLiteral("Old"), 1, QStringLiteral("plainold")));
    legacy.mapSet("UserProfile", users);
    QVERIFY(legacy.saveFileAs(path()));
    // Sets 0644 explicitly, so that the later 0600 must come from the store and not from the umask
    // of the test run.
    QVERIFY(QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ReadOther));

    CProfileManage store;
    CDataValue def;
    QVERIFY(store.getDefaultProRecord(def));
    QCOMPARE(def.mapGet("Password").asQString(), QStringLiteral("plainold"));
    // An unrelated profile is added, yet the old password has to be protected as well, because a
    // save writes the whole file again.
    QVERIFY(store.addUserProRecord(profile(QStringLiteral("New"))));
    QVERIFY(!fileBytes(path()).contains("plainold"));
    QCOMPARE(mode(path()), 0600);
    CProfileManage later;
    QVERIFY(later.getDefaultProRecord(def));
    QCOMPARE(def.mapGet("Password").asQString(), QStringLiteral("plainold"));
}

// Changes a single bit of a protected password on disk. The profile must still be found, with an
// empty password, and the log may mention the failure but neither the secret nor the stored text.
void TestProfileStore::tamperedPasswordReadsEmptyAndIsNotLogged()
{
    {
        CProfileManage store;
        QVERIFY(store.addUserProRecord(profile(QStringLiteral("Mine"), 0, QStringLiteral("topsecret"))));
    }
    CDataValue file;
    QVERIFY(file.readFile(path()));
    // A reference into the tree, so that setting the password below changes what saveFile()
    // writes.
    CDataValue &record = file.mapGet("UserProfile").arrayGet(0);
    QByteArray blob = QByteArray::fromBase64(record.mapGet("Password").asQString().mid(5).toLatin1());
    // Byte 14 lies behind the 12-byte nonce, in the ciphertext, which for the nine bytes of
    // "topsecret" covers bytes 12 to 20. One flipped bit is enough for the GCM tag check to fail.
    blob[14] = char(blob[14] ^ 0x01);
    const QString tampered = QStringLiteral("enc1:") + QString::fromLatin1(blob.toBase64());
    record.mapSet("Password", CDataValue(tampered));
    QVERIFY(file.saveFile());

    LogCapture log;
    CProfileManage store;
    CDataValue mine;
    QVERIFY(store.getProRecordByAccountType(QStringLiteral("Mine"), 4, mine));
    QCOMPARE(mine.mapGet("Password").asQString(), QString());
    QVERIFY(log.contains(QStringLiteral("cannot be opened")));
    for (const QString &line : log.lines()) {
        QVERIFY(!line.contains(QStringLiteral("topsecret")));
        // Looks for the first 12 characters after the prefix, so a log line that quotes only the
        // beginning of the stored value is caught too.
        QVERIFY(!line.contains(tampered.mid(5, 12)));
    }
}

// Runs with a QCoreApplication, so the store tests need no display.
QTEST_GUILESS_MAIN(TestProfileStore)
#include "tst_profile_store.moc"
