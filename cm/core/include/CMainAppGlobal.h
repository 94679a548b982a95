#ifndef CMAINAPPGLOBAL_H
#define CMAINAPPGLOBAL_H

#include "cmcore_global.h"

#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

class CDataValue;

// The process's folders and system settings. Paths never end with "/".
// The settings are used on the GUI thread only.
class CMCORE_EXPORT CMainAppGlobal
{
public:
    // The installed resource folder, or the build tree's when this library runs from the build;
    // CM_RESOURCE_PATH overrides. Treated as read-only.
    static QString getResourcePath();
    static QString getSkinPath();
    static QString getDataPath();
    // Per-user writable folder, created 0700 on first use; CM_USER_DATA_PATH overrides.
    static QString getUserDataPath();
    // The per-user configuration folder ($XDG_CONFIG_HOME/zul-zadizo).
    static QString getConfigPath();
    // The user's settings file; the defaults of the data folder are read while it does not exist.
    static QString getSystemConfigFilePath();

    // Reads the user's settings, or the shipped defaults when the user has none yet. Returns false
    // when neither could be read (the settings are then empty).
    static bool loadSystemConfig();
    // The stored entry, or a null value when absent; an empty key gives the whole group.
    // Loads the settings on first use.
    static CDataValue &systemMapGet(const QString &group, const QString &key);
    // Presence, told apart from a stored false or null; an empty key asks for the group.
    static bool systemMapContains(const QString &group, const QString &key);
    static void systemMapSet(const QString &group, const QString &key, const CDataValue &value, bool replace = true);
    // Writes the user's settings file whole or not at all.
    static bool saveSystemConfig();
    // Sets these entries of one group and writes the user's file. The settings in memory change only
    // when the file holds them; on a failure they stay as they were and *reason, when given, says
    // why in the user's words ("the disk is full").
    static bool saveSystemGroup(const QString &group, const QVector<QPair<QString, CDataValue>> &entries,
                                QString *reason = nullptr);
    // Drops the settings held in memory; the next use reads them again.
    static void release();
    // The files the user's settings were kept aside as ("SystemConfig.xml.unreadable-<time>"), by
    // whichever process read or saved them, that no earlier call returned: what the user has not
    // been told yet, oldest first. Their names are noted in "SystemConfig.xml.told" beside them, so
    // that each file is returned once, across restarts too; a note that cannot be written brings
    // them again at the next start rather than never.
    static QStringList takeUntoldSettingsSetAside();

    static QString getSoftwareVersion();
};

#endif // CMAINAPPGLOBAL_H
