#ifndef CDEVMGRTHREAD_H
#define CDEVMGRTHREAD_H

#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QThread>

// The device thread: its event loop hosts the device manager and relays the manager's reports to
// the thread this object lives on.
class CDevMgrThread : public QThread
{
    Q_OBJECT
public:
    explicit CDevMgrThread(QObject *parent = nullptr);
    // Only after the thread has ended (see stop()); waits for it otherwise.
    ~CDevMgrThread() override;

    // A check asked for before the manager is up is kept and run once it is, never dropped.
    void checkDevice();
    void clearDevice();
    bool hasDevice();

    // Ends the event loop and waits up to the deadline for the thread to end (the manager's Clear
    // waits for its watch thread, which may be inside an eject). True when the thread has ended.
    bool stop(int deadlineMs);

signals:
    void DeviceAdd(int type, QString strName);
    void DeviceRemove(int type, QString strName);
    void check();
    void clear();

protected:
    void run() override;

private:
    QMutex m_lock;
    bool m_managerUp = false;
    bool m_checkPending = false;
};

#endif // CDEVMGRTHREAD_H
