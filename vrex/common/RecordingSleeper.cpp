/*
 * Logs each requested wait under a mutex that the readers share, then may sleep a fraction of it.
 */
#include "RecordingSleeper.h"

#include <QThread>

void RecordingSleeper::sleep(int milliseconds)
{
    {
        // Released before the sleep, so readers never wait it out.
        QMutexLocker lock(&m_mutex);
        m_durations.append(milliseconds);
    }
    // Integer division: with divisor 10, 25 ms sleeps 2 and 5 ms sleeps 0.
    if (m_spendDivisor > 0 && milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds / m_spendDivisor));
}

QVector<int> RecordingSleeper::durations() const
{
    QMutexLocker lock(&m_mutex);
    return m_durations;
}

qint64 RecordingSleeper::total() const
{
    QMutexLocker lock(&m_mutex);
    // 64 bits, as a sum of int durations can overflow int.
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
