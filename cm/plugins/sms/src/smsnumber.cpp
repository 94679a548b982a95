/*
 * Cleans a recipient's number of separators, classifies what is left, and lets the number field's
 * validator turn that class into a Qt state. The validator cleans before it checks, because
 * check() itself refuses blanks and separators.
 */
#include "smsnumber.h"

namespace SmsNumber {

namespace {
bool isSeparator(QChar c)
{
    return c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('(') || c == QLatin1Char(')')
        || c == QLatin1Char('.') || c == QLatin1Char('/');
}
} // namespace

QString withoutSeparators(const QString &text, int *pos)
{
    QString out;
    out.reserve(text.size());
    int movedPos = pos ? *pos : 0;
    // The cursor is compared by its original position: in "+49 (170)" with the cursor at 5, the
    // blank and the bracket before it go, which leaves it at 3.
    for (int i = 0; i < text.size(); ++i) {
        if (!isSeparator(text.at(i)))
            out.append(text.at(i));
        else if (pos && i < *pos)
            --movedPos;
    }
    if (pos)
        *pos = movedPos;
    return out;
}

Check check(const QString &text)
{
    bool digit = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Only ASCII digits count; QChar::isDigit() would also let in digits of other scripts.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = true;
        else if (c == QLatin1Char('+') ? i != 0 : c != QLatin1Char('*') && c != QLatin1Char('#'))
            return Check::Refused;
    }
    // A wrong character is the first thing to tell; the length comes after.
    if (text.size() > MaxLength)
        return Check::TooLong;
    return digit ? Check::Number : Check::Partial;
}

} // namespace SmsNumber

QValidator::State SmsNumberValidator::validate(QString &input, int &pos) const
{
    input = SmsNumber::withoutSeparators(input, &pos);
    const SmsNumber::Check checked = SmsNumber::check(input);
    switch (checked) {
    case SmsNumber::Check::Number:
        return Acceptable;
    case SmsNumber::Check::Partial:
        return Intermediate;
    case SmsNumber::Check::Refused:
    case SmsNumber::Check::TooLong:
        break;
    }
    // Kept only on refusal, so a later valid input leaves the last reason in place.
    m_lastRefusal = checked;
    return Invalid;
}
