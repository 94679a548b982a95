/*
 * Answers device requests from the message centre through one delivery queue. onRequest() records
 * a request, runs its script and queues the reply; emitReport() adds to the same queue. enqueue()
 * stamps each message with a due time and a sequence number, which alone decide the order.
 * schedule() rearms a single-shot timer after a change to the queue or the hold, while
 * deliverNext() and deliverAll() bypass both timer and hold.
 */
#include "FakeDeviceHost.h"

#include "CTimeScale.h"
#include "IpcReplyCodes.h"
#include "MessageCenter.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

FakeDeviceHost::FakeDeviceHost(MessageCenter* center, QObject* parent)
    : QObject(parent)
    , m_center(center ? center : MessageCenter::defaultCenter())
    , m_timer(new QTimer(this))
{
    m_clock.start();
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &FakeDeviceHost::onTimer);
    connect(m_center, &MessageCenter::sigDeviceMessageSend, this, &FakeDeviceHost::onRequest);
}

FakeDeviceHost::~FakeDeviceHost() = default;

void FakeDeviceHost::script(const QByteArray& name, int code, const CDataValue& response, int delayMs)
{
    script(
        name,
        [code, response](const Request&, CDataValue& out) {
            out = response;
            return code;
        },
        delayMs);
}

void FakeDeviceHost::script(const QByteArray& name, Handler handler, int delayMs)
{
    // A second script for a name replaces the first; replies already queued keep their content and
    // due time.
    m_scripts.insert(name, Script{std::move(handler), delayMs, false});
}

void FakeDeviceHost::scriptSilent(const QByteArray& name)
{
    m_scripts.insert(name, Script{nullptr, 0, true});
}

void FakeDeviceHost::unscript(const QByteArray& name)
{
    m_scripts.remove(name);
}

QList<FakeDeviceHost::Request> FakeDeviceHost::requestsNamed(const QByteArray& name) const
{
    QList<Request> out;
    for (const Request& r : m_requests)
        if (r.name == name)
            out.append(r);
    return out;
}

int FakeDeviceHost::pendingReplies() const
{
    int n = 0;
    for (const Outgoing& o : m_queue)
        n += o.reply ? 1 : 0;
    return n;
}

void FakeDeviceHost::onRequest(const char* name, const CDataValue* data, const char* tag)
{
    Request request;
    request.name = QByteArray(name ? name : "");
    request.hasData = data && !data->isNull();
    if (request.hasData)
        request.data = *data;
    // An empty tag still counts as a tag and is echoed; only a null pointer leaves the sender out
    // of the reply.
    request.hasTag = tag != nullptr;
    request.tag = QByteArray(tag ? tag : "");
    // Recorded before the script runs, so a handler that looks at requests() finds its own request
    // there, and silent names are recorded too.
    m_requests.append(request);

    const auto it = m_scripts.constFind(request.name);
    // A silent script has a null handler, so it must leave here, before the call below.
    if (it != m_scripts.constEnd() && it->silent)
        return;
    CDataValue response;
    int code = IpcReplyCode::NoHandler;
    int delay = 0;
    if (it != m_scripts.constEnd()) {
        const Script script = *it;  // the handler may change the scripts
        code = script.handler(request, response);
        delay = script.delayMs;
    }
    CDataValue reply;
    reply.mapSet(IpcKey::Type, CDataValue(QString::fromUtf8(request.name)));
    reply.mapSet(IpcKey::ErrorCode, CDataValue(code));
    if (request.hasData)
        reply.mapSet(IpcKey::UserData, request.data);
    if (!response.isNull())
        reply.mapSet(IpcKey::ResponseData, response);
    if (request.hasTag)
        reply.mapSet(IpcKey::Sender, CDataValue(QString::fromUtf8(request.tag)));
    enqueue(std::move(reply), delay, true);
}

void FakeDeviceHost::emitReport(const QByteArray& name, const CDataValue& data, int code)
{
    CDataValue report;
    report.mapSet(IpcKey::Type, CDataValue(QString::fromUtf8(name)));
    report.mapSet(IpcKey::ErrorCode, CDataValue(code));
    if (!data.isNull())
        report.mapSet(IpcKey::ResponseData, data);
    enqueue(std::move(report), 0, false);
}

void FakeDeviceHost::enqueue(CDataValue message, int delayMs, bool reply)
{
    Outgoing out;
    out.message = std::move(message);
    // With a scaled delay of 50 at clock 100 the message is due at 150; a report queued at 120 is
    // due at 120 and overtakes it.
    out.dueMs = m_clock.elapsed() + (delayMs > 0 ? CTimeScale::interval(delayMs) : 0);
    out.sequence = m_sequence++;
    out.reply = reply;
    m_queue.append(std::move(out));
    schedule();
}

bool FakeDeviceHost::deliveredBefore(const Outgoing& a, const Outgoing& b)
{
    // The earliest due; among those due together, the first produced.
    return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.sequence < b.sequence;
}

int FakeDeviceHost::nextIndex() const
{
    int best = -1;
    for (int i = 0; i < m_queue.size(); ++i)
        if (best < 0 || deliveredBefore(m_queue.at(i), m_queue.at(best)))
            best = i;
    return best;
}

void FakeDeviceHost::deliver(int index)
{
    // Taken off the queue first: receivers run by messageReceived() may cause new messages to be
    // appended to m_queue.
    CDataValue message = m_queue.takeAt(index).message;
    m_center->messageReceived(&message);
}

void FakeDeviceHost::schedule()
{
    const int next = nextIndex();
    if (m_held || next < 0) {
        m_timer->stop();
        return;
    }
    // An overdue message, such as one kept back by a hold, gives a negative difference that is
    // raised to 0: due 150 at clock 200 fires without further wait.
    m_timer->start(int(qMax<qint64>(0, m_queue.at(next).dueMs - m_clock.elapsed())));
}

void FakeDeviceHost::onTimer()
{
    // One message per turn of the event loop, as separate reads of the link would bring them.
    const int next = nextIndex();
    // The due time is checked again because a coarse QTimer can fire slightly early; schedule()
    // then arms it for the rest.
    if (!m_held && next >= 0 && m_queue.at(next).dueMs <= m_clock.elapsed()) {
        // A receiver may delete this host; the guard keeps schedule() from running on a dead
        // object.
        QPointer<FakeDeviceHost> self(this);
        deliver(next);
        if (!self)
            return;
    }
    schedule();
}

void FakeDeviceHost::hold(bool held)
{
    m_held = held;
    schedule();
}

QList<QByteArray> FakeDeviceHost::queuedNames() const
{
    QList<Outgoing> ordered = m_queue;
    // Sequence numbers differ, so messages due together still sort in one fixed order, the one
    // nextIndex() follows.
    std::sort(ordered.begin(), ordered.end(), &FakeDeviceHost::deliveredBefore);
    QList<QByteArray> names;
    for (const Outgoing& o : ordered)
        names.append(o.message.mapGet(IpcKey::Type).asQString().toUtf8());
    return names;
}

bool FakeDeviceHost::deliverNext()
{
    const int next = nextIndex();
    if (next < 0)
        return false;
    QPointer<FakeDeviceHost> self(this);
    deliver(next);
    if (self)
        schedule();
    return true;
}

int FakeDeviceHost::deliverAll()
{
    int n = 0;
    // Messages that receivers cause to be queued during a delivery are delivered and counted too.
    while (deliverNext())
        ++n;
    return n;
}
