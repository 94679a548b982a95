/*
 * Runs the launcher's controller in the test process on simulated devices. A test changes
 * FakeDevices, and the fake watch, port and volume layers, which share ownership of it, answer the
 * device manager from that state under its one mutex. LauncherRig writes the configuration and
 * installs the factory that builds these layers, so its constructor comes before start(). The
 * eject and GUI programs are observed through record files, and the remaining helpers build and
 * parse the IPC messages that test clients exchange with the controller.
 */
#include "LauncherTestSupport.h"

#include "CDevMgr.h"
#include "CDevMgr_linux.h"

#include "IpcReplyCodes.h"
#include "RawIpcClient.h"

#include <QtCore/QFile>
#include <QtCore/QPair>

class FakeUsbWatch : public IUsbWatch
{
public:
    explicit FakeUsbWatch(std::shared_ptr<FakeDevices> d)
        : m_d(std::move(d))
    {
    }
    bool open() override
    {
        std::lock_guard<std::mutex> lock(m_d->m_mutex);
        return m_d->m_reachable;
    }
    QList<UsbDeviceInfo> enumerate() override
    {
        std::lock_guard<std::mutex> lock(m_d->m_mutex);
        return m_d->m_present;
    }
    bool waitEvents(QList<UsbEvent> *events) override
    {
        std::unique_lock<std::mutex> lock(m_d->m_mutex);
        // The predicate is checked before sleeping, so an event queued before this call is seen at
        // once and a spurious wake-up goes back to waiting.
        m_d->m_changed.wait(lock, [this] { return m_d->m_stopped || !m_d->m_events.empty(); });
        // Stop wins over queued events, which stay unread. Nothing here resets m_stopped, so later
        // waits on the same FakeDevices also return false at once.
        if (m_d->m_stopped)
            return false;
        while (!m_d->m_events.empty()) {
            events->append(m_d->m_events.front());
            m_d->m_events.pop_front();
        }
        return true;
    }
    void stop() override
    {
        std::lock_guard<std::mutex> lock(m_d->m_mutex);
        m_d->m_stopped = true;
        m_d->m_changed.notify_all();
    }

private:
    std::shared_ptr<FakeDevices> m_d;
};

class FakePortCandidates : public IPortCandidates
{
public:
    explicit FakePortCandidates(std::shared_ptr<FakeDevices> d)
        : m_d(std::move(d))
    {
    }
    QStringList candidates() const override
    {
        std::lock_guard<std::mutex> lock(m_d->m_mutex);
        return m_d->m_candidates;
    }

private:
    std::shared_ptr<FakeDevices> m_d;
};

class FakeVolumeLookup : public IVolumeLookup
{
public:
    explicit FakeVolumeLookup(std::shared_ptr<FakeDevices> d)
        : m_d(std::move(d))
    {
    }
    QString findVolume(quint32 vendor, quint32 product, const QStringList &texts, bool cdrom) override
    {
        std::lock_guard<std::mutex> lock(m_d->m_mutex);
        for (const FakeDevices::Volume &v : qAsConst(m_d->m_volumes)) {
            if (v.vendor != vendor || v.product != product || v.cdrom != cdrom)
                continue;
            // One matching text is enough, and the first fitting volume in list order wins. With
            // no texts nothing is found.
            for (const QString &t : texts) {
                if (v.label.contains(t))
                    return v.name;
            }
        }
        return QString();
    }

private:
    std::shared_ptr<FakeDevices> m_d;
};

void FakeDevices::setReachable(bool reachable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reachable = reachable;
}

// Queues no event, unlike attach(): these devices show up only through enumerate().
void FakeDevices::setPresent(const QList<UsbDeviceInfo> &devices)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_present = devices;
}

// The list and the event queue change under one lock, so enumerate() cannot see this device before
// its event is queued. A device attached before the first enumeration appears both there and as an
// event.
void FakeDevices::attach(const UsbDeviceInfo &device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_present << device;
    m_events.push_back({ UsbEvent::Attached, device });
    m_changed.notify_all();
}

void FakeDevices::detach(const QString &syspath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = m_present.size() - 1; i >= 0; --i) {
        if (m_present.at(i).syspath == syspath)
            m_present.removeAt(i);
    }
    // The event is queued even when no present device had this syspath, and only the action and
    // syspath are filled in.
    UsbEvent e;
    e.action = UsbEvent::Detached;
    e.device.syspath = syspath;
    m_events.push_back(e);
    m_changed.notify_all();
}

void FakeDevices::setCandidates(const QStringList &paths)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_candidates = paths;
}

void FakeDevices::setVolumes(const QList<Volume> &volumes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_volumes = volumes;
}

DevMgrLayers fakeLayers(const std::shared_ptr<FakeDevices> &devices, std::unique_ptr<IEjector> ejector)
{
    DevMgrLayers layers;
    layers.usb = std::make_unique<FakeUsbWatch>(devices);
    layers.ports = std::make_unique<FakePortCandidates>(devices);
    layers.volumes = std::make_unique<FakeVolumeLookup>(devices);
    layers.ejector = std::move(ejector);
    return layers;
}

RecordingEjector::RecordingEjector(const QString &command, const QString &recordFile, int timeoutMs)
    : CProcessEjector(command, timeoutMs)
    , m_recordFile(recordFile)
{
}

// Returns without waiting: a pause of 500 ms just leaves the line "pause 500". Append mode keeps
// the lines already in the file.
void RecordingEjector::pause(int ms)
{
    QFile f(m_recordFile);
    if (f.open(QIODevice::Append))
        f.write("pause " + QByteArray::number(ms) + "\n");
}

UsbDeviceInfo usbDevice(const QString &syspath, const QString &hexVendor, const QString &hexProduct, bool located)
{
    UsbDeviceInfo d;
    d.syspath = syspath;
    d.idVendor = hexVendor;
    d.idProduct = hexProduct;
    d.hasLocation = located;
    return d;
}

CDataValue deviceIdConfig(const QList<QPair<int, QStringList>> &entries)
{
    CDataValue list(VALUE_TYPE_ARRAY);
    int id = 0;
    for (const auto &e : entries) {
        CDataValue item;
        item.mapSet("id", CDataValue(++id));
        item.mapSet("type", CDataValue(e.first));
        CDataValue ids(VALUE_TYPE_ARRAY);
        for (const QString &s : e.second)
            ids.arrayAppend(CDataValue(s));
        item.mapSet("dev_id", ids);
        list.arrayAppend(item);
    }
    CDataValue deviceId;
    deviceId.mapSet("mac", list);
    return deviceId;
}

QString requestText(const char *type, const CDataValue &data, qint64 requestId)
{
    CDataValue r;
    r.mapSet(IpcKey::Type, CDataValue(type));
    if (!data.isNull())
        r.mapSet(IpcKey::UserData, data);
    if (requestId >= 0)
        r.mapSet(IpcKey::RequestId, CDataValue(requestId));
    return r.parseToQString(0);
}

CDataValue parseText(const QString &text)
{
    CDataValue v;
    if (!v.parseToDataValue(text))
        return CDataValue();
    return v;
}

bool connectClient(RawIpcClient &client, const char *name)
{
    if (!client.connect(QStringLiteral("applicationcontroller")))
        return false;
    client.send(requestText("KVN_MESSAGE_APPLICATION_CLIENT_INIT", CDataValue(name)));
    const CDataValue reply = parseText(client.read());
    // The key must be present, so that a reply without an error code does not pass for success.
    return reply.mapContains(IpcKey::ErrorCode) && reply.mapGet(IpcKey::ErrorCode).asInt() == 0;
}

LauncherRig::LauncherRig(const CDataValue &deviceId, bool startWithOS, double timeScale)
    : env(timeScale)
{
    CDataValue system;
    system.mapSet("DeviceID", deviceId);
    CDataValue root;
    root.mapSet("SYSTEM MODULE", system);
    env.writeOperatorConfig(root);
    CDataValue general;
    general.mapSet("StartWithOS", CDataValue(startWithOS));
    CDataValue settings;
    settings.mapSet("General", general);
    env.writeSystemConfigDefaults(settings);

    env.setEnv("LAUNCHER_EJECT_RECORD", QFile::encodeName(ejectRecordPath()));
    env.setEnv("LAUNCHER_START_RECORD", QFile::encodeName(env.rootPath() + QStringLiteral("/starts")));
    events = FakeSystemEventBackend::install();
    // Generous before scaling: a loaded machine must never turn a recorded eject into a time-out.
    useEjectCommand(QStringLiteral(LAUNCHER_TEST_SCRIPTS "/record-eject.sh"), 100000000);
    controller.setGuiCommand(QStringLiteral(LAUNCHER_TEST_SCRIPTS "/record-start.sh"));
}

// Quits before clearing the factory, which would otherwise stay installed with this rig's devices
// and paths after the test.
LauncherRig::~LauncherRig()
{
    quit();
    CDevMgr::setFactory({});
}

bool LauncherRig::start()
{
    return controller.start();
}

// The controller's quit runs once, though a test may call this itself and the destructor calls it
// again.
void LauncherRig::quit()
{
    if (m_quit)
        return;
    m_quit = true;
    controller.quit();
}

// The factory captures copies and a share of the devices, not the rig itself. Each time it runs it
// builds new layers and a new ejector over the same FakeDevices.
void LauncherRig::useEjectCommand(const QString &command, int timeoutMs)
{
    const std::shared_ptr<FakeDevices> d = devices;
    const QString record = ejectRecordPath();
    CDevMgr::setFactory([d, command, record, timeoutMs] {
        return new CDevMgr_linux(fakeLayers(d, std::make_unique<RecordingEjector>(command, record, timeoutMs)));
    });
}

QString LauncherRig::ejectRecordPath() const
{
    return env.rootPath() + QStringLiteral("/ejects");
}

static QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // The text "a\nb\n" splits into three pieces, the last one empty; two remain, so guiStarts()
    // does not count the end of the file as a start.
    lines.removeAll(QString());
    return lines;
}

QStringList LauncherRig::ejectRecord() const
{
    return readLines(ejectRecordPath());
}

int LauncherRig::guiStarts() const
{
    return readLines(env.rootPath() + QStringLiteral("/starts")).size();
}
