// The connection page plug-in in the shared test host: its names, init, combine, reset and close.
#include "ConnectWorld.h"

#include "pluginconnect.h"

#include <CChildButton.h>
#include <CMMessageBox.h>
#include <CTimeScale.h>
#include <CZULMessageLabel.h>
#include <CMutiLanguage.h>
#include <CObjectFactory.h>
#include <LogCapture.h>
#include <MainWindowDouble.h>
#include <PluginTestHost.h>

#include <QtCore/QFile>
#include <QtWidgets/QApplication>

namespace {

// The shipped profile page description.
void writeProfileDescription(const QString &skinPath)
{
    const QString target = skinPath + QStringLiteral("/PluginProfile.xml");
    QFile::remove(target);
    QVERIFY(QFile::copy(QStringLiteral(SHIPPED_PROFILE_SKIN), target));
}

QList<QObject *> managersOf(QObject *plugin)
{
    QList<QObject *> out;
    for (QObject *child : plugin->children()) {
        if (qstrcmp(child->metaObject()->className(), "CConnectManager") == 0)
            out << child;
    }
    return out;
}

} // namespace

class TestConnectPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void nothingBeforeInit();
    void namesAndOneManager();
    void combineHandsTheProfileEntriesToTheMainWindow();
    void bothPageClassesAreCreatableByName();
    void resetTakesTheLinkDown();
    void withoutTheDeviceConnectOffersNothing();
    void closeAppWhenConnectedFilesOneRecord();

private:
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<ScriptedConnectionService> m_service;
    std::unique_ptr<MessageRecorder> m_states;
    std::unique_ptr<ServiceRecorder> m_usage;
    std::unique_ptr<PluginTestHost> m_host;
    std::unique_ptr<QWidget> m_controls;
    CPluginBase *m_plugin = nullptr;
    QWidget *m_menuButton = nullptr;  // as combine() found it
    QWidget *m_page = nullptr;        // the profile page of the first init
    LogCapture m_log;
};

void TestConnectPlugin::initTestCase()
{
    QVERIFY(m_env.isValid());
    m_service.reset(new ScriptedConnectionService);
    m_states.reset(new MessageRecorder);
    m_states->watch("MODULE_MESSAGE_CONNECT_STATE");
    m_usage.reset(new ServiceRecorder);
    m_usage->provide("MODULE_MESSAGE_STATISTICS_SAVE_TO_FILE");
    CMainAppGlobal::systemMapSet(QStringLiteral("General"), QStringLiteral("MacConnectionType"), CDataValue("PPP"));
    // The main window's connect controls, which the double does not have.
    m_controls.reset(new QWidget);
    globalControlList()->insert(QStringLiteral("PLUGINMAIN_MAIN_CONNECTBUTTON"),
                                new CButton(QStringLiteral("PLUGINMAIN_MAIN_CONNECTBUTTON"), nullptr, m_controls.get()));
    globalControlList()->insert(QStringLiteral("PLUGINMAIN_MAIN_NODEVICE_ICONLABEL"),
                                new CLabel(QStringLiteral("PLUGINMAIN_MAIN_NODEVICE_ICONLABEL"), nullptr, m_controls.get()));
    writeProfileDescription(CMainAppGlobal::getSkinPath());

    m_host.reset(new PluginTestHost);
    QVERIFY(m_host->addPluginFile(QStringLiteral(CONNECT_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    for (CPluginBase *plugin : m_host->plugins()) {
        if (plugin->pluginName() == QLatin1String("PluginConnect"))
            m_plugin = plugin;
    }
    QVERIFY(m_plugin);
    m_menuButton = globalControlList()->value(QStringLiteral("PLUGINCONNECT_PROFILE_MENU_BUTTON"));
    m_page = globalControlList()->value(QStringLiteral("PLUGINCONNECT_PROFILE_WIDGET"));
}

void TestConnectPlugin::cleanupTestCase()
{
    m_host.reset();
    m_controls.reset();
}

void TestConnectPlugin::nothingBeforeInit()
{
    // An in-process object of the same class, never initialised.
    CPluginConnect plugin;
    LogCapture log;
    const int tips = m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SETTRAYTIP").size();
    plugin.loadLanguage();
    plugin.closeApp();
    plugin.reset();
    QVERIFY(log.lines().isEmpty());
    QCOMPARE(m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SETTRAYTIP").size(), tips);
    QVERIFY(managersOf(&plugin).isEmpty());
    QVERIFY(!plugin.connectManager());
}

void TestConnectPlugin::namesAndOneManager()
{
    QCOMPARE(m_plugin->pluginName(), QStringLiteral("PluginConnect"));
    QCOMPARE(m_plugin->title(), QStringLiteral("PluginConnect"));
    QCOMPARE(m_plugin->getGUIFileName(), QStringLiteral("/PluginProfile.xml"));
    QCOMPARE(managersOf(m_plugin).size(), 1);
    QVERIFY(MessageCenter::defaultCenter()->hasModuleService("MODULE_MESSAGE_CONNECT_CORRESPOND"));
    m_plugin->init();
    QCOMPARE(managersOf(m_plugin).size(), 1);
}

void TestConnectPlugin::combineHandsTheProfileEntriesToTheMainWindow()
{
    const auto calls = m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_ADDSETTINGWIDGET");
    QCOMPARE(calls.size(), 1);
    const CDataValue &entries = calls.first().data;
    QCOMPARE(entries.mapGetKeys(), (QVector<QByteArray>{"Button", "Page"}));
    QVERIFY(qobject_cast<CChildButton *>(m_menuButton));
    QCOMPARE(entries.addressMapGet("Button"), quintptr(m_menuButton));
    // The page of the description, found as the profile page.
    QVERIFY(m_page);
    QCOMPARE(m_page->metaObject()->className(), "CProfileWidget");
    QCOMPARE(entries.addressMapGet("Page"), quintptr(m_page));
    // The first tray tip went to the main window.
    QCOMPARE(m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SETTRAYTIP").size(), 1);
    // A language change sends it again.
    m_plugin->loadLanguage();
    QCOMPARE(m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SETTRAYTIP").size(), 2);
}

void TestConnectPlugin::bothPageClassesAreCreatableByName()
{
    // The host registered them before init, so the description's dialog was made as the dialog class,
    // inside the page. (The plug-in's classes are its own copies: compare them by name.)
    QWidget *dialog = globalControlList()->value(QStringLiteral("PLUGINCONNECT_PROFILE_MACADVANCED_DLG"));
    QVERIFY(dialog);
    QCOMPARE(dialog->metaObject()->className(), "CProfileAdvanced");
    QCOMPARE(dialog->parentWidget(), globalControlList()->value(QStringLiteral("PLUGINCONNECT_PROFILE_WIDGET")));
    QVERIFY(dialog->isModal());
    for (const char *name : {"CProfileAdvanced", "CProfileWidget"}) {
        std::unique_ptr<QObject> made(CObjectFactory::getInstance()->createObject(name, QStringLiteral("MADE"), nullptr, nullptr));
        QVERIFY(made);
        QCOMPARE(made->metaObject()->className(), name);
    }
}

void TestConnectPlugin::resetTakesTheLinkDown()
{
    postDeviceAndNetworkReady();
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    QTRY_COMPARE_WITH_TIMEOUT(m_states->postsNamed("MODULE_MESSAGE_CONNECT_STATE").size(), 2, 20000);  // 1, 2

    m_log.clear();
    m_states->clear();
    m_service->link = 4;  // the device is gone: the service no longer sees a link
    m_host->reset();
    QVERIFY(m_log.contains(QStringLiteral("Device is removed or system is sleep, reset connect Module!")));
    QVERIFY(m_log.contains(QStringLiteral("Device is removed or system is sleep!")));
    // The link goes down through the service's answers; no record is filed twice, no redial.
    QTRY_VERIFY_WITH_TIMEOUT(!m_states->posts().isEmpty()
                                 && m_states->posts().last().data.mapGet("state").asInt() == 4, 20000);
    // The next press finds the device gone.
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    QCOMPARE(m_service->requests("MESSAGE_CONNECT_DIALUP"), 1);
}

void TestConnectPlugin::withoutTheDeviceConnectOffersNothing()
{
    auto *button = qobject_cast<CButton *>(globalControlList()->value(QStringLiteral("PLUGINMAIN_MAIN_CONNECTBUTTON")));
    auto *icon = qobject_cast<CLabel *>(globalControlList()->value(QStringLiteral("PLUGINMAIN_MAIN_NODEVICE_ICONLABEL")));
    QVERIFY(button && icon);
    // The message boxes hang on the main window.
    globalControlList()->insert(QStringLiteral("PLUGINMAIN_MAIN"), m_controls.get());
    m_service->link = 4;
    postDeviceAndNetworkReady();
    QVERIFY(button->isEnabled());

    // The device goes.
    m_host->reset();
    QVERIFY(!button->isEnabled());
    QCOMPARE(icon->objectName(), QStringLiteral("PLUGINMAIN_MAIN_NODEVICE_ICONLABEL"));
    // A press that still arrives (the tray's connect item) dials nothing and offers no redial.
    const int dials = m_service->requests("MESSAGE_CONNECT_DIALUP");
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    QTest::qWait(CTimeScale::interval(5000));
    QCOMPARE(m_service->requests("MESSAGE_CONNECT_DIALUP"), dials);
    QStringList shown;
    for (QWidget *widget : QApplication::allWidgets()) {
        auto *box = qobject_cast<CMMessageBox *>(widget);
        if (box && box->isVisible()) {
            shown << box->getTextLabel()->text();
            QVERIFY(box->getButton(2)->text() != localizedString(QStringLiteral("IDS_MAIN_FRAME_REDIAL_BUTTON_REDIAL")));
            box->hide();
        }
    }
    QCOMPARE(shown, QStringList{localizedString(QStringLiteral("IDS_MAIN_FRAME_STATIC_PROMPT_DEVICE_INVALID"))});
    QVERIFY(!button->isEnabled());

    // The device is back and its SIM ready: Connect can be pressed again, and the dot shows the
    // look of the start, not the one of a failed dial.
    postDeviceAndNetworkReady();
    QVERIFY(button->isEnabled());
    QCOMPARE(icon->objectName(), QStringLiteral("PLUGINMAIN_MAIN_NODEVICE_ICONLABEL"));
    globalControlList()->remove(QStringLiteral("PLUGINMAIN_MAIN"));
}

void TestConnectPlugin::closeAppWhenConnectedFilesOneRecord()
{
    const QString logFile = m_env.userDataPath() + QStringLiteral("/ConnectLog.config");
    CDataValue before;
    before.readFile(logFile);
    const unsigned records = before.arrayCount();

    // Not connected: nothing is filed.
    m_log.clear();
    m_host->closeApp();
    QVERIFY(m_log.contains(QStringLiteral("Quit Helmdeck!")));
    QVERIFY(!m_log.contains(QStringLiteral("Record current connect log before close app when connected!")));
    QVERIFY(m_usage->calls().isEmpty());

    // Connected again, then the application closes.
    m_service->link = 0;
    postDeviceAndNetworkReady();
    m_service->counters.nReceivedBytes = 4096;
    const int polls = m_service->requests("MESSAGE_CONNECT_GET_STATISTICS");
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    QTRY_VERIFY_WITH_TIMEOUT(m_service->requests("MESSAGE_CONNECT_GET_STATISTICS") >= polls + 2, 20000);
    m_states->clear();
    m_log.clear();
    const int disconnects = m_service->requests("MESSAGE_CONNECT_DISCONNECT");
    m_host->closeApp();
    QVERIFY(m_log.contains(QStringLiteral("Record current connect log before close app when connected!")));
    QVERIFY(m_states->posts().isEmpty());  // no broadcast at close
    QCOMPARE(m_service->requests("MESSAGE_CONNECT_DISCONNECT"), disconnects);  // the link is left up
    const auto saved = m_usage->callsNamed("MODULE_MESSAGE_STATISTICS_SAVE_TO_FILE");
    QCOMPARE(saved.size(), 1);
    BLGetStatisticsCnf cnf;
    QVERIFY(GetStructFromDataValue(saved.first().data, cnf));
    QCOMPARE(cnf.connectState.nState, 0);
    QCOMPARE(cnf.statistics.nReceivedBytes, 4096);
    QVERIFY(cnf.statistics.nDuration >= 1);
    CDataValue after;
    QVERIFY(after.readFile(logFile));
    QCOMPARE(after.arrayCount(), records + 1);
    QCOMPARE(after.arrayGet(after.arrayCount() - 1).mapGet("DownloadFlow").asQString(),
             QStringLiteral("4.00 ") + localizedString(QStringLiteral("IDS_COMMON_STATISTIC_UNIT_KB")));
    // The state is 0 now: a second close files nothing more.
    m_host->closeApp();
    CDataValue again;
    QVERIFY(again.readFile(logFile));
    QCOMPARE(again.arrayCount(), records + 1);
}

QTEST_MAIN(TestConnectPlugin)
#include "tst_connect_plugin.moc"
