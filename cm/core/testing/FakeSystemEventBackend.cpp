/*
 * Turns test calls into the sleep, wake and session signals of a back end and tracks the sleep
 * hold in a flag. Signals go out only between a successful start() and stop(); otherwise the fire
 * calls do nothing.
 */
#include "FakeSystemEventBackend.h"

#include "CSystemEventListener.h"

FakeSystemEventBackend *FakeSystemEventBackend::install()
{
    auto *fake = new FakeSystemEventBackend;
    CSystemEventListener::instance()->setBackend(std::unique_ptr<CSystemEventBackend>(fake));
    return fake;
}

bool FakeSystemEventBackend::start()
{
    m_started = m_reachable;
    m_holdsSleep = m_started;
    return m_started;
}

void FakeSystemEventBackend::stop()
{
    m_started = false;
    m_holdsSleep = false;
}

void FakeSystemEventBackend::allowSleep()
{
    m_holdsSleep = false;
    ++m_allowSleepCalls;
}

void FakeSystemEventBackend::fireSleep()
{
    if (m_started)
        emit prepareForSleep(true);
}

void FakeSystemEventBackend::fireWake()
{
    if (!m_started)
        return;
    // Set before the signal, so that a slot calling allowSleep() during it leaves the hold
    // released.
    m_holdsSleep = true;
    emit prepareForSleep(false);
}

void FakeSystemEventBackend::fireSessionActive(bool active)
{
    if (m_started)
        emit sessionActiveChanged(active);
}
