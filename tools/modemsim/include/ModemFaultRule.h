#ifndef MODEMFAULTRULE_H
#define MODEMFAULTRULE_H

#include <QtCore/QString>

// A scripted misbehaviour of the simulated modem: every command whose text (without "AT", for
// example "+CSQ" or "+CPIN?") matches pattern, a regular expression, gets the action instead of
// (silence, error answers) or besides (delay, garbage) its normal answer. A command refused with
// "+CME ERROR" or "+CMS ERROR", or by a rule that refuses it, is not carried out: the modem's state
// stays as it was. One answered with a bare "ERROR", silence, a delay or garbage is carried out all
// the same, as by a modem that did the work and lost or garbled the answer.
struct ModemFaultRule
{
    enum Action { Error, CmeError, CmsError, Silence, Delay, Garbage };

    QString pattern;
    Action action = Error;
    int code = 0;         // CmeError, CmsError
    int delayMs = 0;      // Delay
    int lines = 1;        // Garbage: lines sent before the answer
    int lineLength = 16;  // Garbage: bytes per line
    int times = 0;        // how often it fires; 0 for ever
    bool refuse = false;  // the command is not carried out
};

#endif // MODEMFAULTRULE_H
