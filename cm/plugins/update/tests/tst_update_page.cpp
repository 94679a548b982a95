// The update page in the plug-in test host: the hand-over file, the device requests with their tries
// and sender filter, the minute timer and the automatic check on fixed days, the start of the update
// application, and the date arithmetic against Python's datetime.
#include "MainWindowDouble.h"
#include "PluginTestHost.h"
#include "SettingsTestSupport.h"
#include "UpdateDates.h"

#include <CButton.h>
#include <CCoreBase.h>
#include <CCreateObject.h>
#include <CMainAppGlobal.h>
#include <CObjectFactory.h>
#include <CRadioButton.h>
#include <CMMessageBox.h>
#include <CSingleButton.h>
#include <CZULMessageLabel.h>
#include <FileSizeLimit.h>
#include <FakeDeviceHost.h>
#include <LayoutCheck.h>
#include <LogCapture.h>
#include <MessageCenter.h>
#include <ScopedCmEnvironment.h>
#include <WrongShapeFiles.h>
#include <records/SystemRecords.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtTest/QtTest>

#include <memory>

using SettingsTest::control;

namespace {

QString filePath()
{
    return CMainAppGlobal::getUserDataPath() + QStringLiteral("/Update/updatesystem.xml");
}

// Read from disk at every call, so the tests compare what was saved and not what the page holds in
// memory.
CDataValue readSettings()
{
    CDataValue file;
    file.readFile(filePath());
    return file;
}

// Changes the file behind the page's back; the page takes it up when its next automatic check
// reads the file. A failed QVERIFY leaves only this helper: the test is marked as failed, but its
// caller runs on.
void writeCommon(const char *key, const CDataValue &value)
{
    CDataValue file = readSettings();
    file.mapGet("Common").mapSet(key, value);
    QVERIFY(file.saveFileAs(filePath()));
}

CDataValue equipment(const QString &firmware, const QString &imei, const QString &qcn)
{
    BLEquipmentInfo info;
    info.strFirmwareVersion = firmware;
    info.strImei = imei;
    info.strQcnVersion = qcn;
    // Differs from the firmware version on purpose. The page writes strFirmwareVersion under both
    // firmware keys, and this text would show up if the other field were used.
    info.strInternalFirmwareVersion = QStringLiteral("internal");
    CDataValue out;
    GetDataValueFromStruct(info, out);
    return out;
}

// Takes write permission away from the root and the folders below it, or gives it back. Files keep
// their permissions, but in a folder without write permission none can be created, renamed or
// removed.
bool setTreeWritable(const QString &root, bool writable)
{
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // The list is complete before the first permission changes, so the walk does not depend on
    // folders already altered.
    QStringList folders{root};
    while (it.hasNext())
        folders.append(it.next());
    const QFileDevice::Permissions read = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
    bool ok = true;
    // The call stands before "&& ok", so the remaining folders are still handled after one has
    // failed.
    for (const QString &folder : folders)
        ok = QFile::setPermissions(folder, writable ? read | QFileDevice::WriteOwner : read) && ok;
    return ok;
}

} // namespace

// One page lives through the whole run, and so does its settings file. Tests that change the file
// or the runner path put back what later tests rely on, and cleanup resets the page after every
// row.
class TestUpdatePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void firstStartWritesTheHandOverFile();
    void rebuildRules_data();
    void rebuildRules();
    void extractAndCheck_data();
    void extractAndCheck();
    void daysBetween_data();
    void daysBetween();
    void daysBetweenAgreeWithPython();
    void curefEnablesUpdateAndSavesEquipment();
    void atMostThreeSends();
    void otherSendersAreIgnored();
    void oneMinuteTimerAndNoneAfterReset();
    void automaticCheckOnFixedDays_data();
    void automaticCheckOnFixedDays();
    void updateStartsTheProgramWithoutShell();
    void defaultProgramBesideTheResourceTree();
    void anUpdaterThatCannotStartIsToldAndMovesNoDate_data();
    void anUpdaterThatCannotStartIsToldAndMovesNoDate();
    void applyAndRadioRule();
    void fullDiskKeepsTheStoredChoice();

private:
    void settle();
    void deviceReady();
    QStringList starts() const;

    // The scale of 0.01 shortens the page's waits: a retry of 3000 ms comes after 30 ms and the
    // minute tick after 600 ms. Declared first, so it is destroyed last, after the host and the
    // device double.
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<PluginTestHost> m_host;
    // Looked up once in initTestCase and not owned here; these pointers are of use only while
    // m_host keeps the plug-in loaded.
    CPluginBase *m_plugin = nullptr;
    QWidget *m_page = nullptr;
    CButton *m_updateNow = nullptr;
    CButton *m_apply = nullptr;
    CRadioButton *m_on = nullptr;
    CRadioButton *m_off = nullptr;
    // The runner stub's log, from which starts() counts how often the program was started.
    QString m_stubLog;
    QString m_oddFolder;
};

// Prepares the environment, the runner stub and the fake device before the host loads the plug-in,
// then checks the state of the page before any device has reported.
void TestUpdatePage::initTestCase()
{
    QVERIFY(m_env.isValid());
    m_stubLog = m_env.rootPath() + QStringLiteral("/stub.log");
    m_env.setEnv("UPDATERUNNER_STUB_LOG", m_stubLog.toLocal8Bit());
    // The stub under a name a shell would take apart.
    m_oddFolder = m_env.rootPath() + QStringLiteral("/odd 'dir' $(touch x) `touch y`");
    QVERIFY(QDir().mkpath(m_oddFolder));
    const QString odd = m_oddFolder + QStringLiteral("/Update Runner \"$HOME\"");
    QVERIFY(QFile::copy(QStringLiteral(UPDATERUNNER_STUB), odd));
    // The copy has to be executable by the owner, or runnerProblem would refuse it before any
    // start.
    QVERIFY(QFile::setPermissions(odd, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // runnerPath asks for this entry at every start, so single tests can point it elsewhere and
    // set it back.
    CMainAppGlobal::systemMapSet(QStringLiteral("Update"), QStringLiteral("UpdateRunnerPath"), CDataValue(odd));

    m_device.reset(new FakeDeviceHost);
    m_host.reset(new PluginTestHost);
    QVERIFY(m_host->addPluginFile(QStringLiteral(UPDATE_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    m_plugin = m_host->plugins().last();
    QCOMPARE(m_plugin->pluginName(), QStringLiteral("PluginUpdate"));
    QCOMPARE(m_plugin->title(), QStringLiteral("PluginUpdate"));
    m_page = globalControlList()->value(QStringLiteral("PLUGINUPDATE_UPDATES_WIDGET"));
    m_updateNow = control<CButton>("PLUGINUPDATE_UPDATES_WIDGET_UPDATENOW_BTN");
    m_apply = control<CButton>("PLUGINUPDATE_UPDATES_WIDGET_APPLY_BTN");
    m_on = control<CRadioButton>("PLUGINUPDATE_UPDATES_WIDGET_ENABLEAUTO_RADIO");
    m_off = control<CRadioButton>("PLUGINUPDATE_UPDATES_WIDGET_DISENABLEAUTO_RADIO");
    QVERIFY(m_page && m_updateNow && m_apply && m_on && m_off);
    // combine: the page's button, bound to the page, in the setup panel.
    const QList<QWidget *> setup = m_host->mainWindow()->addedEntries(3);
    // The panel number asked for above is the "Index" that combine puts into its message.
    QCOMPARE(setup.size(), 1);
    QCOMPARE(setup.first(), globalControlList()->value(QStringLiteral("PLUGINUPDATE_UPDATES_MENU_BTN")));
    // Update now waits for a CUREF, and Apply waits for a choice that differs from the stored one.
    QVERIFY(!m_updateNow->isEnabled() && !m_apply->isEnabled());
    QVERIFY(m_on->isChecked() && !m_off->isChecked());
}

// Qt Test calls this before every test function and every data row. The day is fixed at
// 15/01/2016, both device requests succeed unless a test scripts them otherwise, and the stub's
// log is removed so that starts() counts this row alone.
void TestUpdatePage::init()
{
    m_page->setProperty("today", QDate(2016, 1, 15));
    m_device->script("MESSAGE_SYSTEM_GET_CUREF", 0, CDataValue(QStringLiteral("CUREF-ZZ-1")));
    m_device->script("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO", 0, equipment("FW-2", "354000000000001", "QCN-3"));
    QFile::remove(m_stubLog);
}

// The reset stops the minute timer, so no tick of this test reaches the next. The requests are
// cleared only after settling, which drops those still on their way.
void TestUpdatePage::cleanup()
{
    m_plugin->reset();
    settle();
    m_device->clearRequests();
}

// Waits up to ten seconds for the fake device's queue to run empty, then handles pending events
// once. A retry the page has scheduled on its own timer is not waited for; tests that expect one
// use QTRY or a wait.
void TestUpdatePage::settle()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_device->queuedNames().isEmpty(), 10000);
    QCoreApplication::processEvents();
}

// The report leads to handleDeviceInit, which refills the tries and sends both requests. With the
// replies scripted in init, the page then has its CUREF, its timer and Update now enabled.
void TestUpdatePage::deviceReady()
{
    m_device->emitReport("MESSAGE_DEVICE_INIT");
    settle();
}

QStringList TestUpdatePage::starts() const
{
    QFile file(m_stubLog);
    // No log means that nothing was started since init removed it.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines;
}

// Has to stay the first test: Qt Test runs the slots in the order of their declaration, and the
// file must still be as the page wrote it during initTestCase.
void TestUpdatePage::firstStartWritesTheHandOverFile()
{
    const CDataValue file = readSettings();
    QCOMPARE(file.mapGetKeys(), (QVector<QByteArray>{"Common", "Win", "Mac", "Linux"}));
    const CDataValue &common = file.mapGet("Common");
    // The keys are expected in the order of the mapSet calls in initUpdateDataValue: five defaults
    // from the rebuild, then the entries written at every start. Moving a call there changes this
    // list.
    QCOMPARE(common.mapGetKeys(),
             (QVector<QByteArray>{"AutoUpdate", "AutoUpdateDuartion", "LogStatus", "UpdateTestMode", "LastUpdateTime",
                                  "IsWrittenOK", "SoftVersion", "CuRef", "IMEI", "External FirmVersion",
                                  "Internal FirmVersion", "QcnVersion", "AppName"}));
    QCOMPARE(common.mapGet("AutoUpdate").asBool(), true);
    QCOMPARE(common.mapGet("AutoUpdateDuartion").asInt(), 14);
    QCOMPARE(common.mapGet("LastUpdateTime").asQString(), QString());
    // Follows "NoDevice", which a new file does not have.
    QCOMPARE(common.mapGet("IsWrittenOK").asBool(), false);
    QVERIFY(!common.mapGet("SoftVersion").asQString().isEmpty());
    QVERIFY(!common.mapGet("AppName").asQString().isEmpty());
    const QFileInfo folder(QFileInfo(filePath()).absolutePath());
    QCOMPARE(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());
}

// Each row is the content of a settings file found at start. "rebuilt" stands for emptied roots
// with new defaults, "autoUpdate" for the choice after the start.
void TestUpdatePage::rebuildRules_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("rebuilt");
    QTest::addColumn<bool>("autoUpdate");
    QTest::addColumn<bool>("kept");   // the old file kept aside as unreadable
    // All four roots are maps, so the document is taken as it is, including the false choice and
    // the entry under "Win". "NoDevice" is there to show its effect on Update now.
    QTest::newRow("manual choice survives")
        << QByteArray("<datavalue version=\"1\"><map><map key=\"Common\"><bool key=\"AutoUpdate\">false</bool>"
                      "<bool key=\"NoDevice\">true</bool></map><map key=\"Win\"><int key=\"W\">1</int></map>"
                      "<map key=\"Mac\"/><map key=\"Linux\"/></map></datavalue>")
        << false << false << false;
    // The shape is accepted, as an absent root is allowed, but the document is not complete. The
    // choice goes back to true and "Win" is emptied, yet no copy is set aside.
    QTest::newRow("missing root map resets everything")
        << QByteArray("<datavalue version=\"1\"><map><map key=\"Common\"><bool key=\"AutoUpdate\">false</bool></map>"
                      "<map key=\"Win\"><int key=\"W\">1</int></map><map key=\"Mac\"/></map></datavalue>")
        << true << true << false;
    QTest::newRow("truncated file") << QByteArray("<datavalue version=\"1\"><map><map key=\"Comm") << true << true
                                    << true;
    // Well-formed but not the settings: kept aside as a truncated file is.
    QTest::newRow("a list") << QByteArray("<datavalue version=\"1\"><array><map/></array></datavalue>")
                            << true << true << true;
    // All four roots are present, but one is not a map, which isSettingsShape refuses.
    QTest::newRow("shared settings as a string")
        << QByteArray("<datavalue version=\"1\"><map><string key=\"Common\">AutoUpdate=0</string>"
                      "<map key=\"Win\"/><map key=\"Mac\"/><map key=\"Linux\"/></map></datavalue>")
        << true << true << true;
}

// Writes the row's content, starts a second page on it and compares the file, the controls and the
// copies set aside. A fresh start at the end restores the defaults.
void TestUpdatePage::rebuildRules()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, rebuilt);
    QFETCH(bool, autoUpdate);
    QFETCH(bool, kept);
    QFile file(filePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    const QString updateFolder = QFileInfo(filePath()).absolutePath();
    // Copies set aside by earlier rows would spoil the count below.
    for (const QString &aside : QDir(updateFolder).entryList({QStringLiteral("*.unreadable-*")}))
        QFile::remove(updateFolder + QLatin1Char('/') + aside);

    // A second page starts on the file, as after a restart, with a resource tree it cannot write.
    LogCapture log;
    QVERIFY(setTreeWritable(m_env.resourcePath(), false));
    CDataValue node;
    // Created by class name through the factory in which the plug-in registered it. It has no
    // parent, so the unique_ptr is its only owner.
    std::unique_ptr<QObject> page(CObjectFactory::getInstance()->createObject(
        "CUpdateWidget", QStringLiteral("PLUGINUPDATE_UPDATES_WIDGET_SECOND"), &node, nullptr));
    QVERIFY(page);
    // The page's own header is not included here, so its virtual init is reached by a cast across
    // to CCoreBase.
    dynamic_cast<CCoreBase *>(static_cast<QWidget *>(page.get()))->init();
    // Destroyed before the comparisons; the file and the shared controls keep what its init did to
    // them.
    page.reset();
    QVERIFY(setTreeWritable(m_env.resourcePath(), true));

    const CDataValue after = readSettings();
    QCOMPARE(after.mapGetKeys(), (QVector<QByteArray>{"Common", "Win", "Mac", "Linux"}));
    QCOMPARE(after.mapGet("Common").mapGet("AutoUpdate").asBool(), autoUpdate);
    QCOMPARE(after.mapGet("Win").mapGet("W").isNull(), rebuilt);
    // A document accepted as complete does not get missing defaults filled in: the first row has
    // no period, which reads as 0.
    QCOMPARE(after.mapGet("Common").mapGet("AutoUpdateDuartion").asInt(), rebuilt ? 14 : 0);
    QCOMPARE(after.mapGet("Common").mapGet("IsWrittenOK").asBool(), !rebuilt);   // = NoDevice
    // The second page finds its controls under the same fixed names, so its init sets the radios
    // and the button of the first page.
    QCOMPARE(m_off->isChecked(), !autoUpdate);
    QCOMPARE(m_updateNow->isEnabled(), !rebuilt);   // "NoDevice" enables Update now without a device
    QCOMPARE(QDir(updateFolder).entryList({QStringLiteral("*.unreadable-*")}).size(), kept ? 1 : 0);
    if (kept) {
        // Gives a description of what is wrong with the copy set aside, or an empty text when it
        // is as expected.
        const QString aside = WrongShapeFiles::keptAside(filePath(), content, log.lines());
        QVERIFY2(aside.isEmpty(), qPrintable(aside));
    }

    // Back to the file of a first start for the other tests.
    QVERIFY(QFile::remove(filePath()));
    // With the file gone, this start writes the defaults and checks the on radio again, which
    // applyAndRadioRule expects to find.
    std::unique_ptr<QObject> fresh(CObjectFactory::getInstance()->createObject(
        "CUpdateWidget", QStringLiteral("PLUGINUPDATE_UPDATES_WIDGET_SECOND"), &node, nullptr));
    dynamic_cast<CCoreBase *>(static_cast<QWidget *>(fresh.get()))->init();
    QVERIFY(m_on->isChecked());
}

void TestUpdatePage::extractAndCheck_data()
{
    QTest::addColumn<QString>("text");
    // Year, month, day, the order of extractDate's results, although the texts begin with the day.
    QTest::addColumn<QList<int>>("ymd");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "14/03/2016" << QList<int>{2016, 3, 14} << true;
    QTest::newRow("leap day") << "29/02/2016" << QList<int>{2016, 2, 29} << true;
    QTest::newRow("month 13") << "15/13/2016" << QList<int>{2016, 13, 15} << false;
    QTest::newRow("day 0") << "00/05/2016" << QList<int>{2016, 5, 0} << false;
    // Passes the range checks of parseLastUpdate, as 31 and 4 are both within bounds; it is QDate
    // that finds no such day.
    QTest::newRow("31 April") << "31/04/2016" << QList<int>{2016, 4, 31} << false;
    QTest::newRow("29 February, common year") << "29/02/2015" << QList<int>{2015, 2, 29} << false;
    QTest::newRow("year before 1900") << "01/01/1899" << QList<int>{1899, 1, 1} << false;
    // Without a slash the whole number goes to all three, and year 12 is then refused as too
    // early.
    QTest::newRow("no slash") << "12" << QList<int>{12, 12, 12} << false;
    QTest::newRow("not numbers") << "ab/cd/efgh" << QList<int>{0, 0, 0} << false;
    QTest::newRow("one slash") << "5/2016" << QList<int>{2016, 0, 5} << false;
}

void TestUpdatePage::extractAndCheck()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, ymd);
    QFETCH(bool, valid);
    // Begins at -1, which none of the rows expects, so a value that extractDate leaves unset shows
    // up.
    int y = -1, m = -1, d = -1;
    UpdateDates::extractDate(text, y, m, d);
    QCOMPARE((QList<int>{y, m, d}), ymd);
    QCOMPARE(UpdateDates::parseLastUpdate(text).isValid(), valid);
}

void TestUpdatePage::daysBetween_data()
{
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("second");
    QTest::addColumn<int>("days");
    // This row and the next lie on either side of the default period of 14 days.
    QTest::newRow("13 days") << QDate(2016, 1, 1) << QDate(2016, 1, 14) << 13;
    QTest::newRow("14 days") << QDate(2016, 1, 1) << QDate(2016, 1, 15) << 14;
    QTest::newRow("over the new year") << QDate(2016, 12, 20) << QDate(2017, 1, 3) << 14;
    QTest::newRow("over a leap day") << QDate(2016, 2, 29) << QDate(2016, 3, 14) << 14;
    // The same two days as the new year row in reverse, which goes through the swap: the result
    // has no sign.
    QTest::newRow("later first") << QDate(2017, 1, 3) << QDate(2016, 12, 20) << 14;
    // The two-digit year is 0, which the rule for multiples of 400 makes a leap year. 28 February
    // is day 59 and 1 March day 61, so 2 days.
    QTest::newRow("2000 is a leap year") << QDate(2000, 2, 28) << QDate(2000, 3, 1) << 2;
    // 213 days are left in 2001 after day 152, then come 365, 365 and 366 for the years between,
    // and 152 in 2005: 1461 together.
    QTest::newRow("years between") << QDate(2001, 6, 1) << QDate(2005, 6, 1) << 1461;
}

void TestUpdatePage::daysBetween()
{
    QFETCH(QDate, first);
    QFETCH(QDate, second);
    QFETCH(int, days);
    QCOMPARE(UpdateDates::difs2Date(first, second), days);
}

// The seed is fixed, so the pairs can be repeated when one fails. They stay within 2000 to 2099,
// because difs2Date drops the century and could not tell 1999 from 2099.
void TestUpdatePage::daysBetweenAgreeWithPython()
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import datetime, random\n"
                                 "r = random.Random(2016)\n"
                                 "lo = datetime.date(2000, 1, 1).toordinal(); hi = datetime.date(2099, 12, 31).toordinal()\n"
                                 "for _ in range(1000):\n"
                                 "    a = datetime.date.fromordinal(r.randint(lo, hi)); b = datetime.date.fromordinal(r.randint(lo, hi))\n"
                                 "    print(a.isoformat(), b.isoformat(), abs((b - a).days))\n")});
    // Also fails when python3 cannot be started.
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);
    const QStringList lines = QString::fromLatin1(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Without this count an empty output would let the loop below pass with nothing compared.
    QCOMPARE(lines.size(), 1000);
    for (const QString &line : lines) {
        const QStringList f = line.split(' ');
        const QDate a = QDate::fromString(f.at(0), Qt::ISODate), b = QDate::fromString(f.at(1), Qt::ISODate);
        QVERIFY2(UpdateDates::difs2Date(a, b) == f.at(2).toInt(), qPrintable(line));
    }
}

void TestUpdatePage::curefEnablesUpdateAndSavesEquipment()
{
    deviceReady();
    const auto requests = m_device->requests();
    QCOMPARE(requests.size(), 2);
    // handleDeviceInit asks for the equipment first, then for the CUREF.
    QCOMPARE(requests.at(0).name, QByteArray("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO"));
    QCOMPARE(requests.at(1).name, QByteArray("MESSAGE_SYSTEM_GET_CUREF"));
    // The tag that fromUpdatePage looks for in the replies; with another one the page would drop
    // the answers to its own requests.
    QCOMPARE(requests.at(0).tag, QByteArray("UpdateModule"));
    QCOMPARE(requests.at(1).tag, QByteArray("UpdateModule"));
    QVERIFY(m_updateNow->isEnabled());
    CDataValue common = readSettings().mapGet("Common");
    QCOMPARE(common.mapGet("CuRef").asQString(), QStringLiteral("CUREF-ZZ-1"));
    QCOMPARE(common.mapGet("IMEI").asQString(), QStringLiteral("354000000000001"));
    QCOMPARE(common.mapGet("External FirmVersion").asQString(), QStringLiteral("FW-2"));
    QCOMPARE(common.mapGet("Internal FirmVersion").asQString(), QStringLiteral("FW-2"));
    QCOMPARE(common.mapGet("QcnVersion").asQString(), QStringLiteral("QCN-3"));
    // A minute tick (the check re-reads the file) keeps them: they were saved.
    writeCommon("AutoUpdate", CDataValue(false));
    // The slot is private and the class unknown here, so it is called by name. With the choice off
    // it reads the file back into the page and starts nothing.
    QMetaObject::invokeMethod(m_page, "handleAutoUpdate");
    common = readSettings().mapGet("Common");
    QCOMPARE(common.mapGet("IMEI").asQString(), QStringLiteral("354000000000001"));
    writeCommon("AutoUpdate", CDataValue(true));
    // Reset disables the update.
    m_plugin->reset();
    QVERIFY(!m_updateNow->isEnabled());
}

// Both requests fail in the way that leads to a retry: an error code for the CUREF, a successful
// but empty reply for the equipment. The first send plus two tries makes three, and the third
// reply finds no try left.
void TestUpdatePage::atMostThreeSends()
{
    LogCapture log;
    m_device->script("MESSAGE_SYSTEM_GET_CUREF", 2001);
    m_device->script("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO", 0, equipment(QString(), QString(), QString()));
    deviceReady();
    QTRY_COMPARE(m_device->requestsNamed("MESSAGE_SYSTEM_GET_CUREF").size(), 3);
    QTRY_COMPARE(m_device->requestsNamed("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO").size(), 3);
    QTRY_VERIFY(log.contains(QStringLiteral("Get CUREF failed, can not support update function!")));
    QTRY_VERIFY(log.contains(QStringLiteral("Get EquipmentInfo failed!")));
    // A retry comes after 30 ms here, so a fourth send would have happened within this time.
    QTest::qWait(100);   // more than three retry periods
    QCOMPARE(m_device->requestsNamed("MESSAGE_SYSTEM_GET_CUREF").size(), 3);
    QVERIFY(!m_updateNow->isEnabled());

    // An equipment reply with an error code is dropped without a retry; an empty CUREF disables.
    init();
    m_device->clearRequests();
    m_device->script("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO", 1013);
    m_device->script("MESSAGE_SYSTEM_GET_CUREF", 0, CDataValue(QString()));
    deviceReady();
    QTest::qWait(100);
    QCOMPARE(m_device->requestsNamed("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO").size(), 1);
    QVERIFY(log.contains(QStringLiteral("The Device CUREF is empty, not to support to update")));
    QVERIFY(!m_updateNow->isEnabled());
}

// Replies that do not answer this page's requests must neither enable Update now nor reach the
// file.
void TestUpdatePage::otherSendersAreIgnored()
{
    m_device->emitReport("MESSAGE_SYSTEM_GET_CUREF", CDataValue(QStringLiteral("OTHER")));
    CDataValue tagged;
    // Error code 0 and a CUREF that is not empty: the sender is the one thing that keeps this
    // message from being accepted.
    tagged.mapSet("IPCMSG_TYPE", CDataValue(QStringLiteral("MESSAGE_SYSTEM_GET_CUREF")));
    tagged.mapSet("IPCMSG_ERROR_CODE", CDataValue(0));
    tagged.mapSet("IPCMSG_MSG_SENDER", CDataValue(QStringLiteral("SomeOtherPage")));
    tagged.mapSet("IPCMSG_RESPONSE_DATA", CDataValue(QStringLiteral("OTHER")));
    MessageCenter::defaultCenter()->messageReceived(&tagged);
    settle();
    QVERIFY(!m_updateNow->isEnabled());
    // Compared with the foreign value and not with an empty one, as the file may still hold the
    // CUREF of an earlier test.
    QCOMPARE(readSettings().mapGet("Common").mapGet("CuRef").asQString() == QLatin1String("OTHER"), false);
}

void TestUpdatePage::oneMinuteTimerAndNoneAfterReset()
{
    LogCapture log;
    writeCommon("AutoUpdate", CDataValue(false));   // ticks only, no start
    deviceReady();
    // Every CUREF reply restarts the minute timer. If the earlier timers were left running, ten of
    // them would tick side by side and the count below would come to about twenty.
    for (int i = 0; i < 9; ++i) {
        QMetaObject::invokeMethod(m_page, "getCUREF");
        settle();
    }
    // One request from the device report and nine from the loop.
    QCOMPARE(m_device->requestsNamed("MESSAGE_SYSTEM_GET_CUREF").size(), 10);
    QTest::qWait(1300);   // a little over two minutes at a scale of 0.01
    const int ticks = log.linesContaining(QStringLiteral("AUTO UPDATE: Start timer")).size();
    // Two ticks are expected, at 600 and 1200 ms; the range leaves room for a busy machine.
    QVERIFY2(ticks >= 1 && ticks <= 3, qPrintable(QString::number(ticks)));
    m_plugin->reset();
    log.clear();
    // Longer than one interval, so a timer that survived the reset would have ticked.
    QTest::qWait(700);
    QCOMPARE(log.linesContaining(QStringLiteral("AUTO UPDATE: Start timer")).size(), 0);
    writeCommon("AutoUpdate", CDataValue(true));
}

// Each row gives the stored choice and date, the day of the check, whether the program starts, and
// the date the file holds afterwards.
void TestUpdatePage::automaticCheckOnFixedDays_data()
{
    QTest::addColumn<bool>("autoUpdate");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("lastAfter");
    const QDate jan15(2016, 1, 15);
    QTest::newRow("empty: today and a start") << true << "" << jan15 << true << "15/01/2016";
    QTest::newRow("13 days: nothing") << true << "01/01/2016" << QDate(2016, 1, 14) << false << "01/01/2016";
    QTest::newRow("14 days: a start") << true << "01/01/2016" << jan15 << true << "15/01/2016";
    QTest::newRow("over the new year") << true << "20/12/2016" << QDate(2017, 1, 3) << true << "03/01/2017";
    // An unusable date is replaced by today without a start; the next one is then due a full
    // period later.
    QTest::newRow("month 13: today") << true << "15/13/2016" << jan15 << false << "15/01/2016";
    QTest::newRow("day 0: today") << true << "00/05/2015" << jan15 << false << "15/01/2016";
    QTest::newRow("31 April: today") << true << "31/04/2015" << jan15 << false << "15/01/2016";
    // A date in the future is treated like a malformed one. Left alone, it would be compared
    // without sign, since difs2Date does not tell before from after.
    QTest::newRow("tomorrow: today") << true << "16/01/2016" << jan15 << false << "15/01/2016";
    // An empty date would be due at once, but the switch is asked first, so the date stays empty.
    QTest::newRow("off: untouched") << false << "" << jan15 << false << "";
}

void TestUpdatePage::automaticCheckOnFixedDays()
{
    QFETCH(bool, autoUpdate);
    QFETCH(QString, last);
    QFETCH(QDate, today);
    QFETCH(bool, started);
    QFETCH(QString, lastAfter);
    writeCommon("AutoUpdate", CDataValue(autoUpdate));
    writeCommon("LastUpdateTime", CDataValue(last));
    m_page->setProperty("today", today);
    QMetaObject::invokeMethod(m_page, "handleAutoUpdate");
    // The stub runs as a process of its own and writes its log a little later, so a start is
    // waited for. When none is expected there is nothing to wait on, and a short pause gives a
    // wrong start time to appear.
    if (started)
        QTRY_COMPARE(starts().size(), 1);
    else
        QTest::qWait(50);
    QCOMPARE(starts().size(), started ? 1 : 0);
    const CDataValue common = readSettings().mapGet("Common");
    QCOMPARE(common.mapGet("LastUpdateTime").asQString(), lastAfter);
    // Set by startUpdate alone in this test; replacing a bad date leaves the flag as it was.
    QCOMPARE(common.mapGet("IsWrittenOK").asBool(), started);
    writeCommon("IsWrittenOK", CDataValue(false));
    writeCommon("AutoUpdate", CDataValue(true));
}

// The runner's path holds quotes, spaces, a dollar sign and backquotes. It starts only if the path
// is passed on as one piece.
void TestUpdatePage::updateStartsTheProgramWithoutShell()
{
    deviceReady();
    QVERIFY(m_updateNow->isEnabled());
    m_updateNow->click();
    QTRY_COMPARE(starts().size(), 1);
    QCOMPARE(starts().first().section(QLatin1Char(' '), 1), QStringLiteral("0"));   // no argument
    // The user who pressed the button is told that the updater started, without a warning sign.
    const QList<CMMessageBox *> shown = SettingsTest::shownBoxes();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first()->getTextLabel()->text(),
             QStringLiteral("The updater has started. It looks for a newer version and shows what it finds."));
    QVERIFY(!shown.first()->isWarning());
    QVERIFY(QTest::qWaitForWindowExposed(shown.first()));
    const QList<LayoutFinding> findings = checkLayout(shown.first());
    QVERIFY2(findings.isEmpty(), qPrintable(describeFindings(findings)));
    shown.first()->getButton(2)->click();
    QVERIFY(SettingsTest::shownBoxes().isEmpty());
    QCOMPARE(readSettings().mapGet("Common").mapGet("LastUpdateTime").asQString(), QStringLiteral("15/01/2016"));
    // Time for a second start to show, in case one click led to two.
    QTest::qWait(100);
    QCOMPARE(starts().size(), 1);
    // Nothing in the name ran: no file "x" or "y" anywhere near.
    for (const QString &folder : {m_env.rootPath(), m_oddFolder, QDir::currentPath()}) {
        QVERIFY(!QFile::exists(folder + QStringLiteral("/x")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/y")));
    }
}

// An empty entry makes runnerPath fall back to the runner inside the resource folder, which is put
// there first.
void TestUpdatePage::defaultProgramBesideTheResourceTree()
{
    const QString saved =
        CMainAppGlobal::systemMapGet(QStringLiteral("Update"), QStringLiteral("UpdateRunnerPath")).asQString();
    CMainAppGlobal::systemMapSet(QStringLiteral("Update"), QStringLiteral("UpdateRunnerPath"), CDataValue(QString()));
    const QString folder = m_env.resourcePath() + QStringLiteral("/UpdateRunner.app");
    QVERIFY(QDir().mkpath(folder));
    // QFile::copy does not overwrite, so a copy from an earlier run has to go first.
    QFile::remove(folder + QStringLiteral("/UpdateRunner"));
    QVERIFY(QFile::copy(QStringLiteral(UPDATERUNNER_STUB), folder + QStringLiteral("/UpdateRunner")));
    // Called by name, because the button is disabled here: no device has reported since the last
    // reset.
    QMetaObject::invokeMethod(m_page, "onUpdateBtn");
    QTRY_COMPARE(starts().size(), 1);
    QCOMPARE(starts().first().section(QLatin1Char(' '), 1), QStringLiteral("0"));
    QCOMPARE(SettingsTest::shownBoxes().size(), 1);
    SettingsTest::shownBoxes().first()->getButton(2)->click();
    CMainAppGlobal::systemMapSet(QStringLiteral("Update"), QStringLiteral("UpdateRunnerPath"), CDataValue(saved));
}

void TestUpdatePage::anUpdaterThatCannotStartIsToldAndMovesNoDate_data()
{
    QTest::addColumn<QString>("runner");          // made in the test's folder
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing" << "the program is missing";
    QTest::newRow("not executable") << "not executable" << "the program is not executable";
    // An existing folder passes the first check of runnerProblem and fails the second, which gives
    // the same text as a missing execute permission.
    QTest::newRow("a folder") << "folder" << "the program is not executable";
    // Passes both checks, as it is an executable file; the failure comes from the start itself.
    QTest::newRow("not a program") << "not a program" << "the program failed to start";
    // A runner that would start, but the file it reads cannot be written.
    QTest::newRow("disk full") << "stub" << "the update settings could not be saved (the disk is full)";
}

// Update now and the automatic check alike: a runner that does not start is told with its reason,
// and the file keeps its date and flag, so the automatic try stays due; the automatic check tells
// a reason once, not every minute, and the first start that works writes the date.
void TestUpdatePage::anUpdaterThatCannotStartIsToldAndMovesNoDate()
{
    QFETCH(QString, runner);
    QFETCH(QString, reason);
    const QString saved =
        CMainAppGlobal::systemMapGet(QStringLiteral("Update"), QStringLiteral("UpdateRunnerPath")).asQString();
    const QString program = m_env.rootPath() + QStringLiteral("/runners/") + runner;
    QVERIFY(QDir().mkpath(QFileInfo(program).path()));
    if (runner == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(program));
    } else if (runner != QLatin1String("missing")) {
        QFile::remove(program);
        QVERIFY(QFile::copy(QStringLiteral(UPDATERUNNER_STUB), program));
        if (runner == QLatin1String("not a program")) {
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Two literals, because E is a hexadecimal digit and would otherwise be read as part
            // of the escape.
            file.write("\x7f" "ELF garbage\n");
        }
        const QFileDevice::Permissions rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QVERIFY(QFile::setPermissions(program, runner == QLatin1String("not executable")
                                                   ? rw : rw | QFileDevice::ExeOwner));
    }
    CMainAppGlobal::systemMapSet(QStringLiteral("Update"), QStringLiteral("UpdateRunnerPath"), CDataValue(program));
    // Runs on every way out, also when a failed QVERIFY returns early, so later tests find the
    // usual runner.
    const auto restore = qScopeGuard([&] {
        CMainAppGlobal::systemMapSet(QStringLiteral("Update"), QStringLiteral("UpdateRunnerPath"), CDataValue(saved));
    });
    const QString told = QStringLiteral("The updater could not be started. Reason: %1.").arg(reason);
    // Exactly one box counts; with none or several the result is null.
    const auto box = []() -> CMMessageBox * {
        const QList<CMMessageBox *> shown = SettingsTest::shownBoxes();
        return shown.size() == 1 ? shown.first() : nullptr;
    };
    const auto common = [] { return readSettings().mapGet("Common"); };
    // Held by a pointer because the limit has to begin after the file is prepared and to end
    // before the screenshot is saved.
    std::unique_ptr<FileSizeLimit> fullDisk;

    // Done while the disk still has room: the replies are saved, and Update now becomes enabled
    // for the presses further down.
    deviceReady();
    // 14 days after the last update: the automatic try tells once, and stays due on the next ticks.
    writeCommon("AutoUpdate", CDataValue(true));
    writeCommon("LastUpdateTime", CDataValue(QStringLiteral("01/01/2016")));
    writeCommon("IsWrittenOK", CDataValue(false));
    if (runner == QLatin1String("stub")) {
        fullDisk.reset(new FileSizeLimit(16));
        QVERIFY(fullDisk->ok());
    }
    // The failed try must leave no trace. For the row "not a program" the file did hold 15/01/2016
    // and a true flag for a moment, until startUpdate wrote the old document back.
    const auto untouched = [&] {
        QCOMPARE(common().mapGet("LastUpdateTime").asQString(), QStringLiteral("01/01/2016"));
        QVERIFY(!common().mapGet("IsWrittenOK").asBool());
    };
    QMetaObject::invokeMethod(m_page, "handleAutoUpdate");
    QVERIFY(box());
    QCOMPARE(box()->getTextLabel()->text(), told);
    QVERIFY(box()->isWarning());
    QVERIFY(QTest::qWaitForWindowExposed(box()));
    const QList<LayoutFinding> findings = checkLayout(box());
    // Taken while the box is open, but saved only later, since in the row with the full disk an
    // image could not be written now.
    const QImage shot = box()->grab().toImage();
    QVERIFY2(findings.isEmpty(), qPrintable(describeFindings(findings)));
    untouched();
    box()->getButton(2)->click();
    // The reason equals the one remembered in m_toldAutomatic, so these ticks try again without a
    // box.
    for (int tick = 0; tick < 2; ++tick) {
        QMetaObject::invokeMethod(m_page, "handleAutoUpdate");
        QVERIFY(!box());
    }
    untouched();

    // Update now tells at every press: the user asked.
    QVERIFY(m_updateNow->isEnabled());
    for (int press = 0; press < 2; ++press) {
        m_updateNow->click();
        QVERIFY(box());
        QCOMPARE(box()->getTextLabel()->text(), told);
        box()->getButton(2)->click();
        QVERIFY(!box());
    }
    untouched();
    QVERIFY(starts().isEmpty());
    // Lifts the limit before the screenshot and the start that is meant to succeed.
    fullDisk.reset();
    const QString shotPath = PluginTestHost::screenshotPath(
        QStringLiteral("update-not-started-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QDir().mkpath(QFileInfo(shotPath).path()) && shot.save(shotPath, "PNG"));

    // The updater back: the next tick starts it, and only that moves the date.
    CMainAppGlobal::systemMapSet(QStringLiteral("Update"), QStringLiteral("UpdateRunnerPath"), CDataValue(saved));
    QMetaObject::invokeMethod(m_page, "handleAutoUpdate");
    QTRY_COMPARE(starts().size(), 1);
    // An automatic start that works is silent; only a press of the button is answered with a
    // message.
    QVERIFY(!box());
    QCOMPARE(common().mapGet("LastUpdateTime").asQString(), QStringLiteral("15/01/2016"));
    QVERIFY(common().mapGet("IsWrittenOK").asBool());
    // The flag and the date go back to those of a file on which no update has run yet.
    writeCommon("IsWrittenOK", CDataValue(false));
    writeCommon("LastUpdateTime", CDataValue(QString()));
}

// Apply follows the difference between the radios and the stored choice, not the mere fact of a
// click.
void TestUpdatePage::applyAndRadioRule()
{
    QVERIFY(m_on->isChecked());
    m_off->click();
    QVERIFY(m_apply->isEnabled());
    // Back at the stored choice, so there is nothing left to apply.
    m_on->click();
    QVERIFY(!m_apply->isEnabled());
    m_off->click();
    m_apply->click();
    QVERIFY(!m_apply->isEnabled());
    QCOMPARE(readSettings().mapGet("Common").mapGet("AutoUpdate").asBool(), false);
    // The stored choice is now off, so this time switching on is the change.
    m_on->click();
    QVERIFY(m_apply->isEnabled());
    m_apply->click();
    QCOMPARE(readSettings().mapGet("Common").mapGet("AutoUpdate").asBool(), true);
}

// Works from whichever choice is stored and flips it, so it does not depend on how the tests
// before it left the switch.
void TestUpdatePage::fullDiskKeepsTheStoredChoice()
{
    // Whole bytes are compared, so a file that was cut short or rewritten in any other way would
    // show as well.
    auto fileBytes = [] {
        QFile file(filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = fileBytes();
    const bool stored = readSettings().mapGet("Common").mapGet("AutoUpdate").asBool();
    QVERIFY(!before.isEmpty());
    QCOMPARE(m_on->isChecked(), stored);
    (stored ? m_off : m_on)->click();
    QVERIFY(m_apply->isEnabled());
    {
        // The limit ends with this block, before the message is looked at and the change is tried
        // again.
        FileSizeLimit limit(16);  // the disk takes no whole file
        QVERIFY(limit.ok());
        m_apply->click();
    }
    QCOMPARE(SettingsTest::shownBoxes().size(), 1);
    CMMessageBox *box = SettingsTest::shownBoxes().first();
    QCOMPARE(box->getTextLabel()->text(),
             QStringLiteral("The update settings could not be saved. Reason: the disk is full."));
    QCOMPARE(fileBytes(), before);
    // Not applied: Apply stays on, and going back to the stored choice counts as no change.
    QVERIFY(m_apply->isEnabled());
    (stored ? m_on : m_off)->click();
    // The failed save left m_autoUpdate alone, so the old choice still counts as the stored one.
    QVERIFY(!m_apply->isEnabled());
    box->getButton(2)->click();

    // With room again the change goes through; then back as it was.
    (stored ? m_off : m_on)->click();
    m_apply->click();
    QVERIFY(!m_apply->isEnabled());
    QCOMPARE(readSettings().mapGet("Common").mapGet("AutoUpdate").asBool(), !stored);
    (stored ? m_on : m_off)->click();
    m_apply->click();
    QCOMPARE(readSettings().mapGet("Common").mapGet("AutoUpdate").asBool(), stored);
}

// Hands the file as this run wrote it to the schema check (settings_xmllint).
void TestUpdatePage::cleanupTestCase()
{
    QVERIFY(QDir().mkpath(QStringLiteral(SETTINGS_WRITTEN_DIR)));
    const QString copy = QStringLiteral(SETTINGS_WRITTEN_DIR "/updatesystem.xml");
    // QFile::copy fails if the target exists, so the copy of the last run is removed first.
    QFile::remove(copy);
    QVERIFY(QFile::copy(filePath(), copy));
}

QTEST_MAIN(TestUpdatePage)
#include "tst_update_page.moc"
