#ifndef PLUGINPHONEBOOK_H
#define PLUGINPHONEBOOK_H

#include <CPluginBase.h>

class CPhoneBookManager;
class CPhonebookMainWidget;

// The phone book plug-in: builds the contacts page, creates the manager and puts the page's button
// on the main window's device panel.
class PluginPhoneBook : public CPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "CPluginBase/1.0")
    Q_INTERFACES(CPluginBase)

public:
    explicit PluginPhoneBook(QObject *parent = nullptr);
    ~PluginPhoneBook() override;

    void init() override;
    void loadLanguage() override;
    QString getGUIFileName() override;
    void reset() override;
    QString title() override;
    QString pluginName() override;
    void combine() override;
    void registerObject() override;

    CPhoneBookManager *manager() const { return m_manager; }
    CPhonebookMainWidget *mainWidget() const { return m_mainWidget; }

private:
    CPhonebookMainWidget *m_mainWidget = nullptr;  // owned by the widget tree
    CPhoneBookManager *m_manager = nullptr;
};

#endif // PLUGINPHONEBOOK_H
