/*
 * Turns application messages into fixed-size Blowfish-CBC packets on a TCP socket and back.
 * Sending numbers, salts, pads, checksums and encrypts a message, then finishes a short write
 * within a time limit. Receiving gathers bytes over as many calls as needed, decrypts a full
 * packet in place and hands out a pointer into one of two alternating buffers. Both directions
 * keep a packet counter and a one-message history, which start over when SetSocket installs a
 * socket. VantoNet only forwards to VantoNetImpl.
 */
#include "VantoNet.h"

#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>
#include <sstream>
#include <stdexcept>

#include "KivSettings.h"
#include "myfile/FileLog.h"
#include "mykeys/mykeys.h"
#include "mynet/TcpSocket.h"
#include "myrandom/myrandom.h"
#include "mythread/Scheduler.h"
#include "myutils/Checksum.h"

const unsigned char kPacketIV[8] = {0x4B, 0x49, 0x56, 0x50, 0x4B, 0x54, 0x30, 0x31};

namespace {

void* selfTag() { return reinterpret_cast<void*>(Thread::SelfId()); }

// Works in place without cipher padding, as 8224 bytes are exactly 1028 blocks of 8.
void crypt(tByte* packet, const BF_KEY* key, int direction)
{
    // BF_cbc_encrypt writes the chaining state back into the vector, so it gets a copy; otherwise
    // the next packet would start from a different vector than the peer uses.
    unsigned char iv[8];
    std::memcpy(iv, kPacketIV, 8);
    BF_cbc_encrypt(packet, packet, PACKET_SIZE, key, iv, direction);
}

[[noreturn]] void programmingError()
{
    // The assert vanishes when NDEBUG is defined; the abort below keeps the promise not to return,
    // which callers rely on before using a null socket or an oversized length.
    assert(!"packet transport misuse");
    std::abort();
}

} // namespace

VantoNetImpl::VantoNetImpl(pthread_t threadid, TcpSocket* remote, bool clean_remote, FileLog* filelog)
    : _remote(remote), _clean_remote(clean_remote), _incoming_msg_size(), _incoming_max_size(), _flip_index(0),
      _last_msg_counter(0), _history_size_in(0), _history_size_out(0), _sent_packet_counter(0), _filelog(filelog),
      _first_run(true), _stream_broken(false), _data_counter(0), _the_incoming_key(nullptr),
      _the_outgoing_key(nullptr), _thread_id(threadid)
{
    std::memset(_incoming_msg_pool, 0, sizeof _incoming_msg_pool);
    std::memset(&_history_msg_in, 0, sizeof _history_msg_in);
    std::memset(&_history_msg_out, 0, sizeof _history_msg_out);
    const unsigned char* key = GetKey(2);
    // Thrown before the key schedules are allocated, so nothing leaks. The destructor does not run
    // in this case, so the socket stays with the caller even if clean_remote is set.
    if (!key)
        throw std::logic_error("VantoNetImpl: the transport key table is disabled");
    _the_incoming_key = new BF_KEY;
    _the_outgoing_key = new BF_KEY;
    // Both directions use the same 20-byte key, each with its own expanded schedule.
    BF_set_key(_the_incoming_key, 20, key);
    BF_set_key(_the_outgoing_key, 20, key);
}

VantoNetImpl::~VantoNetImpl()
{
    if (_clean_remote)
        delete _remote;
    // Wiped while still allocated; unlike a plain memset just before delete, OPENSSL_cleanse is
    // not optimised away.
    OPENSSL_cleanse(_the_incoming_key, sizeof *_the_incoming_key);
    OPENSSL_cleanse(_the_outgoing_key, sizeof *_the_outgoing_key);
    delete _the_incoming_key;
    delete _the_outgoing_key;
    // Packets are decrypted inside this pool, so it can still hold plain messages.
    OPENSSL_cleanse(_incoming_msg_pool, sizeof _incoming_msg_pool);
}

// Returns true only once all 8224 bytes were taken by the socket. appmsg must point to a whole
// tAppMsg even for a small size, because the history copy below takes all 8200 bytes.
bool VantoNetImpl::SendMsgRequest(tAppMsg* appmsg, unsigned short size)
{
    if (!_remote || size > MAX_APPMSG_SIZE) {
        if (_filelog) {
            std::ostringstream s;
            s << "VantoNetImpl::SendMsgRequest: #" << selfTag() << ": Sending attempted with message of size " << size;
            if (!_remote)
                s << " while socket is NULL.";
            else
                s << " higher than accepted value: " << MAX_APPMSG_SIZE << ".";
            _filelog->AppendFatal(s.str());
        }
        programmingError();
    }

    tPacketMsg packet;
    // Clearing the header is enough: message and random padding together overwrite the rest.
    std::memset(&packet, 0, PACKET_HEADER_SIZE);
    std::memcpy(packet.appmsg.appdata, appmsg->appdata, size);
    packet.size = static_cast<tUInt16>(size + PACKET_HEADER_SIZE);
    // The number is used up even if the send fails, so the peer can see gaps; CheckPacket accepts
    // a step of up to 10. It wraps from 65535 to 0.
    packet.index = _sent_packet_counter++;
    tByte* bytes = reinterpret_cast<tByte*>(&packet);
    // The salt and the padding after the message, in one draw.
    static_assert(MAX_APPMSG_SIZE % 4 == 0, "whole words of padding at most");
    tUInt32 random[4 + MAX_APPMSG_SIZE / 4];
    // For a 100-byte message the packet size is 124 and pad is 8100, so 4 + 2025 random words are
    // drawn. An empty message needs 4 + 2050, which fills the array exactly.
    const unsigned pad = PACKET_SIZE - packet.size;
    myrandom32_local_fill(random, 4 + (pad + 3) / 4);
    // The salt begins in the first cipher block. With a fixed vector, CBC chaining from there is
    // what makes equal messages encrypt differently.
    std::memcpy(packet.salt, random, sizeof packet.salt);
    std::memcpy(bytes + packet.size, random + 4, pad);
    // Covers salt, index, size and message but not the padding, 120 bytes for a 100-byte message.
    // It must follow the filling of those fields and precede encryption.
    packet.checksum = cksum(bytes + 4, packet.size - 4);
    crypt(bytes, _the_outgoing_key, BF_ENCRYPT);

    int written = _remote->Send(reinterpret_cast<const char*>(bytes), PACKET_SIZE);
    // A resend passes the history itself, which must not be copied onto itself. A failed send
    // (negative result) is recorded too, so that it can be resent; a result of 0 leaves the
    // history as it was.
    if (appmsg != &_history_msg_out && written != 0) {
        std::memcpy(&_history_msg_out, appmsg, sizeof _history_msg_out);
        _history_size_out = size;
    }
    if (written == static_cast<int>(PACKET_SIZE))
        return true;
    // The peer finds packet borders only by counting bytes, so the rest of this same ciphertext
    // has to follow before any other packet.
    if (written > 0)
        return CompletePartialSend(bytes, static_cast<unsigned>(written));
    if (written < 0 && _filelog) {
        std::ostringstream s;
        int err = _remote->LastErrorCode();
        s << "VantoNetImpl::SendMsgRequest: #" << selfTag();
        if (err == EWOULDBLOCK) {
            s << ": Sending attempt failed from TCP/IP socket because it would have blocked.";
            _filelog->AppendDebug(s.str());
        } else {
            s << ": Sending attempt failed from TCP/IP socket with error " << err << ".";
            _filelog->AppendError(s.str());
        }
    }
    return false;
}

// Keeps offering the unsent tail until it is gone, time runs out or the socket reports an error
// other than would-block. With 8000 bytes sent, the next attempt offers the remaining 224.
bool VantoNetImpl::CompletePartialSend(const tByte* packet, unsigned sent)
{
    unsigned limit = KivTimingSettings().partial_send_completion_ms;
    tFlag elapsed = NewFlag();
    tTimerId timer = Timer::Create(limit, _thread_id, elapsed);
    // Should the timer not be armed, a local deadline keeps the wait bounded all the same.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    auto expired = [&] {
        return timer == kNoTimer ? std::chrono::steady_clock::now() >= deadline : elapsed->load();
    };
    while (!expired() && sent < PACKET_SIZE) {
        Thread::Yield();
        int n = _remote->Send(reinterpret_cast<const char*>(packet + sent), static_cast<int>(PACKET_SIZE - sent));
        if (n > 0)
            sent += static_cast<unsigned>(n);
        else if (n < 0 && _remote->LastErrorCode() != EWOULDBLOCK)
            break;
    }
    if (timer != kNoTimer && !elapsed->load())
        Timer::Cancel(timer, _thread_id);
    // Judged by bytes and not by time: a tail completed just as the limit passes still counts as
    // sent.
    return sent == PACKET_SIZE;
}

// Goes through the normal send, so the repeat gets a new index and salt. With no message recorded
// since the last reset the size is 0, and a packet without message bytes is sent.
bool VantoNetImpl::ResendMsgHistoryOut() { return SendMsgRequest(&_history_msg_out, _history_size_out); }

tMessageReceptionStatus VantoNetImpl::CheckPacket(const tPacketMsg& packet, tUInt16 last_msg_counter)
{
    // Must come first, because the size bounds what the checksum below reads.
    if (packet.size > PACKET_SIZE || packet.size < PACKET_HEADER_SIZE)
        return eMRS_CorruptedMessage;
    const tByte* bytes = reinterpret_cast<const tByte*>(&packet);
    if (cksum(bytes + 4, packet.size - 4u) != packet.checksum)
        return eMRS_CRCError;
    // The cast makes the distance wrap with the counter: index 3 after 65530 gives 9 and passes,
    // while index 5 after 6 gives 65535 and fails. Distance 0 has to pass, since the first packet
    // has index 0 and the last counter also starts at 0.
    unsigned distance = static_cast<tUInt16>(packet.index - last_msg_counter);
    return distance <= MAXALLOWEDREPETITION ? eMRS_MsgAvailable : eMRS_IndexError;
}

// Makes at most one read per call, so a packet may take several calls. The size is set only with
// eMRS_MsgAvailable. Without a stream reset, the returned packet stays intact until the next one
// has been delivered; the read after that reuses its buffer.
tMessageReceptionStatus VantoNetImpl::ReceiveMsg(tPacketMsg** packetmsg, unsigned short* size)
{
    *packetmsg = nullptr;
    if (!_remote) {
        if (_filelog) {
            std::ostringstream s;
            s << "VantoNetImpl::ReceiveMsg: #" << selfTag() << ": Receive attempted while socket is NULL.";
            _filelog->AppendFatal(s.str());
        }
        programmingError();
    }
    int ready = _remote->IsReadyForRead();
    if (ready < 0) {
        if (_filelog) {
            std::ostringstream s;
            s << "VantoNetImpl::ReceiveMsg: #" << selfTag()
              << ": Error while checking socket readiness for reading with error code " << _remote->LastErrorCode()
              << ".";
            _filelog->AppendError(s.str());
        }
        return eMRS_MsgNotAvailable;
    }
    if (ready == 0)
        return eMRS_MsgNotAvailable;

    auto endOfConnection = [&] {
        if (_filelog) {
            std::ostringstream s;
            s << "VantoNetImpl::ReceiveMsg: #" << selfTag() << ": End of connection received by peer. Graceful shutdown.";
            _filelog->AppendInfo(s.str());
        }
        return eMRS_EndOfConnectionReceived;
    };
    // The call that found the fault returned its own status; later calls with data waiting report
    // the end of the connection without reading, until ResetStream.
    if (_stream_broken)
        return endOfConnection();

    // The constructor leaves the room in both buffers at 0, so they are opened here. After
    // ResetStream the same step drops a half-received packet.
    if (_first_run) {
        _first_run = false;
        for (int i = 0; i < 2; ++i) {
            _incoming_msg_size[i] = 0;
            _incoming_max_size[i] = PACKET_SIZE;
        }
    }
    const tUInt32 flip = _flip_index;
    tByte* buffer = reinterpret_cast<tByte*>(&_incoming_msg_pool[flip]);
    int received = 0;
    // Appends behind what is already there. Filled size and room add up to 8224: after 3000 bytes,
    // 5224 may still come, so a read never runs into the following packet.
    int rc = _remote->Recv(reinterpret_cast<char*>(buffer + _incoming_msg_size[flip]),
                           static_cast<int>(_incoming_max_size[flip]), &received);
    if (rc == 0)
        return endOfConnection();
    if (rc < 0) {
        int err = _remote->LastErrorCode();
        if (_filelog) {
            std::ostringstream s;
            s << "VantoNetImpl::ReceiveMsg: #" << selfTag();
            if (err == EWOULDBLOCK) {
                s << ": Error while reading on socket as it would have blocked!";
                _filelog->AppendDebug(s.str());
            } else {
                s << ": Error while reading on socket with error code " << err << ". Forced shutdown.";
                _filelog->AppendWarning(s.str());
            }
        }
        return err == EWOULDBLOCK ? eMRS_MsgNotAvailable : eMRS_NetworkErrorReceived;
    }
    // Counts raw bytes as they arrive, before any check of the packet.
    _data_counter += static_cast<tUInt32>(rc);
    _incoming_msg_size[flip] += static_cast<tUInt32>(rc);
    _incoming_max_size[flip] -= static_cast<tUInt32>(rc);
    if (_incoming_msg_size[flip] < PACKET_SIZE)
        return eMRS_MsgNotAvailable;

    crypt(buffer, _the_incoming_key, BF_DECRYPT);
    tPacketMsg& packet = _incoming_msg_pool[flip];
    tMessageReceptionStatus status = CheckPacket(packet, _last_msg_counter);
    if (status != eMRS_MsgAvailable) {
        // The full buffer is not reopened on this path, so the flag also keeps later calls from
        // reading into it with no room left.
        _stream_broken = true;
        if (_filelog) {
            std::ostringstream s;
            s << "VantoNetImpl::ReceiveMsg: #" << selfTag();
            if (status == eMRS_CorruptedMessage) {
                s << ": Received a message within buffer #" << flip << " with corrupted size(" << packet.size
                  << "). Forced shutdown since we might have lost synchronization.";
                _filelog->AppendWarning(s.str());
            } else if (status == eMRS_CRCError) {
                s << ": Received message #" << packet.index
                  << " dropped due to bad CRC. Shutting down since we may have lost synchronization.";
                _filelog->AppendWarning(s.str());
            } else {
                s << ": Received message #" << packet.index
                  << " with message index deviation higher than MAXALLOWEDREPETITION (last counter is "
                  << _last_msg_counter << "). Forced Shutdown connection!";
                _filelog->AppendError(s.str());
            }
        }
        return status;
    }
    _last_msg_counter = packet.index;
    *packetmsg = &packet;
    *size = static_cast<unsigned short>(packet.size - PACKET_HEADER_SIZE);
    _incoming_msg_size[flip] = 0;
    _incoming_max_size[flip] = PACKET_SIZE;
    // The next packet gathers in the other buffer, leaving the one just handed out untouched.
    _flip_index = 1 - flip;
    return eMRS_MsgAvailable;
}

// The size is compared first and bounded before memcmp reads. An empty message matches an empty
// history.
bool VantoNetImpl::DoesHistoryInMatch(tAppMsg* appmsg, unsigned short size)
{
    return size == _history_size_in && size <= MAX_APPMSG_SIZE &&
           std::memcmp(appmsg->appdata, _history_msg_in.appdata, size) == 0;
}

// ReceiveMsg does not record anything here; the caller does. All 8200 bytes are copied, so appmsg
// must be a whole tAppMsg.
void VantoNetImpl::UpdateHistoryIn(tAppMsg* appmsg, unsigned short size)
{
    std::memcpy(&_history_msg_in, appmsg, sizeof _history_msg_in);
    _history_size_in = size;
}

// Reads the first two recorded bytes, low byte first: 0x34, 0x12 give 0x1234. A stream reset
// clears only the recorded size, so the old type remains readable.
tUInt16 VantoNetImpl::GetHistoryMsgType() { return _history_msg_in.Type(); }

void VantoNetImpl::ResetDataCounter()
{
    _data_counter = 0;
}

tUInt32 VantoNetImpl::GetDataCounter() const
{
    return _data_counter;
}

void VantoNetImpl::Disconnect()
{
    if (_remote)
        _remote->Disconnect();
}

// Numbering restarts at 0 in both directions, which fits only a peer that starts afresh as well.
// The key schedules are kept.
void VantoNetImpl::ResetStream()
{
    _last_msg_counter = 0;
    _history_size_in = 0;
    _history_size_out = 0;
    _sent_packet_counter = 0;
    ResetDataCounter();
    _first_run = true;
    _stream_broken = false;
    _flip_index = 0;
}

void VantoNetImpl::SetSocket(TcpSocket* remote)
{
    // Passing the current socket again must not delete it, though the stream is still reset. The
    // ownership flag from construction applies to the new socket too.
    if (_clean_remote && _remote != remote)
        delete _remote;
    _remote = remote;
    ResetStream();
}

VantoNet::VantoNet(pthread_t threadid, TcpSocket* remote, bool clean_remote, FileLog* filelog)
    : _impl(new VantoNetImpl(threadid, remote, clean_remote, filelog))
{
}
VantoNet::~VantoNet() { delete _impl; }
bool VantoNet::SendMsgRequest(tAppMsg* appmsg, unsigned short size) { return _impl->SendMsgRequest(appmsg, size); }
bool VantoNet::ResendMsgHistoryOut() { return _impl->ResendMsgHistoryOut(); }
tMessageReceptionStatus VantoNet::ReceiveMsg(tPacketMsg** packetmsg, unsigned short* size)
{
    return _impl->ReceiveMsg(packetmsg, size);
}
bool VantoNet::DoesHistoryInMatch(tAppMsg* appmsg, unsigned short size) { return _impl->DoesHistoryInMatch(appmsg, size); }
void VantoNet::UpdateHistoryIn(tAppMsg* appmsg, unsigned short size) { _impl->UpdateHistoryIn(appmsg, size); }
tUInt16 VantoNet::GetHistoryMsgType() { return _impl->GetHistoryMsgType(); }
void VantoNet::ResetDataCounter() { _impl->ResetDataCounter(); }
tUInt32 VantoNet::GetDataCounter() const { return _impl->GetDataCounter(); }
void VantoNet::Disconnect() { _impl->Disconnect(); }
// VantoNetImpl answers true without asking the socket; a socket that would block shows up as false
// from SendMsgRequest.
bool VantoNet::IsReadyForWrite() const { return _impl->IsReadyForWrite(); }
void VantoNet::SetSocket(TcpSocket* remote) { _impl->SetSocket(remote); }
