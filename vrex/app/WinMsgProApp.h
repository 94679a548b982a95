#ifndef VREX_WINMSGPROAPP_H
#define VREX_WINMSGPROAPP_H

#include "DlThread.h"
#include "UpdateHost.h"
#include "packagestate.h"

#include <QApplication>
#include <QMap>
#include <QMutex>
#include <QStringList>

#include <memory>

class DeviceEnumerator;
class DeviceEventSource;
class HelpOpener;
class ListenerLauncher;
class QTemporaryDir;
class ScsiTransport;

// The platform pieces the application works through; null members get the system's.
struct AppServices
{
    DeviceEnumerator *enumerator = nullptr;
    ScsiTransport *scsi = nullptr;
    ListenerLauncher *launcher = nullptr;
    HelpOpener *help = nullptr;
    DeviceEventSource *events = nullptr;
    Sleeper *sleeper = nullptr;
};

// Owns the package, the device state and the update worker; windows and worker meet here.
class WinMsgProApp : public QApplication, public UpdateHost, private PackageReports
{
    Q_OBJECT
public:
    WinMsgProApp(int &argc, char **argv, const QString &executablePath = QString(), const AppServices &services = AppServices());
    ~WinMsgProApp() override;

    // UpdateHost
    UpdateSnapshot takeRunSnapshot() override;
    void setStartRequest(bool request) override;
    void clearModeSwitchEnable() override;
    void deviceRestarting() override;
    void restartDeviceListener() override;
    Sleeper *sleeper() override { return m_sleeper; }

    void setDevicePortName(const QString &name);
    void findDiagPort();

    QString portPath() const;
    QString devicePortName() const;
    bool startRequest() const;
    bool modeSwitchEnable() const;
    // From a run's restart of the device until its port is found again, or until the window stops
    // waiting for it.
    bool isDeviceRestarting() const;
    void stopWaitingForRestart();
    bool packageValid() const { return m_package.packageValid; }
    // Why the package cannot be used, in the program's own words; empty for a valid package.
    QString packageDamage() const { return m_package.packageValid ? QString() : m_package.damage; }
    int platformKind() const { return m_package.platformKind; }
    QMap<QString, QString> versionMap() const { return m_package.versionMap; }
    QString language() const { return m_language; }
    QString executablePath() const { return m_executablePath; }
    QMap<int, QString> &languageNames() { return m_languageNames; }

    // The private folder of the files taken from the package; empty once removed.
    QString hostFolder() const;
    QString hostFile(const QString &name) const;
    void removeHostFolder();

    QString devRoot() const;
    // What every wait and port time-out is divided by (VREX_TIME_SCALE).
    int timingDivisor() const { return m_timingDivisor; }
    void openHelp();
    bool isWorkerRunning() const { return m_worker.isRunning(); }
    bool waitForWorker(unsigned long ms = ULONG_MAX) { return m_worker.wait(ms); }

    // Reports of the package reading, kept until a window can show them.
    QStringList startupStatusReports() const;
    QStringList takeStartupBoxReports();

signals:
    void SignalUpdateStatus(QString str);
    void SignalMessageBox(QString str);
    void SignalUpdateProgress(int i);
    void SignalSetColor(bool bRed);
    void SignalSetExitBtn();
    void SignalSetNextStep(QString text);

public slots:
    void SlotUpdateStatus(QString str) override;
    void SlotUpdateProgress(int i) override;
    void SlotSetColor(bool bRed) override;
    void SlotSetExitBtn() override;
    void SlotSetNextStep(QString text) override;

private slots:
    void onVolumeArrived();
    void onPortArrived();
    void onPortRemoved();
    void onOtherDeviceEvent();

private:
    void status(int message) override;
    void messageBox(int message) override;
    void pause(int ms) override;
    void switchFirstCdRom();
    void startWorker();

    mutable QMutex m_deviceMutex;
    DlThread m_worker;
    QString m_portPath;
    bool m_startRequest = false;
    bool m_modeSwitchEnable = true;
    bool m_deviceRestarting = false;
    QString m_devicePortName;
    QString m_language;
    QString m_executablePath;
    QMap<int, QString> m_languageNames;
    PackageState m_package;
    std::unique_ptr<QTemporaryDir> m_hostDir;
    QByteArray m_spcCode;
    int m_timingDivisor = 1;
    QList<int> m_statusReports;
    QList<int> m_boxReports;

    std::unique_ptr<DeviceEnumerator> m_ownEnumerator;
    std::unique_ptr<ScsiTransport> m_ownScsi;
    std::unique_ptr<ListenerLauncher> m_ownLauncher;
    std::unique_ptr<HelpOpener> m_ownHelp;
    std::unique_ptr<Sleeper> m_ownSleeper;
    DeviceEnumerator *m_enumerator;
    ScsiTransport *m_scsi;
    ListenerLauncher *m_launcher;
    HelpOpener *m_help;
    DeviceEventSource *m_events;
    Sleeper *m_sleeper;
};

#endif
