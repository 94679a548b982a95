// One download of one file set: its files, its chunks by download state, and the read-back cursor.
#ifndef KIV_TARN_SESSION_H
#define KIV_TARN_SESSION_H

#include <atomic>
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kivstatus.h"
#include "kivtypes.h"
#include "mymem/ChunkBuffer.h"
#include "mythread/Mutex.h"
#include "priv/SessionChunkFile.h"

class FileLog;

// A fresh NUL-terminated copy; the caller owns it (delete[]).
char* mystrdup(const char* model);

class SWFile {
public:
    SWFile(tUInt32 fileid, const std::string& filename, tUInt32 filesize, tUInt32 filechunknb, tUInt32 fileversion,
           tUInt32 globalversion)
        : _id(fileid), _filename(filename), _size(filesize), _nbofchunks(filechunknb), _version(fileversion),
          _global_version(globalversion)
    {
    }
    tUInt32 Id() const { return _id; }
    const std::string& Filename() const { return _filename; }
    tUInt32 Size() const { return _size; }
    tUInt32 NbOfChunks() const { return _nbofchunks; }
    tUInt32 Version() const { return _version; }
    tUInt32 GlobalVersion() const { return _global_version; }

private:
    const tUInt32 _id;
    const std::string _filename;
    const tUInt32 _size;
    const tUInt32 _nbofchunks;
    const tUInt32 _version;
    const tUInt32 _global_version;
};

class Session {
public:
    typedef std::pair<tUInt32, tUInt16> tChunkKey;
    // Ordered by key, with the k-th entry found in logarithmic time for the random hand-out.
    typedef __gnu_pbds::tree<tChunkKey, SessionChunkFile*, std::less<tChunkKey>, __gnu_pbds::rb_tree_tag,
                             __gnu_pbds::tree_order_statistics_node_update>
        tChunkContainer;

    // Largest description SaveToDisk writes and Restore reads.
    static constexpr tUInt32 kMaxFiles = 49156;

    Session();
    ~Session();

    void SetName(const std::string& name) { _name = name; }
    void SetRepository(const std::string& repository) { _repository = repository; }
    void SetFileLog(FileLog* filelog) { _filelog = filelog; }
    const std::string& Name() const { return _name; }
    const std::string& Repository() const { return _repository; }
    std::string FileSetDescription() const;
    tUInt32 GlobalVersion() const;
    // New: built from a file set the server sent in this process, not as it was restored. A file set
    // received over a restored session makes it new again.
    bool IsNew() const;
    void SetOld();
    // The name under which the session's file set and chunks are stored as they are now: set by a save
    // and a restore, empty before and once a new file set has replaced them.
    std::string StoredAs() const;

    bool SetFileSetDescription(const std::string& description);
    // Puts a new file set in place of the current one at once (the link thread does it while the
    // caller's thread reads the list): its description, then its records up to the first one that
    // cannot be held (*taken of them). The pending chunks start afresh; a read in progress ends.
    // *refused, when given, says why a record could not be held: 1009 for an incoherent one, else the
    // status of naming its chunks in the repository (1010 when the repository is not a folder).
    bool ReplaceFileSet(const std::string& description, const std::vector<SWFile>& files, size_t* taken,
                        tKIVStatus* refused = nullptr);
    bool AddFile(tUInt32 fileid, const std::string& filename, tUInt32 filesize, tUInt32 filechunknb,
                 tUInt32 fileversion, tUInt32 globalversion);
    bool SetFile(tUInt32 fileid, const std::string& filename, tUInt32 filesize, tUInt32 nbofchunk, tUInt32 fileversion,
                 tUInt32 globalversion);
    // A chunk of a stored session; with check, its shares are read back and a whole chunk counts
    // downloaded, without, it is only named (for a delete or a version check).
    bool SetSessionChunkFile(tUInt32 fileid, tUInt16 chunkid, const Key& keys, bool check = true);

    // The file list may be replaced by another thread at any time: a file is handed out as a shared
    // reference that outlives the list it came from.
    tUInt32 GetFileNb() const;
    std::shared_ptr<const SWFile> GetFile(tUInt32 index) const;
    std::shared_ptr<const SWFile> FindFile(tUInt32 fileid) const;
    void ClearFileSet();
    void ClearSessionChunkFileSet();

    tKIVStatus GetFileList(unsigned int* file_nb, char** description, char*** filename_list,
                           unsigned int** file_size, unsigned int** file_version, unsigned int* version);
    void ApplyFileMask(const char* file_mask);
    tUInt32 IsFileFiltered(tUInt32 file_id, const char* file_mask) const;

    bool GetRandomChunkForDownload(tUInt32* fileid, tUInt16* chunkid);
    bool ReportFailedChunk(tUInt32 fileid, tUInt16 chunkid);
    // Saves the chunk's files and counts it downloaded; safe from several threads at once (the files
    // are written outside the session lock).
    tKIVStatus ReportDownloadedChunk(tUInt32 fileid, tUInt16 chunkid, const ChunkBuffer& chunkdata);
    bool IsDownloadCompleted();
    // Per mille of the selected chunks on disk. Once a mask is applied, a selection without any chunk
    // (nothing selected, or only empty files) is complete: 1000.
    int DownloadStatus();
    // The applied mask selects no chunk at all.
    bool SelectsNoChunk();
    tUInt32 GetErrorCounter(tUInt32 fileid, tUInt16 chunkid);
    void ResetErrorCounter();
    tUInt32 GetPos(tUInt32 fileid, tUInt16 chunkid) const;

    // The read-back cursor, for the caller's thread. A new file set ends a read in progress: the next
    // byte is 0xFFFFFFFF, before the file's size is reached, and an ERROR line says why.
    tUInt32 GetFirstSWByte(tUInt32 fileindex);
    tUInt32 GetNextSWByte();
    tKIVStatus FillBuffer(tUInt32 fileid, tUInt16 chunkid);

    // stop, asked between removals once the delete's note is written, cuts the delete short: the note
    // stays for the next kiv_init to finish. also names further files of the session (those its stored
    // description names when a new file set has replaced them in memory), noted and removed with it.
    tKIVStatus Delete(const std::function<bool()>& stop = nullptr, const std::vector<std::string>& also = {});
    // Every file the session's description and chunks name (description blocks 0 to 16 at least).
    std::vector<std::string> FilePaths();
    // Removes the interrupted writes of those files and of the session's delete note; how many.
    unsigned RemoveTemporaries(const std::vector<std::string>& files);
    // Number of chunks in each state (pending, downloading, downloaded), unmasked.
    void Counts(tUInt32* pending, tUInt32* downloading, tUInt32* downloaded);

    bool SaveToDisk();
    // A description that cannot be read is moved aside (*moved_aside true) and its status returned.
    // Without check_chunks the chunks are named but their shares not read (see SetSessionChunkFile).
    static tKIVStatus Restore(Session** newsession, const std::string& name, const std::string& sessionrepository,
                              FileLog* filelog, bool* moved_aside = nullptr, bool check_chunks = true);
    static bool DoesExists(const std::string& name, const std::string& sessionrepository, FileLog* filelog);
    // Removes the stored session of that name as a delete does, its note first, naming its files from
    // its description: 999, also when the description cannot be read (moved aside, its chunk files
    // left to a purge); 1013 when none is stored; else the failure that leaves its files in place.
    static tKIVStatus DeleteStored(const std::string& name, const std::string& sessionrepository, FileLog* filelog,
                                   const std::function<bool()>& stop = nullptr);

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    typedef std::vector<std::shared_ptr<const SWFile>> tFileList;
    // A copy of the current list, taken under its lock.
    tFileList Files() const;
    // Makes the pending chunks of a file that are not there yet; under _chunkcontainer_protect.
    tKIVStatus MakeChunksLocked(const SWFile& file);
    // Moves key from one pair of views to another; checks that both views agree.
    bool InBoth(tChunkContainer& a, tChunkContainer& b, const tChunkKey& key, const char* what);

    std::string _name;
    std::string _file_set_description;
    tUInt32 _globalversion;
    tChunkContainer _non_downloaded_chunk_file_container;
    tChunkContainer _downloading_chunk_file_container;
    tChunkContainer _downloaded_chunk_file_container;
    tChunkContainer _masked_non_downloaded_chunk_file_container;
    tChunkContainer _masked_downloading_chunk_file_container;
    tChunkContainer _masked_downloaded_chunk_file_container;
    Mutex _chunkcontainer_protect;
    // Chunks whose files are being written.
    std::set<tChunkKey> _saving;
    // The file list, its description and global version, under _filelist_protect; taken after
    // _chunkcontainer_protect, never before. Every change of the list counts one more generation.
    tFileList _swfilelist;
    mutable Mutex _filelist_protect;
    std::atomic<tUInt32> _fileset_generation;
    std::string _repository;
    FileLog* _filelog;
    tUInt32 _current_fileid;
    tUInt16 _current_chunkid;
    ChunkBuffer _current_chunkdata;
    tUInt32 _current_readindex;
    std::shared_ptr<const SWFile> _current_swfile;
    tUInt32 _current_generation;
    tUInt32 _current_filesizecounter;
    // Both under _filelist_protect: a file set arrives on the link's thread.
    bool _isnew;
    std::string _stored_as;
    // A download's mask has been applied to the current file set (under _chunkcontainer_protect).
    bool _selection_applied;
    // The status of the chunk save failure last logged; 0 once a save succeeds again. A full or
    // read-only disk fails every chunk in flight the same way: the first one says why.
    std::atomic<int> _logged_save_failure{0};
};

#endif
