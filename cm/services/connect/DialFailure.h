#ifndef DIALFAILURE_H
#define DIALFAILURE_H

#include <QtCore/QString>

// The user's sentence for a dial that failed: what refused it and its code, so the page can show
// it as it stands.
class DialFailure
{
public:
    // A result of the AT layer (100 + n for "+CME ERROR: n"), or -1 when the PPP link could not be
    // started.
    static QString fromAtResult(int result);
    // pppd's exit status once it ended by itself.
    static QString fromPppdExit(int status);
};

#endif // DIALFAILURE_H
