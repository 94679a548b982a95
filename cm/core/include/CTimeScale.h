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
    // Takes the factor from CM_TIME_SCALE, so that tests can speed up a program they start; an unset
    // variable or anything but a positive number gives 1.
    static void setScaleFromEnvironment();
    // The scaled interval; a positive interval never scales below 1 ms, zero and negatives stay as they are.
    static int interval(int ms);
};

#endif // CTIMESCALE_H
