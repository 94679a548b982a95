/*
 * Stands in for the application around an update run: it loads package bytes into a PackageState,
 * gives the run a copy of what it needs, and stores what the run reports. Port path, divisor and
 * sleeper are plain fields to set before the run starts. Snapshot and reports take the mutex
 * because they are called on the worker thread, while the lists are open fields, best read once
 * that thread has ended.
 */
#ifndef VREX_SCENARIOHOST_H
#define VREX_SCENARIOHOST_H

#include "DownloadFunction.h"
#include "RecordingSleeper.h"
#include "UpdateHost.h"
#include "packagereader.h"
#include "packagestate.h"
#include "stringtable.h"

#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

// An update host over a package read by the real reader, recording every report of a run.
class ScenarioHost : public UpdateHost, public PackageReports
{
public:
    // The calls build on each other through state: trailer, image names, directory, and the
    // contents only when the directory parsed. Nothing is returned to the caller; the outcome
    // reaches a run through packageValid and packageDamage in the snapshot.
    explicit ScenarioHost(const QByteArray &packageFile)
    {
        loadPackageTrailer(state, packageFile, hostDir.path(), QStringLiteral("en"), *this);
        registerImageNames(state);
        if (parsePackageDirectory(state, *this))
            checkPackageContents(state);
    }

    UpdateSnapshot takeRunSnapshot() override
    {
        QMutexLocker lock(&mutex);
        UpdateSnapshot s;
        s.portPath = portPath;
        s.platformKind = state.platformKind;
        // Copies the entries but not the image bytes they point to, so this host must outlive the
        // run that uses the snapshot.
        s.imageTable = state.imageTable;
        s.directoryNames = state.directoryNames;
        // The buffer can be longer than its filtered part; only the first filteredNvLength bytes
        // are passed on.
        s.filteredNvBlock = state.filteredNvBlock.left(state.filteredNvLength);
        s.configXml = state.configXml;
        s.spcCode = spcCode;
        s.timingDivisor = timingDivisor;
        s.packageValid = state.packageValid;
        s.packageDamage = state.damage;
        return s;
    }

    // Status texts as message numbers where they are one ("N stopped" where the text goes on to
    // say the device stopped answering), the text otherwise.
    void SlotUpdateStatus(QString str) override
    {
        QMutexLocker lock(&mutex);
        // The first match wins, so of two messages with the same text the lower number is stored.
        // The text of message 51 becomes "51", or "51 stopped" with the stopped-answering text
        // added.
        for (int id = 0; id < 100; ++id) {
            if (messageText(id) == str) {
                statuses << QString::number(id);
                return;
            }
            // An id without text is skipped, since the stopped-answering text with no step in
            // front would otherwise match it and be stored under a meaningless number.
            if (!messageText(id).isEmpty() && deviceStoppedAnsweringText(messageText(id)) == str) {
                statuses << QString::number(id) + QStringLiteral(" stopped");
                return;
            }
        }
        statuses << str;
    }
    void SlotUpdateProgress(int i) override
    {
        QMutexLocker lock(&mutex);
        progress << i;
    }
    void SlotSetColor(bool bRed) override
    {
        QMutexLocker lock(&mutex);
        colors << bRed;
    }
    void SlotSetExitBtn() override
    {
        QMutexLocker lock(&mutex);
        ++exitButtons;
    }
    void SlotSetNextStep(QString text) override
    {
        QMutexLocker lock(&mutex);
        nextSteps << text;
    }
    void setStartRequest(bool request) override
    {
        QMutexLocker lock(&mutex);
        startRequests << request;
    }
    void clearModeSwitchEnable() override
    {
        QMutexLocker lock(&mutex);
        modeSwitchEnable = false;
    }
    void deviceRestarting() override
    {
        QMutexLocker lock(&mutex);
        ++deviceRestarts;
    }
    void restartDeviceListener() override
    {
        QMutexLocker lock(&mutex);
        ++listenerRestarts;
    }
    // Read without the lock and not owned: set activeSleeper before the worker starts and keep the
    // object alive until it ends.
    Sleeper *sleeper() override { return activeSleeper ? activeSleeper : &recorder; }

    void status(int) override {}
    void messageBox(int) override {}
    void pause(int) override {}

    QTemporaryDir hostDir;
    PackageState state;
    QMutex mutex;
    QString portPath;
    QByteArray spcCode = "482915";
    int timingDivisor = 5; // 5000 ms port time-outs become 1000 ms
    RecordingSleeper recorder{100};
    Sleeper *activeSleeper = nullptr; // the recorder when null
    QStringList statuses;
    QList<int> progress;
    QList<bool> colors;
    QStringList nextSteps;
    QList<bool> startRequests;
    int exitButtons = 0;
    int listenerRestarts = 0;
    int deviceRestarts = 0;
    bool modeSwitchEnable = true;
};

#endif
