#ifndef CPLUGINSET_H
#define CPLUGINSET_H

#include <QtCore/QFileInfo>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

class CCoreBase;
class CDataValue;
class CPluginBase;
class QDialog;

// The GUI host's page plug-ins in load order, and every walk over them. Plug-in objects are never
// deleted and admitted plug-ins never unloaded: pages keep pointers into each other for the life of
// the process.
class CPluginSet
{
public:
    enum class LoadResult {
        Added,
        NotLoaded,    // the file is no loadable library
        NoInterface,  // a library, but no page plug-in
        Refused       // a page plug-in whose name the allow list lacks; it has been unloaded
    };

    // Loads every file of the folder (hidden files too, symbolic links never) in name order ignoring
    // case. allowed unset admits every plug-in; a list admits the names it holds and the empty name.
    void loadFolder(const QString &folder, const std::optional<QStringList> &allowed, CDataValue *skin);
    // The same steps for one file; error, when given, receives the reason of a failure.
    LoadResult loadFile(const QString &path, const std::optional<QStringList> &allowed, CDataValue *skin,
                        QString *error = nullptr);
    // An in-process plug-in: registered, skinned and appended like a loaded one; it stays the caller's.
    void add(CPluginBase *plugin, CDataValue *skin);

    // init() of each plug-in in order; returns the main dialog (the last main frame's widget when it is
    // a dialog, else null).
    QDialog *initAll();
    // The first template plug-in, then every non-template one; then the main dialog's show operation.
    void combineAll(QDialog *mainDialog);

    // The host's walks: every plug-in in order, then every skinned control of the process-wide table.
    void resetWalk();
    void deviceResetWalk();
    void closeWalk();

    void loadSkinAll(CDataValue *skin);
    // refreshGUIConfig with skinFolder + each plug-in's description file name.
    void refreshGUIConfigAll(const QString &skinFolder);
    void loadLanguageAll();

    const QList<CPluginBase *> &plugins() const { return m_plugins; }
    bool isEmpty() const { return m_plugins.isEmpty(); }

    // A plug-in folder's files in load order: hidden files too, symbolic links never, by name ignoring case.
    static QFileInfoList folderEntries(const QString &folder);
    // Each skinned control of the process-wide table, looked up as the table stands when its turn comes.
    static void forEachControl(void (CCoreBase::*operation)());

private:
    void walk(void (CPluginBase::*pluginOperation)(), void (CCoreBase::*controlOperation)());

    QList<CPluginBase *> m_plugins;
};

#endif // CPLUGINSET_H
