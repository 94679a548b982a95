// Port discovery over a test dev root and net root.
#include "CPortDiscovery.h"

#include "CDataValue.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <unistd.h>

class TestPortDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void findsPortsThroughLinksAndNodes();
    void patternsFromConfig();
};

// Creates an empty file. A failed QVERIFY leaves only this helper: the test is marked as failed,
// but its caller runs on.
static void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void TestPortDiscovery::findsPortsThroughLinksAndNodes()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString dev = root.filePath(QStringLiteral("dev"));
    const QString net = root.filePath(QStringLiteral("net"));
    QVERIFY(QDir().mkpath(dev + QStringLiteral("/serial/by-id")));
    QVERIFY(QDir().mkpath(net + QStringLiteral("/eth0")));
    QVERIFY(QDir().mkpath(net + QStringLiteral("/usb0")));
    touch(dev + QStringLiteral("/ttyUSB0"));
    touch(dev + QStringLiteral("/ttyUSB2"));
    touch(dev + QStringLiteral("/ttyACM1"));
    // The target is relative to by-id, so two steps up lead back to the dev root wherever the
    // temporary directory lies.
    QCOMPARE(::symlink("../../ttyUSB2", qPrintable(dev + QStringLiteral("/serial/by-id/usb-Maker_Modem-if02"))), 0);

    CPortDiscovery discovery;
    discovery.setDevRoot(dev);
    discovery.setNetRoot(net);
    // The by-id link comes before the nodes, which are in name order. The link and the ttyUSB2 it
    // points to are both listed, as they are different paths.
    QCOMPARE(discovery.ttyCandidates(),
             (QStringList{dev + QStringLiteral("/serial/by-id/usb-Maker_Modem-if02"),
                          dev + QStringLiteral("/ttyACM1"), dev + QStringLiteral("/ttyUSB0"),
                          dev + QStringLiteral("/ttyUSB2")}));
    // The link is matched as listed, ignoring case, and resolved to its node; a pattern matches
    // the whole path only.
    discovery.setPatterns({{CPortDiscovery::DataPort, QStringLiteral(".*/USB-MAKER_MODEM-IF02")},
                           {CPortDiscovery::ModemPort, QStringLiteral(".*/ttyUSB0")},
                           {CPortDiscovery::NdisPort, QStringLiteral(".*/usb[0-9]+")}});
    // The expected path is made canonical as well, because the temporary directory may itself lie
    // behind a link.
    QCOMPARE(discovery.findTty(CPortDiscovery::DataPort),
             QFileInfo(dev + QStringLiteral("/ttyUSB2")).canonicalFilePath());
    QCOMPARE(discovery.findTty(CPortDiscovery::ModemPort),
             QFileInfo(dev + QStringLiteral("/ttyUSB0")).canonicalFilePath());
    // The pattern is matched with the directory in front, but the bare name is returned; eth0 in
    // the same net root does not match.
    QCOMPARE(discovery.findInterface(), QStringLiteral("usb0"));
    // The identifier is built from the resolved node, so the link's own name does not appear in
    // it.
    QCOMPARE(CPortDiscovery::modemId(discovery.findTty(CPortDiscovery::DataPort)), QStringLiteral("MODEM.ttyUSB2"));
    QCOMPARE(CPortDiscovery::ndisId(QStringLiteral("usb0")), QStringLiteral("NDIS.usb0"));
    // No port gives no identifier, rather than a prefix with nothing behind it.
    QCOMPARE(CPortDiscovery::modemId(QString()), QString());

    // The new map replaces the old one whole. A bare node name does not match a full path, "([" is
    // not a valid expression and finds nothing, and NdisPort now has no pattern, so no interface
    // is found either.
    discovery.setPatterns({{CPortDiscovery::DataPort, QStringLiteral("ttyUSB2")},
                           {CPortDiscovery::ModemPort, QStringLiteral("([")}});
    QCOMPARE(discovery.findTty(CPortDiscovery::DataPort), QString());
    QCOMPARE(discovery.findTty(CPortDiscovery::ModemPort), QString());
    QCOMPARE(discovery.findInterface(), QString());
}

void TestPortDiscovery::patternsFromConfig()
{
    CDataValue config(VALUE_TYPE_MAP);
    CDataValue list(VALUE_TYPE_ARRAY);
    // Builds one entry of the "mac" list, with its pattern as the only element of the "dev_id"
    // array.
    auto entry = [](int type, const char *pattern) {
        CDataValue e(VALUE_TYPE_MAP);
        e.mapSet("id", CDataValue(1));
        e.mapSet("type", CDataValue(type));
        CDataValue ids(VALUE_TYPE_ARRAY);
        ids.arrayAppend(CDataValue(pattern));
        e.mapSet("dev_id", ids);
        return e;
    };
    // Of these five entries two survive: types 0 and 9 are left out, and for type 2 the first
    // pattern is kept and ".*other" ignored.
    list.arrayAppend(entry(0, "4817"));
    list.arrayAppend(entry(2, ".*if02"));
    list.arrayAppend(entry(2, ".*other"));
    list.arrayAppend(entry(5, "usb.*"));
    list.arrayAppend(entry(9, "x"));
    config.mapSet("mac", list);
    const QMap<int, QString> patterns = CPortDiscovery::patternsFromConfig(config);
    QCOMPARE(patterns, (QMap<int, QString>{{2, QStringLiteral(".*if02")}, {5, QStringLiteral("usb.*")}}));
    // The list without its enclosing map, or a plain string, gives an empty result and not an
    // error.
    QVERIFY(CPortDiscovery::patternsFromConfig(list).isEmpty());
    QVERIFY(CPortDiscovery::patternsFromConfig(CDataValue("x")).isEmpty());
}

QTEST_GUILESS_MAIN(TestPortDiscovery)
#include "tst_portdiscovery.moc"
