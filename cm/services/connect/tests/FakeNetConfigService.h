#ifndef FAKENETCONFIGSERVICE_H
#define FAKENETCONFIGSERVICE_H

#include "INetConfigService.h"

#include <QtCore/QStringList>

// An in-memory network configuration: scripted services, lookups, status and statistics, with a
// record of what the back end asked.
class FakeNetConfigService : public INetConfigService
{
public:
    QList<NetService> serviceList;
    int lookupsBeforeFound = 0;   // selectConnection fails this many times first
    bool neverFound = false;
    bool startResult = true;
    bool stopResult = true;
    NetConnectionStatus currentStatus = NetConnectionStatus::Connecting;
    NetStatisticsResult statisticsResult = NetStatisticsResult::Ok;
    int failureStatus = 0;        // when not 0: the link ended by itself with this status
    quint64 bytesIn = 0;
    quint64 bytesOut = 0;

    QString selected;
    QList<QVariantMap> starts;
    int stops = 0;
    int *stopsSeenOutside = nullptr;  // outlives the fake, for a back end's destruction
    int statusCalls = 0;

    // A PPP service over a port.
    static NetService pppService(const QString &port, bool enabled = true)
    {
        NetService service;
        service.id = QStringLiteral("svc-") + port;
        service.underlyingInterfaceName = port;
        service.type = QStringLiteral("PPP");
        service.enabled = enabled;
        return service;
    }

    QList<NetService> services() override { return serviceList; }
    QString interfaceForPort(const QString &port) override { return port; }
    bool selectConnection(const QString &serviceId) override
    {
        if (neverFound || lookupsBeforeFound-- > 0)
            return false;
        selected = serviceId;
        return true;
    }
    bool hasConnection() const override { return !selected.isEmpty(); }
    void releaseConnection() override { selected.clear(); }
    bool start(const QVariantMap &options) override
    {
        starts << options;
        return startResult;
    }
    bool stop() override
    {
        ++stops;
        if (stopsSeenOutside)
            ++*stopsSeenOutside;
        return stopResult;
    }
    NetConnectionStatus status() override
    {
        ++statusCalls;
        return currentStatus;
    }
    bool endedWithFailure(int *status) const override
    {
        *status = failureStatus;
        return failureStatus != 0;
    }
    NetStatisticsResult statistics(quint64 &in, quint64 &out) override
    {
        in = bytesIn;
        out = bytesOut;
        return statisticsResult;
    }
};

#endif // FAKENETCONFIGSERVICE_H
