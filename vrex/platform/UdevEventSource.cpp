/*
 * Turns udev netlink events into the device signals and chooses between this source and polling.
 * The constructor builds context, monitor and notifier in that order and leaves the monitor null
 * on failure, which isValid() reports. After that the notifier calls readEvent() when the
 * monitor's socket is readable.
 */
#include "UdevEventSource.h"

#include "DeviceEnumerator.h"
#include "PollingEventSource.h"

#include <QFileInfo>
#include <QSocketNotifier>

#include <cstring>
#include <libudev.h>

UdevEventSource::UdevEventSource(QObject *parent) : DeviceEventSource(parent)
{
    m_udev = udev_new();
    if (!m_udev)
        return;
    // The "udev" group delivers events after udev has processed its rules, so the device node is
    // already set up.
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor)
        return;
    udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "block", nullptr);
    udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr);
    udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device");
    if (udev_monitor_enable_receiving(m_monitor) < 0) {
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
        return;
    }
    m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UdevEventSource::readEvent);
}

UdevEventSource::~UdevEventSource()
{
    // The notifier goes first because it watches the descriptor that the monitor owns.
    delete m_notifier;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

void UdevEventSource::readEvent()
{
    // The reference belongs to this method; the strings below live inside the device, so it is
    // released only after their last use.
    udev_device *device = udev_monitor_receive_device(m_monitor);
    if (!device)
        return;
    const char *action = udev_device_get_action(device);
    const char *subsystem = udev_device_get_subsystem(device);
    const char *sysname = udev_device_get_sysname(device);
    const auto is = [](const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; };
    const auto starts = [](const char *s, const char *prefix) { return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0; };
    const bool usbTty = starts(sysname, "ttyUSB") || starts(sysname, "ttyACM");
    if (is(subsystem, "block") && is(action, "add") && starts(sysname, "sr"))
        emit volumeArrived();
    else if (is(subsystem, "tty") && usbTty && is(action, "add"))
        emit portArrived();
    else if (is(subsystem, "tty") && usbTty && is(action, "remove"))
        emit portRemoved();
    else if (is(subsystem, "usb") && is(action, "change"))
        emit other();
    udev_device_unref(device);
}

DeviceEventSource *DeviceEventSource::create(const DeviceEnumerator *enumerator, QObject *parent)
{
    // udev reports on the real sysfs alone, so an enumerator on another tree has to be polled; a
    // missing root gives an empty path and is polled too.
    const bool systemSysfs = QFileInfo(enumerator->sysfsRoot()).canonicalFilePath() == QLatin1String("/sys");
    if (systemSysfs && QFileInfo::exists(QStringLiteral("/run/udev/control"))) {
        auto *source = new UdevEventSource(parent);
        if (source->isValid())
            return source;
        delete source;
    }
    return new PollingEventSource(enumerator, 1000, parent);
}
