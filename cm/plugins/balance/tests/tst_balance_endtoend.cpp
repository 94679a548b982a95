// The self-service pages against the real DeviceHost and the simulated modem: a balance query
// answered in the content view, a volume bundle bought through the internet wizard and a bundle
// activation answered in the message dialog, leaving a page whose answer is still on its way ends
// the modem's session, and a loaded voucher stays out of every log.
#include "DeviceHostRun.h"
#include "MainWindowDouble.h"
#include <NetworkState.h>

#include <CButton.h>
#include <CCreateObject.h>
#include <CDialog.h>
#include <CLabel.h>
#include <CLineEdit.h>
#include <CTextEdit.h>
#include <CWidget.h>
#include <PluginTestHost.h>

#include <QtCore/QDirIterator>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>

namespace {

template<class T>
T *control(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id), nullptr));
}

} // namespace

class TestBalanceEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void queryPurchaseAndLeave();
};

void TestBalanceEndToEnd::queryPurchaseAndLeave()
{
    // The shipped scenario answers the balance query; this run adds a bundle answer and one that
    // is still on its way when the page is left.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString scenarioPath = folder.filePath(QStringLiteral("scenario.xml"));
    QVERIFY(DeviceHostRun::writeScenario(scenarioPath, {{"*141*6*5*3*1#", "Your bundle is active.", 300},
                                                        {"*141*6*5*3*2#", "too late", 3000000}}));

    DeviceHostRun::Options options;
    options.pinCheck = false;
    options.scenario = scenarioPath;
    DeviceHostRun run(options);
    run.environment().setEnv("CM_LOG", "1");  // this process logs too, at its most verbose
    QVERIFY2(run.start(), qPrintable(run.errorString()));

    PluginTestHost host;
    QVERIFY(host.addPluginFile(QStringLiteral(BALANCE_PLUGIN)));
    QString error;
    QVERIFY2(host.start(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(DeviceHostRun::code(run.call("MESSAGE_DEVICE_INIT")), 0, 60000);
    postNetworkState(QStringLiteral("Simnet"));  // as the network page tells once the modem is registered

    // Balance: the code reaches the modem and the answer the content view.
    host.mainWindow()->showPage(control<QWidget>("PLUGINBALANCE_BALANCE_PAGE"));
    control<CButton>("PLUGINBALANCE_BALANCE_BALANCEBUTTON")->click();
    CTextEdit *view = control<CTextEdit>("PLUGINBALANCE_BALANCE_CONTENTVIEW");
    QTRY_COMPARE_WITH_TIMEOUT(view->toPlainText(), QStringLiteral("Your airtime balance is 25.00. Valid until 31/12."), 60000);
    QVERIFY(run.ussdRequests().contains(QStringLiteral("*141*1*3#")));
    QTRY_VERIFY_WITH_TIMEOUT(control<CButton>("PLUGINBALANCE_BALANCE_BALANCEBUTTON")->isEnabled(), 60000);

    // A volume bundle through the wizard with its start-up choices (10 MB, once-off), answered by the
    // shipped scenario in the shared message dialog.
    host.mainWindow()->showPage(control<QWidget>("PLUGINBALANCE_INTERNET_PAGE"));
    control<CButton>("PLUGINBALANCE_INTERNETSTART_NEXTBUTTON")->click();
    QVERIFY(control<QWidget>("PLUGINBALANCE_INTERNETVOLUME_PAGE")->isVisible());
    control<QAbstractButton>("PLUGINBALANCE_INTERNETVOLUME_READ_CHECK")->setChecked(true);
    control<CButton>("PLUGINBALANCE_INTERNETVOLUME_PURCHASE_BUTTON")->click();
    CDialog *message = control<CDialog>("PLUGINBALANCE_MESSAGE_DIALOG");
    QTRY_VERIFY_WITH_TIMEOUT(message->isVisible(), 60000);
    QCOMPARE(control<CLabel>("PLUGINBALANCE_MESSAGE_TEXT_LABEL")->text(),
             QStringLiteral("You have bought a 10 MB once-off internet bundle."));
    QVERIFY(run.ussdRequests().contains(QStringLiteral("*141*6*2*10#")));
    control<CButton>("PLUGINBALANCE_MESSAGE_OK_BUTTON")->click();
    QTRY_VERIFY_WITH_TIMEOUT(control<CButton>("PLUGINBALANCE_INTERNETVOLUME_PURCHASE_BUTTON")->isEnabled(), 60000);

    // Bundle activation: answered in the shared message dialog.
    CWidget *bundles = control<CWidget>("PLUGINBALANCE_BUNDLES_PAGE");
    host.mainWindow()->showPage(bundles);
    control<CButton>("PLUGINBALANCE_BUNDLES_ACTIVEBUTTON")->click();
    QTRY_VERIFY_WITH_TIMEOUT(message->isVisible(), 60000);
    QCOMPARE(control<CLabel>("PLUGINBALANCE_MESSAGE_TEXT_LABEL")->text(), QStringLiteral("Your bundle is active."));
    control<CButton>("PLUGINBALANCE_MESSAGE_OK_BUTTON")->click();

    // Leaving while the answer is delayed cancels the modem's session; the cancel echo ends the wait.
    const int iconsBefore = host.mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON").size();
    control<CButton>("PLUGINBALANCE_BUNDLES_DEACTIVEBUTTON")->click();
    QTRY_COMPARE_WITH_TIMEOUT(host.mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON").size(),
                              iconsBefore + 1, 60000);
    QCOMPARE(run.ussdCancels(), 0);
    bundles->hideOperation();
    QTRY_COMPARE_WITH_TIMEOUT(run.ussdCancels(), 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(control<CButton>("PLUGINBALANCE_BUNDLES_DEACTIVEBUTTON")->isEnabled(), 60000);
    const auto icons = host.mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON");
    QCOMPARE(icons.size(), iconsBefore + 2);
    QCOMPARE(icons.last().data.asInt(), 0);
    QVERIFY(run.ussdRequests().contains(QStringLiteral("*141*6*5*3*2#")));

    // A voucher reaches the network and no log file of the run.
    const QString marker = QStringLiteral("9876501234567890");
    CLineEdit *voucher = control<CLineEdit>("PLUGINBALANCE_AIRTIME_CONTENTVIEW");
    QTest::keyClicks(voucher, marker);
    control<CButton>("PLUGINBALANCE_AIRTIME_LOADBUTTON")->click();
    QTRY_VERIFY_WITH_TIMEOUT(run.ussdRequests().contains(QStringLiteral("*141*") + marker + QLatin1Char('#')), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(control<CButton>("PLUGINBALANCE_AIRTIME_CHECKBUTTON")->isEnabled(), 60000);
    QStringList logs{run.hostLog()};
    QDirIterator it(run.environment().logFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        logs << it.next();
    qint64 logged = 0;
    for (const QString &path : logs) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        logged += content.size();
        QVERIFY2(!content.contains(marker.toLatin1()), qPrintable(path));
    }
    QVERIFY(logged > 0);
}

QTEST_MAIN(TestBalanceEndToEnd)
#include "tst_balance_endtoend.moc"
