/*
 * Turns logind's D-Bus signals into this backend's own, for sleep and for the login session
 * becoming active or inactive. Starting takes a delay inhibitor, follows PrepareForSleep, then
 * looks up the session of this process and follows its Active property. The inhibitor holds sleep
 * back until allowSleep drops it, and a new one is taken on waking. Stopping undoes the
 * subscriptions, and both signal handlers do nothing unless the backend is started.
 */
#include "CLogindEventBackend.h"

#include "CLogFile.h"
#include "CTimeScale.h"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>

#include <unistd.h>

namespace {
const char kSource[] = "clogindeventbackend";
const char kService[] = "org.freedesktop.login1";
const char kManagerPath[] = "/org/freedesktop/login1";
const char kManagerInterface[] = "org.freedesktop.login1.Manager";
const char kSessionInterface[] = "org.freedesktop.login1.Session";
const char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
// Limit for each blocking call before CTimeScale adjusts it; the calling thread waits that long
// when logind does not answer.
constexpr int kCallTimeoutMs = 5000;

QDBusMessage managerCall(const char *method)
{
    return QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kManagerPath),
                                          QLatin1String(kManagerInterface), QLatin1String(method));
}
} // namespace

CLogindEventBackend::CLogindEventBackend(const QDBusConnection &bus, QObject *parent)
    : CSystemEventBackend(parent)
    , m_bus(bus)
{
}

CLogindEventBackend::~CLogindEventBackend()
{
    stop();
}

// Inhibit takes what, who, why and mode. The mode "delay" only postpones sleep, up to a limit
// logind sets, where "block" would forbid it.
bool CLogindEventBackend::takeInhibitor()
{
    QDBusMessage call = managerCall("Inhibit");
    const QString who = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("zul-zadizo")
                                                                       : QCoreApplication::applicationName();
    call << QStringLiteral("sleep") << who << QStringLiteral("Resets the modem before the machine sleeps")
         << QStringLiteral("delay");
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, CTimeScale::interval(kCallTimeoutMs));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        CLogFile(kSource, __FUNCTION__) << "no sleep inhibitor: " << reply.errorName();
        return false;
    }
    // The lock lasts as long as a copy of its descriptor is open. QDBusUnixFileDescriptor keeps
    // its own duplicate, so the lock outlives the reply message.
    m_inhibitor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    return m_inhibitor.isValid();
}

// Get wraps the value in a D-Bus variant, hence the two steps of unwrapping. On failure *active is
// left untouched and the caller chooses what to assume.
bool CLogindEventBackend::readActive(bool *active)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), m_sessionPath,
                                                       QLatin1String(kPropertiesInterface), QStringLiteral("Get"));
    call << QLatin1String(kSessionInterface) << QStringLiteral("Active");
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, CTimeScale::interval(kCallTimeoutMs));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    *active = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
    return true;
}

// Fails only without a bus or an inhibitor. A process without a login session still starts and
// gets the sleep events, but no session changes.
bool CLogindEventBackend::start()
{
    if (m_started)
        return true;
    if (!m_bus.isConnected()) {
        CLogFile(kSource, __FUNCTION__) << "bus not connected";
        return false;
    }
    // The inhibitor is both the hold on sleep and the proof that logind answers.
    if (!takeInhibitor())
        return false;
    m_bus.connect(QLatin1String(kService), QLatin1String(kManagerPath), QLatin1String(kManagerInterface),
                  QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));

    QDBusMessage call = managerCall("GetSessionByPID");
    call << quint32(::getpid());
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, CTimeScale::interval(kCallTimeoutMs));
    m_sessionPath.clear();
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        m_sessionPath = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
    if (m_sessionPath.isEmpty()) {
        CLogFile(kSource, __FUNCTION__) << "process has no login session: " << reply.errorName();
    } else {
        // Subscribed before the first read, so that a change falling between the two still arrives
        // as a signal.
        m_bus.connect(QLatin1String(kService), m_sessionPath, QLatin1String(kPropertiesInterface),
                      QStringLiteral("PropertiesChanged"), this,
                      SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
        // Set directly and not through updateActive, so starting emits no sessionActiveChanged. An
        // unreadable state counts as active.
        if (!readActive(&m_active))
            m_active = true;
    }
    m_started = true;
    return true;
}

void CLogindEventBackend::stop()
{
    if (!m_started)
        return;
    m_bus.disconnect(QLatin1String(kService), QLatin1String(kManagerPath), QLatin1String(kManagerInterface),
                     QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    if (!m_sessionPath.isEmpty()) {
        m_bus.disconnect(QLatin1String(kService), m_sessionPath, QLatin1String(kPropertiesInterface),
                         QStringLiteral("PropertiesChanged"), this,
                         SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    }
    // Dropping the descriptor also ends a delay in progress, so a stopped backend does not hold up
    // sleep.
    m_inhibitor = QDBusUnixFileDescriptor();
    m_sessionPath.clear();
    m_started = false;
}

// After prepareForSleep(true) logind waits for this call, though no longer than its own limit.
void CLogindEventBackend::allowSleep()
{
    // Closing our copy of the descriptor releases the delay.
    m_inhibitor = QDBusUnixFileDescriptor();
}

void CLogindEventBackend::onPrepareForSleep(bool goingToSleep)
{
    if (!m_started)
        return;
    // On waking, the delay given up by allowSleep has to be taken again for the next sleep. If
    // allowSleep was never called, the old descriptor is still valid and is kept. A failure here
    // does not stop the signal below.
    if (!goingToSleep && !m_inhibitor.isValid())
        takeInhibitor();
    emit prepareForSleep(goingToSleep);
}

// The signal covers whichever interface of the session object changed, so others are filtered out.
// A property may come with its new value in changed, or only by name in invalidated, and then it
// has to be fetched.
void CLogindEventBackend::onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                              const QStringList &invalidated)
{
    if (!m_started || interface != QLatin1String(kSessionInterface))
        return;
    const auto it = changed.constFind(QStringLiteral("Active"));
    if (it != changed.constEnd()) {
        updateActive(it.value().toBool());
    } else if (invalidated.contains(QStringLiteral("Active"))) {
        bool active = false;
        // If the read fails, the last known state stands.
        if (readActive(&active))
            updateActive(active);
    }
}

void CLogindEventBackend::updateActive(bool active)
{
    if (active == m_active)
        return;
    // Stored before the signal goes out, so that a repeated report of the same state, even one
    // arriving from within a slot, emits nothing.
    m_active = active;
    emit sessionActiveChanged(active);
}
