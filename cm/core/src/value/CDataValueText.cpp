#include "CDataValuePrivate.h"

#include <QtCore/QLocale>

#include <cmath>

QString cmDoubleToText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("nan");
    if (std::isinf(d))
        return d < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

bool cmParseAddress(const QString &text, quintptr *out)
{
    if (text.size() < 3 || text.size() > 18 || text.at(0) != QLatin1Char('0')
        || (text.at(1) != QLatin1Char('x') && text.at(1) != QLatin1Char('X')))
        return false;
    quintptr v = 0;
    for (int n = 2; n < text.size(); ++n) {
        const ushort c = text.at(n).unicode();
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        v = (v << 4) | quintptr(digit);
    }
    *out = v;
    return true;
}
