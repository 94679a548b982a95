/*
 * Gives a test its own folder tree, environment variables and time scale, and undoes the variable
 * and scale changes on destruction. The constructor builds the folders and copies the shipped
 * fixtures, points the variables at them, then sets the scale and runs the registered resets.
 * Variable changes go through setEnv, which saves the old value in m_savedEnv for the destructor
 * to put back. The two config writers replace a fixture and run the resets again.
 */
#include "ScopedCmEnvironment.h"

#include "CDataValue.h"
#include "CResetRegistry.h"
#include "CTimeScale.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <sys/stat.h>

namespace {

// mkpath leaves the mode to the process umask, so the exact mode is set afterwards. It applies to
// the last folder of the path; parents made on the way keep the umask mode.
bool makeFolder(const QString &path, mode_t mode)
{
    if (!QDir().mkpath(path))
        return false;
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

ScopedCmEnvironment::ScopedCmEnvironment(double timeScale)
{
    m_valid = m_root.isValid();
    if (!m_valid)
        return;
    m_valid = makeFolder(resourcePath(), 0755) && makeFolder(dataPath(), 0755)
              && makeFolder(resourcePath() + QStringLiteral("/Skin/default"), 0755)
              && makeFolder(userDataPath(), 0700) && makeFolder(configHome(), 0700)
              && makeFolder(dataHome(), 0700) && makeFolder(runtimePath(), 0700);
    for (const char *name : { "OperatorConfig.xml", "SystemConfig.xml", "LogFile.ini" }) {
        const QString from = QStringLiteral(CM_SHIPPED_DATA_DIR "/") + QLatin1String(name);
        const QString to = dataPath() + QLatin1Char('/') + QLatin1String(name);
        // QFile::copy carries over the source's permissions, so a read-only installed file would
        // give a read-only fixture without the second call. After one failure the && skips the
        // remaining copies, but the variables below are still set.
        m_valid = m_valid && QFile::copy(from, to)
                  && QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                   | QFileDevice::ReadOther);
    }

    setEnv("CM_RESOURCE_PATH", QFile::encodeName(resourcePath()));
    setEnv("CM_USER_DATA_PATH", QFile::encodeName(userDataPath()));
    setEnv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    setEnv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    setEnv("XDG_CACHE_HOME", QFile::encodeName(m_root.path() + QStringLiteral("/cache")));
    setEnv("XDG_RUNTIME_DIR", QFile::encodeName(runtimePath()));
    // A null value unsets the variable, so a setting from the calling shell does not reach the
    // test.
    setEnv("CM_OPERATOR_CONFIG", QByteArray());
    setEnv("CM_LOG", QByteArray());
    setEnv("CM_TIME_SCALE", QByteArray());

    m_previousScale = CTimeScale::scale();
    CTimeScale::setScale(timeScale);
    resetAll();
}

ScopedCmEnvironment::~ScopedCmEnvironment()
{
    // Runs while the variables and the folder still stand; m_root removes the folder after this
    // body, when the members are destroyed.
    resetAll();
    CTimeScale::setScale(m_previousScale);
    // Restore in reverse order so that a variable set twice ends with its first saved value.
    for (int i = m_savedEnv.size() - 1; i >= 0; --i) {
        const auto &saved = m_savedEnv.at(i);
        if (saved.second.isNull())
            qunsetenv(saved.first.constData());
        else
            qputenv(saved.first.constData(), saved.second);
    }
}

QString ScopedCmEnvironment::resourcePath() const
{
    return m_root.path() + QStringLiteral("/resource");
}

QString ScopedCmEnvironment::dataPath() const
{
    return resourcePath() + QStringLiteral("/Data");
}

QString ScopedCmEnvironment::userDataPath() const
{
    return m_root.path() + QStringLiteral("/user/UserData");
}

QString ScopedCmEnvironment::configHome() const
{
    return m_root.path() + QStringLiteral("/config");
}

QString ScopedCmEnvironment::dataHome() const
{
    return m_root.path() + QStringLiteral("/share");
}

QString ScopedCmEnvironment::runtimePath() const
{
    return m_root.path() + QStringLiteral("/runtime");
}

QString ScopedCmEnvironment::logFolder() const
{
    return dataHome() + QStringLiteral("/zul-zadizo/Log");
}

bool ScopedCmEnvironment::writeOperatorConfig(const CDataValue &root)
{
    CDataValue copy(root);
    const bool ok = copy.saveFileAs(dataPath() + QStringLiteral("/OperatorConfig.xml"));
    // The reset runs whether or not the save worked; the caller learns of a failure from the
    // result.
    resetAll();
    return ok;
}

bool ScopedCmEnvironment::writeSystemConfigDefaults(const CDataValue &root)
{
    CDataValue copy(root);
    const bool ok = copy.saveFileAs(dataPath() + QStringLiteral("/SystemConfig.xml"));
    resetAll();
    return ok;
}

void ScopedCmEnvironment::setEnv(const char *name, const QByteArray &value)
{
    m_savedEnv.append(qMakePair(QByteArray(name), qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()));
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

void ScopedCmEnvironment::addResetHook(std::function<void()> reset)
{
    CResetRegistry::add(std::move(reset));
}

void ScopedCmEnvironment::resetAll()
{
    CResetRegistry::resetAll();
}
