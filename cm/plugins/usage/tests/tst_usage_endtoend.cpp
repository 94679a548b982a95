// The available volume page against the real DeviceHost and the simulated modem: showing the page
// sends the operator's query, its answer fills the volume split and the saved figures, and hiding
// the page while an answer is on its way ends the modem's session.
#include "DeviceHostRun.h"
#include "MainWindowDouble.h"
#include "PluginTestHost.h"

#include "cavailablevolumewidget.h"
#include "cstatisticsavailablewidget.h"
#include "cstatisticsmanager.h"
#include "pluginstatistic.h"

#include <CCreateObject.h>
#include <RecordConverter.h>
#include <NetworkState.h>
#include <records/UssdRecords.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace {

template <class T>
T *control(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id)));
}

const qint64 GB = 1073741824;
const char kQuery[] = "*141*1*3*2#";
// Answered later than the page's query would be: once its answer is in, a dropped answer that
// had not been dropped would have come first.
const char kProbe[] = "*141*9#";
const char kIcon[] = "MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON";
// The network's answer comes after 5 s of the modem's time (0.5 s at the run's scale).
const int kAnswerDelayMs = 5000;

} // namespace

class TestUsageEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void availableVolumeThroughTheModem();
};

void TestUsageEndToEnd::availableVolumeThroughTheModem()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString scenarioPath = folder.filePath(QStringLiteral("scenario.xml"));
    QVERIFY(DeviceHostRun::writeScenario(
        scenarioPath, {{kQuery, "Data bundle. Total volume loaded:2GB Current Balance:1.5GB", kAnswerDelayMs},
                       {kProbe, "probe", 2 * kAnswerDelayMs}}));

    DeviceHostRun::Options options;
    options.pinCheck = false;
    options.scenario = scenarioPath;
    DeviceHostRun run(options);
    QVERIFY2(run.start(), qPrintable(run.errorString()));

    PluginStatistic plugin;
    PluginTestHost host;
    host.addPlugin(&plugin);
    QString error;
    QVERIFY2(host.start(&error), qPrintable(error));
    CStatisticsManager::getInstance()->setPolling(false);
    QTRY_COMPARE_WITH_TIMEOUT(DeviceHostRun::code(run.call("MESSAGE_DEVICE_INIT")), 0, 60000);
    // The network page's word that the modem is on a network.
    postNetworkState();

    // Showing the page asks the network; its answer fills the split and the saved figures.
    auto *page = control<CStatisticsAvailableWidget>("STATISTICS_AVAILABLE_WIDGET");
    auto *split = control<CAvailableVolumeWidget>("STATISTICS_VOLUME_WIDGET");
    QVERIFY(page && split);
    host.mainWindow()->showPage(page);
    page->showOperation();
    QTRY_VERIFY_WITH_TIMEOUT(run.ussdRequests().contains(QLatin1String(kQuery)), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(split->availableVolume(), GB * 3 / 2, 60000);
    QCOMPARE(split->totalVolume(), 2 * GB);
    QVERIFY(!page->isSending());
    CDataValue saved;
    QVERIFY(saved.readFile(run.environment().userDataPath() + "/Statistics_Saved.xml"));
    QCOMPARE(saved.mapGet("AVAILABLE_VOLUME").asInt64(), GB * 3 / 2);
    QCOMPARE(saved.mapGet("TOTAL_VOLUME").asInt64(), 2 * GB);
    QCOMPARE(run.ussdCancels(), 0);

    // Hiding the page while the next answer is on its way cancels the modem's session.
    split->setVolumeData(1, 1);
    page->onRefreshButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(page->isSending(), 60000);
    const int icons = host.mainWindow()->callsNamed(kIcon).size();
    const int reportsBefore = run.received().size();
    page->hideOperation();
    QTRY_COMPARE_WITH_TIMEOUT(run.ussdCancels(), 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!page->isSending(), 60000);
    QCOMPARE(host.mainWindow()->callsNamed(kIcon).size(), icons + 1);
    QCOMPARE(host.mainWindow()->callsNamed(kIcon).last().data.asBool(), false);
    // The modem dropped the pending answer with the session: a later-timed answer to another
    // owner is the first report that comes.
    BLUssdSendCmd probe;
    probe.strCommand = QString::fromLatin1(kProbe);
    probe.strOwner = QStringLiteral("probe");
    CDataValue probeData;
    GetDataValueFromStruct(probe, probeData);
    QCOMPARE(DeviceHostRun::code(run.call("MESSAGE_USSD_SENDCMD", probeData)), 0);
    const int report = run.waitFor("MESSAGE_RPT_RECEIVE_USSD", reportsBefore, 60000);
    QVERIFY(report >= 0);
    BLUssdReport first;
    QVERIFY(GetStructFromDataValue(DeviceHostRun::answer(run.received().at(report).data), first));
    QCOMPARE(first.strOwner, QStringLiteral("probe"));
    QCOMPARE(first.strText, QStringLiteral("probe"));
    QCOMPARE(split->availableVolume(), 1LL);
}

QTEST_MAIN(TestUsageEndToEnd)
#include "tst_usage_endtoend.moc"
