#ifndef CSYSTEMEVENTLISTENER_H
#define CSYSTEMEVENTLISTENER_H

#include "cmcore_global.h"

#include <QtCore/QObject>

#include <memory>

class CSystemEventBackend;

// Sleep, wake and user-switch events of the machine, for the GUI host and the launcher.
// Used on the GUI thread.
class CMCORE_EXPORT CSystemEventListener : public QObject
{
    Q_OBJECT
public:
    static CSystemEventListener *instance();
    ~CSystemEventListener() override;

    // The back end used from the next start on (the listener owns it); null goes back to logind on
    // the system bus. A running listener is stopped first.
    void setBackend(std::unique_ptr<CSystemEventBackend> backend);
    CSystemEventBackend *backend() const { return m_backend.get(); }
    bool isStarted() const { return m_started; }

    // Test support: stopped, no receivers, the default back end.
    static void resetForTesting();

public slots:
    // With reportLogon true, userLogon(true) follows the start and every return of the session.
    void start(bool reportLogon);
    void stop();

signals:
    void userLogon(bool loggedOn);
    // false: the machine goes to sleep (it waits until the receivers return); true: it has woken.
    void powerEvent(bool on);
    void userSwitch(bool active);

private slots:
    void onPrepareForSleep(bool goingToSleep);
    void onSessionActiveChanged(bool active);

private:
    CSystemEventListener();

    std::unique_ptr<CSystemEventBackend> m_backend;
    bool m_started = false;
    bool m_reportLogon = false;
    bool m_unreachableLogged = false;
};

#endif // CSYSTEMEVENTLISTENER_H
