#ifndef IPCENDPOINT_H
#define IPCENDPOINT_H

#include "cmcore_global.h"

#include <QString>

// Where this user's local sockets and lock files live: a private folder that only the user can enter,
// "$XDG_RUNTIME_DIR/zul-zadizo", else "<base>/zul-zadizo-<uid>" with base "/tmp".
class CMCORE_EXPORT IpcEndpoint
{
public:
    // The folder, created 0700 when absent. Empty, with the reason in error, when it cannot be made or
    // is not a real directory of this user with mode 0700.
    static QString folder(QString* error = nullptr);
    // "<folder>/<name>.socket"; names are [A-Za-z0-9_.-]{1,64} and the path must fit a socket address.
    static QString socketPath(const QString& name, QString* error = nullptr);
    // "<folder>/<name>.lock", same name rule.
    static QString lockPath(const QString& name, QString* error = nullptr);
    static bool isValidName(const QString& name);

    // Checks that path is a directory (not a link) owned by the effective uid with mode 0700,
    // creating it with that mode when absent.
    static bool ensurePrivateFolder(const QString& path, QString* error = nullptr);

    // Test hooks: the base of the fallback folder, and a folder used as it is, without the checks
    // (to point a client at a folder that belongs to another uid). Empty restores the default.
    static void setFallbackBase(const QString& base);
    static void setFolderOverride(const QString& folder);
};

#endif // IPCENDPOINT_H
