#ifndef VREX_DEVICEENUMERATOR_H
#define VREX_DEVICEENUMERATOR_H

#include "DeviceRecord.h"

#include <QList>
#include <QString>

// Lists USB serial ttys and CD-ROM block devices from sysfs, with hardware ids synthesised in the
// form "USB\VID_xxxx&PID_xxxx&REV_xxxx[&MI_xx]" and "USBSTOR\CDROM<vendor><model><rev>".
class DeviceEnumerator
{
public:
    enum class Kind { Tty, CdRom };

    explicit DeviceEnumerator(const QString &sysfsRoot = QStringLiteral("/sys"),
                              const QString &devRoot = QStringLiteral("/dev"));
    virtual ~DeviceEnumerator() = default;

    // Devices whose attributes could all be read, in natural order of their node names.
    virtual QList<DeviceRecord> enumerate(Kind kind) const;

    QString sysfsRoot() const { return m_sysfs; }
    QString devRoot() const { return m_dev; }

    // ttyUSB2 before ttyUSB10.
    static bool naturalLess(const QString &a, const QString &b);

private:
    bool readTty(const QString &node, DeviceRecord *record) const;
    bool readCdRom(const QString &node, DeviceRecord *record) const;

    QString m_sysfs;
    QString m_dev;
};

#endif
