// Screenshots of the main window's connection area with the real main window and the shipped
// skin: connecting, connected, disconnected, the redial box and the notice of a refused dial.
#include "ConnectWorld.h"

#include <CMMessageBox.h>
#include <CTimeScale.h>
#include <LayoutCheck.h>
#include <PluginTestHost.h>

#include <QtCore/QDir>
#include <QtWidgets/QDialog>

namespace {

// More than a handful of colours: something was drawn.
bool drawn(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
            if (colours.size() > 8)
                return true;
        }
    }
    return false;
}

} // namespace

class TestConnectScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectionArea();

private:
    QImage shoot(QWidget *widget, const QString &name);
    QWidget *control(const char *id) const { return globalControlList()->value(QString::fromLatin1(id)); }

    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<ScriptedConnectionService> m_service;
    std::unique_ptr<ServiceRecorder> m_pages;
    std::unique_ptr<PluginTestHost> m_host;
};

void TestConnectScreens::initTestCase()
{
    CMainAppGlobal::systemMapSet(QStringLiteral("General"), QStringLiteral("MacConnectionType"), CDataValue("PPP"));
    m_service.reset(new ScriptedConnectionService);
    m_service->reportsUntilUp = 3;
    m_pages.reset(new ServiceRecorder);
    m_pages->provide("MODULE_MESSAGE_STATISTICS_SAVE_TO_FILE");
    PluginTestHost::Options options;
    options.mainWindowPlugin = QStringLiteral(SHELL_PANEL_PLUGIN);
    m_host.reset(new PluginTestHost(options));
    QVERIFY(m_host->addPluginFile(QStringLiteral(CONNECT_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    // The skin's pictures are found relative to the resource folder, as Hubcontroller runs.
    QVERIFY(QDir::setCurrent(CMainAppGlobal::getResourcePath()));
    QVERIFY(QDir().mkpath(QFileInfo(PluginTestHost::screenshotPath(QStringLiteral("x"))).path()));
    QVERIFY(m_host->mainDialog());
    m_host->mainDialog()->move(40, 40);
    m_host->mainDialog()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host->mainDialog()));
}

void TestConnectScreens::cleanupTestCase()
{
    m_host.reset();
}

QImage TestConnectScreens::shoot(QWidget *widget, const QString &name)
{
    QTest::qWait(200);
    const QPixmap shot = PluginTestHost::grabWidget(widget);
    if (shot.isNull() || !shot.save(PluginTestHost::screenshotPath(name), "PNG"))
        return QImage();
    return shot.toImage();
}

void TestConnectScreens::connectionArea()
{
    QWidget *button = control("PLUGINMAIN_MAIN_CONNECTBUTTON");
    QVERIFY(button);
    QWidget *window = m_host->mainDialog();
    MessageCenter *center = MessageCenter::defaultCenter();

    // The dot as the window starts: the look a link the user ended goes back to.
    QWidget *dot = control("PLUGINMAIN_MAIN_NODEVICE_ICONLABEL");
    QVERIFY(dot);
    const QImage idleDot = PluginTestHost::grabWidget(dot).toImage();

    // The redial box: pressed before the device is ready.
    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    CMMessageBox *redial = nullptr;
    for (CMMessageBox *box : window->findChildren<CMMessageBox *>()) {
        if (box->isVisible())
            redial = box;
    }
    QVERIFY(redial);
    QVERIFY(QTest::qWaitForWindowExposed(redial));
    const QImage redialShot = shoot(redial, QStringLiteral("redial"));
    QVERIFY(drawn(redialShot));
    redial->reject();
    const QImage connectLook = PluginTestHost::grabWidget(button).toImage();

    // Connecting (state 1), then connected (state 2).
    postDeviceAndNetworkReady();
    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    const QImage connecting = shoot(window, QStringLiteral("state1-connecting"));
    QVERIFY(drawn(connecting));
    QTRY_VERIFY_WITH_TIMEOUT(m_service->requests("MESSAGE_CONNECT_GET_STATISTICS") >= 2, 20000);
    const QImage connected = shoot(window, QStringLiteral("state2-connected"));
    QVERIFY(drawn(connected));
    const QImage disconnectLook = PluginTestHost::grabWidget(button).toImage();

    // Disconnected (state 4).
    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    QTRY_COMPARE_WITH_TIMEOUT(m_service->link, 4, 20000);
    QTest::qWait(CTimeScale::interval(2000));
    const QImage disconnected = shoot(window, QStringLiteral("state4-disconnected"));
    QVERIFY(drawn(disconnected));
    // The user's own disconnect is no error: the dot is not the red one of a failed dial.
    QCOMPARE(PluginTestHost::grabWidget(dot).toImage(), idleDot);

    // The button's connect and disconnect looks differ.
    QVERIFY(!connectLook.isNull() && !disconnectLook.isNull());
    QVERIFY(connectLook != disconnectLook);
    QCOMPARE(PluginTestHost::grabWidget(button).toImage(), connectLook);

    // A refused dial: its longest reason fits the notice, and the button offers Connect again.
    m_service->reportResult = 233;
    m_service->reportText = QStringLiteral("The connection was refused: the network does not offer the profile's "
                                           "access point (APN) (error 133).");
    m_service->dialCode = 0;
    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND");
    auto shownWarning = [window]() -> CMMessageBox * {
        for (CMMessageBox *box : window->findChildren<CMMessageBox *>()) {
            if (box->isVisible() && box->isWarning())
                return box;
        }
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shownWarning(), 20000);
    CMMessageBox *notice = shownWarning();
    QVERIFY(QTest::qWaitForWindowExposed(notice));
    QVERIFY(drawn(shoot(notice, QStringLiteral("refused"))));
    QStringList findings;
    for (const LayoutFinding &finding : checkLayout(notice))
        findings << finding.toString();
    QVERIFY2(findings.isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));
    QCOMPARE(PluginTestHost::grabWidget(button).toImage(), connectLook);
    QVERIFY(button->isEnabled());
    notice->accept();
    m_service->reportResult = 0;
    m_service->reportText.clear();
}

QTEST_MAIN(TestConnectScreens)
#include "tst_connect_screens.moc"
