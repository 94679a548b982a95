// The USSD page against the real DeviceHost and the simulated modem: a two-step session, its log
// entry, and a silent request ended by leaving the page.
#include "DeviceHostRun.h"

#include <CCreateObject.h>
#include <CMMessageBox.h>
#include <CButton.h>
#include <CWidget.h>
#include <MainWindowDouble.h>
#include <MessageCenter.h>
#include <MessageRecorder.h>
#include <PluginTestHost.h>
#include <ScopedCmEnvironment.h>
#include <ServiceRecorder.h>

#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QTextEdit>

namespace {

// Upper limit in milliseconds for each wait. The QTRY macros go on as soon as their condition
// holds, so a passing run does not take this long.
const int kWait = 60000;

QWidget *control(const char *id)
{
    return globalControlList()->value(QString::fromLatin1(id));
}

// Clicks the page's buttons for the given keys and then Send. Only the star and the hash have
// names of their own; any other character is appended to the id, so '1' becomes USSD_WDT_BTN1. A
// character without a button fails the test, but QVERIFY2 returns only from this function and the
// caller goes on.
void type(const QString &keys)
{
    for (QChar c : keys) {
        const QString id = c == QLatin1Char('*')   ? QStringLiteral("USSD_WDT_BTN_ASTERISK")
                           : c == QLatin1Char('#') ? QStringLiteral("USSD_WDT_BTN_SHARP")
                                                   : QStringLiteral("USSD_WDT_BTN") + c;
        auto *button = qobject_cast<QAbstractButton *>(globalControlList()->value(id));
        QVERIFY2(button, qPrintable(id));
        button->click();
    }
    qobject_cast<QAbstractButton *>(control("USSD_WDT_BTN_SEND"))->click();
}

// toPlainText() separates lines with \n, so the expected answers are written that way.
QString response()
{
    return qobject_cast<QTextEdit *>(control("USSD_WDT_LBE_RESPONSE"))->toPlainText();
}

QStringList strings(const CDataValue &array)
{
    QStringList texts;
    for (unsigned i = 0; i < array.arrayCount(); ++i)
        texts << array.arrayGet(i).asQString();
    return texts;
}

} // namespace

class TestUssdEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void sessionLogAndCancel();
};

void TestUssdEndToEnd::sessionLogAndCancel()
{
    DeviceHostRun::Options options;
    options.pinCheck = false;
    options.timeScale = 0.5;  // DeviceHost's USSD time-out (30 s then) outlasts the cancel step
    DeviceHostRun run(options);
    // The run owns the environment. The log file is looked up in this one, which the plug-in
    // shares, and no second environment is created.
    ScopedCmEnvironment &env = run.environment();
    QVERIFY2(run.start(), qPrintable(run.errorString()));

    ServiceRecorder pages;  // the connection page's log and the main window's page change
    pages.provide("MODULE_MESSAGE_CONNECT_GETLOG");
    pages.provide("MODULE_MESSAGE_CONNECT_DELETELOG");
    pages.provide("MODULE_MESSAGE_TAB_CHANGEPAGE");
    // Watching starts before the first request, and clear() later drops the replies of the first
    // session, so the counts below concern the silent request alone.
    MessageRecorder replies;
    replies.watchDevice("MESSAGE_USSD_SENDCMD");
    PluginTestHost host;
    QVERIFY(host.addPluginFile(QStringLiteral(USSD_PLUGIN)));
    QString error;
    QVERIFY2(host.start(&error), qPrintable(error));
    host.mainWindow()->showPage(control("USSD_WDT"));

    MessageCenter *center = MessageCenter::defaultCenter();
    // QTRY evaluates its expression again and again, so MESSAGE_DEVICE_INIT is called anew until
    // it returns 0.
    QTRY_COMPARE_WITH_TIMEOUT(DeviceHostRun::code(run.call("MESSAGE_DEVICE_INIT")), 0, kWait);
    center->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY");
    const CDataValue network = run.call("MESSAGE_NETWORK_GET_INFO");
    QCOMPARE(DeviceHostRun::code(network), 0);
    center->postModuleMessage("MESSAGE_NETWORK_STATE_CHANGED", &network);

    // A two-step session: the network waits after the first answer, the reply ends it. Its menu
    // keeps a line for each choice, as the network wrote it.
    type(QStringLiteral("*101#"));
    QTRY_COMPARE_WITH_TIMEOUT(response(), QStringLiteral("1 Balance\n2 Data"), kWait);
    QVERIFY(run.ussdSessionOpen());
    // Typed only after the first answer has arrived and the session is known to be open. It is
    // then a reply within that session, which is why the modem's requests read *101# and 1.
    type(QStringLiteral("1"));
    QTRY_COMPARE_WITH_TIMEOUT(response(), QStringLiteral("Balance 12.50 EUR"), kWait);
    QCOMPARE(run.ussdRequests(), (QStringList{"*101#", "1"}));
    QVERIFY(!run.ussdSessionOpen());

    const QString path = env.userDataPath() + QStringLiteral("/USSDLog.xml");
    CDataValue file;
    QVERIFY(file.readFile(path));
    QCOMPARE(file.arrayCount(), 1u);
    // The page puts \r\n after its own prefix, while a line break inside the network's text stays
    // the \n it was.
    QCOMPARE(strings(file.arrayGet(0).mapGet("USSD")),
             (QStringList{"Request:\r\n*101#", "Report:\r\n1 Balance\n2 Data", "Request:\r\n1",
                          "Report:\r\nBalance 12.50 EUR"}));
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    // With --noout xmllint only parses the file; exit code 0 means that it is well-formed XML.
    QVERIFY(lint.waitForFinished(kWait));
    QCOMPARE(lint.exitCode(), 0);

    // A request the network never answers: the page waits; leaving it asks, and Yes ends the session.
    replies.clear();
    type(QStringLiteral("*199#"));
    // The device accepts the request with code 0 although the network stays silent: acceptance and
    // the network's answer are separate events.
    QTRY_COMPARE_WITH_TIMEOUT(replies.count("MESSAGE_USSD_SENDCMD"), 1, kWait);
    QCOMPARE(DeviceHostRun::code(replies.posts().first().data), 0);
    QVERIFY(run.ussdSessionOpen());
    // Fetches the calls afresh each time; the last one says whether the waiting icon is on.
    const auto icons = [&host] { return host.mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON"); };
    QVERIFY(icons().last().data.asBool());

    auto *page = qobject_cast<CWidget *>(control("USSD_WDT"));
    page->hideOperation();
    // hideOperation() returns while the question is still open, so the page counts as not hidden
    // until a button is pressed.
    QVERIFY(!page->isHideSuccess());
    auto *question = page->findChild<CMMessageBox *>();
    QVERIFY(question && question->isVisible());
    question->getButton(0)->click();
    QVERIFY(page->isHideSuccess());
    QCOMPARE(pages.callsNamed("MODULE_MESSAGE_TAB_CHANGEPAGE").size(), 1);
    // Counted after the click but before the event loop runs again, so the one further call can
    // only come with the cancel's echo.
    const int iconCalls = icons().size();
    QTRY_COMPARE_WITH_TIMEOUT(replies.count("MESSAGE_USSD_SENDCMD"), 2, kWait);  // the cancel's echo
    QCOMPARE(icons().size(), iconCalls + 1);
    QVERIFY(!icons().last().data.asBool());
    QTRY_VERIFY_WITH_TIMEOUT(!run.ussdSessionOpen(), kWait);
    QCOMPARE(run.ussdCancels(), 1);
    QVERIFY(file.readFile(path));
    QCOMPARE(file.arrayCount(), 2u);
    // The cancelled session is logged as well, with its request and no report.
    QCOMPARE(strings(file.arrayGet(1).mapGet("USSD")), QStringList{"Request:\r\n*199#"});
}

QTEST_MAIN(TestUssdEndToEnd)
#include "tst_ussd_endtoend.moc"
