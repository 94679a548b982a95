#ifndef PPPDNETCONFIGSERVICE_H
#define PPPDNETCONFIGSERVICE_H

#include "INetConfigService.h"

#include <QtCore/QString>

#include <memory>

class QProcess;

// The system network configuration on Linux: a service is the options file that the service tool
// wrote for a modem port; a connection is a pppd process for it, run as the user, with the
// privileged options from the installed peers file (PppServiceFile). The password reaches pppd only
// through a dial file of mode 0600, never its command line or environment, and the file is removed
// when the link ends. The link's interface is the one pppd reports ("Using interface ppp0"), so no
// option of root's is needed to name it. Processes are created on the thread that starts them,
// without a parent.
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
    bool endedWithFailure(int *status) const override;
    NetStatisticsResult statistics(quint64 &bytesIn, quint64 &bytesOut) override;

    // The dial file's text for these options, or empty when a value is refused (a number outside
    // [0-9*#+]{1,40}, a control character in the user name or password).
    static QByteArray dialFileText(const QVariantMap &options, const QString &chatProgram,
                                   const QString &chatScript, const QString &link);
    // The name of the link for a port: its dial file's name and pppd's ipparam, which pppd hands
    // to its ip-up and ip-down scripts.
    static QString linkName(const QString &port);
    // The interface name in a line pppd prints, or empty when the line names none (or a name
    // that is no plain interface name).
    static QString reportedInterface(const QByteArray &line);

    // The peers file pppd reads its privileged options from (a name under /etc/ppp/peers).
    void setPeerName(const QString &name) { m_peer = name; }
    // The current link's interface; empty until pppd has reported it.
    QString interfaceName() const { return m_interface; }
    // pppd's exit status once it has ended by itself or been stopped; -1 before, or after a crash.
    int lastExitCode() const { return m_lastExitCode; }

private:
    bool processRunning();
    void takeOutput();
    void endProcess();

    QString m_pppd;
    QString m_chat;
    QString m_classNetRoot;
    int m_stopTimeoutMs;

    QString m_port;   // the current connection's port; empty: none
    std::unique_ptr<QProcess> m_process;
    QString m_dialFile;
    QString m_peer;
    QString m_interface;
    QByteArray m_output;  // pppd's output not yet ended by a line feed
    int m_lastExitCode = -1;
    bool m_stopRequested = false;
    bool m_ended = false;  // the process ended and its exit status was taken
};

#endif // PPPDNETCONFIGSERVICE_H
