#ifndef CONNECTSUBLAYER_H
#define CONNECTSUBLAYER_H

#include "INetConfigService.h"

#include "records/ConnectionRecords.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>

// A connection back end over the system's network configuration.
class CConnectInterfaceBase : public QObject
{
    Q_OBJECT
public:
    explicit CConnectInterfaceBase(QObject *parent = nullptr) : QObject(parent) {}
    virtual int dial(BLConnectionDialUp &request) = 0;
    virtual int disconnect() = 0;
    virtual int getStatistics(BLConnectionStatistics &statistics) = 0;
    virtual int getConnectState(BLConnectState &state) = 0;
    virtual void reset() = 0;
};

// The PPP back end: makes sure a PPP service exists for the modem port (through the service tool),
// starts its connection with the profile's settings, and reports its state and traffic. One per
// process. Every failure is -1.
class CConnectSublayer : public CConnectInterfaceBase
{
    Q_OBJECT
public:
    static CConnectSublayer *instance();
    static void destroy();

    // Built over the given configuration service (the pppd layer when null).
    explicit CConnectSublayer(std::unique_ptr<INetConfigService> service = nullptr, QObject *parent = nullptr);
    ~CConnectSublayer() override;

    int dial(BLConnectionDialUp &request) override;
    int disconnect() override;
    int getStatistics(BLConnectionStatistics &statistics) override;
    int getConnectState(BLConnectState &state) override;
    void reset() override;

    // The start options of a dial, as handed to the configuration service.
    static QVariantMap dialOptions(const BLConnectionDialUp &request);
    // Appends the folder of our resources (the service tool, the chat script).
    static void getBundleResourcePath(QString &path);
    // Whole seconds of the monotonic clock.
    quint64 TickCount() const;

    // Test seams.
    INetConfigService *netConfig() const { return m_service.get(); }
    void setNetConfigService(std::unique_ptr<INetConfigService> service);
    void setClock(std::function<quint64()> seconds);
    void setLookup(int tries, std::function<void()> sleep);

private:
    bool isDataPortConfiged(const QString &port);
    int createModemService(const QString &port);
    bool createModemConnection(const QString &port);
    bool prepareService(const QString &port);
    void startCounting();
    void stopCounting();

    static CConnectSublayer *m_pConnectSublayer;

    std::unique_ptr<INetConfigService> m_service;
    std::function<quint64()> m_seconds;
    std::function<void()> m_sleep;
    int m_lookupTries = 3000;

    QString m_configuredPort;   // the port last found configured
    bool m_portConfigured = false;
    bool m_counting = false;
    quint64 m_startTime = 0;
    quint64 m_lastCountTime = 0;
    quint64 m_lastSent = 0;
    quint64 m_lastReceived = 0;
    quint64 m_maxDownloadSpeed = 0;
};

// The process-wide PPP back end; 0 on success, 1 when there is none.
int connectSublayer_CreateInstance(CConnectInterfaceBase *&out);
// 1 when p is null; else destroys the instance, clears p and returns 0.
int connectSublayer_DestroyInstance(CConnectInterfaceBase *&p);

#endif // CONNECTSUBLAYER_H
