/*
 * Serves the operator configuration, read once from a file and split into named sections that are
 * handed out as plain pointers. The first lookup loads the file under a mutex, and later lookups
 * share that reading, which does not change once loaded. A reload for tests sets the reading aside
 * without freeing it, so old pointers keep working and show the old values. A separate helper
 * looks up single values in INI files and shares nothing with this.
 */
#include "CPersoManager.h"

#include "CLogFile.h"
#include "CMainAppGlobal.h"
#include "CResetRegistry.h"

#include <QtCore/QFile>
#include <QtCore/QTextStream>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {
const char kSystemSection[] = "SYSTEM MODULE";
const char kProjectInfo[] = "ProjectInfo";
} // namespace

// One reading of the file. Readings replaced by reloadForTesting are kept, never freed, so that
// every section pointer ever handed out stays valid.
struct PersoConfig
{
    CDataValue projectInfo;
    std::map<QString, std::unique_ptr<CPersoManager>> sections;
    // Stands in when the file has no system section, so that systemInstance never returns null.
    std::unique_ptr<CPersoManager> emptySystem;

    static PersoConfig *load()
    {
        auto *config = new PersoConfig;
        const QString path = CPersoManager::configFilePath();
        CDataValue root;
        // An unreadable file is treated as one without sections, so loading still yields a reading
        // and is not tried again at each lookup.
        if (!root.readFile(path) || !root.isObject()) {
            CLogFile("cpersomanager", __FUNCTION__) << "no readable operator configuration in " << path;
            root = CDataValue(VALUE_TYPE_MAP);
        }
        for (const QByteArray &key : root.mapGetKeys()) {
            const QString name = QString::fromUtf8(key);
            const CDataValue &entry = root.mapGet(key);
            // Kept apart from the sections, so instance("ProjectInfo") finds nothing. It is taken
            // whatever its shape, while any other entry must be a map.
            if (name == QLatin1String(kProjectInfo)) {
                config->projectInfo = entry;
                continue;
            }
            // The first section of a name holds, as for every lookup of a map.
            if (entry.isObject() && config->sections.find(name) == config->sections.end())
                config->sections.emplace(name, std::unique_ptr<CPersoManager>(new CPersoManager(name, entry)));
        }
        config->emptySystem.reset(new CPersoManager(QLatin1String(kSystemSection), CDataValue(VALUE_TYPE_MAP)));
        return config;
    }
};

namespace {

struct PersoState
{
    // Guards the two members below. The readings themselves need no lock, since they are not
    // modified after loading.
    std::mutex mutex;
    PersoConfig *current = nullptr;
    std::vector<PersoConfig *> retired;
};

PersoState &state()
{
    static PersoState *s = new PersoState;
    return *s;
}

// Loading happens inside the lock, so two first callers get one reading. The reference stays valid
// after the lock is released because readings are never deleted.
const PersoConfig &config()
{
    PersoState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.current)
        s.current = PersoConfig::load();
    return *s.current;
}

const bool g_resetRegistered = (CResetRegistry::add(&CPersoManager::reloadForTesting), true);

} // namespace

CPersoManager::CPersoManager(const QString &name, const CDataValue &section)
    : m_name(name)
    , m_section(section)
{
}

CPersoManager *CPersoManager::systemInstance()
{
    const PersoConfig &c = config();
    const auto it = c.sections.find(QLatin1String(kSystemSection));
    return it != c.sections.end() ? it->second.get() : c.emptySystem.get();
}

// Returns null for an unknown section, unlike systemInstance. The pointer belongs to the reading
// and must not be deleted.
CPersoManager *CPersoManager::instance(const QString &section)
{
    const PersoConfig &c = config();
    const auto it = c.sections.find(section);
    return it != c.sections.end() ? it->second.get() : nullptr;
}

// Does nothing, since sections are shared by all callers and live as long as the process.
void CPersoManager::destroy()
{
}

CDataValue CPersoManager::getConfigData(const QString &key) const
{
    return m_section.mapGet(key);
}

bool CPersoManager::containsConfigData(const QString &key) const
{
    return m_section.mapContains(key);
}

CDataValue CPersoManager::getCurrentProjectInfo()
{
    return config().projectInfo;
}

QString CPersoManager::getCurSoftWareVersion()
{
    return CMainAppGlobal::getSoftwareVersion();
}

// Reads the file anew at each call and returns the first match, ignoring case in section and key.
// With "[Net]" followed by "Port = 80", section "net" and key "port" give "80". A missing file,
// section or key gives a null string.
QString CPersoManager::getLoaclIniConfig(const QString &key, const QString &section, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&file);
    in.setCodec("UTF-8");
    bool inSection = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const int end = line.indexOf(QLatin1Char(']'));
            // For "[Net]" end is 4, and mid(1, 3) gives "Net". A header without its closing
            // bracket matches no section and also ends the current one.
            inSection = end > 0 && line.mid(1, end - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        // Skips lines with no equals sign or nothing before it. The first sign splits the line, so
        // "a=b=c" gives the value "b=c".
        if (equals <= 0)
            continue;
        if (line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(equals + 1).trimmed();
    }
    return QString();
}

QString CPersoManager::configFilePath()
{
    const QByteArray overridden = qgetenv("CM_OPERATOR_CONFIG");
    if (!overridden.isEmpty())
        return QString::fromLocal8Bit(overridden);
    return CMainAppGlobal::getDataPath() + QStringLiteral("/OperatorConfig.xml");
}

// Loads nothing itself; the next lookup does, and it reads the path override again, so a test can
// point to another file first.
void CPersoManager::reloadForTesting()
{
    PersoState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.current)
        s.retired.push_back(s.current);
    s.current = nullptr;
}
