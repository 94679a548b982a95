#ifndef BUSINESSPLUGINBASE_H
#define BUSINESSPLUGINBASE_H

#include "cmcore_global.h"

#include <QObject>
#include <QString>

#include <atomic>

class CBusinessDispatcher;
class CDataValue;
class TInterfaceAtSublayer;  // DeviceHost's AT layer
class BusinessPluginBase;

// Declared before the class so that the base itself answers the interface id: DeviceHost's
// qobject_cast of a loaded plug-in's root object then works for every plug-in.
Q_DECLARE_INTERFACE(BusinessPluginBase, "BusinessPluginBase/1.0")

// Base of the device-service plug-ins that DeviceHost loads. A plug-in registers one handler slot per
// request name, int handler(CDataValue& request, CDataValue& answer), and sends progress as reports.
class CMCORE_EXPORT BusinessPluginBase : public QObject
{
    Q_OBJECT
    Q_INTERFACES(BusinessPluginBase)
public:
    // Without a dispatcher the process's default one is used.
    explicit BusinessPluginBase(QObject* parent, CBusinessDispatcher* dispatcher = nullptr);
    ~BusinessPluginBase() override;

    virtual void init(TInterfaceAtSublayer* atLayer);
    virtual void reset();
    virtual QString pluginName();

    // handlerName is the bare slot name of receiver; the third argument is kept for the callers' form.
    bool registerMessage(const char* name, const char* handlerName, int reserved, QObject* receiver);
    void sendUnsolicitedReportDirect(const char* name, const CDataValue* data, int code = 0);

    bool getCancelValue() const { return m_isCancel; }
    CBusinessDispatcher* dispatcher() const { return m_dispatcher; }

protected:
    // Set by DeviceHost's cancel from another thread while a handler runs.
    std::atomic<bool> m_isCancel{false};

private:
    friend class CBusinessDispatcher;
    CBusinessDispatcher* m_dispatcher;
};

#endif // BUSINESSPLUGINBASE_H
