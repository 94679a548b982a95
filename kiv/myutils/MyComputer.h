// Identity of the machine that binds a stored session to it.
#ifndef KIV_MYUTILS_MYCOMPUTER_H
#define KIV_MYUTILS_MYCOMPUTER_H

#include <ostream>
#include <string>
#include <vector>

#include "kivtypes.h"

// A declaration is enough, as the operators below only pass Buffer by reference.
class Buffer;

// Six address bytes that both constructors initialize, to zero or from the caller's array. Reading
// an index past the last byte gives 0.
class MACAddress {
public:
    MACAddress();
    explicit MACAddress(const unsigned char* mac);
    void Set(const unsigned char* mac);
    const unsigned char& operator[](unsigned i) const;

private:
    unsigned char _mac[6];
};

// Description of a disk in which each value is paired with a flag. A setter stores the value and
// raises its flag; a getter does not look at the flag and returns the cleared default when nothing
// was set, so callers test the matching Is...Available first. Setting an empty string or 0 still
// counts as available.
class HardDisk {
public:
    // The numbers and flags have no initializers of their own, so a new field must also be reset
    // in Clear.
    HardDisk() { Clear(); }
    void Clear();

    void SetId(tUInt32 v) { _id = v; _id_available = true; }
    tUInt32 GetId() const { return _id; }
    bool IsIdAvailable() const { return _id_available; }
    void SetModel(const std::string& v) { _model = v; _model_available = true; }
    // Refers to the member itself, so a later SetModel or Clear changes what the caller sees.
    const std::string& GetModel() const { return _model; }
    bool IsModelAvailable() const { return _model_available; }
    void SetSerial(const std::string& v) { _serial = v; _serial_available = true; }
    const std::string& GetSerial() const { return _serial; }
    bool IsSerialAvailable() const { return _serial_available; }
    void SetCacheSize(tUInt32 v) { _cachesize = v; _cachesize_available = true; }
    tUInt32 GetCacheSize() const { return _cachesize; }
    bool IsCacheSizeAvailable() const { return _cachesize_available; }
    // Wider than the cache size because disks exceed 32 bits: 500,000,000,000 bytes is far above
    // 4,294,967,295.
    void SetDiskSize(tUInt64 v) { _disksize = v; _disksize_available = true; }
    tUInt64 GetDiskSize() const { return _disksize; }
    bool IsDiskSizeAvailable() const { return _disksize_available; }
    void SetControllerIndex(tUInt32 v) { _controllerindex = v; _controllerindex_available = true; }
    tUInt32 GetControllerIndex() const { return _controllerindex; }
    bool IsControllerIndexAvailable() const { return _controllerindex_available; }
    void SetControllerRevisionNumber(const std::string& v) { _controller_revision_number = v; _revision_available = true; }
    const std::string& GetControllerRevisionNumber() const { return _controller_revision_number; }
    bool IsControllerRevisionNumberAvailable() const { return _revision_available; }
    void SetType(const std::string& v) { _type = v; _type_available = true; }
    const std::string& GetType() const { return _type; }
    bool IsTypeAvailable() const { return _type_available; }

private:
    tUInt32 _id;
    std::string _model, _serial;
    tUInt32 _cachesize;
    tUInt64 _disksize;
    tUInt32 _controllerindex;
    std::string _controller_revision_number, _type;
    // Lowered together by Clear; no setter lowers a flag.
    bool _id_available, _model_available, _serial_available, _cachesize_available, _disksize_available,
        _controllerindex_available, _revision_available, _type_available;
};

Buffer& operator<<(Buffer& b, const HardDisk& disk);
std::ostream& operator<<(std::ostream& os, const HardDisk& disk);
Buffer& operator<<(Buffer& b, const MACAddress& mac);
std::ostream& operator<<(std::ostream& os, const MACAddress& mac);

// Static functions only, so no object is needed. The identity paths are shared by the whole
// process, and GetComputerId reads its sources afresh on each call instead of caching the result.
class MyComputer {
public:
    // /etc/hostid when present; else a digest of a well-formed /etc/machine-id; else gethostid().
    static tUInt32 GetComputerId();
    static int GetHardDisks(std::vector<HardDisk>& disks);
    static int GetMACAddresses(std::vector<MACAddress>& macs);

    // Where the identity is read from (tests); an empty path skips that source.
    static void SetIdentitySources(const std::string& hostid_path, const std::string& machine_id_path);
    // Call it after a test that changed the paths, since they otherwise stay in force for later
    // callers.
    static void ResetIdentitySources();
};

#endif
