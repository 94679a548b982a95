#ifndef CPERSOMANAGER_H
#define CPERSOMANAGER_H

#include "cmcore_global.h"

#include "CDataValue.h"

#include <QtCore/QString>

// The operator configuration: one file read once per process (OperatorConfig.xml of the data folder,
// CM_OPERATOR_CONFIG overrides). Its root map holds "ProjectInfo" and one map per section.
// Section objects are immutable and live for the whole process, so a pointer to one never dangles;
// reading is thread-safe.
class CMCORE_EXPORT CPersoManager
{
public:
    // The section "SYSTEM MODULE"; never null (an empty section when the file lacks it).
    static CPersoManager *systemInstance();
    // The named section, or null when the file has none.
    static CPersoManager *instance(const QString &section);
    // Kept for the callers that release a section after use; sections stay valid, so it does nothing.
    static void destroy();

    // A copy of the section's entry, or a null value when absent.
    CDataValue getConfigData(const QString &key) const;
    // Presence of the entry, whatever its value (some features are switched on by presence).
    bool containsConfigData(const QString &key) const;
    QString sectionName() const { return m_name; }

    // The root entry "ProjectInfo".
    static CDataValue getCurrentProjectInfo();
    static QString getCurSoftWareVersion();
    // One value of an INI file ("key=value" under "[section]"); empty when the file, the section or
    // the key is missing. Section and key names match without regard to case.
    static QString getLoaclIniConfig(const QString &key, const QString &section, const QString &path);

    // The file the configuration is read from.
    static QString configFilePath();
    // Test support: the next call reads the file again. Sections handed out so far stay valid.
    static void reloadForTesting();

private:
    CPersoManager(const QString &name, const CDataValue &section);
    CPersoManager(const CPersoManager &) = delete;
    CPersoManager &operator=(const CPersoManager &) = delete;
    friend struct PersoConfig;

    const QString m_name;
    const CDataValue m_section;
};

#endif // CPERSOMANAGER_H
