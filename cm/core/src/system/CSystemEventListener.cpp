/*
 * Turns the sleep and session changes announced by a replaceable back end into power, user-switch
 * and logon signals. start() falls back to a CLogindEventBackend when none was set, and stop()
 * cuts the connections before it stops the back end. instance() hands out one process-wide object,
 * whose state resetForTesting() puts back through the reset registry.
 */
#include "CSystemEventListener.h"

#include "CLogFile.h"
#include "CLogindEventBackend.h"
#include "CResetRegistry.h"

#include <QtCore/QPointer>

namespace {
const char kSource[] = "csystemeventlistener";

// The comma expression makes the registration run during static initialization; the bool only
// gives it a variable to initialize.
const bool g_resetRegistered = (CResetRegistry::add(&CSystemEventListener::resetForTesting), true);
} // namespace

CSystemEventBackend::~CSystemEventBackend() = default;

CSystemEventListener *CSystemEventListener::instance()
{
    // Lives until the process ends, so late callers never meet a dangling listener.
    static CSystemEventListener *listener = new CSystemEventListener;
    return listener;
}

CSystemEventListener::CSystemEventListener() = default;

CSystemEventListener::~CSystemEventListener() = default;

void CSystemEventListener::setBackend(std::unique_ptr<CSystemEventBackend> backend)
{
    // The old back end has to be stopped while it still exists, since the assignment destroys it.
    stop();
    m_backend = std::move(backend);
}

void CSystemEventListener::resetForTesting()
{
    CSystemEventListener *listener = instance();
    listener->setBackend(nullptr);
    // Without arguments this drops the connections receivers made to this listener's signals; the
    // object itself lives on.
    listener->disconnect();
    listener->m_unreachableLogged = false;
}

void CSystemEventListener::start(bool reportLogon)
{
    if (m_started)
        stop();
    if (!m_backend)
        m_backend.reset(new CLogindEventBackend);
    m_reportLogon = reportLogon;
    // The connections are made only after this succeeds, so nothing the back end emits while
    // starting is forwarded.
    if (!m_backend->start()) {
        if (!m_unreachableLogged)
            CLogFile(kSource, __FUNCTION__) << "system events are not available; none will be reported";
        // Further failures stay silent until resetForTesting(). The back end is kept, so a later
        // start() tries it again.
        m_unreachableLogged = true;
        return;
    }
    connect(m_backend.get(), &CSystemEventBackend::prepareForSleep, this, &CSystemEventListener::onPrepareForSleep);
    connect(m_backend.get(), &CSystemEventBackend::sessionActiveChanged, this,
            &CSystemEventListener::onSessionActiveChanged);
    m_started = true;
    CLogFile(kSource, __FUNCTION__) << "started, logon reports " << reportLogon;
    if (m_reportLogon)
        emit userLogon(true);
}

void CSystemEventListener::stop()
{
    if (!m_backend)
        return;
    m_backend->disconnect(this);
    if (m_started) {
        m_backend->stop();
        CLogFile(kSource, __FUNCTION__) << "stopped";
    }
    m_started = false;
}

void CSystemEventListener::onPrepareForSleep(bool goingToSleep)
{
    CLogFile(kSource, __FUNCTION__) << (goingToSleep ? "going to sleep" : "woken");
    if (!goingToSleep) {
        emit powerEvent(true);
        return;
    }
    // The back end may be replaced by a receiver; only release the one that announced the sleep.
    QPointer<CSystemEventBackend> announcer = m_backend.get();
    emit powerEvent(false);
    if (announcer)
        announcer->allowSleep();
}

void CSystemEventListener::onSessionActiveChanged(bool active)
{
    CLogFile(kSource, __FUNCTION__) << "session active " << active;
    emit userSwitch(active);
    // Coming back to an active session counts as a logon too, if start() was asked to report them.
    if (active && m_reportLogon)
        emit userLogon(true);
}
