/*
 * Turns packets into escaped, checksummed frames on a serial port and turns the replies back into
 * packets. DIAG frames have only a closing flag, while DMSS and streaming frames have one at both
 * ends. Sending and receiving share the m_frame buffer, so a link handles one exchange at a time:
 * send, then receive. Port input is buffered between receives and dropped before a send. A
 * separate list remembers requests whose answers may still arrive late.
 */
#include "HdlcLink.h"

#include "Fcs16.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

namespace {
constexpr uint8_t Flag = 0x7E;
constexpr uint8_t Escape = 0x7D;
} // namespace

// The overflow mark is sticky: once set, further appends do nothing, so sendPacket can test it
// after a whole series of calls.
void HdlcLink::appendRaw(uint8_t byte)
{
    if (m_frameOverflow)
        return;
    if (m_frameLength >= FrameCapacity) {
        m_frameOverflow = 1;
        return;
    }
    m_frame[m_frameLength++] = byte;
}

// A flag or escape byte becomes 7D and the byte XOR 0x20, so 7E is sent as 7D 5E. Both limits stop
// the frame at 4090 bytes, so a pair is never split and the closing flag still fits into 4096.
void HdlcLink::appendEscaped(uint8_t byte)
{
    if (m_frameOverflow)
        return;
    if (byte == Escape || byte == Flag) {
        if (m_frameLength <= 4088) {
            m_frame[m_frameLength++] = Escape;
            m_frame[m_frameLength++] = byte ^ 0x20;
        } else {
            m_frameOverflow = 1;
        }
    } else if (m_frameLength <= 4089) {
        m_frame[m_frameLength++] = byte;
    } else {
        m_frameOverflow = 1;
    }
}

int HdlcLink::sendPacket(const DiagPacket *packet, int *written)
{
    if (!packet || !written)
        return BadArgument;
    const bool diag = packet->kind == DiagKind;
    if (!diag && packet->kind != DmssKind && packet->kind != StreamingKind)
        return Failed;
    if (packet->length <= 0 || packet->length > DiagPacket::Capacity)
        return diag ? BadArgument : Failed;
    *written = 0;
    m_frameLength = 0;
    m_frameOverflow = 0;
    if (!diag)
        appendRaw(Flag);
    const int n = packet->length;
    for (int i = 0; i < n; ++i)
        appendEscaped(packet->data[i]);
    if (m_frameOverflow)
        return FrameOverflow;
    // The FCS covers the unescaped data, and its own two bytes are escaped afterwards because
    // either may equal a flag or escape.
    const uint16_t fcs = Fcs16::compute(packet->data, static_cast<size_t>(n));
    appendEscaped(static_cast<uint8_t>(fcs & 0xFF));
    appendEscaped(static_cast<uint8_t>(fcs >> 8));
    appendRaw(Flag);
    if (m_frameOverflow)
        return FrameOverflow;
    discardInput(); // as the port's own flush does
    const int result = write(m_frame, m_frameLength, written);
    if (result != Ok)
        m_answered = false;
    // DIAG callers get the port's own result, while the other kinds get FramedWriteError for a
    // write error and Failed for the rest.
    if (diag || result == Ok)
        return result;
    return result == WriteError ? FramedWriteError : Failed;
}

void HdlcLink::noteUnanswered(PacketKind kind, const uint8_t *answer, int length)
{
    if (m_unansweredCount == UnansweredLimit) { // the oldest is the least likely still to come
        std::move(m_unanswered + 1, m_unanswered + UnansweredLimit, m_unanswered);
        --m_unansweredCount;
    }
    Unanswered &u = m_unanswered[m_unansweredCount++];
    u.kind = kind;
    // Longer beginnings are cut to the 16 bytes an entry can hold. One of length 0 is stored but
    // never matches in takeLateReply.
    u.length = static_cast<uint8_t>(std::clamp(length, 0, int(MaxAnswerLength)));
    if (u.length > 0)
        std::memcpy(u.answer, answer, u.length);
}

bool HdlcLink::takeLateReply(PacketKind kind, const uint8_t *reply, int payload)
{
    for (int i = 0; i < m_unansweredCount; ++i) {
        const Unanswered &u = m_unanswered[i];
        // The payload length is tested before memcmp, so a reply shorter than the remembered
        // beginning is not read past its end.
        if (u.kind != kind || u.length == 0 || payload < u.length || std::memcmp(reply, u.answer, u.length) != 0)
            continue;
        // Closes the gap and keeps the entries in order of age, which noteUnanswered needs to drop
        // the oldest.
        std::move(m_unanswered + i + 1, m_unanswered + m_unansweredCount, m_unanswered + i);
        --m_unansweredCount;
        return true;
    }
    return false;
}

void HdlcLink::discardInput()
{
    m_inputAt = 0;
    m_inputEnd = 0;
}

// The next byte of the reply; *got 0 is a timeout. The port is asked only when the buffer is empty.
int HdlcLink::readByte(uint8_t *byte, int *got)
{
    *got = 0;
    if (m_inputAt == m_inputEnd) {
        discardInput();
        int n = 0;
        const int result = readAvailable(m_input, InputCapacity, &n);
        if (result != Ok)
            return result;
        // Clamped to the buffer, so a count out of range cannot send later reads outside m_input.
        m_inputEnd = std::max(0, std::min(n, InputCapacity));
        if (m_inputEnd == 0)
            return Ok;
    }
    *byte = m_input[m_inputAt++];
    *got = 1;
    // Counts raw bytes, flags and escapes included; receivePacket uses it to tell whether the
    // device answered at all.
    ++m_bytesRead;
    return Ok;
}

// DIAG replies: no opening flag, collected up to and including the closing flag or a timeout.
int HdlcLink::receiveDiag(int *collected, bool *complete)
{
    int count = 0;
    for (;;) {
        uint8_t b = 0;
        int got = 0;
        int r = readByte(&b, &got);
        if (r != Ok)
            return r;
        if (got == 0)
            break;
        if (b == Escape) {
            r = readByte(&b, &got);
            if (r != Ok)
                return r;
            // A timeout is not an error for DIAG, even after a lone escape byte: what was
            // collected is returned with *complete still false.
            if (got == 0)
                break;
            b ^= 0x20;
        } else if (b == Flag) {
            if (count >= FrameCapacity)
                return TooLong;
            // The closing flag is stored with the data, which is why receivePacket subtracts three
            // bytes for DIAG and two for the other kinds.
            m_frame[count++] = b;
            *complete = true;
            break;
        }
        if (count >= FrameCapacity)
            return TooLong;
        m_frame[count++] = b;
    }
    *collected = count;
    return Ok;
}

// DMSS and streaming replies: hunt for a flag, skip extra flags, test the FCS at the closing flag.
int HdlcLink::receiveFramed(int *collected)
{
    enum { Hunting, Opened, InFrame } state = Hunting;
    int count = 0;
    uint16_t fcs = Fcs16::Initial;
    for (;;) {
        uint8_t b = 0;
        int got = 0;
        int r = readByte(&b, &got);
        if (r != Ok)
            return r;
        // Unlike DIAG, a framed reply cut off by a timeout is refused, since its FCS cannot be
        // tested.
        if (got == 0)
            return ReadError;
        if (state == Hunting) {
            if (b == Flag)
                state = Opened;
            continue;
        }
        if (b == Flag) {
            // Repeated flags between frames are skipped here instead of being taken for an empty
            // frame.
            if (state == Opened)
                continue;
            // Two bytes are the FCS, so a valid frame has at least one more.
            if (count < 3)
                return TooShort;
            if (fcs != Fcs16::GoodResidue)
                return FcsMismatch;
            *collected = count;
            return Ok;
        }
        if (state == Opened) {
            state = InFrame;
            count = 0;
            fcs = Fcs16::Initial;
        }
        if (b == Escape) {
            r = readByte(&b, &got);
            if (r != Ok)
                return r;
            if (got == 0)
                return ReadError;
            // The restored byte goes straight to the buffer, so an escaped 7E is data and does not
            // end the frame.
            b ^= 0x20;
        }
        if (count >= FrameCapacity)
            return TooLong;
        m_frame[count++] = b;
        fcs = Fcs16::update(fcs, b);
    }
}

// On entry packet->length is the most bytes the caller accepts, and on success it becomes the
// number kept. It must therefore be set again before the packet is reused for another receive.
int HdlcLink::receivePacket(DiagPacket *packet, int *received)
{
    if (!packet || !received)
        return BadArgument;
    if (packet->length <= 0)
        return Failed;
    *received = 0;
    packet->complete = false;
    packet->payload = 0;
    const bool diag = packet->kind == DiagKind;
    if (!diag && packet->kind != DmssKind && packet->kind != StreamingKind)
        return UnknownKind;
    m_bytesRead = 0;
    int collected = 0;
    bool complete = !diag;
    const int result = diag ? receiveDiag(&collected, &complete) : receiveFramed(&collected);
    m_answered = m_bytesRead > 0;
    if (result != Ok) {
        logFailure(diag, m_bytesRead);
        return result;
    }
    const int kept = std::min<int>(collected, std::min<int>(packet->length, DiagPacket::Capacity));
    std::memcpy(packet->data, m_frame, static_cast<size_t>(kept));
    // Clears the rest of the packet so that no bytes of an earlier request or reply remain behind
    // the new data.
    if (kept < DiagPacket::Capacity)
        std::memset(packet->data + kept, 0, static_cast<size_t>(DiagPacket::Capacity - kept));
    packet->length = static_cast<int16_t>(kept);
    packet->complete = complete;
    // At the closing flag the FCS (and for DIAG the stored flag) are not payload.
    const int payload = complete ? collected - (diag ? 3 : 2) : collected;
    // A complete DIAG reply of 10 collected bytes has payload 7. If the caller accepted only 5,
    // kept is 5 and the payload is cut to 5 too.
    packet->payload = std::max(0, std::min(payload, kept));
    *received = kept;
    return Ok;
}

void HdlcLink::logFailure(bool diag, int bytesRead) const
{
    // The bytes themselves are never printed: a frame may carry the service programming code.
    const int shown = std::min(bytesRead, 64);
    if (diag)
        qDebug("%s: RcvDIAGPkt failure, first %d bytes:", qPrintable(portPath()), shown);
    else
        qDebug("%s: RcvHDLCPkt failure, first %d bytes: ", qPrintable(portPath()), shown);
}
