/*
 * Connects IPC clients with a modem on an AT port. The main thread parses requests and posts them
 * as jobs to a context object on a worker thread, where the dispatcher finds the handler by name;
 * replies and reports are posted back to the main thread for the IPC server to send. Engine
 * callbacks for unsolicited lines, a lost port or a late answer become worker jobs too. A mutex
 * guards the pending and running lists, which both threads use. Plug-ins are loaded before their
 * init, the port job and listening, and are destroyed on the worker.
 */
#include "CDeviceHost.h"

#include "CBuiltinServices.h"
#include "CPortDiscovery.h"

#include "BusinessPluginBase.h"
#include "CBusinessDispatcher.h"
#include "CDataValue.h"
#include "CLogFile.h"
#include "CMainAppGlobal.h"
#include "CPersoManager.h"
#include "CTimeScale.h"
#include "DeviceHost_Global.h"
#include "IPCServer.h"
#include "IpcReplyCodes.h"
#include "records/SystemRecords.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPluginLoader>
#include <QtCore/QSemaphore>
#include <QtCore/QTimer>

#include <pwd.h>
#include <unistd.h>

CDeviceHost::CDeviceHost(const DeviceHostOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_server(new IPCServer(this))
    , m_workerContext(new QObject)
    , m_layer(&m_engine)
    , m_services(nullptr)
    , m_dispatcher(CBusinessDispatcher::defaultDispatcher())
{
    m_worker.setObjectName(QStringLiteral("DeviceHostWorker"));
    // The context object has no parent because Qt refuses to move an object with a parent to
    // another thread. Jobs posted to it wait until the worker's event loop runs.
    m_workerContext->moveToThread(&m_worker);
    m_services = new CBuiltinServices(&m_layer, m_dispatcher, [this] { return openPort(); });
    m_services->moveToThread(&m_worker);
    connect(m_server, &IPCServer::sigMessageReceived, this, &CDeviceHost::onMessage);
    m_dispatcher->setReportSink([this](const QByteArray &name, const CDataValue &data, int code) {
        sendReport(name, data, code);
    });
    m_dispatcher->setYieldHook([this](const QObject *busy) { serveWaiting(busy); });
    // The engine's handlers only post jobs, so the work never runs inside the engine's own
    // callback; portLost(), for one, closes that engine.
    m_engine.setUnsolicitedHandler([this](const QByteArray &line) {
        queueJob([this, line] { unsolicited(line); });
    });
    m_engine.setPortLostHandler([this] { queueJob([this] { portLost(); }); });
    m_engine.setLateAnswerHandler([this](const QByteArray &command, const AtReply &answer) {
        queueJob([this, command, answer] { lateAnswer(command, answer); });
    });
}

CDeviceHost::~CDeviceHost()
{
    // Calling this after an earlier stop() is harmless, as it returns at once. The sink and hook
    // are cleared next because their lambdas hold this object, while the dispatcher is not owned
    // here.
    stop();
    m_dispatcher->setReportSink(nullptr);
    m_dispatcher->setYieldHook(nullptr);
}

QString CDeviceHost::serverName()
{
    const passwd *pw = ::getpwuid(::geteuid());
    // getpwuid() gives null when the user id has no account entry; the number then stands in, so
    // id 1000 gives "1000_devicehost".
    QString user = pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::geteuid());
    return user + QStringLiteral("_devicehost");
}

QString CDeviceHost::setting(const char *key) const
{
    // A missing key gives an empty string, which pickPort() and loadPlugins() treat as not
    // configured.
    if (!CMainAppGlobal::systemMapContains(QStringLiteral("DeviceHost"), QLatin1String(key)))
        return QString();
    return CMainAppGlobal::systemMapGet(QStringLiteral("DeviceHost"), QLatin1String(key)).asQString();
}

bool CDeviceHost::start()
{
    // The conversion to the interface type happens before the pointer becomes a number, so a
    // reader that casts the number back to TInterfaceAtSublayer gets the right address even if
    // that base sits at an offset.
    const TInterfaceAtSublayer *api = &m_layer;
    DeviceHost_Global::instance()->setGlobalDataByKey(
        QStringLiteral("KEY_AT_LAYER_POINTER"), CDataValue(qint64(reinterpret_cast<quintptr>(api))));
    m_services->registerAll();
    m_worker.start();
    loadPlugins();
    // Jobs run in the order they are posted, so each plug-in's init is queued ahead of the first
    // attempt to open the port.
    for (BusinessPluginBase *plugin : m_plugins)
        queueJob([this, plugin] { plugin->init(&m_layer); });
    // A port that does not open is only logged: start() still succeeds and clients can connect
    // without a modem.
    queueJob([this] {
        const int result = openPort();
        if (result != AT_OK)
            Log("DeviceHost: the AT port is not ready (%d); the next device init tries again", result);
    });
    // Listening comes last, so request jobs are queued behind the init and port jobs. On failure
    // the worker is already running and still needs stop(), which the destructor calls.
    if (!m_server->startListen(serverName())) {
        Log("DeviceHost: cannot listen as %s", qPrintable(serverName()));
        return false;
    }
    Log("DeviceHost: listening as %s", qPrintable(serverName()));
    return true;
}

bool CDeviceHost::stop()
{
    // A repeated call does no work and gives the outcome so far: true after a full stop, false
    // after one that timed out.
    if (m_stopping)
        return m_stopped;
    m_stopping = true;
    m_server->close();
    if (m_worker.isRunning()) {
        // The semaphore is shared with the job because the job may still run after the wait below
        // has given up; a local one would be gone by then.
        auto done = std::make_shared<QSemaphore>();
        queueJob([this, done] {
            // Objects living on the worker are deleted there. The timer in particular must be
            // stopped by its own thread, so it is not left to die with its parent, which the main
            // thread deletes later.
            delete m_portWatch;
            m_portWatch = nullptr;
            // Plug-ins go before the engine closes, since init() gave them a pointer to the layer
            // that works on it.
            for (BusinessPluginBase *plugin : m_plugins)
                delete plugin;
            m_engine.close();
            delete m_services;
            m_services = nullptr;
            done->release();
        });
        if (!done->tryAcquire(1, CTimeScale::interval(5000))) {
            Log("DeviceHost: the running job did not end in time");
            return false;
        }
        m_worker.quit();
        m_worker.wait();
    }
    m_plugins.clear();
    // The worker has ended, so deleting its object from this thread is allowed. The null pointer
    // makes later queueJob() calls do nothing.
    delete m_workerContext;
    m_workerContext = nullptr;
    m_stopped = true;
    return true;
}

void CDeviceHost::loadPlugins()
{
    // The option wins over the setting, and the setting over the folder beside the executable.
    const QString folder = !m_options.pluginDir.isEmpty() ? m_options.pluginDir
        : !setting("PluginDir").isEmpty() ? setting("PluginDir")
        : QCoreApplication::applicationDirPath() + QStringLiteral("/DevicePlugins");
    const QDir dir(folder);
    // Sorting by name fixes the load order, which matters later: newMessage() and lateAnswer()
    // hand their work to the first plug-in in the list that has the slot.
    for (const QFileInfo &file : dir.entryInfoList(QDir::Files | QDir::System, QDir::Name)) {
        if (file.isSymLink()) {
            Log("DeviceHost: skipping the link %s", qPrintable(file.fileName()));
            continue;
        }
        if (!QLibrary::isLibrary(file.fileName()))
            continue;
        auto *loader = new QPluginLoader(file.absoluteFilePath(), this);
        QObject *root = loader->instance();
        // The cast gives null both for a library that failed to load and for a root object of
        // another type, so one branch handles both.
        auto *plugin = qobject_cast<BusinessPluginBase *>(root);
        if (!plugin) {
            Log("DeviceHost: %s offers no device-service plug-in: %s", qPrintable(file.fileName()),
                qPrintable(loader->errorString()));
            delete loader;
            continue;
        }
        // Only the thread an object currently lives in may move it away, so this is done here on
        // the main thread, before any job uses the plug-in.
        plugin->moveToThread(&m_worker);
        m_loaders << loader;
        m_plugins << plugin;
        Log("DeviceHost: loaded %s", qPrintable(file.fileName()));
    }
}

void CDeviceHost::queueJob(std::function<void()> job)
{
    if (!m_workerContext)
        return;
    // The queued connection is given explicitly so that a job posted from the worker itself waits
    // for the current one instead of running inside it.
    QMetaObject::invokeMethod(m_workerContext, std::move(job), Qt::QueuedConnection);
}

void CDeviceHost::onMessage(const QString &text, int socketId)
{
    if (m_stopping)
        return;
    CDataValue request;
    // Without a string type there is no handler to name, so the request is logged by length only
    // and gets no reply.
    if (!request.parseToDataValue(text) || !request.isObject()
        || !request.mapGet(IpcKey::Type).isString()) {
        Log("DeviceHost: dropped a request of %d characters from socket %d that does not parse",
            int(text.size()), socketId);
        return;
    }
    const QByteArray name = request.mapGet(IpcKey::Type).asQString().toUtf8();
    // Cancels are handled on the main thread at once. Queued as jobs they would wait behind the
    // very request they are meant to stop. Success is replied even when nothing matched.
    if (name == "MESSAGE_COMMON_CANCEL") {
        BLCancelMessage cancel;
        GetStructFromDataValue(request.mapGet(IpcKey::UserData), cancel);
        cancelRequest(cancel.name.toUtf8());
        m_server->reply(request, IpcReplyCode::Success, nullptr, socketId);
        return;
    }
    if (name == "NETWORK_SEARCH_CANCEL") {
        m_engine.abortCurrentCommand();
        m_server->reply(request, IpcReplyCode::Success, nullptr, socketId);
        return;
    }
    auto job = std::make_shared<Job>();
    job->name = name;
    job->request = request;
    job->socketId = socketId;
    {
        // The job enters the pending list before it is posted. The other way round, the worker
        // could finish it first and leave a stale entry behind.
        std::lock_guard<std::mutex> lock(m_jobMutex);
        m_pending.append(job);
    }
    queueJob([this, job] { runRequest(job); });
}

void CDeviceHost::serveWaiting(const QObject *busy)
{
    // Once deep only, and never while stopping: the stop job deletes the plug-ins.
    if (m_serving || m_stopping)
        return;
    QList<std::shared_ptr<Job>> waiting;
    {
        // The loop works on a copy because runRequest() takes this same mutex and removes entries
        // from m_pending. With one request waiting for the busy plug-in and one for another, the
        // second runs now and the first stays; the second's own queued job later finds it started
        // and returns.
        std::lock_guard<std::mutex> lock(m_jobMutex);
        waiting = m_pending;
    }
    m_serving = true;
    for (const std::shared_ptr<Job> &job : qAsConst(waiting)) {
        // The busy plug-in's own requests wait: its state is in the middle of the long one.
        if (!m_stopping && m_dispatcher->receiverOf(job->name) != busy)
            runRequest(job);
    }
    m_serving = false;
}

void CDeviceHost::cancelRequest(const QByteArray &name)
{
    // The lock is held through the dispatcher's cancel, so the request cannot leave m_running
    // between being found and being cancelled.
    std::lock_guard<std::mutex> lock(m_jobMutex);
    for (int i = m_running.size() - 1; i >= 0; --i) {
        if (m_running.at(i)->name == name) {
            m_dispatcher->cancel(name);
            return;
        }
    }
    // Entries already marked are passed over, so two cancels for one name stop two waiting
    // requests, the oldest first.
    for (const std::shared_ptr<Job> &job : m_pending) {
        if (job->name == name && !job->cancel) {
            job->cancel = true;  // set just before its handler starts
            return;
        }
    }
    Log("DeviceHost: a cancel for %s found nothing to stop", name.constData());
}

void CDeviceHost::runRequest(const std::shared_ptr<Job> &job)
{
    {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        // Check, move and cancel hand-over happen under one lock, so cancelRequest() sees the job
        // either as pending or as running, never between the two.
        if (job->started)
            return;  // already served while another request let it through
        job->started = true;
        m_pending.removeOne(job);
        m_running.append(job);
        if (job->cancel)
            m_dispatcher->cancel(job->name);
    }
    const CDataValue &request = job->request;
    const int socketId = job->socketId;
    CDataValue data = request.mapContains(IpcKey::UserData) ? request.mapGet(IpcKey::UserData) : CDataValue();
    CDataValue answer;
    // The mutex is free during the handler, because the handler can yield into serveWaiting(),
    // which locks it and comes back into runRequest().
    const int code = m_dispatcher->invoke(job->name, data, answer);
    {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        m_running.removeOne(job);
    }
    // The lambda copies the request and answer, since the locals are gone when the main thread
    // runs it. Reports the handler sent from the worker were posted earlier and so go out before
    // this reply.
    QMetaObject::invokeMethod(this, [this, request, code, answer, socketId] {
        m_server->reply(request, code, answer.isNull() ? nullptr : &answer, socketId);
    }, Qt::QueuedConnection);
}

void CDeviceHost::sendReport(const QByteArray &name, const CDataValue &data, int code)
{
    CDataValue message(VALUE_TYPE_MAP);
    message.mapSet(IpcKey::Type, CDataValue(QString::fromUtf8(name)));
    message.mapSet(IpcKey::ErrorCode, CDataValue(code));
    if (!data.isNull())
        message.mapSet(IpcKey::ResponseData, data);
    // The message becomes text on the calling thread, so only a string crosses to the main thread.
    const QString text = message.parseToQString();
    QMetaObject::invokeMethod(this, [this, text] { m_server->broadcastMsg(text); },
                              Qt::QueuedConnection);
}

CPortDiscovery CDeviceHost::portDiscovery() const
{
    // A fresh object is built on each call, so each search asks for the configuration's patterns
    // again.
    CPortDiscovery discovery;
    discovery.setDevRoot(m_options.devRoot);
    discovery.setNetRoot(m_options.netRoot);
    discovery.setPatterns(CPortDiscovery::patternsFromConfig(
        CPersoManager::systemInstance()->getConfigData(QStringLiteral("DeviceID"))));
    return discovery;
}

QString CDeviceHost::pickPort(const QString &option, const char *key, const std::function<QString()> &find) const
{
    if (!option.isEmpty())
        return option;
    // find() runs only when both the option and the setting are empty, so a configured port costs
    // no folder scan. A configured name is returned without checking that it exists.
    const QString configured = setting(key);
    return configured.isEmpty() ? find() : configured;
}

QString CDeviceHost::findAtPort(const CPortDiscovery &discovery) const
{
    return pickPort(m_options.atPort, "AtPort", [&] { return discovery.findTty(CPortDiscovery::DataPort); });
}

int CDeviceHost::openPort()
{
    const CPortDiscovery discovery = portDiscovery();
    const QString atPort = findAtPort(discovery);
    const QString modemPort = pickPort(m_options.modemPort, "ModemPort",
                                       [&] { return discovery.findTty(CPortDiscovery::ModemPort); });
    const QString ndis = pickPort(m_options.ndisInterface, "NdisInterface", [&] { return discovery.findInterface(); });
    // The ID comes from the resolved node, falling back to the AT port: a link leading to
    // /dev/ttyUSB2 gives "MODEM.ttyUSB2". A path that does not exist resolves to empty and gives
    // an empty ID.
    const QString modemNode = QFileInfo(modemPort.isEmpty() ? atPort : modemPort).canonicalFilePath();
    DeviceHost_Global::instance()->setDeviceIDByDeviceName(QStringLiteral("MODEM"),
                                                          CPortDiscovery::modemId(modemNode));
    DeviceHost_Global::instance()->setDeviceIDByDeviceName(QStringLiteral("NDIS"),
                                                          CPortDiscovery::ndisId(ndis));
    // Both device IDs are already set here, so the network interface is known even without an AT
    // port.
    if (atPort.isEmpty()) {
        Log("DeviceHost: no AT port found");
        return AT_NOT_READY;
    }
    QString error;
    if (!m_engine.open(atPort, &error)) {
        Log("DeviceHost: %s", qPrintable(error));
        return AT_NOT_READY;
    }
    Log("DeviceHost: AT port %s open", qPrintable(atPort));
    m_layer.portOpened();
    // The engine stays open when this fails; watchPort() closes it before its next try.
    return m_layer.initialise();
}

void CDeviceHost::portLost()
{
    Log("DeviceHost: the modem is gone");
    m_engine.close();
    for (BusinessPluginBase *plugin : m_plugins)
        plugin->reset();
    DeviceHost_Global::instance()->setDeviceIDByDeviceName(QStringLiteral("MODEM"), QString());
    DeviceHost_Global::instance()->setDeviceIDByDeviceName(QStringLiteral("NDIS"), QString());
    if (m_services)
        m_services->portLost();
    // A port can vanish without a USB unplug (a modem resetting itself, a driver dropping the
    // port): the pages learn it from here, as they would from the launcher.
    sendReport(DeviceGoneReport, CDataValue(), 0);
    // The timer is created on first use because this runs on the worker, and a timer must be
    // started from the thread it lives in.
    if (!m_portWatch) {
        m_portWatch = new QTimer(m_workerContext);
        QObject::connect(m_portWatch, &QTimer::timeout, m_workerContext, [this] { watchPort(); });
    }
    m_portWatch->start(CTimeScale::interval(PortWatchMs));
}

void CDeviceHost::watchPort()
{
    if (m_engine.isOpen()) {
        // A device init opened it meanwhile; its reply tells the pages.
        m_portWatch->stop();
        return;
    }
    const CPortDiscovery discovery = portDiscovery();
    const QString atPort = findAtPort(discovery);
    // An option or setting can name a port that is still absent, so its existence is checked
    // before openPort() is tried and logs a failure each round.
    if (atPort.isEmpty() || !QFileInfo::exists(atPort))
        return;
    if (openPort() != AT_OK) {
        // Present but not answering yet (still starting): the next look tries again.
        m_engine.close();
        return;
    }
    m_portWatch->stop();
    Log("DeviceHost: the modem is back on %s", qPrintable(atPort));
    sendReport(DeviceBackReport, CDataValue(), 0);
}

void CDeviceHost::unsolicited(const QByteArray &line)
{
    // Stored-message and stored status-report indications share one path to a plug-in; other lines
    // go to the built-in services.
    if (line.startsWith("+CMTI:") || line.startsWith("+CDSI:"))
        newMessage(line);
    else if (m_services)
        m_services->handleUnsolicited(line);
}

void CDeviceHost::lateAnswer(const QByteArray &command, const AtReply &answer)
{
    QString number;
    QString text;
    // The answer's serial ties it to a send whose outcome was left open. Late answers to other
    // commands end here.
    if (!m_layer.takeUnsettledSend(answer.serial, &number, &text))
        return;
    if (!CAtSublayer::sentLate(answer)) {
        Log("DeviceHost: the send that timed out did not go out (%d)", answer.result);
        return;
    }
    Log("DeviceHost: the send that timed out went out late (%s)", CAtEngine::maskForTrace(command, command).constData());
    for (BusinessPluginBase *plugin : m_plugins) {
        // The lookup compares the full normalised signature, so a plug-in whose slot has other
        // parameter types is passed over without an error.
        if (plugin->metaObject()->indexOfMethod("handleReportSentLate(QString,QString,CDataValue*)") < 0)
            continue;
        CDataValue record;
        int code = -1;
        // A direct call is needed for the return value and for the pointer to the local record.
        // The code stays -1 when the call itself fails, so that case is logged too.
        const bool called = QMetaObject::invokeMethod(
            plugin, "handleReportSentLate", Qt::DirectConnection, Q_RETURN_ARG(int, code),
            Q_ARG(QString, number), Q_ARG(QString, text), Q_ARG(CDataValue *, &record));
        if (called && code == 0)
            sendReport(SentLateReport, record, 0);
        else
            Log("DeviceHost: the late send is not reported (%d)", code);
        return;
    }
}

void CDeviceHost::newMessage(const QByteArray &line)
{
    for (BusinessPluginBase *plugin : m_plugins) {
        if (plugin->metaObject()->indexOfMethod("handleReportCmti(QString,CDataValue*)") < 0)
            continue;
        CDataValue record;
        int code = -1;
        const bool called = QMetaObject::invokeMethod(
            plugin, "handleReportCmti", Qt::DirectConnection, Q_RETURN_ARG(int, code),
            Q_ARG(QString, QString::fromLatin1(line)), Q_ARG(CDataValue *, &record));
        if (called && code == 0)
            sendReport("MESSAGE_RPT_RECEIVE_SMS", record, 0);
        else
            Log("DeviceHost: new message not reported (%d)", code);
        // The first plug-in with the slot settles the matter, even if it reports an error; no
        // other one is tried.
        return;
    }
    Log("DeviceHost: new message left on the SIM; no plug-in takes it");
}
