#ifndef CSPEEDTEXT_H
#define CSPEEDTEXT_H

#include "cmcore_global.h"

#include <QtCore/QString>

// The one form of a data rate wherever one is shown (pages, main window, tray tip): decimal
// prefixes, as line rates are sold, and units that cannot be read as bytes.
class CMCORE_EXPORT CSpeedText
{
public:
    enum Unit { Kbit, Mbit, Gbit };

    // Bits per second as "400.00 kbit/s" below one megabit, then Mbit/s, then Gbit/s, rounded to
    // two decimals; a value that rounds up to 1000 of a unit is given in the next one. A negative
    // rate reads as no traffic.
    static QString bits(qint64 bitsPerSecond);
    // As bits(), for a rate counted in bytes; huge rates saturate instead of overflowing.
    static QString bytes(qint64 bytesPerSecond);
    // Bits per second in bytes per second, saturating.
    static qint64 bitsOf(qint64 bytesPerSecond);

    static QString unitName(Unit unit);
    // 1000, 1000000 or 1000000000.
    static qint64 unitBits(Unit unit);
};

#endif // CSPEEDTEXT_H
