/*
 * Converts doubles, addresses and dates between values and the text stored in XML. The parsers
 * take the whole string or refuse it, with false or an invalid QDate, and trim nothing.
 */
#include "CDataValuePrivate.h"

#include <QtCore/QLocale>

#include <cmath>

QString cmDoubleToText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("nan");
    if (std::isinf(d))
        return d < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // Uses '.' as decimal point in every locale; 0.1 gives "0.1".
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

bool cmParseAddress(const QString &text, quintptr *out)
{
    // Prefix plus 1 to 16 digits: at 4 bits each they just fill 64 bits, so the shift below loses
    // none.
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

QString cmDateToIso(const QDate &date)
{
    const int year = date.year();
    // The widths are minimums: year 5 gives 0005, year 12345 stays whole.
    QString text = QStringLiteral("%1-%2-%3")
                       .arg(qAbs(year), 4, 10, QLatin1Char('0'))
                       .arg(date.month(), 2, 10, QLatin1Char('0'))
                       .arg(date.day(), 2, 10, QLatin1Char('0'));
    // Added after padding, so the sign takes no digit's place: -44 gives "-0044".
    if (year < 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

QDate cmDateFromIso(const QString &text)
{
    // -?Y{4,}-MM-DD with plain digits only
    const bool negative = text.startsWith(QLatin1Char('-'));
    // Skips a leading minus. For "-0044-03-15" yearEnd is 5, yearDigits 4 and the size 11, which
    // is 5 + 6.
    const int yearEnd = text.indexOf(QLatin1Char('-'), negative ? 1 : 0);
    const int yearDigits = yearEnd - (negative ? 1 : 0);
    // Nine digits at most keep toInt from overflowing.
    if (yearEnd < 0 || yearDigits < 4 || yearDigits > 9 || text.size() != yearEnd + 6
        || text.at(yearEnd + 3) != QLatin1Char('-'))
        return QDate();
    for (int i = negative ? 1 : 0; i < text.size(); ++i) {
        if (i == yearEnd || i == yearEnd + 3)
            continue;
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return QDate();
    }
    const int year = text.midRef(negative ? 1 : 0, yearDigits).toInt();
    const int month = text.midRef(yearEnd + 1, 2).toInt();
    const int day = text.midRef(yearEnd + 4, 2).toInt();
    // Impossible dates such as 2023-02-30 come out invalid.
    return QDate(negative ? -year : year, month, day);
}
