// The built module loads as DeviceHost loads it and registers exactly the SMS requests.
#include "FakeAtSublayer.h"
#include "ScopedCmEnvironment.h"

#include "BusinessPluginBase.h"
#include "CBusinessDispatcher.h"
#include "CDataValue.h"

#include <QtCore/QFile>
#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

// Copies the built SMS module into a temporary directory, loads it from there with QPluginLoader
// and casts the root object to BusinessPluginBase. init() gets a fake AT layer and must register
// its callbacks there once. After that the default dispatcher has to hold the expected request
// names and no others, and each name is invoked with an empty request.
class TestSmsPlugin : public QObject
{
    Q_OBJECT
private slots:
    void loadsAndRegisters();
};

void TestSmsPlugin::loadsAndRegisters()
{
    ScopedCmEnvironment env;
    QTemporaryDir plugins;
    const QString copy = plugins.filePath(QStringLiteral("libSmsService.so"));
    QVERIFY(QFile::copy(QStringLiteral(SMS_PLUGIN), copy));

    QPluginLoader loader(copy);
    QObject *root = loader.instance();
    QVERIFY2(root, qPrintable(loader.errorString()));
    auto *plugin = qobject_cast<BusinessPluginBase *>(root);
    QVERIFY(plugin);
    QCOMPARE(plugin->pluginName(), QStringLiteral("PluginSmsBusiness"));

    CBusinessDispatcher *dispatcher = CBusinessDispatcher::defaultDispatcher();
    // Cleared before init(), so that handlerNames() below lists only what this plugin registered.
    dispatcher->clear();
    FakeAtSublayer at;
    plugin->init(&at);
    QCOMPARE(plugin->pluginName(), QStringLiteral("PluginSmsBusiness"));
    QCOMPARE(at.callsOf(QStringLiteral("SMSRegisterPCCallbacks")).size(), 1);

    const QList<QByteArray> expected{
        "MESSAGE_FROMUI_SMS_SEND", "MESSAGE_FROMUI_SMS_GET_PC_LIST", "MESSAGE_FROMUI_SMS_SAVE",
        "MESSAGE_FROMUI_SMS_RECVER_MESSAGES", "MESSAGE_FROMUI_SMS_ARCHIVE_MESSAGES",
        "MESSAGE_FROMUI_SMS_MOVE_INBOX_MESSAGES", "MESSAGE_FROMUI_SMS_MOVE_OUTBOX_MESSAGES",
        "MESSAGE_FROMUI_SMS_DELETE_PC", "MESSAGE_SMS_GET_SC", "MESSAGE_SMS_SET_SC", "MESSAGE_SMS_INIT",
        "MESSAGE_SMS_GET_LIST", "MESSAGE_SMS_GET_PC_INBOX_LIST", "MESSAGE_SMS_GET_PC_STORAGE_STATE",
        "MESSAGE_SMS_SET_PREFERRED_STORAGE", "MESSAGE_SMS_SET_PROFILE", "MESSAGE_SMS_GET_STORAGE_STATE",
        "MESSAGE_SMS_MODIFY_TAG"};
    QList<QByteArray> names = dispatcher->handlerNames();
    // Both lists are sorted because the order of registration is not under test; a missing or
    // extra name still fails.
    std::sort(names.begin(), names.end());
    QList<QByteArray> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(names, sorted);

    // Every name reaches its handler: none answers "no handler".
    for (const QByteArray &name : expected) {
        CDataValue request;
        CDataValue answer;
        // Only 2002 fails here. An empty request may be refused by its handler with another code,
        // which still proves that the name is wired.
        QVERIFY2(dispatcher->invoke(name, request, answer) != 2002, name.constData());
    }
    dispatcher->clear();
}

QTEST_GUILESS_MAIN(TestSmsPlugin)
#include "tst_sms_plugin.moc"
