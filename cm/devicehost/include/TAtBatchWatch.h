#ifndef TATBATCHWATCH_H
#define TATBATCHWATCH_H

#include "TInterfaceAtSublayer.h"

// A batch's view of a modem that stopped answering its commands. The AT layer catches up after
// each time-out, so one lost answer costs one item; a modem that lets two steps in a row go
// unanswered would cost every item left a whole time-out, and the batch ends them instead.
class TAtBatchWatch
{
public:
    // Counts one step that went to the modem.
    void note(int result) { m_unansweredInARow = result == AT_TIMEOUT ? m_unansweredInARow + 1 : 0; }
    bool modemSilent() const { return m_unansweredInARow >= 2; }

private:
    int m_unansweredInARow = 0;
};

#endif
