/*
 * Collects the eight packets of a chunk and computes its SHA-1, hashing packets on arrival where
 * their order allows. _hashed counts the leading packets already in the running hash. A packet
 * must be stored with SetChunkPacket before SetPacketStatusAsReceived marks it, because
 * HashReceivedInTurn reads back whatever is marked.
 */
#include "priv/ChunkManagerIn.h"

#include <openssl/crypto.h>

#include "priv/AppMsg.h"

ChunkManagerIn::ChunkManagerIn()
    : _chunkdata(nullptr), _checksum(new tByte[20]()), _checksum_available(false), _internalreadindex(0xFFFF),
      _packet_accumulator(0), _nbofdownloadedpacket(0), _running(), _hashed(0), _running_usable(false)
{
    for (auto& s : _chunkpacketstatus)
        s = CS_NotReceived;
    Clear();
}

ChunkManagerIn::~ChunkManagerIn()
{
    OPENSSL_cleanse(&_running, sizeof _running);
    delete[] _checksum;
}

// Leaves _packet_accumulator alone; that count is reset by ClearAccumulatedPacket.
void ChunkManagerIn::Clear()
{
    for (auto& s : _chunkpacketstatus)
        s = CS_NotReceived;
    _internalreadindex = 0xFFFF;
    _nbofdownloadedpacket = 0;
    _checksum_available = false;
    SHA1_Init(&_running);
    _hashed = 0;
    _running_usable = true;
}

bool ChunkManagerIn::SetChunkPacket(unsigned short packetid, const unsigned char* packetdata)
{
    if (packetid > 7)
        return false;
    _chunkdata.SetBlock(packetid * kChunkPacketSize, packetdata, kChunkPacketSize);
    _checksum_available = false;
    if (packetid < _hashed) {
        // This packet is already in the hash and cannot be taken out again, so the checksum must
        // later be computed from the stored data.
        _running_usable = false;
    } else if (packetid == _hashed && _running_usable) {
        SHA1_Update(&_running, packetdata, kChunkPacketSize);
        ++_hashed;
        HashReceivedInTurn();
    }
    return true;
}

// If packets 1 and 2 came before 0, the arrival of 0 makes _hashed 1 and this loop takes it to 3.
void ChunkManagerIn::HashReceivedInTurn()
{
    // Packets that came early are read back from the shares once their turn comes.
    tByte plain[kChunkPacketSize];
    bool used = false;
    while (_hashed < 8 && _chunkpacketstatus[_hashed] == CS_Received) {
        _chunkdata.GetBlock(_hashed * kChunkPacketSize, plain, kChunkPacketSize);
        SHA1_Update(&_running, plain, kChunkPacketSize);
        ++_hashed;
        used = true;
    }
    if (used)
        OPENSSL_cleanse(plain, sizeof plain);
}

void ChunkManagerIn::SetPacketStatusAsReceived(unsigned short packetid)
{
    // Counts duplicates and ids out of range too, unlike _nbofdownloadedpacket.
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

// Once the end is reached, 0xFFFF is returned until FirstReceivedPacket starts over.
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

// The 20 bytes returned belong to this object. SHA1_Final uses up the running hash, so later calls
// rely on the stored result until the data changes.
tByte* ChunkManagerIn::GetChunkChecksum()
{
    if (!_checksum_available) {
        if (_running_usable && _hashed == 8) {
            SHA1_Final(_checksum, &_running);
            _running_usable = false;
            _chunkdata.AdoptCheckSum(_checksum);
        } else {
            ComputeChecksum();
        }
        _checksum_available = true;
    }
    return _checksum;
}

ChunkBuffer& ChunkManagerIn::ChunkDataToHand()
{
    // What comes back in exchange holds other bytes.
    _checksum_available = false;
    _running_usable = false;
    return _chunkdata;
}

void ChunkManagerIn::ComputeChecksum() { _chunkdata.GetCheckSum(_checksum); }
