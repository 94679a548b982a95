#ifndef SERVICERECORDER_H
#define SERVICERECORDER_H

#include "CDataValue.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>

class MessageCenter;

// Provides named module services with scripted answers and records every call (name and a copy of the
// data, in order), so that a page test can stand in for the plug-ins whose services the page invokes.
class ServiceRecorder : public QObject
{
    Q_OBJECT
public:
    struct Call {
        QByteArray name;
        CDataValue data;  // null when the caller passed none
        bool hasData = false;
    };
    using Handler = std::function<CDataValue(const CDataValue* data)>;

    explicit ServiceRecorder(MessageCenter* center = nullptr, QObject* parent = nullptr);
    ~ServiceRecorder() override;

    // Registers the service with the centre; false when the centre refuses.
    bool provide(const QByteArray& name, const CDataValue& answer = CDataValue());
    bool provide(const QByteArray& name, Handler handler);

    QList<Call> calls() const { return m_calls; }
    QList<Call> callsNamed(const QByteArray& name) const;
    void clear() { m_calls.clear(); }

private:
    friend class ServiceStub;
    CDataValue served(const QByteArray& name, CDataValue* data);

    MessageCenter* m_center;
    QHash<QByteArray, Handler> m_handlers;
    QHash<QByteArray, QObject*> m_stubs;
    QList<Call> m_calls;
};

#endif // SERVICERECORDER_H
