// The four settings plug-ins with the real main window: admitted by the shipped operator
// configuration, their buttons in the settings group of the setup panel and the update page's
// button in the setup panel itself.
#include "PluginTestHost.h"

#include <CCreateObject.h>
#include <CMainAppGlobal.h>
#include <CPluginBase.h>
#include <CPageGroupItem.h>
#include <FakeDeviceHost.h>
#include <ScopedCmEnvironment.h>

#include <QtTest/QtTest>

#include <memory>

// The test's objects are locals of one slot, so each run builds its own host and device and drops
// them at the end.
class TestSettingsCombine : public QObject
{
    Q_OBJECT

private slots:
    void pluginsSitInTheSetupPanel();
};

void TestSettingsCombine::pluginsSitInTheSetupPanel()
{
    // Declared first, so it is destroyed last: the host and the device below go while the
    // environment still exists.
    ScopedCmEnvironment env(0.01);
    QVERIFY(env.isValid());
    FakeDeviceHost device;
    CDataValue config;
    QVERIFY(config.readFile(env.dataPath() + QStringLiteral("/OperatorConfig.xml")));
    const CDataValue &list = config.mapGet("SYSTEM MODULE").mapGet("ActivePlugin").mapGet("PluginUI");
    QStringList allowed;
    // The names come from the configuration file and not from this test, so the host gets the list
    // as it is shipped.
    for (unsigned int i = 0; i < list.arrayCount(); ++i)
        allowed.append(list.arrayGet(i).asQString());

    PluginTestHost::Options options;
    options.mainWindowPlugin = QStringLiteral(SHELL_PANEL_PLUGIN);
    options.allowList = allowed;
    PluginTestHost host(options);
    for (const char *path : {NETWORK_PLUGIN, PIN_PLUGIN, SMSSETTINGS_PLUGIN, UPDATE_PLUGIN})
        QVERIFY(host.addPluginFile(QString::fromLatin1(path)));
    QString error;
    QVERIFY2(host.start(&error), qPrintable(error));
    QStringList names;
    for (CPluginBase *plugin : host.plugins())
        names.append(plugin->pluginName());
    // A successful start alone does not show that each plug-in is there, so each is looked up by
    // its own name, which is also the failure text.
    for (const char *name : {"PluginNetworkSetting", "PluginPin", "PluginSmsSetting", "PluginUpdate"})
        QVERIFY2(names.contains(QString::fromLatin1(name)), name);

    const auto controls = globalControlList();
    QWidget *group = controls->value(QStringLiteral("PLUGINMAIN_SETTINGGROUPITEM"));
    QWidget *setup = controls->value(QStringLiteral("PLUGINMAIN_MAIN_MAINPANEL_BODYSETUP"));
    QVERIFY(qobject_cast<CPageGroupItem *>(group));
    // isAncestorOf holds only within one window, so this also shows that the group is embedded in
    // the panel and not a window of its own.
    QVERIFY(setup && setup->isAncestorOf(group));
    for (const char *id : {"NETWORK_BTN_PAGE", "PIN_BTN_PAGE", "SETTING_SMS_GROUP_CHILD_BUTTON"}) {
        QWidget *button = controls->value(QString::fromLatin1(id));
        QVERIFY2(button && group->isAncestorOf(button), id);
    }
    QWidget *update = controls->value(QStringLiteral("PLUGINUPDATE_UPDATES_MENU_BTN"));
    QVERIFY(update && setup->isAncestorOf(update));
    // The group lies inside the setup panel, so the check above would pass for a button in the
    // group as well; this one tells the two places apart.
    QVERIFY(!group->isAncestorOf(update));
}

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestSettingsCombine)
#include "tst_settings_combine.moc"
