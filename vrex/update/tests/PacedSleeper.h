#ifndef VREX_PACEDSLEEPER_H
#define VREX_PACEDSLEEPER_H

#include "RecordingSleeper.h"

#include <QThread>

// Records every wait and spends a hundredth of it: the device protocols rely on their pauses to
// let late replies arrive before the next request purges the input, which matters on a loaded
// machine even when the waits themselves are only recorded.
class PacedSleeper : public Sleeper
{
public:
    explicit PacedSleeper(RecordingSleeper *recorder) : m_recorder(recorder) {}
    void sleep(int milliseconds) override
    {
        m_recorder->sleep(milliseconds);
        QThread::msleep(static_cast<unsigned long>(milliseconds / 100));
    }

private:
    RecordingSleeper *m_recorder;
};

#endif
