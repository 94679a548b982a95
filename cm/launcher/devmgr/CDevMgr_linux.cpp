/*
 * Detects the configured USB devices and drives them through two kinds of pass. The watch thread
 * matches attach events against the specs from Init(), sets a flag for the device's kind and runs
 * a pass: type 0 entries are ejected, entries of type 2 and up are matched against the port
 * candidates. A pass with reason to repeat emits a signal that arms a timer on the device thread,
 * so passes run on both threads and m_mutex keeps them apart.
 */
#include "CDevMgr_linux.h"

#include "CPortDiscovery.h"

#include "CLogFile.h"
#include "CTimeScale.h"

#include <QtCore/QTimer>

#define LOG CLogFile("devmgr/cdevmgr_linux", __FUNCTION__)

namespace {

constexpr int kDataPortRecheckMs = 1000;
constexpr int kCdromRecheckMs = 2000;
constexpr int kMemoryCardPauseMs = 500;
constexpr int kMaxWatches = 2;

} // namespace

quint32 configuredUsbId(const QString &text)
{
    bool ok = false;
    const quint32 id = text.trimmed().toUInt(&ok, 10);
    return ok ? id : 0;
}

// Sysfs ids are hexadecimal and configured ones decimal: "12d1" here and "4817" in
// configuredUsbId() both give 4817, so the two can be compared. On failure *id is left 0.
bool parseSysfsUsbId(const QString &text, quint32 *id)
{
    bool ok = false;
    *id = text.trimmed().toUInt(&ok, 16);
    return ok;
}

CDevMgr_linux::CDevMgr_linux(DevMgrLayers layers)
    : m_layers(std::move(layers))
{
    // The passes emit these signals while holding m_mutex. From the watch thread they are queued
    // to the device thread, whose event loop can run a timer; on the device thread the slot runs
    // at once, so it must only arm the timer and not take the mutex.
    connect(this, &CDevMgr_linux::recheckCDROM, this, &CDevMgr_linux::onRecheckCDROM);
    connect(this, &CDevMgr_linux::recheckDataPort, this, &CDevMgr_linux::onRecheckDataPort);
}

CDevMgr_linux::~CDevMgr_linux() = default;

int CDevMgr_linux::passDeadlineMs()
{
    return 2 * CTimeScale::interval(kEjectTimeoutMs) + CTimeScale::interval(kMemoryCardPauseMs)
           + CTimeScale::interval(2000);
}

void CDevMgr_linux::Init()
{
    LOG << "Init";
    CDevMgr::Init();
    m_watchSpecs.clear();
    for (const DEVICE_DATA &d : qAsConst(m_devices)) {
        // Entries of type 0 or 1 beyond the first two in the list are not watched.
        if ((d.type == 0 || d.type == 1) && m_watchSpecs.size() < kMaxWatches)
            m_watchSpecs.append({ configuredUsbId(d.dev_id.value(0)), configuredUsbId(d.dev_id.value(1)), d.type });
    }
    // Started last, because the watch thread reads m_watchSpecs without a lock.
    start();
}

void CDevMgr_linux::Clear()
{
    LOG << "Clear";
    if (!isRunning())
        return;
    m_layers.usb->stop();
    // The watch thread may be inside a pass; a pass ends within its ejects' time-outs.
    if (!wait(passDeadlineMs()))
        LOG << "watch thread did not end in time";
}

void CDevMgr_linux::run()
{
    LOG << "run";
    if (!m_layers.usb->open()) {
        LOG << "udev cannot be reached; no device is watched";
        return;
    }
    for (const Watch &w : qAsConst(m_watchSpecs))
        AddDeviceForListen(w.vendor, w.product, w.kind);
    LOG << "Run loop";
    QList<UsbEvent> events;
    while (m_layers.usb->waitEvents(&events)) {
        for (const UsbEvent &e : qAsConst(events)) {
            if (e.action == UsbEvent::Detached) {
                DeviceNotification(e.device.syspath);
                continue;
            }
            quint32 vendor = 0;
            quint32 product = 0;
            if (!parseSysfsUsbId(e.device.idVendor, &vendor) || !parseSysfsUsbId(e.device.idProduct, &product))
                continue;
            for (const Watch &w : qAsConst(m_watchSpecs)) {
                if (w.vendor == vendor && w.product == product)
                    DeviceAdded(w.kind, { e.device });
            }
        }
        events.clear();
    }
    LOG << "watch ended";
}

void CDevMgr_linux::AddDeviceForListen(quint32 vendor, quint32 product, int kind)
{
    LOG << "AddDeviceForListen " << vendor << " " << product;
    // Arming: a device attached before the watch began counts as attached now.
    QList<UsbDeviceInfo> present;
    for (const UsbDeviceInfo &d : m_layers.usb->enumerate()) {
        quint32 v = 0;
        quint32 p = 0;
        if (parseSysfsUsbId(d.idVendor, &v) && parseSysfsUsbId(d.idProduct, &p) && v == vendor && p == product)
            present << d;
    }
    // All devices already present share one pass; an empty list does nothing.
    DeviceAdded(kind, present);
}

void CDevMgr_linux::DeviceAdded(int kind, const QList<UsbDeviceInfo> &devices)
{
    LOG << "DeviceAdded";
    if (devices.isEmpty())
        return;
    for (const UsbDeviceInfo &d : devices) {
        if (d.hasLocation && !d.syspath.isEmpty()) {
            LOG << "following " << d.syspath << " to its detach";
            m_followed.insert(d.syspath, kind);
        } else {
            LOG << "position of " << d.syspath << " unreadable; its detach is not followed";
        }
    }
    if (kind == 0) {
        // The flag goes up before the pass, which reads it to decide on a re-check; set
        // afterwards, a first pass that found nothing would not be repeated.
        m_hasCDROM = true;
        checkDevice(true, QString());
    } else {
        m_hasDataPort = true;
        checkDevice(false, QString());
    }
}

void CDevMgr_linux::DeviceNotification(const QString &syspath)
{
    const auto it = m_followed.constFind(syspath);
    if (it == m_followed.constEnd())
        return;
    // The kind is copied out because erase() invalidates the iterator.
    const int kind = it.value();
    m_followed.erase(it);
    LOG << "DeviceNotification " << "ServiceIsTerminated";
    if (kind == 1) {
        // While the flag is still set, a pass that finds nothing schedules one more.
        checkDevice(false, QString());
        m_hasDataPort = false;
    } else {
        m_hasCDROM = false;
    }
}

void CDevMgr_linux::check()
{
    LOG << "check";
    QMutexLocker lock(&m_mutex);
    checkDataPort(true);
}

void CDevMgr_linux::checkDevice(bool cdrom, QString text)
{
    QMutexLocker lock(&m_mutex);
    LOG << "checkDevice " << cdrom << " " << text;
    if (cdrom)
        checkCDROM();
    else
        checkDataPort(true);
}

void CDevMgr_linux::onRecheckDataPort()
{
    // With this as context the lambda runs on the device thread and is dropped if the manager is
    // deleted first. Each shot runs one pass; repetition comes from the pass emitting the signal
    // again.
    QTimer::singleShot(CTimeScale::interval(kDataPortRecheckMs), this, [this] {
        QMutexLocker lock(&m_mutex);
        checkDataPort(false);
    });
}

void CDevMgr_linux::onRecheckCDROM()
{
    QTimer::singleShot(CTimeScale::interval(kCdromRecheckMs), this, [this] {
        QMutexLocker lock(&m_mutex);
        checkCDROM();
    });
}

bool CDevMgr_linux::checkDataPort(bool reportPresent)
{
    LOG << "checkDataPort";
    const QStringList candidates = m_layers.ports->candidates();
    bool removed = false;
    // Holds the result of the last entry of type 2 or higher, not of the whole list: if type 2 has
    // a port and a later type 3 has none, it ends false.
    bool lastFound = false;
    for (DEVICE_DATA &d : m_devices) {
        if (d.type < 2)
            continue;
        const QString pattern = d.dev_id.value(0);
        QString match;
        for (const QString &path : candidates) {
            if (CPortDiscovery::matchesWholePath(pattern, path)) {
                match = path;
                break;
            }
        }
        lastFound = !match.isEmpty();
        if (lastFound) {
            // With reportPresent a known port is announced again on every pass. Without it,
            // /dev/ttyUSB2 stored as the name and matched again stays silent, while a different
            // match is announced as an arrival with no removal before it.
            if (reportPresent || d.name != match) {
                d.name = match;
                HandleDeviceArrive(d);
            }
        } else if (!d.name.isEmpty()) {
            HandleDeviceRemove(d);
            removed = true;
        }
    }
    // A pass that has just reported a removal does not ask for another; one that found nothing
    // does, as long as the modem counts as attached.
    if (!removed && !lastFound && m_hasDataPort)
        emit recheckDataPort();
    return lastFound;
}

bool CDevMgr_linux::checkCDROM()
{
    LOG << "checkCDROM " << int(m_hasCDROM.load()) << " " << int(m_hasDataPort.load());
    for (DEVICE_DATA &d : m_devices) {
        // An entry needs a vendor, a product and at least one text: "4817", "7937",
        // "NO_SUCH_VOLUME" leaves one text after the ids are split off.
        if (d.type != 0 || d.dev_id.size() <= 2)
            continue;
        const quint32 vendor = configuredUsbId(d.dev_id.at(0));
        const quint32 product = configuredUsbId(d.dev_id.at(1));
        const QStringList texts = d.dev_id.mid(2);
        const QString cdrom = m_layers.volumes->findVolume(vendor, product, texts, true);
        if (cdrom.isEmpty())
            continue;
        const QString card = m_layers.volumes->findVolume(vendor, product, texts, false);
        if (!card.isEmpty()) {
            LOG << "find MMC Volume " << card;
            DEVICE_DATA cardData;
            cardData.name = card;
            // The memory card goes out before the CD-ROM, with a pause between the two ejects.
            // Calling ShiftDevice() directly leaves m_hasDevice and the list entry untouched.
            ShiftDevice(cardData);
            m_layers.ejector->pause(kMemoryCardPauseMs);
        }
        d.name = cdrom;
        HandleDeviceArrive(d);
        break;
    }
    // Asked for even after an eject: the pass repeats until a watched modem attaches or the
    // CD-ROM's detach clears its flag.
    if (m_hasCDROM && !m_hasDataPort)
        emit recheckCDROM();
    return true;
}

void CDevMgr_linux::ShiftDevice(const DEVICE_DATA &device)
{
    LOG << "ShiftDevice " << device.name;
    m_layers.ejector->eject(device.name);
}
