/*
 * Carries the DeviceHost link over an IPCClient: calls go straight down to the client, and its
 * signals come back up as the link's own. The link keeps no connection state itself.
 */
#include "CDeviceLink.h"

#include <CProcessStart.h>
#include <IPCClient.h>

// The client is a child of the link, so deleting the link ends it too.
CIpcDeviceLink::CIpcDeviceLink(QObject *parent)
    : CDeviceLink(parent), m_client(new IPCClient(getActiveUserName() + QStringLiteral("_devicehost"), this))
{
    connect(m_client, &IPCClient::sigMessageReceived, this, &CDeviceLink::sigMessageReceived);
    connect(m_client, &IPCClient::sigIPCServerConnected, this, &CDeviceLink::sigIPCServerConnected);
    connect(m_client, &IPCClient::sigIPCServerDisconnected, this, &CDeviceLink::sigIPCServerDisconnected);
}

bool CIpcDeviceLink::connectToServer()
{
    return m_client->connectToServer();
}

bool CIpcDeviceLink::isConnected() const
{
    return m_client->isConnected();
}

void CIpcDeviceLink::messageSend(const char *name, const CDataValue *data, const char *tag)
{
    m_client->messageSend(name, data, tag);
}
