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
const char kIcon[] = "MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON";
// The network's answer comes after 5 s of the modem's time (0.5 s at the run's scale).
const int kAnswerDelayMs = 5000;

QStringList ussdRequests(DeviceHostRun &run)
{
    const CDataValue requests = run.modemState().mapGet("Log").mapGet("UssdRequests");
    QStringList list;
    for (unsigned i = 0; i < requests.arrayCount(); ++i)
        list << requests.arrayGet(i).asQString();
    return list;
}

int ussdCancels(DeviceHostRun &run)
{
    return run.modemState().mapGet("Log").mapGet("UssdCancels").asInt();
}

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
    CDataValue scenario;
    QVERIFY(scenario.readFile(DeviceHostRun::defaultScenario()));
    CDataValue answer;
    answer.mapSet("Status", CDataValue(0));
    answer.mapSet("Text", CDataValue("Data bundle. Total volume loaded:2GB Current Balance:1.5GB"));
    answer.mapSet("Dcs", CDataValue(15));
    answer.mapSet("DelayMs", CDataValue(kAnswerDelayMs));
    CDataValue answers(VALUE_TYPE_ARRAY);
    answers.arrayAppend(answer);
    CDataValue entry;
    entry.mapSet("Request", CDataValue(kQuery));
    entry.mapSet("Answers", answers);
    scenario.mapGet("Ussd").arrayAppend(entry);
    const QString scenarioPath = folder.filePath(QStringLiteral("scenario.xml"));
    QVERIFY(scenario.saveFileAs(scenarioPath));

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

    // Showing the page asks the network; its answer fills the split and the saved figures.
    auto *page = control<CStatisticsAvailableWidget>("STATISTICS_AVAILABLE_WIDGET");
    auto *split = control<CAvailableVolumeWidget>("STATISTICS_VOLUME_WIDGET");
    QVERIFY(page && split);
    host.mainWindow()->showPage(page);
    page->showOperation();
    QTRY_VERIFY_WITH_TIMEOUT(ussdRequests(run).contains(QLatin1String(kQuery)), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(split->availableVolume(), GB * 3 / 2, 60000);
    QCOMPARE(split->totalVolume(), 2 * GB);
    QVERIFY(!page->isSending());
    CDataValue saved;
    QVERIFY(saved.readFile(run.environment().userDataPath() + "/Statistics_Saved.xml"));
    QCOMPARE(saved.mapGet("AVAILABLE_VOLUME").asInt64(), GB * 3 / 2);
    QCOMPARE(saved.mapGet("TOTAL_VOLUME").asInt64(), 2 * GB);
    QCOMPARE(ussdCancels(run), 0);

    // Hiding the page while the next answer is on its way cancels the modem's session.
    split->setVolumeData(1, 1);
    page->onRefreshButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(page->isSending(), 60000);
    const int icons = host.mainWindow()->callsNamed(kIcon).size();
    const int reportsBefore = run.received().size();
    page->hideOperation();
    QTRY_COMPARE_WITH_TIMEOUT(ussdCancels(run), 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!page->isSending(), 60000);
    QCOMPARE(host.mainWindow()->callsNamed(kIcon).size(), icons + 1);
    QCOMPARE(host.mainWindow()->callsNamed(kIcon).last().data.asBool(), false);
    // Well past the answer's delay nothing has come: the modem dropped it with the session.
    QTest::qWait(3 * kAnswerDelayMs * options.timeScale);
    for (int i = reportsBefore; i < run.received().size(); ++i)
        QVERIFY(run.received().at(i).name != "MESSAGE_RPT_RECEIVE_USSD");
    QCOMPARE(split->availableVolume(), 1LL);
}

QTEST_MAIN(TestUsageEndToEnd)
#include "tst_usage_endtoend.moc"
