/*
 * Links a GUI process to the launcher through an IPCClient on a fixed server name. The owner calls
 * startConnect, which introduces this client by name, and hears the outcome through
 * sigConnectStatusChanged; afterwards two of the launcher's pushes become signals, and
 * announceExit tells it that the client is leaving.
 */
#include "ApplicationContorllerClient.h"

#include "CDataValue.h"
#include "CLogFile.h"
#include "IPCClient.h"
#include "IpcReplyCodes.h"

ApplicationContorllerClient::ApplicationContorllerClient(const QString& clientName, QObject* parent)
    : QObject(parent)
    , m_clientName(clientName)
    , m_client(new IPCClient(QString::fromLatin1(serverName()), this))
{
    connect(m_client, &IPCClient::sigMessageReceived, this, &ApplicationContorllerClient::onMessage);
    connect(m_client, &IPCClient::sigIPCServerDisconnected, this, &ApplicationContorllerClient::onLost);
}

ApplicationContorllerClient::~ApplicationContorllerClient() = default;

const char* ApplicationContorllerClient::serverName()
{
    return "applicationcontroller";
}

QString ApplicationContorllerClient::clientName() const
{
    return m_clientName;
}

bool ApplicationContorllerClient::isConnected() const
{
    return m_client->isConnected();
}

void ApplicationContorllerClient::startConnect()
{
    // An existing link gets no second introduction and no status signal.
    if (m_client->isConnected())
        return;
    if (!m_client->connectToServer()) {
        CLogFile("ApplicationContorllerClient", __FUNCTION__) << "launcher not reachable";
        emit sigConnectStatusChanged(ConnectFailed);
        return;
    }
    const CDataValue name(m_clientName);
    // Sent before Connected is reported, so the launcher gets the name ahead of anything a slot of
    // that signal sends through this object.
    m_client->messageSend("KVN_MESSAGE_APPLICATION_CLIENT_INIT", &name, nullptr);
    emit sigConnectStatusChanged(Connected);
}

void ApplicationContorllerClient::announceExit()
{
    if (m_client->isConnected())
        m_client->messageSend("KVN_MESSAGE_APPLICATION_CLIENT_EXIT", nullptr, nullptr);
}

void ApplicationContorllerClient::onMessage(CDataValue* message)
{
    const QString type = message->mapGet(IpcKey::Type).asQString();
    if (type == QLatin1String("KVN_MESSAGE_RPT_DEVICE_UNPLUG"))
        emit sigDataCardUnpluged();
    else if (type == QLatin1String("KVN_MESSAGE_QUIT"))
        emit sigQuit();
    // Replies to its own requests carry nothing the GUI needs.
}

void ApplicationContorllerClient::onLost()
{
    CLogFile("ApplicationContorllerClient", __FUNCTION__) << "link to the launcher lost";
    // No new attempt is made here; the link stays down until startConnect is called again.
    emit sigConnectStatusChanged(ConnectionLost);
}
