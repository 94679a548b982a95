// The main window with every page plug-in of the build, loaded in Hubcontroller's folder order: the
// window opens on a page, and every panel shows the page of the entry its navigator marks, both
// after start-up and after each panel switch.
#include "ShellTestWorld.h"

#include <CZULPageGroup.h>
#include <FakeDeviceHost.h>
#include <PluginTestHost.h>
#include <ScopedCmEnvironment.h>

#include <QtCore/QFileInfo>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialog>

#include <memory>

namespace {

// The navigator entry marked in a panel, null when none is.
QAbstractButton *markedEntry(int panel)
{
    QWidget *body = ShellTestWorld::control(ShellTestWorld::panelBodyId(panel));
    auto *navigator = body ? body->findChild<CZULPageGroup *>() : nullptr;
    if (!navigator)
        return nullptr;
    for (QAbstractButton *button : navigator->buttonList()) {
        if (button->isChecked())
            return button;
    }
    return nullptr;
}

} // namespace

class TestMainWindowFirstPage : public QObject
{
    Q_OBJECT
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<PluginTestHost> m_host;

    void checkPanel(int panel, const QString &entry, const QString &page)
    {
        QCOMPARE(ShellTestWorld::shownPanel(), panel);
        QAbstractButton *marked = markedEntry(panel);
        QVERIFY2(marked, qPrintable(QStringLiteral("panel %1 marks no entry").arg(panel)));
        QCOMPARE(marked->objectName(), entry);
        QWidget *expected = ShellTestWorld::control(page);
        QVERIFY2(expected, qPrintable(page));
        QWidget *body = ShellTestWorld::control(ShellTestWorld::panelBodyId(panel));
        QVERIFY2(expected->isVisibleTo(body) && body->isAncestorOf(expected),
                 qPrintable(QStringLiteral("panel %1 does not show %2").arg(panel).arg(page)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_env.isValid());
        m_device.reset(new FakeDeviceHost);  // every request answered as having no handler
        PluginTestHost::Options options;
        options.mainWindowPlugin = QStringLiteral(SHELL_PANEL_PLUGIN);
        m_host.reset(new PluginTestHost(options));
        // Hubcontroller's order: the Plugin folder by file name, case ignored.
        QStringList pages = QStringLiteral(PAGE_PLUGINS).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        std::sort(pages.begin(), pages.end(), [](const QString &a, const QString &b) {
            return QFileInfo(a).fileName().compare(QFileInfo(b).fileName(), Qt::CaseInsensitive) < 0;
        });
        for (const QString &page : qAsConst(pages))
            QVERIFY2(m_host->addPluginFile(page), qPrintable(page));
        QString error;
        QVERIFY2(m_host->start(&error), qPrintable(error));
        m_host->mainDialog()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host->mainDialog()));
    }

    void cleanupTestCase()
    {
        m_host->closeApp();
    }

    // The window opens on the device panel with the SMS page's inbox.
    void startUpShowsTheInbox()
    {
        checkPanel(2, QStringLiteral("SMS_GROUP_CHILD_BUTTON_INBOX"), QStringLiteral("SMS_MAIN_WIDGET"));
    }

    void panelShowsItsMarkedEntry_data()
    {
        QTest::addColumn<int>("panel");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("page");
        QTest::newRow("usage") << 0 << "STATISTICS_GROUP_CHILD_BUTTON_DAILY" << "STATISTICS_USAGE_MAIN_WIDGET";
        QTest::newRow("self-service") << 1 << "PLUGINBALANCE_BALANCE_BUTTON" << "PLUGINBALANCE_BALANCE_PAGE";
        QTest::newRow("device") << 2 << "SMS_GROUP_CHILD_BUTTON_INBOX" << "SMS_MAIN_WIDGET";
        QTest::newRow("setup") << 3 << "PLUGINMAIN_STARTUPBUTTON" << "PLUGINMAIN_STARTUPPAGE";
        QTest::newRow("help") << 4 << "PLUGINMAIN_ABOUTBUTTON" << "PLUGINMAIN_ABOUTPAGE";
        QTest::newRow("usage again") << 0 << "STATISTICS_GROUP_CHILD_BUTTON_DAILY" << "STATISTICS_USAGE_MAIN_WIDGET";
        QTest::newRow("device again") << 2 << "SMS_GROUP_CHILD_BUTTON_INBOX" << "SMS_MAIN_WIDGET";
    }

    // Switched to in this order, each panel shows the page of the entry it marks.
    void panelShowsItsMarkedEntry()
    {
        QFETCH(int, panel);
        QFETCH(QString, entry);
        QFETCH(QString, page);
        auto *button = ShellTestWorld::control<QAbstractButton>(ShellTestWorld::panelButtonId(panel));
        QVERIFY(button);
        button->click();
        checkPanel(panel, entry, page);
    }
};

QTEST_MAIN(TestMainWindowFirstPage)
#include "tst_mainwindow_firstpage.moc"
