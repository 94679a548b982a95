#ifndef BILLPERIODS_H
#define BILLPERIODS_H

#include <QtCore/QDate>

// Bill periods around a bill day B (1 to 31). A bill month is named after the month it ends in and
// ends on day min(B, days of that month); a bill year ends on B December.
namespace BillPeriods {

struct Range
{
    QDate first;
    QDate last;
};

// The bill month that ends in month 1..12 of year.
Range billMonth(int year, int month, int billDay);
// The bill year that ends in December of year.
Range billYear(int year, int billDay);

// The bill month a day belongs to, as the (year, month) it ends in.
void currentBillMonth(const QDate &day, int billDay, int &year, int &month);
// The year of the bill year a day belongs to.
int currentBillYear(const QDate &day, int billDay);

// Whether a day is the last one of its bill month, of its bill year.
bool endsBillMonth(const QDate &day, int billDay);
bool endsBillYear(const QDate &day, int billDay);

} // namespace BillPeriods

#endif // BILLPERIODS_H
