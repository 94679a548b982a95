// The USSD page starting on an unreadable log file, or (built with USSD_WRONG_SHAPE) on a log that
// parses but is a map: the file is kept aside and the log starts empty.
#include <CCreateObject.h>
#include <FakeDeviceHost.h>
#include <LogCapture.h>
#include <PluginTestHost.h>
#include <ScopedCmEnvironment.h>
#include <WrongShapeFiles.h>

#include <QtTest/QtTest>

// The log file is planted before the plugin host starts, because what matters is how the starting
// page treats a file it finds. Afterwards the test looks at the disk first (a fresh empty array at
// the old path, the old bytes under a new name), then at the captured log lines and the list
// widget.
class TestUssdUnreadableLog : public QObject
{
    Q_OBJECT

private slots:
    void unreadableFileIsKeptAside();

private:
    ScopedCmEnvironment m_env{0.01};
};

void TestUssdUnreadableLog::unreadableFileIsKeptAside()
{
    const QString path = m_env.userDataPath() + QStringLiteral("/USSDLog.xml");
#ifdef USSD_WRONG_SHAPE
    // A map with the fields of one entry is readable XML, so reading succeeds and only the check
    // for an array can turn it down.
    CDataValue entry(VALUE_TYPE_MAP);
    entry.mapSet("No", CDataValue(4));
    entry.mapSet("DateTime", CDataValue("2026/01/02 09:05:00"));
    const QByteArray broken = WrongShapeFiles::write(path, entry);
    QVERIFY(!broken.isEmpty());
#else
    // Three elements are opened and none is closed, so the text ends too early for an XML reader.
    const QByteArray broken("<datavalue version=\"1\"><array><map><string key=\"DateTime\">");
    {
        // The inner scope closes the file, which flushes it to disk before the host starts.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(broken);
    }
#endif
    // Created before the host starts, so that lines logged during the start are captured too.
    LogCapture capture;
    FakeDeviceHost device;
    PluginTestHost host;
    QVERIFY(host.addPluginFile(QStringLiteral(USSD_PLUGIN)));
    QString error;
    QVERIFY2(host.start(&error), qPrintable(error));

    CDataValue log;
    QVERIFY(log.readFile(path));
    QVERIFY(log.isArray());
    QCOMPARE(log.arrayCount(), 0u);
    QCOMPARE(QFile(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    const QStringList aside = QDir(m_env.userDataPath()).entryList({QStringLiteral("USSDLog.xml.unreadable-*")});
    // Checked before first() below, which needs a non-empty list.
    QCOMPARE(aside.size(), 1);
    QFile kept(m_env.userDataPath() + QLatin1Char('/') + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), broken);
    const QString keptAside = WrongShapeFiles::keptAside(path, broken, capture.lines());
    QVERIFY2(keptAside.isEmpty(), qPrintable(keptAside));
    QWidget *list = globalControlList()->value(QStringLiteral("USSD_WDT_WDT_LOG"));
    QVERIFY(list);
    // Rows are recognised by class name, so the test needs no header of the plugin's row class.
    for (QObject *child : list->children())
        QVERIFY(qstrcmp(child->metaObject()->className(), "CUssdLogItem") != 0);  // no rows
}

QTEST_MAIN(TestUssdUnreadableLog)
#include "tst_ussd_unreadable_log.moc"
