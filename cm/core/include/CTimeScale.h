#ifndef CTIMESCALE_H
#define CTIMESCALE_H

#include "cmcore_global.h"

// One process-wide factor applied to every fixed interval and time-out of the connection manager,
// so that tests run the real timing logic without waiting on real time.
class CMCORE_EXPORT CTimeScale
{
public:
    static void setScale(double scale);
    static double scale();
    // The scaled interval; a positive interval never scales below 1 ms, zero and negatives stay as they are.
    static int interval(int ms);
};

#endif // CTIMESCALE_H
