#ifndef APPLICATIONCONTORLLERCLIENT_H
#define APPLICATIONCONTORLLERCLIENT_H

#include "cmcore_global.h"

#include <QObject>
#include <QString>

class CDataValue;
class IPCClient;

// The GUI's link to the launcher's server "applicationcontroller": announces itself under its client
// name and turns the launcher's pushes into signals. It does not reconnect by itself.
class CMCORE_EXPORT ApplicationContorllerClient : public QObject
{
    Q_OBJECT
public:
    enum Status { ConnectFailed = 1, Connected = 2, ConnectionLost = 3 };

    explicit ApplicationContorllerClient(const QString& clientName, QObject* parent = nullptr);
    ~ApplicationContorllerClient() override;

    // Connects and sends "KVN_MESSAGE_APPLICATION_CLIENT_INIT"; reports 1 or 2 before returning.
    void startConnect();
    bool isConnected() const;
    QString clientName() const;
    // Tells the launcher that the program ends on purpose, so that it does not start it again as
    // after a crash. Sent at once; nothing when not connected.
    void announceExit();

    static const char* serverName();

signals:
    void sigConnectStatusChanged(int status);
    void sigDataCardUnpluged();
    void sigQuit();

private:
    void onMessage(CDataValue* message);
    void onLost();

    QString m_clientName;
    IPCClient* m_client;
};

#endif // APPLICATIONCONTORLLERCLIENT_H
