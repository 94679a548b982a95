// The usage plug-in in the shared test host with the shipped description: what it hands the main
// window, the period buttons, the sampler's labels and chart, and the available volume page's USSD
// exchange on the fake DeviceHost.
#include "PluginTestHost.h"

#include "cavailablevolumewidget.h"
#include "cbilldatewidget.h"
#include "cstatisticchartwidget.h"
#include "cstatisticsavailablewidget.h"
#include "cstatisticsmanager.h"
#include "cstatisticsusagewidget.h"
#include "ctransferdatatable.h"
#include "pluginstatistic.h"
#include "MainWindowDouble.h"
#include "UsageTestClock.h"

#include <CButton.h>
#include <CChildButton.h>
#include <CCreateObject.h>
#include <CLabel.h>
#include <CMMessageBox.h>
#include <CPageGroupItem.h>
#include <CSingleButton.h>
#include <CMutiLanguage.h>
#include <CZULMessageLabel.h>
#include <FakeDeviceHost.h>
#include <MessageCenter.h>
#include <NetworkState.h>
#include <RecordConverter.h>
#include <ScopedCmEnvironment.h>
#include <ServiceRecorder.h>
#include <records/UssdRecords.h>

#include <QtTest/QtTest>

#include <memory>

namespace {

// Looks a control up by its string id in the global list. The cast gives null when the control is
// of another type, so a case that depends on a control checks it with QVERIFY before using it.
template <class T>
T *control(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id)));
}

const char kSend[] = "MESSAGE_USSD_SENDCMD";
const char kReport[] = "MESSAGE_RPT_RECEIVE_USSD";
const char kIcon[] = "MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON";
// 2^30 bytes, held in 64 bits so that products such as 2 * GB do not overflow an int. 1.5 GB is
// written GB * 3 / 2, which multiplies first and stays exact at 1610612736.
const qint64 GB = 1073741824;

// Builds the payload of a USSD report as the device would send it. The message's own result code
// is not part of it; emitReport takes that separately.
CDataValue report(const QString &owner, int status, const QString &text)
{
    BLUssdReport r;
    r.nStatus = status;
    r.strText = text;
    r.strOwner = owner;
    CDataValue data;
    GetDataValueFromStruct(r, data);
    return data;
}

} // namespace

// One plug-in, host and fake device serve every case, and Qt Test runs the slots in the order
// declared here. Whatever a case leaves in the sampler singleton, the chart or the page is seen by
// the next one, so cases put back what they change and count recorded calls from a starting point.
class TestUsagePlugin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void combineHandsOverGroupAndNetMonitor();
    void periodButtonsSwitchTheUsagePage();
    void ticksReachLabelsChartAndTables();
    void availablePageShowsTheConnectionsPeakSpeed();
    void requestsOnShowRefreshAndHide();
    void exchange_data();
    void exchange();
    void otherOwnersAndCancelCodes();
    void failureBoxTellsWhy_data();
    void failureBoxTellsWhy();
    void refreshNeedsAModemOnANetwork();
    void unansweredRequestEndsWithinBound();
    void purchaseOpensTheInternetBundles();
    void replyParse_data();
    void replyParse();

private:
    CStatisticsAvailableWidget *availablePage() const { return control<CStatisticsAvailableWidget>("STATISTICS_AVAILABLE_WIDGET"); }
    QList<bool> iconCallsSince(int from) const;
    // Settles every queued reply and report.
    void settle() { m_device->deliverAll(); }

    // Declared first, so it is set up before the plug-in member is constructed and is torn down
    // after all the other members.
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<UsageTestClock> m_clock;
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<ServiceRecorder> m_connection;
    // The answer to the next statistics request. The service reads it at call time, so a case
    // fills it first and then ticks the sampler.
    CDataValue m_sample;
    // Result codes the scripted device gives: this one for a USSD command, the next for a cancel
    // (nAction 1). Zero means accepted.
    int m_sendCode = 0;
    int m_cancelCode = 0;
    // Held by value while the host gets only its address, so the host has to go first;
    // cleanupTestCase() sees to that.
    PluginStatistic m_plugin;
    std::unique_ptr<PluginTestHost> m_host;
};

void TestUsagePlugin::initTestCase()
{
    // The clock is fixed before the host starts the plug-in, so the sampler's dates do not depend
    // on the day the test runs.
    m_clock.reset(new UsageTestClock(QDateTime(QDate(2012, 5, 9), QTime(10, 0))));
    m_connection.reset(new ServiceRecorder);
    m_connection->provide("MODULE_MESSAGE_CONNECT_STATISTICS", [this](const CDataValue *) { return m_sample; });
    m_device.reset(new FakeDeviceHost);
    // Sends and cancels travel under the same message name, so the script unpacks the request and
    // tells them apart by nAction.
    m_device->script(kSend, [this](const FakeDeviceHost::Request &request, CDataValue &) {
        BLUssdSendCmd sent;
        GetStructFromDataValue(request.data, sent);
        return sent.nAction == 1 ? m_cancelCode : m_sendCode;
    });
    m_host.reset(new PluginTestHost);
    m_host->addPlugin(&m_plugin);
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    // The cases call getOnTimeFlow() themselves and count the chart's samples; a tick from polling
    // in between would upset those counts.
    CStatisticsManager::getInstance()->setPolling(false);
    // Replies and reports now queue until settle(), which lets a case look at the page between
    // sending a request and getting its answer.
    m_device->hold(true);
    // Without a network the page would send nothing and its refresh key would be disabled, so
    // nearly every exchange below rests on this call.
    postNetworkState();
}

void TestUsagePlugin::cleanupTestCase()
{
    m_host.reset();
    m_device.reset();
}

void TestUsagePlugin::init()
{
    m_sendCode = 0;
    m_cancelCode = 0;
    // Request counts start from zero in each case. This also drops a cancel that the previous
    // case's cleanup() may have sent.
    m_device->clearRequests();
}

void TestUsagePlugin::cleanup()
{
    // Every case leaves the page idle, with no box and nothing queued.
    settle();
    // A request still waiting for its report is ended the way the page does it: hideOperation()
    // sends the cancel, and the second settle() delivers the answer that ends the wait. The box is
    // hidden last, since settling can open it.
    if (availablePage()->isSending()) {
        availablePage()->hideOperation();
        settle();
    }
    QVERIFY(!availablePage()->isSending());
    availablePage()->messageBox()->hide();
}

// Returns the show/hide flags of the waiting icon calls recorded from index "from" on. The
// recorder is not cleared between cases, so callers pass the count taken beforehand: with 3 calls
// before and 5 now, the result holds calls 3 and 4. No new calls give an empty list.
QList<bool> TestUsagePlugin::iconCallsSince(int from) const
{
    QList<bool> shown;
    const QList<ServiceRecorder::Call> calls = m_host->mainWindow()->callsNamed(kIcon);
    for (int i = from; i < calls.size(); ++i)
        shown << calls.at(i).data.asBool();
    return shown;
}

void TestUsagePlugin::combineHandsOverGroupAndNetMonitor()
{
    QCOMPARE(m_plugin.pluginName(), QStringLiteral("PluginStatistic"));
    QCOMPARE(m_plugin.title(), QStringLiteral("PluginStatistic"));
    QCOMPARE(m_plugin.getGUIFileName(), QStringLiteral("/PluginStatistic.xml"));
    // The group and the net monitor button are handed over in separate calls, and their order in
    // the entry list matters to the comparison below.
    const QList<ServiceRecorder::Call> added = m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET");
    QCOMPARE(added.size(), 2);
    auto *group = control<CPageGroupItem>("USAGE_STATISTICS_GROUP_ITEM");
    auto *monitor = control<CSingleButton>("STATISTICS_NET_MONITOR_BUTTON");
    QVERIFY(group && monitor);
    QCOMPARE(m_host->mainWindow()->addedEntries(0), (QList<QWidget *>{group, monitor}));
    QCOMPARE(int(added.first().data.addressMapGet("Index")), 0);

    QStringList children;
    QList<QWidget *> pages;
    for (const ZUL_PAGESELECT_STRUCT &child : *group->getChildList()) {
        children << child.pChildButton->getID();
        pages << child.pWidget;
    }
    QCOMPARE(children, QStringList({"STATISTICS_GROUP_CHILD_BUTTON_AVAILABLE", "STATISTICS_GROUP_CHILD_BUTTON_DAILY",
                                    "STATISTICS_GROUP_CHILD_BUTTON_MONTHLY", "STATISTICS_GROUP_CHILD_BUTTON_YEARLY"}));
    QWidget *usage = control<QWidget>("STATISTICS_USAGE_MAIN_WIDGET");
    // The three period buttons share a single page, so a click has to tell that page which period
    // to show as well as bring it up.
    QCOMPARE(pages, (QList<QWidget *>{availablePage(), usage, usage, usage}));
}

void TestUsagePlugin::periodButtonsSwitchTheUsagePage()
{
    auto *page = control<CStatisticsUsageWidget>("STATISTICS_USAGE_MAIN_WIDGET");
    auto *billButton = control<CButton>("STATISTICS_USAGE_TRANSFER_BILL_DATE_BTN");
    QVERIFY(page && billButton);
    // Monthly stands at both ends on purpose: the last step proves that the bill-day button comes
    // back after Yearly and Daily have hidden it.
    const struct
    {
        const char *button;
        CStatisticsUsageWidget::UsageType type;
        bool billButton;
    } steps[] = {{"STATISTICS_GROUP_CHILD_BUTTON_MONTHLY", CStatisticsUsageWidget::Monthly, true},
                 {"STATISTICS_GROUP_CHILD_BUTTON_YEARLY", CStatisticsUsageWidget::Yearly, false},
                 {"STATISTICS_GROUP_CHILD_BUTTON_DAILY", CStatisticsUsageWidget::Daily, false},
                 {"STATISTICS_GROUP_CHILD_BUTTON_MONTHLY", CStatisticsUsageWidget::Monthly, true}};
    for (const auto &step : steps) {
        control<CChildButton>(step.button)->click();
        QCOMPARE(page->getCurrentUsageType(), step.type);
        // isHidden() reads the button's own state. isVisible() would also be false whenever a
        // parent widget is not on screen.
        QCOMPARE(!billButton->isHidden(), step.billButton);
    }
    // The bill-day button opens the picker at the saved day; a day chosen there is saved.
    CStatisticsManager::getInstance()->setBillDay(20);
    billButton->click();
    auto *picker = control<CBillDateWidget>("STATISTICS_BILLDATE_WIDGET");
    QCOMPARE(picker->getCurrentSelected(), 20);
    // Row 1 and column 4 count from zero in rows of seven days: 7 + 4 + 1 = 12.
    picker->onCellClicked(1, 4); // day 12
    QCOMPARE(CStatisticsManager::getInstance()->getBillDay(), 12);
    // The bill day lives in the shared sampler, so the chosen 12 must not stay behind for later
    // cases.
    CStatisticsManager::getInstance()->setBillDay(31);
}

void TestUsagePlugin::ticksReachLabelsChartAndTables()
{
    CStatisticsManager *sampler = CStatisticsManager::getInstance();
    auto *chart = control<CStatisticChartWidget>("STATISTICS_NET_MONITOR_CHART");
    auto *downText = control<CLabel>("PLUGINMAIN_MAIN_DOWNLOADTEXTLABEL");
    auto *upIcon = control<CLabel>("PLUGINMAIN_MAIN_UPLOADICONLABEL");
    auto *session = control<CTransferDataTable>("STATISTICS_AVAILABLE_SESSION_TABLE");
    QVERIFY(chart && downText && upIcon && session);
    // The cast gives both sides of QCOMPARE the same type and compares the chart's interface
    // pointer, which may differ from the address of the widget itself.
    QCOMPARE(sampler->statisticsChartCallback(), static_cast<IStatisticsChartCallback *>(chart));
    QVERIFY(upIcon->isHidden());

    BLGetStatisticsCnf s;
    s.connectState.nState = 2;
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, which the session table shows as 01:02:05.
    s.statistics.nDuration = 3725;
    s.statistics.nReceivedBytes = 2 * 1048576;
    s.statistics.nSentBytes = 1024;
    // Speeds arrive in bytes per second and are shown in bits with decimal units: 128000 * 8 =
    // 1024000, hence 1.02 Mbit/s. Volumes use binary units, so 2 * 1048576 bytes read 2.00 MB.
    s.statistics.nDownloadSpeed = 128000;
    s.statistics.nUploadSpeed = 1280;
    GetDataValueFromStruct(s, m_sample);
    // One tick fetches m_sample through the statistics service and passes it on to the chart, the
    // main window labels and the session table.
    sampler->getOnTimeFlow();
    QCOMPARE(chart->samples().size(), 1);
    QCOMPARE(chart->samples().first().nDownloadSpeed, 1024000LL);
    QCOMPARE(downText->text(), QStringLiteral("1.02 Mbit/s"));
    QVERIFY(!upIcon->isHidden());
    QCOMPARE(session->item(1, 2)->text(), QStringLiteral("2.00 MB"));
    QCOMPARE(session->item(2, 1)->text(), QStringLiteral("01:02:05"));

    // A device reset of the plug-in empties the chart and nothing else.
    m_host->deviceReset();
    QVERIFY(chart->samples().isEmpty());
    QCOMPARE(downText->text(), QStringLiteral("1.02 Mbit/s"));
    // The same sample again: the chart is empty but still attached, so the next tick adds to it as
    // before.
    sampler->getOnTimeFlow();
    QCOMPARE(chart->samples().size(), 1);

    // Only the state changes; the sample still carries the old bytes, speeds and duration. The
    // zeros below therefore come from the state, not from the figures.
    s.connectState.nState = 4;
    GetDataValueFromStruct(s, m_sample);
    sampler->getOnTimeFlow();
    QVERIFY(chart->samples().isEmpty());
    QCOMPARE(downText->text(), QStringLiteral("0.00 kbit/s"));
    QCOMPARE(session->item(1, 2)->text(), QStringLiteral("0.00 KB"));
    QCOMPARE(session->item(2, 1)->text(), QStringLiteral("00:00:00"));
    m_sample = CDataValue();
}

void TestUsagePlugin::availablePageShowsTheConnectionsPeakSpeed()
{
    CStatisticsManager *sampler = CStatisticsManager::getInstance();
    auto *chart = control<CStatisticChartWidget>("STATISTICS_NET_MONITOR_CHART");
    auto *session = control<CTransferDataTable>("STATISTICS_AVAILABLE_SESSION_TABLE");
    QVERIFY(chart && session);
    // Feeds the sampler one second with the given state and speeds. State 2 counts as connected;
    // state 4 ends the connection and clears the session.
    const auto tick = [&](int state, qint64 down, qint64 up) {
        BLGetStatisticsCnf s;
        s.connectState.nState = state;
        s.statistics.nDownloadSpeed = down;
        s.statistics.nUploadSpeed = up;
        GetDataValueFromStruct(s, m_sample);
        sampler->getOnTimeFlow();
    };
    // Bytes per second: the fast second comes first, the table keeps it after slower ones.
    tick(2, 1280, 640);
    tick(2, 128000, 256);
    // Each direction keeps its own peak. Download peaks in the second tick with 128000 * 8 bits,
    // upload only here with 1280 * 8 = 10240, shown as 10.24 kbit/s.
    tick(2, 2560, 1280);
    QCOMPARE(session->item(1, 1)->text(), QStringLiteral("1.02 Mbit/s"));
    QCOMPARE(session->item(0, 1)->text(), QStringLiteral("10.24 kbit/s"));
    // The net monitor's highest download sample is the same speed.
    long long highest = 0;
    for (const auto &sample : chart->samples())
        highest = std::max(highest, sample.nDownloadSpeed);
    QCOMPARE(highest, 128000LL * 8);
    // A new connection starts its own peak.
    tick(4, 0, 0);
    // Far below the earlier peak, so a maximum carried over from the last connection would show.
    // 640 * 8 = 5120 gives 5.12 kbit/s and 128 * 8 = 1024 gives 1.02.
    tick(2, 640, 128);
    QCOMPARE(session->item(1, 1)->text(), QStringLiteral("5.12 kbit/s"));
    QCOMPARE(session->item(0, 1)->text(), QStringLiteral("1.02 kbit/s"));
    // Ends the connection so that neither its peak nor its chart samples reach the cases that
    // follow.
    tick(4, 0, 0);
    m_sample = CDataValue();
}

void TestUsagePlugin::requestsOnShowRefreshAndHide()
{
    CStatisticsAvailableWidget *page = availablePage();
    m_host->mainWindow()->showPage(page);
    const int icons = m_host->mainWindow()->callsNamed(kIcon).size();
    page->showOperation();
    // The request is recorded at once, while its answer is still held back until settle().
    QCOMPARE(m_device->requestsNamed(kSend).size(), 1);
    const FakeDeviceHost::Request request = m_device->requestsNamed(kSend).first();
    QVERIFY(!request.hasTag);
    BLUssdSendCmd sent;
    QVERIFY(GetStructFromDataValue(request.data, sent));
    QCOMPARE(sent.nAction, 0);
    QCOMPARE(sent.strCommand, QStringLiteral("*141*1*3*2#"));
    QCOMPARE(sent.strOwner, QStringLiteral("STATISTICS_AVAILABLE"));
    QCOMPARE(sent.nParameter, 40);
    settle();
    QVERIFY(page->isSending());
    // The waiting icon comes on once the device has accepted the command; a refused command shows
    // none, as the exchange rows check.
    QCOMPARE(iconCallsSince(icons), QList<bool>({true}));

    // Nothing more while one is under way.
    control<CButton>("STATISTICS_AVAILABLE_REFRESH_BTN")->click();
    page->showOperation();
    QCOMPARE(m_device->requestsNamed(kSend).size(), 1);

    page->hideOperation();
    QCOMPARE(m_device->requestsNamed(kSend).size(), 2);
    QVERIFY(GetStructFromDataValue(m_device->requestsNamed(kSend).last().data, sent));
    // A cancel reuses the send message with nAction 1, an empty command and the same owner.
    QCOMPARE(sent.nAction, 1);
    QVERIFY(sent.strCommand.isEmpty());
    QCOMPARE(sent.strOwner, QStringLiteral("STATISTICS_AVAILABLE"));
    QCOMPARE(sent.nParameter, 40);
    settle();
    QVERIFY(!page->isSending());
    QCOMPARE(iconCallsSince(icons), QList<bool>({true, false}));
    // Hiding while idle sends nothing.
    page->hideOperation();
    QCOMPARE(m_device->requestsNamed(kSend).size(), 2);
}

void TestUsagePlugin::exchange_data()
{
    // Decides how a failure is told: a request from the refresh key opens the message box, one
    // made by showing the page fails silently.
    QTest::addColumn<bool>("byUser");
    QTest::addColumn<int>("sendCode");
    QTest::addColumn<QString>("owner");     // of the report; empty for none
    QTest::addColumn<int>("reportCode");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sendingAfter");
    QTest::addColumn<QList<bool>>("icons");
    QTest::addColumn<bool>("box");
    QTest::addColumn<qint64>("available"); // 0: the figures stay
    QTest::addColumn<qint64>("total");
    const QString own = QStringLiteral("STATISTICS_AVAILABLE");
    const QString figures = QStringLiteral("Total volume loaded:2GB Current Balance:1.5GB");
    const QList<bool> onOff{true, false};
    QTest::newRow("figures") << true << 0 << own << 0 << 0 << figures << false << onOff << false << GB * 3 / 2 << 2 * GB;
    // 3072MB remaining is more than the 1GB total, so the total is raised to the remaining 3 GB.
    QTest::newRow("figures, remaining above total")
        << false << 0 << own << 0 << 0 << QStringLiteral("Total volume loaded:1GB\nCurrent Balance:3072MB") << false
        << onOff << false << 3 * GB << 3 * GB;
    // Text without usable figures ends the wait quietly and keeps the old figures. Only an
    // entirely empty text, further down, counts as a failure with a box.
    QTest::newRow("no markers") << true << 0 << own << 0 << 0 << QStringLiteral("Your balance is 5 EUR") << false << onOff
                                << false << 0LL << 0LL;
    // The balance of 1MB is valid by itself, yet it is not stored either: both figures must parse
    // before one is taken over.
    QTest::newRow("negative figure") << true << 0 << own << 0 << 0
                                     << QStringLiteral("Total volume loaded:-1MB Current Balance:1MB") << false << onOff
                                     << false << 0LL << 0LL;
    // The text holds good figures in each of these rows, so they also show that a status other
    // than 0 keeps the text from being read.
    for (int status : {1, 2, 4, 5, 256, 257}) {
        QTest::newRow(qPrintable(QStringLiteral("status %1 asked").arg(status)))
            << true << 0 << own << 0 << status << figures << false << onOff << true << 0LL << 0LL;
    }
    QTest::newRow("status 2 on show") << false << 0 << own << 0 << 2 << figures << false << onOff << false << 0LL << 0LL;
    QTest::newRow("empty text") << true << 0 << own << 0 << 0 << QString() << false << onOff << true << 0LL << 0LL;
    // Neither this report nor the next one, which carries an error code, ends the wait: the page
    // stays sending with its icon on, and cleanup() cancels the request.
    QTest::newRow("another owner's report") << true << 0 << QStringLiteral("USSD") << 0 << 0 << figures << true
                                            << QList<bool>{true} << false << 0LL << 0LL;
    QTest::newRow("report with an error code") << true << 0 << own << 2001 << 0 << figures << true << QList<bool>{true}
                                               << false << 0LL << 0LL;
    // A refused send ends the request at once. No report follows, which the empty owner stands
    // for, and the icon is never touched.
    for (int code : {2001, 2003, 2004}) {
        QTest::newRow(qPrintable(QStringLiteral("send refused %1, asked").arg(code)))
            << true << code << QString() << 0 << 0 << QString() << false << QList<bool>{} << true << 0LL << 0LL;
        QTest::newRow(qPrintable(QStringLiteral("send refused %1, on show").arg(code)))
            << false << code << QString() << 0 << 0 << QString() << false << QList<bool>{} << false << 0LL << 0LL;
    }
}

void TestUsagePlugin::exchange()
{
    QFETCH(bool, byUser);
    QFETCH(int, sendCode);
    QFETCH(QString, owner);
    QFETCH(int, reportCode);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(bool, sendingAfter);
    QFETCH(QList<bool>, icons);
    QFETCH(bool, box);
    QFETCH(qint64, available);
    QFETCH(qint64, total);
    CStatisticsAvailableWidget *page = availablePage();
    m_host->mainWindow()->showPage(page);
    auto *chart = control<CAvailableVolumeWidget>("STATISTICS_VOLUME_WIDGET");
    CStatisticsManager *sampler = CStatisticsManager::getInstance();
    // Starts from known figures in both the sampler and the chart. 7 and 9 bytes match no row's
    // result, so an unwanted update cannot go unnoticed.
    sampler->saveAvailableVolume(7);
    sampler->saveTotalVolume(9);
    chart->setVolumeData(7, 9);
    m_sendCode = sendCode;
    const int before = m_host->mainWindow()->callsNamed(kIcon).size();

    if (byUser)
        control<CButton>("STATISTICS_AVAILABLE_REFRESH_BTN")->click();
    else
        page->showOperation();
    QCOMPARE(page->isAskedByUser(), byUser);
    settle();
    // A refused send gets no report, so those rows stop after the answer to the send.
    if (!owner.isEmpty()) {
        m_device->emitReport(kReport, report(owner, status, text), reportCode);
        settle();
    }
    QCOMPARE(page->isSending(), sendingAfter);
    QCOMPARE(iconCallsSince(before), icons);
    QCOMPARE(page->messageBox()->isVisible(), box);
    QCOMPARE(chart->availableVolume(), available ? available : 7);
    QCOMPARE(chart->totalVolume(), total ? total : 9);
    QCOMPARE(sampler->getSavedAvailableVolume(), available ? available : 7);
    QCOMPARE(sampler->getSavedTotalVolume(), total ? total : 9);
    CDataValue saved;
    // Reads the settings file back, so the figure is known to be on disk and not only in the
    // sampler's memory.
    QVERIFY(saved.readFile(CStatisticsManager::settingsFileName()));
    QCOMPARE(saved.mapGet("AVAILABLE_VOLUME").asInt64(), available ? available : 7);
}

void TestUsagePlugin::otherOwnersAndCancelCodes()
{
    CStatisticsAvailableWidget *page = availablePage();
    m_host->mainWindow()->showPage(page);
    // Another page's refused request says nothing about this page's.
    page->showOperation();
    settle();
    QVERIFY(page->isSending());
    // The page's own send has already been answered with 0, so this refusal reaches only the
    // foreign command posted below.
    m_sendCode = 2004;
    BLUssdSendCmd other;
    other.strCommand = QStringLiteral("*100#");
    other.strOwner = QStringLiteral("USSD");
    other.nParameter = 45;
    CDataValue data;
    GetDataValueFromStruct(other, data);
    MessageCenter::defaultCenter()->postDeviceMessage(kSend, &data);
    other.nAction = 1;
    GetDataValueFromStruct(other, data);
    MessageCenter::defaultCenter()->postDeviceMessage(kSend, &data);
    settle();
    // The page has seen a refused send and an answered cancel, both with another owner, and must
    // not take either for its own.
    QVERIFY(page->isSending());
    QVERIFY(!page->messageBox()->isVisible());

    // Whatever code the cancel is answered with, it ends the wait.
    const int before = m_host->mainWindow()->callsNamed(kIcon).size();
    m_cancelCode = 2003;
    page->hideOperation();
    settle();
    QVERIFY(!page->isSending());
    QCOMPARE(iconCallsSince(before), QList<bool>({false}));

    // An answer that arrives after the page was hidden shows no waiting icon.
    m_sendCode = 0;
    page->showOperation();
    // Hides the widget while the answer is still queued, without the cancel that hideOperation()
    // would send. The request therefore goes on, but its acceptance must not switch on the icon.
    page->hide();
    settle();
    QVERIFY(page->isSending());
    QCOMPARE(iconCallsSince(before), QList<bool>({false}));
    page->show();
}

void TestUsagePlugin::failureBoxTellsWhy_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("textId");
    QTest::addColumn<bool>("cancelled");  // the network's open session is ended by the page
    const QString figures = QStringLiteral("Total volume loaded:2GB Current Balance:1.5GB");
    const QString fail = QStringLiteral("IDS_SELFSERVICE_BALANCE_FAIL_VIEW");
    QTest::newRow("further action") << 1 << QStringLiteral("1 Balance 2 Data") << fail << true;
    QTest::newRow("ended by the network") << 2 << QString() << QStringLiteral("IDS_USSD_STATUS_ENDED") << false;
    // The figures in this text are valid, so the row shows that the status alone decides.
    QTest::newRow("another client") << 3 << figures << QStringLiteral("IDS_USSD_STATUS_OTHER_CLIENT") << false;
    QTest::newRow("not supported") << 4 << QString() << QStringLiteral("IDS_USSD_STATUS_NOT_SUPPORTED") << false;
    QTest::newRow("network time-out") << 5 << QString() << QStringLiteral("IDS_USSD_STATUS_TIMEOUT") << false;
    QTest::newRow("no answer in time") << 256 << QString() << QStringLiteral("IDS_USSD_STATUS_TIMEOUT") << false;
    QTest::newRow("modem gone") << 257 << QString() << QStringLiteral("IDS_USSD_STATUS_MODEM_GONE") << false;
    // Success without text has no status message of its own and shares the general failure text
    // with status 1.
    QTest::newRow("answer without text") << 0 << QString() << fail << false;
}

// The refresh key's failure box says what the report's status means.
void TestUsagePlugin::failureBoxTellsWhy()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QString, textId);
    QFETCH(bool, cancelled);
    CStatisticsAvailableWidget *page = availablePage();
    m_host->mainWindow()->showPage(page);
    control<CButton>("STATISTICS_AVAILABLE_REFRESH_BTN")->click();
    settle();
    QVERIFY(page->isSending());
    m_device->emitReport(kReport, report(QStringLiteral("STATISTICS_AVAILABLE"), status, text));
    settle();
    QVERIFY(!page->isSending());
    QVERIFY(page->messageBox()->isVisible());
    QCOMPARE(page->messageBox()->getTextLabel()->text(), localizedString(textId));
    const QList<FakeDeviceHost::Request> sent = m_device->requestsNamed(kSend);
    BLUssdSendCmd last;
    QVERIFY(GetStructFromDataValue(sent.last().data, last));
    // init() cleared the list, so it holds the request alone, or the request and the cancel that
    // ends a session left open by status 1.
    QCOMPARE(sent.size(), cancelled ? 2 : 1);
    QCOMPARE(last.nAction, cancelled ? 1 : 0);
}

// Without a modem on a network the refresh key is out of use and showing the page asks nothing;
// while a request runs the key waits for its end.
void TestUsagePlugin::refreshNeedsAModemOnANetwork()
{
    CStatisticsAvailableWidget *page = availablePage();
    auto *refresh = control<CButton>("STATISTICS_AVAILABLE_REFRESH_BTN");
    m_host->mainWindow()->showPage(page);
    postNetworkState(QString());
    QVERIFY(!refresh->isEnabled());
    QCOMPARE(refresh->toolTip(), localizedString(QStringLiteral("IDS_USSD_NO_NETWORK")));
    // Both are called directly, past the disabled button, so this checks the page's own network
    // test and not just the state of the key.
    page->showOperation();
    page->onRefreshButtonClick();
    settle();
    QVERIFY(m_device->requestsNamed(kSend).isEmpty());
    QVERIFY(!page->messageBox()->isVisible());

    postNetworkState();
    QVERIFY(refresh->isEnabled());
    refresh->click();
    settle();
    QVERIFY(page->isSending());
    QVERIFY(!refresh->isEnabled());
    m_device->emitReport(kReport, report(QStringLiteral("STATISTICS_AVAILABLE"), 0,
                                         QStringLiteral("Total volume loaded:2GB Current Balance:1GB")));
    settle();
    QVERIFY(refresh->isEnabled());
    QCOMPARE(m_device->requestsNamed(kSend).size(), 1);
}

// An accepted request that never gets a report, not even DeviceHost's time-out, ends by the page's
// own bound: the network's session is cancelled and the user told it timed out.
void TestUsagePlugin::unansweredRequestEndsWithinBound()
{
    CStatisticsAvailableWidget *page = availablePage();
    auto *refresh = control<CButton>("STATISTICS_AVAILABLE_REFRESH_BTN");
    m_host->mainWindow()->showPage(page);
    const int before = m_host->mainWindow()->callsNamed(kIcon).size();
    refresh->click();
    settle();
    QVERIFY(page->isSending());
    // Runs the event loop until the page gives up. The macro waits five seconds by default, so the
    // page's bound has to be shorter than that here.
    QTRY_VERIFY(!page->isSending());
    QCOMPARE(iconCallsSince(before), QList<bool>({true, false}));
    QVERIFY(page->messageBox()->isVisible());
    QCOMPARE(page->messageBox()->getTextLabel()->text(), localizedString(QStringLiteral("IDS_USSD_STATUS_TIMEOUT")));
    BLUssdSendCmd last;
    QVERIFY(GetStructFromDataValue(m_device->requestsNamed(kSend).last().data, last));
    QCOMPARE(last.nAction, 1);
    // The device still holds the answer to the cancel, so the key is usable again before that
    // answer arrives.
    QVERIFY(refresh->isEnabled());
    settle();
    refresh->click();
    // The timed-out request, its cancel and the new request make three. The last is left running
    // for cleanup() to end.
    QCOMPARE(m_device->requestsNamed(kSend).size(), 3);
}

void TestUsagePlugin::purchaseOpensTheInternetBundles()
{
    const int before = m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET").size();
    control<CButton>("STATISTICS_AVAILABLE_PURCHASE_BTN")->click();
    const QList<ServiceRecorder::Call> calls = m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET");
    QCOMPARE(calls.size(), before + 1);
    QCOMPARE(calls.last().data.mapGet("Index").asInt(), 1);
    QCOMPARE(calls.last().data.mapGet("ButtonName").asQString(), QStringLiteral("PLUGINBALANCE_INTERNET_BUTTON"));
}

void TestUsagePlugin::replyParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("total"); // -1: not found
    QTest::addColumn<qint64>("available");
    QTest::newRow("gigabytes") << "Total volume loaded:2GB Current Balance:1.5GB" << 2 * GB << GB * 3 / 2;
    QTest::newRow("bytes and kilobytes") << "Total volume loaded: 4096 bytes, Current Balance: 2KB" << qint64(4096)
                                         << qint64(2048);
    // The balance is not found because KB is looked for before MB: the text in front of it, "2MB
    // (bonus 1", is not a number, and no other unit is tried after that. The total is read only up
    // to the balance marker, so it is not affected.
    QTest::newRow("units tried in table order")
        << "Total volume loaded:3MB. Current Balance:2MB (bonus 1KB)" << 3 * 1048576LL << -1LL;
    // The MB behind the balance marker must not be taken as the total's unit.
    QTest::newRow("total unit only after the balance") << "Total volume loaded:3 Current Balance:2MB" << -1LL
                                                       << 2 * 1048576LL;
    // The total needs the balance marker as its end and is not found without it. The balance does
    // not need the total's marker, as the next row shows.
    QTest::newRow("no balance marker") << "Total volume loaded:3MB" << -1LL << -1LL;
    QTest::newRow("no total marker") << "Current Balance:1KB" << -1LL << qint64(1024);
    QTest::newRow("no unit") << "Total volume loaded:3 Current Balance:2" << -1LL << -1LL;
    QTest::newRow("not a number") << "Total volume loaded:lots of MB Current Balance:x GB" << -1LL << -1LL;
    QTest::newRow("negative") << "Total volume loaded:-1MB Current Balance:-0.5GB" << -1LL << -1LL;
    // Number parsing accepts "inf" and "nan" as values, so these rows make sure that they are
    // turned down before the conversion to bytes.
    QTest::newRow("infinite") << "Total volume loaded:inf GB Current Balance:-inf GB" << -1LL << -1LL;
    QTest::newRow("not a figure") << "Total volume loaded:nan GB Current Balance:nan MB" << -1LL << -1LL;
    // 8589934592 is 2^33, and 2^33 * 2^30 = 2^63 is one more than a signed 64-bit value can hold.
    // The next row takes one gigabyte less and fits; its balance of 0 counts as found.
    QTest::newRow("beyond 64 bits") << "Total volume loaded:1e30GB Current Balance:8589934592GB" << -1LL << -1LL;
    QTest::newRow("just fits") << "Total volume loaded:8589934591GB Current Balance:0GB" << 8589934591LL * GB
                               << qint64(0);
}

void TestUsagePlugin::replyParse()
{
    QFETCH(QString, text);
    QFETCH(qint64, total);
    QFETCH(qint64, available);
    long long value = -1;
    // Only the return value is checked for a figure that is not found; what the parser leaves in
    // the output argument then is not laid down.
    QCOMPARE(CStatisticsAvailableWidget::parseUssdTotalResult(text, value), total >= 0);
    if (total >= 0)
        QCOMPARE(value, total);
    value = -1;
    QCOMPARE(CStatisticsAvailableWidget::parseUssdAvailableResult(text, value), available >= 0);
    if (available >= 0)
        QCOMPARE(value, available);
}

// Creates the application object before the test object, which widgets and the plug-in member
// need. The .moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestUsagePlugin)
#include "tst_usage_plugin.moc"
