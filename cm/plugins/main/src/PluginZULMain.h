#ifndef PLUGINZULMAIN_H
#define PLUGINZULMAIN_H

#include <CPluginBase.h>

// The main window's plug-in: builds the window from "/PluginMain.xml", makes the operator widget
// classes and its own classes creatable, and hands its own pages to the window like any page plug-in.
class PluginZULMain : public CPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "CPluginBase/1.0")
    Q_INTERFACES(CPluginBase)
public:
    PluginZULMain();
    ~PluginZULMain() override;

    void init() override;
    void loadLanguage() override {}
    QString getGUIFileName() override;
    void reset() override {}
    QString title() override;
    QString pluginName() override;
    void combine() override;
    void registerObject() override;
    void loadSkin(CDataValue *skin) override;
    void closeApp() override {}
};

#endif // PLUGINZULMAIN_H
