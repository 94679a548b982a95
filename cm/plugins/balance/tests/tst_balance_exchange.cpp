// The self-service pages in the plug-in test host: page hand-over and shared dialogs, the USSD
// exchange as one state table over the pages, the codes each page sends, and the page gates.
#include "MainWindowDouble.h"
#include "PluginTestHost.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CDialog.h>
#include <CLabel.h>
#include <CLineEdit.h>
#include <CPersoManager.h>
#include <CRadioButton.h>
#include <CTextEdit.h>
#include <CTextFormat.h>
#include <CWebView.h>
#include <CWidget.h>
#include <FakeDeviceHost.h>
#include <IpcReplyCodes.h>
#include <MessageCenter.h>
#include <ScopedCmEnvironment.h>
#include <records/NetworkRecords.h>
#include <records/UssdRecords.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QDesktopServices>
#include <QtGui/QValidator>
#include <QtTest/QtTest>
#include <QtWebKitWidgets/QWebFrame>
#include <QtWebKitWidgets/QWebPage>
#include <QtWidgets/QAbstractButton>

#include <memory>

namespace {

const char kSend[] = "MESSAGE_USSD_SENDCMD";
const char kReport[] = "MESSAGE_RPT_RECEIVE_USSD";
const char kIcon[] = "MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON";
const char kMarkup[] = "<b>x</b><img src=\"file:///etc/hostname\">";

template<class T>
T *control(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id), nullptr));
}

QString txt(const char *id)
{
    return localizedString(QString::fromLatin1(id));
}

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
    const char *owner;
    const char *code;          // sent by the first action button
    QList<const char *> buttons;  // action buttons; the first one starts the table's request
    const char *contentView;   // null: the reply goes to the message dialog
    const char *initialTextId;
    bool failedReportEnables;
    bool resetEnables;
    bool needsNetwork;         // the action button follows the network state
    const char *termsCheck;    // ticked before the page may send
};

const QList<Page> &pages()
{
    static const QList<Page> list = {
        {"balance", "PLUGINBALANCE_BALANCE_PAGE", "SelfService_Balance", "*141*1*3#",
         {"PLUGINBALANCE_BALANCE_BALANCEBUTTON"}, "PLUGINBALANCE_BALANCE_CONTENTVIEW",
         "IDS_SELFSERVICE_BALANCE_CONTENT_VIEW", true, true, false, nullptr},
        {"limit", "PLUGINBALANCE_LIMIT_PAGE", "SelfService_Limit", "*141*6*5*2*2#",
         {"PLUGINBALANCE_CHECK_LIMITBUTTON"}, "PLUGINBALANCE_CHECK_CONTENTVIEW",
         "IDS_SELFSERVICE_LIMIT_CONTENT_VIEW", true, false, true, nullptr},
        {"sms", "PLUGINBALANCE_SMS_PAGE", "SelfService_SMS", "*141*7*50#", {"PLUGINBALANCE_SMS_PURCHASEBUTTON"},
         nullptr, nullptr, true, true, false, "PLUGINBALANCE_SMS_READCHECK"},
        {"bundles", "PLUGINBALANCE_BUNDLES_PAGE", "SelfService_Bundle", "*141*6*5*3*1#",
         {"PLUGINBALANCE_BUNDLES_ACTIVEBUTTON", "PLUGINBALANCE_BUNDLES_DEACTIVEBUTTON"}, nullptr, nullptr,
         false, true, false, nullptr},
        {"airtime", "PLUGINBALANCE_AIRTIME_PAGE", "SelfService_AirTime", "*141#", {"PLUGINBALANCE_AIRTIME_CHECKBUTTON"},
         nullptr, nullptr, false, true, false, nullptr},
        {"billing", "PLUGINBALANCE_BILLING_PAGE", "SelfService_Billing", "*141*6*5*1*1#",
         {"PLUGINBALANCE_BILLING_SUBMIT_BUTTON"}, nullptr, nullptr, false, true, false, "PLUGINBALANCE_BILLING_READ_CHECK"},
    };
    return list;
}

enum class Row {
    ForeignOwner,
    Refused,
    Accepted,
    StatusOpen,
    StatusFailed,
    StatusFinal,
    FailedReport,
    LeaveWhileWaiting,
    CancelEchoThenReport,
    Reset,
};

// Takes the URLs the system would open, so that no outside program starts.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

Q_DECLARE_METATYPE(Row)

class TestBalanceExchange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void entriesReachTheSelfServicePanelInOrder();
    void sharedDialogsAreWindowsOfTheMainWindow();
    void termsViewLoadsTheConfiguredDocumentAndDelegatesLinks();
    void exchange_data();
    void exchange();
    void codesAndCancels_data();
    void codesAndCancels();
    void aSecondClickBeforeTheEchoSendsNothing();
    void limitButtonFollowsTheNetworkState();
    void smsPurchaseNeedsTheTermsTicked();
    void billingQuery_data();
    void billingQuery();
    void billingSubmissionAfterAResetGoesToTheMessage();
    void voucherField_data();
    void voucherField();
    void airtimeButtonsFollowTheVoucherAfterAnExchange();
    void purchaseButtonOpensTheWizardEntry();

private:
    void deliver() { m_device->deliverAll(); }
    void click(const char *buttonId);
    void networkState(const QString &operatorName);
    void prepare(const Page &page);
    QList<BLUssdSendCmd> sent() const;
    QList<bool> iconCalls() const;
    QString shownText(const Page &page) const;
    bool buttonsEnabled(const Page &page) const;
    bool messageShown() const;

    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<PluginTestHost> m_host;
    QString m_termsFile;
    int m_iconCallsBefore = 0;
};

void TestBalanceExchange::initTestCase()
{
    QVERIFY(m_env.isValid());
    // The shipped terms document through a relative path, resolved against the resource folder,
    // which the host makes the current folder.
    m_termsFile = m_env.dataPath() + QStringLiteral("/Terms.html");
    QVERIFY(QFile::copy(QStringLiteral(SHIPPED_TERMS), m_termsFile));
    QVERIFY(QDir::setCurrent(m_env.resourcePath()));
    CDataValue config;
    CDataValue system;
    system.mapSet("Term", CDataValue("Data/Terms.html"));
    config.mapSet("SYSTEM MODULE", system);
    QVERIFY(m_env.writeOperatorConfig(config));

    m_device.reset(new FakeDeviceHost);
    m_device->script(kSend, IpcReplyCode::Success);
    m_host.reset(new PluginTestHost);
    QVERIFY(m_host->addPluginFile(QStringLiteral(BALANCE_PLUGIN)));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
}

void TestBalanceExchange::init()
{
    m_device->hold(true);
    m_device->script(kSend, IpcReplyCode::Success);
    m_host->deviceReset();
    m_device->clearRequests();
    m_iconCallsBefore = m_host->mainWindow()->callsNamed(kIcon).size();
    if (CDialog *dialog = control<CDialog>("PLUGINBALANCE_MESSAGE_DIALOG"))
        dialog->hide();
}

void TestBalanceExchange::cleanup()
{
    m_device->deliverAll();
    m_device->hold(false);
}

void TestBalanceExchange::click(const char *buttonId)
{
    CButton *button = control<CButton>(buttonId);
    QVERIFY2(button, buttonId);
    button->click();
}

void TestBalanceExchange::networkState(const QString &operatorName)
{
    BLNetworkInfo info;
    info.strOperatorName = operatorName;
    CDataValue payload;
    GetDataValueFromStruct(info, payload);
    CDataValue message;
    message.mapSet("IPCMSG_RESPONSE_DATA", payload);
    MessageCenter::defaultCenter()->postModuleMessage("MESSAGE_NETWORK_STATE_CHANGED", &message);
}

void TestBalanceExchange::prepare(const Page &page)
{
    if (page.needsNetwork)
        networkState(QStringLiteral("Net One"));
    if (page.termsCheck)
        control<QAbstractButton>(page.termsCheck)->setChecked(true);
}

QList<BLUssdSendCmd> TestBalanceExchange::sent() const
{
    QList<BLUssdSendCmd> list;
    for (const FakeDeviceHost::Request &request : m_device->requestsNamed(kSend)) {
        BLUssdSendCmd cmd;
        CDataValue data = request.data;
        GetStructFromDataValue(data, cmd);
        list.append(cmd);
        if (request.hasTag)
            qWarning("a USSD request carried a sender tag");
    }
    return list;
}

QList<bool> TestBalanceExchange::iconCalls() const
{
    QList<bool> list;
    const auto calls = m_host->mainWindow()->callsNamed(kIcon);
    for (int i = m_iconCallsBefore; i < calls.size(); ++i)
        list.append(calls.at(i).data.asInt() != 0);
    return list;
}

QString TestBalanceExchange::shownText(const Page &page) const
{
    if (page.contentView) {
        CTextEdit *view = control<CTextEdit>(page.contentView);
        return view ? view->toPlainText() : QString();
    }
    CLabel *label = control<CLabel>("PLUGINBALANCE_MESSAGE_TEXT_LABEL");
    return messageShown() && label ? label->text() : QString();
}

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

void TestBalanceExchange::entriesReachTheSelfServicePanelInOrder()
{
    const QList<QWidget *> entries = m_host->mainWindow()->addedEntries(1);
    const QList<QWidget *> expected = {control<QWidget>("PLUGINBALANCE_BALANCE_BUTTON"),
                                       control<QWidget>("PLUGINBALANCE_PURCHASE_BUTTON"),
                                       control<QWidget>("PLUGINBALANCE_ACTIVATE_BUTTON"),
                                       control<QWidget>("PLUGINBALANCE_BILLING_BUTTON")};
    QVERIFY(!expected.contains(nullptr));
    QCOMPARE(entries, expected);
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
    message->show();
    click("PLUGINBALANCE_MESSAGE_OK_BUTTON");
    QVERIFY(!message->isVisible());
    QCOMPARE(message->result(), int(QDialog::Accepted));
}

void TestBalanceExchange::termsViewLoadsTheConfiguredDocumentAndDelegatesLinks()
{
    CWebView *view = control<CWebView>("PLUGINBALANCE_TERM_CONTENT_WEBVIEW");
    QVERIFY(view);
    QCOMPARE(CPersoManager::systemInstance()->getConfigData(QStringLiteral("Term")).asQString(), QStringLiteral("Data/Terms.html"));
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), QUrl::fromLocalFile(m_termsFile), 20000);
    QCOMPARE(view->page()->linkDelegationPolicy(), QWebPage::DelegateAllLinks);

    UrlCatcher handler;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &handler, "open");
    QVERIFY(view->page()->mainFrame()->toPlainText().contains(QStringLiteral("Terms and conditions")));
    view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.getElementById('more').click();"));
    QTRY_COMPARE_WITH_TIMEOUT(handler.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.example.com/terms"))}, 20000);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(view->url(), QUrl::fromLocalFile(m_termsFile));
}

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
        for (int status : {2, 4, 5, 256, 257})
            row(qPrintable(QStringLiteral("status %1").arg(status)), Row::StatusFailed, status);
        row("status 0 empty", Row::StatusFinal, 0);
        row("status 0 text", Row::StatusFinal, -1);
        row("status 3 text", Row::StatusFinal, 3);
        row("failed report", Row::FailedReport, 0);
        row("leave while waiting", Row::LeaveWhileWaiting, 0);
        row("cancel echo then report", Row::CancelEchoThenReport, 0);
        row("reset", Row::Reset, 0);
    }
}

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
    const QString before = shownText(p);

    if (row == Row::ForeignOwner) {
        // Another page's whole exchange leaves this one untouched.
        CDataValue echo;
        BLUssdSendCmd foreign{0, QStringLiteral("*1#"), QStringLiteral("SomeoneElse"), 40};
        CDataValue request;
        GetDataValueFromStruct(foreign, request);
        MessageCenter::defaultCenter()->postDeviceMessage(kSend, &request);
        m_device->emitReport(kReport, reportData(0, QStringLiteral("not mine"), QStringLiteral("SomeoneElse")));
        deliver();
        QVERIFY(iconCalls().isEmpty());
        QCOMPARE(shownText(p), before);
        QVERIFY(buttonsEnabled(p));
        return;
    }

    if (row == Row::Refused)
        m_device->script(kSend, value);
    click(p.buttons.first());
    QCOMPARE(sent().size(), 1);
    QCOMPARE(sent().first().strCommand, QString::fromLatin1(p.code));
    QVERIFY(!buttonsEnabled(p));  // sent: waiting for the echo

    if (row == Row::Refused) {
        deliver();
        QCOMPARE(shownText(p), txt("IDS_SELFSERVICE_BALANCE_FAIL_VIEW"));
        QVERIFY(iconCalls().isEmpty());
        QVERIFY(buttonsEnabled(p));
        click(p.buttons.first());
        QCOMPARE(sent().size(), 2);  // idle again
        return;
    }

    deliver();  // accepted echo: waiting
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
        QVERIFY(buttonsEnabled(p));
        QCOMPARE(iconCalls(), QList<bool>{true});
        click(p.buttons.first());  // open: a click does nothing
        QCOMPARE(sent().size(), 1);
        widget->hideOperation();   // leaving cancels
        QCOMPARE(sent().size(), 2);
        QCOMPARE(sent().last().nAction, 1);
        break;
    case Row::StatusFailed:
        m_device->emitReport(kReport, reportData(value, QStringLiteral("ignored"), owner));
        deliver();
        QCOMPARE(shownText(p), txt("IDS_SELFSERVICE_BALANCE_TIMEOUT_VIEW"));
        QCOMPARE(iconCalls(), (QList<bool>{true, false}));
        QVERIFY(buttonsEnabled(p));
        break;
    case Row::StatusFinal: {
        // Replies are shown literally, never as markup. A negative value: status 0 with a text.
        const QString text = value == 0 ? QString() : QString::fromLatin1(kMarkup);
        m_device->emitReport(kReport, reportData(qMax(value, 0), text, owner));
        deliver();
        QCOMPARE(iconCalls(), (QList<bool>{true, false}));
        QVERIFY(buttonsEnabled(p));
        if (p.contentView) {
            QCOMPARE(shownText(p), text);
        } else {
            QVERIFY(messageShown());
            CLabel *label = control<CLabel>("PLUGINBALANCE_MESSAGE_TEXT_LABEL");
            QCOMPARE(label->text(), text);
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        click(p.buttons.first());
        QCOMPARE(sent().size(), 2);  // idle again
        break;
    }
    case Row::FailedReport:
        m_device->emitReport(kReport, CDataValue(), IpcReplyCode::NotDelivered);
        deliver();
        QCOMPARE(buttonsEnabled(p), p.failedReportEnables);
        QCOMPARE(iconCalls(), QList<bool>{true});
        click(p.buttons.first());  // still busy
        QCOMPARE(sent().size(), 1);
        break;
    case Row::LeaveWhileWaiting: {
        widget->hideOperation();
        QCOMPARE(sent().size(), 2);
        const BLUssdSendCmd cancel = sent().last();
        QCOMPARE(cancel.nAction, 1);
        QCOMPARE(cancel.strCommand, QString());
        QCOMPARE(cancel.strOwner, owner);
        QCOMPARE(cancel.nParameter, 40);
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
        QCOMPARE(iconCalls(), (QList<bool>{true, false}));
        QVERIFY(buttonsEnabled(p));
        QVERIFY(!messageShown());
        m_device->emitReport(kReport, reportData(0, QStringLiteral("late"), owner));
        deliver();
        QCOMPARE(shownText(p), QStringLiteral("late"));
        break;
    case Row::Reset:
        m_host->deviceReset();
        QCOMPARE(iconCalls().last(), false);
        QCOMPARE(buttonsEnabled(p), p.resetEnables);
        widget->hideOperation();  // idle: no cancel
        QCOMPARE(sent().size(), 1);
        break;
    default:
        QFAIL("unhandled row");
    }
    for (const BLUssdSendCmd &cmd : sent()) {
        QCOMPARE(cmd.strOwner, owner);
        QCOMPARE(cmd.nParameter, 40);
    }
}

void TestBalanceExchange::codesAndCancels_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QByteArray>("choice");  // a radio clicked first, or digits typed into the voucher
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("code");
    QTest::newRow("balance") << 0 << QByteArray() << QByteArray("PLUGINBALANCE_BALANCE_BALANCEBUTTON") << "*141*1*3#";
    QTest::newRow("limit") << 1 << QByteArray() << QByteArray("PLUGINBALANCE_CHECK_LIMITBUTTON") << "*141*6*5*2*2#";
    for (const char *size : {"100", "200", "500", "2000", "50"}) {
        QTest::newRow(qPrintable(QStringLiteral("sms %1").arg(QLatin1String(size))))
            << 2 << QByteArray("PLUGINBALANCE_SMS_") + size + "CHECK" << QByteArray("PLUGINBALANCE_SMS_PURCHASEBUTTON")
            << QStringLiteral("*141*7*%1#").arg(QLatin1String(size));
    }
    QTest::newRow("bundles on") << 3 << QByteArray() << QByteArray("PLUGINBALANCE_BUNDLES_ACTIVEBUTTON") << "*141*6*5*3*1#";
    QTest::newRow("bundles off") << 3 << QByteArray() << QByteArray("PLUGINBALANCE_BUNDLES_DEACTIVEBUTTON") << "*141*6*5*3*2#";
    QTest::newRow("billing check") << 5 << QByteArray("PLUGINBALANCE_BILLING_CHECK_RADIO")
                                   << QByteArray("PLUGINBALANCE_BILLING_SUBMIT_BUTTON") << "*141*6*5*1*1#";
    QTest::newRow("billing change") << 5 << QByteArray("PLUGINBALANCE_BILLING_CHANGE_RADIO")
                                    << QByteArray("PLUGINBALANCE_BILLING_SUBMIT_BUTTON") << "*141*6*5*1*#";
    QTest::newRow("airtime check") << 4 << QByteArray() << QByteArray("PLUGINBALANCE_AIRTIME_CHECKBUTTON") << "*141#";
    for (const char *voucher : {"12345", "0123456789", "1234567890123456"}) {
        QTest::newRow(qPrintable(QStringLiteral("voucher %1").arg(QLatin1String(voucher))))
            << 4 << QByteArray(voucher) << QByteArray("PLUGINBALANCE_AIRTIME_LOADBUTTON")
            << QStringLiteral("*141*%1#").arg(QLatin1String(voucher));
    }
}

void TestBalanceExchange::codesAndCancels()
{
    QFETCH(int, page);
    QFETCH(QByteArray, choice);
    QFETCH(QByteArray, button);
    QFETCH(QString, code);
    const Page &p = pages().at(page);
    prepare(p);
    CLineEdit *voucher = control<CLineEdit>("PLUGINBALANCE_AIRTIME_CONTENTVIEW");
    voucher->clear();
    if (!choice.isEmpty() && QChar(choice.at(0)).isDigit())
        QTest::keyClicks(voucher, QString::fromLatin1(choice));
    else if (!choice.isEmpty())
        control<QAbstractButton>(choice.constData())->click();
    click(button.constData());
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
    // A USSD service string: "*", then digits, "*" and "#" only, ending in "#", at most 182 characters.
    QVERIFY(QRegularExpression(QStringLiteral("^\\*[0-9*#]*#$")).match(code).hasMatch());
    QVERIFY(code.size() <= 182);
}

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

void TestBalanceExchange::limitButtonFollowsTheNetworkState()
{
    CButton *button = control<CButton>("PLUGINBALANCE_CHECK_LIMITBUTTON");
    QVERIFY(button);
    QVERIFY(!button->isEnabled());  // no network yet after a reset
    networkState(QStringLiteral("Net One"));
    QVERIFY(button->isEnabled());
    networkState(QString());
    QVERIFY(!button->isEnabled());
    networkState(QStringLiteral("Net One"));
    button->click();
    networkState(QStringLiteral("Net One"));  // between click and echo
    QVERIFY(button->isEnabled());
    button->click();  // still sent: nothing more
    QCOMPARE(sent().size(), 1);
    deliver();  // waiting
    networkState(QStringLiteral("Net One"));
    QVERIFY(!button->isEnabled());
    networkState(QString());
    m_device->emitReport(kReport, CDataValue(), IpcReplyCode::NotDelivered);
    deliver();
    QVERIFY(button->isEnabled());  // a failed report enables it without a network
    m_host->deviceReset();
    QVERIFY(!button->isEnabled());
}

void TestBalanceExchange::smsPurchaseNeedsTheTermsTicked()
{
    QAbstractButton *read = control<QAbstractButton>("PLUGINBALANCE_SMS_READCHECK");
    CLabel *warning = control<CLabel>("PLUGINBALANCE_SMS_SUBMITWARNING_LABEL");
    CLabel *link = control<CLabel>("PLUGINBALANCE_SMS_READLINKLABEL");
    QVERIFY(read && warning && link);
    m_host->mainWindow()->showPage(control<QWidget>("PLUGINBALANCE_SMS_PAGE"));
    read->setChecked(false);
    click("PLUGINBALANCE_SMS_PURCHASEBUTTON");
    QVERIFY(sent().isEmpty());
    QVERIFY(warning->isVisible());
    read->setChecked(true);
    click("PLUGINBALANCE_SMS_PURCHASEBUTTON");
    QCOMPARE(sent().size(), 1);
    QVERIFY(!warning->isVisible());

    // The terms line: the link sits 5 pixels right of the fitted check box and opens the terms.
    QCOMPARE(link->x(), read->geometry().right() + 5);
    QCOMPARE(link->y(), read->y());
    QVERIFY(link->text().contains(txt("IDS_SELFSERVICE_TERMS_LINK_LABEL")));
    CDialog *terms = control<CDialog>("PLUGINBALANCE_TERM_DIALOG");
    terms->hide();
    emit link->click();
    QVERIFY(terms->isVisible());
    terms->hide();
}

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
    QTest::newRow("greeting removed") << 0 << 0 << "W'iffo, you are currently billed in Seconds" << "Seconds";
    QTest::newRow("any letter case") << 0 << 0 << "w'IFFO, YOU ARE CURRENTLY BILLED IN Minutes" << "Minutes";
    QTest::newRow("no greeting, markup kept literal") << 0 << 0 << kMarkup << kMarkup;
    QTest::newRow("refused") << int(IpcReplyCode::Busy) << 0 << QString() << QString();
    QTest::newRow("timed out") << 0 << 256 << QString() << QString();
}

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
    deliver();
    if (echoCode == 0) {
        page->showOperation();  // busy: no second query
        QCOMPARE(sent().size(), 1);
        m_device->emitReport(kReport, reportData(status, text, QStringLiteral("SelfService_Billing")));
        deliver();
    }
    QCOMPARE(label->text(), billingLine(line.isNull() ? txt("IDS_SELFSERVICE_BILLING_UNKNOWN_LABEL") : line));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(!messageShown());
    page->showOperation();  // idle again: every show queries
    QCOMPARE(sent().size(), 2);
}

void TestBalanceExchange::billingSubmissionAfterAResetGoesToTheMessage()
{
    CWidget *page = control<CWidget>("PLUGINBALANCE_BILLING_PAGE");
    CLabel *label = control<CLabel>("PLUGINBALANCE_BILLING_CONTENT02_LABEL");
    control<QAbstractButton>("PLUGINBALANCE_BILLING_READ_CHECK")->setChecked(true);
    control<QAbstractButton>("PLUGINBALANCE_BILLING_CHECK_RADIO")->click();
    page->showOperation();
    deliver();
    m_host->deviceReset();  // the query is still pending
    const QString line = label->text();
    click("PLUGINBALANCE_BILLING_SUBMIT_BUTTON");
    QCOMPARE(sent().last().strCommand, QStringLiteral("*141*6*5*1*1#"));
    deliver();
    m_device->emitReport(kReport, reportData(0, QStringLiteral("Your billing is per second."),
                                             QStringLiteral("SelfService_Billing")));
    deliver();
    QVERIFY(messageShown());
    QCOMPARE(control<CLabel>("PLUGINBALANCE_MESSAGE_TEXT_LABEL")->text(), QStringLiteral("Your billing is per second."));
    QCOMPARE(label->text(), line);
}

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
    QTest::keyClicks(voucher, typed);
    QCOMPARE(voucher->text(), kept);
    QCOMPARE(control<CButton>("PLUGINBALANCE_AIRTIME_LOADBUTTON")->isEnabled(), loadEnabled);

    // The ported validator gives the verdicts of the regular-expression validator it replaces.
    QRegExpValidator reference(QRegExp(QStringLiteral("[0-9]{100}")));
    for (int length = 0; length <= typed.size(); ++length) {
        QString ours = typed.left(length);
        QString theirs = ours;
        int pos = 0;
        int refPos = 0;
        QCOMPARE(voucher->validator()->validate(ours, pos), reference.validate(theirs, refPos));
    }
}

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
    load->click();
    QCOMPARE(sent().last().strCommand, QStringLiteral("*141*12345#"));
    deliver();
    m_device->emitReport(kReport, reportData(0, QStringLiteral("Loaded"), QStringLiteral("SelfService_AirTime")));
    deliver();
    QVERIFY(check->isEnabled() && load->isEnabled());
}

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

QTEST_MAIN(TestBalanceExchange)
#include "tst_balance_exchange.moc"
