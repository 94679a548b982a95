#ifndef MESSAGECENTER_H
#define MESSAGECENTER_H

#include "cmcore_global.h"

#include "CDataValue.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVector>

#include <memory>

// The process's one message centre, used on the GUI thread. Four kinds of message:
//  - device requests: postDeviceMessage leaves through sigDeviceMessageSend; replies come back through
//    messageReceived and reach every subscriber of the name (registerDeviceMessage), in subscription order;
//  - device reports: as replies;
//  - module messages: postModuleMessage calls every subscriber synchronously, in subscription order;
//  - module services: InvokeModuleServiceByMessage calls the one provider and returns its answer.
// Subscriptions name the receiving slot by its bare name: void slot(CDataValue*) for messages,
// CDataValue slot(CDataValue*) for services. Every subscriber receives its own copy of the data.
//
// After release() the centre stays, inert: posts are dropped, registrations fail and services answer a
// null value, so code running after shutdown needs no null check.
class CMCORE_EXPORT MessageCenter : public QObject
{
    Q_OBJECT
public:
    static MessageCenter* defaultCenter();
    // Drops every subscription and service and makes the centre inert. A second call does nothing.
    static void release();
    // Test hook: forgets every subscription and makes the centre live again.
    static void rearmForTesting();
    bool isReleased() const { return m_released; }

    bool registerDeviceMessage(const char* name, const char* slotName, QObject* receiver);
    bool registerModuleMessage(const char* name, const char* slotName, QObject* receiver);
    // A later registration of the same name replaces the earlier provider.
    bool registerModuleServiceMessage(const char* name, const char* slotName, QObject* provider);
    // Withdraws every subscription and service of the receiver.
    void unregisterAll(QObject* receiver);

    // Data and tag may be null. Returns at once; a reply produced locally (code 2001 when nothing carries
    // requests out) is delivered later from the event loop.
    void postDeviceMessage(const char* name, const CDataValue* data = nullptr, const char* senderTag = nullptr);
    void postDeviceMessage(const QString& name, const CDataValue* data = nullptr, const QString& senderTag = QString());
    void postModuleMessage(const char* name, const CDataValue* data = nullptr);
    void postModuleMessage(const QString& name, const CDataValue* data = nullptr);
    CDataValue InvokeModuleServiceByMessage(const char* name, const CDataValue* data = nullptr);
    CDataValue InvokeModuleServiceByMessage(const QString& name, const CDataValue* data = nullptr);
    bool hasModuleService(const char* name) const;
    bool hasModuleService(const QString& name) const;

public slots:
    // Replies and reports coming in; delivered to the subscribers of their "IPCMSG_TYPE".
    void messageReceived(CDataValue* message);

signals:
    void sigDeviceMessageSend(const char* name, const CDataValue* data, const char* senderTag);

private:
    struct Subscriber;
    using SubscriberPtr = std::shared_ptr<Subscriber>;
    using SubscriberList = QVector<SubscriberPtr>;

    MessageCenter();
    ~MessageCenter() override;
    bool onOwnThread(const char* function) const;
    bool addSubscriber(QHash<QByteArray, SubscriberList>& table, const char* kind, const char* name,
                       const char* slotName, QObject* receiver);
    SubscriberPtr makeSubscriber(const char* kind, const char* name, const char* slotName, QObject* receiver,
                                 bool service);
    void watch(QObject* receiver);
    void onReceiverDestroyed(QObject* receiver);
    void removeReceiver(QObject* receiver);
    void dropAll();
    void deliver(const SubscriberList& subscribers, const CDataValue* data);
    void deliverReply(const CDataValue& message);

    QHash<QByteArray, SubscriberList> m_device;
    QHash<QByteArray, SubscriberList> m_module;
    QHash<QByteArray, SubscriberPtr> m_services;
    QSet<QObject*> m_watched;
    bool m_released = false;
    quint64 m_generation = 0;
};

#endif // MESSAGECENTER_H
