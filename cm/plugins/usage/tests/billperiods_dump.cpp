// Prints, for every day of a span and every bill day, the current bill month and bill year and
// whether the day ends them, for the comparison with an independent computation.
#include "billperiods.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <first yyyy-MM-dd> <last yyyy-MM-dd>\n", argv[0]);
        return 2;
    }
    const QDate first = QDate::fromString(QString::fromLatin1(argv[1]), Qt::ISODate);
    const QDate last = QDate::fromString(QString::fromLatin1(argv[2]), Qt::ISODate);
    if (!first.isValid() || !last.isValid())
        return 2;
    auto iso = [](const QDate &d) { return d.toString(Qt::ISODate).toLatin1(); };
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        for (int billDay = 1; billDay <= 31; ++billDay) {
            int year = 0, month = 0;
            BillPeriods::currentBillMonth(day, billDay, year, month);
            const BillPeriods::Range m = BillPeriods::billMonth(year, month, billDay);
            const BillPeriods::Range y = BillPeriods::billYear(BillPeriods::currentBillYear(day, billDay), billDay);
            std::printf("%s %d %s %s %s %s %d %d\n", iso(day).constData(), billDay, iso(m.first).constData(),
                        iso(m.last).constData(), iso(y.first).constData(), iso(y.last).constData(),
                        BillPeriods::endsBillMonth(day, billDay) ? 1 : 0,
                        BillPeriods::endsBillYear(day, billDay) ? 1 : 0);
        }
    }
    return 0;
}
