/*
 * Picks out the modem's CD-ROM and ports by exact hardware id, and sends the SCSI command that
 * changes the CD-ROM's mode. The enumerator delivers records, enumerateDevices() keeps the
 * accepted ones in m_records, and the two list functions select from there. Each listing refills
 * m_records, so what records() shows belongs to the latest call. The enumerator and the transport
 * are borrowed pointers that must outlive the object; either may be null, and the calls that need
 * it then find nothing or return false.
 */
#include "CDeviceList.h"

#include "DeviceEnumerator.h"
#include "ScsiTransport.h"

#include <cstring>

// Entries must be upper case, because ids are upper-cased before an exact comparison. Nothing
// matches by prefix, so a device that can appear with and without an interface suffix needs both
// forms listed.
const char *const CDeviceList::diagPortIds[DiagIdCount] = {
    "USB\\VID_1BBB&PID_0017&REV_0000&MI_00", "USB\\VID_1BBB&PID_0000&REV_0000&MI_00",
    "USB\\VID_0B3C&PID_C003&REV_0000&MI_00", "USB\\VID_1BBB&PID_0052&REV_0000&MI_00",
    "USB\\VID_05C6&PID_9000&REV_0000&MI_00", "USB\\VID_05C6&PID_9002&REV_0000&MI_00",
    "USB\\VID_1BBB&PID_0017&REV_0000",       "USB\\VID_1BBB&PID_0000&REV_0000",
    "USB\\VID_0B3C&PID_C003&REV_0000",       "USB\\VID_1BBB&PID_0052&REV_0000",
    "USB\\VID_05C6&PID_9000&REV_0000",       "USB\\VID_05C6&PID_9002&REV_0000",
    "USB\\VID_05C6&PID_900E&REV_0000",       "USB\\VID_0B3C&PID_C004&REV_0000",
    "USB\\VID_0B3C&PID_C004&REV_0000&MI_00", "USB\\VID_0B3C&PID_C005&REV_0000",
    "USB\\VID_0B3C&PID_C005&REV_0000&MI_00", "USB\\VID_05C6&PID_9001&REV_0000&MI_00",
    "USB\\VID_1BBB&PID_900E&REV_0000",       "USB\\VID_1BBB&PID_00B6&REV_0000&MI_00",
    "USB\\VID_1BBB&PID_00B7&REV_0000&MI_00", "USB\\VID_0B3C&PID_C007&REV_0000&MI_00",
    "USB\\VID_1BBB&PID_011E&REV_0000&MI_00", "USB\\VID_1052&PID_E000&REV_0000&MI_00",
    "USB\\VID_0B3C&PID_C009&REV_0000&MI_00", "USB\\VID_0B3C&PID_C00A&REV_0000&MI_00",
    "USB\\VID_1E89&PID_2916&REV_0000&MI_00",
};

namespace {

// Same device as the second diagnostic id but interface 01; kept out of that table so that a
// selector can ask for it separately.
const char kExtraComId[] = "USB\\VID_1BBB&PID_0000&REV_0000&MI_01";
const char *const kModemIds[] = {"USB\\VID_1BBB&PID_0000&REV_0000&MI_03", "USB\\VID_1BBB&PID_0017&REV_0000&MI_05"};
// After the CDROM prefix come three fixed-width fields: 8 characters of vendor, 16 of model and 4
// of revision, filled up with underscores. TAVERIN_ is one full vendor field.
const char *const kCdRomIds[] = {"USBSTOR\\CDROMUSBMODEMMMC_STORAGE_____2.31",
                                 "USBSTOR\\CDROMTAVERIN_MASS_STORAGE____2.31"};

bool isDiagId(const QString &upper)
{
    for (const char *id : CDeviceList::diagPortIds)
        if (upper == QLatin1String(id))
            return true;
    return false;
}

template <size_t N>
bool inList(const QString &upper, const char *const (&ids)[N])
{
    for (const char *id : ids)
        if (upper == QLatin1String(id))
            return true;
    return false;
}

} // namespace

CDeviceList::CDeviceList(const DeviceEnumerator *enumerator, ScsiTransport *scsi)
    : m_enumerator(enumerator), m_scsi(scsi)
{
}

bool CDeviceList::acceptHardwareId(int kind, const QString &hardwareId)
{
    // The enumerator keeps the case of vendor and model texts, so without this Mass_Storage would
    // not match MASS_STORAGE.
    const QString id = hardwareId.toUpper();
    switch (kind) {
    case DeviceRecord::CdRom:
        return inList(id, kCdRomIds);
    case DeviceRecord::SerialPort:
        return isDiagId(id) || id == QLatin1String(kExtraComId);
    case DeviceRecord::Modem:
        return inList(id, kModemIds);
    default:
        return false;
    }
}

// Selector 0 takes the table of diagnostic ids, 1 only the extra port, 2 both; other values match
// nothing.
bool CDeviceList::isDiagPortId(int selector, const QString &hardwareId)
{
    const QString id = hardwareId.toUpper();
    switch (selector) {
    case 0:
        return isDiagId(id);
    case 1:
        return id == QLatin1String(kExtraComId);
    case 2:
        return isDiagId(id) || id == QLatin1String(kExtraComId);
    default:
        return false;
    }
}

bool CDeviceList::enumerateDevices(int kind)
{
    // Cleared before the checks, so a rejected kind leaves an empty list and not the previous
    // result.
    m_records.clear();
    if (kind < DeviceRecord::CdRom || kind > DeviceRecord::Modem || !m_enumerator)
        return false;
    // Modems are found among the tty nodes too; only the id filter separates them from serial
    // ports.
    const auto walk = kind == DeviceRecord::CdRom ? DeviceEnumerator::Kind::CdRom : DeviceEnumerator::Kind::Tty;
    for (DeviceRecord r : m_enumerator->enumerate(walk)) {
        if (!acceptHardwareId(kind, r.hardwareId))
            continue;
        // The enumerator marks every tty record as a serial port, so the kind asked for has to be
        // written over it.
        r.kind = kind;
        m_records.append(r);
    }
    return true;
}

// Appends to whatever the caller's list already holds and returns only the number added, which is
// 0 when enumeration fails.
int CDeviceList::listCdRoms(QList<DeviceRecord> *out)
{
    if (!out)
        return 0;
    enumerateDevices(DeviceRecord::CdRom);
    int appended = 0;
    for (const DeviceRecord &r : qAsConst(m_records)) {
        if (r.kind == DeviceRecord::CdRom && acceptHardwareId(DeviceRecord::CdRom, r.hardwareId)) {
            out->append(r);
            ++appended;
        }
    }
    return appended;
}

QStringList CDeviceList::listDiagPorts(int selector, int room)
{
    QStringList paths;
    enumerateDevices(DeviceRecord::SerialPort);
    for (const DeviceRecord &r : qAsConst(m_records)) {
        // Tested before appending, so a room of zero or less gives an empty list.
        if (paths.size() >= room)
            break;
        if (isDiagPortId(selector, r.hardwareId))
            paths.append(r.devicePath);
    }
    return paths;
}

bool CDeviceList::switchToModemMode(const QString &devicePath)
{
    if (!m_scsi)
        return false;
    const int handle = m_scsi->openDevice(devicePath);
    if (handle < 0)
        return false;
    static const uint8_t cdb[6] = {0x57, 0xE4, 0x12, 0x23, 0x96, 0x83};
    const bool ok = sendScsiCommand(handle, cdb, 6, 10);
    // Closed before returning the result, so a refused command does not leak the handle.
    m_scsi->closeDevice(handle);
    return ok;
}

bool CDeviceList::sendScsiCommand(int handle, const uint8_t *cdb, int cdbLength, int timeoutSeconds)
{
    if (!m_scsi || !cdb || cdbLength <= 0 || cdbLength > 16)
        return false;
    uint8_t command[16] = {};
    // The length check above keeps this copy inside the 16 bytes; a shorter command is followed by
    // zeros.
    std::memcpy(command, cdb, size_t(cdbLength));
    uint8_t sense[32] = {};
    uint8_t data[192] = {};
    sg_io_hdr_t header;
    // The SG driver reads more fields than are set below, so the rest must be zero. The header
    // also points into this function's local buffers and is valid only until it returns.
    std::memset(&header, 0, sizeof header);
    header.interface_id = 'S';
    header.dxfer_direction = SG_DXFER_FROM_DEV;
    header.cmd_len = 6;
    header.mx_sb_len = sizeof sense;
    header.dxfer_len = sizeof data;
    header.dxferp = data;
    header.cmdp = command;
    header.sbp = sense;
    // SG timeouts are in milliseconds: 10 seconds becomes 10000.
    header.timeout = unsigned(timeoutSeconds) * 1000;
    return m_scsi->submit(handle, &header);
}
