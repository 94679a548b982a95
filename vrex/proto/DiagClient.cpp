/*
 * Builds each DIAG command in m_request, sends it over HdlcLink and reads the answer's fields from
 * m_reply. A method starts the request, appends its bytes, lets transact send it and wait, and
 * checks the echo before it uses the reply. All commands share the two packets, so a reply's
 * fields must be copied out before the next command is sent. The file system calls add a subsystem
 * header and go mostly through efsCall, with reads and writes cut into pieces. In most int methods
 * 0 means success, while the bool methods return true for it.
 */
#include "DiagClient.h"

#include "HdlcLink.h"

#include <QDebug>

#include <cstring>

namespace {

constexpr uint8_t VersionCmd = 0x00;
constexpr uint8_t ExtBuildIdCmd = 0x7C;
constexpr uint8_t ModeCmd = 0x29;
constexpr uint8_t DownloadCmd = 0x3A;
constexpr uint8_t SpcCmd = 0x41;
constexpr uint8_t NvWriteCmd = 0x27;
constexpr uint8_t SubsysCmd = 0x4B;
constexpr uint8_t VendorSubsys = 0xFA;
constexpr uint8_t CdFlagCmd = 0xC8;

enum EfsCommand : uint16_t {
    EfsHello = 0, EfsOpenCmd = 2, EfsCloseCmd = 3, EfsReadCmd = 4, EfsWriteCmd = 5, EfsUnlinkCmd = 8,
    EfsMkdirCmd = 9, EfsRmdirCmd = 10, EfsOpendirCmd = 11, EfsReaddirCmd = 12, EfsClosedirCmd = 13,
    EfsRenameCmd = 14, EfsStatCmd = 15
};

// One repeat for most commands. The mode change, the download switch, the SPC, the NV write and
// the probe are sent once only.
constexpr int Attempts2 = 2;
constexpr int Attempts1 = 1;
// The most file bytes in one read or write. A full read answer is 20 header bytes plus 1024 of
// data, which fits the 1048 that efsRead accepts.
constexpr int EfsPiece = 1024;
// The third answer in a row that moves no bytes ends a read or write; any progress starts the
// count again.
constexpr int MaxStalls = 3;
// Bounds the loop over a directory whose listing never reports an end.
constexpr int MaxListing = 100000;

} // namespace

DiagClient::DiagClient(HdlcLink *link) : m_link(link) {}

void DiagClient::startRequest()
{
    // Also resets the overflow mark, so a request that grew too long does not block the one after
    // it.
    m_request.clear(DiagKind, 0);
}

bool DiagClient::put(uint8_t byte)
{
    // Overflow sticks: once a byte is refused, nothing more is appended, and transact refuses to
    // send the request. That is why callers can ignore the results of the put methods.
    if (m_request.overflow || m_request.length >= 4095) {
        m_request.overflow = 1;
        return false;
    }
    m_request.data[m_request.length++] = byte;
    return true;
}

bool DiagClient::put16(uint16_t value)
{
    // Low byte first: 0x1234 goes out as 34 12. put32 builds on this, so every multi-byte number
    // in a request has the same order.
    return put(value & 0xFF) && put(value >> 8);
}

bool DiagClient::put32(uint32_t value)
{
    return put16(value & 0xFFFF) && put16(value >> 16);
}

bool DiagClient::putBytes(const uint8_t *bytes, int n)
{
    for (int i = 0; i < n; ++i)
        if (!put(bytes[i]))
            return false;
    return true;
}

bool DiagClient::putPath(const QByteArray &path)
{
    // The zero byte ends the path on the wire. With MaxPathLength at 59, a path takes at most 60
    // bytes.
    return putBytes(reinterpret_cast<const uint8_t *>(path.constData()), path.size()) && put(0);
}

bool DiagClient::putEfsHeader(bool alternate, uint16_t command)
{
    // Starts a new request, so it must come before any argument. Making a directory on the main
    // file system begins 4B 13 09 00: the command, subsystem 19 and the 16-bit file command.
    startRequest();
    return put(SubsysCmd) && put(alternate ? AlternateFileSystem : MainFileSystem) && put16(command);
}

// Runs the attempts; an attempt fails on a transport failure or when the reply lacks a field that
// the command reads.
int DiagClient::transact(int attempts, int16_t limit, const Complete &complete)
{
    if (!m_link)
        return 1;
    if (m_request.overflow)
        return 1;
    int result = 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        int count = 0;
        // Every attempt sends the same m_request, so nothing may change it between attempts.
        result = m_link->sendPacket(&m_request, &count);
        if (result != 0)
            continue;
        result = receiveAnswer(limit);
        if (result != 0)
            continue;
        // receiveAnswer also returns 0 when the wait ended with nothing. The completeness test
        // turns such an empty reply, or one that was cut short, into a failed attempt.
        if (complete && !complete(m_reply)) {
            result = 1;
            continue;
        }
        return 0;
    }
    // The result of the last attempt: the link's own code, or 1 for an incomplete reply.
    return result;
}

// How the answer to the request being sent begins: its command (with the subsystem and its command),
// for an NV write the item, and for a file read or write the handle and offset, which tell one
// piece's answer from the next.
QByteArray DiagClient::answerStart() const
{
    const int n = m_request.length;
    if (n < 1)
        return QByteArray();
    const char *request = reinterpret_cast<const char *>(m_request.data);
    if (m_request.data[0] == NvWriteCmd && n >= 3)
        return QByteArray(request, 3); // the item, which tells one NV write's answer from the next
    if (m_request.data[0] != SubsysCmd || n < 4)
        return QByteArray(request, 1);
    // Byte 0 is the subsystem command, byte 1 the subsystem and bytes 2 and 3 its command.
    QByteArray answer(request, 4);
    const bool fileSystem = m_request.data[1] == MainFileSystem || m_request.data[1] == AlternateFileSystem;
    const uint16_t command = m_request.le16(2);
    // A read request holds handle, count and offset at bytes 4, 8 and 12, but its answer holds
    // handle and offset side by side, so the count is left out. For handle 3 at offset 1024 on the
    // main file system the answer must begin 4B 13 04 00 03 00 00 00 00 04 00 00. A write request
    // already has handle and offset together.
    if (fileSystem && command == EfsReadCmd && n >= 16)
        answer.append(request + 4, 4).append(request + 12, 4); // handle, offset
    else if (fileSystem && command == EfsWriteCmd && n >= 12)
        answer.append(request + 4, 8);                          // handle, offset
    return answer;
}

// Reads the answer to the request just sent. A reply that does not begin as that answer but as the
// answer to an earlier request whose wait ran out is that late answer: it is dropped and the wait
// goes on. A wait that ends with nothing leaves this request unanswered.
int DiagClient::receiveAnswer(int16_t limit)
{
    const QByteArray answer = answerStart();
    for (;;) {
        // Needed on every round: length is the limit before a receive and the number of bytes kept
        // after it, so a dropped reply would otherwise leave the wrong limit.
        m_reply.clear(DiagKind, limit);
        int count = 0;
        const int r = m_link->receivePacket(&m_reply, &count);
        if (r != 0)
            return r;
        if (count == 0) {
            // Leaves the expected beginning with the link, so that takeLateReply can recognise
            // this answer if it arrives while a later request is waiting.
            m_link->noteUnanswered(DiagKind, reinterpret_cast<const uint8_t *>(answer.constData()), answer.size());
            return 0;
        }
        // This request's own answer is accepted before the late ones are looked up, so it is not
        // dropped when an earlier, identical request went unanswered. A reply that is neither goes
        // to the caller, whose echo test judges it.
        const bool own = m_reply.payload >= answer.size()
            && std::memcmp(m_reply.data, answer.constData(), size_t(answer.size())) == 0;
        if (own || !m_link->takeLateReply(DiagKind, m_reply.data, m_reply.payload))
            return 0;
        qDebug("%s: late reply %02X to an earlier request dropped", qPrintable(m_link->portPath()),
               m_reply.data[0]);
    }
}

bool DiagClient::echoes()
{
    // Compares the command byte alone; callers that depend on the subsystem or its command compare
    // those bytes themselves. On a mismatch the reply is cleared, so anything wanted from a
    // refusal has to be read before this call.
    if (m_reply.has(0) && m_reply.data[0] == m_request.data[0])
        return true;
    m_reply.clear(DiagKind, 0);
    return false;
}

// A reply that echoes must hold every field up to byte `last`; one that does not echo fails the
// echo test on its own.
DiagClient::Complete DiagClient::needs(int last) const
{
    // A reply with another command byte counts as complete, so transact does not send the request
    // again once the device has answered with something else. The byte is captured by value and
    // stays right even if m_request changes.
    return [req0 = m_request.data[0], last](const DiagPacket &p) {
        return p.has(0) && (p.data[0] != req0 || p.has(last));
    };
}

int DiagClient::queryVersionMarker(int *marker)
{
    startRequest();
    put(VersionCmd);
    if (transact(Attempts2, DiagPacket::Capacity, needs(0)) != 0)
        return NotAnswered;
    // Returns 0 with *marker untouched, so a caller can tell this from a found marker only by the
    // value it set beforehand.
    if (m_reply.data[0] != 0x00)
        return 0;
    static const char kMarker1[] = "FACPACZM"; // the zero byte after it is part of the match
    static const char kMarker2[] = "FACPASZM";
    const int end = m_reply.payload;
    // Nine bytes are compared, eight letters and the zero. In a payload of 20 bytes the last start
    // tried is 11, which keeps the comparison inside the received bytes. The first marker found
    // wins.
    for (int i = 0; i + 9 <= end; ++i) {
        if (std::memcmp(m_reply.data + i, kMarker1, 9) == 0) {
            if (marker)
                *marker = 1;
            return 0;
        }
        if (std::memcmp(m_reply.data + i, kMarker2, 9) == 0) {
            if (marker)
                *marker = 2;
            return 0;
        }
    }
    return 1;
}

int DiagClient::queryExtendedBuildId(uint8_t record[44])
{
    startRequest();
    put(ExtBuildIdCmd);
    // At least 12 bytes must arrive. The record is zeroed first, so a reply shorter than 44 bytes
    // leaves zeros at its end and a longer one is cut.
    const int r = transact(Attempts2, DiagPacket::Capacity, needs(11));
    if (r != 0)
        return r;
    if (!echoes())
        return 1;
    std::memset(record, 0, 44);
    std::memcpy(record, m_reply.data, static_cast<size_t>(qMin(44, m_reply.payload)));
    return record[0] == ExtBuildIdCmd ? 0 : 1;
}

bool DiagClient::setOperatingMode(int mode)
{
    startRequest();
    put(ModeCmd);
    put16(static_cast<uint16_t>(mode));
    // Sent once: true means that the device echoed the command, and a lost answer gives false even
    // if the mode did change.
    return transact(Attempts1, DiagPacket::Capacity, needs(0)) == 0 && echoes();
}

bool DiagClient::resetDevice()
{
    return setOperatingMode(2);
}

bool DiagClient::switchToDownload()
{
    startRequest();
    put(DownloadCmd);
    return transact(Attempts1, DiagPacket::Capacity, needs(0)) == 0 && echoes();
}

int DiagClient::sendSpc()
{
    startRequest();
    put(SpcCmd);
    putBytes(reinterpret_cast<const uint8_t *>(m_spc.constData()), m_spc.size());
    const int r = transact(Attempts1, DiagPacket::Capacity, needs(1));
    // Worked out before the request is wiped, because echoes compares the reply with the request's
    // first byte. Byte 1 must be 1 for the code to count as accepted.
    const bool accepted = r == 0 && echoes() && m_reply.data[1] == 1;
    // The request held the code; it is not kept around longer than needed.
    std::memset(m_request.data, 0, sizeof m_request.data);
    // A link error keeps its own code, while a refused code gives 1.
    if (r != 0)
        return r;
    return accepted ? 0 : 1;
}

namespace {

// Indexed by the status byte of the answer, so the order of the rows is part of the protocol:
// status 5 is "inactive" and 7 is "read-only". The range test in writeNvItem ends at 10, the last
// row, and has to change along with the table.
const struct {
    const char *name;
    NvWriteOutcome outcome;
} kNvStatus[] = {
    {"done", NvWriteOutcome::Stored},
    {"busy", NvWriteOutcome::NotStored},
    {"bad command", NvWriteOutcome::NotStored}, // the write was not carried out
    {"full", NvWriteOutcome::NotStored},
    {"failed", NvWriteOutcome::NotStored},
    {"inactive", NvWriteOutcome::NotApplicable},
    {"bad parameter", NvWriteOutcome::NotApplicable}, // an item number this device does not know
    {"read-only", NvWriteOutcome::NotApplicable},
    {"not for this target", NvWriteOutcome::NotApplicable},
    {"no memory", NvWriteOutcome::NotStored},
    {"not allocated", NvWriteOutcome::NotStored},
};

} // namespace

NvWriteOutcome nvWriteOutcome(int status)
{
    // A status outside the table counts as a failed write and not as an item the device lacks.
    if (status < 0 || status >= int(sizeof kNvStatus / sizeof kNvStatus[0]))
        return NvWriteOutcome::NotStored;
    return kNvStatus[status].outcome;
}

const char *nvStatusName(int status)
{
    if (status < 0 || status >= int(sizeof kNvStatus / sizeof kNvStatus[0]))
        return "unknown";
    return kNvStatus[status].name;
}

// True means that the device answered for this item with a known status, not that it stored the
// value. The caller passes *status to nvWriteOutcome to learn that.
bool DiagClient::writeNvItem(int item, const uint8_t *data, int n, int *status)
{
    startRequest();
    put(NvWriteCmd);
    put16(static_cast<uint16_t>(item));
    putBytes(data, n);
    // The answer repeats the command byte, the two item bytes and the data. With 128 bytes of data
    // the status is at byte 131, and needs(at) makes sure that it arrived.
    const int at = 3 + n; // the low byte of the status word after the echoed item and data
    if (transact(Attempts1, DiagPacket::Capacity, needs(at)) != 0 || !echoes())
        return false;
    // The answer for another item (one whose request was never seen to be answered) says nothing
    // of this one.
    if (m_reply.le16(1) != static_cast<uint16_t>(item))
        return false;
    const int value = m_reply.data[at];
    if (status)
        *status = value;
    // *status is filled even when it is above 10 and the call returns false.
    return value <= 10;
}

bool DiagClient::probeDiag()
{
    startRequest();
    const uint8_t req[] = {SubsysCmd, 0x04, 0x0E, 0x00};
    putBytes(req, 4);
    return transact(Attempts1, DiagPacket::Capacity, nullptr) == 0;
}

int DiagClient::readFlashType(int *value)
{
    startRequest();
    const uint8_t req[] = {SubsysCmd, VendorSubsys, 0x04, 0x00};
    putBytes(req, 4);
    // The value follows the four header bytes, so five bytes must arrive. *value is written only
    // on success.
    const int r = transact(Attempts2, DiagPacket::Capacity, needs(4));
    if (r != 0)
        return r;
    if (!echoes())
        return 1;
    if (value)
        *value = m_reply.data[4];
    return 0;
}

int DiagClient::markUpdateStart()
{
    startRequest();
    // Start and end are the same vendor command and differ only in the last two bytes: 01 00 here,
    // 00 01 in markUpdateEnd.
    const uint8_t req[] = {SubsysCmd, VendorSubsys, 0x05, 0x00, 0x01, 0x00};
    putBytes(req, 6);
    const int r = transact(Attempts2, DiagPacket::Capacity, needs(0));
    return r != 0 ? r : (echoes() ? 0 : 1);
}

int DiagClient::markUpdateEnd()
{
    startRequest();
    const uint8_t req[] = {SubsysCmd, VendorSubsys, 0x05, 0x00, 0x00, 0x01};
    putBytes(req, 6);
    const int r = transact(Attempts2, DiagPacket::Capacity, needs(0));
    return r != 0 ? r : (echoes() ? 0 : 1);
}

int DiagClient::readVendorCode(QString *text)
{
    startRequest();
    const uint8_t req[] = {SubsysCmd, VendorSubsys, 0x0B, 0x00};
    putBytes(req, 4);
    const int r = transact(Attempts2, DiagPacket::Capacity, needs(9));
    if (r != 0)
        return r;
    if (!echoes())
        return 1;
    // Two hex digits for each byte, with a leading zero where needed: 0x0A and 0x1F give "0A1F".
    const QString code = QString::asprintf("%.02X%.02X", m_reply.data[8], m_reply.data[9]);
    if (text)
        *text = code;
    return code.size() == 4 ? 0 : 1;
}

int DiagClient::writeVendorText(const QByteArray &text)
{
    startRequest();
    const uint8_t req[] = {SubsysCmd, VendorSubsys, 0x0C, 0x00, 0x01};
    putBytes(req, 5);
    // The text field always takes 36 bytes. Shorter text is filled up with zeros, and longer text
    // is cut at 36 without a zero byte after it.
    for (int i = 0; i < 36; ++i)
        put(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    const int r = transact(Attempts2, DiagPacket::Capacity, needs(0));
    return r != 0 ? r : (echoes() ? 0 : 1);
}

int DiagClient::readVendorText(QByteArray *text)
{
    startRequest();
    const uint8_t req[] = {SubsysCmd, VendorSubsys, 0x0D, 0x00};
    putBytes(req, 4);
    for (int i = 0; i < 25; ++i)
        put(0);
    const int r = transact(Attempts2, DiagPacket::Capacity, needs(1));
    if (r != 0)
        return r;
    if (!echoes())
        return 1;
    QByteArray out;
    const int most = m_reply.data[1];
    // The text begins at byte 5 and ends before the first zero. A reply that stops earlier still
    // succeeds and gives an empty text.
    for (int i = 5; i < m_reply.payload && out.size() < most && m_reply.data[i] != 0; ++i)
        out.append(static_cast<char>(m_reply.data[i]));
    if (text)
        *text = out;
    return 0;
}

int DiagClient::confirmWebuiUpdate()
{
    startRequest();
    const uint8_t req[] = {SubsysCmd, VendorSubsys, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00};
    putBytes(req, 8);
    const int r = transact(Attempts2, DiagPacket::Capacity, needs(7));
    if (r != 0)
        return r;
    if (!echoes())
        return 1;
    // The result is the 32-bit word in bytes 4 to 7, which is why needs(7) is asked for. Anything
    // but zero is a failure.
    return m_reply.le32(4) == 0 ? 0 : 1;
}

int DiagClient::readWebuiNvFlag(int *value)
{
    startRequest();
    const uint8_t req[] = {SubsysCmd, VendorSubsys, 0x0F, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    putBytes(req, 10);
    const int r = transact(Attempts2, DiagPacket::Capacity, needs(5));
    if (r != 0)
        return r;
    if (!echoes())
        return 1;
    if (value)
        *value = m_reply.data[5];
    return 0;
}

// value goes both ways: its content is sent with the request and replaced by the device's answer
// on success. A null pointer sends 0.
int DiagClient::accessCdImageFlag(int op, int *value, int *error)
{
    startRequest();
    put(CdFlagCmd);
    put(static_cast<uint8_t>(op));
    put(static_cast<uint8_t>(value ? *value : 0));
    put(0);
    // needs() does not fit here, because a refusal carries a field too: an echoing reply must
    // reach byte 2 and any other must reach byte 3, where the error code is.
    const int r = transact(Attempts2, DiagPacket::Capacity, [](const DiagPacket &p) {
        return p.has(0) && (p.data[0] == CdFlagCmd ? p.has(2) : p.has(3));
    });
    if (r != 0)
        return r;
    // Tested directly and not through echoes, which would clear the reply before the error code
    // could be read. A result of 1 can also come from transact, and *error is then untouched.
    if (m_reply.data[0] == CdFlagCmd) {
        if (value)
            *value = m_reply.data[2];
        return 0;
    }
    if (error)
        *error = m_reply.data[3];
    return 1;
}

// replyLimit goes both ways: the most bytes to accept on entry, the bytes copied to reply on
// success. It is bound to 1 to 4096, so 5000 counts as 4096, and reply must have room for the
// bound value.
int DiagClient::exchange(const uint8_t *request, int requestLength, int *replyLimit, uint8_t *reply)
{
    if (!request || !replyLimit || !reply || requestLength <= 0)
        return 2;
    startRequest();
    putBytes(request, requestLength);
    const int r = transact(Attempts2, static_cast<int16_t>(qBound(1, *replyLimit, DiagPacket::Capacity)),
                           needs(0));
    if (r != 0)
        return r;
    if (!echoes())
        return 1;
    std::memcpy(reply, m_reply.data, static_cast<size_t>(m_reply.payload));
    *replyLimit = m_reply.payload;
    return 0;
}

// ---- file system over DIAG -------------------------------------------------------------------------

int DiagClient::efsCall(int16_t limit, int minimum)
{
    // minimum is a number of bytes and needs takes an index, so 12 bytes means byte 11. Link
    // errors and refusals all become 1, so callers of the file system methods cannot tell them
    // apart.
    const int r = transact(Attempts2, limit, needs(minimum - 1));
    if (r != 0 || !echoes())
        return 1;
    return 0;
}

int DiagClient::efsHello(bool alternate)
{
    putEfsHeader(alternate, EfsHello);
    for (int i = 0; i < 6; ++i)
        put32(0x100000);
    put32(1);
    put32(1);
    put32(1);
    put32(0);
    if (efsCall(44, 4) != 0)
        return 1;
    // echoes has checked byte 0 only; this makes sure that the subsystem and the file command came
    // back too.
    return std::memcmp(m_reply.data + 1, m_request.data + 1, 3) == 0 ? 0 : 1;
}

int DiagClient::efsOpen(bool alternate, const QByteArray &path, int32_t oflag, int32_t mode, int32_t *fd)
{
    if (path.size() > MaxPathLength)
        return 1;
    putEfsHeader(alternate, EfsOpenCmd);
    put32(static_cast<uint32_t>(oflag));
    put32(static_cast<uint32_t>(mode));
    putPath(path);
    if (efsCall(12, 12) != 0)
        return 1;
    // Bytes 4 to 7 hold the handle and bytes 8 to 11 the error, and both must be good. The caller
    // owns the handle and gives it back with efsClose.
    const int32_t handle = m_reply.le32s(4);
    if (m_reply.le32s(8) != 0 || handle == -1)
        return 1;
    if (fd)
        *fd = handle;
    return 0;
}

int DiagClient::efsClose(bool alternate, int32_t fd)
{
    putEfsHeader(alternate, EfsCloseCmd);
    put32(static_cast<uint32_t>(fd));
    if (efsCall(8, 8) != 0)
        return 1;
    return m_reply.le32s(4) == 0 ? 0 : 1;
}

// Reads exactly count bytes from the start of the file or fails, so a file shorter than count is
// an error. After a failure the buffer may hold the pieces already read. A count of 2500 is asked
// for as 1024, 1024 and 452.
int DiagClient::efsRead(bool alternate, int32_t fd, uint32_t count, uint8_t *buffer)
{
    if (count > 0 && !buffer)
        return 1;
    uint32_t offset = 0;
    int stalls = 0;
    while (offset < count) {
        const uint32_t piece = qMin<uint32_t>(count - offset, EfsPiece);
        putEfsHeader(alternate, EfsReadCmd);
        put32(static_cast<uint32_t>(fd));
        put32(piece);
        put32(offset);
        if (efsCall(1048, 20) != 0 || m_reply.le32s(16) != 0)
            return 1;
        const uint32_t got = m_reply.le32(12);
        // The device's count is checked before the copy: more than was asked for could run past
        // the buffer, and more than the payload holds would copy bytes that never arrived.
        if (got > piece || 20 + qint64(got) > m_reply.payload)
            return 1;
        if (got == 0) {
            if (++stalls >= MaxStalls)
                return 1;
            // The offset has not moved, so the same piece is asked for again.
            continue;
        }
        stalls = 0;
        std::memcpy(buffer + offset, m_reply.data + 20, got);
        offset += got;
    }
    return 0;
}

int DiagClient::efsWrite(bool alternate, int32_t fd, const uint8_t *data, uint32_t count, uint32_t *offset)
{
    if (count > 0 && !data)
        return 1;
    // offset goes both ways: where to start, and the position after each accepted piece. After a
    // failure it tells the caller how far the confirmed writes got.
    uint32_t at = offset ? *offset : 0;
    uint32_t done = 0;
    int stalls = 0;
    while (done < count) {
        const uint32_t remaining = count - done;
        const uint32_t piece = qMin<uint32_t>(remaining, EfsPiece);
        putEfsHeader(alternate, EfsWriteCmd);
        put32(static_cast<uint32_t>(fd));
        put32(at);
        putBytes(data + done, static_cast<int>(piece));
        if (efsCall(20, 20) != 0)
            return 1;
        if (m_reply.data[2] != m_request.data[2] || m_reply.data[3] != m_request.data[3]
            || m_reply.le32s(16) != 0)
            return 1;
        // The device may take less than it was sent. If it takes 1000 bytes of the first 1024 out
        // of 1500, the next request starts 1000 bytes further on and carries the remaining 500.
        const uint32_t written = m_reply.le32(12);
        if (written > remaining)
            return 1;
        if (written == 0) {
            if (++stalls >= MaxStalls)
                return 1;
            continue;
        }
        stalls = 0;
        at += written;
        done += written;
        if (offset)
            *offset = at;
    }
    if (offset)
        *offset = at;
    return 0;
}

int DiagClient::efsSimple(bool alternate, uint16_t command, const QByteArray &path)
{
    if (path.size() > MaxPathLength)
        return 1;
    putEfsHeader(alternate, command);
    // Making a directory has a 16-bit word before the path; the other commands sent through here
    // have none.
    if (command == EfsMkdirCmd)
        put16(0);
    putPath(path);
    if (efsCall(8, 8) != 0)
        return 1;
    return m_reply.le32s(4) == 0 ? 0 : 1;
}

int DiagClient::efsUnlink(bool alternate, const QByteArray &path)
{
    return efsSimple(alternate, EfsUnlinkCmd, path);
}

int DiagClient::efsRename(bool alternate, const QByteArray &from, const QByteArray &to)
{
    if (from.size() > MaxPathLength || to.size() > MaxPathLength)
        return 1;
    putEfsHeader(alternate, EfsRenameCmd);
    // The zero byte that putPath adds is all that separates the two names.
    putPath(from);
    putPath(to);
    if (efsCall(8, 8) != 0)
        return 1;
    return m_reply.le32s(4) == 0 ? 0 : 1;
}

int DiagClient::efsMkdir(bool alternate, const QByteArray &path)
{
    return efsSimple(alternate, EfsMkdirCmd, path);
}

int DiagClient::efsRmdir(bool alternate, const QByteArray &path)
{
    return efsSimple(alternate, EfsRmdirCmd, path);
}

int32_t DiagClient::efsOpendir(bool alternate, const QByteArray &path)
{
    if (path.size() > MaxPathLength)
        return -1;
    putEfsHeader(alternate, EfsOpendirCmd);
    putPath(path);
    // Here too the error follows the handle, at byte 8. The caller closes the handle with
    // efsClosedir.
    if (efsCall(12, 12) != 0 || m_reply.le32s(8) != 0)
        return -1;
    return m_reply.le32s(4);
}

int DiagClient::efsReaddir(bool alternate, int32_t handle, int32_t sequence, DirEntry *entry)
{
    putEfsHeader(alternate, EfsReaddirCmd);
    put32(static_cast<uint32_t>(handle));
    put32(static_cast<uint32_t>(sequence));
    // An error reply may end after the error word at byte 12. Only a reply without an error must
    // go on to the type at byte 16; size and name may be missing.
    const int r = transact(Attempts2, 100, [req0 = m_request.data[0]](const DiagPacket &p) {
        if (!p.has(0))
            return false;
        if (p.data[0] != req0)
            return true;
        return p.has(15) && (p.le32s(12) != 0 || p.has(19));
    });
    if (r != 0 || !echoes())
        return 1;
    // A return of 0 says only that a reply came: the caller must test entry->error before using
    // the rest. On a return of 1 the entry is left as it was.
    entry->handle = m_reply.le32s(4);
    entry->sequence = m_reply.le32s(8);
    entry->error = m_reply.le32s(12);
    entry->type = entry->error == 0 ? m_reply.le32s(16) : 0;
    entry->size = m_reply.has(27) ? m_reply.le32(24) : 0;
    entry->name.clear();
    entry->nameUsable = false;
    // The name field is 60 bytes from byte 40; it counts only when its zero byte arrived.
    const int end = qMin(m_reply.payload, 100);
    // The name field covers bytes 40 to 99. A zero at byte 40 gives an empty name that is still
    // usable, and efsDeleteTreePass depends on that.
    for (int i = 40; i < end; ++i) {
        if (m_reply.data[i] == 0) {
            entry->name = QByteArray(reinterpret_cast<const char *>(m_reply.data + 40), i - 40);
            entry->nameUsable = true;
            break;
        }
    }
    return 0;
}

int DiagClient::efsClosedir(bool alternate, int32_t handle)
{
    putEfsHeader(alternate, EfsClosedirCmd);
    put32(static_cast<uint32_t>(handle));
    if (efsCall(8, 8) != 0)
        return 1;
    return m_reply.le32s(4) == 0 ? 0 : 1;
}

int DiagClient::efsStat(bool alternate, const QByteArray &path, int32_t *mode, uint32_t *size)
{
    if (path.size() > MaxPathLength)
        return 1;
    putEfsHeader(alternate, EfsStatCmd);
    putPath(path);
    // Bytes 4 to 7 hold the error, followed by the mode and the size. All 16 bytes must arrive,
    // and neither output is written on failure.
    if (efsCall(32, 16) != 0 || m_reply.le32s(4) != 0)
        return 1;
    if (mode)
        *mode = m_reply.le32s(8);
    if (size)
        *size = m_reply.le32(12);
    return 0;
}

// Goes through one directory, deletes what it lists and removes the directory itself when an entry
// with an empty name comes up. It returns the handle of the last entry read, or 0 if none was, and
// so does not tell whether the tree is gone.
int32_t DiagClient::efsDeleteTreePass(bool alternate, const QByteArray &path, int depth)
{
    const int32_t handle = efsOpendir(alternate, path);
    int32_t last = 0;
    for (int32_t sequence = 1; sequence <= MaxListing; ++sequence) {
        DirEntry entry;
        if (efsReaddir(alternate, handle, sequence, &entry) != 0)
            break;
        last = entry.handle;
        if (entry.error != 0)
            break;
        // A name the device made up must not lead outside the tree: no ".", "..", "/" or
        // unterminated names, which are skipped rather than cut short.
        if (!entry.nameUsable)
            continue;
        const QByteArray &name = entry.name;
        if (name == "." || name == ".." || name.contains('/'))
            continue;
        // The joined path is held to MaxPathLength by the calls below: 50 characters, a slash and
        // a name of 9 make 60, which efsUnlink refuses without sending, and the pass ends.
        const QByteArray child = path + '/' + name;
        int failed = 0;
        switch (entry.type) {
        case 0:
            if (!name.isEmpty())
                failed = efsUnlink(alternate, child);
            else
                failed = efsClosedir(alternate, entry.handle) || efsRmdir(alternate, path);
            break;
        case 1:
            if (!name.isEmpty()) {
                // The first call has depth 0, so the deepest directory entered has depth 8 and
                // those below it are left alone. The nested call returns a handle and not a
                // success, so the loop goes on to the next entry whatever happened inside.
                if (depth < MaxTreeDepth)
                    efsDeleteTreePass(alternate, child, depth + 1);
            } else {
                failed = efsRmdir(alternate, path);
            }
            break;
        case 2:
            if (!name.isEmpty())
                failed = efsUnlink(alternate, child);
            else
                failed = efsClosedir(alternate, entry.handle) || efsUnlink(alternate, path);
            break;
        default:
            break;
        }
        if (failed)
            break;
    }
    return last;
}
