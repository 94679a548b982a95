/*
 * Blocks the calling thread for the wait divided by m_divisor, rounded down.
 */
#include "ScaledSleeper.h"

#include <QThread>

void ScaledSleeper::sleep(int milliseconds)
{
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds / m_divisor));
}
