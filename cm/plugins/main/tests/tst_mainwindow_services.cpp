// The main window's module services and subscriptions, driven through the message centre.
#include "ShellTestWorld.h"

#include <CCoreBase.h>
#include <CMainAppGlobal.h>
#include <CSingleButton.h>
#include <CZULPageGroup.h>
#include <CPageGroupItem.h>
#include <CChildButton.h>
#include <MessageCenter.h>

#include <QtTest/QtTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSystemTrayIcon>

namespace {
// The index is the ID sent with SETSYSSRVSTATUS, so the order must not change: 8 is LTE and 10 is
// HSPA+. Entry 0 is also the label for IDs outside the table.
const char *const kBearers[11] = {
    "PLUGINMAIN_MAIN_SYSSRVNONELABEL",    "PLUGINMAIN_MAIN_SYSSRV2GGPRSLABEL",  "PLUGINMAIN_MAIN_SYSSRV2GEDGELABEL",
    "PLUGINMAIN_MAIN_SYSSRV3GUMTSLABEL",  "PLUGINMAIN_MAIN_SYSSRV3GHSDPALABEL", "PLUGINMAIN_MAIN_SYSSRV3GHSPALABEL",
    "PLUGINMAIN_MAIN_SYSSRV3GHSUPALABEL", "PLUGINMAIN_MAIN_SYSSRV3GDCHSPALABEL", "PLUGINMAIN_MAIN_SYSSRV4GLTELABEL",
    "PLUGINMAIN_MAIN_SYSSRV2GGSMLABEL",   "PLUGINMAIN_MAIN_SYSSRV3GHSPAPLUSLABEL"};

// Builds the payload with a single key that most of the services here take.
CDataValue map(const char *key, const CDataValue &value)
{
    CDataValue data(VALUE_TYPE_MAP);
    data.mapSet(key, value);
    return data;
}

// One label serves every level. It is found under this name whatever it shows; the level is told
// by the ID that signalLook() reads.
QLabel *signalLabel()
{
    return ShellTestWorld::control<QLabel>("PLUGINMAIN_MAIN_SIGNALNONELABEL");
}

QString signalLook()
{
    // The ID belongs to the CCoreBase part of the label, which the cast finds at run time.
    return dynamic_cast<CCoreBase *>(signalLabel())->getID();
}

QLabel *operatorLabel()
{
    return ShellTestWorld::control<QLabel>("PLUGINMAIN_MAIN_OPERATORNAMELABEL");
}

// Adds up the entries of the five panels; a panel without a page group adds nothing. Tests compare
// the sum before and after a call to see whether a page was added.
int navigatorEntries()
{
    int count = 0;
    for (int i = 0; i < 5; ++i) {
        if (auto *group = ShellTestWorld::control(ShellTestWorld::panelBodyId(i))->findChild<CZULPageGroup *>())
            count += group->entries().size();
    }
    return count;
}

// Hands the message centre a reply as if the device had answered, with no request before it. Code
// 0 means the device is ready.
void deviceInitReply(int code)
{
    CDataValue reply(VALUE_TYPE_MAP);
    reply.mapSet("IPCMSG_TYPE", CDataValue("MESSAGE_DEVICE_INIT"));
    reply.mapSet("IPCMSG_ERROR_CODE", CDataValue(code));
    MessageCenter::defaultCenter()->messageReceived(&reply);
}
} // namespace

// All slots drive one window and run in declaration order, so what one slot sends is still in
// force in the next. A slot therefore first sends the values it relies on, and those that minimise
// or hide the window show it again at the end. Services are called through invoke(), while
// subscriptions are reached by posting a module message.
class TestMainWindowServices : public QObject
{
    Q_OBJECT
    ShellTestWorld m_world;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_world.start(&error), qPrintable(error));
        m_world.dialog()->show();
        // Later slots check the minimised and hidden states, so the window must really be on
        // screen first.
        QVERIFY(QTest::qWaitForWindowExposed(m_world.dialog()));
    }

    // Levels 0 to 5 have a look of their own. The rows 6 and -1 lie just outside that range and
    // give the "none" look.
    void signal_data()
    {
        QTest::addColumn<CDataValue>("level");
        QTest::addColumn<QString>("look");
        QTest::newRow("0") << CDataValue(0) << "PLUGINMAIN_MAIN_SIGNAL0LABEL";
        QTest::newRow("5") << CDataValue(5) << "PLUGINMAIN_MAIN_SIGNAL5LABEL";
        QTest::newRow("6") << CDataValue(6) << "PLUGINMAIN_MAIN_SIGNALNONELABEL";
        QTest::newRow("-1") << CDataValue(-1) << "PLUGINMAIN_MAIN_SIGNALNONELABEL";
        // A null value tells signal() to leave the key out. The missing level then counts as 0,
        // not as "none".
        QTest::newRow("missing reads as 0") << CDataValue() << "PLUGINMAIN_MAIN_SIGNAL0LABEL";
    }

    void signal()
    {
        QFETCH(CDataValue, level);
        QFETCH(QString, look);
        CDataValue data(VALUE_TYPE_MAP);
        if (!level.isNull())
            data.mapSet("Signal", level);
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_SETSIGNAL", data);
        QCOMPARE(signalLook(), look);
        // The look is the description's: its picture is the one shown.
        const QString picture = look == QLatin1String("PLUGINMAIN_MAIN_SIGNALNONELABEL")
                                    ? QStringLiteral("signalnone.png")
                                    : QStringLiteral("signal%1.png").arg(look.mid(22, 1));
        // The prefix PLUGINMAIN_MAIN_SIGNAL has 22 characters, so mid(22, 1) is the level's digit:
        // PLUGINMAIN_MAIN_SIGNAL5LABEL gives 5 and so signal5.png.
        QVERIFY2(signalLabel()->styleSheet().contains("/Main/" + picture), qPrintable(signalLabel()->styleSheet()));
    }

    // "shown" is an index into kBearers. The valid IDs are 0 to 10; 11 and -1, just outside, must
    // fall back to entry 0.
    void bearer_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("shown");
        QTest::newRow("10 HSPA+") << 10 << 10;
        QTest::newRow("8 LTE") << 8 << 8;
        QTest::newRow("1 GPRS") << 1 << 1;
        QTest::newRow("11") << 11 << 0;
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("-1") << -1 << 0;
    }

    void bearer()
    {
        QFETCH(int, id);
        QFETCH(int, shown);
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_SETSYSSRVSTATUS", map("ID", CDataValue(id)));
        QStringList visible;
        for (const char *label : kBearers) {
            // isHidden() asks for the label's own state, whatever its parents are doing.
            if (!ShellTestWorld::control(label)->isHidden())
                visible.append(label);
        }
        // Comparing whole lists proves that the right label shows and that the one from the
        // previous row is gone.
        QCOMPARE(visible, QStringList{kBearers[shown]});
    }

    void operatorText()
    {
        // The window keeps the name and the idle text apart and joins them anew on each change, so
        // the order of these calls matters. Blanks around the name are cut off.
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_SETOPERATORNAME", map("Text", CDataValue("  Wiffo Net  ")));
        QCOMPARE(operatorLabel()->text(), QStringLiteral("Wiffo Net"));
        ShellTestWorld::invoke("MODULE_PARAM_USAT_IDLE_MODE_TEXT", CDataValue("Idle"));
        QCOMPARE(operatorLabel()->text(), QStringLiteral("Wiffo Net(Idle)"));
        QCOMPARE(operatorLabel()->toolTip(), QStringLiteral("Wiffo Net(Idle)"));
        // An empty name leaves the idle text, now without brackets.
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_SETOPERATORNAME", map("Text", CDataValue("")));
        QCOMPARE(operatorLabel()->text(), QStringLiteral("Idle"));
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_SETOPERATORNAME", map("Text", CDataValue("Wiffo Net")));
        // This drops the idle text. The name is sent back just before, so that it must be what
        // remains.
        ShellTestWorld::invoke("MODULE_PARAM_USAT_IDLE_REFREASH", CDataValue());
        QCOMPARE(operatorLabel()->text(), QStringLiteral("Wiffo Net"));
        // No operator (the device gone, no service): the label is empty, not the last name.
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_SETOPERATORNAME", map("Text", CDataValue(QString())));
        QCOMPARE(operatorLabel()->text(), QString());
        QCOMPARE(operatorLabel()->toolTip(), QString());
    }

    // Network and SIM texts are shown as the characters they are.
    void operatorTextIsNoMarkup()
    {
        // Holds both a tag and an entity, so either kind of interpretation would change what is
        // shown.
        const QString name = QStringLiteral("<b>X</b>&amp;");
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_SETOPERATORNAME", map("Text", CDataValue(name)));
        QCOMPARE(operatorLabel()->text(), name);
        QCOMPARE(operatorLabel()->textFormat(), Qt::PlainText);
        // A tooltip decides by itself whether its text is rich text, so it gets the name escaped.
        // The ampersand of the entity already in the name is escaped too, which gives the doubled
        // "amp;".
        QCOMPARE(operatorLabel()->toolTip(), QStringLiteral("&lt;b&gt;X&lt;/b&gt;&amp;amp;"));
    }

    void waitingAndRoaming()
    {
        QWidget *waiting = ShellTestWorld::control("PLUGINMAIN_MAIN_WAITING");
        QWidget *roam = ShellTestWorld::control("PLUGINMAIN_MAIN_ROAMLABEL");
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON", CDataValue(true));
        QVERIFY(!waiting->isHidden());
        // Mouse events must pass through the icon to the widgets beneath it.
        QVERIFY(waiting->testAttribute(Qt::WA_TransparentForMouseEvents));
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON", CDataValue(false));
        QVERIFY(waiting->isHidden());
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_SETROAMSTATUS", map("Roam", CDataValue(true)));
        QVERIFY(!roam->isHidden());
        // An empty map has no "Roam" key, which reads as false and hides the label.
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_SETROAMSTATUS", CDataValue(VALUE_TYPE_MAP));
        QVERIFY(roam->isHidden());
    }

    void trayTip()
    {
        auto *tray = m_world.dialog()->findChild<QSystemTrayIcon *>();
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_SETTRAYTIP", CDataValue("Connected"));
        QCOMPARE(tray->toolTip(), QStringLiteral("Connected"));
    }

    void nullPayloadsChangeNothing()
    {
        // Level 3 and "Net" differ from what an empty payload would give, 0 and no text, so a
        // service that went on with null would be noticed.
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_SETSIGNAL", map("Signal", CDataValue(3)));
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_SETOPERATORNAME", map("Text", CDataValue("Net")));
        const int entries = navigatorEntries();
        const int panel = ShellTestWorld::shownPanel();
        for (const char *name :
             {"MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET", "MODULE_MESSAGE_MAINPLUGIN_ADDSETTINGWIDGET",
              "MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET", "MODULE_MESSAGE_MAINPLUGIN_SETSIGNAL",
              "MODULE_MESSAGE_MAINPLUGIN_SETTRAYTIP", "MODULE_MESSAGE_MAINPLUGIN_SETOPERATORNAME",
              "MODULE_PARAM_USAT_IDLE_MODE_TEXT", "MODULE_MESSAGE_MAINPLUGIN_SETSYSSRVSTATUS",
              "MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON", "MODULE_MESSAGE_MAINPLUGIN_SETROAMSTATUS"}) {
            // Here the payload pointer itself is null, not a value that holds nothing. Each
            // service must return a null result.
            QVERIFY(MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(name, nullptr).isNull());
        }
        // This one is a subscription and gives no result; it only has to leave the state below as
        // it was.
        MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_CONNECT_STATE", nullptr);
        QCOMPARE(signalLook(), QStringLiteral("PLUGINMAIN_MAIN_SIGNAL3LABEL"));
        QCOMPARE(operatorLabel()->text(), QStringLiteral("Net"));
        QCOMPARE(navigatorEntries(), entries);
        QCOMPARE(ShellTestWorld::shownPanel(), panel);
    }

    // Each hand-over has one thing wrong: a panel index of 7 where there are only 0 to 4, a null
    // button, or a button without a page. The counts taken first must be the same afterwards.
    void badHandOversAddNothing()
    {
        const int entries = navigatorEntries();
        auto *group = ShellTestWorld::control<CPageGroupItem>("PLUGINMAIN_SETTINGGROUPITEM");
        const int children = group->getChildList()->size();
        // The probes have the dialog as parent, so Qt deletes them with it, although no page group
        // takes them.
        auto *button = new CSingleButton("PROBE_BUTTON", nullptr, m_world.dialog());
        // The button gets a page, so that the index is the only reason to refuse it.
        button->setWidget(new QWidget(m_world.dialog()));

        CDataValue outside;
        outside.addressMapSet("Index", 7);
        outside.addressMapSet("Button", static_cast<const void *>(button));
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET", outside);
        CDataValue noButton;
        noButton.addressMapSet("Index", 2);
        noButton.addressMapSet("Button", static_cast<const void *>(nullptr));
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET", noButton);
        CDataValue noPage;
        auto *child = new CChildButton("PROBE_CHILD", nullptr, m_world.dialog());
        noPage.addressMapSet("Button", static_cast<const void *>(child));
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_ADDSETTINGWIDGET", noPage);

        QCOMPARE(navigatorEntries(), entries);
        QCOMPARE(group->getChildList()->size(), children);
    }

    // With the setting on, state 1 (connecting) leaves the window alone and state 2 (connected)
    // minimises it.
    void connectStateAndMinimise()
    {
        m_world.dialog()->showNormal();
        m_world.setGeneral("MinAfterConnect", CDataValue(true));
        CDataValue state = map("state", CDataValue(1));
        MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_CONNECT_STATE", &state);
        QVERIFY(!m_world.dialog()->isMinimized());
        state = map("state", CDataValue(2));
        MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_CONNECT_STATE", &state);
        QVERIFY(m_world.dialog()->isMinimized());

        m_world.dialog()->showNormal();
        m_world.setGeneral("MinAfterConnect", CDataValue(false));
        // The same state 2 is posted again with the setting off, so the change must take effect
        // without a restart.
        MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_CONNECT_STATE", &state);
        QVERIFY(!m_world.dialog()->isMinimized());
        // Goes back to idle, so that the window does not stay in the connected state.
        state = map("state", CDataValue(0));
        MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_CONNECT_STATE", &state);
    }

    // A device-ready reply raises the window but never shows or restores it.
    void deviceInitReplies()
    {
        m_world.dialog()->showMinimized();
        // A failed reply comes first, then a ready one; neither may restore the minimised window.
        deviceInitReply(3);
        QVERIFY(m_world.dialog()->isMinimized());
        deviceInitReply(0);
        QVERIFY(m_world.dialog()->isMinimized());
        m_world.dialog()->hide();
        deviceInitReply(0);
        QVERIFY(m_world.dialog()->isHidden());
        // showNormal() also clears the minimised state, which hide() does not.
        m_world.dialog()->showNormal();
    }
};

QTEST_MAIN(TestMainWindowServices)
#include "tst_mainwindow_services.moc"
