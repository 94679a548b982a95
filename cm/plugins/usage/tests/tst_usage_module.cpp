// libUsagePanel as Hubcontroller loads it: through the plug-in interface, from the build's file.
#include "PluginTestHost.h"
#include "MainWindowDouble.h"

#include <CDataValue.h>
#include <CPluginBase.h>
#include <ScopedCmEnvironment.h>

#include <QtTest/QtTest>

class TestUsageModule : public QObject
{
    Q_OBJECT
private slots:
    void loadsAndCombines();
};

void TestUsageModule::loadsAndCombines()
{
    ScopedCmEnvironment env(0.01);
    PluginTestHost host;
    // The macro comes from the build and must expand to a string literal, since QStringLiteral
    // takes nothing else.
    QVERIFY(host.addPluginFile(QStringLiteral(USAGE_PAGE_PLUGIN)));
    QString error;
    QVERIFY2(host.start(&error), qPrintable(error));
    QStringList names;
    for (CPluginBase *plugin : host.plugins())
        names << plugin->pluginName();
    // The same name is looked up in the operator configuration below; the two must agree for that
    // configuration to start this plug-in.
    QVERIFY(names.contains(QStringLiteral("PluginStatistic")));
    const QList<QWidget *> entries = host.mainWindow()->addedEntries(0);
    // The order matters as well as the count: the statistics group comes before the monitor
    // button.
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0)->objectName(), QStringLiteral("USAGE_STATISTICS_GROUP_ITEM"));
    QCOMPARE(entries.at(1)->objectName(), QStringLiteral("STATISTICS_NET_MONITOR_BUTTON"));

    // The shipped operator configuration starts it.
    CDataValue shipped;
    QVERIFY(shipped.readFile(QStringLiteral(USAGE_SHIPPED_OPERATOR_CONFIG)));
    // The names of the plug-ins to start form an array at this path; the position of an entry in
    // it does not matter here.
    const CDataValue &active = shipped.mapGet("SYSTEM MODULE").mapGet("ActivePlugin").mapGet("PluginUI");
    QStringList started;
    for (unsigned int i = 0; i < active.arrayCount(); ++i)
        started << active.arrayGet(i).asQString();
    QVERIFY2(started.contains(QStringLiteral("PluginStatistic")), qPrintable(started.join(", ")));
}

QTEST_MAIN(TestUsageModule)
#include "tst_usage_module.moc"
