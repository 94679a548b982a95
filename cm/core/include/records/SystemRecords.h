#ifndef CMCORE_SYSTEMRECORDS_H
#define CMCORE_SYSTEMRECORDS_H

#include "RecordConverter.h"

// Device identity as the launcher, the main window and the update page read it.
struct BLEquipmentInfo
{
    QString strManufacturer;
    QString strModel;
    QString strFirmwareVersion;
    QString strImei;
    QString strHardwareVersion;
    QString strImsi;
    QString strIccid;
    QString strInternalFirmwareVersion;
    QString strQcnVersion;
};
CM_DECLARE_RECORD(BLEquipmentInfo, CM_FIELD(strManufacturer), CM_FIELD(strModel), CM_FIELD(strFirmwareVersion),
                  CM_FIELD(strImei), CM_FIELD(strHardwareVersion), CM_FIELD(strImsi), CM_FIELD(strIccid),
                  CM_FIELD(strInternalFirmwareVersion), CM_FIELD(strQcnVersion))

// Diagnostics page: the device and SIM identity it lists.
struct BLDiagInfo
{
    QString strManufacturer;
    QString strModel;
    QString strFirmwareVersion;
    QString strImei;
    QString strIccid;
    QString strImsi;
    QString strOwnNumber;
    QString strHardwareVersion;
    QString strQcnVersion;
};
CM_DECLARE_RECORD(BLDiagInfo, CM_FIELD(strManufacturer), CM_FIELD(strModel), CM_FIELD(strFirmwareVersion),
                  CM_FIELD(strImei), CM_FIELD(strIccid), CM_FIELD(strImsi), CM_FIELD(strOwnNumber),
                  CM_FIELD(strHardwareVersion), CM_FIELD(strQcnVersion))

// Asks the device side to stop a running batch request, named by its message.
struct BLCancelMessage
{
    QString name;
};
CM_DECLARE_RECORD(BLCancelMessage, CM_FIELD(name))

#endif // CMCORE_SYSTEMRECORDS_H
