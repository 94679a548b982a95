/*
 * Links a device-side plug-in to a dispatcher, to which handler registration and reports are
 * forwarded; init, reset and pluginName are empty defaults.
 */
#include "BusinessPluginBase.h"

#include "CBusinessDispatcher.h"

BusinessPluginBase::BusinessPluginBase(QObject* parent, CBusinessDispatcher* dispatcher)
    : QObject(parent)
    , m_dispatcher(dispatcher ? dispatcher : CBusinessDispatcher::defaultDispatcher())
{
}

BusinessPluginBase::~BusinessPluginBase() = default;

void BusinessPluginBase::init(TInterfaceAtSublayer*)
{
}

void BusinessPluginBase::reset()
{
}

QString BusinessPluginBase::pluginName()
{
    return QString();
}

bool BusinessPluginBase::registerMessage(const char* name, const char* handlerName, int, QObject* receiver)
{
    // Passing this object lets the dispatcher's cancel() raise its flag even when the receiver is
    // another object.
    return m_dispatcher->registerHandler(QByteArray(name), handlerName, receiver, this);
}

void BusinessPluginBase::sendUnsolicitedReportDirect(const char* name, const CDataValue* data, int code)
{
    m_dispatcher->sendReport(QByteArray(name), data, code);
}
