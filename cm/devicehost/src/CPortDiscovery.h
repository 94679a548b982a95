#ifndef CPORTDISCOVERY_H
#define CPORTDISCOVERY_H

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

class CDataValue;

// Finds the modem's ports from the operator configuration's "DeviceID" patterns, matched whole and
// ignoring case against the same candidates the launcher watches: the links of
// <dev root>/serial/by-id/ as listed, then <dev root>/ttyUSB* and ttyACM*; the ECM interface
// against <net root>/<name>. A matched link is resolved to its node.
class CPortDiscovery
{
public:
    enum PortType { DataPort = 2, ModemPort = 3, NdisPort = 5 };

    CPortDiscovery();

    void setDevRoot(const QString &root) { m_devRoot = root; }
    void setNetRoot(const QString &root) { m_netRoot = root; }
    // Element 0 of each entry's dev_id by its type; a later entry of a type does not replace the
    // first.
    void setPatterns(const QMap<int, QString> &patterns) { m_patterns = patterns; }
    // "DeviceID" {"mac": [{"id", "type", "dev_id": [...]}, ...]}; anything else gives no pattern.
    static QMap<int, QString> patternsFromConfig(const CDataValue &deviceId);

    QStringList ttyCandidates() const;
    // The resolved node of the first candidate the type's pattern matches; empty when none.
    QString findTty(int type) const;
    // The interface name whose <net root>/<name> the NDIS pattern matches; empty when none.
    QString findInterface() const;

    // "MODEM.<node base name>" and "NDIS.<interface>", empty for an empty argument.
    static QString modemId(const QString &ttyNode);

    // The configuration's match rule: the pattern against the whole path, ignoring case. A pattern
    // that is not a valid expression matches nothing and is logged.
    static bool matchesWholePath(const QString &pattern, const QString &path);
    static QString ndisId(const QString &interfaceName);

private:
    QString m_devRoot = QStringLiteral("/dev");
    QString m_netRoot = QStringLiteral("/sys/class/net");
    QMap<int, QString> m_patterns;
};

#endif // CPORTDISCOVERY_H
