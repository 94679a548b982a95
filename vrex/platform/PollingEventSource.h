#ifndef VREX_POLLINGEVENTSOURCE_H
#define VREX_POLLINGEVENTSOURCE_H

#include "DeviceEventSource.h"

#include <QSet>
#include <QTimer>

// Compares the enumeration at every tick and reports what came and went.
class PollingEventSource : public DeviceEventSource
{
    Q_OBJECT
public:
    explicit PollingEventSource(const DeviceEnumerator *enumerator, int intervalMs = 1000, QObject *parent = nullptr);

public slots:
    void poll();

private:
    const DeviceEnumerator *m_enumerator;
    QTimer m_timer;
    QSet<QString> m_ports;
    QSet<QString> m_volumes;
};

#endif
