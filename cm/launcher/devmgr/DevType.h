#ifndef DEVTYPE_H
#define DEVTYPE_H

#include <QtCore/QString>
#include <QtCore/QStringList>

// The modem's functions, indexed by a device's type.
enum { DEV_TYPE_COUNT = 7 };
extern const char *const DevType[DEV_TYPE_COUNT];

// The name of a type, empty outside 0 to 6.
QString devTypeName(int type);

// One configured device of the operator configuration's "DeviceID" list.
struct DEVICE_DATA
{
    // Type 0: USB vendor and product id (decimal) of the mass-storage mode, then texts that identify
    // its volumes; type 1: vendor and product id of the modem mode; types 2 to 6: the node pattern.
    QStringList dev_id;
    int type = 0;
    // The present name (node path or volume); empty while absent.
    QString name;
    int id = 0;
};

#endif // DEVTYPE_H
