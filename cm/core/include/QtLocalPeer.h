#ifndef QTLOCALPEER_H
#define QTLOCALPEER_H

#include "cmcore_global.h"

#include "CSingleInstanceLock.h"

#include <QObject>
#include <QString>

class IPCServer;

// Single instance per user and id. The first process to ask isClient() takes the id's lock and keeps
// it while this object lives; later processes are clients and hand their text to it. isClient() and
// sendMessage() are plain socket calls that work before an application object exists.
class CMCORE_EXPORT QtLocalPeer : public QObject
{
    Q_OBJECT
public:
    // An empty id means the executable's name.
    explicit QtLocalPeer(QObject* parent = nullptr, const QString& id = QString());
    ~QtLocalPeer() override;

    bool isClient();
    // True when the running instance acknowledged the text within timeoutMs.
    bool sendMessage(const QString& message, int timeoutMs);
    // Serves the peer's socket (needs the application object); false when another instance runs.
    bool startListen();
    QString applicationId() const { return m_id; }

signals:
    void messageReceived(const QString& message);

private:
    QString socketName() const;

    QString m_id;
    CSingleInstanceLock m_lock;
    IPCServer* m_server = nullptr;
};

#endif // QTLOCALPEER_H
