#ifndef SMSNUMBER_H
#define SMSNUMBER_H

#include <QtGui/QValidator>

// What a recipient's number may hold: digits, "*" and "#", and "+" only as its first character,
// 21 characters at most. One rule for every way a number comes into the compose dialog: typed,
// pasted, from a message replied to or a draft, or from the phone book.
namespace SmsNumber {

constexpr int MaxLength = 21;

enum class Check {
    Refused,  // a character no number holds, or a "+" after the start
    TooLong,  // only what a number holds, but more than MaxLength characters
    Partial,  // may still become a number: "", "+", "*#"
    Number,   // holds at least one digit
};

// The text without the blanks and separators numbers are written with ("+49 (170) 123-45.67").
// With pos, a cursor position in the text moves with what is removed before it.
QString withoutSeparators(const QString &text, int *pos = nullptr);

Check check(const QString &text);

inline bool isNumber(const QString &text)
{
    return check(text) == Check::Number;
}

} // namespace SmsNumber

// The number field's validator: separators are dropped as they come, and what no number holds
// is refused as it is typed or pasted (the field reports it with inputRejected()).
class SmsNumberValidator : public QValidator
{
    Q_OBJECT
public:
    explicit SmsNumberValidator(QObject *parent = nullptr) : QValidator(parent) {}

    State validate(QString &input, int &pos) const override;
    // Why the last input was refused: Refused or TooLong.
    SmsNumber::Check lastRefusal() const { return m_lastRefusal; }

private:
    mutable SmsNumber::Check m_lastRefusal = SmsNumber::Check::Refused;
};

#endif // SMSNUMBER_H
