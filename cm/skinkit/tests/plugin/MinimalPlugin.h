#ifndef MINIMALPLUGIN_H
#define MINIMALPLUGIN_H

#include <CPluginBase.h>

// Implements only what a plug-in must; everything else is the base's.
class MinimalPlugin : public CPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "CPluginBase/1.0")
    Q_INTERFACES(CPluginBase)
public:
    void init() override {}
    void loadLanguage() override {}
    QString getGUIFileName() override { return QStringLiteral("/Minimal.xml"); }
};

#endif // MINIMALPLUGIN_H
