#ifndef FAKEDEVICEHOST_H
#define FAKEDEVICEHOST_H

#include "CDataValue.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>

#include <functional>

class MessageCenter;
class QTimer;

// Stands in for the IPC client and DeviceHost: takes every device request the message centre sends out
// and answers it from a per-name script, like a device server would (echoed data and sender tag,
// response data whenever the script gives a non-null value). An unscripted name is answered 2002.
//
// Like the IPC link, nothing reaches the pages while postDeviceMessage runs. The script runs at once,
// but the reports it emits and its reply are queued in the order they are produced (the reply after
// the script's delay, scaled by CTimeScale) and delivered one by one from the event loop. A test can
// hold the queue and step through it instead.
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
    // Fills the response and returns the code; may call emitReport for progress reports.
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
    // Replies queued and not yet delivered.
    int pendingReplies() const;

    // An unsolicited report {"IPCMSG_TYPE", "IPCMSG_ERROR_CODE", "IPCMSG_RESPONSE_DATA"}, queued behind
    // everything produced before it.
    void emitReport(const QByteArray& name, const CDataValue& data = CDataValue(), int code = 0);

    // Stepping: while held, the event loop delivers nothing and the test calls deliverNext.
    void hold(bool held);
    // Names of the queued replies and reports, in the order they will be delivered.
    QList<QByteArray> queuedNames() const;
    // Delivers the next queued message now, even before its delay has run; false when none is queued.
    bool deliverNext();
    // Delivers every queued message now; returns how many.
    int deliverAll();

private:
    struct Outgoing {
        CDataValue message;
        qint64 dueMs = 0;
        quint64 sequence = 0;
        bool reply = false;
    };
    struct Script {
        Handler handler;
        int delayMs = 0;
        bool silent = false;
    };

    void onRequest(const char* name, const CDataValue* data, const char* tag);
    void enqueue(CDataValue message, int delayMs, bool reply);
    static bool deliveredBefore(const Outgoing& a, const Outgoing& b);
    int nextIndex() const;  // -1 when the queue is empty
    void deliver(int index);
    void schedule();
    void onTimer();

    MessageCenter* m_center;
    QHash<QByteArray, Script> m_scripts;
    QList<Request> m_requests;
    QList<Outgoing> m_queue;
    quint64 m_sequence = 0;
    bool m_held = false;
    QElapsedTimer m_clock;
    QTimer* m_timer;
};

#endif // FAKEDEVICEHOST_H
