#ifndef VREX_DEVICEEVENTSOURCE_H
#define VREX_DEVICEEVENTSOURCE_H

#include <QObject>

class DeviceEnumerator;

// Device arrivals and removals, delivered on the GUI thread.
class DeviceEventSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The udev monitor where it can run on the system's sysfs; polling otherwise.
    static DeviceEventSource *create(const DeviceEnumerator *enumerator, QObject *parent = nullptr);

signals:
    void volumeArrived();
    void portArrived();
    void portRemoved();
    void other();
};

#endif
