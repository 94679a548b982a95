#!/usr/bin/env python3
"""Bill periods by walking calendar days, compared with the page's own period code.

A bill month ends on day min(B, days of the month); a bill year ends with the bill month of
December. Here the periods are found by walking day by day to the neighbouring ends, with no
month arithmetic, so the two computations share nothing but the rule.
"""
import calendar
import datetime
import subprocess
import sys

FIRST = datetime.date(2011, 1, 1)
LAST = datetime.date(2013, 12, 31)
ONE = datetime.timedelta(days=1)


def ends_month(day, bill_day):
    days = calendar.monthrange(day.year, day.month)[1]
    return day.day == min(bill_day, days)


def ends_year(day, bill_day):
    return day.month == 12 and ends_month(day, bill_day)


def period(day, bill_day, ends):
    last = day
    while not ends(last, bill_day):
        last += ONE
    first = day
    while not ends(first - ONE, bill_day):
        first -= ONE
    return first, last


def expected():
    day = FIRST
    while day <= LAST:
        for bill_day in range(1, 32):
            m_first, m_last = period(day, bill_day, ends_month)
            y_first, y_last = period(day, bill_day, ends_year)
            yield "%s %d %s %s %s %s %d %d" % (
                day.isoformat(), bill_day, m_first.isoformat(), m_last.isoformat(),
                y_first.isoformat(), y_last.isoformat(),
                int(ends_month(day, bill_day)), int(ends_year(day, bill_day)))
        day += ONE


def main():
    dump = subprocess.run([sys.argv[1], FIRST.isoformat(), LAST.isoformat()],
                          check=True, capture_output=True, text=True).stdout.splitlines()
    want = list(expected())
    if len(dump) != len(want):
        print("line count differs: %d from the program, %d expected" % (len(dump), len(want)))
        return 1
    wrong = [(got, exp) for got, exp in zip(dump, want) if got != exp]
    for got, exp in wrong[:10]:
        print("program:  " + got)
        print("expected: " + exp)
    print("%d lines compared, %d differ" % (len(want), len(wrong)))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
