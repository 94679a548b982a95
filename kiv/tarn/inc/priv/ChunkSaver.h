// Writes finished chunks into their session off the download connections, so that a connection asks
// for its next chunk while the last one is written. Writer threads (at most `writers`, started as the
// chunks come faster than the running ones write them) take the chunks in the order they come; at
// most `capacity` wait, and a connection handing in one more waits for room. A chunk counts as
// downloaded only once its files are whole, as when the connection saved it itself.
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
    // `done` is rung after every save.
    ChunkSaver(size_t capacity, size_t writers, const std::shared_ptr<Doorbell>& done);
    // Writes what is queued, then ends the writers.
    ~ChunkSaver();

    // Queues the chunk for the session: takes data's contents, leaving a spare buffer's in their place.
    void Save(const std::shared_ptr<Session>& session, tUInt32 fileid, tUInt16 chunkid, ChunkBuffer& data);
    // Waits until every chunk queued so far is written.
    void Drain();
    // The first save that failed since the last call (eKS_Ok: none), with its chunk.
    tKIVStatus TakeFailure(tUInt32* fileid, tUInt16* chunkid);

    // Test seam: while held, the writers take no chunk (the queue fills up); Hold(true) returns once
    // the chunks being written, if any, are whole.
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
    const size_t _max_writers;
    std::shared_ptr<Doorbell> _done;
    std::mutex _lock;
    // For the writers: a chunk queued, the hold lifted, the end. One writer is woken a chunk.
    std::condition_variable _work;
    // For the connections and Drain/Hold: room in the queue, a chunk written.
    std::condition_variable _changed;
    std::deque<Job> _queue;
    // Buffers of written chunks, for the next ones (no allocation per chunk once warm).
    std::vector<std::unique_ptr<ChunkBuffer>> _spare;
    // Writers writing a chunk, and waiting for one.
    size_t _writing;
    size_t _idle;
    bool _hold;
    bool _ending;
    tKIVStatus _failure;
    tUInt32 _failed_fileid;
    tUInt16 _failed_chunkid;
    std::vector<std::thread> _writers;
};

#endif
