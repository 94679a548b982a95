#ifndef TESTPAGEPLUGIN_H
#define TESTPAGEPLUGIN_H

#include <CPluginBase.h>
#include <QtCore/QStringList>

// A page plug-in that builds its page from "/TestPage.xml" of the skin folder and records every
// call the host makes, in order (also printed as "testpage: <call>" lines).
class TestPagePlugin : public CPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "CPluginBase/1.0")
    Q_INTERFACES(CPluginBase)
public:
    TestPagePlugin();

    void init() override;
    void loadLanguage() override;
    QString getGUIFileName() override;
    void reset() override;
    void deviceReset() override;
    QString title() override;
    QString pluginName() override;
    void combine() override;
    void registerObject() override;
    void loadSkin(CDataValue *skin) override;
    void closeApp() override;

    // For tests, through the meta-object.
    Q_INVOKABLE QStringList calls() const { return m_calls; }
    Q_INVOKABLE void setSkinFolder(const QString &folder) { m_strSkinFolder = folder; }
    Q_INVOKABLE CDataValue *guiTree() { return &m_dvGUI; }

private:
    void record(const QString &call);

    QStringList m_calls;
    QString m_strSkinFolder;
};

#endif // TESTPAGEPLUGIN_H
