// The compose dialog, the new-message corner dialog and a storage warning built from the shipped
// description and default skin, on screen. The PNGs stay in the build's screenshot folder.
#include "MainWindowDouble.h"
#include "PhoneBookStandIn.h"
#include "PluginTestHost.h"
#include "SmsServiceScript.h"
#include "csmsmainwidget.h"
#include "pluginsms.h"
#include "smseditdlg.h"

#include <CCreateObject.h>
#include <CLabel.h>
#include <CLimitLenTextEdit.h>
#include <CMMessageBox.h>
#include <CTableWidget.h>
#include <CZULDialog.h>
#include <CZULMessageLabel.h>
#include <FakeDeviceHost.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <ScopedCmEnvironment.h>
#include <ServiceRecorder.h>

#include <QtGui/QScreen>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

#include <memory>

namespace {

// Pixels of a rectangle that differ clearly from the given colour.
int inkIn(const QImage &image, const QRect &rect, QRgb background)
{
    int ink = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            ink += qAbs(qRed(p) - qRed(background)) + qAbs(qGreen(p) - qGreen(background))
                       + qAbs(qBlue(p) - qBlue(background))
                   > 120;
        }
    }
    return ink;
}

// Pixels close to a colour: the delete icon's red.
int nearColour(const QImage &image, const QRect &rect, QColor colour)
{
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            n += qAbs(p.red() - colour.red()) + qAbs(p.green() - colour.green()) + qAbs(p.blue() - colour.blue()) < 60;
        }
    }
    return n;
}

QImage grab(QWidget *w)
{
    QCoreApplication::processEvents();
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestSmsComposeScreenshot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void composeDialog();
    void newMessageDialog();
    void storageWarning();

private:
    void settle() { m_sms->settle(); }

    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<SmsServiceScript> m_sms;
    std::unique_ptr<ServiceRecorder> m_settings;
    std::unique_ptr<PhoneBookStandIn> m_phoneBook;
    std::unique_ptr<PluginTestHost> m_host;
    PluginSms m_plugin;
    CSmsMainWidget *m_page = nullptr;
};

void TestSmsComposeScreenshot::initTestCase()
{
    m_device.reset(new FakeDeviceHost);
    m_sms.reset(new SmsServiceScript(m_device.get()));
    m_sms->install();
    m_sms->addSim(1, 1, "+15550100002", "2026/03/01 08:00:00", "Welcome to Simnet!");
    m_settings.reset(new ServiceRecorder);
    m_settings->provide("MESSAGE_SMS_SETTING_GET_PREFER_STORAGE", CDataValue(1));
    m_settings->provide("MESSAGE_SMS_SETTING_GET_PROFILE_INFO", CDataValue(VALUE_TYPE_MAP));
    m_settings->provide("MESSAGE_SMS_SETTING_GET_SHOW_NOTIFICATION", CDataValue(true));
    m_phoneBook.reset(new PhoneBookStandIn);
    m_phoneBook->setContacts({{"Alice Example", "+15550100003"}, {"Bob Builder", "+15550100004"}});
    m_host.reset(new PluginTestHost);
    m_host->addPlugin(&m_plugin);
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    m_page = m_plugin.page();
    QVERIFY(m_page);
    QVERIFY(QDir::setCurrent(m_env.resourcePath()));
    const CDataValue imsi(QStringLiteral("001010123456789"));
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
    const CDataValue ready(false);
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_PB_LIST_READY", &ready);
    settle();
    m_host->mainWindow()->showPage(m_page);
    QVERIFY(QTest::qWaitForWindowExposed(m_host->mainWindow()->dialog()));
}

void TestSmsComposeScreenshot::composeDialog()
{
    SmsEditDlg *dlg = m_page->editDialog();
    m_page->onBtnNew();
    dlg->InitEditMessages({-1, 0, 3, {"+15550100003", "+15550100004", "+15550100005"},
                           QStringLiteral("Meeting moved to Thursday, 10:00, room 4. ").repeated(4).left(170)});
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    QTest::qWait(100);
    auto *count = qobject_cast<CLabel *>(globalControlList()->value("SMS_EDIT_DIAOG_LABEL_MESSAGE_COUNT"));
    QCOMPARE(count->text(), QStringLiteral("2 SMS"));
    QVERIFY(globalControlList()->value("SMS_EDIT_DIAOG_BUTTON_SEND")->isEnabled());
    QVERIFY(PluginTestHost::saveScreenshot(dlg, QStringLiteral("sms-compose")));
    const QImage shot = grab(dlg);

    // The skinned title area: the title "SMS" is painted on it.
    const QRect title(0, 0, dlg->width(), 30);
    const QRgb titleBackground = shot.pixel(dlg->width() / 2, 3);
    QVERIFY2(inkIn(shot, title, titleBackground) > 20, "no title painted");
    // The delete icon in each recipient row, and the names in the display column.
    auto *table = qobject_cast<CTableWidget *>(globalControlList()->value("SMS_EDIT_DIAOG_TABLEWIDGET_CONTACTLIST"));
    QCOMPARE(table->rowCount(), 3);
    const QPoint origin = table->viewport()->mapTo(dlg, QPoint(0, 0));
    for (int row = 0; row < 3; ++row) {
        const QRect icon = table->visualItemRect(table->item(row, 0)).translated(origin);
        QVERIFY2(nearColour(shot, icon, QColor(206, 38, 38)) > 30, qPrintable(QString::number(row)));
    }
    const QRect name = table->visualItemRect(table->item(0, 1)).translated(origin);
    QVERIFY(inkIn(shot, name, shot.pixel(name.right() - 2, name.center().y())) > 30);
    // The counter labels show their text.
    const QRect counter = count->geometry();
    QVERIFY(inkIn(shot, counter, shot.pixel(counter.topLeft())) > 10);
    dlg->hideWindow();
}

void TestSmsComposeScreenshot::newMessageDialog()
{
    m_sms->reportNewMessage(SmsServiceScript::newSimMessage(4, "+15550100003", "See you at noon"));
    settle();
    CZULDialog *notice = m_page->newMessageDialog();
    QVERIFY(QTest::qWaitForWindowExposed(notice));
    QTest::qWait(100);
    QVERIFY(PluginTestHost::saveScreenshot(notice, QStringLiteral("sms-new-message")));
    const QImage shot = grab(notice);
    auto *label = qobject_cast<CLabel *>(globalControlList()->value("SMS_MAIN_CHILD_DIALOG_LABEL_NUMBER"));
    QCOMPARE(label->text(), QStringLiteral("Alice Example"));
    const QRect text = label->geometry();
    QVERIFY2(inkIn(shot, text, shot.pixel(text.topLeft())) > 30, "the sender is not painted");
    // In the corner of the screen's free area.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(notice->geometry().bottom(), area.bottom());
    m_page->table(CSmsMainWidget::Inbox)->selectRow(0);
    notice->hide();
}

void TestSmsComposeScreenshot::storageWarning()
{
    m_sms->scriptedStorage = true;
    m_sms->storage = BLSmsStorageState{10, 3000, 20, 20};
    m_sms->reportNewMessage(SmsServiceScript::newSimMessage(5, "+15550100004", "Full now"));
    settle();
    CMMessageBox *box = m_page->messageBox();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QTest::qWait(100);
    QCOMPARE(box->getTextLabel()->text(), localizedString("IDS_SMS_MSG_BOX_SIM_FULL"));
    QVERIFY(PluginTestHost::saveScreenshot(box, QStringLiteral("sms-storage-full")));
    const QImage shot = grab(box);
    const QRect text(box->getTextLabel()->mapTo(box, QPoint(0, 0)), box->getTextLabel()->size());
    QVERIFY2(inkIn(shot, text, shot.pixel(text.topLeft())) > 50, "the warning text is not painted");
    box->hide();
    m_page->newMessageDialog()->hide();
}

QTEST_MAIN(TestSmsComposeScreenshot)
#include "tst_smscompose_screenshot.moc"
