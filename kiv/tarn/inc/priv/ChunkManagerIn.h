// Collects the eight packets of one chunk from a download host and supplies its digest.
#ifndef KIV_TARN_CHUNKMANAGERIN_H
#define KIV_TARN_CHUNKMANAGERIN_H

#include <atomic>
#include <openssl/sha.h>

#include "kivtypes.h"
#include "mymem/ChunkBuffer.h"

enum tChunkPacketStatus { CS_NotReceived = 0, CS_Received = 1 };

class ChunkManagerIn {
public:
    ChunkManagerIn();
    ~ChunkManagerIn();

    void Clear();
    bool SetChunkPacket(unsigned short packetid, const unsigned char* packetdata);
    void SetPacketStatusAsReceived(unsigned short packetid);
    bool IsReceivedAll() const { return _nbofdownloadedpacket == 8; }
    tUInt32 NumberOfReceivedPacket() const { return _nbofdownloadedpacket; }
    tUInt16 FirstReceivedPacket();
    tUInt16 NextReceivedPacket();
    tUInt32 NbOfAccumulatedPacket() const;
    void ClearAccumulatedPacket();
    const ChunkBuffer& GetChunkData() const { return _chunkdata; }
    // For handing the chunk's bytes over (ChunkBuffer::Swap); the next packets overwrite what comes back.
    ChunkBuffer& ChunkDataToHand();
    tByte* GetChunkChecksum();
    void ComputeChecksum();
    tUInt32 GetChunkChecksumSize() const { return 20; }

    ChunkManagerIn(const ChunkManagerIn&) = delete;
    ChunkManagerIn& operator=(const ChunkManagerIn&) = delete;

private:
    void HashReceivedInTurn();

    ChunkBuffer _chunkdata;
    tByte* _checksum;
    bool _checksum_available;
    tChunkPacketStatus _chunkpacketstatus[8];
    tUInt16 _internalreadindex;
    // Counted by the link's thread, read and cleared by the downloader's speed measurement.
    std::atomic<tUInt32> _packet_accumulator;
    tUInt32 _nbofdownloadedpacket;
    // The digest is built as packets come in turn, so that it is ready when the last one is in; any
    // packet stored again after it was hashed sends the digest back to a pass over the whole chunk.
    SHA_CTX _running;
    tUInt16 _hashed;
    bool _running_usable;
};

#endif
