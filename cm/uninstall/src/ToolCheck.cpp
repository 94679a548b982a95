/*
 * The checks run in order, and the first that fails supplies the text.
 */
#include "ToolCheck.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <sys/stat.h>

QString toolRefusal(const QString &path, uint trustedOwner)
{
    // Resolves links and gives an empty path for a missing file or a dangling link, so everything
    // below looks at the target.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        return QStringLiteral("%1 does not exist").arg(path);
    struct stat file {};
    if (::stat(QFile::encodeName(real).constData(), &file) != 0 || !S_ISREG(file.st_mode))
        return QStringLiteral("%1 is not a regular file").arg(real);
    if (file.st_uid != trustedOwner)
        return QStringLiteral("%1 belongs to uid %2, not %3").arg(real).arg(file.st_uid).arg(trustedOwner);
    // Either write bit is enough: 0775 and 0757 are refused, 0755 passes.
    if (file.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("%1 is writable by group or others").arg(real);
    const QString folder = QFileInfo(real).absolutePath();
    struct stat dir {};
    if (::stat(QFile::encodeName(folder).constData(), &dir) != 0)
        return QStringLiteral("%1 cannot be examined").arg(folder);
    if (dir.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("%1 is writable by group or others").arg(folder);
    return QString();
}
