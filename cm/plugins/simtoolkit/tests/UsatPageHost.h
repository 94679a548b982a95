#ifndef USATPAGEHOST_H
#define USATPAGEHOST_H

// The toolkit page hosted in-process (its classes linked into the test) and started with a SIM menu,
// against scripted device answers. Make it inside the test's ScopedCmEnvironment.
#include "UsatTestSupport.h"

#include "PluginUSAT.h"

#include <MessageCenter.h>
#include <PluginTestHost.h>

#include <memory>

namespace usat {

class PageHost
{
public:
    explicit PageHost(const QString &menuText) : m_menu(menuText)
    {
        m_device.script("MESSAGE_SAT_INIT", [this](const FakeDeviceHost::Request &, CDataValue &response) {
            response = CDataValue(m_menu);
            return 0;
        });
        m_device.script("MESSAGE_SAT_TERMINAL_RESPONSE", 0);
    }

    bool start(QString *error)
    {
        m_host.addPlugin(new PluginUSAT);
        if (!m_host.start(error))
            return false;
        simReady();
        return true;
    }

    void simReady()
    {
        const CDataValue imsi(QStringLiteral("262011234567812"));
        MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
        m_device.deliverAll();
    }

    void command(const QString &text)
    {
        m_device.emitReport("MESSAGE_SAT_PROACTIVE_CMD", CDataValue(text));
        m_device.deliverAll();
    }

    QStringList answers() const { return usat::answers(m_device); }
    FakeDeviceHost &device() { return m_device; }
    PluginTestHost &host() { return m_host; }

private:
    QString m_menu;
    FakeDeviceHost m_device;
    PluginTestHost m_host;
};

} // namespace usat

#endif // USATPAGEHOST_H
