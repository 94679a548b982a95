// The phone book plug-in with a GUI description that has neither the page nor its button: it loads,
// adds nothing to the main window and still serves the other pages' look-ups.
#include "ContactsTestSupport.h"
#include "MainWindowDouble.h"
#include "PluginTestHost.h"

#include <CMainAppGlobal.h>
#include <FakeDeviceHost.h>
#include <LogCapture.h>
#include <MessageCenter.h>
#include <ScopedCmEnvironment.h>

#include <QtCore/QFile>
#include <QtTest/QtTest>

#include <memory>

class TestContactsNoPage : public QObject
{
    Q_OBJECT

private slots:
    void loadsAndServesWithoutItsPage();

private:
    ScopedCmEnvironment m_env{0.01};
};

void TestContactsNoPage::loadsAndServesWithoutItsPage()
{
    QVERIFY(m_env.isValid());
    const QString skin = m_env.rootPath() + QStringLiteral("/skin");
    QVERIFY(copyFolderContents(QStringLiteral(SHIPPED_SKIN), skin));
    QFile::remove(skin + QStringLiteral("/PluginPhoneBook.xml"));
    QVERIFY(QFile::copy(QStringLiteral(NO_PAGE_DESCRIPTION), skin + QStringLiteral("/PluginPhoneBook.xml")));

    FakeDeviceHost device;
    device.script("MESSAGE_PB_INIT_LIST", 0, listOf({pbItem(2, 1, "Carol", "0301234567")}));
    device.script("MESSAGE_PB_GET_STORAGE_INFO", 0, toValue(BLPbGetStorageInfoCnf{0, 0, 0, 0, 100, 1}));
    LogCapture log;
    PluginTestHost::Options options;
    options.skinFolder = skin;
    PluginTestHost host(options);
    QVERIFY(host.addPluginFile(QStringLiteral(CONTACTS_PLUGIN)));
    QString error;
    QVERIFY2(host.start(&error), qPrintable(error));
    QVERIFY(host.mainWindow()->callsNamed("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET").isEmpty());
    QCOMPARE(log.linesContaining(QStringLiteral("No PHONEBOOK_PBBUTTON")).size(), 1);

    QTRY_VERIFY_WITH_TIMEOUT(device.requestsNamed("MESSAGE_PB_GET_STORAGE_INFO").size() == 1, 10000);
    const CDataValue number(QStringLiteral("0301234567"));
    const auto found = fromValue<PBFindMessageCnf>(
        MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_PHONEBOOK_FINDNAME_BYNUMBER", &number));
    QCOMPARE(found.results, QStringList{"Carol"});
    // Without the page every reply still reaches the lists; the missing page is logged once.
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(device.requestsNamed("MESSAGE_PB_INIT_LIST").size() == 2, 10000);
    QTest::qWait(50);
    QCOMPARE(log.linesContaining(QStringLiteral("No contacts page")).size(), 1);
}

QTEST_MAIN(TestContactsNoPage)
#include "tst_contacts_nopage.moc"
