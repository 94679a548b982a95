/*
 * Builds the words for a connection's duration, speed and byte count. The two unit-bearing forms
 * differ: volume goes through withUnit, while speed is handed to CSpeedText.
 */
#include "connecttextforms.h"

#include <CMutiLanguage.h>
#include <CSpeedText.h>

namespace ConnectTextForms {

QString withUnit(double value, const char *unitId)
{
    return QStringLiteral("%1 %2").arg(QString::number(value, 'f', 2), localizedString(QString::fromLatin1(unitId)));
}

// 86399 gives "23:59:59" and 90061 gives "1:01:01:01"; days are not padded.
QString duration(qint64 seconds)
{
    const long long d = seconds;
    if (d < 86400)
        return QString::asprintf("%02lld:%02lld:%02lld", d / 3600, (d % 3600) / 60, d % 60);
    return QString::asprintf("%lld:%02lld:%02lld:%02lld", d / 86400, (d % 86400) / 3600, (d % 3600) / 60, d % 60);
}

QString speed(qint64 bytesPerSecond)
{
    return CSpeedText::bytes(bytesPerSecond);
}

// Steps are 1024: 1536 gives 1.50 KB, and 1048576 reaches the next unit as 1.00 MB.
QString volume(qint64 bytes)
{
    const double kb = double(bytes) / 1024;
    if (kb < 1024)
        return withUnit(kb, "IDS_COMMON_STATISTIC_UNIT_KB");
    const double mb = kb / 1024;
    if (mb < 1024)
        return withUnit(mb, "IDS_COMMON_STATISTIC_UNIT_MB");
    return withUnit(mb / 1024, "IDS_COMMON_STATISTIC_UNIT_GB");
}

} // namespace ConnectTextForms
