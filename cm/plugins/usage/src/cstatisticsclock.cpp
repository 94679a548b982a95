/*
 * Keeps one replaceable clock pointer for all callers, which falls back to the system clock on
 * null or on a registry reset.
 */
#include "cstatisticsclock.h"

#include <CResetRegistry.h>

namespace {

const CStatisticsClock s_systemClock;
const CStatisticsClock *s_clock = &s_systemClock;
// The comma expression registers the reset during static initialisation.
const bool s_resetRegistered = (CResetRegistry::add([] { s_clock = &s_systemClock; }), true);

} // namespace

QDateTime CStatisticsClock::now() const
{
    return QDateTime::currentDateTime();
}

const CStatisticsClock *CStatisticsClock::instance()
{
    return s_clock;
}

void CStatisticsClock::setInstance(const CStatisticsClock *clock)
{
    s_clock = clock ? clock : &s_systemClock;
}
