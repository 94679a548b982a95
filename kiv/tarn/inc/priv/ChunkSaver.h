// Writes finished chunks into their session off the download connections, so that a connection asks
// for its next chunk while the last one is written. One writer thread takes the chunks in the order
// they come; at most `capacity` wait, and a connection handing in one more waits for room. A chunk
// counts as downloaded only once its files are whole, as when the connection saved it itself.
#ifndef KIV_TARN_CHUNKSAVER_H
#define KIV_TARN_CHUNKSAVER_H

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kivstatus.h"
#include "kivtypes.h"
#include "mymem/ChunkBuffer.h"

class Doorbell;
class Session;

class ChunkSaver {
public:
    // `done` is rung after every save. The writer starts with the first chunk.
    ChunkSaver(size_t capacity, const std::shared_ptr<Doorbell>& done);
    // Writes what is queued, then ends the writer.
    ~ChunkSaver();

    // Queues a copy of the chunk for the session.
    void Save(const std::shared_ptr<Session>& session, tUInt32 fileid, tUInt16 chunkid, const ChunkBuffer& data);
    // Waits until every chunk queued so far is written.
    void Drain();
    // The first save that failed since the last call (eKS_Ok: none), with its chunk.
    tKIVStatus TakeFailure(tUInt32* fileid, tUInt16* chunkid);

    // Test seam: while held, the writer takes no chunk (the queue fills up); Hold(true) returns once
    // the chunk being written, if any, is whole.
    void Hold(bool hold);
    size_t Queued();

    ChunkSaver(const ChunkSaver&) = delete;
    ChunkSaver& operator=(const ChunkSaver&) = delete;

private:
    struct Job {
        std::shared_ptr<Session> session;
        tUInt32 fileid;
        tUInt16 chunkid;
        std::unique_ptr<ChunkBuffer> data;
    };
    void Write();

    const size_t _capacity;
    std::shared_ptr<Doorbell> _done;
    std::mutex _lock;
    std::condition_variable _changed;
    std::deque<Job> _queue;
    // Buffers of written chunks, for the next ones (no allocation per chunk once warm).
    std::vector<std::unique_ptr<ChunkBuffer>> _spare;
    bool _writing;
    bool _hold;
    bool _ending;
    tKIVStatus _failure;
    tUInt32 _failed_fileid;
    tUInt16 _failed_chunkid;
    std::thread _writer;
};

#endif
