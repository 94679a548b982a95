// The toolkit page against the real DeviceHost and the simulated modem: the SIM's menu, Exit on its
// GET INPUT, then DISPLAY TEXT, SELECT ITEM, GET INPUT and a timed DISPLAY TEXT, each session ended
// by the modem after its last answer, read back from the modem.
#include "DeviceHostRun.h"
#include "UsatTestSupport.h"

#include <MainWindowDouble.h>
#include <MessageCenter.h>
#include <PluginTestHost.h>
#include <ScopedCmEnvironment.h>

#include <QtWidgets/QListWidget>
#include <QtWidgets/QTextEdit>

using namespace usat;

namespace {

const int kWait = 60000;

QStringList strings(const CDataValue &array)
{
    QStringList texts;
    for (unsigned i = 0; i < array.arrayCount(); ++i)
        texts << array.arrayGet(i).asQString();
    return texts;
}

} // namespace

class TestStkEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void menuToEndOfSession();

private:
    QStringList responses(DeviceHostRun &run) { return strings(run.modemState().mapGet("Log").mapGet("StkResponses")); }
};

void TestStkEndToEnd::menuToEndOfSession()
{
    DeviceHostRun::Options options;
    options.pinCheck = false;
    DeviceHostRun run(options);
    QVERIFY2(run.start(), qPrintable(run.errorString()));
    PluginTestHost host;
    QVERIFY(host.addPluginFile(QStringLiteral(USAT_PLUGIN)));
    QString error;
    QVERIFY2(host.start(&error), qPrintable(error));
    host.mainWindow()->showPage(control(QStringLiteral("PLUGINUSAT_MAIN")));

    QTRY_COMPARE_WITH_TIMEOUT(DeviceHostRun::code(run.call("MESSAGE_DEVICE_INIT")), 0, kWait);
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY");
    auto *button = qobject_cast<QAbstractButton *>(control(QStringLiteral("PLUGINUSAT_BUTTON")));
    QTRY_VERIFY_WITH_TIMEOUT(!button->isHidden(), kWait);
    QCOMPARE(button->text(), QStringLiteral("Services"));
    auto *menuList = qobject_cast<QListWidget *>(control(QStringLiteral("PLUGINUSAT_MAIN_LIST_MENU")));
    QCOMPARE(menuList->count(), 3);
    QCOMPARE(menuList->item(0)->text(), QStringLiteral("1. Balance"));

    // "Top up" asks for a voucher code; Exit ends the session, and the SIM's end of it frees the
    // menu for the next choice.
    auto *menuOk = control(QStringLiteral("PLUGINUSAT_MAIN_BUTTON_OK"));
    menuList->setCurrentRow(1);
    QVERIFY(click(QStringLiteral("PLUGINUSAT_MAIN_BUTTON_OK")));
    QVERIFY(!menuOk->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(visible(QStringLiteral("PLUGINUSAT_GETINPUT_DIALOG")), kWait);
    QVERIFY(click(QStringLiteral("PLUGINUSAT_GETINPUT_BUTTON_EXIT")));
    QTRY_VERIFY_WITH_TIMEOUT(menuOk->isEnabled(), kWait);
    QCOMPARE(responses(run), (QStringList{"AT+STGR=0,2,", "AT+STGR=3,16,,"}));

    // The menu choice; the SIM answers with its DISPLAY TEXT, and ends the session after its answer.
    menuList->setCurrentRow(0);
    QVERIFY(click(QStringLiteral("PLUGINUSAT_MAIN_BUTTON_OK")));
    QVERIFY(!menuOk->isEnabled());
    auto *content = qobject_cast<QTextEdit *>(control(QStringLiteral("PLUGINUSAT_DISPLAYTEXT_LABEL_CONTENT")));
    QTRY_COMPARE_WITH_TIMEOUT(content->toPlainText(), QStringLiteral("Your balance is 12.50"), kWait);
    QVERIFY(visible(QStringLiteral("PLUGINUSAT_DISPLAYTEXT_DIALOG")));
    QVERIFY(click(QStringLiteral("PLUGINUSAT_DISPLAYTEXT_BUTTON_OK")));
    QTRY_VERIFY_WITH_TIMEOUT(menuOk->isEnabled(), kWait);
    QCOMPARE(responses(run).size(), 4);

    // SELECT ITEM: two buttons on one command give one answer.
    QVERIFY(run.sendProactiveCommand(11, QStringLiteral("+STGI: 11,0,0,0,%1,,0,2\\r\\n1,0,,%2\\r\\n2,0,,%3")
                                             .arg(q("Plans"), q("Day"), q("Week"))));
    QTRY_VERIFY_WITH_TIMEOUT(visible(QStringLiteral("PLUGINUSAT_SELECTITEM_DIALOG")), kWait);
    qobject_cast<QListWidget *>(control(QStringLiteral("PLUGINUSAT_SELECTITEM_LIST_MENU")))->setCurrentRow(1);
    QVERIFY(click(QStringLiteral("PLUGINUSAT_SELECTITEM_BUTTON_OK")));
    QVERIFY(click(QStringLiteral("PLUGINUSAT_SELECTITEM_BUTTON_BACK")));
    QTRY_COMPARE_WITH_TIMEOUT(responses(run).size(), 5, kWait);

    // GET INPUT.
    QVERIFY(run.sendProactiveCommand(3, QStringLiteral("+STGI: 3,0,1,0,0,%1,1,8,,").arg(q("Code"))));
    QTRY_VERIFY_WITH_TIMEOUT(visible(QStringLiteral("PLUGINUSAT_GETINPUT_DIALOG")), kWait);
    qobject_cast<QTextEdit *>(control(QStringLiteral("PLUGINUSAT_GETINPUT_TEXTEDIT_INPUT")))->insertPlainText("abc");
    QVERIFY(click(QStringLiteral("PLUGINUSAT_GETINPUT_BUTTON_OK")));
    QTRY_COMPARE_WITH_TIMEOUT(responses(run).size(), 6, kWait);

    // DISPLAY TEXT that clears after its duration: answered and closed by its time.
    QVERIFY(run.sendProactiveCommand(1, QStringLiteral("+STGI: 1,0,0,%1,,0,10").arg(q("Done"))));
    QTRY_COMPARE_WITH_TIMEOUT(content->toPlainText(), QStringLiteral("Done"), kWait);
    QVERIFY(!control(QStringLiteral("PLUGINUSAT_DISPLAYTEXT_BUTTON_OK"))->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(responses(run).size(), 7, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!visible(QStringLiteral("PLUGINUSAT_DISPLAYTEXT_DIALOG")), kWait);
    QVERIFY(menuOk->isEnabled());

    QCOMPARE(responses(run), (QStringList{"AT+STGR=0,2,", "AT+STGR=3,16,,", "AT+STGR=0,1,", "AT+STGR=1,0,",
                                          "AT+STGR=11,0,,2", "AT+STGR=3,0,,\"616263\"", "AT+STGR=1,0,"}));
}

QTEST_MAIN(TestStkEndToEnd)
#include "tst_stk_endtoend.moc"
