#ifndef UDEVLAYERS_H
#define UDEVLAYERS_H

#include "DevMgrLayers.h"

struct udev;
struct udev_monitor;

// USB attach and detach through a udev monitor ("usb"/"usb_device"), read by poll together with an
// eventfd that stop() signals.
class CUdevUsbWatch : public IUsbWatch
{
public:
    CUdevUsbWatch();
    ~CUdevUsbWatch() override;
    bool open() override;
    QList<UsbDeviceInfo> enumerate() override;
    bool waitEvents(QList<UsbEvent> *events) override;
    void stop() override;

private:
    struct udev *m_udev = nullptr;
    struct udev_monitor *m_monitor = nullptr;
    int m_stopFd = -1;
};

// Volumes from udev's block devices under a USB device, named by their mount point or node.
class CUdevVolumeLookup : public IVolumeLookup
{
public:
    explicit CUdevVolumeLookup(const QString &mountInfoPath);
    QString findVolume(quint32 vendor, quint32 product, const QStringList &texts, bool cdrom) override;

private:
    QString m_mountInfoPath;
};

#endif // UDEVLAYERS_H
