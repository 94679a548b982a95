// The keyboard around the main window's close question, on an X server without a window manager:
// once the question is answered with "stay", keys typed go to the text that had them before.
#include "ShellTestWorld.h"

#include <CButton.h>
#include <CMMessageBox.h>
#include <CZULWidget.h>
#include <MessageCenter.h>

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>
#include <QtWidgets/QLineEdit>

namespace {
void setConnectionState(int state)
{
    CDataValue data(VALUE_TYPE_MAP);
    data.mapSet("state", CDataValue(state));
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_CONNECT_STATE", &data);
}

// The window that has the X server's input focus, as xdpyinfo reports it; 0 for the root or none.
WId xInputFocus()
{
    QProcess info;
    info.start(QStringLiteral("xdpyinfo"), QStringList());
    if (!info.waitForFinished(10000) || info.exitCode() != 0)
        return WId(-1);
    const QRegularExpressionMatch focus = QRegularExpression(QStringLiteral("^focus:\\s+window (0x[0-9a-f]+)"),
                                                             QRegularExpression::MultilineOption)
                                              .match(QString::fromLatin1(info.readAllStandardOutput()));
    return focus.hasMatch() ? WId(focus.captured(1).toULongLong(nullptr, 16)) : WId(0);
}

// Qt's own wait for an active window takes a dialog over the active window for active too: the
// window the X server reports focused is waited for instead.
bool hasKeyboard(QWidget *window)
{
    return QTest::qWaitFor([window] { return QGuiApplication::focusWindow() == window->windowHandle(); });
}

enum Answer { CancelClicked, CloseButtonClicked, EscapePressed, TabThenReturn };
} // namespace

class TestMainWindowKeyboard : public QObject
{
    Q_OBJECT
    ShellTestWorld m_world;
    CMMessageBox *m_box = nullptr;
    QLineEdit *m_edit = nullptr;

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QString error;
        QVERIFY2(m_world.start(&error), qPrintable(error));
        QWidget *page = m_world.fixture->page(QStringLiteral("FIXTURE_PLAIN_BUTTON"));
        QVERIFY(page);
        m_edit = new QLineEdit(page);
        m_edit->setGeometry(10, 10, 200, 24);
        ShellTestWorld::selectPage(2, QStringLiteral("FIXTURE_PLAIN_BUTTON"));
        m_world.dialog()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_world.dialog()));
        m_box = m_world.dialog()->findChild<CMMessageBox *>(QStringLiteral("PLUGINMAIN_MAIN_CLOSEMESSAGE"));
        QVERIFY(m_box);
        QVERIFY(m_edit->isVisible());
    }

    void keysGoBackToTheTextAfterTheQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("Cancel clicked") << int(CancelClicked);
        QTest::newRow("close button clicked") << int(CloseButtonClicked);
        QTest::newRow("Escape") << int(EscapePressed);
        QTest::newRow("Tab to Cancel, Return") << int(TabThenReturn);
    }

    void keysGoBackToTheTextAfterTheQuestion()
    {
        QFETCH(int, answer);
        QWidget *window = m_world.dialog();
        window->activateWindow();
        QVERIFY(hasKeyboard(window));
        m_edit->setText(QStringLiteral("ab"));
        m_edit->setFocus(Qt::MouseFocusReason);
        setConnectionState(2);

        QTest::mouseClick(ShellTestWorld::control<CButton>("PLUGINMAIN_MAIN_CLOSEBUTTON"), Qt::LeftButton);
        QVERIFY(m_box->isVisible());
        QVERIFY(hasKeyboard(m_box));
        QCOMPARE(xInputFocus(), m_box->winId());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_box->getButton(2)));

        switch (answer) {
        case CancelClicked:
            QTest::mouseClick(m_box->getButton(3), Qt::LeftButton);
            break;
        case CloseButtonClicked:
            QTest::mouseClick(m_box->closeButton(), Qt::LeftButton);
            break;
        case EscapePressed:
            QTest::keyClick(m_box->windowHandle(), Qt::Key_Escape);
            break;
        case TabThenReturn:
            QTest::keyClick(m_box->windowHandle(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_box->getButton(3)));
            QTest::keyClick(m_box->windowHandle(), Qt::Key_Return);
            break;
        }
        QVERIFY(m_box->isHidden());
        QVERIFY(hasKeyboard(window));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_edit));
        QCOMPARE(xInputFocus(), window->winId());

        // Typed as the X server hands keys on: to the window with the input focus.
        for (char key : {'c', 'd'})
            QTest::keyClick(QGuiApplication::focusWindow(), key);
        QCOMPARE(m_edit->text(), QStringLiteral("abcd"));
        setConnectionState(0);
    }
};

QTEST_MAIN(TestMainWindowKeyboard)
#include "tst_mainwindow_keyboard.moc"
