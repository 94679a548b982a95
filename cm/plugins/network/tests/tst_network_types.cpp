// The network type rows in the real main window with the shipped skin and texts: each single-technology
// row writes the device mode of that technology and lists only networks of it, as its label says.
// Screenshots go to <build>/screenshots/tst_network_types/.
#include "PluginTestHost.h"

#include <CComboBox.h>
#include <CCreateObject.h>
#include <CPluginBase.h>
#include <FakeDeviceHost.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <ScopedCmEnvironment.h>
#include <records/NetworkRecords.h>

#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialog>
#include <QtWidgets/QTableWidget>

#include <memory>

namespace {

// Lets the test fill typed records and leaves the reply's layout to the record converter, the same
// one the plug-ins read with.
template<class R>
CDataValue value(const R &record)
{
    CDataValue out;
    GetDataValueFromStruct(record, out);
    return out;
}

QWidget *control(const char *id)
{
    return globalControlList()->value(QString::fromLatin1(id));
}

// One row of the scripted search result. The numeric name is the network code as text, so leading
// zeros such as in 00101 survive.
BLNetworkListItem entry(int status, const char *name, const char *plmn, int tech)
{
    BLNetworkListItem item;
    item.nStatus = status;
    item.strLongName = QString::fromLatin1(name);
    item.strNumericName = QString::fromLatin1(plmn);
    item.nAccessTech = tech;
    return item;
}

} // namespace

class TestNetworkTypes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowListsItsTechnology_data();
    void rowListsItsTechnology();

private:
    void settle();

    // Members are destroyed in reverse order: the host goes first, then the device it talks to,
    // then this environment, so keep the three in this order.
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<PluginTestHost> m_host;
    // Shared by the two scripted mode handlers and kept from one data row to the next, so a row
    // starts with the mode the previous row wrote.
    int m_mode = 0;
    BLNetworkListCnf m_list;
};

void TestNetworkTypes::initTestCase()
{
    QVERIFY(m_env.isValid());
    m_device.reset(new FakeDeviceHost);
    // The replies are scripted before the host starts, so a request sent while the plug-ins load
    // already finds its answer.
    m_device->script("MESSAGE_NETWORK_INIT", 0);
    BLNetworkInfo info;
    info.nOperatorFormat = 2;
    info.strOperatorName = QStringLiteral("00101");
    info.nAccessTech = 7;
    info.nSignalLevel = 4;
    info.nServiceType = 5;
    m_device->script("MESSAGE_NETWORK_GET_INFO", 0, value(info));
    // The device keeps the mode written, as a modem does.
    m_device->script("NETWORK_GET_MODE", [this](const FakeDeviceHost::Request &, CDataValue &out) {
        out = CDataValue(m_mode);
        return 0;
    });
    // Storing the value makes the next NETWORK_GET_MODE return it; the check that the combo still
    // shows the chosen label rests on this.
    m_device->script("NETWORK_SET_MODE", [this](const FakeDeviceHost::Request &request, CDataValue &) {
        m_mode = request.data.asInt();
        return 0;
    });
    // The search finds every technology; the page chooses what its type lists.
    m_list.lstItems = {entry(2, "Simnet One", "00101", 7), entry(1, "Simnet Two", "00102", 2),
                       entry(1, "Simnet Three", "00103", 6), entry(1, "Far Away", "26201", 0),
                       entry(1, "Old Town", "26202", 3)};
    m_device->script("MESSAGE_NETWORK_GET_LIST", 0, value(m_list));
    m_device->script("MESSAGE_NETWORK_SET", 0);

    PluginTestHost::Options options;
    options.mainWindowPlugin = QStringLiteral(SHELL_PANEL_PLUGIN);
    m_host.reset(new PluginTestHost(options));
    QVERIFY(m_host->addPluginFile(QStringLiteral(NETWORK_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    m_host->mainDialog()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host->mainDialog()));

    // The IMSI starts with 00101, the network code of the entry "Simnet One" and of the operator
    // scripted above.
    const CDataValue imsi(QStringLiteral("001019876543210"));
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
    settle();
    CDataValue select(VALUE_TYPE_MAP);
    select.mapSet("Index", CDataValue(3));
    select.mapSet("ButtonName", CDataValue(QStringLiteral("NETWORK_BTN_PAGE")));
    // The visibility check follows without settling, so the service has to have switched the page
    // by the time this call returns.
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET", &select);
    QVERIFY(control("NETWORK_WDT_MAIN")->isVisible());
    // Done once here, because the data rows share this manual choice and don't touch it.
    qobject_cast<QAbstractButton *>(control("NETWORK_RBT_MANUAL"))->click();
    settle();
}

// Waits until the device has nothing queued, gives the event loop 150 ms in which a reply may lead
// to further requests, then waits for those too. Checking once could stop between a reply and its
// follow-up.
void TestNetworkTypes::settle()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_device->queuedNames().isEmpty(), 10000);
    QTest::qWait(150);
    QTRY_VERIFY_WITH_TIMEOUT(m_device->queuedNames().isEmpty(), 10000);
}

void TestNetworkTypes::rowListsItsTechnology_data()
{
    // Label, the device mode of that technology (DeviceHost: 1 UTRAN only, 3 GSM only, 7 E-UTRAN
    // only) and the rows the search above gives for it.
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("rows");
    // The rows run in this order and take the mode from 0 to 1, 3, 7 and back to 0, so each is a
    // real change; a Qt combo box doesn't signal when the index stays the same.
    QTest::newRow("3G") << "3G only" << 1 << QStringList{"Simnet Two (3G)", "Simnet Three (3G)"};
    QTest::newRow("2G") << "2G only" << 3 << QStringList{"Far Away (2G)", "Old Town (2G)"};
    QTest::newRow("4G") << "4G only" << 7 << QStringList{"Simnet One (4G)"};
    QTest::newRow("automatic") << "Automatic" << 0
                               << QStringList{"Simnet One (4G)", "Simnet Two (3G)", "Simnet Three (3G)",
                                              "Far Away (2G)", "Old Town (2G)"};
}

void TestNetworkTypes::rowListsItsTechnology()
{
    QFETCH(QString, label);
    QFETCH(int, mode);
    QFETCH(QStringList, rows);
    auto *combo = qobject_cast<CComboBox *>(control("NETWORK_CMB_TYPE"));
    const int row = combo->findText(label);
    QVERIFY2(row >= 0, qPrintable(label));
    // Drops the requests of earlier rows, so the count below covers this choice alone.
    m_device->clearRequests();
    combo->setCurrentIndex(row);   // as the user picks it
    settle();
    const auto writes = m_device->requestsNamed("NETWORK_SET_MODE");
    // Exactly one write: reading the mode back into the combo must not send it again.
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.first().data.asInt(), mode);
    QCOMPARE(combo->currentText(), label);   // read back from the device, still the chosen row

    qobject_cast<QAbstractButton *>(control("NETWORK_BTN_REF"))->click();
    settle();
    auto *table = qobject_cast<QTableWidget *>(control("NETWORK_TAB_NETWORK"));
    QStringList shown;
    for (int i = 0; i < table->rowCount(); ++i)
        shown << table->item(i, 0)->text();
    // Comparing whole lists checks the order and the absence of other technologies as well as the
    // names.
    QCOMPARE(shown, rows);
    QVERIFY(PluginTestHost::saveScreenshot(m_host->mainDialog(),
                                           QStringLiteral("network-type-%1").arg(QTest::currentDataTag())));
}

QTEST_MAIN(TestNetworkTypes)
#include "tst_network_types.moc"
