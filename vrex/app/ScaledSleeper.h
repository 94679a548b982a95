#ifndef VREX_SCALEDSLEEPER_H
#define VREX_SCALEDSLEEPER_H

#include "Sleeper.h"

// Real waits divided by a factor: 1 in normal use, larger only as a test and demo hook.
class ScaledSleeper : public Sleeper
{
public:
    explicit ScaledSleeper(int divisor = 1) : m_divisor(divisor < 1 ? 1 : divisor) {}
    void sleep(int milliseconds) override;

private:
    int m_divisor;
};

#endif
