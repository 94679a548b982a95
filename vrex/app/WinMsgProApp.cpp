/*
 * Holds the state that the windows and the update worker share, and ties device events, the
 * firmware package and the run together. The constructor picks the services, unpacks and checks
 * the package, connects the device events and then makes a first search for a CD-ROM to switch and
 * a diagnostic port. A run begins in setStartRequest when a port is known, or later when a port
 * turns up while the request stands. Port, request and flags are guarded by m_deviceMutex; reports
 * leave as signals, and early ones are also kept for a window that connects later.
 */
#include "WinMsgProApp.h"

#include "AppSettings.h"
#include "CDeviceList.h"
#include "DeviceEnumerator.h"
#include "DeviceEventSource.h"
#include "HelpOpener.h"
#include "ListenerLauncher.h"
#include "ScaledSleeper.h"
#include "ScsiTransport.h"
#include "packagereader.h"
#include "stringtable.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTemporaryDir>

namespace {

enum Message { MsgNoDevice = 15, MsgDownloading = 48 };

QString envOr(const char *name, const QString &fallback)
{
    const QString value = QString::fromLocal8Bit(qgetenv(name));
    return value.isEmpty() ? fallback : value;
}

// Unset, not a number, zero or negative all give 1, so the result can be used as a divisor.
int timeScale()
{
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue("VREX_TIME_SCALE", &ok);
    return ok && scale > 0 ? scale : 1;
}

} // namespace

WinMsgProApp::WinMsgProApp(int &argc, char **argv, const QString &executablePath, const AppServices &services)
    : QApplication(argc, argv), m_worker(this)
{
    setApplicationName(QStringLiteral("vrex"));
    // Set before the sleeper below is built from it; takeRunSnapshot hands the same value to a
    // run.
    m_timingDivisor = timeScale();

    // A service passed in stays the caller's; only those built here are held by the m_own
    // pointers. The plain pointers set below are what the rest of the class uses in either case.
    if (!services.enumerator)
        m_ownEnumerator.reset(new DeviceEnumerator(envOr("VREX_SYSFS_ROOT", QStringLiteral("/sys")),
                                                   envOr("VREX_DEV_ROOT", QStringLiteral("/dev"))));
    if (!services.scsi)
        m_ownScsi.reset(new SgScsiTransport);
    if (!services.launcher)
        m_ownLauncher.reset(new XdgListenerLauncher);
    if (!services.help)
        m_ownHelp.reset(new DesktopHelpOpener);
    if (!services.sleeper)
        m_ownSleeper.reset(new ScaledSleeper(m_timingDivisor));
    m_enumerator = services.enumerator ? services.enumerator : m_ownEnumerator.get();
    m_scsi = services.scsi ? services.scsi : m_ownScsi.get();
    m_launcher = services.launcher ? services.launcher : m_ownLauncher.get();
    m_help = services.help ? services.help : m_ownHelp.get();
    m_sleeper = services.sleeper ? services.sleeper : m_ownSleeper.get();
    // Created with this object as parent, which is how the destructor tells its own source from
    // one passed in.
    m_events = services.events ? services.events : DeviceEventSource::create(m_enumerator, this);

    m_spcCode = AppSettings::load().spcCode;

    // The language is the first argument, English without one.
    const QStringList args = arguments();
    m_language = args.size() > 1 && !args.at(1).isEmpty() ? args.at(1) : QStringLiteral("en");
    m_executablePath = executablePath.isEmpty() ? applicationFilePath() : executablePath;

    // The package's files go to a private folder, never into the working directory.
    // Only under an existing absolute temporary folder: a relative path would land in the working
    // directory.
    const QString temp = QDir::tempPath();
    if (QDir::isAbsolutePath(temp) && QFileInfo(temp).isDir())
        m_hostDir.reset(new QTemporaryDir(QDir(temp).filePath(QStringLiteral("vrex-host-XXXXXX"))));
    if (m_hostDir && m_hostDir->isValid())
        QFile::setPermissions(m_hostDir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The order counts: the trailer fills m_package, the image names are registered on it, and the
    // contents are checked only once the directory could be parsed.
    loadPackageTrailer(m_package, m_executablePath, hostFolder(), m_language, *this);
    registerImageNames(m_package);
    if (parsePackageDirectory(m_package, *this))
        checkPackageContents(m_package);
    qInfo("The package is %s.", m_package.packageValid ? "valid" : "not valid");
    if (!packageDamage().isEmpty())
        qWarning("%s", qPrintable(packageDamage()));

    connect(m_events, &DeviceEventSource::volumeArrived, this, &WinMsgProApp::onVolumeArrived);
    connect(m_events, &DeviceEventSource::portArrived, this, &WinMsgProApp::onPortArrived);
    connect(m_events, &DeviceEventSource::portRemoved, this, &WinMsgProApp::onPortRemoved);
    connect(m_events, &DeviceEventSource::other, this, &WinMsgProApp::onOtherDeviceEvent);

    {
        // Both searches expect the mutex to be held already.
        QMutexLocker lock(&m_deviceMutex);
        switchFirstCdRom();
        findDiagPort();
    }
}

WinMsgProApp::~WinMsgProApp()
{
    // The worker uses the package and the device state until its run ends.
    m_worker.wait();
    removeHostFolder();
    // Deleted here and not left to the QObject base: that would delete it only after the members,
    // among them the enumerator it was given, are gone.
    if (m_events && m_events->parent() == this)
        delete m_events;
}

void WinMsgProApp::status(int message)
{
    // The number is kept, not the text, so startupStatusReports words it in the language current
    // when it is asked.
    m_statusReports << message;
    emit SignalUpdateStatus(messageText(message));
}

void WinMsgProApp::messageBox(int message)
{
    m_boxReports << message;
    emit SignalMessageBox(messageText(message));
}

void WinMsgProApp::pause(int ms)
{
    m_sleeper->sleep(ms);
}

QStringList WinMsgProApp::startupStatusReports() const
{
    QStringList texts;
    for (int id : m_statusReports)
        texts << messageText(id);
    return texts;
}

// Empties the list as it reads it, so a second window does not show the same boxes again.
QStringList WinMsgProApp::takeStartupBoxReports()
{
    QStringList texts;
    for (int id : qAsConst(m_boxReports))
        texts << messageText(id);
    m_boxReports.clear();
    return texts;
}

UpdateSnapshot WinMsgProApp::takeRunSnapshot()
{
    // One lock over all the copies, so the port cannot change between them and the run works on
    // values that later device events do not touch.
    QMutexLocker lock(&m_deviceMutex);
    UpdateSnapshot s;
    s.portPath = m_portPath;
    s.platformKind = m_package.platformKind;
    s.imageTable = m_package.imageTable;
    s.directoryNames = m_package.directoryNames;
    // Only the first filteredNvLength bytes belong to the block: with 100 bytes held and a length
    // of 60, the run gets 60.
    s.filteredNvBlock = m_package.filteredNvBlock.left(m_package.filteredNvLength);
    s.configXml = m_package.configXml;
    s.spcCode = m_spcCode;
    s.timingDivisor = m_timingDivisor;
    s.packageValid = m_package.packageValid;
    s.packageDamage = m_package.damage;
    return s;
}

void WinMsgProApp::startWorker()
{
    // The callers here hold the device mutex, so a snapshot asked for by the new thread waits
    // until they let go of it.
    m_worker.start(QThread::InheritPriority);
}

void WinMsgProApp::setStartRequest(bool request)
{
    bool started = false;
    {
        QMutexLocker lock(&m_deviceMutex);
        // Stored even when no port is known: findDiagPort looks at it when a port arrives and
        // starts the run then.
        m_startRequest = request;
        if (request && !m_worker.isRunning() && !m_portPath.isEmpty()) {
            startWorker();
            started = true;
        }
    }
    // Outside the lock: the windows' slots may ask for the device state. The worker's own
    // reports are queued, so this one still comes first.
    if (started)
        emit SignalUpdateStatus(messageText(MsgDownloading));
}

void WinMsgProApp::setDevicePortName(const QString &name)
{
    QMutexLocker lock(&m_deviceMutex);
    m_devicePortName = name;
    // Only a port name with one of these two beginnings starts a run, and only while a request
    // stands and no run is going on.
    if (m_startRequest && !name.isEmpty() && !m_worker.isRunning()
        && (name.startsWith(QLatin1String("cu.KVNDeviceInterface")) || name.startsWith(QLatin1String("cu.KVNDiagInterface"))))
        startWorker();
}

// Called under the device mutex.
void WinMsgProApp::findDiagPort()
{
    CDeviceList list(m_enumerator, m_scsi);
    const QStringList ports = list.listDiagPorts(0, 32);
    // The first port found is used; finding none clears the path, so a stale port does not outlive
    // a search.
    m_portPath = ports.isEmpty() ? QString() : ports.first();
    // A port that is back ends the wait for a restart; stopWaitingForRestart ends it when none
    // comes.
    if (!m_portPath.isEmpty())
        m_deviceRestarting = false;
    // No test for a running worker is needed, as QThread::start does nothing on a running thread.
    if (m_startRequest && m_package.packageValid)
        startWorker();
}

// Called under the device mutex.
void WinMsgProApp::switchFirstCdRom()
{
    CDeviceList list(m_enumerator, m_scsi);
    QList<DeviceRecord> cdroms;
    // Only the first CD-ROM is switched; the count also guards first(), which must not be called
    // on an empty list.
    if (list.listCdRoms(&cdroms) > 0)
        list.switchToModemMode(cdroms.first().devicePath);
}

void WinMsgProApp::onVolumeArrived()
{
    QMutexLocker lock(&m_deviceMutex);
    // After clearModeSwitchEnable an arriving volume is left as it is.
    if (m_modeSwitchEnable)
        switchFirstCdRom();
}

void WinMsgProApp::onPortArrived()
{
    QMutexLocker lock(&m_deviceMutex);
    findDiagPort();
}

void WinMsgProApp::onPortRemoved()
{
    QMutexLocker lock(&m_deviceMutex);
    // The restart flag is left alone, so while a restarted device is away the window can say so
    // instead of reporting no device.
    m_portPath.clear();
}

void WinMsgProApp::onOtherDeviceEvent()
{
    emit SignalUpdateStatus(messageText(MsgNoDevice));
}

void WinMsgProApp::clearModeSwitchEnable()
{
    QMutexLocker lock(&m_deviceMutex);
    m_modeSwitchEnable = false;
}

void WinMsgProApp::deviceRestarting()
{
    QMutexLocker lock(&m_deviceMutex);
    m_deviceRestarting = true;
}

bool WinMsgProApp::isDeviceRestarting() const
{
    QMutexLocker lock(&m_deviceMutex);
    return m_deviceRestarting;
}

void WinMsgProApp::stopWaitingForRestart()
{
    QMutexLocker lock(&m_deviceMutex);
    m_deviceRestarting = false;
}

void WinMsgProApp::restartDeviceListener()
{
    m_launcher->restart();
}

QString WinMsgProApp::portPath() const
{
    // Takes the lock itself, so code that already holds it reads m_portPath directly, as
    // setStartRequest does.
    QMutexLocker lock(&m_deviceMutex);
    return m_portPath;
}

QString WinMsgProApp::devicePortName() const
{
    QMutexLocker lock(&m_deviceMutex);
    return m_devicePortName;
}

bool WinMsgProApp::startRequest() const
{
    QMutexLocker lock(&m_deviceMutex);
    return m_startRequest;
}

bool WinMsgProApp::modeSwitchEnable() const
{
    QMutexLocker lock(&m_deviceMutex);
    return m_modeSwitchEnable;
}

QString WinMsgProApp::hostFolder() const
{
    return m_hostDir && m_hostDir->isValid() ? m_hostDir->path() : QString();
}

QString WinMsgProApp::hostFile(const QString &name) const
{
    const QString folder = hostFolder();
    // An empty result instead of the bare name, which would point into the working directory.
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
}

void WinMsgProApp::removeHostFolder()
{
    // Destroying the QTemporaryDir deletes the folder with its files; hostFile returns empty paths
    // from then on, and a second call does nothing.
    m_hostDir.reset();
}

QString WinMsgProApp::devRoot() const
{
    return m_enumerator->devRoot();
}

void WinMsgProApp::openHelp()
{
    m_help->open(hostFile(QStringLiteral("help.pdf")));
}

// This and the Slot methods below pass a report on as the matching signal, so a window connects to
// the application alone, whoever raised the report.
void WinMsgProApp::SlotUpdateStatus(QString str)
{
    emit SignalUpdateStatus(str);
}

void WinMsgProApp::SlotUpdateProgress(int i)
{
    emit SignalUpdateProgress(i);
}

void WinMsgProApp::SlotSetColor(bool bRed)
{
    emit SignalSetColor(bRed);
}

void WinMsgProApp::SlotSetExitBtn()
{
    emit SignalSetExitBtn();
}

void WinMsgProApp::SlotSetNextStep(QString text)
{
    emit SignalSetNextStep(text);
}
