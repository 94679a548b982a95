// The built libSmsPanel, loaded through the shared test host as Hubcontroller loads it.
#include "MainWindowDouble.h"
#include "PluginTestHost.h"

#include <CChildButton.h>
#include <CPageGroupItem.h>
#include <FakeDeviceHost.h>
#include <ScopedCmEnvironment.h>

#include <QtTest/QtTest>

#include <memory>

// Exercises the SMS plugin from the outside, through the test host that loads it and a scripted
// device that records its requests. The first slot builds both and finds the plugin; the later
// slots share that state and run in declaration order. That order matters: navigatorEntry counts
// the list requests made since the start, and resetWithoutModem then wipes that record.
class TestSmsPagePlugin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void identity();
    void navigatorEntry();
    void resetWithoutModem();

private:
    ScopedCmEnvironment m_env{0.01};
    // Members are destroyed in reverse order, so the host goes before the device it talks to, and
    // the environment goes last.
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<PluginTestHost> m_host;
    CPluginBase *m_plugin = nullptr;
};

void TestSmsPagePlugin::initTestCase()
{
    m_device.reset(new FakeDeviceHost);
    // The answer has to be scripted before start(), because loading the plugin already sends this
    // request; navigatorEntry finds it without triggering anything itself.
    m_device->script("MESSAGE_FROMUI_SMS_GET_PC_LIST", 0, CDataValue(VALUE_TYPE_ARRAY));
    PluginTestHost::Options options;
    options.allowList = QStringList{QStringLiteral("PluginSms")};
    m_host.reset(new PluginTestHost(options));
    QVERIFY(m_host->addPluginFile(QStringLiteral(SMS_PAGE_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    for (CPluginBase *p : m_host->plugins()) {
        if (p->pluginName() == QLatin1String("PluginSms"))
            m_plugin = p;
    }
    // A failure here makes Qt Test skip the remaining slots, which is why they use m_plugin
    // without a null check.
    QVERIFY(m_plugin);
}

void TestSmsPagePlugin::identity()
{
    QCOMPARE(m_plugin->title(), QStringLiteral("PluginSms"));
    QCOMPARE(m_plugin->pluginName(), QStringLiteral("PluginSms"));
    QCOMPARE(m_plugin->getGUIFileName(), QStringLiteral("/SmsMain.xml"));
}

void TestSmsPagePlugin::navigatorEntry()
{
    const QList<QWidget *> entries = m_host->mainWindow()->addedEntries(2);
    QCOMPARE(entries.size(), 1);
    auto *group = qobject_cast<CPageGroupItem *>(entries.first());
    QVERIFY(group);
    QCOMPARE(group->objectName(), QStringLiteral("DEVICE_SMS_GROUPITEM"));
    const QStringList expected = {"SMS_GROUP_CHILD_BUTTON_INBOX",     "SMS_GROUP_CHILD_BUTTON_SENT",
                                  "SMS_GROUP_CHILD_BUTTON_DRAFT",     "SMS_GROUP_CHILD_BUTTON_IMPORTANT",
                                  "SMS_GROUP_CHILD_BUTTON_DELETED",   "SMS_GROUP_CHILD_BUTTON_REPORTS"};
    const QList<ZUL_PAGESELECT_STRUCT> children = *group->getChildList();
    QCOMPARE(children.size(), expected.size());
    QWidget *page = m_plugin->controlList()->value(QStringLiteral("SMS_MAIN_WIDGET"));
    QVERIFY(page);
    for (int i = 0; i < children.size(); ++i) {
        QCOMPARE(children.at(i).pChildButton->objectName(), expected.at(i));
        // Six buttons, one page: each entry must lead to the same widget.
        QCOMPARE(children.at(i).pWidget, page);
    }
    const auto calls = m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET");
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().data.mapGet("Index").asInt(), 2);
    // The group's address travels through the call data as an integer, so it is compared as
    // quintptr.
    QCOMPARE(calls.first().data.addressMapGet("Button"), quintptr(group));

    // Without a SIM every box is asked for under no IMSI: the drafts and failed sends kept without one.
    const auto asks = m_device->requestsNamed("MESSAGE_FROMUI_SMS_GET_PC_LIST");
    QCOMPARE(asks.size(), 1);
    QCOMPARE(asks.first().data.mapGet("nBoxType").asInt(), 9);
    QCOMPARE(asks.first().data.mapGet("strIMSI").asQString(), QString());
}

void TestSmsPagePlugin::resetWithoutModem()
{
    // Without this the request from the start would still be counted and the size below would be
    // 2.
    m_device->clearRequests();
    m_host->deviceReset();
    // The unplug asks for the drafts again and nothing else.
    QCOMPARE(m_device->requests().size(), 1);
    QCOMPARE(m_device->requests().first().name, QByteArray("MESSAGE_FROMUI_SMS_GET_PC_LIST"));
}

QTEST_MAIN(TestSmsPagePlugin)
#include "tst_smspage_plugin.moc"
