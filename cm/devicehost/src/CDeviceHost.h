#ifndef CDEVICEHOST_H
#define CDEVICEHOST_H

#include "CAtEngine.h"
#include "CAtSublayer.h"
#include "CPortDiscovery.h"

#include "CDataValue.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class BusinessPluginBase;
class CBuiltinServices;
class CBusinessDispatcher;
class CDataValue;
class IPCServer;
class QPluginLoader;
class QTimer;

struct DeviceHostOptions
{
    QString atPort;
    QString modemPort;
    QString ndisInterface;
    QString pluginDir;
    QString devRoot = QStringLiteral("/dev");
    QString netRoot = QStringLiteral("/sys/class/net");
};

// The device server: takes requests on the main thread, runs every handler, built-in service and
// unsolicited-line job one at a time on one worker thread, and sends replies and reports back in
// the order they were made.
class CDeviceHost : public QObject
{
    Q_OBJECT
public:
    explicit CDeviceHost(const DeviceHostOptions &options, QObject *parent = nullptr);
    ~CDeviceHost() override;

    // "<user>_devicehost".
    static QString serverName();

    // Loads the plug-ins, queues their init and the port job, and listens at once.
    bool start();
    // Stops taking requests, lets the running job end (at most 5000 ms), destroys the plug-ins on
    // the worker and closes the port. False when the job did not end: the worker still runs and
    // the process must end without unwinding it.
    bool stop();

    // Reports that tell the pages the modem went away without a USB unplug (its AT port vanished)
    // and that its port is back and open again.
    static constexpr const char *DeviceGoneReport = "MESSAGE_RPT_DEVICE_UNPLUG";
    static constexpr const char *DeviceBackReport = "MESSAGE_RPT_DEVICE_PLUG";
    // A send that had failed for want of an answer went out after all (SMS_SEND_RESULT_TO_UI, the
    // message under lstSent).
    static constexpr const char *SentLateReport = "MESSAGE_RPT_SMS_SENT_LATE";
    // Unscaled interval at which a lost port is looked for.
    static constexpr int PortWatchMs = 1000;

private:
    struct Job
    {
        QByteArray name;
        bool cancel = false;
        CDataValue request;
        int socketId = 0;
        bool started = false;  // run early, between the steps of another plug-in's long request
    };

    void onMessage(const QString &text, int socketId);
    void queueJob(std::function<void()> job);
    void runRequest(const std::shared_ptr<Job> &job);
    // On the worker, between the steps of busy's long request: the requests of other plug-ins
    // waiting now.
    void serveWaiting(const QObject *busy);
    void cancelRequest(const QByteArray &name);
    void sendReport(const QByteArray &name, const CDataValue &data, int code);
    void loadPlugins();
    int openPort();
    // A port as the option names it, else the setting under key, else what find() discovers.
    QString pickPort(const QString &option, const char *key, const std::function<QString()> &find) const;
    // The AT port as the options, the settings or the device folder name it; empty when none.
    CPortDiscovery portDiscovery() const;
    QString findAtPort(const CPortDiscovery &discovery) const;
    void portLost();
    void watchPort();
    void unsolicited(const QByteArray &line);
    void newMessage(const QByteArray &line);
    // A timed-out command's late answer: a send that went out after all is told to the SMS
    // service, which corrects its record and the page.
    void lateAnswer(const QByteArray &command, const AtReply &answer);
    QString setting(const char *key) const;

    DeviceHostOptions m_options;
    IPCServer *m_server;
    QThread m_worker;
    QObject *m_workerContext;
    CAtEngine m_engine;
    CAtSublayer m_layer;
    CBuiltinServices *m_services;
    CBusinessDispatcher *m_dispatcher;
    QTimer *m_portWatch = nullptr;  // worker thread; runs while a lost port is away
    QList<QPluginLoader *> m_loaders;
    QList<BusinessPluginBase *> m_plugins;
    std::atomic<bool> m_stopping{false};  // read by the worker too
    bool m_stopped = false;

    std::mutex m_jobMutex;
    QList<std::shared_ptr<Job>> m_pending;
    QList<std::shared_ptr<Job>> m_running;  // the running request, and any it let through
    bool m_serving = false;  // inside serveWaiting
};

#endif // CDEVICEHOST_H
