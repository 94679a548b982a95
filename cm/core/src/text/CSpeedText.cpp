/*
 * Formats a rate with two decimals in kbit/s, Mbit/s or Gbit/s, taking the first unit that keeps
 * the number below 1000 and Gbit/s for the rest. Byte rates are turned into bits and take the same
 * path.
 */
#include "CSpeedText.h"

#include <limits>

namespace {

// The value in hundredths of the unit, rounded half up, computed in integers so that 400000 bit/s
// is exactly 400.00 kbit/s.
qint64 hundredths(qint64 bitsPerSecond, qint64 unitBits)
{
    const qint64 step = unitBits / 100;
    return bitsPerSecond / step + (bitsPerSecond % step >= step / 2 ? 1 : 0);
}

QString form(qint64 hundredthsOfUnit, CSpeedText::Unit unit)
{
    return QStringLiteral("%1.%2 %3")
        .arg(hundredthsOfUnit / 100)
        .arg(hundredthsOfUnit % 100, 2, 10, QLatin1Char('0'))
        .arg(CSpeedText::unitName(unit));
}

} // namespace

QString CSpeedText::bits(qint64 bitsPerSecond)
{
    const qint64 rate = qMax<qint64>(bitsPerSecond, 0);
    // Rounding comes before the choice of unit: 999995 bit/s becomes 100000 hundredths of a kbit,
    // which is too many, so it shows as 1.00 Mbit/s and not as 1000.00 kbit/s.
    for (Unit unit : {Kbit, Mbit}) {
        const qint64 value = hundredths(rate, unitBits(unit));
        if (value < 100000)
            return form(value, unit);
    }
    return form(hundredths(rate, unitBits(Gbit)), Gbit);
}

QString CSpeedText::bytes(qint64 bytesPerSecond)
{
    return bits(bitsOf(bytesPerSecond));
}

qint64 CSpeedText::bitsOf(qint64 bytesPerSecond)
{
    // Clamping to an eighth of the range keeps the multiplication by 8 from overflowing.
    const qint64 limit = std::numeric_limits<qint64>::max() / 8;
    return qBound(-limit, bytesPerSecond, limit) * 8;
}

QString CSpeedText::unitName(Unit unit)
{
    switch (unit) {
    case Kbit:
        return QStringLiteral("kbit/s");
    case Mbit:
        return QStringLiteral("Mbit/s");
    case Gbit:
        break;
    }
    return QStringLiteral("Gbit/s");
}

qint64 CSpeedText::unitBits(Unit unit)
{
    switch (unit) {
    case Kbit:
        return 1000;
    case Mbit:
        return 1000000;
    case Gbit:
        break;
    }
    return 1000000000;
}
