#ifndef DIAGSIM_SIMFAULTRULE_H
#define DIAGSIM_SIMFAULTRULE_H

#include <QByteArray>
#include <QList>
#include <QString>

// One rule of the fault script: requests starting with `prefix`, on the chosen occurrences, get
// the action instead of (or on top of) the normal reply.
struct SimFaultRule
{
    enum Occurrence { Nth, FirstK, All, Every, From };
    enum Action {
        Silence,        // the request is lost: no reply, no effect
        Nak,            // DMSS NAK with code `value`
        Error,          // streaming error packet with code `value` and `text`
        CrcLog,         // streaming log "ERR: CRC invalid"
        CloseFailedLog, // streaming log "Close failed"
        WrongOffset,    // the block is stored, its reply names another offset
        Cut,            // the reply stops after `value` bytes
        PartitionStatus1,
        Delay,          // `value` ms before the reply
        Garbage,        // `text` bytes before the reply
        NvStatus,       // NV write answered with status `value` (stored only for 0)
        Raw             // `text` is sent as the reply payload, framed as the mode frames replies
    };

    QByteArray prefix;
    Occurrence occurrence = All;
    int n = 1;
    Action action = Silence;
    int value = 0;
    QByteArray text;
    int seen = 0;

    bool takes(int occurrenceNumber) const;

    // Parses lines "PREFIXHEX OCCURRENCE ACTION [ARGS]"; OCCURRENCE is all, nth:N, first:K,
    // every:N or from:N (the Nth and every later one). Returns false with a message on the first bad line.
    static bool parseScript(const QByteArray &script, QList<SimFaultRule> *rules, QString *error);
};

#endif
