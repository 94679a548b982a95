#ifndef PLUGINBALANCE_H
#define PLUGINBALANCE_H

#include <CPluginBase.h>

#include <QtCore/QUrl>

// The self-service plug-in: its query and bundle pages on the self-service panel, and the message
// and terms dialogs the pages share.
class PluginBalance : public CPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "CPluginBase/1.0")
    Q_INTERFACES(CPluginBase)
public:
    PluginBalance();

    void init() override;
    void loadLanguage() override {}
    QString getGUIFileName() override;
    void reset() override {}
    QString title() override;
    QString pluginName() override;
    void combine() override;
    void registerObject() override;

public slots:
    void onLinkClicked(const QUrl &url);

private:
    void prepareDialog(const char *dialogId, const char *titleId, const char *okId);
    void prepareTermsView();
};

#endif // PLUGINBALANCE_H
