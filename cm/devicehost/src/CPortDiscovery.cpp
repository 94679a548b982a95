/*
 * Turns configured patterns into device paths. The configuration is reduced to one pattern per
 * port type, candidate paths are listed in a fixed order, and the first whole match wins, so the
 * listing order decides between several matching ports. Nothing found is reported as an empty
 * string throughout, which callers can pass straight on to the ID builders.
 */
#include "CPortDiscovery.h"

#include "CDataValue.h"
#include "CLogFile.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <algorithm>

bool CPortDiscovery::matchesWholePath(const QString &pattern, const QString &text)
{
    // Anchoring stops a pattern from matching a mere prefix: /dev/ttyUSB[0-1] accepts /dev/ttyUSB1
    // but not /dev/ttyUSB10.
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern),
                                QRegularExpression::CaseInsensitiveOption);
    if (!re.isValid()) {
        Log("DeviceID pattern is not a valid expression: %s", qPrintable(pattern));
        return false;
    }
    return re.match(text).hasMatch();
}

CPortDiscovery::CPortDiscovery() = default;

QMap<int, QString> CPortDiscovery::patternsFromConfig(const CDataValue &deviceId)
{
    QMap<int, QString> out;
    if (!deviceId.isObject())
        return out;
    const CDataValue &list = deviceId.mapGet("mac");
    if (!list.isArray())
        return out;
    for (unsigned int i = 0; i < list.arrayCount(); ++i) {
        const CDataValue &entry = list.arrayGet(i);
        if (!entry.isObject())
            continue;
        const int type = entry.mapGet("type").asInt();
        const CDataValue &ids = entry.mapGet("dev_id");
        // An entry with an empty dev_id list does not claim its type, so a later one can still
        // fill it. Entries of type 3 with ["a", "b"] and then ["c"] give 3 the pattern "a".
        if (type < 2 || type > 6 || !ids.isArray() || ids.arrayCount() == 0 || out.contains(type))
            continue;
        out.insert(type, ids.arrayGet(0).asQString());
    }
    return out;
}

QStringList CPortDiscovery::ttyCandidates() const
{
    QStringList out;
    const QDir byId(m_devRoot + QStringLiteral("/serial/by-id"));
    // The System filter is needed because device nodes are neither regular files nor folders, and
    // links to them would be left out of the list without it.
    for (const QString &name : byId.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                              QDir::Name | QDir::IgnoreCase))
        out << byId.filePath(name);
    const QDir dev(m_devRoot);
    QStringList nodes = dev.entryList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
                                      QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    // The order is by text, not by number: ttyACM0 comes before ttyUSB0, and ttyUSB10 before
    // ttyUSB2.
    std::sort(nodes.begin(), nodes.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    for (const QString &name : nodes)
        out << dev.filePath(name);
    return out;
}

QString CPortDiscovery::findTty(int type) const
{
    const QString pattern = m_patterns.value(type);
    if (pattern.isEmpty())
        return QString();
    for (const QString &candidate : ttyCandidates()) {
        if (!matchesWholePath(pattern, candidate))
            continue;
        // A dangling link resolves to an empty path; the search then goes on to the next
        // candidate.
        const QString node = QFileInfo(candidate).canonicalFilePath();
        if (!node.isEmpty())
            return node;
    }
    return QString();
}

QString CPortDiscovery::findInterface() const
{
    const QString pattern = m_patterns.value(NdisPort);
    if (pattern.isEmpty())
        return QString();
    const QDir net(m_netRoot);
    for (const QString &name : net.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                             QDir::Name)) {
        // The second test uses the standard path, so with another net root a pattern written for
        // /sys/class/net/usb0 still finds usb0.
        if (matchesWholePath(pattern, net.filePath(name)) || matchesWholePath(pattern, QStringLiteral("/sys/class/net/") + name))
            return name;
    }
    return QString();
}

QString CPortDiscovery::modemId(const QString &ttyNode)
{
    // An empty node must give an empty ID and not a bare "MODEM.", as an empty ID is also what a
    // lost port is given.
    return ttyNode.isEmpty() ? QString() : QStringLiteral("MODEM.") + QFileInfo(ttyNode).fileName();
}

QString CPortDiscovery::ndisId(const QString &interfaceName)
{
    return interfaceName.isEmpty() ? QString() : QStringLiteral("NDIS.") + interfaceName;
}
