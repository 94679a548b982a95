// The SMS page built from the shipped description and default skin, on screen: the inbox filled, the
// context menu open, and search mode. The PNGs stay in the build's screenshot folder.
#include "MainWindowDouble.h"
#include "PluginTestHost.h"
#include "SmsPageHost.h"
#include "csmsmainwidget.h"

#include <CCreateObject.h>
#include <CDialog.h>
#include <CLineEdit.h>
#include <CMMessageBox.h>
#include <CMenu.h>
#include <CTableWidget.h>
#include <CTextEdit.h>

#include <QtGui/QTextDocument>
#include <QtTest/QtTest>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QToolTip>

namespace {

// Pixels of a rectangle that differ clearly from the given colour.
int inkIn(const QImage &image, const QRect &rect, QRgb background)
{
    int ink = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The comparison adds 1 or 0. The three channel differences are summed and must exceed
            // 120: on white, a grey of 215 gives 3 x 40 = 120 and is not counted, while 214 gives
            // 123 and is. Faint smoothing at the edges of letters therefore drops out.
            ink += qAbs(qRed(p) - qRed(background)) + qAbs(qGreen(p) - qGreen(background))
                           + qAbs(qBlue(p) - qBlue(background)) > 120;
        }
    }
    return ink;
}

// The lightness of the darkest pixel: the ink of a text.
int darkest(const QImage &image, const QRect &rect)
{
    // Starts at the lightest value, so an empty rectangle gives 255, as if nothing were drawn in
    // it.
    int dark = 255;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            dark = qMin(dark, QColor(image.pixel(x, y)).lightness());
    }
    return dark;
}

// Looks for one pixel of exactly this colour, ignoring the alpha byte. Blended edge pixels do not
// match, so the colour must appear somewhere unmixed.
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

// Drives one live page through its states, saves a picture of each and checks the pixels as well
// as the widgets. All slots share the page and its messages and run in declaration order, so a
// slot that opens a menu, starts a search or changes the box has to undo that at its end.
// longNameKeepsTheDate overwrites two inbox cells and does not restore them, so it belongs last.
class TestSmsPageScreenshot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void inboxFilled();
    void contextMenuOpen();
    void disabledEntriesLookDisabled();
    void copyOffersOnlyTheOtherStore_data();
    void copyOffersOnlyTheOtherStore();
    void searchMode();
    void resentMessageShown();
    void countOfOne();
    void longNameKeepsTheDate();

private:
    QImage grabPage();
    int rowOnStorage(int storage) const;
    CMenu *copyMenu() const;

    SmsPageHost m_pages;
    CSmsMainWidget *m_page = nullptr;
};

// Pending events are handled first so that the picture shows the current state. RGB32 gives each
// pixel a full alpha byte, which lets pixels be compared directly with rgb() values from the
// palette.
QImage TestSmsPageScreenshot::grabPage()
{
    QCoreApplication::processEvents();
    return m_page->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void TestSmsPageScreenshot::initTestCase()
{
    // The messages must be scripted before start() and announce(), which bring them into the page.
    // The inbox ends up with three SIM messages and one from the PC; the status report goes to the
    // report box.
    SmsServiceScript *sms = m_pages.freshScript();
    // Two messages with the same name line, one unread and one read, so that only the weight differs.
    sms->addSim(1, 0, "+15550100003", "2026/03/02 11:45:30", "Are we still on for lunch?");
    sms->addSim(2, 1, "+15550100003", "2026/03/02 11:45:30", "Lunch at noon then.");
    sms->addSim(3, 1, "+15550100002", "2026/03/01 08:00:00", "Welcome to Simnet!");
    sms->addPcInbox(1, 255, 1, "+15550100004", "2026/02/27 19:05:00", "Greetings from the PC inbox");
    sms->addSim(4, 1, "+15550100003", "2026/03/02 11:50:00", "Delivered", 2);   // a status report
    m_pages.settings()->provide("MESSAGE_SMS_SETTING_GET_PREFER_STORAGE", CDataValue(1));
    m_pages.settings()->provide("MESSAGE_SMS_SETTING_GET_PROFILE_INFO", CDataValue(VALUE_TYPE_MAP));
    QString error;
    QVERIFY2(m_pages.start(&error), qPrintable(error));
    m_page = m_pages.page();
    m_pages.announce(QStringLiteral("001010123456789"));
    // The pixel checks need a window that is really on screen; the short wait afterwards gives it
    // time to finish painting.
    QVERIFY(QTest::qWaitForWindowExposed(m_pages.host()->mainWindow()->dialog()));
    QTest::qWait(100);
}

void TestSmsPageScreenshot::inboxFilled()
{
    CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    QCOMPARE(inbox->rowCount(), 4);
    QVERIFY(PluginTestHost::saveScreenshot(m_page, QStringLiteral("sms-inbox")));
    const QImage shot = grabPage();
    // Item rectangles are in viewport coordinates but the picture is of the whole page, so each
    // rectangle is shifted by this offset before pixels are read.
    const QPoint origin = inbox->viewport()->mapTo(m_page, QPoint(0, 0));

    // The table's own background, read where no row reaches.
    const QRect last = inbox->visualItemRect(inbox->item(inbox->rowCount() - 1, 0)).translated(origin);
    // A spot 40 pixels below the last row, held 2 pixels above the viewport's lower edge. With the
    // viewport from 100 to 500, a last row ending at 300 gives 340, and one ending at 480 gives
    // 498 instead of 520. The list must leave some room below its rows.
    const QPoint empty(last.center().x(), qMin(last.bottom() + 40, origin.y() + inbox->viewport()->height() - 2));
    const QRgb background = shot.pixel(empty);
    // The sampled pixel must match the palette, otherwise the ink counts below would be measured
    // against the wrong colour.
    QCOMPARE(background, inbox->viewport()->palette().color(inbox->viewport()->backgroundRole()).rgb());
    // The two rows of the same time: one unread (bold), one read, with the same text; both are
    // painted, the bold one with more ink.
    QCOMPARE(inbox->item(0, 0)->text(), inbox->item(1, 0)->text());
    // Both rows have the same time, so which comes first is not assumed. Weight 75 is bold in Qt
    // 5; if the first row is not bold, the next line proves that the second one is.
    const int boldRow = inbox->item(0, 0)->font().weight() == 75 ? 0 : 1;
    QCOMPARE(inbox->item(boldRow, 0)->font().weight(), 75);
    const QRect bold = inbox->visualItemRect(inbox->item(boldRow, 0)).translated(origin);
    const QRect normal = inbox->visualItemRect(inbox->item(1 - boldRow, 0)).translated(origin);
    const int boldInk = inkIn(shot, bold, background);
    const int normalInk = inkIn(shot, normal, background);
    // A floor for the plain row, since a blank one would let the bold row win the comparison
    // without proving anything.
    QVERIFY2(normalInk > 50, qPrintable(QString::number(normalInk)));
    QVERIFY2(boldInk > normalInk, qPrintable(QStringLiteral("%1 vs %2").arg(boldInk).arg(normalInk)));
    // The unread row's state icon: the SIM unread envelope's blue, on the row's left.
    QVERIFY(holdsColour(shot, QRect(bold.left(), bold.top(), 24, bold.height()), qRgb(40, 90, 200)));
    // The same 24 pixel strip on the read row must lack this blue, which shows that the colour
    // comes from the unread state and not from the row's ordinary painting.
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
    // The whole screen is taken, so the picture shows the menu lying over the page; only the
    // menu's own area is examined afterwards.
    const QPixmap screen = PluginTestHost::grabScreen();
    QVERIFY(screen.save(PluginTestHost::screenshotPath(QStringLiteral("sms-menu"))));
    const QImage image = screen.toImage().convertToFormat(QImage::Format_RGB32);
    // Clipped to the picture, because pixels of a menu reaching past the screen edge do not exist
    // in it.
    const QRect area = menu->geometry().intersected(image.rect());
    QVERIFY(!area.isEmpty());
    // Three pixels in from the corner, used as the menu's plain background for counting the ink.
    const QRgb corner = image.pixel(area.topLeft() + QPoint(3, 3));
    QVERIFY2(inkIn(image, area, corner) > 200, "the menu shows no entries");
    menu->hide();
}

// Gives the first inbox row whose storage cell holds this number, or -1. The page uses 1 for the
// SIM and 3 for the PC inbox, and looking the row up keeps the tests free of fixed positions.
int TestSmsPageScreenshot::rowOnStorage(int storage) const
{
    CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    for (int row = 0; row < inbox->rowCount(); ++row) {
        if (inbox->item(row, CSmsMainWidget::ColStorage)->text().toInt() == storage)
            return row;
    }
    return -1;
}

// Finds the submenu by its localized title among the context menu's entries. Null means that no
// entry has that title, or that its menu is not a CMenu.
CMenu *TestSmsPageScreenshot::copyMenu() const
{
    for (QAction *entry : m_page->contextMenu()->actions()) {
        if (entry->menu() && entry->menu()->title() == localizedString(QStringLiteral("IDS_SMS_MAIN_COPYTO")))
            return qobject_cast<CMenu *>(entry->menu());
    }
    return nullptr;
}

void TestSmsPageScreenshot::disabledEntriesLookDisabled()
{
    // An inbox message on the SIM: Edit, Resend and Restore cannot act on it, Delete can.
    m_page->table(CSmsMainWidget::Inbox)->selectRow(rowOnStorage(1));
    m_page->InitSmsMenu(QPoint(40, 20));
    CMenu *menu = m_page->contextMenu();
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QTest::qWait(100);
    const QList<QAction *> all = m_page->actions();
    // The actions are picked by their position in the page's list. Adding or removing one on the
    // page shifts these numbers, and likewise those in copyOffersOnlyTheOtherStore and
    // resentMessageShown.
    QAction *edit = all.at(1), *resend = all.at(4), *remove = all.at(6), *restore = all.at(9);
    QVERIFY(!edit->isEnabled() && !resend->isEnabled() && !restore->isEnabled());
    QVERIFY(remove->isEnabled());
    QVERIFY(PluginTestHost::saveScreenshot(menu, QStringLiteral("sms-menu-disabled-entries")));
    const QImage image = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Two pixels inside the entry lies its background; the darkest pixel of the same entry, taken
    // next, is its text.
    const int face = QColor(image.pixel(menu->actionGeometry(remove).topLeft() + QPoint(2, 2))).lightness();
    const int enabledInk = darkest(image, menu->actionGeometry(remove));
    // Each disabled text must fall between the two measures. With enabled text at 0 and a
    // background of 240, its lightness has to lie from 61 to 209: clearly paler than an enabled
    // entry, yet still visible.
    for (QAction *off : {edit, resend, restore}) {
        const int ink = darkest(image, menu->actionGeometry(off));
        // Plainly lighter than an enabled entry's text, and still drawn.
        QVERIFY2(ink > enabledInk + 60 && ink < face - 30,
                 qPrintable(QStringLiteral("%1: %2, enabled %3, face %4").arg(off->text()).arg(ink).arg(enabledInk).arg(face)));
    }
    // The pointer over a disabled entry highlights nothing.
    const QRect editRow = menu->actionGeometry(edit);
    QTest::mouseMove(menu, editRow.center());
    QTest::qWait(100);
    QVERIFY(menu->activeAction() != edit);
    const QImage hovered = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Compares the entry's area pixel for pixel with the picture taken before the pointer came, so
    // even a slight highlight fails.
    QCOMPARE(hovered.copy(editRow), image.copy(editRow));
    menu->hide();
}

// Each row names a storage number and whether the message can go to the SIM. The PC is expected to
// be offered in exactly the opposite case.
void TestSmsPageScreenshot::copyOffersOnlyTheOtherStore_data()
{
    QTest::addColumn<int>("storage");
    QTest::addColumn<bool>("toSim");
    QTest::newRow("SIM message") << 1 << false;
    QTest::newRow("PC message") << 3 << true;   // the page keeps PC inbox rows as 3
}

void TestSmsPageScreenshot::copyOffersOnlyTheOtherStore()
{
    QFETCH(int, storage);
    QFETCH(bool, toSim);
    const int row = rowOnStorage(storage);
    QVERIFY(row >= 0);
    m_page->table(CSmsMainWidget::Inbox)->selectRow(row);
    m_page->InitSmsMenu(QPoint(40, 20));
    CMenu *menu = m_page->contextMenu();
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    CMenu *copy = copyMenu();
    QVERIFY(copy);
    const QList<QAction *> all = m_page->actions();
    QAction *copyToSim = all.at(14), *copyToPc = all.at(15), *moveToSim = all.at(12), *moveToPc = all.at(13);
    // The submenu must hold these two actions and nothing else, the SIM first.
    QCOMPARE(copy->actions(), (QList<QAction *>{copyToSim, copyToPc}));
    QCOMPARE(copyToSim->isEnabled(), toSim);
    QCOMPARE(copyToPc->isEnabled(), !toSim);
    // Moving follows the same rule as copying: only the store that does not hold the message is
    // offered.
    QCOMPARE(moveToSim->isEnabled(), toSim);
    QCOMPARE(moveToPc->isEnabled(), !toSim);

    // The submenu open and the pointer on the entry that cannot act: it stays unlit.
    copy->popup(menu->mapToGlobal(menu->actionGeometry(copy->menuAction()).topRight()));
    QVERIFY(QTest::qWaitForWindowExposed(copy));
    QAction *off = toSim ? copyToPc : copyToSim;
    // Taken before the pointer moves, as the reference for the comparison below.
    const QImage before = copy->grab().toImage();
    QTest::mouseMove(copy, copy->actionGeometry(off).center());
    QTest::qWait(100);
    QVERIFY(copy->activeAction() != off);
    QCOMPARE(copy->grab().toImage().copy(copy->actionGeometry(off)), before.copy(copy->actionGeometry(off)));
    QTest::qWait(100);
    const QPixmap screen = PluginTestHost::grabScreen();
    // The data tag becomes part of the file name, so the two runs do not overwrite each other:
    // "SIM message" gives "sms-copy-to-SIM-message".
    QVERIFY(screen.save(PluginTestHost::screenshotPath(QStringLiteral("sms-copy-to-%1").arg(QTest::currentDataTag()).replace(' ', '-'))));
    copy->hide();
    menu->hide();
}

void TestSmsPageScreenshot::searchMode()
{
    auto *edit = qobject_cast<CLineEdit *>(globalControlList()->value(QStringLiteral("SMS_MAIN_WIDGET_EDIT_SEARCH")));
    QVERIFY(edit);
    edit->setText(QStringLiteral("lunch"));
    // The page may enter search mode some time after the text changes, so this polls instead of
    // checking once.
    QTRY_VERIFY(m_page->isSearchMode());
    // "Are we still on for lunch?" and "Lunch at noon then." both match, so the search must ignore
    // case.
    QCOMPARE(m_page->searchTable()->rowCount(), 2);
    QTest::qWait(100);
    QVERIFY(PluginTestHost::saveScreenshot(m_page, QStringLiteral("sms-search")));
    const QImage shot = grabPage();
    CTableWidget *results = m_page->searchTable();
    const QPoint origin = results->viewport()->mapTo(m_page, QPoint(0, 0));
    const QRect first = results->visualItemRect(results->item(0, 0)).translated(origin);
    const QRgb background = results->viewport()->palette().color(results->viewport()->backgroundRole()).rgb();
    QVERIFY(inkIn(shot, first, background) > 50);
    // Emptying the field is what ends the search. The wait makes sure that the normal lists are
    // back before the next test.
    edit->clear();
    QTRY_VERIFY(!m_page->isSearchMode());
}

void TestSmsPageScreenshot::resentMessageShown()
{
    CTableWidget *sent = m_page->table(CSmsMainWidget::Sent);
    // Both messages are put straight into the table, without the device. The second is an hour
    // newer and so takes the top row.
    m_page->InsertMessageToInboxorOutbox(sent, {2, 2, 30, 0, "+15550100005", "See you at eight.", "2026/03/01 09:00:00"}, true);
    m_page->InsertMessageToInboxorOutbox(sent, {2, 3, 31, 0, "+15550100006", "The tickets are booked.", "2026/03/01 10:00:00"}, true);
    m_page->onBtnSent();
    sent->selectRow(0);   // the unsent one, the newest
    // Position 4 is the Resend action, the one disabledEntriesLookDisabled finds switched off for
    // an inbox message. Here it must be on before it is triggered.
    QVERIFY(m_page->actions().at(4)->isEnabled());
    m_page->actions().at(4)->trigger();
    // The pointer is tested first on each poll, as the box may not exist yet.
    QTRY_VERIFY(m_page->messageBox() && m_page->messageBox()->isVisible());   // the send report
    m_page->messageBox()->hide();
    QTest::qWait(100);
    // Compares the text and not a row number, so the test holds even if resending moves the
    // message: the current row must still be the one that was resent.
    QCOMPARE(sent->item(sent->currentRow(), CSmsMainWidget::ColContent)->text(), QStringLiteral("The tickets are booked."));
    QVERIFY(m_page->readingPane()->toPlainText().contains(QStringLiteral("The tickets are booked.")));
    QVERIFY(PluginTestHost::saveScreenshot(m_page, QStringLiteral("sms-resent")));
    // Back to the inbox, which longNameKeepsTheDate needs to be visible.
    m_page->onBtnInbox();
}

void TestSmsPageScreenshot::countOfOne()
{
    m_page->onBtnReport();
    CTableWidget *reports = m_page->table(CSmsMainWidget::Reports);
    QCOMPARE(reports->rowCount(), 1);
    // With nothing selected, the pane shows how many messages the box holds instead of a message.
    reports->clearSelection();
    // Calls the slot by name through the meta-object system, which returns false if there is no
    // such slot, so renaming it on the page fails here.
    QVERIFY(QMetaObject::invokeMethod(m_page, "onClickList"));
    QTest::qWait(100);
    const QString pane = m_page->readingPane()->toPlainText();
    // Matching the end of the text rules out a wrong plural: ": 1 messages" would not pass.
    QVERIFY2(pane.endsWith(QStringLiteral(": 1 message")), qPrintable(pane));
    QVERIFY(PluginTestHost::saveScreenshot(m_page, QStringLiteral("sms-count-of-one")));
    m_page->onBtnInbox();
}

// A name too long for the list is cut short on its line: the date below it stays, drawn as in a row
// with a short name and the same date.
void TestSmsPageScreenshot::longNameKeepsTheDate()
{
    // Only needed if searchMode stopped early and left its text in the field, which would keep the
    // inbox out of sight.
    if (m_page->isSearchMode()) {
        auto *edit = qobject_cast<CLineEdit *>(globalControlList()->value(QStringLiteral("SMS_MAIN_WIDGET_EDIT_SEARCH")));
        edit->clear();
        QTRY_VERIFY(!m_page->isSearchMode());
    }
    CTableWidget *inbox = m_page->table(CSmsMainWidget::Inbox);
    QVERIFY(inbox->isVisible() && inbox->rowCount() >= 4);
    const QString date = QStringLiteral("2026/03/01 08:00:00");
    // Overwrites two cells in place so that the rows differ in the name alone. With the same date
    // in both, their lower lines have to be drawn alike.
    inbox->item(2, 0)->setText(QStringLiteral("Konstantinos Papadopoulos-Georgiou Junior\n") + date);
    inbox->item(3, 0)->setText(QStringLiteral("Ann\n") + date);
    // One row could be bold for an unread message, and that alone would make the date pixels
    // differ.
    inbox->item(2, 0)->setFont(inbox->item(3, 0)->font());
    // A selected row would be painted in the highlight colours and spoil the comparison.
    inbox->clearSelection();
    QTest::qWait(50);
    QVERIFY(PluginTestHost::saveScreenshot(m_page, QStringLiteral("sms-long-name")));
    const QImage shot = grabPage();
    const QPoint origin = inbox->viewport()->mapTo(m_page, QPoint(0, 0));
    const QRect longRow = inbox->visualItemRect(inbox->item(2, 0)).translated(origin);
    const QRect shortRow = inbox->visualItemRect(inbox->item(3, 0)).translated(origin);
    // Equal sizes let the loops below use one pair of offsets for both rows.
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
    // The name cut short has the whole of it as tool tip; the short one has none.
    QVERIFY(inbox->isTextCut(inbox->model()->index(2, 0)));
    // Checked on the short name too, since a test that found every text cut would otherwise go
    // unnoticed.
    QVERIFY(!inbox->isTextCut(inbox->model()->index(3, 0)));
    const QPoint at = inbox->visualItemRect(inbox->item(2, 0)).center();
    // Sending the help event directly asks for the tool tip at once, without depending on a
    // resting pointer and its delay.
    QHelpEvent help(QEvent::ToolTip, at, inbox->viewport()->mapToGlobal(at));
    QApplication::sendEvent(inbox->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    // The tool tip may be rich text, so it goes through a document and only its plain text is
    // compared.
    QTextDocument tip;
    tip.setHtml(QToolTip::text());
    QVERIFY2(tip.toPlainText().startsWith(QStringLiteral("Konstantinos Papadopoulos-Georgiou Junior")), qPrintable(tip.toPlainText()));
    QToolTip::hideText();
}

QTEST_MAIN(TestSmsPageScreenshot)
#include "tst_smspage_screenshot.moc"
