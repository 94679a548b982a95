/*
 * Moves whole files, NV items and band settings between the program and a device, through a
 * DiagClient that exists only when a link was given. File operations and the static NV restore
 * first repeat a hello until it is answered, then run a fixed chain of client calls such as stat,
 * open, read and close. Band settings are checked against the tables below, written as NV items
 * and, for rows with an LTE preference, finished with an ordinary file write. File writes report
 * progress scaled by the span and base set beforehand.
 */
#include "EfsTransfer.h"

#include "DiagClient.h"
#include "HdlcLink.h"
#include "ProgressReporter.h"
#include "RealSleeper.h"

#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace {

// One row holds the values that writeBandConfig sends for a band: nv441, nv946 and nv2954 go to
// the items of those numbers, and ltePreference goes to a file.
struct BandRow {
    int band;
    uint16_t nv441;
    uint16_t nv946;
    uint32_t nv2954;
    uint64_t ltePreference; // 0: none
};

const BandRow kBands[] = {
    {0, 0x0380, 0x04F8, 0, 0},          {1, 0x0380, 0x0050, 0, 0},
    {2, 0, 0x04A8, 0, 0},               {3, 0x0380, 0x0038, 0, 0},
    {4, 0, 0x04C0, 0, 0},               {5, 0, 0x0008, 0, 0},
    {6, 0x0300, 0x0010, 0, 0},          {7, 0x0080, 0, 0, 0},
    {8, 0, 0x0020, 0, 0},               {9, 0, 0x0400, 0, 0},
    {10, 0, 0x0080, 0, 0},              {11, 0, 0x0040, 0, 0},
    {12, 0, 0, 0x20000, 0},             {13, 0x0380, 0x0078, 0x20000, 0},
    {14, 0x0380, 0x0078, 0, 0},         {15, 0x0380, 0x04B8, 0, 0},
    {16, 0x0380, 0x0278, 0, 0},         {17, 0x0380, 0x00B8, 0x20000, 0},
    {18, 0x0380, 0x0438, 0, 0},         {19, 0x0380, 0x02F8, 0x20000, 0},
    {20, 0x0380, 0x0478, 0, 0},         {21, 0x0380, 0x0678, 0, 0},
    {22, 0x0380, 0x0178, 0x20000, 0},   {23, 0x0380, 0x0CF8, 0x40000, 0},
    {24, 0x0380, 0x0C68, 0x20000, 0},   {25, 0x0380, 0x00F8, 0x20000, 0},
    {40, 0x0380, 0x0178, 0x20000, 0x800C5}, {41, 0x0380, 0x0178, 0x20000, 0x64},
    {42, 0x0380, 0x0178, 0x20000, 0x44},
};

// A BandConfig carries positions in these three tables, not the values sent. Mode 3, for example,
// sends 31 and order 1 sends 2, so reordering a table changes the meaning of existing
// configurations.
const int kModes[] = {4, 13, 14, 31, 17, 30};
const int kOrders[] = {0, 2, 1};
const int kDomains[] = {2, 0, 1};

const char kLtePreferencePath[] = "nv//item_files//modem//mmode//lte_bandpref";

// Returns null for a band without a row, such as 26, so callers must test the result or check the
// configuration first.
const BandRow *bandRow(int band)
{
    for (const BandRow &r : kBands)
        if (r.band == band)
            return &r;
    return nullptr;
}

// The array size is deduced from the table, so adding an entry widens the accepted range by
// itself.
template <size_t N>
bool inTable(int value, const int (&)[N])
{
    return value >= 0 && value < int(N);
}

} // namespace

// Names the first field without a table entry, testing band, mode, order and domain in that order.
// None guarantees that bandRow finds a row and that the three indexes are in range, which
// writeBandConfig relies on.
BandConfig::Field BandConfig::unwritableField() const
{
    if (!bandRow(band))
        return Band;
    if (!inTable(mode, kModes))
        return Mode;
    if (!inTable(order, kOrders))
        return Order;
    if (!inTable(domain, kDomains))
        return Domain;
    return None;
}

// Builds the readable list of accepted values from the same tables that unwritableField tests, so
// the two cannot drift apart. For Band it gives "0 to 25 and 40 to 42", for Mode "0 to 5", and for
// None an empty string.
QString BandConfig::acceptedValues(Field field)
{
    QList<int> values;
    switch (field) {
    case Band:
        for (const BandRow &r : kBands)
            values << r.band;
        break;
    case Mode:
    case Order:
    case Domain: {
        const int count = field == Mode ? int(std::size(kModes)) : field == Order ? int(std::size(kOrders))
                                                                                  : int(std::size(kDomains));
        for (int i = 0; i < count; ++i)
            values << i;
        break;
    }
    case None:
        break;
    }
    // The run search below compares neighbours only, so the values must be ascending whatever the
    // order of the table rows.
    std::sort(values.begin(), values.end());
    QStringList runs;
    for (int i = 0; i < values.size();) {
        int j = i;
        // Extends j while the next value is exactly one higher; a value without such a neighbour
        // stays a run of one and is printed alone.
        while (j + 1 < values.size() && values[j + 1] == values[j] + 1)
            ++j;
        runs << (j == i ? QString::number(values[i]) : QStringLiteral("%1 to %2").arg(values[i]).arg(values[j]));
        i = j + 1;
    }
    // With no run or a single one there is nothing to put "and" between, and takeLast must not be
    // called on an empty list.
    if (runs.size() < 2)
        return runs.join(QString());
    const QString last = runs.takeLast();
    return runs.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// Without a link there is no client, and the public operations then report failure instead of
// calling through a null pointer.
EfsTransfer::EfsTransfer(HdlcLink *link, ProgressReporter *progress, Sleeper *sleeper)
    : m_client(link ? new DiagClient(link) : nullptr),
      m_progress(progress),
      m_sleeper(sleeper ? sleeper : RealSleeper::instance())
{
}

// Defined here because the header only forward-declares DiagClient, and unique_ptr needs the
// complete type to delete it.
EfsTransfer::~EfsTransfer() = default;

// Both values are stored in one byte, so they must lie within 0 to 255; 256 would become 0.
void EfsTransfer::setProgressRange(int span, int base)
{
    m_span = static_cast<uint8_t>(span);
    m_base = static_cast<uint8_t>(base);
}

void EfsTransfer::setProgressCallback(std::function<void(int)> callback)
{
    if (m_progress)
        m_progress->setCallback(std::move(callback));
}

bool EfsTransfer::setOperatingMode(int mode)
{
    return m_client && m_client->setOperatingMode(mode);
}

// Tries until the client's hello returns 0. It does not test m_client, so callers must do that
// first. The pause follows every failed try, the last one included: 5 attempts with pause 1000
// sleep five times before giving up.
bool EfsTransfer::hello(bool alternate, int attempts, int pause)
{
    for (int i = 0; i < attempts; ++i) {
        if (m_client->efsHello(alternate) == 0)
            return true;
        m_sleeper->sleep(pause);
    }
    return false;
}

// Stats the file, reads it into a temporary vector and copies it out only after the close
// succeeded. On Failed neither the caller's buffer nor *size has been changed.
int EfsTransfer::readDeviceFile(const QByteArray &path, uint8_t *buffer, uint32_t capacity, uint32_t *size)
{
    if (!m_client || !buffer || !size)
        return Failed;
    if (!hello(false, 5, 1000))
        return Failed;
    int32_t mode = 0;
    uint32_t length = 0;
    if (m_client->efsStat(false, path, &mode, &length) != 0)
        return Failed;
    // The device's size is checked before anything is allocated or read.
    if (length > capacity) {
        *size = length;
        return TooLarge;
    }
    int32_t fd = -1;
    if (m_client->efsOpen(false, path, 0, mode, &fd) != 0)
        return Failed;
    std::vector<uint8_t> data;
    try {
        data.assign(length, 0);
    } catch (const std::bad_alloc &) {
        // The handle is already open here, so this early exit has to close it as well.
        m_client->efsClose(false, fd);
        return Failed;
    }
    if (m_client->efsRead(false, fd, length, data.data()) != 0) {
        m_client->efsClose(false, fd);
        return Failed;
    }
    if (m_client->efsClose(false, fd) != 0)
        return Failed;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (length > 0)
        std::memcpy(buffer, data.data(), length);
    *size = length;
    return Ok;
}

// Maps the percentage written into the caller's progress range. With span 40 and base 10, 4 of 8
// bytes is 50 percent, which reports 50 * 40 / 100 + 10 = 30.
void EfsTransfer::reportWrite(uint64_t done, uint64_t size)
{
    if (!m_progress)
        return;
    uint64_t percent = 0;
    if (size == 0)
        percent = 100;
    else if (size <= 99)
        percent = done * 100 / size;
    else
        percent = done / (size / 100);
    m_progress->report(static_cast<long long>(percent * m_span / 100 + m_base));
}

// Opens the file, creating missing parent directories if the first open fails, and sends the data
// in pieces of at most 1024 bytes. Null data is refused even when size is 0.
int EfsTransfer::writeDeviceFile(bool alternate, const QByteArray &path, const uint8_t *data, uint32_t size,
                                 bool replace)
{
    if (path.isEmpty() || !data)
        return MissingArgument;
    if (!m_client)
        return Failed;
    if (!hello(alternate, 5, 1000))
        return NoHello;
    // The result is ignored because the file need not exist yet. Once the unlink succeeds the old
    // content is gone, even if a later step fails.
    if (replace)
        m_client->efsUnlink(alternate, path);
    int32_t fd = -1;
    if (m_client->efsOpen(alternate, path, 0x41, 1, &fd) != 0) {
        if (path.size() < 2)
            return OpenFailed;
        bool created = false;
        // Starts at 1 so that a leading slash does not produce an empty prefix. For "/a/b/c.txt"
        // the prefixes are "/a" and "/a/b", parents before children, since a directory can only be
        // made inside an existing one.
        for (int i = 1; i < path.size(); ++i) {
            if (path[i] != '/')
                continue;
            const QByteArray prefix = path.left(i);
            const int32_t dir = m_client->efsOpendir(alternate, prefix);
            if (dir > 0) {
                m_client->efsClosedir(alternate, dir); // only a probe; the handle is not kept
                continue;
            }
            if (m_client->efsMkdir(alternate, prefix) != 0)
                return Failed;
            created = true;
        }
        // If every parent was already there, a missing directory was not the cause, so the open is
        // not repeated.
        if (!created || m_client->efsOpen(alternate, path, 0x41, 1, &fd) != 0)
            return OpenFailed;
    }
    uint32_t offset = 0;
    uint32_t remaining = size;
    while (remaining > 0) {
        const uint32_t piece = remaining < 1024 ? remaining : 1024;
        uint32_t next = offset;
        if (m_client->efsWrite(alternate, fd, data + (size - remaining), piece, &next) != 0)
            return WriteFailed;
        const uint32_t written = next - offset;
        // The device reports the new offset, so it is checked before use: it may not go back or
        // pass the end. Otherwise the subtraction below could wrap around and the next piece would
        // be read outside the data.
        if (next > size || next < offset || written > remaining)
            return WriteFailed;
        offset = next;
        remaining -= written;
        reportWrite(size - remaining, size);
    }
    // An empty file is opened and closed, which creates it; its progress is the whole range.
    if (size == 0)
        reportWrite(0, 0);
    // A failed close makes the whole write fail, even though all bytes were accepted.
    return m_client->efsClose(alternate, fd) == 0 ? Ok : CloseFailed;
}

// Folds the detailed codes, such as NoHello or WriteFailed, into Failed for callers that only need
// success or failure.
int EfsTransfer::replaceDeviceFile(bool alternate, const QByteArray &path, const uint8_t *data, uint32_t size)
{
    return writeDeviceFile(alternate, path, data, size, true) == Ok ? Ok : Failed;
}

int EfsTransfer::renameDeviceFile(bool alternate, const QByteArray &from, const QByteArray &to)
{
    if (from.isEmpty() || to.isEmpty())
        return MissingArgument;
    if (!m_client)
        return Failed;
    if (!hello(alternate, 5, 1000))
        return NoHello;
    return m_client->efsRename(alternate, from, to) == 0 ? Ok : Failed;
}

// Runs delete passes until the client returns 0, which means done. A negative value is an error
// and a positive one asks for another pass, up to MaxTreePasses.
int EfsTransfer::deleteDeviceTree(const QByteArray &path)
{
    if (path.isEmpty())
        return MissingArgument;
    if (!m_client)
        return Failed;
    if (!hello(false, 5, 1000))
        return NoHello;
    // A tree the device never empties would keep every pass on a positive handle.
    for (int pass = 0; pass < MaxTreePasses; ++pass) {
        const int32_t handle = m_client->efsDeleteTreePass(false, path);
        if (handle <= 0)
            return handle == 0 ? Ok : Failed;
    }
    return Failed;
}

// Walks fixed records of 136 bytes: a little-endian length at 0, the item number at 4 and 128
// bytes of value at 8. With length 300 it takes the records at 0 and 136 and ignores the remaining
// 28 bytes.
int EfsTransfer::restoreStaticNv(const uint8_t *block, int length)
{
    if (!m_client)
        return Failed;
    if (!hello(false, 10, 500))
        return NoNvHello;
    if (!block)
        return Ok;
    // A record is taken only when all of its 136 bytes are inside the block.
    for (int at = 0; at + NvRecordSize <= length; at += NvRecordSize) {
        const uint8_t *record = block + at;
        // The first record whose length field is not 136 (bytes 88 00) ends the list, and the
        // records before it still count as success.
        if ((record[0] | record[1] << 8) != NvRecordSize)
            break;
        const int item = record[4] | record[5] << 8;
        // An item the device says does not apply to it (another model may lack it) is taken as
        // done; one it could not store now is tried again, and the run must not go on without it.
        bool written = false;
        int status = -1;
        for (int attempt = 0; attempt < 4 && !written; ++attempt) {
            // Reset for each attempt, so a status left from the previous one is never judged
            // again.
            status = -1;
            written = m_client->writeNvItem(item, record + 8, 128, &status)
                      && nvWriteOutcome(status) != NvWriteOutcome::NotStored;
        }
        if (!written) {
            qWarning("The device did not store static NV item %d (last status %d, %s).", item, status,
                     nvStatusName(status));
            return Failed;
        }
    }
    return Ok;
}

// Writes six NV items in order and stops at the first that fails five times; the items before it
// stay written.
bool EfsTransfer::writeBandConfig(const BandConfig &config)
{
    if (!m_client)
        return false;
    if (config.unwritableField() != BandConfig::None)
        return false;
    const BandRow *row = bandRow(config.band);
    const struct {
        int item;
        uint32_t value;
        int width;
    } writes[] = {
        {10, static_cast<uint32_t>(kModes[config.mode]), 2},
        {441, row->nv441, 2},
        {946, row->nv946, 2},
        {2954, row->nv2954, 4},
        {848, static_cast<uint32_t>(kOrders[config.order]), 2},
        {850, static_cast<uint32_t>(kDomains[config.domain]), 2},
    };
    for (const auto &w : writes) {
        uint8_t block[128] = {};
        // Byte 0 stays 0 and the value follows from byte 1, low byte first. For item 441, 0x0380
        // becomes 80 03 in bytes 1 and 2.
        for (int i = 0; i < w.width; ++i)
            block[1 + i] = static_cast<uint8_t>(w.value >> (8 * i));
        bool ok = false;
        for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
            int status = -1;
            // Stricter than restoreStaticNv: only status 0 counts here, because each of these
            // items has to take effect.
            ok = m_client->writeNvItem(w.item, block, 128, &status) && status == 0;
        }
        if (!ok)
            return false;
    }
    // A row without a preference leaves any preference file on the device as it is.
    if (row->ltePreference == 0)
        return true;
    uint8_t preference[8];
    // Low byte first again: band 40's 0x800C5 is stored as C5 00 08 and five zero bytes.
    for (int i = 0; i < 8; ++i)
        preference[i] = static_cast<uint8_t>(row->ltePreference >> (8 * i));
    for (int attempt = 0; attempt < 5; ++attempt)
        if (writeDeviceFile(false, QByteArray(kLtePreferencePath), preference, 8, true) == Ok)
            return true;
    return false;
}
