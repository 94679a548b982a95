/*
 * Keeps the node names seen last and turns the set differences of the next look into signals, at
 * most one of each sort per poll.
 */
#include "PollingEventSource.h"

#include "DeviceEnumerator.h"

namespace {

QSet<QString> nodes(const DeviceEnumerator *enumerator, DeviceEnumerator::Kind kind)
{
    QSet<QString> set;
    for (const DeviceRecord &r : enumerator->enumerate(kind))
        set.insert(r.nodeName);
    return set;
}

} // namespace

PollingEventSource::PollingEventSource(const DeviceEnumerator *enumerator, int intervalMs, QObject *parent)
    : DeviceEventSource(parent), m_enumerator(enumerator)
{
    // The starting sets are filled before the timer runs, so devices already present raise no
    // signal.
    m_ports = nodes(m_enumerator, DeviceEnumerator::Kind::Tty);
    m_volumes = nodes(m_enumerator, DeviceEnumerator::Kind::CdRom);
    connect(&m_timer, &QTimer::timeout, this, &PollingEventSource::poll);
    m_timer.start(intervalMs);
}

void PollingEventSource::poll()
{
    const QSet<QString> ports = nodes(m_enumerator, DeviceEnumerator::Kind::Tty);
    const QSet<QString> volumes = nodes(m_enumerator, DeviceEnumerator::Kind::CdRom);
    const bool removed = !(m_ports - ports).isEmpty();
    const bool arrived = !(ports - m_ports).isEmpty();
    const bool volume = !(volumes - m_volumes).isEmpty();
    // Stored before the signals go out, so a slot that calls poll() again does not see the same
    // change twice.
    m_ports = ports;
    m_volumes = volumes;
    if (removed)
        emit portRemoved();
    if (volume)
        emit volumeArrived();
    if (arrived)
        emit portArrived();
}
