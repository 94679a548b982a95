#ifndef APPLICATIONCONTROLLER_H
#define APPLICATIONCONTROLLER_H

#include <QtCore/QElapsedTimer>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

class CDataValue;
class CDevMgrThread;
class IPCServer;

// The launcher's controller, on the main thread: the inter-process server "applicationcontroller",
// the map of the modem's functions that are present, the device thread, and the start of the GUI.
class ApplicationController : public QObject
{
    Q_OBJECT
public:
    explicit ApplicationController(QObject *parent = nullptr);
    ~ApplicationController() override;

    // False when the server cannot listen (another launcher of this user runs, for one); the
    // launcher must not run on without it.
    bool start();
    void quit();

    // What startApp runs; the launcher's own folder + "/Hubcontroller" unless a test sets another.
    void setGuiCommand(const QString &program) { m_guiCommand = program; }
    QString guiCommand() const { return m_guiCommand; }

    // Socket id to client name, and device type name to device name.
    QMap<int, QString> clients() const { return m_clients; }
    QMap<QString, QString> devices() const { return m_devices; }

    // How long quit() waits for the device thread before it gives up and leaves it alive.
    static int stopDeadlineMs();

    // For a second launcher of the same user: asks the one that serves "applicationcontroller" to
    // show the GUI. True once it answered that it did; false when it cannot be reached or is silent.
    static bool showGuiOfRunningLauncher(int timeoutMs = 5000);

    using Handler = int (ApplicationController::*)(CDataValue &request, CDataValue &response, int socketId);

private slots:
    void handleIPCMessageIncoming(QString strDataValue, int nSocketID);
    void iPCServerDisconnected(int n);
    void DeviceAdd(int type, QString strName);
    void DeviceRemove(int type, QString strName);
    void systemEvent(bool b);
    void startApp();
    void checkDevice();
    void restartGui();

private:
    int handleIPCClientInit(CDataValue &request, CDataValue &response, int socketId);
    int handleIPCClientGetDevID(CDataValue &request, CDataValue &response, int socketId);
    int handleIPCClientGetMultDevID(CDataValue &request, CDataValue &response, int socketId);
    int handleIPCShowGui(CDataValue &request, CDataValue &response, int socketId);
    int handleIPCClientExit(CDataValue &request, CDataValue &response, int socketId);
    // The GUI's link dropped without its exit notice.
    void guiLost();

    struct MessageInfo
    {
        const char *name;
        Handler handler;
    };
    static const MessageInfo gMessageInfos[5];

    IPCServer *m_server = nullptr;
    QMap<int, QString> m_clients;
    CDevMgrThread *m_deviceThread = nullptr;
    QMap<QString, QString> m_devices;
    bool m_startWithOS = false;
    QString m_guiCommand;
    bool m_quitting = false;
    QSet<int> m_leavingClients;       // announced their exit; their disconnect is no crash
    QElapsedTimer m_sinceGuiRestart;  // invalid until the launcher restarts a lost GUI
    int m_quickGuiLosses = 0;         // losses in a row, each soon after the restart before it
};

#endif // APPLICATIONCONTROLLER_H
