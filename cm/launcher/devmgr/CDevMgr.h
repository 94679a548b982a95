#ifndef CDEVMGR_H
#define CDEVMGR_H

#include "DevType.h"

#include <QtCore/QList>
#include <QtCore/QThread>

#include <atomic>
#include <functional>

// The launcher's device layer: the configured devices, what an arrival or a removal means, and the
// reports to the controller. One instance per process, created on the device thread; the platform
// subclass detects the devices on a watch thread of its own (this object's run()).
class CDevMgr : public QThread
{
    Q_OBJECT
public:
    using Factory = std::function<CDevMgr *()>;

    // Creates the instance on the first call, through the factory.
    static CDevMgr *Instance();
    // Logs "Destroy" and deletes the instance; one whose watch thread still runs is left alive.
    static void Destroy();
    // The instance if there is one, from any thread.
    static CDevMgr *existingInstance();
    // What Instance() creates; an empty factory restores the Linux manager.
    static void setFactory(Factory factory);

    ~CDevMgr() override;

    bool hasDevice();
    void SetTimer(int ms);
    void ResetTimer();

    // Reads the device list from the operator configuration.
    virtual void Init();
    virtual void Clear() = 0;
    virtual void checkDevice(bool cdrom, QString text);
    virtual void ShiftDevice(const DEVICE_DATA &device) = 0;
    virtual void RemoveAllDevice();
    virtual void HandleDeviceArrive(const DEVICE_DATA &device);
    virtual void HandleDeviceRemove(DEVICE_DATA &device);

    // Test support: the list as it stands.
    QList<DEVICE_DATA> devices() const { return m_devices; }

signals:
    void DeviceAdd(int type, QString strName);
    void DeviceRemove(int type, QString strName);
    void TimerSignal(bool bStart, int n);

public slots:
    void OnTimerSignal(bool bStart, int n);
    virtual void check();
    virtual void clearDevice();

protected:
    CDevMgr();
    void run() override {}
    void timerEvent(QTimerEvent *event) override;

    QList<DEVICE_DATA> m_devices;
    int m_timerId = -1;
    bool m_timerOn = true;
    std::atomic<bool> m_hasDevice { false };

private:
    static std::atomic<CDevMgr *> m_pIns;
};

// A "DeviceID" value as a device list: anything but a map holding the array "mac" gives none; types
// outside 0 to 6 are skipped; missing entries read as 0 or empty.
QList<DEVICE_DATA> deviceListFromConfig(const class CDataValue &deviceId);

#endif // CDEVMGR_H
