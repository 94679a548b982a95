/*
 * Fills a format string in one pass from left to right, taking both numbered placeholders and
 * sequential ones in the style of printf. Inserted arguments are not scanned again, so a percent
 * sign inside one stays as it is.
 */
#include "CTextFormat.h"

namespace {

// Length of a sequential conversion starting after the "%" at pos, or 0.
int sequentialLength(const QString &format, int pos)
{
    static const char *const kConversions[] = {"lld", "ld", "s", "d", "u"};
    for (const char *conversion : kConversions) {
        const QLatin1String c(conversion);
        if (format.midRef(pos, c.size()) == c)
            return c.size();
    }
    return 0;
}

} // namespace

QString CTextFormat::fill(const QString &format, const QStringList &arguments)
{
    QString out;
    out.reserve(format.size() + 16 * arguments.size());
    int next = 0;
    int i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out.append(c);
            ++i;
            continue;
        }
        const QChar d = format.at(i + 1);
        if (d == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            i += 2;
            continue;
        }
        if (d >= QLatin1Char('1') && d <= QLatin1Char('9')) {
            // Only one digit is read, so %10 means argument 1 followed by a 0. A number without an
            // argument stays in the text as written.
            const int index = d.unicode() - '1';
            out.append(index < arguments.size() ? arguments.at(index) : format.mid(i, 2));
            i += 2;
            continue;
        }
        const int len = sequentialLength(format, i + 1);
        if (len > 0) {
            out.append(next < arguments.size() ? arguments.at(next) : format.mid(i, len + 1));
            // Numbered placeholders do not move this counter: "%s %1 %s" with a and b gives "a a
            // b".
            ++next;
            i += len + 1;
            continue;
        }
        out.append(c);
        ++i;
    }
    return out;
}
