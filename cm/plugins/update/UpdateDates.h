#ifndef UPDATEDATES_H
#define UPDATEDATES_H

#include <QtCore/QDate>
#include <QtCore/QString>

// The date rules of the automatic update check, on "dd/MM/yyyy" texts and two-digit years.
namespace UpdateDates {

// Day before the first "/", month between the first and the last "/", year after the last "/";
// each a decimal number or 0. A text without "/" gives its whole value to all three.
void extractDate(const QString &text, int &year, int &month, int &day);
// Leap year rule on the year as given (two-digit years count from 2000).
bool isLeapYear(int year);
// Day of the year, 1 January being 1; a month of 0 or less gives the day alone.
int daysFrom11(int year, int month, int day);
// Days between two dates of one century (2000 to 2099), without sign.
int difs2Date(const QDate &first, const QDate &second);
// A "LastUpdateTime" text as a date that exists; invalid when malformed (year below 1900, month
// outside 1 to 12, day outside 1 to 31, or a day the month does not have).
QDate parseLastUpdate(const QString &text);

} // namespace UpdateDates

#endif // UPDATEDATES_H
