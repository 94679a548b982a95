/*
 * Builds a directory tree shaped like the parts of Linux sysfs and /dev that describe a USB
 * device. addTty and addCdRom first write the USB device, then the directories below it, and tie
 * class entry, driver and device together with symbolic links. All of this lives on disk under the
 * root; a failed step returns false and leaves what was already made. showModem ties a tty to a
 * DiagSim, whose mode changes then take the node away and bring it back.
 */
#include "SimSysfs.h"

#include "DiagSim.h"

#include <QDir>
#include <QFile>

namespace {

bool writeText(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The newline makes even an empty text one byte long, so a count of 0 or less means failure.
    return file.write(text.toUtf8() + '\n') > 0;
}

bool relink(const QString &target, const QString &link)
{
    // QFile::link does not replace an existing name, so a repeated call needs the old link gone. A
    // missing one is no error.
    QFile::remove(link);
    return QFile::link(target, link);
}

// Pads to four lower-case digits: 0x1a becomes "001a".
QString hex4(quint16 v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0'));
}

} // namespace

// The root is made absolute because link targets are built from it, and a relative target would be
// resolved from the link's own directory.
SimSysfs::SimSysfs(const QString &root) : m_root(QDir(root).absolutePath()) {}

QString SimSysfs::sysfsRoot() const
{
    return m_root + QStringLiteral("/sys");
}

QString SimSysfs::devRoot() const
{
    return m_root + QStringLiteral("/dev");
}

QString SimSysfs::usbDir(const Usb &usb) const
{
    return sysfsRoot() + QStringLiteral("/devices/usb1/") + usb.name;
}

bool SimSysfs::writeUsbDevice(const Usb &usb) const
{
    const QString dir = usbDir(usb);
    if (!QDir().mkpath(dir) || !QDir().mkpath(devRoot()))
        return false;
    // The files are rewritten on each call, so adding the same device again is fine.
    return writeText(dir + QStringLiteral("/idVendor"), hex4(usb.vendor))
           && writeText(dir + QStringLiteral("/idProduct"), hex4(usb.product))
           && writeText(dir + QStringLiteral("/bcdDevice"), hex4(usb.release))
           && writeText(dir + QStringLiteral("/bNumInterfaces"), QStringLiteral("%1").arg(usb.interfaces, 2))
           && writeText(dir + QStringLiteral("/product"), usb.productName);
}

bool SimSysfs::addTty(const Usb &usb, int interfaceNumber, const QString &node, const QString &target,
                      const QString &driver) const
{
    if (!writeUsbDevice(usb))
        return false;
    // With the name 1-2 and interface 0 this is .../usb1/1-2/1-2:1.0, and the port directory lies
    // inside it.
    const QString interface = usbDir(usb) + QStringLiteral("/%1:1.%2").arg(usb.name).arg(interfaceNumber);
    const QString port = interface + QLatin1Char('/') + node;
    const QString driverDir = sysfsRoot() + QStringLiteral("/bus/usb-serial/drivers/") + driver;
    const QString classDir = sysfsRoot() + QStringLiteral("/class/tty/") + node;
    if (!QDir().mkpath(port) || !QDir().mkpath(driverDir) || !QDir().mkpath(classDir))
        return false;
    return writeText(interface + QStringLiteral("/bInterfaceNumber"), QStringLiteral("%1").arg(interfaceNumber, 2, 10, QLatin1Char('0')))
           && relink(driverDir, port + QStringLiteral("/driver")) && relink(port, classDir + QStringLiteral("/device"))
           && relink(target, devRoot() + QLatin1Char('/') + node);
}

// Only the /dev link and the class entry go; the USB device stays. The device link is removed
// without following it, so the port directory survives for the next addTty.
bool SimSysfs::removeTty(const QString &node) const
{
    QFile::remove(devRoot() + QLatin1Char('/') + node);
    return QDir(sysfsRoot() + QStringLiteral("/class/tty/") + node).removeRecursively();
}

bool SimSysfs::addCdRom(const Usb &usb, const QString &node, const QString &vendor, const QString &model,
                        const QString &rev) const
{
    if (!writeUsbDevice(usb))
        return false;
    const QString scsi = usbDir(usb) + QStringLiteral("/%1:1.0/host0/target0:0:0/0:0:0:0").arg(usb.name);
    const QString driverDir = sysfsRoot() + QStringLiteral("/bus/scsi/drivers/sr");
    const QString classDir = sysfsRoot() + QStringLiteral("/class/block/") + node;
    if (!QDir().mkpath(scsi) || !QDir().mkpath(driverDir) || !QDir().mkpath(classDir))
        return false;
    // An empty plain file stands for the drive's node, where a tty has a link to its target.
    QFile node_(devRoot() + QLatin1Char('/') + node);
    if (!node_.open(QIODevice::WriteOnly))
        return false;
    node_.close();
    // The kernel pads these fields with blanks.
    return writeText(scsi + QStringLiteral("/vendor"), vendor.leftJustified(8))
           && writeText(scsi + QStringLiteral("/model"), model.leftJustified(16))
           && writeText(scsi + QStringLiteral("/rev"), rev.leftJustified(4)) && relink(driverDir, scsi + QStringLiteral("/driver"))
           && relink(scsi, classDir + QStringLiteral("/device"));
}

bool SimSysfs::removeCdRom(const QString &node) const
{
    QFile::remove(devRoot() + QLatin1Char('/') + node);
    return QDir(sysfsRoot() + QStringLiteral("/class/block/") + node).removeRecursively();
}

// The simulator must already have its slave path, which is read once here and used again each time
// the node returns.
bool SimSysfs::showModem(DiagSim &sim, const Usb &usb) const
{
    const QString node = QStringLiteral("ttyUSB0");
    const QString slave = sim.slavePath();
    if (!addTty(usb, 0, node, slave))
        return false;
    // The callback holds copies, so it still works after this object and the caller's usb are
    // gone.
    const SimSysfs tree = *this;
    sim.setModeCallback([tree, usb, node, slave](DiagSim::Mode mode) {
        if (mode == DiagSim::Mode::Restarting)
            tree.removeTty(node);
        else
            tree.addTty(usb, 0, node, slave);
    });
    return true;
}
