/*
 * Keeps one chunk as three files in the repository folder, each named after a random 20-byte key,
 * and joins them again on reading. The keys must be settled before any file operation, either
 * drawn by Instanciate or passed to the constructor. Saving gives each file one part of the data,
 * an XOR share of the whole chunk's digest, the status and two checksums. Loading verifies each
 * file alone, then the set as a whole against the recombined digest. The registry of drawn keys
 * and the two failure counters are shared by all objects in the process.
 */
#include "priv/SessionChunkFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <openssl/sha.h>
#include <set>

#include "mymem/ChunkBuffer.h"
#include "myfile/FileBuffer.h"
#include "myfile/FileLog.h"
#include "myrandom/myrandom.h"
#include "myutils/Checksum.h"
#include "priv/AppMsg.h"

namespace {

// Orders keys bytewise as unsigned values, so a key starting with 0x7F sorts before one starting
// with 0x80. Two keys count as duplicates only when all 20 bytes agree.
struct MyKeyCompareLess {
    bool operator()(const tMyKey& a, const tMyKey& b) const { return std::memcmp(a.data, b.data, 20) < 0; }
};

// Every key handed out in this process, so that no two chunks ever share a file name.
std::mutex& KeyRegistryLock()
{
    // A function-local static is built on first use and C++11 makes that thread-safe, so the lock
    // is usable even during static initialisation.
    static std::mutex m;
    return m;
}
// Hold KeyRegistryLock for as long as the returned reference is in use. Nothing takes keys out
// again, so a drawn key stays reserved until the process ends, even after Delete.
std::set<tMyKey, MyKeyCompareLess>& KeyInstanceContainer()
{
    static std::set<tMyKey, MyKeyCompareLess> keys;
    return keys;
}

// Layout of a stored share: JSHash in bytes 0 to 3, digest share in 4 to 23, data from 24, then a
// two-byte status and a 20-byte SHA-1. The SHA-1 therefore ends at kChunkSize + 46, and kFileSize
// must be at least that. Moving an offset makes existing files unreadable.
const tUInt32 kDigestAt = 4;
const tUInt32 kDataAt = 24;
const tUInt32 kStatusAt = 24 + kChunkSize;
const tUInt32 kShaAt = kStatusAt + 2;

} // namespace

std::atomic<tUInt32> SessionChunkFile::_missing_session_file_counter{0};
std::atomic<tUInt32> SessionChunkFile::_corrupted_session_file_counter{0};

Key::Key() : _value(new tMyKey[3]) {}

// Each Key owns its own array. Sharing the pointer would let one destructor wipe and free keys
// that the other object still uses.
Key::Key(const Key& other) : _value(new tMyKey[3])
{
    std::memcpy(_value, other._value, 3 * sizeof(tMyKey));
}

// Both arrays hold three keys, so the existing one is reused and nothing is allocated.
Key& Key::operator=(const Key& other)
{
    if (this != &other)
        std::memcpy(_value, other._value, 3 * sizeof(tMyKey));
    return *this;
}

Key::~Key()
{
    // Writing through a volatile pointer keeps the compiler from dropping the wipe as dead stores
    // just before the delete.
    volatile tByte* p = reinterpret_cast<volatile tByte*>(_value);
    for (size_t i = 0; i < 3 * sizeof(tMyKey); ++i)
        p[i] = 0;
    delete[] _value;
}

// Gives two characters per byte, 40 for a key; the 41st place in the buffer leaves room for a
// terminator. The index is not checked and must be 0 to 2.
std::string Key::AsciiGet(unsigned int index) const
{
    char out[41];
    Bin2Ascii(_value[index].data, 20, out);
    return std::string(out, 40);
}

void Key::Randomize(unsigned int index)
{
    for (auto& b : _value[index].data)
        b = static_cast<tByte>(myrandom(256));
}

// No key is drawn here, so Instanciate has to succeed before any method that builds a file name is
// called. The log pointer may be null.
SessionChunkFile::SessionChunkFile(const std::string& repository, unsigned int fileid, unsigned short chunkid,
                                   FileLog* filelog)
    : _repository(repository), _fileid(fileid), _chunkid(chunkid), _filelog(filelog), _status(eCS_NotDownloaded),
      _error_counter(0)
{
}

// Takes keys that already name a chunk's files, as when a session is resumed. They are used as
// given and are not entered in the registry.
SessionChunkFile::SessionChunkFile(const std::string& repository, unsigned int fileid, unsigned short chunkid,
                                   const Key& keys, FileLog* filelog)
    : _repository(repository), _fileid(fileid), _chunkid(chunkid), _keys(keys), _filelog(filelog),
      _status(eCS_NotDownloaded), _error_counter(0)
{
}

std::string SessionChunkFile::FileName(unsigned int index) const
{
    return _repository + "/" + _keys.AsciiGet(index) + ".bin";
}

// Draws one key per share until its name is free both on disk and in the registry. Path faults end
// the search at once, since another key in the same folder would meet them too.
tKIVStatus SessionChunkFile::Instanciate()
{
    for (unsigned i = 0; i < 3; ++i) {
        bool drawn = false;
        // The continue statements inside the switch act on this loop, so a taken name uses up one
        // of the 1000 attempts, while the break after a successful draw leaves only the switch and
        // lets drawn end the loop.
        for (int attempt = 0; attempt < 1000 && !drawn; ++attempt) {
            _keys.Randomize(i);
            const std::string name = FileName(i);
            switch (FileBuffer::Exists(name)) {
            case FileBuffer::eEXIST:
                if (_filelog)
                    _filelog->AppendWarning("SessionChunkFile::Instanciate: Found an already existing file '" + name +
                                            "'.");
                continue;
            case FileBuffer::eBADPATHERROR:
                // The setting names a file, a FIFO, a symlink loop or a path through one: a configuration
                // fault.
                if (_filelog)
                    _filelog->AppendError("SessionChunkFile::Instanciate: The session repository '" + _repository +
                                          "' is not a folder (no file '" + name +
                                          "' can be made); check the SessionRepository setting.");
                return eKS_ConfFileError;
            case FileBuffer::eNOPERMISSIONERROR:
                if (_filelog)
                    _filelog->AppendError(
                        "SessionChunkFile::Instanciate: Permission doesn't allow current user to access the full path '" +
                        name + "'.");
                return eKS_DirectoryAuthorizationError;
            case FileBuffer::eNAMETOOLONGERROR:
                if (_filelog)
                    _filelog->AppendError("SessionChunkFile::Instanciate: Full path name '" + name +
                                          "' is too long for current file system.");
                return eKS_FileNameTooLongError;
            // A free name creates no file yet, so another object could draw the same key before
            // the first save. Test and insertion are a single insert under the lock, so only one
            // of two threads can win a key.
            case FileBuffer::eDONTEXIST: {
                tMyKey k;
                std::memcpy(k.data, _keys.Get(i), 20);
                std::lock_guard<std::mutex> lock(KeyRegistryLock());
                if (!KeyInstanceContainer().insert(k).second) {
                    if (_filelog)
                        _filelog->AppendError(
                            "SessionChunkFile::Instanciate: Instanciated key already existing. Trying another one.");
                    continue;
                }
                drawn = true;
                break;
            }
            default:
                if (_filelog)
                    _filelog->AppendError("SessionChunkFile::Instanciate: Failed to check for file '" + name +
                                          "' existence. Does the repository exist?");
                return eKS_OtherFileSystemError;
            }
        }
        if (!drawn) {
            if (_filelog)
                _filelog->AppendError("SessionChunkFile::Instanciate: Failed to instanciate a non existing key.");
            return eKS_InternalError;
        }
    }
    return eKS_Ok;
}

// Writing stops at the first share that fails, and shares already written stay on disk.
// LoadFromDisk detects such a mix of old and new files through the digest.
tKIVStatus SessionChunkFile::SaveToDisk(const ChunkBuffer& chunkdata)
{
    tByte digest[20];
    chunkdata.GetCheckSum(digest);
    tByte shares[3][20];
    for (unsigned j = 0; j < 20; ++j) {
        shares[0][j] = static_cast<tByte>(myrandom(256));
        shares[1][j] = static_cast<tByte>(myrandom(256));
        // The XOR of all three shares gives the digest back. With digest byte 0x5A and random
        // bytes 0x11 and 0x22, the third share is 0x69, and 0x11 ^ 0x22 ^ 0x69 is 0x5A again.
        shares[2][j] = static_cast<tByte>(digest[j] ^ shares[0][j] ^ shares[1][j]);
    }
    std::unique_ptr<tByte[]> block(new tByte[kFileSize]);
    tKIVStatus st = eKS_Ok;
    for (unsigned i = 0; i < 3 && st == eKS_Ok; ++i) {
        std::memcpy(block.get() + kDigestAt, shares[i], 20);
        std::memcpy(block.get() + kDataAt, chunkdata.Content(i), kChunkSize);
        WriteU16(block.get() + kStatusAt, static_cast<tUInt16>(_status));
        // The SHA-1 covers digest share, data and status. It must be in place before the JSHash is
        // computed, because that one covers everything after its own four bytes, the SHA-1
        // included.
        SHA1(block.get() + 4, kShaAt - 4, block.get() + kShaAt);
        WriteU32(block.get(), JSHash(block.get() + 4, kFileSize - 4));
        // The session reports a failed save once, with its cause, for all the chunks it fails.
        st = FileBuffer::Write(FileName(i), block.get(), kFileSize, nullptr);
    }
    std::memset(shares, 0, sizeof shares);
    std::memset(digest, 0, sizeof digest);
    return st;
}

// Use chunkdata and the status only after eKS_Ok: a failure on a later share leaves the parts of
// earlier ones already copied in.
tKIVStatus SessionChunkFile::LoadFromDisk(ChunkBuffer& chunkdata)
{
    chunkdata.Clear();
    std::unique_ptr<tByte[]> block(new tByte[kFileSize]);
    tByte digest[20] = {};
    for (unsigned i = 0; i < 3; ++i) {
        const std::string name = FileName(i);
        unsigned int count = 0;
        const tKIVStatus st = FileBuffer::Read(name, block.get(), kFileSize, &count, _filelog);
        if (st != eKS_Ok) {
            // Counts any failed read, not just an absent file.
            ++_missing_session_file_counter;
            if (_filelog)
                _filelog->AppendWarning("SessionChunkFile::LoadFromDisk: Failed to read from file '" + name + "'.");
            return st;
        }
        if (count == 0)
            return eKS_CorruptedFileError;
        // The length test has to come first: with count at 3, the unsigned count - 4 would wrap to
        // a huge length and the hash would run far past the block.
        if (count < 4 || ReadU32(block.get()) != JSHash(block.get() + 4, count - 4) || count != kFileSize) {
            if (_filelog)
                _filelog->AppendWarning("SessionChunkFile::LoadFromDisk: Incorrect checksum [1] detected for '" + name +
                                        "'.");
            ++_corrupted_session_file_counter;
            return eKS_BadCheckSumError;
        }
        tByte sha[20];
        SHA1(block.get() + 4, kShaAt - 4, sha);
        if (std::memcmp(sha, block.get() + kShaAt, 20) != 0) {
            if (_filelog)
                _filelog->AppendWarning("SessionChunkFile::LoadFromDisk: Incorrect checksum [2] detected for '" + name +
                                        "'.");
            ++_corrupted_session_file_counter;
            return eKS_CorruptedFileError;
        }
        for (unsigned j = 0; j < 20; ++j)
            digest[j] ^= block[kDigestAt + j];
        std::memcpy(chunkdata.Content(i), block.get() + kDataAt, kChunkSize);
        // Each share carries the status, and the last one read is the one that stays.
        _status = static_cast<tChunkStatus>(ReadU16(block.get() + kStatusAt));
    }
    // Three files can each pass their own checksums and still stem from different saves. Their
    // digest shares then do not combine to the digest of the assembled data.
    tByte actual[20];
    chunkdata.GetCheckSum(actual);
    if (std::memcmp(actual, digest, 20) != 0) {
        if (_filelog)
            _filelog->AppendWarning("SessionChunkFile::LoadFromDisk: Found files set that don't match together. "
                                    "Rejecting.");
        ++_corrupted_session_file_counter;
        return eKS_CorruptedFileError;
    }
    return eKS_Ok;
}

// Tries all three files even after an error and returns the first failure. A file already gone
// counts as deleted, so calling this again is harmless.
tKIVStatus SessionChunkFile::Delete()
{
    tKIVStatus failed = eKS_Ok;
    for (unsigned i = 0; i < 3; ++i)
        if (FileBuffer::SystemCalls().remove(FileName(i).c_str()) != 0 && errno != ENOENT && failed == eKS_Ok)
            failed = FileBuffer::ErrnoToKIVStatus();
    return failed;
}

// Renames shares that cannot be opened as regular files, freeing their names for a new save.
// Contents are not checked, so a regular file with a bad checksum stays in place. The result
// counts successful moves only.
unsigned SessionChunkFile::SetAsideUnusableShares()
{
    FileSystemCalls& sys = FileBuffer::SystemCalls();
    unsigned moved = 0;
    for (unsigned i = 0; i < 3; ++i) {
        const std::string name = FileName(i);
        // Opened as a read opens it: a FIFO never holds this up.
        const int fd = sys.open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
        struct stat link;
        // Only a name that is not there at all is a chunk not downloaded; a dangling link is there.
        if (fd < 0 && errno == ENOENT && ::lstat(name.c_str(), &link) != 0)
            continue;
        // Opening is not proof enough, since a folder or a FIFO also opens for reading; fstat
        // decides, and its failure counts as not regular. Open errors other than an absent name,
        // such as a denied permission, go straight on to the rename.
        if (fd >= 0) {
            struct stat st;
            const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
            sys.close(fd);
            if (regular)
                continue;
        }
        // A save never replaces what is not a regular file, so the chunk could never be stored again.
        const std::string aside = name + ".corrupt";
        if (sys.rename(name.c_str(), aside.c_str()) == 0) {
            ++moved;
            if (_filelog)
                _filelog->AppendWarning("SessionChunkFile::SetAsideUnusableShares: The share '" + name +
                                        "' cannot be read as a file; it is moved aside and its chunk fetched again.");
        } else if (_filelog) {
            _filelog->AppendError("SessionChunkFile::SetAsideUnusableShares: The share '" + name +
                                  "' cannot be read as a file nor moved aside (" + std::strerror(errno) + ").");
        }
    }
    return moved;
}

// Fills the three names with random bytes. These files are only kChunkSize long, shorter than a
// stored share, so LoadFromDisk rejects them until SaveToDisk has replaced them.
bool SessionChunkFile::InstanciateOnDisk()
{
    std::unique_ptr<tByte[]> block(new tByte[kChunkSize]);
    for (unsigned i = 0; i < 3; ++i) {
        for (tUInt32 j = 0; j < kChunkSize; ++j)
            block[j] = static_cast<tByte>(myrandom(256));
        if (FileBuffer::Write(FileName(i), block.get(), kChunkSize, _filelog) != eKS_Ok)
            return false;
    }
    return true;
}

// Tests whether the three paths can be looked up, not whether the files are there: an absent file
// passes, as its chunk may not be downloaded yet. The first path that fails is logged and ends the
// check.
bool SessionChunkFile::CheckExistence()
{
    for (unsigned i = 0; i < 3; ++i) {
        const std::string name = FileName(i);
        std::string line;
        switch (FileBuffer::Exists(name)) {
        case FileBuffer::eEXIST:
        case FileBuffer::eDONTEXIST:
            continue;
        case FileBuffer::eBADPATHERROR:
            line = "SessionChunkFile::CheckExistence: File '" + name + "' doesn't exist while resuming session.";
            break;
        case FileBuffer::eNOPERMISSIONERROR:
            line = "SessionChunkFile::CheckExistence: Permission doesn't allow current user to access the full path '" +
                   name + "' while resuming session.";
            break;
        case FileBuffer::eNAMETOOLONGERROR:
            line = "SessionChunkFile::CheckExistence: Full path name '" + name +
                   "' is too long for current file system while resuming session.";
            break;
        default:
            line = "SessionChunkFile::CheckExistence: Failed to check for file '" + name +
                   "' existence while resuming session. Does the repository exist?";
            break;
        }
        if (_filelog)
            _filelog->AppendError(line);
        return false;
    }
    return true;
}

// Clears the counts for every chunk in the process. The two stores are separate, so a load running
// in another thread may count between them.
void SessionChunkFile::ResetCounters()
{
    _missing_session_file_counter = 0;
    _corrupted_session_file_counter = 0;
}

tUInt32 SessionChunkFile::MissingFileCounter() { return _missing_session_file_counter; }
tUInt32 SessionChunkFile::CorruptedFileCounter() { return _corrupted_session_file_counter; }
