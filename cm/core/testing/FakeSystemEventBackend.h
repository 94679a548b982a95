#ifndef FAKESYSTEMEVENTBACKEND_H
#define FAKESYSTEMEVENTBACKEND_H

#include "CSystemEventBackend.h"

// A system-event source whose events a test fires. It keeps the sleep hold as the login manager
// would: taken on start and on wake, released by allowSleep().
class FakeSystemEventBackend : public CSystemEventBackend
{
    Q_OBJECT
public:
    // Makes a fake the listener's back end and returns it (owned by the listener until its reset).
    static FakeSystemEventBackend *install();

    bool start() override;
    void stop() override;
    void allowSleep() override;

    void setReachable(bool reachable) { m_reachable = reachable; }
    bool isStarted() const { return m_started; }
    bool holdsSleep() const { return m_holdsSleep; }
    int allowSleepCalls() const { return m_allowSleepCalls; }

    void fireSleep();
    void fireWake();
    void fireSessionActive(bool active);

private:
    bool m_reachable = true;
    bool m_started = false;
    bool m_holdsSleep = false;
    int m_allowSleepCalls = 0;
};

#endif // FAKESYSTEMEVENTBACKEND_H
