/*
 * Spends waits by blocking the calling thread.
 */
#include "RealSleeper.h"

#include <QThread>

void RealSleeper::sleep(int milliseconds)
{
    // Cast to unsigned, a negative value would become a huge wait.
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

RealSleeper *RealSleeper::instance()
{
    static RealSleeper sleeper;
    return &sleeper;
}
