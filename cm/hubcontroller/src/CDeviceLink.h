#ifndef CDEVICELINK_H
#define CDEVICELINK_H

#include <QtCore/QObject>

#include <functional>

class CDataValue;
class IPCClient;

// The GUI host's link to DeviceHost, behind an interface so that in-process tests put a double in
// its place.
class CDeviceLink : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // One attempt; true when connected.
    virtual bool connectToServer() = 0;
    virtual bool isConnected() const = 0;

public slots:
    virtual void messageSend(const char *name, const CDataValue *data, const char *tag) = 0;

signals:
    void sigMessageReceived(CDataValue *message);
    void sigIPCServerConnected();
    // Only when an established link is lost.
    void sigIPCServerDisconnected();
};

using DeviceLinkFactory = std::function<CDeviceLink *()>;

// The link over cm/core's per-user sockets to "<user>_devicehost".
class CIpcDeviceLink : public CDeviceLink
{
    Q_OBJECT
public:
    explicit CIpcDeviceLink(QObject *parent = nullptr);

    bool connectToServer() override;
    bool isConnected() const override;
    void messageSend(const char *name, const CDataValue *data, const char *tag) override;

private:
    IPCClient *m_client;
};

#endif // CDEVICELINK_H
