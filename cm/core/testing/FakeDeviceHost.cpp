#include "FakeDeviceHost.h"

#include "CTimeScale.h"
#include "IpcReplyCodes.h"
#include "MessageCenter.h"

#include <QPointer>
#include <QTimer>

FakeDeviceHost::FakeDeviceHost(MessageCenter* center, QObject* parent)
    : QObject(parent)
    , m_center(center ? center : MessageCenter::defaultCenter())
{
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

void FakeDeviceHost::onRequest(const char* name, const CDataValue* data, const char* tag)
{
    Request request;
    request.name = QByteArray(name ? name : "");
    request.hasData = data && !data->isNull();
    if (request.hasData)
        request.data = *data;
    request.hasTag = tag != nullptr;
    request.tag = QByteArray(tag ? tag : "");
    m_requests.append(request);

    const auto it = m_scripts.constFind(request.name);
    if (it != m_scripts.constEnd() && it->silent)
        return;
    CDataValue response;
    int code = IpcReplyCode::NoHandler;
    int delay = 0;
    if (it != m_scripts.constEnd()) {
        code = it->handler(request, response);
        delay = it->delayMs;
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
    ++m_pending;
    QPointer<MessageCenter> center(m_center);
    QTimer::singleShot(delay > 0 ? CTimeScale::interval(delay) : 0, this, [this, center, reply]() mutable {
        --m_pending;
        if (center)
            center->messageReceived(&reply);
    });
}

void FakeDeviceHost::emitReport(const QByteArray& name, const CDataValue& data, int code)
{
    CDataValue report;
    report.mapSet(IpcKey::Type, CDataValue(QString::fromUtf8(name)));
    report.mapSet(IpcKey::ErrorCode, CDataValue(code));
    if (!data.isNull())
        report.mapSet(IpcKey::ResponseData, data);
    m_center->messageReceived(&report);
}
