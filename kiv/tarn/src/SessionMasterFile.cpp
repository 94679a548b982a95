/*
 * Stores a session's description as a run of equally sized block files and puts it together again.
 * Blocks are numbered from 0 and each file name is a hash of the session name and that number, so
 * no index exists: the end of a run is found from a flag in the block when loading, and by probing
 * for the first absent number when cleaning up. Save and Load must agree on the block layout, and
 * every method relies on MakeSessionMasterFileName giving the same names each time.
 */
#include "priv/SessionMasterFile.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <openssl/sha.h>
#include <sys/stat.h>

#include "myfile/FileBuffer.h"
#include "myfile/FileLog.h"
#include "myrandom/myrandom.h"
#include "myutils/Checksum.h"
#include "priv/AppMsg.h"

namespace {

// 4 bytes of checksum, 8 random bytes, 1 flag that says whether another block follows, and 20
// random bytes. Block 0 carries the 4-byte total size after these, so its data begin at offset 37.
const tUInt32 kHeaderSize = 33;

// A block is there when its name is: a link to nothing or a symlink loop in its place is a block
// that cannot be read, not a missing one.
bool BlockExists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// 999, or why a file that is there stays.
tKIVStatus RemoveFile(const std::string& path)
{
    if (FileBuffer::SystemCalls().remove(path.c_str()) == 0 || errno == ENOENT)
        return eKS_Ok;
    // The status is made from errno, so no other call may come between the failed remove and this
    // line.
    return FileBuffer::ErrnoToKIVStatus();
}

} // namespace

std::string SessionMasterFile::MakeSessionMasterFileName(const std::string& name, const std::string& repository,
                                                         tUInt32 part_number, FileLog* filelog)
{
    // The whole buffer is hashed, filler included, so the filler must be the same on every run. A
    // change to it, or to where the name and number go, would give other file names and leave
    // stored sessions unfound. The repository is not hashed: it only chooses the folder.
    tByte buffer[kNameBufferSize];
    for (tUInt32 i = 0; i < kNameBufferSize; ++i)
        buffer[i] = FillerByte(i);
    // Callers check the length; a longer name is cut here rather than written past the buffer.
    const size_t n = name.size() <= kMaxNameSize ? name.size() : kMaxNameSize;
    std::memcpy(buffer, name.data(), n);
    // The number follows the name directly rather than at a fixed offset, so the buffer needs room
    // for kMaxNameSize + 4 bytes.
    WriteU32(buffer + n, part_number);
    tByte digest[20];
    SHA1(buffer, kNameBufferSize, digest);
    char hex[41];
    Bin2Ascii(digest, 20, hex);
    const std::string path = repository + "/" + std::string(hex, 40) + ".bin";
    if (filelog)
        filelog->AppendDebug("SessionMasterFile::MakeSessionMasterFileName('" + name + "','" + repository + "','" +
                             std::to_string(part_number) + "'): = " + path + ".");
    return path;
}

tKIVStatus SessionMasterFile::Save(const std::string& name, const std::string& repository, const tByte* data,
                                   tUInt32 datasize, FileLog* filelog)
{
    if (!IsValidName(name))
        return eKS_BadUsage;
    if (datasize > kMaxDescriptionSize) {
        if (filelog)
            filelog->AppendError("SessionMasterFile::Save: Description of " + std::to_string(datasize) +
                                 " bytes is larger than the " + std::to_string(kMaxDescriptionSize) +
                                 " bytes allowed.");
        return eKS_CorruptedFileError;
    }
    const tUInt32 n = BlockCount(datasize);
    // The 4 bytes are the total size kept in block 0. If n blocks were too few, the unsigned
    // difference would wrap to a huge value, and if they were too many it would exceed one block's
    // data, so the one test below catches both. With kBlockData at 1000, 1500 bytes in 2 blocks
    // would leave 2000 - 4 - 1500 = 496.
    const tUInt64 padding_count = static_cast<tUInt64>(n) * kBlockData - 4 - datasize;
    if (padding_count > kBlockData) {
        if (filelog)
            filelog->AppendError("SessionMasterFile::Save: Problem while computing padding_count. Found " +
                                 std::to_string(padding_count) + " bytes of padding when only " +
                                 std::to_string(kBlockData) + " bytes are allowed.");
        return eKS_CorruptedFileError;
    }
    if (filelog)
        filelog->AppendDebug("SessionMasterFile::Save: Going to save " + std::to_string(datasize) + " bytes into " +
                             std::to_string(n) + " blocks and " + std::to_string(padding_count) +
                             " bytes for padding.");
    std::unique_ptr<tByte[]> block(new tByte[kBlockSize]);
    tUInt32 written = 0;
    for (tUInt32 i = 0; i < n; ++i) {
        if (filelog)
            filelog->AppendDebug("SessionMasterFile::Save: Processing file " + std::to_string(i + 1) + "/" +
                                 std::to_string(n) + ".");
        tByte* b = block.get();
        // Only a placeholder: the checksum starts at offset 4 and replaces these bytes at the end.
        WriteU32(b, 0xFFFFFFFFu);
        // Load ignores the random header bytes, but the checksum covers them, so they must be in
        // place before it is computed.
        for (tUInt32 k = 4; k < 12; ++k)
            b[k] = static_cast<tByte>(myrandom(256));
        b[12] = i + 1 == n ? 0 : 1;
        for (tUInt32 k = 13; k < 33; ++k)
            b[k] = static_cast<tByte>(myrandom(256));
        tUInt32 pos = kHeaderSize;
        if (i == 0) {
            WriteU32(b + pos, datasize);
            pos += 4;
        }
        // Block 0 holds 4 bytes fewer than the others. If kBlockSize were 1000, a description of
        // 1500 bytes would put 963 bytes in block 0 and the remaining 537 of a possible 967 in
        // block 1.
        const tUInt32 take = std::min(kBlockSize - pos, datasize - written);
        // An empty description may come with a null pointer, which memcpy must not be given even
        // for 0 bytes.
        if (take)
            std::memcpy(b + pos, data + written, take);
        written += take;
        pos += take;
        for (; pos < kBlockSize; ++pos)
            b[pos] = static_cast<tByte>(myrandom(256));
        // Has to be the last write to the block, since it covers the header, the data and the
        // padding.
        WriteU32(b, JSHash(b + 4, kBlockSize - 4));
        const std::string path = MakeSessionMasterFileName(name, repository, i, filelog);
        if (filelog)
            filelog->AppendDebug("SessionMasterFile::Save: Processing input file '" + path + "' (" +
                                 std::to_string(i) + ") for '" + name + "'.");
        const tKIVStatus st = FileBuffer::Write(path, b, kBlockSize, filelog);
        if (st != eKS_Ok)
            return st;
    }
    // Blocks of an earlier, longer description would otherwise stay behind.
    for (tUInt32 i = n;; ++i) {
        // Starts at the first number the new run does not use. If the old run was 0 to 4 and the
        // new one has 2 blocks, 2, 3 and 4 are removed and the gap at 5 ends the loop. A block
        // that stays does not spoil loading, because Load stops at the last block's flag.
        const std::string path = MakeSessionMasterFileName(name, repository, i, nullptr);
        if (!BlockExists(path))
            break;
        RemoveFile(path);
    }
    return eKS_Ok;
}

// On eKS_Ok the caller owns *data and must free it with delete[]; on any other status it is null
// and *datasize is 0.
tKIVStatus SessionMasterFile::Load(const std::string& sessionname, const std::string& sessionrepository,
                                   tByte** data, tUInt32* datasize, FileLog* filelog)
{
    *data = nullptr;
    *datasize = 0;
    if (!IsValidName(sessionname))
        return eKS_BadUsage;
    std::unique_ptr<tByte[]> block(new tByte[kBlockSize]);
    std::unique_ptr<tByte[]> out;
    tUInt32 total = 0;
    tUInt32 count = 0;
    for (tUInt32 i = 0;; ++i) {
        const std::string path = MakeSessionMasterFileName(sessionname, sessionrepository, i, filelog);
        if (filelog)
            filelog->AppendDebug("SessionMasterFile::Load: Processing input file '" + path + "' (" +
                                 std::to_string(i) + ") for '" + sessionname + "'.");
        unsigned int bytes = 0;
        const tKIVStatus st = FileBuffer::Read(path, block.get(), kBlockSize, &bytes, filelog);
        if (st != eKS_Ok) {
            if (filelog)
                filelog->AppendError("SessionMasterFile::Load: Failed to fill buffer.");
            return st;
        }
        // Without this test, bytes - 4 below would wrap for a nearly empty file and the hash would
        // run far past the buffer.
        if (bytes < 4)
            return eKS_CorruptedFileError;
        const tByte* b = block.get();
        if (ReadU32(b) != JSHash(b + 4, bytes - 4)) {
            if (filelog)
                filelog->AppendError("SessionMasterFile::Load: Hash difference detected while reading '" + path +
                                     "'.");
            return eKS_BadCheckSumError;
        }
        tUInt32 pos = kHeaderSize;
        // At least 33 bytes, or 37 for block 0: this makes the flag and the total readable and
        // keeps bytes - pos from wrapping.
        if (bytes < pos + (i == 0 ? 4 : 0))
            return eKS_CorruptedFileError;
        const bool more = b[12] != 0;
        if (i == 0) {
            total = ReadU32(b + pos);
            pos += 4;
            // The total comes from the file, so it is bounded before it decides the size of an
            // allocation.
            if (total > kMaxDescriptionSize) {
                if (filelog)
                    filelog->AppendError("SessionMasterFile::Load: Read datasize (" + std::to_string(total) +
                                         " bytes) higher than watchdog.");
                return eKS_CorruptedFileError;
            }
            if (filelog)
                filelog->AppendDebug("SessionMasterFile::Load: Total data size is " + std::to_string(total) + ".");
            // One byte is allocated for an empty description, so success gives a non-null pointer
            // even then.
            out.reset(new tByte[total ? total : 1]());
        }
        // The first bound keeps the copy inside the bytes read, the second inside the output, and
        // the second also drops the padding. For a total of 1500 with 963 already copied, a block
        // offering 967 bytes gives only 537.
        const tUInt32 take = std::min(bytes - pos, total - count);
        std::memcpy(out.get() + count, b + pos, take);
        count += take;
        // Once the total is reached the flag no longer matters; before that, a cleared flag means
        // the run ends too soon.
        if (count < total && more)
            continue;
        if (count < total) {
            // The run ended early: the description is not whole.
            if (filelog)
                filelog->AppendError("SessionMasterFile::Load: Run of blocks ended after " + std::to_string(count) +
                                     " of " + std::to_string(total) + " bytes.");
            return eKS_CorruptedFileError;
        }
        if (filelog)
            filelog->AppendDebug("SessionMasterFile::Load: Finished after having read " + std::to_string(count) +
                                 " bytes.");
        *data = out.release();
        *datasize = total;
        return eKS_Ok;
    }
}

tKIVStatus SessionMasterFile::Delete(const std::string& name, const std::string& repository, FileLog* filelog)
{
    // Save refuses such a name, so nothing can be stored under it and the delete counts as done.
    if (!IsValidName(name))
        return eKS_Ok;
    tKIVStatus failed = eKS_Ok;
    // Keeps the first failure but lets the loops go on, so one stubborn block does not keep the
    // others from being removed.
    auto remove = [&](const std::string& path) {
        const tKIVStatus st = RemoveFile(path);
        if (failed == eKS_Ok)
            failed = st;
    };
    // These numbers are tried without looking first, so a gap among them does not hide later
    // blocks. A missing one is no failure, as RemoveFile accepts ENOENT.
    for (tUInt32 i = 0; i < kAlwaysDeletedBlocks; ++i)
        remove(MakeSessionMasterFileName(name, repository, i, filelog));
    // Past the fixed part, the first absent number ends the run. The index moves on even when a
    // removal fails, so the loop cannot get stuck on one block.
    for (tUInt32 i = kAlwaysDeletedBlocks;; ++i) {
        const std::string path = MakeSessionMasterFileName(name, repository, i, filelog);
        if (!BlockExists(path))
            break;
        remove(path);
    }
    return failed;
}

// Names the same blocks Delete would try, without touching them. The first kAlwaysDeletedBlocks
// paths are listed whether or not they exist, so the caller must accept missing files.
std::vector<std::string> SessionMasterFile::BlockPaths(const std::string& name, const std::string& repository)
{
    std::vector<std::string> paths;
    if (!IsValidName(name))
        return paths;
    for (tUInt32 i = 0;; ++i) {
        std::string path = MakeSessionMasterFileName(name, repository, i, nullptr);
        if (i >= kAlwaysDeletedBlocks && !BlockExists(path))
            break;
        paths.push_back(std::move(path));
    }
    return paths;
}

bool SessionMasterFile::DoesSessionExists(const std::string& name, const std::string& repository, FileLog* filelog)
{
    if (!IsValidName(name))
        return false;
    // Block 0 alone decides: a run with later blocks but no first one does not count as a session.
    return BlockExists(MakeSessionMasterFileName(name, repository, 0, filelog));
}

void SessionMasterFile::MoveAside(const std::string& name, const std::string& repository, FileLog* filelog)
{
    if (!IsValidName(name))
        return;
    for (tUInt32 i = 0;; ++i) {
        const std::string path = MakeSessionMasterFileName(name, repository, i, nullptr);
        if (!BlockExists(path)) {
            // As in Delete, a gap ends the walk only after the first kAlwaysDeletedBlocks numbers.
            if (i >= kAlwaysDeletedBlocks)
                break;
            continue;
        }
        // The added suffix takes the block out of the run, as the other methods here look only for
        // names ending in ".bin".
        const std::string aside = path + ".corrupt";
        if (FileBuffer::SystemCalls().rename(path.c_str(), aside.c_str()) != 0) {
            // A block that cannot be renamed is removed instead, because the purpose is to free
            // its name for a new session.
            RemoveFile(path);
        } else if (filelog) {
            filelog->AppendWarning("SessionMasterFile::MoveAside: '" + path + "' moved to '" + aside + "'.");
        }
    }
}
