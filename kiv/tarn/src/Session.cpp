/*
 * Holds one download session: the file list with its description, and the chunks of those files,
 * held as pending, downloading or downloaded. Three full containers own the chunk objects; beside
 * each stands a masked view with the same pointers for the files picked by ApplyFileMask, and
 * hand-out, progress and reading work on the views. GetRandomChunkForDownload moves a chunk to
 * downloading, then ReportDownloadedChunk saves it or ReportFailedChunk sends it back to pending.
 * GetFirstSWByte and GetNextSWByte then read a file byte by byte from its saved chunks. Where both
 * locks are held, _chunkcontainer_protect is taken before _filelist_protect; the reverse order
 * could deadlock. Delete notes the file names before it removes anything.
 */
#include "priv/Session.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "myfile/FileBuffer.h"
#include "myfile/FileLog.h"
#include "myrandom/myrandom.h"
#include "priv/AppMsg.h"
#include "priv/SessionDeleteNote.h"
#include "priv/SessionMasterFile.h"
#include "priv/VantoDllImpl.h"

// The copy comes from new[], so it must be released with delete[] and not with free. The model
// must not be null, as strlen reads it at once.
char* mystrdup(const char* model)
{
    const size_t n = std::strlen(model);
    // One more than the length, so that memcpy takes the terminating zero along.
    char* copy = new char[n + 1];
    std::memcpy(copy, model, n + 1);
    return copy;
}

namespace {

// Names a chunk in the log: file 7, chunk 3 gives "fileid=7, chunkid=3".
std::string Ids(tUInt32 fileid, tUInt16 chunkid)
{
    return "fileid=" + std::to_string(fileid) + ", chunkid=" + std::to_string(chunkid);
}

// Storage handed out by GetFileList; valid until the next call.
struct FileListStorage {
    char* _description = nullptr;
    char** _filename_list = nullptr;
    unsigned int* _file_size = nullptr;
    unsigned int* _file_version = nullptr;
    unsigned int _file_nb = 0;
    unsigned int _version = 0xFFFFFFFFu;

    // Puts each field back to its empty value after freeing it, so a second call, such as the one
    // from the destructor, finds nothing left to free.
    void Release()
    {
        delete[] _description;
        if (_filename_list)
            for (unsigned i = 0; i < _file_nb; ++i)
                delete[] _filename_list[i];
        delete[] _filename_list;
        delete[] _file_size;
        delete[] _file_version;
        _description = nullptr;
        _filename_list = nullptr;
        _file_size = nullptr;
        _file_version = nullptr;
        _file_nb = 0;
        _version = 0xFFFFFFFFu;
    }
    ~FileListStorage() { Release(); }
};

// One storage serves all sessions: a GetFileList on another session also frees what an earlier
// call handed out. It is built on first use and freed at program exit.
FileListStorage& Storage()
{
    static FileListStorage storage;
    return storage;
}

} // namespace

// Starts with no file being read: kNoFileId, 0xFFFF and 0xFFFFFFFF mark an unset file, chunk and
// index. _selection_applied stays false until ApplyFileMask runs, which lets DownloadStatus tell
// "nothing chosen yet" from "nothing to do".
Session::Session()
    : _globalversion(0), _fileset_generation(0), _filelog(nullptr), _current_fileid(kNoFileId),
      _current_chunkid(0xFFFF), _current_chunkdata(nullptr), _current_readindex(0xFFFFFFFFu),
      _current_generation(0), _current_filesizecounter(0), _isnew(true), _selection_applied(false)
{
}

Session::~Session()
{
    ClearFileSet();
    // The chunk objects are held by raw pointer, so the containers do not free them by themselves.
    ClearSessionChunkFileSet();
}

bool Session::SetFileSetDescription(const std::string& description)
{
    MutexLocker lock(_filelist_protect);
    _file_set_description = description;
    return true;
}

std::string Session::FileSetDescription() const
{
    MutexLocker lock(_filelist_protect);
    return _file_set_description;
}

bool Session::IsNew() const
{
    MutexLocker lock(_filelist_protect);
    return _isnew;
}

// Ends the new state that the constructor, ReplaceFileSet and AddFile set. SetFile leaves the flag
// as it is.
void Session::SetOld()
{
    MutexLocker lock(_filelist_protect);
    _isnew = false;
}

std::string Session::StoredAs() const
{
    MutexLocker lock(_filelist_protect);
    return _stored_as;
}

tUInt32 Session::GlobalVersion() const
{
    MutexLocker lock(_filelist_protect);
    return _globalversion;
}

// Hands out a copy of the list, while the records themselves are shared and const. A caller can
// walk it without the lock even if ReplaceFileSet swaps the list meanwhile.
Session::tFileList Session::Files() const
{
    MutexLocker lock(_filelist_protect);
    return _swfilelist;
}

tUInt32 Session::GetFileNb() const
{
    MutexLocker lock(_filelist_protect);
    return static_cast<tUInt32>(_swfilelist.size());
}

// The shared pointer keeps the record alive after the list is replaced. An index at or past the
// end gives null.
std::shared_ptr<const SWFile> Session::GetFile(tUInt32 index) const
{
    MutexLocker lock(_filelist_protect);
    return index < _swfilelist.size() ? _swfilelist[index] : nullptr;
}

std::shared_ptr<const SWFile> Session::FindFile(tUInt32 fileid) const
{
    MutexLocker lock(_filelist_protect);
    for (const auto& f : _swfilelist)
        if (f->Id() == fileid)
            return f;
    return nullptr;
}

namespace {

// A record whose chunks could not all be named, served or read back whole is refused.
bool CoherentRecord(const SWFile& f, FileLog* filelog)
{
    // The id must differ from kNoFileId, which the read state uses for "no file". The chunk count
    // must be exactly what the size needs: MakeChunksLocked and GetPos go by the count while
    // GetNextSWByte goes by the size, so a mismatch would end a read early or leave chunks no read
    // reaches.
    if (f.Id() != kNoFileId && f.NbOfChunks() <= kMaxChunksPerFile &&
        f.NbOfChunks() == AppMsg::ChunksNeeded(f.Size()))
        return true;
    if (filelog)
        filelog->AppendError("Session::AddFile: Incoherent file record (fileid=" + std::to_string(f.Id()) +
                             ", size=" + std::to_string(f.Size()) + ", chunks=" + std::to_string(f.NbOfChunks()) +
                             ")!");
    return false;
}

} // namespace

// The caller must hold _chunkcontainer_protect. It stops at the first chunk that cannot be
// instanciated and returns that status; the chunks made before it stay in the containers.
tKIVStatus Session::MakeChunksLocked(const SWFile& file)
{
    // The counter is wider than the 16-bit chunk id: a 16-bit one would wrap to 0 after 65535 and,
    // with a count of 65536, never end.
    for (tUInt32 c = 0; c < file.NbOfChunks(); ++c) {
        const tChunkKey key(file.Id(), static_cast<tUInt16>(c));
        // A chunk that is still pending from an earlier file set keeps its object, and so its keys
        // and file names.
        if (_non_downloaded_chunk_file_container.find(key) != _non_downloaded_chunk_file_container.end())
            continue;
        SessionChunkFile* chunk = new SessionChunkFile(_repository, file.Id(), static_cast<tUInt16>(c), _filelog);
        if (const tKIVStatus st = chunk->Instanciate(); st != eKS_Ok) {
            delete chunk;
            return st;
        }
        _non_downloaded_chunk_file_container.insert(std::make_pair(key, chunk));
        // A new chunk enters the view at once, so without a later ApplyFileMask the whole set is
        // selected.
        _masked_non_downloaded_chunk_file_container.insert(std::make_pair(key, chunk));
    }
    return eKS_Ok;
}

// Swaps the session over to a new file set under one hold of the chunk lock, so no thread sees old
// chunks beside the new list. It stops at the first record it refuses: with records for files 1, 1
// and 2, *taken ends at 1, the list holds file 1 alone, *refused is eKS_InternalError and the
// answer is false. The refused pointer may be null, taken may not.
bool Session::ReplaceFileSet(const std::string& description, const std::vector<SWFile>& files, size_t* taken,
                             tKIVStatus* refused)
{
    *taken = 0;
    if (refused)
        *refused = eKS_Ok;
    // Declared before the locks, so it is destroyed after them: the old records, swapped in here
    // at the end, are released once both locks are free.
    tFileList list;
    bool whole = true;
    MutexLocker lock(_chunkcontainer_protect);
    // A file set loaded over a stopped download still finds chunks there: the downloading and
    // downloaded ones are dropped, and so are the pending ones of chunks the new set does not have;
    // the pending ones it has keep their keys.
    for (tChunkContainer* c : {&_downloading_chunk_file_container, &_downloaded_chunk_file_container}) {
        for (auto& e : *c)
            delete e.second;
        c->clear();
    }
    std::unordered_map<tUInt32, tUInt32> chunks_of;
    bool stored;
    {
        MutexLocker files_lock(_filelist_protect);
        stored = !_stored_as.empty();
    }
    // The names of a stored session's pending chunks are in its description too: kept, they would be
    // shared with whatever the new set is stored as, and a delete of either would take the other's.
    if (!stored)
        for (const SWFile& f : files)
            chunks_of.emplace(f.Id(), f.NbOfChunks());
    for (auto it = _non_downloaded_chunk_file_container.begin(); it != _non_downloaded_chunk_file_container.end();) {
        const auto file = chunks_of.find(it->first.first);
        // Kept if the new set has the file and enough chunks: when file 5 now has 3 chunks, the
        // pending chunk (5,2) stays and (5,3) goes.
        if (file != chunks_of.end() && it->first.second < file->second) {
            ++it;
            continue;
        }
        delete it->second;
        it = _non_downloaded_chunk_file_container.erase(it);
    }
    // The view must be copied after the trimming, or it would still point at the chunks just
    // deleted. The copy also undoes an earlier mask: the pending chunks are all selected again.
    _masked_non_downloaded_chunk_file_container = _non_downloaded_chunk_file_container;
    _masked_downloading_chunk_file_container.clear();
    _masked_downloaded_chunk_file_container.clear();
    _selection_applied = false;
    for (const SWFile& f : files) {
        bool duplicate = false;
        for (const auto& g : list)
            duplicate = duplicate || g->Id() == f.Id();
        if (duplicate || !CoherentRecord(f, _filelog)) {
            if (duplicate && _filelog)
                _filelog->AppendError("Session::AddFile: Incoherent file record (fileid=" + std::to_string(f.Id()) +
                                      " twice)!");
            whole = false;
            if (refused)
                *refused = eKS_InternalError;
            break;
        }
        list.push_back(std::make_shared<const SWFile>(f));
        // Records read before one that cannot be held stay in the session.
        if (const tKIVStatus st = MakeChunksLocked(f); st != eKS_Ok) {
            whole = false;
            if (refused)
                *refused = st;
            break;
        }
        ++*taken;
    }
    MutexLocker files_lock(_filelist_protect);
    _file_set_description = description;
    // The last record gives the version of the set. An empty set leaves the former version in
    // place.
    if (!list.empty())
        _globalversion = list.back()->GlobalVersion();
    _swfilelist.swap(list);
    // Tells a read in progress that its file's chunks are gone; GetNextSWByte compares this number
    // on its way to each byte.
    ++_fileset_generation;
    // What is stored no longer holds this set: the next download start stores it afresh.
    _isnew = true;
    _stored_as.clear();
    return whole;
}

// Appends one file to the list and creates its pending chunks. An incoherent or duplicate record
// is refused before anything changes. Unlike ReplaceFileSet it keeps the files already listed and
// their pending chunks.
bool Session::AddFile(tUInt32 fileid, const std::string& filename, tUInt32 filesize, tUInt32 filechunknb,
                      tUInt32 fileversion, tUInt32 globalversion)
{
    auto file = std::make_shared<const SWFile>(fileid, filename, filesize, filechunknb, fileversion, globalversion);
    if (!CoherentRecord(*file, _filelog))
        return false;
    if (FindFile(fileid)) {
        if (_filelog)
            _filelog->AppendError("Session::AddFile: Incoherent file record (fileid=" + std::to_string(fileid) +
                                  " twice)!");
        return false;
    }
    MutexLocker lock(_chunkcontainer_protect);
    {
        MutexLocker files_lock(_filelist_protect);
        _globalversion = globalversion;
        _swfilelist.push_back(file);
        ++_fileset_generation;
        _isnew = true;
        // What is stored under the old name lacks this file, so the session no longer counts as
        // stored.
        _stored_as.clear();
    }
    // A file set loaded over a stopped download still finds chunks there: they are dropped, not lost.
    for (tChunkContainer* c : {&_downloading_chunk_file_container, &_downloaded_chunk_file_container}) {
        for (auto& e : *c)
            delete e.second;
        c->clear();
    }
    // The views hold the same pointers as the containers emptied above and must be cleared with
    // them, or they would dangle.
    _masked_downloading_chunk_file_container.clear();
    _masked_downloaded_chunk_file_container.clear();
    _selection_applied = false;
    return MakeChunksLocked(*file) == eKS_Ok;
}

// Appends the record as it is: no coherence or duplicate check, no chunks made, and _isnew and
// _stored_as left alone. The chunks come separately through SetSessionChunkFile, with keys that
// are already known.
bool Session::SetFile(tUInt32 fileid, const std::string& filename, tUInt32 filesize, tUInt32 nbofchunk,
                      tUInt32 fileversion, tUInt32 globalversion)
{
    MutexLocker lock(_filelist_protect);
    _globalversion = globalversion;
    _swfilelist.push_back(std::make_shared<const SWFile>(fileid, filename, filesize, nbofchunk, fileversion,
                                                         globalversion));
    ++_fileset_generation;
    return true;
}

// Adds a chunk with existing keys to the full containers only. ApplyFileMask must run afterwards:
// until then the views lack the chunk, GetRandomChunkForDownload does not hand it out and
// IsDownloadCompleted does not wait for it. With check the share files decide whether it counts as
// downloaded; without it the chunk is pending and the disk is not looked at. False means that
// memory ran out.
bool Session::SetSessionChunkFile(tUInt32 fileid, tUInt16 chunkid, const Key& keys, bool check)
{
    MutexLocker lock(_chunkcontainer_protect);
    std::unique_ptr<SessionChunkFile> chunk(new (std::nothrow)
                                                SessionChunkFile(_repository, fileid, chunkid, keys, _filelog));
    std::unique_ptr<ChunkBuffer> temp(check ? new (std::nothrow) ChunkBuffer(nullptr) : nullptr);
    if (!chunk || (check && !temp))
        return false;
    const tChunkKey key(fileid, chunkid);
    if (!check) {
        chunk->SetStatus(eCS_NotDownloaded);
        _non_downloaded_chunk_file_container.insert(std::make_pair(key, chunk.release()));
        return true;
    }
    // A chunk not downloaded yet has no files: that is no read failure.
    if (FileBuffer::Exists(chunk->FileName(0)) != FileBuffer::eDONTEXIST && chunk->LoadFromDisk(*temp) == eKS_Ok) {
        chunk->SetStatus(eCS_Downloaded);
        _downloaded_chunk_file_container.insert(std::make_pair(key, chunk.release()));
    } else {
        // A share that cannot be read as a file would also refuse the chunk's next save.
        chunk->SetAsideUnusableShares();
        chunk->SetStatus(eCS_NotDownloaded);
        _non_downloaded_chunk_file_container.insert(std::make_pair(key, chunk.release()));
    }
    return true;
}

void Session::ClearFileSet()
{
    MutexLocker lock(_filelist_protect);
    _swfilelist.clear();
    // Ends a running read too, as the file it reads has left the list.
    ++_fileset_generation;
}

void Session::ClearSessionChunkFileSet()
{
    MutexLocker lock(_chunkcontainer_protect);
    // Only the full containers free the objects. The views share the pointers, so deleting through
    // them as well would free each selected chunk twice.
    for (tChunkContainer* c : {&_non_downloaded_chunk_file_container, &_downloading_chunk_file_container,
                               &_downloaded_chunk_file_container}) {
        for (auto& e : *c)
            delete e.second;
        c->clear();
    }
    _masked_non_downloaded_chunk_file_container.clear();
    _masked_downloading_chunk_file_container.clear();
    _masked_downloaded_chunk_file_container.clear();
    _selection_applied = false;
}

// Hands out arrays with one entry per file, in list order. They belong to the storage: the caller
// must not free them and must copy what it needs before the next call. An empty list answers
// eKS_Failed with null pointers and a count of 0, and leaves the storage of the earlier call
// untouched.
tKIVStatus Session::GetFileList(unsigned int* file_nb, char** description, char*** filename_list,
                                unsigned int** file_size, unsigned int** file_version, unsigned int* version)
{
    // One consistent copy of the list and its description.
    tFileList files;
    std::string set_description;
    {
        MutexLocker lock(_filelist_protect);
        files = _swfilelist;
        set_description = _file_set_description;
    }
    *file_nb = static_cast<unsigned int>(files.size());
    *description = nullptr;
    *filename_list = nullptr;
    *file_size = nullptr;
    *file_version = nullptr;
    *version = 0xFFFFFFFFu;
    if (files.empty())
        return eKS_Failed;
    FileListStorage& s = Storage();
    s.Release();
    s._description = mystrdup(set_description.c_str());
    s._file_nb = static_cast<unsigned int>(files.size());
    // The trailing parentheses set the entries to null, so Release can walk the list even if a
    // later allocation throws before all names are copied.
    s._filename_list = new char*[s._file_nb]();
    s._file_size = new unsigned int[s._file_nb];
    s._file_version = new unsigned int[s._file_nb];
    for (unsigned i = 0; i < s._file_nb; ++i) {
        s._filename_list[i] = mystrdup(files[i]->Filename().c_str());
        s._file_size[i] = files[i]->Size();
        s._file_version[i] = files[i]->Version();
    }
    s._version = files.back()->GlobalVersion();
    *description = s._description;
    *filename_list = s._filename_list;
    *file_size = s._file_size;
    *file_version = s._file_version;
    *version = s._version;
    return eKS_Ok;
}

// Tells whether a file is selected; anything but 0 means yes. The mask goes by position in the
// list, not by file id: with files 10, 20 and 30 the byte at index 1 decides for file 20. It needs
// one byte per listed file. Only a zero byte deselects, so the character '0' (48) selects. A null
// mask selects everything.
tUInt32 Session::IsFileFiltered(tUInt32 file_id, const char* file_mask) const
{
    if (!file_mask)
        return 1;
    MutexLocker lock(_filelist_protect);
    for (size_t i = 0; i < _swfilelist.size(); ++i)
        if (_swfilelist[i]->Id() == file_id)
            return static_cast<tUInt32>(static_cast<int>(static_cast<signed char>(file_mask[i])));
    // Chunks of a file that is not in the list are never selected.
    return 0;
}

// Rebuilds the three views from the full containers, so a new mask replaces the former one instead
// of narrowing it. Chunks keep their state; one that is downloading and whose file is left out
// merely drops out of the view and of the progress.
void Session::ApplyFileMask(const char* file_mask)
{
    MutexLocker lock(_chunkcontainer_protect);
    _selection_applied = true;
    std::pair<tChunkContainer*, tChunkContainer*> views[] = {
        {&_non_downloaded_chunk_file_container, &_masked_non_downloaded_chunk_file_container},
        {&_downloading_chunk_file_container, &_masked_downloading_chunk_file_container},
        {&_downloaded_chunk_file_container, &_masked_downloaded_chunk_file_container}};
    for (auto& v : views) {
        v.second->clear();
        tUInt32 last_id = kNoFileId;
        tUInt32 last_answer = 0;
        bool have_last = false;
        for (auto& e : *v.first) {
            // IsFileFiltered takes a lock and scans the list, so its answer is reused for as long
            // as the file id stays the same: a file whose 500 chunks follow each other costs one
            // lookup. have_last makes the first chunk ask in any case, whatever its id.
            if (!have_last || e.first.first != last_id) {
                last_id = e.first.first;
                last_answer = IsFileFiltered(last_id, file_mask);
                have_last = true;
            }
            if (last_answer != 0)
                v.second->insert(e);
        }
    }
}

// True only if the key is in both the full container and its view. Being in just one is logged and
// stops a build with asserts; without asserts the answer is false, as if the chunk were not there.
// A chunk left out by the mask also counts as out of step, so callers should pass chunks of the
// selection. The caller holds the chunk lock.
bool Session::InBoth(tChunkContainer& a, tChunkContainer& b, const tChunkKey& key, const char* what)
{
    const bool in_a = a.find(key) != a.end();
    const bool in_b = b.find(key) != b.end();
    if (in_a != in_b) {
        if (_filelog)
            _filelog->AppendFatal(std::string("Session: ") + what + " views out of step for (" +
                                  Ids(key.first, key.second) + ")!");
        assert(!"session views out of step");
    }
    return in_a && in_b;
}

// Picks a random selected chunk and marks it as downloading. False, with kNoFileId and 0xFFFF,
// means that no selected chunk is pending or downloading.
bool Session::GetRandomChunkForDownload(tUInt32* fileid, tUInt16* chunkid)
{
    MutexLocker lock(_chunkcontainer_protect);
    *fileid = kNoFileId;
    *chunkid = 0xFFFF;
    if (_masked_non_downloaded_chunk_file_container.empty() && _masked_downloading_chunk_file_container.empty())
        return false;
    SessionChunkFile* chunk;
    if (!_masked_non_downloaded_chunk_file_container.empty()) {
        const int r = myrandom(static_cast<unsigned>(_masked_non_downloaded_chunk_file_container.size()));
        auto it = _masked_non_downloaded_chunk_file_container.find_by_order(static_cast<size_t>(r));
        // The key is copied because erasing the entry ends the life of what the iterator points
        // to.
        const tChunkKey key = it->first;
        chunk = it->second;
        _masked_non_downloaded_chunk_file_container.erase(it);
        _masked_downloading_chunk_file_container.insert(std::make_pair(key, chunk));
        // The full container has to make the same move as the view, or InBoth would find them out
        // of step when the chunk is reported.
        auto un = _non_downloaded_chunk_file_container.find(key);
        if (un != _non_downloaded_chunk_file_container.end()) {
            _non_downloaded_chunk_file_container.erase(un);
            _downloading_chunk_file_container.insert(std::make_pair(key, chunk));
        }
    } else {
        // With nothing left pending, a chunk that is already downloading is handed out once more,
        // so a slow transfer does not hold up the end. It stays where it is, and
        // ReportDownloadedChunk drops the surplus copy.
        const int r = myrandom(static_cast<unsigned>(_masked_downloading_chunk_file_container.size()));
        chunk = _masked_downloading_chunk_file_container.find_by_order(static_cast<size_t>(r))->second;
    }
    *fileid = chunk->FileId();
    *chunkid = chunk->ChunkId();
    chunk->SetStatus(eCS_Downloading);
    return true;
}

// Sends a downloading chunk back to pending and counts the error. A chunk handed out twice may
// fail after its other copy was saved: it then stays downloaded. One that is no longer downloading
// is left alone too, so the count rises once per return to pending.
bool Session::ReportFailedChunk(tUInt32 fileid, tUInt16 chunkid)
{
    MutexLocker lock(_chunkcontainer_protect);
    const tChunkKey key(fileid, chunkid);
    if (InBoth(_downloaded_chunk_file_container, _masked_downloaded_chunk_file_container, key, "downloaded"))
        return true;
    if (!InBoth(_downloading_chunk_file_container, _masked_downloading_chunk_file_container, key, "downloading"))
        return true;
    if (_filelog)
        _filelog->AppendDebug("Session::ReportFailedChunk(" + Ids(fileid, chunkid) + ")!");
    SessionChunkFile* chunk = _downloading_chunk_file_container.find(key)->second;
    _downloading_chunk_file_container.erase(key);
    _masked_downloading_chunk_file_container.erase(key);
    chunk->SetStatus(eCS_NotDownloaded);
    chunk->IncError();
    _non_downloaded_chunk_file_container.insert(std::make_pair(key, chunk));
    _masked_non_downloaded_chunk_file_container.insert(std::make_pair(key, chunk));
    return true;
}

// Saves a chunk in three steps: find it and reserve its key in _saving under the lock, write its
// files without the lock, then lock again and move it to downloaded, or back to pending if the
// save failed. A surplus copy is answered with eKS_Ok without being written.
tKIVStatus Session::ReportDownloadedChunk(tUInt32 fileid, tUInt16 chunkid, const ChunkBuffer& chunkdata)
{
    const tChunkKey key(fileid, chunkid);
    auto missing = [&] {
        if (_filelog)
            _filelog->AppendFatal("Internal Error 006: Chunk (" + Ids(fileid, chunkid) +
                                  ") cannot be found in any place!");
        return eKS_InternalError;
    };
    std::unique_ptr<SessionChunkFile> files;
    {
        MutexLocker lock(_chunkcontainer_protect);
        if (InBoth(_downloaded_chunk_file_container, _masked_downloaded_chunk_file_container, key, "downloaded"))
            return eKS_Ok;
        // Two copies of one chunk (the last chunks are handed out twice) must not mix their share files:
        // the second copy is dropped and the first one's save decides.
        if (_saving.count(key) != 0)
            return eKS_Ok;
        SessionChunkFile* chunk = nullptr;
        if (InBoth(_downloading_chunk_file_container, _masked_downloading_chunk_file_container, key, "downloading"))
            chunk = _downloading_chunk_file_container.find(key)->second;
        else if (InBoth(_non_downloaded_chunk_file_container, _masked_non_downloaded_chunk_file_container, key,
                        "pending"))
            chunk = _non_downloaded_chunk_file_container.find(key)->second;
        if (!chunk)
            return missing();
        // The files are written outside the lock, from a copy of the chunk's names, so that the download
        // threads save in parallel; the chunk keeps its place (and the progress) until they are whole.
        files.reset(new SessionChunkFile(_repository, fileid, chunkid, chunk->GetKeys(), _filelog));
        _saving.insert(key);
    }
    // From here until the lock is taken again the chunk object itself must not be touched:
    // ReplaceFileSet or ClearSessionChunkFileSet may delete it meanwhile. That is why a separate
    // object does the writing and the chunk is looked up afresh afterwards.
    files->SetStatus(eCS_Downloaded);
    tKIVStatus st = files->SaveToDisk(chunkdata);

    MutexLocker lock(_chunkcontainer_protect);
    // Given back whatever the outcome of the save, otherwise a later copy of this chunk would be
    // dropped as a duplicate and never written.
    _saving.erase(key);
    // A pause may have sent the chunk back to pending meanwhile; it leaves from wherever it is now.
    SessionChunkFile* chunk = nullptr;
    for (auto views : {std::make_pair(&_downloading_chunk_file_container, &_masked_downloading_chunk_file_container),
                       std::make_pair(&_non_downloaded_chunk_file_container,
                                      &_masked_non_downloaded_chunk_file_container)}) {
        auto it = views.first->find(key);
        if (it == views.first->end())
            continue;
        chunk = it->second;
        views.first->erase(key);
        views.second->erase(key);
        break;
    }
    // The chunk went away during the save, as when the containers were cleared.
    if (!chunk)
        return missing();
    if (st == eKS_Ok) {
        _logged_save_failure = 0;
        if (_filelog)
            _filelog->AppendDebug("Session::ReportDownloadedChunk(" + Ids(fileid, chunkid) + ")!");
        chunk->SetStatus(eCS_Downloaded);
        _downloaded_chunk_file_container.insert(std::make_pair(key, chunk));
        _masked_downloaded_chunk_file_container.insert(std::make_pair(key, chunk));
        return st;
    }
    // When a file is being created, "not found" points to its directory, so the status is changed
    // to say so.
    if (st == eKS_FileNotFoundError)
        st = eKS_DirectoryNotFoundError;
    if (_filelog) {
        // Only a change of reason is logged as an error: three failures in a row with the same
        // status give one error line and two debug lines. A successful save resets the memory, so
        // the next failure is an error line again.
        if (_logged_save_failure.exchange(st) != st)
            _filelog->AppendError("Session::ReportDownloadedChunk: Chunk (" + Ids(fileid, chunkid) +
                                  ") cannot be saved in '" + _repository + "': " + VantoDllImpl::StatusText(st) + " (" +
                                  std::to_string(st) + "). The chunks saved before stay in the session.");
        else
            _filelog->AppendDebug("Session::ReportDownloadedChunk: Chunk (" + Ids(fileid, chunkid) +
                                  ") failed to be saved on disk with reason " + std::to_string(st) + "!");
    }
    // Back to pending for another try. The error counter is not raised here, since the chunk did
    // arrive and only the disk refused it.
    chunk->SetStatus(eCS_NotDownloaded);
    _non_downloaded_chunk_file_container.insert(std::make_pair(key, chunk));
    _masked_non_downloaded_chunk_file_container.insert(std::make_pair(key, chunk));
    return st;
}

// Also true when the mask selects nothing at all; SelectsNoChunk tells the two cases apart.
bool Session::IsDownloadCompleted()
{
    MutexLocker lock(_chunkcontainer_protect);
    return _masked_non_downloaded_chunk_file_container.empty() && _masked_downloading_chunk_file_container.empty();
}

// Progress of the selection in thousandths, rounded down: 1 of 3 chunks gives 333 and 2999 of 3000
// gives 999, so 1000 appears only when all are there. A selection without chunks counts as
// complete, while 0 is answered if no mask has been applied yet.
int Session::DownloadStatus()
{
    MutexLocker lock(_chunkcontainer_protect);
    // 64 bits wide, because done * 1000 would overflow 32 bits from 4294968 chunks on.
    const tUInt64 done = _masked_downloaded_chunk_file_container.size();
    const tUInt64 total = _masked_non_downloaded_chunk_file_container.size() +
                          _masked_downloading_chunk_file_container.size() + done;
    if (total == 0)
        return _selection_applied ? 1000 : 0;
    return static_cast<int>(done * 1000 / total);
}

bool Session::SelectsNoChunk()
{
    MutexLocker lock(_chunkcontainer_protect);
    return _masked_non_downloaded_chunk_file_container.empty() && _masked_downloading_chunk_file_container.empty() &&
           _masked_downloaded_chunk_file_container.empty();
}

// Only a selected pending chunk has an answer; 0xFFFFFFFF stands for any other, including one that
// is downloading at the moment.
tUInt32 Session::GetErrorCounter(tUInt32 fileid, tUInt16 chunkid)
{
    MutexLocker lock(_chunkcontainer_protect);
    auto it = _masked_non_downloaded_chunk_file_container.find(tChunkKey(fileid, chunkid));
    return it == _masked_non_downloaded_chunk_file_container.end() ? 0xFFFFFFFFu : it->second->ErrorCounter();
}

void Session::ResetErrorCounter()
{
    MutexLocker lock(_chunkcontainer_protect);
    for (auto& e : _masked_non_downloaded_chunk_file_container)
        e.second->ResetErrorCounter();
}

// Position of a chunk when the chunks of all files are numbered through in list order. With files
// of 3 and 5 chunks, chunk 2 of the second file is at 3 + 2 = 5. An unknown file, or a chunk id
// past the file's end, gives 0xFFFFFFFF.
tUInt32 Session::GetPos(tUInt32 fileid, tUInt16 chunkid) const
{
    tUInt32 pos = 0;
    MutexLocker lock(_filelist_protect);
    for (const auto& f : _swfilelist) {
        if (f->Id() == fileid)
            return chunkid < f->NbOfChunks() ? pos + chunkid : 0xFFFFFFFFu;
        pos += f->NbOfChunks();
    }
    return 0xFFFFFFFFu;
}

// Counts the full containers, so chunks left out by the mask are included, unlike in
// DownloadStatus.
void Session::Counts(tUInt32* pending, tUInt32* downloading, tUInt32* downloaded)
{
    MutexLocker lock(_chunkcontainer_protect);
    *pending = static_cast<tUInt32>(_non_downloaded_chunk_file_container.size());
    *downloading = static_cast<tUInt32>(_downloading_chunk_file_container.size());
    *downloaded = static_cast<tUInt32>(_downloaded_chunk_file_container.size());
}

// Loads a chunk into the read buffer. It must be downloaded and selected: one the mask leaves out
// is answered with eKS_InternalError even if its files exist. The lock is held during the load so
// that the chunk object cannot be deleted meanwhile.
tKIVStatus Session::FillBuffer(tUInt32 fileid, tUInt16 chunkid)
{
    MutexLocker lock(_chunkcontainer_protect);
    auto it = _masked_downloaded_chunk_file_container.find(tChunkKey(fileid, chunkid));
    if (it == _masked_downloaded_chunk_file_container.end()) {
        if (_filelog)
            _filelog->AppendError("Session::FillBuffer(" + std::to_string(fileid) + "," + std::to_string(chunkid) +
                                  "): Failed to find SessionChunkFile.");
        return eKS_InternalError;
    }
    return it->second->LoadFromDisk(_current_chunkdata);
}

// Opens the file at this list index and returns its first byte; it must come before GetNextSWByte.
// 0xFFFFFFFF stands for a bad index, an empty file and a chunk that cannot be loaded. The read
// position lives in the session without a lock, so there is one read at a time, and a new call
// abandons the former one.
tUInt32 Session::GetFirstSWByte(tUInt32 fileindex)
{
    _current_swfile.reset();
    // The count of an earlier file must not end this one.
    _current_filesizecounter = 0;
    tUInt32 nb;
    {
        MutexLocker lock(_filelist_protect);
        nb = static_cast<tUInt32>(_swfilelist.size());
        if (fileindex < nb) {
            _current_swfile = _swfilelist[fileindex];
            // Taken under the same lock as the file, so that the number belongs to the very list
            // the file came from.
            _current_generation = _fileset_generation;
        }
    }
    if (!_current_swfile) {
        if (_filelog)
            _filelog->AppendError("Session::GetFirstSWByte(" + std::to_string(fileindex) +
                                  "): Failed to find the given fileindex within the list of the session (max index is " +
                                  std::to_string(static_cast<tUInt32>(nb - 1)) + "!");
        return 0xFFFFFFFFu;
    }
    // The empty file stays the current one, so a following GetNextSWByte meets its size of 0 and
    // ends quietly instead of logging incorrect usage.
    if (_current_swfile->Size() == 0)
        return 0xFFFFFFFFu;
    _current_fileid = _current_swfile->Id();
    _current_chunkid = 0;
    if (FillBuffer(_current_fileid, 0) != eKS_Ok) {
        _current_fileid = kNoFileId;
        return 0xFFFFFFFFu;
    }
    _current_readindex = 0;
    const tUInt32 byte = _current_chunkdata.GetValue(0);
    _current_readindex = 1;
    _current_filesizecounter = 1;
    return byte;
}

// Returns the next byte of the file opened by GetFirstSWByte, loading the next chunk when the
// buffer is used up. 0xFFFFFFFF marks the end as well as a failure. Once a read has failed,
// _current_fileid is kNoFileId and further calls log incorrect usage.
tUInt32 Session::GetNextSWByte()
{
    if (!_current_swfile) {
        if (_filelog)
            _filelog->AppendError("Session::GetNextSWByte(): Incorrect usage detected!");
        return 0xFFFFFFFFu;
    }
    // Tested before the generation, so a file that was read to its last byte ends normally even if
    // the list has been replaced since.
    if (_current_filesizecounter >= _current_swfile->Size()) {
        _current_fileid = kNoFileId;
        return 0xFFFFFFFFu;
    }
    // An atomic load instead of the list lock, as this runs for every byte.
    if (_current_fileid != kNoFileId && _fileset_generation.load(std::memory_order_acquire) != _current_generation) {
        // Its chunks went with the list: the read ends here, and says so.
        if (_filelog)
            _filelog->AppendError("Session::GetNextSWByte(): A new file set replaced the list; the read of file " +
                                  std::to_string(_current_swfile->Id()) + " ends after " +
                                  std::to_string(_current_filesizecounter) + " of " +
                                  std::to_string(_current_swfile->Size()) + " bytes.");
        _current_fileid = kNoFileId;
        _current_swfile.reset();
        return 0xFFFFFFFFu;
    }
    if (_current_fileid == kNoFileId) {
        if (_filelog)
            _filelog->AppendError("Session::GetNextSWByte(): Incorrect usage detected!");
        return 0xFFFFFFFFu;
    }
    // The index has passed the last byte of the buffer, kChunkSize - 1. The last chunk of a file
    // may be shorter; there the size test above ends the read first.
    if (_current_readindex > kChunkSize - 1) {
        // Stops a read whose size promises more than its chunks hold, which SetFile does not rule
        // out: with 2 chunks, after chunk 1 the test is 2 >= 2.
        if (static_cast<tUInt32>(_current_chunkid) + 1 >= _current_swfile->NbOfChunks()) {
            _current_fileid = kNoFileId;
            return 0xFFFFFFFFu;
        }
        ++_current_chunkid;
        if (FillBuffer(_current_fileid, _current_chunkid) != eKS_Ok) {
            _current_fileid = kNoFileId;
            return 0xFFFFFFFFu;
        }
        _current_readindex = 0;
    }
    const tUInt32 byte = _current_chunkdata.GetValue(_current_readindex);
    ++_current_readindex;
    ++_current_filesizecounter;
    return byte;
}

// Lists the files of the stored description and the three share files of each chunk, selected or
// not: 4 chunks add 12 paths. Share files are listed whether or not they have been written. It
// takes the chunk lock itself.
std::vector<std::string> Session::FilePaths()
{
    std::vector<std::string> files = SessionMasterFile::BlockPaths(_name, _repository);
    MutexLocker lock(_chunkcontainer_protect);
    for (const tChunkContainer* c : {&_non_downloaded_chunk_file_container, &_downloading_chunk_file_container,
                                     &_downloaded_chunk_file_container})
        for (const auto& e : *c)
            for (unsigned i = 0; i < 3; ++i)
                files.push_back(e.second->FileName(i));
    return files;
}

// Removes unfinished writes whose target is one of the given files or the session's delete note.
// The repository may hold other sessions, whose writes do not match and stay. No write of this
// session may be under way, as its temporary would go too.
unsigned Session::RemoveTemporaries(const std::vector<std::string>& files)
{
    std::unordered_set<std::string> names;
    names.reserve(files.size() + 1);
    // Reduces a path to its file name: "a/b/c" gives "c". Without a slash rfind returns npos, and
    // npos + 1 wraps to 0, which keeps the whole name.
    auto base = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    for (const std::string& f : files)
        names.insert(base(f));
    names.insert(base(SessionDeleteNote::PathFor(_name, _repository)));
    const unsigned removed =
        FileBuffer::RemoveTemporaries(_repository, [&](const std::string& target) { return names.count(target) != 0; });
    if (removed != 0 && _filelog)
        _filelog->AppendInfo("Session: Removed " + std::to_string(removed) + " interrupted writes of session '" +
                             _name + "'.");
    return removed;
}

// Removes the session's files and empties its containers in a fixed order: note, description,
// chunk files, the extra paths, temporaries, and the note last. If stop answers true the rest of
// the files is left to the note and the result is eKS_Ok. The object itself and its file list
// remain usable.
tKIVStatus Session::Delete(const std::function<bool()>& stop, const std::vector<std::string>& also)
{
    // The description goes first, and without it the chunk files cannot be named any more: a note
    // lists every file beforehand, so that a delete cut short is finished by the next kiv_init.
    std::vector<std::string> files = FilePaths();
    // The extra paths belong in the note as well, or a delete cut short would forget them.
    files.insert(files.end(), also.begin(), also.end());
    const std::string note = SessionDeleteNote::PathFor(_name, _repository);
    const tKIVStatus written = files.empty() ? eKS_Ok : SessionDeleteNote::Write(note, files, nullptr);
    // With no files nothing is written although the status is eKS_Ok, so the status alone would
    // not tell whether a note exists.
    const bool noted = !files.empty() && written == eKS_Ok;
    if (written != eKS_Ok && _filelog)
        _filelog->AppendWarning("Session::Delete: The files of session '" + _name + "' could not be noted first (" +
                                VantoDllImpl::StatusText(written) + ", " + std::to_string(written) +
                                "); a delete cut short leaves them to a purge.");
    // Without a note nothing could finish the delete later: it then runs to its end.
    bool cut = noted && stop && stop();
    // The first file that is there and stays: the delete answers it rather than 999.
    tKIVStatus failed = eKS_Ok;
    // Keeps the first failure: a later success does not clear it and a later failure does not
    // replace it. The delete still goes on to the remaining files.
    auto keep = [&failed](tKIVStatus st) {
        if (failed == eKS_Ok)
            failed = st;
    };
    if (!cut)
        keep(SessionMasterFile::Delete(_name, _repository, _filelog));
    // Held until the function returns. FilePaths takes this lock itself, which is one more reason
    // to collect the names before this point.
    MutexLocker lock(_chunkcontainer_protect);
    for (tChunkContainer* c : {&_non_downloaded_chunk_file_container, &_downloading_chunk_file_container,
                               &_downloaded_chunk_file_container}) {
        for (auto& e : *c) {
            // Once cut, the delete stays cut and stop is not asked again. The loop still runs to
            // its end, because the chunk objects have to be freed even when their files stay.
            cut = cut || (noted && stop && stop());
            if (!cut)
                keep(e.second->Delete());
            delete e.second;
        }
        c->clear();
    }
    _masked_non_downloaded_chunk_file_container.clear();
    _masked_downloading_chunk_file_container.clear();
    _masked_downloaded_chunk_file_container.clear();
    for (const std::string& f : also) {
        cut = cut || (noted && stop && stop());
        // A file that is already gone is no failure: the extra paths may name files that the loop
        // above has just removed.
        if (!cut && FileBuffer::SystemCalls().remove(f.c_str()) != 0 && errno != ENOENT)
            keep(FileBuffer::ErrnoToKIVStatus());
    }
    {
        MutexLocker files_lock(_filelist_protect);
        _stored_as.clear();
    }
    // Comes before the clean-up and the removal of the note, as the note is what the next kiv_init
    // works from. Failures met before the cut are not returned either; their files are still
    // listed there.
    if (cut) {
        if (_filelog)
            _filelog->AppendInfo("Session::Delete: The delete of session '" + _name +
                                 "' is cut short by the shutdown; the next kiv_init finishes it.");
        return eKS_Ok;
    }
    // Writes a kill cut short would otherwise stay until a purge.
    RemoveTemporaries(files);
    // Must be tested before the note is removed: while a file remains, the note is the only record
    // of its name.
    if (failed != eKS_Ok) {
        // The note still names what stays: the next kiv_init, or the next delete or fresh start of
        // this name, removes it then.
        if (_filelog)
            _filelog->AppendError("Session::Delete: Files of session '" + _name + "' cannot be removed: " +
                                  VantoDllImpl::StatusText(failed) + " (" + std::to_string(failed) + "); " +
                                  (noted ? "its note stays, for the next kiv_init to finish the delete."
                                         : "they are left to a purge."));
        return failed;
    }
    // A note left behind would take the blocks of the next description stored under this name at
    // the next kiv_init.
    if (noted && FileBuffer::SystemCalls().remove(note.c_str()) != 0 && errno != ENOENT) {
        const tKIVStatus st = FileBuffer::ErrnoToKIVStatus();
        if (_filelog)
            _filelog->AppendError("Session::Delete: The note '" + note + "' of the delete of session '" + _name +
                                  "' cannot be removed: " + VantoDllImpl::StatusText(st) + " (" +
                                  std::to_string(st) + ").");
        return st;
    }
    return eKS_Ok;
}

// Asks for the stored description only; no session is loaded and no chunk file is looked at here.
bool Session::DoesExists(const std::string& name, const std::string& sessionrepository, FileLog* filelog)
{
    return SessionMasterFile::DoesSessionExists(name, sessionrepository, filelog);
}
