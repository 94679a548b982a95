#ifndef CBUSINESSDISPATCHER_H
#define CBUSINESSDISPATCHER_H

#include "cmcore_global.h"

#include <QByteArray>
#include <QHash>
#include <QMetaMethod>
#include <QMutex>
#include <QPointer>
#include <QSet>

#include <functional>

class BusinessPluginBase;
class CDataValue;
class QObject;

// The engine behind the device-service plug-ins: request name to handler slot
// int handler(CDataValue& request, CDataValue& answer), called directly by name; reports go to one sink.
// DeviceHost and plug-in tests drive it alike. Thread-safe.
class CMCORE_EXPORT CBusinessDispatcher
{
public:
    // Name, data (a null value when the plug-in gave none) and code of one report.
    using ReportSink = std::function<void(const QByteArray& name, const CDataValue& data, int code)>;

    CBusinessDispatcher();
    ~CBusinessDispatcher();
    CBusinessDispatcher(const CBusinessDispatcher&) = delete;
    CBusinessDispatcher& operator=(const CBusinessDispatcher&) = delete;

    // The process's dispatcher, used by plug-ins constructed without one.
    static CBusinessDispatcher* defaultDispatcher();

    // False (with a log line) when the receiver has no such slot. A later registration of a name
    // replaces the earlier one. plugin receives the cancel of the name and may be null.
    bool registerHandler(const QByteArray& name, const char* handlerName, QObject* receiver,
                         BusinessPluginBase* plugin);
    bool hasHandler(const QByteArray& name) const;
    QList<QByteArray> handlerNames() const;
    // The handler's code, or 2002 when no live handler is registered for the name.
    int invoke(const QByteArray& name, CDataValue& request, CDataValue& answer);
    // Sets the cancel flag of the plug-in that registered the name; false when there is none.
    bool cancel(const QByteArray& name);

    void setReportSink(ReportSink sink);
    // Between the steps of a long request its handler may let waiting requests of other plug-ins
    // run (those of busy, the handler's own object, wait). DeviceHost provides how; without a
    // hook nothing happens.
    using YieldHook = std::function<void(const QObject* busy)>;
    void setYieldHook(YieldHook hook);
    void letOthersThrough(const QObject* busy);
    // The object serving the name, or null.
    QObject* receiverOf(const QByteArray& name) const;
    void sendReport(const QByteArray& name, const CDataValue* data, int code);

    // Forgets every registration and the sink.
    void clear();

private:
    struct Handler {
        QPointer<QObject> receiver;
        QMetaMethod method;
        QPointer<BusinessPluginBase> plugin;
    };
    mutable QMutex m_mutex;
    QHash<QByteArray, Handler> m_handlers;
    QSet<QByteArray> m_unhandledSeen;  // names already logged as having no handler
    ReportSink m_sink;
    YieldHook m_yield;
};

#endif // CBUSINESSDISPATCHER_H
