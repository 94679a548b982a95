// The self-service pages built from a GUI description that has the pages but none of their
// controls or dialogs: every action and every answer is taken without a crash, and an action that
// needs a missing control sends nothing.
#include "MainWindowDouble.h"
#include <NetworkState.h>
#include "PluginTestHost.h"

#include <CCreateObject.h>
#include <CWidget.h>
#include <FakeDeviceHost.h>
#include <IpcReplyCodes.h>
#include <ScopedCmEnvironment.h>
#include <records/UssdRecords.h>

#include <QtTest/QtTest>

#include <memory>

namespace {

// Loads the balance plugin once into a PluginTestHost with the bare skin, then runs a single test
// body over a table of rows. Each row names a page, a report owner, a slot and whether that slot
// may send. The body finds the page in the global control list, invokes the slot by name, counts
// the USSD requests the fake device recorded, and then plays reports, show and hide, a reset and a
// language change. Host and device are shared by the rows, so the body clears the recorded
// requests before it acts. reportData packs a report struct into the CDataValue that the device
// emits.
CDataValue reportData(int status, const QString &owner)
{
    BLUssdReport report;
    report.nStatus = status;
    report.strText = QStringLiteral("reply");
    report.strOwner = owner;
    CDataValue value;
    GetDataValueFromStruct(report, value);
    return value;
}

} // namespace

class TestBalanceMissing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pagesWithoutControls_data();
    void pagesWithoutControls();

private:
    // Members are destroyed in reverse order: the host goes first, then the fake device, and the
    // environment last, so the host does not outlive what it was started with.
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<PluginTestHost> m_host;
};

// If a check fails here, Qt Test runs none of the rows, so they can rely on a started host.
void TestBalanceMissing::initTestCase()
{
    QVERIFY(m_env.isValid());
    m_device.reset(new FakeDeviceHost);
    // Scripted before the host starts, so the answer to a send is in place however early the
    // plugin makes one.
    m_device->script("MESSAGE_USSD_SENDCMD", IpcReplyCode::Success);
    PluginTestHost::Options options;
    options.skinFolder = QStringLiteral(BARE_SKIN);
    m_host.reset(new PluginTestHost(options));
    QVERIFY(m_host->addPluginFile(QStringLiteral(BALANCE_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    QVERIFY(m_host->mainWindow()->addedEntries(1).isEmpty());  // no entry buttons to hand over
}

void TestBalanceMissing::pagesWithoutControls_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<bool>("sends");  // whether the slot can still send without its controls
    QTest::newRow("balance") << QByteArray("PLUGINBALANCE_BALANCE_PAGE") << "SelfService_Balance"
                             << QByteArray("onbtnClickBalance") << true;
    QTest::newRow("limit") << QByteArray("PLUGINBALANCE_LIMIT_PAGE") << "SelfService_Limit"
                           << QByteArray("onbtnClickCheck") << true;
    QTest::newRow("sms, no size chosen") << QByteArray("PLUGINBALANCE_SMS_PAGE") << "SelfService_SMS"
                                         << QByteArray("onbtnClickPurchase") << false;
    QTest::newRow("bundles") << QByteArray("PLUGINBALANCE_BUNDLES_PAGE") << "SelfService_Bundle"
                             << QByteArray("onbtnClickActive") << true;
    QTest::newRow("airtime check") << QByteArray("PLUGINBALANCE_AIRTIME_PAGE") << "SelfService_AirTime"
                                   << QByteArray("onbtnClickCheck") << true;
    QTest::newRow("airtime, no voucher field") << QByteArray("PLUGINBALANCE_AIRTIME_PAGE") << "SelfService_AirTime"
                                               << QByteArray("onbtnClickLoad") << false;
    QTest::newRow("billing, no choice") << QByteArray("PLUGINBALANCE_BILLING_PAGE") << "SelfService_Billing"
                                        << QByteArray("onbtnClickSubmit") << false;
    QTest::newRow("wizard start, no choice") << QByteArray("PLUGINBALANCE_INTERNETSTART_PAGE") << QString()
                                             << QByteArray("onbtnClickNext") << false;
    QTest::newRow("volume, no choice") << QByteArray("PLUGINBALANCE_INTERNETVOLUME_PAGE") << "SelfService_InternetVolume"
                                       << QByteArray("onbtnClickPurchase") << false;
    QTest::newRow("volume back") << QByteArray("PLUGINBALANCE_INTERNETVOLUME_PAGE") << "SelfService_InternetVolume"
                                 << QByteArray("onbtnClickBack") << false;
    QTest::newRow("duration, no period") << QByteArray("PLUGINBALANCE_INTERNETDURATION_PAGE")
                                         << "SelfService_InternetDuration" << QByteArray("onbtnClickPurchase") << false;
    QTest::newRow("uncapped, no period") << QByteArray("PLUGINBALANCE_INTERNETUNCAPPED_PAGE")
                                         << "SelfService_InternetUncapped" << QByteArray("onbtnClickPurchase") << false;
    // The advisor page gets eight rows that differ only in the slot, and none of them may send.
    for (const char *slot : {"onbtnClickPurchase", "onbtnClickLevel", "onbtnClickLeftView", "onbtnClickRightBack",
                             "onbtnClickLeftPurchase", "onbtnClickCancel", "onlbClickLink", "refreshParam"}) {
        // newRow copies its tag, so the temporary string may die with the statement. The first tag
        // reads "advisor onbtnClickPurchase".
        QTest::newRow(qPrintable(QStringLiteral("advisor %1").arg(QLatin1String(slot))))
            << QByteArray("PLUGINBALANCE_INTERNETFURTHER_PAGE") << "SelfService_InternetFurther" << QByteArray(slot)
            << false;
    }
    QTest::newRow("wizard host") << QByteArray("PLUGINBALANCE_INTERNET_PAGE") << QString() << QByteArray("onCancelSend")
                                 << false;
}

void TestBalanceMissing::pagesWithoutControls()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, owner);
    QFETCH(QByteArray, slot);
    QFETCH(bool, sends);
    // An unknown name and an object of another type both end as null, which the next check
    // catches.
    CWidget *widget = qobject_cast<CWidget *>(globalControlList()->value(QString::fromLatin1(page), nullptr));
    QVERIFY(widget);
    // Without this, requests from the row before would be added to this row's count.
    m_device->clearRequests();
    postNetworkState();
    // The widget lives in this thread, so the slot has finished when the call returns and the
    // count below is final. A slot name that does not exist makes the call return false, so a
    // renamed slot cannot pass as one that sends nothing.
    QVERIFY(QMetaObject::invokeMethod(widget, slot.constData()));
    QCOMPARE(m_device->requestsNamed("MESSAGE_USSD_SENDCMD").size(), sends ? 1 : 0);
    m_device->deliverAll();
    for (int status : {1, 4, 0})
        m_device->emitReport("MESSAGE_RPT_RECEIVE_USSD", reportData(status, owner));
    // This report carries an empty value and a failure code, so the page gets no report struct to
    // read.
    m_device->emitReport("MESSAGE_RPT_RECEIVE_USSD", CDataValue(), IpcReplyCode::NotDelivered);
    m_device->deliverAll();
    widget->showOperation();
    widget->hideOperation();
    m_device->deliverAll();
    // Nothing is compared after these two calls; the row passes if they return without a crash.
    m_host->deviceReset();
    m_host->changeLanguage(QStringLiteral("en"));
}

// The Q_OBJECT class is defined in this source file, so moc's output has to be included after it.
QTEST_MAIN(TestBalanceMissing)
#include "tst_balance_missing.moc"
