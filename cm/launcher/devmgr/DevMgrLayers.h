#ifndef DEVMGRLAYERS_H
#define DEVMGRLAYERS_H

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

// The platform layers of the device manager, each small enough for a test to replace.

// How long an eject may take before it is ended (scaled by CTimeScale).
constexpr int kEjectTimeoutMs = 10000;

// A USB device as the system shows it; the ids are the hexadecimal texts of sysfs.
struct UsbDeviceInfo
{
    QString syspath;
    QString idVendor;
    QString idProduct;
    // Its bus position could be read: only then is the device followed to its detach.
    bool hasLocation = false;
};

struct UsbEvent
{
    enum Action { Attached, Detached };
    Action action = Attached;
    UsbDeviceInfo device; // only the syspath on a detach
};

// Attach and detach of USB devices. Used by the watch thread only, except stop().
class IUsbWatch
{
public:
    virtual ~IUsbWatch() = default;
    // False when the device source cannot be reached; nothing is watched then.
    virtual bool open() = 0;
    // The USB devices present now.
    virtual QList<UsbDeviceInfo> enumerate() = 0;
    // Blocks until events come in; false once stop() has been called (also before the wait).
    virtual bool waitEvents(QList<UsbEvent> *events) = 0;
    // Any thread: ends the current and every later wait.
    virtual void stop() = 0;
};

// Paths that may be the modem's ports, in the order they are matched.
class IPortCandidates
{
public:
    virtual ~IPortCandidates() = default;
    virtual QStringList candidates() const = 0;
};

// The volume of a mass-storage device: the mount point, or the device node when it is not mounted.
class IVolumeLookup
{
public:
    virtual ~IVolumeLookup() = default;
    // A leaf block device under the USB device with these ids, one of whose texts names it, that is
    // (cdrom true) or is not a CD-ROM. Empty when none, also when the lookup fails.
    virtual QString findVolume(quint32 vendor, quint32 product, const QStringList &texts, bool cdrom) = 0;
};

// Ejects volumes.
class IEjector
{
public:
    virtual ~IEjector() = default;
    // Unmounts and ejects; bounded by a time-out. The result is only logged.
    virtual void eject(const QString &name) = 0;
    // The wait after a memory card's eject, before the CD-ROM's.
    virtual void pause(int ms) = 0;
};

struct DevMgrLayers
{
    std::unique_ptr<IUsbWatch> usb;
    std::unique_ptr<IPortCandidates> ports;
    std::unique_ptr<IVolumeLookup> volumes;
    std::unique_ptr<IEjector> ejector;
};

// Where the Linux layers look; tests point them at their own folders and commands.
struct LinuxDevOptions
{
    QString devRoot = QStringLiteral("/dev");
    QString mountInfoPath = QStringLiteral("/proc/self/mountinfo");
    QString ejectCommand = QStringLiteral("eject");
};

DevMgrLayers makeLinuxLayers(const LinuxDevOptions &options);

#endif // DEVMGRLAYERS_H
