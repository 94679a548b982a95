// The toolkit page loaded from its plug-in file as Hubcontroller loads it: the start on SIM readiness,
// the dispatch of every command kind, the flags that gate it, and the page reset.
#include "UsatTestSupport.h"

#include <CPluginBase.h>
#include <LogCapture.h>
#include <MainWindowDouble.h>
#include <MessageCenter.h>
#include <PluginTestHost.h>
#include <ScopedCmEnvironment.h>

#include <QtWidgets/QListWidget>

using namespace usat;

namespace {

const char kIdleRefresh[] = "MODULE_PARAM_USAT_IDLE_REFREASH";

QStringList rows()
{
    QStringList texts;
    if (auto *list = qobject_cast<QListWidget *>(control(QStringLiteral("PLUGINUSAT_MAIN_LIST_MENU")))) {
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
    }
    return texts;
}

QAbstractButton *pageButton()
{
    return qobject_cast<QAbstractButton *>(control(QStringLiteral("PLUGINUSAT_BUTTON")));
}

} // namespace

class TestUsatPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void startRetriesUntilAMenuArrives();
    void dispatch_data();
    void dispatch();
    void commandsNeedAMenuAndASuccessfulReport();
    void endOfSessionClosesDialogsAndFreesTheMenu();
    void twoPressesOnOneCommandAnswerOnce();
    void idleTextAndTabChangeEnvelopes();
    void refreshResetsThePageThroughTheHost();
    void resetHidesTheButtonAndShowsTheUssdPage();
    void aChoiceAfterAResetReachesTheSim();

private:
    void simReady();
    // A page reset, then the start with the given answer to the start request.
    void restart(const QString &startAnswer, int code = 0);
    void command(const QString &text, int code = 0);

    LogCapture m_log;
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<PluginTestHost> m_host;
    int m_initCode = 0;
    QString m_initText;
};

void TestUsatPlugin::initTestCase()
{
    m_device.reset(new FakeDeviceHost);
    m_device->script("MESSAGE_SAT_INIT", [this](const FakeDeviceHost::Request &, CDataValue &response) {
        response = CDataValue(m_initText);
        return m_initCode;
    });
    m_device->script("MESSAGE_SAT_TERMINAL_RESPONSE", 0);
    m_device->script("MESSAGE_SAT_GET_CURRENT_PROACTIVE_COMMAND", 0);
    m_host.reset(new PluginTestHost);
    QVERIFY(m_host->addPluginFile(QStringLiteral(USAT_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));

    CPluginBase *plugin = m_host->plugins().last();
    QCOMPARE(plugin->pluginName(), QStringLiteral("PluginUSAT"));
    QCOMPARE(plugin->title(), QStringLiteral("PlugiUSAT"));
    QCOMPARE(plugin->getGUIFileName(), QStringLiteral("/PluginUSAT.xml"));
    QCOMPARE(m_host->mainWindow()->addedEntries(2), QList<QWidget *>{pageButton()});
    QVERIFY(pageButton()->isHidden());
    QVERIFY(control(QStringLiteral("PLUGINUSAT_MAIN")));
    const QStringList trace = m_log.linesContaining(QStringLiteral("/PluginUSAT.xml"));
    QCOMPARE(trace.size(), 1);
    QVERIFY(trace.first().contains(QStringLiteral("pluginusat")));
    m_host->mainWindow()->showPage(control(QStringLiteral("PLUGINUSAT_MAIN")));
}

void TestUsatPlugin::init()
{
    m_device->deliverAll();
    m_device->clearRequests();
    m_initCode = 0;
}

void TestUsatPlugin::simReady()
{
    const CDataValue imsi(QStringLiteral("262011234567812"));
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
    m_device->deliverAll();
}

void TestUsatPlugin::restart(const QString &startAnswer, int code)
{
    m_host->reset();
    m_initText = startAnswer;
    m_initCode = code;
    simReady();
    m_device->clearRequests();
}

void TestUsatPlugin::command(const QString &text, int code)
{
    m_device->emitReport("MESSAGE_SAT_PROACTIVE_CMD", CDataValue(text), code);
    m_device->deliverAll();
}

void TestUsatPlugin::startRetriesUntilAMenuArrives()
{
    m_host->reset();
    m_device->clearRequests();
    m_initText = QString();
    m_initCode = 2001;
    simReady();
    QCOMPARE(m_device->requestsNamed("MESSAGE_SAT_INIT").size(), 1);
    QVERIFY(pageButton()->isHidden());

    // The next readiness asks again; a menu starts the page.
    m_initCode = 0;
    m_initText = menu(QStringLiteral("Services"), {"Balance", "Top up", "News"});
    simReady();
    QCOMPARE(m_device->requestsNamed("MESSAGE_SAT_INIT").size(), 2);
    QCOMPARE(m_device->requestsNamed("MESSAGE_SAT_GET_CURRENT_PROACTIVE_COMMAND").size(), 1);
    QVERIFY(!pageButton()->isHidden());
    QCOMPARE(pageButton()->text(), QStringLiteral("Services"));
    QCOMPARE(rows(), (QStringList{"1. Balance", "2. Top up", "3. News"}));

    // Started: readiness asks nothing more.
    simReady();
    QCOMPARE(m_device->requestsNamed("MESSAGE_SAT_INIT").size(), 2);

    // A menu with no title and one item still shows the button.
    restart(menu(QString(), {"Only"}));
    QVERIFY(!pageButton()->isHidden());
    QCOMPARE(rows(), QStringList{"1. Only"});
}

void TestUsatPlugin::dispatch_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("posted");
    const QStringList ended{"AT+STGR=11,16,,\r"};
    QTest::newRow("launch browser") << "+STGI: 4,0" << QStringList();
    QTest::newRow("more time") << "+STGI: 5" << ended;
    QTest::newRow("provide local information") << "+STGI: 8,0" << ended;
    QTest::newRow("run at command") << "+STGI: 10,0" << ended;
    QTest::newRow("set up event list") << "+STGI: 16,04\r\n" << ended;
    QTest::newRow("timer management") << "+STGI: 25,0" << ended;
    QTest::newRow("open channel") << "+STGI: 26,0" << ended;
    QTest::newRow("unlisted number") << "+STGI: 99,1" << ended;
    QTest::newRow("no number") << "+STGI: x" << ended;
    QTest::newRow("language notification") << "+STGI: 24,0" << QStringList{"AT+STGR=24,32,00\r"};
    QTest::newRow("send dtmf") << "+STGI: 23,,\"1234\"" << QStringList{"AT+STGR=23,32,00\r"};
    QTest::newRow("idle mode text") << "+STGI: 18," + q("Hi") + ",0" << QStringList{"AT+STGR=18,0,\r"};
    QTest::newRow("set up call, no voice call page") << "+STGI: 15,0" << QStringList{"AT+STGR=15,34,\r"};
    QTest::newRow("play tone without a tone") << "+STGI: 6," + q("T") + ",,," << QStringList();
    QTest::newRow("send ss") << "+STGI: 13," + q("SS") << QStringList();
    QTest::newRow("send ussd") << "+STGI: 14," + q("USSD") << QStringList();
    QTest::newRow("send sms") << "+STGI: 12," + q("SMS") << QStringList();
    QTest::newRow("idle screen notification") << "+STGI: 256,1" << QStringList();
    QTest::newRow("user activity notification") << "+STGI: 257,1" << QStringList();
    QTest::newRow("end of session") << endOfSession() << QStringList();
    QTest::newRow("later menu") << menu(QStringLiteral("Services"), {"A", "B"}) << QStringList();
}

void TestUsatPlugin::dispatch()
{
    QFETCH(QString, command);
    QFETCH(QStringList, posted);
    restart(menu(QStringLiteral("Services"), {"Balance", "Top up"}));
    this->command(command);
    QCOMPARE(answers(*m_device), posted);
}

void TestUsatPlugin::commandsNeedAMenuAndASuccessfulReport()
{
    const QString decline = QStringLiteral("+STGI: 24,0");
    // Before any start answer.
    m_host->reset();
    m_device->clearRequests();
    command(decline);
    command(displayText(QStringLiteral("early")));
    QVERIFY(answers(*m_device).isEmpty());
    QVERIFY(!visible(QStringLiteral("PLUGINUSAT_DISPLAYTEXT_DIALOG")));

    // A start answer that is no menu starts nothing visible, and later commands are ignored.
    restart(displayText(QStringLiteral("Welcome")));
    QVERIFY(pageButton()->isHidden());
    command(decline);
    QVERIFY(answers(*m_device).isEmpty());
    simReady();
    QCOMPARE(m_device->requestsNamed("MESSAGE_SAT_INIT").size(), 0);

    // With the menu: a report with an error code is dropped, a good one answered.
    restart(menu(QStringLiteral("Services"), {"Balance", "Top up"}));
    command(decline, 1);
    QVERIFY(answers(*m_device).isEmpty());
    command(decline);
    QCOMPARE(answers(*m_device), QStringList{"AT+STGR=24,32,00\r"});
}

void TestUsatPlugin::endOfSessionClosesDialogsAndFreesTheMenu()
{
    restart(menu(QStringLiteral("Services"), {"Balance", "Top up"}));
    auto *list = qobject_cast<QListWidget *>(control(QStringLiteral("PLUGINUSAT_MAIN_LIST_MENU")));
    QWidget *ok = control(QStringLiteral("PLUGINUSAT_MAIN_BUTTON_OK"));
    command(endOfSession());  // the previous session's answer no longer counts
    list->setCurrentRow(1);
    QVERIFY(click(QStringLiteral("PLUGINUSAT_MAIN_BUTTON_OK")));
    QCOMPARE(answers(*m_device), QStringList{"AT+STGR=0,2,\r"});
    QVERIFY(!ok->isEnabled());
    // One choice per session.
    emit list->itemDoubleClicked(list->item(0));
    QCOMPARE(answers(*m_device).size(), 1);

    command(displayText(QStringLiteral("Your balance")));
    QVERIFY(visible(QStringLiteral("PLUGINUSAT_DISPLAYTEXT_DIALOG")));
    command(endOfSession());
    QVERIFY(!visible(QStringLiteral("PLUGINUSAT_DISPLAYTEXT_DIALOG")));
    QVERIFY(ok->isEnabled());
    list->setCurrentRow(0);  // as a double-click does
    emit list->itemDoubleClicked(list->item(0));
    QCOMPARE(answers(*m_device).last(), QStringLiteral("AT+STGR=0,1,\r"));
}

void TestUsatPlugin::twoPressesOnOneCommandAnswerOnce()
{
    restart(menu(QStringLiteral("Services"), {"Balance", "Top up"}));
    command(displayText(QStringLiteral("Hello")));
    QVERIFY(click(QStringLiteral("PLUGINUSAT_DISPLAYTEXT_BUTTON_BACK")));
    QVERIFY(click(QStringLiteral("PLUGINUSAT_DISPLAYTEXT_BUTTON_EXIT")));
    QCOMPARE(answers(*m_device), QStringList{"AT+STGR=1,17,\r"});
    // The second press closed the dialog.
    QVERIFY(!visible(QStringLiteral("PLUGINUSAT_DISPLAYTEXT_DIALOG")));
}

void TestUsatPlugin::idleTextAndTabChangeEnvelopes()
{
    restart(menu(QStringLiteral("Services"), {"Balance", "Top up"}));
    command(QStringLiteral("+STGI: 18,%1,0").arg(q(QStringLiteral("Welcome"))));
    const auto idle = m_host->mainWindow()->callsNamed("MODULE_PARAM_USAT_IDLE_MODE_TEXT");
    QVERIFY(!idle.isEmpty());
    QCOMPARE(idle.last().data.asQString(), QStringLiteral("Welcome"));

    command(QStringLiteral("+STGI: 256,1"));
    command(QStringLiteral("+STGI: 257,1"));
    m_device->clearRequests();
    // A change without its map says nothing about the main window.
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_TAB_CHANGED");
    QVERIFY(answers(*m_device).isEmpty());
    CDataValue tab(VALUE_TYPE_MAP);
    tab.mapSet("AppBusy", CDataValue(false));
    tab.mapSet("SatShow", CDataValue(true));
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_TAB_CHANGED", &tab);
    QCOMPARE(answers(*m_device), (QStringList{"AT+STGR=256\r", "AT+STGR=257\r"}));
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_TAB_CHANGED", &tab);
    QCOMPARE(answers(*m_device).size(), 2);

    // A busy main window holds the idle envelope back and a normal-priority text is refused as busy.
    command(QStringLiteral("+STGI: 256,1"));
    tab.mapSet("AppBusy", CDataValue(true));
    tab.mapSet("SatShow", CDataValue(false));
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_TAB_CHANGED", &tab);
    QCOMPARE(answers(*m_device).size(), 2);
    command(displayText(QStringLiteral("Busy?")));
    QCOMPARE(answers(*m_device).last(), QStringLiteral("AT+STGR=1,32,01\r"));
    QVERIFY(!visible(QStringLiteral("PLUGINUSAT_DISPLAYTEXT_DIALOG")));
    command(displayText(QStringLiteral("Urgent"), 1));
    QVERIFY(visible(QStringLiteral("PLUGINUSAT_DISPLAYTEXT_DIALOG")));
    tab.mapSet("AppBusy", CDataValue(false));
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_TAB_CHANGED", &tab);
    QCOMPARE(answers(*m_device).last(), QStringLiteral("AT+STGR=256\r"));
    QVERIFY(click(QStringLiteral("PLUGINUSAT_DISPLAYTEXT_BUTTON_OK")));  // its time-out stops
    QCOMPARE(answers(*m_device).last(), QStringLiteral("AT+STGR=1,0,\r"));
}

void TestUsatPlugin::refreshResetsThePageThroughTheHost()
{
    restart(menu(QStringLiteral("Services"), {"Balance", "Top up"}));
    const int refreshes = m_host->hostCalls().size();
    const int idleDrops = m_host->mainWindow()->callsNamed(kIdleRefresh).size();
    command(QStringLiteral("+STGI: 9,0"));
    QCOMPARE(m_host->hostCalls().size(), refreshes + 1);
    QCOMPARE(m_host->hostCalls().last().name, QByteArray("MODULE_MESSAGE_HUBCONTROLLER_USAT_IDLE_REFREASH"));
    QVERIFY(answers(*m_device).isEmpty());
    QVERIFY(pageButton()->isHidden());
    QCOMPARE(m_host->mainWindow()->callsNamed(kIdleRefresh).size(), idleDrops + 1);
    // The page waits for the SIM again.
    command(QStringLiteral("+STGI: 24,0"));
    QVERIFY(answers(*m_device).isEmpty());
}

void TestUsatPlugin::resetHidesTheButtonAndShowsTheUssdPage()
{
    restart(menu(QStringLiteral("Services"), {"Balance", "Top up"}));
    command(selectItem({1, 2}));
    QVERIFY(visible(QStringLiteral("PLUGINUSAT_SELECTITEM_DIALOG")));
    const int selects = m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET").size();

    m_host->deviceReset();
    QVERIFY(pageButton()->isHidden());
    QVERIFY(!visible(QStringLiteral("PLUGINUSAT_SELECTITEM_DIALOG")));
    QVERIFY(pageButton()->text().isEmpty());
    const auto calls = m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET");
    QCOMPARE(calls.size(), selects + 1);
    QCOMPARE(calls.last().data.mapGet("Index").asInt(), 2);
    QCOMPARE(calls.last().data.mapGet("ButtonName").asQString(), QStringLiteral("USSD_BTN_PAGE"));

    // The next start posts the start requests again.
    m_device->clearRequests();
    m_initText = menu(QStringLiteral("Services"), {"Balance", "Top up"});
    simReady();
    QCOMPARE(m_device->requestsNamed("MESSAGE_SAT_INIT").size(), 1);
    QCOMPARE(m_device->requestsNamed("MESSAGE_SAT_GET_CURRENT_PROACTIVE_COMMAND").size(), 1);
    QVERIFY(!pageButton()->isHidden());

    // The current page of a main window hidden away is left for the USSD page too; a page not current is not.
    QWidget *page = control(QStringLiteral("PLUGINUSAT_MAIN"));
    page->window()->hide();
    m_host->deviceReset();
    QCOMPARE(m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET").size(), selects + 2);
    page->hide();
    m_host->deviceReset();
    QCOMPARE(m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET").size(), selects + 2);
    m_host->mainWindow()->showPage(page);
}

void TestUsatPlugin::aChoiceAfterAResetReachesTheSim()
{
    restart(menu(QStringLiteral("Services"), {"Balance", "Top up"}));
    command(endOfSession());
    auto *list = qobject_cast<QListWidget *>(control(QStringLiteral("PLUGINUSAT_MAIN_LIST_MENU")));
    list->setCurrentRow(0);
    QVERIFY(click(QStringLiteral("PLUGINUSAT_MAIN_BUTTON_OK")));
    QCOMPARE(answers(*m_device), QStringList{"AT+STGR=0,1,\r"});

    // The modem goes before the SIM sends its next command: the new session owes nothing yet.
    restart(menu(QStringLiteral("Services"), {"Balance", "Top up"}));
    list->setCurrentRow(1);
    QVERIFY(click(QStringLiteral("PLUGINUSAT_MAIN_BUTTON_OK")));
    QCOMPARE(answers(*m_device), QStringList{"AT+STGR=0,2,\r"});
}

QTEST_MAIN(TestUsatPlugin)
#include "tst_usat_plugin.moc"
