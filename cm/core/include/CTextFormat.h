#ifndef CTEXTFORMAT_H
#define CTEXTFORMAT_H

#include "cmcore_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

// Fills translated texts that carry printf-style or numbered place holders. Translations come from
// files, so they are never handed to a printf-family call: a bad translation can only show a place
// holder unfilled, never read or write memory.
class CMCORE_EXPORT CTextFormat
{
public:
    // "%s", "%d", "%ld", "%lld" and "%u" take the next argument in turn; "%1" to "%9" take the
    // numbered argument (1-based) and leave the turn alone; "%%" gives "%". Any other "%" stays as
    // it is, and a place holder without its argument is left in the text. Arguments are inserted
    // as they are and never scanned again.
    static QString fill(const QString &format, const QStringList &arguments);
};

#endif // CTEXTFORMAT_H
