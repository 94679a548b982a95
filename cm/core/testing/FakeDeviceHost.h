#ifndef FAKEDEVICEHOST_H
#define FAKEDEVICEHOST_H

#include "CDataValue.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>

class MessageCenter;

// Stands in for the IPC client and DeviceHost: takes every device request the message centre sends out
// and answers it from a per-name script, like a device server would (echoed data and sender tag,
// response data whenever the script gives a non-null value). An unscripted name is answered 2002.
// Replies arrive from the event loop, after the script's delay (scaled by CTimeScale).
class FakeDeviceHost : public QObject
{
    Q_OBJECT
public:
    struct Request {
        QByteArray name;
        CDataValue data;  // null when the request had none
        bool hasData = false;
        QByteArray tag;
        bool hasTag = false;
    };
    // Fills the response and returns the code.
    using Handler = std::function<int(const Request& request, CDataValue& response)>;

    explicit FakeDeviceHost(MessageCenter* center = nullptr, QObject* parent = nullptr);
    ~FakeDeviceHost() override;

    void script(const QByteArray& name, int code, const CDataValue& response = CDataValue(), int delayMs = 0);
    void script(const QByteArray& name, Handler handler, int delayMs = 0);
    void unscript(const QByteArray& name);
    // Requests are taken and recorded but never answered (a server that hangs).
    void scriptSilent(const QByteArray& name);

    QList<Request> requests() const { return m_requests; }
    QList<Request> requestsNamed(const QByteArray& name) const;
    void clearRequests() { m_requests.clear(); }
    int pendingReplies() const { return m_pending; }

    // An unsolicited report {"IPCMSG_TYPE", "IPCMSG_ERROR_CODE", "IPCMSG_RESPONSE_DATA"}, delivered at once.
    void emitReport(const QByteArray& name, const CDataValue& data = CDataValue(), int code = 0);

private:
    void onRequest(const char* name, const CDataValue* data, const char* tag);

    struct Script {
        Handler handler;
        int delayMs = 0;
        bool silent = false;
    };
    MessageCenter* m_center;
    QHash<QByteArray, Script> m_scripts;
    QList<Request> m_requests;
    int m_pending = 0;
};

#endif // FAKEDEVICEHOST_H
