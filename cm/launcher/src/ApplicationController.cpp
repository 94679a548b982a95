/*
 * Serves requests of other processes about the modem's functions and keeps the GUI running. The
 * device thread's signals fill and empty m_devices, from which the request handlers answer; the
 * arrival of type 2 also starts the GUI. Requests are dispatched by their type text through
 * gMessageInfos, and one common path builds the replies. A GUI whose socket closes without an exit
 * notice is started again, within a limit on quick repeats. start() must succeed before the rest
 * works, and quit() takes everything down again.
 */
#include "ApplicationController.h"

#include "CDevMgr_linux.h"
#include "CDevMgrThread.h"
#include "DevType.h"

#include "CDataValue.h"
#include "CLogFile.h"
#include "CMainAppGlobal.h"
#include "CProcessStart.h"
#include "CSystemEventListener.h"
#include "CTimeScale.h"
#include "IPCClient.h"
#include "IPCServer.h"
#include "IpcReplyCodes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#define LOG CLogFile("applicationcontroller", __FUNCTION__)

namespace {

constexpr int kRecheckAfterEventMs = 3000;
// A GUI that vanished is started again after this pause; one that vanishes again within the steady
// time of its restart counts as a quick loss, and after that many in a row it is left down.
constexpr int kGuiRestartMs = 1000;
constexpr int kGuiSteadyMs = 60000;
// The first loss counts 0; if each restarted GUI vanishes within a minute, the next losses count
// 1, 2 and 3, and at 3 no restart follows.
constexpr int kMaxQuickGuiLosses = 3;
// The GUI must send this name in its client init message, or its loss goes unnoticed.
const char kGuiClientName[] = "MainApp";
const char kShowGui[] = "KVN_MESSAGE_APPLICATION_SHOW_GUI";
constexpr int kCodeNotFound = 3;
constexpr int kCodeBadData = 2;

QString pushText(const char *type)
{
    // A push carries its type but no ErrorCode, unlike the replies built in
    // handleIPCMessageIncoming.
    CDataValue push;
    push.mapSet(IpcKey::Type, CDataValue(type));
    return push.parseToQString(0);
}

} // namespace

// A request type must equal a name exactly; one without a row gets no reply. The handler's return
// value becomes the ErrorCode, with 0 for success.
const ApplicationController::MessageInfo ApplicationController::gMessageInfos[5] = {
    { "KVN_MESSAGE_APPLICATION_CLIENT_INIT", &ApplicationController::handleIPCClientInit },
    { "KVN_MESSAGE_APPLICATION_GET_MULT_DEV_ID", &ApplicationController::handleIPCClientGetMultDevID },
    { "KVN_MESSAGE_APPLICATION_GET_DEV_ID", &ApplicationController::handleIPCClientGetDevID },
    // A second launcher's start: the user asks for the window of the one that runs.
    { kShowGui, &ApplicationController::handleIPCShowGui },
    // The GUI ends on purpose (the user closed it, or it was told to quit).
    { "KVN_MESSAGE_APPLICATION_CLIENT_EXIT", &ApplicationController::handleIPCClientExit },
};

// The QCoreApplication must exist already, as the default GUI path is built from its folder.
ApplicationController::ApplicationController(QObject *parent)
    : QObject(parent)
    , m_guiCommand(QCoreApplication::applicationDirPath() + QStringLiteral("/Hubcontroller"))
{
}

// Releases neither the server nor the device thread; quit() does that and has to run first.
ApplicationController::~ApplicationController() = default;

// With a pass deadline of 5000 ms and no scaling this gives 2 * 5000 + 2000 = 12000 ms.
int ApplicationController::stopDeadlineMs()
{
    // The device thread's Clear waits for a pass of the watch thread, and may itself have been in one.
    return 2 * CDevMgr_linux::passDeadlineMs() + CTimeScale::interval(2000);
}

bool ApplicationController::start()
{
    CMainAppGlobal::loadSystemConfig();
    m_startWithOS = CMainAppGlobal::systemMapGet(QStringLiteral("General"), QStringLiteral("StartWithOS")).asBool();

    m_server = new IPCServer;
    // Listening comes before everything else, so a launcher that finds the name taken returns
    // without a device thread or system listener to undo.
    if (!m_server->startListen(QStringLiteral("applicationcontroller"))) {
        LOG << "cannot listen as applicationcontroller; is another launcher running?";
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &IPCServer::sigMessageReceived, this, &ApplicationController::handleIPCMessageIncoming);
    connect(m_server, &IPCServer::sigIPCServerDisconnected, this, &ApplicationController::iPCServerDisconnected);

    CSystemEventListener *listener = CSystemEventListener::instance();
    connect(listener, &CSystemEventListener::userLogon, this, &ApplicationController::systemEvent);
    connect(listener, &CSystemEventListener::powerEvent, this, &ApplicationController::systemEvent);
    listener->start(true);

    m_deviceThread = new CDevMgrThread;
    // Connected before the thread starts, so that its first reports are not lost.
    connect(m_deviceThread, &CDevMgrThread::DeviceAdd, this, &ApplicationController::DeviceAdd);
    connect(m_deviceThread, &CDevMgrThread::DeviceRemove, this, &ApplicationController::DeviceRemove);
    m_deviceThread->start();

    if (m_startWithOS) {
        m_startWithOS = false;
        startApp();
    }
    return true;
}

void ApplicationController::quit()
{
    LOG << "quit";
    // Set before anything closes: the disconnects that follow must not count as a lost GUI, and a
    // restart already scheduled checks this flag when its timer fires.
    m_quitting = true;
    if (m_deviceThread) {
        // A QThread must not be destroyed while it runs, so the object is deleted only when stop()
        // reports success. The pointer is cleared either way, which turns a late checkDevice()
        // into a no-op.
        if (m_deviceThread->stop(stopDeadlineMs()))
            delete m_deviceThread;
        else
            LOG << "device thread still running after the deadline; left alive";
        m_deviceThread = nullptr;
    }
    if (m_server) {
        // The clients are told to quit while their sockets are still open.
        m_server->broadcastMsg(pushText("KVN_MESSAGE_QUIT"));
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    CSystemEventListener *listener = CSystemEventListener::instance();
    // The listener is a shared instance that does not belong to this object, so only this object's
    // connections are cut.
    listener->disconnect(this);
    listener->stop();
}

void ApplicationController::handleIPCMessageIncoming(QString strDataValue, int nSocketID)
{
    LOG << "IPC message Incoming..." << strDataValue;
    CDataValue request;
    if (!request.parseToDataValue(strDataValue)) {
        LOG << "data value prase error!!!";
        return;
    }
    const QString type = request.mapGet(IpcKey::Type).asQString();
    for (const MessageInfo &info : gMessageInfos) {
        if (type != QLatin1String(info.name))
            continue;
        CDataValue response;
        const int code = (this->*info.handler)(request, response, nSocketID);
        CDataValue reply;
        reply.mapSet(IpcKey::ErrorCode, CDataValue(code));
        reply.mapSet(IpcKey::Type, CDataValue(type));
        const CDataValue &userData = request.mapGet(IpcKey::UserData);
        if (!userData.isNull())
            reply.mapSet(IpcKey::UserData, userData);
        // Data goes out only with code 0, so whatever a handler had filled in before it failed is
        // not sent.
        if (code == 0 && !response.isNull())
            reply.mapSet(IpcKey::ResponseData, response);
        // Lets the client pair the reply with its request.
        if (request.mapContains(IpcKey::RequestId))
            reply.mapSet(IpcKey::RequestId, request.mapGet(IpcKey::RequestId));
        const QString text = reply.parseToQString(0);
        LOG << "send data:" << text;
        if (m_server)
            m_server->sendResponse(text, nSocketID);
    }
}

int ApplicationController::handleIPCClientInit(CDataValue &request, CDataValue &, int socketId)
{
    const CDataValue &name = request.mapGet(IpcKey::UserData);
    // A name that is no string is not recorded, yet the reply still reports success.
    if (name.isString())
        m_clients[socketId] = name.asQString();
    return 0;
}

int ApplicationController::handleIPCClientGetDevID(CDataValue &request, CDataValue &response, int)
{
    const QString name = request.mapGet(IpcKey::UserData).mapGet("Name").asQString();
    const auto it = m_devices.constFind(name);
    if (it == m_devices.constEnd())
        return kCodeNotFound;
    // The answer is keyed by the requested name, so a request for "DATAPORT" gets a map with the
    // key "DATAPORT".
    response.mapSet(name, CDataValue(it.value()));
    return 0;
}

int ApplicationController::handleIPCClientGetMultDevID(CDataValue &request, CDataValue &response, int)
{
    const CDataValue &names = request.mapGet(IpcKey::UserData);
    if (!names.isArray())
        return kCodeBadData;
    const unsigned int count = names.arrayCount();
    unsigned int found = 0;
    for (unsigned int i = 0; i < count; ++i) {
        const CDataValue &element = names.arrayGet(i);
        if (!element.isString())
            continue;
        const QString name = element.asQString();
        const auto it = m_devices.constFind(name);
        // The request is all or nothing: one absent function fails it, even if earlier names were
        // found.
        if (it == m_devices.constEnd())
            return kCodeNotFound;
        response.mapSet(name, CDataValue(it.value()));
        ++found;
    }
    // Skipped elements show up here: for a present "MODEM" and a number, count is 2 and found is
    // 1, hence bad data. An empty array passes with 0.
    return found == count ? 0 : kCodeBadData;
}

int ApplicationController::handleIPCShowGui(CDataValue &, CDataValue &, int)
{
    // The user asked: a GUI left down after quick losses may try again.
    m_quickGuiLosses = 0;
    // An invalid timer makes the next loss count as 0, like the first one after the launcher's
    // start.
    m_sinceGuiRestart.invalidate();
    startApp();
    return 0;
}

int ApplicationController::handleIPCClientExit(CDataValue &, CDataValue &, int socketId)
{
    // Only marks the socket; the disconnect that follows uses the mark up.
    m_leavingClients.insert(socketId);
    return 0;
}

void ApplicationController::iPCServerDisconnected(int n)
{
    LOG << "iPCServerDisconnected " << n;
    // Taking the mark out keeps it from applying to a later client with the same socket id.
    const bool leaving = m_leavingClients.remove(n);
    if (!leaving && !m_quitting && m_clients.value(n) == QLatin1String(kGuiClientName))
        guiLost();
    FlushLog();
}

void ApplicationController::guiLost()
{
    const bool soonAfterRestart
        = m_sinceGuiRestart.isValid() && m_sinceGuiRestart.elapsed() < CTimeScale::interval(kGuiSteadyMs);
    // A GUI that lasted the steady time sets the count back to 0, so only losses in close
    // succession add up.
    m_quickGuiLosses = soonAfterRestart ? m_quickGuiLosses + 1 : 0;
    if (m_quickGuiLosses >= kMaxQuickGuiLosses) {
        LOG << "the GUI ended again soon after its restart; it waits for the modem or a new start";
        return;
    }
    LOG << "the GUI ended without its exit notice; it is started again";
    QTimer::singleShot(CTimeScale::interval(kGuiRestartMs), this, &ApplicationController::restartGui);
}

void ApplicationController::restartGui()
{
    if (m_quitting)
        return;
    // The steady time runs from the restart itself, not from the loss before it.
    m_sinceGuiRestart.start();
    startApp();
}

bool ApplicationController::showGuiOfRunningLauncher(int timeoutMs)
{
    IPCClient client(QStringLiteral("applicationcontroller"));
    if (!client.connectToServer())
        return false;
    QEventLoop loop;
    // Stays -1 when no answer comes in time, which makes the result false.
    int code = -1;
    connect(&client, &IPCClient::sigMessageReceived, &loop, [&](CDataValue *message) {
        // The running launcher repeats the request's type in its reply; other messages, such as a
        // broadcast, are passed over and the wait goes on.
        if (message->mapGet(IpcKey::Type).asQString() != QLatin1String(kShowGui))
            return;
        code = message->mapGet(IpcKey::ErrorCode).asInt();
        loop.quit();
    });
    // Set before the request is sent, so the loop ends even if the other side stays silent.
    QTimer::singleShot(CTimeScale::interval(timeoutMs), &loop, &QEventLoop::quit);
    client.messageSend(kShowGui, nullptr, nullptr);
    loop.exec();
    return code == 0;
}

void ApplicationController::DeviceAdd(int type, QString strName)
{
    const QString typeName = devTypeName(type);
    LOG << "DeviceAdd " << typeName;
    if (typeName.isEmpty())
        return;
    // The first name reported for a type is kept until that type is removed; a further one does
    // not replace it.
    if (!m_devices.contains(typeName))
        m_devices.insert(typeName, strName);
    // Type 2 is "DATAPORT"; its arrival starts the GUI even when the entry was already there.
    if (type == 2)
        startApp();
}

void ApplicationController::DeviceRemove(int type, QString)
{
    const QString typeName = devTypeName(type);
    LOG << "DeviceRemove " << typeName;
    m_devices.remove(typeName);
    if (type != 2)
        return;
    if (m_server) {
        const QString push = pushText("KVN_MESSAGE_RPT_DEVICE_UNPLUG");
        // Only clients that gave their name at init are in this map and get the unplug notice.
        for (auto it = m_clients.constBegin(); it != m_clients.constEnd(); ++it)
            m_server->sendResponse(push, it.key());
    }
    // Losing the data port counts as losing the whole modem, so the other functions are dropped
    // without waiting for their own removal.
    m_devices.clear();
}

void ApplicationController::startApp()
{
    LOG << "startApp " << m_guiCommand;
    startApplication(m_guiCommand);
}

void ApplicationController::systemEvent(bool b)
{
    LOG << "systemEvent " << b;
    // Logon and power events share this slot; only a true value leads to a device check, 3000 ms
    // later before scaling.
    if (b)
        QTimer::singleShot(CTimeScale::interval(kRecheckAfterEventMs), this, &ApplicationController::checkDevice);
}

void ApplicationController::checkDevice()
{
    if (m_deviceThread)
        m_deviceThread->checkDevice();
}
