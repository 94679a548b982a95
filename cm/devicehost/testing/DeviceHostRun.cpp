/*
 * Runs DeviceHost and a simulated modem as child processes for a test and drives both ends of the
 * conversation. The modem is launched first, because its terminal path can be an argument of
 * DeviceHost; then DeviceHost is started and probed until it answers, and the process's
 * MessageCenter is linked to it through an IPCClient. Requests go out through the message centre,
 * and replies land in one recorder list that is searched by index. Commands to the modem take a
 * separate control socket. A failing start-up step goes through fail(), which keeps the error text
 * and tears down whatever already runs.
 */
#include "DeviceHostRun.h"

#include "CDeviceHost.h"

#include "IPCClient.h"
#include "IpcEndpoint.h"
#include "IpcReplyCodes.h"
#include "MessageCenter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QLocalSocket>
#include <QtTest/QTest>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Generous bounds: other builds and tests share the machine.
constexpr int StartMs = 30000;
// Applied once after SIGTERM and again after SIGKILL, so ending a stubborn child can take up to 20
// s.
constexpr int StopMs = 10000;
// Counted separately for connecting and for the answer, so one modem() call can block for about
// twice this time.
constexpr int ControlMs = 10000;

// The link DeviceHost finds the modem by when the run discovers the port.
const char PortLink[] = "serial/by-id/usb-Simulated_SD-100-if02";
// The leading ".*" lets the pattern match below the run's own device folder. It is all lower case
// while the link has capitals, so it matches only where case is ignored or the path is lowered
// first.
const char PortPattern[] = ".*/serial/by-id/usb-simulated_sd-100-if0[0-9]";

// SIGTERM by process id, SIGKILL when it does not end in time; reaps the child.
void stopChild(QProcess &process, qint64 pid)
{
    // Also covers a child that was never started, and makes a repeated stop() harmless: once a
    // child is reaped, its pid may belong to another process.
    if (process.state() == QProcess::NotRunning)
        return;
    // kill() with pid 0 would signal the test's whole process group, so an unset pid must not get
    // through.
    if (pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    if (process.waitForFinished(StopMs))
        return;
    if (pid > 0)
        ::kill(pid_t(pid), SIGKILL);
    process.waitForFinished(StopMs);
}

} // namespace

// QProcess calls this in the child between fork and exec, and the setting survives the exec. The
// kernel ties the signal to the thread that created the child, so start a run from a thread that
// lives as long as the test.
void DeviceHostRunChild::setupChildProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

DeviceHostRun::DeviceHostRun()
    : DeviceHostRun(Options())
{
}

// Prepares folders, plug-ins and environment but starts no process. A constructor cannot return a
// failure, so problems are kept in m_setupError, which start(), startModem() and startHost()
// report before doing anything else. m_env is declared before m_recorder, so the private
// environment is in place when the recorder is given the message centre.
DeviceHostRun::DeviceHostRun(const Options &options)
    : m_options(options)
    , m_recorder(new MessageRecorder(MessageCenter::defaultCenter()))
{
    for (const QString &sub : {pluginFolder(), deviceFolder() + QStringLiteral("/serial/by-id"), netFolder()})
        QDir().mkpath(sub);
    for (const QString &plugin : m_options.plugins) {
        // QFile::copy() never overwrites, so two plug-ins with the same file name from different
        // folders make the second copy fail, and the run with it.
        if (!QFile::copy(plugin, pluginFolder() + QLatin1Char('/') + QFileInfo(plugin).fileName()))
            m_setupError = QStringLiteral("cannot copy the plug-in %1").arg(plugin);
    }
    // Checked last so that it replaces a copy error, which would only be a consequence of the
    // missing folders.
    if (!m_env.isValid())
        m_setupError = QStringLiteral("cannot create the run's folders");
    m_hostEnv = QProcessEnvironment::systemEnvironment();
    // The log must be on: hostLog() reads it for error texts, and servingHostPids() finds other
    // copies to stop through it.
    m_hostEnv.insert(QStringLiteral("CM_LOG"), QStringLiteral("1"));
    if (m_options.debugLog)
        m_hostEnv.insert(QStringLiteral("CM_LOG_DEBUG"), QStringLiteral("1"));
    // These reports come unasked, so they are watched from the start; one that arrives before a
    // test first waits for it is still recorded.
    for (const char *name : {"MESSAGE_RPT_RECEIVE_USSD", "MESSAGE_SAT_PROACTIVE_CMD", "MESSAGE_RPT_RECEIVE_SMS"})
        watch(name);
}

DeviceHostRun::~DeviceHostRun()
{
    stop();
}

QString DeviceHostRun::defaultScenario()
{
    return QStringLiteral(MODEMSIM_DEFAULT_SCENARIO);
}

// Each script becomes one "Ussd" entry whose "Answers" array holds a single answer. The entries
// are added to those the shipped scenario already has, and nothing is written when that scenario
// cannot be read.
bool DeviceHostRun::writeScenario(const QString &path, const QList<UssdScript> &ussd)
{
    CDataValue scenario;
    if (!scenario.readFile(defaultScenario()))
        return false;
    for (const UssdScript &script : ussd) {
        CDataValue answer;
        answer.mapSet("Status", CDataValue(script.status));
        answer.mapSet("Text", CDataValue(script.text));
        answer.mapSet("Dcs", CDataValue(script.dcs));
        answer.mapSet("DelayMs", CDataValue(script.delayMs));
        CDataValue answers(VALUE_TYPE_ARRAY);
        answers.arrayAppend(answer);
        CDataValue entry;
        entry.mapSet("Request", CDataValue(script.request));
        entry.mapSet("Answers", answers);
        scenario.mapGet("Ussd").arrayAppend(entry);
    }
    return scenario.saveFileAs(path);
}

QStringList DeviceHostRun::buildPlugins()
{
    QStringList out;
    const QDir dir(QStringLiteral(DEVICEHOST_BUILD_PLUGIN_DIR));
    // Sorting by name keeps the order the same from run to run. A missing or empty folder gives an
    // empty list, so the run then starts without plug-ins instead of failing.
    for (const QFileInfo &file : dir.entryInfoList({QStringLiteral("*.so")}, QDir::Files, QDir::Name))
        out << file.absoluteFilePath();
    return out;
}

QString DeviceHostRun::hostProgram()
{
    return QStringLiteral(DEVICEHOST_PROGRAM);
}

QString DeviceHostRun::modemProgram()
{
    return QStringLiteral(MODEMSIM_PROGRAM);
}

QString DeviceHostRun::pluginFolder() const
{
    return rootPath() + QStringLiteral("/plugins");
}

QString DeviceHostRun::deviceFolder() const
{
    return rootPath() + QStringLiteral("/dev");
}

QString DeviceHostRun::netFolder() const
{
    return rootPath() + QStringLiteral("/net");
}

// The caller builds the message before stop() runs, so exit codes and log text in it describe the
// process as it failed. The false result lets callers write "return fail(...)".
bool DeviceHostRun::fail(const QString &error)
{
    m_error = error;
    stop();
    return false;
}

bool DeviceHostRun::start()
{
    if (!m_setupError.isEmpty())
        return fail(m_setupError);
    // startModem() has already been through fail(), so its error text must not be replaced here.
    if (!m_options.scenario.isEmpty() && !startModem())
        return false;
    if (m_options.discoverPort && !writeAtPortPattern(QLatin1String(PortPattern)))
        return fail(QStringLiteral("cannot write the operator configuration"));
    // The test's own arguments come last, and QCommandLineParser::value() gives the last value of
    // a repeated option. With hostArguments {"--time-scale", "1"}, DeviceHost therefore runs at 1
    // although the run's 0.1 stands earlier in the list.
    return startHost(standardHostArguments() + m_options.hostArguments) && linkPages();
}

QStringList DeviceHostRun::standardHostArguments() const
{
    // The run's own device and network folders: nothing of the machine is found by mistake.
    QStringList arguments{QStringLiteral("--plugin-dir"), pluginFolder(), QStringLiteral("--time-scale"),
                          QString::number(m_options.timeScale), QStringLiteral("--dev-root"), deviceFolder(),
                          QStringLiteral("--net-root"), netFolder()};
    // The path is taken at the moment of the call, so restartHost() after a "plug" passes the new
    // terminal. With discoverPort the option is left out, as DeviceHost has to find the port
    // itself.
    if (!m_options.scenario.isEmpty() && !m_options.discoverPort)
        arguments << QStringLiteral("--at-port") << m_modemPath;
    return arguments;
}

bool DeviceHostRun::startModem()
{
    if (!m_setupError.isEmpty())
        return fail(m_setupError);
    // The scenario with the run's PIN check, in the run's own folder.
    CDataValue scenario;
    if (!scenario.readFile(m_options.scenario))
        return fail(QStringLiteral("cannot read the scenario %1: %2").arg(m_options.scenario, CDataValue::lastError()));
    CDataValue sim = scenario.mapGet("Sim");
    // A scenario without a "Sim" map gets a new one; an existing map keeps its other keys, and
    // only "PinCheck" is replaced.
    if (!sim.isObject())
        sim = CDataValue(VALUE_TYPE_MAP);
    sim.mapSet("PinCheck", CDataValue(m_options.pinCheck));
    scenario.mapSet("Sim", sim);
    const QString scenarioPath = rootPath() + QStringLiteral("/scenario.xml");
    if (!scenario.saveFileAs(scenarioPath))
        return fail(QStringLiteral("cannot write the scenario: %1").arg(CDataValue::lastError()));

    QStringList arguments{QStringLiteral("--scenario"), scenarioPath, QStringLiteral("--control"),
                          rootPath() + QStringLiteral("/modemsim.control"), QStringLiteral("--time-scale"),
                          QString::number(m_options.timeScale)};
    if (m_options.discoverPort)
        arguments << QStringLiteral("--link") << modemLink();
    // Only stderr is passed through: stdout has to stay readable here, because the terminal's path
    // arrives on it.
    m_modem.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_modem.start(modemProgram(), arguments);
    if (!m_modem.waitForStarted(StartMs))
        return fail(QStringLiteral("cannot start modemsim: %1").arg(m_modem.errorString()));
    m_modemPid = m_modem.processId();
    // The first line is the terminal's path, printed once the modem serves and the control socket listens.
    QElapsedTimer timer;
    timer.start();
    // Waiting in slices of 200 ms lets the loop notice soon that the modem has ended, instead of
    // sitting out the full StartMs.
    while (!m_modem.canReadLine() && m_modem.state() == QProcess::Running && timer.elapsed() < StartMs)
        m_modem.waitForReadyRead(200);
    m_modemPath = QString::fromLocal8Bit(m_modem.readLine()).trimmed();
    if (m_modemPath.isEmpty())
        return fail(QStringLiteral("modemsim did not start (exit code %1)").arg(m_modem.exitCode()));
    return true;
}

// Only the modem is replaced. DeviceHost runs on and, without discoverPort, still holds the path
// it was given at its own start.
bool DeviceHostRun::restartModem()
{
    stopChild(m_modem, m_modemPid);
    // startModem() can fail before it sets a new pid; modemPid() then gives 0 and not the number
    // of the ended process.
    m_modemPid = 0;
    return startModem();
}

QString DeviceHostRun::modemLink() const
{
    if (!m_options.discoverPort)
        return QString();
    return deviceFolder() + QLatin1Char('/') + QLatin1String(PortLink);
}

bool DeviceHostRun::startHost(const QStringList &arguments)
{
    if (!m_setupError.isEmpty())
        return fail(m_setupError);
    m_host.setProcessEnvironment(m_hostEnv);
    m_host.setProcessChannelMode(QProcess::ForwardedChannels);
    m_host.start(hostProgram(), arguments);
    if (!m_host.waitForStarted(StartMs))
        return fail(QStringLiteral("cannot start DeviceHost: %1").arg(m_host.errorString()));
    m_hostPid = m_host.processId();
    // It listens only once it holds its single-instance lock: a server that answers is both.
    QElapsedTimer timer;
    timer.start();
    const QString server = IpcEndpoint::socketPath(CDeviceHost::serverName());
    for (;;) {
        // Checked before each probe, so a DeviceHost that ends at start is reported at once and
        // not after StartMs. Exit code 0 here can mean that another copy held the single-instance
        // lock.
        if (m_host.state() != QProcess::Running)
            return fail(QStringLiteral("DeviceHost ended at start (exit code %1)\n%2").arg(m_host.exitCode()).arg(hostLog()));
        QLocalSocket probe;
        probe.connectToServer(server);
        if (probe.waitForConnected(1000)) {
            probe.disconnectFromServer();
            return true;
        }
        if (timer.elapsed() > StartMs)
            return fail(QStringLiteral("DeviceHost does not serve\n%1").arg(hostLog()));
        QTest::qWait(50);  // the event loop runs meanwhile
    }
}

bool DeviceHostRun::restartHost()
{
    // Destroying the client also drops its connections to the message centre, so requests posted
    // meanwhile do not go to the dead link.
    m_client.reset();
    // Nothing is killed here; the test must already have done that. The state is tested first
    // because waitForFinished() returns false for a process that is no longer running.
    if (m_host.state() != QProcess::NotRunning && !m_host.waitForFinished(StartMs))
        return fail(QStringLiteral("DeviceHost did not end"));
    return startHost(standardHostArguments() + m_options.hostArguments) && linkPages();
}

bool DeviceHostRun::linkPages()
{
    m_client.reset(new IPCClient(CDeviceHost::serverName()));
    MessageCenter *center = MessageCenter::defaultCenter();
    // Both directions are connected before connectToServer(), so that a message arriving right
    // after the connection is made is not missed.
    QObject::connect(center, &MessageCenter::sigDeviceMessageSend, m_client.get(), &IPCClient::messageSend);
    QObject::connect(m_client.get(), &IPCClient::sigMessageReceived, center, &MessageCenter::messageReceived);
    QElapsedTimer timer;
    timer.start();
    while (!m_client->connectToServer()) {
        if (timer.elapsed() > StartMs)
            return fail(QStringLiteral("cannot connect to DeviceHost"));
        QTest::qWait(50);  // the event loop runs meanwhile
    }
    return true;
}

void DeviceHostRun::stop()
{
    // The link first, so that the pages see it go as they would with a real DeviceHost ending.
    if (m_client) {
        m_client->disconnectFromServer();
        // Lets the event loop deliver what the disconnect queued while the client still exists.
        QCoreApplication::processEvents();
        m_client.reset();
    }
    stopChild(m_host, m_hostPid);
    // Other copies go after the run's own and before the modem, so that they still have their port
    // while they end.
    stopServingHosts();
    stopChild(m_modem, m_modemPid);
}

// A line beginning "[4711:4712]" that contains "DeviceHost: listening as" yields 4711. The log
// keeps the lines of copies that have ended, so a pid listed here need not be alive;
// stopServingHosts() checks that itself.
QList<qint64> DeviceHostRun::servingHostPids() const
{
    // Log lines start with "[pid:tid]".
    static const QRegularExpression line(QStringLiteral("\\[(\\d+):\\d+\\] .*DeviceHost: listening as"));
    QList<qint64> pids;
    auto it = line.globalMatch(hostLog());
    while (it.hasNext())
        pids.append(it.next().captured(1).toLongLong());
    return pids;
}

// Copies that Hubcontroller or the launcher started are no children of the test: they are ended by
// the pid they logged, once it is checked to still be a DeviceHost.
void DeviceHostRun::stopServingHosts()
{
    // The link target is empty once the process is gone and names another program if the pid was
    // reused, so both cases count as ended.
    const auto isHost = [](qint64 pid) {
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        return QFileInfo(exe).fileName() == QLatin1String("DeviceHost");
    };
    QList<qint64> running;
    for (qint64 pid : servingHostPids()) {
        if (pid != m_hostPid && isHost(pid) && ::kill(pid_t(pid), SIGTERM) == 0)
            running.append(pid);
    }
    QElapsedTimer timer;
    timer.start();
    while (!running.isEmpty()) {
        // These processes are not children of the test and cannot be waited for, so their end is
        // found by polling /proc.
        running.erase(std::remove_if(running.begin(), running.end(), [&](qint64 pid) { return !isHost(pid); }),
                      running.end());
        if (running.isEmpty())
            break;
        // After SIGKILL the loop ends without waiting for the processes to disappear.
        if (timer.elapsed() > StopMs) {
            for (qint64 pid : running)
                ::kill(pid_t(pid), SIGKILL);
            break;
        }
        QTest::qWait(20);
    }
}

void DeviceHostRun::watch(const char *name)
{
    if (m_watched.contains(name))
        return;
    m_watched.insert(name);
    m_recorder->watchDevice(name);
}

// The recorded posts are searched before the time is checked, so a delivery already in the list is
// found even with a time-out of 0. To wait for the next one of the same name, pass the returned
// index plus one: after 3, pass 4.
int DeviceHostRun::waitFor(const char *name, int from, int timeoutMs)
{
    watch(name);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const QList<MessageRecorder::Post> posts = m_recorder->posts();
        for (int i = qMax(0, from); i < posts.size(); ++i)
            if (posts.at(i).name == name)
                return i;
        if (timer.elapsed() > timeoutMs)
            return -1;
        // The event loop has to run here, or the link could not receive the awaited message.
        QTest::qWait(5);
    }
}

CDataValue DeviceHostRun::call(const char *name, const CDataValue &data, const char *tag, int timeoutMs)
{
    watch(name);
    // Taken before posting, so an older reply of the same name is skipped: with five posts
    // recorded, the search starts at index 5. Replies are matched by name alone; the tag is not
    // compared.
    const int from = m_recorder->posts().size();
    MessageCenter::defaultCenter()->postDeviceMessage(name, data.isNull() ? nullptr : &data, tag);
    const int at = waitFor(name, from, timeoutMs);
    return at < 0 ? CDataValue() : m_recorder->posts().at(at).data;
}

int DeviceHostRun::code(const CDataValue &reply)
{
    return reply.mapGet(IpcKey::ErrorCode).asInt();
}

CDataValue DeviceHostRun::answer(const CDataValue &reply)
{
    return reply.mapGet(IpcKey::ResponseData);
}

// Opens a new connection for each command and exchanges one line each way. Failures of the
// connection itself are also returned as "ERROR" lines, so callers need to test only for "OK".
QString DeviceHostRun::modem(const QString &command)
{
    QLocalSocket socket;
    socket.connectToServer(rootPath() + QStringLiteral("/modemsim.control"));
    if (!socket.waitForConnected(ControlMs))
        return QStringLiteral("ERROR no connection to modemsim");
    socket.write(command.toUtf8() + '\n');
    QElapsedTimer timer;
    timer.start();
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState && timer.elapsed() < ControlMs)
        socket.waitForReadyRead(200);
    // Tests the buffer and not the reason the loop ended, so an answer that arrived just before
    // the modem closed the connection still counts.
    if (!socket.canReadLine())
        return QStringLiteral("ERROR no answer from modemsim");
    const QString answer = QString::fromUtf8(socket.readLine()).trimmed();
    // "plug" answers with the new terminal.
    if (command.trimmed() == QLatin1String("plug") && answer.startsWith(QLatin1String("OK ")))
        m_modemPath = answer.mid(3).trimmed();
    return answer;
}

bool DeviceHostRun::deliverSms(const QString &from, const QString &text)
{
    return modem(QStringLiteral("deliver %1 %2").arg(from, text)).startsWith(QLatin1String("OK"));
}

bool DeviceHostRun::sendUssd(int status, const QString &text, int dcs)
{
    // The data coding goes before the text, unlike in the parameter list, because the text may
    // contain spaces and must come last: sendUssd(1, "Menu", 15) sends "ussd 1 15 Menu".
    return modem(QStringLiteral("ussd %1 %2 %3").arg(status).arg(dcs).arg(text)).startsWith(QLatin1String("OK"));
}

bool DeviceHostRun::sendProactiveCommand(int number, const QString &text)
{
    return modem(QStringLiteral("stk %1 %2").arg(number).arg(text)).startsWith(QLatin1String("OK"));
}

bool DeviceHostRun::addFault(const QString &rule)
{
    return modem(QStringLiteral("fault ") + rule).startsWith(QLatin1String("OK"));
}

bool DeviceHostRun::clearFaults()
{
    return modem(QStringLiteral("fault-clear")).startsWith(QLatin1String("OK"));
}

CDataValue DeviceHostRun::modemState()
{
    // The counter gives each dump its own file, so a failed dump cannot leave an older state to be
    // read as the new one.
    const QString path = rootPath() + QStringLiteral("/dump-%1.xml").arg(++m_dumps);
    CDataValue state;
    if (!modem(QStringLiteral("dump ") + path).startsWith(QLatin1String("OK")) || !state.readFile(path))
        return CDataValue();
    QFile::remove(path);
    return state;
}

QStringList DeviceHostRun::ussdRequests()
{
    // Each of these three queries takes a fresh dump, so values from two calls can belong to
    // different moments.
    const CDataValue requests = modemState().mapGet("Log").mapGet("UssdRequests");
    QStringList out;
    for (unsigned int i = 0; i < requests.arrayCount(); ++i)
        out << requests.arrayGet(i).asQString();
    return out;
}

int DeviceHostRun::ussdCancels()
{
    return modemState().mapGet("Log").mapGet("UssdCancels").asInt();
}

bool DeviceHostRun::ussdSessionOpen()
{
    return modemState().mapGet("Log").mapGet("UssdSessionOpen").asBool();
}

QString DeviceHostRun::hostLog() const
{
    QFile file(m_env.logFolder() + QStringLiteral("/DeviceHost.log"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool DeviceHostRun::writeHostSettings(const CDataValue &group)
{
    // The root starts empty, so the whole SystemConfig.xml is replaced and groups written to it
    // earlier are lost.
    CDataValue root(VALUE_TYPE_MAP);
    root.mapSet("DeviceHost", group);
    const QString folder = m_env.configHome() + QStringLiteral("/zul-zadizo");
    return QDir().mkpath(folder) && root.saveFileAs(folder + QStringLiteral("/SystemConfig.xml"));
}

bool DeviceHostRun::writeAtPortPattern(const QString &pattern)
{
    CDataValue root;
    // The existing configuration is read first so that its other settings survive; only "DeviceID"
    // is replaced.
    if (!root.readFile(m_env.dataPath() + QStringLiteral("/OperatorConfig.xml")))
        root = CDataValue(VALUE_TYPE_MAP);
    // The nesting built here is "SYSTEM MODULE" > "DeviceID" > "mac" > a list with one map, whose
    // "dev_id" is itself a list holding the pattern.
    CDataValue entry(VALUE_TYPE_MAP), ids(VALUE_TYPE_ARRAY), list(VALUE_TYPE_ARRAY), deviceId(VALUE_TYPE_MAP);
    ids.arrayAppend(CDataValue(pattern));
    entry.mapSet("id", CDataValue(1));
    entry.mapSet("type", CDataValue(2));
    entry.mapSet("dev_id", ids);
    list.arrayAppend(entry);
    deviceId.mapSet("mac", list);
    CDataValue system = root.mapGet("SYSTEM MODULE");
    if (!system.isObject())
        system = CDataValue(VALUE_TYPE_MAP);
    system.mapSet("DeviceID", deviceId);
    root.mapSet("SYSTEM MODULE", system);
    // Written directly: ScopedCmEnvironment's writer would reset the message centre's links.
    return root.saveFileAs(m_env.dataPath() + QStringLiteral("/OperatorConfig.xml"));
}
