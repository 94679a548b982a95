// Packet transport of the server links: every message travels in one encrypted 8224-byte packet.
#ifndef KIV_VANTONET_VANTONET_H
#define KIV_VANTONET_VANTONET_H

#include <openssl/blowfish.h>
#include <atomic>
#include <pthread.h>

#include "kivtypes.h"

class FileLog;
class TcpSocket;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "packets are laid out little-endian in memory");

struct tAppMsg {
    tByte appdata[8200];
    tUInt16 Type() const { return static_cast<tUInt16>(appdata[0] | appdata[1] << 8); }
};

struct tPacketMsg {
    tUInt32 checksum;
    tUInt32 salt[4];
    tUInt16 index;
    tUInt16 size;
    tAppMsg appmsg;
};
static_assert(sizeof(tPacketMsg) == 8224, "a packet is 8224 bytes");

enum tMessageReceptionStatus {
    eMRS_Unknown = 0,
    eMRS_MsgAvailable = 1,
    eMRS_MsgNotAvailable = 2,
    eMRS_EndOfConnectionReceived = 3,
    eMRS_CRCError = 4,
    eMRS_IndexError = 5,
    eMRS_NetworkErrorReceived = 6,
    eMRS_CorruptedMessage = 7,
    eMRS_SocketNullError = 8
};

static const unsigned PACKET_SIZE = 8224;
static const unsigned PACKET_HEADER_SIZE = 24;
static const unsigned MAX_APPMSG_SIZE = 8200;
static const unsigned MAXALLOWEDREPETITION = 10;
// The fixed CBC vector of every packet, at both ends: "KIVPKT01".
extern const unsigned char kPacketIV[8];

class VantoNetImpl {
public:
    VantoNetImpl(pthread_t threadid, TcpSocket* remote, bool clean_remote, FileLog* filelog);
    ~VantoNetImpl();

    bool SendMsgRequest(tAppMsg* appmsg, unsigned short size);
    bool ResendMsgHistoryOut();
    tMessageReceptionStatus ReceiveMsg(tPacketMsg** packetmsg, unsigned short* size);
    bool DoesHistoryInMatch(tAppMsg* appmsg, unsigned short size);
    void UpdateHistoryIn(tAppMsg* appmsg, unsigned short size);
    tUInt16 GetHistoryMsgType();
    void ResetDataCounter();
    tUInt32 GetDataCounter() const;
    void Disconnect();
    bool IsReadyForWrite() const { return true; }
    void SetSocket(TcpSocket* remote);

    // The receive side's checks of a decrypted packet: size, checksum and index window.
    static tMessageReceptionStatus CheckPacket(const tPacketMsg& packet, tUInt16 last_msg_counter);

    VantoNetImpl(const VantoNetImpl&) = delete;
    VantoNetImpl& operator=(const VantoNetImpl&) = delete;

private:
    void ResetStream();
    bool CompletePartialSend(const tByte* packet, unsigned sent);

    TcpSocket* _remote;
    bool _clean_remote;
    tPacketMsg _incoming_msg_pool[2];
    tUInt32 _incoming_msg_size[2];
    tUInt32 _incoming_max_size[2];
    tUInt32 _flip_index;
    tUInt16 _last_msg_counter;
    tAppMsg _history_msg_in;
    tUInt16 _history_size_in;
    tAppMsg _history_msg_out;
    tUInt16 _history_size_out;
    tUInt16 _sent_packet_counter;
    FileLog* _filelog;
    bool _first_run;
    // Set after a checksum, size or index failure: the stream has lost step and is ended.
    bool _stream_broken;
    // Read by the downloader's speed measurement while the link's thread counts: an atomic, not a lock
    // taken for every read from the socket.
    std::atomic<tUInt32> _data_counter;
    BF_KEY* _the_incoming_key;
    BF_KEY* _the_outgoing_key;
    pthread_t _thread_id;
};

class VantoNet {
public:
    VantoNet(pthread_t threadid, TcpSocket* remote, bool clean_remote, FileLog* filelog);
    ~VantoNet();

    bool SendMsgRequest(tAppMsg* appmsg, unsigned short size);
    bool ResendMsgHistoryOut();
    tMessageReceptionStatus ReceiveMsg(tPacketMsg** packetmsg, unsigned short* size);
    bool DoesHistoryInMatch(tAppMsg* appmsg, unsigned short size);
    void UpdateHistoryIn(tAppMsg* appmsg, unsigned short size);
    tUInt16 GetHistoryMsgType();
    void ResetDataCounter();
    tUInt32 GetDataCounter() const;
    void Disconnect();
    bool IsReadyForWrite() const;
    void SetSocket(TcpSocket* remote);

    VantoNet(const VantoNet&) = delete;
    VantoNet& operator=(const VantoNet&) = delete;

private:
    VantoNetImpl* _impl;
};

#endif
