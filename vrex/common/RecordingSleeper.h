#ifndef VREX_RECORDINGSLEEPER_H
#define VREX_RECORDINGSLEEPER_H

#include "Sleeper.h"

#include <QMutex>
#include <QVector>

// Keeps the requested durations in order. By default it returns at once; with a divisor it also
// spends that fraction of each wait, because the device protocols rely on their pauses to let late
// replies arrive before the next request purges the input, which matters on a loaded machine even
// when the waits are only recorded.
class RecordingSleeper : public Sleeper
{
public:
    explicit RecordingSleeper(int spendDivisor = 0) : m_spendDivisor(spendDivisor) {}
    void sleep(int milliseconds) override;

    QVector<int> durations() const;
    qint64 total() const;
    int count(int milliseconds) const;
    void clear();

private:
    const int m_spendDivisor;
    mutable QMutex m_mutex;
    QVector<int> m_durations;
};

#endif
