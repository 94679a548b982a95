// The status page against the real DeviceHost and the simulated modem, through the real link.
#include "ShellTestWorld.h"

#include <DeviceHostRun.h>
#include <NetworkState.h>

#include <QtTest/QtTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QTableWidget>

class TestMainWindowStatusEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void statusPageShowsTheModem()
    {
        DeviceHostRun::Options options;
        options.pinCheck = false;
        DeviceHostRun run(options);
        QVERIFY2(run.start(), qPrintable(run.errorString()));
        FixturePages fixture;
        QString error;
        std::unique_ptr<PluginTestHost> host = ShellTestWorld::startHost(&fixture, &error);
        QVERIFY2(host, qPrintable(error));
        host->mainDialog()->show();

        // As Hubcontroller does once the link is up; the page asks again on this reply.
        QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_DEVICE_INIT")), 0);
        // The network page's word that the modem is on a network.
        postNetworkState();
        ShellTestWorld::selectPage(3, QStringLiteral("PLUGINMAIN_STATUSBUTTON"));

        CDataValue scenario;
        QVERIFY(scenario.readFile(DeviceHostRun::defaultScenario()));
        const CDataValue &identity = scenario.mapGet("Identity");
        auto *table = ShellTestWorld::control<QTableWidget>("PLUGINMAIN_STATUS_PARAMTABLE");
        const auto cell = [table](int row) { return table->item(row, 1)->text(); };
        const QList<QPair<int, QString>> expected = {
            {2, identity.mapGet("Imei").asQString()},
            {3, identity.mapGet("Imsi").asQString()},
            {4, identity.mapGet("Revision").asQString()},
            {5, identity.mapGet("HardwareVersion").asQString()},
            {6, QStringLiteral("SD100")},
            {7, QStringLiteral("+15550100001")}};
        for (const auto &row : expected) {
            QVERIFY(!row.second.isEmpty());
            QTRY_COMPARE_WITH_TIMEOUT(cell(row.first), row.second, 60000);
        }

        const QStringList sent = run.ussdRequests();
        QVERIFY2(sent.contains(QStringLiteral("*131*3#")), qPrintable(sent.join(", ")));

        // The main window's pages go before the run unlinks the message centre.
        host.reset();
    }
};

QTEST_MAIN(TestMainWindowStatusEndToEnd)
#include "tst_mainwindow_status_endtoend.moc"
