/*
 * Holds one process-wide factor that stretches or shrinks timer intervals, set directly or from
 * the environment and read atomically by interval().
 */
#include "CTimeScale.h"

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

#include <atomic>
#include <cmath>
#include <limits>

namespace {
std::atomic<double> g_scale{1.0};
}

void CTimeScale::setScale(double scale)
{
    if (!(scale > 0.0) || !std::isfinite(scale))
        scale = 1.0;
    g_scale.store(scale);
}

void CTimeScale::setScaleFromEnvironment()
{
    bool ok = false;
    const double scale = qgetenv("CM_TIME_SCALE").trimmed().toDouble(&ok);
    setScale(ok ? scale : 1.0);
}

double CTimeScale::scale()
{
    return g_scale.load();
}

int CTimeScale::interval(int ms)
{
    if (ms <= 0)
        return ms;
    const double scaled = std::round(ms * g_scale.load());
    // A positive interval never becomes 0: 10 ms at scale 0.01 rounds to 0 and is returned as 1.
    if (scaled < 1.0)
        return 1;
    if (scaled > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(scaled);
}
