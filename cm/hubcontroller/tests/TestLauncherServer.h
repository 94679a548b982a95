#ifndef TESTLAUNCHERSERVER_H
#define TESTLAUNCHERSERVER_H

#include <IPCServer.h>

#include <QtCore/QStringList>

// The launcher's server "applicationcontroller" in the test's runtime folder: records the client
// names that announce themselves and pushes the launcher's reports on command.
class TestLauncherServer : public QObject
{
    Q_OBJECT
public:
    explicit TestLauncherServer(QObject *parent = nullptr);

    bool listen();
    QStringList clientInits() const { return m_clientInits; }
    // The type of every request received, in order.
    QStringList requests() const { return m_requests; }
    // Spins the event loop until a client has announced itself.
    bool waitForClient(int timeoutMs = 60000);
    void pushUnplug();
    void pushQuit();

private:
    void push(const char *type);

    IPCServer m_server;
    QStringList m_clientInits;
    QStringList m_requests;
};

#endif // TESTLAUNCHERSERVER_H
