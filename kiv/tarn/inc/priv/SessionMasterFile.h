// The session description stored as a run of checked 65,582-byte block files.
#ifndef KIV_TARN_SESSIONMASTERFILE_H
#define KIV_TARN_SESSIONMASTERFILE_H

#include <string>
#include <vector>

#include "kivstatus.h"
#include "kivtypes.h"

class FileLog;

class SessionMasterFile {
public:
    static constexpr tUInt32 kBlockSize = 65582;
    static constexpr tUInt32 kFirstBlockData = 65545;
    static constexpr tUInt32 kBlockData = 65549;
    // Largest description that is saved and loaded.
    static constexpr tUInt32 kMaxDescriptionSize = 16u * 1024 * 1024;
    // The session name and the u32 block number share a 1,000-byte buffer.
    static constexpr tUInt32 kNameBufferSize = 1000;
    static constexpr tUInt32 kMaxNameSize = kNameBufferSize - 4;
    // Blocks removed by Delete whether present or not.
    static constexpr tUInt32 kAlwaysDeletedBlocks = 17;

    // Byte i of the name buffer before the name is copied over it.
    static tByte FillerByte(tUInt32 i) { return static_cast<tByte>(i * 167u + 90u); }
    static tUInt32 BlockCount(tUInt32 datasize) { return (datasize + 65552u) / kBlockData; }

    static std::string MakeSessionMasterFileName(const std::string& name, const std::string& repository,
                                                 tUInt32 part_number, FileLog* filelog);
    static tKIVStatus Save(const std::string& name, const std::string& repository, const tByte* data,
                           tUInt32 datasize, FileLog* filelog);
    static tKIVStatus Load(const std::string& sessionname, const std::string& sessionrepository, tByte** data,
                           tUInt32* datasize, FileLog* filelog);
    // 999, or the failure of the first block that is there and cannot be removed.
    static tKIVStatus Delete(const std::string& name, const std::string& repository, FileLog* filelog);
    // The blocks Delete removes: the first kAlwaysDeletedBlocks, then those that follow while present.
    static std::vector<std::string> BlockPaths(const std::string& name, const std::string& repository);
    static bool DoesSessionExists(const std::string& name, const std::string& repository, FileLog* filelog);
    // Renames every block of the run aside (name + ".corrupt"), so that nothing is lost.
    static void MoveAside(const std::string& name, const std::string& repository, FileLog* filelog);
    static bool IsValidName(const std::string& name) { return name.size() <= kMaxNameSize; }
};

#endif
