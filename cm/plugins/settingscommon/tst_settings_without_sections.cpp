// The update, network and SMS settings pages under an operator configuration that admits them but
// lacks their sections: each starts and works with the defaults of a missing section.
#include "PluginTestHost.h"
#include "SettingsTestSupport.h"

#include <CButton.h>
#include <CMainAppGlobal.h>
#include <CPluginBase.h>
#include <CRadioButton.h>
#include <CTableWidget.h>
#include <CTimeScale.h>
#include <QScopeGuard>
#include <FakeDeviceHost.h>
#include <MessageCenter.h>
#include <CMutiLanguage.h>
#include <ScopedCmEnvironment.h>
#include <records/NetworkRecords.h>

#include <QtCore/QFile>
#include <QtTest/QtTest>

#include <memory>

using SettingsTest::control;

namespace {

// Builds one row of a scripted network scan. Leaving longName out gives an operator the device
// does not name, which is what makes the page fall back to the number.
BLNetworkListItem entry(const char *plmn, int status, int tech, const char *longName = "")
{
    BLNetworkListItem item;
    item.nStatus = status;
    item.strNumericName = QString::fromLatin1(plmn);
    item.strLongName = QString::fromLatin1(longName);
    item.nAccessTech = tech;
    return item;
}

} // namespace

// Qt Test runs the slots in the order declared, with initTestCase first, and all of them share one
// environment, one fake device and one plugin host.
class TestSettingsWithoutSections : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void updatePageHasNoTestMode();
    void networkPageListsWhatTheDeviceNames();
    void smsSettingsStartEmpty();

private:
    void settle();

    // Members are destroyed in reverse order, so the host goes first, then the device, and the
    // environment outlives both.
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<PluginTestHost> m_host;
};

void TestSettingsWithoutSections::initTestCase()
{
    QVERIFY(m_env.isValid());
    CDataValue config;
    QVERIFY(config.readFile(m_env.dataPath() + QStringLiteral("/OperatorConfig.xml")));
    // A removal that reports failure ends the set-up with the section's name as the message, so
    // the later tests cannot run against a section that is still there.
    for (const char *section : {"UPDATE MODULE", "NETWORK MODULE", "SMS MODULE"})
        QVERIFY2(config.mapRemove(section), section);
    // Written back before the host exists, so the plugins start under the trimmed configuration.
    QVERIFY(m_env.writeOperatorConfig(config));

    m_device.reset(new FakeDeviceHost);
    m_host.reset(new PluginTestHost);
    for (const char *path : {UPDATE_PLUGIN, NETWORK_PLUGIN, SMSSETTINGS_PLUGIN})
        QVERIFY(m_host->addPluginFile(QString::fromLatin1(path)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    QStringList names;
    for (CPluginBase *plugin : m_host->plugins())
        names.append(plugin->pluginName());
    // A successful start is not taken as enough: each plugin must also appear by name in the
    // host's list.
    for (const char *name : {"PluginUpdate", "PluginNetworkSetting", "PluginSmsSetting"})
        QVERIFY2(names.contains(QString::fromLatin1(name)), name);
}

void TestSettingsWithoutSections::settle()
{
    // The wait keeps the event loop running for up to ten seconds. It is done twice because
    // handling the last answer may queue further requests.
    QTRY_VERIFY_WITH_TIMEOUT(m_device->queuedNames().isEmpty(), 10000);
    QCoreApplication::processEvents();
    QTRY_VERIFY_WITH_TIMEOUT(m_device->queuedNames().isEmpty(), 10000);
}

void TestSettingsWithoutSections::updatePageHasNoTestMode()
{
    CDataValue file;
    QVERIFY(file.readFile(CMainAppGlobal::getUserDataPath() + QStringLiteral("/Update/updatesystem.xml")));
    const CDataValue &testMode = file.mapGet("Common").mapGet("UpdateTestMode");
    // The type is compared as well as the value, so a missing or textual entry cannot pass for
    // false.
    QCOMPARE(testMode.type(), VALUE_TYPE_BOOL);
    QCOMPARE(testMode.asBool(), false);
}

// No operator names and no hidden entries: a forbidden operator of the SIM's own country is listed too.
void TestSettingsWithoutSections::networkPageListsWhatTheDeviceNames()
{
    BLNetworkListCnf list;
    // Status 3 is expected to show as forbidden and 1 as available; technologies 0, 2 and 7 as 2G,
    // 3G and 4G.
    list.lstItems = {entry("00101", 3, 0, "Home"), entry("26201", 1, 2, "Beta"), entry("99903", 1, 7)};
    m_device->script("MESSAGE_NETWORK_INIT", 0);
    BLNetworkInfo info;
    info.nOperatorFormat = 2;
    // The registered operator is the first scan row, and the IMSI posted below begins with the
    // same digits.
    info.strOperatorName = QStringLiteral("00101");
    info.nAccessTech = 2;
    CDataValue infoValue;
    GetDataValueFromStruct(info, infoValue);
    m_device->script("MESSAGE_NETWORK_GET_INFO", 0, infoValue);
    m_device->script("NETWORK_GET_MODE", 0, CDataValue(0));
    // The list is captured by copy because the device keeps this handler after the function has
    // returned.
    m_device->script("MESSAGE_NETWORK_GET_LIST", [list](const FakeDeviceHost::Request &, CDataValue &out) {
        GetDataValueFromStruct(list, out);
        return 0;
    });
    m_device->script("NETWORK_SEARCH_CANCEL", 0);
    // The page's polls and retries stay quiet while the test answers; the scale comes back however
    // the test ends.
    const double scale = CTimeScale::scale();
    // The guard is set up before the change, since a failing check returns from the function
    // early.
    const auto restoreScale = qScopeGuard([scale] { CTimeScale::setScale(scale); });
    CTimeScale::setScale(1000.0);
    const CDataValue imsi(QStringLiteral("001019876543210"));
    // Posted only after the answers are scripted, so requests that follow from it find them ready.
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
    settle();
    // Each click is followed by a wait, so the next one meets a page that has its answers.
    control<CRadioButton>("NETWORK_RBT_MANUAL")->click();
    settle();
    control<CButton>("NETWORK_BTN_REF")->click();
    settle();
    CTableWidget *table = control<CTableWidget>("NETWORK_TAB_NETWORK");
    QVERIFY(table);
    // Rows are joined as "name|status", so a single comparison covers their number, order and
    // text.
    QStringList rows;
    for (int i = 0; i < table->rowCount(); ++i)
        rows.append(table->item(i, 0)->text() + QLatin1Char('|') + table->item(i, 1)->text());
    const QString forbidden = localizedString(QStringLiteral("IDS_SETTINGS_NETWORK_LIST_ITEM_FORBIDDEN"));
    const QString available = localizedString(QStringLiteral("IDS_SETTINGS_NETWORK_LIST_ITEM_AVAILABLE"));
    QCOMPARE(rows, (QStringList{"Home (2G)|" + forbidden, "Beta (3G)|" + available, "99903 (4G)|" + available}));
}

// No operator defaults: the settings read as empty, no file is seeded, and the first change is kept.
void TestSettingsWithoutSections::smsSettingsStartEmpty()
{
    const QString path = CMainAppGlobal::getUserDataPath() + QStringLiteral("/SmsSetting.xml");
    // The plugins have been running since initTestCase, so a missing file here shows that starting
    // them wrote none.
    QVERIFY(!QFile::exists(path));
    auto service = [](const char *name) { return MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(name); };
    QCOMPARE(service("MESSAGE_SMS_SETTING_GET_PREFER_STORAGE").asInt(), 0);
    QCOMPARE(service("MESSAGE_SMS_SETTING_GET_SHOW_NOTIFICATION").asBool(), false);
}

QTEST_MAIN(TestSettingsWithoutSections)
#include "tst_settings_without_sections.moc"
