// The network page in the plug-in test host: the state chain and the main window's displays, the
// mode table, the operator list's filter and merge, registration, and the page's own rules.
#include "MainWindowDouble.h"
#include "PluginTestHost.h"
#include "SettingsTestSupport.h"

#include <CButton.h>
#include <CComboBox.h>
#include <CCreateObject.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <CMutiLanguage.h>
#include <CPersoManager.h>
#include <CRadioButton.h>
#include <CTableWidget.h>
#include <CTimeScale.h>
#include <CWidget.h>
#include <CZULDialog.h>
#include <CZULDlgTitleLabel1.h>
#include <CZULDlgTitleLabel2.h>
#include <CZULMessageLabel.h>
#include <FakeDeviceHost.h>
#include <MessageCenter.h>
#include <MessageRecorder.h>
#include <ScopedCmEnvironment.h>
#include <ServiceRecorder.h>
#include <records/NetworkRecords.h>

#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

#include <memory>

using SettingsTest::control;
using SettingsTest::shownBoxes;

namespace {

// A dialog's title as it reads: its two parts.
QString dialogTitle(CZULDialog *dialog)
{
    return (dialog->titleLabel1()->text() + QLatin1Char(' ') + dialog->titleLabel2()->text()).trimmed();
}

// Begins with 001 like Alpha's code 00101 and unlike Beta's 26201; the rows about hidden national
// networks depend on that.
const QByteArray kImsi = "001019876543210";
const char kOptionPanel[] = "MODULE_MESSAGE_MAINPLUGIN_OPTIONPANELSHOW";
// At this scale the page's polls (5 s) and retries (1 s) never fire within a test, so every answer the
// page sees is one the test gave, however loaded the machine. The tests of the timers run fast.
const double kQuietScale = 1000.0;
// Turns the 5000 ms poll into 50 ms and the 1000 ms retry into 10 ms.
const double kFastScale = 0.01;

QString txt(const QString &id)
{
    return localizedString(id);
}

CDataValue value(const BLNetworkInfo &info)
{
    CDataValue out;
    GetDataValueFromStruct(info, out);
    return out;
}

// Both names are empty unless given, so the row's name then has to come from the configuration or
// from the code itself.
BLNetworkListItem entry(const char *plmn, int status, int tech, const char *longName = "", const char *shortName = "")
{
    BLNetworkListItem item;
    item.nStatus = status;
    item.strNumericName = QString::fromLatin1(plmn);
    item.strLongName = QString::fromLatin1(longName);
    item.strShortName = QString::fromLatin1(shortName);
    item.nAccessTech = tech;
    return item;
}

// The base state of most tests. Its signal level 4 and service type 5 come back as SETSIGNAL=4 and
// SETSYSSRVSTATUS=5, technology 2 is listed as 3G, and selection mode 0 is automatic, 1 manual.
BLNetworkInfo registeredOn(const char *plmn, int selectMode = 0)
{
    BLNetworkInfo info;
    info.nSelectMode = selectMode;
    info.nOperatorFormat = 2;
    info.strOperatorName = QString::fromLatin1(plmn);
    info.nAccessTech = 2;
    info.nSignalLevel = 4;
    info.nServiceType = 5;
    return info;
}

using Rows = QList<QPair<QString, QString>>;   // shown name, status text id
using Entries = QList<BLNetworkListItem>;

} // namespace

// QFETCH needs these types known to the meta-type system. The macro must stand outside any
// namespace, and it takes the alias Rows because the comma in the full type would split its
// argument.
Q_DECLARE_METATYPE(BLNetworkInfo)
Q_DECLARE_METATYPE(Entries)
Q_DECLARE_METATYPE(Rows)

class TestNetworkPage : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, while init and cleanup run around each test and each of its data rows. All tests
    // share one host and one plug-in, so whatever a test changes has to be undone by those two.
    void initTestCase();
    void init();
    void cleanup();

    void stateAnswerDrivesTheMainWindow_data();
    void stateAnswerDrivesTheMainWindow();
    void stateAnswerIsHandedOnAsReceived();
    void failedRequestsRetry();
    void onePollChainAfterManyResets();
    void deviceModeShowsItsRow_data();
    void deviceModeShowsItsRow();
    void chosenRowWritesItsMode_data();
    void chosenRowWritesItsMode();
    void operatorList_data();
    void operatorList();
    void registrationRequestPerMode_data();
    void registrationRequestPerMode();
    void rowOutsideTheListRegistersAutomatically();
    void failedManualRegistrationOffersAutomatic_data();
    void failedManualRegistrationOffersAutomatic();
    void waitDialogClosesOnEveryReply_data();
    void waitDialogClosesOnEveryReply();
    void successfulRegistrationsAnnounceTheChange();
    void registeredRowInManualMode();
    void manualRegistrationKeepsTheList();
    void typeChangeEmptiesTheList();
    void refusedTypeIsTold_data();
    void refusedTypeIsTold();
    void roamingNamesTheNetworkItIsOn();
    void failedStateAnswerShowsNoService();
    void pageFollowsSimAndConnection();
    void pageSignalRules();
    void resetClearsTheDisplays();

private:
    void settle();
    void simReady();
    void answerState(const BLNetworkInfo &info);
    void search(const Entries &entries);
    QStringList callsSince(int mark) const;
    int runningTimers() const;
    Rows tableRows() const;
    void setHideNational(bool on);

    // Declared first and so destroyed last: the host with the plug-in goes before the recorders,
    // the device and the environment it was using.
    ScopedCmEnvironment m_env{kQuietScale};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<ServiceRecorder> m_optionPanel;
    std::unique_ptr<PluginTestHost> m_host;
    CPluginBase *m_plugin = nullptr;
    // The scripted answers read m_info, m_mode and m_list at the moment of the request, so a test
    // changes the next answer by assigning to them.
    BLNetworkInfo m_info;
    int m_mode = 0;
    BLNetworkListCnf m_list;
    CComboBox *m_combo = nullptr;
    CTableWidget *m_table = nullptr;
    CZULDialog *m_wait = nullptr;
    CRadioButton *m_auto = nullptr;
    CRadioButton *m_manual = nullptr;
};

void TestNetworkPage::initTestCase()
{
    QVERIFY(m_env.isValid());
    CDataValue config;
    // The names are written before the host loads the plug-in. Codes such as 00199 or 99901 are
    // left out on purpose, so that tests can see which name is used without a configured one;
    // Alpha Plus begins with Alpha to catch rows merged on a partial name.
    QVERIFY(config.readFile(m_env.dataPath() + QStringLiteral("/OperatorConfig.xml")));
    CDataValue plmn(VALUE_TYPE_MAP);
    plmn.mapSet("00101", CDataValue(QStringLiteral("Alpha")));
    plmn.mapSet("00102", CDataValue(QStringLiteral("Alpha Plus")));
    plmn.mapSet("26201", CDataValue(QStringLiteral("Beta")));
    config.mapGet("NETWORK MODULE").mapSet("Plmn", plmn);
    QVERIFY(m_env.writeOperatorConfig(config));

    // The device and the recorders exist before the host starts, so requests or messages sent
    // while the plug-in loads would be caught.
    m_device.reset(new FakeDeviceHost);
    m_messages.reset(new MessageRecorder);
    QVERIFY(m_messages->watch("MESSAGE_NETWORK_STATE_CHANGED"));
    QVERIFY(m_messages->watch("MESSAGE_NETWORK_SELECTION_CHANGED"));
    m_optionPanel.reset(new ServiceRecorder);
    QVERIFY(m_optionPanel->provide(kOptionPanel));
    m_host.reset(new PluginTestHost);
    QVERIFY(m_host->addPluginFile(QStringLiteral(NETWORK_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    m_plugin = m_host->plugins().last();
    QCOMPARE(m_plugin->pluginName(), QStringLiteral("PluginNetworkSetting"));
    QCOMPARE(m_plugin->title(), QStringLiteral("NetworkSetting"));
    const auto pages = m_host->mainWindow()->settingPages();
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages.first().first, globalControlList()->value(QStringLiteral("NETWORK_BTN_PAGE")));
    QCOMPARE(pages.first().second, globalControlList()->value(QStringLiteral("NETWORK_WDT_MAIN")));

    m_combo = control<CComboBox>("NETWORK_CMB_TYPE");
    m_table = control<CTableWidget>("NETWORK_TAB_NETWORK");
    m_wait = control<CZULDialog>("NETWORK_DLG_WAIT");
    m_auto = control<CRadioButton>("NETWORK_RBT_AUTO");
    m_manual = control<CRadioButton>("NETWORK_RBT_MANUAL");
    QVERIFY(m_combo && m_table && m_wait && m_auto && m_manual);
    // Before a SIM is ready the page knows no type and is disabled, and the modem has not been
    // asked for anything.
    QCOMPARE(m_combo->count(), 4);
    QCOMPARE(m_combo->currentIndex(), -1);
    QCOMPARE(m_table->columnCount(), 2);
    QCOMPARE(m_table->columnWidth(0), 150);
    QVERIFY(m_auto->isChecked());
    QVERIFY(!control<CWidget>("NETWORK_WDT_TYPE")->isEnabled());
    QVERIFY(m_device->requests().isEmpty());
}

// Scripts a good answer for each request the page makes. Some tests call it again half-way to end
// the failures they scripted, which also resets m_info, m_mode and m_list.
void TestNetworkPage::init()
{
    m_info = registeredOn("00101");
    m_mode = 0;
    m_list = BLNetworkListCnf();
    m_device->script("MESSAGE_NETWORK_INIT", 0);
    // Captures this and not a copy of the state, so a later change of m_info reaches the polls
    // too.
    m_device->script("MESSAGE_NETWORK_GET_INFO", [this](const FakeDeviceHost::Request &, CDataValue &out) {
        GetDataValueFromStruct(m_info, out);
        return 0;
    });
    m_device->script("NETWORK_GET_MODE", [this](const FakeDeviceHost::Request &, CDataValue &out) {
        out = CDataValue(m_mode);
        return 0;
    });
    m_device->script("NETWORK_SET_MODE", 0);
    m_device->script("MESSAGE_NETWORK_GET_LIST", [this](const FakeDeviceHost::Request &, CDataValue &out) {
        GetDataValueFromStruct(m_list, out);
        return 0;
    });
    m_device->script("MESSAGE_NETWORK_SET", 0);
    m_device->script("NETWORK_SEARCH_CANCEL", 0);
}

// The order counts: the reset stops the timers first, then settle lets requests already queued run
// out, and the records are cleared last so that nothing of this test shows up in the next.
void TestNetworkPage::cleanup()
{
    m_plugin->reset();
    for (CMMessageBox *box : shownBoxes())
        box->hide();
    settle();
    m_device->clearRequests();
    m_messages->clear();
    m_optionPanel->clear();
    // Undoes the operator list rows that run without the feature.
    setHideNational(true);
    CTimeScale::setScale(kQuietScale);
}

// Waits twice because delivering an answer can queue the next request, as each step of the state
// chain does. A failure in here ends just this helper; the calling test goes on and is still
// marked as failed.
void TestNetworkPage::settle()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_device->queuedNames().isEmpty(), 10000);
    QCoreApplication::processEvents();
    QTRY_VERIFY_WITH_TIMEOUT(m_device->queuedNames().isEmpty(), 10000);
}

// Starts the chain as a SIM would and returns when init, state and mode have been answered.
void TestNetworkPage::simReady()
{
    const CDataValue imsi(QString::fromLatin1(kImsi));
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
    settle();
}

// Sends a state that was not asked for, which lets a test feed one exact answer without waiting
// for the poll.
void TestNetworkPage::answerState(const BLNetworkInfo &info)
{
    m_device->emitReport("MESSAGE_NETWORK_GET_INFO", value(info));
    settle();
}

void TestNetworkPage::search(const Entries &entries)
{
    m_list.lstItems = entries;
    control<CButton>("NETWORK_BTN_REF")->click();
    // The dialog is up as soon as click() returns, since the answer is not delivered before settle
    // runs.
    QVERIFY(m_wait->isVisible());
    QCOMPARE(dialogTitle(m_wait), QStringLiteral("Network search"));
    settle();
    // The two columns fill the list, however wide the skin makes it.
    QCOMPARE(m_table->columnWidth(0) + m_table->columnWidth(1), m_table->viewport()->width());
}

// Reduces each call after the mark to a short text: the common prefix is cut and the first value
// in the data is added, so a SETSIGNAL call with level 4 reads "SETSIGNAL=4". The mark is the
// number of calls made before the step under test.
QStringList TestNetworkPage::callsSince(int mark) const
{
    QStringList out;
    const auto calls = m_host->mainWindow()->calls();
    for (int i = mark; i < calls.size(); ++i) {
        const QByteArray name = calls.at(i).name.mid(int(qstrlen("MODULE_MESSAGE_MAINPLUGIN_")));
        const CDataValue &data = calls.at(i).data;
        const QByteArray key = data.mapGetKeys().value(0);
        out.append(QStringLiteral("%1=%2").arg(QString::fromLatin1(name), data.mapGet(key).asQString()));
    }
    return out;
}

// Counts the active timers among the plug-in's children, which shows whether a chain is waiting to
// ask again.
int TestNetworkPage::runningTimers() const
{
    int running = 0;
    for (QTimer *timer : m_plugin->findChildren<QTimer *>())
        running += timer->isActive() ? 1 : 0;
    return running;
}

// Reads both cells without a null test, relying on the page to fill both columns of each row.
Rows TestNetworkPage::tableRows() const
{
    Rows rows;
    for (int i = 0; i < m_table->rowCount(); ++i)
        rows.append({m_table->item(i, 0)->text(), m_table->item(i, 1)->text()});
    return rows;
}

// Switching the feature off removes the key instead of storing false. The settings are reloaded
// because the plug-in is already running when the file changes.
void TestNetworkPage::setHideNational(bool on)
{
    const QString file = m_env.dataPath() + QStringLiteral("/OperatorConfig.xml");
    CDataValue config;
    QVERIFY(config.readFile(file));
    CDataValue &network = config.mapGet("NETWORK MODULE");
    if (on)
        network.mapSet("HIDE_NATIONAL_FORBIDDEN_NETWORK", CDataValue(true));
    else
        network.mapRemove("HIDE_NATIONAL_FORBIDDEN_NETWORK");
    QVERIFY(config.saveFileAs(file));
    CPersoManager::reloadForTesting();
}

void TestNetworkPage::stateAnswerDrivesTheMainWindow_data()
{
    QTest::addColumn<BLNetworkInfo>("info");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("infoName");

    // Without an operator the reported level 3 must not be shown: the main window gets 6 instead.
    // The operator name and the roaming mark are cleared for roaming states 2 and 3, but not for 0
    // and 1.
    for (int roam : {0, 1, 2, 3}) {
        BLNetworkInfo none;
        none.nRoamState = roam;
        none.nSignalLevel = 3;
        QStringList calls{"SETSYSSRVSTATUS=0", "SETSIGNAL=6"};
        if (roam >= 2)
            calls << "SETOPERATORNAME=" << "SETROAMSTATUS=false";
        // "(Roaming)" follows the (empty) name as the service has always answered.
        QTest::addRow("no operator, roam %d", roam) << none << calls << (roam == 1 ? "(Roaming)" : "");
    }
    QTest::newRow("configured name") << registeredOn("00101")
                                     << QStringList{"SETOPERATORNAME=Alpha", "SETSIGNAL=4", "SETROAMSTATUS=false",
                                                    "SETSYSSRVSTATUS=5"}
                                     << "Alpha";
    // Code 00199 has no configured name, and the modem gives no long one, so the number itself is
    // shown.
    QTest::newRow("no configured name") << registeredOn("00199")
                                        << QStringList{"SETOPERATORNAME=00199", "SETSIGNAL=4",
                                                       "SETROAMSTATUS=false", "SETSYSSRVSTATUS=5"}
                                        << "00199";
    // The same code with a long name: that name now goes before the number.
    BLNetworkInfo longName = registeredOn("00199");
    longName.strLongName = QStringLiteral("Far Net");
    QTest::newRow("the modem's long name") << longName
                                           << QStringList{"SETOPERATORNAME=Far Net", "SETSIGNAL=4",
                                                          "SETROAMSTATUS=false", "SETSYSSRVSTATUS=5"}
                                           << "Far Net";
    // The alternative name reaches the main window alone; the summary keeps naming the operator
    // Alpha.
    BLNetworkInfo alt = registeredOn("00101");
    alt.nAltNameFlag = 2;
    alt.strAltName = QStringLiteral("Simnet");
    QTest::newRow("alternative name") << alt
                                      << QStringList{"SETOPERATORNAME=Simnet", "SETSIGNAL=4", "SETROAMSTATUS=false",
                                                     "SETSYSSRVSTATUS=5"}
                                      << "Alpha";
    // The flag without a name changes nothing, so the configured name must be shown instead of an
    // empty one.
    BLNetworkInfo flagOnly = alt;
    flagOnly.strAltName.clear();
    QTest::newRow("alternative flag, no name") << flagOnly
                                               << QStringList{"SETOPERATORNAME=Alpha", "SETSIGNAL=4",
                                                              "SETROAMSTATUS=false", "SETSYSSRVSTATUS=5"}
                                               << "Alpha";
    // Roaming adds its mark to the summary's name, while the main window gets the plain name and a
    // separate roaming call.
    BLNetworkInfo roaming = registeredOn("26201");
    roaming.nRoamState = 1;
    QTest::newRow("roaming") << roaming
                             << QStringList{"SETOPERATORNAME=Beta", "SETSIGNAL=4", "SETROAMSTATUS=true",
                                            "SETSYSSRVSTATUS=5"}
                             << "Beta(Roaming)";
}

void TestNetworkPage::stateAnswerDrivesTheMainWindow()
{
    QFETCH(BLNetworkInfo, info);
    QFETCH(QStringList, calls);
    QFETCH(QString, infoName);
    simReady();
    // Taken after the SIM is ready, so the calls made by the first state answer are not counted.
    const int mark = m_host->mainWindow()->calls().size();
    answerState(info);
    // Compares the order of the calls as well as their values.
    QCOMPARE(callsSince(mark), calls);
    const CDataValue summary =
        MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MESSAGE_NETWORK_GET_INFO_STR");
    QCOMPARE(summary.mapGetKeys(), (QVector<QByteArray>{"Name", "Rssi", "Mode"}));
    QCOMPARE(summary.mapGet("Name").asQString(), infoName);
    QCOMPARE(summary.mapGet("Rssi").asQString(), QString());
    QCOMPARE(summary.mapGet("Mode").asQString(), QStringLiteral("Auto"));
}

void TestNetworkPage::stateAnswerIsHandedOnAsReceived()
{
    simReady();
    // The chain: init, then the state; the first state asks for the mode, whose answer shows the page.
    QCOMPARE(m_device->requests().at(0).name, QByteArray("MESSAGE_NETWORK_INIT"));
    // The mode is asked for once although several answers have come in, because just a first state
    // or a changed selection mode leads to that question.
    QCOMPARE(m_device->requests().at(1).name, QByteArray("MESSAGE_NETWORK_GET_INFO"));
    QCOMPARE(m_device->requestsNamed("NETWORK_GET_MODE").size(), 1);
    QCOMPARE(m_optionPanel->callsNamed(kOptionPanel).size(), 1);
    QCOMPARE(m_optionPanel->calls().first().data.mapGet("Show").asBool(), true);
    QCOMPARE(m_optionPanel->calls().first().data.mapGet("ID").asQString(),
             QStringLiteral("IDS_MAIN_FRAME_SETTING_MENU_NETWORK"));

    const auto posts = m_messages->postsNamed("MESSAGE_NETWORK_STATE_CHANGED");
    QCOMPARE(posts.size(), 1);
    BLNetworkInfo handed;
    // The post carries the device's whole answer, so a receiver finds the state under the response
    // key and can unpack it into the same struct.
    QVERIFY(GetStructFromDataValue(posts.first().data.mapGet("IPCMSG_RESPONSE_DATA"), handed));
    QCOMPARE(handed.strOperatorName, QStringLiteral("00101"));
    QCOMPARE(posts.first().data.mapGet("IPCMSG_TYPE").asQString(), QStringLiteral("MESSAGE_NETWORK_GET_INFO"));

    // A change of selection mode asks for the mode again; an equal one does not.
    answerState(registeredOn("00101"));
    QCOMPARE(m_device->requestsNamed("NETWORK_GET_MODE").size(), 1);
    m_info = registeredOn("00101", 1);   // the polls from now on answer the same
    answerState(m_info);
    QCOMPARE(m_device->requestsNamed("NETWORK_GET_MODE").size(), 2);
    QVERIFY(m_manual->isChecked());
    QCOMPARE(MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MESSAGE_NETWORK_GET_INFO_STR")
                 .mapGet("Mode").asQString(),
             QStringLiteral("Manul"));
    // The option was already shown with the first mode answer; the second one must not announce it
    // again.
    QCOMPARE(m_optionPanel->callsNamed(kOptionPanel).size(), 1);
}

// Breaks one link of the chain after the other. While init fails, it is repeated; once it works,
// the failing state query is repeated; once that works, the failing mode query is.
void TestNetworkPage::failedRequestsRetry()
{
    CTimeScale::setScale(kFastScale);
    m_device->script("MESSAGE_NETWORK_INIT", 2001);
    m_device->script("NETWORK_GET_MODE", 3);
    simReady();
    QTRY_VERIFY(m_device->requestsNamed("MESSAGE_NETWORK_INIT").size() >= 3);   // every 10 ms (1000 scaled)
    // Lets the chain pass init, so that it gets stuck at the state query next.
    m_device->script("MESSAGE_NETWORK_INIT", 0);
    m_device->script("MESSAGE_NETWORK_GET_INFO", 1003);
    QTRY_VERIFY(m_device->requestsNamed("MESSAGE_NETWORK_GET_INFO").size() >= 3);
    // As no good state has come in so far, the failed queries are not announced to other pages.
    QVERIFY(m_messages->posts().isEmpty());
    // Restores all good answers, the mode's included, so the mode failure has to be scripted again
    // right after.
    init();
    m_device->script("NETWORK_GET_MODE", 3);
    QTRY_VERIFY(m_device->requestsNamed("NETWORK_GET_MODE").size() >= 3);
}

// Each reset followed by a ready SIM starts the chain anew. If a reset left the old chain running,
// 21 of them would be polling in the end, and both the timer count and the request rate would show
// it.
void TestNetworkPage::onePollChainAfterManyResets()
{
    CTimeScale::setScale(kFastScale);
    simReady();
    for (int i = 0; i < 20; ++i) {
        m_plugin->reset();
        simReady();
    }
    // One chain: one state timer of the plug-in running, and the requests keep coming, no more than
    // one per 5000 ms period however long they took (a coarse timer may fire 5 % early).
    QCOMPARE(runningTimers(), 1);
    m_device->clearRequests();
    QElapsedTimer clock;
    clock.start();
    // Six requests prove that the chain is still alive; the timer count alone would not show that
    // it keeps asking.
    QTRY_VERIFY_WITH_TIMEOUT(m_device->requestsNamed("MESSAGE_NETWORK_GET_INFO").size() >= 6, 60000);
    const int count = m_device->requestsNamed("MESSAGE_NETWORK_GET_INFO").size();
    // The shortest period allowed is 50 ms less 5 %, cut to 47 ms. If 240 ms have passed, 240 / 47
    // gives 5 periods, so up to 6 requests pass; the extra one may come right after the clock
    // starts.
    const qint64 periods = clock.elapsed() / qint64(CTimeScale::interval(5000) * 0.95);
    QVERIFY2(count <= periods + 1, qPrintable(QStringLiteral("%1 requests in %2 periods").arg(count).arg(periods)));
}

void TestNetworkPage::deviceModeShowsItsRow_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("row");
    // Modes 0, 1, 3 and 7 have a row of their own. Modes 2, 4 and 8 leave the combo without a row,
    // and 5, 6 and 9 appear as row 0.
    const QList<QPair<int, int>> rows = {{0, 0}, {1, 1}, {3, 2}, {7, 3}, {2, -1}, {4, -1}, {8, -1},
                                         {5, 0}, {6, 0}, {9, 0}};
    for (const auto &r : rows)
        QTest::addRow("mode %d", r.first) << r.first << r.second;
}

void TestNetworkPage::deviceModeShowsItsRow()
{
    QFETCH(int, mode);
    QFETCH(int, row);
    simReady();
    m_device->clearRequests();
    // Reported rather than asked for, so the request list cleared just before stays empty unless
    // showing the row causes a write.
    m_device->emitReport("NETWORK_GET_MODE", CDataValue(mode));
    settle();
    QCOMPARE(m_combo->currentIndex(), row);
    QVERIFY(m_device->requestsNamed("NETWORK_SET_MODE").isEmpty());   // showing a row writes nothing
    QVERIFY(control<CWidget>("NETWORK_WDT_TYPE")->isEnabled());
}

// The way back of the table above: the row number is not the mode, as row 2 writes 3 and row 3
// writes 7.
void TestNetworkPage::chosenRowWritesItsMode_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("mode");
    QTest::newRow("row 0") << 0 << 0;
    QTest::newRow("row 1") << 1 << 1;
    QTest::newRow("row 2") << 2 << 3;
    QTest::newRow("row 3") << 3 << 7;
}

void TestNetworkPage::chosenRowWritesItsMode()
{
    QFETCH(int, row);
    QFETCH(int, mode);
    // With no row shown at the start, choosing row 0 is a change as well; otherwise the combo
    // would emit nothing for it.
    m_mode = 8;   // no row shown
    simReady();
    QCOMPARE(m_combo->currentIndex(), -1);
    m_device->clearRequests();
    m_combo->setCurrentIndex(row);
    settle();
    const auto writes = m_device->requestsNamed("NETWORK_SET_MODE");
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.first().data.asInt(), mode);
    QCOMPARE(m_device->requestsNamed("NETWORK_GET_MODE").size(), 1);   // read again after the write
}

// In the entries, status 1 is shown as available, 2 as registered and 3 as forbidden. The
// technologies appear as tags, in the order in which they were merged.
void TestNetworkPage::operatorList_data()
{
    QTest::addColumn<int>("typeRow");
    QTest::addColumn<bool>("hideNational");
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<Rows>("rows");
    const QString avail = "IDS_SETTINGS_NETWORK_LIST_ITEM_AVAILABLE";
    const QString reg = "IDS_SETTINGS_NETWORK_LIST_ITEM_REGISTERED";
    const QString forb = "IDS_SETTINGS_NETWORK_LIST_ITEM_FORBIDDEN";

    QTest::newRow("one operator, two technologies") << 0 << true
        << Entries{entry("00101", 2, 0), entry("00101", 1, 2)} << Rows{{"Alpha (2G) (3G)", avail}};
    QTest::newRow("forbidden twice stays forbidden") << 0 << true
        << Entries{entry("26201", 3, 0), entry("26201", 3, 7)} << Rows{{"Beta (2G) (4G)", forb}};
    QTest::newRow("one registered row") << 0 << true
        << Entries{entry("26201", 2, 2)} << Rows{{"Beta (3G)", reg}};
    // Rows merge on an equal name, not on a shared beginning. The third entry joins the first one,
    // whose place in the list is kept, so Alpha Plus stays above Alpha.
    QTest::newRow("a name inside another stays apart") << 0 << true
        << Entries{entry("00102", 1, 2), entry("00101", 1, 0), entry("00102", 1, 0)}
        << Rows{{"Alpha Plus (3G) (2G)", avail}, {"Alpha (2G)", avail}};
    // One entry for each source of a name, in falling order: configured, long, short and at last
    // the number.
    QTest::newRow("unnamed by long, short, numeric name") << 0 << true
        << Entries{entry("00101", 1, 0), entry("99901", 1, 2, "Gamma Long", "Gamma"),
                   entry("99902", 2, 2, "", "Delta"), entry("99903", 1, 7)}
        << Rows{{"Alpha (2G)", avail}, {"Gamma Long (3G)", avail}, {"Delta (3G)", reg}, {"99903 (4G)", avail}};
    // An entry with status 0 is kept when its code has a configured name; a long name from the
    // modem is not enough, so Omega is dropped.
    QTest::newRow("unnamed without status dropped") << 0 << true
        << Entries{entry("99904", 0, 2, "Omega"), entry("00101", 0, 2)} << Rows{{"Alpha (3G)", ""}};
    // Alpha shares the first three digits of the SIM's number and is hidden when forbidden. Beta,
    // from another country, is still listed as forbidden.
    QTest::newRow("national forbidden hidden") << 0 << true
        << Entries{entry("00101", 3, 0), entry("26201", 3, 0)} << Rows{{"Beta (2G)", forb}};
    QTest::newRow("national forbidden without the feature") << 0 << false
        << Entries{entry("00101", 3, 0), entry("26201", 3, 0)} << Rows{{"Alpha (2G)", forb}, {"Beta (2G)", forb}};
    // A single-technology type lists that technology only, whatever the device found.
    const Entries allTechs{entry("00101", 1, 0), entry("26201", 1, 1), entry("00102", 1, 2),
                           entry("99901", 1, 7, "Z"), entry("99902", 1, 6, "Y"), entry("99903", 1, 3, "X"),
                           entry("99904", 1, 8, "W")};
    // Technologies 2 and 6 count as 3G here, 0, 1 and 3 as 2G, and 7 as 4G. Entry W with
    // technology 8 is listed under none of the three single types.
    QTest::newRow("row 1 (mode 1) lists 3G") << 1 << true << allTechs
        << Rows{{"Alpha Plus (3G)", avail}, {"Y (3G)", avail}};
    QTest::newRow("row 2 (mode 3) lists 2G") << 2 << true << allTechs
        << Rows{{"Alpha (2G)", avail}, {"Beta (2G)", avail}, {"X (2G)", avail}};
    QTest::newRow("row 3 (mode 7) lists 4G") << 3 << true << allTechs << Rows{{"Z (4G)", avail}};
}

void TestNetworkPage::operatorList()
{
    QFETCH(int, typeRow);
    QFETCH(bool, hideNational);
    QFETCH(Entries, entries);
    QFETCH(Rows, rows);
    // Done before the SIM is ready, so the whole run of this row sees the same setting.
    setHideNational(hideNational);
    // Turns the combo row into the mode the device reports, so that the page itself arrives at the
    // wanted row.
    m_mode = QList<int>{0, 1, 3, 7}.at(typeRow);
    simReady();
    QCOMPARE(m_combo->currentIndex(), typeRow);
    m_manual->click();   // manual: enables the search area and searches
    // The click has started a search of its own, answered with an empty list. It has to finish
    // first, so that the rows checked come from the search below.
    settle();
    search(entries);
    QVERIFY(!m_wait->isVisible());
    Rows shown;
    for (const auto &row : rows)
        shown.append({row.first, txt(row.second)});
    QCOMPARE(tableRows(), shown);
    // No row is selected after a search, so there is nothing to register on yet.
    QVERIFY(!control<CButton>("NETWORK_BTN_REG")->isEnabled());
}

void TestNetworkPage::registrationRequestPerMode_data()
{
    QTest::addColumn<int>("typeRow");
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("operatorName");
    QTest::addColumn<int>("accessTech");
    // Both entries become one row. In the three cases with two entries the request asks for the
    // technology listed last: 0 and 2 give 2, 7 and 0 give 0, and 0 and 1 give 1.
    const Entries twoTechs{entry("00101", 1, 0, "Alpha Long"), entry("00101", 1, 2)};
    QTest::newRow("mode 0, techs 0 and 2") << 0 << twoTechs << 2 << "00101" << 2;
    QTest::newRow("mode 0, tech 1") << 0 << Entries{entry("00101", 1, 1)} << 2 << "00101" << 1;
    // A network is asked for on a technology it was listed with, whatever the type.
    QTest::newRow("mode 0, tech 7") << 0 << Entries{entry("00101", 1, 7)} << 2 << "00101" << 7;
    QTest::newRow("mode 0, tech 3") << 0 << Entries{entry("00101", 1, 3)} << 2 << "00101" << 3;
    QTest::newRow("mode 0, techs 7 and 0") << 0 << Entries{entry("00101", 1, 7), entry("00101", 1, 0)} << 2 << "00101" << 0;
    QTest::newRow("mode 1") << 1 << Entries{entry("00101", 1, 2)} << 2 << "00101" << 2;
    QTest::newRow("mode 1, tech 6") << 1 << Entries{entry("00101", 1, 6)} << 2 << "00101" << 6;
    QTest::newRow("mode 3") << 2 << Entries{entry("00101", 1, 0), entry("00101", 1, 1)} << 2 << "00101" << 1;
    QTest::newRow("mode 3, tech 3") << 2 << Entries{entry("00101", 1, 3)} << 2 << "00101" << 3;
    QTest::newRow("mode 7") << 3 << Entries{entry("00101", 1, 7)} << 2 << "00101" << 7;
    // Without a number the request falls back to a name, and the format says which: 2 for the
    // number, 0 for the long name, 1 for the short one.
    QTest::newRow("long name when no number") << 0 << Entries{entry("", 1, 0, "Long Only", "Short")} << 0
                                              << "Long Only" << 0;
    QTest::newRow("short name last") << 0 << Entries{entry("", 1, 0, "", "Short Only")} << 1 << "Short Only" << 0;
}

void TestNetworkPage::registrationRequestPerMode()
{
    QFETCH(int, typeRow);
    QFETCH(Entries, entries);
    QFETCH(int, format);
    QFETCH(QString, operatorName);
    QFETCH(int, accessTech);
    m_mode = QList<int>{0, 1, 3, 7}.at(typeRow);
    simReady();
    m_manual->click();
    search(entries);
    // Entries of one operator must have merged, otherwise row 0 would not stand for all its
    // technologies.
    QCOMPARE(m_table->rowCount(), 1);
    m_device->clearRequests();
    m_table->selectRow(0);
    CButton *reg = control<CButton>("NETWORK_BTN_REG");
    QVERIFY(reg->isEnabled());
    // Holds back the answer, so the dialog can be looked at while the registration is still
    // running.
    m_device->hold(true);
    reg->click();
    QVERIFY(m_wait->isVisible());
    QVERIFY(!m_wait->closeButton()->isEnabled());   // no cancelling a registration
    QCOMPARE(dialogTitle(m_wait), QStringLiteral("Network registration"));
    m_device->hold(false);
    settle();

    QCOMPARE(m_device->requests().size() >= 2, true);
    // The registration goes first and the type is written after it, with the value the device had
    // before, so registering does not change the chosen type.
    QCOMPARE(m_device->requests().at(0).name, QByteArray("MESSAGE_NETWORK_SET"));
    QCOMPARE(m_device->requests().at(1).name, QByteArray("NETWORK_SET_MODE"));
    QCOMPARE(m_device->requests().at(1).data.asInt(), m_mode);
    BLNetworkSet sent;
    QVERIFY(GetStructFromDataValue(m_device->requests().at(0).data, sent));
    // A manual request carries flags 7 along with operator and technology; the automatic one
    // further down carries 1.
    QCOMPARE(sent.nRequestFlags, 7);
    QCOMPARE(sent.nSelectMode, 1);
    QCOMPARE(sent.nOperatorFormat, format);
    QCOMPARE(sent.strOperatorName, operatorName);
    QCOMPARE(sent.nAccessTech, accessTech);
}

void TestNetworkPage::rowOutsideTheListRegistersAutomatically()
{
    simReady();
    m_manual->click();
    search({entry("00101", 1, 0), entry("26201", 1, 0), entry("00102", 1, 0)});
    m_device->clearRequests();
    // Calls the plug-in's slot directly, since the table has three rows and could never send row
    // 5. The meta-object call also gets past the slot being protected.
    QMetaObject::invokeMethod(m_plugin, "setNetwork", Q_ARG(bool, false), Q_ARG(int, 5));
    // An automatic request runs without the wait dialog.
    QVERIFY(!m_wait->isVisible());
    settle();
    BLNetworkSet sent;
    QVERIFY(GetStructFromDataValue(m_device->requestsNamed("MESSAGE_NETWORK_SET").first().data, sent));
    QCOMPARE(sent.nRequestFlags, 1);
    QCOMPARE(sent.nSelectMode, 0);
    QCOMPARE(sent.strOperatorName, QString());
}

// A registration the modem refuses: the box says why, in the modem's own terms where the network
// refused, and asks whether to go back to automatic selection; Yes does, No keeps the manual one.
void TestNetworkPage::failedManualRegistrationOffersAutomatic_data()
{
    // A "+CME ERROR: n" arrives as 1100 + n, so 30 is 1130 and 111 is 1211. A "+CMS ERROR: n"
    // arrives as 3000 + n, so 500 is 3500.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("yes");
    QTest::newRow("+CME ERROR: 30") << 1130 << "there is no network service (error 30)" << true;
    QTest::newRow("+CME ERROR: 31") << 1131 << "the network did not answer in time (error 31)" << false;
    QTest::newRow("+CME ERROR: 32") << 1132 << "the network is forbidden, emergency calls only (error 32)" << true;
    QTest::newRow("+CME ERROR: 111") << 1211 << "the network is forbidden for this SIM card (error 111)" << false;
    QTest::newRow("+CME ERROR: 113") << 1213 << "the network allows no roaming in this area (error 113)" << true;
    QTest::newRow("+CME ERROR: 3") << 1103 << "the modem does not allow this (error 3)" << false;
    QTest::newRow("no answer in time") << 1002 << "the modem did not answer in time" << true;
    QTest::newRow("ERROR") << 1001 << "the modem refused" << false;
    QTest::newRow("+CME ERROR: 100") << 1200 << "the modem refused for an unknown reason (error 100)" << true;
    QTest::newRow("+CMS ERROR: 500") << 3500 << "the modem refused for an unknown reason (message error 500)" << false;
    QTest::newRow("no DeviceHost") << 2001 << "the modem is not reachable" << true;
}

void TestNetworkPage::failedManualRegistrationOffersAutomatic()
{
    QFETCH(int, code);
    QFETCH(QString, reason);
    QFETCH(bool, yes);
    simReady();
    m_manual->click();
    search({entry("26201", 1, 2)});
    // Scripted after the search, so that only the registration fails.
    m_device->script("MESSAGE_NETWORK_SET", code);
    m_table->selectRow(0);
    control<CButton>("NETWORK_BTN_REG")->click();
    settle();
    // Other pages must not hear of a change of network that did not happen.
    QVERIFY(m_messages->postsNamed("MESSAGE_NETWORK_SELECTION_CHANGED").isEmpty());
    const auto boxes = shownBoxes();
    QCOMPARE(boxes.size(), 1);
    CMMessageBox *box = boxes.first();
    QCOMPARE(box->getTextLabel()->text(),
             txt("IDS_SETTINGS_NETWORK_MSG_BOX_STATIC_REGISTER_FAILED").replace(QLatin1String("%s"), reason));
    QVERIFY(!box->getTextLabel()->text().contains(QLatin1String("%s")));
    QVERIFY(box->isWarning());   // a refusal carries the warning sign
    // A question, answered Yes or No.
    QList<QString> shown;
    // Looks at all four buttons the box can have, so one too many would be noticed as well as a
    // missing one.
    for (int i = 0; i < 4; ++i) {
        if (box->getButton(i)->isVisibleTo(box))
            shown << box->getButton(i)->text();
    }
    QCOMPARE(shown, (QList<QString>{txt("IDS_MSG_BOX_BUTTON_YES"), txt("IDS_MSG_BOX_BUTTON_NO")}));
    m_device->clearRequests();
    // The device accepts requests again, so whatever follows the click is due to the answer given
    // in the box.
    m_device->script("MESSAGE_NETWORK_SET", 0);
    box->getButton(yes ? 0 : 1)->click();
    settle();
    QVERIFY(!box->isVisible());
    const auto sets = m_device->requestsNamed("MESSAGE_NETWORK_SET");
    // With No there is no further request, and both the manual mode and the list stay, so the user
    // can try another row.
    if (!yes) {
        QVERIFY(sets.isEmpty());
        QVERIFY(m_manual->isChecked());
        QCOMPARE(m_table->rowCount(), 1);
        return;
    }
    // With Yes exactly one request goes out, now for automatic selection and without an operator.
    QCOMPARE(sets.size(), 1);
    BLNetworkSet sent;
    QVERIFY(GetStructFromDataValue(sets.first().data, sent));
    QCOMPARE(sent.nSelectMode, 0);
    QCOMPARE(sent.nRequestFlags, 1);
    // A failed automatic request is silent.
    QVERIFY(shownBoxes().isEmpty());
}

// Three outcomes for each of the two requests that open the dialog: success, an error from the
// modem and an unreachable DeviceHost. If one of them left the modal dialog open, the program
// would stay blocked.
void TestNetworkPage::waitDialogClosesOnEveryReply_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("code");
    for (const QByteArray &request : {QByteArray("MESSAGE_NETWORK_GET_LIST"), QByteArray("MESSAGE_NETWORK_SET")}) {
        for (int code : {0, 1100, 2001})
            QTest::addRow("%s %d", request.constData(), code) << request << code;
    }
}

void TestNetworkPage::waitDialogClosesOnEveryReply()
{
    QFETCH(QByteArray, request);
    QFETCH(int, code);
    simReady();
    m_manual->click();
    search({entry("00101", 1, 0)});
    QCOMPARE(m_table->rowCount(), 1);
    // Set after the first search, which has to succeed to give the later steps a row.
    m_device->script(request, code);
    if (request == "MESSAGE_NETWORK_GET_LIST") {
        control<CButton>("NETWORK_BTN_REF")->click();
    } else {
        m_table->selectRow(0);
        control<CButton>("NETWORK_BTN_REG")->click();
    }
    QVERIFY(m_wait->isVisible());
    // Delivering the answer is the sole event between the two checks, so it must be what closes
    // the dialog.
    settle();
    QVERIFY(!m_wait->isVisible());
    // A failed search keeps the list.
    if (request == "MESSAGE_NETWORK_GET_LIST" && code != 0)
        QCOMPARE(m_table->rowCount(), 1);
}

void TestNetworkPage::successfulRegistrationsAnnounceTheChange()
{
    simReady();
    m_manual->click();
    // Status 2 marks Alpha as registered from the start, so the mark has something to move away
    // from.
    search({entry("00101", 2, 0), entry("26201", 1, 2)});
    QCOMPARE(tableRows().at(0).second, txt("IDS_SETTINGS_NETWORK_LIST_ITEM_REGISTERED"));
    // Held, so that no state poll comes between the answers and the checks.
    m_device->hold(true);
    m_table->selectRow(1);
    control<CButton>("NETWORK_BTN_REG")->click();
    // Hands out the held answers one at a time until none is left, including those to requests
    // made by an earlier answer.
    while (m_device->deliverNext()) {
    }
    QCOMPARE(m_messages->count("MESSAGE_NETWORK_SELECTION_CHANGED"), 1);
    // The row marked before is available again, the chosen one registered.
    QCOMPARE(tableRows(), (Rows{{"Alpha (2G)", txt("IDS_SETTINGS_NETWORK_LIST_ITEM_AVAILABLE")},
                                {"Beta (3G)", txt("IDS_SETTINGS_NETWORK_LIST_ITEM_REGISTERED")}}));
    QCOMPARE(shownBoxes().size(), 1);
    QCOMPARE(shownBoxes().first()->getTextLabel()->text(),
             txt("IDS_SETTINGS_NETWORK_MSG_BOX_STATIC_REGISTER_SUCCESS"));
    QVERIFY(!shownBoxes().first()->isWarning());   // good news: the information sign
    // This box was made with button value 4 and shows the third button, index 2.
    shownBoxes().first()->getButton(2)->click();
    QVERIFY(m_manual->isChecked());

    // Back to automatic: announced as well, without a box, and the table is cleared.
    m_device->clearRequests();
    // Checking automatic unchecks manual, which empties the table, and the click then sends the
    // request.
    m_auto->click();
    while (m_device->deliverNext()) {
    }
    QCOMPARE(m_device->requestsNamed("MESSAGE_NETWORK_SET").size(), 1);
    // The count goes on from the manual registration, so 2 means one new announcement.
    QCOMPARE(m_messages->count("MESSAGE_NETWORK_SELECTION_CHANGED"), 2);
    QVERIFY(shownBoxes().isEmpty());
    QCOMPARE(m_table->rowCount(), 0);
    QVERIFY(!control<CWidget>("NETWORK_WDT_SEARCH")->isEnabled());
    // A second click while automatic sends nothing.
    m_auto->click();
    // Still one request: the page already holds automatic as its mode and ignores the click.
    QCOMPARE(m_device->requestsNamed("MESSAGE_NETWORK_SET").size(), 1);
    m_device->hold(false);
    settle();
}

void TestNetworkPage::registeredRowInManualMode()
{
    // Set before the SIM is ready, so that the very first state the page gets is a manual one.
    m_info = registeredOn("26201", 1);
    simReady();
    // The first state answer in manual mode lists the registered network once.
    QCOMPARE(tableRows(), (Rows{{"Beta (3G)", txt("IDS_SETTINGS_NETWORK_LIST_ITEM_REGISTERED")}}));
    search({entry("00101", 1, 0), entry("26201", 2, 2)});
    answerState(registeredOn("26201", 1));
    // The list found by a search must survive a state answer; replacing it with the registered
    // network alone would take the other rows away from the user.
    QCOMPARE(m_table->rowCount(), 2);
    // Hiding the page in manual mode shows the registered network only.
    qobject_cast<CWidget *>(globalControlList()->value(QStringLiteral("NETWORK_WDT_MAIN")))->hideOperation();
    QCOMPARE(tableRows(), (Rows{{"Beta (3G)", txt("IDS_SETTINGS_NETWORK_LIST_ITEM_REGISTERED")}}));
    QVERIFY(m_manual->isChecked());
}

void TestNetworkPage::manualRegistrationKeepsTheList()
{
    // Two operators without a configured name; the modem names the registered one by its code.
    simReady();
    m_manual->click();
    // Neither code has a configured name, so the rows take the modem's long names. One name begins
    // with the other, so a loose comparison would mark the wrong row.
    search({entry("99901", 1, 2, "Simnet"), entry("99902", 1, 2, "Simnet Two")});
    QCOMPARE(tableRows(), (Rows{{"Simnet (3G)", txt("IDS_SETTINGS_NETWORK_LIST_ITEM_AVAILABLE")},
                                {"Simnet Two (3G)", txt("IDS_SETTINGS_NETWORK_LIST_ITEM_AVAILABLE")}}));
    m_table->selectRow(1);
    control<CButton>("NETWORK_BTN_REG")->click();
    settle();
    // Closes the success box, which would otherwise stay open over the page for the rest of the
    // test.
    for (CMMessageBox *box : shownBoxes())
        box->hide();
    const Rows registered{{"Simnet (3G)", txt("IDS_SETTINGS_NETWORK_LIST_ITEM_AVAILABLE")},
                          {"Simnet Two (3G)", txt("IDS_SETTINGS_NETWORK_LIST_ITEM_REGISTERED")}};
    QCOMPARE(tableRows(), registered);
    // The next state answers, in manual mode, keep both rows under their names.
    answerState(registeredOn("99902", 1));
    QCOMPARE(tableRows(), registered);
    // The same answer again, since the first one follows the registration and later polls must not
    // undo what it left.
    answerState(registeredOn("99902", 1));
    QCOMPARE(tableRows(), registered);
    // Hiding the page in manual mode shows the registered one, under its name.
    qobject_cast<CWidget *>(globalControlList()->value(QStringLiteral("NETWORK_WDT_MAIN")))->hideOperation();
    // The single row left is built from what the plug-in remembered of the operator, so it has the
    // name and not the code.
    QCOMPARE(tableRows(), (Rows{{"Simnet Two (3G)", txt("IDS_SETTINGS_NETWORK_LIST_ITEM_REGISTERED")}}));
}

void TestNetworkPage::typeChangeEmptiesTheList()
{
    m_mode = 1;   // 3G only
    simReady();
    m_manual->click();
    settle();
    // Two operators, one for each type: in mode 1 the 2G entry is filtered out and one row
    // remains.
    search({entry("99901", 1, 2, "Simnet Two"), entry("99902", 1, 0, "Simnet Old")});
    QCOMPARE(tableRows(), (Rows{{"Simnet Two (3G)", txt("IDS_SETTINGS_NETWORK_LIST_ITEM_AVAILABLE")}}));
    m_table->selectRow(0);
    QVERIFY(control<CButton>("NETWORK_BTN_REG")->isEnabled());
    // 2G only: the 3G row found before is gone, and nothing of it can be registered.
    m_device->clearRequests();
    // Changed before the combo, because the plug-in reads the mode back after writing it. With the
    // old value the combo would return to row 1.
    m_mode = 3;   // the modem takes the new mode
    m_combo->setCurrentIndex(2);
    settle();
    QCOMPARE(m_device->requestsNamed("NETWORK_SET_MODE").size(), 1);
    QCOMPARE(m_combo->currentIndex(), 2);
    // The old rows do not fit the new type, so they go without waiting for another search.
    QCOMPARE(m_table->rowCount(), 0);
    QVERIFY(!control<CButton>("NETWORK_BTN_REG")->isEnabled());
    // The next search lists what the new type finds.
    search({entry("99901", 1, 2, "Simnet Two"), entry("99902", 1, 0, "Simnet Old")});
    QCOMPARE(tableRows(), (Rows{{"Simnet Old (2G)", txt("IDS_SETTINGS_NETWORK_LIST_ITEM_AVAILABLE")}}));
}

// A type the modem does not take: the box goes back to the type the device keeps, and the user is
// told why, naming the party that refused, instead of seeing the choice jump back without a word.
void TestNetworkPage::refusedTypeIsTold_data()
{
    // The last column tells what the read-back will find: the old mode after a true refusal, the
    // new one when just the answer was lost.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("modemTookIt");
    QTest::newRow("ERROR") << 1001 << "the modem refused" << false;
    QTest::newRow("+CME ERROR: 3") << 1103 << "the modem does not allow this (error 3)" << false;
    QTest::newRow("+CME ERROR: 30") << 1130 << "there is no network service (error 30)" << false;
    QTest::newRow("no DeviceHost") << 2001 << "the modem is not reachable" << false;
    QTest::newRow("+CMS ERROR: 302") << 3302 << "the modem does not allow this (message error 302)" << false;
    // The answer was lost, yet the modem has the new type: the read-back shows it, and the rows
    // found for the old type go.
    QTest::newRow("answer lost") << 1002 << "the modem did not answer in time" << true;
}

// A type the modem does not take: the box goes back to the type the device keeps, the user is told
// why, naming the party that refused, and the networks found for that type stay listed.
void TestNetworkPage::refusedTypeIsTold()
{
    QFETCH(int, code);
    QFETCH(QString, reason);
    QFETCH(bool, modemTookIt);
    m_mode = 1;   // 3G only
    simReady();
    m_manual->click();
    search({entry("99901", 1, 2, "Simnet Two"), entry("99902", 1, 0, "Simnet Old")});
    const Rows found{{"Simnet Two (3G)", txt("IDS_SETTINGS_NETWORK_LIST_ITEM_AVAILABLE")}};
    QCOMPARE(tableRows(), found);
    // Remembered because a refused choice has to end on this row again, although the user has
    // already moved the combo.
    const int before = m_combo->currentIndex();
    m_device->script("NETWORK_SET_MODE", code);
    // The write still answers with an error; only the mode read back afterwards differs. The page
    // has to believe the read-back and not the error.
    if (modemTookIt)
        m_mode = 3;
    m_combo->setCurrentIndex(2);
    settle();
    m_device->script("NETWORK_SET_MODE", 0);
    QCOMPARE(m_combo->currentIndex(), modemTookIt ? 2 : before);
    // Rows are dropped when the type has really changed and kept when it has not, in step with the
    // combo.
    QCOMPARE(tableRows(), modemTookIt ? Rows() : found);
    const auto boxes = shownBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->getTextLabel()->text(),
             txt("IDS_SETTINGS_NETWORK_MSG_BOX_STATIC_TYPE_REFUSED").replace(QLatin1String("%s"), reason));
    QVERIFY(boxes.first()->isWarning());
    // Over the main window, not under the wait dialog the search closed, which may still count as
    // the active window.
    QCOMPARE(boxes.first()->parentWidget(), static_cast<QWidget *>(m_host->mainWindow()->dialog()));
    if (modemTookIt)
        return;
    // The kept rows can still be registered on.
    boxes.first()->hide();
    // Keeping the rows is of use only if they still work, so one is selected and the register
    // button has to follow.
    m_table->selectRow(0);
    QVERIFY(control<CButton>("NETWORK_BTN_REG")->isEnabled());
}

// Roaming on a network other than the SIM's home: the SIM's provider name names the home network,
// so the main window, the summary and the page's registered row name the network the modem is on,
// by the name the modem gives it when nothing else names it.
void TestNetworkPage::roamingNamesTheNetworkItIsOn()
{
    // All sources of a name are filled except the configured one: the code 99902, the long name
    // and the SIM's provider name. The test shows which of them wins when roaming and which at
    // home.
    BLNetworkInfo roaming = registeredOn("99902", 1);
    roaming.strLongName = QStringLiteral("Simnet Two");
    roaming.nAltNameFlag = 2;
    roaming.strAltName = QStringLiteral("Simnet");
    roaming.nRoamState = 1;
    // Makes the answer to the first state query a roaming one as well, so the registered row is
    // built under the same conditions.
    m_info = roaming;
    simReady();
    QCOMPARE(tableRows(), (Rows{{"Simnet Two (3G)", txt("IDS_SETTINGS_NETWORK_LIST_ITEM_REGISTERED")}}));
    const int mark = m_host->mainWindow()->calls().size();
    answerState(roaming);
    // Compare the alternative name row of the first test: the same flag gives the provider's name
    // there, because that modem is not roaming.
    QCOMPARE(callsSince(mark), (QStringList{"SETOPERATORNAME=Simnet Two", "SETSIGNAL=4", "SETROAMSTATUS=true",
                                            "SETSYSSRVSTATUS=5"}));
    QCOMPARE(MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MESSAGE_NETWORK_GET_INFO_STR")
                 .mapGet("Name").asQString(),
             QStringLiteral("Simnet Two(Roaming)"));
    // Back home, the SIM's provider name is shown again.
    BLNetworkInfo home = roaming;
    // Code and long name change too, so the name Simnet expected below can come from the provider
    // name alone.
    home.strOperatorName = QStringLiteral("99901");
    home.strLongName = QStringLiteral("Simnet One");
    home.nRoamState = 0;
    const int back = m_host->mainWindow()->calls().size();
    answerState(home);
    QCOMPARE(callsSince(back).first(), QStringLiteral("SETOPERATORNAME=Simnet"));
}

void TestNetworkPage::failedStateAnswerShowsNoService()
{
    // A good state comes first, so that there is something on display for the failure to clear.
    simReady();
    answerState(registeredOn("26201"));
    // The modem answers the state query with an error: nothing of the last state stays shown.
    int mark = m_host->mainWindow()->calls().size();
    const int posted = m_messages->postsNamed("MESSAGE_NETWORK_STATE_CHANGED").size();
    // Comes with a non-zero code and no data, as a failed query does.
    m_device->emitReport("MESSAGE_NETWORK_GET_INFO", CDataValue(), 1003);
    settle();
    // Service 0 says that no network is known; a reset and an invalid SIM send 11 instead.
    QCOMPARE(callsSince(mark), (QStringList{"SETOPERATORNAME=", "SETSIGNAL=6", "SETROAMSTATUS=false",
                                            "SETSYSSRVSTATUS=0"}));
    // The pages that follow the network learn that no operator is known.
    const auto posts = m_messages->postsNamed("MESSAGE_NETWORK_STATE_CHANGED");
    QCOMPARE(posts.size(), posted + 1);
    BLNetworkInfo handed;
    // The result is not checked, because a failed answer need not hold a complete state. What
    // counts is that no operator name comes out of it.
    GetStructFromDataValue(posts.last().data.mapGet("IPCMSG_RESPONSE_DATA"), handed);
    QVERIFY(handed.strOperatorName.isEmpty());
    QCOMPARE(MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MESSAGE_NETWORK_GET_INFO_STR")
                 .mapGet("Name").asQString(),
             QString());
    // The next good answer shows the network again.
    mark = m_host->mainWindow()->calls().size();
    // One good answer is enough to recover; neither a reset nor a new SIM message is needed.
    answerState(registeredOn("26201"));
    QCOMPARE(callsSince(mark), (QStringList{"SETOPERATORNAME=Beta", "SETSIGNAL=4", "SETROAMSTATUS=false",
                                            "SETSYSSRVSTATUS=5"}));
}

void TestNetworkPage::pageFollowsSimAndConnection()
{
    CWidget *type = control<CWidget>("NETWORK_WDT_TYPE");
    CWidget *searchArea = control<CWidget>("NETWORK_WDT_SEARCH");
    simReady();
    QVERIFY(type->isEnabled());
    QVERIFY(!searchArea->isEnabled());   // automatic
    struct Row { int state; bool enabled; };
    // States 1, 2 and 3 lock the page, 4 and 0 open it again. The search area stays disabled
    // throughout, since enabling the page must not override the automatic mode.
    for (const Row row : {Row{1, false}, Row{2, false}, Row{3, false}, Row{4, true}, Row{0, true}}) {
        CDataValue data(VALUE_TYPE_MAP);
        data.mapSet("state", CDataValue(row.state));
        MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_CONNECT_STATE", &data);
        // Checked right after the post, with no wait between, so the page has to follow within the
        // same call.
        QCOMPARE(type->isEnabled(), row.enabled);
        QVERIFY(!searchArea->isEnabled());
    }
    // From here on the missing SIM outweighs the connection: state 0, which opened the page in the
    // loop, must now leave it disabled.
    MessageCenter::defaultCenter()->postModuleMessage("MESSAGE_PIN_INVALID_SIM_INVALID");
    QVERIFY(!type->isEnabled());
    CDataValue idle(VALUE_TYPE_MAP);
    idle.mapSet("state", CDataValue(0));
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_CONNECT_STATE", &idle);
    QVERIFY(!type->isEnabled());
    // No polling without a SIM: nothing is left pending that could ask.
    settle();
    QCOMPARE(runningTimers(), 0);
}

void TestNetworkPage::pageSignalRules()
{
    simReady();
    QCOMPARE(m_combo->currentIndex(), 0);
    m_device->clearRequests();
    // The row already shown writes nothing; another row writes once.
    m_combo->setCurrentIndex(0);
    m_combo->setCurrentIndex(2);
    settle();
    QCOMPARE(m_device->requestsNamed("NETWORK_SET_MODE").size(), 1);

    // The manual button searches, also again while manual; rejecting the search cancels it once.
    m_device->scriptSilent("MESSAGE_NETWORK_GET_LIST");
    m_manual->click();
    QVERIFY(m_wait->isVisible());
    // What the user does by closing the dialog; unlike hiding it, this emits the signal that
    // cancels the search.
    m_wait->reject();
    QVERIFY(!m_wait->isVisible());
    settle();
    QCOMPARE(m_device->requestsNamed("NETWORK_SEARCH_CANCEL").size(), 1);
    // The button is already checked, so toggled stays quiet and it is clicked that starts the
    // second search.
    m_manual->click();
    QCOMPARE(m_device->requestsNamed("MESSAGE_NETWORK_GET_LIST").size(), 2);
    init();
    // Ends the second search, which is still waiting, with an error, so that the dialog closes
    // before the next step.
    m_device->emitReport("MESSAGE_NETWORK_GET_LIST", CDataValue(), 2001);
    settle();
    // With no row selected the register button sends nothing.
    QVERIFY(!control<CButton>("NETWORK_BTN_REG")->isEnabled());
    // Calling click on a disabled button does nothing in Qt, so neither the page nor the modem may
    // notice it.
    QMetaObject::invokeMethod(globalControlList()->value(QStringLiteral("NETWORK_BTN_REG")), "click");
    settle();
    QVERIFY(m_device->requestsNamed("MESSAGE_NETWORK_SET").isEmpty());
}

void TestNetworkPage::resetClearsTheDisplays()
{
    simReady();
    // The calls made while the SIM became ready lie before this mark, which leaves the reset's own
    // calls to compare.
    const int mark = m_host->mainWindow()->calls().size();
    m_optionPanel->clear();
    QCOMPARE(runningTimers(), 1);   // the state poll
    m_plugin->reset();
    QCOMPARE(runningTimers(), 0);
    QCOMPARE(callsSince(mark), (QStringList{"SETOPERATORNAME=", "SETSIGNAL=6", "SETROAMSTATUS=false",
                                            "SETSYSSRVSTATUS=11"}));
    QCOMPARE(m_optionPanel->callsNamed(kOptionPanel).size(), 1);
    // The reset takes back the option that the first mode answer had shown.
    QCOMPARE(m_optionPanel->calls().first().data.mapGet("Show").asBool(), false);
    // The SIM going invalid keeps the operator name.
    simReady();
    const int mark2 = m_host->mainWindow()->calls().size();
    MessageCenter::defaultCenter()->postModuleMessage("MESSAGE_PIN_INVALID_SIM_INVALID");
    QCOMPARE(callsSince(mark2), (QStringList{"SETSIGNAL=6", "SETROAMSTATUS=false", "SETSYSSRVSTATUS=11"}));
}

// Creates a QApplication, which the widgets need, and runs the private slots as tests. The moc
// file is included below because the class is defined in this source file and not in a header.
QTEST_MAIN(TestNetworkPage)
#include "tst_network_page.moc"
