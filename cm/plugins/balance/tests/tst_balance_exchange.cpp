// The self-service pages in the plug-in test host: page hand-over and shared dialogs, the USSD
// exchange as one state table over the pages, the codes each page sends, the page gates, and the
// internet bundle wizard with its advisor.
#include "MainWindowDouble.h"
#include <NetworkState.h>
#include "PluginTestHost.h"

#include <CButton.h>
#include <CChildButton.h>
#include <CCreateObject.h>
#include <CDialog.h>
#include <CLabel.h>
#include <CLineEdit.h>
#include <CRadioButton.h>
#include <CTextEdit.h>
#include <CTextFormat.h>
#include <CWidget.h>
#include <CObjectFactory.h>
#include <CPageGroupItem.h>
#include <CPluginBase.h>
#include <CZULDialog.h>
#include <CZULDlgTitleLabel1.h>
#include <CZULDlgTitleLabel2.h>
#include <CZULFunctionLabel.h>
#include <CZULWidget.h>
#include <FakeDeviceHost.h>
#include <IpcReplyCodes.h>
#include <MessageCenter.h>
#include <ScopedCmEnvironment.h>
#include <ServiceRecorder.h>
#include <records/NetworkRecords.h>
#include <records/UssdRecords.h>

#include <QtGui/QValidator>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>

#include <memory>

namespace {

const char kSend[] = "MESSAGE_USSD_SENDCMD";
const char kReport[] = "MESSAGE_RPT_RECEIVE_USSD";
const char kIcon[] = "MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON";
// Read as rich text, this would become a bold x and an image from a local file. A text view that
// interpreted it would give back different plain text; for labels the tests check the text format
// as well, since a label returns its source string either way.
const char kMarkup[] = "<b>x</b><img src=\"file:///etc/hostname\">";

// Gives null for an unknown identifier and also for a control of another class. Many tests use the
// result at once, so they rely on the GUI description holding that identifier with that class.
template<class T>
T *control(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id), nullptr));
}

QString txt(const char *id)
{
    return localizedString(QString::fromLatin1(id));
}

// A USSD service string: "*", then digits, "*" and "#" only, ending in "#", at most 182 characters.
bool isUssdServiceString(const QString &code)
{
    // The pattern sets no upper length, so the size is checked apart from it. For example
    // "*141*1*3#" passes, while "141#" fails for its missing first star and "*141" for its missing
    // end.
    return code.size() <= 182 && QRegularExpression(QStringLiteral("^\\*[0-9*#]*#$")).match(code).hasMatch();
}

// Packs a report into the map form in which the device host delivers it. The owner tag decides
// which page takes the report, and the status decides what that page does with it.
CDataValue reportData(int status, const QString &text, const QString &owner)
{
    BLUssdReport report;
    report.nStatus = status;
    report.strText = text;
    report.strOwner = owner;
    CDataValue value;
    GetDataValueFromStruct(report, value);
    return value;
}

// One self-service page as the exchange table sees it.
struct Page {
    const char *name;
    const char *pageId;
    // The tag the page puts into its requests and cancels. Echoes and reports with another tag
    // must leave the page as it is.
    const char *owner;
    const char *code;          // sent by the first action button
    QList<const char *> buttons;  // action buttons; the first one starts the table's request
    const char *contentView;   // null: the reply goes to the message dialog
    // The view's text while the page is idle and the modem has a network. It is null where
    // contentView is null.
    const char *initialTextId;
    // Whether a report whose delivery failed enables the action buttons again although the request
    // is still pending. It holds for balance, limit and sms; the other pages keep their buttons
    // out of use.
    bool failedReportEnables;
    const char *termsCheck;    // ticked before the page may send
    // The order counts for the advisor: the level first, then the purchase button that opens its
    // dialog, then the period. Opening the dialog unticks the terms, so a tick set before these
    // clicks would be lost.
    QList<const char *> setup = {};  // clicked before the terms are ticked
};

// The position in this list is the page number in the data tables: 0 balance, 1 limit, 2 sms, 3
// bundles, 4 airtime, 5 billing, 6 volume, 7 duration, 8 uncapped, 9 advisor. A page inserted
// before the end shifts the numbers written out in codesAndCancels_data and
// bundlePagesNeedTheTermsTicked_data. The list is static, so the references the tests take stay
// valid.
const QList<Page> &pages()
{
    static const QList<Page> list = {
        {"balance", "PLUGINBALANCE_BALANCE_PAGE", "SelfService_Balance", "*141*1*3#",
         {"PLUGINBALANCE_BALANCE_BALANCEBUTTON"}, "PLUGINBALANCE_BALANCE_CONTENTVIEW",
         "IDS_SELFSERVICE_BALANCE_CONTENT_VIEW", true, nullptr},
        {"limit", "PLUGINBALANCE_LIMIT_PAGE", "SelfService_Limit", "*141*6*5*2*2#",
         {"PLUGINBALANCE_CHECK_LIMITBUTTON"}, "PLUGINBALANCE_CHECK_CONTENTVIEW",
         "IDS_SELFSERVICE_LIMIT_CONTENT_VIEW", true, nullptr},
        {"sms", "PLUGINBALANCE_SMS_PAGE", "SelfService_SMS", "*141*7*50#", {"PLUGINBALANCE_SMS_PURCHASEBUTTON"},
         nullptr, nullptr, true, "PLUGINBALANCE_SMS_READCHECK"},
        {"bundles", "PLUGINBALANCE_BUNDLES_PAGE", "SelfService_Bundle", "*141*6*5*3*1#",
         {"PLUGINBALANCE_BUNDLES_ACTIVEBUTTON", "PLUGINBALANCE_BUNDLES_DEACTIVEBUTTON"}, nullptr, nullptr,
         false, nullptr},
        {"airtime", "PLUGINBALANCE_AIRTIME_PAGE", "SelfService_AirTime", "*141#", {"PLUGINBALANCE_AIRTIME_CHECKBUTTON"},
         nullptr, nullptr, false, nullptr},
        {"billing", "PLUGINBALANCE_BILLING_PAGE", "SelfService_Billing", "*141*6*5*1*1#",
         {"PLUGINBALANCE_BILLING_SUBMIT_BUTTON"}, nullptr, nullptr, false, "PLUGINBALANCE_BILLING_READ_CHECK"},
        {"volume", "PLUGINBALANCE_INTERNETVOLUME_PAGE", "SelfService_InternetVolume", "*141*6*2*10#",
         {"PLUGINBALANCE_INTERNETVOLUME_PURCHASE_BUTTON"}, nullptr, nullptr, false,
         "PLUGINBALANCE_INTERNETVOLUME_READ_CHECK",
         {"PLUGINBALANCE_INTERNETVOLUME_10MB_RADIO", "PLUGINBALANCE_INTERNETVOLUME_ONCEOFF_RADIO"}},
        {"duration", "PLUGINBALANCE_INTERNETDURATION_PAGE", "SelfService_InternetDuration", "*141*6*3*2#",
         {"PLUGINBALANCE_INTERNETDURATION_PURCHASE_BUTTON"}, nullptr, nullptr, false,
         "PLUGINBALANCE_INTERNETDURATION_READ_CHECK", {"PLUGINBALANCE_INTERNETDURATION_ONCEOFF_RADIO"}},
        {"uncapped", "PLUGINBALANCE_INTERNETUNCAPPED_PAGE", "SelfService_InternetUncapped", "*141*6*4*2#",
         {"PLUNINBALANCE_INTERNETUNCAPPED_PURCHASE_BUTTON"}, nullptr, nullptr, false,
         "PLUNINBALANCE_INTERNETUNCAPPED_READ_CHECK", {"PLUNINBALANCE_INTERNETUNCAPPED_ONCEOFF_RADIO"}},
        {"advisor", "PLUGINBALANCE_INTERNETFURTHER_PAGE", "SelfService_InternetFurther", "*141*6*2*10#",
         {"PLUGINBALANCE_INTERNETFURTHER_PURCHASE_BUTTON"}, nullptr, nullptr, false,
         "PLUGINBALANCE_INTERNETFURTHER_READ_CHECK",
         {"PLUGINBALANCE_INTERNETFURTHER_LOW_BUTTON", "PLUGINBALANCE_INTERNETFURTHER_LEFTPURCHASE_BUTTON",
          "PLUGINBALANCE_INTERNETFURTHER_ONCEOFF_RADIO"}},
    };
    return list;
}

// The courses an exchange can take, each run on each page. ForeignOwner and Refused end before a
// request is accepted; the others share the click and the accepted echo in exchange() and part in
// its switch.
enum class Row {
    ForeignOwner,
    Refused,
    Accepted,
    StatusOpen,
    StatusFailed,
    StatusFinal,
    NoReport,
    FailedReport,
    LeaveWhileWaiting,
    CancelEchoThenReport,
    Reset,
};

} // namespace

// Lets Row travel in the QVariant behind addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace although the type lies inside it.
Q_DECLARE_METATYPE(Row)

class TestBalanceExchange : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, and init and cleanup around each test function, for a
    // data-driven one around each row. The plug-in is built a single time, so radio choices, ticks
    // and typed text carry over from one test to the next. Tests therefore set what they depend
    // on, and several put the start choices back at their end.
    void initTestCase();
    void init();
    void cleanup();

    void entriesReachTheSelfServicePanelInOrder();
    void sharedDialogsAreWindowsOfTheMainWindow();
    void exchange_data();
    void exchange();
    void codesAndCancels_data();
    void codesAndCancels();
    void aSecondClickBeforeTheEchoSendsNothing();
    void actionButtonsNeedTheModem_data();
    void actionButtonsNeedTheModem();
    void smsPurchaseNeedsTheTermsTicked();
    void billingQuery_data();
    void billingQuery();
    void billingSubmissionAfterAResetGoesToTheMessage();
    void voucherField_data();
    void voucherField();
    void airtimeButtonsFollowTheVoucherAfterAnExchange();
    void purchaseButtonOpensTheWizardEntry();
    void registerObjectTwiceKeepsEveryClassCreatable();
    void wizardNext_data();
    void wizardNext();
    void wizardPageSwitch();
    void leavingTheWizardCancelsAWaitingSubPage();
    void bundlePagesNeedTheTermsTicked_data();
    void bundlePagesNeedTheTermsTicked();
    void advisorLevelsAndFlips();
    void advisorPurchaseDialog();
    void advisorFetchesTheAverageOnEverySwitch_data();
    void advisorFetchesTheAverageOnEverySwitch();
    void layoutsFollowALanguageChange_data();
    void layoutsFollowALanguageChange();

private:
    // The device is held from init on, so echoes and reports queue up until this call. That gives
    // a test the moment between a click and its echo, in which the request is sent but not yet
    // accepted.
    void deliver() { m_device->deliverAll(); }
    void click(const char *buttonId);
    void click(const QByteArray &buttonId);
    // Tells the pages which operator the modem is registered with. An empty name means no network,
    // which takes the action buttons out of use.
    void networkState(const QString &operatorName);
    void prepare(const Page &page);
    QList<BLUssdSendCmd> sent() const;
    QList<bool> iconCalls() const;
    QString shownText(const Page &page) const;
    bool buttonsEnabled(const Page &page) const;
    bool messageShown() const;
    // The sign beside the shared message dialog's text: "warning", "information" or "none".
    QString shownSign() const;
    CDataValue selectWizardPage(const CDataValue &data);
    // The one sub-page of the wizard that is not hidden; -1 unless there is exactly one.
    int visibleWizardPage() const;

    // Members are destroyed in reverse order: the host with its plug-in goes first, then the
    // device double, and the environment with its folders last. Moving a declaration changes that
    // order.
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<PluginTestHost> m_host;
    // The main window double keeps its calls over the whole run. init stores their number here,
    // and iconCalls() returns those that came after it.
    int m_iconCallsBefore = 0;
};

void TestBalanceExchange::initTestCase()
{
    QVERIFY(m_env.isValid());

    m_device.reset(new FakeDeviceHost);
    m_device->script(kSend, IpcReplyCode::Success);
    m_host.reset(new PluginTestHost);
    QVERIFY(m_host->addPluginFile(QStringLiteral(BALANCE_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    // The message boxes' signs, as the main window takes them from the skin.
    CDataValue skin;
    // The signs are loaded from the same skin the pages use, because shownSign() recognises a sign
    // by comparing pictures.
    QVERIFY(skin.readFile(CMainAppGlobal::getSkinPath() + QStringLiteral("/ExternConfig.xml")));
    CMMessageBox::loadMessageBoxSkin(skin);
    // An icon that could not be loaded would match no shown sign, and the exchange rows would
    // report "another picture". Checking it here stops the run at the cause.
    QVERIFY(!QPixmap(CMMessageBox::m_strDefaultIcon).isNull() && !QPixmap(CMMessageBox::m_strWarningIcon).isNull());
}

// Names the sign by its content: QPixmap has no comparison of pixels, so both sides are turned
// into QImage first. A missing label, a hidden label and an empty picture all count as "none". The
// warning icon is tried first, so two identical icon files would both read as "warning".
QString TestBalanceExchange::shownSign() const
{
    CLabel *sign = control<CLabel>("PLUGINBALANCE_MESSAGE_ICON_LABEL");
    const QPixmap picture = sign ? sign->pixmap(Qt::ReturnByValue) : QPixmap();
    if (!sign || sign->isHidden() || picture.isNull())
        return QStringLiteral("none");
    const QImage shown = picture.toImage();
    if (shown == QPixmap(CMMessageBox::m_strWarningIcon).toImage())
        return QStringLiteral("warning");
    if (shown == QPixmap(CMMessageBox::m_strDefaultIcon).toImage())
        return QStringLiteral("information");
    return QStringLiteral("another picture");
}

// Brings the pages back to idle before each row, whatever the previous one left behind. The reset
// ends a pending exchange but takes the buttons out of use, so a network state has to follow it.
// The recorded requests are cleared after both, which makes sent() start at zero for the test.
void TestBalanceExchange::init()
{
    // The hold is taken before anything else, because cleanup released it and nothing may be
    // delivered before the test asks for it.
    m_device->hold(true);
    // A refused row or a silent script of an earlier test would otherwise answer this test's
    // requests too.
    m_device->script(kSend, IpcReplyCode::Success);
    m_host->deviceReset();
    networkState(QStringLiteral("Net One"));  // every page needs the modem on a network
    m_device->clearRequests();
    // Counted after the reset, because ending a waiting exchange makes a call to hide the icon,
    // and that call does not belong to this test.
    m_iconCallsBefore = m_host->mainWindow()->callsNamed(kIcon).size();
    // A dialog left open by the previous row would make messageShown() true before this row has
    // received anything.
    if (CDialog *dialog = control<CDialog>("PLUGINBALANCE_MESSAGE_DIALOG"))
        dialog->hide();
}

// The queue is emptied before the hold is released, so a reply still waiting is handled within its
// own test and does not reach the next one.
void TestBalanceExchange::cleanup()
{
    m_device->deliverAll();
    m_device->hold(false);
}

void TestBalanceExchange::click(const QByteArray &buttonId)
{
    click(buttonId.constData());
}

// QVERIFY2 returns from this helper and not from its caller. A missing button marks the test as
// failed, and the test function goes on with its next line.
void TestBalanceExchange::click(const char *buttonId)
{
    // QAbstractButton::click does nothing on a disabled button. Many tests use this: they click
    // and then check that no further request was recorded.
    CButton *button = control<CButton>(buttonId);
    QVERIFY2(button, buttonId);
    button->click();
}

void TestBalanceExchange::networkState(const QString &operatorName)
{
    postNetworkState(operatorName);
}

void TestBalanceExchange::prepare(const Page &page)
{
    for (const char *id : page.setup)
        control<QAbstractButton>(id)->click();
    // The tick is set and not clicked, since a click would remove a tick left by an earlier test.
    if (page.termsCheck)
        control<QAbstractButton>(page.termsCheck)->setChecked(true);
}

// Decodes the send requests recorded since init, oldest first. A cancel uses the same message with
// nAction 1, so the sizes the tests compare count purchases, queries and cancels together.
QList<BLUssdSendCmd> TestBalanceExchange::sent() const
{
    QList<BLUssdSendCmd> list;
    for (const FakeDeviceHost::Request &request : m_device->requestsNamed(kSend)) {
        BLUssdSendCmd cmd;
        CDataValue data = request.data;
        GetStructFromDataValue(data, cmd);
        list.append(cmd);
        // A sender tag on a request gives a warning in the test log and does not fail the test.
        if (request.hasTag)
            qWarning("a USSD request carried a sender tag");
    }
    return list;
}

// The show and hide calls of this test as true and false. A wait that has come to its end reads
// {true, false}, one still running reads {true}, and a refused request leaves the list empty.
QList<bool> TestBalanceExchange::iconCalls() const
{
    QList<bool> list;
    const auto calls = m_host->mainWindow()->callsNamed(kIcon);
    for (int i = m_iconCallsBefore; i < calls.size(); ++i)
        list.append(calls.at(i).data.asInt() != 0);
    return list;
}

// The text the user would see for the page. The dialog's label keeps its last text after the
// dialog closes, so its text counts only while the dialog is visible; otherwise the result is
// empty.
QString TestBalanceExchange::shownText(const Page &page) const
{
    if (page.contentView) {
        CTextEdit *view = control<CTextEdit>(page.contentView);
        return view ? view->toPlainText() : QString();
    }
    CLabel *label = control<CLabel>("PLUGINBALANCE_MESSAGE_TEXT_LABEL");
    return messageShown() && label ? label->text() : QString();
}

// True when all of the page's action buttons exist and are enabled. For the bundles page with its
// two buttons, a false result therefore says that at least one of them is out of use.
bool TestBalanceExchange::buttonsEnabled(const Page &page) const
{
    for (const char *id : page.buttons) {
        CButton *button = control<CButton>(id);
        if (!button || !button->isEnabled())
            return false;
    }
    return true;
}

bool TestBalanceExchange::messageShown() const
{
    CDialog *dialog = control<CDialog>("PLUGINBALANCE_MESSAGE_DIALOG");
    return dialog && dialog->isVisible();
}

// Checks the result of combine(): four entries on panel 1 in the order of its calls, and the child
// pages of the two groups in the order of their lists.
void TestBalanceExchange::entriesReachTheSelfServicePanelInOrder()
{
    const QList<QWidget *> entries = m_host->mainWindow()->addedEntries(1);
    const QList<QWidget *> expected = {control<QWidget>("PLUGINBALANCE_BALANCE_BUTTON"),
                                       control<QWidget>("PLUGINBALANCE_PURCHASE_BUTTON"),
                                       control<QWidget>("PLUGINBALANCE_ACTIVATE_BUTTON"),
                                       control<QWidget>("PLUGINBALANCE_BILLING_BUTTON")};
    // A control missing from the GUI description would be null in this list. Checked on its own,
    // it fails with a clear cause before the lists are compared.
    QVERIFY(!expected.contains(nullptr));
    QCOMPARE(entries, expected);

    // Each group carries its pages in order, the internet bundle wizard last among the purchases.
    const QList<QPair<const char *, QList<QPair<const char *, const char *>>>> groups = {
        {"PLUGINBALANCE_PURCHASE_BUTTON",
         {{"PLUGINBALANCE_LIMIT_BUTTON", "PLUGINBALANCE_LIMIT_PAGE"},
          {"PLUGINBALANCE_SMS_BUTTON", "PLUGINBALANCE_SMS_PAGE"},
          {"PLUGINBALANCE_INTERNET_BUTTON", "PLUGINBALANCE_INTERNET_PAGE"}}},
        {"PLUGINBALANCE_ACTIVATE_BUTTON",
         {{"PLUGINBALANCE_BUNDLES_BUTTON", "PLUGINBALANCE_BUNDLES_PAGE"},
          {"PLUGINBALANCE_AIRTIME_BUTTON", "PLUGINBALANCE_AIRTIME_PAGE"}}},
    };
    for (const auto &group : groups) {
        const QList<ZUL_PAGESELECT_STRUCT> *children = control<CPageGroupItem>(group.first)->getChildList();
        QCOMPARE(children->size(), group.second.size());
        for (int i = 0; i < children->size(); ++i) {
            // The child button is cast to QWidget so that both sides of QCOMPARE have the same
            // pointer type.
            QCOMPARE(static_cast<QWidget *>(children->at(i).pChildButton), control<QWidget>(group.second.at(i).first));
            QCOMPARE(children->at(i).pWidget, control<QWidget>(group.second.at(i).second));
        }
    }
}

void TestBalanceExchange::sharedDialogsAreWindowsOfTheMainWindow()
{
    for (const char *id : {"PLUGINBALANCE_MESSAGE_DIALOG", "PLUGINBALANCE_TERM_DIALOG"}) {
        CDialog *dialog = control<CDialog>(id);
        QVERIFY2(dialog, id);
        QCOMPARE(dialog->parentWidget(), static_cast<QWidget *>(m_host->mainDialog()));
        QVERIFY(dialog->isWindow());
        QCOMPARE(dialog->windowType(), Qt::Dialog);
        // The skinned dialog draws its own frame; re-parenting must not bring the system frame back.
        QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
    }
    CDialog *message = control<CDialog>("PLUGINBALANCE_MESSAGE_DIALOG");
    // The dialog is shown first so that the OK click has something to close. Closing through
    // accept gives the result Accepted, which shows that prepareDialog's connection was used and
    // not a plain hide.
    message->show();
    click("PLUGINBALANCE_MESSAGE_OK_BUTTON");
    QVERIFY(!message->isVisible());
    QCOMPARE(message->result(), int(QDialog::Accepted));
}

// Each page gets the same twenty rows, which makes 200 for the ten pages. A row is named after
// page and course, as in "balance/status 2". The value is the echo code for Refused and the report
// status for the Status rows; the other courses do not read it.
void TestBalanceExchange::exchange_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<Row>("row");
    QTest::addColumn<int>("value");  // the refusal code or the report status

    for (int p = 0; p < pages().size(); ++p) {
        const QByteArray name = pages().at(p).name;
        auto row = [&](const char *label, Row r, int value) {
            QTest::newRow((name + '/' + label).constData()) << p << r << value;
        };
        row("foreign owner", Row::ForeignOwner, 0);
        row("refused 2003", Row::Refused, IpcReplyCode::BadRequest);
        row("refused 2004", Row::Refused, IpcReplyCode::Busy);
        row("not delivered 2001", Row::Refused, IpcReplyCode::NotDelivered);
        row("accepted", Row::Accepted, 0);
        row("status 1", Row::StatusOpen, 1);
        for (int status : {2, 3, 4, 5, 256, 257})
            row(qPrintable(QStringLiteral("status %1").arg(status)), Row::StatusFailed, status);
        row("status 0 empty", Row::StatusFinal, 0);
        // The value -1 marks status 0 with a text, because 0 already stands for status 0 with an
        // empty reply.
        row("status 0 text", Row::StatusFinal, -1);
        row("status 6 text", Row::StatusFinal, 6);
        row("no report at all", Row::NoReport, 0);
        row("failed report", Row::FailedReport, 0);
        row("leave while waiting", Row::LeaveWhileWaiting, 0);
        row("cancel echo then report", Row::CancelEchoThenReport, 0);
        row("reset", Row::Reset, 0);
    }
}

// Runs one course on one page. The shared part clicks the first action button, checks its code,
// delivers the accepted echo and finds the waiting state; the switch then plays the course. Where
// the course does not return early, the loop at the end checks the owner tag and the parameter 40
// on all recorded requests, cancels included.
void TestBalanceExchange::exchange()
{
    QFETCH(int, page);
    QFETCH(Row, row);
    QFETCH(int, value);
    const Page &p = pages().at(page);
    const QString owner = QString::fromLatin1(p.owner);
    CWidget *widget = control<CWidget>(p.pageId);
    QVERIFY(widget);
    prepare(p);
    // The text before the exchange, for the foreign owner row, which expects to find it unchanged
    // afterwards.
    const QString before = shownText(p);

    if (row == Row::ForeignOwner) {
        // Another page's whole exchange leaves this one untouched.
        CDataValue echo;
        BLUssdSendCmd foreign{0, QStringLiteral("*1#"), QStringLiteral("SomeoneElse"), 40};
        CDataValue request;
        GetDataValueFromStruct(foreign, request);
        // The foreign request goes straight to the message centre, past all pages. Its accepted
        // echo and its final report then arrive like the page's own would, and the owner tag is
        // the one thing that tells them apart.
        MessageCenter::defaultCenter()->postDeviceMessage(kSend, &request);
        m_device->emitReport(kReport, reportData(0, QStringLiteral("not mine"), QStringLiteral("SomeoneElse")));
        deliver();
        QVERIFY(iconCalls().isEmpty());
        QCOMPARE(shownText(p), before);
        QVERIFY(buttonsEnabled(p));
        return;
    }

    // The refusal is scripted before the click, since it is the answer to that click's request.
    // init() scripts success again for the next row.
    if (row == Row::Refused)
        m_device->script(kSend, value);
    click(p.buttons.first());
    QCOMPARE(sent().size(), 1);
    QCOMPARE(sent().first().strCommand, QString::fromLatin1(p.code));
    // The buttons go out of use with the sending itself and do not wait for the echo, so a quick
    // second click finds them disabled.
    QVERIFY(!buttonsEnabled(p));  // sent: waiting for the echo

    if (row == Row::Refused) {
        deliver();
        // Another page's waiting request is a reason the user can act on.
        QCOMPARE(shownText(p), txt(value == IpcReplyCode::Busy ? "IDS_USSD_REFUSED_BUSY"
                                                               : "IDS_SELFSERVICE_BALANCE_FAIL_VIEW"));
        if (!p.contentView)
            QCOMPARE(shownSign(), QStringLiteral("warning"));
        // The waiting icon belongs to an accepted request. A refused one never reached the waiting
        // state, so there must be neither a call to show the icon nor one to hide it.
        QVERIFY(iconCalls().isEmpty());
        QVERIFY(buttonsEnabled(p));
        // The second request is refused as well, since the script is unchanged. It counts here
        // just because it was sent, which an exchange that is still busy would not do.
        click(p.buttons.first());
        QCOMPARE(sent().size(), 2);  // idle again
        return;
    }

    deliver();  // accepted echo: waiting
    // The accepted echo starts the wait: one call shows the icon, the buttons stay out of use, and
    // a page with a view shows the waiting text. A page without a view shows nothing until the
    // reply comes.
    QCOMPARE(iconCalls(), QList<bool>{true});
    QVERIFY(!buttonsEnabled(p));
    if (p.contentView)
        QCOMPARE(shownText(p), txt("IDS_SELFSERVICE_BALANCE_WAITING_VIEW"));
    else
        QVERIFY(!messageShown());

    switch (row) {
    case Row::Accepted:
        click(p.buttons.first());
        QCOMPARE(sent().size(), 1);
        break;
    case Row::StatusOpen:
        m_device->emitReport(kReport, reportData(1, QStringLiteral("menu"), owner));
        deliver();
        // Status 1 leaves the session open. The buttons look usable again, but the icon stays and
        // a click sends nothing, so the request count remains 1. Leaving the page is what ends the
        // session, with a cancel as the second request.
        QVERIFY(buttonsEnabled(p));
        QCOMPARE(iconCalls(), QList<bool>{true});
        click(p.buttons.first());  // open: a click does nothing
        QCOMPARE(sent().size(), 1);
        widget->hideOperation();   // leaving cancels
        QCOMPARE(sent().size(), 2);
        QCOMPARE(sent().last().nAction, 1);
        break;
    case Row::StatusFailed: {
        // Each is told as what it is: the network's own statuses, DeviceHost's time-out and the
        // modem gone.
        const QHash<int, const char *> reasons = {{2, "IDS_USSD_STATUS_ENDED"}, {3, "IDS_USSD_STATUS_OTHER_CLIENT"},
                                                  {4, "IDS_USSD_STATUS_NOT_SUPPORTED"}, {5, "IDS_USSD_STATUS_TIMEOUT"},
                                                  {256, "IDS_USSD_STATUS_TIMEOUT"}, {257, "IDS_USSD_STATUS_MODEM_GONE"}};
        m_device->emitReport(kReport, reportData(value, QStringLiteral("ignored"), owner));
        deliver();
        // Makes sure the text is really translated. Otherwise both sides of the next comparison
        // could be the bare identifier and agree without a readable message.
        QVERIFY(txt(reasons.value(value)) != QLatin1String(reasons.value(value)));
        QCOMPARE(shownText(p), txt(reasons.value(value)));
        if (!p.contentView)
            QCOMPARE(shownSign(), QStringLiteral("warning"));
        // A failed status ends the wait like a final one: the icon is hidden once and the page is
        // usable again.
        QCOMPARE(iconCalls(), (QList<bool>{true, false}));
        QVERIFY(buttonsEnabled(p));
        break;
    }
    case Row::StatusFinal: {
        // Replies are shown literally, never as markup. A negative value: status 0 with a text.
        const QString text = value == 0 ? QString() : QString::fromLatin1(kMarkup);
        // The value -1 becomes status 0 here, while 6 stays 6. Both carry the markup text, and the
        // value 0 carries an empty one.
        m_device->emitReport(kReport, reportData(qMax(value, 0), text, owner));
        deliver();
        QCOMPARE(iconCalls(), (QList<bool>{true, false}));
        QVERIFY(buttonsEnabled(p));
        if (p.contentView) {
            QCOMPARE(shownText(p), text);
        } else {
            QVERIFY(messageShown());
            // The label's text is the source string whether or not it is rendered, so the plain
            // text format is checked too. Without it the markup would be interpreted on screen and
            // the text comparison would still pass.
            CLabel *label = control<CLabel>("PLUGINBALANCE_MESSAGE_TEXT_LABEL");
            QCOMPARE(label->text(), text);
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(shownSign(), QStringLiteral("information"));
        }
        click(p.buttons.first());
        QCOMPARE(sent().size(), 2);  // idle again
        break;
    }
    // Nothing is emitted here, so the wait has to end by the page's own timer. QTRY_COMPARE runs
    // the event loop while it polls, by default for up to five seconds, and the page's bound has
    // to fall within that time.
    case Row::NoReport:
        // Not even DeviceHost's time-out: the page's own bound ends the wait, as a time-out.
        QTRY_COMPARE(shownText(p), txt("IDS_USSD_STATUS_TIMEOUT"));
        QCOMPARE(iconCalls(), (QList<bool>{true, false}));
        QVERIFY(buttonsEnabled(p));
        click(p.buttons.first());
        QCOMPARE(sent().size(), 2);  // idle again
        break;
    case Row::FailedReport:
        // The failed report has no data and so no owner tag to filter by. It does not end the
        // exchange: the icon is still shown and a click sends nothing, even on the pages that
        // enable their buttons again.
        m_device->emitReport(kReport, CDataValue(), IpcReplyCode::NotDelivered);
        deliver();
        QCOMPARE(buttonsEnabled(p), p.failedReportEnables);
        QCOMPARE(iconCalls(), QList<bool>{true});
        click(p.buttons.first());  // still busy
        QCOMPARE(sent().size(), 1);
        break;
    case Row::LeaveWhileWaiting: {
        widget->hideOperation();
        // The count goes 1 for the request, 2 for the first leave and 3 for the second leave
        // before the echo. Once the echoes are delivered the exchange is idle, and a further leave
        // keeps it at 3.
        QCOMPARE(sent().size(), 2);
        const BLUssdSendCmd cancel = sent().last();
        QCOMPARE(cancel.nAction, 1);
        // A cancel names its session by the owner tag alone: the command is empty, and the
        // parameter is the same 40 as in the request.
        QCOMPARE(cancel.strCommand, QString());
        QCOMPARE(cancel.strOwner, owner);
        QCOMPARE(cancel.nParameter, 40);
        // The view returns to its first text when the page is left, without waiting for the
        // cancel's echo.
        if (p.contentView)
            QCOMPARE(shownText(p), txt(p.initialTextId));
        widget->hideOperation();  // again before the echo: one more cancel
        QCOMPARE(sent().size(), 3);
        deliver();
        widget->hideOperation();  // idle: nothing
        QCOMPARE(sent().size(), 3);
        break;
    }
    case Row::CancelEchoThenReport:
        widget->hideOperation();
        deliver();
        // The echo of the cancel ends the wait: it hides the icon and enables the buttons, and no
        // message appears, since the user has already left.
        QCOMPARE(iconCalls(), (QList<bool>{true, false}));
        QVERIFY(buttonsEnabled(p));
        QVERIFY(!messageShown());
        // A report with the page's own tag is still shown when it comes after the cancel, although
        // the exchange is idle by then.
        m_device->emitReport(kReport, reportData(0, QStringLiteral("late"), owner));
        deliver();
        QCOMPARE(shownText(p), QStringLiteral("late"));
        break;
    case Row::Reset:
        m_host->deviceReset();
        // The last call is enough here: the list already holds the true of the accepted echo, and
        // the reset has to end it with a hide.
        QCOMPARE(iconCalls().last(), false);
        QVERIFY(!buttonsEnabled(p));  // until the modem has a network again
        widget->hideOperation();  // idle: no cancel
        QCOMPARE(sent().size(), 1);
        networkState(QStringLiteral("Net One"));
        QVERIFY(buttonsEnabled(p));
        break;
    default:
        QFAIL("unhandled row");
    }
    for (const BLUssdSendCmd &cmd : sent()) {
        QCOMPARE(cmd.strOwner, owner);
        QCOMPARE(cmd.nParameter, 40);
    }
}

// One row for each code a page can send, with the choice that leads to it. The first column is the
// position in pages(), so the row also takes over that page's preparation and owner tag.
void TestBalanceExchange::codesAndCancels_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QByteArray>("choice");  // controls clicked first, or digits typed into the voucher
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("code");
    QTest::newRow("balance") << 0 << QByteArray() << QByteArray("PLUGINBALANCE_BALANCE_BALANCEBUTTON") << "*141*1*3#";
    QTest::newRow("limit") << 1 << QByteArray() << QByteArray("PLUGINBALANCE_CHECK_LIMITBUTTON") << "*141*6*5*2*2#";
    // 50 comes last, so the sms page is left on the choice whose code pages() lists for it. That
    // entry has no setup click of its own.
    for (const char *size : {"100", "200", "500", "2000", "50"}) {
        QTest::newRow(qPrintable(QStringLiteral("sms %1").arg(QLatin1String(size))))
            << 2 << QByteArray("PLUGINBALANCE_SMS_") + size + "CHECK" << QByteArray("PLUGINBALANCE_SMS_PURCHASEBUTTON")
            << QStringLiteral("*141*7*%1#").arg(QLatin1String(size));
    }
    QTest::newRow("bundles on") << 3 << QByteArray() << QByteArray("PLUGINBALANCE_BUNDLES_ACTIVEBUTTON") << "*141*6*5*3*1#";
    QTest::newRow("bundles off") << 3 << QByteArray() << QByteArray("PLUGINBALANCE_BUNDLES_DEACTIVEBUTTON") << "*141*6*5*3*2#";
    // The two billing choices differ in one digit: the check sends "*141*6*5*1*1#", the change
    // "*141*6*5*1*#" with nothing between the last star and the end.
    QTest::newRow("billing check") << 5 << QByteArray("PLUGINBALANCE_BILLING_CHECK_RADIO")
                                   << QByteArray("PLUGINBALANCE_BILLING_SUBMIT_BUTTON") << "*141*6*5*1*1#";
    QTest::newRow("billing change") << 5 << QByteArray("PLUGINBALANCE_BILLING_CHANGE_RADIO")
                                    << QByteArray("PLUGINBALANCE_BILLING_SUBMIT_BUTTON") << "*141*6*5*1*#";
    QTest::newRow("airtime check") << 4 << QByteArray() << QByteArray("PLUGINBALANCE_AIRTIME_CHECKBUTTON") << "*141#";
    // A choice that starts with a digit is typed into the voucher field and not clicked. The
    // lengths 5 and 16 are the shortest and longest vouchers the page loads, and 10 lies between
    // them, here with a leading zero that must reach the code.
    for (const char *voucher : {"12345", "0123456789", "1234567890123456"}) {
        QTest::newRow(qPrintable(QStringLiteral("voucher %1").arg(QLatin1String(voucher))))
            << 4 << QByteArray(voucher) << QByteArray("PLUGINBALANCE_AIRTIME_LOADBUTTON")
            << QStringLiteral("*141*%1#").arg(QLatin1String(voucher));
    }

    const QByteArray volume = "PLUGINBALANCE_INTERNETVOLUME_";
    const QByteArray further = "PLUGINBALANCE_INTERNETFURTHER_";
    const char *const volumes[] = {"10MB", "75MB", "300MB", "500MB", "1GB", "2GB"};
    // Indexed like volumes. The megabyte bundles send their size, while 1GB and 2GB send a plain 1
    // and 2.
    const char *const onceOffCodes[] = {"*141*6*2*10#", "*141*6*2*75#", "*141*6*2*300#",
                                        "*141*6*2*500#", "*141*6*2*1#",  "*141*6*2*2#"};
    // The recurring codes lack the "2*" of the once-off ones: 300MB is "*141*6*2*300#" once and
    // "*141*6*300#" recurring. So "*141*6*2#" is the recurring 2GB bundle and "*141*6*2*2#" the
    // once-off one.
    const char *const recurringCodes[] = {"*141*6*10#", "*141*6*75#", "*141*6*300#",
                                          "*141*6*500#", "*141*6*1#",  "*141*6*2#"};
    // Six sizes in two periods, each bought once on the volume page and once through the advisor,
    // give 24 rows. Both ways have to end in the same code.
    for (int v = 0; v < 6; ++v) {
        for (const bool onceOff : {true, false}) {
            const QByteArray period = onceOff ? "ONCEOFF_RADIO" : "RECURRING_RADIO";
            const QString code = QString::fromLatin1(onceOff ? onceOffCodes[v] : recurringCodes[v]);
            QTest::newRow(qPrintable(QStringLiteral("volume %1 %2").arg(volumes[v], period)))
                << 6 << volume + volumes[v] + "_RADIO " + volume + period << volume + "PURCHASE_BUTTON" << code;
            // The advisor proposes the same bundles: low 10/75 MB, medium 300/500 MB, high 1/2 GB.
            const char *const levels[] = {"LOW_BUTTON", "MEDIUM_BUTTON", "HIGH_BUTTON"};
            // Two neighbouring sizes share a level, so v / 2 picks the level and v % 2 the side.
            // 500MB has v = 3, which gives level 1, the medium button, and the right side.
            const QByteArray side = v % 2 == 0 ? "LEFTPURCHASE_BUTTON" : "RIGHTPURCHASE_BUTTON";
            QTest::newRow(qPrintable(QStringLiteral("advisor %1 %2 %3").arg(levels[v / 2], side, period)))
                << 9 << further + levels[v / 2] + ' ' + further + side + ' ' + further + period
                << further + "PURCHASE_BUTTON" << code;
        }
    }
    // Duration and uncapped have no size to choose. Their last digit is the period: 2 for once-off
    // and 1 for recurring.
    QTest::newRow("duration once-off") << 7 << QByteArray("PLUGINBALANCE_INTERNETDURATION_ONCEOFF_RADIO")
                                       << QByteArray("PLUGINBALANCE_INTERNETDURATION_PURCHASE_BUTTON") << "*141*6*3*2#";
    QTest::newRow("duration recurring") << 7 << QByteArray("PLUGINBALANCE_INTERNETDURATION_RECURRING_RADIO")
                                        << QByteArray("PLUGINBALANCE_INTERNETDURATION_PURCHASE_BUTTON") << "*141*6*3*1#";
    QTest::newRow("uncapped once-off") << 8 << QByteArray("PLUNINBALANCE_INTERNETUNCAPPED_ONCEOFF_RADIO")
                                       << QByteArray("PLUNINBALANCE_INTERNETUNCAPPED_PURCHASE_BUTTON") << "*141*6*4*2#";
    QTest::newRow("uncapped recurring") << 8 << QByteArray("PLUNINBALANCE_INTERNETUNCAPPED_RECURRING_RADIO")
                                        << QByteArray("PLUNINBALANCE_INTERNETUNCAPPED_PURCHASE_BUTTON") << "*141*6*4*1#";
}

// Makes the row's choice, sends it, and leaves the page while it waits. Exactly two requests must
// result: the code with nAction 0, then the cancel with nAction 1 and an empty command, both under
// the page's tag.
void TestBalanceExchange::codesAndCancels()
{
    QFETCH(int, page);
    QFETCH(QByteArray, choice);
    QFETCH(QByteArray, button);
    QFETCH(QString, code);
    const Page &p = pages().at(page);
    // The page's standard setup runs first and the row's own choice after it, so the later clicks
    // override the standard ones.
    prepare(p);
    CLineEdit *voucher = control<CLineEdit>("PLUGINBALANCE_AIRTIME_CONTENTVIEW");
    // The field keeps its text between rows, and digits from an earlier voucher would be joined to
    // the new ones.
    voucher->clear();
    // Vouchers start with a digit and control identifiers with a letter, so the first character
    // tells the two kinds of choice apart. Several identifiers are separated by blanks and clicked
    // in their order.
    if (!choice.isEmpty() && QChar(choice.at(0)).isDigit())
        QTest::keyClicks(voucher, QString::fromLatin1(choice));
    else if (!choice.isEmpty())
        for (const QByteArray &id : choice.split(' '))
            control<QAbstractButton>(id.constData())->click();
    // Ticked a second time because an advisor row clicks a purchase side among its choices, and
    // opening the dialog removes the tick that prepare() set.
    if (p.termsCheck)
        control<QAbstractButton>(p.termsCheck)->setChecked(true);
    click(button.constData());
    // The echo takes the exchange to the waiting state, so that leaving the page in the next line
    // has a session to cancel.
    deliver();
    control<CWidget>(p.pageId)->hideOperation();
    const QList<BLUssdSendCmd> list = sent();
    QCOMPARE(list.size(), 2);
    const QString owner = QString::fromLatin1(p.owner);
    QCOMPARE(list.at(0).nAction, 0);
    QCOMPARE(list.at(0).strCommand, code);
    QCOMPARE(list.at(0).strOwner, owner);
    QCOMPARE(list.at(0).nParameter, 40);
    QCOMPARE(list.at(1).nAction, 1);
    QCOMPARE(list.at(1).strCommand, QString());
    QCOMPARE(list.at(1).strOwner, owner);
    QCOMPARE(list.at(1).nParameter, 40);
    QVERIFY(isUssdServiceString(code));
}

// The echo is kept out by the silent script, so the exchange stays in the state between sending
// and acceptance. With the button enabled again, what stops the second request is the exchange's
// own state and not the look of the button.
void TestBalanceExchange::aSecondClickBeforeTheEchoSendsNothing()
{
    // A failed report meant for nobody arrives before the echo and re-enables the button.
    m_device->scriptSilent(kSend);
    click("PLUGINBALANCE_BALANCE_BALANCEBUTTON");
    m_device->emitReport(kReport, CDataValue(), IpcReplyCode::NotDelivered);
    deliver();
    QVERIFY(control<CButton>("PLUGINBALANCE_BALANCE_BALANCEBUTTON")->isEnabled());
    click("PLUGINBALANCE_BALANCE_BALANCEBUTTON");
    QCOMPARE(sent().size(), 1);
}

void TestBalanceExchange::actionButtonsNeedTheModem_data()
{
    QTest::addColumn<int>("page");
    for (int p = 0; p < pages().size(); ++p)
        QTest::newRow(pages().at(p).name) << p;
}

// A request needs the modem on a network: without one (unplugged, reset, no operator) the page's
// action buttons are out of use, and a page with a view says why.
void TestBalanceExchange::actionButtonsNeedTheModem()
{
    QFETCH(int, page);
    const Page &p = pages().at(page);
    for (const char *id : p.setup)
        control<QAbstractButton>(id)->click();
    if (p.termsCheck)
        control<QAbstractButton>(p.termsCheck)->setChecked(true);
    const QString notReady = txt("IDS_USSD_NO_NETWORK");
    QVERIFY(notReady != QLatin1String("IDS_USSD_NO_NETWORK"));
    // The three ways of the modem are tried in turn on an idle page: reset, registered with an
    // operator, and registered with none. The view changes between the reason and its first text
    // along with the buttons.
    m_host->deviceReset();
    QVERIFY(!buttonsEnabled(p));
    if (p.contentView)
        QCOMPARE(shownText(p), notReady);
    networkState(QStringLiteral("Net One"));
    QVERIFY(buttonsEnabled(p));
    if (p.contentView)
        QCOMPARE(shownText(p), txt(p.initialTextId));
    networkState(QString());
    QVERIFY(!buttonsEnabled(p));
    if (p.contentView)
        QCOMPARE(shownText(p), notReady);

    // From here on the network changes during an exchange. Good news between click and echo must
    // not enable the buttons, since the page is still busy; having a network is one condition and
    // being idle another.
    networkState(QStringLiteral("Net One"));
    click(p.buttons.first());
    networkState(QStringLiteral("Net One"));  // between click and echo
    QVERIFY(!buttonsEnabled(p));
    deliver();  // waiting
    // The network goes while the request waits, and the answer arrives all the same. It ends the
    // exchange but does not bring the buttons back, as the network is still missing.
    networkState(QString());
    m_device->emitReport(kReport, reportData(0, QStringLiteral("Balance 5"), QString::fromLatin1(p.owner)));
    deliver();
    QVERIFY(!buttonsEnabled(p));  // the answer is shown, the buttons wait for the network
    if (p.contentView)
        QCOMPARE(shownText(p), QStringLiteral("Balance 5"));
    m_device->emitReport(kReport, CDataValue(), IpcReplyCode::NotDelivered);
    deliver();
    QVERIFY(!buttonsEnabled(p));  // a failed report enables nothing without a network
    networkState(QStringLiteral("Net One"));
    // The end of the exchange was remembered: once the network is back the buttons work at once,
    // with no further report needed.
    QVERIFY(buttonsEnabled(p));

    // The modem unplugged: Hubcontroller resets every page.
    MessageCenter::defaultCenter()->postModuleMessage("MESSAGE_USB_UNPLUGGED");
    m_host->deviceReset();
    QVERIFY(!buttonsEnabled(p));
    if (p.contentView)
        QCOMPARE(shownText(p), notReady);
    // The count is still 1, the request sent before the network was lost. The click on the
    // disabled button adds nothing.
    click(p.buttons.first());
    QCOMPARE(sent().size(), 1);
}

void TestBalanceExchange::smsPurchaseNeedsTheTermsTicked()
{
    QAbstractButton *read = control<QAbstractButton>("PLUGINBALANCE_SMS_READCHECK");
    CLabel *warning = control<CLabel>("PLUGINBALANCE_SMS_SUBMITWARNING_LABEL");
    CLabel *link = control<CLabel>("PLUGINBALANCE_SMS_READLINKLABEL");
    QVERIFY(read && warning && link);
    // A child of a hidden page is never visible, whatever its own state. The page is shown first
    // so that the later check of the warning says something about the warning itself.
    m_host->mainWindow()->showPage(control<QWidget>("PLUGINBALANCE_SMS_PAGE"));
    QWidget *purchase = control<QWidget>("PLUGINBALANCE_SMS_PURCHASEBUTTON");
    // Cleared explicitly, because earlier tests leave the box ticked.
    read->setChecked(false);
    QVERIFY(!purchase->isEnabled());
    click("PLUGINBALANCE_SMS_PURCHASEBUTTON");
    QVERIFY(sent().isEmpty());
    read->setChecked(true);
    QVERIFY(purchase->isEnabled());
    click("PLUGINBALANCE_SMS_PURCHASEBUTTON");
    QCOMPARE(sent().size(), 1);
    QVERIFY(!warning->isVisible());
    // Ticked off while the request runs: the key stays out of use after its end too.
    read->setChecked(false);
    // Two conditions hold the button back here, the running request and the missing tick. The
    // report removes the first one, and the button may return only when the box is ticked again.
    QVERIFY(!purchase->isEnabled());
    deliver();
    m_device->emitReport(kReport, reportData(0, QStringLiteral("Bought"), QStringLiteral("SelfService_SMS")));
    deliver();
    QVERIFY(!purchase->isEnabled());
    read->setChecked(true);
    QVERIFY(purchase->isEnabled());
    if (messageShown())
        click("PLUGINBALANCE_MESSAGE_OK_BUTTON");

    // The terms line: the link sits 5 pixels right of the fitted check box and opens the terms.
    QCOMPARE(link->x(), read->geometry().right() + 5);
    QCOMPARE(link->y(), read->y());
    QVERIFY(link->text().contains(txt("IDS_SELFSERVICE_TERMS_LINK_LABEL")));
    CDialog *terms = control<CDialog>("PLUGINBALANCE_TERM_DIALOG");
    terms->hide();
    // Raises the label's own signal in place of a mouse click. The dialog was hidden just before,
    // so its being visible afterwards comes from this signal.
    emit link->click();
    QVERIFY(terms->isVisible());
    terms->hide();
}

// The whole line the billing page should show for a billed text: the translated format with that
// text filled in. The text for an unknown billing goes through the same format.
QString billingLine(const QString &text)
{
    return CTextFormat::fill(txt("IDS_SELFSERVICE_BILLING_CONTENT02_LABEL"), {text});
}

void TestBalanceExchange::billingQuery_data()
{
    QTest::addColumn<int>("echoCode");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");  // the billed text shown, null: unknown
    // The part up to "billed in " is cut off, and the rest, "Seconds", keeps its own letter case.
    // A reply without that greeting is shown whole.
    QTest::newRow("greeting removed") << 0 << 0 << "W'iffo, you are currently billed in Seconds" << "Seconds";
    QTest::newRow("any letter case") << 0 << 0 << "w'IFFO, YOU ARE CURRENTLY BILLED IN Minutes" << "Minutes";
    QTest::newRow("no greeting, markup kept literal") << 0 << 0 << kMarkup << kMarkup;
    // The last column is a null string in the two failing rows, which billingQuery() takes as
    // "expect the text for unknown". The status of the refused row is not used, because no report
    // follows a refusal.
    QTest::newRow("refused") << int(IpcReplyCode::Busy) << 0 << QString() << QString();
    QTest::newRow("timed out") << 0 << 256 << QString() << QString();
}

// The billing page asks by itself each time it is shown while idle, and the answer goes into a
// line of the page. Its code "*141*6*5*2*1#" differs from the "*141*6*5*1*1#" of the submit
// button, whose answer goes to the dialog.
void TestBalanceExchange::billingQuery()
{
    QFETCH(int, echoCode);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QString, line);
    CWidget *page = control<CWidget>("PLUGINBALANCE_BILLING_PAGE");
    CLabel *label = control<CLabel>("PLUGINBALANCE_BILLING_CONTENT02_LABEL");
    QVERIFY(page && label);
    m_device->script(kSend, echoCode);
    page->showOperation();
    QCOMPARE(sent().size(), 1);
    QCOMPARE(sent().first().strCommand, QStringLiteral("*141*6*5*2*1#"));
    QVERIFY(isUssdServiceString(sent().first().strCommand));
    deliver();
    // A refused query is over with its echo. An accepted one waits for a report, and showing the
    // page again meanwhile must not send a second query.
    if (echoCode == 0) {
        page->showOperation();  // busy: no second query
        QCOMPARE(sent().size(), 1);
        m_device->emitReport(kReport, reportData(status, text, QStringLiteral("SelfService_Billing")));
        deliver();
    }
    QCOMPARE(label->text(), billingLine(line.isNull() ? txt("IDS_SELFSERVICE_BILLING_UNKNOWN_LABEL") : line));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // A failed query is told in the line as well. The user did not press anything, so no dialog
    // may come up.
    QVERIFY(!messageShown());
    page->showOperation();  // idle again: every show queries
    QCOMPARE(sent().size(), 2);
}

// Query and submission share the owner tag, so the page has to remember which of them a report
// answers. A reset in the middle of a query must clear that memory; otherwise the submission's
// answer would land in the billing line and no message would appear.
void TestBalanceExchange::billingSubmissionAfterAResetGoesToTheMessage()
{
    CWidget *page = control<CWidget>("PLUGINBALANCE_BILLING_PAGE");
    CLabel *label = control<CLabel>("PLUGINBALANCE_BILLING_CONTENT02_LABEL");
    control<QAbstractButton>("PLUGINBALANCE_BILLING_READ_CHECK")->setChecked(true);
    control<QAbstractButton>("PLUGINBALANCE_BILLING_CHECK_RADIO")->click();
    page->showOperation();
    deliver();
    m_host->deviceReset();  // the query is still pending
    networkState(QStringLiteral("Net One"));
    // Taken after the reset, so the comparison at the end covers the submission alone.
    const QString line = label->text();
    click("PLUGINBALANCE_BILLING_SUBMIT_BUTTON");
    // The last request is looked at because the query sent on showing the page is recorded before
    // it.
    QCOMPARE(sent().last().strCommand, QStringLiteral("*141*6*5*1*1#"));
    deliver();
    m_device->emitReport(kReport, reportData(0, QStringLiteral("Your billing is per second."),
                                             QStringLiteral("SelfService_Billing")));
    deliver();
    QVERIFY(messageShown());
    QCOMPARE(control<CLabel>("PLUGINBALANCE_MESSAGE_TEXT_LABEL")->text(), QStringLiteral("Your billing is per second."));
    QCOMPARE(label->text(), line);
}

// A voucher can be loaded with 5 to 16 digits, and the rows stand on both sides of each limit.
// Other characters are dropped while typing and the digits around them are kept, so "12 3-45" ends
// as the five digits "12345".
void TestBalanceExchange::voucherField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("loadEnabled");
    const QString digits17 = QStringLiteral("12345678901234567");
    QTest::newRow("empty") << QString() << QString() << false;
    QTest::newRow("4 digits") << "1234" << "1234" << false;
    QTest::newRow("5 digits") << "12345" << "12345" << true;
    QTest::newRow("16 digits") << digits17.left(16) << digits17.left(16) << true;
    QTest::newRow("17 digits") << digits17 << digits17.left(16) << true;  // the 17th is not taken
    QTest::newRow("letters") << "12ab345" << "12345" << true;
    QTest::newRow("signs") << "*141#" << "141" << false;
    QTest::newRow("space and sign") << "12 3-45" << "12345" << true;
}

void TestBalanceExchange::voucherField()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(bool, loadEnabled);
    CLineEdit *voucher = control<CLineEdit>("PLUGINBALANCE_AIRTIME_CONTENTVIEW");
    QVERIFY(voucher && voucher->validator());
    voucher->clear();
    // Typed key by key, because QLineEdit applies its validator to input and not to a text set by
    // the program.
    QTest::keyClicks(voucher, typed);
    QCOMPARE(voucher->text(), kept);
    QCOMPARE(control<CButton>("PLUGINBALANCE_AIRTIME_LOADBUTTON")->isEnabled(), loadEnabled);

    // The ported validator gives the verdicts of the regular-expression validator it replaces.
    QRegExpValidator reference(QRegExp(QStringLiteral("[0-9]{100}")));
    // Each prefix is compared, from the empty one to the full text. The reference wants a hundred
    // digits, so digits alone are Intermediate and any other character makes the text Invalid:
    // "12" is Intermediate, "12a" Invalid. Seventeen digits are Intermediate too, which means the
    // limit of 16 does not come from the validator.
    for (int length = 0; length <= typed.size(); ++length) {
        // Both validators take the text by reference and may change it, so each gets its own copy.
        QString ours = typed.left(length);
        QString theirs = ours;
        int pos = 0;
        int refPos = 0;
        QCOMPARE(voucher->validator()->validate(ours, pos), reference.validate(theirs, refPos));
    }
}

// After an exchange the two buttons come back by different rules: the check button at once, the
// load button only with enough digits in the field. The fifth digit is what enables it here.
void TestBalanceExchange::airtimeButtonsFollowTheVoucherAfterAnExchange()
{
    CLineEdit *voucher = control<CLineEdit>("PLUGINBALANCE_AIRTIME_CONTENTVIEW");
    CButton *check = control<CButton>("PLUGINBALANCE_AIRTIME_CHECKBUTTON");
    CButton *load = control<CButton>("PLUGINBALANCE_AIRTIME_LOADBUTTON");
    voucher->clear();
    QTest::keyClicks(voucher, QStringLiteral("1234"));
    click("PLUGINBALANCE_AIRTIME_CHECKBUTTON");
    QVERIFY(!check->isEnabled() && !load->isEnabled());
    deliver();
    m_device->emitReport(kReport, reportData(0, QStringLiteral("Airtime 3.00"), QStringLiteral("SelfService_AirTime")));
    deliver();
    QVERIFY(check->isEnabled());
    QVERIFY(!load->isEnabled());  // four digits are too few
    QTest::keyClicks(voucher, QStringLiteral("5"));
    // A click on a disabled button would send nothing, so the recorded "*141*12345#" also shows
    // that the fifth digit enabled the button.
    load->click();
    QCOMPARE(sent().last().strCommand, QStringLiteral("*141*12345#"));
    deliver();
    m_device->emitReport(kReport, reportData(0, QStringLiteral("Loaded"), QStringLiteral("SelfService_AirTime")));
    deliver();
    QVERIFY(check->isEnabled() && load->isEnabled());
}

// The balance and limit pages open the wizard through the main window: they name panel 1 and the
// internet button, which combine() placed in the purchase group. The calls are counted from before
// each click, because the double keeps those of earlier tests.
void TestBalanceExchange::purchaseButtonOpensTheWizardEntry()
{
    for (const char *id : {"PLUGINBALANCE_BALANCE_PURCHASEBUTTON", "PLUGINBALANCE_CHECK_PURCHASEBUTTON"}) {
        const int before = m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET").size();
        click(id);
        const auto calls = m_host->mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET");
        QCOMPARE(calls.size(), before + 1);
        QCOMPARE(calls.last().data.mapGet("Index").asInt(), 1);
        QCOMPARE(calls.last().data.mapGet("ButtonName").asQString(), QStringLiteral("PLUGINBALANCE_INTERNET_BUTTON"));
    }
}

// The position is the "Page" number of the selection message: 0 start, 1 volume, 2 duration, 3
// uncapped, 4 advisor. visibleWizardPage() returns the same numbers.
const char *const kWizardPages[] = {
    "PLUGINBALANCE_INTERNETSTART_PAGE",    "PLUGINBALANCE_INTERNETVOLUME_PAGE",
    "PLUGINBALANCE_INTERNETDURATION_PAGE", "PLUGINBALANCE_INTERNETUNCAPPED_PAGE",
    "PLUGINBALANCE_INTERNETFURTHER_PAGE",
};
const char kSelectPage[] = "MODULE_MESSAGE_BALANCEPLUGIN_SELECTINTERNETPAGE";
const char kStartTitle[] = "IDS_SELFSERVICE_INTERNETSTART_STATIC_PURCHASEBUNDLS_TITLE";
const char kBundleTitle[] = "IDS_SELFSERVICE_INTERNETSTART_STATIC_PURCHASEINTERNETBUNDLS_TITLE";
const char kAdvisorTitle[] = "IDS_SELFSERVICE_INTERNETFURTHER_STATIC_WIZARD_TITLE";

// The selection message carries the page number and the title separately, and a number out of
// range still changes the title.
CDataValue pageSelection(int page, const char *titleId)
{
    CDataValue data;
    data.mapSet("Page", CDataValue(page));
    data.mapSet("TitleID", CDataValue(titleId));
    return data;
}

// The text identifier is compared and not the shown title, so the checks do not depend on the
// language.
QString wizardTitleId()
{
    return control<CZULWidget>("PLUGINBALANCE_INTERNET_PAGE")->functionLabel()->textID();
}

CDataValue TestBalanceExchange::selectWizardPage(const CDataValue &data)
{
    return MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(kSelectPage, &data);
}

// Asks isHidden and not isVisible, because the wizard itself need not be on screen: isVisible
// would then be false for all five sub-pages, while isHidden still tells which ones were hidden on
// their own.
int TestBalanceExchange::visibleWizardPage() const
{
    int visible = -1;
    for (int i = 0; i < 5; ++i) {
        if (control<QWidget>(kWizardPages[i])->isHidden())
            continue;
        if (visible >= 0)
            return -1;
        visible = i;
    }
    return visible;
}

// The host has already registered the classes once at its start, so these calls repeat it. Each
// name must still create an object, and its meta-object must carry that very name, which catches
// an entry mapped to another class.
void TestBalanceExchange::registerObjectTwiceKeepsEveryClassCreatable()
{
    CPluginBase *plugin = nullptr;
    for (CPluginBase *candidate : m_host->plugins())
        if (candidate->pluginName() == QStringLiteral("PluginBalance"))
            plugin = candidate;
    QVERIFY(plugin);
    plugin->registerObject();
    plugin->registerObject();
    const char *const classes[] = {"CBalanceWidget", "CLimitWidget", "CSMSWidget", "CBundlesWidget",
                                   "CAirTimeWidget", "CBillingWidget", "CInternetWidget", "CInternetStartWidget",
                                   "CInternetVolumeWidget", "CInternetDurationWidget", "CInternetUncappedWidget",
                                   "CInternetFurtherWidget"};
    for (const char *name : classes) {
        CDataValue node(VALUE_TYPE_MAP);
        // The objects are created without a parent, so the unique pointer owns them and deletes
        // each one at the end of its round.
        std::unique_ptr<QObject> object(
            CObjectFactory::getInstance()->createObject(name, QStringLiteral("X_%1").arg(name), &node, nullptr));
        QVERIFY2(object, name);
        QCOMPARE(object->metaObject()->className(), name);
    }
}

// Page and title expected for each start choice. A wish for advice leads to page 4 under the
// advisor's title, whichever kind of bundle is chosen.
void TestBalanceExchange::wizardNext_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<bool>("advice");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("title");
    QTest::newRow("volume") << QByteArray("VOLUMERADIO") << false << 1 << kBundleTitle;
    QTest::newRow("duration") << QByteArray("DURATIONRADIO") << false << 2 << kBundleTitle;
    QTest::newRow("uncapped") << QByteArray("UNCAPPEDRADIO") << false << 3 << kBundleTitle;
    QTest::newRow("volume, advice") << QByteArray("VOLUMERADIO") << true << 4 << kAdvisorTitle;
    QTest::newRow("uncapped, advice wins") << QByteArray("UNCAPPEDRADIO") << true << 4 << kAdvisorTitle;
}

void TestBalanceExchange::wizardNext()
{
    QFETCH(QByteArray, kind);
    QFETCH(bool, advice);
    QFETCH(int, page);
    QFETCH(QString, title);
    selectWizardPage(pageSelection(0, kStartTitle));
    QCOMPARE(visibleWizardPage(), 0);
    QCOMPARE(wizardTitleId(), QString::fromLatin1(kStartTitle));
    control<QAbstractButton>(("PLUGINBALANCE_INTERNETSTART_" + kind).constData())->click();
    // The "no" radio is the one that asks for advice, and the "yes" radio goes straight to the
    // chosen kind of bundle.
    control<QAbstractButton>(advice ? "PLUGINBALANCE_INTERNETSTART_NORADIO" : "PLUGINBALANCE_INTERNETSTART_YESRADIO")
        ->click();
    // The spies are attached after the start page is selected and before the click, so the counts
    // of 1 cover the one switch made by the next button.
    QSignalSpy shown(control<CWidget>(kWizardPages[page]), &CWidget::onShow);
    QSignalSpy startHidden(control<CWidget>(kWizardPages[0]), &CWidget::onHide);
    click("PLUGINBALANCE_INTERNETSTART_NEXTBUTTON");
    QCOMPARE(visibleWizardPage(), page);
    QCOMPARE(wizardTitleId(), title);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(startHidden.size(), 1);

    // Every bundle page and the advisor go back to the start under the wizard's own title.
    const QByteArray back = page == 3 ? QByteArray("PLUNINBALANCE_INTERNETUNCAPPED_BACK_BUTTON")
                                      : QByteArray(kWizardPages[page]).replace("_PAGE", "_BACK_BUTTON");
    click(back.constData());
    QCOMPARE(visibleWizardPage(), 0);
    QCOMPARE(wizardTitleId(), QString::fromLatin1(kStartTitle));
    // The start page keeps its choices between visits.
    QCOMPARE(control<QAbstractButton>(("PLUGINBALANCE_INTERNETSTART_" + kind).constData())->isChecked(), true);
    // The start page keeps its choices, so volume without advice is put back for the tests that
    // follow.
    control<QAbstractButton>("PLUGINBALANCE_INTERNETSTART_VOLUMERADIO")->click();
    control<QAbstractButton>("PLUGINBALANCE_INTERNETSTART_YESRADIO")->click();
}

// Counts the show and hide signals of all five sub-pages over one chain of selections. The spies
// are not reset in between, so each expected list contains the events of the steps before it.
void TestBalanceExchange::wizardPageSwitch()
{
    selectWizardPage(pageSelection(2, kBundleTitle));
    QCOMPARE(visibleWizardPage(), 2);
    // A QSignalSpy cannot be copied, and the list needs elements that can; the shared pointers
    // also delete the spies at the end of the test.
    QList<std::shared_ptr<QSignalSpy>> hides;
    QList<std::shared_ptr<QSignalSpy>> shows;
    for (const char *id : kWizardPages) {
        hides.append(std::make_shared<QSignalSpy>(control<CWidget>(id), &CWidget::onHide));
        shows.append(std::make_shared<QSignalSpy>(control<CWidget>(id), &CWidget::onShow));
    }
    auto counts = [](const QList<std::shared_ptr<QSignalSpy>> &spies) {
        QList<int> list;
        for (const auto &spy : spies)
            list.append(spy->size());
        return list;
    };

    // The visible page again: shown once more, nobody hidden.
    QVERIFY(selectWizardPage(pageSelection(2, kBundleTitle)).isNull());
    QCOMPARE(visibleWizardPage(), 2);
    QCOMPARE(counts(shows), (QList<int>{0, 0, 1, 0, 0}));
    QCOMPARE(counts(hides), (QList<int>{0, 0, 0, 0, 0}));

    // Out of range: only the title changes.
    selectWizardPage(pageSelection(7, kAdvisorTitle));
    QCOMPARE(visibleWizardPage(), 2);
    QCOMPARE(wizardTitleId(), QString::fromLatin1(kAdvisorTitle));
    QCOMPARE(counts(shows), (QList<int>{0, 0, 1, 0, 0}));
    QCOMPARE(counts(hides), (QList<int>{0, 0, 0, 0, 0}));
    // A call without data is answered with a null value and changes neither page nor title.
    QVERIFY(MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(kSelectPage, nullptr).isNull());
    QCOMPARE(wizardTitleId(), QString::fromLatin1(kAdvisorTitle));

    // Another page: only the visible one is hidden.
    selectWizardPage(pageSelection(3, kBundleTitle));
    QCOMPARE(visibleWizardPage(), 3);
    // Page 3 gains one show and page 2 one hide. The pages that were hidden before get no second
    // hide.
    QCOMPARE(counts(shows), (QList<int>{0, 0, 1, 1, 0}));
    QCOMPARE(counts(hides), (QList<int>{0, 0, 1, 0, 0}));

    // Leaving the wizard tells every sub-page and changes no visibility.
    control<CWidget>("PLUGINBALANCE_INTERNET_PAGE")->hideOperation();
    // Leaving adds one hide to each sub-page, which turns {0, 0, 1, 0, 0} into {1, 1, 2, 1, 1}.
    // The hidden ones are told too, so an exchange still running on one of them could be
    // cancelled.
    QCOMPARE(counts(hides), (QList<int>{1, 1, 2, 1, 1}));
    QCOMPARE(visibleWizardPage(), 3);
    control<CWidget>("PLUGINBALANCE_INTERNET_PAGE")->showOperation();
    // Coming back sends no show signal to a sub-page, not even to the visible one. What a page
    // does on being shown depends on the selection message.
    QCOMPARE(counts(shows), (QList<int>{0, 0, 1, 1, 0}));
    QCOMPARE(visibleWizardPage(), 3);
    selectWizardPage(pageSelection(0, kStartTitle));
}

// Leaving the wizard and going back inside it are two ways off a sub-page, and both have to cancel
// its request. The requests add up to 4: purchase and cancel of the duration page, then purchase
// and cancel of the volume page.
void TestBalanceExchange::leavingTheWizardCancelsAWaitingSubPage()
{
    selectWizardPage(pageSelection(2, kBundleTitle));
    control<QAbstractButton>("PLUGINBALANCE_INTERNETDURATION_READ_CHECK")->setChecked(true);
    click("PLUGINBALANCE_INTERNETDURATION_PURCHASE_BUTTON");
    // The echo has to arrive first, so that the page is waiting for its answer when the wizard is
    // left.
    deliver();  // waiting
    control<CWidget>("PLUGINBALANCE_INTERNET_PAGE")->hideOperation();
    QCOMPARE(sent().size(), 2);
    QCOMPARE(sent().last().nAction, 1);
    QCOMPARE(sent().last().strOwner, QStringLiteral("SelfService_InternetDuration"));
    QCOMPARE(visibleWizardPage(), 2);
    deliver();  // the cancel echo: idle
    QCOMPARE(iconCalls().last(), false);

    // Back while a purchase waits: the start page, and the request is cancelled.
    selectWizardPage(pageSelection(1, kBundleTitle));
    control<QAbstractButton>("PLUGINBALANCE_INTERNETVOLUME_READ_CHECK")->setChecked(true);
    click("PLUGINBALANCE_INTERNETVOLUME_PURCHASE_BUTTON");
    deliver();
    click("PLUGINBALANCE_INTERNETVOLUME_BACK_BUTTON");
    QCOMPARE(visibleWizardPage(), 0);
    QCOMPARE(sent().size(), 4);
    QCOMPARE(sent().last().nAction, 1);
    QCOMPARE(sent().last().strOwner, QStringLiteral("SelfService_InternetVolume"));
}

// The uncapped page mixes two prefixes: its warning label starts with PLUGINBALANCE, its link with
// PLUNINBALANCE. The identifiers have to stay as the GUI description spells them.
void TestBalanceExchange::bundlePagesNeedTheTermsTicked_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QByteArray>("warning");
    QTest::addColumn<QByteArray>("link");
    QTest::newRow("volume") << 6 << QByteArray("PLUGINBALANCE_INTERNETVOLUME_WARNING_LABEL")
                            << QByteArray("PLUGINBALANCE_INTERNETVOLUME_READLINK_LABEL");
    QTest::newRow("duration") << 7 << QByteArray("PLUGINBALANCE_INTERNETDURATION_WARNING_LABEL")
                              << QByteArray("PLUGINBALANCE_INTERNETDURATION_READLINK_LABEL");
    QTest::newRow("uncapped") << 8 << QByteArray("PLUGINBALANCE_INTERNETUNCAPPED_WARNING_LABEL")
                              << QByteArray("PLUNINBALANCE_INTERNETUNCAPPED_READLINK_LABEL");
    QTest::newRow("advisor") << 9 << QByteArray("PLUGINBALANCE_INTERNETFURTHER_WARNING_LABEL")
                             << QByteArray("PLUGINBALANCE_INTERNETFURTHER_READLINK_LABEL");
}

// Unticked, the purchase button is out of use and a click sends nothing; ticked, it sends one
// request. For the advisor the button lies in a dialog, which prepare() has opened through its
// setup clicks and which may close only with a purchase that is really sent.
void TestBalanceExchange::bundlePagesNeedTheTermsTicked()
{
    QFETCH(int, page);
    QFETCH(QByteArray, warning);
    QFETCH(QByteArray, link);
    const Page &p = pages().at(page);
    prepare(p);
    CDialog *dialog = control<CDialog>("PLUGINBALANCE_INTERNETFURTHER_PURCHASE_DIALOG");
    const bool advisor = QByteArray(p.pageId) == "PLUGINBALANCE_INTERNETFURTHER_PAGE";
    CLabel *warningLabel = control<CLabel>(warning.constData());
    QVERIFY(warningLabel);
    QWidget *purchase = control<QWidget>(p.buttons.first());
    control<QAbstractButton>(p.termsCheck)->setChecked(false);
    QVERIFY(!purchase->isEnabled());
    click(p.buttons.first());
    QVERIFY(sent().isEmpty());
    if (advisor)
        QVERIFY(dialog->isVisible());  // the purchase dialog stays open
    control<QAbstractButton>(p.termsCheck)->setChecked(true);
    QVERIFY(purchase->isEnabled());
    click(p.buttons.first());
    QCOMPARE(sent().size(), 1);
    // isHidden looks at the label's own state. The sub-page may be off screen here, and then
    // isVisible would be false even for a warning that is switched on.
    QVERIFY(warningLabel->isHidden());
    if (advisor)
        QVERIFY(!dialog->isVisible());  // closed at once, before any echo

    // The terms line: the link sits 5 pixels right of the fitted check box and opens the terms.
    CLabel *linkLabel = control<CLabel>(link.constData());
    QWidget *check = control<QWidget>(p.termsCheck);
    QCOMPARE(linkLabel->x(), check->geometry().right() + 5);
    QCOMPARE(linkLabel->y(), check->y());
    QVERIFY(linkLabel->text().contains(txt("IDS_SELFSERVICE_TERMS_LINK_LABEL")));
    CDialog *terms = control<CDialog>("PLUGINBALANCE_TERM_DIALOG");
    terms->hide();
    emit linkLabel->click();
    QVERIFY(terms->isVisible());
    terms->hide();
}

// Each side of the advisor shows either a summary with its view button or a detail text with its
// back button. The two sides turn independently, while a click on a level sets new texts on both
// and brings both summaries back.
void TestBalanceExchange::advisorLevelsAndFlips()
{
    const QByteArray f = "PLUGINBALANCE_INTERNETFURTHER_";
    auto w = [&](const char *name) { return control<QWidget>((f + name).constData()); };
    auto label = [&](const char *name) { return control<CLabel>((f + name).constData())->text(); };
    auto detail = [&](const char *name) { return control<CTextEdit>((f + name).constData())->toPlainText(); };
    // True when the side shows its summary and nothing of its details. As all four controls are
    // checked, a half-turned side satisfies neither this nor details().
    auto summary = [&](bool left) {
        return !w(left ? "LEFTVIEW_LABEL" : "RIGHTVIEW_LABEL")->isHidden()
            && !w(left ? "LEFTVIEW_BUTTON" : "RIGHTVIEW_BUTTON")->isHidden()
            && w(left ? "LEFT_TEXTEDIT" : "RIGHT_TEXTEDIT")->isHidden()
            && w(left ? "LEFTBACK_BUTTON" : "RIGHTBACK_BUTTON")->isHidden();
    };
    auto details = [&](bool left) {
        return w(left ? "LEFTVIEW_LABEL" : "RIGHTVIEW_LABEL")->isHidden()
            && w(left ? "LEFTVIEW_BUTTON" : "RIGHTVIEW_BUTTON")->isHidden()
            && !w(left ? "LEFT_TEXTEDIT" : "RIGHT_TEXTEDIT")->isHidden()
            && !w(left ? "LEFTBACK_BUTTON" : "RIGHTBACK_BUTTON")->isHidden();
    };

    // Low was clicked when the page was built, and no test has clicked a level yet.
    QVERIFY(control<QAbstractButton>((f + "LOW_BUTTON").constData())->isChecked());
    QCOMPARE(label("LEFTVIEW2_LABEL"), txt("IDS_SELFSERVICE_INTERNETFURTHER_10MB_LABEL"));
    QCOMPARE(label("RIGHTVIEW2_LABEL"), txt("IDS_SELFSERVICE_INTERNETFURTHER_75MB_LABEL"));
    QCOMPARE(detail("LEFT_TEXTEDIT"), txt("IDS_SELFSERVICE_INTERNETFURTHER_LOWDETAIL_CONTENT"));
    QCOMPARE(detail("RIGHT_TEXTEDIT"), txt("IDS_SELFSERVICE_INTERNETFURTHER_LOWDETAIL_CONTENT"));
    QVERIFY(summary(true) && summary(false));
    for (const char *name : {"LEFT_TEXTEDIT", "RIGHT_TEXTEDIT"}) {
        CTextEdit *text = control<CTextEdit>((f + name).constData());
        QVERIFY(text->isReadOnly());
        // A caret of width 0 is not drawn, so the read-only text does not look like an input
        // field.
        QCOMPARE(text->cursorWidth(), 0);
    }

    // The left side is turned first and stays turned while the right one goes there and back,
    // which shows that neither button touches the other side.
    click(f + "LEFTVIEW_BUTTON");
    QVERIFY(details(true) && summary(false));
    click(f + "RIGHTVIEW_BUTTON");
    QVERIFY(details(true) && details(false));
    click(f + "RIGHTBACK_BUTTON");
    QVERIFY(details(true) && summary(false));

    // Low comes last in the table, so the page is left on the level it had at the start of this
    // test.
    const struct {
        const char *button, *left, *right, *detail;
    } levels[] = {
        {"MEDIUM_BUTTON", "IDS_SELFSERVICE_INTERNETFURTHER_300MB_LABEL", "IDS_SELFSERVICE_INTERNETFURTHER_500MB_LABEL",
         "IDS_SELFSERVICE_INTERNETFURTHER_MEDIUMDETAIL_CONTENT"},
        {"HIGH_BUTTON", "IDS_SELFSERVICE_INTERNETFURTHER_1GB_LABEL", "IDS_SELFSERVICE_INTERNETFURTHER_2GB_LABEL",
         "IDS_SELFSERVICE_INTERNETFURTHER_HIGHDETAIL_CONTENT"},
        {"LOW_BUTTON", "IDS_SELFSERVICE_INTERNETFURTHER_10MB_LABEL", "IDS_SELFSERVICE_INTERNETFURTHER_75MB_LABEL",
         "IDS_SELFSERVICE_INTERNETFURTHER_LOWDETAIL_CONTENT"},
    };
    for (const auto &level : levels) {
        // Turned to its details before the level click, so the summary found afterwards is the
        // work of that click.
        click(f + "LEFTVIEW_BUTTON");
        click(f + level.button);
        QVERIFY(summary(true) && summary(false));  // a level click flips both sides back
        QCOMPARE(label("LEFTVIEW2_LABEL"), txt(level.left));
        QCOMPARE(label("RIGHTVIEW2_LABEL"), txt(level.right));
        QCOMPARE(detail("LEFT_TEXTEDIT"), txt(level.detail));
        QCOMPARE(detail("RIGHT_TEXTEDIT"), txt(level.detail));
        int checkedLevels = 0;
        // Counting the checked buttons shows that the three levels exclude each other; a look at
        // the clicked one alone would not notice a second checked level.
        for (const char *other : {"LOW_BUTTON", "MEDIUM_BUTTON", "HIGH_BUTTON"})
            checkedLevels += control<QAbstractButton>((f + other).constData())->isChecked() ? 1 : 0;
        QCOMPARE(checkedLevels, 1);
        QVERIFY(control<QAbstractButton>((f + level.button).constData())->isChecked());
        // The text after each size text follows it at 5 pixels, whatever the size text's length.
        for (const char *side : {"LEFTVIEW", "RIGHTVIEW"}) {
            // The name is put together from side and suffix: "LEFTVIEW" and "2_LABEL" give the
            // size text LEFTVIEW2_LABEL, and "3_LABEL" the text that follows it.
            QWidget *size = w(qPrintable(QStringLiteral("%1%2").arg(side, "2_LABEL")));
            QWidget *after = w(qPrintable(QStringLiteral("%1%2").arg(side, "3_LABEL")));
            QCOMPARE(after->x(), size->geometry().right() + 5);
            QCOMPARE(after->y(), size->y());
        }
    }
    QCOMPARE(w("AVERAGEVALUE_LABEL")->x(), w("AVERAGE_LABEL")->geometry().right() + 5);
    // View buttons: icon after the caption; back buttons: caption after the icon.
    QCOMPARE(w("LEFTVIEWICON_LABEL")->x(), w("LEFTVIEWTEXT_LABEL")->geometry().right() + 5);
    QCOMPARE(w("RIGHTBACKTEXT_LABEL")->x(), w("RIGHTBACKICON_LABEL")->geometry().right() + 5);
}

// Follows the purchase dialog through two openings. What it buys is set by the level, the side
// that opened it and the period: high, right and recurring is the 2GB bundle with the code
// "*141*6*2#".
void TestBalanceExchange::advisorPurchaseDialog()
{
    const QByteArray f = "PLUGINBALANCE_INTERNETFURTHER_";
    CZULDialog *dialog = control<CZULDialog>((f + "PURCHASE_DIALOG").constData());
    QAbstractButton *read = control<QAbstractButton>((f + "READ_CHECK").constData());
    QVERIFY(dialog && read);
    // The title splits at its first blank.
    const QString title = txt("IDS_SELFSERVICE_INTERNETFURTHER_DLGTITLE_LABEL");
    // The split takes the blank out of both parts, so the title is rejoined with one. The second
    // part must not be empty, or a title that was not split could pass.
    QCOMPARE(dialog->titleLabel1()->text() + ' ' + dialog->titleLabel2()->text(), title);
    QVERIFY(!dialog->titleLabel2()->text().isEmpty());
    click(f + "HIGH_BUTTON");
    click(f + "RIGHTPURCHASE_BUTTON");
    QVERIFY(dialog->isVisible());
    QVERIFY(!read->isChecked());
    control<QAbstractButton>((f + "RECURRING_RADIO").constData())->click();
    read->setChecked(true);
    click(f + "PURCHASE_BUTTON");
    QCOMPARE(sent().size(), 1);
    QCOMPARE(sent().first().strCommand, QStringLiteral("*141*6*2#"));
    QVERIFY(!dialog->isVisible());
    deliver();  // waiting

    // Opening again unchecks the terms; the period stays; a purchase while waiting does nothing.
    click(f + "LEFTPURCHASE_BUTTON");
    QVERIFY(!read->isChecked());
    QVERIFY(control<QAbstractButton>((f + "RECURRING_RADIO").constData())->isChecked());
    read->setChecked(true);
    // Calls the page's slot directly, since the button is out of use while a request waits and a
    // click would not reach it. The slot has to notice the running exchange itself: no request is
    // added and the dialog stays open.
    QMetaObject::invokeMethod(control<QObject>("PLUGINBALANCE_INTERNETFURTHER_PAGE"), "onbtnClickPurchase");
    QCOMPARE(sent().size(), 1);
    QVERIFY(dialog->isVisible());
    click(f + "CANCEL_BUTTON");
    QVERIFY(!dialog->isVisible());

    // The answer shows in the shared message dialog.
    m_device->emitReport(kReport, reportData(0, QStringLiteral("2 GB bought"), QStringLiteral("SelfService_InternetFurther")));
    deliver();
    QVERIFY(messageShown());
    QCOMPARE(control<CLabel>("PLUGINBALANCE_MESSAGE_TEXT_LABEL")->text(), QStringLiteral("2 GB bought"));
    // Puts once-off and low back, because the period and the level are kept for the tests that
    // follow.
    control<QAbstractButton>((f + "ONCEOFF_RADIO").constData())->click();
    click(f + "LOW_BUTTON");
}

// What the usage page may answer when the advisor asks for the monthly average: a value, a null
// value, no provider at all, or a text with markup.
void TestBalanceExchange::advisorFetchesTheAverageOnEverySwitch_data()
{
    QTest::addColumn<bool>("provided");
    QTest::addColumn<QString>("answer");  // null: the provider answers a null value
    QTest::newRow("zero") << true << "0.00 KB";
    QTest::newRow("null answer") << true << QString();
    QTest::newRow("no usage page") << false << QString();
    QTest::newRow("markup kept literal") << true << kMarkup;
}

void TestBalanceExchange::advisorFetchesTheAverageOnEverySwitch()
{
    QFETCH(bool, provided);
    QFETCH(QString, answer);
    // A null answer and a missing provider are treated alike: the format is filled with an empty
    // text.
    const QString value = answer.isNull() ? QString() : answer;
    const char name[] = "MODULE_MESSAGE_STATISTICS_MONTH_AVERAGE";
    std::unique_ptr<ServiceRecorder> usage;
    if (provided) {
        // The provider lives as long as this recorder, so the pointer stays null in the row
        // without one and the service has nobody to answer it.
        usage.reset(new ServiceRecorder);
        QVERIFY(usage->provide(name, answer.isNull() ? CDataValue() : CDataValue(answer)));
    }
    CLabel *label = control<CLabel>("PLUGINBALANCE_INTERNETFURTHER_AVERAGEVALUE_LABEL");
    // A text no answer contains. If the switch did not write the label, it would still stand there
    // and the comparison would fail.
    label->setText(QStringLiteral("stale"));
    selectWizardPage(pageSelection(4, kAdvisorTitle));
    QCOMPARE(label->text(), CTextFormat::fill(txt("IDS_SELFSERVICE_INTERNETFURTHER_AVERAGEVALUE_LABEL"), {value}));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    selectWizardPage(pageSelection(4, kAdvisorTitle));
    if (usage) {
        // Two selections of the advisor make two requests, although the second finds it already
        // visible: the selection itself triggers the fetch. The request carries no data.
        QCOMPARE(usage->callsNamed(name).size(), 2);
        QVERIFY(!usage->callsNamed(name).first().hasData);
        // Coming back to the wizard's page does not fetch it again.
        control<CWidget>("PLUGINBALANCE_INTERNET_PAGE")->hideOperation();
        control<CWidget>("PLUGINBALANCE_INTERNET_PAGE")->showOperation();
        QCOMPARE(usage->callsNamed(name).size(), 2);
    }
    selectWizardPage(pageSelection(0, kStartTitle));
}

void TestBalanceExchange::layoutsFollowALanguageChange_data()
{
    // A label that is placed 5 pixels right of another, and which of the two moves first.
    QTest::addColumn<QByteArray>("anchor");
    QTest::addColumn<QByteArray>("follower");
    QTest::addColumn<bool>("link");  // the follower is a terms link
    // The six terms lines. Three rows for the advisor's average, view and back buttons follow,
    // nine in all; those three have no link, so their text and top edge are not compared.
    const QList<QPair<const char *, const char *>> terms = {
        {"PLUGINBALANCE_SMS_READCHECK", "PLUGINBALANCE_SMS_READLINKLABEL"},
        {"PLUGINBALANCE_BILLING_READ_CHECK", "PLUGINBALANCE_BILLING_READLINK_LABEL"},
        {"PLUGINBALANCE_INTERNETVOLUME_READ_CHECK", "PLUGINBALANCE_INTERNETVOLUME_READLINK_LABEL"},
        {"PLUGINBALANCE_INTERNETDURATION_READ_CHECK", "PLUGINBALANCE_INTERNETDURATION_READLINK_LABEL"},
        {"PLUNINBALANCE_INTERNETUNCAPPED_READ_CHECK", "PLUNINBALANCE_INTERNETUNCAPPED_READLINK_LABEL"},
        {"PLUGINBALANCE_INTERNETFURTHER_READ_CHECK", "PLUGINBALANCE_INTERNETFURTHER_READLINK_LABEL"},
    };
    for (const auto &line : terms)
        QTest::newRow(line.second) << QByteArray(line.first) << QByteArray(line.second) << true;
    const QByteArray f = "PLUGINBALANCE_INTERNETFURTHER_";
    QTest::newRow("average") << f + "AVERAGE_LABEL" << f + "AVERAGEVALUE_LABEL" << false;
    QTest::newRow("view icon after its caption") << f + "LEFTVIEWTEXT_LABEL" << f + "LEFTVIEWICON_LABEL" << false;
    QTest::newRow("back caption after its icon") << f + "RIGHTBACKICON_LABEL" << f + "RIGHTBACKTEXT_LABEL" << false;
}

// Moves the anchor, lets a language change lay the page out again, and expects the follower at the
// anchor's new right edge. The same is checked once more after the anchor has gone home.
void TestBalanceExchange::layoutsFollowALanguageChange()
{
    QFETCH(QByteArray, anchor);
    QFETCH(QByteArray, follower);
    QFETCH(bool, link);
    QWidget *first = control<QWidget>(anchor.constData());
    CLabel *second = control<CLabel>(follower.constData());
    QVERIFY(first && second);
    const QPoint home = first->pos();
    // With the anchor 17 pixels to the right, a follower that was not laid out again would be 17
    // pixels off. In its old place it would pass without any work done.
    first->move(home + QPoint(17, 0));
    m_host->changeLanguage(QStringLiteral("en"));
    // The language pass visits the controls in no fixed order: here the label comes after its page.
    second->refreshLanguage();
    // The terms line queues its second layout for after the language pass. Without running the
    // posted events here, the link would still have the plain text its own refresh has just put
    // back.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(second->x(), first->geometry().right() + 5);
    if (link) {
        QCOMPARE(second->y(), first->y());
        QCOMPARE(second->text(), QStringLiteral("<a href = '#'>%1</a>").arg(txt("IDS_SELFSERVICE_TERMS_LINK_LABEL")));
    }
    // The control is shared by the later tests, so it returns to its place, and a second language
    // change brings the follower back beside it.
    first->move(home);
    m_host->changeLanguage(QStringLiteral("en"));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(second->x(), first->geometry().right() + 5);
}

QTEST_MAIN(TestBalanceExchange)
#include "tst_balance_exchange.moc"
