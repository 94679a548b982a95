#ifndef PLUGINSMSSETTING_H
#define PLUGINSMSSETTING_H

#include <CPluginBase.h>

#include <QtCore/QPointer>

class CSmsSettingDlg;

// The SMS settings plug-in: builds the settings page and hands it to the main window.
class PluginSmsSetting : public CPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "CPluginBase/1.0")
    Q_INTERFACES(CPluginBase)
public:
    PluginSmsSetting();

    void init() override;
    void loadLanguage() override {}
    QString getGUIFileName() override;
    void reset() override;
    QString title() override;
    QString pluginName() override;
    void combine() override;
    void registerObject() override;

private:
    QPointer<CSmsSettingDlg> m_page;
};

#endif // PLUGINSMSSETTING_H
