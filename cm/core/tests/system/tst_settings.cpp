/*
 * Checks how the settings and the operator configuration are found, read, changed and saved, in
 * folders of a test environment. Each test first makes a ScopedCmEnvironment and then works
 * through the static calls of CMainAppGlobal and CPersoManager. What those calls have read stays
 * held between them, so a test plays the next program start with CMainAppGlobal::release() and
 * takes in a changed operator file with CPersoManager::reloadForTesting(). Small helpers look at
 * the disk and write raw bytes directly, so that results and broken input do not depend on the
 * code under test.
 */
#include "CDataValue.h"
#include "CMainAppGlobal.h"
#include "CPersoManager.h"
#include "LogCapture.h"
#include "ScopedCmEnvironment.h"
#include "WrongShapeFiles.h"

#include <QtTest/QtTest>

#include <sys/stat.h>

namespace {

// Masks out the file type, so a folder and a file both compare with plain octal modes such as
// 0700. A path that cannot be read gives -1, which no mode equals, so the comparison fails rather
// than passes by chance.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// The inode tells a replaced file from one rewritten in place: renaming another file over the path
// changes the number, truncating and writing keeps it. A failed stat gives 0.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Makes missing parent folders and leaves exactly these bytes in the file; empty content still
// creates a file. The file is closed on return, so the code under test sees it complete. A failing
// QVERIFY returns only from this helper: the test is marked failed, but its caller runs on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Builds a root map with one group holding one key: "General", "Shrink", true gives { General: {
// Shrink: true } }. A caller that wants only the inner map takes it out again with mapGet(group).
CDataValue settingsTree(const char *group, const char *key, const CDataValue &value)
{
    // The group is filled before it goes into the root, so the result does not depend on whether
    // mapSet copies its value.
    CDataValue groupValue(VALUE_TYPE_MAP);
    groupValue.mapSet(key, value);
    CDataValue root(VALUE_TYPE_MAP);
    root.mapSet(group, groupValue);
    return root;
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void pathsFollowOverridesAndXdg();
    void resourcePathOfTheBuildTree();
    void settingsComeFromUserFileElseDefaults();
    void presenceIsToldApartFromFalseAndNull();
    void missingEntriesReadNullAndWritesThroughThemAreLost();
    void saveReplacesTheFileWholeAndReleaseRereads();
    void unreadableUserFileIsMovedAsideAtLoadAndToldOnce_data();
    void unreadableUserFileIsMovedAsideAtLoadAndToldOnce();
    void wrongShapeUserFileIsMovedAside_data();
    void wrongShapeUserFileIsMovedAside();
    void settingsKeptAsideAreToldOnceAcrossStarts();

    void shippedOperatorConfigHoldsEverySection_data();
    void shippedOperatorConfigHoldsEverySection();
    void sectionsAreCopiesAndOutliveDestroyAndReload();
    void operatorConfigOverrideAndUnreadableFile();
    void iniValues_data();
    void iniValues();
};

// Asks for the paths again after each change of a variable, so a path kept from the first call
// would fail here.
void TestSettings::pathsFollowOverridesAndXdg()
{
    ScopedCmEnvironment env;
    QVERIFY(env.isValid());
    QCOMPARE(CMainAppGlobal::getResourcePath(), env.resourcePath());
    QCOMPARE(CMainAppGlobal::getSkinPath(), env.resourcePath() + "/Skin/default");
    QCOMPARE(CMainAppGlobal::getDataPath(), env.resourcePath() + "/Data");
    QCOMPARE(CMainAppGlobal::getUserDataPath(), env.userDataPath());

    // A trailing slash in an override does not leak into the paths.
    env.setEnv("CM_RESOURCE_PATH", QFile::encodeName(env.rootPath() + "/other/"));
    // Simply appending "/Data" to the override would give "/other//Data".
    QCOMPARE(CMainAppGlobal::getDataPath(), env.rootPath() + "/other/Data");

    // Without the override: below XDG_DATA_HOME, created owner-only on first use.
    env.setEnv("CM_USER_DATA_PATH", QByteArray());
    const QString expected = env.dataHome() + "/zul-zadizo/UserData";
    // Only because the folder is missing before the call do the checks after it show that
    // getUserDataPath() made it.
    QVERIFY(!QFileInfo::exists(expected));
    QCOMPARE(CMainAppGlobal::getUserDataPath(), expected);
    QVERIFY(QFileInfo(expected).isDir());
    QCOMPARE(modeOf(expected), 0700);

    QCOMPARE(CMainAppGlobal::getConfigPath(), env.configHome() + "/zul-zadizo");
    QCOMPARE(CMainAppGlobal::getSoftwareVersion(), QStringLiteral(CM_SOFTWARE_VERSION));
    QCOMPARE(CPersoManager::getCurSoftWareVersion(), QStringLiteral(CM_SOFTWARE_VERSION));
    // An empty version macro would pass both comparisons above.
    QVERIFY(!CMainAppGlobal::getSoftwareVersion().isEmpty());
}

// Takes the override away, so the resource folder has to be found from where the test program
// runs.
void TestSettings::resourcePathOfTheBuildTree()
{
    ScopedCmEnvironment env;
    env.setEnv("CM_RESOURCE_PATH", QByteArray());
    // This test runs from the build tree, so the shipped defaults copied there are found.
    const QString data = CMainAppGlobal::getDataPath();
    QVERIFY2(QFile::exists(data + "/OperatorConfig.xml"), qPrintable(data));
    QVERIFY(QFile::exists(data + "/SystemConfig.xml"));
    QVERIFY(QFile::exists(data + "/LogFile.ini"));
}

// Goes through two loads: the first finds no user file and takes the defaults, the second finds
// one and takes that file alone.
void TestSettings::settingsComeFromUserFileElseDefaults()
{
    ScopedCmEnvironment env;
    // No user file (a first start): the shipped defaults, and nothing to tell.
    QVERIFY(CMainAppGlobal::loadSystemConfig());
    QVERIFY(CMainAppGlobal::takeUntoldSettingsSetAside().isEmpty());
    QVERIFY(CDataValue::keptAsideFiles(CMainAppGlobal::getSystemConfigFilePath()).isEmpty());
    // A missing entry reads as null, so the type check shows that the value was really in the
    // defaults.
    QVERIFY(CMainAppGlobal::systemMapGet("General", "StartWithOS").isBool());
    QCOMPARE(CMainAppGlobal::systemMapGet("General", "MacConnectionType").asQString(), QStringLiteral("ECM"));
    for (const char *key : { "StartWithOS", "CurrentLanguage", "Shrink", "MinAfterConnect", "AutoDialup",
                             "AutoRedial", "MacConnectionType", "SupportEcmAutoDialup" })
        QVERIFY2(CMainAppGlobal::systemMapContains("General", key), key);

    // The user's file wins over the defaults, entry for entry nothing is merged.
    CDataValue user = settingsTree("General", "Shrink", true);
    QDir().mkpath(CMainAppGlobal::getConfigPath());
    QVERIFY(user.saveFileAs(CMainAppGlobal::getSystemConfigFilePath()));
    // The defaults are already held from the first load and nothing releases them, so this call
    // has to read again for the user's file to count.
    QVERIFY(CMainAppGlobal::loadSystemConfig());
    QCOMPARE(CMainAppGlobal::systemMapGet("General", "Shrink").asBool(), true);
    // The defaults hold this key, as checked above, and the user's file does not: a merge would
    // bring it back.
    QVERIFY(!CMainAppGlobal::systemMapContains("General", "StartWithOS"));
}

// systemMapGet(...).asBool() gives false for a stored false, a stored null and a missing entry
// alike; only systemMapContains() tells them apart.
void TestSettings::presenceIsToldApartFromFalseAndNull()
{
    ScopedCmEnvironment env;
    CDataValue general(VALUE_TYPE_MAP);
    general.mapSet("AutoDialup", false);
    general.mapSet("SupportEcmAutoDialup", CDataValue());
    CDataValue root(VALUE_TYPE_MAP);
    root.mapSet("General", general);
    // These defaults take the place of the shipped ones, so that the group holds exactly the two
    // entries built above.
    QVERIFY(env.writeSystemConfigDefaults(root));

    // An empty key asks for the group itself. So "General" with "" is present, though a map reads
    // as false, while "Other" with "" is absent.
    struct Case
    {
        const char *group;
        const char *key;
        bool present;
        bool value;
    } const cases[] = {
        { "General", "AutoDialup", true, false },
        { "General", "SupportEcmAutoDialup", true, false },
        { "General", "AutoRedial", false, false },
        { "General", "", true, false },
        { "Other", "", false, false },
        { "Other", "AutoDialup", false, false },
    };
    for (const Case &c : cases) {
        QCOMPARE(CMainAppGlobal::systemMapContains(c.group, c.key), c.present);
        QCOMPARE(CMainAppGlobal::systemMapGet(c.group, c.key).asBool(), c.value);
    }
    QVERIFY(CMainAppGlobal::systemMapGet("General", "SupportEcmAutoDialup").isNull());
    QVERIFY(CMainAppGlobal::systemMapGet("General", "").isObject());
    // The entry holding null counts too: AutoDialup and SupportEcmAutoDialup make 2.
    QCOMPARE(CMainAppGlobal::systemMapGet("General", "").mapCount(), 2);

    CMainAppGlobal::systemMapSet("General", "AutoRedial", true, true);
    QVERIFY(CMainAppGlobal::systemMapContains("General", "AutoRedial"));
    QVERIFY(CMainAppGlobal::systemMapGet("General", "AutoRedial").asBool());
    // A new group is made on its first key.
    CMainAppGlobal::systemMapSet("Fresh", "Key", 5, true);
    QCOMPARE(CMainAppGlobal::systemMapGet("Fresh", "Key").asInt(), 5);
}

// systemMapGet() returns something that can be assigned to, so a caller can write through it by
// mistake. For a missing entry such a write must neither create the entry nor show up in a later
// read.
void TestSettings::missingEntriesReadNullAndWritesThroughThemAreLost()
{
    ScopedCmEnvironment env;
    CMainAppGlobal::systemMapGet("General", "NoSuchKey") = CDataValue(7);
    CMainAppGlobal::systemMapGet("NoGroup", "NoKey") = CDataValue(8);
    // Both writes come before these reads, so a value left in a shared placeholder would be seen
    // here.
    QVERIFY(CMainAppGlobal::systemMapGet("General", "NoSuchKey").isNull());
    QVERIFY(!CMainAppGlobal::systemMapContains("General", "NoSuchKey"));
    // The empty key asks for the group, which the lost write must not have made either.
    QVERIFY(!CMainAppGlobal::systemMapContains("NoGroup", ""));

    // A write through the reference of a present entry is kept (the settings page relies on it).
    CMainAppGlobal::systemMapGet("General", "Shrink") = CDataValue(true);
    QCOMPARE(CMainAppGlobal::systemMapGet("General", "Shrink").asBool(), true);
}

// Saves twice and looks at the disk after each save, then drops what is held in memory to show
// that the values come back from the file.
void TestSettings::saveReplacesTheFileWholeAndReleaseRereads()
{
    ScopedCmEnvironment env;
    const QString file = CMainAppGlobal::getSystemConfigFilePath();
    CMainAppGlobal::systemMapSet("General", "Shrink", true);
    QVERIFY(CMainAppGlobal::saveSystemConfig());
    // The settings are for their owner alone: 0600 for the file and 0700 for its folder.
    QCOMPARE(modeOf(file), 0600);
    QCOMPARE(modeOf(CMainAppGlobal::getConfigPath()), 0700);
    // The shipped defaults are never written.
    CDataValue defaults;
    QVERIFY(defaults.readFile(env.dataPath() + "/SystemConfig.xml"));
    // The changed value is true, so false here shows that the save went to the user's file and
    // left the defaults as they were.
    QCOMPARE(defaults.mapGet("General").mapGet("Shrink").asBool(), false);

    // A later save replaces the file by a new one (a reader never sees it half written) and leaves
    // no temporary file behind.
    QFile reader(file);
    QVERIFY(reader.open(QIODevice::ReadOnly));
    // Two handles on the same file: this one is read now for the expected content, the other stays
    // unread until the second save is done.
    QFile first(file);
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray firstContent = first.readAll();
    // The open handles keep the old inode in use, so the new file cannot be given the same number
    // by chance.
    const ino_t before = inodeOf(file);
    CMainAppGlobal::systemMapSet("General", "Term", QStringLiteral("second save"));
    QVERIFY(CMainAppGlobal::saveSystemConfig());
    QVERIFY(inodeOf(file) != before);
    // An open handle stays with the file it was opened on. After a replacement it still gives the
    // old content; a rewrite in place would show the new one, or a part of it.
    QCOMPARE(reader.readAll(), firstContent);
    // The list has to match whole, so a leftover temporary file would fail here as well.
    QCOMPARE(QDir(CMainAppGlobal::getConfigPath()).entryList(QDir::Files), QStringList { "SystemConfig.xml" });

    // Without the release the reads below could be answered from memory. Shrink dates from the
    // first save, so the second one must have written the whole tree, not just the changed key.
    CMainAppGlobal::release();
    QVERIFY(CMainAppGlobal::systemMapGet("General", "Shrink").asBool());
    QCOMPARE(CMainAppGlobal::systemMapGet("General", "Term").asQString(), QStringLiteral("second save"));
}

// Each row is the content of a file that exists but cannot be read as settings.
void TestSettings::unreadableUserFileIsMovedAsideAtLoadAndToldOnce_data()
{
    QTest::addColumn<QByteArray>("content");
    const QByteArray whole = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><datavalue version=\"1\"><map>"
                             "<bool key=\"Shrink\">true</bool></map></datavalue>";
    // The second byte is zero, so the length has to be given: taken as a C string, the content
    // would end after one byte. The 1 taken off is the closing zero of the literal.
    static const char garbage[] = "\x89\x00\xff\xfe<\x01\x02 no document";
    QTest::newRow("garbage") << QByteArray(garbage, sizeof garbage - 1);
    // The document has 114 bytes and the cut comes after 57, inside the opening datavalue tag.
    QTest::newRow("half") << whole.left(whole.size() / 2);
    // The file is written with no bytes in it, which is not the same as a missing file: that would
    // be a first start with nothing to keep aside.
    QTest::newRow("empty") << QByteArray();
    // The bytes ff and fe occur nowhere in valid UTF-8. The copy is needed because replace()
    // changes the array it is called on.
    QTest::newRow("not UTF-8") << QByteArray(whole).replace("true", "tr\xff\xfe");
}

// Every process reads the settings at its start; the first to find them unreadable keeps them
// aside there and then, so that the main window tells the user at its first show.
void TestSettings::unreadableUserFileIsMovedAsideAtLoadAndToldOnce()
{
    QFETCH(QByteArray, content);
    ScopedCmEnvironment env;
    // Has to exist before the load, which is the call that logs.
    LogCapture capture;
    const QString file = CMainAppGlobal::getSystemConfigFilePath();
    writeFile(file, content);
    QVERIFY(CMainAppGlobal::loadSystemConfig());
    // This key is in none of the contents above, so it can only come from the defaults.
    QVERIFY(CMainAppGlobal::systemMapContains("General", "StartWithOS"));
    QVERIFY(capture.contains(QStringLiteral("unreadable settings")));

    const QStringList kept = CDataValue::keptAsideFiles(file);
    QCOMPARE(kept.size(), 1);
    QVERIFY(!QFileInfo::exists(file));
    QFile keptFile(kept.first());
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    // The file is kept byte for byte, so that the user can still get at what was in it.
    QCOMPARE(keptFile.readAll(), content);
    QCOMPARE(CMainAppGlobal::takeUntoldSettingsSetAside(), kept);
    QVERIFY(CMainAppGlobal::takeUntoldSettingsSetAside().isEmpty());

    // Another process starting now finds nothing to keep aside and tells nothing more.
    CMainAppGlobal::release();
    // The path is free after the move, so this load is like a first start and takes the defaults.
    QVERIFY(CMainAppGlobal::loadSystemConfig());
    QVERIFY(CMainAppGlobal::systemMapContains("General", "StartWithOS"));
    QCOMPARE(CDataValue::keptAsideFiles(file), kept);
    QVERIFY(CMainAppGlobal::takeUntoldSettingsSetAside().isEmpty());

    // The save writes the new file beside the kept one, and the next save goes over it.
    QString reason;
    QVERIFY2(CMainAppGlobal::saveSystemGroup("General", { { "Shrink", CDataValue(true) } }, &reason),
             qPrintable(reason));
    QVERIFY2(CMainAppGlobal::saveSystemGroup("General", { { "AutoDialup", CDataValue(true) } }, &reason),
             qPrintable(reason));
    // Still the one file: neither save took the newly written settings for unreadable ones.
    QCOMPARE(CDataValue::keptAsideFiles(file), kept);
    QVERIFY(CMainAppGlobal::takeUntoldSettingsSetAside().isEmpty());
    // Both keys have to come back from the file, so the second group save must have kept what the
    // first one wrote.
    CMainAppGlobal::release();
    QVERIFY(CMainAppGlobal::systemMapGet("General", "Shrink").asBool());
    QVERIFY(CMainAppGlobal::systemMapGet("General", "AutoDialup").asBool());
    QCOMPARE(CDataValue::keptAsideFiles(file), kept);
}

// These files can be read, but their root is not the map that the settings need.
void TestSettings::wrongShapeUserFileIsMovedAside_data()
{
    WrongShapeFiles::addTreeRows(WrongShapeFiles::notAMap());
}

// Here the file is well formed and only its shape is wrong. It has to be treated like an
// unreadable one: defaults in use, the original kept beside the new file.
void TestSettings::wrongShapeUserFileIsMovedAside()
{
    QFETCH(CDataValue, tree);
    ScopedCmEnvironment env;
    const QString file = CMainAppGlobal::getSystemConfigFilePath();
    QVERIFY(QDir().mkpath(CMainAppGlobal::getConfigPath()));
    const QByteArray original = WrongShapeFiles::write(file, tree);
    QVERIFY(!original.isEmpty());
    LogCapture capture;
    QVERIFY(CMainAppGlobal::loadSystemConfig());
    QVERIFY(CMainAppGlobal::systemMapContains("General", "StartWithOS"));
    // Changing and saving afterwards is what would destroy the original, had the load left it in
    // place.
    CMainAppGlobal::systemMapSet("General", "Shrink", CDataValue(true));
    QVERIFY(CMainAppGlobal::saveSystemConfig());
    // Returns what is wrong as text, so an empty string is the good case and anything else becomes
    // the failure message.
    const QString kept = WrongShapeFiles::keptAside(file, original, capture.lines());
    QVERIFY2(kept.isEmpty(), qPrintable(kept));
}

// Each release() stands for a process that ends and another that starts. What was told has to last
// across it, which the note file with the ending ".told" provides; within one run it must also
// hold without that note.
void TestSettings::settingsKeptAsideAreToldOnceAcrossStarts()
{
    ScopedCmEnvironment env;
    const QString file = CMainAppGlobal::getSystemConfigFilePath();
    const QString folder = CMainAppGlobal::getConfigPath();
    // The time stamp in the name runs from year to second with fixed widths, so sorting by name
    // sorts by age. The ".told" note does not match the pattern.
    const auto keptNow = [&] {
        return QDir(folder).entryList({ QStringLiteral("SystemConfig.xml.unreadable-*") }, QDir::Files, QDir::Name);
    };
    // Cuts the paths down to file names, the form in which keptNow() and the expected lists hold
    // them.
    const auto names = [](const QStringList &paths) {
        QStringList out;
        for (const QString &path : paths)
            out << QFileInfo(path).fileName();
        return out;
    };
    QVERIFY(CMainAppGlobal::takeUntoldSettingsSetAside().isEmpty());

    // One process (the launcher) keeps a wrong-shape file aside as it reads; the process with the
    // window tells it once, and not again after a restart.
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(!WrongShapeFiles::write(file, WrongShapeFiles::notAMap().first().tree).isEmpty());
    QVERIFY(CMainAppGlobal::loadSystemConfig());
    const QStringList first = keptNow();
    QCOMPARE(first.size(), 1);
    QCOMPARE(CMainAppGlobal::takeUntoldSettingsSetAside(), QStringList { folder + "/" + first.first() });
    QVERIFY(CMainAppGlobal::takeUntoldSettingsSetAside().isEmpty());
    CMainAppGlobal::release();
    // Nothing is left in memory from the last run, so only the note can keep the file from being
    // told again.
    QVERIFY(CMainAppGlobal::takeUntoldSettingsSetAside().isEmpty());

    // Files that other processes kept aside come alone, oldest first, without the one told.
    const QStringList others = { "SystemConfig.xml.unreadable-20000101-000000",
                                 "SystemConfig.xml.unreadable-20000102-000000" };
    // Both stamps are older than that of the file already told. Remembering just the newest stamp
    // would therefore miss these two; the files have to be remembered one by one.
    writeFile(folder + "/" + others[0], "\x89\x01 no document");
    writeFile(folder + "/" + others[1], "<datavalue version=\"1\"><array/></datavalue>");
    QCOMPARE(names(CMainAppGlobal::takeUntoldSettingsSetAside()), others);
    CMainAppGlobal::release();
    QVERIFY(CMainAppGlobal::takeUntoldSettingsSetAside().isEmpty());

    // Without its note (here a folder in its place) a file is told once in this run, and again at
    // the next start rather than never.
    QVERIFY(QFile::remove(file + ".told"));
    // A folder of that name keeps the note from being written as a file.
    QVERIFY(QDir().mkpath(file + ".told"));
    writeFile(file + ".unreadable-20000103-000000", "<not the form>");
    // The three files told before are still there but must not come again, even though the note is
    // gone: this run remembers them.
    QCOMPARE(names(CMainAppGlobal::takeUntoldSettingsSetAside()),
             QStringList { "SystemConfig.xml.unreadable-20000103-000000" });
    QVERIFY(CMainAppGlobal::takeUntoldSettingsSetAside().isEmpty());
    CMainAppGlobal::release();
    // With neither memory nor note, the files kept aside are told from the start, all four of
    // them.
    QCOMPARE(names(CMainAppGlobal::takeUntoldSettingsSetAside()), keptNow());
}

// One row for each key that has to be in the shipped file, with the type its value must have.
void TestSettings::shippedOperatorConfigHoldsEverySection_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("type");

    const struct
    {
        const char *section;
        const char *key;
        ENUM_VALUE_TYPE type;
    } rows[] = {
        { "SYSTEM MODULE", "LanguageMap", VALUE_TYPE_ARRAY },
        { "SYSTEM MODULE", "ActivePlugin", VALUE_TYPE_MAP },
        { "SYSTEM MODULE", "DeviceID", VALUE_TYPE_MAP },
        { "SYSTEM MODULE", "HelpLinks", VALUE_TYPE_MAP },
        { "SYSTEM MODULE", "FunctionPoint", VALUE_TYPE_MAP },
        { "SYSTEM MODULE", "USatParam", VALUE_TYPE_MAP },
        { "SYSTEM MODULE", "Term", VALUE_TYPE_STRING },
        { "CONNECTION MODULE", "DefaultProfile", VALUE_TYPE_MAP },
        { "CONNECTION MODULE", "LastConnect", VALUE_TYPE_NULL },
        { "CONNECTION MODULE", "RuvoruProfile", VALUE_TYPE_ARRAY },
        { "CONNECTION MODULE", "UserProfile", VALUE_TYPE_ARRAY },
        { "CONTACT MODULE", "PB_LOCAL_MAX_SIZE", VALUE_TYPE_INT },
        { "CONTACT MODULE", "PB_COLUMN_CONFIG", VALUE_TYPE_MAP },
        { "NETWORK MODULE", "Plmn", VALUE_TYPE_MAP },
        { "NETWORK MODULE", "HIDE_NATIONAL_FORBIDDEN_NETWORK", VALUE_TYPE_BOOL },
        { "SMS MODULE", "SMS_SETTING_CONFIG_DATA", VALUE_TYPE_MAP },
        { "UPDATE MODULE", "UpdateTestMode", VALUE_TYPE_BOOL },
    };
    // The row name joins both, as in "SMS MODULE/SMS_SETTING_CONFIG_DATA", since a section comes
    // up in several rows. The type travels as int, which a test column can hold without
    // registering the enum.
    for (const auto &row : rows)
        QTest::addRow("%s/%s", row.section, row.key) << row.section << row.key << int(row.type);
}

void TestSettings::shippedOperatorConfigHoldsEverySection()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, type);

    ScopedCmEnvironment env;
    CPersoManager *perso = CPersoManager::instance(section);
    QVERIFY(perso);
    // A missing key reads as null, so for LastConnect, whose expected type is null, the type check
    // alone would pass without the entry.
    QVERIFY(perso->containsConfigData(key));
    QCOMPARE(int(perso->getConfigData(key).type()), type);
    // Both ways to the system section have to give the same object, not two equal ones.
    if (section == QLatin1String("SYSTEM MODULE"))
        QCOMPARE(CPersoManager::systemInstance(), perso);
}

// Holds one section pointer across destroy() and a change of the file, then compares what it still
// reads with what a new instance() call gives.
void TestSettings::sectionsAreCopiesAndOutliveDestroyAndReload()
{
    ScopedCmEnvironment env;
    QCOMPARE(CPersoManager::getCurrentProjectInfo().mapGet("App Name").asQString(), QStringLiteral("ZUL Zadizo"));
    QVERIFY(!CPersoManager::instance(QStringLiteral("NO SUCH MODULE")));
    // Section names are matched with case.
    QVERIFY(!CPersoManager::instance(QStringLiteral("system module")));
    CPersoManager *system = CPersoManager::systemInstance();
    QVERIFY(system->getConfigData("FunctionPoint").mapGet("EnableUSSD").asBool());
    QVERIFY(system->getConfigData("ActivePlugin").mapGet("PluginUI").isArray());
    QVERIFY(system->getConfigData("NoSuchKey").isNull());
    QVERIFY(!system->containsConfigData("NoSuchKey"));

    // The caller's copy is its own.
    CDataValue copy = system->getConfigData("FunctionPoint");
    copy.mapSet("EnableUSSD", false);
    QVERIFY(system->getConfigData("FunctionPoint").mapGet("EnableUSSD").asBool());

    // destroy() and a reload never end a section another caller still holds.
    CPersoManager *contact = CPersoManager::instance(QStringLiteral("CONTACT MODULE"));
    CPersoManager::destroy();
    // Read through the pointer taken before destroy(), which must still be usable.
    QCOMPARE(contact->getConfigData("PB_LOCAL_MAX_SIZE").asUInt(), 1000u);
    CDataValue changed(VALUE_TYPE_MAP);
    // mapGet("x") takes the inner map out of the helper's tree, so the new file holds { CONTACT
    // MODULE: { y: 1 } } and nothing else.
    changed.mapSet("CONTACT MODULE", settingsTree("x", "y", 1).mapGet("x"));
    QVERIFY(env.writeOperatorConfig(changed));
    // The section held from before keeps its old content; only instance() called after the change
    // leads to the new one.
    QCOMPARE(contact->getConfigData("PB_LOCAL_MAX_SIZE").asUInt(), 1000u);
    QCOMPARE(contact->sectionName(), QStringLiteral("CONTACT MODULE"));
    QVERIFY(CPersoManager::instance(QStringLiteral("CONTACT MODULE"))->containsConfigData("y"));
    QVERIFY(!CPersoManager::instance(QStringLiteral("CONTACT MODULE"))->containsConfigData("PB_LOCAL_MAX_SIZE"));
    // The new file has no system section: an empty one, never null.
    QVERIFY(CPersoManager::systemInstance());
    // Other sections missing from the file give a null pointer, but systemInstance() can be used
    // without a check, and its keys then read as null.
    QVERIFY(CPersoManager::systemInstance()->getConfigData("LanguageMap").isNull());
}

// First puts a file of its own in place of the shipped one, then breaks that file and reads it
// again.
void TestSettings::operatorConfigOverrideAndUnreadableFile()
{
    ScopedCmEnvironment env;
    const QString other = env.rootPath() + "/operator.xml";
    CDataValue root(VALUE_TYPE_MAP);
    root.mapSet("SMS MODULE", settingsTree("x", "SMS_SETTING_CONFIG_DATA", 3).mapGet("x"));
    QVERIFY(root.saveFileAs(other));
    env.setEnv("CM_OPERATOR_CONFIG", QFile::encodeName(other));
    // The configuration may already have been read from the former path, so the new one needs a
    // reload to take effect.
    CPersoManager::reloadForTesting();
    QCOMPARE(CPersoManager::configFilePath(), other);
    QCOMPARE(CPersoManager::instance(QStringLiteral("SMS MODULE"))->getConfigData("SMS_SETTING_CONFIG_DATA").asInt(), 3);
    // The shipped file has this section: the override stands in for the whole file and is not
    // merged with it.
    QVERIFY(!CPersoManager::instance(QStringLiteral("CONTACT MODULE")));

    LogCapture capture;
    // Well-formed XML, but "12x" is not a number: one bad value makes the whole file unreadable.
    writeFile(other, "<datavalue version=\"1\"><map><int key=\"a\">12x</int></map></datavalue>");
    CPersoManager::reloadForTesting();
    // The section read before the reload must not linger once the file has become unreadable.
    QVERIFY(!CPersoManager::instance(QStringLiteral("SMS MODULE")));
    QVERIFY(CPersoManager::systemInstance());
    QVERIFY(CPersoManager::getCurrentProjectInfo().isNull());
    QVERIFY(capture.contains(QStringLiteral("no readable operator configuration")));
}

// All but two rows look into the same text, so that each lookup has other sections, comments and
// keys around it to trip over.
void TestSettings::iniValues_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("expected");

    // Lines end in CR LF and one entry has blanks around the name and the value, none of which may
    // reach the result: "VALID = 1 " gives "1".
    const QByteArray ini = "; comment\r\n"
                           "[SETTING]\r\n"
                           "VALID = 1 \r\n"
                           "# VALID=9\r\n"
                           "PATH=/a b=c;d\r\n"
                           "EMPTY=\r\n"
                           "[OTHER]\r\n"
                           "VALID=0\r\n";
    QTest::newRow("found") << ini << "VALID" << "SETTING" << "1";
    QTest::newRow("names without case") << ini << "valid" << "setting" << "1";
    // Only the first "=" divides name from value, and ";" starts a comment only at the start of a
    // line.
    QTest::newRow("value keeps = and ;") << ini << "PATH" << "SETTING" << "/a b=c;d";
    QTest::newRow("same key in another section") << ini << "VALID" << "OTHER" << "0";
    QTest::newRow("empty value") << ini << "EMPTY" << "SETTING" << "";
    QTest::newRow("missing key") << ini << "NONE" << "SETTING" << "";
    QTest::newRow("missing section") << ini << "VALID" << "NONE" << "";
    // A key above the first header belongs to no section, not to the one that follows.
    QTest::newRow("key before any section") << QByteArray("VALID=1\n[SETTING]\n") << "VALID" << "SETTING" << "";
    // A null array, unlike an empty one, tells the test to write no file at all.
    QTest::newRow("missing file") << QByteArray() << "VALID" << "SETTING" << "";
}

void TestSettings::iniValues()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, section);
    QFETCH(QString, expected);

    ScopedCmEnvironment env;
    const QString path = env.rootPath() + "/test.ini";
    if (!content.isNull())
        writeFile(path, content);
    // An empty value, a missing entry and a missing file all give an empty string, so a caller
    // cannot tell them apart. QString compares null and empty as equal.
    QCOMPARE(CPersoManager::getLoaclIniConfig(key, section, path), expected);
}

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
