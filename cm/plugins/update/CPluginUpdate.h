#ifndef CPLUGINUPDATE_H
#define CPLUGINUPDATE_H

#include <CPluginBase.h>

#include <QtCore/QPointer>

class CUpdateWidget;

// The update plug-in: builds the update page and puts it into the main window's setup panel.
class CPluginUpdate : public CPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "CPluginBase/1.0")
    Q_INTERFACES(CPluginBase)
public:
    CPluginUpdate();

    void init() override;
    void loadLanguage() override {}
    QString getGUIFileName() override;
    void reset() override;
    QString title() override;
    QString pluginName() override;
    void combine() override;
    void registerObject() override;
    void closeApp() override {}

private:
    QPointer<CUpdateWidget> m_page;
};

#endif // CPLUGINUPDATE_H
