/*
 * Wraps a recursive pthread mutex: a thread that holds it may lock it again, and has to unlock it
 * as many times before another thread gets in.
 */
#include "Mutex.h"

MutexImpl::MutexImpl()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

MutexImpl::~MutexImpl() { pthread_mutex_destroy(&_mutex); }
void MutexImpl::Lock() { pthread_mutex_lock(&_mutex); }
void MutexImpl::Unlock() { pthread_mutex_unlock(&_mutex); }

Mutex::Mutex() : _impl(new MutexImpl) {}
Mutex::~Mutex() { delete _impl; }
void Mutex::Lock() { _impl->Lock(); }
void Mutex::Unlock() { _impl->Unlock(); }
