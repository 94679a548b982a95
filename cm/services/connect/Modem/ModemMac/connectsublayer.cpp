/*
 * Dials and watches a PPP link for a modem port, leaving the system work to an INetConfigService.
 * dial() clears the counters, makes sure the service list has the port (running an external tool
 * when it does not), selects a connection and starts it; its success means only that the start was
 * accepted. The caller then polls getConnectState(), which turns counting on when it first sees
 * the link connected, and getStatistics(), which leaves its argument untouched until then.
 */
#include "connectsublayer.h"

#include "CounterDelta.h"
#include "DialFailure.h"
#include "PppdNetConfigService.h"

#include "CLogFile.h"
#include "CMainAppGlobal.h"

#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <ctime>
#include <unistd.h>

namespace {

const char kSource[] = "Modem/ModemMac/connectsublayer";

// The monotonic clock ignores changes to the wall clock, so the difference between two readings
// cannot go negative.
quint64 monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint64(ts.tv_sec);
}

} // namespace

// The format must be a string literal, because it is joined to the prefix; ## drops the comma when
// a call has no further arguments.
#define PPP_LOG(format, ...) Log("%s %s " format, kSource, __FUNCTION__, ##__VA_ARGS__)
// For the steps of the once-a-second statistics poll.
#define PPP_DEBUG_LOG(format, ...)                                                                      \
    do {                                                                                                \
        if (IsLogDebugEnabled())                                                                        \
            PPP_LOG(format, ##__VA_ARGS__);                                                             \
    } while (false)

CConnectSublayer *CConnectSublayer::m_pConnectSublayer = nullptr;

// Created on first use; after destroy() the next call builds a new object with the default service
// and empty counters.
CConnectSublayer *CConnectSublayer::instance()
{
    if (!m_pConnectSublayer)
        m_pConnectSublayer = new CConnectSublayer;
    return m_pConnectSublayer;
}

void CConnectSublayer::destroy()
{
    delete m_pConnectSublayer;
    m_pConnectSublayer = nullptr;
}

// A null service is replaced here, which lets the other methods use m_service without testing it.
CConnectSublayer::CConnectSublayer(std::unique_ptr<INetConfigService> service, QObject *parent)
    : CConnectInterfaceBase(parent)
    , m_service(service ? std::move(service) : std::make_unique<PppdNetConfigService>())
    , m_seconds(monotonicSeconds)
    , m_sleep([] { ::usleep(500); })
{
}

// Stops a link still held while m_service is alive, since members are destroyed only after this
// body.
CConnectSublayer::~CConnectSublayer()
{
    if (m_service->hasConnection())
        disconnect();
}

// The service must not be null, as no default replaces it here. The remembered port is dropped
// too: otherwise isDataPortConfiged() would answer for the new service from the old one's list.
void CConnectSublayer::setNetConfigService(std::unique_ptr<INetConfigService> service)
{
    m_service = std::move(service);
    m_portConfigured = false;
    m_configuredPort.clear();
}

void CConnectSublayer::setClock(std::function<quint64()> seconds)
{
    m_seconds = std::move(seconds);
}

void CConnectSublayer::setLookup(int tries, std::function<void()> sleep)
{
    m_lookupTries = tries;
    m_sleep = std::move(sleep);
}

quint64 CConnectSublayer::TickCount() const
{
    return m_seconds();
}

void CConnectSublayer::getBundleResourcePath(QString &path)
{
    path += CMainAppGlobal::getResourcePath();
}

QVariantMap CConnectSublayer::dialOptions(const BLConnectionDialUp &request)
{
    QVariantMap ppp;
    ppp.insert(QStringLiteral("AuthName"), request.strUserName);
    ppp.insert(QStringLiteral("AuthPassword"), request.strPassword);
    ppp.insert(QStringLiteral("CommRemoteAddress"), request.strNumber);
    ppp.insert(QStringLiteral("DisconnectOnIdle"), request.nIdleSeconds >= 1 ? 1 : 0);
    ppp.insert(QStringLiteral("DisconnectOnIdleTimer"), request.nIdleSeconds);
    ppp.insert(QStringLiteral("LCPEchoInterval"), 20);
    ppp.insert(QStringLiteral("LCPEchoFailure"), 15);
    // The authentication type is a set of bits, so several protocols can be offered at once: 3
    // gives PAP and CHAP, 6 gives CHAP and MSCHAP2. With none of the three bits set the key is
    // left out altogether.
    QStringList protocols;
    if (request.nAuthType & 1)
        protocols << QStringLiteral("PAP");
    if (request.nAuthType & 2)
        protocols << QStringLiteral("CHAP");
    if (request.nAuthType & 4)
        protocols << QStringLiteral("MSCHAP2");
    if (!protocols.isEmpty())
        ppp.insert(QStringLiteral("AuthProtocol"), protocols);

    QVariantMap modem;
    modem.insert(QStringLiteral("ConnectionScript"), QStringLiteral("KVN_HSPA_Modem"));
    QVariantMap options;
    options.insert(QStringLiteral("PPP"), ppp);
    options.insert(QStringLiteral("Modem"), modem);
    return options;
}

bool CConnectSublayer::isDataPortConfiged(const QString &port)
{
    if (port.isEmpty())
        return false;
    // A port found configured before is trusted only under the same name: after a re-plug the
    // tty may have another one.
    if (m_portConfigured && port == m_configuredPort)
        return true;
    bool found = false;
    // A service without an interface name of its own is compared by its underlying one.
    for (const NetService &service : m_service->services()) {
        const QString name = service.interfaceName.isEmpty() ? service.underlyingInterfaceName
                                                             : service.interfaceName;
        PPP_LOG("will compare strBsdNmae cfstrDeviceID");
        if (name == port) {
            found = true;
            break;
        }
    }
    PPP_LOG("will release...");
    // A miss clears the remembered port, so the next dial searches the list again. The same
    // happens after the tool has just created the service, because only this search sets the flag.
    m_portConfigured = found;
    m_configuredPort = found ? port : QString();
    return found;
}

int CConnectSublayer::createModemService(const QString &port)
{
    PPP_LOG("in createModemService");
    QString tool;
    getBundleResourcePath(tool);
    tool += QStringLiteral("/KVNModemService");
    // Created here, on the dialling thread, with no parent: it lives and dies within this call.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(tool, {port, port});
    // A tool that cannot start, crashes or runs past 60 seconds gives -1. On a timeout the
    // QProcess destructor kills it on return.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

bool CConnectSublayer::createModemConnection(const QString &port)
{
    if (port.isEmpty()) {
        PPP_LOG("Modem bsd name is blank!!!");
        return false;
    }
    // The port is first turned into the interface name the services are listed under; an empty
    // answer means there is nothing to match yet.
    const QString modemInterface = m_service->interfaceForPort(port);
    if (!modemInterface.isEmpty()) {
        for (const NetService &service : m_service->services()) {
            // Selecting is the last condition, so it is tried only on an enabled PPP service of
            // this interface, and a refusal moves on to the next match.
            if (service.enabled && service.type == QLatin1String("PPP")
                && service.underlyingInterfaceName == modemInterface && m_service->selectConnection(service.id))
                return true;
        }
    }
    PPP_LOG("Modem Service not found!!!");
    return false;
}

bool CConnectSublayer::prepareService(const QString &port)
{
    if (!isDataPortConfiged(port)) {
        if (createModemService(port) != 0) {
            PPP_LOG("createModemService Error!!!");
            return false;
        }
    }
    // The former connection is let go before the search, so that the hasConnection() test in
    // dial() speaks for this port and not for an earlier dial.
    m_service->releaseConnection();
    // A new service may not be listed at once, hence the retries. With the defaults, 3000 tries
    // and 500 microseconds each, a search that finds nothing blocks the calling thread for at
    // least 1.5 seconds. It still returns true; dial() notices the missing connection.
    for (int i = 0; i < m_lookupTries; ++i) {
        PPP_LOG("will createModemConnection");
        const bool found = createModemConnection(port);
        m_sleep();
        if (found)
            break;
    }
    return true;
}

int CConnectSublayer::dial(BLConnectionDialUp &request)
{
    PPP_LOG("dial in connectSublayer");
    PPP_LOG("Device ID : %s", qPrintable(request.strModemId));
    reset();
    if (!prepareService(request.strModemId))
        return -1;
    PPP_LOG("will setup dial parameter");
    const QVariantMap options = dialOptions(request);
    PPP_LOG("will call connect API");
    if (!m_service->hasConnection() || !m_service->start(options)) {
        PPP_LOG("Failed connect!!!!");
        return -1;
    }
    return 0;
}

// Having nothing to stop counts as success. The counters stay as they are until a later poll sees
// the link down or reset() is called.
int CConnectSublayer::disconnect()
{
    if (!m_service->hasConnection())
        return 0;
    return m_service->stop() ? 0 : -1;
}

int CConnectSublayer::getConnectState(BLConnectState &state)
{
    PPP_DEBUG_LOG("in getConnectState");
    state.nResult = 0;
    if (!m_service->hasConnection()) {
        state.nState = 0;
        return 0;
    }
    switch (m_service->status()) {
    case NetConnectionStatus::Connected:
        state.nState = 2;
        // Later polls of the same link must not restart the count, or the duration would fall back
        // to zero. Time therefore runs from the first poll that saw the link up, not from the
        // dial.
        if (!m_counting)
            startCounting();
        break;
    case NetConnectionStatus::Connecting:
        state.nState = 1;
        break;
    case NetConnectionStatus::Disconnecting:
        state.nState = 3;
        break;
    case NetConnectionStatus::Disconnected: {
        state.nState = 4;
        // Counting ends before the exit status is looked at, so it stops for a failed link and a
        // normal end alike.
        stopCounting();
        // A link that ended by itself with an error: the page tells why, rather than a plain end.
        int status = 0;
        if (m_service->endedWithFailure(&status)) {
            state.strText = DialFailure::fromPppdExit(status);
            state.nResult = -1;
            return -1;
        }
        break;
    }
    case NetConnectionStatus::Invalid:
        state.nState = 0;
        break;
    }
    return 0;
}

void CConnectSublayer::reset()
{
    PPP_LOG("Reset Connect State...");
    stopCounting();
}

void CConnectSublayer::startCounting()
{
    stopCounting();
    m_counting = true;
    // Both times start equal, so a statistics call within the same second finds an interval of
    // zero.
    m_startTime = m_lastCountTime = TickCount();
}

void CConnectSublayer::stopCounting()
{
    m_counting = false;
    m_startTime = m_lastCountTime = 0;
    m_lastSent = m_lastReceived = 0;
    m_maxDownloadSpeed = 0;
}

int CConnectSublayer::getStatistics(BLConnectionStatistics &statistics)
{
    if (!m_counting)
        return 0;
    const quint64 now = TickCount();
    quint64 bytesIn = 0;
    quint64 bytesOut = 0;
    switch (m_service->statistics(bytesIn, bytesOut)) {
    case NetStatisticsResult::NoStatistics:
        PPP_LOG("SCNetworkConnectionCopyStatistics error");
        return -1;
    case NetStatisticsResult::NoPppSection:
        PPP_LOG("can't get PPP Data from connection");
        return 0;
    case NetStatisticsResult::Ok:
        break;
    }
    const quint64 interval = now - m_lastCountTime;
    // Besides avoiding a division by zero, leaving here keeps the last time and last counters
    // unchanged together, so the next poll measures bytes and seconds from the same point.
    if (interval == 0)
        return 0;

    const quint64 uploadSpeed = counterDelta(bytesOut, m_lastSent) / interval;
    quint64 downloadSpeed = 0;
    // The first sample has no earlier reading to compare with, so its download speed is 0 and
    // cannot set a false peak. If 1000 bytes are followed two seconds later by 5000, the second
    // sample gives 4000 / 2 = 2000 bytes per second.
    if (m_lastReceived != 0) {
        downloadSpeed = counterDelta(bytesIn, m_lastReceived) / interval;
        m_maxDownloadSpeed = qMax(m_maxDownloadSpeed, downloadSpeed);
    }
    m_lastCountTime = now;
    m_lastSent = bytesOut;
    m_lastReceived = bytesIn;

    statistics.nDuration = qint64(now - m_startTime);
    statistics.nTotalBytes = qint64(bytesIn + bytesOut);
    statistics.nReceivedBytes = qint64(bytesIn);
    statistics.nSentBytes = qint64(bytesOut);
    statistics.nDownloadSpeed = qint64(downloadSpeed);
    statistics.nUploadSpeed = qint64(uploadSpeed);
    statistics.nMaxDownloadSpeed = qint64(m_maxDownloadSpeed);
    return 0;
}

int connectSublayer_CreateInstance(CConnectInterfaceBase *&out)
{
    CConnectSublayer *sublayer = CConnectSublayer::instance();
    if (!sublayer)
        return 1;
    out = sublayer;
    return 0;
}

// The argument is only tested and cleared; what is deleted is the shared instance, so other copies
// of the pointer become invalid too.
int connectSublayer_DestroyInstance(CConnectInterfaceBase *&p)
{
    if (!p)
        return 1;
    CConnectSublayer::destroy();
    p = nullptr;
    return 0;
}
