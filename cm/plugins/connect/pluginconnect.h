#ifndef PLUGINCONNECT_H
#define PLUGINCONNECT_H

#include <CPluginBase.h>

#include "profilewidget.h"

#include <QtCore/QPointer>

class CConnectManager;

// The connection page plug-in: makes the connection manager, hands the profile page to the main
// window's settings pages, and passes language, reset and close on to the manager.
class CPluginConnect : public CPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "CPluginBase/1.0")
    Q_INTERFACES(CPluginBase)

public:
    CPluginConnect();
    ~CPluginConnect() override;

    void init() override;
    void loadLanguage() override;
    QString getGUIFileName() override;
    void reset() override;
    QString title() override;
    QString pluginName() override;
    void combine() override;
    void registerObject() override;
    void closeApp() override;

    CConnectManager *connectManager() const { return m_pConnectManager; }
    CProfileWidget *profileWidget() const { return m_pProfileWidget; }

private:
    // The profile page; it belongs to the widget tree of the page description.
    QPointer<CProfileWidget> m_pProfileWidget;
    CConnectManager *m_pConnectManager = nullptr;
};

#endif // PLUGINCONNECT_H
