// The usage plug-in on a description without the monthly button and with USSD switched off in the
// operator configuration.
#include "PluginTestHost.h"

#include "cavailablevolumewidget.h"
#include "cstatisticsavailablewidget.h"
#include "cstatisticsmanager.h"
#include "cstatisticsusagewidget.h"
#include "pluginstatistic.h"
#include "MainWindowDouble.h"

#include <CButton.h>
#include <CChildButton.h>
#include <CCreateObject.h>
#include <CPageGroupItem.h>
#include <FakeDeviceHost.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <ScopedCmEnvironment.h>
#include <records/UssdRecords.h>

#include <QtTest/QtTest>

#include <functional>
#include <memory>

namespace {

// Yields null when the id is unknown or the control is of another type, because qobject_cast
// accepts a null pointer.
template <class T>
T *control(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id)));
}

// Sets a key of the first map named section anywhere below root.
bool setBelow(CDataValue &root, const char *section, const char *key, const CDataValue &value)
{
    // The lambda calls itself, so it needs a declared type; with auto it could not be named inside
    // its own body.
    std::function<bool(CDataValue &)> visit = [&](CDataValue &node) {
        if (!node.isObject())
            return false;
        // The section is looked for in the node itself before its children, and the search stops
        // at the first hit. Finding none returns false, so the caller notices a renamed section
        // instead of testing an unchanged configuration.
        if (node.mapContains(section)) {
            node.mapGet(section).mapSet(key, value);
            return true;
        }
        for (const QByteArray &k : node.mapGetKeys()) {
            if (visit(node.mapGet(k)))
                return true;
        }
        return false;
    };
    return visit(root);
}

} // namespace

// One host serves both tests. The environment is declared first and so outlives the plug-in, the
// device and the host, which use its folders.
class TestUsagePartial : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void groupWithoutMonthly();
    void ussdSwitchedOff();

private:
    ScopedCmEnvironment m_env{0.01};
    QTemporaryDir m_skin;
    std::unique_ptr<FakeDeviceHost> m_device;
    PluginStatistic m_plugin;
    std::unique_ptr<PluginTestHost> m_host;
};

// The configuration, the changed skin and the saved figures must all be on disk before the host
// starts.
void TestUsagePartial::initTestCase()
{
    CDataValue config;
    QVERIFY(config.readFile(m_env.dataPath() + "/OperatorConfig.xml"));
    QVERIFY(setBelow(config, "FunctionPoint", "EnableUSSD", CDataValue(false)));
    QVERIFY(m_env.writeOperatorConfig(config));

    // The button is removed from a copy, so the shipped skin stays as it is for other tests.
    QVERIFY(copyFolderContents(QStringLiteral(USAGE_SHIPPED_SKIN), m_skin.path()));
    CDataValue layout;
    const QString file = m_skin.path() + "/PluginStatistic.xml";
    QVERIFY(layout.readFile(file));
    // Checking the result makes the set-up fail if the button is no longer in the shipped layout,
    // where the tests below would otherwise prove nothing.
    QVERIFY(layout.mapGet("USAGE_STATISTICS_GROUP_ITEM").mapGet("Childlist").mapRemove("STATISTICS_GROUP_CHILD_BUTTON_MONTHLY"));
    QVERIFY(layout.saveFileAs(file));
    // Saved figures the page must not show while USSD is off.
    CDataValue saved(VALUE_TYPE_MAP);
    saved.mapSet("BILL_DAY", CDataValue(31));
    saved.mapSet("AVAILABLE_VOLUME", CDataValue(qint64(100)));
    saved.mapSet("TOTAL_VOLUME", CDataValue(qint64(200)));
    QVERIFY(saved.saveFileAs(m_env.userDataPath() + "/Statistics_Saved.xml"));

    m_device.reset(new FakeDeviceHost);
    m_device->script("MESSAGE_USSD_SENDCMD", 0);
    PluginTestHost::Options options;
    options.skinFolder = m_skin.path();
    m_host.reset(new PluginTestHost(options));
    m_host->addPlugin(&m_plugin);
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    // Without polling, no sample arrives at a moment the tests did not choose.
    CStatisticsManager::getInstance()->setPolling(false);
}

// Taken down in the reverse order of the set-up: the host goes while the device it talks to still
// exists.
void TestUsagePartial::cleanupTestCase()
{
    m_host.reset();
    m_device.reset();
}

void TestUsagePartial::groupWithoutMonthly()
{
    auto *group = control<CPageGroupItem>("USAGE_STATISTICS_GROUP_ITEM");
    QVERIFY(group);
    QStringList children;
    for (const ZUL_PAGESELECT_STRUCT &child : *group->getChildList())
        children << child.pChildButton->getID();
    QCOMPARE(children, QStringList({"STATISTICS_GROUP_CHILD_BUTTON_AVAILABLE", "STATISTICS_GROUP_CHILD_BUTTON_DAILY",
                                    "STATISTICS_GROUP_CHILD_BUTTON_YEARLY"}));
    // Losing one child button does not cost the group its entry in the main window.
    QCOMPARE(m_host->mainWindow()->addedEntries(0).size(), 2);
    auto *page = control<CStatisticsUsageWidget>("STATISTICS_USAGE_MAIN_WIDGET");
    // Yearly now follows daily directly, yet it must still select Yearly: the type goes with the
    // button and not with its place in the group.
    control<CChildButton>("STATISTICS_GROUP_CHILD_BUTTON_YEARLY")->click();
    QCOMPARE(page->getCurrentUsageType(), CStatisticsUsageWidget::Yearly);
    control<CChildButton>("STATISTICS_GROUP_CHILD_BUTTON_DAILY")->click();
    QCOMPARE(page->getCurrentUsageType(), CStatisticsUsageWidget::Daily);
}

// Every way to the network is tried in turn: showing the page, refreshing and purchasing. None may
// send a command.
void TestUsagePartial::ussdSwitchedOff()
{
    auto *page = control<CStatisticsAvailableWidget>("STATISTICS_AVAILABLE_WIDGET");
    QVERIFY(page);
    QVERIFY(!page->isUssdEnabled());
    m_host->mainWindow()->showPage(page);
    page->showOperation();
    control<CButton>("STATISTICS_AVAILABLE_REFRESH_BTN")->click();
    control<CButton>("STATISTICS_AVAILABLE_PURCHASE_BTN")->click();
    // Whatever is pending is delivered first, so an empty request list means nothing was sent
    // rather than not yet sent.
    m_device->deliverAll();
    QVERIFY(m_device->requestsNamed("MESSAGE_USSD_SENDCMD").isEmpty());
    QVERIFY(m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET").isEmpty());

    // Nothing is subscribed: a report for the page changes nothing.
    BLUssdReport report;
    // The owner and the text are such that a listening page would take them, with 1 GB available
    // of 2 GB.
    report.strOwner = QStringLiteral("STATISTICS_AVAILABLE");
    report.strText = QStringLiteral("Total volume loaded:2GB Current Balance:1GB");
    CDataValue data;
    GetDataValueFromStruct(report, data);
    m_device->emitReport("MESSAGE_RPT_RECEIVE_USSD", data);
    m_device->deliverAll();
    auto *chart = control<CAvailableVolumeWidget>("STATISTICS_VOLUME_WIDGET");
    // Zero shows that neither the saved 100 nor the reported 1 GB reached the chart. The manager
    // still holds 100, so the saved figure was read and has not been overwritten.
    QCOMPARE(chart->availableVolume(), 0LL);
    QCOMPARE(CStatisticsManager::getInstance()->getSavedAvailableVolume(), 100LL);
    QVERIFY(m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON").isEmpty());
}

QTEST_MAIN(TestUsagePartial)
#include "tst_usage_partial.moc"
