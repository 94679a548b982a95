#ifndef CMAINAPPGLOBAL_H
#define CMAINAPPGLOBAL_H

#include "cmcore_global.h"

#include <QtCore/QString>

// The process's folders and system settings. Paths never end with "/".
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

    static QString getSoftwareVersion();
};

#endif // CMAINAPPGLOBAL_H
