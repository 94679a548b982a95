// The SMS page built from the shipped description and default skin, on screen: the inbox filled, the
// context menu open, and search mode. The PNGs stay in the build's screenshot folder.
#include "MainWindowDouble.h"
#include "PluginTestHost.h"
#include "SmsPageHost.h"
#include "csmsmainwidget.h"

#include <CCreateObject.h>
#include <CDialog.h>
#include <CLineEdit.h>
#include <CMenu.h>
#include <CTableWidget.h>

#include <QtTest/QtTest>
#include <QtWidgets/QHeaderView>

namespace {

// Pixels of a rectangle that differ clearly from the given colour.
int inkIn(const QImage &image, const QRect &rect, QRgb background)
{
    int ink = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            ink += qAbs(qRed(p) - qRed(background)) + qAbs(qGreen(p) - qGreen(background))
                           + qAbs(qBlue(p) - qBlue(background)) > 120;
        }
    }
    return ink;
}

bool holdsColour(const QImage &image, const QRect &rect, QRgb colour)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return true;
        }
    }
    return false;
}

} // namespace

class TestSmsPageScreenshot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void inboxFilled();
    void contextMenuOpen();
    void searchMode();
    void longNameKeepsTheDate();

private:
    QImage grabPage();

    SmsPageHost m_pages;
    CSmsMainWidget *m_page = nullptr;
};

QImage TestSmsPageScreenshot::grabPage()
{
    QCoreApplication::processEvents();
    return m_page->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void TestSmsPageScreenshot::initTestCase()
{
    SmsServiceScript *sms = m_pages.freshScript();
    // Two messages with the same name line, one unread and one read, so that only the weight differs.
    sms->addSim(1, 0, "+15550100003", "2026/03/02 11:45:30", "Are we still on for lunch?");
    sms->addSim(2, 1, "+15550100003", "2026/03/02 11:45:30", "Lunch at noon then.");
    sms->addSim(3, 1, "+15550100002", "2026/03/01 08:00:00", "Welcome to Simnet!");
    sms->addPcInbox(1, 255, 1, "+15550100004", "2026/02/27 19:05:00", "Greetings from the PC inbox");
    m_pages.settings()->provide("MESSAGE_SMS_SETTING_GET_PREFER_STORAGE", CDataValue(1));
    m_pages.settings()->provide("MESSAGE_SMS_SETTING_GET_PROFILE_INFO", CDataValue(VALUE_TYPE_MAP));
    QString error;
    QVERIFY2(m_pages.start(&error), qPrintable(error));
    m_page = m_pages.page();
    m_pages.announce(QStringLiteral("001010123456789"));
    QVERIFY(QTest::qWaitForWindowExposed(m_pages.host()->mainWindow()->dialog()));
    QTest::qWait(100);
}

void TestSmsPageScreenshot::inboxFilled()
{
    CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    QCOMPARE(inbox->rowCount(), 4);
    QVERIFY(PluginTestHost::saveScreenshot(m_page, QStringLiteral("sms-inbox")));
    const QImage shot = grabPage();
    const QPoint origin = inbox->viewport()->mapTo(m_page, QPoint(0, 0));

    // The table's own background, read where no row reaches.
    const QRect last = inbox->visualItemRect(inbox->item(inbox->rowCount() - 1, 0)).translated(origin);
    const QPoint empty(last.center().x(), qMin(last.bottom() + 40, origin.y() + inbox->viewport()->height() - 2));
    const QRgb background = shot.pixel(empty);
    QCOMPARE(background, inbox->viewport()->palette().color(inbox->viewport()->backgroundRole()).rgb());
    // The two rows of the same time: one unread (bold), one read, with the same text; both are
    // painted, the bold one with more ink.
    QCOMPARE(inbox->item(0, 0)->text(), inbox->item(1, 0)->text());
    const int boldRow = inbox->item(0, 0)->font().weight() == 75 ? 0 : 1;
    QCOMPARE(inbox->item(boldRow, 0)->font().weight(), 75);
    const QRect bold = inbox->visualItemRect(inbox->item(boldRow, 0)).translated(origin);
    const QRect normal = inbox->visualItemRect(inbox->item(1 - boldRow, 0)).translated(origin);
    const int boldInk = inkIn(shot, bold, background);
    const int normalInk = inkIn(shot, normal, background);
    QVERIFY2(normalInk > 50, qPrintable(QString::number(normalInk)));
    QVERIFY2(boldInk > normalInk, qPrintable(QStringLiteral("%1 vs %2").arg(boldInk).arg(normalInk)));
    // The unread row's state icon: the SIM unread envelope's blue, on the row's left.
    QVERIFY(holdsColour(shot, QRect(bold.left(), bold.top(), 24, bold.height()), qRgb(40, 90, 200)));
    QVERIFY(!holdsColour(shot, QRect(normal.left(), normal.top(), 24, normal.height()), qRgb(40, 90, 200)));
}

void TestSmsPageScreenshot::contextMenuOpen()
{
    CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    inbox->selectRow(2);
    m_page->InitSmsMenu(QPoint(40, 20));
    CMenu *menu = m_page->contextMenu();
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QTest::qWait(100);
    const QPixmap screen = PluginTestHost::grabScreen();
    QVERIFY(screen.save(PluginTestHost::screenshotPath(QStringLiteral("sms-menu"))));
    const QImage image = screen.toImage().convertToFormat(QImage::Format_RGB32);
    const QRect area = menu->geometry().intersected(image.rect());
    QVERIFY(!area.isEmpty());
    const QRgb corner = image.pixel(area.topLeft() + QPoint(3, 3));
    QVERIFY2(inkIn(image, area, corner) > 200, "the menu shows no entries");
    menu->hide();
}

void TestSmsPageScreenshot::searchMode()
{
    auto *edit = qobject_cast<CLineEdit *>(globalControlList()->value(QStringLiteral("SMS_MAIN_WIDGET_EDIT_SEARCH")));
    QVERIFY(edit);
    edit->setText(QStringLiteral("lunch"));
    QTRY_VERIFY(m_page->isSearchMode());
    QCOMPARE(m_page->searchTable()->rowCount(), 2);
    QTest::qWait(100);
    QVERIFY(PluginTestHost::saveScreenshot(m_page, QStringLiteral("sms-search")));
    const QImage shot = grabPage();
    CTableWidget *results = m_page->searchTable();
    const QPoint origin = results->viewport()->mapTo(m_page, QPoint(0, 0));
    const QRect first = results->visualItemRect(results->item(0, 0)).translated(origin);
    const QRgb background = results->viewport()->palette().color(results->viewport()->backgroundRole()).rgb();
    QVERIFY(inkIn(shot, first, background) > 50);
    edit->clear();
    QTRY_VERIFY(!m_page->isSearchMode());
}

// A name too long for the list is cut short on its line: the date below it stays, drawn as in a row
// with a short name and the same date.
void TestSmsPageScreenshot::longNameKeepsTheDate()
{
    if (m_page->isSearchMode()) {
        auto *edit = qobject_cast<CLineEdit *>(globalControlList()->value(QStringLiteral("SMS_MAIN_WIDGET_EDIT_SEARCH")));
        edit->clear();
        QTRY_VERIFY(!m_page->isSearchMode());
    }
    CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    QVERIFY(inbox->isVisible() && inbox->rowCount() >= 4);
    const QString date = QStringLiteral("2026/03/01 08:00:00");
    inbox->item(2, 0)->setText(QStringLiteral("Konstantinos Papadopoulos-Georgiou Junior\n") + date);
    inbox->item(3, 0)->setText(QStringLiteral("Ann\n") + date);
    inbox->item(2, 0)->setFont(inbox->item(3, 0)->font());
    inbox->clearSelection();
    QTest::qWait(50);
    QVERIFY(PluginTestHost::saveScreenshot(m_page, QStringLiteral("sms-long-name")));
    const QImage shot = grabPage();
    const QPoint origin = inbox->viewport()->mapTo(m_page, QPoint(0, 0));
    const QRect longRow = inbox->visualItemRect(inbox->item(2, 0)).translated(origin);
    const QRect shortRow = inbox->visualItemRect(inbox->item(3, 0)).translated(origin);
    QCOMPARE(longRow.size(), shortRow.size());
    // The date's line, right of the state icons.
    const int left = 32;
    const int top = longRow.height() / 2;
    int differing = 0;
    for (int y = top; y < longRow.height() - 1; ++y)
        for (int x = left; x < longRow.width(); ++x)
            differing += shot.pixel(longRow.left() + x, longRow.top() + y) != shot.pixel(shortRow.left() + x, shortRow.top() + y);
    QCOMPARE(differing, 0);
    // And the name's line is drawn, not left empty.
    QVERIFY(inkIn(shot, QRect(longRow.left() + left, longRow.top(), longRow.width() - left, top), shot.pixel(longRow.right() - 1, longRow.top() + 2)) > 50);
}

QTEST_MAIN(TestSmsPageScreenshot)
#include "tst_smspage_screenshot.moc"
