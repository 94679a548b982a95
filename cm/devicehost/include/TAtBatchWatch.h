#ifndef TATBATCHWATCH_H
#define TATBATCHWATCH_H

#include "TInterfaceAtSublayer.h"

// A batch's view of a modem that stopped answering its commands. The AT layer catches up after
// each time-out, so one lost answer costs one item; a modem that lets two steps in a row go
// unanswered would cost every item left a whole time-out, and the batch ends them instead. A step
// went unanswered when its result says so or when any command of it lost its answer, even one
// whose outcome a read-back settled.
class TAtBatchWatch
{
public:
    explicit TAtBatchWatch(const TInterfaceAtSublayer *at = nullptr)
        : m_at(at), m_unanswered(at ? at->unansweredCommands() : 0)
    {
    }

    // Counts one step that went to the modem.
    void note(int result)
    {
        const unsigned long long unanswered = m_at ? m_at->unansweredCommands() : 0;
        const bool lost = result == AT_TIMEOUT || unanswered != m_unanswered;
        m_unanswered = unanswered;
        m_unansweredInARow = lost ? m_unansweredInARow + 1 : 0;
    }
    bool modemSilent() const { return m_unansweredInARow >= 2; }

private:
    const TInterfaceAtSublayer *m_at;
    unsigned long long m_unanswered;
    int m_unansweredInARow = 0;
};

#endif
