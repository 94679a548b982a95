#ifndef ECMMANAGER_H
#define ECMMANAGER_H

#include "records/ConnectionRecords.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

class TInterfaceAtSublayer;

// A connection back end: the modem carries the link itself and the host sees an Ethernet interface.
class CWWANInterfaceBase
{
public:
    virtual ~CWWANInterfaceBase() = default;
    virtual int dial(BLConnectionDialUp &request) = 0;
    virtual int disconnect() = 0;
    virtual int getStatistics(BLConnectionStatistics &statistics) = 0;
    virtual int getConnectState(BLConnectState &state) = 0;
    virtual void reset() = 0;
};

// Finds the network interface of the modem's ECM function.
class IEcmInterfaceFinder
{
public:
    virtual ~IEcmInterfaceFinder() = default;
    virtual bool findInterface(QString &name) = 0;
};

// Byte counters of one network interface; a missing interface reads 0 and 0.
class IInterfaceCounters
{
public:
    virtual ~IInterfaceCounters() = default;
    virtual void read(const QString &interfaceName, quint64 &received, quint64 &sent) = 0;
};

// The interface DeviceHost found: the part after the last "." of the "NDIS" device identifier,
// when it exists under the class-net folder. When DeviceHost found none, the interface whose device
// belongs to the modem configured in "DeviceID" (its USB ids), whatever udev named it.
class SysfsEcmInterfaceFinder : public IEcmInterfaceFinder
{
public:
    explicit SysfsEcmInterfaceFinder(const QString &classNetRoot = QStringLiteral("/sys/class/net"));
    bool findInterface(QString &name) override;

private:
    QString interfaceOfConfiguredModem() const;

    QString m_root;
};

// statistics/rx_bytes and tx_bytes of the interface under the class-net folder.
class SysfsInterfaceCounters : public IInterfaceCounters
{
public:
    explicit SysfsInterfaceCounters(const QString &classNetRoot = QStringLiteral("/sys/class/net"));
    void read(const QString &interfaceName, quint64 &received, quint64 &sent) override;

private:
    QString m_root;
};

// The ECM back end: dials, hangs up and reads the state through DeviceHost's AT layer, and counts
// the traffic of the ECM interface. One per process.
class CEcmManager : public CWWANInterfaceBase
{
public:
    static CEcmManager *instance();
    static void destroy();

    ~CEcmManager() override;

    int dial(BLConnectionDialUp &request) override;
    int disconnect() override;
    int getStatistics(BLConnectionStatistics &statistics) override;
    int getConnectState(BLConnectState &state) override;
    void reset() override;

    bool getBSDName(QString &name);
    // Ticks of 1/100 s.
    quint64 TimeCount() const;

    // Test seams: the interface finder, the counters and the clock (ticks of 1/100 s).
    void setInterfaceFinder(std::unique_ptr<IEcmInterfaceFinder> finder);
    void setCounters(std::unique_ptr<IInterfaceCounters> counters);
    void setClock(std::function<quint64()> ticks);

private:
    CEcmManager();
    TInterfaceAtSublayer *getAtlayer() const;
    void startCounting();
    void stopCounting();

    static CEcmManager *m_pEcmManager;

    int m_lastState = 0;
    quint64 m_startTime = 0;
    quint64 m_lastCountTime = 0;
    quint64 m_lastSent = 0;
    quint64 m_lastReceived = 0;
    quint64 m_totalSent = 0;
    quint64 m_totalReceived = 0;
    quint64 m_maxDownloadSpeed = 0;
    bool m_counting = false;
    bool m_baseline = false;

    std::unique_ptr<IEcmInterfaceFinder> m_finder;
    std::unique_ptr<IInterfaceCounters> m_counters;
    std::function<quint64()> m_ticks;
};

// The process-wide ECM back end; 0 on success, 1 when there is none.
int WWAN_Createnstance(CWWANInterfaceBase *&out);
// 1 when p is null; else destroys the instance, clears p and returns 0.
int WWAN_DestoryInstance(CWWANInterfaceBase *&p);

#endif // ECMMANAGER_H
