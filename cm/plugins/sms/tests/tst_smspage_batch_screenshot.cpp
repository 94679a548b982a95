// The progress dialog of a delete on screen, from the shipped description and default skin. The PNG
// stays in the build's screenshot folder.
#include "MainWindowDouble.h"
#include "PluginTestHost.h"
#include "SmsPageHost.h"
#include "SmsServiceScript.h"
#include "csmsmainwidget.h"
#include "pluginsms.h"
#include "smsprogressbardlg.h"

#include <CButton.h>
#include <CLabel.h>
#include <CMMessageBox.h>
#include <CProgressBar.h>
#include <CTableWidget.h>
#include <FakeDeviceHost.h>
#include <ServiceRecorder.h>

#include <QtTest/QtTest>

#include <memory>

namespace {

int distance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

// Pixels of a rectangle that differ clearly from the given colour.
int inkIn(const QImage &image, const QRect &rect, QRgb background)
{
    int ink = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            ink += distance(image.pixel(x, y), background) > 120;
    }
    return ink;
}

} // namespace

class TestSmsBatchScreenshot : public QObject
{
    Q_OBJECT
private slots:
    void progressDuringADelete();

private:
    SmsPageHost m_pages;
};

void TestSmsBatchScreenshot::progressDuringADelete()
{
    FakeDeviceHost &device = *m_pages.device();
    SmsServiceScript &sms = *m_pages.freshScript();
    for (int i = 1; i <= 4; ++i)
        sms.addPcInbox(i, 255, 1, QStringLiteral("+1555010000%1").arg(i), QStringLiteral("2026/03/0%1 10:00:00").arg(i),
                       QStringLiteral("Message %1").arg(i));
    m_pages.settings()->provide("MESSAGE_SMS_SETTING_GET_PREFER_STORAGE", CDataValue(1));
    m_pages.settings()->provide("MESSAGE_SMS_SETTING_GET_PROFILE_INFO", CDataValue(VALUE_TYPE_MAP));
    QString error;
    QVERIFY2(m_pages.start(&error), qPrintable(error));
    CSmsMainWidget *page = m_pages.page();
    m_pages.announce(QStringLiteral("001010123456789"));
    QVERIFY(QTest::qWaitForWindowExposed(m_pages.host()->mainWindow()->dialog()));

    // Delete all four; the service has done two of them.
    CTableWidget *inbox = page->table(CSmsMainWidget::Inbox);
    QCOMPARE(inbox->rowCount(), 4);
    device.hold(true);
    page->DeleteAllMessages();
    page->messageBox()->getButton(0)->click();
    for (int i = 0; i < 4; ++i)
        QVERIFY(device.deliverNext());
    SmsProgressBarDlg *dialog = page->progressDialog();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(dialog->countLabel()->text(), QStringLiteral("2/4"));
    QTest::qWait(100);
    QVERIFY(PluginTestHost::saveScreenshot(dialog, QStringLiteral("sms-progress-delete")));
    const QImage shot = dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);

    // The bar at 3 of 0..5: its filled chunk differs from the empty rest of the groove.
    CProgressBar *bar = dialog->progressBar();
    QCOMPARE(bar->value(), 3);
    const QRect groove(bar->mapTo(dialog, QPoint(0, 0)), bar->size());
    const QRgb chunk = shot.pixel(groove.left() + groove.width() / 4, groove.center().y());
    const QRgb rest = shot.pixel(groove.right() - groove.width() / 8, groove.center().y());
    QVERIFY2(distance(chunk, rest) > 60, qPrintable(QStringLiteral("%1 vs %2").arg(chunk, 0, 16).arg(rest, 0, 16)));
    // The title names the operation above the dialog's own text, and the labels and Cancel are painted.
    const QRect title(0, 0, dialog->width(), dialog->findChild<CLabel *>("SMS_PROGRESS_DIALOG_TEXT_MESSAGE")->y());
    QVERIFY2(inkIn(shot, title, shot.pixel(dialog->width() - 3, 3)) > 40, "no title");
    for (QWidget *w : {static_cast<QWidget *>(dialog->countLabel()), static_cast<QWidget *>(dialog->cancelButton())}) {
        const QRect r(w->mapTo(dialog, QPoint(0, 0)), w->size());
        QVERIFY2(inkIn(shot, r, shot.pixel(r.topLeft() + QPoint(1, 1))) > 20, qPrintable(w->objectName()));
    }
    device.hold(false);
    sms.settle();
    QVERIFY(dialog->isHidden());
    QCOMPARE(inbox->rowCount(), 0);
}

QTEST_MAIN(TestSmsBatchScreenshot)
#include "tst_smspage_batch_screenshot.moc"
