// The main window itself: closing, the tray icon and its menu, compact mode, start minimised, keys
// and the connect button.
#include "ShellTestWorld.h"

#include <CButton.h>
#include <CDialog.h>
#include <CMMessageBox.h>
#include <CTitleBar.h>
#include <MessageCenter.h>

#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWidgets/QSystemTrayIcon>

namespace {
// Tells the window a new state, which holds until the next post. The values are 0 idle, 1
// connecting, 2 connected, 3 disconnecting and 4 failed.
void setConnectionState(int state)
{
    CDataValue data(VALUE_TYPE_MAP);
    data.mapSet("state", CDataValue(state));
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_CONNECT_STATE", &data);
}
} // namespace

// A request to close, from the button, the close event or the tray's Exit, leads either to the
// message box or to a close call that the host records. The slots watch both ends through m_box
// and closeCalls(). They share one window, so each puts back the state, view or visibility it
// changed.
class TestMainWindowWindow : public QObject
{
    Q_OBJECT
    ShellTestWorld m_world;
    // Both pointers are null until initTestCase() finds the objects. They are children of the
    // dialog, so they are not deleted here.
    CMMessageBox *m_box = nullptr;
    QSystemTrayIcon *m_tray = nullptr;

    // Counts since the start of the test, so callers compare with a number taken before the
    // action.
    int closeCalls() const
    {
        int count = 0;
        for (const ServiceRecorder::Call &call : m_world.host->hostCalls())
            count += call.name == "MODULE_MESSAGE_HUBCONTROLLER_CLOSE";
        return count;
    }
    // value() gives null for an index outside the menu. The entries are 0 Display, 1 About and 2
    // Exit.
    QAction *action(int index) const { return m_tray->contextMenu()->actions().value(index); }
    CButton *button(const char *id) const { return ShellTestWorld::control<CButton>(id); }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_world.start(&error), qPrintable(error));
        m_world.dialog()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_world.dialog()));
        m_box = m_world.dialog()->findChild<CMMessageBox *>(QStringLiteral("PLUGINMAIN_MAIN_CLOSEMESSAGE"));
        m_tray = m_world.dialog()->findChild<QSystemTrayIcon *>(QStringLiteral("PLUGINMAIN_MAIN_SYSTRAY"));
        // Stops here if either is missing, since the next lines and the other slots use the
        // pointers unchecked.
        QVERIFY(m_box && m_tray);
        QVERIFY(m_box->isModal());
        // The dialog's own title bar stays out of sight; the window has its own minimise, maximise
        // and close buttons.
        QVERIFY(!static_cast<CDialog *>(m_world.dialog())->titleBar()->isVisible());
    }

    void trayMenuEntries()
    {
        QCOMPARE(m_tray->contextMenu()->actions().size(), 3);
        QCOMPARE(action(0)->text(), QStringLiteral("Display"));
        QCOMPARE(action(1)->text(), QStringLiteral("About"));
        QCOMPARE(action(2)->text(), QStringLiteral("Exit"));
        // In a dialog, Return presses the default button, and an auto-default button can become
        // it. Neither may hold here, or Return could close or shrink the window.
        for (const char *id : {"PLUGINMAIN_MAIN_MINBUTTON", "PLUGINMAIN_MAIN_MAXBUTTON", "PLUGINMAIN_MAIN_CLOSEBUTTON"})
            QVERIFY(!button(id)->autoDefault() && !button(id)->isDefault());
    }

    // Only states 1 and 2, with a connection being made or in use, call for a question.
    void closeAsksOnlyWhileConnecting_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("asks");
        QTest::newRow("idle") << 0 << false;
        QTest::newRow("connecting") << 1 << true;
        QTest::newRow("connected") << 2 << true;
        QTest::newRow("disconnecting") << 3 << false;
        QTest::newRow("failed") << 4 << false;
    }

    void closeAsksOnlyWhileConnecting()
    {
        QFETCH(int, state);
        QFETCH(bool, asks);
        setConnectionState(state);
        const int before = closeCalls();
        button("PLUGINMAIN_MAIN_CLOSEBUTTON")->click();
        // Without a question the click leads straight to exactly one more close call.
        if (!asks) {
            QVERIFY(m_box->isHidden());
            QCOMPARE(closeCalls(), before + 1);
            return;
        }
        QVERIFY(m_box->isVisible());
        // Button 2 is OK and has the focus. The cast gives QCOMPARE the same type on both sides.
        QCOMPARE(m_box->focusWidget(), static_cast<QWidget *>(m_box->getButton(2)));
        QCOMPARE(closeCalls(), before);
        // Button 3 declines: the box goes and no close call is made.
        m_box->getButton(3)->click();
        QVERIFY(m_box->isHidden());
        QCOMPARE(closeCalls(), before);

        // The window's close event and the tray's Exit ask the same way; OK ends the application.
        m_world.dialog()->close();
        QVERIFY(m_box->isVisible());
        m_box->getButton(2)->click();
        QCOMPARE(closeCalls(), before + 1);
        // Puts the box and the window back for the next row, since the same window is used again.
        m_box->hide();
        m_world.dialog()->show();
    }

    void closeAppHidesTheTrayIconAndResetShowsIt()
    {
        m_world.host->closeApp();
        QVERIFY(!m_tray->isVisible());
        // Brings the icon back, which the later tray slots also need.
        static_cast<CDialog *>(m_world.dialog())->resetTrayOperation();
        QVERIFY(m_tray->isVisible());
    }

    void trayMenuWhileTheBoxShows()
    {
        // While connected, Exit opens the box, which the rest of this slot needs.
        setConnectionState(2);
        action(2)->trigger();
        QVERIFY(m_box->isVisible());
        QVERIFY(QApplication::activeModalWidget());
        // The entries are enabled or disabled just before the menu opens, so the signal is sent by
        // hand instead of opening it. Only Display stays usable while the box is up.
        emit m_tray->contextMenu()->aboutToShow();
        QVERIFY(action(0)->isEnabled());
        QVERIFY(!action(1)->isEnabled());
        QVERIFY(!action(2)->isEnabled());
        m_box->getButton(3)->click();
        // The entries keep their old state until the menu is about to show again.
        emit m_tray->contextMenu()->aboutToShow();
        QVERIFY(action(1)->isEnabled() && action(2)->isEnabled());
        setConnectionState(0);
    }

    // A single or a double click brings back a minimised or hidden window; a middle click only
    // raises it.
    void trayClicks_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("restores");
        // Two window states times three kinds of click give six rows. The reason travels as an int
        // and is turned back into the enum in trayClicks().
        for (bool hidden : {false, true}) {
            const char *state = hidden ? "hidden" : "minimised";
            QTest::addRow("single click, %s", state) << int(QSystemTrayIcon::Trigger) << hidden << true;
            QTest::addRow("double click, %s", state) << int(QSystemTrayIcon::DoubleClick) << hidden << true;
            QTest::addRow("middle click, %s", state) << int(QSystemTrayIcon::MiddleClick) << hidden << false;
        }
    }

    void trayClicks()
    {
        QFETCH(int, reason);
        QFETCH(bool, hidden);
        QFETCH(bool, restores);
        QWidget *window = m_world.dialog();
        if (hidden)
            window->hide();
        else
            window->showMinimized();
        emit m_tray->activated(QSystemTrayIcon::ActivationReason(reason));
        // Qt counts a minimised window as visible, so both conditions are needed to tell that it
        // is back.
        QCOMPARE(window->isVisible() && !window->isMinimized(), restores);
        // A middle click leaves the window minimised or hidden, so it is restored here for the
        // next row.
        window->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void compactRoundTrip()
    {
        QWidget *panel = ShellTestWorld::control("PLUGINMAIN_MAIN_MAINPANEL");
        QWidget *top = ShellTestWorld::control("PLUGINMAIN_MAIN_TOPWIDGET");
        QWidget *bottom = ShellTestWorld::control("PLUGINMAIN_MAIN_BOTTOMWIDGET");
        // Both heights are taken in the full view, as the panel is hidden after the click.
        const int height = m_world.dialog()->height();
        const int panelHeight = panel->height();
        button("PLUGINMAIN_MAIN_MAXBUTTON")->click();
        QVERIFY(panel->isHidden());
        // The window loses exactly the panel's height and the bottom bar moves up under the top
        // bar. With a top of 100 and a panel of 400, the bar would go from y = 500 to y = 100.
        QCOMPARE(m_world.dialog()->height(), height - panelHeight);
        QCOMPARE(bottom->y(), top->height());
        // The tooltip names the view the next click leads to, not the present one.
        QCOMPARE(button("PLUGINMAIN_MAIN_MAXBUTTON")->toolTip(), QStringLiteral("Normal view"));
        button("PLUGINMAIN_MAIN_MAXBUTTON")->click();
        QVERIFY(!panel->isHidden());
        QCOMPARE(m_world.dialog()->height(), height);
        QCOMPARE(bottom->y(), top->height() + panelHeight);
        QCOMPARE(button("PLUGINMAIN_MAIN_MAXBUTTON")->toolTip(), QStringLiteral("Compact view"));
    }

    void trayAboutLeavesCompactMode()
    {
        QWidget *panel = ShellTestWorld::control("PLUGINMAIN_MAIN_MAINPANEL");
        const int height = m_world.dialog()->height();
        button("PLUGINMAIN_MAIN_MAXBUTTON")->click();
        QVERIFY(panel->isHidden());
        // The About page lies in panel 4, inside the part that compact mode hides, so the entry
        // must first bring back the full height.
        action(1)->trigger();
        QVERIFY(!panel->isHidden());
        QCOMPARE(m_world.dialog()->height(), height);
        QCOMPARE(ShellTestWorld::shownPanel(), 4);
        QVERIFY(ShellTestWorld::control("PLUGINMAIN_ABOUTPAGE")->isVisible());
    }

    // The setting is read on each call of showOperation(), so both cases can be tried on one
    // window.
    void shrinkAtFirstShow()
    {
        m_world.setGeneral("Shrink", CDataValue(false));
        static_cast<CDialog *>(m_world.dialog())->showOperation();
        QVERIFY(!m_world.dialog()->isMinimized());
        m_world.setGeneral("Shrink", CDataValue(true));
        static_cast<CDialog *>(m_world.dialog())->showOperation();
        QVERIFY(m_world.dialog()->isMinimized());
        m_world.dialog()->showNormal();
    }

    void returnAndEscapeIgnored()
    {
        m_world.dialog()->activateWindow();
        const int before = closeCalls();
        QTest::keyClick(m_world.dialog(), Qt::Key_Escape);
        QTest::keyClick(m_world.dialog(), Qt::Key_Return);
        QVERIFY(m_world.dialog()->isVisible());
        // A plain QDialog is rejected by Escape. That would also give the result 0, so it is the
        // visible window that shows Escape was ignored.
        QCOMPARE(m_world.dialog()->result(), 0);
        QCOMPARE(closeCalls(), before);
    }

    void connectButtonAsksTheConnectionPage()
    {
        button("PLUGINMAIN_MAIN_CONNECTBUTTON")->click();
        const QList<ServiceRecorder::Call> calls = m_world.connection->callsNamed("MODULE_MESSAGE_CONNECT_CORRESPOND");
        // Counts from the start of the test, so no other slot may click the connect button. The
        // check also guards calls[0] below.
        QCOMPARE(calls.size(), 1);
        // The button travels as a bare address. Both sides must treat it as a QWidget pointer,
        // since the address of a base part can differ from that of the whole object.
        QCOMPARE(reinterpret_cast<QWidget *>(calls[0].data.addressMapGet("Button")),
                 static_cast<QWidget *>(button("PLUGINMAIN_MAIN_CONNECTBUTTON")));
        // Its own style, owned by the button (the style sheet wraps whatever style a widget has).
        auto *own = button("PLUGINMAIN_MAIN_CONNECTBUTTON")->findChild<QStyle *>(QString(), Qt::FindDirectChildrenOnly);
        // Checked before the class name is read, as findChild() gives null if the button has no
        // style of its own.
        QVERIFY(own);
        QCOMPARE(own->metaObject()->className(), "QFusionStyle");
    }
};

QTEST_MAIN(TestMainWindowWindow)
#include "tst_mainwindow_window.moc"
