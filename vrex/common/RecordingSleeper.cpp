#include "RecordingSleeper.h"

void RecordingSleeper::sleep(int milliseconds)
{
    QMutexLocker lock(&m_mutex);
    m_durations.append(milliseconds);
}

QVector<int> RecordingSleeper::durations() const
{
    QMutexLocker lock(&m_mutex);
    return m_durations;
}

qint64 RecordingSleeper::total() const
{
    QMutexLocker lock(&m_mutex);
    qint64 sum = 0;
    for (int d : m_durations)
        sum += d;
    return sum;
}

int RecordingSleeper::count(int milliseconds) const
{
    QMutexLocker lock(&m_mutex);
    return m_durations.count(milliseconds);
}

void RecordingSleeper::clear()
{
    QMutexLocker lock(&m_mutex);
    m_durations.clear();
}
