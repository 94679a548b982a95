#ifndef PLUGINSMS_H
#define PLUGINSMS_H

#include <CPluginBase.h>

class CSmsMainWidget;

// The SMS page plug-in: builds the page from its description, hangs it into the main window's
// device panel with one navigator button per message box, and passes the host's device reset on.
class PluginSms : public CPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "CPluginBase/1.0")
    Q_INTERFACES(CPluginBase)
public:
    explicit PluginSms(QObject *parent = nullptr);

    void init() override;
    void loadLanguage() override {}
    QString getGUIFileName() override;
    void reset() override;
    QString title() override;
    QString pluginName() override;
    void combine() override;
    void registerObject() override;

    CSmsMainWidget *page() const { return m_pPage; }

private:
    CSmsMainWidget *m_pPage = nullptr;
};

#endif // PLUGINSMS_H
