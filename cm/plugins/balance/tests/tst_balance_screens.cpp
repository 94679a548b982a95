// Screenshots of the self-service pages on the shipped default skin. Each shot must show a few
// pixels the skin and the content decide, so that a blank or unskinned window fails.
#include "MainWindowDouble.h"
#include <NetworkState.h>
#include "PluginTestHost.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CDialog.h>
#include <CLabel.h>
#include <CTextEdit.h>
#include <CWebView.h>
#include <FakeDeviceHost.h>
#include <IpcReplyCodes.h>
#include <ScopedCmEnvironment.h>
#include <ServiceRecorder.h>
#include <records/UssdRecords.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <LayoutCheck.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <QtTest/QtTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWebKitWidgets/QWebFrame>
#include <QtWidgets/QAbstractButton>

#include <memory>

namespace {

// Clicks through the balance plugin's pages, answers them through a fake device, and judges both
// the widgets' state and the pixels of saved screenshots. shoot grabs and saves a window and hands
// back its image; areaOf and backgroundOf turn widget positions into points of that image, and
// hasText looks for dark pixels there. The test functions share the host, device and environment
// set up in initTestCase, so what one leaves on a page is still there for the next. control finds
// a widget by its id and gives null if the id is unknown or the type does not fit.
template<class T>
T *control(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id), nullptr));
}

// Some pixel of the rectangle is dark: text is drawn there.
bool hasText(const QImage &image, const QRect &rect)
{
    // QRect's right() and bottom() are the last pixels inside, hence <=: a rectangle at x 5 with
    // width 10 covers 5 to 14. An empty rectangle or one wholly outside the image yields false, as
    // points outside are skipped.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.rect().contains(x, y) && image.pixelColor(x, y).lightness() < 110)
                return true;
    return false;
}

// The widget's rectangle inside the grabbed window.
QRect areaOf(QWidget *widget)
{
    // The result is in the window's own coordinates, so it fits an image of the whole window in
    // which one image pixel is one logical pixel.
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// The page's own background near its bottom-right corner, below its controls.
QColor backgroundOf(const QImage &image, QWidget *page)
{
    // For a page of 800 by 600 this reads the page's point (790, 590). A control placed over that
    // corner would change the result.
    return image.pixelColor(page->mapTo(page->window(), QPoint(page->width() - 10, page->height() - 10)));
}

QImage shoot(QWidget *window, const char *name)
{
    window->raise();
    window->activateWindow();
    // Waiting runs the event loop, so pending paint and activation events are handled before the
    // grab.
    QTest::qWait(50);
    const QPixmap shot = PluginTestHost::grabWidget(window);
    const QString path = PluginTestHost::screenshotPath(QString::fromLatin1(name));
    // Saving does not create folders, so the path is made first. Any failure gives a null image,
    // which callers must check before they read pixels.
    if (shot.isNull() || !QDir().mkpath(QFileInfo(path).path()) || !shot.save(path, "PNG"))
        return QImage();
    return shot.toImage();
}

} // namespace

class TestBalanceScreens : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order declared here, which decides the state each one finds
    // on the shared pages.
    void initTestCase();
    void balanceWithAReply();
    void smsPurchaseWaitsForTheTick();
    void smsBoughtWithTheSign();
    void termsDialog();
    void wizardStartPage();
    void advisorWithItsPurchaseDialog();

private:
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<PluginTestHost> m_host;
};


void TestBalanceScreens::initTestCase()
{
    QVERIFY(m_env.isValid());
    // QFile::copy does not overwrite, so this also fails if the data folder already has a
    // Terms.html.
    QVERIFY(QFile::copy(QStringLiteral(SHIPPED_TERMS), m_env.dataPath() + QStringLiteral("/Terms.html")));
    // The configuration below gives the terms as a relative path, and relative file paths are
    // resolved against the current directory.
    QVERIFY(QDir::setCurrent(m_env.resourcePath()));
    CDataValue config;
    CDataValue system;
    system.mapSet("Term", CDataValue("Data/Terms.html"));
    config.mapSet("SYSTEM MODULE", system);
    // Written before the host starts, so the setting is there when the plugin loads.
    QVERIFY(m_env.writeOperatorConfig(config));
    m_device.reset(new FakeDeviceHost);
    m_device->script("MESSAGE_USSD_SENDCMD", IpcReplyCode::Success);
    m_host.reset(new PluginTestHost);
    QVERIFY(m_host->addPluginFile(QStringLiteral(BALANCE_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    postNetworkState();  // the modem has found the network
}

void TestBalanceScreens::balanceWithAReply()
{
    QWidget *page = control<QWidget>("PLUGINBALANCE_BALANCE_PAGE");
    m_host->mainWindow()->showPage(page);
    control<CButton>("PLUGINBALANCE_BALANCE_BALANCEBUTTON")->click();
    // Delivers the answer to the send first, so that the report emitted below arrives after it, as
    // a separate step.
    m_device->deliverAll();
    // The owner is the balance page's, the same one that its button's request is answered under.
    BLUssdReport report{0, QStringLiteral("Your airtime balance is 25.00. Valid until 31/12."),
                        QStringLiteral("SelfService_Balance")};
    CDataValue value;
    GetDataValueFromStruct(report, value);
    m_device->emitReport("MESSAGE_RPT_RECEIVE_USSD", value);
    m_device->deliverAll();
    CTextEdit *view = control<CTextEdit>("PLUGINBALANCE_BALANCE_CONTENTVIEW");
    QCOMPARE(view->toPlainText(), report.strText);

    const QImage image = shoot(page->window(), "balance-reply");
    QVERIFY(!image.isNull());
    // The page's own background below its controls, and the reply's text inside the view.
    QCOMPARE(backgroundOf(image, page).name(), QStringLiteral("#f4f6fa"));
    // The viewport leaves out the view's frame and scroll bars, whose dark pixels could otherwise
    // pass for text.
    QVERIFY(hasText(image, areaOf(view->viewport())));
}

void TestBalanceScreens::smsPurchaseWaitsForTheTick()
{
    QWidget *page = control<QWidget>("PLUGINBALANCE_SMS_PAGE");
    m_host->mainWindow()->showPage(page);
    // Set explicitly, so the test does not depend on the state the box was left in.
    control<QAbstractButton>("PLUGINBALANCE_SMS_READCHECK")->setChecked(false);
    CButton *purchase = control<CButton>("PLUGINBALANCE_SMS_PURCHASEBUTTON");
    QVERIFY(!purchase->isEnabled());
    // A click on the disabled button must have no effect, so the warning label stays hidden.
    purchase->click();
    QVERIFY(!control<CLabel>("PLUGINBALANCE_SMS_SUBMITWARNING_LABEL")->isVisible());

    const QImage image = shoot(page->window(), "sms-unticked");
    QVERIFY(!image.isNull());
    QCOMPARE(backgroundOf(image, page).name(), QStringLiteral("#f4f6fa"));
    QVERIFY(hasText(image, areaOf(purchase)));
}

void TestBalanceScreens::smsBoughtWithTheSign()
{
    CDataValue skin;
    QVERIFY(skin.readFile(CMainAppGlobal::getSkinPath() + QStringLiteral("/ExternConfig.xml")));
    // The message box skin is loaded before the purchase, ahead of the dialog whose sign is
    // checked below.
    CMMessageBox::loadMessageBoxSkin(skin);
    QWidget *page = control<QWidget>("PLUGINBALANCE_SMS_PAGE");
    m_host->mainWindow()->showPage(page);
    // Ticking the box is what makes the purchase button usable; the test before this one shows the
    // button disabled without it.
    control<QAbstractButton>("PLUGINBALANCE_SMS_READCHECK")->setChecked(true);
    control<CButton>("PLUGINBALANCE_SMS_PURCHASEBUTTON")->click();
    m_device->deliverAll();
    BLUssdReport report{0, QStringLiteral("You have bought 100 SMS, valid for 30 days."), QStringLiteral("SelfService_SMS")};
    CDataValue value;
    GetDataValueFromStruct(report, value);
    m_device->emitReport("MESSAGE_RPT_RECEIVE_USSD", value);
    m_device->deliverAll();
    CDialog *dialog = control<CDialog>("PLUGINBALANCE_MESSAGE_DIALOG");
    QVERIFY(dialog->isVisible());
    // isVisible() only tells that the dialog was shown; this waits until the window system has
    // really put it up, before it is grabbed.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    CLabel *sign = control<CLabel>("PLUGINBALANCE_MESSAGE_ICON_LABEL");
    QVERIFY(sign->isVisible());
    const QImage image = shoot(dialog, "sms-bought");
    QVERIFY(!image.isNull());
    // The sign (a coloured picture) is drawn beside the text, and nothing is cut or covered.
    int coloured = 0;
    // geometry() is relative to the label's parent, so it matches the dialog's image only while
    // the label sits directly in the dialog.
    const QRect area = sign->geometry();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            coloured += image.pixelColor(x, y).saturation() > 100;
    // More than a quarter of the label must be coloured: for 32 by 32 pixels, 1024 / 4 is 256, so
    // 257 are needed.
    QVERIFY(coloured > area.width() * area.height() / 4);
    const QList<LayoutFinding> findings = checkLayout(dialog);
    QVERIFY2(findings.isEmpty(), qPrintable(describeFindings(findings)));
    // Hidden again so that it does not cover the windows that later tests grab.
    dialog->hide();
}

void TestBalanceScreens::termsDialog()
{
    CDialog *terms = control<CDialog>("PLUGINBALANCE_TERM_DIALOG");
    CWebView *view = control<CWebView>("PLUGINBALANCE_TERM_CONTENT_WEBVIEW");
    QVERIFY(terms && view);
    terms->center();
    terms->show();
    // The page loads through the event loop, so the text is polled for, up to 20 seconds, instead
    // of being checked once.
    QTRY_VERIFY_WITH_TIMEOUT(view->page()->mainFrame()->toPlainText().contains(QStringLiteral("Terms and conditions")),
                             20000);
    const QImage image = shoot(terms, "terms");
    QVERIFY(!image.isNull());
    // Some pixel of the document is not white: its text was drawn.
    QVERIFY(hasText(image, areaOf(view)));
    terms->hide();
}

void TestBalanceScreens::wizardStartPage()
{
    // Only the wizard's host page is shown here; the start page has to appear inside it by itself.
    m_host->mainWindow()->showPage(control<QWidget>("PLUGINBALANCE_INTERNET_PAGE"));
    QWidget *start = control<QWidget>("PLUGINBALANCE_INTERNETSTART_PAGE");
    QVERIFY(start->isVisible());
    const QImage image = shoot(start->window(), "internet-start");
    QVERIFY(!image.isNull());
    QCOMPARE(backgroundOf(image, start).name(), QStringLiteral("#f4f6fa"));
    QVERIFY(hasText(image, areaOf(control<QWidget>("PLUGINBALANCE_INTERNETSTART_VOLUMERADIO"))));
    QVERIFY(hasText(image, areaOf(control<QWidget>("PLUGINBALANCE_INTERNETSTART_NORADIO"))));
}

void TestBalanceScreens::advisorWithItsPurchaseDialog()
{
    // The usage page's answer, as it would give it.
    ServiceRecorder usage;
    // Provided before the wizard is opened, so the average is available when the advisor page asks
    // for it.
    QVERIFY(usage.provide("MODULE_MESSAGE_STATISTICS_MONTH_AVERAGE", CDataValue("812.40 MB")));
    m_host->mainWindow()->showPage(control<QWidget>("PLUGINBALANCE_INTERNET_PAGE"));
    control<QAbstractButton>("PLUGINBALANCE_INTERNETSTART_NORADIO")->click();
    // With the "no" radio chosen, Next must lead to the advisor page.
    control<CButton>("PLUGINBALANCE_INTERNETSTART_NEXTBUTTON")->click();
    QWidget *advisor = control<QWidget>("PLUGINBALANCE_INTERNETFURTHER_PAGE");
    QVERIFY(advisor->isVisible());
    CLabel *average = control<CLabel>("PLUGINBALANCE_INTERNETFURTHER_AVERAGEVALUE_LABEL");
    // The label may hold more than the number, so the text is searched and not compared whole.
    QVERIFY(average->text().contains(QStringLiteral("812.40 MB")));
    control<CButton>("PLUGINBALANCE_INTERNETFURTHER_MEDIUM_BUTTON")->click();
    control<CButton>("PLUGINBALANCE_INTERNETFURTHER_RIGHTPURCHASE_BUTTON")->click();
    CDialog *dialog = control<CDialog>("PLUGINBALANCE_INTERNETFURTHER_PURCHASE_DIALOG");
    QVERIFY(dialog->isVisible());
    // It names the bundle it buys, as the right side of the page does.
    QCOMPARE(control<CLabel>("PLUGINBALANCE_INTERNETFURTHER_BUNDLE_LABEL")->text(),
             control<CLabel>("PLUGINBALANCE_INTERNETFURTHER_RIGHTVIEW2_LABEL")->text() + QLatin1Char(' ')
                 + control<CLabel>("PLUGINBALANCE_INTERNETFURTHER_RIGHTVIEW3_LABEL")->text());
    // Without the terms read Purchase is out of use; nothing is cut.
    QVERIFY(!control<CButton>("PLUGINBALANCE_INTERNETFURTHER_PURCHASE_BUTTON")->isEnabled());
    control<CButton>("PLUGINBALANCE_INTERNETFURTHER_PURCHASE_BUTTON")->click();
    // The click on the disabled button must not close the dialog or buy anything that would close
    // it.
    QVERIFY(dialog->isVisible());

    // One shot of the main window with the dialog on top of it.
    QWidget *window = advisor->window();
    PluginTestHost::grabWidget(window);
    // The dialog is a window of its own, so the shot is copied from the screen; it must be on top,
    // exposed and painted by then.
    dialog->raise();
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    dialog->repaint();
    QTest::qWait(50);
    // The smallest screen rectangle that holds both windows with their frames; its top-left corner
    // becomes the image's origin.
    const QRect area = window->frameGeometry().united(dialog->frameGeometry());
    const QImage image = PluginTestHost::grabScreen().copy(area).toImage();
    const QString path = PluginTestHost::screenshotPath(QStringLiteral("advisor-purchase"));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()) && image.save(path, "PNG"));
    // Shifts window coordinates into the image. With the frame at (100, 100), the contents at
    // (108, 130) and the dialog inside the frame, the offset is (8, 30), so the window's point
    // (10, 590) is at (18, 620).
    const QPoint offset = window->geometry().topLeft() - area.topLeft();
    // The page's background left of the dialog, below its controls.
    const QPoint background = advisor->mapTo(window, QPoint(10, advisor->height() - 10)) + offset;
    QCOMPARE(image.pixelColor(background).name(), QStringLiteral("#f4f6fa"));
    QVERIFY(hasText(image, areaOf(average).translated(offset)));
    // The radio button belongs to the dialog, so it is shifted by the dialog's position and not by
    // the main window's offset.
    QVERIFY(hasText(image, control<QWidget>("PLUGINBALANCE_INTERNETFURTHER_ONCEOFF_RADIO")
                               ->geometry()
                               .translated(dialog->geometry().topLeft() - area.topLeft())));
    const QList<LayoutFinding> findings = checkLayout(dialog);
    QVERIFY2(findings.isEmpty(), qPrintable(describeFindings(findings)));
    // "I have read the terms and conditions" reads as one sentence: between the box's text and
    // the link no gap wider than the one the line keeps, on one line.
    auto *read = control<QCheckBox>("PLUGINBALANCE_INTERNETFURTHER_READ_CHECK");
    auto *link = control<QLabel>("PLUGINBALANCE_INTERNETFURTHER_READLINK_LABEL");
    QVERIFY(read && link);
    // This image holds the dialog alone, so the geometries of its direct children apply to it
    // without a shift.
    const QImage line = dialog->grab().toImage();
    const QRect band = read->geometry().united(link->geometry());
    int firstInk = -1;
    int lastInk = -1;
    int widestGap = 0;
    for (int x = band.left() + 20; x <= band.right(); ++x) {  // right of the box's indicator
        bool ink = false;
        // A column counts as ink at its first pixel darker than 160. The limit is higher than in
        // hasText, so lighter strokes count too.
        for (int y = band.top(); y <= band.bottom() && !ink; ++y)
            ink = line.pixelColor(x, y).lightness() < 160;
        if (!ink)
            continue;
        // Counts the empty columns between two inked ones: ink at 120 and next at 126 gives 126 -
        // 120 - 1 = 5. The first inked column has none before it and measures no gap.
        if (lastInk >= 0)
            widestGap = qMax(widestGap, x - lastInk - 1);
        if (firstInk < 0)
            firstInk = x;
        lastInk = x;
    }
    // A strip without ink would leave the gap at 0 and pass. Ink must also reach beyond the link's
    // left edge, so the gap before the link is part of the measurement.
    QVERIFY(firstInk >= 0 && lastInk > link->geometry().left());
    const int space = read->fontMetrics().horizontalAdvance(QLatin1Char(' '));
    // The allowance is one space in the box's font plus 5 pixels: with a space of 4, a gap of 9
    // passes and 10 fails.
    QVERIFY2(widestGap <= space + 5, qPrintable(QStringLiteral("gap %1 px").arg(widestGap)));
    // Both texts stand on one line: the link's middle is the box's.
    QVERIFY(qAbs(link->geometry().center().y() - read->geometry().center().y()) <= 1);
    dialog->hide();
}

QTEST_MAIN(TestBalanceScreens)
#include "tst_balance_screens.moc"
