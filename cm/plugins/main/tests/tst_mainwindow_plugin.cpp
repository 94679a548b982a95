// The plug-in object and its description: what the window is built from, what it registers, and
// what it hands to the main window in which order.
#include "ShellTestWorld.h"

#include <CCoreBase.h>
#include <CCreateObject.h>
#include <CMainAppGlobal.h>
#include <CObjectFactory.h>
#include <CSingleButton.h>
#include <MainWindowDouble.h>
#include <MessageCenter.h>

#include <QtTest/QtTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>

namespace {
// Depth first over "Childlist" maps, as the framework looks up a look's node.
bool descriptionHasNode(const CDataValue &map, const QByteArray &id)
{
    // A value that is not a map ends the descent, so a node whose "Childlist" does not come back
    // as a map counts as a leaf and the search goes on with its next sibling.
    if (!map.isObject())
        return false;
    for (const QByteArray &key : map.mapGetKeys()) {
        if (key == id)
            return true;
        // The keys of a map are node ids and the value under an id holds that node's properties,
        // so one level down means the id first and then its "Childlist". A node C inside B inside
        // A is reached as A, Childlist, B, Childlist, C. The first match ends the whole search.
        if (descriptionHasNode(map.mapGet(key).mapGet("Childlist"), id))
            return true;
    }
    return false;
}

// One hand-over call in comparable form. Widgets are kept by object name rather than by pointer,
// so entries can be checked against ids of the description and stay valid whatever becomes of the
// widgets.
struct Added {
    QByteArray service;
    int index;
    QString button;
    QString page;
};

// Turns the recorded calls into entries without sorting or filtering. combineOrder relies on this,
// since it reads the order of the calls from the positions in the list.
QList<Added> added(const ServiceRecorder &recorder)
{
    QList<Added> list;
    for (const ServiceRecorder::Call &call : recorder.calls()) {
        // The message carries its widgets as plain addresses. reinterpret_cast neither checks nor
        // adjusts them, so this holds only for addresses that were stored from a QWidget pointer.
        auto *button = reinterpret_cast<QWidget *>(call.data.addressMapGet("Button"));
        auto *page = reinterpret_cast<QWidget *>(call.data.addressMapGet("Page"));
        // A null address becomes an empty name, so a call that brings no page shows up as an empty
        // page instead of crashing here.
        list.append({call.name, int(call.data.addressMapGet("Index")), button ? button->objectName() : QString(),
                     page ? page->objectName() : QString()});
    }
    return list;
}
} // namespace

// QtTest runs the private slots in the order of their declaration, and they share the single
// m_world. Some leave changes behind: a different tray icon, replaced services, changed "General"
// entries. A new test therefore has to be placed with regard to what ran before it.
class TestMainWindowPlugin : public QObject
{
    Q_OBJECT
    ShellTestWorld m_world;

    // Takes the two hand-over services over and runs the plug-in's combine again.
    QList<Added> combineAgain()
    {
        // The recorder lives only as long as this call. added() copies names and numbers out of
        // it, so the returned list does not depend on it.
        ServiceRecorder recorder;
        recorder.provide("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET");
        recorder.provide("MODULE_MESSAGE_MAINPLUGIN_ADDSETTINGWIDGET");
        // Both services have to be provided before this call, or the hand-overs would not reach
        // the recorder.
        m_world.shellPlugin()->combine();
        return added(recorder);
    }

private slots:
    void initTestCase()
    {
        QString error;
        // When a check in initTestCase fails, QtTest skips the test functions. That is why the
        // later slots use the world and its dialog without checking again that the start worked.
        QVERIFY2(m_world.start(&error), qPrintable(error));
        QVERIFY(m_world.dialog());
    }

    void pluginIdentity()
    {
        CPluginBase *plugin = m_world.shellPlugin();
        QVERIFY(plugin);
        QCOMPARE(plugin->title(), QStringLiteral("PluginMain"));
        QCOMPARE(plugin->getGUIFileName(), QStringLiteral("/PluginMain.xml"));
        QVERIFY(plugin->isMainFrame());
        QVERIFY(plugin->isChangeSkin());
        QVERIFY(!plugin->isTemplate());
        // QCOMPARE needs the same type on both sides, hence the cast to the base class pointer.
        QCOMPARE(plugin->getWidget(), static_cast<QWidget *>(m_world.dialog()));
        // className() names the exact class, so a dialog of a derived class with its own Q_OBJECT
        // would not pass here, unlike in descriptionControls, which uses inherits().
        QCOMPARE(m_world.dialog()->metaObject()->className(), "CMainDialog");
    }

    // Pairs ids with the class expected for each. The ids must match the description letter by
    // letter, including unusual spellings such as AUTO_CONNECTIN_BTN_APPLY, because they are used
    // for the lookup as they stand.
    void descriptionControls_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("className");
        const QList<QPair<const char *, const char *>> controls = {
            {"PLUGINMAIN_MAIN", "CMainDialog"},
            {"PLUGINMAIN_MAIN_TOPWIDGET", "CLabel"},
            {"PLUGINMAIN_MAIN_MAINPANEL", "CMainPanel"},
            {"PLUGINMAIN_MAIN_BOTTOMWIDGET", "CWidget"},
            {"PLUGINMAIN_MAIN_MINBUTTON", "CButton"},
            {"PLUGINMAIN_MAIN_MAXBUTTON", "CButton"},
            {"PLUGINMAIN_MAIN_CLOSEBUTTON", "CButton"},
            {"PLUGINMAIN_MAIN_CONNECTBUTTON", "CButton"},
            {"PLUGINMAIN_MAIN_CONNECT_STATUSLABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_SIGNALNONELABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_OPERATORNAMELABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_WAITING", "CLabel"},
            {"PLUGINMAIN_MAIN_ROAMLABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_NODEVICE_ICONLABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_SMSINCOMING_LABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_SMSINCOMINGNUMBER_LABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_SMSFULL_LABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_DOWNLOADICONLABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_DOWNLOADTEXTLABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_UPLOADICONLABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_UPLOADTEXTLABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_SETTINGSDIALOG", "CWidget"},
            {"PLUGINMAIN_MAIN_SYSSRVNONELABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_SYSSRV2GGPRSLABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_SYSSRV2GEDGELABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_SYSSRV3GUMTSLABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_SYSSRV3GHSDPALABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_SYSSRV3GHSPALABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_SYSSRV3GHSUPALABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_SYSSRV3GDCHSPALABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_SYSSRV4GLTELABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_SYSSRV2GGSMLABEL", "CLabel"},
            {"PLUGINMAIN_MAIN_SYSSRV3GHSPAPLUSLABEL", "CLabel"},
            {"PLUGINMAIN_SETTINGGROUPITEM", "CPageGroupItem"},
            {"PLUGINMAIN_STARTUPBUTTON", "CChildButton"},
            {"AUTO_CONNECTION_BUTTON", "CChildButton"},
            {"PLUGINMAIN_STATUSBUTTON", "CSingleButton"},
            {"PLUGINMAIN_ABOUTBUTTON", "CSingleButton"},
            {"PLUGINMAIN_OVERVIEWBUTTON", "CSingleButton"},
            {"PLUGINMAIN_STARTUPPAGE", "CStartUpWidget"},
            {"PLUGINMAIN_STARTUP_APPLY", "CButton"},
            {"PLUGINMAIN_STARTUP_STARTWITHOS", "CCheckBox"},
            {"PLUGINMAIN_STARTUP_SHRINK", "CCheckBox"},
            {"PLUGINMAIN_STARTUP_MINAFTERCONNECT", "CCheckBox"},
            {"PLUGINMAIN_STARTUP_AUTODIALUP", "CCheckBox"},
            {"PLUGINMAIN_STARTUP_AUTOREDIAL", "CCheckBox"},
            {"PLUGINMAIN_STATUSPAGE", "CStatusWidget"},
            {"PLUGINMAIN_STATUS_PARAMTABLE", "CTableWidget"},
            {"PLUGINMAIN_ABOUTPAGE", "CAboutWidget"},
            {"PLUGINMAIN_ABOUTPAGE_SWVERSION", "CLabel"},
            {"PLUGINMAIN_OVERVIEWPAGE", "COverviewWidget"},
            {"PLUGINMAIN_OVERVIEWPAGE_WEBVIEW", "CWebView"},
            {"PLUGINMAIN_AUTO_CONNECTION_PAGE", "CAutoConnectionWidget"},
            {"AUTO_CONNECTION_CHECKBOX_AUTO_CONNECT", "CCheckBox"},
            {"AUTO_CONNECTIN_BTN_APPLY", "CButton"},
        };
        // The id also serves as the row name, so a failure names the control at once and a single
        // control can be selected on the command line.
        for (const auto &control : controls)
            QTest::newRow(control.first) << QString::fromLatin1(control.first) << QString::fromLatin1(control.second);
        // Panel ids are built by ShellTestWorld from the positions 0 to 4, which gives ten more
        // rows: a button and a body for each position.
        for (int i = 0; i < 5; ++i) {
            const QString button = ShellTestWorld::panelButtonId(i);
            const QString body = ShellTestWorld::panelBodyId(i);
            QTest::newRow(qPrintable(button)) << button << QStringLiteral("CPanelButton");
            QTest::newRow(qPrintable(body)) << body << QStringLiteral("CPanelBody");
        }
    }

    void descriptionControls()
    {
        QFETCH(QString, id);
        QFETCH(QString, className);
        QWidget *control = ShellTestWorld::control(id);
        QVERIFY2(control, qPrintable(id + " is missing"));
        // Derived classes are accepted. On a mismatch the message shows the class the control
        // really has. The check above must come first, as this line dereferences the pointer.
        QVERIFY2(control->inherits(className.toLatin1()), control->metaObject()->className());
    }

    // The looks that setID switches to are nodes of the description, not controls.
    void descriptionLooks()
    {
        // The description is read from the skin folder again, apart from the running window,
        // because a look has no widget that could be asked for.
        CDataValue description;
        QVERIFY(description.readFile(CMainAppGlobal::getSkinPath() + "/PluginMain.xml"));
        QList<QByteArray> looks = {"PLUGINMAIN_MAIN_DISCONNECTBUTTON", "PLUGINMAIN_MAIN_CONNECT_ICONLABEL",
                                   "PLUGINMAIN_MAIN_DISCONNECT_ICONLABEL"};
        // Both ends are included: PLUGINMAIN_MAIN_SIGNAL0LABEL to PLUGINMAIN_MAIN_SIGNAL5LABEL,
        // six looks. PLUGINMAIN_MAIN_SIGNALNONELABEL is left out because it is a real control and
        // is listed in descriptionControls_data.
        for (int i = 0; i <= 5; ++i)
            looks.append(QByteArray("PLUGINMAIN_MAIN_SIGNAL") + QByteArray::number(i) + "LABEL");
        for (const QByteArray &look : looks) {
            // Both halves are needed. The first catches a look missing from the description, the
            // second a look that was built as a widget of its own.
            QVERIFY2(descriptionHasNode(description, look), look.constData());
            QVERIFY2(!ShellTestWorld::control(QString::fromLatin1(look)), look.constData());
        }
    }

    // Pages of every plug-in rely on the same services the test host's stand-in provides.
    void servicesOfTheMainWindow()
    {
        MessageCenter *center = MessageCenter::defaultCenter();
        for (const QByteArray &name : MainWindowDouble::serviceNames())
            QVERIFY2(center->hasModuleService(name.constData()), name.constData());
        QVERIFY(center->hasModuleService("MODULE_MESSAGE_TAB_CHANGEPAGE"));
        // These two names must stay unregistered; providing either of them makes this test fail.
        QVERIFY(!center->hasModuleService("MODULE_MESSAGE_MAINPLUGIN_OPTIONPANELSHOW"));
        QVERIFY(!center->hasModuleService("MODULE_MESSAGE_MAINPLUGIN_SHOW_CONNECTIONTYPE"));
    }

    void everyClassCreatableAfterSecondRegistration()
    {
        // Registering repeatedly must leave the classes creatable, so the probes below are made
        // only after both calls.
        m_world.shellPlugin()->registerObject();
        m_world.shellPlugin()->registerObject();
        const QList<QByteArray> classes = {
            "CChildButton", "CSingleButton", "CCombineButton", "CPageGroupItem", "CZULPageGroup",
            "CZULWidget", "CZULDialog", "CMMessageBox", "CLimitLenTextEdit", "CWebView", "CMainDialog",
            "CMainPanel", "CPanelButton", "CPanelBody", "CStartUpWidget", "CStatusWidget", "CAboutWidget",
            "COverviewWidget", "CAutoConnectionWidget"};
        for (const QByteArray &name : classes) {
            // Each probe is destroyed at the end of its round. This includes a second CMainDialog,
            // which is created here without the init() call that trayIconWithoutSkinConfiguration
            // makes.
            std::unique_ptr<QObject> object(
                CObjectFactory::getInstance()->createObject(name, QStringLiteral("PROBE"), nullptr, nullptr));
            QVERIFY2(object, name.constData());
            // The exact name is compared, so a factory entry that produced a base class or another
            // registered class under this name would be noticed.
            QCOMPARE(object->metaObject()->className(), name.constData());
        }
    }

    void trayIconFollowsSkinReload()
    {
        auto *tray = m_world.dialog()->findChild<QSystemTrayIcon *>(QStringLiteral("PLUGINMAIN_MAIN_SYSTRAY"));
        QVERIFY(tray);
        QVERIFY(tray->isVisible());
        // The cache key stands for the image data itself: an equal key later means the icon still
        // shares the same contents, not merely that it looks alike.
        const qint64 shipped = tray->icon().pixmap(32).toImage().cacheKey();
        // An empty icon would give the key 0 before and after, and the comparison below would then
        // pass without proving anything.
        QVERIFY(!tray->icon().isNull());

        CDataValue skin(VALUE_TYPE_MAP);
        // A number is no usable icon path. Loading such a skin must leave the present icon in
        // place.
        skin.mapSet("SysTrayIcon", CDataValue(42));
        m_world.shellPlugin()->loadSkin(&skin);
        QCOMPARE(tray->icon().pixmap(32).toImage().cacheKey(), shipped);

        const QString other = CMainAppGlobal::getSkinPath() + "/Main/msgicon.png";
        skin.mapSet("SysTrayIcon", CDataValue(other));
        m_world.shellPlugin()->loadSkin(&skin);
        // Pixels are compared here, not cache keys, because the two icons are loaded separately
        // and share no data. Both sides ask for the same size so that scaling cannot make them
        // differ.
        QCOMPARE(tray->icon().pixmap(48).toImage(), QIcon(other).pixmap(48).toImage());
    }

    // Below, the hand-over services are replaced by recorders: these run last.
    void combineOrder()
    {
        const QList<Added> list = combineAgain();
        // The five entries are the settings group, the start-up page and three single buttons. The
        // count also guards the indexing below, since QCOMPARE leaves the function on failure. The
        // auto connection entry is not among them; ecmAutoConnectCondition, which changes the
        // settings deciding on it, runs later.
        QCOMPARE(list.size(), 5);
        QCOMPARE(list[0].service, QByteArray("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET"));
        QCOMPARE(list[0].index, 3);
        QCOMPARE(list[0].button, QStringLiteral("PLUGINMAIN_SETTINGGROUPITEM"));
        QCOMPARE(list[1].service, QByteArray("MODULE_MESSAGE_MAINPLUGIN_ADDSETTINGWIDGET"));
        QCOMPARE(list[1].button, QStringLiteral("PLUGINMAIN_STARTUPBUTTON"));
        QCOMPARE(list[1].page, QStringLiteral("PLUGINMAIN_STARTUPPAGE"));
        // Positions repeat: status shares 3 with the settings group, and about and overview share
        // 4. The index alone therefore does not fix the sequence, and the order of the calls is
        // checked too.
        const QList<QPair<int, QString>> singles = {{3, "PLUGINMAIN_STATUSBUTTON"},
                                                     {4, "PLUGINMAIN_ABOUTBUTTON"},
                                                     {4, "PLUGINMAIN_OVERVIEWBUTTON"}};
        // The first two entries were checked above, so i = 0 looks at list[2], the status button,
        // and i = 2 at list[4], the overview button.
        for (int i = 0; i < singles.size(); ++i) {
            QCOMPARE(list[2 + i].service, QByteArray("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET"));
            QCOMPARE(list[2 + i].index, singles[i].first);
            QCOMPARE(list[2 + i].button, singles[i].second);
        }
        // Each single button carries its page before it is handed over.
        auto *status = ShellTestWorld::control<CSingleButton>("PLUGINMAIN_STATUSBUTTON");
        QCOMPARE(status->getWidget(), ShellTestWorld::control("PLUGINMAIN_STATUSPAGE"));
    }

    void ecmAutoConnectCondition_data()
    {
        QTest::addColumn<CDataValue>("connectionType");  // null: absent
        // Presence needs a column of its own because a null support value is a case in itself.
        // When this is false, the support column is ignored.
        QTest::addColumn<bool>("supportPresent");
        QTest::addColumn<CDataValue>("support");
        QTest::addColumn<bool>("added");
        QTest::newRow("ECM, support absent") << CDataValue("ECM") << false << CDataValue() << true;
        QTest::newRow("ECM, support \"0\"") << CDataValue("ECM") << true << CDataValue("0") << false;
        QTest::newRow("ECM, support false") << CDataValue("ECM") << true << CDataValue(false) << false;
        // A key that is present with a null value must give the opposite result to the missing key
        // in the first row.
        QTest::newRow("ECM, support null") << CDataValue("ECM") << true << CDataValue() << false;
        QTest::newRow("ECM, support empty") << CDataValue("ECM") << true << CDataValue("") << false;
        QTest::newRow("type missing") << CDataValue() << false << CDataValue() << false;
        // The type is matched with regard to case: "ecm" does not count as "ECM".
        QTest::newRow("ecm lower case") << CDataValue("ecm") << false << CDataValue() << false;
        QTest::newRow("NDIS") << CDataValue("NDIS") << false << CDataValue() << false;
    }

    void ecmAutoConnectCondition()
    {
        QFETCH(CDataValue, connectionType);
        QFETCH(bool, supportPresent);
        QFETCH(CDataValue, support);
        // This local variable hides the function added() for the rest of the slot; the recording
        // is reached through combineAgain() instead.
        QFETCH(bool, added);
        if (connectionType.isNull())
            m_world.removeGeneral("MacConnectionType");
        else
            m_world.setGeneral("MacConnectionType", connectionType);
        if (supportPresent)
            m_world.setGeneral("SupportEcmAutoDialup", support);
        else
            m_world.removeGeneral("SupportEcmAutoDialup");
        // Confirms that the world is in the state the row describes. If storing null dropped the
        // key, the "support null" row would really test the absent case, which expects the button
        // to be added.
        QVERIFY(CMainAppGlobal::systemMapContains("General", "SupportEcmAutoDialup") == supportPresent);

        // The entry is searched by button name, not by position, so the other hand-overs of the
        // same run do not matter here.
        bool found = false;
        for (const Added &entry : combineAgain()) {
            if (entry.button == QLatin1String("AUTO_CONNECTION_BUTTON")) {
                found = true;
                QCOMPARE(entry.service, QByteArray("MODULE_MESSAGE_MAINPLUGIN_ADDSETTINGWIDGET"));
                QCOMPARE(entry.page, QStringLiteral("PLUGINMAIN_AUTO_CONNECTION_PAGE"));
            }
        }
        // Compared after the loop so that rows expecting no button are checked as well: there the
        // loop finds nothing and found stays false.
        QCOMPARE(found, added);
    }

    // Without a readable skin configuration the tray icon is empty and still works. A second dialog
    // takes the window services over, so this runs last.
    void trayIconWithoutSkinConfiguration()
    {
        const QString config = CMainAppGlobal::getSkinPath() + "/ExternConfig.xml";
        // The file is moved aside before the dialog is created, so that neither its construction
        // nor init() can read it.
        QVERIFY(QFile::rename(config, config + ".away"));
        std::unique_ptr<QObject> dialog(
            CObjectFactory::getInstance()->createObject("CMainDialog", "PROBE_MAIN", nullptr, nullptr));
        // The factory returns a QObject, while init() is reached through CCoreBase. The
        // dynamic_cast finds that other base at run time.
        dynamic_cast<CCoreBase *>(dialog.get())->init();
        // The file is put back before the checks on the tray, because a failing check returns at
        // once and would leave the skin folder without its configuration.
        QVERIFY(QFile::rename(config + ".away", config));
        auto *tray = dialog->findChild<QSystemTrayIcon *>(QStringLiteral("PLUGINMAIN_MAIN_SYSTRAY"));
        QVERIFY(tray);
        QVERIFY(tray->icon().isNull());
        QVERIFY(tray->isVisible());
        QCOMPARE(tray->contextMenu()->actions().size(), 3);
        QVERIFY(MessageCenter::defaultCenter()->hasModuleService("MODULE_MESSAGE_MAINPLUGIN_SETTRAYTIP"));
        CDataValue tip("Tip");
        // The tip is sent through the message center and then read from the second dialog's tray,
        // which shows that the service now leads to this dialog and not to the one in m_world.
        MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_SETTRAYTIP", &tip);
        QCOMPARE(tray->toolTip(), QStringLiteral("Tip"));
    }
};

// With QtWidgets in use this creates a QApplication, which the widgets need. The moc output is
// included below because the Q_OBJECT class is declared in a source file rather than in a header.
QTEST_MAIN(TestMainWindowPlugin)
#include "tst_mainwindow_plugin.moc"
