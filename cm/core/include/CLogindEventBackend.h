#ifndef CLOGINDEVENTBACKEND_H
#define CLOGINDEVENTBACKEND_H

#include "CSystemEventBackend.h"

#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusUnixFileDescriptor>

// System events from systemd-logind: PrepareForSleep with a "delay" sleep inhibitor, and the
// "Active" property of the session this process belongs to.
class CMCORE_EXPORT CLogindEventBackend : public CSystemEventBackend
{
    Q_OBJECT
public:
    // The system bus by default; tests hand in a private bus.
    explicit CLogindEventBackend(const QDBusConnection &bus = QDBusConnection::systemBus(), QObject *parent = nullptr);
    ~CLogindEventBackend() override;

    bool start() override;
    void stop() override;
    void allowSleep() override;

    bool holdsSleepInhibitor() const { return m_inhibitor.isValid(); }
    QString sessionPath() const { return m_sessionPath; }

private slots:
    void onPrepareForSleep(bool goingToSleep);
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    bool takeInhibitor();
    bool readActive(bool *active);
    void updateActive(bool active);

    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_inhibitor;
    QString m_sessionPath;
    bool m_started = false;
    bool m_active = false;
};

#endif // CLOGINDEVENTBACKEND_H
