#ifndef INETCONFIGSERVICE_H
#define INETCONFIGSERVICE_H

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

// One network service of the system's configuration.
struct NetService
{
    QString id;
    QString interfaceName;            // empty when the service's interface has none
    QString underlyingInterfaceName;  // the interface beneath, e.g. the modem port under PPP
    QString type;                     // "PPP", ...
    bool enabled = false;
};

enum class NetConnectionStatus { Invalid, Connecting, Connected, Disconnecting, Disconnected };

enum class NetStatisticsResult { Ok, NoStatistics, NoPppSection };

// What the PPP back end needs of the system's network configuration: the services of the current
// set, the interface of a modem port, and one current connection made from a service id.
class INetConfigService
{
public:
    virtual ~INetConfigService() = default;

    virtual QList<NetService> services() = 0;
    // The interface of a modem port; empty when there is none.
    virtual QString interfaceForPort(const QString &port) = 0;
    // Makes the connection of the service the current one; false when none can be made.
    virtual bool selectConnection(const QString &serviceId) = 0;
    virtual bool hasConnection() const = 0;
    virtual void releaseConnection() = 0;

    // The options: {"PPP": {...}, "Modem": {"ConnectionScript": ...}}. False when refused.
    virtual bool start(const QVariantMap &options) = 0;
    // Forced, even when others use the connection. False when refused.
    virtual bool stop() = 0;
    virtual NetConnectionStatus status() = 0;
    // True once the link ended by itself and not cleanly (a stop asked for is no failure); status
    // is the program's exit status, -1 when it crashed. Read after status() said Disconnected.
    virtual bool endedWithFailure(int *status) const = 0;
    virtual NetStatisticsResult statistics(quint64 &bytesIn, quint64 &bytesOut) = 0;
};

#endif // INETCONFIGSERVICE_H
