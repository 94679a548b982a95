#ifndef VREX_RECORDINGSLEEPER_H
#define VREX_RECORDINGSLEEPER_H

#include "Sleeper.h"

#include <QMutex>
#include <QVector>

// Returns at once and keeps the requested durations in order.
class RecordingSleeper : public Sleeper
{
public:
    void sleep(int milliseconds) override;

    QVector<int> durations() const;
    qint64 total() const;
    int count(int milliseconds) const;
    void clear();

private:
    mutable QMutex m_mutex;
    QVector<int> m_durations;
};

#endif
