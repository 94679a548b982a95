/*
 * Uses libudev for two jobs: following USB devices as they come and go, and finding the block
 * device that belongs to one of them. The watch keeps one udev context and one monitor: open()
 * sets them up, enumerate() lists what is present, and waitEvents() sleeps in poll until the
 * monitor or the eventfd written by stop() is readable. The volume lookup makes its own context on
 * each call and so shares no state with the watch.
 */
#include "UdevLayers.h"

#include "CDevMgr_linux.h"
#include "CMountInfo.h"

#include "CLogFile.h"

#include <cerrno>
#include <memory>

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#define LOG CLogFile("devmgr/cdevmgr_linux", __FUNCTION__)

namespace {

struct UdevUnref
{
    // unique_ptr skips its deleter for null, so a failed udev call needs no release of its own.
    void operator()(udev *u) const { udev_unref(u); }
    void operator()(udev_enumerate *e) const { udev_enumerate_unref(e); }
    void operator()(udev_device *d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevUnref>;

QString text(const char *s)
{
    // udev gives null for a missing attribute or property; as an empty string it simply fails the
    // comparisons below.
    return s ? QString::fromUtf8(s) : QString();
}

UsbDeviceInfo usbInfo(udev_device *d)
{
    UsbDeviceInfo info;
    info.syspath = text(udev_device_get_syspath(d));
    info.idVendor = text(udev_device_get_sysattr_value(d, "idVendor"));
    info.idProduct = text(udev_device_get_sysattr_value(d, "idProduct"));
    info.hasLocation = udev_device_get_sysattr_value(d, "busnum") && udev_device_get_sysattr_value(d, "devnum");
    return info;
}

bool isUsbDevice(udev_device *d)
{
    return text(udev_device_get_subsystem(d)) == QLatin1String("usb")
           && text(udev_device_get_devtype(d)) == QLatin1String("usb_device");
}

bool hasIds(udev_device *usb, quint32 vendor, quint32 product)
{
    quint32 v = 0;
    quint32 p = 0;
    // The numbers are compared only when both texts parse, so an unreadable id does not match even
    // a wanted id of 0.
    return parseSysfsUsbId(text(udev_device_get_sysattr_value(usb, "idVendor")), &v)
           && parseSysfsUsbId(text(udev_device_get_sysattr_value(usb, "idProduct")), &p) && v == vendor && p == product;
}

// A partition, or a disk without partitions.
bool isLeaf(udev *u, udev_device *d)
{
    const QString devtype = text(udev_device_get_devtype(d));
    if (devtype == QLatin1String("partition"))
        return true;
    if (devtype != QLatin1String("disk"))
        return false;
    // A disk sdb with a partition sdb1 is no leaf, while sdb1 is one. When the children cannot be
    // listed, the disk is turned down.
    UdevPtr<udev_enumerate> children(udev_enumerate_new(u));
    if (!children)
        return false;
    udev_enumerate_add_match_parent(children.get(), d);
    udev_enumerate_add_match_subsystem(children.get(), "block");
    if (udev_enumerate_scan_devices(children.get()) < 0)
        return false;
    udev_list_entry *entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(children.get()))
    {
        UdevPtr<udev_device> child(udev_device_new_from_syspath(u, udev_list_entry_get_name(entry)));
        if (child && text(udev_device_get_devtype(child.get())) == QLatin1String("partition"))
            return false;
    }
    return true;
}

bool isCdrom(udev_device *d)
{
    // Either sign is enough: a drive named sr0 counts even without the ID_CDROM property.
    return text(udev_device_get_property_value(d, "ID_CDROM")) == QLatin1String("1")
           || text(udev_device_get_sysname(d)).startsWith(QLatin1String("sr"));
}

} // namespace

// The eventfd exists from construction on, so a stop() that comes before open() or before the
// first wait is remembered.
CUdevUsbWatch::CUdevUsbWatch()
    : m_stopFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

CUdevUsbWatch::~CUdevUsbWatch()
{
    // The watch thread must have left waitEvents() by now, because its poll uses the descriptors
    // released here.
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
    if (m_stopFd >= 0)
        ::close(m_stopFd);
}

bool CUdevUsbWatch::open()
{
    if (m_stopFd < 0)
        return false;
    m_udev = udev_new();
    if (!m_udev)
        return false;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor)
        return false;
    // Events are queued from here on, so a device that arrives between open() and enumerate() is
    // not missed; it can show up in both.
    if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device") < 0
        || udev_monitor_enable_receiving(m_monitor) < 0) {
        // Keeps the rule that a non-null m_monitor is a receiving one, which is all that
        // waitEvents() checks.
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
        return false;
    }
    return true;
}

QList<UsbDeviceInfo> CUdevUsbWatch::enumerate()
{
    QList<UsbDeviceInfo> out;
    if (!m_udev)
        return out;
    UdevPtr<udev_enumerate> en(udev_enumerate_new(m_udev));
    if (!en || udev_enumerate_add_match_subsystem(en.get(), "usb") < 0 || udev_enumerate_scan_devices(en.get()) < 0) {
        LOG << "USB devices cannot be listed";
        return out;
    }
    udev_list_entry *entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en.get()))
    {
        UdevPtr<udev_device> d(udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry)));
        // The "usb" subsystem also lists the interfaces of a device; this test drops them.
        if (d && isUsbDevice(d.get()))
            out << usbInfo(d.get());
    }
    return out;
}

bool CUdevUsbWatch::waitEvents(QList<UsbEvent> *events)
{
    if (!m_monitor)
        return false;
    pollfd fds[2] = { { m_stopFd, POLLIN, 0 }, { udev_monitor_get_fd(m_monitor), POLLIN, 0 } };
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        // Stop is tested first and wins over pending device events. Nothing reads the eventfd, so
        // it stays readable and later waits end at once too.
        if (n < 0 || (fds[0].revents & POLLIN))
            return false;
        break;
    }
    if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        LOG << "the udev monitor failed; the watch ends";
        return false;
    }
    if (!(fds[1].revents & POLLIN))
        return true;
    // One wake-up can stand for several events, so the queue is read until udev returns null. The
    // caller's list is appended to, not cleared, and true may come with nothing added, as after a
    // "change" action.
    while (udev_device *raw = udev_monitor_receive_device(m_monitor)) {
        UdevPtr<udev_device> d(raw);
        const QString action = text(udev_device_get_action(d.get()));
        UsbEvent e;
        if (action == QLatin1String("add")) {
            e.action = UsbEvent::Attached;
            e.device = usbInfo(d.get());
        } else if (action == QLatin1String("remove")) {
            e.action = UsbEvent::Detached;
            // The sysfs attributes are gone once the device is removed; the syspath is what pairs
            // this detach with its attach.
            e.device.syspath = text(udev_device_get_syspath(d.get()));
        } else {
            continue;
        }
        events->append(e);
    }
    return true;
}

void CUdevUsbWatch::stop()
{
    const uint64_t one = 1;
    // Raises the eventfd's counter, which wakes the poll. The descriptor does not block, so the
    // caller cannot hang here.
    [[maybe_unused]] ssize_t n = ::write(m_stopFd, &one, sizeof one);
}

CUdevVolumeLookup::CUdevVolumeLookup(const QString &mountInfoPath)
    : m_mountInfoPath(mountInfoPath)
{
}

QString CUdevVolumeLookup::findVolume(quint32 vendor, quint32 product, const QStringList &texts, bool cdrom)
{
    UdevPtr<udev> u(udev_new());
    if (!u)
        return QString();
    UdevPtr<udev_enumerate> en(udev_enumerate_new(u.get()));
    if (!en || udev_enumerate_add_match_subsystem(en.get(), "block") < 0 || udev_enumerate_scan_devices(en.get()) < 0)
        return QString();
    udev_list_entry *entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en.get()))
    {
        UdevPtr<udev_device> d(udev_device_new_from_syspath(u.get(), udev_list_entry_get_name(entry)));
        if (!d)
            continue;
        // Owned by the child.
        udev_device *usb = udev_device_get_parent_with_subsystem_devtype(d.get(), "usb", "usb_device");
        if (!usb || !hasIds(usb, vendor, product))
            continue;
        const QString fields[] = { text(udev_device_get_syspath(d.get())),
                                   text(udev_device_get_property_value(d.get(), "ID_SERIAL")),
                                   text(udev_device_get_property_value(d.get(), "ID_MODEL")) };
        // One text found inside one field is enough, with case respected. An empty list of texts
        // matches no device.
        bool named = false;
        for (const QString &t : texts) {
            for (const QString &f : fields)
                named = named || f.contains(t);
        }
        // The text test comes first because isLeaf may need a device scan of its own.
        if (!named || !isLeaf(u.get(), d.get()) || isCdrom(d.get()) != cdrom)
            continue;
        const QString node = text(udev_device_get_devnode(d.get()));
        if (node.isEmpty())
            continue;
        const dev_t devnum = udev_device_get_devnum(d.get());
        // Matching by device number makes the lookup independent of the name under which the
        // device was mounted.
        const QString mount = CMountInfo::mountPointOf(major(devnum), minor(devnum), m_mountInfoPath);
        // A CD-ROM is not always mounted on Linux; eject works on the node as well.
        return mount.isEmpty() ? node : mount;
    }
    return QString();
}
