#ifndef CSYSTEMEVENTBACKEND_H
#define CSYSTEMEVENTBACKEND_H

#include "cmcore_global.h"

#include <QtCore/QObject>

// Where the system events come from: the login manager on Linux, a fake in tests.
class CMCORE_EXPORT CSystemEventBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~CSystemEventBackend() override;

    // Begins watching and holds back sleep until allowSleep(); false when the source is not reachable,
    // in which case no signal follows.
    virtual bool start() = 0;
    virtual void stop() = 0;
    // The receivers of the going-to-sleep event have returned: the machine may sleep now.
    virtual void allowSleep() = 0;

signals:
    // true: about to sleep; false: woken (sleep is held back again before this is emitted).
    void prepareForSleep(bool goingToSleep);
    // The process's own session became active or inactive.
    void sessionActiveChanged(bool active);
};

#endif // CSYSTEMEVENTBACKEND_H
