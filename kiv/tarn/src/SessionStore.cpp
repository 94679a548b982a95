// Saving a session's description and restoring a session from it.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <openssl/sha.h>
#include <set>
#include <sys/stat.h>
#include <vector>

#include "myfile/FileBuffer.h"
#include "myfile/FileLog.h"
#include "myutils/BlowfishStream.h"
#include "priv/AppMsg.h"
#include "priv/Session.h"
#include "priv/SessionDeleteNote.h"
#include "priv/SessionMasterFile.h"

namespace {

// The writes go through a volatile pointer because a compiler may drop an ordinary memset on
// memory that is about to be freed or go out of scope.
void Wipe(void* p, size_t n)
{
    volatile tByte* b = static_cast<volatile tByte*>(p);
    for (size_t i = 0; i < n; ++i)
        b[i] = 0;
}

// The stream key: name, repository, and the SHA-1 of both.
void KeyStream(BlowfishStream& bs, const std::string& name, const std::string& repository)
{
    // Saving and restoring must feed the same three parts in the same order, and FinalizeKey comes
    // after the last. The spelling of the repository counts: "/r" and "/r/" give different keys
    // although they name the same folder.
    const std::string both = name + repository;
    tByte digest[20];
    SHA1(reinterpret_cast<const tByte*>(both.data()), both.size(), digest);
    bs.SetKey(reinterpret_cast<const tByte*>(name.data()), static_cast<unsigned>(name.size()));
    bs.SetKey(reinterpret_cast<const tByte*>(repository.data()), static_cast<unsigned>(repository.size()));
    bs.SetKey(digest, 20);
    Wipe(digest, sizeof digest);
    bs.FinalizeKey();
}

// Whether the description, its stream keyed with this spelling of the repository, begins with the
// session's name. Only the name's blocks are decrypted, in a copy.
bool KeyedWith(const std::string& name, const std::string& repository, const tByte* data, tUInt32 size)
{
    // One byte more than the name, rounded up to whole 8-byte blocks: a name of 20 characters
    // takes 28 / 8 * 8 = 24 bytes, one of 8 takes 16. The minimum keeps a short description from
    // being read past its end.
    const tUInt32 n = std::min<tUInt32>(size, static_cast<tUInt32>((name.size() + 1 + 7) / 8 * 8));
    // The loaded data must stay encrypted, since Restore may try a second key on them and then
    // reads them from the start.
    std::vector<tByte> head(data, data + n);
    BlowfishStream bs;
    KeyStream(bs, name, repository);
    bs.SetBuffer(head.data(), n);
    bool same = false;
    // Under a wrong key the bytes are noise and extracting a string from them may throw; that
    // simply counts as no match.
    try {
        std::string stored;
        bs >> &stored;
        same = stored == name;
    } catch (const BSException&) {
    }
    // After a match the copy holds clear text.
    Wipe(head.data(), head.size());
    return same;
}

// A block of the run is there but is not a regular file (a folder, a FIFO, a device, a symlink loop).
bool NonRegularBlock(const std::string& name, const std::string& repository)
{
    // Walks the run up to the first absent name. Restore uses the answer to tell a damaged run
    // from a file system error that leaves the blocks themselves in order.
    for (tUInt32 i = 0;; ++i) {
        struct stat st;
        const std::string path = SessionMasterFile::MakeSessionMasterFileName(name, repository, i, nullptr);
        if (::lstat(path.c_str(), &st) != 0)
            return false;
        // lstat has shown that the name is there; stat follows links, so a link to a regular file
        // passes while a dangling or looping one fails and is reported.
        if (FileBuffer::SystemCalls().stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return true;
    }
}

// Zeroes and frees the loaded description.
struct LoadedData {
    // Takes over the new[] array that Load hands out. Restore declares it before the stream that
    // works on it, so it is destroyed after that stream, on every way out.
    tByte* data = nullptr;
    tUInt32 size = 0;
    ~LoadedData()
    {
        if (data)
            Wipe(data, size);
        delete[] data;
    }
};

} // namespace

// Encodes the session into one encrypted stream while its lists are locked, then writes the result
// as blocks with the locks released. The order of the fields is the format: Restore reads them
// back in exactly this order, so a change here needs the same change there.
bool Session::SaveToDisk()
{
    if (!SessionMasterFile::IsValidName(_name)) {
        if (_filelog)
            _filelog->AppendError("Session::SaveToDisk: Session name of " + std::to_string(_name.size()) +
                                  " bytes is too long.");
        return false;
    }
    std::unique_ptr<BlowfishStream> bs(new BlowfishStream());
    {
        // Held until the last chunk record is encoded, so that the count written ahead of the
        // records matches them even if other threads move chunks between the containers.
        MutexLocker lock(_chunkcontainer_protect);
        KeyStream(*bs, _name, _repository);
        const tUInt32 c = static_cast<tUInt32>(_non_downloaded_chunk_file_container.size() +
                                               _downloading_chunk_file_container.size() +
                                               _downloaded_chunk_file_container.size());
        tFileList files;
        std::string set_description;
        tUInt32 globalversion;
        {
            // Taken while the chunk lock is held; code that needs both has to take them in the
            // same order, or two threads could block each other. The copies let this lock go
            // before the encoding starts, and they belong to one moment.
            MutexLocker files_lock(_filelist_protect);
            files = _swfilelist;
            set_description = _file_set_description;
            globalversion = _globalversion;
        }
        *bs << _name << static_cast<unsigned>(globalversion) << static_cast<unsigned>(files.size())
            << set_description;
        for (const auto& f : files)
            *bs << static_cast<unsigned>(f->Id()) << f->Filename() << static_cast<unsigned>(f->Size())
                << static_cast<unsigned>(f->NbOfChunks()) << static_cast<unsigned>(f->Version())
                << static_cast<unsigned>(f->GlobalVersion());
        *bs << static_cast<unsigned>(c);
        // The three containers are written one after another with nothing to say which one a chunk
        // came from, so its download state is not part of the description.
        for (const tChunkContainer* container : {&_non_downloaded_chunk_file_container,
                                                 &_downloading_chunk_file_container,
                                                 &_downloaded_chunk_file_container}) {
            for (const auto& e : *container) {
                *bs << static_cast<unsigned>(e.first.first) << static_cast<unsigned short>(e.first.second);
                // Each chunk record ends with 3 keys of 20 bytes, written singly as 60 bytes after
                // the file and chunk ids.
                const Key& keys = e.second->GetKeys();
                for (unsigned k = 0; k < 3; ++k)
                    for (unsigned j = 0; j < 20; ++j)
                        *bs << static_cast<unsigned char>(keys.Get(k)[j]);
            }
        }
    }
    // Padding comes before the size is taken, so that the size covers the final padded block as
    // well.
    bs->PadAndFinalize();
    const tUInt32 size = bs->WriteIndex();
    // The same limit applies in Load, so a description that could not be read back is not written.
    if (size > SessionMasterFile::kMaxDescriptionSize) {
        if (_filelog)
            _filelog->AppendError("Session::SaveToDisk: Description of " + std::to_string(size) +
                                  " bytes exceeds the limit of " +
                                  std::to_string(SessionMasterFile::kMaxDescriptionSize) + " bytes!");
        return false;
    }
    if (SessionMasterFile::Save(_name, _repository, bs->Content(), size, _filelog) != eKS_Ok)
        return false;
    MutexLocker lock(_filelist_protect);
    // Set only after every block was written, so that it names a description that is really on
    // disk.
    _stored_as = _name;
    return true;
}

// On eKS_Ok the caller owns *newsession; on any other status it is left untouched. If moved_aside
// is given, it tells whether the stored blocks were taken out of the way. check_chunks is passed
// on with each chunk record.
tKIVStatus Session::Restore(Session** newsession, const std::string& name, const std::string& sessionrepository,
                            FileLog* filelog, bool* moved_aside, bool check_chunks)
{
    FileBuffer::ResetCounters();
    SessionChunkFile::ResetCounters();
    if (moved_aside)
        *moved_aside = false;
    LoadedData loaded;
    const tKIVStatus st = SessionMasterFile::Load(name, sessionrepository, &loaded.data, &loaded.size, filelog);
    auto error = [&](const std::string& line) {
        if (filelog)
            filelog->AppendError(line);
    };
    // A description that cannot be read is moved aside rather than removed, so that the reference is
    // free for a new download and nothing is lost.
    auto aside = [&](tKIVStatus status) {
        // Hands back the status it was given, so that a caller can report the cause and move the
        // files in one return.
        error("Session::Restore: The stored description of '" + name + "' cannot be read (status " +
              std::to_string(status) + "); it is moved aside.");
        SessionMasterFile::MoveAside(name, sessionrepository, filelog);
        if (moved_aside)
            *moved_aside = true;
        return status;
    };
    if (st != eKS_Ok) {
        // A block that fails its checks, is cut short or is not a regular file, or a run whose first
        // block is there but a later one missing. Any other failure (rights, input/output, no memory,
        // no such session) leaves the files as they are.
        const bool damaged = st == eKS_BadCheckSumError || st == eKS_CorruptedFileError ||
                             (st == eKS_OtherFileSystemError && NonRegularBlock(name, sessionrepository)) ||
                             (st == eKS_FileNotFoundError &&
                              SessionMasterFile::DoesSessionExists(name, sessionrepository, nullptr));
        return damaged ? aside(st) : st;
    }
    // The status is the same either way; the argument only decides whether the stored files are
    // moved. It is false where the description itself was readable but the session could not be
    // built from it.
    auto fail = [&](bool move_aside) { return move_aside ? aside(eKS_CorruptedFileError) : eKS_CorruptedFileError; };
    const tUInt32 datasize = loaded.size;
    BlowfishStream bs;
    // Held here until the end, so each early return also frees the half-built session.
    std::unique_ptr<Session> session(new Session());
    session->SetFileLog(filelog);
    session->SetName(name);
    session->SetRepository(sessionrepository);
    // Descriptions stored while a trailing slash of the repository setting was kept are keyed with it.
    std::string keyed = sessionrepository;
    // The spelling as given is tried first, for example "/r", and "/r/" only if that fails. If
    // neither fits, the given spelling is kept and the reading below runs with it. The session
    // itself keeps the repository as passed in, whichever spelling matched.
    if (!KeyedWith(name, keyed, loaded.data, datasize) &&
        KeyedWith(name, sessionrepository + "/", loaded.data, datasize))
        keyed = sessionrepository + "/";
    KeyStream(bs, name, keyed);
    bs.SetBuffer(loaded.data, datasize);

    tUInt32 nbfiles = 0;
    try {
        std::string storedname, description;
        unsigned globalversion = 0;
        unsigned f = 0;
        // Mirrors the first four fields of SaveToDisk.
        bs >> &storedname >> &globalversion >> &f >> &description;
        nbfiles = f;
        session->SetFileSetDescription(description);
    } catch (const BSException& e) {
        error(std::string("Session::Restore: Failed to read session name, global version and number of file data "
                          "from master file: '") +
              e.what() + "'. Force removing master files!");
        return fail(true);
    }
    // The number comes from the stored data, so it is bounded before it controls a loop.
    if (nbfiles > kMaxFiles) {
        error("Session::Restore: Session Master File contains incoherent number of files (" + std::to_string(nbfiles) +
              ">" + std::to_string(kMaxFiles) + ")!");
        return fail(true);
    }
    const std::string incomplete = "Session::Restore: Session Master File is incomplete and/or corrupted!";
    std::vector<tVersionInfoFile> files;
    for (tUInt32 i = 0; i < nbfiles; ++i) {
        tVersionInfoFile rec;
        try {
            unsigned v = 0;
            bool short_read = false;
            // Reaching the end is an error after every field, even the last one of the last file,
            // because the chunk count still has to follow.
            auto check = [&] { short_read = short_read || bs.ReadIndex() >= datasize; };
            bs >> &v;
            rec.fileid = v;
            check();
            bs >> &rec.filename;
            check();
            bs >> &v;
            rec.filesize = v;
            check();
            bs >> &v;
            rec.filechunknb = v;
            check();
            bs >> &v;
            rec.fileversion = v;
            check();
            bs >> &v;
            rec.globalversion = v;
            check();
            // The flag is looked at once per record, before any of its values is used.
            if (short_read) {
                error(incomplete);
                return fail(true);
            }
        } catch (const BSException& e) {
            error("Session::Restore: Failed to read data from master file for " + std::to_string(i) +
                  "th file: '" + e.what() + "'. Force removing master files!");
            return fail(true);
        }
        // The record is checked against those accepted before it, so it must be tested before it
        // joins the list. An empty answer means that it fits.
        if (!AppMsg::CheckFileRecord(rec, files).empty()) {
            error("Session::Restore: Session Master File contains incoherent information!");
            return fail(true);
        }
        session->SetFile(rec.fileid, rec.filename, rec.filesize, rec.filechunknb, rec.fileversion,
                         rec.globalversion);
        files.push_back(rec);
    }

    // Chunks already registered, so that a repeated record is passed over and the first one
    // stands.
    std::set<tChunkKey> seen;
    try {
        unsigned c = 0;
        bs >> &c;
        Key key;
        // The count alone is not relied on: with c at 1000 and data for 10 records, the loop ends
        // after the tenth. Data that run out between two records end the list quietly, while an
        // end inside a record is an error.
        for (tUInt32 n = 0; n < c && bs.ReadIndex() < datasize; ++n) {
            unsigned fileid = 0;
            unsigned short chunkid = 0;
            bs >> &fileid;
            if (bs.ReadIndex() >= datasize) {
                error(incomplete);
                return fail(true);
            }
            bs >> &chunkid;
            if (bs.ReadIndex() >= datasize) {
                error(incomplete);
                return fail(true);
            }
            for (unsigned k = 0; k < 3; ++k)
                for (unsigned j = 0; j < 20; ++j) {
                    unsigned char b = 0;
                    bs >> &b;
                    // One Key object serves all records; that is sound because all 60 bytes are
                    // overwritten before it is used again.
                    key.Get(k)[j] = b;
                    // Only the very last byte of the third key may coincide with the end of the
                    // data, since a record can be the final one.
                    if (!(k == 2 && j == 19) && bs.ReadIndex() >= datasize) {
                        error("Session::Restore: Session Master File is incomplete and/or corrupted (2)!");
                        return fail(true);
                    }
                }
            // Chunk ids count from 0, so a file of 5 chunks accepts 0 to 4. The record has been
            // read whole by now, so skipping it leaves the stream at the start of the next one.
            const std::shared_ptr<const SWFile> file = session->FindFile(fileid);
            if (!file || chunkid >= file->NbOfChunks()) {
                if (filelog)
                    filelog->AppendWarning("Session::Restore: Skipping the record of chunk (fileid=" +
                                           std::to_string(fileid) + ", chunkid=" + std::to_string(chunkid) +
                                           "), which is not in the file list.");
                continue;
            }
            if (!seen.insert(tChunkKey(fileid, chunkid)).second)
                continue;
            // A refusal here is no sign of a damaged description, so the files stay in place for
            // another try.
            if (!session->SetSessionChunkFile(fileid, chunkid, key, check_chunks)) {
                error("Session::Restore: Failed to regiter one already downloaded chunk! Memory is full!");
                return fail(false);
            }
        }
    } catch (const BSException& e) {
        error(std::string("Session::Restore: Failed to read a chunk record from master file: '") + e.what() +
              "'. Force removing master files!");
        return fail(true);
    }
    // Reached only when all records were read; before this point nothing of the session is visible
    // to the caller.
    session->SetOld();
    session->_stored_as = name;
    *newsession = session.release();
    return eKS_Ok;
}

// Removes a stored session by loading it and calling its Delete, with stop passed through to that
// call. What is already gone, or was moved aside on the way, counts as deleted, while
// eKS_FileNotFoundError means there was neither a finished note nor a first block.
tKIVStatus Session::DeleteStored(const std::string& name, const std::string& sessionrepository, FileLog* filelog,
                                 const std::function<bool()>& stop)
{
    // An earlier delete whose note could not be removed: finished first, so that no description stored
    // under this name afterwards is taken by it.
    const std::string note = SessionDeleteNote::PathFor(name, sessionrepository);
    struct stat info;
    // The note is looked for first because Finish logs a warning when it cannot read one, and
    // having none is normal. From here on, finished means that a note was found and acted on.
    const bool finished =
        ::lstat(note.c_str(), &info) == 0 && SessionDeleteNote::Finish(note, sessionrepository, filelog);
    // Finish does not report a note it could not remove, so the name is looked at again. If a
    // second attempt fails too, the delete stops with that error; ENOENT means the note has
    // vanished in between, which is just as good.
    if (finished && ::lstat(note.c_str(), &info) == 0 && FileBuffer::SystemCalls().remove(note.c_str()) != 0 &&
        errno != ENOENT)
        return FileBuffer::ErrnoToKIVStatus();
    // Nothing stored: the usual case of a fresh start, which a read would log as a failure.
    const std::string first = SessionMasterFile::MakeSessionMasterFileName(name, sessionrepository, 0, nullptr);
    // Only ENOENT proves that nothing is stored. Other lstat errors go on to Restore, which
    // reports its own status. If a note was finished just now, its work was the delete asked for,
    // hence eKS_Ok.
    if (::lstat(first.c_str(), &info) != 0 && errno == ENOENT)
        return finished ? eKS_Ok : eKS_FileNotFoundError;
    Session* tmp = nullptr;
    // When Restore moves an unreadable description aside, the name is free again, so the delete is
    // reported as done instead of passing on the damage status.
    bool moved_aside = false;
    // The shares are only named: a delete has no need to read them back.
    const tKIVStatus st = Restore(&tmp, name, sessionrepository, filelog, &moved_aside, false);
    // A session whose earlier delete its note has just finished is gone as asked.
    if (st != eKS_Ok)
        return moved_aside || (finished && st == eKS_FileNotFoundError) ? eKS_Ok : st;
    // Frees the session object once Delete has returned, whatever its status.
    std::unique_ptr<Session> owned(tmp);
    return owned->Delete(stop);
}
