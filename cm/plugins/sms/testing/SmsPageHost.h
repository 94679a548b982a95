#pragma once

#include "SmsServiceScript.h"
#include "pluginsms.h"

#include <FakeDeviceHost.h>
#include <ScopedCmEnvironment.h>
#include <ServiceRecorder.h>

#include <memory>

class CLabel;
class CTableWidget;
class CSmsMainWidget;
class PluginTestHost;

// Selects the rows as a click does: the current row moves first (without selecting), then the
// selection follows.
void selectRows(CTableWidget *table, const QList<int> &rows);

// The text a rich-text tool tip shows.
QString asPlainText(const QString &toolTip);

// The SMS page loaded on the shared plug-in test host inside a ScopedCmEnvironment, over a fake
// DeviceHost with the SMS service scripted and the settings services faked (preferred storage 2).
// The page's objects come from the test itself, so only tests built with them use this.
//
//     SmsPageHost m_pages;                                  // a member of the test
//     m_pages.settings()->provide(...);                     // more fakes before start()
//     QVERIFY2(m_pages.start(&error), qPrintable(error));   // in initTestCase
//     m_pages.freshScript();                                // in init
//     m_pages.announce(imsi);                               // the page loads its lists
class SmsPageHost
{
public:
    // The main window's three SMS indicator labels.
    struct Indicators {
        CLabel *incoming = nullptr;
        CLabel *count = nullptr;
        CLabel *full = nullptr;
    };

    SmsPageHost();
    ~SmsPageHost();
    SmsPageHost(const SmsPageHost &) = delete;
    SmsPageHost &operator=(const SmsPageHost &) = delete;

    // Loads the page after the given plug-in files, makes the resource tree (icon paths are relative
    // to it) the current folder and shows the page.
    bool start(QString *error, const QStringList &otherPlugins = {});
    // A new service script, installed, with the device answering at once.
    SmsServiceScript *freshScript();
    // Registers the main window's indicator labels, which the main-window plug-in would own.
    Indicators addIndicatorLabels();
    void settle() { m_sms->settle(); }
    // The plug-in's reset (as when the device goes), and the page's requests after it answered.
    void resetPage()
    {
        m_plugin.reset();
        settle();
    }
    // Announces the SIM as ready (its IMSI), as Hubcontroller does, and lets the page load its lists.
    void announce(const QString &imsi);

    FakeDeviceHost *device() const { return m_device.get(); }
    ServiceRecorder *settings() const { return m_settings.get(); }
    SmsServiceScript *script() const { return m_sms.get(); }
    PluginTestHost *host() const { return m_host.get(); }
    PluginSms &plugin() { return m_plugin; }
    CSmsMainWidget *page() const { return m_plugin.page(); }
    QString resourcePath() const { return m_env.resourcePath(); }

private:
    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<FakeDeviceHost> m_device;
    std::unique_ptr<SmsServiceScript> m_sms;
    std::unique_ptr<ServiceRecorder> m_settings;
    std::unique_ptr<PluginTestHost> m_host;
    PluginSms m_plugin;
};
