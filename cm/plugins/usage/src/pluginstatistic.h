#ifndef PLUGINSTATISTIC_H
#define PLUGINSTATISTIC_H

#include <CPluginBase.h>

// The usage statistics plug-in: registers the usage page classes, builds them from their description,
// and hands the usage group and the net monitor button to the main window's usage panel.
class PluginStatistic : public CPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "CPluginBase/1.0")
    Q_INTERFACES(CPluginBase)
public:
    explicit PluginStatistic(QObject *parent = nullptr);

    void init() override;
    void loadLanguage() override {}
    QString getGUIFileName() override;
    void reset() override;
    QString title() override;
    QString pluginName() override;
    void combine() override;
    void registerObject() override;
    void closeApp() override {}
};

#endif // PLUGINSTATISTIC_H
