/*
 * Declares the event source that owns a udev context, a monitor and a socket notifier; the monitor
 * pointer doubles as the sign that the setup succeeded.
 */
#ifndef VREX_UDEVEVENTSOURCE_H
#define VREX_UDEVEVENTSOURCE_H

#include "DeviceEventSource.h"

class QSocketNotifier;
struct udev;
struct udev_monitor;

// The kernel's device events through a udev netlink monitor.
class UdevEventSource : public DeviceEventSource
{
    Q_OBJECT
public:
    explicit UdevEventSource(QObject *parent = nullptr);
    ~UdevEventSource() override;

    bool isValid() const { return m_monitor != nullptr; }

private slots:
    void readEvent();

private:
    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
};

#endif
