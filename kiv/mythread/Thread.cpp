/*
 * Runs a derived class's Execute on a joinable POSIX thread and lets other threads follow it
 * through a polled state value. Start stores the argument and creates the thread, Body runs the
 * three hooks and ends in FINISHED_STATE, and Join waits for the thread to end. The shared fields
 * live in ThreadImpl, each behind its own mutex. The destructor does not join, so the owner must
 * call Join before destroying a started object.
 */
#include "Thread.h"

#include <cstring>
#include <ctime>
#include <exception>
#include <sstream>

namespace {
pthread_t noThread()
{
    // POSIX reserves no invalid pthread_t, so a value with all bits set marks an id that was not
    // assigned yet.
    pthread_t id;
    std::memset(&id, 0xFF, sizeof id);
    return id;
}
bool isNoThread(pthread_t id)
{
    pthread_t none = noThread();
    return std::memcmp(&id, &none, sizeof id) == 0;
}
} // namespace

ThreadImpl::ThreadImpl() : _arg(nullptr), _id(noThread()), _state(INITIALIZED_STATE) {}
ThreadImpl::~ThreadImpl() = default;
void ThreadImpl::Join() {}

Thread::Thread() : _threadimpl(new ThreadImpl) {}
Thread::~Thread() { delete _threadimpl; }

void Thread::PreProcess(void*) {}
void Thread::PostProcess(void*) {}

tState Thread::State() const
{
    MutexLocker lock(_threadimpl->_state_mutex);
    return _threadimpl->_state;
}

void Thread::SetState(tState state)
{
    MutexLocker lock(_threadimpl->_state_mutex);
    _threadimpl->_state = state;
}

void Thread::Start(void* arg)
{
    tState state = State();
    // A new run may follow only after FINISHED_STATE. It overwrites _id, so the earlier thread has
    // to be joined before that.
    if (state != INITIALIZED_STATE && state != FINISHED_STATE)
        throw ThreadException("Tried to start or restart an already running thread.");
    {
        MutexLocker lock(_threadimpl->_arg_mutex);
        _threadimpl->_arg = arg;
    }
    {
        MutexLocker lock(_threadimpl->_exception_mutex);
        _threadimpl->_exception_text.clear();
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
    int rc;
    {
        // Holding the state mutex across pthread_create makes the new thread wait in its first
        // State() call until _id and RUNNING_STATE are set. Otherwise Argument() in Body could
        // still see INITIALIZED_STATE and throw outside the try block.
        MutexLocker lock(_threadimpl->_state_mutex);
        pthread_t id;
        rc = pthread_create(&id, &attr, &Thread::Body, this);
        if (rc == 0) {
            MutexLocker idLock(_threadimpl->_id_mutex);
            _threadimpl->_id = id;
            _threadimpl->_state = RUNNING_STATE;
        }
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::ostringstream text;
        text << "Failed to start the thread. (pthread_create returned code is " << rc << ").";
        throw ThreadException(text.str());
    }
}

void* Thread::Body(void* self)
{
    Thread* thread = static_cast<Thread*>(self);
    void* arg = thread->Argument();
    while (thread->State() != RUNNING_STATE)
        Yield();
    // An exception must not end the host process: keep its text for the owner's log.
    std::string text;
    // PostProcess is skipped when PreProcess or Execute throws. ThreadException does not derive
    // from std::exception, so it needs a handler of its own.
    try {
        thread->PreProcess(arg);
        thread->Execute(arg);
        thread->PostProcess(arg);
    } catch (const ThreadException& e) {
        text = e.Description();
    } catch (const std::exception& e) {
        text = e.what();
        // Empty text stands for "no exception" below, so an empty what() gets a substitute.
        if (text.empty())
            text = "std::exception";
    } catch (...) {
        text = "unknown exception";
    }
    if (!text.empty()) {
        MutexLocker lock(thread->_threadimpl->_exception_mutex);
        thread->_threadimpl->_exception_text = text;
    }
    // Set last, so that whoever sees FINISHED_STATE finds the exception text already stored.
    thread->SetState(FINISHED_STATE);
    return nullptr;
}

std::string Thread::ExceptionText() const
{
    MutexLocker lock(_threadimpl->_exception_mutex);
    return _threadimpl->_exception_text;
}

pthread_t Thread::Id() const
{
    if (State() == INITIALIZED_STATE)
        throw ThreadException("Thread ID not available since not yet running.");
    MutexLocker lock(_threadimpl->_id_mutex);
    return _threadimpl->_id;
}

void* Thread::Argument() const
{
    if (State() == INITIALIZED_STATE)
        throw ThreadException("Thread Argument not available since not yet started.");
    MutexLocker lock(_threadimpl->_arg_mutex);
    return _threadimpl->_arg;
}

void Thread::Join()
{
    pthread_t id = Id();
    if (isNoThread(id))
        throw ThreadException("Attempting to join a not started thread.");
    int rc = pthread_join(id, nullptr);
    if (rc != 0) {
        std::ostringstream text;
        text << "Attempting to join thread " << reinterpret_cast<void*>(id) << " but failed on error " << rc << ".";
        throw ThreadException(text.str());
    }
}

void Thread::Stop()
{
    // Blocks the calling thread, polling about once a millisecond, until the state changes, as
    // Resume does from another thread.
    SetState(STOPPED_STATE);
    while (State() == STOPPED_STATE)
        Yield();
}

void Thread::Resume()
{
    MutexLocker lock(_threadimpl->_state_mutex);
    // Test and change happen under one lock, so the state cannot move in between.
    if (_threadimpl->_state != STOPPED_STATE)
        throw ThreadException("Tried to resume a not stopped thread.");
    _threadimpl->_state = RUNNING_STATE;
}

void Thread::Wait(unsigned seconds)
{
    SetState(SLEEPING_STATE);
    Sleep(seconds);
    SetState(RUNNING_STATE);
}

void Thread::WaitMs(unsigned milliseconds)
{
    SetState(SLEEPING_STATE);
    SleepMs(milliseconds);
    SetState(RUNNING_STATE);
}

bool Thread::equal(pthread_t a, pthread_t b) { return pthread_equal(a, b) != 0; }

void Thread::SleepMs(unsigned milliseconds)
{
    timespec ts;
    // tv_nsec must stay below one billion, so whole seconds are split off: 2500 ms gives 2 s and
    // 500000000 ns.
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // An interrupted wait returns early, as documented.
    nanosleep(&ts, nullptr);
}

int Thread::Sleep(unsigned seconds)
{
    timespec ts;
    ts.tv_sec = seconds;
    ts.tv_nsec = 0;
    return nanosleep(&ts, nullptr) == 0 ? 0 : -1;
}

// A real sleep keeps the polling loops from occupying a processor.
void Thread::Yield() { SleepMs(1); }

pthread_t Thread::SelfId() { return pthread_self(); }
