#ifndef USAGETESTCLOCK_H
#define USAGETESTCLOCK_H

#include "cstatisticsclock.h"

// A clock the test sets; installed for its own lifetime.
class UsageTestClock : public CStatisticsClock
{
public:
    explicit UsageTestClock(const QDateTime &start) : m_now(start) { CStatisticsClock::setInstance(this); }
    ~UsageTestClock() override { CStatisticsClock::setInstance(nullptr); }
    QDateTime now() const override { return m_now; }
    void set(const QDateTime &now) { m_now = now; }
    void advance(int secs) { m_now = m_now.addSecs(secs); }

private:
    QDateTime m_now;
};

#endif // USAGETESTCLOCK_H
