/*
 * Routes named messages between objects on one thread: device, module and service tables map a
 * message name to slots, which are called directly. Registration checks the slot's signature
 * first, then stores a shared record and watches the receiver so that its records go when it is
 * destroyed. A device request leaves through a signal and its answer comes back through
 * messageReceived to the device table; with nothing connected to the signal, a failure reply is
 * queued here instead. Release empties the tables and refuses posts and registrations until
 * rearmed.
 */
#include "MessageCenter.h"

#include "CLogFile.h"
#include "CResetRegistry.h"
#include "IpcReplyCodes.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QPointer>
#include <QThread>

#include <atomic>

// Shared between the tables and any list being delivered, so removing it from a table does not
// free it under a running delivery. Setting active to false is how a withdrawal reaches such a
// list.
struct MessageCenter::Subscriber {
    QObject* receiver = nullptr;  // identity only; may be gone
    // Turns null when the receiver is destroyed, so calls go through this pointer while receiver
    // is only compared.
    QPointer<QObject> live;
    QMetaMethod method;
    bool active = true;
};

namespace {
std::atomic<MessageCenter*> g_center{nullptr};

const char* orEmpty(const char* s)
{
    return s ? s : "";
}

const bool g_resetRegistered = (CResetRegistry::add(&MessageCenter::rearmForTesting), true);
} // namespace

MessageCenter::MessageCenter() = default;
MessageCenter::~MessageCenter() = default;

// Takes no lock. Threads racing here may each build a centre, but the exchange lets one win; the
// loser deletes its own and returns the winner's.
MessageCenter* MessageCenter::defaultCenter()
{
    MessageCenter* c = g_center.load();
    if (c)
        return c;
    // Created once and never destroyed: timers and destructors that run after shutdown still find it.
    auto* created = new MessageCenter;
    // The centre accepts calls only on the thread it belongs to, so one first asked for by a
    // worker is moved to the application's thread. Without an application object it stays with the
    // thread that created it.
    if (QCoreApplication* app = QCoreApplication::instance())
        created->moveToThread(app->thread());
    MessageCenter* expected = nullptr;
    // A failed exchange writes the pointer already stored into expected, which is why expected is
    // what gets returned.
    if (!g_center.compare_exchange_strong(expected, created)) {
        delete created;
        return expected;
    }
    return created;
}

// Creates the centre if there is none yet, so that a later post finds a released centre and not a
// fresh one.
void MessageCenter::release()
{
    MessageCenter* c = defaultCenter();
    if (c->m_released)
        return;
    c->dropAll();
    c->m_released = true;
    CLogFile("MessageCenter", __FUNCTION__) << "message centre released; later posts are dropped";
}

// Unlike release, this creates no centre. It also cuts every connection to the device signal, so
// device posts are answered locally until something connects again.
void MessageCenter::rearmForTesting()
{
    MessageCenter* c = g_center.load();
    if (!c)
        return;
    c->dropAll();
    c->m_released = false;
    c->disconnect(SIGNAL(sigDeviceMessageSend(const char*, const CDataValue*, const char*)));
}

// The records are marked inactive before the tables are cleared, because a delivery in progress
// holds its own list of the same records and would otherwise go on calling them.
void MessageCenter::dropAll()
{
    for (const SubscriberList& list : qAsConst(m_device))
        for (const SubscriberPtr& s : list)
            s->active = false;
    for (const SubscriberList& list : qAsConst(m_module))
        for (const SubscriberPtr& s : list)
            s->active = false;
    for (const SubscriberPtr& s : qAsConst(m_services))
        s->active = false;
    m_device.clear();
    m_module.clear();
    m_services.clear();
    // Must run before m_watched is cleared, as that set is what tells which objects are connected.
    // A connection left behind would be doubled when its receiver registers again.
    for (QObject* o : qAsConst(m_watched))
        disconnect(o, &QObject::destroyed, this, nullptr);
    m_watched.clear();
    ++m_generation;  // local replies still queued belong to the old state
}

// The tables have no lock; keeping their use to one thread is what protects them. The caller
// passes its own name for the log.
bool MessageCenter::onOwnThread(const char* function) const
{
    if (QThread::currentThread() == thread())
        return true;
    CLogFile("MessageCenter", function) << "called from another thread; refused";
    return false;
}

// Builds the signature from the bare slot name: "onReply" becomes "onReply(CDataValue*)",
// normalised because indexOfSlot compares normalised text. Returns null after logging the reason,
// and callers then leave their tables untouched.
MessageCenter::SubscriberPtr MessageCenter::makeSubscriber(const char* kind, const char* name, const char* slotName,
                                                           QObject* receiver, bool service)
{
    if (!receiver || !name || !slotName) {
        CLogFile("MessageCenter", kind) << "refused: missing receiver, slot or message name for \"" << orEmpty(name)
                                        << "\"";
        return nullptr;
    }
    const QByteArray signature = QMetaObject::normalizedSignature(QByteArray(slotName) + "(CDataValue*)");
    const QMetaObject* meta = receiver->metaObject();
    const int index = meta->indexOfSlot(signature.constData());
    // The return type is checked here so that a mismatch is refused at registration. A service
    // slot must return CDataValue, or fetching its result through Q_RETURN_ARG would fail at each
    // call.
    const bool ok = index >= 0
        && (service ? meta->method(index).returnType() == qMetaTypeId<CDataValue>()
                    : meta->method(index).returnType() == QMetaType::Void);
    if (!ok) {
        CLogFile("MessageCenter", kind) << "refused: " << meta->className() << " \"" << receiver->objectName()
                                        << "\" has no slot " << (service ? "CDataValue " : "void ") << signature
                                        << " for message " << name;
        return nullptr;
    }
    auto s = std::make_shared<Subscriber>();
    s->receiver = receiver;
    s->live = receiver;
    s->method = meta->method(index);
    return s;
}

// One connection serves a receiver however many messages it takes. It is direct so that the
// records are gone before the receiver's destructor has finished.
void MessageCenter::watch(QObject* receiver)
{
    if (m_watched.contains(receiver))
        return;
    m_watched.insert(receiver);
    connect(receiver, &QObject::destroyed, this, &MessageCenter::onReceiverDestroyed, Qt::DirectConnection);
}

// Returns true for a repeated registration too. A duplicate means the same receiver and the same
// slot, so one receiver may still take a message in two different slots.
bool MessageCenter::addSubscriber(QHash<QByteArray, SubscriberList>& table, const char* kind, const char* name,
                                  const char* slotName, QObject* receiver)
{
    if (m_released || !onOwnThread(kind))
        return false;
    SubscriberPtr s = makeSubscriber(kind, name, slotName, receiver, false);
    if (!s)
        return false;
    // Indexing creates the list if the name is new, so it comes after the checks; a refused
    // registration leaves no empty entry.
    SubscriberList& list = table[QByteArray(name)];
    for (const SubscriberPtr& existing : qAsConst(list))
        if (existing->receiver == receiver && existing->method.methodIndex() == s->method.methodIndex())
            return true;  // already subscribed; one delivery per post
    list.append(s);
    watch(receiver);
    return true;
}

bool MessageCenter::registerDeviceMessage(const char* name, const char* slotName, QObject* receiver)
{
    return addSubscriber(m_device, __FUNCTION__, name, slotName, receiver);
}

bool MessageCenter::registerModuleMessage(const char* name, const char* slotName, QObject* receiver)
{
    return addSubscriber(m_module, __FUNCTION__, name, slotName, receiver);
}

// A name has one provider at a time, and a later registration replaces the earlier one.
bool MessageCenter::registerModuleServiceMessage(const char* name, const char* slotName, QObject* provider)
{
    if (m_released || !onOwnThread(__FUNCTION__))
        return false;
    SubscriberPtr s = makeSubscriber(__FUNCTION__, name, slotName, provider, true);
    if (!s)
        return false;
    SubscriberPtr& slot = m_services[QByteArray(name)];
    // Whoever still holds the replaced record sees it as withdrawn. Its receiver stays watched,
    // since it may have other registrations.
    if (slot)
        slot->active = false;
    slot = s;
    watch(provider);
    return true;
}

// Uses the pointer for comparison and lookup only and never follows it, so it can run while the
// object is being destroyed.
void MessageCenter::removeReceiver(QObject* receiver)
{
    auto prune = [receiver](QHash<QByteArray, SubscriberList>& table) {
        for (auto it = table.begin(); it != table.end();) {
            SubscriberList& list = it.value();
            // Runs backwards so that a removal does not shift the entries still to be visited.
            for (int i = list.size() - 1; i >= 0; --i) {
                if (list.at(i)->receiver == receiver) {
                    list.at(i)->active = false;
                    list.remove(i);
                }
            }
            it = list.isEmpty() ? table.erase(it) : std::next(it);
        }
    };
    prune(m_device);
    prune(m_module);
    for (auto it = m_services.begin(); it != m_services.end();) {
        if (it.value()->receiver == receiver) {
            it.value()->active = false;
            it = m_services.erase(it);
        } else {
            ++it;
        }
    }
    m_watched.remove(receiver);
}

void MessageCenter::onReceiverDestroyed(QObject* receiver)
{
    removeReceiver(receiver);
}

// The receiver lives on after this call, so its destroyed connection is cut here; otherwise
// registering again would add a second one.
void MessageCenter::unregisterAll(QObject* receiver)
{
    if (!receiver || !onOwnThread(__FUNCTION__))
        return;
    if (m_watched.contains(receiver))
        disconnect(receiver, &QObject::destroyed, this, nullptr);
    removeReceiver(receiver);
}

// Callers pass a list of their own, not a reference into a table, because a slot may change the
// tables while this loop runs.
void MessageCenter::deliver(const SubscriberList& subscribers, const CDataValue* data)
{
    // The list was taken before delivery: a subscription made by a slot counts from the next post, one
    // withdrawn or destroyed meanwhile is skipped.
    for (const SubscriberPtr& s : subscribers) {
        // Checked anew for each subscriber, since a slot called earlier in the loop may have
        // withdrawn or deleted a later one.
        if (!s->active || !s->live)
            continue;
        CDataValue copy;
        if (data)
            copy = *data;
        // A post without data arrives as a null pointer, which a slot can tell from a post with an
        // empty value.
        CDataValue* arg = data ? &copy : nullptr;
        s->method.invoke(s->live.data(), Qt::DirectConnection, Q_ARG(CDataValue*, arg));
    }
}

// Whatever is connected to the signal takes over the request, and nothing is answered here.
// Otherwise the subscribers of the same name get a failure reply built from the request.
void MessageCenter::postDeviceMessage(const char* name, const CDataValue* data, const char* senderTag)
{
    if (m_released || !name || !onOwnThread(__FUNCTION__))
        return;
    if (isSignalConnected(QMetaMethod::fromSignal(&MessageCenter::sigDeviceMessageSend))) {
        emit sigDeviceMessageSend(name, data, senderTag);
        return;
    }
    CLogFile("MessageCenter", __FUNCTION__) << "nothing carries device requests; " << name << " answered 2001";
    CDataValue reply;
    reply.mapSet(IpcKey::Type, CDataValue(QString::fromUtf8(name)));
    reply.mapSet(IpcKey::ErrorCode, CDataValue(int(IpcReplyCode::NotDelivered)));
    if (data && !data->isNull())
        reply.mapSet(IpcKey::UserData, *data);
    if (senderTag)
        reply.mapSet(IpcKey::Sender, CDataValue(QString::fromUtf8(senderTag)));
    // The reply is queued so that the poster never gets its answer inside its own call. If the
    // tables are dropped meanwhile, say generation 3 at the post and 4 on arrival, it is
    // discarded; m_released alone would miss a release followed by a rearm.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, reply, generation] {
            if (!m_released && generation == m_generation)
                deliverReply(reply);
        },
        Qt::QueuedConnection);
}

// The byte arrays are named because the pointers must last through the call. A null tag is passed
// as no tag, while an empty one is passed on as "" and still gets a Sender entry.
void MessageCenter::postDeviceMessage(const QString& name, const CDataValue* data, const QString& senderTag)
{
    const QByteArray n = name.toUtf8();
    const QByteArray t = senderTag.toUtf8();
    postDeviceMessage(n.constData(), data, senderTag.isNull() ? nullptr : t.constData());
}

void MessageCenter::postModuleMessage(const char* name, const CDataValue* data)
{
    if (m_released || !name || !onOwnThread(__FUNCTION__))
        return;
    const auto it = m_module.constFind(QByteArray(name));
    if (it == m_module.constEnd())
        return;
    // Copied because a slot may register or unregister during delivery, which can change or erase
    // the entry the iterator points to.
    const SubscriberList snapshot = it.value();
    deliver(snapshot, data);
}

void MessageCenter::postModuleMessage(const QString& name, const CDataValue* data)
{
    postModuleMessage(name.toUtf8().constData(), data);
}

// Returns a default CDataValue when there is no provider, so a caller who must tell that from an
// answer asks hasModuleService.
CDataValue MessageCenter::InvokeModuleServiceByMessage(const char* name, const CDataValue* data)
{
    CDataValue result;
    if (m_released || !name || !onOwnThread(__FUNCTION__))
        return result;
    // The shared pointer keeps the record alive even if the provider unregisters or is replaced
    // during its own call.
    const SubscriberPtr s = m_services.value(QByteArray(name));
    if (!s || !s->active || !s->live)
        return result;
    CDataValue copy;
    if (data)
        copy = *data;
    CDataValue* arg = data ? &copy : nullptr;
    s->method.invoke(s->live.data(), Qt::DirectConnection, Q_RETURN_ARG(CDataValue, result), Q_ARG(CDataValue*, arg));
    return result;
}

CDataValue MessageCenter::InvokeModuleServiceByMessage(const QString& name, const CDataValue* data)
{
    return InvokeModuleServiceByMessage(name.toUtf8().constData(), data);
}

bool MessageCenter::hasModuleService(const char* name) const
{
    if (m_released || !name)
        return false;
    const SubscriberPtr s = m_services.value(QByteArray(name));
    return s && s->active && s->live;
}

bool MessageCenter::hasModuleService(const QString& name) const
{
    return hasModuleService(name.toUtf8().constData());
}

// The reply names its own message in its Type entry, and subscribers get the whole reply map, not
// just the data in it.
void MessageCenter::deliverReply(const CDataValue& message)
{
    const QByteArray name = message.mapGet(IpcKey::Type).asQString().toUtf8();
    const auto it = m_device.constFind(name);
    if (it == m_device.constEnd())
        return;
    const SubscriberList snapshot = it.value();
    deliver(snapshot, &message);
}

void MessageCenter::messageReceived(CDataValue* message)
{
    if (m_released || !message || !onOwnThread(__FUNCTION__))
        return;
    deliverReply(*message);
}
