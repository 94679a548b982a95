// One downloaded chunk stored as three share files named by three random keys.
#ifndef KIV_TARN_SESSIONCHUNKFILE_H
#define KIV_TARN_SESSIONCHUNKFILE_H

#include <atomic>
#include <string>

#include "kivstatus.h"
#include "kivtypes.h"

class ChunkBuffer;
class FileLog;

struct tMyKey {
    tByte data[20];
};

// Three 20-byte keys; wiped when destroyed.
class Key {
public:
    Key();
    Key(const Key& other);
    Key& operator=(const Key& other);
    ~Key();

    tByte* Get(unsigned int index) { return _value[index].data; }
    const tByte* Get(unsigned int index) const { return _value[index].data; }
    std::string AsciiGet(unsigned int index) const;
    void Randomize(unsigned int index);

private:
    tMyKey* _value;
};

enum tChunkStatus { eCS_Unknown = 1, eCS_NotDownloaded = 2, eCS_Downloading = 3, eCS_Downloaded = 4 };

class SessionChunkFile {
public:
    static constexpr tUInt32 kFileSize = 65582;

    SessionChunkFile(const std::string& repository, unsigned int fileid, unsigned short chunkid, FileLog* filelog);
    SessionChunkFile(const std::string& repository, unsigned int fileid, unsigned short chunkid, const Key& keys,
                     FileLog* filelog);

    // Draws share names no file has yet: 999, or why the repository cannot hold them (1010 when a
    // component of the repository's path is not a folder).
    tKIVStatus Instanciate();
    tKIVStatus SaveToDisk(const ChunkBuffer& chunkdata);
    tKIVStatus LoadFromDisk(ChunkBuffer& chunkdata);
    // 999, or the failure of the first share that is there and cannot be removed.
    tKIVStatus Delete();
    bool InstanciateOnDisk();
    bool CheckExistence();
    // Renames each share that is there but is no regular file or cannot be opened to "<name>.corrupt",
    // so that the chunk can be saved again; the number set aside.
    unsigned SetAsideUnusableShares();

    const Key& GetKeys() const { return _keys; }
    tUInt32 FileId() const { return _fileid; }
    tUInt16 ChunkId() const { return _chunkid; }
    tChunkStatus GetStatus() const { return _status; }
    void SetStatus(tChunkStatus status) { _status = status; }
    void IncError() { ++_error_counter; }
    void ResetErrorCounter() { _error_counter = 0; }
    tUInt32 ErrorCounter() const { return _error_counter; }
    std::string FileName(unsigned int index) const;

    static void ResetCounters();
    static tUInt32 MissingFileCounter();
    static tUInt32 CorruptedFileCounter();

private:
    std::string _repository;
    tUInt32 _fileid;
    tUInt16 _chunkid;
    Key _keys;
    FileLog* _filelog;
    tChunkStatus _status;
    tUInt32 _error_counter;

    static std::atomic<tUInt32> _missing_session_file_counter;
    static std::atomic<tUInt32> _corrupted_session_file_counter;
};

#endif
