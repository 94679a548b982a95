/*
 * Splits "dd/MM/yyyy" texts into numbers, checks them as dates and counts the days between two
 * dates. difs2Date formats both dates with two-digit years and has extractDate take them apart
 * again, then works on days of the year from daysFrom11.
 */
#include "UpdateDates.h"

#include <utility>

namespace UpdateDates {

namespace {
int number(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}
} // namespace

void extractDate(const QString &text, int &year, int &month, int &day)
{
    const int first = text.indexOf(QLatin1Char('/'));
    if (first < 0) {
        year = month = day = number(text);
        return;
    }
    const int last = text.lastIndexOf(QLatin1Char('/'));
    day = number(text.left(first));
    // With a single slash there is no middle part: "5/2016" gives day 5, month 0, year 2016.
    month = last > first ? number(text.mid(first + 1, last - first - 1)) : 0;
    year = number(text.mid(last + 1));
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysFrom11(int year, int month, int day)
{
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month <= 0)
        return day;
    int days = day;
    for (int m = 1; m < month && m <= 12; ++m)
        days += lengths[m - 1];
    if (isLeapYear(year) && month > 2)
        days += 1;
    return days;
}

int difs2Date(const QDate &first, const QDate &second)
{
    int y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
    extractDate(first.toString(QStringLiteral("dd/MM/yy")), y1, m1, d1);
    extractDate(second.toString(QStringLiteral("dd/MM/yy")), y2, m2, d2);
    if (y1 > y2) {
        std::swap(y1, y2);
        std::swap(m1, m2);
        std::swap(d1, d2);
    }
    const int day1 = daysFrom11(y1, m1, d1);
    const int day2 = daysFrom11(y2, m2, d2);
    if (y1 == y2)
        return day1 > day2 ? day1 - day2 : day2 - day1;
    // The rest of the first year, then whole years, then the days of the last. 20/12/16 is day 355
    // of 366, leaving 11; 03/01/17 adds 3, together 14.
    int days = (isLeapYear(y1) ? 366 : 365) - day1;
    for (int y = y1 + 1; y < y2; ++y)
        days += isLeapYear(y) ? 366 : 365;
    return days + day2;
}

QDate parseLastUpdate(const QString &text)
{
    int year = 0, month = 0, day = 0;
    extractDate(text, year, month, day);
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31)
        return QDate();
    return QDate(year, month, day);   // invalid for 31/04 or 29/02 of a common year
}

} // namespace UpdateDates
