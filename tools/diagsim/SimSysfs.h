#ifndef DIAGSIM_SIMSYSFS_H
#define DIAGSIM_SIMSYSFS_H

#include <QString>

class DiagSim;

// A fake sysfs tree and device folder for one simulated USB modem, laid out as the kernel lays out
// a USB serial tty (class/tty/NODE/device -> the port under its interface) and a USB CD-ROM
// (class/block/NODE/device -> the SCSI device with vendor, model and rev).
class SimSysfs
{
public:
    struct Usb {
        QString name = QStringLiteral("1-1");
        quint16 vendor = 0x1bbb;
        quint16 product = 0x0017;
        quint16 release = 0x0000;
        int interfaces = 6;
        QString productName = QStringLiteral("VREX Simulated Modem");
    };

    // root holds "sys" and "dev".
    explicit SimSysfs(const QString &root);

    QString sysfsRoot() const;
    QString devRoot() const;

    bool writeUsbDevice(const Usb &usb) const;
    // A tty on interface number, whose device node links to target (the pseudo-terminal's slave).
    bool addTty(const Usb &usb, int interfaceNumber, const QString &node, const QString &target,
                const QString &driver = QStringLiteral("option")) const;
    bool removeTty(const QString &node) const;
    bool addCdRom(const Usb &usb, const QString &node = QStringLiteral("sr0"),
                  const QString &vendor = QStringLiteral("USBMODEM"), const QString &model = QStringLiteral("MMC STORAGE"),
                  const QString &rev = QStringLiteral("2.31")) const;
    bool removeCdRom(const QString &node = QStringLiteral("sr0")) const;

    // The modem in modem mode: its diagnostic tty "ttyUSB0" on interface 00, linked to the
    // simulator's slave, gone while the simulator restarts and back afterwards. The tree must
    // outlive the simulator's serving thread.
    bool showModem(DiagSim &sim, const Usb &usb) const;

private:
    QString usbDir(const Usb &usb) const;

    QString m_root;
};

#endif
