// The USSD page starting on an unreadable log file: the file is kept aside and the log starts empty.
#include <CCreateObject.h>
#include <FakeDeviceHost.h>
#include <PluginTestHost.h>
#include <ScopedCmEnvironment.h>

#include <QtTest/QtTest>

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
    const QByteArray broken("<datavalue version=\"1\"><array><map><string key=\"DateTime\">");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(broken);
    }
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
    QCOMPARE(aside.size(), 1);
    QFile kept(m_env.userDataPath() + QLatin1Char('/') + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), broken);
    QWidget *list = globalControlList()->value(QStringLiteral("USSD_WDT_WDT_LOG"));
    QVERIFY(list);
    for (QObject *child : list->children())
        QVERIFY(qstrcmp(child->metaObject()->className(), "CUssdLogItem") != 0);  // no rows
}

QTEST_MAIN(TestUssdUnreadableLog)
#include "tst_ussd_unreadable_log.moc"
