/*
 * Carries out the request and reply exchanges that load a set of images into a device over an
 * HdlcLink. startRequest(), put() and putBytes() build a request in m_request, send() passes it to
 * the link, and receiveReply() waits for the answer, parsed from m_reply by readStreamingReply().
 * exchange() joins these steps for requests answered by a bare code, while streamWrite() and
 * sendPartitionTable() look further into the reply. flashImages() runs the whole sequence:
 * greeting, security mode, partition table, then open, blocks and close for each selected image. A
 * request must be complete before send(), because retries send the same packet again.
 */
#include "StreamingClient.h"

#include "HdlcLink.h"
#include "ProgressReporter.h"
#include "RealSleeper.h"

#include <QDebug>

#include <cstring>

namespace {

constexpr uint8_t HelloCmd = 0x01, HelloReply = 0x02, WriteCmd = 0x07, WriteReply = 0x08, ResetCmd = 0x0B,
                  ErrorReply = 0x0D, LogReply = 0x0E, CloseCmd = 0x15, CloseReply = 0x16,
                  SecurityCmd = 0x17, SecurityReply = 0x18, PartitionCmd = 0x19, PartitionReply = 0x1A,
                  OpenCmd = 0x1B, OpenReply = 0x1C;
constexpr int ReplyLimit = 256;
constexpr int Block = 1024;
constexpr char kHelloText[] = "QCOM fast download protocol host";

} // namespace

// A null sleeper is replaced here, so the pauses below call m_sleeper without a check.
StreamingClient::StreamingClient(HdlcLink *link, const ImageDataTable *images, ProgressReporter *progress,
                                 Sleeper *sleeper)
    : m_link(link),
      m_images(images),
      m_progress(progress),
      m_sleeper(sleeper ? sleeper : RealSleeper::instance())
{
}

// Later reports run from base to base + span: 50 and 50 place a run between 50 and 100. Both are
// kept in eight bits, so values outside 0 to 255 would change.
void StreamingClient::setProgressRange(int span, int base)
{
    m_span = static_cast<uint8_t>(span);
    m_base = static_cast<uint8_t>(base);
}

bool StreamingClient::startRequest(uint8_t command)
{
    m_request.clear(StreamingKind, 0);
    return put(command);
}

// A byte that does not fit sets the overflow flag and is dropped. The request builders need not
// check each call, since send() refuses a flagged packet with TooLarge.
bool StreamingClient::put(uint8_t byte)
{
    if (m_request.overflow || m_request.length >= DiagPacket::Capacity) {
        m_request.overflow = 1;
        return false;
    }
    m_request.data[m_request.length++] = byte;
    return true;
}

// Takes all n bytes or none, so a field is not cut short unnoticed.
bool StreamingClient::putBytes(const uint8_t *bytes, uint32_t n)
{
    if (n > static_cast<uint32_t>(DiagPacket::Capacity - m_request.length)) {
        m_request.overflow = 1;
        return false;
    }
    if (n > 0)
        std::memcpy(m_request.data + m_request.length, bytes, n);
    m_request.length = static_cast<int16_t>(m_request.length + static_cast<int>(n));
    return true;
}

int StreamingClient::send()
{
    if (!m_link)
        return 1;
    if (m_request.overflow)
        return TooLarge;
    int written = 0;
    return m_link->sendPacket(&m_request, &written);
}

int StreamingClient::readStreamingReply(Reply *reply)
{
    if (!m_link || !reply)
        return 1;
    *reply = Reply();
    m_reply.clear(StreamingKind, ReplyLimit);
    int count = 0;
    const int r = m_link->receivePacket(&m_reply, &count);
    if (r != 0)
        return r;
    if (!m_reply.has(0))
        return Unexpected;
    const DiagPacket &p = m_reply;
    reply->code = p.data[0];
    switch (reply->code) {
    case WriteReply:
        if (!p.has(4))
            return Unexpected;
        reply->offset = p.le32(1);
        return Ok;
    case ErrorReply:
        // The error number sits in bytes 1 to 4 and text starts at byte 5. A packet too short for
        // the number still counts as an error, with errorCode 0.
        reply->errorCode = p.has(4) ? p.le32(1) : 0;
        if (p.payload > 5)
            reply->text = QByteArray(reinterpret_cast<const char *>(p.data + 5), p.payload - 5);
        return ErrorPacket;
    case LogReply: {
        int end = 1;
        while (end < p.payload && p.data[end] != 0x0A)
            ++end;
        reply->text = QByteArray(reinterpret_cast<const char *>(p.data + 1), end - 1);
        // Only ten characters are compared, "ERR: CRC i" here and "Close fail" below, so the rest
        // of the message may vary. Any other log text returns Ok, and the caller then has to judge
        // the reply by its code.
        if (reply->text.startsWith(QByteArray("ERR: CRC invalid").left(10)))
            return CrcError;
        if (reply->text.startsWith(QByteArray("Close failed").left(10)))
            return CloseFailedLog;
        return Ok;
    }
    case PartitionReply:
        if (!p.has(1))
            return Unexpected;
        reply->status = p.data[1];
        return Ok;
    default:
        return Ok;
    }
}

void StreamingClient::noteUnanswered(uint8_t expected, uint32_t offset)
{
    // A block's answer names its offset; any other answer is known by its code alone.
    const uint8_t answer[5] = {expected, uint8_t(offset), uint8_t(offset >> 8), uint8_t(offset >> 16),
                               uint8_t(offset >> 24)};
    // Offset 0x400 is noted as 00 04 00 00, low byte first, after the code.
    m_link->noteUnanswered(StreamingKind, answer, expected == WriteReply ? 5 : 1);
}

// Reads the answer to the request just sent, which expects `expected` (and for a block, its
// offset). A reply that cannot be that answer but is the late answer to an earlier unanswered
// request is dropped, and the wait goes on. A wait that ends without a reply leaves this request
// unanswered.
int StreamingClient::receiveReply(uint8_t expected, uint32_t offset, Reply *reply)
{
    for (;;) {
        const int r = readStreamingReply(reply);
        if (r == HdlcLink::ReadError) {
            noteUnanswered(expected, offset);
            return r;
        }
        const bool own = reply->code == expected && (expected != WriteReply || reply->offset == offset);
        // The order of the tests matters: the link is asked about late answers only for a
        // well-formed reply that is not this request's own, so a matching reply is not dropped.
        if (r != Ok || own || !m_link->takeLateReply(StreamingKind, m_reply.data, m_reply.payload))
            return r;
        qDebug("%s: late reply %02X to an earlier request dropped", qPrintable(m_link->portPath()), reply->code);
    }
}

// Send, read, and repeat the whole exchange while the device reports a CRC error.
int StreamingClient::exchange(uint8_t expected, int pauseBeforeReading)
{
    int r = CrcError;
    // Only a CRC error leads to another attempt; any other failure ends the exchange at once.
    // After five CRC errors the caller gets CrcError.
    for (int attempt = 0; attempt < 5; ++attempt) {
        r = send();
        if (r != 0)
            return r;
        if (pauseBeforeReading > 0)
            m_sleeper->sleep(pauseBeforeReading);
        Reply reply;
        r = receiveReply(expected, 0, &reply);
        if (r == CrcError)
            continue;
        if (r != 0)
            return r;
        return reply.code == expected ? Ok : Unexpected;
    }
    return r;
}

int StreamingClient::sendHello()
{
    startRequest(HelloCmd);
    // 32 is the length of the text without its terminating zero; with the code and the three bytes
    // after it the request has 36 bytes.
    putBytes(reinterpret_cast<const uint8_t *>(kHelloText), 32);
    put(2);
    put(2);
    put(3);
    const int r = send();
    // If that answer arrives while hello() waits, it has the expected code and passes as hello()'s
    // own. The note lets a later request, such as the security mode, drop a surplus one.
    if (r == 0)
        noteUnanswered(HelloReply, 0); // its answer is not read
    return r;
}

int StreamingClient::hello()
{
    startRequest(HelloCmd);
    putBytes(reinterpret_cast<const uint8_t *>(kHelloText), 32);
    put(2);
    put(2);
    put(3);
    return exchange(HelloReply, 0);
}

int StreamingClient::setSecurityMode()
{
    startRequest(SecurityCmd);
    put(1);
    return exchange(SecurityReply, 0);
}

// Sends once, without the CRC repeats of exchange(). Error 13 is returned as CrcError too, and
// status 1 becomes PartitionDiffers, which flashImages() may answer by sending the table again
// with override 1.
int StreamingClient::sendPartitionTable(const uint8_t *table, uint32_t size, int override)
{
    startRequest(PartitionCmd);
    put(static_cast<uint8_t>(override));
    if (size > 0 && table)
        putBytes(table, size);
    int r = send();
    if (r != 0)
        return r;
    Reply reply;
    r = receiveReply(PartitionReply, 0, &reply);
    if (r == CrcError || (r == ErrorPacket && reply.errorCode == 13))
        return CrcError;
    if (r != 0 || reply.code != PartitionReply)
        return Unexpected;
    return reply.status == 1 ? PartitionDiffers : Ok;
}

int StreamingClient::openMultiImage(int type)
{
    startRequest(OpenCmd);
    put(static_cast<uint8_t>(type));
    // Types 4 and 5 carry a header from the image table inside the open request, if there is one.
    // Type 14 carries a name whose 6 bytes include the terminating zero. The rest send the type
    // byte alone.
    if (type == 4 && m_images && m_images->oemsblhd.data)
        putBytes(m_images->oemsblhd.data, m_images->oemsblhd.size);
    else if (type == 5 && m_images && m_images->amsshd.data && m_images->amsshd.size > 0)
        putBytes(m_images->amsshd.data, m_images->amsshd.size);
    else if (type == 14)
        putBytes(reinterpret_cast<const uint8_t *>("0:FTL"), 6);
    return exchange(OpenReply, 100);
}

int StreamingClient::closeImage()
{
    startRequest(CloseCmd);
    return exchange(CloseReply, 0);
}

// Returns once the request is sent; no answer is read or noted as outstanding.
int StreamingClient::streamingReset()
{
    startRequest(ResetCmd);
    return send();
}

void StreamingClient::reportBlock(uint64_t done, uint64_t size)
{
    if (!m_progress)
        return;
    // Small sizes are multiplied first, as size / 100 would be zero. For 1024 of 2048 bytes the
    // percent is 1024 / 20 = 51; with share 50, span 100 and base 20 the report is 20 + 25 = 45.
    const uint64_t percent = size <= 99 ? done * 100 / size : done / (size / 100);
    m_progress->report(static_cast<long long>(m_base + (percent * m_share / 100) * m_span / 100));
}

int StreamingClient::streamWrite(const uint8_t *data, uint32_t size)
{
    if (size == 0)
        return Ok;
    if (!data)
        return MissingImage;
    // 2500 bytes go out as 1024, 1024 and 452 at offsets 0, 1024 and 2048.
    for (uint32_t offset = 0; offset < size; offset += Block) {
        const uint32_t piece = size - offset < Block ? size - offset : Block;
        startRequest(WriteCmd);
        for (int shift = 0; shift < 32; shift += 8)
            put(static_cast<uint8_t>(offset >> shift));
        putBytes(data + offset, piece);
        int r = 0;
        bool accepted = false;
        // Any failed send or read is tried again here, not just a CRC error; the block names its
        // offset, so a repeat addresses the same place. A well-formed reply with another code or
        // offset ends the transfer at once.
        for (int attempt = 0; attempt < 5 && !accepted; ++attempt) {
            r = send();
            if (r != 0)
                continue;
            Reply reply;
            r = receiveReply(WriteReply, offset, &reply);
            if (r != 0)
                continue;
            if (reply.code != WriteReply)
                return Unexpected;
            if (reply.offset != offset)
                return ErrorPacket;
            accepted = true;
        }
        if (!accepted)
            return r;
        reportBlock(uint64_t(offset) + piece, size);
    }
    return Ok;
}

int StreamingClient::writeImage(const uint8_t *data, uint32_t size, int type)
{
    if (!data || size == 0 || type == 0)
        return MissingImage;
    // Set before the open request so that all exchanges of this image run under it. It is not set
    // back here.
    if (m_link)
        m_link->setTotalTimeout(10000);
    if (openMultiImage(type) != 0)
        return OpenFailed;
    if (streamWrite(data, size) != 0)
        return StreamFailed;
    if (closeImage() != 0)
        return CloseFailed;
    m_sleeper->sleep(2000);
    return Ok;
}

int StreamingClient::flashImages()
{
    if (!m_images)
        return MissingImage;
    bool sent = false;
    // Success means only that the greeting was sent. Whether the device answers is settled by the
    // next loop, where each of up to five hello() calls has its own CRC repeats.
    for (int i = 0; i < 10 && !sent; ++i) {
        sent = sendHello() == 0;
        if (!sent)
            m_sleeper->sleep(3000);
    }
    if (!sent)
        return NoSendHello;
    bool greeted = false;
    for (int i = 0; i < 5 && !greeted; ++i) {
        greeted = hello() == 0;
        if (!greeted)
            m_sleeper->sleep(1000);
    }
    if (!greeted)
        return NoHello;
    m_sleeper->sleep(1000);
    if (setSecurityMode() != 0)
        return NoSecurityMode;
    const ImageData &table = m_images->partitionTable;
    int r = sendPartitionTable(table.data, table.size, 0);
    // The override needs a selected image within 0x1FD: a mask of 0x40 qualifies, while 0x20000
    // alone leaves PartitionDiffers standing and the run ends.
    if (r == PartitionDiffers && (m_images->mask & 0x1FD))
        r = sendPartitionTable(table.data, table.size, 1);
    if (r != 0)
        return NoPartitionTable;

    struct Step {
        uint32_t bit;
        const ImageData *image;
        int type;
    };
    // Rows are in download order, and type is the number sent in the open request. Mask bits
    // without a row are ignored.
    const Step steps[] = {
        {0x400000, &m_images->cdImage, 14}, {0x08, &m_images->qcsblhdCfgdata, 2},
        {0x04, &m_images->qcsbl, 3},        {0x10, &m_images->oemsbl, 4},
        {0x20000, &m_images->dbl, 15},      {0x40000, &m_images->osbl, 16},
        {0x80000, &m_images->fsbl, 17},     {0x100000, &m_images->dsp1, 13},
        {0x200000, &m_images->dsp2, 18},    {0x40, &m_images->amss, 5},
    };
    uint64_t total = 0;
    for (const Step &s : steps)
        if (m_images->mask & s.bit)
            total += s.image->size;
    const uint8_t remembered = m_base;
    uint32_t work = m_images->mask;
    for (const Step &s : steps) {
        if (!(work & s.bit))
            continue;
        work &= ~s.bit;
        // A selected image without data stops the run only when its turn comes, after the images
        // before it were written.
        if (!s.image->data || s.image->size == 0 || total == 0)
            return MissingImage;
        // The share is the image's part of all selected bytes: 300 and 700 bytes get 30 and 70.
        uint64_t share = uint64_t(s.image->size) * 100 / total;
        if (s.bit == 0x400000 && total >= 100)
            share = s.image->size / (total / 100);
        // 500 of 100000 bytes would round down to 0, so these two types count as at least 1.
        if ((s.type == 2 || s.type == 3) && share < 1)
            share = 1;
        m_share = static_cast<uint8_t>(share > 255 ? 255 : share);
        r = writeImage(s.image->data, s.image->size, s.type);
        if (r != 0)
            return r;
        // The next image reports from where this one ended: base 0, span 50 and share 30 give 15.
        m_base = static_cast<uint8_t>(m_base + m_span * m_share / 100);
    }
    // Shares round down, so three equal images reach 99, not 100. The closing report fills the
    // range, and needs the starting base back for that.
    m_base = remembered;
    if (m_progress)
        m_progress->report(m_base + m_span);
    return Ok;
}
