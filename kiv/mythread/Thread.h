// Base class of the library's worker threads: a small polled state machine over a POSIX thread.
#ifndef KIV_MYTHREAD_THREAD_H
#define KIV_MYTHREAD_THREAD_H

#include <pthread.h>
#include <string>

#include "mythread/Mutex.h"
#include "mythread/ThreadException.h"

enum tState {
    UNDEFINED_STATE = 0,
    INITIALIZED_STATE = 1,
    RUNNING_STATE = 2,
    SLEEPING_STATE = 6,
    STOPPED_STATE = 512,
    FINISHED_STATE = 32768
};

class ThreadImpl {
public:
    ThreadImpl();
    virtual ~ThreadImpl();
    virtual void Join();

    ThreadImpl(const ThreadImpl&) = delete;
    ThreadImpl& operator=(const ThreadImpl&) = delete;

private:
    friend class Thread;
    void* _arg;
    pthread_t _id;
    tState _state;
    Mutex _arg_mutex;
    Mutex _id_mutex;
    Mutex _state_mutex;
    // Text of an exception that left the thread body.
    std::string _exception_text;
    Mutex _exception_mutex;
};

class Thread {
public:
    Thread();
    virtual ~Thread();
    virtual void Join();

    void Start(void* arg);
    tState State() const;
    pthread_t Id() const;
    void* Argument() const;
    void Stop();
    void Resume();
    void Wait(unsigned seconds);
    void WaitMs(unsigned milliseconds);
    // Text of the exception that ended the last run of the body; empty when none did.
    std::string ExceptionText() const;

    static bool equal(pthread_t a, pthread_t b);
    static void SleepMs(unsigned milliseconds);
    static int Sleep(unsigned seconds);
    static void Yield();
    static pthread_t SelfId();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Whether the thread has reached the point where it takes requests; a starter waits for it.
    virtual bool IsReady() const { return true; }

protected:
    virtual void PreProcess(void* arg);
    virtual void Execute(void* arg) = 0;
    virtual void PostProcess(void* arg);

private:
    static void* Body(void* self);
    void SetState(tState state);
    ThreadImpl* _threadimpl;
};

#endif
