#ifndef LAUNCHERTESTSUPPORT_H
#define LAUNCHERTESTSUPPORT_H

#include "ApplicationController.h"
#include "CProcessEjector.h"
#include "DevMgrLayers.h"

#include "CDataValue.h"
#include "FakeSystemEventBackend.h"
#include "LogCapture.h"
#include "ScopedCmEnvironment.h"

#include <QtCore/QStringList>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

// The devices a test makes appear and go; the fake layers read them from the manager's threads.
class FakeDevices
{
public:
    struct Volume
    {
        quint32 vendor;
        quint32 product;
        QString label; // what the configured texts are found in
        bool cdrom;
        QString name;
    };

    void setReachable(bool reachable);
    // Present from the start: what the arming enumeration finds.
    void setPresent(const QList<UsbDeviceInfo> &devices);
    void attach(const UsbDeviceInfo &device);
    void detach(const QString &syspath);
    void setCandidates(const QStringList &paths);
    void setVolumes(const QList<Volume> &volumes);

private:
    friend class FakeUsbWatch;
    friend class FakePortCandidates;
    friend class FakeVolumeLookup;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reachable = true;
    bool m_stopped = false;
    QList<UsbDeviceInfo> m_present;
    std::deque<UsbEvent> m_events;
    QStringList m_candidates;
    QList<Volume> m_volumes;
};

// The real eject through a command; the pause is recorded in the same file as the command's lines.
class RecordingEjector : public CProcessEjector
{
public:
    RecordingEjector(const QString &command, const QString &recordFile, int timeoutMs);
    void pause(int ms) override;

private:
    QString m_recordFile;
};

// Fake watch, candidate and volume layers over the devices, with the given ejector.
DevMgrLayers fakeLayers(const std::shared_ptr<FakeDevices> &devices, std::unique_ptr<IEjector> ejector);

UsbDeviceInfo usbDevice(const QString &syspath, const QString &hexVendor, const QString &hexProduct,
                        bool located = true);

// {"mac": [{"id", "type", "dev_id"}, ...]} from (type, dev_id) pairs.
CDataValue deviceIdConfig(const QList<QPair<int, QStringList>> &entries);

class RawIpcClient;

// The text of a request: its type, the user data unless null, the request id unless negative.
QString requestText(const char *type, const CDataValue &data = CDataValue(), qint64 requestId = -1);
// A text as a value (a null value when it does not parse).
CDataValue parseText(const QString &text);
// Connects to "applicationcontroller" and announces the client; true when the launcher answered 0.
bool connectClient(RawIpcClient &client, const char *name);

// The launcher's controller in this process, against fake device layers, a fake system-event
// source, the real local-socket server, and recording programs for the GUI start and the eject.
class LauncherRig
{
public:
    LauncherRig(const CDataValue &deviceId, bool startWithOS = false, double timeScale = 0.01);
    ~LauncherRig();

    bool start();
    void quit();

    ScopedCmEnvironment env;
    LogCapture log;
    std::shared_ptr<FakeDevices> devices = std::make_shared<FakeDevices>();
    FakeSystemEventBackend *events = nullptr;
    ApplicationController controller;

    // Lines written by the recording programs.
    QStringList ejectRecord() const;
    int guiStarts() const;
    QString ejectRecordPath() const;
    // Installs the fake layers with this eject command (the recording one by default) and its
    // time-out before scaling.
    void useEjectCommand(const QString &command, int timeoutMs);

private:
    bool m_quit = false;
};

#endif // LAUNCHERTESTSUPPORT_H
