// Connect while the SIM waits for its PIN, with the real main window, PIN page and connection page:
// the button looks the same at start and after a replug, and a press says the PIN is needed instead
// of offering a redial that cannot work. Screenshots go to <build>/screenshots/tst_connect_pin/.
#include "ConnectWorld.h"

#include <CMMessageBox.h>
#include <CPluginBase.h>
#include <CTimeScale.h>
#include <CZULMessageLabel.h>
#include <PluginTestHost.h>
#include <records/PinRecords.h>

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

class TestConnectPin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pressWithThePinPending();

private:
    void settle();
    // The device answers Hubcontroller's initialisation; the PIN page asks for the code and the
    // user cancels the dialog.
    void plugInAndCancelThePin();
    QList<CMMessageBox *> shownBoxes() const;

    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<ScriptedConnectionService> m_service;
    std::unique_ptr<ServiceRecorder> m_pages;
    std::unique_ptr<PluginTestHost> m_host;
};

void TestConnectPin::initTestCase()
{
    CMainAppGlobal::systemMapSet(QStringLiteral("General"), QStringLiteral("MacConnectionType"), CDataValue("PPP"));
    m_service.reset(new ScriptedConnectionService);
    FakeDeviceHost &device = m_service->device;
    BLPinCheckState locked{2, 3, 10};
    CDataValue state;
    GetDataValueFromStruct(locked, state);
    device.script("MESSAGE_PIN_CHECK_STATE", 0, state);
    device.script("MESSAGE_PIN_GET_STATE", 0, CDataValue(QStringLiteral("TRUE")));
    m_pages.reset(new ServiceRecorder);
    m_pages->provide("MODULE_MESSAGE_STATISTICS_SAVE_TO_FILE");
    PluginTestHost::Options options;
    options.mainWindowPlugin = QStringLiteral(SHELL_PANEL_PLUGIN);
    m_host.reset(new PluginTestHost(options));
    QVERIFY(m_host->addPluginFile(QStringLiteral(PIN_PLUGIN)));
    QVERIFY(m_host->addPluginFile(QStringLiteral(CONNECT_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    QVERIFY(QDir::setCurrent(CMainAppGlobal::getResourcePath()));
    m_host->mainDialog()->move(40, 40);
    m_host->mainDialog()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host->mainDialog()));
}

void TestConnectPin::cleanupTestCase()
{
    m_host.reset();
    // The plug-in objects go only when their libraries unload, after the X connection: their boxes
    // without a parent go now (their owners hold them through guarded pointers).
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<CMMessageBox *>(widget))
            delete widget;
    }
}

void TestConnectPin::settle()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_service->device.queuedNames().isEmpty(), 10000);
    QTest::qWait(100);
}

QList<CMMessageBox *> TestConnectPin::shownBoxes() const
{
    QList<CMMessageBox *> shown;
    for (QWidget *widget : QApplication::allWidgets()) {
        auto *box = qobject_cast<CMMessageBox *>(widget);
        if (box && box->isVisible())
            shown << box;
    }
    return shown;
}

void TestConnectPin::plugInAndCancelThePin()
{
    m_service->device.emitReport("MESSAGE_DEVICE_INIT");
    settle();
    QWidget *dialog = globalControlList()->value(QStringLiteral("PIN_DLG"));
    QVERIFY(dialog && dialog->isVisible());
    qobject_cast<QAbstractButton *>(globalControlList()->value(QStringLiteral("PIN_DLG_BTN_CANCEL")))->click();
    const QList<CMMessageBox *> asked = shownBoxes();
    QCOMPARE(asked.size(), 1);   // "Cancel anyway?"
    asked.first()->getButton(0)->click();
    settle();
    QVERIFY(!dialog->isVisible());
    QVERIFY(shownBoxes().isEmpty());
}

void TestConnectPin::pressWithThePinPending()
{
    auto *button = qobject_cast<CButton *>(globalControlList()->value(QStringLiteral("PLUGINMAIN_MAIN_CONNECTBUTTON")));
    QVERIFY(button);
    const QString pinNeeded = localizedString(QStringLiteral("IDS_MAIN_FRAME_STATIC_PROMPT_PIN_REQUIRED"));
    const QString redial = localizedString(QStringLiteral("IDS_MAIN_FRAME_REDIAL_BUTTON_REDIAL"));

    for (const QString &when : {QStringLiteral("start"), QStringLiteral("replug")}) {
        if (when == QLatin1String("replug")) {
            m_host->deviceReset();
            settle();
            for (CMMessageBox *box : shownBoxes())
                box->hide();   // the PIN page's unplug tip
        }
        plugInAndCancelThePin();
        // The same look both times: the device is there, so Connect can be pressed and answers.
        QVERIFY2(button->isEnabled(), qPrintable(when));
        QCOMPARE(button->objectName(), QStringLiteral("PLUGINMAIN_MAIN_CONNECTBUTTON"));

        button->click();
        QTest::qWait(CTimeScale::interval(4000));   // longer than the first-connect wait
        QCOMPARE(m_service->requests("MESSAGE_CONNECT_DIALUP"), 0);
        const QList<CMMessageBox *> shown = shownBoxes();
        QCOMPARE(shown.size(), 1);
        CMMessageBox *box = shown.first();
        QCOMPARE(box->getTextLabel()->text(), pinNeeded);
        QVERIFY(box->isWarning());
        for (QAbstractButton *b : box->findChildren<QAbstractButton *>())
            QVERIFY2(!b->isVisible() || b->text() != redial, qPrintable(when));
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QVERIFY(PluginTestHost::saveScreenshot(m_host->mainDialog(), QStringLiteral("pin-pending-%1-window").arg(when)));
        QVERIFY(PluginTestHost::saveScreenshot(box, QStringLiteral("pin-pending-%1-answer").arg(when)));
        box->getButton(2)->click();
        QVERIFY(!box->isVisible());
        QVERIFY(button->isEnabled());
    }
}

QTEST_MAIN(TestConnectPin)
#include "tst_connect_pin.moc"
