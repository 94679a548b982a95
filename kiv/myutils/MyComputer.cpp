/*
 * Derives a 32-bit number for the machine from the first source that yields one, and writes disk
 * and network-address records as text. GetComputerId copies the two configured paths under a
 * mutex, then tries the host id file, the machine id file and finally gethostid(). Both readers
 * store a result only when they succeed, which lets the next source take over. The paths are
 * process-wide and are replaced as a pair under the same mutex. The output operators exist for
 * both Buffer and std::ostream, and the address ones get their digits from Byte2Hex.
 */
#include "MyComputer.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <openssl/sha.h>
#include <unistd.h>

#include "mymem/Buffer.h"
#include "myutils/Checksum.h"

namespace {
// Guards both path strings below; take it for any read or write of them.
std::mutex g_sources_mutex;
std::string g_hostid_path = "/etc/hostid";
std::string g_machine_id_path = "/etc/machine-id";

bool readHostId(const std::string& path, tUInt32* id)
{
    if (path.empty())
        return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // As the C library reads it: one 32-bit integer in host order.
    int32_t value;
    // A file shorter than four bytes fails here, and bytes after the fourth are ignored. On a
    // little-endian host, 01 02 03 04 gives 0x04030201.
    bool ok = std::fread(&value, sizeof value, 1, f) == 1;
    std::fclose(f);
    if (ok)
        *id = static_cast<tUInt32>(value);
    return ok;
}

bool readMachineId(const std::string& path, tUInt32* id)
{
    if (path.empty())
        return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // Larger than the 33 bytes expected, so a longer file shows up as a wrong length instead of
    // being cut to a valid one.
    char text[64];
    size_t n = std::fread(text, 1, sizeof text, f);
    std::fclose(f);
    // One trailing newline is allowed: 33 bytes read become 32. A second newline or a carriage
    // return makes the length check fail.
    if (n > 0 && text[n - 1] == '\n')
        --n;
    if (n != 32)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    // The raw id is never used as it is: only a digest of it, under a prefix of our own.
    std::string input = "kiv-host-id:" + std::string(text, n);
    // The first four digest bytes, lowest first, form the id. The text is hashed as read, so
    // letter case matters; changing the prefix or the byte order changes the id of every machine
    // identified this way.
    unsigned char d[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), d);
    *id = d[0] | d[1] << 8 | d[2] << 16 | static_cast<tUInt32>(d[3]) << 24;
    return true;
}
} // namespace

MACAddress::MACAddress() { std::memset(_mac, 0, sizeof _mac); }
MACAddress::MACAddress(const unsigned char* mac) { Set(mac); }
// Copies six bytes, so mac must point to at least that many.
void MACAddress::Set(const unsigned char* mac) { std::memcpy(_mac, mac, sizeof _mac); }
const unsigned char& MACAddress::operator[](unsigned i) const
{
    // Static, so the reference returned for an index of 6 or more stays valid.
    static const unsigned char zero = 0;
    return i < 6 ? _mac[i] : zero;
}

void HardDisk::Clear()
{
    _id = 0;
    _model.clear();
    _serial.clear();
    _cachesize = 0;
    _disksize = 0;
    // The other numbers reset to 0, but an unset index reads as 0xFFFFFFFF.
    _controllerindex = 0xFFFFFFFFu;
    _controller_revision_number.clear();
    _type.clear();
    _id_available = _model_available = _serial_available = _cachesize_available = _disksize_available =
        _controllerindex_available = _revision_available = _type_available = false;
}

// Keep the fields and their order in step with the std::ostream version below.
Buffer& operator<<(Buffer& b, const HardDisk& d)
{
    b << std::string("HardDisk[#=") << static_cast<unsigned int>(d.GetId());
    if (d.IsModelAvailable())
        b << std::string(", Model='") << d.GetModel() << std::string("'");
    if (d.IsSerialAvailable())
        b << std::string(", Serial='") << d.GetSerial() << std::string("'");
    if (d.IsCacheSizeAvailable())
        b << std::string(", CacheSize=") << static_cast<unsigned int>(d.GetCacheSize()) << std::string(" bytes");
    if (d.IsDiskSizeAvailable())
        b << std::string(", DiskSize=") << static_cast<unsigned long long>(d.GetDiskSize()) << std::string(" bytes");
    if (d.IsControllerRevisionNumberAvailable())
        b << std::string(", ControllerRevisionNumber='") << d.GetControllerRevisionNumber() << std::string("'");
    if (d.IsTypeAvailable())
        b << std::string(", Type='") << d.GetType() << std::string("'");
    b << std::string("]");
    return b;
}

// The id is printed even when it was never set, the other fields only when available: a cleared
// disk gives "HardDisk[#=0]", one with just a cache size "HardDisk[#=0, CacheSize=4096 bytes]".
std::ostream& operator<<(std::ostream& os, const HardDisk& d)
{
    os << "HardDisk[#=" << d.GetId();
    if (d.IsModelAvailable())
        os << ", Model='" << d.GetModel() << "'";
    if (d.IsSerialAvailable())
        os << ", Serial='" << d.GetSerial() << "'";
    if (d.IsCacheSizeAvailable())
        os << ", CacheSize=" << d.GetCacheSize() << " bytes";
    if (d.IsDiskSizeAvailable())
        os << ", DiskSize=" << d.GetDiskSize() << " bytes";
    if (d.IsControllerRevisionNumberAvailable())
        os << ", ControllerRevisionNumber='" << d.GetControllerRevisionNumber() << "'";
    if (d.IsTypeAvailable())
        os << ", Type='" << d.GetType() << "'";
    return os << "]";
}

Buffer& operator<<(Buffer& b, const MACAddress& mac)
{
    for (unsigned i = 0; i < 6; ++i) {
        if (i > 0)
            b << std::string("-");
        HexPair p = Byte2Hex(mac[i]);
        b << static_cast<unsigned char>(p.text[0]) << static_cast<unsigned char>(p.text[1]);
    }
    return b;
}

// Six upper-case pairs joined by dashes, as in 00-1A-2B-3C-4D-5E. The digits are written as text,
// so the stream's number base has no effect.
std::ostream& operator<<(std::ostream& os, const MACAddress& mac)
{
    for (unsigned i = 0; i < 6; ++i) {
        if (i > 0)
            os << "-";
        os << Byte2Hex(mac[i]).text;
    }
    return os;
}

tUInt32 MyComputer::GetComputerId()
{
    std::string hostid, machineid;
    {
        // Copying under the lock gives a matching pair of paths and keeps the file reads outside
        // it.
        std::lock_guard<std::mutex> lock(g_sources_mutex);
        hostid = g_hostid_path;
        machineid = g_machine_id_path;
    }
    tUInt32 id;
    // id is unset until a reader returns true; the || stops at the first success, so the machine
    // id file is not opened when the host id was read.
    if (readHostId(hostid, &id) || readMachineId(machineid, &id))
        return id;
    // gethostid() returns a long, of which the low 32 bits are kept.
    return static_cast<tUInt32>(gethostid());
}

int MyComputer::GetHardDisks(std::vector<HardDisk>& disks)
{
    disks.clear();
    return 0;
}

int MyComputer::GetMACAddresses(std::vector<MACAddress>& macs)
{
    macs.clear();
    return static_cast<int>(macs.size());
}

void MyComputer::SetIdentitySources(const std::string& hostid_path, const std::string& machine_id_path)
{
    std::lock_guard<std::mutex> lock(g_sources_mutex);
    g_hostid_path = hostid_path;
    g_machine_id_path = machine_id_path;
}

// Takes no lock itself: SetIdentitySources does, and the mutex is not recursive. The paths must
// match the initial values at the top.
void MyComputer::ResetIdentitySources() { SetIdentitySources("/etc/hostid", "/etc/machine-id"); }
