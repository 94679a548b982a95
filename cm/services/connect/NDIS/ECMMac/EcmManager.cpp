/*
 * Runs a modem's network connection through the AT layer and measures its traffic from the
 * interface's sysfs counters. Control calls fetch the AT layer from the global data each time and
 * pass its results back. Statistics take a separate path: a finder names the interface, a reader
 * gets its raw counters, and getStatistics() adds up the differences. The two meet in
 * getConnectState(), which has to be polled because it switches counting on and off and records
 * the state the destructor relies on.
 */
#include "EcmManager.h"

#include "CounterDelta.h"

#include "CDataValue.h"
#include "CLogFile.h"
#include "CPersoManager.h"
#include "DeviceHost_Global.h"
#include "TInterfaceAtSublayer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <ctime>

namespace {

const char kSource[] = "NDIS/ECMMac/EcmManager";

// Ticks are hundredths of a second: 12 s and 345000000 ns give 1200 + 34 = 1234. Every interval
// taken from this clock has to be scaled by 100 to get seconds.
quint64 monotonicTicks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint64(ts.tv_sec) * 100 + quint64(ts.tv_nsec) / 10000000;
}

// A missing file, an unreadable one and text that is no number all read as 0, which callers cannot
// tell from a true zero. 32 bytes hold the longest 64-bit value, 20 digits, and its line feed.
quint64 readCounter(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const quint64 value = file.read(32).trimmed().toULongLong(&ok);
    return ok ? value : 0;
}

// The configured modem's USB ids in modem mode ("DeviceID" entries of type 1, in decimal).
QList<QPair<quint32, quint32>> configuredModemIds()
{
    QList<QPair<quint32, quint32>> ids;
    // Kept in a named variable because list may refer into it during the loop.
    const CDataValue deviceId = CPersoManager::systemInstance()->getConfigData(QStringLiteral("DeviceID"));
    const CDataValue &list = deviceId.mapGet("mac");
    for (unsigned int i = 0; list.isArray() && i < list.arrayCount(); ++i) {
        const CDataValue &entry = list.arrayGet(i);
        if (!entry.isObject() || entry.mapGet("type").asInt() != 1)
            continue;
        const CDataValue &devId = entry.mapGet("dev_id");
        if (!devId.isArray() || devId.arrayCount() < 2)
            continue;
        bool vendorOk = false, productOk = false;
        // Read as decimal, while sysfs gives hexadecimal; both end up as plain numbers, so an
        // entry "4660" matches an idVendor of "1234". An entry with either id unreadable is
        // skipped.
        const quint32 vendor = devId.arrayGet(0).asQString().trimmed().toUInt(&vendorOk, 10);
        const quint32 product = devId.arrayGet(1).asQString().trimmed().toUInt(&productOk, 10);
        if (vendorOk && productOk)
            ids << qMakePair(vendor, product);
    }
    return ids;
}

quint32 readHexId(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = false;
    return file.open(QIODevice::ReadOnly) ? file.read(16).trimmed().toUInt(ok, 16) : 0;
}

// The USB ids of the USB device a network interface's device lies under.
bool usbIdsOf(const QString &interfaceFolder, quint32 *vendor, quint32 *product)
{
    // The device link is resolved to its real folder, from which the loop climbs towards the root.
    // For a USB interface folder such as 1-2:1.0 the id files are found one level up, in 1-2. An
    // interface with no device link, such as the loopback, gives an empty path and fails at once.
    // The two outputs mean something only when the result is true.
    QString folder = QFileInfo(interfaceFolder + QStringLiteral("/device")).canonicalFilePath();
    for (int depth = 0; !folder.isEmpty() && depth < 8; ++depth) {
        bool vendorOk = false, productOk = false;
        *vendor = readHexId(folder + QStringLiteral("/idVendor"), &vendorOk);
        *product = readHexId(folder + QStringLiteral("/idProduct"), &productOk);
        if (vendorOk && productOk)
            return true;
        const QString parent = QFileInfo(folder).absolutePath();
        // At the root a folder is its own parent, so climbing further would not change anything.
        if (parent == folder)
            break;
        folder = parent;
    }
    return false;
}

} // namespace

// --- Linux interface finder and counters -----------------------------------------------------

SysfsEcmInterfaceFinder::SysfsEcmInterfaceFinder(const QString &classNetRoot)
    : m_root(classNetRoot)
{
}

bool SysfsEcmInterfaceFinder::findInterface(QString &name)
{
    const QString id = DeviceHost_Global::instance()->getDeviceIDByDeviceName(QStringLiteral("NDIS"));
    // Takes the part after the last dot, so "a.b.usb0" gives "usb0" and a name without dots is
    // used whole. Only an empty result leads to the search by USB ids.
    QString candidate = id.section(QLatin1Char('.'), -1);
    if (candidate.isEmpty())
        candidate = interfaceOfConfiguredModem();
    // The identifier is ours, but the name still must not reach another folder.
    if (candidate.isEmpty() || candidate.contains(QLatin1Char('/')))
        return false;
    // A name can outlast an unplugged device, so it counts only while its folder exists. The
    // output is left alone on every failure.
    if (!QFileInfo::exists(m_root + QLatin1Char('/') + candidate))
        return false;
    name = candidate;
    return true;
}

// Whatever name udev gave the interface (usb0, wwan0, enx...), its device lies below the USB device
// of the configured modem.
QString SysfsEcmInterfaceFinder::interfaceOfConfiguredModem() const
{
    const QList<QPair<quint32, quint32>> ids = configuredModemIds();
    if (ids.isEmpty())
        return QString();
    const QDir net(m_root);
    // Sorting by name makes the choice repeatable when several interfaces belong to a matching
    // device: the first one wins.
    for (const QString &name : net.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        quint32 vendor = 0, product = 0;
        if (usbIdsOf(net.filePath(name), &vendor, &product) && ids.contains(qMakePair(vendor, product)))
            return name;
    }
    return QString();
}

SysfsInterfaceCounters::SysfsInterfaceCounters(const QString &classNetRoot)
    : m_root(classNetRoot)
{
}

void SysfsInterfaceCounters::read(const QString &interfaceName, quint64 &received, quint64 &sent)
{
    const QString base = m_root + QLatin1Char('/') + interfaceName + QStringLiteral("/statistics/");
    received = readCounter(base + QStringLiteral("rx_bytes"));
    sent = readCounter(base + QStringLiteral("tx_bytes"));
}

// --- The back end ----------------------------------------------------------------------------

CEcmManager *CEcmManager::m_pEcmManager = nullptr;

CEcmManager *CEcmManager::instance()
{
    if (!m_pEcmManager)
        m_pEcmManager = new CEcmManager;
    return m_pEcmManager;
}

void CEcmManager::destroy()
{
    delete m_pEcmManager;
    m_pEcmManager = nullptr;
}

CEcmManager::CEcmManager()
    : m_finder(new SysfsEcmInterfaceFinder)
    , m_counters(new SysfsInterfaceCounters)
    , m_ticks(monotonicTicks)
{
}

// Uses the state from the last poll, not a fresh query: 1 or 2 means a link was being set up or
// was up, and any other value leaves the modem alone.
CEcmManager::~CEcmManager()
{
    CDataValue autoConnect;
    DeviceHost_Global::instance()->getGlobalDataByKey(QStringLiteral("KEY_AUTO_CONNECTVALUE"), autoConnect);
    // With the modem's own auto-connect on, the link outlives this program.
    if (autoConnect.asInt() == 0 && (m_lastState == 1 || m_lastState == 2)) {
        CLogFile(kSource, __FUNCTION__) << "Disconnect(ECM) when close device!";
        disconnect();
    }
}

// A null finder is tolerated, since getBSDName() tests for it; the counters and the clock are used
// without such a test and must be set.
void CEcmManager::setInterfaceFinder(std::unique_ptr<IEcmInterfaceFinder> finder)
{
    m_finder = std::move(finder);
}

void CEcmManager::setCounters(std::unique_ptr<IInterfaceCounters> counters)
{
    m_counters = std::move(counters);
}

void CEcmManager::setClock(std::function<quint64()> ticks)
{
    m_ticks = std::move(ticks);
}

quint64 CEcmManager::TimeCount() const
{
    return m_ticks();
}

// The pointer is stored in the global data as an integer, and a stored zero comes back as null. It
// is fetched anew for each operation and never kept or deleted here, so callers test it every
// time.
TInterfaceAtSublayer *CEcmManager::getAtlayer() const
{
    CDataValue address;
    DeviceHost_Global::instance()->getGlobalDataByKey(QStringLiteral("KEY_AT_LAYER_POINTER"), address);
    return reinterpret_cast<TInterfaceAtSublayer *>(quintptr(address.asInt64()));
}

bool CEcmManager::getBSDName(QString &name)
{
    return m_finder && m_finder->findInterface(name);
}

// The credentials have to be accepted before connecting: a nonzero result from setting them is
// returned as it is and no connect is sent. The UTF-8 buffers last only until that call returns.
int CEcmManager::dial(BLConnectionDialUp &request)
{
    TInterfaceAtSublayer *at = getAtlayer();
    // Without the AT layer the device is not ready yet; the page dials again.
    if (!at)
        return AT_NOT_READY;
    // The user name, as PPP authenticates: the account is only the name the profile is listed under.
    const int result = at->ECMSetAuth(request.strUserName.toUtf8().constData(),
                                      request.strPassword.toUtf8().constData(), request.nAuthType);
    if (result != 0)
        return result;
    return at->ECMConnect();
}

int CEcmManager::disconnect()
{
    TInterfaceAtSublayer *at = getAtlayer();
    return at ? at->ECMDisconnect() : 0;
}

int CEcmManager::getConnectState(BLConnectState &state)
{
    TInterfaceAtSublayer *at = getAtlayer();
    if (!at)
        return 1;
    const int result = at->ECMGetState(state.nState);
    m_lastState = state.nState;
    // Counting starts once per link, when state 2 is first seen, and ends at state 4. Other states
    // leave it running, so a passing change does not wipe the totals.
    if (state.nState == 2 && !m_counting)
        startCounting();
    else if (state.nState == 4)
        stopCounting();
    return result;
}

void CEcmManager::reset()
{
    stopCounting();
}

void CEcmManager::startCounting()
{
    // stopCounting() clears the baseline flag with everything else, so its value is carried across
    // the call.
    const bool baseline = m_baseline;
    stopCounting();
    m_baseline = baseline;
    m_counting = true;
    m_startTime = m_lastCountTime = TimeCount();
}

void CEcmManager::stopCounting()
{
    m_counting = false;
    m_baseline = false;
    m_startTime = m_lastCountTime = 0;
    m_lastSent = m_lastReceived = 0;
    m_totalSent = m_totalReceived = 0;
    m_maxDownloadSpeed = 0;
}

int CEcmManager::getStatistics(BLConnectionStatistics &statistics)
{
    // Cleared first, so every early return below leaves zeros and not the figures of an earlier
    // call.
    statistics = BLConnectionStatistics();
    if (!m_counting)
        return 0;
    const quint64 now = TimeCount();
    QString name;
    // The interface is looked up for each sample. When it is gone, the call returns before any
    // total or last reading changes.
    if (!getBSDName(name))
        return 1;

    quint64 received = 0;
    quint64 sent = 0;
    m_counters->read(name, received, sent);
    quint64 sentDelta = 0;
    quint64 receivedDelta = 0;
    // The interface's counters may already hold traffic from before this link, so the first sample
    // only records where they stand. If it reads 5000 received bytes and the next reads 8000, the
    // totals go from 0 to 3000.
    if (m_baseline) {
        sentDelta = counterDelta(sent, m_lastSent);
        receivedDelta = counterDelta(received, m_lastReceived);
        m_totalSent += sentDelta;
        m_totalReceived += receivedDelta;
    } else {
        m_baseline = true;
    }
    CLogFile::debug(kSource, __FUNCTION__) << "=======Not set Last send:" << m_lastSent << " receive:" << m_lastReceived;
    m_lastSent = sent;
    m_lastReceived = received;
    CLogFile::debug(kSource, __FUNCTION__) << "=======Set Now send:" << m_lastSent << " receive:" << m_lastReceived;

    const quint64 interval = now - m_lastCountTime;
    CLogFile::debug(kSource, __FUNCTION__) << "=======nIntervalSeconds time:" << interval << " ===nSendBytesOneTime:"
                                    << sentDelta << " ====nReceivedBytesOneTime:" << receivedDelta;
    CLogFile::debug(kSource, __FUNCTION__) << "=======nCurrentSeconds time:" << now
                                    << " ===m_nLastCountSecondes:" << m_lastCountTime;
    // Two calls within one hundredth of a second cannot give a speed. The bytes are already in the
    // totals and show up in the next report.
    if (interval == 0)
        return 0;

    // Multiplied before dividing so that small amounts survive whole-number division: 50 bytes in
    // 200 ticks give 5000 / 200 = 25 bytes per second, where dividing first would give 0.
    const quint64 uploadSpeed = sentDelta * 100 / interval;
    quint64 downloadSpeed = 0;
    // A received counter of zero, which is also what a failed read gives, leaves the speed at 0
    // and the peak as it was.
    if (received != 0) {
        downloadSpeed = receivedDelta * 100 / interval;
        m_maxDownloadSpeed = qMax(m_maxDownloadSpeed, downloadSpeed);
    }
    m_lastCountTime = now;
    // Cut to whole seconds: 250 ticks are reported as 2.
    statistics.nDuration = qint64((now - m_startTime) / 100);
    statistics.nTotalBytes = qint64(m_totalSent + m_totalReceived);
    statistics.nReceivedBytes = qint64(m_totalReceived);
    statistics.nSentBytes = qint64(m_totalSent);
    statistics.nDownloadSpeed = qint64(downloadSpeed);
    statistics.nUploadSpeed = qint64(uploadSpeed);
    statistics.nMaxDownloadSpeed = qint64(m_maxDownloadSpeed);
    return 0;
}

int WWAN_Createnstance(CWWANInterfaceBase *&out)
{
    CEcmManager *manager = CEcmManager::instance();
    if (!manager)
        return 1;
    out = manager;
    return 0;
}

// The pointer passed in only has to be non-null; the shared manager is what gets deleted, and its
// destructor may still disconnect the modem.
int WWAN_DestoryInstance(CWWANInterfaceBase *&p)
{
    if (!p)
        return 1;
    CEcmManager::destroy();
    p = nullptr;
    return 0;
}
