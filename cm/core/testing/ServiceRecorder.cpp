/*
 * Stands in for named services: provide registers a stub object under a name with the message
 * centre, and an invocation of the stub's serve slot comes back to served, which records the call
 * and runs the handler stored for that name. The recorder is the parent of its stubs, so they are
 * deleted with it.
 */
#include "ServiceRecorder.h"

#include "MessageCenter.h"

// One provider object per name: a slot does not learn which name it was invoked under.
class ServiceStub : public QObject
{
    Q_OBJECT
public:
    ServiceStub(ServiceRecorder* owner, const QByteArray& name)
        : QObject(owner)
        , m_owner(owner)
        , m_name(name)
    {
    }
public slots:
    CDataValue serve(CDataValue* data) { return m_owner->served(m_name, data); }

private:
    ServiceRecorder* m_owner;
    QByteArray m_name;
};

ServiceRecorder::ServiceRecorder(MessageCenter* center, QObject* parent)
    : QObject(parent)
    , m_center(center ? center : MessageCenter::defaultCenter())
{
}

ServiceRecorder::~ServiceRecorder() = default;

bool ServiceRecorder::provide(const QByteArray& name, const CDataValue& answer)
{
    return provide(name, [answer](const CDataValue*) { return answer; });
}

bool ServiceRecorder::provide(const QByteArray& name, Handler handler)
{
    // The reference puts a null entry in the hash for a new name. A name provided again keeps its
    // stub and gets the new handler.
    QObject*& stub = m_stubs[name];
    if (!stub)
        stub = new ServiceStub(this, name);
    m_handlers.insert(name, std::move(handler));
    return m_center->registerModuleServiceMessage(name.constData(), "serve", stub);
}

QList<ServiceRecorder::Call> ServiceRecorder::callsNamed(const QByteArray& name) const
{
    QList<Call> out;
    for (const Call& c : m_calls)
        if (c.name == name)
            out.append(c);
    return out;
}

CDataValue ServiceRecorder::served(const QByteArray& name, CDataValue* data)
{
    Call call;
    call.name = name;
    call.hasData = data != nullptr;
    if (data)
        call.data = *data;
    // Recorded before the handler runs, so a handler that looks at calls() finds its own call
    // last.
    m_calls.append(call);
    const Handler handler = m_handlers.value(name);
    return handler ? handler(data) : CDataValue();
}

#include "ServiceRecorder.moc"
