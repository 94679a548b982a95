#ifndef USAGESAMPLES_H
#define USAGESAMPLES_H

#include <records/ConnectionRecords.h>

#include <QtCore/QtGlobal>

// One answer of the connection service: its state, the duration in seconds, the byte counters and
// the speeds in bytes per second; the total is the sum of the two counters.
inline BLGetStatisticsCnf usageSample(int state, qint64 secs, qint64 received = 0, qint64 sent = 0,
                                      qint64 downSpeed = 0, qint64 upSpeed = 0)
{
    BLGetStatisticsCnf s;
    s.connectState.nState = state;
    s.statistics.nDuration = secs;
    s.statistics.nReceivedBytes = received;
    s.statistics.nSentBytes = sent;
    s.statistics.nTotalBytes = received + sent;
    s.statistics.nDownloadSpeed = downSpeed;
    s.statistics.nUploadSpeed = upSpeed;
    return s;
}

#endif // USAGESAMPLES_H
