// Screenshots of the main window with the shipped skin, texts and help document, each checked at a
// few pixels the skin decides, so that a blank or unskinned window fails.
#include "ShellTestWorld.h"

#include <CButton.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <CWebView.h>
#include <MessageCenter.h>
#include <NetworkState.h>
#include <RecordConverter.h>
#include <records/PhoneBookRecords.h>
#include <records/SmsRecords.h>
#include <records/SystemRecords.h>
#include <records/UssdRecords.h>

#include <QtTest/QtTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QTableWidget>

namespace {
const QColor kTopArea(0x2A, 0x5E, 0x96);     // "Color" of PLUGINMAIN_MAIN_TOPWIDGET
const QColor kCheckedTab(0x3C, 0x7D, 0xC4);  // the stripe of Main/tab_press.png

// Each channel may differ by 8, and alpha is ignored. For kTopArea, red is 42, so 34 to 50 passes.
// The two skin colours lie 18, 31 and 46 apart, so neither can pass for the other.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8 && qAbs(a.blue() - b.blue()) <= 8;
}

// Some pixel of the rectangle is dark: text is drawn there.
bool hasText(const QImage &image, const QRect &rect)
{
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence the <=
    // in both loops.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // The contains() test comes first, so parts of the rectangle outside the image are
            // skipped. Lightness runs from 0 to 255 and a dark background counts as well: kTopArea
            // has (42 + 150) / 2 = 96. The answer therefore tells something only where the
            // background is light.
            if (image.rect().contains(x, y) && image.pixelColor(x, y).lightness() < 110)
                return true;
        }
    }
    // An empty rectangle, or one wholly outside the image, ends here too.
    return false;
}
} // namespace

// The slots share one window and run in the order they are declared. initTestCase() scripts the
// device's answers, starts the window and fills its top bar; after that a slot usually selects a
// page, waits for late data and calls shoot(), whose null image means failure.
class TestMainWindowScreens : public QObject
{
    Q_OBJECT
    ShellTestWorld m_world{0.01};

    QWidget *window() const { return m_world.dialog(); }
    QPoint at(const char *id, const QPoint &offset) const
    {
        // mapTo() needs the window to be an ancestor of the control. The result is in window
        // coordinates, the same as those of the grabbed image.
        return ShellTestWorld::control(id)->mapTo(window(), offset);
    }
    // Saves the shot and checks the skin's top area and the checked panel's tab in it.
    QImage shoot(const QString &name, int panel)
    {
        // Runs the event loop for a moment, so that pending layout and paint events are done
        // before the grab.
        QTest::qWait(200);
        const QPixmap shot = PluginTestHost::grabWidget(window());
        // The picture is saved before the colours are checked, so a shot with a wrong colour can
        // still be looked at.
        if (shot.isNull() || !shot.save(PluginTestHost::screenshotPath(name), "PNG"))
            return QImage();
        const QImage image = shot.toImage();
        const QPoint top = at("PLUGINMAIN_MAIN_TOPWIDGET", QPoint(600, 48));
        if (!near(image.pixelColor(top), kTopArea)) {
            qWarning() << name << "top area" << image.pixelColor(top).name();
            return QImage();
        }
        // Callers pass -1 when there is no checked tab to look for, as compact() does.
        if (panel >= 0) {
            const QPoint tab = ShellTestWorld::control(ShellTestWorld::panelButtonId(panel))->mapTo(window(), QPoint(50, 1));
            if (!near(image.pixelColor(tab), kCheckedTab)) {
                qWarning() << name << "checked tab" << image.pixelColor(tab).name();
                return QImage();
            }
        }
        return image;
    }

private slots:
    // A failure here makes Qt Test skip the other slots. The settings and device answers are set
    // before start(), so a request made during start-up already finds them.
    void initTestCase()
    {
        // ECM mode without the device's own setting: the auto-connect page is part of the setup.
        m_world.setGeneral("MacConnectionType", CDataValue("ECM"));
        m_world.removeGeneral("SupportEcmAutoDialup");
        BLDiagInfo info;
        info.strImei = "350000000000017";
        info.strImsi = "001010123456789";
        info.strFirmwareVersion = "1.2.3";
        info.strHardwareVersion = "HW-B2";
        m_world.device->script("MESSAGE_SYSTEM_GET_DIAG_INFO", 0, recordValue(info));
        BLSmsStorageState sms;
        sms.nSimUsed = 6;
        sms.nSimTotal = 20;
        m_world.device->script("MESSAGE_SMS_GET_STORAGE_STATE", 0, recordValue(sms));
        BLPbGetStorageInfoCnf contacts;
        contacts.nSimUsed = 3;
        contacts.nSimTotal = 10;
        m_world.device->script("MESSAGE_PB_GET_STORAGE_INFO", 0, recordValue(contacts));
        m_world.device->script("MESSAGE_SYSTEM_GET_CUREF", 0, CDataValue("SD100-2AALEU1"));
        // Only a command with action 0 gets a report; others are just accepted. The report repeats
        // the command's owner, and setupStatus() expects the bare number from this sentence in row
        // 7.
        m_world.device->script("MESSAGE_USSD_SENDCMD", [this](const FakeDeviceHost::Request &request, CDataValue &) {
            BLUssdSendCmd command;
            GetStructFromDataValue(request.data, command);
            if (command.nAction == 0) {
                // The network's answer comes after DeviceHost has accepted the request.
                BLUssdReport report;
                report.strText = QStringLiteral("Wiffo! Your MSISDN is +15550100001");
                report.strOwner = command.strOwner;
                // The report is captured by value because the local is gone when the timer fires.
                // With the device as context object, the call is dropped if the device is
                // destroyed first.
                QTimer::singleShot(0, m_world.device.get(), [this, report] {
                    m_world.device->emitReport("MESSAGE_RPT_RECEIVE_USSD", recordValue(report));
                });
            }
            return 0;
        });
        // Saving a pixmap does not create folders, so this is done once here. The name "start"
        // only serves to get the folder; mkpath() also succeeds if it exists.
        QVERIFY(QDir().mkpath(QFileInfo(PluginTestHost::screenshotPath(QStringLiteral("start"))).path()));
        QString error;
        QVERIFY2(m_world.start(&error), qPrintable(error));
        CDataValue name(VALUE_TYPE_MAP);
        name.mapSet("Text", CDataValue("Simnet One"));
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_SETOPERATORNAME", name);
        postNetworkState(QStringLiteral("Simnet One"));
        CDataValue signal(VALUE_TYPE_MAP);
        signal.mapSet("Signal", CDataValue(4));
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_SETSIGNAL", signal);
        // ID 8 is the LTE label, as in the bearer table of tst_mainwindow_services.cpp.
        CDataValue bearer(VALUE_TYPE_MAP);
        bearer.mapSet("ID", CDataValue(8));
        ShellTestWorld::invoke("MODULE_MESSAGE_MAINPLUGIN_SETSYSSRVSTATUS", bearer);
        window()->move(40, 40);
        window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
    }

    void start()
    {
        // Has to stay the first slot after initTestCase(), since later ones switch to panels 3 and
        // 4.
        QCOMPARE(ShellTestWorld::shownPanel(), 2);
        QVERIFY(!shoot("start", 2).isNull());
    }

    void compact()
    {
        QTest::mouseClick(ShellTestWorld::control("PLUGINMAIN_MAIN_MAXBUTTON"), Qt::LeftButton);
        const QImage image = shoot("compact", -1);
        // The second click restores the full view before anything is checked, so a failed check
        // cannot leave the window compact for later slots. It also makes window()->height() below
        // the full height.
        QTest::mouseClick(ShellTestWorld::control("PLUGINMAIN_MAIN_MAXBUTTON"), Qt::LeftButton);
        QVERIFY(!image.isNull());
        QVERIFY(image.height() < window()->height());
    }

    void setupStartUp()
    {
        ShellTestWorld::selectPage(3, QStringLiteral("PLUGINMAIN_STARTUPBUTTON"));
        QVERIFY(!shoot("setup-startup", 3).isNull());
    }

    void setupStatus()
    {
        ShellTestWorld::selectPage(3, QStringLiteral("PLUGINMAIN_STATUSBUTTON"));
        auto *table = ShellTestWorld::control<QTableWidget>("PLUGINMAIN_STATUS_PARAMTABLE");
        // The number arrives late, through the scripted USSD report, so the cell is polled while
        // events are handled.
        QTRY_COMPARE_WITH_TIMEOUT(table->item(7, 1)->text(), QStringLiteral("+15550100001"), 30000);
        // Waits for the icon to go, so that it is not in the shot.
        QTRY_VERIFY(ShellTestWorld::control("PLUGINMAIN_MAIN_WAITING")->isHidden());
        const QImage image = shoot("setup-status", 3);
        QVERIFY(!image.isNull());
        // visualItemRect() is in viewport coordinates, so the mapping starts from the viewport and
        // not from the table with its headers.
        const QRect cell = table->visualItemRect(table->item(2, 1));
        QVERIFY(hasText(image, QRect(table->viewport()->mapTo(window(), cell.topLeft()), cell.size())));
    }

    void setupEcm()
    {
        ShellTestWorld::selectPage(3, QStringLiteral("AUTO_CONNECTION_BUTTON"));
        QVERIFY(ShellTestWorld::control("PLUGINMAIN_AUTO_CONNECTION_PAGE")->isVisible());
        QVERIFY(!shoot("setup-ecm", 3).isNull());
    }

    void helpAbout()
    {
        ShellTestWorld::selectPage(4, QStringLiteral("PLUGINMAIN_ABOUTBUTTON"));
        const QImage image = shoot("help-about", 4);
        QVERIFY(!image.isNull());
        QWidget *version = ShellTestWorld::control("PLUGINMAIN_ABOUTPAGE_SWVERSION");
        QVERIFY(hasText(image, QRect(version->mapTo(window(), QPoint(0, 0)), version->size())));
    }

    void helpOverview()
    {
        ShellTestWorld::selectPage(4, QStringLiteral("PLUGINMAIN_OVERVIEWBUTTON"));
        auto *view = ShellTestWorld::control<CWebView>("PLUGINMAIN_OVERVIEWPAGE_WEBVIEW");
        // The title comes from the loaded document, so this waits until the help is really there.
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("ZUL Zadizo help"), 30000);
        const QImage image = shoot("help-overview", 4);
        QVERIFY(!image.isNull());
        // Only the top 60 pixels are searched, so the document must begin with text.
        QVERIFY(hasText(image, QRect(view->mapTo(window(), QPoint(0, 0)), QSize(view->width(), 60))));
    }

    void closeConfirmation()
    {
        // State 2 means connected, in which closing asks first instead of ending the application.
        CDataValue state(VALUE_TYPE_MAP);
        state.mapSet("state", CDataValue(2));
        MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_CONNECT_STATE", &state);
        QTest::mouseClick(ShellTestWorld::control("PLUGINMAIN_MAIN_CLOSEBUTTON"), Qt::LeftButton);
        auto *box = window()->findChild<CMMessageBox *>(QStringLiteral("PLUGINMAIN_MAIN_CLOSEMESSAGE"));
        QVERIFY(box && box->isVisible());
        box->center();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QTest::qWait(200);
        // The box is a window of its own without the skin's top area, so shoot() cannot be used.
        const QPixmap shot = PluginTestHost::grabWidget(box);
        QVERIFY(shot.save(PluginTestHost::screenshotPath("close-confirmation"), "PNG"));
        QVERIFY(hasText(shot.toImage(), QRect(QPoint(0, 0), shot.size())));
        // Button 3 declines, so the application is not asked to close.
        box->getButton(3)->click();
    }
};

QTEST_MAIN(TestMainWindowScreens)
#include "tst_mainwindow_screens.moc"
