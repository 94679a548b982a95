#ifndef VREX_CDEVICELIST_H
#define VREX_CDEVICELIST_H

#include "DeviceRecord.h"

#include <QList>
#include <QStringList>

#include <cstdint>

class DeviceEnumerator;
class ScsiTransport;

// Finds the modem's CD-ROM and its diagnostic ports by their USB hardware ids, and switches the
// CD-ROM into modem mode. A plain local object, built for each use.
class CDeviceList
{
public:
    static constexpr int DiagIdCount = 27;

    CDeviceList(const DeviceEnumerator *enumerator, ScsiTransport *scsi);
    virtual ~CDeviceList() = default;

    // Kind 1 CD-ROM, 2 serial port, 3 modem; false for any other kind.
    bool enumerateDevices(int kind);
    const QList<DeviceRecord> &records() const { return m_records; }

    static bool acceptHardwareId(int kind, const QString &hardwareId);
    static bool isDiagPortId(int selector, const QString &hardwareId);

    int listCdRoms(QList<DeviceRecord> *out);
    // Device paths of accepted diagnostic ports in enumeration order, at most room of them.
    QStringList listDiagPorts(int selector, int room);
    bool switchToModemMode(const QString &devicePath);
    bool sendScsiCommand(int handle, const uint8_t *cdb, int cdbLength, int timeoutSeconds);

    static const char *const diagPortIds[DiagIdCount];

private:
    const DeviceEnumerator *m_enumerator;
    ScsiTransport *m_scsi;
    QList<DeviceRecord> m_records;
};

#endif
