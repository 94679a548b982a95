/*
 * Finds USB serial ports and CD-ROM drives by walking sysfs and gives each a hardware id in the
 * Windows style. enumerate() lists the class directory, keeps the node names that fit, sorts them
 * and hands each to readTty() or readCdRom(). Those resolve the node's device link to its real
 * path, climb from there to the USB device directory and read the attributes. A node that lacks a
 * required attribute or a driver is left out without stopping the others. The two root paths are
 * the only state, so the same code can run over a copied directory tree.
 */
#include "DeviceEnumerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// One sysfs attribute, without its line end; false when it cannot be read or is empty.
bool readAttribute(const QString &dir, const char *name, QString *value)
{
    QFile file(dir + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.read(4096);
    *value = QString::fromUtf8(bytes).trimmed();
    return !value->isEmpty();
}

// Takes digits without a prefix, so 1bbb reads as 0x1BBB. The upper limit keeps each value within
// the four digits the id format prints. On failure *value may already be overwritten.
bool readHex(const QString &dir, const char *name, uint *value)
{
    QString text;
    bool ok = false;
    if (!readAttribute(dir, name, &text))
        return false;
    *value = text.toUInt(&ok, 16);
    return ok && *value <= 0xFFFF;
}

// The nearest directory at or above dir that holds the attribute, staying inside the sysfs root.
QString ancestorWith(QString dir, const char *attribute, const QString &root)
{
    // The root itself is not searched. An empty dir fails the prefix test at once, and so does a
    // path outside the root.
    while (dir.startsWith(root) && dir.size() > root.size()) {
        if (QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(attribute)))
            return dir;
        dir = QFileInfo(dir).path();
    }
    return QString();
}

QString driverName(const QString &deviceDir)
{
    // The driver entry is a link whose last path component is the driver's name. An empty result
    // means no driver is bound.
    const QFileInfo link(deviceDir + QStringLiteral("/driver"));
    if (!link.isSymLink())
        return QString();
    return QFileInfo(link.symLinkTarget()).fileName();
}

QString padded(QString field, int width)
{
    // The cut comes first because leftJustified() does not shorten. Inner spaces become
    // underscores too: "MMC Storage" at width 16 gives MMC_Storage_____.
    field = field.trimmed().left(width);
    field = field.leftJustified(width, QLatin1Char(' '));
    return field.replace(QLatin1Char(' '), QLatin1Char('_'));
}

} // namespace

DeviceEnumerator::DeviceEnumerator(const QString &sysfsRoot, const QString &devRoot)
    : m_sysfs(QDir::cleanPath(sysfsRoot)), m_dev(QDir::cleanPath(devRoot))
{
}

// Compares runs of digits as numbers and everything else character by character, so ttyUSB2 sorts
// before ttyUSB10.
bool DeviceEnumerator::naturalLess(const QString &a, const QString &b)
{
    int i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            int ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            const QString na = a.mid(i, ei - i), nb = b.mid(j, ej - j);
            const QString ta = na.size() > 1 ? QString(na).remove(QRegExp(QStringLiteral("^0+"))) : na;
            const QString tb = nb.size() > 1 ? QString(nb).remove(QRegExp(QStringLiteral("^0+"))) : nb;
            // With leading zeros gone, more digits means a larger number: 2 has one digit and 10
            // has two. Comparing the texts avoids overflow on long runs.
            if (ta.size() != tb.size())
                return ta.size() < tb.size();
            if (ta != tb)
                return ta < tb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // One name is used up here, and the one with less left comes first. Names that compare equal
    // give false, as std::sort requires.
    return a.size() - i < b.size() - j;
}

QList<DeviceRecord> DeviceEnumerator::enumerate(Kind kind) const
{
    const QString classDir = m_sysfs + (kind == Kind::Tty ? QStringLiteral("/class/tty") : QStringLiteral("/class/block"));
    QStringList nodes = QDir(classDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    // The predicate returns true for names to drop, hence the negated tests.
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                               [kind](const QString &n) {
                                   if (kind == Kind::CdRom)
                                       return !n.startsWith(QLatin1String("sr"));
                                   return !n.startsWith(QLatin1String("ttyUSB")) && !n.startsWith(QLatin1String("ttyACM"));
                               }),
                nodes.end());
    // The directory listing comes sorted as plain text, which would put ttyUSB10 before ttyUSB2.
    std::sort(nodes.begin(), nodes.end(), naturalLess);
    QList<DeviceRecord> records;
    for (const QString &node : qAsConst(nodes)) {
        DeviceRecord r;
        if (kind == Kind::Tty ? readTty(node, &r) : readCdRom(node, &r))
            records.append(r);
    }
    return records;
}

bool DeviceEnumerator::readTty(const QString &node, DeviceRecord *record) const
{
    // The class directory holds links, and climbing works only on the real path. The result is
    // empty when the node has no device link, as with virtual terminals.
    const QString device = QFileInfo(m_sysfs + QStringLiteral("/class/tty/") + node + QStringLiteral("/device")).canonicalFilePath();
    if (device.isEmpty())
        return false;
    // Resolved as well, since ancestorWith() compares path prefixes and a link in the root would
    // make them differ.
    const QString root = QFileInfo(m_sysfs).canonicalFilePath();
    const QString interface = ancestorWith(device, "bInterfaceNumber", root);
    // The interface directory lies below the USB device directory, so this search starts one level
    // above it.
    const QString usb = ancestorWith(interface.isEmpty() ? device : QFileInfo(interface).path(), "idVendor", root);
    if (interface.isEmpty() || usb.isEmpty())
        return false;
    uint vendor = 0, product = 0, release = 0, interfaceNumber = 0;
    QString productName, interfaces;
    if (!readHex(usb, "idVendor", &vendor) || !readHex(usb, "idProduct", &product) || !readHex(usb, "bcdDevice", &release)
        || !readAttribute(usb, "product", &productName) || !readHex(interface, "bInterfaceNumber", &interfaceNumber))
        return false;
    const QString driver = driverName(device);
    if (driver.isEmpty())
        return false;
    // Upper-case digits padded to four: 1bbb, 0017 and 0000 give USB\VID_1BBB&PID_0017&REV_0000.
    QString id = QString::asprintf("USB\\VID_%04X&PID_%04X&REV_%04X", vendor, product, release);
    // Only a device with several interfaces gets the suffix, for example &MI_00 for interface 0.
    // An unreadable count is treated like a single interface.
    if (readAttribute(usb, "bNumInterfaces", &interfaces) && interfaces.toInt() > 1)
        id += QString::asprintf("&MI_%02X", interfaceNumber);
    // The record is first touched here, after every required read has succeeded.
    record->kind = DeviceRecord::SerialPort;
    record->nodeName = node;
    record->devicePath = m_dev + QLatin1Char('/') + node;
    record->friendlyName = productName + QStringLiteral(" (") + node + QLatin1Char(')');
    record->description = driver;
    record->hardwareId = id;
    record->portName = record->devicePath;
    return true;
}

bool DeviceEnumerator::readCdRom(const QString &node, DeviceRecord *record) const
{
    const QString device = QFileInfo(m_sysfs + QStringLiteral("/class/block/") + node + QStringLiteral("/device")).canonicalFilePath();
    if (device.isEmpty())
        return false;
    const QString root = QFileInfo(m_sysfs).canonicalFilePath();
    // A drive that is not attached through USB has no idVendor above it and is dropped below.
    const QString usb = ancestorWith(device, "idVendor", root);
    QString vendor, model, rev, productName;
    // The product name comes from the USB device, but vendor, model and revision come from the
    // SCSI device directory, because the id is built from those.
    if (usb.isEmpty() || !readAttribute(usb, "product", &productName) || !readAttribute(device, "vendor", &vendor)
        || !readAttribute(device, "model", &model) || !readAttribute(device, "rev", &rev))
        return false;
    const QString driver = driverName(device);
    if (driver.isEmpty())
        return false;
    record->kind = DeviceRecord::CdRom;
    record->nodeName = node;
    record->devicePath = m_dev + QLatin1Char('/') + node;
    record->friendlyName = productName + QStringLiteral(" (") + node + QLatin1Char(')');
    record->description = driver;
    // USBModem, MMC Storage and 2.31 give USBSTOR\CDROMUSBModemMMC_Storage_____2.31. The case is
    // left as read, so a comparison has to ignore it.
    record->hardwareId = QStringLiteral("USBSTOR\\CDROM") + padded(vendor, 8) + padded(model, 16) + padded(rev, 4);
    return true;
}
