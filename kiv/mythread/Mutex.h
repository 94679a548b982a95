// Recursive mutex used for every lock of the library.
#ifndef KIV_MYTHREAD_MUTEX_H
#define KIV_MYTHREAD_MUTEX_H

#include <pthread.h>

class MutexImpl {
public:
    MutexImpl();
    ~MutexImpl();
    void Lock();
    void Unlock();

    // A pthread mutex must stay where it was initialised; a copy of its bytes is not a usable
    // mutex.
    MutexImpl(const MutexImpl&) = delete;
    MutexImpl& operator=(const MutexImpl&) = delete;

private:
    pthread_mutex_t _mutex;
};

class Mutex {
public:
    Mutex();
    ~Mutex();
    void Lock();
    void Unlock();

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

private:
    // Owned: created in the constructor and deleted in the destructor.
    MutexImpl* _impl;
};

// Scoped lock over a Mutex.
class MutexLocker {
public:
    explicit MutexLocker(Mutex& m) : _m(m) { _m.Lock(); }
    ~MutexLocker() { _m.Unlock(); }
    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

private:
    // Held by reference, so the Mutex has to outlive the locker.
    Mutex& _m;
};

#endif
