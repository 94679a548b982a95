#include "priv/ChunkManagerIn.h"

#include "priv/AppMsg.h"

ChunkManagerIn::ChunkManagerIn()
    : _chunkdata(nullptr), _checksum(new tByte[20]()), _checksum_available(false), _internalreadindex(0xFFFF),
      _packet_accumulator(0), _nbofdownloadedpacket(0)
{
    for (auto& s : _chunkpacketstatus)
        s = CS_NotReceived;
    Clear();
}

ChunkManagerIn::~ChunkManagerIn() { delete[] _checksum; }

void ChunkManagerIn::Clear()
{
    for (auto& s : _chunkpacketstatus)
        s = CS_NotReceived;
    _internalreadindex = 0xFFFF;
    _nbofdownloadedpacket = 0;
    _checksum_available = false;
}

bool ChunkManagerIn::SetChunkPacket(unsigned short packetid, const unsigned char* packetdata)
{
    if (packetid > 7)
        return false;
    const unsigned base = packetid * kChunkPacketSize;
    for (unsigned k = 0; k < kChunkPacketSize / 4; ++k)
        _chunkdata.SetValue32(base + k * 4, ReadU32(packetdata + k * 4));
    return true;
}

void ChunkManagerIn::SetPacketStatusAsReceived(unsigned short packetid)
{
    ++_packet_accumulator;
    if (packetid > 7 || _chunkpacketstatus[packetid] == CS_Received)
        return;
    _chunkpacketstatus[packetid] = CS_Received;
    ++_nbofdownloadedpacket;
}

tUInt16 ChunkManagerIn::FirstReceivedPacket()
{
    _internalreadindex = 0xFFFF;
    for (tUInt16 i = 0; i < 8; ++i)
        if (_chunkpacketstatus[i] == CS_Received) {
            _internalreadindex = i;
            break;
        }
    return _internalreadindex;
}

tUInt16 ChunkManagerIn::NextReceivedPacket()
{
    if (_internalreadindex > 7)
        return 0xFFFF;
    tUInt16 next = 0xFFFF;
    for (tUInt16 i = static_cast<tUInt16>(_internalreadindex + 1); i < 8; ++i)
        if (_chunkpacketstatus[i] == CS_Received) {
            next = i;
            break;
        }
    _internalreadindex = next;
    return next;
}

tUInt32 ChunkManagerIn::NbOfAccumulatedPacket() const
{
    return _packet_accumulator;
}

void ChunkManagerIn::ClearAccumulatedPacket()
{
    _packet_accumulator = 0;
}

tByte* ChunkManagerIn::GetChunkChecksum()
{
    if (!_checksum_available)
        ComputeChecksum();
    return _checksum;
}

void ChunkManagerIn::ComputeChecksum() { _chunkdata.GetCheckSum(_checksum); }
