/*
 * Talks to the device in download mode: writes a program into its memory, starts it, and asks for
 * the version, flash type and model. Requests are built in m_request, and replies are read either
 * as an ACK or NAK or, for the queries, as a reply with its own code. uploadProgrammer runs the
 * whole sequence: it finds the device over DIAG, switches it, waits until it acknowledges a NOP,
 * then writes and starts the program. Each request waits for its answer before the next is sent.
 */
#include "DloadClient.h"

#include "DiagClient.h"
#include "HdlcLink.h"
#include "RealSleeper.h"

#include <QDebug>

namespace {
constexpr uint8_t AckCode = 0x02;
constexpr uint8_t NakCode = 0x03;
// With the command, four address bytes and two length bytes, a full block makes a request of 1031
// bytes, well inside the packet.
constexpr int Block = 1024;
} // namespace

DloadClient::DloadClient(HdlcLink *link, Sleeper *sleeper)
    : m_link(link), m_sleeper(sleeper ? sleeper : RealSleeper::instance())
{
}

void DloadClient::startRequest()
{
    m_request.clear(DmssKind, 0);
}

void DloadClient::put(uint8_t byte)
{
    // A byte that does not fit marks the request, and send then refuses it, so it never goes out
    // cut short.
    if (m_request.length >= DiagPacket::Capacity) {
        m_request.overflow = 1;
        return;
    }
    m_request.data[m_request.length++] = byte;
}

int DloadClient::send()
{
    if (!m_link)
        return Failed;
    if (m_request.overflow)
        return Failed;
    int written = 0;
    const int r = m_link->sendPacket(&m_request, &written);
    if (r != 0)
        return r;
    // The link may report no error and yet have written nothing; that is kept apart from a sent
    // request, which would have an answer to wait for.
    return written == 0 ? EmptyWrite : Ok;
}

// Reads the reply to the request just sent, which `answers` tells. A reply that cannot answer it but
// answers an earlier request whose wait ran out is that late answer: it is dropped and the wait goes
// on. A wait that ends with nothing leaves this request unanswered.
int DloadClient::receiveAnswer(uint16_t kind, uint8_t answer)
{
    for (;;) {
        m_reply.clear(kind, DiagPacket::Capacity);
        int count = 0;
        const int r = m_link->receivePacket(&m_reply, &count);
        // Silence looks different for each kind: a read error for DmssKind, success with no bytes
        // otherwise. In the second case this returns 0 with an empty reply, so callers must test
        // has() before reading. Unanswered requests are noted under DmssKind for both kinds, the
        // same kind that takeLateReply is asked for.
        const bool nothing = kind == DmssKind ? r == HdlcLink::ReadError : r == 0 && count == 0;
        if (nothing) {
            m_link->noteUnanswered(DmssKind, &answer, 1);
            return r;
        }
        if (r != 0 || !m_reply.has(0))
            return r;
        // An ACK or a NAK answers a request that expects either.
        const uint8_t code = m_reply.data[0] == NakCode ? AckCode : m_reply.data[0];
        if (code == answer || !m_link->takeLateReply(DmssKind, &code, 1))
            return 0;
        qDebug("%s: late reply %02X to an earlier request dropped", qPrintable(m_link->portPath()), m_reply.data[0]);
    }
}

// Ok covers an ACK and a NAK alike, and ackedRequest goes by *nakCode, which must not be null.
int DloadClient::readAck(int *nakCode)
{
    if (!m_link)
        return Failed;
    const int r = receiveAnswer(DmssKind, AckCode);
    if (r != 0)
        return r;
    if (!m_reply.has(0))
        return NotAck;
    if (m_reply.data[0] == AckCode) {
        *nakCode = 0;
        return Ok;
    }
    if (m_reply.data[0] == NakCode) {
        // A NAK cut before its code still is a refusal.
        *nakCode = m_reply.has(2) ? m_reply.data[2] : -1;
        return Ok;
    }
    return NotAck;
}

int DloadClient::ackedRequest()
{
    int r = send();
    if (r != 0)
        return r;
    int code = 0;
    r = readAck(&code);
    if (r != 0)
        return r;
    return code != 0 ? Nak : Ok;
}

int DloadClient::dloadNop()
{
    startRequest();
    put(0x06);
    return ackedRequest();
}

int DloadClient::dloadGo(bool lowAddress)
{
    const uint32_t address = lowAddress ? LowAddress : HighAddress;
    startRequest();
    put(0x05);
    // High byte first, unlike the numbers in DIAG requests: 0x12345678 goes out as 12 34 56 78.
    for (int shift = 24; shift >= 0; shift -= 8)
        put(static_cast<uint8_t>(address >> shift));
    return ackedRequest();
}

int DloadClient::dloadWrite32(const uint8_t *data, uint32_t size, bool lowAddress)
{
    if (!data || size == 0)
        return MissingArgument;
    const uint32_t base = lowAddress ? LowAddress : HighAddress;
    uint32_t offset = 0;
    while (offset < size) {
        // 2500 bytes go out as blocks of 1024, 1024 and 452 at base, base + 1024 and base + 2048.
        // The length is sent high byte first too, so 452 is 01 C4. A block that is not
        // acknowledged ends the write and is not repeated.
        const uint32_t piece = size - offset > Block ? Block : size - offset;
        const uint32_t address = base + offset;
        startRequest();
        put(0x0F);
        for (int shift = 24; shift >= 0; shift -= 8)
            put(static_cast<uint8_t>(address >> shift));
        put(static_cast<uint8_t>(piece >> 8));
        put(static_cast<uint8_t>(piece));
        for (uint32_t i = 0; i < piece; ++i)
            put(data[offset + i]);
        const int r = ackedRequest();
        if (r != 0)
            return r;
        offset += piece;
    }
    return Ok;
}

// Vendor and version queries: the reply comes without an opening flag, as a DIAG reply does.
int DloadClient::query(uint8_t command, uint8_t expected, int needed)
{
    startRequest();
    put(command);
    int r = send();
    if (r != 0)
        return r;
    r = receiveAnswer(DiagKind, expected);
    if (r != 0)
        return r;
    // needed is a number of bytes, counted with the code. A reply that is too short and one with
    // another code both give Nak.
    if (!m_reply.has(needed - 1) || m_reply.data[0] != expected)
        return Nak;
    return Ok;
}

int DloadClient::dloadVersion(QByteArray *text)
{
    if (!text)
        return MissingArgument;
    const int r = query(0x0C, 0x0D, 2);
    if (r != 0)
        return r;
    const int n = m_reply.data[1];
    // The text starts at byte 2, so its last byte is at 1 + n: a length of 5 needs byte 6. A
    // length of 0 gives an empty text.
    if (!m_reply.has(1 + n))
        return Nak;
    *text = QByteArray(reinterpret_cast<const char *>(m_reply.data + 2), n);
    return Ok;
}

int DloadClient::dloadFlashType(int *value)
{
    if (!value)
        return MissingArgument;
    const int r = query(0xF4, 0xF5, 2);
    if (r == 0)
        *value = m_reply.data[1];
    return r;
}

int DloadClient::dloadModelId(int *value)
{
    if (!value)
        return MissingArgument;
    const int r = query(0xF6, 0xF7, 5);
    // High byte first: 0x01 and 0x02 give 258. *value is left alone on failure.
    if (r == 0)
        *value = m_reply.data[3] * 256 + m_reply.data[4];
    return r;
}

int DloadClient::uploadProgrammer(const uint8_t *data, uint32_t size, bool lowAddress)
{
    if (!data || size == 0)
        return MissingArgument;
    // Uses the same link, so both clients share its record of unanswered requests.
    DiagClient diag(m_link);
    bool probed = false;
    for (int i = 0; i < 10 && !probed; ++i) {
        probed = diag.probeDiag();
        if (!probed)
            m_sleeper->sleep(1000);
    }
    if (!probed)
        return Failed;
    // The second try's result is not looked at; whether the device really switched is decided by
    // the NOPs below.
    if (!diag.switchToDownload()) {
        m_sleeper->sleep(1000);
        diag.switchToDownload();
    }
    m_sleeper->sleep(3000);
    int r = 0;
    // Up to ten NOPs, with a pause after each failure. The last error is returned if none is
    // acknowledged, and nothing has been written by then.
    for (int i = 0; i < 10; ++i) {
        r = dloadNop();
        if (r == 0)
            break;
        m_sleeper->sleep(3000);
    }
    if (r != 0)
        return r;
    // The version text is thrown away and the write goes ahead even if all ten queries fail.
    for (int i = 0; i < 10; ++i) {
        QByteArray version;
        if (dloadVersion(&version) == 0)
            break;
    }
    r = dloadWrite32(data, size, lowAddress);
    if (r != 0)
        return r;
    // Must get the same lowAddress as the write, since both derive the base address from it.
    return dloadGo(lowAddress);
}
