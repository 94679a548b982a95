// The SMS settings: the settings file's load and save rules, and the page in the plug-in test host
// with its change tracking, Apply, the service centre number and the settings services.
#include "CHandleSmsSettingFile.h"
#include "MainWindowDouble.h"
#include "PluginTestHost.h"
#include "SettingsTestSupport.h"

#include <CButton.h>
#include <CCheckBox.h>
#include <CComboBox.h>
#include <CCreateObject.h>
#include <CLineEdit.h>
#include <CMMessageBox.h>
#include <CZULMessageLabel.h>
#include <CMainAppGlobal.h>
#include <CRadioButton.h>
#include <FakeDeviceHost.h>
#include <FakeSoundPlayer.h>
#include <FileSizeLimit.h>
#include <LogCapture.h>
#include <MessageCenter.h>
#include <ScopedCmEnvironment.h>
#include <WrongShapeFiles.h>
#include <records/SmsRecords.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <LayoutCheck.h>
#include <QtWidgets/QToolButton>
#include <CMutiLanguage.h>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

#include <memory>

using SettingsTest::control;

namespace {

// Asks a service without arguments, as another module would.
CDataValue service(const char *name)
{
    return MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(name);
}

// The part of the name after the dash varies, so a wildcard finds the copies.
QStringList asideFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("SmsSetting.xml.unreadable-*")}, QDir::Files);
}

// An absent or unreadable file gives an empty array, so a test that needs real contents has to
// check for that itself.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The tests share one host, one page and one settings file, and Qt Test runs them in the order of
// their declaration. What one test applies is therefore still in force for the next; cleanup()
// only discards edits that were not applied. Tests of the store alone point the data folder
// elsewhere for their duration.
class TestSmsSettingsPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void storeSeedsAndWritesWhole();
    void storeKeepsAWrongShapeFileAside_data();
    void storeKeepsAWrongShapeFileAside();
    void profileTable_data();
    void profileTable();
    void firstStartShowsTheDefaultsOfAnUnreadableFile();
    void changeAndRevertLeavesApplyOff();
    void applySavesAndPostsInOrder();
    void applyRefusesAMissingSoundFile();
    void fullDiskKeepsTheAppliedSettings_data();
    void fullDiskKeepsTheAppliedSettings();
    void emptyCentreNumberWithTheDevice();
    void centreNumberReadOncePerAnnouncement();
    void unplugClearsTheNumberAndTheRetryStaysSingle();
    void servicesAnswerFromStoreAndPage();
    void showNewMessagesPromisesTheNoticeOnly();
    void soundTestAndStop();
    void titleIsAHeading();
    void soundPathShowsItsStart();

private:
    void settle();
    void imsiReady();
    void apply();

    // The factor shortens the program's waiting times: a retry every 3000 ms comes every 30 ms.
    // Declared first, the environment is destroyed last, after the host, the device and the sound
    // player that work inside it.
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeSoundPlayerScope> m_sounds;
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<PluginTestHost> m_host;
    // Looked up once in initTestCase() and not owned here; the same holds for the control pointers
    // below.
    CPluginBase *m_plugin = nullptr;
    QString m_sound;
    CCheckBox *m_showNew = nullptr;
    CCheckBox *m_play = nullptr;
    CLineEdit *m_soundEdit = nullptr;
    CLineEdit *m_smsc = nullptr;
    CComboBox *m_period = nullptr;
    CCheckBox *m_report = nullptr;
    CRadioButton *m_sim = nullptr;
    CRadioButton *m_pc = nullptr;
    CButton *m_apply = nullptr;
    CButton *m_cancel = nullptr;
};

void TestSmsSettingsPage::initTestCase()
{
    QVERIFY(m_env.isValid());
    m_sounds.reset(new FakeSoundPlayerScope);
    // The default sound lies in the resource tree.
    QVERIFY(QDir().mkpath(m_env.resourcePath() + QStringLiteral("/Sound")));
    // The page shows this file while the stored path is empty, so later tests expect it in the
    // sound field.
    m_sound = m_env.resourcePath() + QStringLiteral("/Sound/SMSVoice.wav");
    QVERIFY(QFile::copy(QStringLiteral(SMS_ALERT_SOUND), m_sound));
    // A settings file cut off in the middle, as after a crash of the disk.
    QVERIFY(QDir().mkpath(m_env.userDataPath()));
    // Has to lie there before the host starts, because the page loads its settings while it is
    // built. The cut falls inside a key, so the file is not even well-formed XML.
    // firstStartShowsTheDefaultsOfAnUnreadableFile() looks at the result.
    QFile truncated(CHandleSmsSettingFile::filePath());
    QVERIFY(truncated.open(QIODevice::WriteOnly));
    truncated.write("<?xml version=\"1.0\"?>\n<datavalue version=\"1\">\n  <map>\n    <int key=\"SMS_SETTING_PLAY");
    truncated.close();

    // The device has to exist before the host starts, so that requests sent during the start find
    // it.
    m_device.reset(new FakeDeviceHost);
    m_host.reset(new PluginTestHost);
    QVERIFY(m_host->addPluginFile(QStringLiteral(SMSSETTINGS_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    // The plug-in under test is expected last in the list; the name check below fails if that
    // order changes.
    m_plugin = m_host->plugins().last();
    QCOMPARE(m_plugin->pluginName(), QStringLiteral("PluginSmsSetting"));
    // The pairs that combine() handed over, button first and page second.
    const auto pages = m_host->mainWindow()->settingPages();
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages.first().first, globalControlList()->value(QStringLiteral("SETTING_SMS_GROUP_CHILD_BUTTON")));
    QCOMPARE(pages.first().second, globalControlList()->value(QStringLiteral("SMS_SETTING_MAIN_WIDGET")));
    // Two null pointers would pass the comparisons above.
    QVERIFY(pages.first().first && pages.first().second);

    m_showNew = control<CCheckBox>("SMS_SETTING_CHECKBOX_SHOW_NEW_MESSAGES");
    m_play = control<CCheckBox>("SMS_SETTING_CHECKBOX_SHOW_PLAY_SOUND");
    m_soundEdit = control<CLineEdit>("SMS_SETTING_EDIT_SOUND_NAME");
    m_smsc = control<CLineEdit>("SMS_SETTING_LEDIT_SMSC");
    m_period = control<CComboBox>("SMS_SETTING_COMBOBOX_PERIOD");
    m_report = control<CCheckBox>("SMS_SETTING_CHECKBOX_DELIVERY_REPORT");
    m_sim = control<CRadioButton>("SMS_SETTING_RADIO_SAVE_ON_SIM");
    m_pc = control<CRadioButton>("SMS_SETTING_RADIO_SAVE_IN_LOCAL");
    m_apply = control<CButton>("SMS_SETTING_BTN_APPLY");
    m_cancel = control<CButton>("SMS_SETTING_BTN_CANCEL");
    QVERIFY(m_showNew && m_play && m_soundEdit && m_smsc && m_period && m_report && m_sim && m_pc && m_apply
            && m_cancel);
    // The indexes 0 to 3 that profileTable() walks through.
    QCOMPARE(m_period->count(), 4);
}

// Scripts a device that answers each request with success.
// unplugClearsTheNumberAndTheRetryStaysSingle() also calls it in mid-test, to end the failure it
// scripted itself.
void TestSmsSettingsPage::init()
{
    // The lambda is called on the spot, so the script receives a finished answer and not a
    // function.
    m_device->script("MESSAGE_SMS_GET_SC", 0, [] {
        CDataValue out;
        GetDataValueFromStruct(BLSmsAddress{QStringLiteral("+15550100001")}, out);
        return out;
    }());
    for (const char *name : {"MESSAGE_SMS_SET_PREFERRED_STORAGE", "MESSAGE_SMS_SET_SC", "MESSAGE_SMS_SET_PROFILE"})
        m_device->script(name, 0);
}

// The order matters. The unplug comes first, so that the next test starts without a device and
// with an empty centre number. If Cancel is still on after that, there are edits left to discard.
// The requests are cleared last, so that none of this counts in the next test.
void TestSmsSettingsPage::cleanup()
{
    m_plugin->reset();   // unplugged
    settle();
    if (m_cancel->isEnabled())
        m_cancel->click();
    m_device->clearRequests();
}

// Waits up to ten seconds for the fake device to work off its queue, then runs the event loop once
// more for what its answers have posted. A timeout marks the test as failed but returns from this
// helper only, so the caller goes on.
void TestSmsSettingsPage::settle()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_device->queuedNames().isEmpty(), 10000);
    QCoreApplication::processEvents();
}

// Announces the device. On return its answer to the centre number read has been handled, so the
// field can be checked at once.
void TestSmsSettingsPage::imsiReady()
{
    const CDataValue imsi(QStringLiteral("001019876543210"));
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
    settle();
}

// Requires that Apply is on, so a test cannot pass by clicking a disabled button. As in settle(),
// a failed check leaves only this helper.
void TestSmsSettingsPage::apply()
{
    QVERIFY(m_apply->isEnabled());
    m_apply->click();
    settle();
}

// Loading without a file writes the defaults at once, and each setter saves the whole file again.
// A setter returns false when that save is refused, and the store then keeps its old value in
// memory too.
void TestSmsSettingsPage::storeSeedsAndWritesWhole()
{
    // Own folder for the store alone: CMainAppGlobal follows the variable.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray saved = qgetenv("CM_USER_DATA_PATH");
    qputenv("CM_USER_DATA_PATH", folder.path().toLocal8Bit());
    // Back to the page's folder also when a check fails, so the later tests keep their file.
    const auto restore = qScopeGuard([&saved] { qputenv("CM_USER_DATA_PATH", saved); });
    const QString path = CHandleSmsSettingFile::filePath();
    QCOMPARE(path, folder.path() + QStringLiteral("/SmsSetting.xml"));

    CHandleSmsSettingFile store;
    QCOMPARE(store.GetPreferStorage(), 0);   // nothing loaded: zeros
    store.LoadSmsSettingFile();
    QVERIFY(QFile::exists(path));
    QCOMPARE(store.GetShowNewMessageText(), true);
    QCOMPARE(store.GetPlayAlert(), true);
    QCOMPARE(store.GetPreferStorage(), 4);
    QCOMPARE(store.GetValidPeriod(), 3);
    QCOMPARE(store.GetDeliveryReport(), false);
    // The store leaves the path empty; choosing the default sound is up to the page.
    QCOMPARE(store.GetMessageAlertAddress(), QString());

    store.SetDeliveryReport(true);
    store.SetPreferStorage(1);
    CDataValue written;
    QVERIFY(written.readFile(path));
    // Only two setters were called, yet all seven keys are there and in this order.
    QCOMPARE(written.mapGetKeys(),
             (QVector<QByteArray>{"SMS_SETTING_SHOW_NEW_MESSAGE_TEXT", "SMS_SETTING_PLAY_ALERT",
                                  "SMS_SETTING_ALERT_ADDRESS", "SMS_SETTING_PREFER_STORAGE",
                                  "SMS_SETTING_DELIVERY_REPORT", "SMS_SETTING_VALID_PERIOD",
                                  "SMS_SETTING_SMSC_ADDRESS"}));
    QCOMPARE(written.mapGet("SMS_SETTING_DELIVERY_REPORT").asInt(), 1);   // flags as 1/0
    QCOMPARE(written.mapGet("SMS_SETTING_PREFER_STORAGE").asInt(), 1);

    // A refused save changes neither the file nor what the store answers.
    const QByteArray saved1 = readAll(path);
    {
        // The limit is too small for the settings file, so the write fails as on a full disk. It
        // ends with the block, before the checks that follow.
        FileSizeLimit limit(16);
        QVERIFY(limit.ok());
        QVERIFY(!store.SetPreferStorage(4));
    }
    QCOMPARE(store.lastSaveError(), QStringLiteral("the disk is full"));
    QCOMPARE(store.GetPreferStorage(), 1);
    QCOMPARE(readAll(path), saved1);

    // A second store reads what the first wrote; the file is not seeded again.
    CHandleSmsSettingFile again;
    again.LoadSmsSettingFile();
    QCOMPARE(again.GetPreferStorage(), 1);
    QVERIFY(asideFiles(folder.path()).isEmpty());
}

void TestSmsSettingsPage::storeKeepsAWrongShapeFileAside_data()
{
    // Each row is a tree that can be read but whose root is not a map, unlike the cut-off file of
    // initTestCase(), which cannot be read at all.
    WrongShapeFiles::addTreeRows(WrongShapeFiles::notAMap());
}

// A file of the wrong shape must be kept under another name before the store writes its own, so
// the user's data is not lost by the first save.
void TestSmsSettingsPage::storeKeepsAWrongShapeFileAside()
{
    QFETCH(CDataValue, tree);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray saved = qgetenv("CM_USER_DATA_PATH");
    qputenv("CM_USER_DATA_PATH", folder.path().toLocal8Bit());
    const QString path = CHandleSmsSettingFile::filePath();
    const QByteArray original = WrongShapeFiles::write(path, tree);
    // Has to listen before the load, because keptAside() also looks at the lines logged there.
    LogCapture log;
    CHandleSmsSettingFile store;
    store.LoadSmsSettingFile();
    store.SetPreferStorage(1);
    // Put back before the checks: a failing one returns at once, and the later tests would then
    // work in a folder that is already removed.
    qputenv("CM_USER_DATA_PATH", saved);
    QVERIFY(!original.isEmpty());
    QCOMPARE(store.GetPreferStorage(), 1);
    QCOMPARE(store.GetValidPeriod(), 3);   // the operator's defaults besides
    // An empty text means that all is well; otherwise it tells what is wrong and becomes the
    // failure message.
    const QString kept = WrongShapeFiles::keptAside(path, original, log.lines());
    QVERIFY2(kept.isEmpty(), qPrintable(kept));
}

// The list holds format, maximum, days and hours in this order. Each row sets just one of the last
// three: index 2 gives 30 days and no hours, index 3 the maximum 255 and neither days nor hours.
void TestSmsSettingsPage::profileTable_data()
{
    QTest::addColumn<int>("validity");
    QTest::addColumn<bool>("report");
    QTest::addColumn<QList<int>>("profile");
    QTest::newRow("12 hours") << 0 << false << QList<int>{1, 0, 0, 12};
    QTest::newRow("24 hours, report") << 1 << true << QList<int>{1, 0, 0, 24};
    QTest::newRow("30 days") << 2 << false << QList<int>{1, 0, 30, 0};
    QTest::newRow("longest, report") << 3 << true << QList<int>{1, 255, 0, 0};
    QTest::newRow("7 takes the longest") << 7 << false << QList<int>{1, 255, 0, 0};
    QTest::newRow("-1 takes the longest") << -1 << true << QList<int>{1, 255, 0, 0};
}

// Checks the conversion alone first, then the same values on their way through the page, the
// service and the store.
void TestSmsSettingsPage::profileTable()
{
    QFETCH(int, validity);
    QFETCH(bool, report);
    QFETCH(QList<int>, profile);
    const BLSmsSetProfileReq p = CHandleSmsSettingFile::profileOf(validity, report);
    QCOMPARE((QList<int>{p.nValidityFormat, p.nValidityMaximum, p.nValidityDays, p.nValidityHours}), profile);
    QCOMPARE(p.blDeliveryReport, report);
    // The rows 7 and -1 have no entry in the period list, so they end with the conversion.
    if (validity < 0 || validity > 3)
        return;
    // The page: chosen, applied, answered by the service and sent to the device alike.
    imsiReady();
    m_period->setCurrentIndex(validity);
    // A click toggles the box, so it is made only when the box differs from the row.
    if (m_report->isChecked() != report)
        m_report->click();
    if (m_apply->isEnabled())   // else these values are the applied ones already
        apply();
    BLSmsSetProfileReq answered;
    QVERIFY(GetStructFromDataValue(service("MESSAGE_SMS_SETTING_GET_PROFILE_INFO"), answered));
    QCOMPARE((QList<int>{answered.nValidityFormat, answered.nValidityMaximum, answered.nValidityDays,
                         answered.nValidityHours}),
             profile);
    QCOMPARE(answered.blDeliveryReport, report);
}

void TestSmsSettingsPage::firstStartShowsTheDefaultsOfAnUnreadableFile()
{
    // The cut-off file was moved aside by the save that wrote the operator's defaults in its place.
    const QStringList aside = asideFiles(m_env.userDataPath());
    // Just one copy: the saves of the earlier tests found a readable file and had nothing to move
    // aside.
    QCOMPARE(aside.size(), 1);
    // The copy ends exactly at the cut, so nothing was added to it or taken from it.
    QVERIFY(readAll(m_env.userDataPath() + QLatin1Char('/') + aside.first()).endsWith("SMS_SETTING_PLAY"));
    CDataValue written;
    QVERIFY(written.readFile(CHandleSmsSettingFile::filePath()));
    QCOMPARE(written.mapGet("SMS_SETTING_PREFER_STORAGE").asInt(), 4);
    // profileTable() has applied other periods before this point, but its last row on the page is
    // index 3, which equals the default.
    QCOMPARE(written.mapGet("SMS_SETTING_VALID_PERIOD").asInt(), 3);
}

// The buttons follow the comparison with the applied values, not the mere fact of an edit. Two
// clicks on one box, or SIM and back to the computer, therefore leave nothing to apply.
void TestSmsSettingsPage::changeAndRevertLeavesApplyOff()
{
    QVERIFY(!m_apply->isEnabled() && !m_cancel->isEnabled());
    m_showNew->click();
    QVERIFY(m_apply->isEnabled() && m_cancel->isEnabled());
    m_showNew->click();
    QVERIFY(!m_apply->isEnabled() && !m_cancel->isEnabled());
    m_sim->click();
    QVERIFY(m_apply->isEnabled());
    m_pc->click();
    QVERIFY(!m_apply->isEnabled());
    // Cancel shows the applied values again.
    m_play->click();
    QVERIFY(!m_play->isChecked());
    // Without the alert its sound cannot be tried either.
    QVERIFY(!control<CButton>("SMS_SETTING_BUTTON_TEST")->isEnabled());
    m_cancel->click();
    QVERIFY(m_play->isChecked());
    QVERIFY(!m_apply->isEnabled() && !m_cancel->isEnabled());
}

void TestSmsSettingsPage::applySavesAndPostsInOrder()
{
    // The centre number comes from the device and not from the file, so the page needs the
    // announcement before the number can be edited.
    imsiReady();
    QCOMPARE(m_smsc->text(), QStringLiteral("+15550100001"));
    // Drops the read of the centre number, so the count below holds only what Apply sends.
    m_device->clearRequests();
    m_sim->click();
    m_smsc->setText(QStringLiteral("+15550100002"));
    m_period->setCurrentIndex(1);
    // An earlier test may have left the report on, and a click would then turn it off.
    if (!m_report->isChecked())
        m_report->click();
    m_showNew->click();
    apply();
    QVERIFY(!m_apply->isEnabled());
    // Storage goes first, then the centre number, then the profile. The indexes below rely on that
    // order.
    const auto requests = m_device->requests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(0).name, QByteArray("MESSAGE_SMS_SET_PREFERRED_STORAGE"));
    QCOMPARE(requests.at(0).data.asInt(), 1);
    QCOMPARE(requests.at(1).name, QByteArray("MESSAGE_SMS_SET_SC"));
    BLSmsSetScReq sc;
    QVERIFY(GetStructFromDataValue(requests.at(1).data, sc));
    QCOMPARE(sc.strScAddress, QStringLiteral("+15550100002"));
    QCOMPARE(requests.at(2).name, QByteArray("MESSAGE_SMS_SET_PROFILE"));
    BLSmsSetProfileReq profile;
    QVERIFY(GetStructFromDataValue(requests.at(2).data, profile));
    // Index 1 in the list, as in the second row of profileTable_data().
    QCOMPARE(profile.nValidityHours, 24);
    QVERIFY(profile.blDeliveryReport);

    CDataValue written;
    QVERIFY(written.readFile(CHandleSmsSettingFile::filePath()));
    QCOMPARE(written.mapGet("SMS_SETTING_SHOW_NEW_MESSAGE_TEXT").asInt(), 0);
    QCOMPARE(written.mapGet("SMS_SETTING_PREFER_STORAGE").asInt(), 1);
    QCOMPARE(written.mapGet("SMS_SETTING_VALID_PERIOD").asInt(), 1);
    QCOMPARE(written.mapGet("SMS_SETTING_DELIVERY_REPORT").asInt(), 1);
    // The store starts with an empty path, but Apply writes the path that the field shows.
    QCOMPARE(written.mapGet("SMS_SETTING_ALERT_ADDRESS").asQString(), m_sound);
    QCOMPARE(service("MESSAGE_SMS_SETTING_GET_PREFER_STORAGE").asInt(), 1);
    QCOMPARE(service("MESSAGE_SMS_SETTING_GET_SHOW_NOTIFICATION").asBool(), false);

    // Every Apply posts all three, changed or not.
    m_device->clearRequests();
    // Turns the notice on again, and the click on the other radio button below returns the storage
    // to the computer. The period of 24 hours and the report stay applied for the tests that
    // follow.
    m_showNew->click();
    apply();
    QCOMPARE(m_device->requests().size(), 3);
    m_pc->click();
    apply();
}

// A sound path without a file stops Apply as a whole: nothing is saved, not even the valid change
// of the tick, and nothing is sent.
void TestSmsSettingsPage::applyRefusesAMissingSoundFile()
{
    const QByteArray before = readAll(CHandleSmsSettingFile::filePath());
    m_play->click();   // the file is required even without the sound
    m_soundEdit->setText(m_env.rootPath() + QStringLiteral("/missing.wav"));
    m_device->clearRequests();
    QString shown;
    // The click on Apply does not return while the message box is open. The timer has to be
    // started before it and fires inside the box's own event loop, where it reads the text and
    // closes the box. If no box appears, the text stays empty and the comparison fails.
    QTimer::singleShot(0, [&shown] {
        if (CMMessageBox *box = qobject_cast<CMMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->getTextLabel()->text();
            box->getButton(2)->click();
        }
    });
    m_apply->click();
    QCOMPARE(shown, localizedString(QStringLiteral("IDS_SETTINGS_SMS_CLIENT_MSG_BOX_STATIC_SOUND_FILE_INVALID")));
    settle();
    QVERIFY(m_device->requests().isEmpty());
    QCOMPARE(readAll(CHandleSmsSettingFile::filePath()), before);
    // The edits are still there for the user to correct; cleanup() cancels them here.
    QVERIFY(m_apply->isEnabled());
}

// One row per setting, so that each save is refused with only that setting changed.
void TestSmsSettingsPage::fullDiskKeepsTheAppliedSettings_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("new-message notice") << QStringLiteral("showNew");
    QTest::newRow("sound") << QStringLiteral("play");
    QTest::newRow("storage") << QStringLiteral("storage");
    QTest::newRow("validity") << QStringLiteral("validity");
    QTest::newRow("delivery report") << QStringLiteral("report");
}

// A refused save must leave file, services and device in agreement with each other, while the page
// goes on showing the user's change as not applied.
void TestSmsSettingsPage::fullDiskKeepsTheAppliedSettings()
{
    QFETCH(QString, change);
    imsiReady();
    const QString path = CHandleSmsSettingFile::filePath();
    const QByteArray before = readAll(path);
    QVERIFY(!before.isEmpty());
    // Puts the answers of four services into one list, so that before and after can be compared in
    // a single step. The centre number and the sound path are not part of it.
    auto answers = [] {
        BLSmsPlayAlertItem alert;
        GetStructFromDataValue(service("MESSAGE_SMS_SETTING_GET_PLAY_ALERT"), alert);
        return QStringList{service("MESSAGE_SMS_SETTING_GET_SHOW_NOTIFICATION").asBool() ? QStringLiteral("show") : QStringLiteral("quiet"),
                           alert.blPlayAlert ? QStringLiteral("play") : QStringLiteral("silent"),
                           QString::number(service("MESSAGE_SMS_SETTING_GET_PREFER_STORAGE").asInt()),
                           service("MESSAGE_SMS_SETTING_GET_PROFILE_INFO").parseToQString()};
    };
    const QStringList applied = answers();

    const int period = m_period->currentIndex();
    // The argument matters for the period only: from index 3 it goes to (3 + 1) % 4 = 0, and back
    // to the remembered index. The boxes return with a second click, and for the storage the radio
    // button that is off is clicked.
    auto flip = [&](bool back) {
        if (change == QLatin1String("showNew"))
            m_showNew->click();
        else if (change == QLatin1String("play"))
            m_play->click();
        else if (change == QLatin1String("storage"))
            (m_sim->isChecked() ? m_pc : m_sim)->click();
        else if (change == QLatin1String("validity"))
            m_period->setCurrentIndex(back ? period : (period + 1) % 4);
        else
            m_report->click();
    };
    flip(false);
    QVERIFY(m_apply->isEnabled());
    // imsiReady() caused a request of its own, which must not count below.
    m_device->clearRequests();

    QString shown;
    // Started before the click for the same reason as in applyRefusesAMissingSoundFile(): the open
    // box holds up the click.
    QTimer::singleShot(0, [&shown] {
        if (CMMessageBox *box = qobject_cast<CMMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->getTextLabel()->text();
            box->getButton(2)->click();
        }
    });
    {
        FileSizeLimit limit(16);  // the disk takes no whole file
        QVERIFY(limit.ok());
        m_apply->click();
    }
    settle();
    QCOMPARE(shown, QStringLiteral("The SMS settings could not be saved. Reason: the disk is full."));
    QCOMPARE(readAll(path), before);
    QCOMPARE(answers(), applied);                  // the program goes on with what the file holds
    QVERIFY(m_device->requests().isEmpty());       // and the device is not told otherwise
    QVERIFY(m_apply->isEnabled() && m_cancel->isEnabled());   // the change shows as not applied

    // With room again the same Apply goes through.
    apply();
    QVERIFY(readAll(path) != before);
    // The services must have taken the change too, not only the file.
    QVERIFY(answers() != applied);
    QCOMPARE(m_device->requests().size(), 3);
    flip(true);   // the next test finds the settings as they were
    apply();
    QCOMPARE(answers(), applied);
}

// With the device present an empty centre number blocks Apply, whatever else was changed, while
// Cancel stays on as the way out. Without the device the field is off and its emptiness is no
// obstacle.
void TestSmsSettingsPage::emptyCentreNumberWithTheDevice()
{
    imsiReady();
    m_smsc->clear();
    QVERIFY(!m_apply->isEnabled());
    QVERIFY(m_cancel->isEnabled());
    // A second, valid change does not lift the block.
    m_showNew->click();
    QVERIFY(!m_apply->isEnabled());
    m_cancel->click();
    // Without the device the empty number is applied and sent as it is.
    m_plugin->reset();
    QVERIFY(!m_smsc->isEnabled());
    m_showNew->click();
    // Makes the first centre number request found below the one from this Apply.
    m_device->clearRequests();
    apply();
    BLSmsSetScReq sc;
    QVERIFY(GetStructFromDataValue(m_device->requestsNamed("MESSAGE_SMS_SET_SC").first().data, sc));
    QCOMPARE(sc.strScAddress, QString());
    // Puts the notice back for the later tests.
    m_showNew->click();
    apply();
}

// The number is read on the first announcement after an unplug. Later ones are logged as errors
// and ask the device nothing.
void TestSmsSettingsPage::centreNumberReadOncePerAnnouncement()
{
    LogCapture log;
    // cleanup() has unplugged the device after the test before, so its controls start disabled.
    QVERIFY(!m_period->isEnabled());
    imsiReady();
    QVERIFY(m_period->isEnabled() && m_report->isEnabled() && m_smsc->isEnabled());
    // The second announcement repeats the first, and the third carries no data at all.
    imsiReady();
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY");
    settle();
    QCOMPARE(m_device->requestsNamed("MESSAGE_SMS_GET_SC").size(), 1);
    // One line for the repeat and one for the announcement without data.
    QCOMPARE(log.linesContaining(QStringLiteral("Imsi ready handle error in SMS Setting Moudle!")).size(), 2);
    QCOMPARE(service("MESSAGE_SMS_SMSC_TO_DIAG").asQString(), QStringLiteral("+15550100001"));
    // An empty answer changes nothing.
    CDataValue empty;
    GetDataValueFromStruct(BLSmsAddress{}, empty);
    // A report that nobody asked for takes the same way into the page as an answer.
    m_device->emitReport("MESSAGE_SMS_GET_SC", empty);
    settle();
    QCOMPARE(m_smsc->text(), QStringLiteral("+15550100001"));
}

// An unplug empties the field and the service's answer together. While the reads fail, plugging in
// again and again must not add up to more than one retry timer.
void TestSmsSettingsPage::unplugClearsTheNumberAndTheRetryStaysSingle()
{
    LogCapture log;
    imsiReady();
    m_plugin->reset();
    QCOMPARE(m_smsc->text(), QString());
    QCOMPARE(service("MESSAGE_SMS_SMSC_TO_DIAG").asQString(), QString());
    QVERIFY(!m_period->isEnabled());

    // From here on each read fails, which makes the page try again after a while.
    m_device->script("MESSAGE_SMS_GET_SC", 2001);
    // If each round left a timer behind, there would be about twenty of them running by the end.
    for (int i = 0; i < 20; ++i) {
        imsiReady();
        m_plugin->reset();
    }
    imsiReady();
    // Only the retries within the measured wait may count.
    m_device->clearRequests();
    QTest::qWait(300);   // ten periods of 3000 ms, scaled
    const int count = m_device->requestsNamed("MESSAGE_SMS_GET_SC").size();
    // One timer gives about 300 / 30 = 10 requests. The upper bound leaves room for one more at
    // the edge, while two timers would give about 20. The lower bound is wide because a busy
    // machine fires late.
    QVERIFY2(count >= 3 && count <= 11, qPrintable(QString::number(count)));
    QVERIFY(log.contains(QStringLiteral("Get SMSC error and require again!")));
    // The device answers again, and the next retry brings the number without a new announcement.
    init();
    settle();
    QTRY_COMPARE(m_smsc->text(), QStringLiteral("+15550100001"));
}

void TestSmsSettingsPage::servicesAnswerFromStoreAndPage()
{
    // The play answer: the applied flag, and the sound edit's text even before Apply.
    m_soundEdit->setText(QStringLiteral("/tmp/other.wav"));
    BLSmsPlayAlertItem alert;
    QVERIFY(GetStructFromDataValue(service("MESSAGE_SMS_SETTING_GET_PLAY_ALERT"), alert));
    QCOMPARE(alert.strSoundFile, QStringLiteral("/tmp/other.wav"));
    QCOMPARE(alert.blPlayAlert, true);
    m_play->click();
    QVERIFY(GetStructFromDataValue(service("MESSAGE_SMS_SETTING_GET_PLAY_ALERT"), alert));
    // The tick is off on the page, but it was not applied.
    QCOMPARE(alert.blPlayAlert, true);
    // Discards both the path and the tick, neither of which was applied.
    m_cancel->click();

    // The storage answer comes from the store as it is, even a value the page cannot show.
    CDataValue file;
    // Compares with the file and not with a fixed number, because the earlier tests decide what is
    // stored.
    QVERIFY(file.readFile(CHandleSmsSettingFile::filePath()));
    QCOMPARE(service("MESSAGE_SMS_SETTING_GET_PREFER_STORAGE").asInt(),
             file.mapGet("SMS_SETTING_PREFER_STORAGE").asInt());
}

void TestSmsSettingsPage::showNewMessagesPromisesTheNoticeOnly()
{
    // The tick decides whether a new message is announced by the notice, which names the sender;
    // the notice never carries the message's text, so the label does not promise it.
    const QString label = m_showNew->text();
    // A text that begins with IDS_ would be the bare key, shown when the translation is missing.
    QVERIFY2(!label.startsWith(QStringLiteral("IDS_")) && label.contains(QStringLiteral("notice"), Qt::CaseInsensitive),
             qPrintable(label));
    QVERIFY2(!label.contains(QStringLiteral("text"), Qt::CaseInsensitive), qPrintable(label));
    // Taken from the service, so the test works from either state and can return to it at the end.
    const bool before = service("MESSAGE_SMS_SETTING_GET_SHOW_NOTIFICATION").asBool();
    QCOMPARE(m_showNew->isChecked(), before);
    m_showNew->click();
    apply();
    QCOMPARE(service("MESSAGE_SMS_SETTING_GET_SHOW_NOTIFICATION").asBool(), !before);
    m_showNew->click();
    apply();
    QCOMPARE(service("MESSAGE_SMS_SETTING_GET_SHOW_NOTIFICATION").asBool(), before);
}

// Test and Stop take turns: one is shown while the other is hidden, and either a stop or the end
// of the sound brings Test back.
void TestSmsSettingsPage::soundTestAndStop()
{
    CButton *test = control<CButton>("SMS_SETTING_BUTTON_TEST");
    CButton *stop = control<CButton>("SMS_SETTING_BUTTON_STOP");
    m_sounds->clearEvents();
    QVERIFY(test->isEnabled());
    test->click();
    // Asked relative to the parent, because the page itself need not be on the screen in this
    // test, and isVisible() would then be false for both buttons.
    QVERIFY(stop->isVisibleTo(stop->parentWidget()) && !test->isVisibleTo(test->parentWidget()));
    // The whole list is compared, so a second start of the sound would fail here.
    QCOMPARE(m_sounds->events(), QStringList{QStringLiteral("play %1").arg(m_sound)});
    stop->click();
    QVERIFY(test->isVisibleTo(test->parentWidget()) && !stop->isVisibleTo(stop->parentWidget()));
    QVERIFY(m_sounds->events().contains(QStringLiteral("stop")));
    // The end of the sound puts the buttons back as well.
    test->click();
    // Ends the sound as if it had played through. The page may hear of it only through the event
    // loop, so the next check waits.
    m_sounds->last()->finishMedia();
    QTRY_VERIFY(test->isVisibleTo(test->parentWidget()));
}

// Hands the file as this run wrote it to the schema check (settings_xmllint).
void TestSmsSettingsPage::cleanupTestCase()
{
    QVERIFY(QDir().mkpath(QStringLiteral(SETTINGS_WRITTEN_DIR)));
    const QString copy = QStringLiteral(SETTINGS_WRITTEN_DIR "/SmsSetting.xml");
    // QFile::copy() does not overwrite, so a copy from an earlier run has to go first.
    QFile::remove(copy);
    QVERIFY(QFile::copy(CHandleSmsSettingFile::filePath(), copy));
}

// "SMS settings" names the page: it draws no button face, takes no click or focus, and its text fits.
void TestSmsSettingsPage::titleIsAHeading()
{
    auto *page = control<QWidget>("SMS_SETTING_MAIN_WIDGET");
    auto *title = control<QToolButton>("SMS_SETTING_TITLE_BUTTON");
    QVERIFY(page && title);
    // The page has to be laid out and painted at its real size before its pixels and geometry mean
    // anything.
    m_host->mainWindow()->showPage(page);
    QVERIFY(QTest::qWaitForWindowExposed(page->window()));
    settle();
    QVERIFY(title->isVisible());
    QCOMPARE(title->text(), localizedString(QStringLiteral("IDS_SETTINGS_SMS_CLIENT_TITLE")));
    const QImage shot = page->grab().toImage();
    const QString path = PluginTestHost::screenshotPath(QStringLiteral("sms-settings-title"));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()) && shot.save(path, "PNG"));
    // The page's ground left of the title, and at each corner of the title: no face, no frame.
    const QRect place = title->geometry();
    // Taken four pixels outside the title, so it is the page's own colour whatever the skin.
    const QColor ground = shot.pixelColor(place.left() - 4, place.center().y());
    // A button face or a frame would show at the corners first, where no letter of the text lies.
    // The comparison by name leaves out the alpha value.
    for (const QPoint &corner : {place.topLeft(), place.topRight(), place.bottomLeft(), place.bottomRight()})
        QCOMPARE(shot.pixelColor(corner).name(), ground.name());
    QCOMPARE(title->focusPolicy(), Qt::NoFocus);
    bool clicked = false;
    connect(title, &QAbstractButton::clicked, this, [&clicked]() { clicked = true; });
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, place.center());
    QVERIFY(!clicked);
    QVERIFY(!title->isDown());
    const QList<LayoutFinding> findings = checkLayout(page->window());
    QVERIFY2(findings.isEmpty(), qPrintable(describeFindings(findings)));
}

// A path longer than the field shows where it begins, whole in the tool tip, however it came
// there: the applied setting, a choice, or the user's own typing once they leave the field.
void TestSmsSettingsPage::soundPathShowsItsStart()
{
    // The precondition of the test: a path that fits the field would show its start anyway.
    QVERIFY(QFontMetrics(m_soundEdit->font()).horizontalAdvance(m_sound) > m_soundEdit->width());
    QCOMPARE(m_soundEdit->text(), m_sound);
    QCOMPARE(m_soundEdit->cursorPosition(), 0);
    // The tags make Qt treat the tip as rich text, so the path has to be escaped or parts of it
    // could be taken for markup.
    QCOMPARE(m_soundEdit->toolTip(), QStringLiteral("<qt>%1</qt>").arg(m_sound.toHtmlEscaped()));

    // Tags and an ampersand in the folder name show whether the escaping is done. The file need
    // not exist, since nothing is applied.
    const QString marked = m_env.rootPath() + QStringLiteral("/<b>tones</b> & more/alert.wav");
    m_soundEdit->setText(marked);
    QCOMPARE(m_soundEdit->cursorPosition(), 0);
    QVERIFY(m_soundEdit->toolTip().contains(QStringLiteral("&lt;b&gt;tones&lt;/b&gt; &amp; more")));

    QWidget *window = m_soundEdit->window();
    window->show();
    // Keyboard focus works only in an active window, and both the typing and the leaving of the
    // field depend on it.
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    m_soundEdit->setFocus();
    QTRY_VERIFY(m_soundEdit->hasFocus());
    // Moves the cursor to the end without selecting, so that the typed letter is added and
    // replaces nothing.
    m_soundEdit->end(false);
    QTest::keyClicks(m_soundEdit, "x");
    // While typing the field follows the cursor.
    QCOMPARE(m_soundEdit->cursorPosition(), marked.size() + 1);
    // Leaving the field is what brings the start of the path back into view and renews the tool
    // tip.
    m_showNew->setFocus();
    QTRY_VERIFY(!m_soundEdit->hasFocus());
    QCOMPARE(m_soundEdit->cursorPosition(), 0);
    QCOMPARE(m_soundEdit->toolTip(), QStringLiteral("<qt>%1</qt>").arg((marked + 'x').toHtmlEscaped()));
    // Returns the field to the applied path.
    m_cancel->click();
}

// Creates a QApplication, which the widgets need. The moc output is included below because the
// class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestSmsSettingsPage)
#include "tst_smssettings_page.moc"
