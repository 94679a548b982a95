#ifndef VREX_DEVICERECORD_H
#define VREX_DEVICERECORD_H

#include <QString>

// One present device that passed the filter of its kind.
struct DeviceRecord
{
    enum Kind { CdRom = 1, SerialPort = 2, Modem = 3 };

    int kind = 0;
    QString devicePath;   // the device node, e.g. /dev/ttyUSB0
    QString friendlyName; // the USB product string and the node name
    QString description;  // the driver name
    QString hardwareId;   // synthesised in the Windows form the id tables use
    QString portName;     // the device path for ports, empty otherwise
    QString nodeName;     // ttyUSB0, sr0
};

#endif
