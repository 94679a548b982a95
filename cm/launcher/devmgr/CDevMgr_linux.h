#ifndef CDEVMGR_LINUX_H
#define CDEVMGR_LINUX_H

#include "CDevMgr.h"
#include "DevMgrLayers.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>

#include <atomic>

// The Linux device manager. Its watch thread (run()) follows USB attach and detach of the
// configured mass-storage and modem devices; a CD-ROM pass ejects the modem's virtual CD-ROM so
// that it switches to modem mode, and a data-port pass reports the modem's ports. Passes that find
// nothing yet are repeated on single-shot timers of the device thread.
class CDevMgr_linux : public CDevMgr
{
    Q_OBJECT
public:
    explicit CDevMgr_linux(DevMgrLayers layers);
    ~CDevMgr_linux() override;

    void Init() override;
    void Clear() override;
    void checkDevice(bool cdrom, QString text) override;
    void ShiftDevice(const DEVICE_DATA &device) override;

    bool hasCDROM() const { return m_hasCDROM; }
    bool hasDataPort() const { return m_hasDataPort; }

    // The longest a pass may take: two ejects at their time-out and the pause between them.
    static int passDeadlineMs();

public slots:
    void check() override;

signals:
    void recheckCDROM();
    void recheckDataPort();

private slots:
    void onRecheckCDROM();
    void onRecheckDataPort();

protected:
    void run() override;

private:
    struct Watch
    {
        quint32 vendor;
        quint32 product;
        int kind;
    };

    // The passes; the caller holds m_mutex. A data-port pass started by a re-check timer reports
    // only entries whose name is new or changed.
    bool checkCDROM();
    bool checkDataPort(bool reportPresent);

    // Watch thread.
    void AddDeviceForListen(quint32 vendor, quint32 product, int kind);
    void DeviceAdded(int kind, const QList<UsbDeviceInfo> &devices);
    void DeviceNotification(const QString &syspath);

    DevMgrLayers m_layers;
    QMutex m_mutex;
    std::atomic<bool> m_hasCDROM { false };
    std::atomic<bool> m_hasDataPort { false };
    QList<Watch> m_watchSpecs;        // set by Init before the watch thread starts
    QHash<QString, int> m_followed;   // watch thread: syspath of an attached device to its kind
};

// A configured USB id: decimal, 0 when it is not a number.
quint32 configuredUsbId(const QString &text);
// A sysfs USB id: hexadecimal; false when it is not a number.
bool parseSysfsUsbId(const QString &text, quint32 *id);

#endif // CDEVMGR_LINUX_H
