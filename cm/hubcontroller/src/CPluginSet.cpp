/*
 * Takes page plug-ins from files or from the caller, keeps them in one list and runs the host's
 * operations over it. A file is added once its library loads, its interface identifier matches and
 * its name is admitted. The order of use is loading, then initAll(), then combineAll() with the
 * dialog initAll() returned, so every page is registered before the first is initialised. Reset
 * and close walks finish with the plug-ins before they turn to the controls.
 */
#include "CPluginSet.h"

#include <CCoreBase.h>
#include <CCreateObject.h>
#include <CDialog.h>
#include <CLogFile.h>
#include <CPluginBase.h>

#include <QtCore/QDir>
#include <QtCore/QJsonObject>
#include <QtCore/QPluginLoader>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

namespace {
const char kSource[] = "hubcontroller";

// An unset list and an empty list differ: the first admits every name, the second only plug-ins
// without one.
bool admits(const std::optional<QStringList> &allowed, const QString &name)
{
    return name.isEmpty() || !allowed || allowed->contains(name);
}
} // namespace

QFileInfoList CPluginSet::folderEntries(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
}

void CPluginSet::loadFolder(const QString &folder, const std::optional<QStringList> &allowed, CDataValue *skin)
{
    const QFileInfoList entries = folderEntries(folder);
    CLogFile(kSource, __FUNCTION__) << "plugin folder " << QDir(folder).absolutePath() << " entries "
                                    << int(entries.size());
    // The result is not looked at: a file that fails is logged by loadFile() and the next one is
    // tried.
    for (const QFileInfo &entry : entries)
        loadFile(entry.filePath(), allowed, skin);
}

CPluginSet::LoadResult CPluginSet::loadFile(const QString &path, const std::optional<QStringList> &allowed,
                                            CDataValue *skin, QString *error)
{
    // The loader object may go: the library stays loaded until unload() is called.
    QPluginLoader loader(path);
    const bool loaded = loader.load();
    // The loader's error text is stale after a success ("Unknown error"): only a failure is logged.
    const auto fail = [&](LoadResult result, const QString &why) {
        // The method's name is written out because __FUNCTION__ inside a lambda would name the
        // lambda's call operator.
        CLogFile(kSource, "loadFile") << path << " not loaded: " << why;
        if (error)
            *error = why;
        return result;
    };
    if (!loaded)
        return fail(LoadResult::NotLoaded, loader.errorString());
    // The identifier is read from the library's metadata, so a plug-in made for another interface
    // is turned down before its object is created.
    const QString iid = loader.metaData().value(QStringLiteral("IID")).toString();
    if (iid != QLatin1String(CPluginBase_iid))
        return fail(LoadResult::NoInterface,
                    QStringLiteral("interface \"%1\", expected \"%2\"").arg(iid, QLatin1String(CPluginBase_iid)));
    CPluginBase *plugin = qobject_cast<CPluginBase *>(loader.instance());
    if (!plugin)
        return fail(LoadResult::NoInterface, QStringLiteral("no page plug-in object"));
    // The name comes from the plug-in object itself, which is why the allow list can be asked only
    // after the library is loaded and its object exists.
    const QString name = plugin->pluginName();
    if (!admits(allowed, name)) {
        loader.unload();
        if (error)
            *error = QStringLiteral("plug-in %1 is not allowed").arg(name);
        CLogFile(kSource, __FUNCTION__) << "plugin " << name << " is not allowed, unloaded";
        return LoadResult::Refused;
    }
    CLogFile(kSource, __FUNCTION__) << path << " loaded as " << (name.isEmpty() ? QStringLiteral("(unnamed)") : name);
    // Reached by admitted plug-ins only, so registerObject() is never called for a refused one.
    add(plugin, skin);
    return LoadResult::Added;
}

void CPluginSet::add(CPluginBase *plugin, CDataValue *skin)
{
    plugin->registerObject();
    plugin->loadSkin(skin);
    // The position in this list is the load order that every later walk follows. Duplicates are
    // not looked for: a plug-in added twice is visited twice.
    m_plugins.append(plugin);
}

QDialog *CPluginSet::initAll()
{
    QDialog *mainDialog = nullptr;
    for (CPluginBase *plugin : qAsConst(m_plugins)) {
        const QString name = plugin->pluginName();
        // The begin and end lines form a pair; a begin without its end names the page that did not
        // come back from init().
        CLogFile(kSource, __FUNCTION__) << name << " init begin";
        plugin->init();
        CLogFile(kSource, __FUNCTION__) << name << " init end";
        if (plugin->isMainFrame())
            mainDialog = qobject_cast<QDialog *>(plugin->getWidget());
    }
    CLogFile(kSource, __FUNCTION__) << "Plugin init done";
    return mainDialog;
}

void CPluginSet::combineAll(QDialog *mainDialog)
{
    const auto combineOne = [](CPluginBase *plugin) {
        const QString name = plugin->pluginName();
        CLogFile(kSource, "combineAll") << name << " combine begin";
        plugin->combine();
        CLogFile(kSource, "combineAll") << name << " combine end";
    };
    CPluginBase *firstTemplate = nullptr;
    // With the order page A, template T1, template T2, page B, the calls go to T1, A and B; T2 is
    // not combined.
    for (CPluginBase *plugin : qAsConst(m_plugins)) {
        if (plugin && plugin->isTemplate()) {
            firstTemplate = plugin;
            break;
        }
    }
    if (firstTemplate)
        combineOne(firstTemplate);
    for (CPluginBase *plugin : qAsConst(m_plugins)) {
        if (plugin && !plugin->isTemplate())
            combineOne(plugin);
    }
    // A null dialog, or one that is no CDialog, fails the cast and is skipped.
    if (CDialog *dialog = dynamic_cast<CDialog *>(mainDialog))
        dialog->showOperation();
}

void CPluginSet::forEachControl(void (CCoreBase::*operation)())
{
    // A control's operation may delete others, so each is looked up when its turn comes.
    const QList<QString> ids = globalControlList()->keys();
    for (const QString &id : ids) {
        // An identifier removed since the keys were copied yields null, which the cast lets
        // through as null and the test skips. Controls added during the walk are not visited.
        QWidget *widget = globalControlList()->value(id);
        if (CCoreBase *core = dynamic_cast<CCoreBase *>(widget))
            (core->*operation)();
    }
}

// One order for reset, device reset and close. The control table is read only after the last
// plug-in is done, so controls a plug-in removed are not visited and those it added are.
void CPluginSet::walk(void (CPluginBase::*pluginOperation)(), void (CCoreBase::*controlOperation)())
{
    for (CPluginBase *plugin : qAsConst(m_plugins)) {
        if (plugin)
            (plugin->*pluginOperation)();
    }
    forEachControl(controlOperation);
}

void CPluginSet::resetWalk()
{
    walk(&CPluginBase::reset, &CCoreBase::reset);
}

void CPluginSet::deviceResetWalk()
{
    walk(&CPluginBase::deviceReset, &CCoreBase::deviceReset);
}

void CPluginSet::closeWalk()
{
    walk(&CPluginBase::closeApp, &CCoreBase::closeApp);
}

// All plug-ins are handed the same tree, not a copy each, so a change one makes is seen by those
// after it.
void CPluginSet::loadSkinAll(CDataValue *skin)
{
    for (CPluginBase *plugin : qAsConst(m_plugins)) {
        if (plugin)
            plugin->loadSkin(skin);
    }
}

void CPluginSet::refreshGUIConfigAll(const QString &skinFolder)
{
    for (CPluginBase *plugin : qAsConst(m_plugins)) {
        // The two strings are joined as they are; the separator has to come from one of them.
        if (plugin)
            plugin->refreshGUIConfig(skinFolder + plugin->getGUIFileName());
    }
}

void CPluginSet::loadLanguageAll()
{
    for (CPluginBase *plugin : qAsConst(m_plugins)) {
        if (plugin)
            plugin->loadLanguage();
    }
}
