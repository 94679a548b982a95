/*
 * Lays out a temporary folder tree around a ScopedCmEnvironment, launches Hubcontroller in it as a
 * child process and reads back what the run left behind. A constructor makes the folders and, if
 * the world has its own program folder, copies the executable there. The tree is then filled with
 * plug-ins, configuration and a DeviceHost before start or run, because the child's environment is
 * composed at launch. Afterwards the trace and log files are read afresh on each call, so they can
 * be polled while the child still writes.
 */
#include "HubProcessWorld.h"

#include <CDataValue.h>
#include <PluginTestHost.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtTest/QTest>

#include <csignal>
#include <functional>
#include <sys/types.h>

namespace {

bool copyExecutable(const QString &from, const QString &to)
{
    // QFile::copy refuses to overwrite, so an earlier copy has to go first; that there is none is
    // no error.
    QFile::remove(to);
    return QFile::copy(from, to)
        && QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Text ending in a newline splits into one empty item too many: "a\nb\n" gives a, b and "". An
    // empty file thus yields no lines, just as one that cannot be opened.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// m_env refers to the object m_ownEnv holds, which works only while m_ownEnv is declared before it
// in the class.
HubProcessWorld::HubProcessWorld(double timeScale)
    : m_ownEnv(new ScopedCmEnvironment(timeScale)), m_env(*m_ownEnv), m_ownProgram(true), m_timeScale(timeScale)
{
    m_valid = m_env.isValid() && QDir().mkpath(programDir()) && QDir().mkpath(pluginDir())
              && copyExecutable(QStringLiteral(HUB_PROGRAM), programDir() + QStringLiteral("/Hubcontroller"));
}

// m_ownEnv stays null here, so the caller's environment must outlive this object: the destructor
// still reads the log folder through it.
HubProcessWorld::HubProcessWorld(ScopedCmEnvironment &env, double timeScale, bool ownProgram)
    : m_env(env), m_ownProgram(ownProgram), m_timeScale(timeScale)
{
    m_valid = m_env.isValid() && QDir().mkpath(pluginDir())
              && (!ownProgram
                  || (QDir().mkpath(programDir())
                      && copyExecutable(QStringLiteral(HUB_PROGRAM), programDir() + QStringLiteral("/Hubcontroller"))));
}

HubProcessWorld::~HubProcessWorld()
{
    killDeviceHosts();
}

QString HubProcessWorld::programDir() const
{
    return m_ownProgram ? m_env.rootPath() + QStringLiteral("/bin") : QFileInfo(QStringLiteral(HUB_PROGRAM)).path();
}

QString HubProcessWorld::pluginDir() const
{
    return m_env.resourcePath() + QStringLiteral("/Plugin");
}

QString HubProcessWorld::tracePath() const
{
    return m_env.rootPath() + QStringLiteral("/trace.txt");
}

bool HubProcessWorld::addFixture(const QString &fixture, const QString &fileName)
{
    const QString source = QStringLiteral(HUB_TEST_PLUGIN_DIR "/lib%1.so").arg(fixture);
    const QString target = pluginDir() + QLatin1Char('/')
                           + (fileName.isEmpty() ? QStringLiteral("lib%1.so").arg(fixture) : fileName);
    // Fails when the target name is taken; adding one fixture twice needs a different fileName.
    return QFile::copy(source, target);
}

bool HubProcessWorld::setAllowed(const QStringList &names)
{
    CDataValue config;
    if (!config.readFile(m_env.dataPath() + QStringLiteral("/OperatorConfig.xml")))
        return false;
    CDataValue list(VALUE_TYPE_ARRAY);
    for (const QString &name : names)
        list.arrayAppend(CDataValue(name));
    CDataValue active(VALUE_TYPE_MAP);
    active.mapSet("PluginUI", list);
    // The configuration keeps its entries below its operator sections; set it wherever it is.
    bool found = false;
    // The node is passed by reference so that the replacement lands in config itself. A map
    // holding the key is not searched deeper, but its siblings are, so entries in several sections
    // all get the same list.
    std::function<void(CDataValue &)> visit = [&](CDataValue &node) {
        if (!node.isObject())
            return;
        if (node.mapContains("ActivePlugin")) {
            node.mapSet("ActivePlugin", active);
            found = true;
            return;
        }
        for (const QByteArray &key : node.mapGetKeys())
            visit(node.mapGet(key));
    };
    visit(config);
    // Without an entry to replace, the file stays as it was and the caller gets false.
    return found && m_env.writeOperatorConfig(config);
}

bool HubProcessWorld::removeActivePlugin()
{
    CDataValue config;
    if (!config.readFile(m_env.dataPath() + QStringLiteral("/OperatorConfig.xml")))
        return false;
    bool found = false;
    std::function<void(CDataValue &)> visit = [&](CDataValue &node) {
        if (!node.isObject())
            return;
        // The removal stands left of the || so that it still runs in later maps once found is
        // true.
        found = node.mapRemove("ActivePlugin") || found;
        for (const QByteArray &key : node.mapGetKeys())
            visit(node.mapGet(key));
    };
    visit(config);
    return found && m_env.writeOperatorConfig(config);
}

bool HubProcessWorld::installDeviceHost(const QString &script)
{
    if (!m_ownProgram)
        return false;  // never beside the build's own program
    const QString scriptPath = m_env.rootPath() + QStringLiteral("/devicehost-script.txt");
    QFile file(scriptPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(script.toUtf8()) < 0)
        return false;
    // Closing flushes the script to disk before a child can read it.
    file.close();
    m_extraEnv.insert(QStringLiteral("HUB_FAKE_DEVICEHOST_SCRIPT"), scriptPath);
    return copyExecutable(QStringLiteral(HUB_FAKE_DEVICEHOST), programDir() + QStringLiteral("/DeviceHost"));
}

bool HubProcessWorld::installShippedSkin()
{
    return copyFolderContents(QStringLiteral(HUB_SHIPPED_SKIN), m_env.resourcePath() + QStringLiteral("/Skin/default"));
}

bool HubProcessWorld::installShippedPages()
{
    const QFileInfoList pages = QDir(QStringLiteral(HUB_SHIPPED_PAGES)).entryInfoList({QStringLiteral("lib*.so")}, QDir::Files);
    // A build without pages counts as failure, and one failed copy does not stop the others.
    bool ok = !pages.isEmpty();
    for (const QFileInfo &page : pages)
        ok = QFile::copy(page.filePath(), pluginDir() + QLatin1Char('/') + page.fileName()) && ok;
    return ok;
}

QProcessEnvironment HubProcessWorld::processEnvironment() const
{
    // The test's environment already names the world's folders.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CM_LOG"), QStringLiteral("1"));
    environment.insert(QStringLiteral("CM_TIME_SCALE"), QString::number(m_timeScale));
    environment.insert(QStringLiteral("HUB_FIXTURE_TRACE"), tracePath());
    // No login manager events reach the program.
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + m_env.rootPath() + QStringLiteral("/no-system-bus"));
    // Inserted last, so a value given through setEnv overrides the ones above.
    environment.insert(m_extraEnv);
    return environment;
}

std::unique_ptr<QProcess> HubProcessWorld::start() const
{
    std::unique_ptr<QProcess> process(new QProcess);
    process->setProcessEnvironment(processEnvironment());
    // The child's output goes straight to the test's own, so it cannot be read from the QProcess.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(programDir() + QStringLiteral("/Hubcontroller"), QStringList());
    return process;
}

int HubProcessWorld::run(int timeoutMs) const
{
    std::unique_ptr<QProcess> process = start();
    // This is also false when the program could not be started, so that gives -1 as well. After a
    // kill, the second wait collects the dead process.
    if (!process->waitForFinished(timeoutMs)) {
        process->kill();
        process->waitForFinished();
        return -1;
    }
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
}

QStringList HubProcessWorld::trace() const
{
    return readLines(tracePath());
}

bool HubProcessWorld::waitForTrace(const QString &line, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    // The line must match a whole trace line, and one written before the call counts too.
    while (!trace().contains(line)) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Events keep running between reads, so servers living in the test process can answer the
        // child meanwhile.
        QTest::qWait(20);
    }
    return true;
}

QStringList HubProcessWorld::hubLog() const
{
    return readLines(m_env.logFolder() + QStringLiteral("/Hubcontroller.log"));
}

QStringList HubProcessWorld::deviceHostLog() const
{
    return readLines(m_env.logFolder() + QStringLiteral("/DeviceHost.log"));
}

int HubProcessWorld::killDeviceHosts() const
{
    // Captures the number before the colon: "[4711:4712] main fake DeviceHost start" gives 4711.
    static const QRegularExpression pidOf(QStringLiteral("\\[(\\d+):\\d+\\] .*fake DeviceHost start"));
    int running = 0;
    for (const QString &line : deviceHostLog()) {
        const QRegularExpressionMatch match = pidOf.match(line);
        if (!match.hasMatch())
            continue;
        const pid_t pid = match.captured(1).toInt();
        // Only a process that still runs this world's DeviceHost: a pid may have been reused.
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        // A pid of 0 would signal the test's own process group, and toInt gives 0 for a number out
        // of range. The count is of signals sent; nobody waits for the processes to end.
        if (pid > 0 && exe == programDir() + QStringLiteral("/DeviceHost") && ::kill(pid, SIGTERM) == 0)
            ++running;
    }
    return running;
}
