// Application messages of the update-master and download-host links: codes, bodies, views and the
// checks made on what a server sends.
#ifndef KIV_TARN_APPMSG_H
#define KIV_TARN_APPMSG_H

#include <string>
#include <vector>

#include "kivtypes.h"
#include "vantonet/VantoNet.h"

class Buffer;
class Challenge;
class ChunkManagerIn;

static constexpr tUInt32 kAppMsgSize = 8200;
static constexpr tUInt32 kChunkPacketSize = 8192;
static constexpr tUInt32 kChunkPackets = 8;
static constexpr tUInt32 kChunkSize = kChunkPacketSize * kChunkPackets;
static constexpr tUInt32 kMaxChunksPerFile = 65536;
static constexpr tUInt32 kNoFileId = 0xFFFFFFFFu;

enum tAppMsgCode {
    eMA_StartCom = 101,
    eMA_EndCom = 102,
    eMA_VersionReq = 110,
    eMA_VersionInfo = 111,
    eMA_DownloadAuthReq = 112,
    eMA_DownloadAuthGrant = 114,
    eDH_StartCom = 301,
    eDH_EndCom = 302,
    eDH_ShowAuth = 303,
    eDH_AuthAck = 304,
    eDH_RttInfo = 305,
    eDH_RttAck = 306,
    eDH_ChunkReq = 310,
    eDH_ChunkData = 311,
    eDH_ChunkReceivedAck = 312,
    eDH_ChunkChecksum = 313
};

enum tEndComReason {
    eUnknownValue = 0,
    eNormalTermination = 1000,
    eTimeOutError = 1001,
    eFailedChallenge = 1002,
    eTooBusyError = 1003,
    eUpgradeRequiredError = 1004,
    eAuthorizationError = 1005,
    eRTTTooHighError = 1006,
    eInternalError = 1007,
    eParameterError = 1008,
    eNoSoftwareAvailableError = 1009,
    eAbortRequestedError = 1010,
    eProtocolViolationError = 1011
};

// Identification block sent in every client StartCom.
struct tClientIdentification {
    static const tUInt16 kVersionMajor = 1;
    static const tUInt16 kVersionMinor = 4;
    static const tUInt16 kVersionRevision = 4;
    static constexpr tUInt32 kBuildId = 2011110809u;
    static constexpr tUInt32 kProtocolId = 20101115u;
    static constexpr tUInt32 kVersionBuild = 2;
};

// Size of the identification block and the challenge after the code.
static constexpr tUInt32 kStartComClientBody = 3 * 2 + 3 * 4 + 4 * 4 + 620;

inline tUInt16 ReadU16(const tByte* p) { return static_cast<tUInt16>(p[0] | (p[1] << 8)); }
inline tUInt32 ReadU32(const tByte* p)
{
    return static_cast<tUInt32>(p[0]) | (static_cast<tUInt32>(p[1]) << 8) | (static_cast<tUInt32>(p[2]) << 16) |
           (static_cast<tUInt32>(p[3]) << 24);
}
inline void WriteU16(tByte* p, tUInt16 v)
{
    p[0] = static_cast<tByte>(v);
    p[1] = static_cast<tByte>(v >> 8);
}
inline void WriteU32(tByte* p, tUInt32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<tByte>(v >> (8 * i));
}


struct tEndComAppMsg {
    const tByte* msg;
    explicit tEndComAppMsg(const tByte* m) : msg(m) {}
    tUInt16 Type() const { return ReadU16(msg); }
    tUInt16 ReasonCode() const { return ReadU16(msg + 2); }
};

struct tChunkDataAppMsg {
    const tByte* msg;
    explicit tChunkDataAppMsg(const tByte* m) : msg(m) {}
    tUInt16 Type() const { return ReadU16(msg); }
    tUInt16 ChunkId() const { return ReadU16(msg + 2); }
    tUInt16 PacketId() const { return ReadU16(msg + 4); }
    tUInt16 Size() const { return ReadU16(msg + 6); }
    const tByte* Data() const { return msg + 8; }
};

struct tChunkChecksumAppMsg {
    const tByte* msg;
    explicit tChunkChecksumAppMsg(const tByte* m) : msg(m) {}
    tUInt16 Type() const { return ReadU16(msg); }
    tUInt16 ChunkId() const { return ReadU16(msg + 2); }
    tUInt16 ChecksumSize() const { return ReadU16(msg + 4); }
    const tByte* Checksum() const { return msg + 6; }
};

// Reads fields from a received message; any field that runs past the received length (or the
// 8200-byte area) marks the whole read as failed.
class AppMsgReader {
public:
    AppMsgReader(const tByte* msg, tUInt32 length);
    bool Read(tUInt16* v);
    bool Read(tUInt32* v);
    bool Read(tUInt64* v);
    bool Read(std::string* v);
    bool ReadBytes(tByte* out, tUInt32 n);
    bool Ok() const { return _ok; }
    tUInt32 Position() const { return _pos; }

private:
    bool Take(tUInt32 n);
    const tByte* _msg;
    tUInt32 _length;
    tUInt32 _pos;
    bool _ok;
};

struct tVersionInfoFile {
    tUInt32 fileid;
    std::string filename;
    tUInt32 filesize;
    tUInt32 filechunknb;
    tUInt32 fileversion;
    tUInt32 globalversion;
};

struct tVersionInfo {
    std::string description;
    std::vector<tVersionInfoFile> files;
};

struct tDownloadAuthGrant {
    std::string authorizationid;
    std::vector<std::string> hosts;
};

namespace AppMsg {

// The chunks a file of that size is cut into: ceil(size / 65,536), none for an empty file.
tUInt64 ChunksNeeded(tUInt32 filesize);
// Why a file record of a VersionInfo cannot be taken; empty when it can. Its chunk count must be
// exactly what its size needs: a chunk past the end could never be served, nor one short be read.
std::string CheckFileRecord(const tVersionInfoFile& file, const std::vector<tVersionInfoFile>& earlier);

// Senders: each clears the buffer and writes code and body. The request builders return false,
// writing nothing, when the message would not fit in the message area.
void BuildStartCom(Buffer& b, tUInt16 code, const Challenge& challenge);
void BuildEndCom(Buffer& b, tUInt16 code, tUInt16 reason);
bool BuildVersionReq(Buffer& b, const std::string& model, const std::string& commercial_reference);
bool BuildDownloadAuthReq(Buffer& b, const std::string& model, const std::string& commercial_reference,
                          const std::string& imei);
bool BuildShowAuth(Buffer& b, const std::string& authorizationid);
void BuildRttInfo(Buffer& b, tUInt64 rtt_us);
void BuildChunkReq(Buffer& b, tUInt32 fileid, tUInt16 chunkid);
void BuildChunkReceivedAckComplete(Buffer& b, tUInt16 chunkid);
// Lists the packets received so far, ascending.
void BuildChunkReceivedAckPartial(Buffer& b, tUInt16 chunkid, ChunkManagerIn& chunk);

// Readers of server messages; false when the message is incoherent, with the reason in *why.
bool ParseVersionInfo(const tByte* msg, tUInt32 length, tVersionInfo* out, std::string* why);
bool ParseDownloadAuthGrant(const tByte* msg, tUInt32 length, tDownloadAuthGrant* out, std::string* why);
bool ParseServerStartCom(const tByte* msg, tUInt32 length, Challenge* answer);
bool ParseRttAck(const tByte* msg, tUInt32 length, tUInt32* timeout_ms);

enum tChunkDataCheck { eChunkDataOk, eChunkDataIgnored, eChunkDataBad };
// Checks a ChunkData for the chunk being fetched: a packet index above 7 is ignored.
tChunkDataCheck CheckChunkData(const tByte* msg, tUInt32 length, tUInt16 expected_chunkid);

const char* CodeName(tUInt16 code);

} // namespace AppMsg

#endif
