#ifndef PLUGINUSAT_H
#define PLUGINUSAT_H

#include <CPluginBase.h>

// The SIM toolkit page: the SIM's menu and the commands it sends while the user works through it.
class PluginUSAT : public CPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "CPluginBase/1.0")
    Q_INTERFACES(CPluginBase)
public:
    PluginUSAT();

    void init() override;
    void loadLanguage() override {}
    QString getGUIFileName() override;
    void reset() override {}
    QString title() override;
    QString pluginName() override;
    void combine() override;
    void registerObject() override;
    void closeApp() override {}
};

#endif // PLUGINUSAT_H
