/*
 * Keeps a small binary list of the block files a session delete covers, so that a delete cut short
 * can be carried through later. Write packs the file names into the note and seals it with a
 * digest. Finish reads one note back, checks it as a whole, removes the listed files and then the
 * note itself. FinishAll looks through a repository folder for notes and hands each to Finish. The
 * notes are the only state: they sit beside the session's blocks and are found again by name.
 */
#include "priv/SessionDeleteNote.h"

#include <cstring>
#include <dirent.h>
#include <memory>
#include <openssl/sha.h>
#include <sys/stat.h>

#include "myfile/FileBuffer.h"
#include "myfile/FileLog.h"
#include "myutils/Checksum.h"
#include "priv/AppMsg.h"
#include "priv/SessionMasterFile.h"

namespace {

// "KIVDEL" and a format number, the entry count, the entries (each the 20 bytes the 40 hex digits of a
// file name spell), then the SHA-1 of everything before it: a note that does not check is never acted on.
const char kMagic[8] = {'K', 'I', 'V', 'D', 'E', 'L', '\x01', '\0'};
const tUInt32 kHeader = sizeof kMagic + 4;
const tUInt32 kEntry = 20;
const tUInt32 kDigest = 20;
// Far above any session's files (49156 files of 65535 chunks cannot be stored anyway): a bound on a
// read that a damaged note cannot push further.
const tUInt32 kMaxEntries = 4u * 1024 * 1024;

const std::string kBin = ".bin";

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The 40 hex digits of "<repository>/<40 hex>.bin", or false.
bool KeyOf(const std::string& path, const std::string& repository, tByte out[kEntry])
{
    // The length is compared first, so the indexing that follows stays inside the string. For the
    // repository "/r", base is 3 and a fitting path has 3 + 40 + 4 = 47 characters.
    const size_t base = repository.size() + 1;
    if (path.size() != base + 40 + kBin.size() || path.compare(0, repository.size(), repository) != 0 ||
        path[repository.size()] != '/' || path.compare(base + 40, kBin.size(), kBin) != 0)
        return false;
    // Lower-case digits are refused because 20 bytes cannot keep the case of 40 digits: Finish
    // could not rebuild such a name exactly.
    for (size_t i = 0; i < 40; ++i)
        if (!IsUpperHex(path[base + i]))
            return false;
    Ascii2Bin(out, 20, path.c_str() + base);
    return true;
}

} // namespace

const char* const SessionDeleteNote::kSuffix = ".delete";

std::string SessionDeleteNote::PathFor(const std::string& name, const std::string& repository)
{
    // Part 0 gives the note the same hash as the session's first block, so name and repository
    // alone lead back to it.
    return SessionMasterFile::MakeSessionMasterFileName(name, repository, 0, nullptr) + kSuffix;
}

tKIVStatus SessionDeleteNote::Write(const std::string& path, const std::vector<std::string>& files, FileLog* filelog)
{
    const std::string repository = path.substr(0, path.rfind('/'));
    std::vector<tByte> note(kHeader);
    std::memcpy(note.data(), kMagic, sizeof kMagic);
    tUInt32 count = 0;
    for (const std::string& f : files) {
        tByte key[kEntry];
        // A path outside the note's own folder, or not named like a block, is left out without an
        // error; the count covers only what was kept.
        if (!KeyOf(f, repository, key))
            continue;
        note.insert(note.end(), key, key + kEntry);
        ++count;
    }
    // The count is known only now, and the insertions may have moved the buffer, so its address is
    // taken afresh.
    WriteU32(note.data() + sizeof kMagic, count);
    note.resize(note.size() + kDigest);
    // With 3 entries the digest covers 12 + 60 = 72 bytes and is stored behind them, for a note of
    // 92 bytes.
    SHA1(note.data(), note.size() - kDigest, note.data() + note.size() - kDigest);
    return FileBuffer::Write(path, note.data(), static_cast<unsigned int>(note.size()), filelog);
}

bool SessionDeleteNote::Finish(const std::string& path, const std::string& repository, FileLog* filelog,
                               tUInt32* removed)
{
    if (removed)
        *removed = 0;
    const tUInt32 most = kHeader + kMaxEntries * kEntry + kDigest;
    struct stat info;
    const bool sized = FileBuffer::SystemCalls().stat(path.c_str(), &info) == 0 && info.st_size >= 0 &&
                       static_cast<tUInt64>(info.st_size) <= most;
    // One byte more than the size seen, so that a note grown meanwhile does not pass as whole.
    const tUInt32 room = sized ? static_cast<tUInt32>(info.st_size) + 1 : 1;
    std::unique_ptr<tByte[]> note(new tByte[room]);
    unsigned int size = 0;
    const tKIVStatus st = sized ? FileBuffer::Read(path, note.get(), room, &size, nullptr) : eKS_CorruptedFileError;
    tByte digest[kDigest];
    // The order matters: only a size of at least 32 makes the count readable and keeps size -
    // kDigest from wrapping below zero. A size equal to room means the note grew after stat.
    bool whole = st == eKS_Ok && size >= kHeader + kDigest && size < room &&
                 std::memcmp(note.get(), kMagic, sizeof kMagic) == 0;
    if (whole) {
        const tUInt32 count = ReadU32(note.get() + sizeof kMagic);
        SHA1(note.get(), size - kDigest, digest);
        // The bound on count comes before the multiplication, which is done in 32 bits: a count of
        // 214748365 times 20 would wrap to 4 and could match a small note.
        whole = count <= kMaxEntries && size == kHeader + count * kEntry + kDigest &&
                std::memcmp(digest, note.get() + size - kDigest, kDigest) == 0;
    }
    if (!whole) {
        if (filelog)
            filelog->AppendWarning("SessionDeleteNote::Finish: The note '" + path + "' of a delete cut short cannot " +
                                   "be read (status " + std::to_string(st) + "); its files are left to a purge.");
        return false;
    }
    const tUInt32 count = ReadU32(note.get() + sizeof kMagic);
    char hex[41];
    tUInt32 gone = 0;
    for (tUInt32 i = 0; i < count; ++i) {
        Bin2Ascii(note.get() + kHeader + i * kEntry, kEntry, hex);
        const std::string file = repository + "/" + std::string(hex, 40) + kBin;
        // A listed file that is already gone is just not counted, so running the same note twice
        // does no harm to the result.
        if (FileBuffer::SystemCalls().remove(file.c_str()) == 0)
            ++gone;
    }
    // The note goes last: if the loop is interrupted, it is still there to be run again. A failure
    // here is not reported, so a caller that needs the name free has to look, as
    // Session::DeleteStored does.
    FileBuffer::SystemCalls().remove(path.c_str());
    if (removed)
        *removed = gone;
    return true;
}

unsigned SessionDeleteNote::FinishAll(const std::string& repository, FileLog* filelog)
{
    // Names are collected before any note is finished, because Finish removes entries from the
    // very folder being read, and readdir leaves open what it then returns. A folder that cannot
    // be opened gives an empty list and a result of 0.
    std::vector<std::string> notes;
    if (DIR* d = opendir(repository.c_str())) {
        const std::string suffix = kBin + kSuffix;
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            // The suffix is compared at offset 40, so a plain block, which ends after ".bin", is
            // not taken for a note.
            if (n.size() == 40 + suffix.size() && n.compare(40, suffix.size(), suffix) == 0)
                notes.push_back(repository + "/" + n);
        }
        closedir(d);
    }
    unsigned finished = 0;
    for (const std::string& note : notes) {
        tUInt32 removed = 0;
        if (!Finish(note, repository, filelog, &removed))
            continue;
        ++finished;
        if (filelog)
            filelog->AppendInfo("SessionDeleteNote::FinishAll: Finished a session delete cut short: " +
                                std::to_string(removed) + " files removed.");
    }
    return finished;
}
