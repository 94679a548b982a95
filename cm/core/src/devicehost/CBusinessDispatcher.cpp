/*
 * Routes a named request to the slot registered for it and passes reports the other way, to one
 * sink. registerHandler checks the slot through Qt's meta-object system and stores it by name;
 * invoke looks it up and runs it in the calling thread. One mutex guards the handler table, the
 * sink and the yield hook, and all three kinds of callback run on copies taken under it, after it
 * is released.
 */
#include "CBusinessDispatcher.h"

#include "BusinessPluginBase.h"
#include "CDataValue.h"
#include "CLogFile.h"
#include "CResetRegistry.h"
#include "IpcReplyCodes.h"

#include <QMutexLocker>
#include <QObject>

namespace {
// The comma expression stores true and exists only so that the reset is registered during static
// initialisation.
const bool g_resetRegistered = (CResetRegistry::add([] { CBusinessDispatcher::defaultDispatcher()->clear(); }), true);
}

CBusinessDispatcher::CBusinessDispatcher() = default;
CBusinessDispatcher::~CBusinessDispatcher() = default;

CBusinessDispatcher* CBusinessDispatcher::defaultDispatcher()
{
    static CBusinessDispatcher* dispatcher = new CBusinessDispatcher;
    return dispatcher;
}

bool CBusinessDispatcher::registerHandler(const QByteArray& name, const char* handlerName, QObject* receiver,
                                          BusinessPluginBase* plugin)
{
    if (!receiver || !handlerName || name.isEmpty()) {
        CLogFile("CBusinessDispatcher", __FUNCTION__) << "refused: missing receiver or handler for " << name;
        return false;
    }
    // A handler name "onDial" becomes "onDial(CDataValue&,CDataValue&)", normalised to the
    // spelling that indexOfSlot compares.
    const QByteArray signature = QMetaObject::normalizedSignature(QByteArray(handlerName) + "(CDataValue&,CDataValue&)");
    const QMetaObject* meta = receiver->metaObject();
    const int index = meta->indexOfSlot(signature.constData());
    // The return type is checked now because invoke asks Qt for an int; a mismatch would otherwise
    // show only when a request fails.
    if (index < 0 || meta->method(index).returnType() != QMetaType::Int) {
        CLogFile("CBusinessDispatcher", __FUNCTION__) << "refused: " << meta->className() << " has no slot int "
                                                      << signature << " for " << name;
        return false;
    }
    QMutexLocker lock(&m_mutex);
    m_handlers.insert(name, Handler{receiver, meta->method(index), plugin});
    return true;
}

bool CBusinessDispatcher::hasHandler(const QByteArray& name) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_handlers.constFind(name);
    // A handler whose receiver has been destroyed counts as absent, though handlerNames() still
    // lists its name.
    return it != m_handlers.constEnd() && it->receiver;
}

QList<QByteArray> CBusinessDispatcher::handlerNames() const
{
    QMutexLocker lock(&m_mutex);
    return m_handlers.keys();
}

int CBusinessDispatcher::invoke(const QByteArray& name, CDataValue& request, CDataValue& answer)
{
    QPointer<QObject> receiver;
    QMetaMethod method;
    bool firstUnhandled = false;
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_handlers.constFind(name);
        if (it != m_handlers.constEnd()) {
            receiver = it->receiver;
            method = it->method;
        }
        // Covers an unknown name and a receiver that has since been destroyed alike.
        if (!receiver && !m_unhandledSeen.contains(name)) {
            m_unhandledSeen.insert(name);
            firstUnhandled = true;
        }
    }
    if (!receiver) {
        // A request nobody serves is answered as not supported; a client that repeats it on a
        // timer would otherwise write the same line for ever.
        if (firstUnhandled)
            CLogFile("CBusinessDispatcher", __FUNCTION__) << "no handler for " << name << "; answered as not supported";
        return IpcReplyCode::NoHandler;
    }
    int code = IpcReplyCode::NoHandler;
    // A direct call runs the slot in this thread, wherever the receiver lives, because the
    // arguments are references and the result is needed on return.
    if (!method.invoke(receiver.data(), Qt::DirectConnection, Q_RETURN_ARG(int, code), Q_ARG(CDataValue&, request),
                       Q_ARG(CDataValue&, answer)))
        return IpcReplyCode::NoHandler;
    return code;
}

bool CBusinessDispatcher::cancel(const QByteArray& name)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_handlers.constFind(name);
    if (it == m_handlers.constEnd() || !it->plugin)
        return false;
    // This raises a flag and interrupts nothing. The flag belongs to the plug-in, so it is not
    // tied to the one message named here.
    it->plugin->m_isCancel = true;
    return true;
}

void CBusinessDispatcher::setReportSink(ReportSink sink)
{
    QMutexLocker lock(&m_mutex);
    m_sink = std::move(sink);
}

void CBusinessDispatcher::sendReport(const QByteArray& name, const CDataValue* data, int code)
{
    ReportSink sink;
    {
        QMutexLocker lock(&m_mutex);
        sink = m_sink;
    }
    if (!sink) {
        CLogFile("CBusinessDispatcher", __FUNCTION__) << "no report sink; " << name << " dropped";
        return;
    }
    // The sink runs without the mutex, so it may call back into the dispatcher.
    sink(name, data ? *data : CDataValue(), code);
}

void CBusinessDispatcher::clear()
{
    QMutexLocker lock(&m_mutex);
    m_handlers.clear();
    m_unhandledSeen.clear();
    m_sink = nullptr;
    m_yield = nullptr;
}

void CBusinessDispatcher::setYieldHook(YieldHook hook)
{
    QMutexLocker lock(&m_mutex);
    m_yield = std::move(hook);
}

void CBusinessDispatcher::letOthersThrough(const QObject* busy)
{
    YieldHook hook;
    {
        QMutexLocker lock(&m_mutex);
        hook = m_yield;
    }
    if (hook)
        hook(busy);
}

QObject* CBusinessDispatcher::receiverOf(const QByteArray& name) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_handlers.constFind(name);
    return it == m_handlers.constEnd() ? nullptr : it->receiver.data();
}
