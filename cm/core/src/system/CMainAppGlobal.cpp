#include "CMainAppGlobal.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

const char kAppFolder[] = "zul-zadizo";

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
    if (dladdr(reinterpret_cast<void *>(&libraryFilePath), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
}

bool isInside(const QString &path, const QString &folder)
{
    return !path.isEmpty() && !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

QString CMainAppGlobal::getResourcePath()
{
    const QString overridden = envPath("CM_RESOURCE_PATH");
    if (!overridden.isEmpty())
        return overridden;
    static const QString resolved = [] {
        const QString buildTree = QFileInfo(QStringLiteral(CM_BUILD_TREE)).canonicalFilePath();
        if (isInside(libraryFilePath(), buildTree))
            return QStringLiteral(CM_BUILD_RESOURCE_PATH);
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
