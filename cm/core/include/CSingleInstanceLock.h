#ifndef CSINGLEINSTANCELOCK_H
#define CSINGLEINSTANCELOCK_H

#include "cmcore_global.h"

#include <QString>

// One instance per user and name: an flock on "<endpoint folder>/<name>.lock". The kernel drops the
// lock when the holder dies, so a killed instance never blocks the next start.
class CMCORE_EXPORT CSingleInstanceLock
{
public:
    explicit CSingleInstanceLock(const QString& name);
    ~CSingleInstanceLock();
    CSingleInstanceLock(const CSingleInstanceLock&) = delete;
    CSingleInstanceLock& operator=(const CSingleInstanceLock&) = delete;

    // Takes the lock when free; true while this object holds it.
    bool tryLock();
    bool isLocked() const { return m_fd >= 0; }
    void unlock();
    QString name() const { return m_name; }
    // Why the last tryLock failed for a reason other than another holder (empty otherwise).
    QString lastError() const { return m_error; }

private:
    QString m_name;
    QString m_error;
    int m_fd = -1;
};

#endif // CSINGLEINSTANCELOCK_H
