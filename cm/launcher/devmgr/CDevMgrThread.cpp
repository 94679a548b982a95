/*
 * Runs the device manager on a thread of its own: run() creates it there, connects the signals
 * both ways, initializes it, serves the event loop, and then clears and destroys it. checkDevice()
 * and run() share two flags under m_lock.
 */
#include "CDevMgrThread.h"

#include "CDevMgr.h"

#include "CLogFile.h"

#define LOG CLogFile("devmgr/cdevmgrthread", __FUNCTION__)

CDevMgrThread::CDevMgrThread(QObject *parent)
    : QThread(parent)
{
}

CDevMgrThread::~CDevMgrThread()
{
    if (isRunning()) {
        quit();
        wait();
    }
}

bool CDevMgrThread::stop(int deadlineMs)
{
    quit();
    return wait(deadlineMs);
}

void CDevMgrThread::checkDevice()
{
    QMutexLocker lock(&m_lock);
    if (!m_managerUp) {
        m_checkPending = true;
        return;
    }
    emit check();
}

void CDevMgrThread::clearDevice()
{
    emit clear();
}

bool CDevMgrThread::hasDevice()
{
    LOG << "hasDevice";
    CDevMgr *manager = CDevMgr::existingInstance();
    return manager && manager->hasDevice();
}

void CDevMgrThread::run()
{
    CDevMgr *manager = CDevMgr::Instance();
    connect(manager, &CDevMgr::DeviceAdd, this, &CDevMgrThread::DeviceAdd);
    connect(manager, &CDevMgr::DeviceRemove, this, &CDevMgrThread::DeviceRemove);
    connect(this, &CDevMgrThread::check, manager, &CDevMgr::check);
    connect(this, &CDevMgrThread::clear, manager, &CDevMgr::clearDevice);
    manager->Init();
    bool pending = false;
    {
        // Raising m_managerUp and collecting m_checkPending in one locked step leaves no gap in
        // which a request could be stored after the last look. Several early requests become one
        // check, run after the lock is released.
        QMutexLocker lock(&m_lock);
        m_managerUp = true;
        pending = m_checkPending;
        m_checkPending = false;
    }
    if (pending)
        manager->check();
    exec();
    manager->Clear();
    CDevMgr::Destroy();
}
