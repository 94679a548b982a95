#ifndef PPPDNETCONFIGSERVICE_H
#define PPPDNETCONFIGSERVICE_H

#include "INetConfigService.h"

#include <QtCore/QString>

#include <memory>

class QProcess;

// The system network configuration on Linux: a service is the options file that the service tool
// wrote for a modem port; a connection is a pppd process for it. The password reaches pppd only
// through a dial file of mode 0600, never its command line or environment, and the file is removed
// when the link ends. Processes are created on the thread that starts them, without a parent.
class PppdNetConfigService : public INetConfigService
{
public:
    explicit PppdNetConfigService(const QString &pppdProgram = QStringLiteral("/usr/sbin/pppd"),
                                  const QString &chatProgram = QStringLiteral("/usr/sbin/chat"),
                                  const QString &classNetRoot = QStringLiteral("/sys/class/net"),
                                  int stopTimeoutMs = 5000);
    ~PppdNetConfigService() override;

    QList<NetService> services() override;
    QString interfaceForPort(const QString &port) override;
    bool selectConnection(const QString &serviceId) override;
    bool hasConnection() const override { return !m_port.isEmpty(); }
    void releaseConnection() override;
    bool start(const QVariantMap &options) override;
    bool stop() override;
    NetConnectionStatus status() override;
    NetStatisticsResult statistics(quint64 &bytesIn, quint64 &bytesOut) override;

    // The dial file's text for these options, or empty when a value is refused (a number outside
    // [0-9*#+]{1,40}, a control character in the user name or password).
    static QByteArray dialFileText(const QVariantMap &options, const QString &chatProgram,
                                   const QString &chatScript, const QString &interfaceName);
    // The name of the link and of its network interface for a port.
    static QString linkName(const QString &port);

private:
    bool processRunning();
    void endProcess();

    QString m_pppd;
    QString m_chat;
    QString m_classNetRoot;
    int m_stopTimeoutMs;

    QString m_port;   // the current connection's port; empty: none
    std::unique_ptr<QProcess> m_process;
    QString m_dialFile;
    bool m_stopRequested = false;
};

#endif // PPPDNETCONFIGSERVICE_H
