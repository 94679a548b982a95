#ifndef CPLUGINBASE_H
#define CPLUGINBASE_H

#include "skinkit_global.h"

#include <CDataValue.h>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <list>

class QWidget;

// Root object of every page plug-in. A plug-in class carries Q_PLUGIN_METADATA(IID "CPluginBase/1.0")
// and Q_INTERFACES(CPluginBase).
class SKINKIT_EXPORT CPluginBase : public QObject
{
    Q_OBJECT
public:
    explicit CPluginBase(QObject *parent = nullptr);
    ~CPluginBase() override;

    virtual void init() = 0;
    virtual void loadLanguage() = 0;
    // The description file's name with a leading "/", relative to the skin folder.
    virtual QString getGUIFileName() = 0;
    virtual void reset();
    virtual void deviceReset();
    virtual QString title();
    virtual QString pluginName();
    virtual void combine();
    virtual void registerObject();
    virtual void loadSkin(CDataValue *skin);
    virtual void closeApp();

    QWidget *getWidget() const;
    bool isMainFrame() const;
    bool isTemplate() const;
    bool isChangeSkin() const;
    QHash<QString, QWidget *> *controlList();

    // Re-skins the live controls from file. The replaced tree is kept, since controls the new file
    // does not name still point into it.
    void refreshGUIConfig(QString file);
    void resetNode(CDataValue *nodes, CDataValue *root);

protected:
    QWidget *m_pWidget;
    bool m_bMainFrame;
    bool m_bTemplate;
    bool m_bChangeSkin;
    CDataValue m_dvGUI;
    QString m_strTitle;
    QHash<QString, QWidget *> m_ctrlList;

private:
    std::list<CDataValue> m_replacedTrees;
};

#define CPluginBase_iid "CPluginBase/1.0"
Q_DECLARE_INTERFACE(CPluginBase, CPluginBase_iid)

#endif // CPLUGINBASE_H
