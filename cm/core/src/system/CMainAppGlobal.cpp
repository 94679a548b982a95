/*
 * Finds the program's folders and holds the system settings as one tree for the whole process. The
 * tree is loaded at first use from the user's file, or from the shipped defaults if that cannot be
 * read. Reads and single changes work on the tree in memory, and saving writes all of it to the
 * user's file. Release forgets the tree, so the next access reads the disk again. Settings files
 * kept aside are reported through a list of names in memory and a note on disk, so that a file
 * already told is not told again.
 */
#include "CMainAppGlobal.h"

#include "CDataValue.h"
#include "CLogFile.h"
#include "CResetRegistry.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QSet>
#include <QtCore/QStandardPaths>

#include <algorithm>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

const char kAppFolder[] = "zul-zadizo";

// An unset and an empty variable both count as no override. cleanPath drops a trailing slash, so
// "/opt/res/" becomes "/opt/res" and callers can append "/Data".
QString envPath(const char *name)
{
    const QByteArray value = qgetenv(name);
    if (value.isEmpty())
        return QString();
    return QDir::cleanPath(QString::fromLocal8Bit(value));
}

// Where this library's own file lies: a library inside the build tree takes the build tree's
// resource folder, so programs and tests run without installing.
QString libraryFilePath()
{
    Dl_info info {};
    // dladdr looks up which loaded file holds this function's address. The canonical path resolves
    // symbolic links, and is empty if the file no longer exists.
    if (dladdr(reinterpret_cast<void *>(&libraryFilePath), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
}

// The slash is added before comparing so that "/src/build2/lib.so" does not count as inside
// "/src/build".
bool isInside(const QString &path, const QString &folder)
{
    return !path.isEmpty() && !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

struct SystemSettings
{
    bool loaded = false;
    CDataValue tree { VALUE_TYPE_MAP };
    // Kept-aside files returned in this run, for when their note could not be written.
    QSet<QString> told;
};

// Created at first use and never destroyed, so it works from static initialisers and from
// destructors at exit.
SystemSettings &settings()
{
    static SystemSettings *s = new SystemSettings;
    return *s;
}

void ensureLoaded()
{
    if (!settings().loaded)
        CMainAppGlobal::loadSystemConfig();
}

const bool g_resetRegistered = (CResetRegistry::add(&CMainAppGlobal::release), true);

} // namespace

// The override is read at every call, while the rest is worked out once. The order is the
// environment, the build tree, a folder placed relative to the library, then the fixed install
// path.
QString CMainAppGlobal::getResourcePath()
{
    const QString overridden = envPath("CM_RESOURCE_PATH");
    if (!overridden.isEmpty())
        return overridden;
    static const QString resolved = [] {
        // Both paths are canonical; a symbolic link in either one would otherwise defeat the
        // prefix comparison.
        const QString buildTree = QFileInfo(QStringLiteral(CM_BUILD_TREE)).canonicalFilePath();
        const QString library = libraryFilePath();
        if (isInside(library, buildTree))
            return QStringLiteral(CM_BUILD_RESOURCE_PATH);
        const QString beside = QDir::cleanPath(QFileInfo(library).absolutePath() + QLatin1Char('/')
                                               + QStringLiteral(CM_INSTALL_RESOURCE_FROM_LIBRARY));
        // The relative folder is taken only if it really holds Data, which lets an installation be
        // moved as a whole.
        if (!library.isEmpty() && QFileInfo(beside + QStringLiteral("/Data")).isDir())
            return beside;
        return QStringLiteral(CM_INSTALL_RESOURCE_PATH);
    }();
    return resolved;
}

QString CMainAppGlobal::getSkinPath()
{
    return getResourcePath() + QStringLiteral("/Skin/default");
}

QString CMainAppGlobal::getDataPath()
{
    return getResourcePath() + QStringLiteral("/Data");
}

// Creates the folder when missing and gives a new one owner-only access; the mode of an existing
// folder is left alone.
QString CMainAppGlobal::getUserDataPath()
{
    QString path = envPath("CM_USER_DATA_PATH");
    if (path.isEmpty()) {
        path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
               + QLatin1String(kAppFolder) + QStringLiteral("/UserData");
    }
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), 0700);
    }
    return path;
}

QString CMainAppGlobal::getConfigPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
           + QLatin1String(kAppFolder);
}

QString CMainAppGlobal::getSoftwareVersion()
{
    return QStringLiteral(CM_SOFTWARE_VERSION);
}

QString CMainAppGlobal::getSystemConfigFilePath()
{
    return getConfigPath() + QStringLiteral("/SystemConfig.xml");
}

// Returns whether either file could be read. On false the tree is still a usable empty map.
bool CMainAppGlobal::loadSystemConfig()
{
    SystemSettings &s = settings();
    // Set before reading, so that a failed load is not repeated at every access. Calling this
    // method directly, or release, leads to a new read.
    s.loaded = true;
    const QString userFile = getSystemConfigFilePath();
    const QString defaults = getDataPath() + QStringLiteral("/SystemConfig.xml");
    CDataValue tree;
    bool ok = false;
    if (QFileInfo::exists(userFile)) {
        // Kept aside at once, whatever is wrong with it, so that the main window tells the user at
        // its first show, whichever process read it first, rather than at some later save.
        ok = tree.readFileOfShapeOrSetAside(userFile, &CDataValue::isMapShape);
        if (!ok)
            CLogFile("cmainappglobal", __FUNCTION__) << "unreadable settings " << userFile << ", taking the defaults";
    }
    if (!ok) {
        ok = tree.readFile(defaults) && tree.isObject();
        if (!ok)
            CLogFile("cmainappglobal", __FUNCTION__) << "no readable settings in " << defaults;
    }
    s.tree = ok ? std::move(tree) : CDataValue(VALUE_TYPE_MAP);
    return ok;
}

// Returns a reference into the live tree, so writing through it changes the settings in memory. Do
// not keep it across a load, saveSystemGroup or release, which replace the tree. An empty key
// gives the whole group.
CDataValue &CMainAppGlobal::systemMapGet(const QString &group, const QString &key)
{
    ensureLoaded();
    CDataValue &groupValue = settings().tree.mapGet(group);
    if (key.isEmpty())
        return groupValue;
    return groupValue.mapGet(key);
}

bool CMainAppGlobal::systemMapContains(const QString &group, const QString &key)
{
    ensureLoaded();
    const CDataValue &tree = settings().tree;
    if (!tree.mapContains(group))
        return false;
    return key.isEmpty() || tree.mapGet(group).mapContains(key);
}

// Changes memory only; nothing reaches the disk until a save. With an empty key the value stands
// for the whole group.
void CMainAppGlobal::systemMapSet(const QString &group, const QString &key, const CDataValue &value, bool replace)
{
    ensureLoaded();
    CDataValue &tree = settings().tree;
    if (key.isEmpty()) {
        tree.mapSet(group, value, replace);
        return;
    }
    // A group that is missing or is not a map is replaced by an empty map first, so that the key
    // has somewhere to go.
    if (!tree.mapGet(group).isObject())
        tree.mapSet(group, CDataValue(VALUE_TYPE_MAP));
    tree.mapGet(group).mapSet(key, value, replace);
}

bool CMainAppGlobal::saveSystemConfig()
{
    // Without this, saving before any read would write an empty tree over the user's settings.
    ensureLoaded();
    const QString folder = getConfigPath();
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    // Always the user's file, also when the tree came from the shipped defaults.
    const bool ok = settings().tree.saveFileAs(getSystemConfigFilePath());
    if (!ok)
        CLogFile("cmainappglobal", __FUNCTION__) << "could not write " << getSystemConfigFilePath();
    return ok;
}

// The entries go into a copy, which becomes the live tree only once it is written, so a failed
// save leaves the settings in memory as they were. The whole tree is written, including earlier
// systemMapSet changes not yet saved. If a key comes twice, the later entry wins.
bool CMainAppGlobal::saveSystemGroup(const QString &group, const QVector<QPair<QString, CDataValue>> &entries,
                                     QString *reason)
{
    ensureLoaded();
    CDataValue next = settings().tree;
    if (!next.mapGet(group).isObject())
        next.mapSet(group, CDataValue(VALUE_TYPE_MAP));
    for (const auto &entry : entries)
        next.mapGet(group).mapSet(entry.first, entry.second, true);
    const QString folder = getConfigPath();
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    if (!next.saveFileAs(getSystemConfigFilePath())) {
        CLogFile("cmainappglobal", __FUNCTION__)
            << "could not write " << getSystemConfigFilePath() << ": " << CDataValue::lastError();
        if (reason)
            *reason = CDataValue::lastErrorReason();
        return false;
    }
    settings().tree = std::move(next);
    return true;
}

// Changes not yet saved are lost.
void CMainAppGlobal::release()
{
    SystemSettings &s = settings();
    s.loaded = false;
    s.tree = CDataValue(VALUE_TYPE_MAP);
    s.told.clear();
}

// Returns the full paths of files kept aside that neither this run nor the note has told yet. With
// a and b on disk and a in the note, it returns b and rewrites the note as a and b.
QStringList CMainAppGlobal::takeUntoldSettingsSetAside()
{
    // The files on disk are the lasting fact: the launcher, which has no window, or DeviceHost may
    // have kept them aside, and what this process kept aside lies there too.
    const QString path = getSystemConfigFilePath();
    CDataValue::takeKeptAside(path);
    QStringList kept = CDataValue::keptAsideFiles(path);
    if (kept.isEmpty())
        return {};
    std::sort(kept.begin(), kept.end());

    SystemSettings &s = settings();
    const QString notePath = path + QStringLiteral(".told");
    QSet<QString> told = s.told;
    QFile note(notePath);
    if (note.open(QIODevice::ReadOnly)) {
        // Names only; a spoilt note at worst tells its files once more.
        const QList<QByteArray> lines = note.read(1024 * 1024).split('\n');
        for (const QByteArray &line : lines)
            told.insert(QString::fromUtf8(line.trimmed()));
    }
    QStringList untold;
    QByteArray names;
    for (const QString &file : qAsConst(kept)) {
        const QString name = QFileInfo(file).fileName();
        if (!told.contains(name))
            untold << file;
        // Remembered even if the note cannot be written, so a file is not told twice in the same
        // run.
        s.told.insert(name);
        // Only files still there are noted, so the note never outgrows them.
        names += name.toUtf8() + '\n';
    }
    if (untold.isEmpty())
        return {};

    // QSaveFile writes a temporary file and renames it on commit, so another process reads either
    // the old note or the new one, never half of it.
    QSaveFile out(notePath);
    // Asked before the commit, which creates the file. Only a new note has its permissions set
    // here.
    const bool fresh = !QFileInfo::exists(notePath);
    bool written = out.open(QIODevice::WriteOnly);
    if (written && fresh)
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The chain stops at the first failure, and without a commit the old note stays in place. The
    // files are returned to the caller in either case.
    written = written && out.write(names) == names.size() && out.flush() && out.commit();
    if (!written) {
        CLogFile("cmainappglobal", __FUNCTION__)
            << "cannot note the settings kept aside as told in " << notePath << ": " << out.errorString();
    }
    return untold;
}
