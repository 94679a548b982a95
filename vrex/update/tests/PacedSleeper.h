#ifndef VREX_PACEDSLEEPER_H
#define VREX_PACEDSLEEPER_H

#include "RecordingSleeper.h"

#include <QThread>

// Records every wait and spends a part of it (a hundredth by default): the device protocols rely
// on their pauses to let late replies arrive before the next request purges the input, which
// matters on a loaded machine or with a slow simulator even when the waits are only recorded.
class PacedSleeper : public Sleeper
{
public:
    explicit PacedSleeper(RecordingSleeper *recorder, int divisor = 100) : m_recorder(recorder), m_divisor(divisor) {}
    void sleep(int milliseconds) override
    {
        m_recorder->sleep(milliseconds);
        QThread::msleep(static_cast<unsigned long>(milliseconds / m_divisor));
    }

private:
    RecordingSleeper *m_recorder;
    int m_divisor;
};

#endif
