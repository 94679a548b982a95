#ifndef VREX_REALSLEEPER_H
#define VREX_REALSLEEPER_H

#include "Sleeper.h"

class RealSleeper : public Sleeper
{
public:
    void sleep(int milliseconds) override;

    // A process-wide instance for code that is given no sleeper.
    static RealSleeper *instance();
};

#endif
