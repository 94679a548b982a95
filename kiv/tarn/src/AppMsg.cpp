/*
 * Builds and parses the application messages exchanged with the servers. Each Build function
 * clears the buffer and writes the message code followed by the fields in wire order; those with
 * caller-supplied strings first check the size with Fits. The Parse functions read through
 * AppMsgReader, which bounds each read and, after one failure, refuses all later ones, so reads
 * can be chained with one test. They skip over the code without comparing it, so the caller must
 * already have chosen the parser by it.
 */
#include "priv/AppMsg.h"

#include <cstring>
#include <set>

#include "mymem/Buffer.h"
#include "myutils/Challenge.h"
#include "priv/ChunkManagerIn.h"

// Keeps the pointer without copying, so the message must outlive the reader. A length above
// kAppMsgSize is cut down to it.
AppMsgReader::AppMsgReader(const tByte* msg, tUInt32 length)
    : _msg(msg), _length(length > kAppMsgSize ? kAppMsgSize : length), _pos(0), _ok(true)
{
}

// Checks that n bytes remain but does not advance; the caller moves _pos after reading. The sum is
// made in 64 bits, since at position 4 an n of 4294967295 would wrap to 3 in 32 bits and pass.
bool AppMsgReader::Take(tUInt32 n)
{
    if (!_ok || static_cast<tUInt64>(_pos) + n > _length) {
        _ok = false;
        return false;
    }
    return true;
}

bool AppMsgReader::Read(tUInt16* v)
{
    if (!Take(2))
        return false;
    *v = ReadU16(_msg + _pos);
    _pos += 2;
    return true;
}

bool AppMsgReader::Read(tUInt32* v)
{
    if (!Take(4))
        return false;
    *v = ReadU32(_msg + _pos);
    _pos += 4;
    return true;
}

bool AppMsgReader::Read(tUInt64* v)
{
    // The low word comes first: words 1 and 2 give 8589934593.
    if (!Take(8))
        return false;
    *v = static_cast<tUInt64>(ReadU32(_msg + _pos)) | (static_cast<tUInt64>(ReadU32(_msg + _pos + 4)) << 32);
    _pos += 8;
    return true;
}

// Needs the terminating zero inside the message; without it the read fails and *v keeps its value.
// "ab" at position 6 moves _pos to 9, past the terminator, and an empty string takes one byte.
bool AppMsgReader::Read(std::string* v)
{
    if (!_ok || _pos >= _length) {
        _ok = false;
        return false;
    }
    const void* zero = std::memchr(_msg + _pos, 0, _length - _pos);
    if (!zero) {
        _ok = false;
        return false;
    }
    const tUInt32 len = static_cast<tUInt32>(static_cast<const tByte*>(zero) - (_msg + _pos));
    v->assign(reinterpret_cast<const char*>(_msg + _pos), len);
    _pos += len + 1;
    return true;
}

// out must have room for n bytes; only the message side is checked.
bool AppMsgReader::ReadBytes(tByte* out, tUInt32 n)
{
    if (!Take(n))
        return false;
    std::memcpy(out, _msg + _pos, n);
    _pos += n;
    return true;
}

namespace AppMsg {

// Rounds up, so 1 byte needs one chunk, kChunkSize + 1 bytes need two and an empty file none. The
// 64-bit sum keeps sizes near 4294967295 from wrapping.
tUInt64 ChunksNeeded(tUInt32 filesize) { return (static_cast<tUInt64>(filesize) + kChunkSize - 1) / kChunkSize; }

// Returns an empty string for an acceptable record, otherwise the reason for refusing it. The
// caller adds the record to earlier only after this check, or it would be found to repeat itself.
std::string CheckFileRecord(const tVersionInfoFile& file, const std::vector<tVersionInfoFile>& earlier)
{
    if (file.fileid == kNoFileId)
        return "file id 4294967295 is reserved";
    if (file.filechunknb > kMaxChunksPerFile)
        return "file " + std::to_string(file.fileid) + " announces " + std::to_string(file.filechunknb) +
               " chunks, more than " + std::to_string(kMaxChunksPerFile);
    if (file.filechunknb != ChunksNeeded(file.filesize))
        return "file " + std::to_string(file.fileid) + " of " + std::to_string(file.filesize) + " bytes announces " +
               std::to_string(file.filechunknb) + " chunks, not the " + std::to_string(ChunksNeeded(file.filesize)) +
               " its size needs";
    for (const auto& e : earlier)
        if (e.fileid == file.fileid)
            return "file id " + std::to_string(file.fileid) + " is repeated";
    return std::string();
}

void BuildStartCom(Buffer& b, tUInt16 code, const Challenge& challenge)
{
    b.Clear();
    // The casts choose which operator<< of Buffer is used, so changing a type here could change
    // the layout of the message.
    b << static_cast<unsigned short>(code) << tClientIdentification::kVersionMajor
      << tClientIdentification::kVersionMinor << tClientIdentification::kVersionRevision
      << static_cast<unsigned int>(tClientIdentification::kBuildId)
      << static_cast<unsigned int>(tClientIdentification::kProtocolId)
      << static_cast<unsigned int>(tClientIdentification::kVersionBuild);
    for (int i = 0; i < 4; ++i)
        b << 0u;
    b << challenge;
}

void BuildEndCom(Buffer& b, tUInt16 code, tUInt16 reason)
{
    b.Clear();
    b << static_cast<unsigned short>(code) << static_cast<unsigned short>(reason);
}

// Counts 2 bytes for the code and one terminator a string: lengths 5 and 3 give 2 + 6 + 4 = 12.
static bool Fits(std::initializer_list<const std::string*> strings, tUInt32 fixed)
{
    tUInt64 total = 2 + fixed;
    for (const std::string* s : strings)
        total += s->size() + 1;
    return total <= kAppMsgSize;
}

// The buffer is cleared before the size check, so a refused message leaves it empty and not
// holding the previous one.
bool BuildVersionReq(Buffer& b, const std::string& model, const std::string& commercial_reference)
{
    b.Clear();
    if (!Fits({&model, &commercial_reference}, 0))
        return false;
    b << static_cast<unsigned short>(eMA_VersionReq) << model << commercial_reference;
    return true;
}

// All three strings have the same type, so the compiler will not notice swapped arguments; the
// imei is last here and on the wire.
bool BuildDownloadAuthReq(Buffer& b, const std::string& model, const std::string& commercial_reference,
                          const std::string& imei)
{
    b.Clear();
    if (!Fits({&model, &commercial_reference, &imei}, 0))
        return false;
    b << static_cast<unsigned short>(eMA_DownloadAuthReq) << model << commercial_reference << imei;
    return true;
}

bool BuildShowAuth(Buffer& b, const std::string& authorizationid)
{
    b.Clear();
    if (!Fits({&authorizationid}, 0))
        return false;
    b << static_cast<unsigned short>(eDH_ShowAuth) << authorizationid;
    return true;
}

void BuildRttInfo(Buffer& b, tUInt64 rtt_us)
{
    b.Clear();
    b << static_cast<unsigned short>(eDH_RttInfo) << static_cast<unsigned long long>(rtt_us);
}

void BuildChunkReq(Buffer& b, tUInt32 fileid, tUInt16 chunkid)
{
    b.Clear();
    b << static_cast<unsigned short>(eDH_ChunkReq) << static_cast<unsigned int>(fileid)
      << static_cast<unsigned short>(chunkid);
}

void BuildChunkReceivedAckComplete(Buffer& b, tUInt16 chunkid)
{
    b.Clear();
    // Stands where the partial form has its packet count. A count cannot exceed 8, so the two
    // forms cannot be confused.
    b << static_cast<unsigned short>(eDH_ChunkReceivedAck) << static_cast<unsigned short>(chunkid)
      << static_cast<unsigned short>(0xFFFF);
}

// Packets 0, 2 and 5 give the count 3 followed by 0, 2, 5. The count must match the ids that
// follow. The walk moves the chunk's read index, which is why chunk is not const.
void BuildChunkReceivedAckPartial(Buffer& b, tUInt16 chunkid, ChunkManagerIn& chunk)
{
    b.Clear();
    b << static_cast<unsigned short>(eDH_ChunkReceivedAck) << static_cast<unsigned short>(chunkid)
      << static_cast<unsigned short>(chunk.NumberOfReceivedPacket());
    for (tUInt16 p = chunk.FirstReceivedPacket(); p != 0xFFFF; p = chunk.NextReceivedPacket())
        b << static_cast<unsigned short>(p);
}

// On failure, out keeps the records read before the bad one, and TickVersionReq makes use of them.
bool ParseVersionInfo(const tByte* msg, tUInt32 length, tVersionInfo* out, std::string* why)
{
    AppMsgReader r(msg, length);
    tUInt16 code = 0;
    tUInt32 nbfiles = 0;
    out->files.clear();
    if (!r.Read(&code) || !r.Read(&nbfiles) || !r.Read(&out->description)) {
        *why = "header runs past the message";
        return false;
    }
    // nbfiles comes from the message and reserves no memory; a count too large simply fails at the
    // first missing record.
    for (tUInt32 i = 0; i < nbfiles; ++i) {
        tVersionInfoFile f;
        if (!r.Read(&f.fileid) || !r.Read(&f.filename) || !r.Read(&f.filesize) || !r.Read(&f.filechunknb) ||
            !r.Read(&f.fileversion) || !r.Read(&f.globalversion)) {
            *why = "file record " + std::to_string(i) + " runs past the message";
            return false;
        }
        const std::string bad = CheckFileRecord(f, out->files);
        if (!bad.empty()) {
            *why = bad;
            return false;
        }
        out->files.push_back(std::move(f));
    }
    return true;
}

// On failure out may be partly filled, so callers should parse into a local.
bool ParseDownloadAuthGrant(const tByte* msg, tUInt32 length, tDownloadAuthGrant* out, std::string* why)
{
    AppMsgReader r(msg, length);
    tUInt16 code = 0;
    tUInt16 nbsudh = 0;
    out->hosts.clear();
    if (!r.Read(&code) || !r.Read(&out->authorizationid) || !r.Read(&nbsudh)) {
        *why = "header runs past the message";
        return false;
    }
    for (tUInt16 i = 0; i < nbsudh; ++i) {
        std::string host;
        if (!r.Read(&host)) {
            *why = "host name " + std::to_string(i) + " runs past the message";
            return false;
        }
        out->hosts.push_back(std::move(host));
    }
    return true;
}

// Only copies the answer out of the message; comparing it is left to the caller.
bool ParseServerStartCom(const tByte* msg, tUInt32 length, Challenge* answer)
{
    AppMsgReader r(msg, length);
    tUInt16 code = 0;
    return r.Read(&code) && r.ReadBytes(reinterpret_cast<tByte*>(answer->Content()), sizeof(tChallenge));
}

bool ParseRttAck(const tByte* msg, tUInt32 length, tUInt32* timeout_ms)
{
    AppMsgReader r(msg, length);
    tUInt16 code = 0;
    return r.Read(&code) && r.Read(timeout_ms);
}

// The order of the tests decides the result: the header's 8 bytes are checked before the view
// reads them, and a packet id above 7 is ignored before the full length is looked at. With a
// matching chunk id and size, 8 bytes with packet id 9 are ignored, but with packet id 3 they are
// bad.
tChunkDataCheck CheckChunkData(const tByte* msg, tUInt32 length, tUInt16 expected_chunkid)
{
    if (length < 8)
        return eChunkDataBad;
    tChunkDataAppMsg view(msg);
    if (view.ChunkId() != expected_chunkid || view.Size() != kChunkPacketSize)
        return eChunkDataBad;
    if (view.PacketId() > 7)
        return eChunkDataIgnored;
    if (length < 8 + kChunkPacketSize)
        return eChunkDataBad;
    return eChunkDataOk;
}

const char* CodeName(tUInt16 code)
{
    switch (code) {
    case eMA_StartCom:
    case eDH_StartCom:
        return "StartCom";
    case eMA_EndCom:
    case eDH_EndCom:
        return "EndCom";
    case eMA_VersionReq:
        return "MA_VersionReq";
    case eMA_VersionInfo:
        return "VersionInfo";
    case eMA_DownloadAuthReq:
        return "MA_DownloadAuthReq";
    case eMA_DownloadAuthGrant:
        return "DownloadAuthGrant";
    case eDH_ShowAuth:
        return "ShowAuth";
    case eDH_AuthAck:
        return "AuthAck";
    case eDH_RttInfo:
        return "RttInfo";
    case eDH_RttAck:
        return "RttAck";
    case eDH_ChunkReq:
        return "ChunkReq";
    case eDH_ChunkData:
        return "ChunkData";
    case eDH_ChunkReceivedAck:
        return "ChunkReceivedAck";
    case eDH_ChunkChecksum:
        return "ChunkChecksum";
    default:
        return "unknown";
    }
}

} // namespace AppMsg
