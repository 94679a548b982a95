#ifndef CSTATISTICSCLOCK_H
#define CSTATISTICSCLOCK_H

#include <QtCore/QDateTime>

// The one clock of the usage pages: the sampler's date check, the usage file's dates and times and
// the periods' "today" all read it, so a test can set the date and time they see. The default is
// the system's local clock.
class CStatisticsClock
{
public:
    virtual ~CStatisticsClock() = default;
    virtual QDateTime now() const;

    QDate today() const { return now().date(); }

    static const CStatisticsClock *instance();
    // Null restores the system clock. The clock is not owned.
    static void setInstance(const CStatisticsClock *clock);
};

#endif // CSTATISTICSCLOCK_H
