// The compose dialog, the new-message corner dialog and a storage warning built from the shipped
// description and default skin, on screen. The PNGs stay in the build's screenshot folder.
#include "MainWindowDouble.h"
#include "PhoneBookStandIn.h"
#include "PluginTestHost.h"
#include "SmsPageHost.h"
#include "csmsmainwidget.h"
#include "smseditdlg.h"

#include <CCreateObject.h>
#include <CLabel.h>
#include <CLimitLenTextEdit.h>
#include <CMMessageBox.h>
#include <CTableWidget.h>
#include <CTimeScale.h>
#include <CZULDialog.h>
#include <CZULMessageLabel.h>
#include <MessageCenter.h>

#include <QtGui/QScreen>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

#include <algorithm>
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
    void settle() { m_pages.settle(); }

    SmsPageHost m_pages;
    std::unique_ptr<PhoneBookStandIn> m_phoneBook;
    CSmsMainWidget *m_page = nullptr;
};

void TestSmsComposeScreenshot::initTestCase()
{
    m_pages.freshScript()->addSim(1, 1, "+15550100002", "2026/03/01 08:00:00", "Welcome to Simnet!");
    m_pages.settings()->provide("MESSAGE_SMS_SETTING_GET_PREFER_STORAGE", CDataValue(1));
    m_pages.settings()->provide("MESSAGE_SMS_SETTING_GET_PROFILE_INFO", CDataValue(VALUE_TYPE_MAP));
    m_pages.settings()->provide("MESSAGE_SMS_SETTING_GET_SHOW_NOTIFICATION", CDataValue(true));
    m_phoneBook.reset(new PhoneBookStandIn);
    m_phoneBook->setContacts({{"Alice Example", "+15550100003"}, {"Bob Builder", "+15550100004"},
                              {"Konstantinos Papadopoulos-Georgiou Junior", "+15550100005"}});
    QString error;
    QVERIFY2(m_pages.start(&error), qPrintable(error));
    m_page = m_pages.page();
    m_pages.announce(QStringLiteral("001010123456789"));
    const CDataValue ready(false);
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_PB_LIST_READY", &ready);
    settle();
    QVERIFY(QTest::qWaitForWindowExposed(m_pages.host()->mainWindow()->dialog()));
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
    // The remove mark (a grey cross, not a red sign of an error) in each recipient row, and the
    // names in the display column.
    auto *table = qobject_cast<CTableWidget *>(globalControlList()->value("SMS_EDIT_DIAOG_TABLEWIDGET_CONTACTLIST"));
    QCOMPARE(table->rowCount(), 3);
    const QPoint origin = table->viewport()->mapTo(dlg, QPoint(0, 0));
    for (int row = 0; row < 3; ++row) {
        const QRect icon = table->visualItemRect(table->item(row, 0)).translated(origin);
        QVERIFY2(nearColour(shot, icon, QColor(0x5A, 0x64, 0x6E)) > 10, qPrintable(QString::number(row)));
        QVERIFY2(nearColour(shot, icon, QColor(206, 38, 38)) == 0, qPrintable(QString::number(row)));
    }
    const QRect name = table->visualItemRect(table->item(0, 1)).translated(origin);
    QVERIFY(inkIn(shot, name, shot.pixel(name.right() - 2, name.center().y())) > 30);
    // A name too long for its row is cut short; the number the message goes to stays whole, and the
    // tool tip holds both.
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("Bob Builder +15550100004"));
    const QString cut = table->item(2, 1)->text();
    QVERIFY2(cut.endsWith(QStringLiteral(" +15550100005")) && cut.contains(QChar(0x2026)), qPrintable(cut));
    QVERIFY(QStringLiteral("Konstantinos Papadopoulos-Georgiou Junior").startsWith(cut.section(QChar(0x2026), 0, 0)));
    QVERIFY(table->item(2, 1)->toolTip().contains(QStringLiteral("Konstantinos Papadopoulos-Georgiou Junior +15550100005")));
    QVERIFY(QFontMetrics(table->font()).horizontalAdvance(cut) <= table->columnWidth(1) - 4);
    // The counter labels show their text.
    const QRect counter = count->geometry();
    QVERIFY(inkIn(shot, counter, shot.pixel(counter.topLeft())) > 10);
    // "168 / 2048": the blank before the slash is as wide as the one after it.
    auto *current = qobject_cast<CLabel *>(globalControlList()->value("SMS_EDIT_DIAOG_LABEL_STATIC_CURRENT"));
    auto *total = qobject_cast<CLabel *>(globalControlList()->value("SMS_EDIT_DIAOG_LABEL_STATIC_TOTAL"));
    const QRect both = current->geometry().united(total->geometry());
    const QRgb paper = shot.pixel(both.topLeft());
    QVector<bool> inked;
    for (int x = both.left(); x <= both.right(); ++x)
        inked.append(inkIn(shot, QRect(x, both.top(), 1, both.height()), paper) > 0);
    // Runs of blank columns between inked ones; the two widest lie either side of the slash.
    QVector<int> gaps;
    int first = inked.indexOf(true);
    for (int x = first, blank = 0; x >= 0 && x < inked.size(); ++x) {
        if (inked.at(x)) {
            if (blank > 0)
                gaps.append(blank);
            blank = 0;
        } else {
            ++blank;
        }
    }
    QVERIFY2(gaps.size() >= 3, qPrintable(QString::number(gaps.size())));
    std::sort(gaps.begin(), gaps.end(), std::greater<int>());
    QVERIFY2(gaps.at(0) - gaps.at(1) <= 1,
             qPrintable(QStringLiteral("blanks around the slash: %1 and %2").arg(gaps.at(0)).arg(gaps.at(1))));
    dlg->hideWindow();

    // A new message: the same window, the number field ready and the empty list under "To".
    m_page->onBtnNew();
    QTest::qWait(100);
    QVERIFY(PluginTestHost::saveScreenshot(dlg, QStringLiteral("sms-compose-new")));
    QCOMPARE(current->text(), QStringLiteral("0"));
    dlg->hideWindow();
}

void TestSmsComposeScreenshot::newMessageDialog()
{
    // The notice hides itself after 5 s, 50 ms at the test's scale: sooner than a loaded machine
    // exposes and grabs it. Its timer starts at a scale that keeps it up for the whole test.
    const double scale = CTimeScale::scale();
    CTimeScale::setScale(1000.0);
    m_pages.script()->reportNewMessage(SmsServiceScript::newSimMessage(4, "+15550100003", "See you at noon"));
    settle();
    CTimeScale::setScale(scale);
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
    m_pages.script()->scriptedStorage = true;
    m_pages.script()->storage = BLSmsStorageState{10, 3000, 20, 20};
    m_pages.script()->reportNewMessage(SmsServiceScript::newSimMessage(5, "+15550100004", "Full now"));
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
