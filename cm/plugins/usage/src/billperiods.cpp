/*
 * Derives every bill period from its closing day alone: a period starts the day after the previous
 * one closes, so neighbouring periods neither overlap nor leave a gap.
 */
#include "billperiods.h"

#include <algorithm>

namespace BillPeriods {

namespace {

QDate monthEnd(int year, int month, int billDay)
{
    const QDate first(year, month, 1);
    return QDate(year, month, std::min(billDay, first.daysInMonth()));
}

} // namespace

Range billMonth(int year, int month, int billDay)
{
    const int previousYear = month == 1 ? year - 1 : year;
    const int previousMonth = month == 1 ? 12 : month - 1;
    // Bill day 30 for March 2023 gives 1 to 30 March, as February closes on the 28th.
    return {monthEnd(previousYear, previousMonth, billDay).addDays(1), monthEnd(year, month, billDay)};
}

Range billYear(int year, int billDay)
{
    return {monthEnd(year - 1, 12, billDay).addDays(1), monthEnd(year, 12, billDay)};
}

void currentBillMonth(const QDate &day, int billDay, int &year, int &month)
{
    year = day.year();
    // The bill day needs no shortening here: with 31, no day of April exceeds it, so 30 April
    // stays in April.
    month = day.month() + (day.day() > billDay ? 1 : 0);
    if (month == 13) {
        month = 1;
        ++year;
    }
}

int currentBillYear(const QDate &day, int billDay)
{
    return day.year() + (day.month() == 12 && day.day() > billDay ? 1 : 0);
}

bool endsBillMonth(const QDate &day, int billDay)
{
    return day == monthEnd(day.year(), day.month(), billDay);
}

bool endsBillYear(const QDate &day, int billDay)
{
    return day.month() == 12 && endsBillMonth(day, billDay);
}

} // namespace BillPeriods
