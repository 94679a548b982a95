#ifndef SCOPEDCMENVIRONMENT_H
#define SCOPEDCMENVIRONMENT_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <functional>

class CDataValue;

// A private world for one test: temporary resource, data, user-data, config, data-home and runtime
// folders (the runtime folder 0700 and set as XDG_RUNTIME_DIR), the shipped OperatorConfig.xml and
// SystemConfig.xml as fixtures, a time scale, and every process-wide object reset on entry and exit.
// The environment variables it sets are restored when it ends.
class ScopedCmEnvironment
{
public:
    explicit ScopedCmEnvironment(double timeScale = 1.0);
    ~ScopedCmEnvironment();
    ScopedCmEnvironment(const ScopedCmEnvironment &) = delete;
    ScopedCmEnvironment &operator=(const ScopedCmEnvironment &) = delete;

    bool isValid() const { return m_valid; }
    QString rootPath() const { return m_root.path(); }
    QString resourcePath() const;  // CM_RESOURCE_PATH
    QString dataPath() const;      // resource path + "/Data"
    QString userDataPath() const;  // CM_USER_DATA_PATH
    QString configHome() const;    // XDG_CONFIG_HOME
    QString dataHome() const;      // XDG_DATA_HOME (the log folder lies below it)
    QString runtimePath() const;   // XDG_RUNTIME_DIR
    QString logFolder() const;

    // Replace the fixtures in the data folder; the next use reads them.
    bool writeOperatorConfig(const CDataValue &root);
    bool writeSystemConfigDefaults(const CDataValue &root);
    // Sets (or with a null value unsets) a variable for the life of this object.
    void setEnv(const char *name, const QByteArray &value);

    // Adds a reset that runs on entry and exit of every environment (see CResetRegistry).
    static void addResetHook(std::function<void()> reset);
    static void resetAll();

private:
    QTemporaryDir m_root;
    bool m_valid = false;
    double m_previousScale = 1.0;
    QList<QPair<QByteArray, QByteArray>> m_savedEnv; // name, old value (null when unset)
};

#endif // SCOPEDCMENVIRONMENT_H
