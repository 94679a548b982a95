/*
 * Writes downloaded chunks in the background, so that the threads receiving them wait only when
 * the queue is full. Save queues a chunk, each writer thread runs Write to hand chunks to their
 * session, and the first failure is kept until TakeFailure collects it. One mutex guards the
 * shared state; _work wakes the writers, _changed wakes callers waiting for room or for writes to
 * end.
 */
#include "priv/ChunkSaver.h"

#include "priv/Doorbell.h"
#include "priv/Session.h"

ChunkSaver::ChunkSaver(size_t capacity, size_t writers, const std::shared_ptr<Doorbell>& done)
    : _capacity(capacity ? capacity : 1), _max_writers(writers ? writers : 1), _done(done), _writing(0), _idle(0),
      _hold(false), _ending(false),
      _failure(eKS_Ok), _failed_fileid(0), _failed_chunkid(0)
{
}

// The hold is lifted because a held writer would never see the queue empty and the joins would
// hang. Queued chunks are still written.
ChunkSaver::~ChunkSaver()
{
    {
        std::lock_guard<std::mutex> lock(_lock);
        _ending = true;
        _hold = false;
    }
    _work.notify_all();
    for (std::thread& w : _writers)
        w.join();
}

void ChunkSaver::Save(const std::shared_ptr<Session>& session, tUInt32 fileid, tUInt16 chunkid,
                      ChunkBuffer& data)
{
    std::unique_lock<std::mutex> lock(_lock);
    _changed.wait(lock, [this] { return _queue.size() < _capacity; });
    std::unique_ptr<ChunkBuffer> taken;
    if (!_spare.empty()) {
        taken = std::move(_spare.back());
        _spare.pop_back();
    } else {
        taken.reset(new ChunkBuffer());
    }
    taken->Swap(data);
    _queue.push_back(Job{session, fileid, chunkid, std::move(taken)});
    // A writer is added only when none is idle: with two allowed, a third pending chunk waits its
    // turn.
    if (_idle == 0 && _writers.size() < _max_writers)
        _writers.emplace_back([this] { Write(); });
    else
        _work.notify_one();
}

void ChunkSaver::Drain()
{
    std::unique_lock<std::mutex> lock(_lock);
    // A chunk being written has already left the queue, so _writing counts too.
    _changed.wait(lock, [this] { return _queue.empty() && _writing == 0; });
}

tKIVStatus ChunkSaver::TakeFailure(tUInt32* fileid, tUInt16* chunkid)
{
    std::lock_guard<std::mutex> lock(_lock);
    const tKIVStatus failure = _failure;
    *fileid = _failed_fileid;
    *chunkid = _failed_chunkid;
    _failure = eKS_Ok;
    return failure;
}

void ChunkSaver::Hold(bool hold)
{
    std::unique_lock<std::mutex> lock(_lock);
    _hold = hold;
    _work.notify_all();
    _changed.wait(lock, [this] { return !_hold || _writing == 0; });
}

size_t ChunkSaver::Queued()
{
    std::lock_guard<std::mutex> lock(_lock);
    return _queue.size();
}

void ChunkSaver::Write()
{
    std::unique_lock<std::mutex> lock(_lock);
    for (;;) {
        ++_idle;
        _work.wait(lock, [this] { return (!_queue.empty() && !_hold) || (_ending && _queue.empty()); });
        --_idle;
        if (_queue.empty())
            return;
        Job job = std::move(_queue.front());
        _queue.pop_front();
        ++_writing;
        _changed.notify_all();
        lock.unlock();
        const tKIVStatus st = job.session->ReportDownloadedChunk(job.fileid, job.chunkid, *job.data);
        // Dropped before relocking: if this is the last reference, the session is destroyed
        // outside the lock.
        job.session.reset();
        lock.lock();
        --_writing;
        if (st != eKS_Ok && _failure == eKS_Ok) {
            _failure = st;
            _failed_fileid = job.fileid;
            _failed_chunkid = job.chunkid;
        }
        if (_spare.size() < _capacity)
            _spare.push_back(std::move(job.data));
        _changed.notify_all();
        if (_done)
            _done->Ring();
    }
}
