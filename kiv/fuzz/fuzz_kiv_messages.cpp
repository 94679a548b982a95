// Server messages over arbitrary bytes: every reader of a VersionInfo, a DownloadAuthGrant, a
// StartCom answer, an RttAck and a ChunkData, and the session that takes an accepted file set.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "myutils/Challenge.h"
#include "priv/AppMsg.h"
#include "priv/Session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The client always reads a whole 8200-byte area, whatever the received length.
    std::vector<tByte> area(kAppMsgSize, 0xA5);
    const tUInt32 length = static_cast<tUInt32>(size < kAppMsgSize ? size : kAppMsgSize);
    if (length)
        std::memcpy(area.data(), data, length);

    tVersionInfo info;
    std::string why;
    if (AppMsg::ParseVersionInfo(area.data(), length, &info, &why)) {
        // Small accepted files go into a session; each chunk draws keys for the whole process, so
        // large ones are left to the tests.
        Session s;
        s.SetRepository("/nonexistent-kiv-fuzz");
        for (const auto& f : info.files)
            if (f.filechunknb > 4 ||
                !s.AddFile(f.fileid, f.filename, f.filesize, f.filechunknb, f.fileversion, f.globalversion))
                break;
    }
    tDownloadAuthGrant grant;
    AppMsg::ParseDownloadAuthGrant(area.data(), length, &grant, &why);
    tUInt32 timeout = 0;
    AppMsg::ParseRttAck(area.data(), length, &timeout);
    AppMsg::CheckChunkData(area.data(), length, 0);
    Challenge answer(nullptr, 0, nullptr, 0, nullptr, 0);
    AppMsg::ParseServerStartCom(area.data(), length, &answer);
    return 0;
}
